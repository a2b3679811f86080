#include "knowledge/MemoryHubView.h"

#include "core/Preferences.h"
#include "widgets/ListKeyboard.h"
#include "widgets/AppPageContainer.h"
#include "widgets/ConfirmationDialog.h"
#include "widgets/EmptyStateView.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeManager.h"
#include "knowledge/InspectorPanel.h"
#include "knowledge/StudioCardDelegates.h"
#include "knowledge/StudioPageSteps.h"
#include "runtime/RuntimeController.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// One segment of the scope filter, drawn from the theme's colours at paint
// time so it follows the appearance.
class ScopeSegment : public QPushButton {
public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(text()) + 24, fm.height() + 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool on = isChecked();
        p.setPen(QPen(on ? ThemeColors::accent.current() : ThemeColors::border.current(), 1));
        p.setBrush(on ? ThemeColors::accent.current() : ThemeColors::surface.current());
        p.drawRoundedRect(box, 6, 6);
        p.setPen(on ? ThemeColors::background.current() : ThemeColors::textPrimary.current());
        p.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            // A ring outside the fill, so it shows on the chosen segment too.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(on ? ThemeColors::background.current() : ThemeColors::accent.current(), 1.5));
            p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 4, 4);
        }
    }
};
} // namespace

MemoryHubView::MemoryHubView(RuntimeController& controller, Preferences& preferences, QWidget* parent)
    : QWidget(parent), m_model(controller, preferences), m_confirmer(ConfirmationDialog::askToDelete) {
    setObjectName(QStringLiteral("memoryHub"));
    auto* actions = new QWidget();
    auto* a = new QHBoxLayout(actions);
    a->setContentsMargins(0, 0, 0, 0);
    a->setSpacing(8);
    m_search = new QLineEdit(actions);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Search memory..."));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(220);
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_model.setSearchQuery(text); });
    a->addWidget(m_search);
    m_refresh = new QToolButton(actions);
    m_refresh->setAutoRaise(true);
    m_refresh->setIcon(IconTable::icon(QStringLiteral("arrow.clockwise"), ThemeColors::accent));
    m_refresh->setIconSize(QSize(18, 18));
    m_refresh->setAccessibleName(QStringLiteral("Refresh"));
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_model.startLoad(); });
    a->addWidget(m_refresh);

    auto* content = new QWidget();
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The scope filter: one checkable segment per scope.
    auto* filter = new QWidget(content);
    filter->setObjectName(QStringLiteral("scopeFilter"));
    filter->setAccessibleName(QStringLiteral("Filter by Scope"));
    auto* segments = new QHBoxLayout(filter);
    segments->setContentsMargins(16, 12, 16, 12);
    segments->setSpacing(4);
    m_scopes = new QButtonGroup(this);
    m_scopes->setExclusive(true);
    for (const QString& scope : MemoryHubModel::scopes()) {
        auto* b = new ScopeSegment(MemoryHubModel::scopeTitle(scope), filter);
        b->setObjectName(QStringLiteral("scope:") + scope);
        b->setCheckable(true);
        b->setChecked(scope == m_model.selectedScope());
        m_scopes->addButton(b);
        segments->addWidget(b, 1);
        connect(b, &QPushButton::toggled, this, [this, scope](bool on) {
            if (on) {
                m_model.setSelectedScope(scope);
            }
        });
    }
    v->addWidget(filter);

    m_body = new QStackedWidget(content);
    m_loading = studioLoadingView(QStringLiteral("Loading Memory..."));
    m_empty = new EmptyStateView(
        QStringLiteral("brain.head.profile"), QStringLiteral("No Memories"),
        QStringLiteral("No memory records found.\nInteract with the agents to populate memory."));
    m_listPage = new QWidget();
    auto* row = new QHBoxLayout(m_listPage);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_error = new QLabel();
    m_error->setObjectName(QStringLiteral("errorBanner"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    auto* errorRow = new QHBoxLayout();
    errorRow->setContentsMargins(StudioCards::kSideMargin, 0, StudioCards::kSideMargin, 0);
    errorRow->addWidget(m_error);
    column->addLayout(errorRow);
    m_list = new QListView();
    m_list->setObjectName(QStringLiteral("recordList"));
    m_list->setModel(&m_listModel);
    m_list->setItemDelegate(new MemoryCardDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->viewport()->installEventFilter(this);
    ListKeyboard::install(
        m_list, [this](const QModelIndex& index) { tapRow(index.row()); },
        [this](const QModelIndex& index, const QPoint& at) { openRowMenu(index.row(), at); });
    m_list->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kStudioScrollBarStyle));
    column->addWidget(m_list, 1);
    row->addLayout(column, 1);
    m_divider = new StudioDivider(Qt::Vertical);
    row->addWidget(m_divider);
    m_body->addWidget(m_loading);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_listPage);
    v->addWidget(m_body, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_container = new AppPageContainer(QStringLiteral("Memory Studio"), std::nullopt, actions, content, this);
    layout->addWidget(m_container);
    connect(&m_model, &MemoryHubModel::changed, this, &MemoryHubView::redraw);
    redraw();
}

