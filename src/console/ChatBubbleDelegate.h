#pragma once

// Lays out and paints one bubble per row of the message list. Each row's
// layout (a QTextDocument at the row's width) is kept in a cache keyed by the
// element, its revision and the width, so a streamed delta lays out only the
// last bubble and scrolling a long history reuses what was laid out.

#include "console/ChatBubbleContent.h"

#include <QCache>
#include <QStyledItemDelegate>
#include <QTextDocument>

class ChatBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowSpacing = 16;
    static constexpr int kOuterMargin = 16;

    explicit ChatBubbleDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Layouts made so far (for tests and the benchmark).
    int layoutsBuilt() const { return m_layoutsBuilt; }
    // The link under `point` (viewport coordinates) of the row, if any.
    QString anchorAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& point) const;
    // What "Copy" copies for the row (empty: nothing to copy).
    QString copyTextFor(const QModelIndex& index, int width) const;

signals:
    void linkActivated(const QString& href);

private:
    struct Layout {
        BubbleContent content;
        std::unique_ptr<QTextDocument> document;
        QRect bubble; // relative to the row's top left
        QPointF textOrigin;
        QSize row;
    };
    const Layout& layoutFor(const QModelIndex& index, int width) const;

    mutable QCache<quint64, Layout> m_cache;
    mutable int m_layoutsBuilt = 0;
};
