#include "artifacts/detail/ArtifactLoadingIndicator.h"

#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

ArtifactLoadingIndicator::ArtifactLoadingIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(30, 30);
    auto* timer = new QTimer(this);
    timer->setInterval(50);
    connect(timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 24) % 360;
        update();
    });
    timer->start();
}

void ArtifactLoadingIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ThemeColors::accent.current(), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -m_angle * 16, 270 * 16);
}

void addArtifactLoadingRows(QVBoxLayout* stack) {
    stack->addWidget(new ArtifactLoadingIndicator(), 0, Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("Loading artifact..."));
    text->setFont(ThemeManager::font(TextStyle::body, QFont::Normal, true));
    ThemeManager::setTextRole(text, "secondary");
    text->setAlignment(Qt::AlignCenter);
    stack->addWidget(text);
}
