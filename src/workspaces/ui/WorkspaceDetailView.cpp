/*
 * Builds a workspace's page once and from then on repaints it from its model. Buttons and cards
 * call the model, its changed() signal leads to redraw(), and redraw() brings the rows, the mode,
 * the picker dialog and the error alert in line with what the model says. Opening a row and asking
 * before a deletion go through m_consoleFactory and m_confirmer, which a caller can replace. Row
 * numbers from the grid refer to m_listModel, so openRow() and askDelete() check them against it
 * before use.
 */
#include "workspaces/ui/WorkspaceDetailView.h"

#include "core/Preferences.h"
#include "widgets/AdaptiveCardGrid.h"
#include "widgets/AppPageContainer.h"
#include "widgets/ConfirmationDialog.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ErrorAlert.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeManager.h"
#include "runtime/RuntimeController.h"
#include "store/ModelContainer.h"
#include "workspaces/ui/AgentPickerSheet.h"
#include "workspaces/ui/SessionConsole.h"
#include "workspaces/ui/SessionDelegates.h"
#include "workspaces/ui/SessionRowMenu.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The button shows just an icon, so its name goes to both the tooltip and the accessible name.
// Keeping one of the pair down is left to the button group the constructor puts them in.
QToolButton* segment(const QString& symbol, const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setIcon(IconTable::icon(symbol, ThemeColors::textPrimary));
    b->setIconSize(QSize(16, 16));
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setFixedSize(32, 26);
    return b;
}
} // namespace

WorkspaceDetailView::WorkspaceDetailView(WorkspaceDTO workspace, RuntimeController& controller,
                                         ModelContext& context, Preferences& preferences, QWidget* parent)
    : QWidget(parent), m_model(std::move(workspace), controller, context, preferences) {
    setObjectName(QStringLiteral("workspaceDetail"));
    // Both are read at the moment of use, so a replacement set later counts from the next click.
    m_confirmer = ConfirmationDialog::askToDelete;
    m_consoleFactory = SessionConsole::create;

    auto* actions = new QWidget();
    auto* a = new QHBoxLayout(actions);
    a->setContentsMargins(0, 0, 0, 0);
    a->setSpacing(8);
    auto* picker = new QWidget(actions);
    picker->setObjectName(QStringLiteral("viewModePicker"));
    picker->setAccessibleName(QStringLiteral("View Mode"));
    picker->setToolTip(QStringLiteral("View"));
    auto* p = new QHBoxLayout(picker);
    p->setContentsMargins(0, 0, 0, 0);
    p->setSpacing(0);
    m_gridButton = segment(QStringLiteral("square.grid.2x2"), QStringLiteral("Grid View"), picker);
    m_listButton = segment(QStringLiteral("list.bullet"), QStringLiteral("List View"), picker);
    auto* group = new QButtonGroup(picker);
    // Exclusive, so a click on the button that is already down leaves it down.
    group->setExclusive(true);
    group->addButton(m_gridButton);
    group->addButton(m_listButton);
    p->addWidget(m_gridButton);
    p->addWidget(m_listButton);
    // Listens to clicked, not toggled: redraw() calls setChecked() on both buttons, which can emit
    // toggled but not clicked, so a repaint doesn't call back into the model.
    connect(m_gridButton, &QToolButton::clicked, this,
            [this] { m_model.setViewMode(WorkspaceDetailModel::ViewMode::grid); });
    connect(m_listButton, &QToolButton::clicked, this,
            [this] { m_model.setViewMode(WorkspaceDetailModel::ViewMode::list); });
    a->addWidget(picker);
    m_newSession = new QToolButton(actions);
    m_newSession->setObjectName(QStringLiteral("newSession"));
    m_newSession->setText(QStringLiteral("New Session"));
    m_newSession->setIcon(IconTable::icon(QStringLiteral("plus"), ThemeColors::accent));
    m_newSession->setIconSize(QSize(14, 14));
    m_newSession->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_newSession->setAutoRaise(true);
    ThemeManager::setTextRole(m_newSession, "accent");
    connect(m_newSession, &QToolButton::clicked, this, [this] { m_model.openAgentPicker(); });
    a->addWidget(m_newSession);

    m_body = new QStackedWidget();
    m_empty =
        new EmptyStateView(QStringLiteral("waveform.path.ecg"), QStringLiteral("No Sessions"),
                           QStringLiteral("Start a new session to begin interacting with agents in this "
                                          "workspace."));
    ThemeManager::setTextRole(m_empty->titleLabel(), "accent");
    m_body->addWidget(m_empty);
    m_grid = new AdaptiveCardGrid();
    m_grid->setObjectName(QStringLiteral("sessionGrid"));
    m_delegate = new WorkspaceSessionDelegate();
    m_grid->setCardDelegate(m_delegate);
    m_grid->setModel(&m_listModel);
    connect(m_grid, &AdaptiveCardGrid::cardActivated, this,
            [this](const QModelIndex& index) { openRow(index.row()); });
    connect(m_grid, &AdaptiveCardGrid::cardMenuRequested, this,
            [this](const QModelIndex& index, const QPoint& at) { openRowMenu(index.row(), at); });
    connect(m_grid, &AdaptiveCardGrid::actionTriggered, this,
            [this](const QModelIndex& index, const QString& action) {
                if (action == QLatin1String(WorkspaceSessionCards::kDeleteAction)) {
                    askDelete(index.row());
                }
            });
    m_body->addWidget(m_grid);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_container = new AppPageContainer(QString::fromStdString(m_model.workspace().name), std::nullopt,
                                       actions, m_body, this);
    layout->addWidget(m_container);

    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_model.dismissError(); });
    // Comes last because redraw() uses the buttons, grid, delegate, body and alert without null
    // checks. The direct call draws the first state without waiting for a signal.
    connect(&m_model, &WorkspaceDetailModel::changed, this, &WorkspaceDetailView::redraw);
    redraw();
}

