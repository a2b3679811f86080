/*
 * Supplies the small controls of the settings cards: a label, a segmented picker, a red button and
 * a row that opens a page. All of them take their colours from ThemeColors and refresh through
 * changeEvent when the palette or style changes. The label and the two controls with style sheets
 * set their colours on themselves, which can raise further change events, so each has a guard
 * against going round in circles. The row stores no colours in a style sheet and reads them
 * whenever it paints.
 */
#include "settings/SettingsWidgets.h"

#include "widgets/FocusFrame.h"
#include "widgets/IconTable.h"
#include "widgets/SegmentButton.h"
#include "widgets/ThemeManager.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionButton>

namespace {
QString css(const QColor& c) {
    return ThemeColors::rgba(c);
}

bool recolours(QEvent* event) {
    return event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange;
}
} // namespace

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, AdaptiveColor color, QWidget* parent)
    : QLabel(text, parent), m_color(std::move(color)) {
    setFont(font);
    // Plain text, so that markup characters in a text are shown as they are and not read as rich
    // text.
    setTextFormat(Qt::PlainText);
    applyColor();
}

void ThemedLabel::setColor(AdaptiveColor color) {
    m_color = std::move(color);
    applyColor();
}

void ThemedLabel::applyColor() {
    // setPalette sends a palette change straight back to changeEvent, which calls this method
    // again; the flag ends that inner call.
    if (m_applying) {
        return;
    }
    m_applying = true;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_color.current());
    p.setColor(QPalette::Text, m_color.current());
    setPalette(p);
    m_applying = false;
}

void ThemedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (recolours(event)) {
        applyColor();
    }
}

// The button ids are the indexes into m_options, and current(), option() and the chosen signal all
// translate through them. The options are therefore fixed once the picker is built.
SegmentedPicker::SegmentedPicker(const QString& label, const QStringList& options, QWidget* parent)
    : QWidget(parent), m_options(options) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto* title = new ThemedLabel(label, ThemeManager::bodyFont(), ThemeColors::textPrimary, this);
    title->setObjectName(QStringLiteral("pickerLabel"));
    row->addWidget(title);
    auto* segments = new QWidget(this);
    segments->setObjectName(QStringLiteral("segments"));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (int i = 0; i < options.size(); ++i) {
        auto* button = new SegmentButton(options[i], segments);
        button->setObjectName(QStringLiteral("segment:") + options[i]);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        // The style sheet selects on this property to shape the ends of the row. Three options
        // give first, middle and last; two give first and last.
        button->setProperty("segmentPosition", i == 0                    ? "first"
                                               : i == options.size() - 1 ? "last"
                                                                         : "middle");
        m_group->addButton(button, i);
        segmentRow->addWidget(button, 1);
    }
    row->addWidget(segments, 1);
    // idClicked comes from clicks only, not from setChecked, so setCurrent can show a stored value
    // without announcing it as the user's choice.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { emit chosen(m_options.value(id)); });
    // Last, since it finds the "segments" widget by name and that has to exist already.
    applyStyle();
}

// A text that is not among the options leaves the current segment checked.
void SegmentedPicker::setCurrent(const QString& option) {
    if (QPushButton* b = this->option(option)) {
        b->setChecked(true);
    }
}

// With nothing checked the id is -1, which lies outside the list, and the result is an empty
// string.
QString SegmentedPicker::current() const {
    return m_options.value(m_group->checkedId());
}

QPushButton* SegmentedPicker::option(const QString& text) const {
    const int index = static_cast<int>(m_options.indexOf(text));
    return index < 0 ? nullptr : static_cast<QPushButton*>(m_group->button(index));
}

void SegmentedPicker::applyStyle() {
    // A style sheet sends a palette change of its own: apply once per scheme.
    if (m_applied == ThemeColors::activeScheme()) {
        return;
    }
    // Noted before the sheet is set, so that a change event raised while setting it finds the
    // scheme already applied and stops above.
    m_applied = ThemeColors::activeScheme();
    const QColor border = ThemeColors::border.current();
    const QColor fill = ThemeColors::backgroundSecondary.current();
    const QColor text = ThemeColors::textPrimary.current();
    const QColor accent = ThemeColors::accent.current();
    const QColor onAccent = ThemeColors::onAccent();
    // Each segment drops its left border and leans on the right border of its neighbour, so the
    // line between two is 1 px wide and not 2; only the first draws its own left edge. The sheet
    // sits on the container and reaches the buttons inside, not the label beside them.
    findChild<QWidget*>(QStringLiteral("segments"))
        ->setStyleSheet(
            QStringLiteral(
                "QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-left: none;"
                " border-radius: 0px; padding: 5px 12px; }"
                "QPushButton[segmentPosition=\"first\"] { border-left: 1px solid %3;"
                " border-top-left-radius: 7px; border-bottom-left-radius: 7px; }"
                "QPushButton[segmentPosition=\"last\"] { border-top-right-radius: 7px;"
                " border-bottom-right-radius: 7px; }"
                "QPushButton:checked { background-color: %4; color: %5; }"
                // The segment with the keyboard focus: an accent frame and underlined text,
                // which stay visible on the chosen segment too.
                "QPushButton:focus { outline: none; border-color: %4; text-decoration: underline; }")
                .arg(css(fill), css(text), css(border), css(accent), css(onAccent)));
}

void SegmentedPicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (recolours(event)) {
        applyStyle();
    }
}

DangerButton::DangerButton(const QString& text, const QString& symbol, QWidget* parent)
    : QPushButton(text, parent), m_symbol(symbol) {
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(16, 16));
    applyStyle();
    // The style sheet's own focus mark is a faint dotted line on the red.
    FocusFrame::showOn(this, 6);
}

void DangerButton::applyStyle() {
    // A style sheet sends a palette change of its own: apply once per colour.
    const QColor danger = ThemeColors::error.current();
    if (danger == m_applied) {
        return;
    }
    // Set before the style sheet for the same reason as in the picker: the inner call must see the
    // new colour and return.
    m_applied = danger;
    setIcon(IconTable::icon(m_symbol, QColor(Qt::white)));
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: 1px solid %2;"
                                 " border-radius: 6px; padding: 6px 14px; }"
                                 "QPushButton:pressed { background-color: %2; }")
                      .arg(css(danger), css(danger.darker(120))));
}

void DangerButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyStyle();
    }
}

// The text is kept in m_text and not given to QPushButton, as paintEvent draws it. Assistive tools
// would find no text on the button, hence the accessible name.
NavigationRow::NavigationRow(const QString& symbol, AdaptiveColor iconColor, const QString& text,
                             bool chevron, QWidget* parent)
    : QPushButton(parent), m_symbol(symbol), m_iconColor(std::move(iconColor)), m_text(text),
      m_chevron(chevron) {
    setAccessibleName(text);
    setFlat(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setFont(ThemeManager::bodyFont());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Adds the icon column, its gap and room at the right to the text: a text 100 wide asks for 172.
// The height is at least 28, so a font 20 high gives 32 and one 14 high gives 28. The vertical
// policy is Fixed, which makes this the row's real height.
QSize NavigationRow::sizeHint() const {
    const QFontMetrics fm(font());
    return {24 + 8 + fm.horizontalAdvance(m_text) + 40, std::max(28, fm.height() + 12)};
}

// Draws the whole row without calling the base class, so hover, pressed, disabled and focused
// looks all have to be handled here.
void NavigationRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    if (enabled && (underMouse() || isDown())) {
        QColor hover = ThemeColors::textPrimary.current();
        // Pressed is twice as strong as hovered; a row that is both shows the pressed shade.
        hover.setAlphaF(isDown() ? 0.10f : 0.05f);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QColor iconColor = enabled ? m_iconColor.current() : ThemeColors::textTertiary.current();
    const QColor textColor =
        enabled ? ThemeColors::textPrimary.current() : ThemeColors::textTertiary.current();
    const int h = height();
    const QRectF iconRect(4, (h - 18) / 2.0, 18, 18);
    IconTable::paint(&p, iconRect, m_symbol, iconColor);
    p.setPen(textColor);
    p.setFont(font());
    // In a row 300 wide the text has from 36 to 276, and the chevron stands from 280 to 292, so
    // the two do not meet.
    p.drawText(QRect(4 + 24 + 8, 0, width() - 60, h), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    if (m_chevron) {
        IconTable::paint(&p, QRectF(width() - 20, (h - 12) / 2.0, 12, 12), QStringLiteral("chevron.right"),
                         ThemeColors::textSecondary.current());
    }
    // Flat and painted here: the keyboard's focus is drawn here too.
    if (hasFocus()) {
        FocusFrame::paint(&p, QRectF(rect()).adjusted(FocusFrame::kWidth / 2, FocusFrame::kWidth / 2,
                                                       -FocusFrame::kWidth / 2, -FocusFrame::kWidth / 2),
                          6);
    }
}

void NavigationRow::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (recolours(event)) {
        // A repaint is enough, as paintEvent asks for the current colours each time.
        update();
    }
}
