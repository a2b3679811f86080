#pragma once

// The rows of a list whose rows are item widgets: the style paints each row's
// ground as before, and the current row gets the focus frame (FocusFrame)
// while the list has the focus; the style's own dotted rectangle is too faint
// to find.

#include <QStyledItemDelegate>

class FocusFrameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
