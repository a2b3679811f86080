/*
 * Turns timeline elements into painted chat rows: each element's rich text is laid out in a text
 * document, cached, and drawn over a bubble. Heights come cheaply first: sizeHint answers with an
 * estimate, paint makes the real layout, and a differing height is corrected by one queued
 * relayout. layoutFor supplies layouts: it returns the cached one, extends a streamed answer's
 * document at its end, or builds a new one, keeping one current key per element. Code blocks are
 * text objects the delegate draws itself, and the areas recorded while drawing serve later hit
 * tests and sideways scrolling.
 */
#include "console/ChatBubbleDelegate.h"

#include "console/ConsoleColors.h"
#include "console/ConsoleMessageListModel.h"
#include "console/MarkdownContent.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTimer>

#include "widgets/ThemeManager.h"

namespace {
// The text object type of a code area. Every document holding one needs this delegate registered
// as its handler, which placeCodeAreas does.
constexpr int kCodeObject = QTextFormat::UserObject + 1;
// What a code area's character format carries, so that sizing and drawing need nothing but the
// format: the code, the element and block it belongs to, and its widest line in pixels.
enum CodeProperty { CodeText = QTextFormat::UserProperty + 1, CodeElement, CodeBlock, CodeWidth };
constexpr int kCodeInset = 18; // the table cell's padding on both sides, and a spare pixel
constexpr int kCodePad = 4;    // above the first line and below the last

QFont codeFont() {
    return ThemeManager::monoFont();
}

// The lines as measured and drawn, with each tab as four spaces whatever its column. Empty code
// still gives one empty line, and a final newline adds one. Width, height and drawing all go
// through here, so they agree; the clipboard gets the code with its tabs.
QStringList codeLines(const QString& code) {
    QString expanded = code;
    expanded.replace(QLatin1Char('\t'), QStringLiteral("    "));
    return expanded.split(QLatin1Char('\n'));
}

constexpr int kPadH = 16;
constexpr int kPadV = 12;
constexpr int kToolPadH = 14;
constexpr int kToolPadV = 10;

// There is no default case: textPrimary breaks out to the shared return, which also serves a value
// outside the enum. The colour is the one of the moment, so a layout that has it baked in is good
// for one appearance only.
QColor tintColor(BubbleTint tint) {
    switch (tint) {
    case BubbleTint::textSecondary:
        return ConsoleColors::textSecondary().current();
    case BubbleTint::error:
        return ConsoleColors::error().current();
    case BubbleTint::warning:
        return ConsoleColors::warning().current();
    case BubbleTint::white:
        return Qt::white;
    case BubbleTint::textPrimary:
        break;
    }
    return ConsoleColors::textPrimary().current();
}

// A filled page with a folded corner ("doc.fill").
void paintDocumentSymbol(QPainter& p, const QRectF& box, const QColor& color) {
    // For the 24 by 28 box that paint passes, the page runs from 2 to 22 across and from 1 to 27
    // down, and the fold takes 20 * 0.35 = 7 units of the top right corner.
    const qreal l = box.left() + 2, r = box.right() - 2, t = box.top() + 1, b = box.bottom() - 1;
    const qreal fold = (r - l) * 0.35;
    QPainterPath page;
    page.moveTo(l, t);
    page.lineTo(r - fold, t);
    page.lineTo(r, t + fold);
    page.lineTo(r, b);
    page.lineTo(l, b);
    page.closeSubpath();
    p.fillPath(page, color);
    QPainterPath corner;
    corner.moveTo(r - fold, t);
    corner.lineTo(r - fold, t + fold);
    corner.lineTo(r, t + fold);
    corner.closeSubpath();
    p.fillPath(corner, color.lighter(150));
}

int radiusFor(BubbleStyle style) {
    switch (style) {
    case BubbleStyle::user:
    case BubbleStyle::assistant:
        return 18;
    case BubbleStyle::reasoning:
        return 14;
    default:
        return 12;
    }
}
} // namespace

// The cache is bounded by the text it holds (about 4 M characters).
ChatBubbleDelegate::ChatBubbleDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    // QCache drops the least recently used layouts once their summed cost passes this, so a
    // reference into the cache holds only until the cache next changes.
    m_cache.setMaxCost(4'000'000);
}

