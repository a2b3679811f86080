#include "settings/SettingsCard.h"

#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "settings/SettingsWidgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kCornerRadius = 16;
constexpr int kPadding = 16;
constexpr int kShadowOffset = 3;
constexpr int kShadowSpread = 6;
} // namespace

SettingsCard::SettingsCard(const QString& title, const QString& subtitle, const QString& icon,
                           QWidget* content, QWidget* parent)
    : QWidget(parent), m_title(title), m_subtitle(subtitle), m_icon(icon) {
    setObjectName(QStringLiteral("settingsCard:") + title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    m_column = new QVBoxLayout(this);
    // Room around the surface for the shadow, then the card's own padding.
    m_column->setContentsMargins(kShadowSpread + kPadding, kShadowSpread / 2 + kPadding,
                                 kShadowSpread + kPadding, kShadowSpread + kShadowOffset + kPadding);
    m_column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->setContentsMargins(0, 0, 0, 4);
    m_iconLabel = new QLabel(this);
    const int iconSize = QFontMetrics(ThemeManager::font(TextStyle::title2)).height();
    m_iconLabel->setFixedSize(iconSize, iconSize);
    header->addWidget(m_iconLabel, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Labels that take their colour again on every change of appearance
    // themselves: a colour the card set on them would outlive the change.
    m_titleLabel = new ThemedLabel(title, ThemeManager::headlineFont(), ThemeColors::textPrimary, this);
    m_titleLabel->setObjectName(QStringLiteral("settingsCardTitle"));
    texts->addWidget(m_titleLabel);
    m_subtitleLabel =
        new ThemedLabel(subtitle, ThemeManager::captionFont(), ThemeColors::textSecondary, this);
    m_subtitleLabel->setObjectName(QStringLiteral("settingsCardSubtitle"));
    m_subtitleLabel->setWordWrap(true);
    // Hidden only when empty: showing a label of a card not yet shown would style it now.
    if (subtitle.isEmpty()) {
        m_subtitleLabel->hide();
    }
    texts->addWidget(m_subtitleLabel);
    header->addLayout(texts, 1);
    m_column->addLayout(header);

    applyColors();
    setContent(content);
}

void SettingsCard::setSubtitle(const QString& subtitle) {
    m_subtitle = subtitle;
    m_subtitleLabel->setText(subtitle);
    m_subtitleLabel->setVisible(!subtitle.isEmpty());
}

void SettingsCard::setContent(QWidget* content) {
    if (m_content == content) {
        return;
    }
    if (m_content) {
        m_column->removeWidget(m_content);
        delete m_content;
    }
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_column->addWidget(m_content);
        // A card not yet shown shows it with itself; showing it now would
        // style it here and again in every parent the card moves into.
        if (isVisible()) {
            m_content->show();
        }
    }
}

void SettingsCard::applyColors() {
    const int iconSize = m_iconLabel->width();
    const qreal ratio = devicePixelRatioF();
    m_iconLabel->setPixmap(
        IconTable::icon(m_icon, ThemeColors::accent).pixmap(QSize(iconSize, iconSize), ratio));
}

void SettingsCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // The icon is redrawn once the change has settled (the application's
        // style sheet is applied after this event); the labels recolour themselves.
        QTimer::singleShot(0, this, &SettingsCard::applyColors);
    }
    QWidget::changeEvent(event);
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = QRectF(rect()).adjusted(kShadowSpread, kShadowSpread / 2.0, -kShadowSpread,
                                                   -(kShadowSpread + kShadowOffset));
    // A soft shadow: black at 5 % in all, spread over a few widening rings
    // below the surface.
    p.setPen(Qt::NoPen);
    // The surface is opaque and covers its inside whole: the rings are drawn
    // only where they can show, not seven times over the card's whole area.
    const QRect inside = surface.toAlignedRect();
    QRegion band(rect());
    band -= QRegion(inside.adjusted(1, kCornerRadius, -1, -kCornerRadius));
    band -= QRegion(inside.adjusted(kCornerRadius, 1, -kCornerRadius, -1));
    p.setClipRegion(band);
    for (int ring = kShadowSpread; ring >= 1; --ring) {
        QColor shade(0, 0, 0);
        shade.setAlphaF(0.05f / kShadowSpread * 1.6f);
        p.setBrush(shade);
        const QRectF r = surface.adjusted(-ring, -ring + kShadowOffset, ring, ring + kShadowOffset);
        p.drawRoundedRect(r, kCornerRadius + ring, kCornerRadius + ring);
    }
    p.setClipping(false);
    p.setBrush(ThemeColors::surface.current());
    p.drawRoundedRect(surface, kCornerRadius, kCornerRadius);
}
