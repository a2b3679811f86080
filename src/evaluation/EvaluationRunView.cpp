/*
 * Shows one evaluation run as a page: a header with refresh and filter controls above a stack that
 * switches between loading, empty, failed and list pages. The list has one row per test case; its
 * delegate only measures rows, while widgets created for the rows near the viewport draw them and
 * hold their result cards. When the model's sections change, the list is reset and those widgets
 * are built anew; its general change signal picks the page. In the other direction, arrow keys go
 * from a card to the list, which moves the focus, and clicks go on to the page, which opens the
 * result. Row heights, painting and scrolling share one geometry calculation, so they have to
 * change together.
 */
#include "evaluation/EvaluationRunView.h"

#include "core/DetachedTask.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "widgets/IconTable.h"
#include "widgets/ListLoadStates.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "evaluation/EvaluationResultDetailView.h"
#include "evaluation/EvaluationStatus.h"
#include "runtime/RuntimeController.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {
constexpr int kInset = 16;        // the list's and the cards' insets
constexpr int kSectionGap = 24;   // between sections
constexpr int kCardGap = 16;      // between result cards
constexpr int kStripReserve = 14; // room for the card row's scroll bar
constexpr int kTextSpacing = 4;

// The headline, label, caption, caption2 and model helpers are called by both the measuring and
// the drawing code. A style changed in one of them therefore changes the reserved heights along
// with the drawn text.
QFont headlineFont() {
    return ThemeManager::font(TextStyle::headline);
}
QFont labelFont() {
    return ThemeManager::font(TextStyle::caption, QFont::Bold);
}
QFont captionFont() {
    return ThemeManager::font(TextStyle::caption);
}
QFont caption2Font() {
    return ThemeManager::font(TextStyle::caption2);
}
QFont caption2Bold() {
    return ThemeManager::font(TextStyle::caption2, QFont::Bold);
}
QFont modelFont() {
    return ThemeManager::font(TextStyle::subheadline, QFont::DemiBold);
}

// Where the parts of one section go, for a given width. The list's row
// heights and the section's own drawing both come from here.
struct SectionGeometry {
    QRect title;
    QRect card;
    QRect variablesLabel;
    QRect variables;
    QRect expectedLabel;
    QRect expected;
    QRect strip;
    int divider = 0;
    int height = 0;

    // Stacks the parts from top to bottom, with y as the next free pixel. QRect::bottom() is the
    // last row inside the rectangle, hence the + 1 after each part: a title 20 high ends at 19, so
    // the next part starts at 20 + 4 = 24.
    SectionGeometry(const EvaluationTestCaseDTO& testCase, int width) {
        // The floor of 40 keeps text measurable in a very narrow view: a width of 400 gives 368,
        // while a width of 50 gives 40 instead of 18.
        const int inner = std::max(40, width - 2 * kInset);
        int y = 0;
        title = QRect(0, y, width, QFontMetrics(headlineFont()).height());
        y = title.bottom() + 1 + kTextSpacing;
        const int cardTop = y;
        y += kInset;
        variablesLabel = QRect(kInset, y, inner, QFontMetrics(labelFont()).height());
        y = variablesLabel.bottom() + 1 + kTextSpacing;
        const QString text = QString::fromStdString(evalcard::variablesText(testCase));
        // Empty text still gets one line's height, so the card keeps its shape. Otherwise the text
        // is wrapped into a box whose height of 100000 stands for unlimited; the wrap flags must
        // match those in SectionWidget::paintEvent, or the drawn lines would not fit the space
        // measured here.
        const int varsHeight =
            text.isEmpty()
                ? QFontMetrics(caption2Font()).height()
                : QFontMetrics(caption2Font())
                      .boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere, text)
                      .height();
        variables = QRect(kInset, y, inner, varsHeight);
        y = variables.bottom() + 1;
        // Without an expected output both rectangles stay null and take no height, so the painting
        // code has to test the same condition before it uses them.
        if (testCase.expectedOutput) {
            y += kTextSpacing;
            expectedLabel = QRect(kInset, y, inner, QFontMetrics(labelFont()).height());
            y = expectedLabel.bottom() + 1 + kTextSpacing;
            const QString out = QString::fromStdString(*testCase.expectedOutput);
            expected = QRect(
                kInset, y, inner,
                QFontMetrics(caption2Font())
                    .boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere, out)
                    .height());
            y = expected.bottom() + 1;
        }
        y += kInset;
        // The card can only be sized now, once the texts inside it have set y. Its height includes
        // the inset above and below them.
        card = QRect(0, cardTop, width, y - cardTop);
        y += 12;
        strip = QRect(0, y, width, ResultCard::cardHeight() + kStripReserve);
        y = strip.bottom() + 1 + 12;
        divider = y;
        // The row ends one divider pixel and one section gap below the divider's top, so a divider
        // at 500 gives a height of 525.
        height = y + 1 + kSectionGap;
    }
};

