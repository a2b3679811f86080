/*
 * Shows the agent list and turns clicks, keys and menu choices into calls on the page model.
 * Control runs one way: an action calls the model, the model emits changed(), and redraw() brings
 * the rows, the visible body and the alert up to date. The list model keeps its own copy of the
 * rows and changes it step by step, so that Qt's row signals match what it holds at each moment.
 * The delegate paints from the list model's roles and does not touch the agents directly. Runtime
 * events are followed only between showEvent() and hideEvent().
 */
#include "agents/ui/AgentsHubView.h"

#include "agents/ui/AgentBuilderWizardView.h"
#include "core/IdHash.h"
#include "core/Preferences.h"
#include "widgets/AppPageContainer.h"
#include "widgets/ConfirmationDialog.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ErrorAlert.h"
#include "widgets/FocusFrame.h"
#include "widgets/ListLoadStates.h"
#include "widgets/IconTable.h"
#include "widgets/ListKeyboard.h"
#include "widgets/TabNavigation.h"
#include "widgets/ThemeManager.h"
#include "runtime/RuntimeController.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <map>

// --- List model -------------------------------------------------------------

AgentListModel::AgentListModel(AgentsHubModel& hub, QObject* parent)
    : QAbstractListModel(parent), m_hub(hub) {
    // Reads the hub at once, so the hub must be built first. The view meets this by declaring
    // m_model before m_list.
    reload();
}

// Rows come and go one by one (never a reset), so the list keeps its
// current row and its scroll position when an agent is added or removed.
void AgentListModel::reload() {
    // A copy, because slots run by the row signals below could refetch and replace the hub's
    // vector in the middle of a loop.
    const std::vector<std::shared_ptr<PallexAgent>> fresh = m_hub.agents();
    const auto idsOf = [](const std::vector<std::shared_ptr<PallexAgent>>& rows) {
        IdSet ids;
        for (const auto& agent : rows) {
            ids.insert(agent->id());
        }
        return ids;
    };
    // Rows are compared by id rather than by pointer, so a record fetched as a new object still
    // counts as the same row.
    const IdSet freshIds = idsOf(fresh);
    // Walks from the bottom so that a removal does not shift rows still to be checked. With A, B,
    // C, D held and A, D, E fresh, row 2 (C) goes first, then row 1 (B), leaving A, D.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (!freshIds.contains(m_rows[std::size_t(row)]->id())) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
        }
    }
    // Taken after the removals, so it holds the ids found in both lists.
    const IdSet kept = idsOf(m_rows);
    for (std::size_t row = 0; row < fresh.size(); ++row) {
        if (kept.contains(fresh[row]->id())) {
            continue;
        }
        // Going up through the fresh rows, those before this one are already held, so the row
        // number is at most the current size and the announced position is the real one. In the
        // example above, A and D are skipped and E goes in at row 2. The std::min changes nothing
        // while ids are distinct.
        beginInsertRows({}, int(row), int(row));
        m_rows.insert(m_rows.begin() + std::ptrdiff_t(std::min(row, m_rows.size())), fresh[row]);
        endInsertRows();
    }
    // Both lists now hold the same ids, but kept rows may stand in a new order, for example after
    // a rename: A, B with A renamed to C must become B, C.
    bool sameOrder = m_rows.size() == fresh.size();
    for (std::size_t row = 0; sameOrder && row < fresh.size(); ++row) {
        sameOrder = m_rows[row]->id() == fresh[row]->id();
    }
    if (!sameOrder) {
        // Moved rows: the persistent indexes (the current row) follow their agent.
        emit layoutAboutToBeChanged();
        std::map<QUuid, int> freshRow;
        for (std::size_t row = 0; row < fresh.size(); ++row) {
            freshRow[fresh[row]->id()] = int(row);
        }
        // Built while m_rows still has the old order, because agentAt() must find the agent each
        // index pointed to before the move.
        QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        for (const QModelIndex& index : from) {
            const auto agent = agentAt(index.row());
            const auto it = agent ? freshRow.find(agent->id()) : freshRow.end();
            to << (it == freshRow.end() ? QModelIndex() : this->index(it->second, index.column()));
        }
        // The rows have to change between the two layout signals, and before the persistent
        // indexes are switched to their new positions.
        m_rows = fresh;
        changePersistentIndexList(from, to);
        emit layoutChanged();
    }
    // Ids and order agree by now, but the objects may be newer ones. Taking them over and
    // reporting the whole range makes the view read the values again.
    m_rows = fresh;
    if (!m_rows.empty()) {
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    }
}

int AgentListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: Qt asks with a valid parent for the children of a row, and there are none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

std::shared_ptr<PallexAgent> AgentListModel::agentAt(int row) const {
    // Row -1, which an invalid QModelIndex reports, gives null like any other row out of range, so
    // callers need to check the result.
    return row >= 0 && row < int(m_rows.size()) ? m_rows[std::size_t(row)] : nullptr;
}

QVariant AgentListModel::data(const QModelIndex& index, int role) const {
    const auto agent = agentAt(index.row());
    if (!agent) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return QString::fromStdString(agent->name());
    case ModelRole:
        return AgentsHubModel::modelText(*agent);
    case EngineRole:
        return AgentsHubModel::engineLabel(agent->engineRawValue());
    case AvatarRole:
        return AgentsHubModel::avatarText(*agent);
    case Qt::AccessibleTextRole:
        return AgentsHubModel::accessibleLabel(*agent);
    default:
        return {};
    }
}

// --- Row delegate ---------------------------------------------------------------

QSize AgentRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The 48 pixel avatar, 8 pixels of padding above and below it, and the 4 pixel margins that
    // paint() cuts off at top and bottom: 72 in all. A change to one of these in paint() must be
    // made here too.
    return {option.rect.width(), 48 + 16 + 8};
}

void AgentRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect.adjusted(8, 4, -8, -4);
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        QPainterPath hover;
        hover.addRoundedRect(QRectF(r), 10, 10);
        // Selection wins over hover: a row that is both gets the stronger tint.
        p->fillPath(
            hover,
            ThemeColors::accent.withOpacity(option.state & QStyle::State_Selected ? 0.12 : 0.06).current());
    }
    if (option.state & QStyle::State_HasFocus) {
        // The keyboard's current row.
        FocusFrame::paint(p, QRectF(r).adjusted(1, 1, -1, -1), 9);
    }
    // QRect::center() rounds down, which the + 1 makes up for. For a row at y 0, r covers 4 to 67
    // and its centre is 35, so the avatar starts at 12 and ends at 60, with 8 pixels free on
    // either side.
    const QRectF avatar(r.left() + 8, r.center().y() - 24 + 1, 48, 48);
    QPainterPath circle;
    circle.addEllipse(avatar);
    p->fillPath(circle, ThemeColors::surface.current());
    QFont avatarFont = ThemeManager::font(TextStyle::title);
    p->setFont(avatarFont);
    p->setPen(ThemeColors::textPrimary.current());
    p->drawText(avatar, Qt::AlignCenter, index.data(AgentListModel::AvatarRole).toString());

    const int x = int(avatar.right()) + 16;
    const int chevron = 16;
    // What is left between the avatar and the chevron. In a row 400 wide starting at 0, r runs
    // from 8 to 391, the avatar ends at 64 and x is 80, so 391 - 12 - 16 - 8 - 80 leaves 275
    // pixels.
    const int textWidth = r.right() - 12 - chevron - 8 - x;
    const QFont name = ThemeManager::headlineFont();
    const QFont caption = ThemeManager::captionFont();
    const QFontMetrics nm(name);
    const QFontMetrics cm(caption);
    // The two text lines and the 4 pixel gap are centred as one block, whatever the font heights
    // are.
    const int block = nm.height() + 4 + cm.height();
    int y = r.center().y() - block / 2 + 1;
    p->setFont(name);
    p->drawText(QRect(x, y, textWidth, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nm.elidedText(index.data(AgentListModel::NameRole).toString(), Qt::ElideRight, textWidth));
    y += nm.height() + 4;
    p->setFont(caption);
    p->setPen(ThemeColors::textSecondary.current());
    const QString engine = index.data(AgentListModel::EngineRole).toString();
    const QString separator = QStringLiteral("  \u2022  ");
    // The separator and engine keep their full width, and the model name takes the rest. With 275
    // pixels of text and 120 fixed, the model gets 155. The lower bound of 20 keeps the width
    // positive in a very narrow row.
    const int fixed = cm.horizontalAdvance(separator) + cm.horizontalAdvance(engine);
    const QString model = cm.elidedText(index.data(AgentListModel::ModelRole).toString(), Qt::ElideMiddle,
                                        std::max(20, textWidth - fixed));
    p->drawText(QRect(x, y, textWidth, cm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                model + separator + engine);
    IconTable::paint(p,
                     QRectF(r.right() - 12 - chevron, r.center().y() - chevron / 2.0 + 1, chevron, chevron),
                     QStringLiteral("chevron.right"), ThemeColors::textTertiary.current());
    // Undoes the pen, font and render hint set above, as the view uses the same painter for the
    // next row.
    p->restore();
}

// --- Page ---------------------------------------------------------------------

AgentsHubView::AgentsHubView(RuntimeController& controller, ModelContext& context, Preferences& preferences,
                             EventBus& bus, QWidget* parent)
    : QWidget(parent), m_model(controller, context, preferences), m_list(m_model), m_bus(bus),
      m_preferences(preferences), m_confirmer(ConfirmationDialog::askToDelete) {
    setObjectName(QStringLiteral("agentsHub"));

    auto* actions = new QWidget();
    auto* a = new QHBoxLayout(actions);
    a->setContentsMargins(0, 0, 0, 0);
    m_create = new QToolButton(actions);
    m_create->setObjectName(QStringLiteral("createAgent"));
    m_create->setAutoRaise(true);
    m_create->setIcon(IconTable::icon(QStringLiteral("plus"), ThemeColors::accent));
    m_create->setIconSize(QSize(18, 18));
    m_create->setText(QStringLiteral("Create Agent"));
    m_create->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_create->setAccessibleName(QStringLiteral("Create Agent"));
    // The button itself opens the wizard; its arrow offers the form.
    auto* createMenu = new QMenu(m_create);
    createMenu->setObjectName(QStringLiteral("createAgentMenu"));
    createMenu->addAction(QString::fromUtf8("New Agent in Form\u2026"), this, [this] { openForm(nullptr); });
    m_create->setMenu(createMenu);
    m_create->setPopupMode(QToolButton::MenuButtonPopup);
    a->addWidget(m_create);

    m_body = new QStackedWidget();
    m_empty = new EmptyStateView(
        QStringLiteral("cpu"), QStringLiteral("No Agents Configured"),
        QStringLiteral("Agents are the core of Orvesta. They connect runtimes, models, skills, "
                       "and MCP servers together."),
        QStringLiteral("Create Agent"), [this] { openWizard(nullptr); });
    m_body->addWidget(m_empty);
    m_view = new QListView();
    m_view->setObjectName(QStringLiteral("agentList"));
    m_view->setModel(&m_list);
    m_view->setItemDelegate(new AgentRowDelegate(m_view));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setUniformItemSizes(true);
    m_view->setMouseTracking(true);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAutoFillBackground(false);
    // Both objects are watched because key presses reach the list itself, while context menu
    // events arrive at its viewport.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    ListKeyboard::install(
        m_view, [this](const QModelIndex& index) { editRow(index.row()); },
        [this](const QModelIndex& index, const QPoint& at) { popUpRowMenu(buildRowMenu(index.row()), at); });
    m_body->addWidget(m_view);
    m_loading = listLoadingPage(QStringLiteral("Loading Agents..."), nullptr);
    m_loading->setObjectName(QStringLiteral("agentsLoading"));
    m_body->addWidget(m_loading);
    // The page's action starts another sync. While that runs and nothing is stored, redraw() swaps
    // this page for the loading one.
    m_failed = listFailedPage([this] { m_model.startLoad(); }, nullptr);
    m_failed->setObjectName(QStringLiteral("agentsFailed"));
    m_body->addWidget(m_failed);

    m_container = new AppPageContainer(QStringLiteral("Agents"), std::nullopt, actions, m_body);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container);

    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_model.clearError(); });
    connect(m_create, &QToolButton::clicked, this, [this] { openWizard(nullptr); });
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) { editRow(index.row()); });
    connect(&m_model, &AgentsHubModel::changed, this, &AgentsHubView::redraw);
    // The row left the list while the deletion ran, and the highlight moved
    // on to a neighbour: it goes back to the agent the alert speaks of.
    connect(&m_model, &AgentsHubModel::deleteFailed, this, [this](const QUuid& id) {
        // The model refetches before it emits this signal, and that refetch has already run
        // redraw() through changed(), so the rows include the agent again.
        const auto& rows = m_list.rows();
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& agent) { return agent->id() == id; });
        if (it != rows.end()) {
            m_view->setCurrentIndex(m_list.index(int(it - rows.begin())));
        }
    });
    // The model's first changed() was emitted in its constructor, before the connection above
    // existed, so the first state is drawn by hand. This must stay last, since redraw() uses the
    // body pages and the alert.
    redraw();
}

