#include "workflows/WorkflowConnectionView.h"

#include "workflows/WorkflowCanvasColors.h"
#include "workflows/WorkflowCanvasGeometry.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr double kLineWidth = 3.0;

// The arrowhead over the end of the curve; private to the edge.
void paintArrowHead(QPainter& painter, QPointF point, const QColor& color) {
    const auto corners = canvasgeometry::arrowHead(point);
    QPainterPath triangle;
    triangle.moveTo(corners[0]);
    triangle.lineTo(corners[1]);
    triangle.lineTo(corners[2]);
    triangle.closeSubpath();
    painter.fillPath(triangle, color);
}
} // namespace

WorkflowConnectionView::WorkflowConnectionView(QPointF startPoint, QPointF endPoint, QGraphicsItem* parent)
    : QGraphicsItem(parent), m_startPoint(startPoint), m_endPoint(endPoint) {
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void WorkflowConnectionView::setPoints(QPointF startPoint, QPointF endPoint) {
    if (startPoint == m_startPoint && endPoint == m_endPoint) {
        return;
    }
    prepareGeometryChange();
    m_startPoint = startPoint;
    m_endPoint = endPoint;
}

void WorkflowConnectionView::setFrameWidth(double width) {
    if (width != m_frameWidth) {
        m_frameWidth = width;
        update();
    }
}

QRectF WorkflowConnectionView::boundingRect() const {
    const auto curve = canvasgeometry::edgeCurve(m_startPoint, m_endPoint);
    // A cubic lies within the hull of its control points.
    QRectF box = QRectF(curve.start, curve.end).normalized();
    box |= QRectF(curve.control1, curve.control2).normalized();
    // Room for the pen and the arrowhead (8 left, 2 right, 6 up and down).
    return box.adjusted(-10, -8, 4, 8);
}

void WorkflowConnectionView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const auto curve = canvasgeometry::edgeCurve(m_startPoint, m_endPoint);
    QPainterPath path(curve.start);
    path.cubicTo(curve.control1, curve.control2, curve.end);

    const QColor cyan = workflowcolors::cyan().current();
    QColor faded = cyan;
    faded.setAlphaF(0.6F);
    QLinearGradient gradient(QPointF(0, 0), QPointF(std::max(m_frameWidth, 1.0), 0));
    gradient.setColorAt(0, faded);
    gradient.setColorAt(1, cyan);
    QPen pen(QBrush(gradient), kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);

    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
    painter->setPen(Qt::NoPen);
    paintArrowHead(*painter, m_endPoint, cyan);
}
