#pragma once

// The main-thread store and facade of the runtime: it publishes one
// RuntimeState (stateChanged() after every write), runs the dashboard and
// gateway-status refreshes, registers the four polling jobs and follows the
// gateway's resource-event stream, republishing each event on the event bus.
// Its provider sub-state follows the provider registry, and the daemon
// supervisor's engine states, log tails and port conflicts read through it.
// Everything it needs comes through Dependencies, so a test builds a fresh
// controller against a fake gateway, its own preferences and scaled timings.

#include "core/EventBus.h"
#include "daemons/GatewayState.h"
#include "daemons/LocalGatewayManager.h"
#include "runtime/EventStreamClient.h"
#include "runtime/RuntimeCommands.h"
#include "runtime/RuntimeQueries.h"
#include "runtime/RuntimeState.h"
#include "runtime/SessionDeletionsUnderway.h"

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
class ProviderManager;
class WorkspaceNetworkClient;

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
        // The provider registry: the provider sub-state follows it, its refresh
        // is the body of "provider.refreshAll" and its client serves the
        // provider repository. The shared one when none.
        ProviderManager* providerManager = nullptr;
        // This machine's daemon supervisor, whose engine states, log tails and
        // port conflicts the controller passes through. None: nothing runs here.
        LocalGatewayManager* supervisor = nullptr;
        // The state of this machine's gateway daemon; the supervisor's when none.
        std::function<GatewayState::Kind()> localGatewayState;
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

    // The supervisor's engine states; a write goes through the supervisor,
    // which announces the new state on the event bus.
    const GatewayState& antigravityState() const {
        return engineState(LocalGatewayManager::Engine::antigravity);
    }
    const GatewayState& claudeState() const { return engineState(LocalGatewayManager::Engine::claude); }
    const GatewayState& ollamaState() const { return engineState(LocalGatewayManager::Engine::ollama); }
    const GatewayState& chromadbState() const { return engineState(LocalGatewayManager::Engine::chromadb); }
    const GatewayState& litellmState() const { return engineState(LocalGatewayManager::Engine::litellm); }
    void setAntigravityState(GatewayState s) {
        setEngineState(LocalGatewayManager::Engine::antigravity, std::move(s));
    }
    void setClaudeState(GatewayState s) { setEngineState(LocalGatewayManager::Engine::claude, std::move(s)); }
    void setOllamaState(GatewayState s) { setEngineState(LocalGatewayManager::Engine::ollama, std::move(s)); }
    void setChromadbState(GatewayState s) {
        setEngineState(LocalGatewayManager::Engine::chromadb, std::move(s));
    }
    void setLitellmState(GatewayState s) {
        setEngineState(LocalGatewayManager::Engine::litellm, std::move(s));
    }
    // The supervisor's last output of each daemon kind and the ports found
    // held by foreign processes; empty when no supervisor is given.
    const QMap<QString, QString>& lastStdoutTail() const;
    const QMap<QString, QString>& lastStderrTail() const;
    const QList<PortConflict>& portConflicts() const;

    // The two halves of the facade, each made on its first use.
    RuntimeCommands& commands();
    RuntimeQueries& queries();
    bool hasCommands() const { return m_commands != nullptr; }
    bool hasQueries() const { return m_queries != nullptr; }
    // Made on first use, over the provider manager's client.
    ProviderRepository& providerRepo();
    // The session deletions the screens started that have not ended.
    SessionDeletionsUnderway& sessionDeletions() { return m_sessionDeletions; }

    // --- Gateway actions: each hands its arguments to the half's operation of
    // the same name and its result or error back, unchanged. ---------------------
    // Prompts.
    CORVENAL_FORWARD(listPrompts, queries())
    CORVENAL_FORWARD(getPrompt, queries())
    CORVENAL_FORWARD(createPrompt, commands())
    CORVENAL_FORWARD(updatePrompt, commands())
    CORVENAL_FORWARD(deletePrompt, commands())
    CORVENAL_FORWARD(listPromptVersions, gateway()) // no half: the client's own
    CORVENAL_FORWARD(createPromptVersion, commands())
    CORVENAL_FORWARD(promotePromptVersion, gateway()) // no half: the client's own
    CORVENAL_FORWARD(diffPromptVersions, queries())
    CORVENAL_FORWARD(validatePrompt, queries())
    CORVENAL_FORWARD(previewPrompt, queries())
    CORVENAL_FORWARD(exportPrompt, queries())
    CORVENAL_FORWARD(runPrompt, commands())
    CORVENAL_FORWARD(getLatestEvaluation, queries())
    // Evaluations.
    CORVENAL_FORWARD(listDatasets, queries())
    CORVENAL_FORWARD(getDataset, queries())
    CORVENAL_FORWARD(createDataset, commands())
    CORVENAL_FORWARD(listTestCases, queries())
    CORVENAL_FORWARD(createTestCase, commands())
    CORVENAL_FORWARD(updateTestCase, commands())
    CORVENAL_FORWARD(deleteTestCase, commands())
    CORVENAL_FORWARD(importTestCases, commands())
    CORVENAL_FORWARD(exportDataset, queries())
    CORVENAL_FORWARD(fetchEvaluationAnalytics, queries())
    CORVENAL_FORWARD(listEvaluationRuns, queries())
    CORVENAL_FORWARD(getEvaluationRun, queries())
    CORVENAL_FORWARD(createEvaluationRun, commands())
    CORVENAL_FORWARD(listEvaluationResults, queries())
    CORVENAL_FORWARD(updateManualScore, commands())
    CORVENAL_FORWARD(listEvaluationSchedules, queries())
    CORVENAL_FORWARD(createEvaluationSchedule, commands())
    // Models and the local model server.
    CORVENAL_FORWARD(benchmarkModel, commands())
    CORVENAL_FORWARD(pullOllamaModel, commands())
    CORVENAL_FORWARD(getOllamaPullStatus, queries())
    CORVENAL_FORWARD(deleteOllamaModel, commands())
    // Knowledge and memory.
    CORVENAL_FORWARD(listKnowledgeDocuments, queries())
    CORVENAL_FORWARD(fetchKnowledgeSummary, queries())
    CORVENAL_FORWARD(importKnowledge, commands())
    CORVENAL_FORWARD(deleteKnowledgeDocument, commands())
    CORVENAL_FORWARD(reindexKnowledgeDocument, commands())
    CORVENAL_FORWARD(listMemoryRecords, queries())
    CORVENAL_FORWARD(fetchMemorySummary, queries())
    CORVENAL_FORWARD(deleteMemoryRecord, commands())
    // Tool servers and skills.
    CORVENAL_FORWARD(listMCPServers, queries())
    CORVENAL_FORWARD(createMCPServer, commands())
    CORVENAL_FORWARD(updateMCPServer, commands())
    CORVENAL_FORWARD(deleteMCPServer, commands())
    CORVENAL_FORWARD(approveMCPServer, commands())
    CORVENAL_FORWARD(revokeMCPServer, commands())
    CORVENAL_FORWARD(testMCPServer, commands())
    CORVENAL_FORWARD(listSkills, queries())
    CORVENAL_FORWARD(toggleSkill, commands())
    CORVENAL_FORWARD(createSkill, commands())
    CORVENAL_FORWARD(updateSkill, commands())
    CORVENAL_FORWARD(deleteSkill, commands())
    CORVENAL_FORWARD(importSkill, commands())
    CORVENAL_FORWARD(exportSkill, queries())
    // Sessions, the session console and artifacts.
    CORVENAL_FORWARD(listSessions, queries())
    CORVENAL_FORWARD(createSession, commands())
    CORVENAL_FORWARD(deleteSession, commands())
    CORVENAL_FORWARD(deleteSessionReportingTransport, commands())
    CORVENAL_FORWARD(getSessionDetails, queries())
    CORVENAL_FORWARD(sendMessage, commands())
    CORVENAL_FORWARD(authorizeToolCall, commands())
    CORVENAL_FORWARD(answerInteractivePrompt, commands())
    CORVENAL_FORWARD(interruptSession, commands())
    CORVENAL_FORWARD(resumeSession, commands())
    CORVENAL_FORWARD(listSlashCommands, queries())
    CORVENAL_FORWARD(listSessionArtifacts, queries())
    CORVENAL_FORWARD(listArtifacts, queries())
    CORVENAL_FORWARD(getArtifact, queries())
    CORVENAL_FORWARD(exportArtifact, queries())
    CORVENAL_FORWARD(deleteArtifact, commands())
    // Workspaces and workflows.
    CORVENAL_FORWARD(listWorkspaces, queries())
    CORVENAL_FORWARD(createWorkspace, commands())
    CORVENAL_FORWARD(validateWorkspace, queries())
    CORVENAL_FORWARD(deleteWorkspace, commands())
    CORVENAL_FORWARD(browseDirectory, queries())
    CORVENAL_FORWARD(listWorkflows, queries())
    CORVENAL_FORWARD(getWorkflow, queries())
    CORVENAL_FORWARD(saveWorkflow, commands())
    CORVENAL_FORWARD(runWorkflow, commands())
    CORVENAL_FORWARD(getWorkflowRun, queries())
    CORVENAL_FORWARD(approveWorkflowNode, commands())
    // Health, telemetry and diagnostics.
    CORVENAL_FORWARD(fetchSystemHealth, queries())
    CORVENAL_FORWARD(fetchTelemetry, queries())
    CORVENAL_FORWARD(fetchDiagnosticMetrics, queries())
    CORVENAL_FORWARD(fetchAuditLogs, queries())
    // The two keyed refreshes; neither fails.
    CORVENAL_FORWARD_AS(refreshProviders, commands(), runProviderRefresh)
    CORVENAL_FORWARD(refreshDashboard, commands())

    // The shared client's addresses at the moment of reading.
    QUrl gatewayBaseURL() const;
    QUrl gatewayRootURL() const;

    GatewayClient& gateway() const { return *m_deps.gateway; }
    Preferences& preferences() const { return *m_deps.preferences; }
    AsyncOperationManager& operations() const { return *m_deps.operations; }
    ProviderManager& providerManager() const { return *m_deps.providerManager; }
    const RuntimeTimings& timings() const { return m_deps.timings; }

    // The gateway step of the dashboard refresh: health and telemetry.
    QCoro::Task<void> refreshGatewayStatus();
    // The workspace step: workspace and session counts, first workspace's summaries.
    QCoro::Task<void> refreshWorkspaceOverview();
    void checkLocalDatabase(ModelContext& context);
    void countLocalAgents(ModelContext& context);

    // Resource-event synchronisation.
    void startResourceSync();
    // Ends the sync for good: the socket closes with "going away" (1001) and
    // nothing reconnects. Runs when the application quits.
    void stopResourceSync();
    std::int64_t lastResourceEventSequence() const { return m_lastResourceEventSequence; }
    std::chrono::milliseconds resourceSyncReconnectDelay() const { return m_reconnectDelay; }
    GlobalResourceEventClient& resourceEventClient() { return m_resourceClient; }

