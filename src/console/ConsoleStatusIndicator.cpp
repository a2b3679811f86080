/*
 * Draws a small fixed-size widget that is either a plain dot or a turning ring of spokes. The two
 * show methods store colour and mode, then let one method decide whether the timer runs; show and
 * hide events go through the same decision. Each timer tick advances a step, which the painter
 * turns into spoke opacity.
 */
#include "console/ConsoleStatusIndicator.h"

#include <QPainter>

namespace {
constexpr int kSpokes = 12;
constexpr int kDot = 8;
constexpr int kSpinner = 14;
} // namespace

ConsoleStatusIndicator::ConsoleStatusIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    m_turn.setInterval(80);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

QSize ConsoleStatusIndicator::sizeHint() const {
    return QSize(kSpinner, kSpinner);
}

void ConsoleStatusIndicator::showDot(const QColor& color) {
    m_color = color;
    m_spinning = false;
    updateTimer();
    update();
}

void ConsoleStatusIndicator::showSpinner(const QColor& color) {
    m_color = color;
    m_spinning = true;
    updateTimer();
    update();
}

void ConsoleStatusIndicator::updateTimer() {
    if (m_spinning && isVisible()) {
        // Calling start() on a running QTimer begins its interval again, so repeated showSpinner()
        // calls closer together than 80 ms would freeze the turn.
        if (!m_turn.isActive()) {
            m_turn.start();
        }
    } else {
        m_turn.stop();
    }
}

void ConsoleStatusIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTimer();
}

void ConsoleStatusIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTimer();
}

void ConsoleStatusIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    if (!m_spinning) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(centre, kDot / 2.0, kDot / 2.0);
        return;
    }
    // Spokes fading behind the leading one, as a platform activity indicator draws them.
    const double outer = kSpinner / 2.0 - 1;
    const double inner = outer * 0.45;
    p.translate(centre);
    for (int i = 0; i < kSpokes; ++i) {
        QColor c = m_color;
        // Adding kSpokes keeps the remainder from going negative: step 2, spoke 11 gives 3, an
        // opacity of about 0.8. Age 11 gives 0.25.
        const int age = (m_step - i + kSpokes) % kSpokes;
        c.setAlphaF(static_cast<float>(1.0 - 0.75 * age / (kSpokes - 1)));
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.rotate(360.0 * i / kSpokes);
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        p.restore();
    }
}
