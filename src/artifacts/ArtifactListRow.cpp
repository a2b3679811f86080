#include "artifacts/ArtifactListRow.h"

#include "widgets/IconTable.h"
#include "widgets/ThemeManager.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
constexpr int kPadding = 12;
constexpr int kTile = 40;
constexpr int kSpacing = 12;
constexpr int kLineGap = 4;

QFont titleFont() {
    return ThemeManager::font(TextStyle::subheadline, QFont::Medium, true);
}
QFont metaFont() {
    return ThemeManager::font(TextStyle::caption2, QFont::Normal, true);
}
QFont ageFont() {
    return ThemeManager::font(TextStyle::caption);
}

int metaLineHeight() {
    // The language label sits on a 2-unit pad above and below.
    return std::max(QFontMetrics(metaFont()).height() + 4, QFontMetrics(ageFont()).height());
}
} // namespace

int ArtifactListRow::heightFor(bool pathLine) {
    int text = QFontMetrics(titleFont()).height() + kLineGap + metaLineHeight();
    if (pathLine) {
        text += kLineGap + QFontMetrics(metaFont()).height();
    }
    return std::max(kTile, text) + 2 * kPadding;
}

void ArtifactListRow::paint(QPainter* p, const QRect& card) const {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF cardF = QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5);
    // A soft shadow 3 below, then the card with its border inside the edge.
    QPainterPath shadow;
    shadow.addRoundedRect(cardF.translated(0, 3), 12, 12);
    p->fillPath(shadow, ThemeColors::textPrimary.withOpacity(0.05).current());
    QPainterPath shape;
    shape.addRoundedRect(cardF, 12, 12);
    p->fillPath(shape, ThemeColors::surface.current());
    p->setPen(QPen(ThemeColors::divider.current(), 1));
    p->drawPath(shape);

    const QColor kind = m_content.color.current();
    const QColor tertiary = ThemeColors::textTertiary.current();
    const QRect inner = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QRect tile(inner.left(), inner.center().y() - kTile / 2 + 1, kTile, kTile);
    QPainterPath tileShape;
    tileShape.addRoundedRect(tile, 8, 8);
    QColor tileFill = kind;
    tileFill.setAlphaF(0.12f);
    p->fillPath(tileShape, tileFill);
    IconTable::paint(p, QRectF(tile).adjusted(10, 10, -10, -10), m_content.symbol, kind);

    const int chevron = 10;
    const QRect chevronRect(inner.right() - chevron + 1, inner.center().y() - chevron / 2, chevron, chevron);
    IconTable::paint(p, chevronRect, QStringLiteral("chevron.right"), tertiary);

    const int textLeft = tile.right() + 1 + kSpacing;
    const int textWidth = std::max(0, chevronRect.left() - kSpacing - textLeft);
    const QFont title = titleFont();
    const QFont meta = metaFont();
    const QFont age = ageFont();
    const QFontMetrics tm(title);
    const QFontMetrics mm(meta);
    const QFontMetrics am(age);
    int textHeight = tm.height() + kLineGap + metaLineHeight();
    if (m_content.pathLine) {
        textHeight += kLineGap + mm.height();
    }
    int y = inner.center().y() - textHeight / 2 + 1;

    p->setFont(title);
    p->setPen(ThemeColors::textPrimary.current());
    // Not clipped to its line: a monospaced underscore may sit below the
    // font's descent, and cut off it reads as a space.
    p->drawText(QRect(textLeft, y, textWidth, tm.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                tm.elidedText(m_content.title, Qt::ElideRight, textWidth));
    y += tm.height() + kLineGap;

    // The metadata line is not cut; what runs past the card is clipped.
    const QRect line(textLeft, y, textWidth, metaLineHeight());
    p->setClipRect(QRect(textLeft, card.top(), textWidth, card.height()));
    int x = textLeft;
    const auto drawPart = [&](const QString& text, const QFont& font, const QColor& color) {
        const QFontMetrics fm(font);
        p->setFont(font);
        p->setPen(color);
        p->drawText(QRect(x, line.top(), fm.horizontalAdvance(text) + 1, line.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, text);
        x += fm.horizontalAdvance(text) + 8;
    };
    drawPart(m_content.kindLabel, meta, kind);
    if (m_content.language) {
        const QColor accent = ThemeColors::accent.current();
        QColor pill = accent;
        pill.setAlphaF(0.10f);
        const int w = mm.horizontalAdvance(*m_content.language) + 12;
        const QRect pillRect(x, line.center().y() - (mm.height() + 4) / 2 + 1, w, mm.height() + 4);
        QPainterPath pillShape;
        pillShape.addRoundedRect(pillRect, 4, 4);
        p->fillPath(pillShape, pill);
        p->setFont(meta);
        p->setPen(accent);
        p->drawText(pillRect, Qt::AlignCenter, *m_content.language);
        x += w + 8;
    }
    if (m_content.sizeText) {
        drawPart(*m_content.sizeText, meta, tertiary);
    }
    drawPart(m_content.age, age, tertiary);
    p->setClipping(false);
    y += line.height();

    if (m_content.pathLine) {
        y += kLineGap;
        p->setFont(meta);
        p->setPen(tertiary);
        p->drawText(QRect(textLeft, y, textWidth, mm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                    mm.elidedText(*m_content.pathLine, Qt::ElideMiddle, textWidth));
    }
    p->restore();
}
