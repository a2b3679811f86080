#include "widgets/FocusFrameDelegate.h"

#include "widgets/FocusFrame.h"

void FocusFrameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem ground(option);
    ground.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, ground, index);
    if (option.state & QStyle::State_HasFocus) {
        FocusFrame::paint(painter, QRectF(option.rect).adjusted(1, 1, -1, -1), 6);
    }
}