// Names one layout: the element, its revision, the row width and the appearance. Whatever else
// changes a layout, such as copy feedback or an artifact being opened, is not in the key, so those
// changes must remove the cached layout themselves.
quint64 ChatBubbleDelegate::keyOf(const QModelIndex& index, int width) {
    // Asked for every row at each items layout: read straight from the model, not through variants.
    int timelineIndex = 0;
    quint64 revision = 0;
    if (const auto* model = qobject_cast<const ConsoleMessageListModel*>(index.model())) {
        timelineIndex = model->timelineIndexAt(index.row());
        revision = model->revision(index.row());
    } else {
        timelineIndex = index.data(ConsoleMessageListModel::TimelineIndexRole).toInt();
        revision = index.data(ConsoleMessageListModel::RevisionRole).value<quint64>();
    }
    // Colours are laid out into the text, so each appearance has its own layouts.
    const quint64 dark = ThemeColors::activeScheme() == ColorScheme::dark ? quint64(1) << 63 : 0;
    // The width takes the low 14 bits, the revision the bits from 14, the element those from 40
    // and the appearance bit 63. Revision 2 at width 600 gives 2 * 16384 + 600 = 33368 in the low
    // part. The fields stay apart while the width is below 16384 and the revision below 2^26.
    return ((static_cast<quint64>(timelineIndex) << 40) ^ (revision << 14) ^ static_cast<quint64>(width)) ^
           dark;
}

// Guesses a row's height from its text and average font metrics, without a document, so that a
// long history can be sized at once. The guess may be wrong in both directions; noteMeasured puts
// it right when the row is painted.
QSize ChatBubbleDelegate::estimate(const QModelIndex& index, int width) const {
    const auto* model = qobject_cast<const ConsoleMessageListModel*>(index.model());
    if (!model) {
        return QSize(width, 0);
    }
    const GatewayEvent& e = model->eventAt(index.row());
    // The metrics of the default font, measured again only when that font changes.
    if (const QFont font; !m_estimateMetrics || font != m_estimateMetrics->font) {
        const QFontMetrics fm(font);
        m_estimateMetrics = EstimateMetrics{font, fm.lineSpacing(), fm.averageCharWidth()};
    }
    const int line = m_estimateMetrics->lineSpacing;
    int lines = 1;
    switch (e.eventType) {
    case GatewayEventType::userMessage:
    case GatewayEventType::textDelta:
    case GatewayEventType::assistantMessage: {
        static const std::string none;
        const std::string& text = e.payload.text ? *e.payload.text : none;
        // At least ten characters a line and a divisor of at least one keep the division below
        // sound for very narrow rows and odd fonts.
        const int perLine = std::max(10, (width - 2 * kPadH - 2 * kOuterMargin) /
                                             std::max(1, m_estimateMetrics->averageCharWidth));
        lines = 0;
        std::size_t start = 0;
        // With 80 to a line, a one-character line followed by one of 200 counts 1 + (1 + 200 / 80)
        // = 4 lines. Empty text still counts one line, because the loop runs once for a start
        // equal to the size. Lengths are in bytes, so text beyond ASCII is guessed taller.
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            lines += 1 + static_cast<int>(end - start) / perLine;
            start = end + 1;
        }
        return QSize(width, lines * line + 2 * kPadV + kRowSpacing);
    }
    // These are guessed as one header line, even when the bubble is open.
    case GatewayEventType::reasoningSummaryDelta:
    case GatewayEventType::toolCall:
    case GatewayEventType::toolResult:
        return QSize(width, line + 2 * kToolPadV + kRowSpacing);
    default:
        return QSize(width, line + 4 + kRowSpacing);
    }
}

// Compares a row's real size with the one last reported to the view. A row that was never reported
// needs no correction. The new size is stored before the signal goes out, so the view's next
// sizeHint gets it and the next paint finds nothing left to correct.
void ChatBubbleDelegate::noteMeasured(const QModelIndex& index, quint64 key, QSize size) const {
    auto it = m_reported.find(key);
    if (it == m_reported.end() || *it == size) {
        return;
    }
    *it = size;
    // One relayout for all the rows measured in this paint.
    if (!m_correctionPending) {
        m_correctionPending = true;
        QPersistentModelIndex persistent(index);
        // Queued, because paint is still running here and a relayout must not start inside it.
        // With the delegate as context, the call is dropped if the delegate is destroyed first.
        QMetaObject::invokeMethod(
            const_cast<ChatBubbleDelegate*>(this),
            [this, persistent] {
                m_correctionPending = false;
                emit const_cast<ChatBubbleDelegate*>(this)->sizeHintChanged(persistent);
            },
            Qt::QueuedConnection);
    }
}

// Carries on where the last scan stopped, so a streamed answer's characters are looked at once and
// not again for each delta. It records the first visible character, the number of line breaks, an
// inline code span still open, and the last line start whose markup later text cannot change.
void ChatBubbleDelegate::StreamTail::scan(const QString& text) {
    for (; scanned < text.size(); ++scanned) {
        const QChar ch = text.at(scanned);
        if (firstInk < 0 && !ch.isSpace()) {
            firstInk = scanned;
        }
        // For a backtick at 0 and one at 2, the second closes the span. Two side by side do not
        // pair: the second becomes the new opening.
        if (ch == u'`') {
            // Inline code pairs a backtick with the next one that does not follow it at once.
            openTick = openTick >= 0 && scanned > openTick + 1 ? -1 : scanned;
        } else if (ch == u'\n' || ch == u'\r' || ch == QChar::ParagraphSeparator) {
            // What the rich text makes a new block of (a carriage return too).
            ++breaks;
            // While a span is open, a later backtick may still change the markup of the lines it
            // covers, so the safe start stays before them. For "ab", a newline and "cd" scanned
            // from 0, the safe start becomes 3 and the safe block 1.
            if (openTick < 0) {
                safeStart = scanned + 1;
                safeBlock = breaks;
            }
        }
    }
}

