#include "workspaces/ui/SessionDelegates.h"

#include "widgets/FocusFrame.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeManager.h"
#include "workspaces/ui/SessionListModels.h"
#include "workspaces/ui/SessionTexts.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
QFont titleFont() {
    return ThemeManager::font(TextStyle::subheadline, QFont::Medium);
}
QFont captionFont() {
    return ThemeManager::font(TextStyle::caption);
}
QFont caption2Font(QFont::Weight weight = QFont::Normal) {
    return ThemeManager::font(TextStyle::caption2, weight);
}
QFont headlineFont() {
    return ThemeManager::font(TextStyle::headline, QFont::DemiBold);
}
QFont monoCaptionFont() {
    return ThemeManager::font(TextStyle::caption, QFont::Normal, true);
}

QColor faded(const AdaptiveColor& c, double opacity) {
    QColor q = c.current();
    q.setAlphaF(static_cast<float>(opacity));
    return q;
}

// The card's soft shadow (black at 5 %, 3 down), its fill and an optional border.
void drawCard(QPainter* p, const QRectF& card, qreal radius, bool border) {
    QPainterPath shadow;
    for (int i = 0; i < 3; ++i) {
        shadow.clear();
        shadow.addRoundedRect(card.adjusted(-i, 3 - i + 1, i, i + 1), radius + i, radius + i);
        p->fillPath(shadow, QColor(0, 0, 0, 5));
    }
    QPainterPath path;
    path.addRoundedRect(card, radius, radius);
    p->fillPath(path, ThemeColors::surface.current());
    if (border) {
        p->setPen(QPen(ThemeColors::divider.current(), 1));
        p->setBrush(Qt::NoBrush);
        p->drawPath(path);
    }
}

void drawDot(QPainter* p, QPointF centre, bool on) {
    p->setPen(Qt::NoPen);
    p->setBrush(on ? ThemeColors::success.current() : faded(ThemeColors::error, 0.6));
    p->drawEllipse(centre, 4, 4);
}

// A capsule with `text` in `color` on the same colour at 12 %, right-aligned at
// `right`, vertically centred on `centreY`; answers its rect.
QRect drawCapsule(QPainter* p, int right, int centreY, const QString& text, const QColor& color) {
    const QFont font = caption2Font(QFont::Medium);
    const QFontMetrics fm(font);
    const int w = fm.horizontalAdvance(text) + 16;
    const int h = fm.height() + 6;
    const QRect box(right - w, centreY - h / 2, w, h);
    QPainterPath path;
    path.addRoundedRect(box, h / 2.0, h / 2.0);
    QColor fill = color;
    fill.setAlphaF(0.12f);
    p->fillPath(path, fill);
    p->setFont(font);
    p->setPen(color);
    p->drawText(box, Qt::AlignCenter, text);
    return box;
}

void drawText(QPainter* p, const QRect& box, const QFont& font, const QColor& color, const QString& text,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    p->setFont(font);
    p->setPen(color);
    p->drawText(box, align, QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
}

// The clock symbol and a text in caption 2, secondary colour, left-aligned at
// `left`; answers the width it took.
int clockLabelWidth(const QString& text) {
    const QFontMetrics fm(caption2Font());
    return fm.height() + 4 + fm.horizontalAdvance(text);
}
void drawClockLabel(QPainter* p, QPoint leftCentre, const QString& text, int maxWidth) {
    const QFont font = caption2Font();
    const QFontMetrics fm(font);
    const int icon = fm.height();
    IconTable::paint(p, QRectF(leftCentre.x(), leftCentre.y() - icon / 2.0, icon, icon),
                     QStringLiteral("clock"), ThemeColors::textSecondary.current());
    drawText(
        p,
        QRect(leftCentre.x() + icon + 4, leftCentre.y() - fm.height() / 2, maxWidth - icon - 4, fm.height()),
        font, ThemeColors::textSecondary.current(), text);
}

// The bordered, red-tinted small delete button with its trash symbol.
void drawDeleteButton(QPainter* p, const QRect& box, bool hovered) {
    QPainterPath path;
    path.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p->fillPath(path, faded(ThemeColors::error, hovered ? 0.22 : 0.12));
    const qreal icon = 14;
    IconTable::paint(p,
                     QRectF(box.center().x() - icon / 2 + 0.5, box.center().y() - icon / 2 + 0.5, icon, icon),
                     QStringLiteral("trash"), ThemeColors::error.current());
}

bool hoveredAt(const QStyleOptionViewItem& option, const QRect& box) {
    if (!(option.state & QStyle::State_MouseOver)) {
        return false;
    }
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!view) {
        return false;
    }
    return box.contains(view->viewport()->mapFromGlobal(QCursor::pos()));
}