signals:
    void stateChanged();
    // The supervisor's engine states, log tails or port conflicts changed.
    void supervisorChanged();

private:
    RuntimeRepositories facadeRepositories();
    void registerPollingJobs();
    QCoro::Task<void> runResourceSyncLoop(quint64 generation);
    void scheduleResourceReconnect();
    void handleRuntimeEvent(const AppRuntimeEvent& event);
    void logOverview(const std::string& line);
    void followProviderManager();
    const GatewayState& engineState(LocalGatewayManager::Engine engine) const;
    void setEngineState(LocalGatewayManager::Engine engine, GatewayState state);

    Dependencies m_deps;
    RuntimeState m_state;
    // The repositories, built at construction in this order; the provider one on first use.
    std::unique_ptr<SessionRepository> m_sessionRepo;
    std::unique_ptr<WorkspaceNetworkClient> m_workspaceClient;
    std::unique_ptr<WorkspaceRepository> m_workspaceRepo;
    std::unique_ptr<KnowledgeRepository> m_knowledgeRepo;
    std::unique_ptr<MemoryRepository> m_memoryRepo;
    std::unique_ptr<WorkflowRepository> m_workflowRepo;
    std::unique_ptr<DiagnosticsRepository> m_diagnosticsRepo;
    std::unique_ptr<TelemetryRepository> m_telemetryRepo;
    std::unique_ptr<ProviderRepository> m_providerRepo;
    std::unique_ptr<RuntimeCommands> m_commands;
    std::unique_ptr<RuntimeQueries> m_queries;
    SessionDeletionsUnderway m_sessionDeletions;

    GlobalResourceEventClient m_resourceClient;
    QTimer m_reconnectTimer;
    quint64 m_syncGeneration = 0;
    bool m_syncStopped = false;
    std::int64_t m_lastResourceEventSequence = -1;
    // The role and gateway endpoint the resource stream follows.
    QString m_streamGateway;
    std::chrono::milliseconds m_reconnectDelay;

    // A slow step of an older refresh must not overwrite a newer one's result.
    quint64 m_gatewayStepTag = 0;
    quint64 m_workspaceStepTag = 0;
};
