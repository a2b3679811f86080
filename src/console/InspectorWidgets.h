#pragma once

// The inspector's building blocks: a telemetry box (an icon, a title and a
// count in a rounded, outlined box) and a timeline row (a marker with a line
// towards the next row, and the row's text).

#include "console/InspectorTimeline.h"

#include <QFrame>

class QLabel;

class TelemetryBox : public QWidget {
    Q_OBJECT
public:
    TelemetryBox(const QString& title, const QString& value, const QString& icon, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString title() const;
    QString value() const;
    QString icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QLabel* m_value = nullptr;
    QString m_icon;
};

class TimelineRow : public QWidget {
    Q_OBJECT
public:
    TimelineRow(const GatewayEvent& event, bool isLast, QWidget* parent = nullptr);

    // The last row draws no line below its marker.
    void setLast(bool isLast);
    // Sets the labels' colours from the current appearance.
    void applyTheme();
    bool isLast() const { return m_isLast; }
    const TimelineRowText& text() const { return m_text; }
    // The labels as shown (null when the row has no such part).
    QLabel* firstLineLabel() const { return m_firstLine; }
    QLabel* riskBadgeLabel() const { return m_badge; }
    QLabel* commandLabel() const { return m_command; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TimelineRowText m_text;
    bool m_isLast = false;
    QLabel* m_firstLine = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_command = nullptr;
};

// A rounded, outlined row on the panel's background (an artifact's row).
class OutlinedRow : public QWidget {
    Q_OBJECT
public:
    explicit OutlinedRow(int radius, QWidget* parent = nullptr) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_radius;
};

// A page with lines of text, in the accent colour (an artifact's icon).
class DocumentIcon : public QWidget {
    Q_OBJECT
public:
    explicit DocumentIcon(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