// At most `maxLines` wrapped lines of `text`; a cut text ends in an ellipsis.
void drawLines(QPainter& p, const QString& text, const QFont& font, const QRect& box, int maxLines) {
    QString shown = text;
    // QTextLayout does not break at a newline character, only at the Unicode line separator. The
    // replacement is one character for one, so positions in the text stay the same.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetrics metrics(font);
    layout.beginLayout();
    int lines = 0;
    qreal y = 0;
    int lastStart = 0;
    bool cut = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // Tested only after createLine has returned a valid line, so a text of exactly maxLines
        // lines is not taken as cut.
        if (lines == maxLines) {
            cut = true;
            break;
        }
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        y += metrics.lineSpacing();
        // Remembers where the latest accepted line begins. After a cut this is the start of the
        // last visible line, from which the remaining text is taken.
        lastStart = line.textStart();
        ++lines;
    }
    layout.endLayout();
    if (!cut) {
        layout.draw(&p, box.topLeft());
        return;
    }
    // Every line but the last as laid out; the last holds the rest, elided.
    for (int i = 0; i + 1 < lines; ++i) {
        layout.lineAt(i).draw(&p, box.topLeft());
    }
    // Takes the text from the last visible line to the end, not just that line, so that eliding
    // has the overflow to work on. Separators become spaces because this part is drawn as a single
    // line. With four lines allowed, three come from the layout and this one sits three line
    // spacings below the top.
    QString rest = shown.mid(lastStart);
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    p.drawText(
        QRect(box.left(), box.top() + (lines - 1) * metrics.lineSpacing(), box.width(), metrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(rest, Qt::ElideRight, box.width()));
}

// The horizontal row of cards: a vertical wheel goes on to the list.
class CardStrip : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    // Ignoring the event lets Qt pass it to the parent, so the list scrolls although the pointer
    // is over a card row. A delta of (0, 120) goes on to the list; the same delta with Shift held,
    // or a mainly sideways one, stays with this row.
    void wheelEvent(QWheelEvent* event) override {
        if (std::abs(event->angleDelta().y()) > std::abs(event->angleDelta().x()) &&
            !(event->modifiers() & Qt::ShiftModifier)) {
            event->ignore();
            return;
        }
        QScrollArea::wheelEvent(event);
    }
};

// One test case with its cards; built only while on screen.
class SectionWidget : public QWidget {
public:
    // Builds a card for each result in order, so a card's column is its index in m_cards. The row
    // number is captured in the connections and is right only until the rows change; the list
    // drops these widgets on reset for that reason.
    SectionWidget(const EvaluationRunModel::Section& section, int row, RunSectionListView* list,
                  QWidget* parent)
        : QWidget(parent), m_testCase(*section.testCase) {
        setObjectName(QStringLiteral("runSection"));
        m_strip = new CardStrip(this);
        m_strip->setObjectName(QStringLiteral("cardStrip"));
        m_strip->setFrameShape(QFrame::NoFrame);
        m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_strip->setWidgetResizable(false);
        m_strip->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        m_strip->viewport()->setAutoFillBackground(false);
        m_strip->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
        auto* strip = new QWidget();
        strip->setObjectName(QStringLiteral("cardRow"));
        strip->setAutoFillBackground(false);
        strip->setStyleSheet(QStringLiteral("#cardRow { background: transparent; }"));
        auto* cards = new QHBoxLayout(strip);
        cards->setContentsMargins(0, 0, 0, 0);
        cards->setSpacing(kCardGap);
        for (const EvaluationResultDTO* result : section.results) {
            auto* card = new ResultCard(*result, strip);
            const int column = static_cast<int>(m_cards.size());
            QObject::connect(card, &QAbstractButton::clicked, list,
                             [list, card] { emit list->resultActivated(card->result()); });
            QObject::connect(card, &ResultCard::arrowPressed, list,
                             [list, row, column](Qt::Key key) { list->stepFrom(row, column, key); });
            // Two scrolls are needed: the list brings the card row into view vertically, then the
            // strip moves sideways to the focused card.
            QObject::connect(card, &ResultCard::focused, this, [this, list, row, card] {
                list->revealStrip(row);
                m_strip->ensureWidgetVisible(card, 0, 0);
            });
            cards->addWidget(card);
            m_cards.push_back(card);
        }
        // The scroll area does not resize its content, so the row must take its full size here.
        // Three cards need three card widths plus two gaps of 16; anything wider than the strip
        // can then be scrolled.
        strip->adjustSize();
        m_strip->setWidget(strip);
    }

