#pragma once

// Small painted pieces of the analytics and schedules views: a label and a
// rounded panel in a theme colour resolved at every paint (so they follow the
// appearance), and a one-pixel divider.

#include "app/widgets/ThemeColors.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

class ToneLabel : public QLabel {
public:
    ToneLabel(const QString& text, const QFont& font, AdaptiveColor color, QWidget* parent = nullptr)
        : QLabel(text, parent), m_color(std::move(color)) {
        setFont(font);
        setTextFormat(Qt::PlainText);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QColor wanted = m_color.current();
        if (palette().color(QPalette::WindowText) != wanted) {
            QPalette p = palette();
            p.setColor(QPalette::WindowText, wanted);
            p.setColor(QPalette::Text, wanted);
            setPalette(p);
        }
        QLabel::paintEvent(event);
    }

private:
    AdaptiveColor m_color;
};

class TonePanel : public QWidget {
public:
    TonePanel(AdaptiveColor fill, double radius, QWidget* parent = nullptr)
        : QWidget(parent), m_fill(std::move(fill)), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        p.fillPath(path, m_fill.current());
    }

private:
    AdaptiveColor m_fill;
    double m_radius;
};

class ToneDivider : public QWidget {
public:
    explicit ToneDivider(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("divider"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ThemeColors::divider.current());
    }
};