template <class Row> const Row* rowAt(const QModelIndex& index) {
    const auto* model = dynamic_cast<const SessionRowListModel<Row>*>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->rowCount()) {
        return nullptr;
    }
    return &model->row(index.row());
}

// --- Gateway session row -------------------------------------------------------------------

constexpr int kRowInsetV = 8;
constexpr int kRowInsetH = 12;
constexpr int kLineSpacing = 5;

int gatewayCardHeight() {
    return kRowInsetV * 2 + QFontMetrics(titleFont()).height() + kLineSpacing +
           QFontMetrics(captionFont()).height() + kLineSpacing + QFontMetrics(caption2Font()).height();
}
} // namespace

namespace GatewaySessionCards {
QRect cardRect(const QRect& item) {
    return item.adjusted(kSideMargin, kGap / 2, -kSideMargin, -kGap / 2);
}

QRect trashRect(const QRect& item) {
    const QRect card = cardRect(item);
    const int side = 28;
    return QRect(card.right() - 12 - side + 8, card.center().y() - side / 2, side, side);
}
} // namespace GatewaySessionCards

QSize GatewaySessionRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int width = option.widget
                          ? qobject_cast<const QAbstractItemView*>(option.widget)->viewport()->width()
                          : option.rect.width();
    return QSize(qMax(width, 200), gatewayCardHeight() + GatewaySessionCards::kGap);
}

void GatewaySessionRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    const GatewaySessionRow* row = rowAt<GatewaySessionRow>(index);
    if (!row) {
        return;
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = GatewaySessionCards::cardRect(option.rect);
    drawCard(p, QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, true);
    if (option.state & QStyle::State_HasFocus) {
        // The keyboard's current row.
        FocusFrame::paint(p, QRectF(card).adjusted(1, 1, -1, -1), 11);
    }

    const bool running = SessionTexts::isRunningStatus(row->status);
    const int centreY = card.center().y();
    const int dotX = card.left() + kRowInsetH + 4;
    drawDot(p, QPointF(dotX, centreY + 0.5), running);

    // The trash symbol at caption size, 12 from the trailing edge.
    const QRect trash = GatewaySessionCards::trashRect(option.rect);
    const qreal icon = QFontMetrics(captionFont()).height() * 0.9;
    IconTable::paint(
        p, QRectF(trash.center().x() - icon / 2 + 0.5, trash.center().y() - icon / 2 + 0.5, icon, icon),
        QStringLiteral("trash"),
        hoveredAt(option, trash) ? ThemeColors::error.current().darker(115) : ThemeColors::error.current());

    const QColor capsuleColor =
        running ? ThemeColors::success.current() : ThemeColors::textSecondary.current();
    const QRect capsule =
        drawCapsule(p, trash.left() - 4, centreY, SessionTexts::capitalizedStatus(row->status), capsuleColor);

    const int textLeft = dotX + 4 + 14;
    const int textWidth = capsule.left() - 12 - textLeft;
    int y = card.top() + kRowInsetV;
    const int titleH = QFontMetrics(titleFont()).height();
    drawText(p, QRect(textLeft, y, textWidth, titleH), titleFont(), ThemeColors::textPrimary.current(),
             SessionTexts::gatewayRowTitle(row->id, row->title));
    y += titleH + kLineSpacing;
    const int captionH = QFontMetrics(captionFont()).height();
    drawText(p, QRect(textLeft, y, textWidth, captionH), captionFont(), ThemeColors::accent.current(),
             SessionTexts::agentLine(row->agentId));
    y += captionH + kLineSpacing;
    const int caption2H = QFontMetrics(caption2Font()).height();
    drawClockLabel(p, QPoint(textLeft, y + caption2H / 2), QString::fromStdString(row->createdAt), textWidth);
    p->restore();
}

// --- Workspace session row and card ----------------------------------------------------------

