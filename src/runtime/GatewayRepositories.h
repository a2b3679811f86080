#pragma once

// The thin repositories over the shared gateway client: each groups one
// area's gateway operations, keeps no state and maps no error. Where a
// repository builds its own route it still goes through the client's one
// pipeline (endpoint check, percent-encoded segments, status check).

#include "gateway/GatewayClient.h"
#include "runtime/Forwarding.h"

#include <optional>
#include <string>
#include <vector>

// A reply to send, authorize or answer: the text entries of a JSON object.
// The request worked once a 2xx came back, whatever the body holds, so a
// body of another shape gives the entries that are text (or none).
TextMap lenientTextMap(const QByteArray& body);

class SessionRepository {
public:
    explicit SessionRepository(GatewayClient& client) : m_client(client) {}
    GatewayClient& client() const { return m_client; }

    QCoro::Task<void> deleteSession(const std::string& sessionId);
    // The same DELETE for a notice after a local deletion: failures come as
    // GatewayTransportError, so a caller tells an HTTP answer (badServerResponse,
    // any status) from a transfer that failed; a minute's patience.
    QCoro::Task<void> deleteSessionReportingTransport(const std::string& sessionId);
    QCoro::Task<GatewaySessionDTO> createSession(const SessionContext& context);
    QCoro::Task<TextMap> sendMessage(const std::string& sessionId, const std::string& message);
    QCoro::Task<TextMap> authorizeToolCall(const std::string& sessionId, const std::string& toolCallId,
                                           const std::string& action, const std::string& feedback);
    QCoro::Task<TextMap>
    answerInteractivePrompt(const std::string& sessionId, const std::string& promptId,
                            const std::vector<GatewayClient::InteractivePromptResponseItem>& responses,
                            bool cancelled);
    QCoro::Task<std::vector<GatewaySessionDTO>> listSessions();

    CORVENAL_FORWARD(interruptSession, m_client)
    CORVENAL_FORWARD(resumeSession, m_client)
    CORVENAL_FORWARD(deleteArtifact, m_client)
    CORVENAL_FORWARD(getSessionDetails, m_client)
    CORVENAL_FORWARD(listSessionArtifacts, m_client)
    CORVENAL_FORWARD(listArtifacts, m_client)
    CORVENAL_FORWARD(getArtifact, m_client)
    CORVENAL_FORWARD(exportArtifact, m_client)

private:
    GatewayClient& m_client;
};

class KnowledgeRepository {
public:
    explicit KnowledgeRepository(GatewayClient& client) : m_client(client) {}
    GatewayClient& client() const { return m_client; }

    CORVENAL_FORWARD_AS(listDocuments, m_client, listKnowledgeDocuments)
    CORVENAL_FORWARD_AS(fetchSummary, m_client, fetchKnowledgeSummary)
    CORVENAL_FORWARD_AS(importDocument, m_client, importKnowledgeDocument)
    CORVENAL_FORWARD_AS(deleteDocument, m_client, deleteKnowledgeDocument)

private:
    GatewayClient& m_client;
};

class MemoryRepository {
public:
    explicit MemoryRepository(GatewayClient& client) : m_client(client) {}
    GatewayClient& client() const { return m_client; }

    CORVENAL_FORWARD_AS(listRecords, m_client, listMemoryRecords)
    CORVENAL_FORWARD_AS(fetchSummary, m_client, fetchMemorySummary)
    CORVENAL_FORWARD_AS(deleteRecord, m_client, deleteMemoryRecord)
    // POST memory?workspace_path=<path> (sent also when empty).
    QCoro::Task<gatewayclient::CreateRes> addRecord(const std::string& workspacePath, const std::string& scope,
                                                    const std::string& scopeId, const std::string& content,
                                                    const std::optional<TextMap>& metadata = {});

private:
    GatewayClient& m_client;
};

class WorkflowRepository {
public:
    explicit WorkflowRepository(GatewayClient& client) : m_client(client) {}
    GatewayClient& client() const { return m_client; }

    CORVENAL_FORWARD(listWorkflows, m_client)
    CORVENAL_FORWARD(getWorkflow, m_client)
    CORVENAL_FORWARD(getWorkflowRun, m_client)
    CORVENAL_FORWARD(runWorkflow, m_client)
    CORVENAL_FORWARD(approveWorkflowNode, m_client)
    // POST workflows with the whole definition, new or known.
    QCoro::Task<WorkflowDefinition> saveWorkflow(const WorkflowDefinition& definition);

private:
    GatewayClient& m_client;
};

class DiagnosticsRepository {
public:
    explicit DiagnosticsRepository(GatewayClient& client) : m_client(client) {}
    GatewayClient& client() const { return m_client; }

    CORVENAL_FORWARD_AS(fetchMetrics, m_client, fetchDiagnosticMetrics)
    CORVENAL_FORWARD(fetchAuditLogs, m_client)

private:
    GatewayClient& m_client;
};

class TelemetryRepository {
public:
    explicit TelemetryRepository(GatewayClient& client) : m_client(client) {}
    GatewayClient& client() const { return m_client; }

    CORVENAL_FORWARD(fetchSystemHealth, m_client)
    QCoro::Task<TelemetryDTO> fetchTelemetry();

private:
    GatewayClient& m_client;
};
