/*
 * Shows a long read-only text as a sorted list of pieces, wrapping a piece into a QTextLayout when
 * its height, geometry or drawing is first needed. The scroll position is a piece index plus a
 * pixel offset, so painting, hit testing and caret geometry start at that piece and add up heights
 * downwards. Mouse and movement keys change the selection through one setter; wheel, bar and caret
 * scrolling meet in one function that keeps position and bar together. New content, width or font
 * drops the layouts and measures the furthest scroll again. Pieces are indexed without an
 * emptiness check, so the list must hold at least one.
 */
#include "artifacts/detail/LargeTextView.h"

#include "artifacts/detail/LargeTextAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace {
// The default padding around the text, as the other artifact contents have.
constexpr int kPadding = 16;
// Laid-out pieces kept beyond what is on screen before the cache starts over.
constexpr std::size_t kMaxCachedLayouts = 2048;
// Within this many characters of a cut, a cut after a space or a comma is
// preferred, so a long line wraps where text would.
constexpr qsizetype kBreakSearch = 64;

// Returns the end of the piece that begins at start, always past start when the line has
// characters left, so the cutting loop in prepare makes progress. A separator stays at the end of
// the piece it closes: with start 0, a line of 1000 and the last space in reach at index 500, the
// piece is [0, 501).
qsizetype pieceEnd(const QString& text, qsizetype start, qsizetype lineEnd) {
    if (lineEnd - start <= LargeTextView::kMaxPiece) {
        return lineEnd;
    }
    qsizetype end = start + LargeTextView::kMaxPiece;
    // Looks at the last 64 characters that fit, latest first, so the piece stays as long as a good
    // cut allows and never exceeds kMaxPiece.
    for (qsizetype i = end; i > end - kBreakSearch; --i) {
        const QChar c = text.at(i - 1);
        if (c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('\t')) {
            return i;
        }
    }
    // Never between the halves of a surrogate pair.
    if (text.at(end).isLowSurrogate()) {
        // Moving back by one leaves the high half to begin the next piece, which makes this one
        // 511 characters long.
        --end;
    }
    return end;
}
} // namespace

// Walks the text line by line and cuts each line with pieceEnd. Pieces come out in ascending order
// of start, which the binary search in pieceAt relies on. "a\r\nb" gives {0, 1} and {3, 1}: the
// two line-end characters lie in no piece but stay in the text.
LargeTextView::Content LargeTextView::prepare(QString text) {
    Content content;
    // One piece per line is the exact count unless a line is long enough to be cut.
    content.pieces.reserve(std::size_t(text.count(QLatin1Char('\n')) + 1));
    qsizetype start = 0;
    for (;;) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), start);
        const bool last = lineEnd < 0;
        if (last) {
            lineEnd = text.size();
        }
        // A carriage return before the line feed is kept in the text, not drawn.
        const qsizetype drawnEnd =
            (!last && lineEnd > start && text.at(lineEnd - 1) == QLatin1Char('\r')) ? lineEnd - 1 : lineEnd;
        qsizetype pieceStart = start;
        // The body runs once even for an empty line, so a blank line, an empty text and the end
        // after a final line feed each get a piece of length 0.
        do {
            const qsizetype end = pieceEnd(text, pieceStart, drawnEnd);
            content.pieces.push_back({pieceStart, end - pieceStart});
            pieceStart = end;
        } while (pieceStart < drawnEnd);
        if (last) {
            break;
        }
        start = lineEnd + 1;
    }
    // Moved last, because the loop above still reads the text.
    content.text = std::move(text);
    return content;
}

