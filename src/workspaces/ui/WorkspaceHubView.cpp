#include "workspaces/ui/WorkspaceHubView.h"

#include "core/EventBus.h"
#include "core/Preferences.h"
#include "widgets/AdaptiveCardGrid.h"
#include "widgets/AppPageContainer.h"
#include "widgets/ConfirmationDialog.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ErrorAlert.h"
#include "widgets/FolderReveal.h"
#include "widgets/IconTable.h"
#include "widgets/ListKeyboard.h"
#include "widgets/ThemeManager.h"
#include "runtime/RuntimeController.h"
#include "workspaces/ui/AddWorkspaceView.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kMinimumCardWidth = 280;
constexpr int kGap = 16;
// Kept thin and quiet: the grids keep their scroll bar on at all times.
constexpr const char* kScrollBarStyle =
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
    "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 0.35); border-radius: 3px; min-height: "
    "24px;"
    " margin: 2px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";

bool askToRemove(QWidget* parent, const QString& title, const QString& message) {
    return ConfirmationDialog::ask(parent, title, message, QStringLiteral("Remove"));
}

QWidget* buildLoadingView(const QString& text) {
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("loading"));
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* bar = new QProgressBar(page);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 6);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, page);
    label->setObjectName(QStringLiteral("loadingText"));
    label->setAlignment(Qt::AlignCenter);
    ThemeManager::setTextRole(label, "accent");
    column->addSpacing(8);
    column->addWidget(label);
    column->addStretch(2);
    return page;
}
} // namespace

WorkspaceHubView::WorkspaceHubView(RuntimeController& controller, Preferences& preferences, EventBus& bus,
                                   QWidget* parent)
    : QWidget(parent), m_model(controller, preferences), m_controller(controller),
      m_preferences(preferences) {
    setObjectName(QStringLiteral("workspaceHub"));
    m_confirmer = askToRemove;

    m_content = new QStackedWidget();
    m_loading = buildLoadingView(QStringLiteral("Loading Workspaces\u2026"));
    m_empty = new EmptyStateView(QStringLiteral("folder.badge.gearshape"), QStringLiteral("No Workspaces"),
                                 QStringLiteral("Register a workspace folder so agents have a safe area to "
                                                "operate in."));
    m_empty->setObjectName(QStringLiteral("emptyState"));
    m_failed = new EmptyStateView(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Error"),
                                  QString(), QStringLiteral("Retry"), [this] { m_model.startLoad(); });
    m_failed->setObjectName(QStringLiteral("failedState"));

    m_listPage = new QWidget();
    m_listPage->setObjectName(QStringLiteral("listPage"));
    auto* column = new QVBoxLayout(m_listPage);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    m_bannerBox = new QWidget();
    auto* bannerRow = new QHBoxLayout(m_bannerBox);
    bannerRow->setContentsMargins(kGap, 4, kGap, 8);
    bannerRow->setSpacing(6);
    m_bannerIcon = new QLabel(m_bannerBox);
    bannerRow->addWidget(m_bannerIcon, 0, Qt::AlignTop);
    m_banner = new QLabel(m_bannerBox);
    m_banner->setObjectName(QStringLiteral("errorBanner"));
    m_banner->setWordWrap(true);
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->setFont(ThemeManager::font(TextStyle::caption));
    bannerRow->addWidget(m_banner, 1);
    column->addWidget(m_bannerBox);

    m_modes = new QStackedWidget();
    m_grid = new AdaptiveCardGrid();
    m_grid->setObjectName(QStringLiteral("workspaceGrid"));
    m_grid->setMinimumCardWidth(kMinimumCardWidth);
    m_grid->setGap(kGap);
    m_grid->setModel(&m_listModel);
    m_grid->setCardDelegate(new WorkspaceCardDelegate(m_model));
    m_rows = new AdaptiveCardGrid();
    m_rows->setObjectName(QStringLiteral("workspaceRows"));
    m_rows->setMinimumCardWidth(1);
    m_rows->setMaximumColumns(1);
    m_rows->setGap(kGap);
    m_rows->setModel(&m_listModel);
    m_rows->setCardDelegate(new WorkspaceRowDelegate(m_model));
    for (AdaptiveCardGrid* view : {m_grid, m_rows}) {
        view->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollBarStyle));
        // A right click or the menu key offers a card's actions too, so they
        // are reachable without aiming at the drawn buttons.
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
            const QModelIndex index = view->indexAt(pos);
            if (index.isValid()) {
                openRowMenu(index.row(), view->viewport()->mapToGlobal(pos));
            }
        });
        connect(view, &AdaptiveCardGrid::cardActivated, this,
                [this](const QModelIndex& index) { openDetail(index.row()); });
        connect(view, &AdaptiveCardGrid::cardMenuRequested, this,
                [this](const QModelIndex& index, const QPoint& at) { openRowMenu(index.row(), at); });
        m_modes->addWidget(view);
    }
    connect(m_grid, &AdaptiveCardGrid::actionTriggered, this,
            [this](const QModelIndex& index, const QString& action, const QRect&) {
                runAction(index.row(), action);
            });
    connect(m_rows, &AdaptiveCardGrid::actionTriggered, this,
            [this](const QModelIndex& index, const QString&, const QRect& area) {
                openRowMenu(index.row(), m_rows->viewport()->mapToGlobal(area.bottomLeft()));
            });
    column->addWidget(m_modes, 1);

    m_content->addWidget(m_loading);
    m_content->addWidget(m_empty);
    m_content->addWidget(m_failed);
    m_content->addWidget(m_listPage);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_container =
        new AppPageContainer(QStringLiteral("Workspaces"), std::nullopt, buildToolbar(), m_content, this);
    layout->addWidget(m_container);

    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_model.dismissErrorAlert(); });

    // Window-wide while the page is shown: focus is usually still on the sidebar.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, [this] { m_model.startLoad(); });

    bus.subscribe(this, [this](const AppRuntimeEvent& event) {
        // Only while the page is on screen; coming back reloads anyway.
        if (isVisible()) {
            m_model.handleRuntimeEvent(event);
        }
    });
    connect(&m_model, &WorkspaceHubModel::workspacesReplaced, this,
            [this] { m_listModel.setWorkspaces(m_model.workspaces()); });
    connect(&m_model, &WorkspaceHubModel::changed, this, &WorkspaceHubView::redraw);
    redraw();
}