    // The card at `column`, or the last one when there are fewer.
    ResultCard* card(int column) const {
        // Must come before the clamp: with no cards the upper bound would be -1, below the lower
        // bound of 0, which std::clamp does not allow. With two cards, column 5 becomes 1 and
        // column -1 becomes 0.
        if (m_cards.empty()) {
            return nullptr;
        }
        return m_cards[static_cast<std::size_t>(std::clamp(column, 0, static_cast<int>(m_cards.size()) - 1))];
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The strip is the only child placed by hand; the rest of the section is painted. Both use
        // the geometry for the current width, so the strip lands in the gap that the painting
        // leaves free.
        const SectionGeometry g(m_testCase, width());
        m_strip->setGeometry(g.strip);
    }

    // Draws the title, the card with its texts and the divider from the same geometry that set the
    // row's height. The result cards paint themselves as child widgets.
    void paintEvent(QPaintEvent*) override {
        const SectionGeometry g(m_testCase, width());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = ThemeColors::textPrimary.current();
        const QColor secondary = ThemeColors::textSecondary.current();
        p.setFont(headlineFont());
        p.setPen(primary);
        p.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Test Case: ") + idPrefix(m_testCase.id));
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeColors::surface.current());
        p.drawRoundedRect(QRectF(g.card), 8, 8);
        p.setPen(primary);
        p.setFont(labelFont());
        p.drawText(g.variablesLabel, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Variables"));
        p.setFont(caption2Font());
        p.setPen(secondary);
        p.drawText(g.variables, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere,
                   QString::fromStdString(evalcard::variablesText(m_testCase)));
        if (m_testCase.expectedOutput) {
            p.setPen(primary);
            p.setFont(labelFont());
            p.drawText(g.expectedLabel, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Expected Output"));
            p.setFont(caption2Font());
            p.setPen(secondary);
            p.drawText(g.expected, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere,
                       QString::fromStdString(*m_testCase.expectedOutput));
        }
        p.setPen(ThemeColors::divider.current());
        p.drawLine(0, g.divider, width(), g.divider);
    }

private:
    // Held by value, so painting and resizing do not depend on the model's test case staying alive
    // while this widget still exists.
    EvaluationTestCaseDTO m_testCase;
    CardStrip* m_strip = nullptr;
    // In column order; the widgets belong to the card row, so the vector only points at them.
    std::vector<ResultCard*> m_cards;
};

// Supplies row heights to the list without building any section widget, which lets the scroll
// range be right for rows that have never been on screen.
class SectionDelegate : public QStyledItemDelegate {
public:
    SectionDelegate(const EvaluationRunModel& run, QListView* view)
        : QStyledItemDelegate(view), m_run(run), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int width = m_view->viewport()->width();
        const auto& sections = m_run.sections();
        // A row beyond the current sections gets no height instead of an out-of-range read.
        if (index.row() < 0 || index.row() >= static_cast<int>(sections.size())) {
            return {width, 0};
        }
        // A section's height depends on its test case and the width only, so
        // a filter change lays the rows out again without measuring text.
        if (width != m_cachedWidth || m_run.testCasesSerial() != m_cachedSerial) {
            m_heights.clear();
            m_cachedWidth = width;
            m_cachedSerial = m_run.testCasesSerial();
        }
        const EvaluationTestCaseDTO* testCase = sections[static_cast<size_t>(index.row())].testCase;
        // Inserts a 0 only if the test case is not yet known, so the costly text measuring runs
        // once per test case for a given width and serial.
        auto [it, fresh] = m_heights.try_emplace(testCase, 0);
        if (fresh) {
            it->second = SectionGeometry(*testCase, width).height;
        }
        return {width, it->second};
    }
    // The section's widget draws it.
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}