// Describes the prose after the last closed code block, for extendStreamed to go on from. The
// document must already hold the whole text, since block numbers are counted back from its end:
// with 5 blocks and 2 breaks in the prose, the prose starts at block 5 - 1 - 2 = 2.
ChatBubbleDelegate::StreamTail ChatBubbleDelegate::streamTailOf(const QString& text, qsizetype proseStart,
                                                                const QTextDocument& document) {
    StreamTail tail;
    tail.proseStart = tail.scanned = tail.safeStart = proseStart;
    tail.scan(text);
    // The prose is the document's last blocks, one per line. Blank text after
    // a code block shows nothing: what follows starts a block after the one
    // that ends every table.
    tail.restFirstBlock = tail.hasProse() ? document.blockCount() - 1 - tail.breaks : document.blockCount();
    // A fence found here has no closing one yet and shows as prose until that arrives.
    tail.fence = text.indexOf(QStringLiteral("```"), proseStart);
    return tail;
}

// Grows the element's cached document by the text added since, or returns null, upon which
// layoutFor builds the whole layout. Each refusal comes before the old layout is taken out of the
// cache, so a refusal leaves the cache as it was.
std::unique_ptr<ChatBubbleDelegate::Layout>
ChatBubbleDelegate::extendStreamed(int element, const GatewayEvent& event, int width, bool dark) const {
    if (event.eventType != GatewayEventType::textDelta &&
        event.eventType != GatewayEventType::assistantMessage) {
        return {};
    }
    const auto previous = m_currentKey.constFind(element);
    const Layout* old = previous != m_currentKey.cend() ? m_cache.object(*previous) : nullptr;
    // The width, the colours and the check marks are all laid into the old document, so a
    // difference in one of them rules out reuse.
    if (!old || !old->tail || old->width != width || old->dark != dark ||
        old->content.style != BubbleStyle::assistant || old->copied != m_copied.value(element)) {
        return {};
    }
    const QString text = QString::fromStdString(event.payload.text.value_or(std::string()));
    const QString& before = old->content.copyText;
    // Only an answer that grew at its end (a delta that completes a character
    // cut in two changes the text before it).
    if (!text.startsWith(before)) {
        return {};
    }
    // A copy, so that giving up further down leaves the cached tail untouched. The old safe line
    // start is read before scan moves it on: the blocks to replace are those of the old text.
    StreamTail tail = *old->tail;
    const bool hadProse = tail.hasProse();
    const qsizetype safeStart = tail.safeStart;
    const int safeBlock = tail.safeBlock;
    // Goes back two characters, because a fence may arrive in pieces. If the old text was 50 long
    // and ended in two backticks, the search starts at 48 and finds the fence that the next delta
    // completes.
    const qsizetype searchFrom = std::max<qsizetype>(tail.proseStart, before.size() - 2);
    if (tail.fence < 0) {
        tail.fence = text.indexOf(QStringLiteral("```"), searchFrom);
    }
    // The closing fence is looked for past the three backticks of the opening one, so the opening
    // never counts as its own end.
    const bool closes =
        tail.fence >= 0 && text.indexOf(QStringLiteral("```"), std::max(tail.fence + 3, searchFrom)) >= 0;
    tail.scan(text);
    // A code block right after another (blank text between) is placed by the
    // rich text with blocks of its own around the tables: laid out whole.
    const bool proseBeforeFence = tail.firstInk >= 0 && tail.firstInk < tail.fence;
    if (closes && !proseBeforeFence) {
        return {};
    }
    // Taking it moves ownership out of the cache without deleting the layout, so `before`, which
    // refers to the text inside it, stays valid until copyText is replaced below.
    std::unique_ptr<Layout> layout(m_cache.take(*previous));
    ++m_layoutsExtended;
    m_lastExtensionLength = 0;
    // A new revision with the same text keeps its layout as it is; layoutFor files it under the
    // new key.
    if (text.size() == before.size()) {
        return layout;
    }

    // The text is made again from the first line the new text can change:
    // the last prose segment's lines keep their markup up to there. A code
    // block that closes ends that segment where it opens; where an inline
    // code span still open before its opening keeps that line from being
    // reached, everything after the previous code block is made again.
    BubbleContent& c = layout->content;
    QString html;
    // `from` is the first character made again and `block` the document block it starts in. They
    // must name the same place, or the edit below would repeat or lose lines.
    qsizetype from = tail.proseStart;
    int block = tail.restFirstBlock;
    if (!closes) {
        if (!tail.hasProse()) {
            from = text.size(); // still blank: nothing shows
        } else if (hadProse) {
            from = safeStart;
            block += safeBlock;
        }
        if (from < text.size()) {
            html = assistantProseHtml(text.mid(from));
        }
    } else if (hadProse && safeStart <= tail.fence) {
        // The prose before the fence and the rest are converted apart: `from` may lie in the
        // middle of a prose segment, while the Markdown conversion starts at the fence. The new
        // code is appended to codeBlocks and so numbered on from the blocks already placed.
        from = safeStart;
        block += safeBlock;
        html = assistantProseHtml(text.mid(from, tail.fence - from)) +
               assistantMarkdownHtml(text.mid(tail.fence), layout->copied, c.codeBlocks);
    } else {
        html = assistantMarkdownHtml(text.mid(from), layout->copied, c.codeBlocks);
    }
    QTextDocument& document = *layout->document;
    if (from < text.size()) {
        // The new part is parsed in a document of its own with the same margin and style sheet, so
        // that it gets the same formats as the text it joins.
        QTextDocument rest;
        rest.setDocumentMargin(0);
        rest.setDefaultStyleSheet(document.defaultStyleSheet());
        rest.setHtml(QStringLiteral("<body>") + html + QStringLiteral("</body>"));
        QTextCursor restAll(&rest);
        restAll.select(QTextCursor::Document);
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        // A block number inside the document means old lines to replace, from there to the end. A
        // number equal to the block count means that no prose has been shown after the last code
        // block yet, so a block is opened for it.
        if (block < document.blockCount()) {
            cursor.setPosition(document.findBlockByNumber(block).position());
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.movePosition(QTextCursor::End);
            cursor.insertBlock(rest.begin().blockFormat(), rest.begin().charFormat());
        }
        // Noted before the insertion moves the cursor, so that placeCodeAreas searches only the
        // new text; the earlier code areas are objects already.
        const int position = cursor.position();
        cursor.insertFragment(QTextDocumentFragment(restAll));
        cursor.endEditBlock();
        if (closes) {
            placeCodeAreas(document, element, c.codeBlocks, position);
        }
        m_lastExtensionLength = text.size() - from;
    }
    if (closes) {
        // lastFenceEnd counts from the fence here, so the fence's position is added back. The tail
        // is then made anew from the edited document, whose block count it needs.
        const qsizetype proseStart = tail.fence + markdown::lastFenceEnd(text.mid(tail.fence));
        tail = streamTailOf(text, proseStart, document);
    }
    layout->tail = tail;
    // Must come before copyText is replaced: `before` refers to that very string, and afterwards
    // the difference would be zero.
    layout->cost += static_cast<int>(text.size() - before.size());
    c.copyText = text;
    c.accessibleText = text;
    placeBubble(*layout, width);
    return layout;
}

