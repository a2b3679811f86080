#pragma once

// Lays out and paints one bubble per row of the message list. Each row's
// layout (a QTextDocument at the row's width) is kept in a cache keyed by the
// element, its revision and the width, so a streamed delta lays out only the
// last bubble and scrolling a long history reuses what was laid out. A
// streamed answer's document is extended rather than rebuilt: a delta lays
// out again only the lines from the last one its text can still change (and
// a code block that closes, from its opening line), so its cost does not grow
// with the answer. An answer still narrower than the bubble, or a code block
// right after another, lays the whole bubble out again. Rows
// never painted are sized by an estimate from their text; a row whose real
// height differs is corrected when it is first painted, so a long history
// costs a layout only for what comes on screen.

#include "console/ChatBubbleContent.h"

#include <QCache>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTextObjectInterface>

#include <chrono>
#include <optional>

// Code blocks are areas of their own inside a bubble's text: their lines do
// not wrap, and the area scrolls sideways (horizontal wheel, Shift+wheel or a
// drag) by an offset the delegate keeps per block.
class ChatBubbleDelegate : public QStyledItemDelegate, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int kRowSpacing = 16;
    static constexpr int kOuterMargin = 16;

    explicit ChatBubbleDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Layouts made so far from the whole text, and streamed layouts extended
    // by a delta instead (for tests and the benchmark).
    int layoutsBuilt() const { return m_layoutsBuilt; }
    int layoutsExtended() const { return m_layoutsExtended; }
    // The characters of answer text laid out again by the last extension.
    qsizetype lastExtensionLength() const { return m_lastExtensionLength; }
    // The row's document as laid out now (tests compare a streamed bubble with one built at once).
    const QTextDocument* documentFor(const QModelIndex& index, int width) const;
    // The row's real size, laid out now (the streaming row, which is on screen anyway).
    QSize exactSizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The link under `point` (viewport coordinates) of the row, if any.
    QString anchorAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& point) const;
    // A code block's copy button: puts the block's code on the clipboard and
    // shows a check mark for copyFeedbackInterval(); each press ends its own
    // feedback, none is cancelled by a later one.
    void copyCodeBlock(const QModelIndex& index, int block);
    bool isCodeBlockCopied(int timelineIndex, int block) const;
    std::chrono::milliseconds copyFeedbackInterval() const { return m_copyFeedback; }
    void setCopyFeedbackInterval(std::chrono::milliseconds interval) { m_copyFeedback = interval; }
    // What "Copy" copies for the row (empty: nothing to copy).
    QString copyTextFor(const QModelIndex& index, int width) const;
    // The code block under `point` (viewport coordinates) of the row, or -1.
    int codeBlockAt(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& point) const;
    // Scrolls a code block sideways by `dx` pixels, within its lines' width;
    // false when it cannot move that way (or has nothing to scroll).
    bool scrollCodeBlock(const QModelIndex& index, int block, int dx);
    int codeBlockOffset(const QModelIndex& index, int block) const;
    // How far the block's code reaches beyond its area (0: it fits), and the
    // area in viewport coordinates, both as last drawn (-1 and empty before that).
    int codeBlockOverflow(const QModelIndex& index, int block) const;
    QRect codeBlockRect(const QStyleOptionViewItem& option, const QModelIndex& index, int block) const;

    // The code area as a text object.
    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

    // An artifact whose file is being fetched: its card shows a note instead of the button.
    void setArtifactOpening(const QString& artifactId, bool opening);
    bool isArtifactOpening(const QString& artifactId) const { return m_opening.contains(artifactId); }

signals:
    void linkActivated(const QString& href);
    // The Open button of an artifact card; `localPath` is empty when the event names none.
    void artifactOpenRequested(const QString& artifactId, const QString& localPath);

private:
    // Where a streamed answer's document may be extended: the text after its
    // last closed code block, scanned for the inline code marks that could
    // still change earlier lines.
    struct StreamTail {
        qsizetype proseStart = 0; // text position after the last closed code block
        int restFirstBlock = 0;   // the document block where that text's content begins
        qsizetype scanned = 0;    // text scanned so far
        qsizetype firstInk = -1;  // its first character that is not blank
        qsizetype openTick = -1;  // a backtick no later one has closed yet
        int breaks = 0;           // block breaks in the text scanned so far
        qsizetype safeStart = 0;  // the first line the text after it could still change
        int safeBlock = 0;        // that line's block, counted from restFirstBlock
        qsizetype fence = -1;     // the first "```" after the last closed block (an open one)
        void scan(const QString& text);
        // Blank text after a closed code block shows nothing; any other text is one prose segment.
        bool hasProse() const { return proseStart == 0 || firstInk >= 0; }
    };
    struct Layout {
        BubbleContent content;
        std::unique_ptr<QTextDocument> document;
        QRect bubble; // relative to the row's top left
        QPointF textOrigin;
        QSize row;
        // What the layout was made for, so a later revision can extend it.
        int width = 0;
        bool dark = false;
        QSet<int> copied;
        int cost = 0;
        std::optional<StreamTail> tail;
    };
    const Layout& layoutFor(const QModelIndex& index, int width) const;
    std::unique_ptr<Layout> extendStreamed(int element, const GatewayEvent& event, int width,
                                           bool dark) const;
    void placeBubble(Layout& layout, int width) const;
    static StreamTail streamTailOf(const QString& text, qsizetype proseStart, const QTextDocument& document);
    static quint64 keyOf(const QModelIndex& index, int width);
    QSize estimate(const QModelIndex& index, int width) const;
    void noteMeasured(const QModelIndex& index, quint64 key, QSize size) const;

    struct EstimateMetrics {
        QFont font;
        int lineSpacing = 0;
        int averageCharWidth = 0;
    };
    mutable std::optional<EstimateMetrics> m_estimateMetrics;
    mutable QHash<quint64, QSize> m_reported; // what sizeHint told the view
    mutable bool m_correctionPending = false;
    mutable QHash<int, quint64> m_currentKey; // newest layout key per element

    void relayoutElement(const QModelIndex& index);

    QHash<int, QSet<int>> m_copied; // code blocks showing the check mark, per element
    QSet<QString> m_opening;        // artifacts being fetched
    struct CodeArea {
        QRectF rect; // where it was last drawn, in its document's coordinates
        qreal contentWidth = 0;
    };
    static quint64 codeKey(int element, int block) {
        return (quint64(quint32(element)) << 20) | quint32(block);
    }
    void placeCodeAreas(QTextDocument& document, int element, const QStringList& blocks, int from = 0) const;
    QHash<quint64, int> m_codeOffset;             // sideways offset per block
    mutable QHash<quint64, CodeArea> m_codeAreas; // per block, as last drawn
    std::chrono::milliseconds m_copyFeedback{1200};
    mutable QCache<quint64, Layout> m_cache;
    mutable int m_layoutsBuilt = 0;
    mutable int m_layoutsExtended = 0;
    mutable qsizetype m_lastExtensionLength = 0;
};