private:
    const EvaluationRunModel& m_run;
    QListView* m_view;
    // Keyed by address, which identifies a test case only while the model keeps the same objects;
    // a changed serial therefore empties the map. Mutable because sizeHint is const.
    mutable std::unordered_map<const EvaluationTestCaseDTO*, int> m_heights;
    // No viewport has a width of -1, so the first sizeHint call always takes the branch that sets
    // up the cache.
    mutable int m_cachedWidth = -1;
    mutable std::uint64_t m_cachedSerial = 0;
};
} // namespace

// --- ResultCard --------------------------------------------------------------------------

int ResultCard::cardHeight() {
    const int caption = QFontMetrics(captionFont()).lineSpacing();
    const int small = QFontMetrics(caption2Font()).height();
    return 12 + QFontMetrics(modelFont()).height() + 8 + 4 * caption + 8 + 2 * small + 12;
}

ResultCard::ResultCard(const EvaluationResultDTO& result, QWidget* parent)
    : QAbstractButton(parent), m_result(result) {
    setObjectName(QStringLiteral("resultCard"));
    // The size is fixed because the section geometry reserves exactly cardHeight() for the row of
    // cards, plus room for its scroll bar.
    setFixedSize(kWidth, cardHeight());
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromStdString(result.modelId));
}

// Return and Enter open the card like a click, and arrows are handed to the list. Arrows must not
// reach QAbstractButton, which has its own way of moving focus between buttons. Other keys, such
// as Space to press, keep their normal handling.
void ResultCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        emit arrowPressed(static_cast<Qt::Key>(event->key()));
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void ResultCard::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    // Not for a click: scrolling under the pointer would move the card away
    // before the release that opens it.
    if (event->reason() != Qt::MouseFocusReason) {
        emit focused();
    }
}

void ResultCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moves the outline half a pixel inwards, so that a one-pixel antialiased pen covers whole
    // pixels and is not clipped at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(hasFocus() ? ThemeColors::accent.current() : ThemeColors::border.current(), 1));
    p.setBrush(ThemeColors::surface.current());
    p.drawRoundedRect(frame, 12, 12);
    // The hover tint is a second, nearly transparent shape over the surface, drawn without a pen
    // so the border keeps its focus colour.
    if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeColors::accent.withOpacity(0.05).current());
        p.drawRoundedRect(frame, 12, 12);
    }
    const QRect area = rect().adjusted(12, 12, -12, -12);
    int y = area.top();

    // Model and status letter.
    const QFontMetrics model(modelFont());
    const QFontMetrics small(caption2Font());
    const QString letter = QString::fromStdString(evalcard::badgeLetter(m_result.status));
    // The larger of text height and letter width keeps the badge round and the letter inside it: a
    // height of 12 and a letter 8 wide give a circle of 20.
    const int badge = std::max(small.height(), small.horizontalAdvance(letter)) + 8;
    const QColor status = evaluationStatusColor(m_result.status).current();
    // QRect::right() is the last column inside the area, so the + 1 makes the circle end exactly
    // there. Vertically it is centred on the model line and may reach above it when it is taller.
    const QRect circle(area.right() - badge + 1, y + (model.height() - badge) / 2, badge, badge);
    QColor fill = status;
    fill.setAlphaF(0.2F);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    p.setPen(status);
    p.setFont(caption2Font());
    p.drawText(circle, Qt::AlignCenter, letter);
    p.setFont(modelFont());
    p.setPen(ThemeColors::textPrimary.current());
    const int modelWidth = area.width() - badge - 8;
    p.drawText(QRect(area.left(), y, modelWidth, model.height()), Qt::AlignLeft | Qt::AlignVCenter,
               model.elidedText(QString::fromStdString(m_result.modelId), Qt::ElideRight, modelWidth));
    y += model.height() + 8;

    // Output, or the failure in red; four lines at most.
    bool failure = false;
    // Has to run before the pen is chosen, because the call also reports through its second
    // argument whether the text is a failure.
    const QString body = QString::fromStdString(evalcard::bodyText(m_result, &failure));
    const QFontMetrics caption(captionFont());
    p.setFont(captionFont());
    p.setPen(failure ? ThemeColors::error.current() : ThemeColors::textPrimary.current());
    drawLines(p, body, captionFont(), QRect(area.left(), y, area.width(), 4 * caption.lineSpacing()), 4);
    // Moves on by four lines even when the body is shorter, so the figures sit at the same height
    // on each card.
    y += 4 * caption.lineSpacing() + 8;

    // Score; latency and tokens.
    const QRect figures(area.left(), y, area.width(), area.bottom() - y + 1);
    if (evalcard::hasScore(m_result)) {
        const int star = small.height();
        IconTable::icon(QStringLiteral("star.fill"), ThemeColors::warning)
            .paint(&p, QRect(figures.left(), figures.top(), star, star));
        p.setFont(caption2Bold());
        p.setPen(ThemeColors::textPrimary.current());
        p.drawText(QRect(figures.left() + star + 2, figures.top(), figures.width(), small.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(evalcard::scoreText(m_result)));
    } else {
        p.setFont(caption2Font());
        p.setPen(ThemeColors::textPrimary.current());
        p.drawText(QRect(figures.left(), figures.top(), figures.width(), small.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("No Score"));
    }
    p.setFont(caption2Font());
    p.setPen(ThemeColors::textSecondary.current());
    // The metrics start level with the score and are aligned to the right, so both share the same
    // band instead of needing lines of their own.
    int lineTop = figures.top();
    for (const std::string& line : evalcard::metricLines(m_result)) {
        p.drawText(QRect(figures.left(), lineTop, figures.width(), small.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(line));
        lineTop += small.height();
    }
}

// --- The section list --------------------------------------------------------------------

void RunSectionListModel::reset() {
    beginResetModel();
    endResetModel();
}

// A valid parent has no children, which is how Qt expects a flat list to answer.
int RunSectionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_run.sections().size());
}

