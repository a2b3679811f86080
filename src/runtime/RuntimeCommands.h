#pragma once

// The mutation half of the runtime facade: every create, update, delete, run,
// approve, send, import and pull, each one gateway request through the
// controller's repositories or the shared gateway client, arguments, results
// and errors unchanged; and the keyed refreshes that polling jobs, screens and
// handlers share (one run per key at a time). Writes nothing locally.

#include "runtime/Forwarding.h"
#include "runtime/GatewayRepositories.h"
#include "runtime/ProviderRepository.h"
#include "runtime/RuntimeRepositories.h"
#include "runtime/WorkspaceRepository.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class ModelContainer;
class ModelContext;
class RuntimeController;

class RuntimeCommands {
public:
    explicit RuntimeCommands(RuntimeController* controller, RuntimeRepositories repositories = {});

    const RuntimeRepositories& repositories() const { return m_repos; }

    // Sessions and artifacts.
    CORVENAL_FORWARD(deleteSession, *m_repos.session)
    CORVENAL_FORWARD(deleteSessionReportingTransport, *m_repos.session)
    CORVENAL_FORWARD(createSession, *m_repos.session)
    CORVENAL_FORWARD(sendMessage, *m_repos.session)
    CORVENAL_FORWARD(authorizeToolCall, *m_repos.session)
    CORVENAL_FORWARD(answerInteractivePrompt, *m_repos.session)
    CORVENAL_FORWARD(interruptSession, *m_repos.session)
    CORVENAL_FORWARD(resumeSession, *m_repos.session)
    CORVENAL_FORWARD(deleteArtifact, *m_repos.session)

    // Workspaces.
    CORVENAL_FORWARD(createWorkspace, *m_repos.workspace)
    CORVENAL_FORWARD(deleteWorkspace, *m_repos.workspace)

    // Workflows.
    CORVENAL_FORWARD(saveWorkflow, *m_repos.workflow)
    CORVENAL_FORWARD(runWorkflow, *m_repos.workflow)
    CORVENAL_FORWARD(approveWorkflowNode, *m_repos.workflow)

    // Knowledge and memory.
    CORVENAL_FORWARD_AS(importKnowledge, *m_repos.knowledge, importDocument)
    CORVENAL_FORWARD_AS(deleteKnowledgeDocument, *m_repos.knowledge, deleteDocument)
    CORVENAL_FORWARD_AS(reindexKnowledgeDocument, *m_repos.gateway, reindexKnowledge)
    CORVENAL_FORWARD_AS(deleteMemoryRecord, *m_repos.memory, deleteRecord)

    // Prompts.
    CORVENAL_FORWARD(createPrompt, *m_repos.gateway)
    CORVENAL_FORWARD(updatePrompt, *m_repos.gateway)
    CORVENAL_FORWARD(deletePrompt, *m_repos.gateway)
    CORVENAL_FORWARD(createPromptVersion, *m_repos.gateway)
    CORVENAL_FORWARD(runPrompt, *m_repos.gateway)

    // Evaluations.
    CORVENAL_FORWARD_AS(createDataset, *m_repos.gateway, createEvaluationDataset)
    CORVENAL_FORWARD(createTestCase, *m_repos.gateway)
    CORVENAL_FORWARD(updateTestCase, *m_repos.gateway)
    CORVENAL_FORWARD(deleteTestCase, *m_repos.gateway)
    CORVENAL_FORWARD(createEvaluationRun, *m_repos.gateway)
    CORVENAL_FORWARD(importTestCases, *m_repos.gateway)
    CORVENAL_FORWARD(createEvaluationSchedule, *m_repos.gateway)
    CORVENAL_FORWARD(updateManualScore, *m_repos.gateway)

    // Local models and benchmarks.
    QCoro::Task<OllamaPullResponseDTO> pullOllamaModel(const std::string& modelName);
    CORVENAL_FORWARD(deleteOllamaModel, *m_repos.gateway)
    CORVENAL_FORWARD_AS(benchmarkModel, *m_repos.gateway, runBenchmark)

    // Tool servers.
    CORVENAL_FORWARD(createMCPServer, *m_repos.gateway)
    CORVENAL_FORWARD(updateMCPServer, *m_repos.gateway)
    CORVENAL_FORWARD(deleteMCPServer, *m_repos.gateway)
    CORVENAL_FORWARD(testMCPServer, *m_repos.gateway)
    CORVENAL_FORWARD(approveMCPServer, *m_repos.gateway)
    CORVENAL_FORWARD(revokeMCPServer, *m_repos.gateway)

    // Skills.
    CORVENAL_FORWARD(toggleSkill, *m_repos.gateway)
    CORVENAL_FORWARD(createSkill, *m_repos.gateway)
    CORVENAL_FORWARD(updateSkill, *m_repos.gateway)
    CORVENAL_FORWARD(deleteSkill, *m_repos.gateway)
    CORVENAL_FORWARD(importSkill, *m_repos.gateway)

    // The provider registry's full refresh; models go into the store only
    // when a container is given. Never fails.
    QCoro::Task<void> refreshProviders(ModelContainer* container = nullptr);
    // The keyed "provider.refreshAll" run with the context's container; never fails.
    QCoro::Task<void> runProviderRefresh(ModelContext* context = nullptr);

    // "telemetry.poll": the gateway-status refresh.
    QCoro::Task<void> pollTelemetry();
    // "diagnostics.refresh": fetches the gateway's metrics, keeps nothing.
    QCoro::Task<void> refreshDiagnostics();
    // "sessions.refresh": lists the gateway's sessions, keeps nothing.
    QCoro::Task<void> refreshSessions();
    // "provider.refreshAll": the provider registry's full refresh, with the
    // context's container, or with none (the store is left alone).
    QCoro::Task<void> refreshProvidersKeyed(ModelContext* context = nullptr);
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
    RuntimeRepositories m_repos;
};
