#include "workflows/WorkflowCanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace canvasgeometry {

Placement placement(QSizeF canvas, double zoom, QSizeF pan) {
    const double cx = canvas.width() / 2;
    const double cy = canvas.height() / 2;
    return {zoom, QPointF(cx - zoom * cx + pan.width(), cy - zoom * cy + pan.height())};
}

QPointF gridShift(QSizeF pan, double zoom) {
    const double period = zoom * kGridSpacing;
    if (!(period > 0)) {
        return {};
    }
    // std::fmod truncates: the remainder keeps the sign of the pan.
    return {std::fmod(pan.width(), period), std::fmod(pan.height(), period)};
}

double clampZoom(double zoom) {
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

std::optional<double> zoomUpdate(double current, double zoomAtStart, double magnification) {
    const double next = clampZoom(zoomAtStart * magnification);
    if (std::abs(next - current) < kMinZoomChange) {
        return std::nullopt;
    }
    return next;
}

bool passedDragThreshold(QPointF translation) {
    return std::hypot(translation.x(), translation.y()) >= kDragThreshold;
}

EdgeCurve edgeCurve(QPointF start, QPointF end) {
    const double dx = std::abs(end.x() - start.x()) * 0.5;
    return {start, QPointF(start.x() + dx, start.y()), QPointF(end.x() - dx, end.y()), end};
}

std::array<QPointF, 3> arrowHead(QPointF point) {
    return {QPointF(point.x() - 8, point.y() - 6), QPointF(point.x() + 2, point.y()),
            QPointF(point.x() - 8, point.y() + 6)};
}

QPointF movedPosition(QPointF position, QSizeF translation, double zoom) {
    return position + QPointF(translation.width() / zoom, translation.height() / zoom);
}

QPointF connectEndPoint(QPointF position, QSizeF translation, double zoom) {
    return movedPosition(position, translation, zoom) + QPointF(kHandleOffsetX, 0);
}

std::optional<std::string> dropTarget(const std::vector<NodeSpot>& nodes, const std::string& ownId,
                                      QPointF dropPoint) {
    for (const NodeSpot& spot : nodes) {
        if (spot.id == ownId) {
            continue;
        }
        if (std::abs(dropPoint.x() - spot.position.x()) < kDropHalfWidth &&
            std::abs(dropPoint.y() - spot.position.y()) < kDropHalfHeight) {
            return spot.id;
        }
    }
    return std::nullopt;
}

} // namespace canvasgeometry
