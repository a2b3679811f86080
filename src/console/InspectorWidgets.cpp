#include "console/InspectorWidgets.h"

#include "widgets/ThemeManager.h"
#include "console/ConsoleColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kMarkerColumn = 16;
constexpr int kMarkerDiameter = 8;
constexpr int kMarkerTop = 6;
constexpr int kLineWidth = 2;

// A circle with an arrow through it, pointing right or left.
class ArrowCircleIcon : public QWidget {
public:
    ArrowCircleIcon(bool right, int size, QWidget* parent) : QWidget(parent), m_right(right) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = palette().color(QPalette::Disabled, QPalette::WindowText);
        const qreal s = width();
        p.setPen(QPen(colour, std::max(1.0, s / 12)));
        p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
        const qreal y = s / 2;
        const qreal from = m_right ? s * 0.28 : s * 0.72;
        const qreal to = m_right ? s * 0.72 : s * 0.28;
        const qreal head = m_right ? -s * 0.18 : s * 0.18;
        p.drawLine(QPointF(from, y), QPointF(to, y));
        p.drawLine(QPointF(to, y), QPointF(to + head, y - s * 0.18));
        p.drawLine(QPointF(to, y), QPointF(to + head, y + s * 0.18));
    }

private:
    bool m_right;
};

} // namespace

TelemetryBox::TelemetryBox(const QString& title, const QString& value, const QString& icon, QWidget* parent)
    : QWidget(parent), m_icon(icon) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    auto* header = new QHBoxLayout();
    const QFont caption = ThemeManager::font(TextStyle::caption);
    header->addWidget(new ArrowCircleIcon(icon == QStringLiteral("arrow.right.circle"),
                                          QFontMetrics(caption).height(), this),
                      0, Qt::AlignVCenter);
    m_title = new QLabel(title, this);
    m_title->setFont(caption);
    ThemeManager::setTextRole(m_title, "secondary");
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    column->addLayout(header);
    m_value = new QLabel(value, this);
    m_value->setTextFormat(Qt::PlainText);
    m_value->setFont(ThemeManager::font(TextStyle::body, QFont::Bold, true));
    ThemeManager::setTextRole(m_value, "primary");
    column->addWidget(m_value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TelemetryBox::setValue(const QString& value) {
    m_value->setText(value);
}

QString TelemetryBox::title() const {
    return m_title->text();
}

QString TelemetryBox::value() const {
    return m_value->text();
}

namespace {
void paintOutlined(QWidget* widget, int radius) {
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, ConsoleColors::background().current());
    p.setPen(QPen(ConsoleColors::border().current(), 1));
    p.drawPath(path);
}
} // namespace

void TelemetryBox::paintEvent(QPaintEvent*) {
    paintOutlined(this, 10);
}

void OutlinedRow::paintEvent(QPaintEvent*) {
    paintOutlined(this, m_radius);
}

namespace {
constexpr int kTextLeft = kMarkerColumn + 12; // the marker column, then a gap
constexpr int kTextRight = 12;
constexpr int kPartSpacing = 4;
constexpr int kRowBottom = 20;
constexpr int kBadgePadX = 6;
constexpr int kBadgePadY = 2;
constexpr int kCommandPad = 6;
constexpr int kBoxRadius = 4;

// The height one line of `font` takes on screen. An underscore lies below the
// font's descent in some fonts and sizes (DejaVu Sans at small sizes), and
// text drawn into a rectangle is cut at its edge: "run_shell" would read
// "run shell".
int lineHeight(const QFont& font) {
    const QFontMetrics fm(font);
    return std::max(fm.height(), fm.ascent() + fm.tightBoundingRect(QStringLiteral("_")).bottom() + 1);
}

// Text is drawn from the top of its line (the baseline at the ascent) and
// never cut: a glyph lower still draws into the space below.
constexpr int kLineFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
} // namespace

TimelineRowDelegate::TimelineRowDelegate(QListView* view)
    : QStyledItemDelegate(view), m_view(view),
      m_firstLineFont(ThemeManager::font(TextStyle::subheadline, QFont::Bold)),
      m_badgeFont(ThemeManager::font(TextStyle::caption)), m_commandFont(ThemeManager::monoFont()) {
    m_commandFont.setPointSizeF(10);
    m_firstLineHeight = lineHeight(m_firstLineFont);
    m_badgeLineHeight = lineHeight(m_badgeFont);
    // Rows only append; a reset or a removal starts the heights over.
    if (QAbstractItemModel* model = view->model()) {
        auto forget = [this] { m_heights.clear(); };
        connect(model, &QAbstractItemModel::modelReset, this, forget);
        connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
    }
}

int TimelineRowDelegate::rowWidth() const {
    return std::max(1, m_view->viewport()->width());
}

