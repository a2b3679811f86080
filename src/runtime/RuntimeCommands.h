#pragma once

// The mutation half of the runtime facade: the keyed refreshes that polling
// jobs, screens and handlers share (one run per key at a time).

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class ModelContext;
class RuntimeController;

class RuntimeCommands {
public:
    explicit RuntimeCommands(RuntimeController* controller);

    // "telemetry.poll": the gateway-status refresh.
    QCoro::Task<void> pollTelemetry();
    // "diagnostics.refresh": fetches the gateway's metrics, keeps nothing.
    QCoro::Task<void> refreshDiagnostics();
    // "sessions.refresh": lists the gateway's sessions, keeps nothing.
    QCoro::Task<void> refreshSessions();
    // "provider.refreshAll": the provider registry's full refresh.
    QCoro::Task<void> refreshProvidersKeyed();
    // "dashboard.refreshAll": every status and count; the local store checks
    // run only when a context is given.
    QCoro::Task<void> refreshDashboard(ModelContext* context = nullptr);

    // Runs `operation` in its own task and waits for it at most `limit`;
    // `onTimeout` runs when it has not finished by then. The operation goes
    // on and lands its result whenever it ends.
    static QCoro::Task<void> runWithDeadline(std::chrono::milliseconds limit, std::chrono::milliseconds step,
                                             std::function<QCoro::Task<void>()> operation,
                                             std::function<void()> onTimeout);

private:
    QPointer<RuntimeController> m_controller;
};
