#pragma once

// The Memory section's page, "Memory Studio": the scope filter, the records
// of the workspace in `defaultWorkspacePath` as cards in a list view, the
// search field and Refresh in the header, and the record inspector beside
// the list. The page model holds every state.

#include "knowledge/InspectorPanel.h"
#include "knowledge/MemoryHubModel.h"
#include "knowledge/StudioListModels.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppPageContainer;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

class MemoryHubView : public QWidget {
    Q_OBJECT
public:
    using Confirmer = std::function<bool(QWidget* parent, const QString& title, const QString& message)>;

    MemoryHubView(RuntimeController& controller, Preferences& preferences, QWidget* parent = nullptr);
    static MemoryHubView* createShared();

    MemoryHubModel& model() { return m_model; }
    MemoryListModel& listModel() { return m_listModel; }
    AppPageContainer* container() const { return m_container; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* refreshButton() const { return m_refresh; }
    QButtonGroup* scopeButtons() const { return m_scopes; }
    QListView* listView() const { return m_list; }
    QLabel* errorBanner() const { return m_error; }
    QWidget* currentBody() const;
    MemoryRecordInspector* inspector() const { return m_inspector; }

    void setConfirmer(Confirmer confirmer) { m_confirmer = std::move(confirmer); }
    void openRowMenu(int row, const QPoint& globalPos);
    void tapRow(int row);
    void askDelete(const std::string& id);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();

    MemoryHubModel m_model;
    MemoryListModel m_listModel;
    AppPageContainer* m_container = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_refresh = nullptr;
    QButtonGroup* m_scopes = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_listPage = nullptr;
    QLabel* m_error = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_divider = nullptr;
    QPointer<MemoryRecordInspector> m_inspector;
    std::optional<MemoryRecord> m_shownRecord;
    Confirmer m_confirmer;
};