// Ends by setting an empty content, so that one piece of length 0 exists before any event handler
// indexes the list.
LargeTextView::LargeTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    LargeTextAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    // Lines are wrapped to the viewport's width, so there is nothing to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent draws text only; the viewport's own fill clears what was there before.
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // The bar's arrows and page clicks scroll by pixel too; only its handle
    // moves by piece.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) {
        const qreal line = fontMetrics().lineSpacing();
        // A page keeps one line of the previous view for context, and is never less than a line in
        // a very low viewport.
        const qreal page = std::max<qreal>(line, viewport()->height() - line);
        qreal dy = 0;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            dy = line;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            dy = -line;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            dy = page;
            break;
        case QAbstractSlider::SliderPageStepSub:
            dy = -page;
            break;
        default:
            return;
        }
        QScrollBar* bar = verticalScrollBar();
        // Qt emits actionTriggered after moving the slider position but before applying it as the
        // value. Putting the position back cancels the pending step by piece, and scrollByPixels
        // then sets the position that Qt goes on to apply.
        bar->setSliderPosition(bar->value()); // not the piece step
        scrollByPixels(dy);
    });
    setContent(prepare({}));
}

LargeTextView::~LargeTextView() = default;

// Takes over content as prepare builds it: sorted pieces, at least one. The scroll position and
// the selection are reset before relayout, because relayout measures and scrolls with them and old
// values could point past the new text.
void LargeTextView::setContent(Content content) {
    m_content = std::move(content);
    m_top = 0;
    m_topOffset = 0;
    m_anchor = m_position = 0;
    relayout();
}

// The anchor may lie after the caret, so the two are ordered first. Taking the range from the
// original text brings back carriage returns and line feeds that are not drawn.
QString LargeTextView::selectedText() const {
    const auto [from, to] = std::minmax(m_anchor, m_position);
    return m_content.text.mid(from, to - from);
}

// Clamps both ends into the text, so callers may pass offsets out of range. It does not scroll;
// moveCaret adds that.
void LargeTextView::setSelection(qsizetype anchor, qsizetype position) {
    const qsizetype size = m_content.text.size();
    const qsizetype oldAnchor = m_anchor;
    const qsizetype oldPosition = m_position;
    m_anchor = std::clamp<qsizetype>(anchor, 0, size);
    m_position = std::clamp<qsizetype>(position, 0, size);
    // Any selection change forgets the column that up and down aim for; moveCaret saves it and
    // puts it back.
    m_goalX = -1;
    restartBlink();
    viewport()->update();
    // Assistive tools hear of real changes only: the selection event goes out when either end
    // moved, the cursor event only when the caret itself did.
    if (QAccessible::isActive() && (m_anchor != oldAnchor || m_position != oldPosition)) {
        const auto [from, to] = std::minmax(m_anchor, m_position);
        QAccessibleTextSelectionEvent selection(this, int(from), int(to));
        selection.setCursorPosition(int(m_position));
        QAccessible::updateAccessibility(&selection);
        if (m_position != oldPosition) {
            QAccessibleTextCursorEvent cursor(this, int(m_position));
            QAccessible::updateAccessibility(&cursor);
        }
    }
}

void LargeTextView::selectAll() {
    setSelection(0, m_content.text.size());
    offerSelection();
}

void LargeTextView::copy() const {
    if (m_anchor != m_position) {
        QApplication::clipboard()->setText(selectedText());
    }
}

// Works by whole pieces: the result begins at the start of the top piece even if that is partly
// scrolled out, and ends with the last piece whose top lies above the bottom edge.
std::pair<qsizetype, qsizetype> LargeTextView::visibleRange() const {
    const qsizetype count = pieceCount();
    const qreal bottom = viewport()->height();
    qreal y = firstTop();
    qsizetype last = m_top;
    for (qsizetype i = m_top; i < count && y < bottom; ++i) {
        last = i;
        y += heightOf(i);
    }
    const Piece& first = m_content.pieces[std::size_t(m_top)];
    const Piece& end = m_content.pieces[std::size_t(last)];
    return {first.start, end.start + end.length};
}

