#pragma once

// A grid whose column count follows its width: as many columns of at least
// `minimumColumnWidth` as fit, sharing the width evenly; items fill the rows
// in order, each row as tall as its tallest item. Recomputed on every resize.

#include <QLayout>
#include <QList>

class AdaptiveGridLayout : public QLayout {
    Q_OBJECT
public:
    explicit AdaptiveGridLayout(int minimumColumnWidth, int spacing, QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    // How many columns a grid of `width` (margins included) holds.
    int columnCount(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect` (when `apply`) and returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_minimumColumnWidth;
    int m_gap;
};