WorkspaceHubView::~WorkspaceHubView() = default;

WorkspaceHubView* WorkspaceHubView::createShared() {
    return new WorkspaceHubView(RuntimeController::shared(), Preferences::shared(), EventBus::shared());
}

QWidget* WorkspaceHubView::buildToolbar() {
    auto* actions = new QWidget();
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto* picker = new QWidget(actions);
    picker->setObjectName(QStringLiteral("viewModePicker"));
    picker->setAccessibleName(QStringLiteral("View Mode"));
    picker->setToolTip(QStringLiteral("View"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    for (WorkspaceViewMode mode : WorkspaceViewModes::allCases()) {
        auto* b = new QToolButton(picker);
        b->setObjectName(QStringLiteral("viewMode-") + WorkspaceViewModes::rawValue(mode));
        b->setCheckable(true);
        b->setChecked(mode == m_model.viewMode());
        b->setIcon(IconTable::icon(WorkspaceViewModes::icon(mode), ThemeColors::textPrimary));
        b->setIconSize(QSize(16, 16));
        b->setAccessibleName(WorkspaceViewModes::accessibilityLabel(mode));
        b->setToolTip(WorkspaceViewModes::accessibilityLabel(mode));
        group->addButton(b);
        segments->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, mode] { m_model.setViewMode(mode); });
        (mode == WorkspaceViewMode::grid ? m_gridButton : m_listButton) = b;
    }
    row->addWidget(picker);

    m_add = new QToolButton(actions);
    m_add->setObjectName(QStringLiteral("addWorkspace"));
    m_add->setAutoRaise(true);
    m_add->setIcon(IconTable::icon(QStringLiteral("plus"), ThemeColors::accent));
    m_add->setIconSize(QSize(18, 18));
    m_add->setAccessibleName(QStringLiteral("Add Workspace"));
    m_add->setToolTip(QStringLiteral("Add Workspace"));
    connect(m_add, &QToolButton::clicked, this, &WorkspaceHubView::openAddSheet);
    row->addWidget(m_add);
    return actions;
}

QToolButton* WorkspaceHubView::viewModeButton(WorkspaceViewMode mode) const {
    return mode == WorkspaceViewMode::grid ? m_gridButton : m_listButton;
}

QWidget* WorkspaceHubView::currentContent() const {
    return m_content->currentWidget();
}

void WorkspaceHubView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Also on the way back from a detail page.
    m_model.startLoad();
}

void WorkspaceHubView::redraw() {
    switch (m_model.content()) {
    case WorkspaceHubContent::loading:
        m_content->setCurrentWidget(m_loading);
        break;
    case WorkspaceHubContent::failed:
        m_failed->setDescription(m_model.lastError().value_or(QString()));
        m_content->setCurrentWidget(m_failed);
        break;
    case WorkspaceHubContent::empty:
        m_content->setCurrentWidget(m_empty);
        break;
    case WorkspaceHubContent::list:
        m_content->setCurrentWidget(m_listPage);
        break;
    }
    if (const auto& error = m_model.lastError()) {
        const QColor warning = ThemeColors::warning.current();
        m_banner->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(warning.name()));
        m_bannerIcon->setPixmap(
            IconTable::icon(QStringLiteral("exclamationmark.triangle.fill"), warning).pixmap(14, 14));
        m_banner->setText(*error);
        m_bannerBox->show();
    } else {
        m_bannerBox->hide();
    }
    const bool grid = m_model.viewMode() == WorkspaceViewMode::grid;
    m_modes->setCurrentWidget(grid ? m_grid : m_rows);
    m_gridButton->setChecked(grid);
    m_listButton->setChecked(!grid);

    if (m_model.showErrorAlert() && m_model.errorSerial() != m_shownErrorSerial) {
        m_shownErrorSerial = m_model.errorSerial();
        m_alert->show(std::to_string(m_shownErrorSerial), m_model.errorMessage());
    }
    repaintCards();
}