// Fits the document to the row and derives the bubble, the text's origin and the row height from
// it, all relative to the row's top left corner. Both the first layout and each extension end
// here.
void ChatBubbleDelegate::placeBubble(Layout& layout, int width) const {
    const BubbleContent& c = layout.content;
    const bool tool = c.style == BubbleStyle::toolCall || c.style == BubbleStyle::toolResultOk ||
                      c.style == BubbleStyle::toolResultFailed;
    const int padH = c.style == BubbleStyle::statusLine ? 0 : (tool ? kToolPadH : kPadH);
    const int padV = c.style == BubbleStyle::statusLine ? 2 : (tool ? kToolPadV : kPadV);
    const int available = std::max(80, width - 2 * kOuterMargin);
    // A bubble may take the whole row; a short one keeps to its text.
    const int maxText = std::max(60, available - 2 * padH);
    QTextDocument& document = *layout.document;
    // Setting a width lays the whole text out again, even the same width: an
    // extended document keeps the width it has.
    if (document.textWidth() != maxText) {
        document.setTextWidth(maxText);
    }
    // Centred text keeps the full width, since its alignment works within it. Other bubbles shrink
    // to their content: an ideal width of 123.4 becomes 124 + 1 = 125, unless the limit is
    // smaller.
    if (c.placement != BubblePlacement::centred) {
        const qreal ideal = document.idealWidth();
        if (const qreal fitted = std::min<qreal>(maxText, std::ceil(ideal) + 1); fitted != maxText) {
            document.setTextWidth(fitted);
        }
    }
    const QSizeF docSize = document.size();
    const int bubbleW = static_cast<int>(std::ceil(docSize.width())) + 2 * padH;
    const int bubbleH = static_cast<int>(std::ceil(docSize.height())) + 2 * padV;
    int x = kOuterMargin;
    if (c.placement == BubblePlacement::right) {
        x = width - kOuterMargin - bubbleW;
    } else if (c.placement == BubblePlacement::centred) {
        x = (width - bubbleW) / 2;
    }
    layout.bubble = QRect(x, kRowSpacing / 2, bubbleW, bubbleH);
    // The bubble is whole pixels and the document is not, so the remainder is shared between both
    // sides. A document 100.4 wide with padding 16 gets a bubble of 133 and starts 16.3 from its
    // left edge.
    layout.textOrigin =
        QPointF(x + (bubbleW - docSize.width()) / 2, kRowSpacing / 2 + (bubbleH - docSize.height()) / 2);
    layout.row = QSize(width, bubbleH + kRowSpacing);
}

