#include "widgets/FocusFrame.h"

#include "widgets/ThemeColors.h"

#include <QPainter>

namespace FocusFrame {

void paint(QPainter* painter, const QRectF& rect, qreal radius) {
    paint(painter, rect, radius, ThemeColors::accent.current());
}

void paint(QPainter* painter, const QRectF& rect, qreal radius, const QColor& color) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, kWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(rect, radius, radius);
    painter->restore();
}

} // namespace FocusFrame
