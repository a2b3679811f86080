#pragma once

// The Workspaces section's page: the gateway's workspaces as a grid of cards
// or a list of rows, the add-workspace sheet, validation, the file manager on
// a Master, removal after confirmation, and the workspace's detail pushed on
// the section's navigation stack. The hub model holds every state.

#include "workspaces/ui/AddWorkspaceView.h"
#include "workspaces/ui/WorkspaceCards.h"
#include "workspaces/ui/WorkspaceHubModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AdaptiveCardGrid;
class AppPageContainer;
class EmptyStateView;
class ErrorAlert;
class EventBus;
class QDialog;
class QLabel;
class QStackedWidget;
class QToolButton;

class WorkspaceHubView : public QWidget {
    Q_OBJECT
public:
    // Builds the page shown for a workspace; null pushes nothing.
    using DetailFactory = std::function<QWidget*(const WorkspaceDTO& workspace)>;
    // Asks the user to confirm; true means the destructive answer.
    using Confirmer = std::function<bool(QWidget* parent, const QString& title, const QString& message)>;

    WorkspaceHubView(RuntimeController& controller, Preferences& preferences, EventBus& bus,
                     QWidget* parent = nullptr);
    ~WorkspaceHubView() override;
    static WorkspaceHubView* createShared();

    // Until one is set, opening a workspace pushes nothing.
    void setDetailFactory(DetailFactory factory) { m_detailFactory = std::move(factory); }
    void setConfirmer(Confirmer confirmer) { m_confirmer = std::move(confirmer); }

    WorkspaceHubModel& model() { return m_model; }
    WorkspaceListModel& listModel() { return m_listModel; }
    AppPageContainer* container() const { return m_container; }
    QWidget* currentContent() const;
    QWidget* loadingView() const { return m_loading; }
    QWidget* emptyView() const { return m_empty; }
    EmptyStateView* failedView() const { return m_failed; }
    QWidget* listPage() const { return m_listPage; }
    QLabel* banner() const { return m_banner; }
    AdaptiveCardGrid* grid() const { return m_grid; }
    AdaptiveCardGrid* rows() const { return m_rows; }
    QToolButton* viewModeButton(WorkspaceViewMode mode) const;
    QToolButton* addButton() const { return m_add; }
    AddWorkspaceView* addSheet() const { return m_sheet; }
    QDialog* addDialog() const { return m_dialog; }
    ErrorAlert* errorAlert() const { return m_alert; }

    void openAddSheet();
    void closeAddSheet();
    // What a click on a card or row outside its buttons does.
    void openDetail(int row);
    // A card's button or the row menu's item, by its action name.
    void runAction(int row, const QString& action);
    void runAction(const WorkspaceDTO& workspace, const QString& action);
    // Pops up the row's "More Actions" menu; the chosen item's action name
    // goes to runAction. The menu is built fresh, so it follows the role.
    void openRowMenu(int row, const QPoint& globalPos);
    // The items the row menu offers now, in order ("" for the divider).
    QStringList rowMenuItems() const;
    void askRemove(const WorkspaceDTO& workspace);
    void revealInFileManager(const WorkspaceDTO& workspace);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildToolbar();
    void redraw();
    void repaintCards();

    WorkspaceHubModel m_model;
    RuntimeController& m_controller;
    Preferences& m_preferences;
    WorkspaceListModel m_listModel;
    AppPageContainer* m_container = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    EmptyStateView* m_failed = nullptr;
    QWidget* m_listPage = nullptr;
    QWidget* m_bannerBox = nullptr;
    QLabel* m_bannerIcon = nullptr;
    QLabel* m_banner = nullptr;
    QStackedWidget* m_modes = nullptr;
    AdaptiveCardGrid* m_grid = nullptr;
    AdaptiveCardGrid* m_rows = nullptr;
    QToolButton* m_gridButton = nullptr;
    QToolButton* m_listButton = nullptr;
    QToolButton* m_add = nullptr;
    ErrorAlert* m_alert = nullptr;
    quint64 m_shownErrorSerial = 0;
    QPointer<QDialog> m_dialog;
    QPointer<AddWorkspaceView> m_sheet;
    DetailFactory m_detailFactory;
    Confirmer m_confirmer;
};