// Returns the layout for this row's present state, making it if needed. The reference belongs to
// the cache: use it before another row is laid out or a layout is removed, and do not keep it.
const ChatBubbleDelegate::Layout& ChatBubbleDelegate::layoutFor(const QModelIndex& index, int width) const {
    const auto* model = qobject_cast<const ConsoleMessageListModel*>(index.model());
    const quint64 key = keyOf(index, width);
    if (Layout* cached = m_cache.object(key)) {
        return *cached;
    }
    const int element = index.data(ConsoleMessageListModel::TimelineIndexRole).toInt();
    const bool dark = ThemeColors::activeScheme() == ColorScheme::dark;
    std::unique_ptr<Layout> layout;
    if (model) {
        layout = extendStreamed(element, model->eventAt(index.row()), width, dark);
    }
    if (!layout) {
        ++m_layoutsBuilt;
        layout = std::make_unique<Layout>();
        layout->width = width;
        layout->dark = dark;
        layout->copied = m_copied.value(element);
        const bool expanded = model && model->isExpanded(index.row());
        if (model) {
            const GatewayEvent& event = model->eventAt(index.row());
            const bool opening = event.payload.artifactId &&
                                 m_opening.contains(QString::fromStdString(*event.payload.artifactId));
            layout->content = bubbleContent(event, expanded, layout->copied, opening);
        }
        BubbleContent& c = layout->content;
        // Taken while the markup is still there, as it is cleared once the document has it. The
        // 200 stands for a layout's fixed share, so that short rows count too.
        layout->cost = 200 + static_cast<int>(c.html.size());
        // A type with no look gets a row of height zero and no document; callers test the document
        // for null before using it.
        if (c.placement == BubblePlacement::none) {
            layout->row = QSize(width, 0);
        } else {
            layout->document = std::make_unique<QTextDocument>();
            // A streamed answer's document is edited in place: no undo history.
            layout->document->setUndoRedoEnabled(false);
            layout->document->setDocumentMargin(0);
            // Must be set before the markup: Qt applies a default style sheet only to HTML set
            // after it.
            layout->document->setDefaultStyleSheet(
                QStringLiteral("body { color: %1; } a { color: %2; }")
                    .arg(tintColor(c.tint).name(), ConsoleColors::accent().current().name()));
            layout->document->setHtml(QStringLiteral("<body>") + c.html + QStringLiteral("</body>"));
            // Laid out now: the markup is of no further use.
            c.html.clear();
            if (!c.codeBlocks.isEmpty()) {
                placeCodeAreas(*layout->document, element, c.codeBlocks);
            }
            if (c.placement == BubblePlacement::centred) {
                QTextOption opt = layout->document->defaultTextOption();
                opt.setAlignment(Qt::AlignHCenter);
                layout->document->setDefaultTextOption(opt);
            }
            // Only assistant answers get a tail, and without one extendStreamed refuses the
            // layout.
            if (c.style == BubbleStyle::assistant) {
                layout->tail =
                    streamTailOf(c.copyText, markdown::lastFenceEnd(c.copyText), *layout->document);
            }
            placeBubble(*layout, width);
        }
    }
    const Layout* out = layout.get();
    // An element's earlier revisions (a streaming answer's shorter texts) are of no further use.
    if (auto previous = m_currentKey.find(element); previous != m_currentKey.end() && *previous != key) {
        m_cache.remove(*previous);
        m_reported.remove(*previous);
    }
    m_currentKey.insert(element, key);
    m_cache.insert(key, layout.release(), out->cost);
    return *out;
}

// Null for an element with no look. The document stays the cache's.
const QTextDocument* ChatBubbleDelegate::documentFor(const QModelIndex& index, int width) const {
    return layoutFor(index, width).document.get();
}

// Answers from the best source at hand without ever laying a row out: the cached layout, the size
// last reported, then an estimate. The answer is remembered, because noteMeasured corrects only
// rows whose size was reported.
QSize ChatBubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    const quint64 key = keyOf(index, width);
    auto reported = m_reported.find(key);
    if (const Layout* cached = m_cache.object(key)) {
        if (reported == m_reported.end()) {
            m_reported.insert(key, cached->row);
        } else {
            *reported = cached->row;
        }
        return cached->row;
    }
    if (reported != m_reported.end()) {
        return *reported;
    }
    const QSize size = estimate(index, width);
    // Room for every row at once: a long history's first layout would rehash again and again.
    if (const qsizetype rows = index.model()->rowCount(); m_reported.capacity() < rows) {
        m_reported.reserve(2 * rows);
    }
    m_reported.insert(key, size);
    return size;
}

void ChatBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const Layout& l = layoutFor(index, option.rect.width());
    // Done before the early return, so that a row with no look, which was estimated at a line's
    // height, shrinks to nothing.
    noteMeasured(index, keyOf(index, option.rect.width()), l.row);
    if (!l.document) {
        return;
    }
    const BubbleContent& c = l.content;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF bubble = QRectF(l.bubble).translated(option.rect.topLeft());
    QPainterPath path;
    path.addRoundedRect(bubble, radiusFor(c.style), radiusFor(c.style));
    switch (c.style) {
    case BubbleStyle::user:
        painter->fillPath(path, ConsoleColors::accent().current());
        break;
    case BubbleStyle::assistant:
    case BubbleStyle::artifact:
        painter->fillPath(path, ConsoleColors::cardBackground().current());
        painter->setPen(QPen(ConsoleColors::border().current(), 1));
        painter->drawPath(path);
        break;
    case BubbleStyle::reasoning:
        painter->fillPath(path, ConsoleColors::withAlpha(ConsoleColors::cardBackground(), 0.5));
        painter->setPen(QPen(ConsoleColors::withAlpha(ConsoleColors::border(), 0.6), 1));
        painter->drawPath(path);
        break;
    case BubbleStyle::toolCall:
        painter->fillPath(path, ConsoleColors::withAlpha(ConsoleColors::cardBackground(), 0.4));
        break;
    case BubbleStyle::toolResultOk:
        painter->fillPath(path, ConsoleColors::withAlpha(ConsoleColors::success(), 0.08));
        break;
    case BubbleStyle::toolResultFailed:
        painter->fillPath(path, ConsoleColors::withAlpha(ConsoleColors::error(), 0.08));
        break;
    default:
        break;
    }
    const QSizeF docSize = l.document->size();
    // From here on the painter works in document coordinates. anchorAt and the code area lookups
    // undo this same shift, so they must change together.
    painter->translate(l.textOrigin + option.rect.topLeft());
    if (c.style == BubbleStyle::artifact) {
        paintDocumentSymbol(*painter, QRectF(0, 0, 24, 28), ConsoleColors::accent().current());
    }
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, tintColor(c.tint));
    // Only the lines on the device are drawn: a long answer is far taller than the list.
    QRectF visible = painter->worldTransform().inverted().mapRect(
        QRectF(0, 0, painter->device()->width(), painter->device()->height()));
    if (painter->hasClipping()) {
        visible = visible.intersected(painter->clipBoundingRect());
    }
    ctx.clip = QRectF(QPointF(0, 0), docSize).intersected(visible);
    l.document->documentLayout()->draw(painter, ctx);
    painter->restore();
}

// Acts on mouse releases only. The foldable header is tried first, so a link within its 36 pixels
// folds the bubble instead of opening. Then come copy links, the artifact's Open button and other
// links; a release elsewhere returns false, as not handled.
bool ChatBubbleDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const Layout& l = layoutFor(index, option.rect.width());
    auto* listModel = qobject_cast<ConsoleMessageListModel*>(model);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QRect bubble = l.bubble.translated(option.rect.topLeft());
    // The header line of a foldable bubble opens and folds it.
    const QRect header(bubble.left(), bubble.top(), bubble.width(), 36);
    if (listModel && l.content.foldable && header.contains(mouse->position().toPoint())) {
        listModel->toggleExpanded(index.row());
        emit sizeHintChanged(index);
        return true;
    }
    if (const QString href = anchorAt(option, index, mouse->position().toPoint()); !href.isEmpty()) {
        if (const int block = codeBlockOfHref(href); block >= 0) {
            copyCodeBlock(index, block);
            return true;
        }
        if (href == artifactOpenHref() && !l.content.artifactId.isEmpty()) {
            emit artifactOpenRequested(l.content.artifactId, l.content.artifactPath);
            return true;
        }
        emit linkActivated(href);
        return true;
    }
    return false;
}

// The link under a point given in the view's coordinates, or an empty string where there is none.
QString ChatBubbleDelegate::anchorAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                     const QPoint& point) const {
    const Layout& l = layoutFor(index, option.rect.width());
    if (!l.document) {
        return {};
    }
    return l.document->documentLayout()->anchorAt(QPointF(point) - option.rect.topLeft() - l.textOrigin);
}

