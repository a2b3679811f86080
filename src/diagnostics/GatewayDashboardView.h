#pragma once

// The Dashboard section's page, "Mission Control": quick actions into other
// sections, the core and optional service states, the studio counts and,
// when the gateway sent any, its host's telemetry. It keeps no data: every
// drawing reads the runtime controller's published state, and each time the
// page is shown (and on its refresh button) it starts the controller's keyed
// dashboard refresh with the main store context.

#include "diagnostics/DashboardContent.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class AppPageContainer;
class DashboardRefreshButton;
class ModelContext;
class OverviewCard;
class QScrollArea;
class QuickActionCard;
class RAMBreakdownCard;
class RuntimeController;
class ServiceStatusCard;

class GatewayDashboardView : public QWidget {
    Q_OBJECT
public:
    // `context` is only handed to the refresh; it may be null.
    GatewayDashboardView(RuntimeController& controller, ModelContext* context, QWidget* parent = nullptr);

    // The page over the shared controller and the main store context.
    static GatewayDashboardView* createShared();

    AppPageContainer* container() const { return m_container; }
    DashboardRefreshButton* refreshButton() const { return m_refresh; }
    QWidget* telemetryBlock() const { return m_telemetryBlock; }

    // Starts the dashboard refresh; a request during a running one joins it.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildContent();
    QWidget* section(const QString& header, const QList<QWidget*>& cards, QWidget* parent);
    void redraw();

    RuntimeController& m_controller;
    QPointer<ModelContext> m_context;
    AppPageContainer* m_container = nullptr;
    QScrollArea* m_actionsScroll = nullptr;
    DashboardRefreshButton* m_refresh = nullptr;
    std::vector<ServiceStatusCard*> m_core;
    std::vector<ServiceStatusCard*> m_optional;
    std::vector<OverviewCard*> m_studio;
    std::vector<OverviewCard*> m_telemetry;
    QWidget* m_telemetryBlock = nullptr;
    RAMBreakdownCard* m_memory = nullptr;
};
