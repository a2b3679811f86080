#pragma once

// The main-thread store and facade of the runtime: it publishes one
// RuntimeState (stateChanged() after every write), runs the dashboard and
// gateway-status refreshes, registers the four polling jobs and follows the
// gateway's resource-event stream, republishing each event on the event bus.
// Everything it needs comes through Dependencies, so a test builds a fresh
// controller against a fake gateway, its own preferences and scaled timings.

#include "app/core/EventBus.h"
#include "daemons/GatewayState.h"
#include "runtime/EventStreamClient.h"
#include "runtime/RuntimeState.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AsyncOperationManager;
class EventBus;
class GatewayClient;
class ModelContext;
class PollingCoordinator;
class Preferences;
class ProviderRefreshHook;
class RuntimeCommands;

struct RuntimeTimings {
    std::chrono::milliseconds gatewayDeadline{5000};
    std::chrono::milliseconds workspaceDeadline{7000};
    std::chrono::milliseconds deadlineStep{100};
    std::chrono::milliseconds reconnectInitial{2000};
    std::chrono::milliseconds reconnectMax{30000};
};

class RuntimeController : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Preferences* preferences = nullptr;
        GatewayClient* gateway = nullptr;
        AsyncOperationManager* operations = nullptr;
        PollingCoordinator* polling = nullptr;
        EventBus* bus = nullptr;
        ProviderRefreshHook* providerRefresh = nullptr;
        // The state of this machine's gateway daemon.
        std::function<GatewayState::Kind()> localGatewayState;
        // The root paths of the gateway's workspaces, in listing order.
        std::function<QCoro::Task<std::vector<std::string>>()> listWorkspaceRoots;
        RuntimeTimings timings;
    };

    // Built over the shared services on first use; never destroyed.
    static RuntimeController& shared();
    static Dependencies sharedDependencies();

    // Registers the polling jobs and starts the resource-event sync.
    explicit RuntimeController(Dependencies dependencies, QObject* parent = nullptr);
    ~RuntimeController() override;

    const RuntimeState& state() const { return m_state; }
    void setState(RuntimeState state);
    // Applies `change` to the state and announces it once.
    template <class F> void updateState(F&& change) {
        change(m_state);
        emit stateChanged();
    }

    void setGatewayStatus(const QString& text);
    void setOllamaStatus(const QString& text);
    void setLiteLLMStatus(const QString& text);
    void setLanceDBStatus(const QString& text);
    void setWorkspaceStatus(const QString& text);

    RuntimeNodeRole nodeRole() const;
    static RuntimeNodeRole nodeRoleFrom(const Preferences& preferences);
    // The detected ports of the model server and the proxy; 0 or nothing
    // stored gives 11434 and 4001.
    int detectedOllamaPort() const;
    int detectedLiteLLMPort() const;

    RuntimeCommands& commands();
    GatewayClient& gateway() const { return *m_deps.gateway; }
    Preferences& preferences() const { return *m_deps.preferences; }
    AsyncOperationManager& operations() const { return *m_deps.operations; }
    ProviderRefreshHook& providerRefresh() const { return *m_deps.providerRefresh; }
    const RuntimeTimings& timings() const { return m_deps.timings; }

    // The gateway step of the dashboard refresh: health and telemetry.
    QCoro::Task<void> refreshGatewayStatus();
    // The workspace step: workspace and session counts, first workspace's summaries.
    QCoro::Task<void> refreshWorkspaceOverview();
    void checkLocalDatabase(ModelContext& context);
    void countLocalAgents(ModelContext& context);

    // Resource-event synchronisation.
    void startResourceSync();
    std::int64_t lastResourceEventSequence() const { return m_lastResourceEventSequence; }
    std::chrono::milliseconds resourceSyncReconnectDelay() const { return m_reconnectDelay; }
    GlobalResourceEventClient& resourceEventClient() { return m_resourceClient; }

signals:
    void stateChanged();

private:
    void registerPollingJobs();
    QCoro::Task<void> runResourceSyncLoop(quint64 generation);
    void scheduleResourceReconnect();
    void handleRuntimeEvent(const AppRuntimeEvent& event);
    void logOverview(const std::string& line);

    Dependencies m_deps;
    RuntimeState m_state;
    std::unique_ptr<RuntimeCommands> m_commands;

    GlobalResourceEventClient m_resourceClient;
    QTimer m_reconnectTimer;
    quint64 m_syncGeneration = 0;
    std::int64_t m_lastResourceEventSequence = -1;
    std::chrono::milliseconds m_reconnectDelay;

    // A slow step of an older refresh must not overwrite a newer one's result.
    quint64 m_gatewayStepTag = 0;
    quint64 m_workspaceStepTag = 0;
};

// Capitalises each blank-separated word: first letter upper, the rest lower.
QString capitalizedWords(const QString& text);