// Nothing on screen is drawn from this text, as the delegate paints nothing; it gives the row a
// name for accessibility and for code that asks for display text.
QVariant RunSectionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
        return {};
    }
    return QStringLiteral("Test Case: ") +
           idPrefix(m_run.sections()[static_cast<size_t>(index.row())].testCase->id);
}

RunSectionListView::RunSectionListView(const EvaluationRunModel& run, QWidget* parent)
    : QListView(parent), m_run(run) {
    setObjectName(QStringLiteral("sectionList"));
    // A view does not take ownership of its delegate, so the delegate is given the view as its
    // parent.
    setItemDelegate(new SectionDelegate(run, this));
    setSelectionMode(QAbstractItemView::NoSelection);
    // The cards take the keyboard focus, and stepFrom handles movement between them, so the list
    // itself stays out of the focus chain.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Sections can be taller than the viewport; scrolling by whole items would make parts of such
    // a row unreachable.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    // Lays the rows out again when the view is resized, which leads back to sizeHint and its
    // heights for the new width.
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setViewportMargins(kInset, kInset, kInset, 0);
    setStyleSheet(QStringLiteral("QListView#sectionList { background: transparent; }"));
}

// The base call comes first, since syncBuilt looks up which rows are on screen after the move.
void RunSectionListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    syncBuilt();
}

void RunSectionListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // The rows are laid out again for the new width first.
    QTimer::singleShot(0, this, &RunSectionListView::syncBuilt);
}

void RunSectionListView::reset() {
    // The view lets go of every row's widget itself.
    QListView::reset();
    // Must be emptied together with the widgets: syncBuilt skips rows listed here, so a leftover
    // entry would leave its row blank.
    m_built.clear();
}

// Makes the set of section widgets match the scroll position: it drops those outside the window of
// rows and creates the missing ones. Calling it again without a change does nothing, so it can
// follow a scroll, a resize or a reset alike. A hidden list builds nothing and needs another call
// once it is visible.
void RunSectionListView::syncBuilt() {
    QAbstractItemModel* rows = model();
    if (!rows || !isVisible() || viewport()->height() <= 0) {
        return;
    }
    // Finishes any pending layout now, because indexAt would otherwise answer from old row
    // positions.
    executeDelayedItemsLayout();
    if (rows->rowCount() == 0) {
        m_built.clear();
        return;
    }
    // The rows on screen and one either side.
    const QModelIndex top = indexAt(QPoint(1, 0));
    const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 1));
    // With rows 3 to 5 of 20 on screen this gives 2 to 6. If the rows end above the viewport's
    // lower edge, the bottom index is invalid and the last row is used; both ends are then limited
    // to rows that exist.
    const int first = std::max(0, (top.isValid() ? top.row() : 0) - 1);
    const int last =
        std::min(rows->rowCount() - 1, (bottom.isValid() ? bottom.row() : rows->rowCount() - 1) + 1);
    for (auto it = m_built.begin(); it != m_built.end();) {
        if (*it < first || *it > last || *it >= rows->rowCount()) {
            // Setting a null widget makes the view release and delete the old one. The erase below
            // returns the next iterator, so the loop must not advance by itself in that case.
            setIndexWidget(rows->index(*it, 0), nullptr);
            it = m_built.erase(it);
        } else {
            ++it;
        }
    }
    const auto& sections = m_run.sections();
    for (int row = first; row <= last && row < static_cast<int>(sections.size()); ++row) {
        // insert reports false for a row that already has its widget. That widget is kept, and
        // with it the focus and the sideways scroll position of its cards.
        if (m_built.insert(row).second) {
            // The view takes ownership of the widget and places it over the row, so no parent is
            // passed.
            setIndexWidget(rows->index(row, 0),
                           new SectionWidget(sections[static_cast<size_t>(row)], row, this, nullptr));
        }
    }
}