AgentsHubView::~AgentsHubView() = default;

AgentsHubView* AgentsHubView::createShared() {
    return new AgentsHubView(RuntimeController::shared(), sharedModelContainer().mainContext(),
                             Preferences::shared(), EventBus::shared());
}

QWidget* AgentsHubView::currentBody() const {
    return m_body->currentWidget();
}

void AgentsHubView::redraw() {
    // Compares shared_ptr addresses in order. An edit made in place leaves them equal, and then a
    // repaint is enough.
    if (m_list.rows() != m_model.agents()) {
        m_list.reload();
    } else if (m_list.rowCount() > 0) {
        // The same records: their values may have changed.
        emit m_list.dataChanged(m_list.index(0), m_list.index(m_list.rowCount() - 1));
    }
    QWidget* body = m_view;
    if (m_model.agents().empty()) {
        body = m_empty;
        // With no agents there are three cases: no recorded failure shows the empty state, even
        // during a first load; a failure with a load running shows the loading page; a failure
        // with none running shows the failed page. Stored agents always win over all three.
        if (const auto& failure = m_model.loadFailure()) {
            m_failed->setDescription(QString::fromStdString(*failure));
            body = m_model.isLoading() ? m_loading : static_cast<QWidget*>(m_failed);
        }
    }
    m_body->setCurrentWidget(body);
    // Runs on each change of the model, so the same error can be passed many times; its id goes
    // along with the text.
    if (const auto& error = m_model.error()) {
        m_alert->show(error->id, QString::fromStdString(error->message));
    } else {
        m_alert->clear(false);
    }
}

