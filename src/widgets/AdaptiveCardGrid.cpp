#include "widgets/AdaptiveCardGrid.h"

#include "widgets/FocusFrame.h"
#include "widgets/ListKeyboard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

CardGridColumns CardGridColumns::compute(int available, int minWidth, int gap, int maxColumns) {
    gap = std::max(0, gap);
    minWidth = std::max(1, minWidth);
    // n cards need n * minWidth plus n + 1 gaps.
    int columns = std::max(1, (available - gap) / (minWidth + gap));
    if (maxColumns > 0) {
        columns = std::min(columns, maxColumns);
    }
    const int width = std::max(1, (available - gap * (columns + 1)) / columns);
    return {columns, width};
}

AdaptiveCardDelegate::Action AdaptiveCardDelegate::actionAt(const QRect&, const QModelIndex&,
                                                            const QPoint&) const {
    return {};
}

void AdaptiveCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    std::optional<QPoint> hover;
    if (const auto* grid = qobject_cast<const AdaptiveCardGrid*>(option.widget)) {
        if (grid->m_hover && option.rect.contains(*grid->m_hover)) {
            hover = grid->m_hover;
        }
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintCard(painter, option.rect, index, hover);
    if (option.state & QStyle::State_HasFocus) {
        FocusFrame::paint(painter, QRectF(option.rect).adjusted(1, 1, -1, -1), focusRadius());
    }
    painter->restore();
}

QSize AdaptiveCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    int width = 280;
    if (const auto* grid = qobject_cast<const AdaptiveCardGrid*>(option.widget)) {
        width = grid->cardWidth();
    }
    return {width, cardHeight(index, width)};
}

AdaptiveCardGrid::AdaptiveCardGrid(QWidget* parent) : QListView(parent) {
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Kept on, so showing it never changes the width and the columns with it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setSpacing(m_gap);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    ListKeyboard::install(
        this, [this](const QModelIndex& index) { emit cardActivated(index); },
        [this](const QModelIndex& index, const QPoint& at) { emit cardMenuRequested(index, at); });
    relayout(true);
}

void AdaptiveCardGrid::setCardDelegate(AdaptiveCardDelegate* delegate) {
    if (m_delegate == delegate) {
        return;
    }
    delegate->setParent(this);
    setItemDelegate(delegate);
    if (m_delegate) {
        m_delegate->deleteLater();
    }
    m_delegate = delegate;
    scheduleDelayedItemsLayout();
}

void AdaptiveCardGrid::setMinimumCardWidth(int width) {
    m_minWidth = width;
    relayout(true);
}

void AdaptiveCardGrid::setGap(int gap) {
    m_gap = gap;
    setSpacing(gap);
    relayout(true);
}

void AdaptiveCardGrid::setMaximumColumns(int columns) {
    m_maxColumns = columns;
    relayout(true);
}

void AdaptiveCardGrid::relayout(bool force) {
    // One pixel short of the viewport: the view wraps when a row would reach
    // its right edge, so an exact fit would drop the last column.
    const CardGridColumns next =
        CardGridColumns::compute(viewport()->width() - 1, m_minWidth, m_gap, m_maxColumns);
    if (!force && next == m_layout) {
        return;
    }
    const bool changed = !(next == m_layout);
    m_layout = next;
    // Card heights may depend on the width: every size hint is asked again.
    scheduleDelayedItemsLayout();
    if (changed) {
        emit columnsChanged(m_layout.columns, m_layout.cardWidth);
    }
}

bool AdaptiveCardGrid::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ApplicationFontChange:
        if (m_delegate) {
            m_delegate->fontsChanged();
        }
        relayout(true);
        break;
    default:
        break;
    }
    return QListView::event(event);
}

void AdaptiveCardGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Only a new card width needs new size hints; a change of height alone does not.
    relayout(false);
}

bool AdaptiveCardGrid::clickAt(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) {
        return false;
    }
    AdaptiveCardDelegate::Action action;
    if (m_delegate) {
        action = m_delegate->actionAt(visualRect(index), index, pos);
    }
    if (action.name.isEmpty()) {
        emit cardActivated(index);
    } else {
        emit actionTriggered(index, action.name, action.rect);
    }
    return true;
}

std::pair<QModelIndex, QString> AdaptiveCardGrid::targetAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !m_delegate) {
        return {index, QString()};
    }
    return {index, m_delegate->actionAt(visualRect(index), index, pos).name};
}

void AdaptiveCardGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const auto [index, action] = targetAt(event->position().toPoint());
        m_pressedCard = index;
        m_pressedAction = action;
    }
    QListView::mousePressEvent(event);
}

void AdaptiveCardGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        const auto [index, action] = targetAt(pos);
        // A click is a press and a release on the same card and the same button.
        const bool sameTarget =
            index.isValid() && m_pressedCard.isValid() && index == m_pressedCard && action == m_pressedAction;
        m_pressedCard = QPersistentModelIndex();
        m_pressedAction.clear();
        if (sameTarget && clickAt(pos)) {
            event->accept();
            return;
        }
    }
    QListView::mouseReleaseEvent(event);
}

void AdaptiveCardGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex before = m_hover ? indexAt(*m_hover) : QModelIndex();
    m_hover = pos;
    const QModelIndex now = indexAt(pos);
    // Only the cards under the old and the new position repaint.
    if (before.isValid()) {
        viewport()->update(visualRect(before));
    }
    if (now.isValid()) {
        viewport()->update(visualRect(now));
    }
    QListView::mouseMoveEvent(event);
}

void AdaptiveCardGrid::leaveEvent(QEvent* event) {
    if (m_hover) {
        const QModelIndex before = indexAt(*m_hover);
        m_hover.reset();
        if (before.isValid()) {
            viewport()->update(visualRect(before));
        }
    }
    QListView::leaveEvent(event);
}