// Scrolls the list just far enough to show the row of cards, not the whole section. It works from
// geometry alone, so the section's widget need not exist yet.
void RunSectionListView::revealStrip(int row) {
    const auto& sections = m_run.sections();
    if (!model() || row < 0 || row >= static_cast<int>(sections.size())) {
        return;
    }
    executeDelayedItemsLayout();
    const QRect section = visualRect(model()->index(row, 0));
    const SectionGeometry g(*sections[static_cast<size_t>(row)].testCase, section.width());
    // visualRect is relative to the viewport, so after this shift a negative top means hidden
    // above, and a bottom at or past the viewport's height means hidden below.
    const QRect strip = g.strip.translated(section.topLeft());
    QScrollBar* bar = verticalScrollBar();
    if (strip.top() < 0) {
        bar->setValue(bar->value() + strip.top());
    } else if (strip.bottom() >= viewport()->height()) {
        // In a viewport 600 high, a strip from 500 to 699 scrolls by min(500, 100) = 100 and then
        // ends at 599. The smaller value matters for a strip taller than the viewport: it stops
        // with its top at the upper edge instead of scrolling past it.
        bar->setValue(bar->value() + std::min(strip.top(), strip.bottom() - viewport()->height() + 1));
    }
}

// The order matters: scrolling brings the row into range, syncBuilt then creates its widget, and
// only after that is there a card to focus. Returns null when the row does not exist or has no
// cards.
ResultCard* RunSectionListView::focusCard(int row, int column) {
    if (!model() || row < 0 || row >= static_cast<int>(m_run.sections().size())) {
        return nullptr;
    }
    revealStrip(row);
    syncBuilt();
    auto* section = dynamic_cast<SectionWidget*>(indexWidget(model()->index(row, 0)));
    ResultCard* card = section ? section->card(column) : nullptr;
    if (card) {
        // Any reason other than the mouse makes the card emit its focused signal, which also
        // scrolls the strip sideways to it.
        card->setFocus(Qt::OtherFocusReason);
    }
    return card;
}

// Moves the focus one card without wrapping at the ends. Up and Down pass the column on, and the
// target section limits it: from column 4 into a section with two cards lands on column 1. The
// next step starts from that card's own column, so the earlier 4 is not remembered.
void RunSectionListView::stepFrom(int row, int column, Qt::Key key) {
    const auto& sections = m_run.sections();
    if (row < 0 || row >= static_cast<int>(sections.size())) {
        return;
    }
    const int cards = static_cast<int>(sections[static_cast<size_t>(row)].results.size());
    switch (key) {
    case Qt::Key_Left:
        if (column > 0) {
            focusCard(row, column - 1);
        }
        break;
    case Qt::Key_Right:
        if (column + 1 < cards) {
            focusCard(row, column + 1);
        }
        break;
    case Qt::Key_Up:
        if (row > 0) {
            focusCard(row - 1, column);
        }
        break;
    case Qt::Key_Down:
        if (row + 1 < static_cast<int>(sections.size())) {
            focusCard(row + 1, column);
        }
        break;
    default:
        break;
    }
}

// --- EvaluationRunView -------------------------------------------------------------------

