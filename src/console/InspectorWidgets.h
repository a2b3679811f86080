#pragma once

// The inspector's building blocks: a telemetry box (an icon, a title and a
// count in a rounded, outlined box) and the painter of the timeline's rows.

#include "console/InspectorTimeline.h"

#include <QFrame>
#include <QStyledItemDelegate>

#include <vector>

class QLabel;
class QListView;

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

// Paints the rows of an InspectorTimelineModel: a marker with a line towards
// the next row, the first line in its tint, the risk badge and the command's
// box. Heights are kept per row and width, so a long trace is measured once.
class TimelineRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TimelineRowDelegate(QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a row's parts go for a row `width` wide starting at the origin
    // (empty rects for parts the row has not).
    struct Geometry {
        QRect firstLine;
        QRect badge;
        QRect command;     // the box
        QRect commandText; // inside the box
        int height = 0;
    };
    Geometry geometry(const TimelineRowText& text, int width) const;

private:
    int rowWidth() const;

    QListView* m_view;
    QFont m_firstLineFont;
    QFont m_badgeFont;
    QFont m_commandFont;
    int m_firstLineHeight = 0; // the first line's font, underscores included
    int m_badgeLineHeight = 0;
    mutable std::vector<int> m_heights; // per row, for m_heightsWidth; 0: not measured
    mutable int m_heightsWidth = -1;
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