// The page has no parent yet, so it belongs to the caller until something adopts it.
WorkspaceDetailView* WorkspaceDetailView::createShared(const WorkspaceDTO& workspace) {
    return new WorkspaceDetailView(workspace, RuntimeController::shared(),
                                   sharedModelContainer().mainContext(), Preferences::shared());
}

QWidget* WorkspaceDetailView::currentBody() const {
    return m_body->currentWidget();
}

void WorkspaceDetailView::redraw() {
    m_listModel.setRows(m_model.sessions());
    // Until the first read answers there is nothing to call empty.
    m_body->setCurrentWidget(m_model.sessions().empty() && m_model.isLoaded() ? static_cast<QWidget*>(m_empty)
                                                                              : m_grid);

    const bool grid = m_model.viewMode() == WorkspaceDetailModel::ViewMode::grid;
    // In an exclusive group the button that is down ignores setChecked(false). Going from grid to
    // list, the first call therefore does nothing, and the second presses the list button, which
    // releases the grid one.
    m_gridButton->setChecked(grid);
    m_listButton->setChecked(!grid);
    // The delegate holds the mode last applied, so a redraw for new rows leaves the layout
    // settings alone. The list is the same grid widget held to one column.
    if (m_delegate->isGrid() != grid) {
        m_delegate->setGrid(grid);
        m_grid->setMaximumColumns(grid ? 0 : 1);
        m_grid->setMinimumCardWidth(grid ? WorkspaceSessionCards::kMinimumCardWidth : 1);
        m_grid->setGap(grid ? WorkspaceSessionCards::kGridSpacing : WorkspaceSessionCards::kListGap);
    }

    // The model's flag says what is wanted and m_pickerDialog what is on screen, so a redraw acts
    // just where the two differ.
    if (m_model.showAgentPicker() && !m_pickerDialog) {
        auto* dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("agentPickerDialog"));
        dialog->setWindowTitle(QStringLiteral("Select Agent"));
        dialog->setWindowModality(Qt::WindowModal);
        auto* dl = new QVBoxLayout(dialog);
        dl->setContentsMargins(0, 0, 0, 0);
        // The sheet may run this callback later, so it goes through a guarded pointer that turns
        // null when the page is destroyed.
        QPointer<WorkspaceDetailView> self = this;
        m_picker = new AgentPickerSheet(
            m_model.workspace(), m_model.controller(), m_model.context(), m_model.preferences(),
            [self](const std::shared_ptr<AgentSession>&) {
                // The new session reaches the list through the store.
                if (self) {
                    self->m_model.closeAgentPicker();
                }
            },
            dialog);
        connect(m_picker, &AgentPickerSheet::cancelRequested, dialog, &QDialog::reject);
        dl->addWidget(m_picker);
        // A cancelled or dismissed dialog must clear the model's flag; left set, it would make a
        // later redraw open a new picker.
        connect(dialog, &QDialog::rejected, this, [this] { m_model.closeAgentPicker(); });
        // Closing deletes the dialog and the sheet inside it; m_pickerDialog and m_picker are
        // QPointers and become null by themselves.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Stored before open(), so a redraw that runs meanwhile finds a dialog and doesn't build a
        // second one. open() returns at once, without waiting for the choice.
        m_pickerDialog = dialog;
        dialog->open();
    } else if (!m_model.showAgentPicker() && m_pickerDialog) {
        QDialog* dialog = m_pickerDialog;
        // Cleared before accept(), so a redraw set off by the closing finds nothing left to close.
        // reject() would emit rejected and call closeAgentPicker() once more.
        m_pickerDialog = nullptr;
        dialog->accept();
    }

    // The count tells a new failure from the one already shown. With m_shownErrors at 0, a first
    // failure makes the count 1 and shows the alert; later redraws compare 1 with 1 and leave it
    // alone, until a second failure makes the count 2.
    if (m_model.showErrorAlert() && m_model.errorCount() != m_shownErrors) {
        m_shownErrors = m_model.errorCount();
        m_alert->show(std::to_string(m_shownErrors), m_model.errorMessage());
    } else if (!m_model.showErrorAlert()) {
        m_alert->clear(false);
    }
}

void WorkspaceDetailView::openRow(int row) {
    if (row < 0 || row >= m_listModel.rowCount() || !m_consoleFactory) {
        return;
    }
    if (QWidget* console = m_consoleFactory(m_listModel.row(row).idText.toStdString())) {
        // A console that no navigation stack takes would have no owner, so it is deleted here.
        if (!DetailNavigationStack::pushFrom(this, console)) {
            delete console;
        }
    }
}

void WorkspaceDetailView::askDelete(int row) {
    if (row < 0 || row >= m_listModel.rowCount()) {
        return;
    }
    // The model is given the session's id, not its row: the list may be read again while the
    // question is open, and the row number could then mean another session.
    m_model.requestDelete(m_listModel.row(row).id);
    const bool confirmed =
        m_confirmer &&
        m_confirmer(
            this, QStringLiteral("Delete Session"),
            QStringLiteral("Are you sure you want to delete this session? This action cannot be undone."));
    // Without a confirmer the answer counts as no. A refusal must clear the waiting id, or a later
    // confirmDelete() would still find it.
    if (confirmed) {
        m_model.confirmDelete();
    } else {
        m_model.cancelDelete();
    }
}

void WorkspaceDetailView::openRowMenu(int row, const QPoint& globalPos) {
    // The card's delete button, reachable from the keyboard.
    popUpSessionRowMenu(this, m_listModel, row, globalPos, [this](int at) { askDelete(at); });
}
