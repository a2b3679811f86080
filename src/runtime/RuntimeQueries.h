#pragma once

// The read half of the runtime facade: one operation per gateway read the
// screens need, each the repository's or the gateway client's operation of
// that area, arguments, results and errors unchanged. Keeps no state.

#include "runtime/Forwarding.h"
#include "runtime/GatewayRepositories.h"
#include "runtime/ProviderRepository.h"
#include "runtime/RuntimeRepositories.h"
#include "runtime/WorkspaceRepository.h"

#include <QPointer>

class RuntimeController;

class RuntimeQueries {
public:
    RuntimeQueries(RuntimeController* controller, RuntimeRepositories repositories)
        : m_controller(controller), m_repos(repositories) {}

    const RuntimeRepositories& repositories() const { return m_repos; }

    // Sessions and artifacts.
    CORVENAL_FORWARD(listSessions, *m_repos.session)
    CORVENAL_FORWARD(getSessionDetails, *m_repos.session)
    CORVENAL_FORWARD(listSessionArtifacts, *m_repos.session)
    CORVENAL_FORWARD(listArtifacts, *m_repos.session)
    CORVENAL_FORWARD(getArtifact, *m_repos.session)
    CORVENAL_FORWARD(exportArtifact, *m_repos.session)

    // Workspaces. The list goes through the gateway client's pipeline, so an
    // error answer fails as the client's AppError; both reply shapes read.
    QCoro::Task<std::vector<WorkspaceDTO>> listWorkspaces();
    CORVENAL_FORWARD(validateWorkspace, *m_repos.workspace)
    CORVENAL_FORWARD(browseDirectory, *m_repos.workspace)

    // Workflows.
    CORVENAL_FORWARD(listWorkflows, *m_repos.workflow)
    CORVENAL_FORWARD(getWorkflow, *m_repos.workflow)
    CORVENAL_FORWARD(getWorkflowRun, *m_repos.workflow)

    // Prompts.
    CORVENAL_FORWARD(listPrompts, *m_repos.gateway)
    CORVENAL_FORWARD(getPrompt, *m_repos.gateway)
    CORVENAL_FORWARD(listPromptVersions, *m_repos.gateway)
    CORVENAL_FORWARD(validatePrompt, *m_repos.gateway)
    CORVENAL_FORWARD(previewPrompt, *m_repos.gateway)
    CORVENAL_FORWARD(diffPromptVersions, *m_repos.gateway)
    CORVENAL_FORWARD(exportPrompt, *m_repos.gateway)

    // Evaluations.
    CORVENAL_FORWARD_AS(getLatestEvaluation, *m_repos.gateway, fetchLatestPromptEvaluation)
    CORVENAL_FORWARD_AS(listDatasets, *m_repos.gateway, listEvaluationDatasets)
    CORVENAL_FORWARD_AS(getDataset, *m_repos.gateway, getEvaluationDataset)
    CORVENAL_FORWARD(listTestCases, *m_repos.gateway)
    CORVENAL_FORWARD(listEvaluationRuns, *m_repos.gateway)
    CORVENAL_FORWARD(getEvaluationRun, *m_repos.gateway)
    CORVENAL_FORWARD(listEvaluationResults, *m_repos.gateway)
    CORVENAL_FORWARD_AS(fetchEvaluationAnalytics, *m_repos.gateway, fetchDatasetAnalytics)
    CORVENAL_FORWARD_AS(exportDataset, *m_repos.gateway, exportEvaluationDataset)
    CORVENAL_FORWARD(listEvaluationSchedules, *m_repos.gateway)

    // Skills, tool servers and local models.
    CORVENAL_FORWARD(listSkills, *m_repos.gateway)
    CORVENAL_FORWARD(exportSkill, *m_repos.gateway)
    CORVENAL_FORWARD(listSlashCommands, *m_repos.gateway)
    CORVENAL_FORWARD(listMCPServers, *m_repos.gateway)
    CORVENAL_FORWARD_AS(getOllamaPullStatus, *m_repos.gateway, fetchOllamaPullStatus)

    // Health, telemetry and diagnostics.
    CORVENAL_FORWARD(fetchSystemHealth, *m_repos.telemetry)
    CORVENAL_FORWARD(fetchTelemetry, *m_repos.telemetry)
    CORVENAL_FORWARD_AS(fetchDiagnosticMetrics, *m_repos.diagnostics, fetchMetrics)
    CORVENAL_FORWARD(fetchAuditLogs, *m_repos.diagnostics)

    // Knowledge and memory.
    CORVENAL_FORWARD_AS(fetchKnowledgeSummary, *m_repos.knowledge, fetchSummary)
    CORVENAL_FORWARD_AS(listKnowledgeDocuments, *m_repos.knowledge, listDocuments)
    CORVENAL_FORWARD_AS(fetchMemorySummary, *m_repos.memory, fetchSummary)
    CORVENAL_FORWARD_AS(listMemoryRecords, *m_repos.memory, listRecords)

private:
    QPointer<RuntimeController> m_controller;
    RuntimeRepositories m_repos;
};