TimelineRowDelegate::Geometry TimelineRowDelegate::geometry(const TimelineRowText& text, int width) const {
    Geometry g;
    const int available = std::max(1, width - kTextLeft - kTextRight);
    int y = 0;
    auto next = [&](int height) {
        if (y > 0) {
            y += kPartSpacing;
        }
        const int top = y;
        y += height;
        return top;
    };
    if (!text.firstLine.isEmpty()) {
        const int h = m_firstLineHeight;
        g.firstLine = QRect(kTextLeft, next(h), available, h);
    }
    if (text.riskBadge) {
        const auto textWidth =
            static_cast<int>(std::ceil(QFontMetricsF(m_badgeFont).horizontalAdvance(*text.riskBadge)));
        const int w = std::min(available, textWidth + 1 + 2 * kBadgePadX);
        const int h = m_badgeLineHeight + 2 * kBadgePadY;
        g.badge = QRect(kTextLeft, next(h), w, h);
    }
    if (text.commandBox) {
        const QFontMetrics fm(m_commandFont);
        const int textWidth = std::max(1, available - 2 * kCommandPad);
        // An empty command still shows its box, one line high.
        const QRect bounds = text.commandBox->isEmpty() ? QRect(0, 0, 0, fm.height())
                                                        : fm.boundingRect(QRect(0, 0, textWidth, 1 << 20),
                                                                          Qt::TextWordWrap, *text.commandBox);
        const int w = std::min(textWidth, bounds.width());
        const int h = std::max(fm.height(), bounds.height());
        g.command = QRect(kTextLeft, next(h + 2 * kCommandPad), w + 2 * kCommandPad, h + 2 * kCommandPad);
        g.commandText = g.command.adjusted(kCommandPad, kCommandPad, -kCommandPad, -kCommandPad);
    }
    g.height = y + kRowBottom;
    return g;
}

QSize TimelineRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = qobject_cast<const InspectorTimelineModel*>(index.model());
    if (!model) {
        return {};
    }
    const int width = rowWidth();
    if (width != m_heightsWidth) {
        m_heights.clear();
        m_heightsWidth = width;
    }
    const auto row = static_cast<std::size_t>(index.row());
    if (m_heights.size() < static_cast<std::size_t>(model->rowCount())) {
        m_heights.resize(static_cast<std::size_t>(model->rowCount()), 0);
    }
    if (m_heights[row] == 0) {
        m_heights[row] = geometry(model->rowText(index.row()), width).height;
    }
    return {width, m_heights[row]};
}

void TimelineRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto* model = qobject_cast<const InspectorTimelineModel*>(index.model());
    if (!model) {
        return;
    }
    const TimelineRowText& text = model->rowText(index.row());
    const QRect r = option.rect;
    const Geometry g = geometry(text, r.width());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(r.topLeft());

    const qreal centre = kMarkerColumn / 2.0;
    painter->setPen(Qt::NoPen);
    painter->setBrush(ConsoleColors::accent().current());
    painter->drawEllipse(
        QRectF(centre - kMarkerDiameter / 2.0, kMarkerTop, kMarkerDiameter, kMarkerDiameter));
    if (!index.data(InspectorTimelineModel::IsLastRole).toBool()) {
        // The line runs from under the marker to the row's bottom, meeting the next row's marker.
        const qreal top = kMarkerTop + kMarkerDiameter;
        painter->fillRect(QRectF(centre - kLineWidth / 2.0, top, kLineWidth, r.height() - top),
                          ConsoleColors::border().current());
    }
    if (!g.firstLine.isEmpty()) {
        painter->setFont(m_firstLineFont);
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        const QString line =
            QFontMetrics(m_firstLineFont).elidedText(text.firstLine, Qt::ElideRight, g.firstLine.width());
        painter->drawText(g.firstLine, kLineFlags, line);
    }
    if (!g.badge.isEmpty()) {
        // A read-only class is no warning.
        const AdaptiveColor& tone =
            text.riskIsSafe ? ConsoleColors::textSecondary() : ConsoleColors::warning();
        QPainterPath box;
        box.addRoundedRect(QRectF(g.badge), kBoxRadius, kBoxRadius);
        painter->fillPath(box, ConsoleColors::withAlpha(tone, 0.2));
        painter->setFont(m_badgeFont);
        painter->setPen(tone.current());
        const QRect inner = g.badge.adjusted(kBadgePadX, kBadgePadY, -kBadgePadX, -kBadgePadY);
        painter->drawText(
            inner, kLineFlags,
            QFontMetrics(m_badgeFont).elidedText(*text.riskBadge, Qt::ElideRight, inner.width()));
    }
    if (!g.command.isEmpty()) {
        QPainterPath box;
        box.addRoundedRect(QRectF(g.command), kBoxRadius, kBoxRadius);
        painter->fillPath(box, ConsoleColors::cardBackground().current());
        painter->setFont(m_commandFont);
        painter->setPen(ConsoleColors::textSecondary().current());
        painter->drawText(g.commandText, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip,
                          *text.commandBox);
    }
    if (option.state & QStyle::State_HasFocus) {
        // The keyboard's current row, while the list has the focus.
        painter->setPen(QPen(ConsoleColors::accent().current(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(0.5, 0.5, r.width() - 1, r.height() - kRowBottom / 2.0), kBoxRadius,
                                 kBoxRadius);
    }
    painter->restore();
}

DocumentIcon::DocumentIcon(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
}

void DocumentIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = width();
    p.setPen(QPen(ConsoleColors::accent().current(), std::max(1.0, s / 14)));
    const qreal l = s * 0.2, r = s * 0.8, t = s * 0.08, b = s * 0.92, fold = s * 0.2;
    QPainterPath page;
    page.moveTo(l, t);
    page.lineTo(r - fold, t);
    page.lineTo(r, t + fold);
    page.lineTo(r, b);
    page.lineTo(l, b);
    page.closeSubpath();
    p.drawPath(page);
    for (int i = 0; i < 3; ++i) {
        const qreal y = s * (0.42 + 0.16 * i);
        p.drawLine(QPointF(l + s * 0.12, y), QPointF(r - s * 0.12, y));
    }
}