void WorkspaceHubView::repaintCards() {
    // Validation results change card heights; role changes change buttons.
    for (AdaptiveCardGrid* view : {m_grid, m_rows}) {
        if (view->isVisible()) {
            view->doItemsLayout();
            view->viewport()->update();
        }
    }
}

void WorkspaceHubView::openAddSheet() {
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    m_dialog = new QDialog(this);
    m_dialog->setObjectName(QStringLiteral("addWorkspaceDialog"));
    m_dialog->setWindowTitle(QStringLiteral("Add Workspace"));
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(m_dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<WorkspaceHubView> self(this);
    m_sheet = new AddWorkspaceView(
        m_controller, m_preferences,
        [self](const WorkspaceDTO&) {
            if (self) {
                self->closeAddSheet();
                self->m_model.startLoad();
            }
        },
        [self] {
            if (self) {
                self->closeAddSheet();
            }
        },
        m_dialog);
    layout->addWidget(m_sheet);
    // Closing the window is the sheet's cancel.
    connect(m_dialog, &QDialog::rejected, this, [this] { closeAddSheet(); });
    m_dialog->resize(560, 640);
    m_dialog->open();
    // The name is what one types first; the first control in the chain is Cancel.
    m_sheet->nameField()->setFocus();
}

void WorkspaceHubView::closeAddSheet() {
    if (QDialog* dialog = m_dialog) {
        m_dialog = nullptr;
        m_sheet = nullptr;
        dialog->close();
    }
}

void WorkspaceHubView::openDetail(int row) {
    if (row < 0 || row >= m_listModel.rowCount() || !m_detailFactory) {
        return;
    }
    if (QWidget* page = m_detailFactory(m_listModel.workspace(row))) {
        if (!DetailNavigationStack::pushFrom(this, page)) {
            delete page;
        }
    }
}

void WorkspaceHubView::runAction(int row, const QString& action) {
    if (row < 0 || row >= m_listModel.rowCount()) {
        return;
    }
    runAction(m_listModel.workspace(row), action);
}

void WorkspaceHubView::runAction(const WorkspaceDTO& workspace, const QString& action) {
    if (action == WorkspaceCardActions::validate) {
        m_model.runValidation(workspace);
    } else if (action == WorkspaceCardActions::reveal) {
        revealInFileManager(workspace);
    } else if (action == WorkspaceCardActions::remove) {
        askRemove(workspace);
    }
}

QStringList WorkspaceHubView::rowMenuItems() const {
    QStringList items{QStringLiteral("Validate")};
    if (m_model.isMaster()) {
        items << QStringLiteral("Reveal in File Manager");
    }
    items << QString() << QStringLiteral("Remove");
    return items;
}

void WorkspaceHubView::openRowMenu(int row, const QPoint& globalPos) {
    if (row < 0 || row >= m_listModel.rowCount()) {
        return;
    }
    // The menu acts on this workspace, wherever a reload while it is open moves its row.
    const WorkspaceDTO workspace = m_listModel.workspace(row);
    const auto item = [this, workspace](const QString& action) {
        return [this, workspace, action] { runAction(workspace, action); };
    };
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAccessibleName(QStringLiteral("More Actions"));
    // The menu's "Validate" is never disabled: a second request may run.
    menu->addAction(IconTable::icon(QStringLiteral("checkmark.shield"), ThemeColors::accent),
                    QStringLiteral("Validate"), this, item(WorkspaceCardActions::validate));
    if (m_model.isMaster()) {
        menu->addAction(IconTable::icon(QStringLiteral("folder"), ThemeColors::textPrimary),
                        QStringLiteral("Reveal in File Manager"), this, item(WorkspaceCardActions::reveal));
    }
    menu->addSeparator();
    menu->addAction(IconTable::icon(QStringLiteral("trash"), ThemeColors::error), QStringLiteral("Remove"), this,
                    item(WorkspaceCardActions::remove));
    popUpRowMenu(menu, globalPos);
}

void WorkspaceHubView::askRemove(const WorkspaceDTO& workspace) {
    m_model.requestRemove(workspace);
    const bool confirmed = m_confirmer && m_confirmer(this, QStringLiteral("Remove Workspace"),
                                                      WorkspaceHubModel::removeMessage(workspace.name));
    if (confirmed) {
        m_model.confirmRemove();
    } else {
        m_model.cancelRemove();
    }
}

void WorkspaceHubView::revealInFileManager(const WorkspaceDTO& workspace) {
    // Offered on a Master only, where the gateway's folders are this machine's.
    if (m_model.isMaster()) {
        FolderReveal::revealFolder(QString::fromStdString(workspace.rootPath));
    }
}