void AgentsHubView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Subscribed before the load starts, so a change arriving during the load is not missed. The
    // load itself catches up on events that came while the page was hidden.
    m_subscription = m_bus.subscribe([this](const AppRuntimeEvent& e) { m_model.handleRuntimeEvent(e); });
    m_model.startLoad();
}

void AgentsHubView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden page starts no syncs on runtime events. Store saves still reach the model, so its
    // list stays current.
    m_subscription.cancel();
}

void AgentsHubView::openWizard(std::shared_ptr<PallexAgent> agent) {
    // One wizard at a time: while one is open it is brought to the front, and the agent passed in
    // is ignored.
    if (m_wizard) {
        m_wizard->raise();
        return;
    }
    // Over the main view, which a section switch keeps, not over this page.
    QWidget* host = TabNavigation::host(this);
    auto* wizard = new AgentBuilderWizardView(m_model.controller(), m_model.context(), std::move(agent),
                                              host ? host : window());
    // Closing deletes the wizard, and the QPointer in m_wizard then turns null by itself, which
    // lets the next call open a new one.
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    m_wizard = wizard;
    wizard->open();
}

void AgentsHubView::openForm(std::shared_ptr<PallexAgent> agent) {
    // Tracked apart from m_wizard, so an open wizard does not keep the form from opening.
    if (m_form) {
        m_form->raise();
        return;
    }
    QWidget* host = TabNavigation::host(this);
    auto* form = new AgentBuilderView(m_model.controller(), m_model.context(), m_preferences,
                                      std::move(agent), host ? host : window());
    form->setAttribute(Qt::WA_DeleteOnClose);
    m_form = form;
    form->open();
}

