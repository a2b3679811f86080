#pragma once

// The page of one workspace: its local sessions as a grid of cards or a list
// of rows (grid first, each time the page is built), each opening its
// console; "New Session" opens the agent picker; each card's delete button
// deletes after "Delete Session". The workspace hub pushes it.

#include "workspaces/ui/AgentPickerSheet.h"
#include "workspaces/ui/SessionListModels.h"
#include "workspaces/ui/WorkspaceDetailModel.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class AdaptiveCardGrid;
class AppPageContainer;
class EmptyStateView;
class ErrorAlert;
class QStackedWidget;
class QToolButton;
class WorkspaceSessionDelegate;

class WorkspaceDetailView : public QWidget {
    Q_OBJECT
public:
    using Confirmer = std::function<bool(QWidget* parent, const QString& title, const QString& message)>;
    using ConsoleFactory = std::function<QWidget*(const std::string& sessionId)>;

    WorkspaceDetailView(WorkspaceDTO workspace, RuntimeController& controller, ModelContext& context,
                        Preferences& preferences, QWidget* parent = nullptr);
    // Over the application's shared controller, store and preferences.
    static WorkspaceDetailView* createShared(const WorkspaceDTO& workspace);

    WorkspaceDetailModel& model() { return m_model; }
    WorkspaceSessionListModel& listModel() { return m_listModel; }
    AppPageContainer* container() const { return m_container; }
    AdaptiveCardGrid* sessionGrid() const { return m_grid; }
    EmptyStateView* emptyState() const { return m_empty; }
    QWidget* currentBody() const;
    QToolButton* gridButton() const { return m_gridButton; }
    QToolButton* listButton() const { return m_listButton; }
    QToolButton* newSessionButton() const { return m_newSession; }
    QDialog* pickerDialog() const { return m_pickerDialog; }
    AgentPickerSheet* pickerSheet() const { return m_picker; }
    ErrorAlert* errorAlert() const { return m_alert; }

    void setConfirmer(Confirmer confirmer) { m_confirmer = std::move(confirmer); }
    void setConsoleFactory(ConsoleFactory factory) { m_consoleFactory = std::move(factory); }

    void openRow(int row);
    void askDelete(int row);
    // The card's menu (its delete button), as the menu key opens it.
    void openRowMenu(int row, const QPoint& globalPos);

private:
    void redraw();

    WorkspaceDetailModel m_model;
    WorkspaceSessionListModel m_listModel;
    AppPageContainer* m_container = nullptr;
    QStackedWidget* m_body = nullptr;
    EmptyStateView* m_empty = nullptr;
    AdaptiveCardGrid* m_grid = nullptr;
    WorkspaceSessionDelegate* m_delegate = nullptr;
    QToolButton* m_gridButton = nullptr;
    QToolButton* m_listButton = nullptr;
    QToolButton* m_newSession = nullptr;
    QPointer<QDialog> m_pickerDialog;
    QPointer<AgentPickerSheet> m_picker;
    ErrorAlert* m_alert = nullptr;
    int m_shownErrors = 0;
    Confirmer m_confirmer;
    ConsoleFactory m_consoleFactory;
};
