#pragma once

// The arithmetic of the workflow canvas without widgets: where the content
// layer draws a canvas point, how far the dot grid shifts, the zoom's range,
// an edge's curve and arrowhead, and where a move or connect drag lands.
// Canvas points are node positions: card centres before zoom and pan.

#include <QPointF>
#include <QSizeF>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace canvasgeometry {

inline constexpr double kGridSpacing = 20.0;
inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 2.0;
// A zoom change smaller than this is not written.
inline constexpr double kMinZoomChange = 0.01;
// A press turns into a drag (pan, move or connect) after this distance.
inline constexpr double kDragThreshold = 10.0;
// The connect drag starts at the handle's dot, this far right of the centre.
inline constexpr double kHandleOffsetX = 100.0;
// Half the drop box around a node's centre; the edges are no hit.
inline constexpr double kDropHalfWidth = 120.0;
inline constexpr double kDropHalfHeight = 60.0;

// The content layer's placement: a canvas point p is drawn at
// offset + scale × p, i.e. scaled about the centre of a canvas of `canvas`
// size and moved by the unscaled pan.
struct Placement {
    double scale = 1.0;
    QPointF offset;
    QPointF map(QPointF p) const { return offset + scale * p; }
};
Placement placement(QSizeF canvas, double zoom, QSizeF pan);

// How far the dot grid is shifted: the pan's truncated remainder of one
// zoomed grid period, with the sign of the pan.
QPointF gridShift(QSizeF pan, double zoom);

double clampZoom(double zoom);
// The zoom to write for a gesture's magnification relative to the zoom in
// force when it began; none when it differs from `current` by less than
// kMinZoomChange.
std::optional<double> zoomUpdate(double current, double zoomAtStart, double magnification);

bool passedDragThreshold(QPointF translation);

// One edge: a cubic from start to end that leaves and arrives heading right.
struct EdgeCurve {
    QPointF start;
    QPointF control1;
    QPointF control2;
    QPointF end;
};
EdgeCurve edgeCurve(QPointF start, QPointF end);
// The arrowhead's corners: base top, tip, base bottom; it always points right.
std::array<QPointF, 3> arrowHead(QPointF point);

// Where a move drag stores the node: the screen translation divided by the zoom.
QPointF movedPosition(QPointF position, QSizeF translation, double zoom);
// The connect drag's free end and drop point, from the handle's dot. The
// translation is divided by the zoom like the move drag's, so the end stays
// under the pointer at any zoom.
QPointF connectEndPoint(QPointF position, QSizeF translation, double zoom);

struct NodeSpot {
    std::string id;
    QPointF position;
};
// The first node in list order (other than `ownId`) whose centre lies
// strictly within the drop box around `dropPoint`.
std::optional<std::string> dropTarget(const std::vector<NodeSpot>& nodes, const std::string& ownId,
                                      QPointF dropPoint);

} // namespace canvasgeometry
