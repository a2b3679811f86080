#include "diagnostics/DiagnosticsWidgets.h"

#include "widgets/IconTable.h"
#include "widgets/ThemeManager.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kPadding = 16; // the default padding

void roundedBox(QPainter& p, const QRect& rect, const QColor& fill, int radius, bool outlined) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(outlined ? QPen(ThemeColors::divider.current(), 1) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
}

void drawLine(QPainter& p, const QRect& rect, const QFont& font, const QColor& color, const QString& text) {
    p.setFont(font);
    p.setPen(color);
    // Not clipped to the line: some fonts draw "_" below their descent.
    p.drawText(rect, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip),
               QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
}

// The system font at 10 of the 13 units of body text, bold.
QFont badgeFont() {
    QFont font = QApplication::font();
    const double body = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(body * 10.0 / 13.0);
    font.setWeight(QFont::Bold);
    return font;
}
} // namespace

AdaptiveColor DiagnosticsWidgets::color(HealthTone tone) {
    switch (tone) {
    case HealthTone::accent:
        return ThemeColors::accent;
    case HealthTone::textSecondary:
        return ThemeColors::textSecondary;
    case HealthTone::danger:
        return ThemeColors::error;
    case HealthTone::warning:
        return ThemeColors::warning;
    }
    return ThemeColors::warning;
}

// --- ThemedText ------------------------------------------------------------------

ThemedText::ThemedText(const QFont& font, AdaptiveColor color, int maxLines, QWidget* parent)
    : QWidget(parent), m_font(font), m_color(color), m_maxLines(std::max(1, maxLines)) {
    QSizePolicy policy(m_maxLines > 1 ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
}

void ThemedText::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    updateGeometry();
    update();
}

void ThemedText::setColor(AdaptiveColor color) {
    m_color = color;
    update();
}

QSize ThemedText::sizeHint() const {
    const QFontMetrics fm(m_font);
    if (m_maxLines > 1) {
        return QSize(200, heightForWidth(200));
    }
    // Room below the descent: some fonts draw "_" past it.
    return QSize(fm.horizontalAdvance(m_text) + 1, fm.height() + 2);
}

QSize ThemedText::minimumSizeHint() const {
    const QFontMetrics fm(m_font);
    return QSize(m_maxLines > 1 ? 40 : std::min(fm.horizontalAdvance(m_text) + 1, fm.averageCharWidth() * 3),
                 m_maxLines > 1 ? heightForWidth(40) : fm.height() + 2);
}

int ThemedText::heightForWidth(int width) const {
    const QFontMetrics fm(m_font);
    const QRect bound = fm.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, m_text);
    // Rounded: a line's box can be a pixel taller than the line spacing.
    const int lines =
        std::clamp(int(std::lround(double(bound.height()) / std::max(1, fm.lineSpacing()))), 1, m_maxLines);
    return fm.lineSpacing() * (lines - 1) + fm.height();
}

void ThemedText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The scroll area's layouts ask no height for a width, so a wrapped text
    // sets its own height from the width it was given.
    if (m_maxLines > 1) {
        const int wanted = heightForWidth(width());
        if (wanted != height()) {
            setFixedHeight(wanted);
        }
    }
}

void ThemedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_maxLines == 1) {
        const int line = QFontMetrics(m_font).height();
        drawLine(p, QRect(0, (height() - line - 2) / 2, width(), line), m_font, m_color.current(), m_text);
        return;
    }
    // Whole lines only: what does not fit in the lines allowed is not drawn.
    p.setFont(m_font);
    p.setPen(m_color.current());
    p.setClipRect(rect());
    p.drawText(QRect(0, 0, width(), 100000), int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap), m_text);
}

// --- RoundedPanel ------------------------------------------------------------------

RoundedPanel::RoundedPanel(AdaptiveColor fill, int radius, bool outlined, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_radius(radius), m_outlined(outlined) {}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    roundedBox(p, rect(), m_fill.current(), m_radius, m_outlined);
}

// --- DividerLine ---------------------------------------------------------------------

