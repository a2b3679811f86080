#include "widgets/FocusFrame.h"

#include "widgets/ThemeColors.h"

#include <QEvent>
#include <QObject>
#include <QPainter>
#include <QVariant>
#include <QWidget>

namespace FocusFrame {

namespace {
// Paints the widget as it would, then the frame over it. One per widget, its child.
class Overlay : public QObject {
public:
    Overlay(QWidget* widget, qreal radius) : QObject(widget), m_radius(radius) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_painting) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        m_painting = true;
        watched->event(event);
        m_painting = false;
        if (widget->hasFocus()) {
            QPainter painter(widget);
            paint(&painter, QRectF(widget->rect()).adjusted(kWidth / 2, kWidth / 2, -kWidth / 2, -kWidth / 2),
                  m_radius);
        }
        return true;
    }

private:
    qreal m_radius;
    bool m_painting = false;
};
} // namespace

void showOn(QWidget* widget, qreal radius) {
    static const char* const kShown = "focusFrameShown";
    if (widget->property(kShown).toBool()) {
        return;
    }
    widget->setProperty(kShown, true);
    widget->installEventFilter(new Overlay(widget, radius));
}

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
