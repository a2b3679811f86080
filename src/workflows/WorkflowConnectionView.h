#pragma once

// One directed connection of the workflow canvas: a curve from the node that
// is depended on (or the drawn connection's start) to its end, with an
// arrowhead at the end, in the coordinates of the canvas's content layer.
// A value: the content layer paints all of its connections in one pass.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

class QPainter;

class WorkflowConnectionView {
public:
    WorkflowConnectionView(QPointF startPoint, QPointF endPoint)
        : m_startPoint(startPoint), m_endPoint(endPoint) {}

    QPointF startPoint() const { return m_startPoint; }
    QPointF endPoint() const { return m_endPoint; }
    QPainterPath curve() const;
    QPainterPath arrowHead() const;
    // Everything painted, stroke and arrowhead included.
    QRectF bounds() const;

    // Paints `connections` and then `draft` with `painter` (set up for the
    // content layer) over a surface of `surface` size in the painter's
    // untransformed units, the curves' gradient running across the layer's
    // `frameWidth`.
    static void paintAll(QPainter* painter, QSizeF surface,
                         const std::vector<WorkflowConnectionView>& connections,
                         const std::optional<WorkflowConnectionView>& draft, double frameWidth);

private:
    QPointF m_startPoint;
    QPointF m_endPoint;
};
