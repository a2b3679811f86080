#pragma once

// The keyboard's focus mark, one look for the painted lists and controls: a
// 2-pixel frame in the accent colour, drawn inside the given rectangle. On a
// ground filled with the accent (a chosen segment) the frame takes the colour
// that reads on the accent.

#include <QColor>
#include <QRectF>

class QPainter;

namespace FocusFrame {

constexpr qreal kWidth = 2;

void paint(QPainter* painter, const QRectF& rect, qreal radius);
void paint(QPainter* painter, const QRectF& rect, qreal radius, const QColor& color);

} // namespace FocusFrame
