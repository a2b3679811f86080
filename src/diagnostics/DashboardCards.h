#pragma once

// The four cards of the overview dashboard. Each is drawn by hand from its
// content value and the theme's tokens, resolved at paint time, so a change
// of appearance recolours it on the next repaint. Each card is one accessible
// element: its texts are not children.

#include "diagnostics/DashboardContent.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class AdaptiveColor;

namespace DashboardCards {
AdaptiveColor color(DashboardTone tone);
} // namespace DashboardCards

// The surface, corners and outline the service, overview and memory cards share.
class DashboardCardFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int inset = 16;
    static constexpr int cornerRadius = 12;
    explicit DashboardCardFrame(QWidget* parent = nullptr);

protected:
    void paintFrame(QPainter& painter) const;
};

class ServiceStatusCard : public DashboardCardFrame {
    Q_OBJECT
public:
    explicit ServiceStatusCard(QWidget* parent = nullptr);
    void setContent(const ServiceCardContent& content);
    const ServiceCardContent& content() const { return m_content; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ServiceCardContent m_content;
};

class OverviewCard : public DashboardCardFrame {
    Q_OBJECT
public:
    explicit OverviewCard(QWidget* parent = nullptr);
    void setContent(const OverviewCardContent& content);
    const OverviewCardContent& content() const { return m_content; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OverviewCardContent m_content;
};

class RAMBreakdownCard : public DashboardCardFrame {
    Q_OBJECT
public:
    explicit RAMBreakdownCard(QWidget* parent = nullptr);
    void setTelemetry(const TelemetryDTO& telemetry);
    const std::vector<MemoryRowContent>& rows() const { return m_rows; }
    QString headerValue() const { return m_headerValue; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_headerValue;
    std::vector<MemoryRowContent> m_rows;
};

class QuickActionCard : public QAbstractButton {
    Q_OBJECT
public:
    QuickActionCard(const QuickActionContent& content, QWidget* parent = nullptr);
    const QuickActionContent& content() const { return m_content; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QuickActionContent m_content;
};

// The page's refresh button: the symbol turns endlessly, one turn a second,
// while spinning; otherwise it rests at 0 degrees.
class DashboardRefreshButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit DashboardRefreshButton(QWidget* parent = nullptr);
    void setSpinning(bool spinning);
    bool isSpinning() const;
    qreal angle() const { return m_angle; }
    QSize sizeHint() const override { return QSize(28, 28); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class QVariantAnimation* m_spin = nullptr;
    qreal m_angle = 0;
};
