#pragma once

// The keyboard's focus mark, one look for the painted lists and controls: a
// 2-pixel frame in the accent colour, drawn inside the given rectangle. On a
// ground filled with the accent (a chosen segment) the frame takes the colour
// that reads on the accent.

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

namespace FocusFrame {

constexpr qreal kWidth = 2;

void paint(QPainter* painter, const QRectF& rect, qreal radius);
void paint(QPainter* painter, const QRectF& rect, qreal radius, const QColor& color);

// Draws the frame over `widget` (an icon button, a row of controls) after
// its own painting while it has the keyboard focus: styles and style sheets
// that clear a button's frame show no focus of their own.
void showOn(QWidget* widget, qreal radius = 4);

} // namespace FocusFrame
