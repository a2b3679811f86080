#pragma once

// A grid of cards whose column count follows the width: as many columns as fit
// at a minimum card width, the cards stretched to share the rest. A QListView
// in icon mode, so only the cards on screen are painted and a list of
// thousands costs one layout pass of cheap size hints. The cards themselves
// are drawn by an AdaptiveCardDelegate, which also names the buttons it draws
// so a click on one is told apart from a click on the card.
//
// With a maximum of one column and no minimum width the same grid is a list of
// full-width rows. From the keyboard the arrows walk the cards (the current one
// has a focus ring), Return activates it and the menu key or Shift+F10 asks for
// its menu.

#include <QListView>
#include <QStyledItemDelegate>

#include <optional>
#include <utility>

class AdaptiveCardGrid;

// One column layout, as plain numbers so it is tested without a widget.
struct CardGridColumns {
    int columns = 1;
    int cardWidth = 0;
    bool operator==(const CardGridColumns&) const = default;

    // `available` is the width to fill; `gap` lies between cards and at both
    // edges. At least one column, never more than `maxColumns` (0 = no limit);
    // a card never gets narrower than `minWidth` unless one column is already
    // too wide for the space, when that column takes all there is.
    static CardGridColumns compute(int available, int minWidth, int gap, int maxColumns = 0);
};

class AdaptiveCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height of the card for `index` at `width`.
    virtual int cardHeight(const QModelIndex& index, int width) const = 0;
    // Draws the card into `card`; `hover` is the mouse position in view
    // coordinates when it is over this card, else a null optional.
    virtual void paintCard(QPainter* painter, const QRect& card, const QModelIndex& index,
                           const std::optional<QPoint>& hover) const = 0;
    // The button drawn at `pos` in `card`: its name and rectangle, or an empty
    // name when `pos` is on the card itself.
    struct Action {
        QString name;
        QRect rect;
    };
    virtual Action actionAt(const QRect& card, const QModelIndex& index, const QPoint& pos) const;
    // The corner radius of the keyboard's focus ring around a card.
    virtual qreal focusRadius() const { return 12; }
    // The fonts or the style changed: whatever was measured with the old ones
    // (a kept card height) is measured again. The grid then asks every card anew.
    virtual void fontsChanged() {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class AdaptiveCardGrid : public QListView {
    Q_OBJECT
public:
    explicit AdaptiveCardGrid(QWidget* parent = nullptr);

    // Takes ownership of `delegate`.
    void setCardDelegate(AdaptiveCardDelegate* delegate);
    AdaptiveCardDelegate* cardDelegate() const { return m_delegate; }

    void setMinimumCardWidth(int width);
    int minimumCardWidth() const { return m_minWidth; }
    // Between cards and at the view's edges, in both directions.
    void setGap(int gap);
    int gap() const { return m_gap; }
    // 0 = as many as fit; 1 makes the grid a list of rows.
    void setMaximumColumns(int columns);

    CardGridColumns currentLayout() const { return m_layout; }
    int columnCount() const { return m_layout.columns; }
    int cardWidth() const { return m_layout.cardWidth; }

    // The card's rectangle in viewport coordinates.
    QRect cardRect(const QModelIndex& index) const { return visualRect(index); }
    // Stands for a click: the action named at `pos` (viewport coordinates), or
    // the card's activation. Answers false when `pos` is on no card.
    bool clickAt(const QPoint& pos);

signals:
    // A click or Return on a card outside its buttons.
    void cardActivated(const QModelIndex& index);
    // The menu key or Shift+F10 on the current card: its menu belongs at `globalPos`.
    void cardMenuRequested(const QModelIndex& index, const QPoint& globalPos);
    // A click on a button that the delegate named.
    void actionTriggered(const QModelIndex& index, const QString& action, const QRect& buttonArea);
    void columnsChanged(int columns, int cardWidth);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class AdaptiveCardDelegate;
    void relayout(bool force);
    // What sits at `pos`: the card and the name of the button drawn there.
    std::pair<QModelIndex, QString> targetAt(const QPoint& pos) const;

    AdaptiveCardDelegate* m_delegate = nullptr;
    int m_minWidth = 280;
    int m_gap = 16;
    int m_maxColumns = 0;
    CardGridColumns m_layout;
    std::optional<QPoint> m_hover;
    // The card and button under the left press: a release acts only on the same
    // ones (the card is followed if rows move in between).
    QPersistentModelIndex m_pressedCard;
    QString m_pressedAction;
};
