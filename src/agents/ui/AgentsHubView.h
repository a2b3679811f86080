#pragma once

// The Agents section's page: the stored agents by name, each row with its
// avatar, name, model and engine; "Create Agent" in the toolbar (and in the
// empty state) and a row's click, Return, context menu ("Edit", "Duplicate",
// "Delete") and Delete key. Create and edit open the five-step wizard over the
// main view; the create button's menu and the row menu's "Edit in Form…" open
// the single-page form instead. Delete asks first. The page model holds every
// state.

#include "agents/ui/AgentBuilderView.h"
#include "agents/ui/AgentBuilderWizardView.h"
#include "agents/ui/AgentsHubModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class AppPageContainer;
class EmptyStateView;
class ErrorAlert;
class EventBus;
class QListView;
class QMenu;
class QStackedWidget;
class QToolButton;

class AgentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit AgentListModel(AgentsHubModel& hub, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    std::shared_ptr<PallexAgent> agentAt(int row) const;
    const std::vector<std::shared_ptr<PallexAgent>>& rows() const { return m_rows; }
    void reload();

    enum Role { NameRole = Qt::UserRole + 1, ModelRole, EngineRole, AvatarRole };

private:
    AgentsHubModel& m_hub;
    std::vector<std::shared_ptr<PallexAgent>> m_rows;
};

class AgentRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

class AgentsHubView : public QWidget {
    Q_OBJECT
public:
    // Asks the user to confirm; true means "Delete".
    using Confirmer = std::function<bool(QWidget* parent, const QString& title, const QString& message)>;

    AgentsHubView(RuntimeController& controller, ModelContext& context, Preferences& preferences,
                  EventBus& bus, QWidget* parent = nullptr);
    ~AgentsHubView() override;
    static AgentsHubView* createShared();

    AgentsHubModel& model() { return m_model; }
    AgentListModel& listModel() { return m_list; }
    AppPageContainer* container() const { return m_container; }
    QToolButton* createButton() const { return m_create; }
    EmptyStateView* emptyState() const { return m_empty; }
    // Stands for the list while no sync has answered, the last one failed and nothing is stored.
    EmptyStateView* failedState() const { return m_failed; }
    QListView* listView() const { return m_view; }
    QWidget* currentBody() const;
    ErrorAlert* errorAlert() const { return m_alert; }
    // The wizard now open, if any.
    AgentBuilderWizardView* wizard() const { return m_wizard; }
    void setConfirmer(Confirmer confirmer) { m_confirmer = std::move(confirmer); }

    void openWizard(std::shared_ptr<PallexAgent> agent);
    // The single-page form now open, if any.
    AgentBuilderView* form() const { return m_form; }
    void openForm(std::shared_ptr<PallexAgent> agent);
    void editRow(int row);
    // Asks "Delete Agent?", then deletes.
    void askDelete(int row);
    void askDelete(const std::shared_ptr<PallexAgent>& agent);
    // The row's context menu, built as a right click opens it.
    QMenu* buildRowMenu(int row);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();

    AgentsHubModel m_model;
    AgentListModel m_list;
    EventBus& m_bus;
    EventBus::Subscription m_subscription;
    AppPageContainer* m_container = nullptr;
    QToolButton* m_create = nullptr;
    QStackedWidget* m_body = nullptr;
    EmptyStateView* m_empty = nullptr;
    QWidget* m_loading = nullptr;
    EmptyStateView* m_failed = nullptr;
    QListView* m_view = nullptr;
    ErrorAlert* m_alert = nullptr;
    QPointer<AgentBuilderWizardView> m_wizard;
    QPointer<AgentBuilderView> m_form;
    Preferences& m_preferences;
    Confirmer m_confirmer;
};
