#pragma once

// The painted cards of the two session lists: a cached gateway session's row
// in the Sessions section, and a local session's row (list mode) or card
// (grid mode) in the workspace detail. Each also answers where its delete
// button sits, so the view tells a click on it from a click on the card.

#include "widgets/AdaptiveCardGrid.h"

#include <QStyledItemDelegate>

namespace GatewaySessionCards {
constexpr int kSideMargin = 16; // between the list's edges and a card
constexpr int kGap = 8;         // between two cards
QRect cardRect(const QRect& itemRect);
QRect trashRect(const QRect& itemRect);
} // namespace GatewaySessionCards

class GatewaySessionRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

namespace WorkspaceSessionCards {
constexpr int kPadding = 16;     // inside a card
constexpr int kListGap = 12;     // between two rows in list mode
constexpr int kGridSpacing = 16; // between two cards in grid mode
constexpr int kMinimumCardWidth = 280;
constexpr const char* kDeleteAction = "delete";
QRect deleteRect(const QRect& card, bool grid);
int rowHeight();
int cardHeight();
} // namespace WorkspaceSessionCards

// A local session as a card (grid mode) or a full-width row (list mode).
class WorkspaceSessionDelegate : public AdaptiveCardDelegate {
    Q_OBJECT
public:
    explicit WorkspaceSessionDelegate(QObject* parent = nullptr) : AdaptiveCardDelegate(parent) {}
    void setGrid(bool grid) { m_grid = grid; }
    bool isGrid() const { return m_grid; }
    int cardHeight(const QModelIndex& index, int width) const override;
    void paintCard(QPainter* painter, const QRect& card, const QModelIndex& index,
                   const std::optional<QPoint>& hover) const override;
    Action actionAt(const QRect& card, const QModelIndex& index, const QPoint& pos) const override;
    qreal focusRadius() const override { return m_grid ? 16 : 12; }

private:
    bool m_grid = true;
};