// Finds the last piece that starts at or before offset. With pieces {0, 1} and {3, 1}, offset 2
// (the line feed) gives piece 0, so offset minus start can exceed the length and callers clamp it.
// An offset exactly at a cut belongs to the later piece.
qsizetype LargeTextView::pieceAt(qsizetype offset) const {
    const auto after = std::upper_bound(m_content.pieces.begin(), m_content.pieces.end(), offset,
                                        [](qsizetype o, const Piece& p) { return o < p.start; });
    return after == m_content.pieces.begin() ? 0 : qsizetype(std::prev(after) - m_content.pieces.begin());
}

// Compares the wrapped line that holds offset with the view's top and bottom, and scrolls only if
// it sticks out on one side.
void LargeTextView::ensureVisible(qsizetype offset) {
    const qsizetype piece = pieceAt(offset);
    QTextLayout& layout = layoutOf(piece);
    const Piece& p = m_content.pieces[std::size_t(piece)];
    const QTextLine line =
        layout.lineForTextPosition(int(std::clamp<qsizetype>(offset - p.start, 0, p.length)));
    const qreal lineTop = line.isValid() ? line.y() : 0;
    const qreal lineBottom = line.isValid() ? line.y() + line.height() : layout.boundingRect().height();
    const qreal padding = piece == 0 ? kPadding : 0;
    if (piece < m_top || (piece == m_top && padding + lineTop < m_topOffset)) {
        // The first line shows with the padding above it.
        scrollTo(piece, piece == 0 && lineTop == 0 ? 0 : padding + lineTop);
        return;
    }
    // The walk stops at the bottom edge, so a target far below costs one screenful of layouts; y
    // is then already at or past the bottom and the test below fails as it should.
    const qreal bottom = viewport()->height();
    qreal y = firstTop();
    for (qsizetype i = m_top; i < piece && y < bottom; ++i) {
        y += heightOf(i);
    }
    if (y + lineBottom <= bottom) {
        return;
    }
    // The caret's line at the bottom, above the padding the end of the text
    // also shows with.
    scrollTo(piece, padding + lineBottom - (bottom - kPadding));
}

// Moves by wrapped lines, not pieces: it steps through the lines of the current layout and crosses
// into the neighbouring piece at its first or last line. Layout pointers stay usable during the
// walk because laying out another piece does not drop earlier ones.
qsizetype LargeTextView::verticallyMoved(qsizetype from, qsizetype lines) {
    const qsizetype count = pieceCount();
    qsizetype piece = pieceAt(from);
    const Piece* p = &m_content.pieces[std::size_t(piece)];
    const QTextLayout* layout = &layoutOf(piece);
    const int inside = int(std::clamp<qsizetype>(from - p->start, 0, p->length));
    const QTextLine start = layout->lineForTextPosition(inside);
    int line = start.isValid() ? start.lineNumber() : 0;
    // Only the first move of a vertical run records the column. Later moves reuse it, so passing
    // through a short line does not pull the caret to the left for good.
    if (m_goalX < 0) {
        m_goalX = start.isValid() ? start.cursorToX(inside) : 0;
    }
    for (; lines > 0; --lines) {
        if (line + 1 < layout->lineCount()) {
            ++line;
        } else if (piece + 1 < count) {
            layout = &layoutOf(++piece);
            line = 0;
        } else {
            return m_content.text.size(); // down from the last line: its end
        }
    }
    for (; lines < 0; ++lines) {
        if (line > 0) {
            --line;
        } else if (piece > 0) {
            layout = &layoutOf(--piece);
            line = std::max(0, layout->lineCount() - 1);
        } else {
            return 0;
        }
    }
    p = &m_content.pieces[std::size_t(piece)];
    // lineAt needs an existing line, so a layout without any falls back to the start of its piece.
    if (layout->lineCount() == 0) {
        return p->start;
    }
    return p->start + layout->lineAt(line).xToCursor(m_goalX);
}

