#include "app/SidebarItemDelegate.h"

#include "widgets/FocusFrame.h"
#include "widgets/ThemeColors.h"

#include <QPainter>
#include <QPainterPath>

void SidebarItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRectF row = QRectF(option.rect).adjusted(2, 1, -2, -1);
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (selected || hovered) {
        QPainterPath shape;
        shape.addRoundedRect(row, 6, 6);
        painter->fillPath(shape, selected ? ThemeColors::accent.current() : ThemeColors::divider.current());
    }
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QRect iconRect(option.rect.left() + 10, option.rect.center().y() - kIconSide / 2 + 1, kIconSide,
                         kIconSide);
    icon.paint(painter, iconRect, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
    const QColor ink = selected ? option.palette.color(QPalette::Active, QPalette::HighlightedText)
                                : ThemeColors::textPrimary.current();
    painter->setPen(ink);
    painter->setFont(option.font);
    const QRect textRect = option.rect.adjusted(10 + kIconSide + 10, 0, -8, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                    textRect.width()));
    // The keyboard's mark, as on the pages' lists: Tab reaches the sidebar
    // from each page, and its chosen row looks the same with or without focus.
    if (option.state & QStyle::State_HasFocus) {
        // On the chosen row's accent the frame lies inside the fill, in the
        // colour that reads on it; at the fill's edge it would melt into the
        // sidebar's ground.
        if (selected) {
            FocusFrame::paint(painter, row.adjusted(2.5, 2.5, -2.5, -2.5), 4, ThemeColors::onAccent());
        } else {
            FocusFrame::paint(painter, row, 6);
        }
    }
    painter->restore();
}

QSize SidebarItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), kRowHeight));
    return size;
}