namespace {
constexpr int kButtonW = 30;
constexpr int kButtonH = 24;

int titleBlockHeight() {
    return QFontMetrics(headlineFont()).height() + 4 + QFontMetrics(monoCaptionFont()).height();
}

// The title and, when there is an agent, "Agent: " and its name, from `topLeft`.
void drawTitleBlock(QPainter* p, QPoint topLeft, int width, const WorkspaceSessionRow& row) {
    const int headH = QFontMetrics(headlineFont()).height();
    drawText(p, QRect(topLeft.x(), topLeft.y(), width, headH), headlineFont(),
             ThemeColors::textPrimary.current(), row.title);
    if (row.agentName) {
        const QFont mono = monoCaptionFont();
        drawText(p, QRect(topLeft.x(), topLeft.y() + headH + 4, width, QFontMetrics(mono).height()), mono,
                 ThemeColors::accent.current(), QStringLiteral("Agent: ") + *row.agentName);
    }
}
} // namespace

namespace WorkspaceSessionCards {
int rowHeight() {
    return 2 * kPadding + qMax(titleBlockHeight(), kButtonH);
}
int cardHeight() {
    return 2 * kPadding + titleBlockHeight() + 12 + kButtonH;
}

QRect deleteRect(const QRect& card, bool grid) {
    if (grid) {
        return QRect(card.right() + 1 - kPadding - kButtonW, card.bottom() + 1 - kPadding - kButtonH,
                     kButtonW, kButtonH);
    }
    return QRect(card.right() + 1 - kPadding - kButtonW, card.center().y() - kButtonH / 2, kButtonW,
                 kButtonH);
}
} // namespace WorkspaceSessionCards

int WorkspaceSessionDelegate::cardHeight(const QModelIndex&, int) const {
    return m_grid ? WorkspaceSessionCards::cardHeight() : WorkspaceSessionCards::rowHeight();
}

AdaptiveCardDelegate::Action WorkspaceSessionDelegate::actionAt(const QRect& card, const QModelIndex&,
                                                                const QPoint& pos) const {
    const QRect button = WorkspaceSessionCards::deleteRect(card, m_grid);
    if (button.contains(pos)) {
        return {QString::fromLatin1(WorkspaceSessionCards::kDeleteAction), button};
    }
    return {};
}

void WorkspaceSessionDelegate::paintCard(QPainter* p, const QRect& card, const QModelIndex& index,
                                         const std::optional<QPoint>& hover) const {
    using namespace WorkspaceSessionCards;
    const WorkspaceSessionRow* row = rowAt<WorkspaceSessionRow>(index);
    if (!row) {
        return;
    }
    drawCard(p, QRectF(card).adjusted(0.5, 0.5, -0.5, -1.5), m_grid ? 16 : 12, false);
    const QRect button = deleteRect(card, m_grid);
    drawDeleteButton(p, button, hover && button.contains(*hover));
    const QString created = SessionTexts::creationLabel(row->createdAt);
    const int caption2H = QFontMetrics(caption2Font()).height();

    if (m_grid) {
        const QColor statusColor =
            row->isOpen ? ThemeColors::success.current() : ThemeColors::textSecondary.current();
        const int top = card.top() + kPadding;
        const QRect capsule =
            drawCapsule(p, card.right() + 1 - kPadding, top + caption2H / 2 + 3,
                        row->isOpen ? QStringLiteral("Open") : QStringLiteral("Closed"), statusColor);
        drawTitleBlock(p, QPoint(card.left() + kPadding, top), capsule.left() - 8 - card.left() - kPadding,
                       *row);
        drawClockLabel(p, QPoint(card.left() + kPadding, button.center().y()), created,
                       button.left() - 8 - card.left() - kPadding);
    } else {
        const int centreY = card.center().y();
        drawDot(p, QPointF(card.left() + kPadding + 4, centreY + 0.5), row->isOpen);
        const int labelWidth = qMin(clockLabelWidth(created), card.width() / 3);
        const int labelLeft = button.left() - 12 - labelWidth;
        drawClockLabel(p, QPoint(labelLeft, centreY), created, labelWidth);
        const int textLeft = card.left() + kPadding + 8 + 12;
        const int blockH = row->agentName ? titleBlockHeight() : QFontMetrics(headlineFont()).height();
        drawTitleBlock(p, QPoint(textLeft, centreY - blockH / 2), labelLeft - 12 - textLeft, *row);
    }
}