DividerLine::DividerLine(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void DividerLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ThemeColors::divider.current());
}

// --- MetricTile ------------------------------------------------------------------------

MetricTile::MetricTile(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MetricTile::setContent(const MetricTileContent& content) {
    m_content = content;
    setObjectName(QStringLiteral("metricTile:") + content.title);
    setAccessibleName(DiagnosticsContent::tileAccessibleName(content));
    update();
}

QSize MetricTile::sizeHint() const {
    const int h = kPadding + QFontMetrics(ThemeManager::font(TextStyle::caption)).height() + 5 +
                  QFontMetrics(ThemeManager::font(TextStyle::title3, QFont::Bold)).height() + kPadding;
    return QSize(150, h);
}

void MetricTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    roundedBox(p, rect(), ThemeColors::background.current(), 8, true);
    const QFont caption = ThemeManager::font(TextStyle::caption);
    const QFont value = ThemeManager::font(TextStyle::title3, QFont::Bold);
    const int captionHeight = QFontMetrics(caption).height();
    const QRect inner = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    drawLine(p, QRect(inner.left(), inner.top(), inner.width(), captionHeight), caption,
             ThemeColors::textSecondary.current(), m_content.title);
    drawLine(
        p, QRect(inner.left(), inner.top() + captionHeight + 5, inner.width(), QFontMetrics(value).height()),
        value, ThemeColors::textPrimary.current(), m_content.value);
}

// --- CategoryBadge -------------------------------------------------------------------------

CategoryBadge::CategoryBadge(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize CategoryBadge::sizeHint() const {
    const QFontMetrics fm(badgeFont());
    return QSize(std::max(60, fm.horizontalAdvance(m_text) + 12 + 1), fm.height() + 6);
}

void CategoryBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFont font = badgeFont();
    const QFontMetrics fm(font);
    // The badge hugs its text at the leading edge of the width it holds.
    const QRect badge(0, 0, fm.horizontalAdvance(m_text) + 12 + 1, fm.height() + 6);
    roundedBox(p, badge, ThemeColors::accent.withOpacity(0.2).current(), 4, false);
    p.setFont(font);
    p.setPen(ThemeColors::accent.current());
    p.drawText(badge, int(Qt::AlignCenter), m_text);
}

// --- AuditLogRow ------------------------------------------------------------------------------