// Computes where a motion leads from an offset without changing the selection; the vertical
// motions may however set m_goalX through verticallyMoved.
qsizetype LargeTextView::moved(qsizetype from, Motion motion) {
    const QString& text = m_content.text;
    const qsizetype size = text.size();
    const Piece& p = m_content.pieces[std::size_t(pieceAt(from))];
    const int inside = int(std::clamp<qsizetype>(from - p.start, 0, p.length));
    switch (motion) {
    case Motion::previousChar:
        // A surrogate pair and a carriage return with its line feed count as one step, so the
        // caret does not stop inside them. In "a\r\nb", going back from 3 leads to 1, and forward
        // from 1 to 3.
        if (from >= 2 && (text.at(from - 1).isLowSurrogate() || (text.at(from - 1) == QLatin1Char('\n') &&
                                                                 text.at(from - 2) == QLatin1Char('\r')))) {
            return from - 2;
        }
        return std::max<qsizetype>(0, from - 1);
    case Motion::nextChar:
        // The size test comes first because the condition reads the character at from + 1; at the
        // end of the text the fallback stays at size.
        if (from + 2 <= size &&
            (text.at(from).isHighSurrogate() ||
             (text.at(from) == QLatin1Char('\r') && text.at(from + 1) == QLatin1Char('\n')))) {
            return from + 2;
        }
        return std::min(size, from + 1);
    case Motion::previousWord:
    case Motion::nextWord: {
        // Words are found within the piece; at its edge the move crosses into the next.
        const bool forward = motion == Motion::nextWord;
        // The finder sees only this piece, so at its edge a step by character crosses the line end
        // or the cut.
        if (forward ? inside >= p.length : inside == 0) {
            return moved(from, forward ? Motion::nextChar : Motion::previousChar);
        }
        QTextBoundaryFinder words(QTextBoundaryFinder::Word, text.mid(p.start, p.length));
        words.setPosition(inside);
        qsizetype at = inside;
        // Boundaries fall at word ends too, so the loop goes on until one starts a word or the
        // piece's edge is reached. In "foo bar", moving forward from 0 passes the boundary at 3
        // and stops at 4.
        do {
            at = forward ? words.toNextBoundary() : words.toPreviousBoundary();
        } while (at > 0 && at < p.length && !(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem));
        return at < 0 ? from : p.start + at;
    }
    case Motion::previousLine:
        return verticallyMoved(from, -1);
    case Motion::nextLine:
        return verticallyMoved(from, 1);
    case Motion::previousPage:
    case Motion::nextPage: {
        // One line less than fits, so a line of context remains: a viewport 400 high with a
        // spacing of 20 moves 19 lines.
        const qsizetype lines =
            std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()) - 1);
        return verticallyMoved(from, motion == Motion::nextPage ? lines : -lines);
    }
    case Motion::startOfLine:
    case Motion::endOfLine: {
        const QTextLine line = layoutOf(pieceAt(from)).lineForTextPosition(inside);
        if (!line.isValid()) {
            return p.start;
        }
        if (motion == Motion::startOfLine) {
            return p.start + line.textStart();
        }
        qsizetype end = line.textStart() + line.textLength();
        // A wrapped line ends before the space it wrapped at, not on the next line.
        if (end < p.length && end > line.textStart() && text.at(p.start + end - 1).isSpace()) {
            --end;
        }
        return p.start + end;
    }
    case Motion::startOfDocument:
        return 0;
    case Motion::endOfDocument:
        return size;
    }
    return from;
}

// Without extend both ends go to the target, which clears the selection; with it the anchor stays.
void LargeTextView::moveCaret(qsizetype to, bool extend) {
    // setSelection clears the goal column, which would break a run of up and down moves, so it is
    // kept across the call.
    const qreal goalX = m_goalX;
    setSelection(extend ? m_anchor : to, to);
    m_goalX = goalX;
    ensureVisible(m_position);
    if (extend) {
        offerSelection();
    }
}

