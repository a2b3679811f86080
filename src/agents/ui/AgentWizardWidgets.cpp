#include "agents/ui/AgentWizardWidgets.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace AgentWizardWidgets {

QLabel* label(const QString& text, const QFont& font, const char* role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    ThemeManager::setTextRole(l, role);
    return l;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setProperty("themeDivider", true);
    line->setAttribute(Qt::WA_StyledBackground, true);
    return line;
}

} // namespace AgentWizardWidgets

FramedBox::FramedBox(QWidget* parent, int radius) : QFrame(parent), m_radius(radius) {
    setFrameShape(QFrame::NoFrame);
}

void FramedBox::setColors(const AdaptiveColor& fill, const AdaptiveColor& outline) {
    m_fill = fill;
    m_outline = outline;
    update();
}

void FramedBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, m_radius, m_radius);
    p.fillPath(path, m_fill.current());
    p.setPen(QPen(m_outline.current(), 1));
    p.drawPath(path);
}

FramedLineEdit::FramedLineEdit(const QString& placeholder, const QFont& font, int inset, QWidget* parent)
    : FramedBox(parent), m_edit(new QLineEdit(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setFont(font);
    m_edit->setAttribute(Qt::WA_TranslucentBackground);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    layout->addWidget(m_edit);
}

void FramedLineEdit::setTextIfChanged(const QString& text) {
    if (m_edit->text() != text) {
        m_edit->setText(text);
    }
}

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    return {38, 22};
}

void ToggleSwitch::setCheckedQuietly(bool on) {
    const QSignalBlocker block(this);
    setChecked(on);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = r.height() / 2;
    QColor track = isChecked() ? ThemeColors::accent.current() : ThemeColors::border.current();
    if (!isEnabled()) {
        track.setAlphaF(0.4);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(r, radius, radius);
    const qreal knob = r.height() - 4;
    const qreal x = isChecked() ? r.right() - 2 - knob : r.left() + 2;
    QColor knobColor(Qt::white);
    if (!isEnabled()) {
        knobColor.setAlphaF(0.7);
    }
    p.setBrush(knobColor);
    p.drawEllipse(QRectF(x, r.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ThemeColors::accent.withOpacity(0.5).current(), 1.5));
        p.drawRoundedRect(r, radius, radius);
    }
}

LinkButton::LinkButton(const QString& text, const QFont& font, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 8, fm.height() + 6};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor color = ThemeColors::accent.current();
    if (isDown()) {
        color = color.darker(120);
    }
    p.setPen(color);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        p.setPen(QPen(ThemeColors::accent.withOpacity(0.5).current(), 1));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

SwitchRow::SwitchRow(const QString& title, const QFont& titleFont, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_column = new QVBoxLayout();
    m_column->setSpacing(4);
    m_title = AgentWizardWidgets::label(title, titleFont, "primary");
    m_column->addWidget(m_title);
    row->addLayout(m_column, 1);
    m_switch = new ToggleSwitch(this);
    m_switch->setAccessibleName(title);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
}

QLabel* SwitchRow::addLine(const QString& text, const QFont& font, const char* role) {
    QLabel* line = AgentWizardWidgets::label(text, font, role);
    m_column->addWidget(line);
    return line;
}