// Reads the code again from the event, puts it on the clipboard and shows the check mark for a
// while. A position with no block does nothing.
void ChatBubbleDelegate::copyCodeBlock(const QModelIndex& index, int block) {
    const auto* model = qobject_cast<const ConsoleMessageListModel*>(index.model());
    if (!model) {
        return;
    }
    const QStringList blocks = bubbleContent(model->eventAt(index.row()), false).codeBlocks;
    if (block < 0 || block >= blocks.size()) {
        return;
    }
    QGuiApplication::clipboard()->setText(blocks.at(block));
    const int element = index.data(ConsoleMessageListModel::TimelineIndexRole).toInt();
    m_copied[element].insert(block);
    // The feedback is not part of the layout key, so the old layout must go for the check mark to
    // appear.
    relayoutElement(index);
    QPersistentModelIndex persistent(index);
    // A second press while the mark shows does not prolong it: the first timer ends it and the
    // second finds nothing to remove. The entry is keyed by element, so it is cleared even if the
    // row has gone by then.
    QTimer::singleShot(m_copyFeedback, this, [this, persistent, element, block] {
        auto it = m_copied.find(element);
        if (it == m_copied.end() || !it->remove(block)) {
            return; // an earlier press already ended the feedback
        }
        if (it->isEmpty()) {
            m_copied.erase(it);
        }
        if (persistent.isValid()) {
            relayoutElement(persistent);
        }
    });
}

bool ChatBubbleDelegate::isCodeBlockCopied(int timelineIndex, int block) const {
    return m_copied.value(timelineIndex).contains(block);
}

// Drops the layout but keeps the size last reported, so the row holds its height until it is
// painted again and noteMeasured compares.
void ChatBubbleDelegate::relayoutElement(const QModelIndex& index) {
    const int element = index.data(ConsoleMessageListModel::TimelineIndexRole).toInt();
    if (auto key = m_currentKey.constFind(element); key != m_currentKey.cend()) {
        m_cache.remove(*key);
    }
    emit sizeHintChanged(index);
}

void ChatBubbleDelegate::setArtifactOpening(const QString& artifactId, bool opening) {
    // No change, no work: setting the same state twice neither drops layouts nor emits.
    if (opening ? m_opening.contains(artifactId) : !m_opening.contains(artifactId)) {
        return;
    }
    if (opening) {
        m_opening.insert(artifactId);
    } else {
        m_opening.remove(artifactId);
    }
    // The cards of that artifact are laid out again with or without their button.
    for (auto it = m_currentKey.cbegin(); it != m_currentKey.cend(); ++it) {
        // Cards whose layout is no longer cached need nothing, since building them reads m_opening
        // anyway. The loop walks the keys and removes from the cache, two separate containers, so
        // its iterator stays valid.
        if (const Layout* l = m_cache.object(*it); l && l->content.artifactId == artifactId) {
            m_cache.remove(*it);
        }
    }
    // An invalid index, as several cards may show the same artifact.
    emit sizeHintChanged(QModelIndex());
}

// Replaces each placeholder from `from` on with a single object character that carries its code.
// The blocks' numbers are positions in `blocks`, so the whole list is passed even when only the
// end of the document is searched.
void ChatBubbleDelegate::placeCodeAreas(QTextDocument& document, int element, const QStringList& blocks,
                                        int from) const {
    document.documentLayout()->registerHandler(kCodeObject, const_cast<ChatBubbleDelegate*>(this));
    const QRegularExpression mark(QStringLiteral("\uE000\\d+\uE001"));
    const QFontMetricsF fm(codeFont());
    QTextCursor cursor(&document);
    cursor.setPosition(from);
    while (!(cursor = document.find(mark, cursor)).isNull()) {
        const int block = codeBlockOfPlaceholder(cursor.selectedText());
        // A number with no block is left as text, and the search goes on after it.
        if (block < 0 || block >= blocks.size()) {
            continue;
        }
        // The widest line is measured once here and kept in the format, so drawing needs no
        // measuring to know how far the code can scroll.
        qreal width = 0;
        for (const QString& line : codeLines(blocks.at(block))) {
            width = std::max(width, fm.horizontalAdvance(line));
        }
        QTextCharFormat format;
        format.setObjectType(kCodeObject);
        format.setProperty(CodeText, blocks.at(block));
        format.setProperty(CodeElement, element);
        format.setProperty(CodeBlock, block);
        format.setProperty(CodeWidth, width);
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    }
}

// Called by Qt's text layout, so the area follows each change of the text width. At a text width
// of 500 it is 482 wide; three lines of 15 make it 3 * 15 + 8 = 53 high.
QSizeF ChatBubbleDelegate::intrinsicSize(QTextDocument* document, int, const QTextFormat& format) {
    const QFontMetricsF fm(codeFont());
    const auto lines = codeLines(format.property(CodeText).toString()).size();
    // As wide as the block's cell: wider lines scroll instead of widening the bubble.
    const qreal width = std::max<qreal>(40, document->textWidth() - kCodeInset);
    return QSizeF(width, static_cast<qreal>(lines) * fm.lineSpacing() + 2 * kCodePad);
}

