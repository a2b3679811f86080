#include "workspaces/ui/SessionsView.h"

#include "core/EventBus.h"
#include "widgets/AppPageContainer.h"
#include "widgets/ConfirmationDialog.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ErrorAlert.h"
#include "widgets/ListKeyboard.h"
#include "widgets/ListLoadStates.h"
#include "widgets/TabNavigation.h"
#include "widgets/ThemeManager.h"
#include "runtime/RuntimeController.h"
#include "store/GatewayCacheStore.h"
#include "store/ModelContainer.h"
#include "workspaces/ui/BusyCard.h"
#include "workspaces/ui/SessionConsole.h"
#include "workspaces/ui/SessionDelegates.h"
#include "workspaces/ui/SessionRowMenu.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

SessionsView::SessionsView(RuntimeController& controller, ModelContext& context, GatewayCacheStore& cache,
                           EventBus& bus, QWidget* parent)
    : QWidget(parent), m_model(controller, context, cache, bus) {
    setObjectName(QStringLiteral("sessionsView"));
    m_confirmer = ConfirmationDialog::askToDelete;
    m_consoleFactory = SessionConsole::create;

    m_body = new QStackedWidget();
    m_emptyPage = new QWidget();
    auto* grid = new QGridLayout(m_emptyPage);
    grid->setContentsMargins(0, 0, 0, 0);
    m_empty = new EmptyStateView(
        QStringLiteral("waveform.path.ecg"), QStringLiteral("Active Sessions"),
        QStringLiteral("No sessions found. Sessions are started from inside a workspace."),
        QStringLiteral("Open Workspaces"), [this] { TabNavigation::navigateTab(this, AppTab::workspaces); },
        m_emptyPage);
    ThemeManager::setTextRole(m_empty->titleLabel(), "accent");
    grid->addWidget(m_empty, 0, 0);
    m_loading = new BusyCard(QStringLiteral("Loading sessions..."), m_emptyPage);
    m_loading->setObjectName(QStringLiteral("loadingCard"));
    grid->addWidget(m_loading, 0, 0, Qt::AlignCenter);

    m_list = new QListView();
    m_list->setObjectName(QStringLiteral("sessionList"));
    m_list->setModel(&m_listModel);
    m_list->setItemDelegate(new GatewaySessionRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->viewport()->installEventFilter(this);
    ListKeyboard::install(
        m_list, [this](const QModelIndex& index) { openRow(index.row()); },
        [this](const QModelIndex& index, const QPoint& at) { openRowMenu(index.row(), at); });

    m_body->addWidget(m_emptyPage);
    m_body->addWidget(m_list);
    m_failed = listFailedPage([this] { m_model.startFetch(); }, nullptr);
    m_failed->setObjectName(QStringLiteral("sessionsFailed"));
    m_body->addWidget(m_failed);

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    column->addWidget(m_body);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_container = new AppPageContainer(QStringLiteral("Sessions"), std::nullopt, nullptr, content, this);
    layout->addWidget(m_container);

    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_model.dismissError(); });
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, [this] { m_model.startFetch(); });
    connect(&m_model, &SessionsListModel::changed, this, &SessionsView::redraw);
    redraw();
}

SessionsView* SessionsView::createShared() {
    ModelContext& context = sharedModelContainer().mainContext();
    return new SessionsView(RuntimeController::shared(), context, GatewayCacheStore::shared(),
                            EventBus::shared());
}

QWidget* SessionsView::currentBody() const {
    return m_body->currentWidget();
}

void SessionsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model.setFollowingEvents(true);
    if (!event->spontaneous()) {
        m_model.startFetch();
    }
}

void SessionsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        m_model.setFollowingEvents(false);
    }
}

void SessionsView::redraw() {
    m_listModel.setRows(m_model.sessions());
    const SessionsBodyState state = m_model.bodyState();
    if (state == SessionsBodyState::failed) {
        m_failed->setDescription(QString::fromStdString(m_model.loadFailure().value_or(std::string())));
    }
    m_body->setCurrentWidget(state == SessionsBodyState::list     ? static_cast<QWidget*>(m_list)
                             : state == SessionsBodyState::failed ? static_cast<QWidget*>(m_failed)
                                                                  : m_emptyPage);
    m_loading->setVisible(state == SessionsBodyState::emptyLoading);
    if (const auto& error = m_model.error()) {
        m_alert->show(error->id, QString::fromStdString(error->message));
    } else {
        m_alert->clear(false);
    }
}

void SessionsView::openRow(int row) {
    if (row < 0 || row >= m_listModel.rowCount() || !m_consoleFactory) {
        return;
    }
    if (QWidget* console = m_consoleFactory(m_listModel.row(row).id)) {
        if (!DetailNavigationStack::pushFrom(this, console)) {
            delete console;
        }
    }
}

void SessionsView::askDelete(int row) {
    if (row < 0 || row >= m_listModel.rowCount()) {
        return;
    }
    m_model.requestDelete(m_listModel.row(row).id);
    const bool confirmed =
        m_confirmer &&
        m_confirmer(this, QStringLiteral("Delete Session?"),
                    QStringLiteral("This removes the session and its history. This cannot be undone."));
    if (confirmed) {
        m_model.confirmDelete();
    } else {
        m_model.cancelDelete();
    }
}

void SessionsView::openRowMenu(int row, const QPoint& globalPos) {
    // The card's delete button, reachable from the keyboard.
    popUpSessionRowMenu(this, m_listModel, row, globalPos, [this](int at) { askDelete(at); });
}

bool SessionsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        const QModelIndex index = m_list->indexAt(at);
        if (index.isValid() && mouse->button() == Qt::LeftButton) {
            const QRect rect = m_list->visualRect(index);
            if (GatewaySessionCards::trashRect(rect).contains(at)) {
                askDelete(index.row());
            } else if (GatewaySessionCards::cardRect(rect).contains(at)) {
                openRow(index.row());
            }
            return true;
        }
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseMove) {
        m_list->viewport()->update();
    }
    return QWidget::eventFilter(watched, event);
}
