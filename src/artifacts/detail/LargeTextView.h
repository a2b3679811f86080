#pragma once

// Read-only, selectable, wrapped text of any size that lays out only what is
// on screen. The text is cut once (`prepare`, on any thread) into display
// pieces: each line, and a line longer than kMaxPiece characters into pieces
// of at most that length, so no single layout ever grows with the text (a
// megabyte of JSON on one line stays cheap). The view scrolls by pixel
// (only the scroll bar's handle by piece), selects by character offset into
// the original text, and copies exactly that text: the cuts add no line
// breaks. A caret (an offset into the original text) moves by the usual
// keys; with Shift they extend the selection.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class QTextLayout;

class LargeTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxPiece = 512;

    struct Piece {
        qsizetype start = 0;
        qsizetype length = 0; // without the line feed that may follow
    };
    struct Content {
        QString text;
        std::vector<Piece> pieces;
    };
    // Blocking, thread-safe: the text and its pieces.
    static Content prepare(QString text);

    explicit LargeTextView(QWidget* parent = nullptr);
    ~LargeTextView() override;

    void setContent(Content content);
    const QString& text() const { return m_content.text; }
    qsizetype pieceCount() const { return qsizetype(m_content.pieces.size()); }

    QString selectedText() const;
    // The caret is the selection's moving end.
    qsizetype cursorPosition() const { return m_position; }
    qsizetype anchor() const { return m_anchor; }
    void setSelection(qsizetype anchor, qsizetype position);
    void selectAll();
    void copy() const;

    // The offsets [first, end) of the text now inside the viewport.
    std::pair<qsizetype, qsizetype> visibleRange() const;
    // Scrolls as little as needed to show the line holding `offset`.
    void ensureVisible(qsizetype offset);
    // Where the character at `offset` is drawn in the viewport; empty when
    // it is not on screen.
    QRect characterRect(qsizetype offset) const;
    // Whether the caret is drawn at this moment: it blinks at the desktop's
    // cursor flash rate while the view has focus, and shows at once after
    // each move.
    bool caretShown() const { return hasFocus() && m_caretShown; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class LargeTextAccessible;

    enum class Motion {
        previousChar,
        nextChar,
        previousWord,
        nextWord,
        previousLine,
        nextLine,
        startOfLine,
        endOfLine,
        previousPage,
        nextPage,
        startOfDocument,
        endOfDocument,
    };
    qsizetype pieceAt(qsizetype offset) const;
    qsizetype moved(qsizetype from, Motion motion);
    qsizetype verticallyMoved(qsizetype from, qsizetype lines);
    void moveCaret(qsizetype to, bool extend);
    QTextLayout& layoutOf(qsizetype piece) const;
    qreal heightOf(qsizetype piece) const;
    qreal layoutWidth() const;
    qreal firstTop() const;
    // A piece's height, with the padding above the first.
    qreal extentOf(qsizetype piece) const;
    // Shows `offset` pixels down from the top of piece `top` at the top of the
    // view (either may be out of range: it is brought within the text).
    void scrollTo(qsizetype top, qreal offset);
    void scrollByPixels(qreal dy);
    qsizetype offsetAt(QPoint point) const;
    void relayout();
    void updateScrollRange();
    void offerSelection() const;
    void restartBlink();

    Content m_content;
    qsizetype m_top = 0;
    qreal m_topOffset = 0; // pixels of the top piece scrolled out of view
    // The furthest scroll: the end of the text at the bottom.
    qsizetype m_maxTop = 0;
    qreal m_maxOffset = 0;
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    // Where up and down aim, kept across a run of vertical moves; < 0: none.
    qreal m_goalX = -1;
    // A press this soon after a double click, near it, selects the line.
    qint64 m_doubleClickAt = 0;
    QPoint m_doubleClickPoint;
    mutable std::unordered_map<qsizetype, std::unique_ptr<QTextLayout>> m_layouts;
    QBasicTimer m_blink;
    bool m_caretShown = true;
};