EvaluationRunView::EvaluationRunView(RuntimeController& controller, EvaluationRunDTO run, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_model(controller, std::move(run)), m_sections(m_model) {
    setObjectName(QStringLiteral("evaluationRunView"));
    setWindowTitle(QStringLiteral("Run Details"));
    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_model.dismissError(); });
    // The run argument has been moved into the model, so the labels below must read it from there.
    const EvaluationRunDTO& r = m_model.run();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The page's toolbar: its title and the refresh action.
    auto* toolbar = new QHBoxLayout();
    toolbar->setContentsMargins(kInset, 6, kInset, 0);
    auto* navTitle = new QLabel(QStringLiteral("Run Details"), this);
    navTitle->setObjectName(QStringLiteral("navigationTitle"));
    navTitle->setFont(ThemeManager::font(TextStyle::subheadline, QFont::DemiBold));
    ThemeManager::setTextRole(navTitle, "secondary");
    toolbar->addWidget(navTitle);
    toolbar->addStretch(1);
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setText(QStringLiteral("Refresh"));
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    m_refresh->setIcon(IconTable::icon(QStringLiteral("arrow.clockwise"), ThemeColors::accent));
    m_refresh->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_refresh->setAutoRaise(true);
    // Comes after setText on purpose: QAbstractButton replaces the shortcut whenever its text is
    // set, so the other order would lose it.
    m_refresh->setShortcut(QKeySequence::Refresh);
    connect(m_refresh, &QToolButton::clicked, this, [this] { startDetached(m_model.loadData()); });
    toolbar->addWidget(m_refresh);
    column->addLayout(toolbar);

    auto* header = new QWidget(this);
    auto* lines = new QVBoxLayout(header);
    lines->setContentsMargins(kInset, 8, kInset, kInset);
    lines->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Evaluation Run"), header);
    title->setFont(ThemeManager::font(TextStyle::largeTitle, QFont::Bold));
    lines->addWidget(title);

    auto* idRow = new QHBoxLayout();
    m_idLabel = new QLabel(QStringLiteral("ID: ") + idPrefix(r.id), header);
    m_idLabel->setObjectName(QStringLiteral("runId"));
    // Plain text stops QLabel from guessing the format, so characters that look like markup are
    // shown as they are. The other labels filled from run data do the same.
    m_idLabel->setTextFormat(Qt::PlainText);
    m_idLabel->setFont(captionFont());
    ThemeManager::setTextRole(m_idLabel, "secondary");
    idRow->addWidget(m_idLabel);
    idRow->addStretch(1);
    m_pill = new QLabel(statusBadgeText(r.status), header);
    m_pill->setObjectName(QStringLiteral("statusPill"));
    m_pill->setTextFormat(Qt::PlainText);
    m_pill->setFont(ThemeManager::font(TextStyle::subheadline));
    idRow->addWidget(m_pill);
    lines->addLayout(idRow);

    auto* modelsRow = new QHBoxLayout();
    QStringList ids;
    for (const std::string& id : r.modelIds) {
        ids << QString::fromStdString(id);
    }
    m_modelsLabel = new QLabel(QStringLiteral("Models: ") + ids.join(QStringLiteral(", ")), header);
    m_modelsLabel->setObjectName(QStringLiteral("runModels"));
    m_modelsLabel->setTextFormat(Qt::PlainText);
    m_modelsLabel->setWordWrap(true);
    m_modelsLabel->setFont(ThemeManager::font(TextStyle::subheadline));
    modelsRow->addWidget(m_modelsLabel, 1);
    m_filter = new QComboBox(header);
    m_filter->setObjectName(QStringLiteral("filterPicker"));
    m_filter->setToolTip(QStringLiteral("Filter"));
    m_filter->setFixedWidth(150);
    // Items are added in the order of allCases(), so the box's index can be used directly as an
    // index into it.
    for (EvalRunFilter f : evalrunfilter::allCases()) {
        m_filter->addItem(QString::fromLatin1(evalrunfilter::rawValue(f)));
    }
    // Connected after the items are in place, because adding the first one already changes the
    // current index from -1 to 0 and would call the model during construction. A negative index
    // means no selection and is skipped.
    connect(m_filter, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            m_model.setSelectedFilter(evalrunfilter::allCases()[static_cast<size_t>(index)]);
        }
    });
    modelsRow->addWidget(m_filter);
    lines->addLayout(modelsRow);

    m_runError = new QLabel(header);
    m_runError->setObjectName(QStringLiteral("runError"));
    m_runError->setTextFormat(Qt::PlainText);
    m_runError->setWordWrap(true);
    m_runError->setFont(captionFont());
    m_runError->setVisible(r.error.has_value());
    m_runError->setText(QString::fromStdString(r.error.value_or(std::string())));
    lines->addWidget(m_runError);
    column->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);

    m_content = new QStackedWidget(this);
    auto* loading = new QWidget(m_content);
    auto* loadingLines = new QVBoxLayout(loading);
    loadingLines->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    loadingLines->setContentsMargins(0, 24, 0, 0);
    auto* spinner = new QProgressBar(loading);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator with no progress
    // value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(160, 6);
    m_loadingLabel = new QLabel(QStringLiteral("Loading Results..."), loading);
    m_loadingLabel->setObjectName(QStringLiteral("loadingResults"));
    ThemeManager::setTextRole(m_loadingLabel, "secondary");
    loadingLines->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingLines->addWidget(m_loadingLabel, 0, Qt::AlignHCenter);
    m_empty = new QLabel(QStringLiteral("No results generated yet."), m_content);
    m_empty->setObjectName(QStringLiteral("noResults"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(0, 24, 0, 0);
    ThemeManager::setTextRole(m_empty, "secondary");
    m_list = new RunSectionListView(m_model, m_content);
    m_list->setModel(&m_sections);
    connect(m_list, &RunSectionListView::resultActivated, this, &EvaluationRunView::openResult);
    // The loading page has to be added first: redraw fetches it as widget(0), while the other
    // pages are reached through their own pointers.
    m_content->addWidget(loading);
    m_content->addWidget(m_empty);
    m_failed = listFailedPage([this] { startDetached(m_model.loadData()); }, m_content);
    m_failed->setObjectName(QStringLiteral("resultsFailed"));
    m_content->addWidget(m_list);
    m_content->addWidget(m_failed);
    column->addWidget(m_content, 1);

    connect(&m_model, &EvaluationRunModel::sectionsChanged, this, &EvaluationRunView::syncSections);
    connect(&m_model, &EvaluationRunModel::changed, this, &EvaluationRunView::redraw);
    // Picks the first page and applies the theme colours, since no signal has arrived yet.
    redraw();
}

// The signal goes out whether or not the page can be pushed, so a listener can react where there
// is no navigation stack.
void EvaluationRunView::openResult(const EvaluationResultDTO& result) {
    emit resultActivated(result);
    auto* detail = new EvaluationResultDetailView(m_controller, result);
    if (!DetailNavigationStack::pushFrom(this, detail)) {
        delete detail; // not on a detail column: nowhere to show it
    }
}

// Resetting comes first, as it clears the widgets and the record of them; building before it would
// be undone at once. If the list is not visible, syncBuilt returns early and redraw schedules it
// when the list page is shown.
void EvaluationRunView::syncSections() {
    m_sections.reset();
    m_list->syncBuilt();
}

// Brings colours, the refresh button, the page and the alert in line with the model. It keeps no
// state of its own, so it can run on each change signal.
void EvaluationRunView::redraw() {
    const EvaluationRunDTO& r = m_model.run();
    const QColor status = evaluationStatusColor(r.status).current();
    QColor fill = status;
    fill.setAlphaF(0.2F);
    m_pill->setStyleSheet(QStringLiteral("QLabel#statusPill { color: %1; background: %2; padding: 4px 8px;"
                                         " border-radius: 6px; }")
                              .arg(status.name(), fill.name(QColor::HexArgb)));
    m_runError->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeColors::error.current().name()));
    // A disabled button ignores its shortcut too, so neither a click nor the key starts a second
    // load while one is running.
    m_refresh->setEnabled(!m_model.isLoading());
    const std::optional<std::string> failure = m_model.loadFailure();
    if (failure) {
        m_failed->setDescription(QString::fromStdString(*failure));
    }
    // The order decides which state wins: loading hides an earlier failure, and a failure hides
    // results that may still be there. The casts give the branches one common pointer type.
    QWidget* page = m_model.isLoading()         ? m_content->widget(0)
                    : failure                   ? static_cast<QWidget*>(m_failed)
                    : m_model.results().empty() ? static_cast<QWidget*>(m_empty)
                                                : static_cast<QWidget*>(m_list);
    if (m_content->currentWidget() != page) {
        m_content->setCurrentWidget(page);
        if (page == m_list) {
            // Deferred to the next pass of the event loop, so that the list has its size by the
            // time it works out which rows to build.
            QTimer::singleShot(0, m_list, &RunSectionListView::syncBuilt);
        }
    }
    if (m_model.showErrorAlert()) {
        m_alert->show(std::to_string(m_model.errorSerial()), QString::fromStdString(m_model.errorMessage()));
    } else {
        m_alert->clear(false);
    }
}

void EvaluationRunView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing loads again, also on return from a result.
    if (!event->spontaneous()) {
        startDetached(m_model.loadData());
    }
}

void EvaluationRunView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Mirrors showEvent: minimising the window does not tell the model that the view is hidden, so
    // the pair stays balanced.
    if (!event->spontaneous()) {
        m_model.viewHidden();
    }
}