MemoryHubView* MemoryHubView::createShared() {
    return new MemoryHubView(RuntimeController::shared(), Preferences::shared());
}

QWidget* MemoryHubView::currentBody() const {
    return m_body->currentWidget();
}

void MemoryHubView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model.startLoad();
}

void MemoryHubView::redraw() {
    switch (m_model.bodyState()) {
    case MemoryBodyState::loading:
        m_body->setCurrentWidget(m_loading);
        break;
    case MemoryBodyState::empty:
        m_body->setCurrentWidget(m_empty);
        break;
    case MemoryBodyState::list:
        m_body->setCurrentWidget(m_listPage);
        break;
    }
    StudioPageSteps::showRows(m_list, m_listModel, m_model.records());
    const auto& selected = m_model.selectedRecord();
    m_listModel.setSelectedId(selected ? std::optional<std::string>(selected->id) : std::nullopt);
    StudioPageSteps::showError(m_error, m_model.errorMessage());
    StudioPageSteps::followSelection(selected, m_shownRecord, m_inspector, m_listPage, m_divider,
                                     [this] { m_model.closeInspector(); });
}

void MemoryHubView::tapRow(int row) {
    if (row >= 0 && row < m_listModel.rowCount()) {
        m_model.tapRow(m_listModel.row(row));
    }
}

void MemoryHubView::askDelete(const std::string& id) {
    StudioPageSteps::askDelete(this, m_confirmer, m_model, id, QStringLiteral("Delete Record"),
                               QStringLiteral("Are you sure you want to delete this memory record? This "
                                              "action cannot be undone."));
}

void MemoryHubView::openRowMenu(int row, const QPoint& globalPos) {
    if (row < 0 || row >= m_listModel.rowCount()) {
        return;
    }
    const std::string id = m_listModel.row(row).id;
    auto* menu = new QMenu(this);
    menu->setAccessibleName(QStringLiteral("More Actions"));
    menu->addAction(IconTable::icon(QStringLiteral("trash"), ThemeColors::error), QStringLiteral("Delete"), this,
                    [this, id] { askDelete(id); });
    popUpRowMenu(menu, globalPos);
}

bool MemoryHubView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (index.isValid() && mouse->button() == Qt::LeftButton) {
            const QRect rect = m_list->visualRect(index);
            if (StudioCards::menuRect(rect).contains(mouse->position().toPoint())) {
                openRowMenu(index.row(), mouse->globalPosition().toPoint());
            } else if (StudioCards::cardRect(rect).contains(mouse->position().toPoint())) {
                tapRow(index.row());
            }
            return true;
        }
    }
    if (watched == m_list->viewport() && event->type() == QEvent::ContextMenu) {
        // A right click anywhere on a card opens its "More Actions" menu too.
        auto* menu = static_cast<QContextMenuEvent*>(event);
        const QModelIndex index = m_list->indexAt(menu->pos());
        if (index.isValid()) {
            openRowMenu(index.row(), menu->globalPos());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
