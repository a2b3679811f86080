#include "artifacts/ArtifactOverlay.h"

#include "widgets/ThemeColors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>

ArtifactOverlay::ArtifactOverlay(QWidget* host) : QWidget(host) {
    setObjectName(QStringLiteral("artifactOverlay"));
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("artifactOverlayCard"));
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(0, 0, 0, 0);
    host->installEventFilter(this);
    // Escape closes the card wherever the focus is inside it. A key press
    // alone would not do: a view in the content that takes the key (a web
    // page hands its keys to the page) never lets Escape reach this layer. A
    // control that wants Escape for itself (a search field clearing its text)
    // still gets it by accepting its shortcut override.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &ArtifactOverlay::escapePressed);
    hide();
    place();
}

void ArtifactOverlay::attachTo(QWidget* host) {
    if (!host || host == parentWidget()) {
        return;
    }
    const bool wasVisible = isVisible();
    if (QWidget* old = parentWidget()) {
        old->removeEventFilter(this);
    }
    setParent(host);
    host->installEventFilter(this);
    place();
    setVisible(wasVisible);
}

QRect ArtifactOverlay::cardRect(const QSize& area, bool fullscreen) {
    if (fullscreen) {
        return {QPoint(0, 0), area};
    }
    const int width = std::max(0, std::min(kMaxWidth, area.width() - 2 * kPadding));
    const int height = std::max(0, std::min(kMaxHeight, area.height() - 2 * kPadding));
    return {(area.width() - width) / 2, (area.height() - height) / 2, width, height};
}

void ArtifactOverlay::open(QWidget* content) {
    if (m_content) {
        delete m_content.data();
    }
    m_content = content;
    if (content) {
        m_card->layout()->addWidget(content);
    }
    place();
    show();
    raise();
    takeFocus();
}

void ArtifactOverlay::close() {
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    if (m_content) {
        m_content->deleteLater();
        m_content->hide();
        m_content = nullptr;
    }
    hide();
    if (hadFocus || !QApplication::focusWidget()) {
        giveBackFocus();
    }
    m_focusBefore = nullptr;
}

QList<QWidget*> ArtifactOverlay::tabStops() const {
    QList<QWidget*> stops;
    QWidget* start = window();
    QWidget* w = start;
    // The focus chain is a ring over the whole window.
    do {
        w = w->nextInFocusChain();
        if (w != this && isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !stops.contains(w)) {
            stops << w;
        }
    } while (w && w != start);
    return stops;
}

void ArtifactOverlay::takeFocus() {
    // Another artifact in an open card keeps the page's widget from before.
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != this && !isAncestorOf(focused)) {
        m_focusBefore = focused;
    }
    const QList<QWidget*> stops = tabStops();
    if (!stops.isEmpty()) {
        stops.front()->setFocus(Qt::TabFocusReason);
    } else {
        // Nothing to focus yet: the layer itself hears Escape.
        setFocus(Qt::OtherFocusReason);
    }
}

void ArtifactOverlay::giveBackFocus() {
    if (m_focusBefore && m_focusBefore->isVisible()) {
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    }
}

bool ArtifactOverlay::focusNextPrevChild(bool next) {
    if (!isVisible()) {
        return QWidget::focusNextPrevChild(next);
    }
    const QList<QWidget*> stops = tabStops();
    if (stops.isEmpty()) {
        return true;
    }
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    qsizetype to = 0;
    if (at < 0) {
        to = next ? 0 : stops.size() - 1;
    } else {
        to = (at + (next ? 1 : stops.size() - 1)) % stops.size();
    }
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ArtifactOverlay::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        emit escapePressed();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A button in the card that let the key through: press it.
        if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            button && isAncestorOf(button) && button->isEnabled()) {
            button->click();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ArtifactOverlay::setFullscreen(bool fullscreen) {
    if (fullscreen == m_fullscreen) {
        return;
    }
    m_fullscreen = fullscreen;
    place();
    update();
}

void ArtifactOverlay::place() {
    if (QWidget* page = parentWidget()) {
        setGeometry(page->rect());
    }
    const QRect card = cardRect(size(), m_fullscreen);
    m_card->setGeometry(card);
    if (m_fullscreen || card.isEmpty()) {
        m_card->clearMask();
    } else {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(card.size())), kRadius, kRadius);
        m_card->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
}

bool ArtifactOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void ArtifactOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 128));
    if (m_fullscreen) {
        return;
    }
    // A soft shadow below the card: black at 30 %, 10 down, spread over 20.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF card = QRectF(m_card->geometry()).translated(0, 10);
    constexpr int kSteps = 10;
    for (int i = kSteps; i >= 1; --i) {
        const qreal spread = 2.0 * i;
        p.setBrush(QColor(0, 0, 0, int(0.3 * 255 / kSteps)));
        QPainterPath ring;
        ring.addRoundedRect(card.adjusted(-spread, -spread, spread, spread), kRadius + spread,
                            kRadius + spread);
        p.drawPath(ring);
    }
    // A hairline around the card, so it stands apart from a dark page.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ThemeColors::border.current(), 1));
    const QRectF edge = QRectF(m_card->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5);
    p.drawRoundedRect(edge, kRadius + 0.5, kRadius + 0.5);
}

void ArtifactOverlay::mousePressEvent(QMouseEvent* event) {
    if (!m_card->geometry().contains(event->position().toPoint()) && !m_fullscreen) {
        emit dimTapped();
    }
    event->accept();
}
