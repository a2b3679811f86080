#pragma once

// The agent picker: "Select Agent" for one workspace, one row per stored
// agent (not on "openclaw"), a click starts a session with that agent;
// "Creating session…" covers the rows while the gateway answers; "Cancel"
// closes the sheet at any time (a start under way still finishes). The sheet
// never closes itself: its presenter closes it when a session is reported.

#include "workspaces/ui/AgentPickerModel.h"

#include <QWidget>

#include <vector>

class ErrorAlert;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

class AgentPickerSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 500;

    AgentPickerSheet(WorkspaceDTO workspace, RuntimeController& controller, ModelContext& context,
                     Preferences& preferences, AgentPickerModel::SessionCreated onSessionCreated,
                     QWidget* parent = nullptr);

    AgentPickerModel& model() { return m_model; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The agent rows, in the model's order.
    const std::vector<QPushButton*>& rows() const { return m_rows; }
    QWidget* emptyState() const { return m_empty; }
    QWidget* currentBody() const;
    QWidget* overlay() const { return m_overlay; }
    ErrorAlert* errorAlert() const { return m_alert; }

signals:
    void cancelRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildRows();
    void placeOverlay();
    void redraw();

    AgentPickerModel m_model;
    QPushButton* m_cancel = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_listPage = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    std::vector<QPushButton*> m_rows;
    std::vector<std::shared_ptr<PallexAgent>> m_shownAgents;
    QWidget* m_overlay = nullptr;
    ErrorAlert* m_alert = nullptr;
    int m_shownErrors = 0;
};
