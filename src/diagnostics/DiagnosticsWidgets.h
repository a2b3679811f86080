#pragma once

// The small painted parts of the Diagnostics page and its system-health
// panel. Each resolves its theme colours at paint time, so a change of
// appearance recolours it on the next repaint.

#include "widgets/ThemeColors.h"
#include "diagnostics/DiagnosticsContent.h"
#include "diagnostics/SystemHealthContent.h"

#include <QAbstractButton>
#include <QFont>
#include <QWidget>

// A text in one font and theme colour: one line cut with an ellipsis, or
// wrapped to at most `maxLines` lines.
class ThemedText : public QWidget {
    Q_OBJECT
public:
    ThemedText(const QFont& font, AdaptiveColor color, int maxLines = 1, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColor(AdaptiveColor color);
    int maxLines() const { return m_maxLines; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    AdaptiveColor m_color;
    int m_maxLines;
};

// A rounded surface, optionally outlined, behind its children.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    RoundedPanel(AdaptiveColor fill, int radius, bool outlined, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AdaptiveColor m_fill;
    int m_radius;
    bool m_outlined;
};

// A one-pixel line in the subtle border colour.
class DividerLine : public QWidget {
    Q_OBJECT
public:
    explicit DividerLine(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One metric: the title above its value; one accessible element.
class MetricTile : public QWidget {
    Q_OBJECT
public:
    explicit MetricTile(QWidget* parent = nullptr);
    void setContent(const MetricTileContent& content);
    const MetricTileContent& content() const { return m_content; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MetricTileContent m_content;
};

// An audit entry's category: upper case on one line, at least 60 wide, and
// never narrower than its text.
class CategoryBadge : public QWidget {
    Q_OBJECT
public:
    explicit CategoryBadge(const QString& text, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// One audit entry: badge, action and time, the summary, the trace.
class AuditLogRow : public QWidget {
    Q_OBJECT
public:
    explicit AuditLogRow(const AuditRowContent& content, QWidget* parent = nullptr);
    const AuditRowContent& content() const { return m_content; }

private:
    AuditRowContent m_content;
};

// One status card of the system-health panel; one accessible element.
class HealthStatusCard : public QWidget {
    Q_OBJECT
public:
    explicit HealthStatusCard(QWidget* parent = nullptr);
    void setContent(const HealthCardContent& content);
    const HealthCardContent& content() const { return m_content; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HealthCardContent m_content;
};

// An entry of the panel's tab list.
class DiagnosticTabButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit DiagnosticTabButton(DiagnosticTab tab, QWidget* parent = nullptr);
    DiagnosticTab tab() const { return m_tab; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter choose the tab as Space does; Up and Down walk the list.
    void keyPressEvent(QKeyEvent* event) override;

private:
    DiagnosticTab m_tab;
    bool m_selected = false;
};

namespace DiagnosticsWidgets {
AdaptiveColor color(HealthTone tone);
} // namespace DiagnosticsWidgets
