#pragma once

// One directed connection of the workflow canvas: a curve from the node that
// is depended on (or the drawn connection's start) to its end, with an
// arrowhead at the end. It lives in the canvas's content layer, draws in its
// coordinates and takes no input.

#include <QGraphicsItem>
#include <QPointF>

class WorkflowConnectionView : public QGraphicsItem {
public:
    WorkflowConnectionView(QPointF startPoint, QPointF endPoint, QGraphicsItem* parent = nullptr);

    QPointF startPoint() const { return m_startPoint; }
    QPointF endPoint() const { return m_endPoint; }
    void setPoints(QPointF startPoint, QPointF endPoint);
    // The stroke's gradient runs across the content layer's whole width.
    void setFrameWidth(double width);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QPointF m_startPoint;
    QPointF m_endPoint;
    double m_frameWidth = 0.0;
};