// Draws the lines shifted left by the scroll offset and clipped to the area. It also records the
// area, in document coordinates, which is how the lookups below learn where a block is: they know
// only blocks that have been drawn.
void ChatBubbleDelegate::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                    const QTextFormat& format) {
    const quint64 key = codeKey(format.property(CodeElement).toInt(), format.property(CodeBlock).toInt());
    const qreal content = format.property(CodeWidth).toReal();
    m_codeAreas.insert(key, CodeArea{rect, content});
    // Code 700.2 wide in an area of 482 can scroll 219 pixels. The stored offset is clamped on
    // each drawing, as the area may have widened since it was set.
    const int maxOffset = std::max(0, static_cast<int>(std::ceil(content - rect.width())));
    const int offset = std::clamp(m_codeOffset.value(key), 0, maxOffset);
    const QFont font = codeFont();
    const QFontMetricsF fm(font);
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    painter->setFont(font);
    painter->setPen(Qt::white);
    qreal baseline = rect.top() + kCodePad + fm.ascent();
    for (const QString& line : codeLines(format.property(CodeText).toString())) {
        painter->drawText(QPointF(rect.left() - offset, baseline), line);
        baseline += fm.lineSpacing();
    }
    painter->restore();
}

// The code block under a point in the view's coordinates, or -1. A block not drawn so far is not
// found.
int ChatBubbleDelegate::codeBlockAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                    const QPoint& point) const {
    const Layout& l = layoutFor(index, option.rect.width());
    const int element = index.data(ConsoleMessageListModel::TimelineIndexRole).toInt();
    const QPointF inDocument = QPointF(point) - option.rect.topLeft() - l.textOrigin;
    for (int block = 0; block < l.content.codeBlocks.size(); ++block) {
        if (auto it = m_codeAreas.constFind(codeKey(element, block));
            it != m_codeAreas.cend() && it->rect.contains(inDocument)) {
            return block;
        }
    }
    return -1;
}

// The area in the view's coordinates, widened to whole pixels; an empty rectangle if the block has
// not been drawn.
QRect ChatBubbleDelegate::codeBlockRect(const QStyleOptionViewItem& option, const QModelIndex& index,
                                        int block) const {
    const Layout& l = layoutFor(index, option.rect.width());
    const int element = index.data(ConsoleMessageListModel::TimelineIndexRole).toInt();
    const auto it = m_codeAreas.constFind(codeKey(element, block));
    if (it == m_codeAreas.cend()) {
        return {};
    }
    return it->rect.translated(l.textOrigin + option.rect.topLeft()).toAlignedRect();
}

// How many pixels of the code do not fit: 0 when all of it fits, -1 when the block has not been
// drawn and its area is unknown.
int ChatBubbleDelegate::codeBlockOverflow(const QModelIndex& index, int block) const {
    const int element = index.data(ConsoleMessageListModel::TimelineIndexRole).toInt();
    const auto it = m_codeAreas.constFind(codeKey(element, block));
    if (it == m_codeAreas.cend()) {
        return -1;
    }
    return std::max(0, static_cast<int>(std::ceil(it->contentWidth - it->rect.width())));
}

int ChatBubbleDelegate::codeBlockOffset(const QModelIndex& index, int block) const {
    const int element = index.data(ConsoleMessageListModel::TimelineIndexRole).toInt();
    // The inner max turns the -1 of an undrawn block into 0, since clamp needs an upper bound no
    // lower than its lower one.
    return std::clamp(m_codeOffset.value(codeKey(element, block)), 0,
                      std::max(0, codeBlockOverflow(index, block)));
}

// Moves the code by dx pixels within its range and returns whether it moved; at either end, or
// when everything fits, it returns false. It asks for no repaint, so that is up to the caller.
bool ChatBubbleDelegate::scrollCodeBlock(const QModelIndex& index, int block, int dx) {
    const int overflow = codeBlockOverflow(index, block);
    if (overflow <= 0) {
        return false;
    }
    const quint64 key = codeKey(index.data(ConsoleMessageListModel::TimelineIndexRole).toInt(), block);
    // Starts from the offset that shows, not the stored one. With 500 stored and an overflow of
    // 200, a move of -30 goes to 170 at once instead of first using up the excess.
    const int before = std::clamp(m_codeOffset.value(key), 0, overflow);
    const int after = std::clamp(before + dx, 0, overflow);
    if (after == before) {
        return false;
    }
    m_codeOffset.insert(key, after);
    return true;
}

QString ChatBubbleDelegate::copyTextFor(const QModelIndex& index, int width) const {
    return layoutFor(index, width).content.copyText;
}

// Lays the row out now instead of estimating, at the price of that work. The size is stored as
// reported, so a later sizeHint agrees and painting has nothing to correct.
QSize ChatBubbleDelegate::exactSizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    const QSize size = layoutFor(index, width).row;
    m_reported.insert(keyOf(index, width), size);
    return size;
}