void AgentsHubView::editRow(int row) {
    // The check matters because openWizard() takes null to mean a new agent; a row that no longer
    // exists must do nothing instead.
    if (auto agent = m_list.agentAt(row)) {
        openWizard(agent);
    }
}

void AgentsHubView::askDelete(int row) {
    // The row is turned into its agent before the question is asked, so a reload while the dialog
    // is open cannot move the deletion to another row.
    askDelete(m_list.agentAt(row));
}

void AgentsHubView::askDelete(const std::shared_ptr<PallexAgent>& agent) {
    if (!agent) {
        return;
    }
    // An unset confirmer counts as a refusal, so nothing is deleted without an answer.
    const bool confirmed =
        m_confirmer && m_confirmer(this, QStringLiteral("Delete Agent?"),
                                   QStringLiteral("Are you sure you want to delete ") +
                                       QString::fromStdString(agent->name()) +
                                       QStringLiteral("? Its sessions on this machine are deleted with it."));
    if (confirmed) {
        m_model.startDelete(agent);
    }
}

// Expects an existing row, since the actions pass on the captured agent unchecked. The caller
// shows the menu, which deletes itself when closed.
QMenu* AgentsHubView::buildRowMenu(int row) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The actions hold the agent rather than the row number, so they still mean the same agent if
    // the list changes while the menu is open.
    const auto agent = m_list.agentAt(row);
    menu->addAction(IconTable::icon(QStringLiteral("pencil"), ThemeColors::textPrimary),
                    QStringLiteral("Edit"), this, [this, agent] { openWizard(agent); });
    menu->addAction(IconTable::icon(QStringLiteral("pencil"), ThemeColors::textPrimary),
                    QString::fromUtf8("Edit in Form\u2026"), this, [this, agent] { openForm(agent); });
    menu->addAction(IconTable::icon(QStringLiteral("doc.on.doc"), ThemeColors::textPrimary),
                    QStringLiteral("Duplicate"), this, [this, agent] { m_model.startDuplicate(agent); });
    menu->addSeparator();
    menu->addAction(IconTable::icon(QStringLiteral("trash"), ThemeColors::error), QStringLiteral("Delete"),
                    this, [this, agent] { askDelete(agent); });
    return menu;
}

bool AgentsHubView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view->viewport() && event->type() == QEvent::ContextMenu) {
        auto* e = static_cast<QContextMenuEvent*>(event);
        const QModelIndex index = m_view->indexAt(e->pos());
        if (index.isValid()) {
            // Moves the highlight first, so the menu visibly belongs to the row under the pointer.
            m_view->setCurrentIndex(index);
            popUpRowMenu(buildRowMenu(index.row()), e->globalPos());
        }
        // Also consumed over the empty area below the rows, where no menu opens.
        return true;
    }
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        const int row = m_view->currentIndex().row();
        // Without a current row the index gives -1, and the key goes on to the default handling.
        if (row >= 0 && (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace)) {
            askDelete(row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
