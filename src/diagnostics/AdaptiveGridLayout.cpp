#include "diagnostics/AdaptiveGridLayout.h"

#include <QWidget>

#include <algorithm>

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int spacing, QWidget* parent)
    : QLayout(parent), m_minimumColumnWidth(minimumColumnWidth), m_gap(spacing) {}

AdaptiveGridLayout::~AdaptiveGridLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int AdaptiveGridLayout::columnCount(int width) const {
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    return std::max(1, (inner + m_gap) / (m_minimumColumnWidth + m_gap));
}

int AdaptiveGridLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize AdaptiveGridLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    const int width = m_minimumColumnWidth + m.left() + m.right();
    return QSize(width, heightForWidth(width));
}

QSize AdaptiveGridLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    const int columns = std::max<qsizetype>(1, m_items.size());
    const int width = int(columns) * (m_minimumColumnWidth + m_gap) - m_gap + m.left() + m.right();
    return QSize(width, heightForWidth(width));
}

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const int columns = columnCount(rect.width());
    const int columnWidth = std::max(1, (area.width() - (columns - 1) * m_gap) / columns);
    QList<QLayoutItem*> visible;
    for (QLayoutItem* item : m_items) {
        if (!item->isEmpty()) {
            visible.append(item);
        }
    }
    int y = area.top();
    for (qsizetype first = 0; first < visible.size(); first += columns) {
        const qsizetype last = std::min<qsizetype>(visible.size(), first + columns);
        int rowHeight = 0;
        for (qsizetype i = first; i < last; ++i) {
            QLayoutItem* item = visible.at(i);
            rowHeight = std::max(rowHeight, item->hasHeightForWidth() ? item->heightForWidth(columnWidth)
                                                                      : item->sizeHint().height());
        }
        if (apply) {
            for (qsizetype i = first; i < last; ++i) {
                const int x = area.left() + int(i - first) * (columnWidth + m_gap);
                visible.at(i)->setGeometry(QRect(x, y, columnWidth, rowHeight));
            }
        }
        y += rowHeight + m_gap;
    }
    if (!visible.isEmpty()) {
        y -= m_gap;
    }
    return y - area.top() + m.top() + m.bottom();
}
