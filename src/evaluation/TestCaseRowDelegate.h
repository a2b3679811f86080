#pragma once

// Paints one test-case row: "Variables", one line per variable (the key and
// ":" right-aligned in 80 px, then the value), and the expected output when
// there is one. Every line is one text line, cut with an ellipsis, so a row's
// height follows from its counts alone and long lists stay cheap.

#include <QStyledItemDelegate>

class TestCaseRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kKeyWidth = 80;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
