#pragma once

// The Sessions section's page: the cached gateway sessions as cards, each
// opening its console; a trash button per card that deletes after "Delete
// Session?"; the empty state with "Open Workspaces"; "Loading sessions..."
// over the empty state while the first fetch runs. Fetches when shown, on
// Refresh (F5) and on every "session" resource event while shown.

#include "workspaces/ui/SessionListModels.h"
#include "workspaces/ui/SessionsListModel.h"

#include <QWidget>

#include <functional>

class AppPageContainer;
class ErrorAlert;
class EmptyStateView;
class EventBus;
class GatewayCacheStore;
class ModelContext;
class QListView;
class QStackedWidget;
class RuntimeController;

class SessionsView : public QWidget {
    Q_OBJECT
public:
    // Asks the user to confirm; true means "Delete".
    using Confirmer = std::function<bool(QWidget* parent, const QString& title, const QString& message)>;
    // The console page of a session id (SessionConsole::create by default).
    using ConsoleFactory = std::function<QWidget*(const std::string& sessionId)>;

    SessionsView(RuntimeController& controller, ModelContext& context, GatewayCacheStore& cache,
                 EventBus& bus, QWidget* parent = nullptr);
    static SessionsView* createShared();

    SessionsListModel& model() { return m_model; }
    GatewaySessionListModel& listModel() { return m_listModel; }
    AppPageContainer* container() const { return m_container; }
    QListView* listView() const { return m_list; }
    EmptyStateView* emptyState() const { return m_empty; }
    EmptyStateView* failedState() const { return m_failed; }
    QWidget* loadingCard() const { return m_loading; }
    QWidget* currentBody() const;
    ErrorAlert* errorAlert() const { return m_alert; }

    void setConfirmer(Confirmer confirmer) { m_confirmer = std::move(confirmer); }
    void setConsoleFactory(ConsoleFactory factory) { m_consoleFactory = std::move(factory); }

    // A click on the card of `row` (its console) or on its trash button.
    void openRow(int row);
    void askDelete(int row);
    // The card's menu (its trash button), as the menu key opens it.
    void openRowMenu(int row, const QPoint& globalPos);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();

    SessionsListModel m_model;
    GatewaySessionListModel m_listModel;
    AppPageContainer* m_container = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_emptyPage = nullptr;
    EmptyStateView* m_empty = nullptr;
    EmptyStateView* m_failed = nullptr;
    QWidget* m_loading = nullptr;
    QListView* m_list = nullptr;
    ErrorAlert* m_alert = nullptr;
    Confirmer m_confirmer;
    ConsoleFactory m_consoleFactory;
};