// Adds up heights from the top piece to the one holding offset and gives up at the bottom edge, so
// offsets off screen cost at most a screenful of layouts. The clamp maps a line feed to the end of
// its drawn line.
QRect LargeTextView::characterRect(qsizetype offset) const {
    const qsizetype piece = pieceAt(offset);
    if (piece < m_top) {
        return {};
    }
    const qreal bottom = viewport()->height();
    qreal y = firstTop();
    for (qsizetype i = m_top; i < piece; ++i) {
        if (y >= bottom) {
            return {};
        }
        y += heightOf(i);
    }
    const Piece& p = m_content.pieces[std::size_t(piece)];
    const QTextLayout& layout = layoutOf(piece);
    const int inside = int(std::clamp<qsizetype>(offset - p.start, 0, p.length));
    const QTextLine line = layout.lineForTextPosition(inside);
    if (!line.isValid() || y + line.y() >= bottom || y + line.y() + line.height() <= 0) {
        return {};
    }
    const qreal x = line.cursorToX(inside);
    // After the last character there is nothing to measure, so an average character's width stands
    // in; the minimum of 1 below keeps zero-width characters from giving an empty rectangle.
    const qreal width = inside < p.length ? line.cursorToX(inside + 1) - x : fontMetrics().averageCharWidth();
    return QRectF(kPadding + x, y + line.y(), std::max<qreal>(1, width), line.height()).toAlignedRect();
}

qreal LargeTextView::layoutWidth() const {
    // Kept at 1 or more, as a viewport narrower than both paddings would give a negative line
    // width.
    return std::max(1, viewport()->width() - 2 * kPadding);
}

// The padding shows above the first line only; the top piece may be
// scrolled partly out of view.
qreal LargeTextView::firstTop() const {
    return (m_top == 0 ? kPadding : 0) - m_topOffset;
}

qreal LargeTextView::extentOf(qsizetype piece) const {
    return heightOf(piece) + (piece == 0 ? kPadding : 0);
}

// Brings any piece and offset into the form where offset lies within the top piece. With extents
// of 20, (5, -30) becomes (3, 10) and (5, 50) becomes (7, 10). Each piece passed on the way gets
// laid out, so distant jumps should name a piece near the target rather than a large offset.
void LargeTextView::scrollTo(qsizetype top, qreal offset) {
    const qsizetype count = pieceCount();
    top = std::clamp<qsizetype>(top, 0, count - 1);
    while (offset < 0 && top > 0) {
        offset += extentOf(--top);
    }
    offset = std::max<qreal>(0, offset);
    while (top + 1 < count && offset >= extentOf(top)) {
        offset -= extentOf(top++);
    }
    // Piece and offset are compared as one position, piece first, and held at the limit that
    // updateScrollRange computed; that limit must be current before this is called.
    if (top > m_maxTop || (top == m_maxTop && offset > m_maxOffset)) {
        top = m_maxTop;
        offset = m_maxOffset;
    }
    m_top = top;
    m_topOffset = offset;
    // The bar follows by piece; its own moves come back through scrollContentsBy.
    QScrollBar* bar = verticalScrollBar();
    // Without the blocker, setValue would come back through scrollContentsBy, which snaps to the
    // top of a piece and loses the pixel offset.
    const QSignalBlocker blocker(bar);
    bar->setValue(int(std::min<qsizetype>(m_top, INT_MAX)));
    viewport()->update();
}

void LargeTextView::scrollByPixels(qreal dy) {
    scrollTo(m_top, m_topOffset + dy);
}