AuditLogRow::AuditLogRow(const AuditRowContent& content, QWidget* parent)
    : QWidget(parent), m_content(content) {
    setObjectName(QStringLiteral("auditRow:") + content.id);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(15);
    auto* badge = new CategoryBadge(content.badge, this);
    badge->setObjectName(QStringLiteral("badge"));
    row->addWidget(badge, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    auto* firstLine = new QHBoxLayout();
    firstLine->setSpacing(8);
    auto* action =
        new ThemedText(ThemeManager::font(TextStyle::subheadline, QFont::Bold), ThemeColors::textPrimary);
    action->setObjectName(QStringLiteral("action"));
    action->setText(content.action);
    action->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* time = new ThemedText(ThemeManager::font(TextStyle::caption2), ThemeColors::textSecondary);
    time->setObjectName(QStringLiteral("time"));
    time->setText(content.time);
    time->setMinimumWidth(time->sizeHint().width());
    time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    firstLine->addWidget(action, 1);
    firstLine->addWidget(time, 0, Qt::AlignVCenter);
    column->addLayout(firstLine);
    if (content.summary) {
        auto* summary = new ThemedText(ThemeManager::font(TextStyle::caption), ThemeColors::textSecondary, 2);
        summary->setObjectName(QStringLiteral("summary"));
        summary->setText(*content.summary);
        column->addWidget(summary);
    }
    auto* traceLine = new QHBoxLayout();
    traceLine->setSpacing(4);
    auto* label =
        new ThemedText(ThemeManager::font(TextStyle::caption2), ThemeColors::textSecondary.withOpacity(0.7));
    label->setText(DiagnosticsContent::traceLabel);
    auto* trace = new ThemedText(ThemeManager::font(TextStyle::caption2, QFont::Normal, true),
                                 ThemeColors::textSecondary);
    trace->setObjectName(QStringLiteral("trace"));
    trace->setText(content.trace);
    traceLine->addWidget(label);
    traceLine->addWidget(trace);
    traceLine->addStretch(1);
    column->addLayout(traceLine);
    // Any height the row is given beyond its texts goes below them.
    column->addStretch(1);
    row->addLayout(column, 1);
}

// --- HealthStatusCard ------------------------------------------------------------------------

HealthStatusCard::HealthStatusCard(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HealthStatusCard::setContent(const HealthCardContent& content) {
    if (content == m_content) {
        return;
    }
    m_content = content;
    setObjectName(QStringLiteral("healthCard:") + content.title);
    setAccessibleName(SystemHealthContent::cardAccessibleName(content));
    update();
}

QSize HealthStatusCard::sizeHint() const {
    const int text = QFontMetrics(ThemeManager::font(TextStyle::caption)).height() + 4 +
                     QFontMetrics(ThemeManager::font(TextStyle::subheadline, QFont::Bold)).height();
    return QSize(250, kPadding + std::max(text, 30) + kPadding);
}

void HealthStatusCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    roundedBox(p, rect(), ThemeColors::background.current(), 8, true);
    const QColor tone = DiagnosticsWidgets::color(SystemHealthContent::statusTone(m_content.value)).current();
    const QRect inner = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const int iconSide = 22;
    IconTable::paint(
        &p,
        QRectF(inner.left() + (30 - iconSide) / 2.0, inner.center().y() - iconSide / 2.0, iconSide, iconSide),
        m_content.icon, tone);
    const QFont caption = ThemeManager::font(TextStyle::caption);
    const QFont value = ThemeManager::font(TextStyle::subheadline, QFont::Bold);
    const int captionHeight = QFontMetrics(caption).height();
    const int valueHeight = QFontMetrics(value).height();
    const int top = inner.center().y() - (captionHeight + 4 + valueHeight) / 2;
    const int left = inner.left() + 30 + 12;
    drawLine(p, QRect(left, top, inner.right() - left, captionHeight), caption,
             ThemeColors::textSecondary.current(), m_content.title);
    drawLine(p, QRect(left, top + captionHeight + 4, inner.right() - left, valueHeight), value, tone,
             m_content.value);
}

// --- DiagnosticTabButton -----------------------------------------------------------------------

DiagnosticTabButton::DiagnosticTabButton(DiagnosticTab tab, QWidget* parent)
    : QAbstractButton(parent), m_tab(tab) {
    setText(SystemHealthContent::tabTitle(tab));
    setObjectName(QStringLiteral("tab:") + text());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

void DiagnosticTabButton::setSelected(bool selected) {
    m_selected = selected;
    update();
}

QSize DiagnosticTabButton::sizeHint() const {
    const QFontMetrics fm(ThemeManager::font(TextStyle::subheadline, QFont::Bold));
    return QSize(fm.horizontalAdvance(text()) + 24, fm.height() + 16);
}

void DiagnosticTabButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const QList<DiagnosticTabButton*> tabs =
            parentWidget()->findChildren<DiagnosticTabButton*>(Qt::FindDirectChildrenOnly);
        const qsizetype next = tabs.indexOf(this) + (event->key() == Qt::Key_Down ? 1 : -1);
        if (next >= 0 && next < tabs.size()) {
            tabs[next]->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void DiagnosticTabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_selected) {
        roundedBox(p, rect(), ThemeColors::accent.withOpacity(0.1).current(), 8, false);
    }
    const QFont font = ThemeManager::font(TextStyle::subheadline, m_selected ? QFont::Bold : QFont::Normal);
    const QColor color = m_selected ? ThemeColors::accent.current() : ThemeColors::textSecondary.current();
    drawLine(p, rect().adjusted(12, 8, -12, -8), font, color, text());
    if (hasFocus()) {
        p.setPen(QPen(ThemeColors::accent.current(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
}
