#include "workflows/WorkflowConnectionView.h"

#include "workflows/WorkflowCanvasColors.h"
#include "workflows/WorkflowCanvasGeometry.h"

#include <QImage>
#include <QLineF>
#include <QPolygonF>
#include <QVector>

#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QSizeF>
#include <cmath>

namespace {
constexpr double kLineWidth = 3.0;
constexpr double kLeadingOpacity = 0.6;
} // namespace

QPainterPath WorkflowConnectionView::curve() const {
    const auto c = canvasgeometry::edgeCurve(m_startPoint, m_endPoint);
    QPainterPath path(c.start);
    path.cubicTo(c.control1, c.control2, c.end);
    return path;
}

QPainterPath WorkflowConnectionView::arrowHead() const {
    const auto corners = canvasgeometry::arrowHead(m_endPoint);
    QPainterPath triangle;
    triangle.moveTo(corners[0]);
    triangle.lineTo(corners[1]);
    triangle.lineTo(corners[2]);
    triangle.closeSubpath();
    return triangle;
}

QRectF WorkflowConnectionView::bounds() const {
    const auto c = canvasgeometry::edgeCurve(m_startPoint, m_endPoint);
    // A cubic lies within the hull of its control points.
    QRectF box = QRectF(c.start, c.end).normalized();
    box |= QRectF(c.control1, c.control2).normalized();
    // Room for the pen and the arrowhead (8 left, 2 right, 6 up and down).
    return box.adjusted(-10, -8, 4, 8);
}

void WorkflowConnectionView::paintAll(QPainter* painter, QSizeF surface,
                                      const std::vector<WorkflowConnectionView>& connections,
                                      const std::optional<WorkflowConnectionView>& draft, double frameWidth) {
    if (connections.empty() && !draft) {
        return;
    }
    const QColor cyan = workflowcolors::cyan().current();
    // The curves go opaque into a layer of the surface's size, which a mask
    // then fades from 60 % at the frame's leading edge to opaque at its
    // trailing edge: one blend for all curves instead of one per curve,
    // which with hundreds of translucent strokes costs tens of
    // milliseconds a frame.
    const qreal ratio = painter->device()->devicePixelRatioF();
    QImage layer((surface * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    const QTransform toDevice = painter->worldTransform();
    {
        QPainter curves(&layer);
        curves.setRenderHint(QPainter::Antialiasing, true);
        // Flattened on the device and drawn as separate segments with square
        // caps: the raster engine's fast line path, several times quicker
        // than stroking the curves (a square cap overlaps the next segment,
        // so the joints stay closed).
        const double scale = std::sqrt(std::abs(toDevice.determinant()));
        QPen pen(cyan, kLineWidth * scale, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        curves.setPen(pen);
        // Curves wholly outside the surface are left out.
        const QRectF visible =
            toDevice.inverted().mapRect(QRectF(QPointF(0, 0), surface)).adjusted(-4, -4, 4, 4);
        QVector<QLineF> segments;
        const auto add = [&](const WorkflowConnectionView& connection) {
            for (const QPolygonF& polygon : connection.curve().toSubpathPolygons(toDevice)) {
                for (qsizetype i = 1; i < polygon.size(); ++i) {
                    segments.append(QLineF(polygon[i - 1], polygon[i]));
                }
            }
        };
        for (const WorkflowConnectionView& connection : connections) {
            if (connection.bounds().intersects(visible)) {
                add(connection);
            }
        }
        if (draft) {
            add(*draft);
        }
        curves.drawLines(segments);
        curves.resetTransform();
        QLinearGradient fade(toDevice.map(QPointF(0, 0)),
                             toDevice.map(QPointF(std::max(frameWidth, 1.0), 0)));
        QColor leading(0, 0, 0);
        leading.setAlphaF(float(kLeadingOpacity));
        fade.setColorAt(0, leading);
        fade.setColorAt(1, QColor(0, 0, 0));
        curves.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        curves.fillRect(QRectF(QPointF(0, 0), surface), fade);
    }
    painter->save();
    painter->resetTransform();
    painter->drawImage(QPointF(0, 0), layer);
    painter->restore();

    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    for (const WorkflowConnectionView& connection : connections) {
        painter->fillPath(connection.arrowHead(), cyan);
    }
    if (draft) {
        painter->fillPath(draft->arrowHead(), cyan);
    }
}