// Returns the cached layout of a piece or builds it. Entries are keyed by index alone, so they
// hold only for the current text, font and width, and relayout must follow a change of any of
// these. The map owns layouts by pointer, so a reference survives further calls until the cache is
// cleared in relayout or at the start of paintEvent.
QTextLayout& LargeTextView::layoutOf(qsizetype piece) const {
    auto& slot = m_layouts[piece];
    if (slot) {
        return *slot;
    }
    const Piece& p = m_content.pieces[std::size_t(piece)];
    slot = std::make_unique<QTextLayout>(m_content.text.mid(p.start, p.length), font());
    QTextOption option;
    // Breaking anywhere is the fallback for a run without spaces that is wider than the view,
    // since there is no sideways scrolling.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    slot->setTextOption(option);
    slot->setCacheEnabled(true);
    const qreal width = layoutWidth();
    qreal y = 0;
    slot->beginLayout();
    // Each line needs its width before its height is known and before the next line can be
    // created; y stacks the lines, so the bounding height is the height of the piece.
    for (QTextLine line = slot->createLine(); line.isValid(); line = slot->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    slot->endLayout();
    return *slot;
}

qreal LargeTextView::heightOf(qsizetype piece) const {
    return layoutOf(piece).boundingRect().height();
}

// The cache is cleared first because updateScrollRange measures pieces, and would otherwise use
// heights of the old wrapping.
void LargeTextView::relayout() {
    m_layouts.clear();
    updateScrollRange();
    viewport()->update();
}

// The last position shows the end of the text at the bottom, above the
// padding; finding it lays out only the last screenful.
void LargeTextView::updateScrollRange() {
    const qsizetype count = pieceCount();
    const qreal available = viewport()->height() - kPadding;
    qsizetype top = count;
    qreal height = 0;
    // Counts back from the end while whole pieces fit. With 100 pieces of 20 and a viewport 400
    // high, 384 is available: 19 pieces take 380, so top stops at 81.
    while (top > 0 && height + extentOf(top - 1) <= available) {
        height += extentOf(--top);
    }
    m_maxTop = std::max<qsizetype>(0, top - 1);
    // The piece that no longer fits shows only its lower part. In the same example 4 pixels
    // remain, so piece 80 is scrolled by 16; if everything fits, the limit is 0.
    m_maxOffset = top == 0 ? 0 : extentOf(top - 1) - (available - height);
    QScrollBar* bar = verticalScrollBar();
    const QSignalBlocker blocker(bar);
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    bar->setRange(0, int(std::min<qsizetype>(m_maxTop, INT_MAX)));
    bar->setSingleStep(1);
    bar->setPageStep(std::max(1, viewport()->height() / lineHeight - 1));
    // Applies the new limits to the current position, which may now lie beyond the end.
    scrollTo(m_top, m_topOffset);
}

// Runs when the bar's value changes with its signals on, as when the handle is dragged; the value
// is a piece index.
void LargeTextView::scrollContentsBy(int, int) {
    // The bar moves by piece; at its end it shows the end of the text.
    const qsizetype top = verticalScrollBar()->value();
    scrollTo(top, top == m_maxTop ? m_maxOffset : 0);
}

// Wheels and touchpads scroll by pixel, not by piece.
void LargeTextView::wheelEvent(QWheelEvent* event) {
    // Exact pixels from the device are preferred. Otherwise an angle of 120 is one wheel notch:
    // with 3 lines per notch and a spacing of 20, dy is -60, which scrolls towards the start.
    qreal dy = -event->pixelDelta().y();
    if (dy == 0) {
        dy =
            -event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * fontMetrics().lineSpacing();
    }
    // Purely sideways movement and wheel turns with Control or Shift are left to the base class.
    if (dy == 0 || (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    scrollByPixels(dy);
    event->accept();
}

void LargeTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Only a new width re-wraps the text.
    if (event->size().width() != event->oldSize().width()) {
        relayout();
    } else {
        // A new height leaves the wrapping and cached layouts valid, but moves the furthest
        // scroll.
        updateScrollRange();
    }
}

void LargeTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // Cached layouts were built with the previous font, so both their line breaks and heights are
    // out of date.
    if (event->type() == QEvent::FontChange) {
        relayout();
    }
}

void LargeTextView::paintEvent(QPaintEvent*) {
    // Trimmed here, before this method takes any reference to a layout. The cache can grow past
    // the limit between paints, and visible pieces are simply laid out again below.
    if (m_layouts.size() > kMaxCachedLayouts) {
        m_layouts.clear();
    }
    QPainter painter(viewport());
    const QPalette& colors = palette();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selected;
    selected.setBackground(colors.brush(group, QPalette::Highlight));
    selected.setForeground(colors.brush(group, QPalette::HighlightedText));
    painter.setPen(colors.color(QPalette::Text));
    const auto [from, to] = std::minmax(m_anchor, m_position);
    const qsizetype count = pieceCount();
    // -1 matches no piece, so a hidden caret is not drawn. At a cut, pieceAt names the later
    // piece, so the caret appears once.
    const qsizetype caretPiece = caretShown() ? pieceAt(m_position) : -1;
    const qreal bottom = viewport()->height();
    qreal y = firstTop();
    for (qsizetype i = m_top; i < count && y < bottom; ++i) {
        const Piece& piece = m_content.pieces[std::size_t(i)];
        QTextLayout& layout = layoutOf(i);
        QList<QTextLayout::FormatRange> ranges;
        // Intersects the selection with the piece and makes it relative: selection [100, 700) over
        // a piece of 512 starting at 512 gives offset 0 and length 188.
        const qsizetype start = std::max(from, piece.start);
        const qsizetype end = std::min(to, piece.start + piece.length);
        if (start < end) {
            ranges.append({int(start - piece.start), int(end - start), selected});
        }
        layout.draw(&painter, QPointF(kPadding, y), ranges);
        if (i == caretPiece) {
            layout.drawCursor(&painter, QPointF(kPadding, y),
                              int(std::clamp<qsizetype>(m_position - piece.start, 0, piece.length)));
        }
        y += layout.boundingRect().height();
    }
}

// Accepts points outside the viewport, which dragging produces: above the text gives the start of
// the top piece, below it the last line of the last piece.
qsizetype LargeTextView::offsetAt(QPoint point) const {
    const qsizetype count = pieceCount();
    qreal y = firstTop();
    if (point.y() < y) {
        return m_content.pieces[std::size_t(m_top)].start;
    }
    for (qsizetype i = m_top; i < count; ++i) {
        const QTextLayout& layout = layoutOf(i);
        const qreal height = layout.boundingRect().height();
        if (point.y() < y + height || i == count - 1) {
            const Piece& piece = m_content.pieces[std::size_t(i)];
            const qreal inside = point.y() - y;
            for (int l = 0; l < layout.lineCount(); ++l) {
                const QTextLine line = layout.lineAt(l);
                if (inside < line.y() + line.height() || l == layout.lineCount() - 1) {
                    return piece.start + line.xToCursor(point.x() - kPadding);
                }
            }
            return piece.start;
        }
        y += height;
    }
    return m_content.text.size();
}

void LargeTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const qsizetype offset = offsetAt(point);
    // Qt reports the third click as an ordinary press, so it is recognised by its time and
    // distance from the double click that mouseDoubleClickEvent recorded.
    if (QDateTime::currentMSecsSinceEpoch() - m_doubleClickAt < QApplication::doubleClickInterval() &&
        (point - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        // A triple click: the whole line, without its line feed.
        const qsizetype start =
            offset == 0 ? 0 : m_content.text.lastIndexOf(QLatin1Char('\n'), offset - 1) + 1;
        qsizetype end = m_content.text.indexOf(QLatin1Char('\n'), offset);
        setSelection(start, end < 0 ? m_content.text.size() : end);
        // Cleared so that a fourth quick press places the caret again.
        m_doubleClickAt = 0;
        offerSelection();
        return;
    }
    setSelection(event->modifiers() & Qt::ShiftModifier ? m_anchor : offset, offset);
}

void LargeTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        offerSelection();
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// As text fields do on X11: what the mouse selected is the primary selection,
// pasted with the middle button.
void LargeTextView::offerSelection() const {
    QClipboard* clipboard = QApplication::clipboard();
    if (m_anchor != m_position && clipboard->supportsSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void LargeTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls on.
    if (point.y() < 0) {
        scrollByPixels(-fontMetrics().lineSpacing());
    } else if (point.y() > viewport()->height()) {
        scrollByPixels(fontMetrics().lineSpacing());
    }
    setSelection(m_anchor, offsetAt(point));
}

void LargeTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const qsizetype offset = offsetAt(event->position().toPoint());
    // The word around the click, found within its own piece.
    const auto piece = std::upper_bound(m_content.pieces.begin(), m_content.pieces.end(), offset,
                                        [](qsizetype o, const Piece& p) { return o < p.start; });
    if (piece == m_content.pieces.begin()) {
        return;
    }
    const Piece& p = *std::prev(piece);
    const QString text = m_content.text.mid(p.start, p.length);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(std::clamp<qsizetype>(offset - p.start, 0, text.size()));
    // Takes the boundary at or before the click, then the next one after it: in "foo bar", offset
    // 5 gives 4 and 7. If either is missing the selection stays as it was, and no double click is
    // recorded.
    qsizetype start = words.isAtBoundary() ? words.position() : words.toPreviousBoundary();
    qsizetype end = words.toNextBoundary();
    if (start < 0 || end < 0) {
        return;
    }
    setSelection(p.start + start, p.start + end);
    m_doubleClickAt = QDateTime::currentMSecsSinceEpoch();
    m_doubleClickPoint = event->position().toPoint();
    offerSelection();
}

// Finds the motion for the platform's key bindings in a table, computes the target with moved and
// applies it with moveCaret. Movement starts at the caret, even when a selection is being dropped.
// Keys that match nothing go to the base class.
void LargeTextView::keyPressEvent(QKeyEvent* event) {
    struct Binding {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        Motion motion;
    };
    static constexpr Binding kBindings[] = {
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Motion::previousChar},
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Motion::nextChar},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Motion::previousWord},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Motion::nextWord},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Motion::previousLine},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Motion::nextLine},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Motion::startOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Motion::endOfLine},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Motion::previousPage},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Motion::nextPage},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Motion::startOfDocument},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Motion::endOfDocument},
    };
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    for (const Binding& binding : kBindings) {
        const bool extend = event == binding.select;
        if (extend || event == binding.move) {
            const bool vertical =
                binding.motion == Motion::previousLine || binding.motion == Motion::nextLine ||
                binding.motion == Motion::previousPage || binding.motion == Motion::nextPage;
            // Must precede moved: a horizontal move starts a new column, while line and page moves
            // share the one already recorded.
            if (!vertical) {
                m_goalX = -1;
            }
            moveCaret(moved(m_position, binding.motion), extend);
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// The caret shows only while the view has the focus.
void LargeTextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

// The repaint removes the caret and switches the selection to its inactive colours.
void LargeTextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    viewport()->update();
}

// Makes the caret visible at once and starts a fresh interval, so it does not vanish in the middle
// of typing moves. The timer takes half the flash time, as each tick toggles once: 1000 gives 500
// ms shown and 500 ms hidden.
void LargeTextView::restartBlink() {
    m_caretShown = true;
    // A flash time of 0 or less: the caret does not blink.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) {
        m_blink.start(flash / 2, this);
    } else {
        m_blink.stop();
    }
}

void LargeTextView::timerEvent(QTimerEvent* event) {
    // The base class may run timers of its own, so other ids are passed on.
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretShown = !m_caretShown;
    // Only the caret's cell is drawn again.
    const QRect caret = characterRect(m_position);
    if (caret.isValid()) {
        // The margin covers a cursor drawn slightly outside the character's rectangle; off screen
        // the rectangle is empty and nothing is repainted.
        viewport()->update(caret.adjusted(-2, -1, 2, 1));
    }
}

void LargeTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("&Copy"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(m_anchor != m_position);
    connect(copyAction, &QAction::triggered, this, [this] { copy(); });
    menu.addSeparator();
    QAction* selectAllAction = menu.addAction(tr("Select All"));
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    connect(selectAllAction, &QAction::triggered, this, [this] { selectAll(); });
    // Blocks in its own event loop until the menu closes, so the menu on the stack outlives its
    // actions' use.
    menu.exec(event->globalPos());
}
