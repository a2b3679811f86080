#pragma once

// The one client of the gateway's REST interface. Every operation runs through
// one pipeline (send): the Client-endpoint check, the URL built from path
// segments (each percent-encoded as one segment) and query items ("+"
// encoded), the transfer on the short or the long session, the mapping of a
// transfer failure to AppError, the status check, then the caller decodes.
//
// The node role and the endpoint are read from the preferences on every
// request, so a change takes effect with the next call. Main thread only:
// operations are QCoro tasks over QNetworkAccessManager.

#include "core/AppError.h"
#include "core/StrictJson.h"
#include "gateway/BackgroundDecode.h"
#include "gateway/ClientDocuments.h"
#include "gateway/DiagnosticsDocuments.h"
#include "gateway/EvaluationDocuments.h"
#include "gateway/GatewayCoding.h"
#include "gateway/GatewayHealth.h"
#include "gateway/GatewayTransportError.h"
#include "gateway/GatewayUrlError.h"
#include "gateway/KnowledgeDocuments.h"
#include "gateway/PromptDocuments.h"
#include "gateway/ProviderDocuments.h"
#include "gateway/RuntimeKind.h"
#include "gateway/SessionContext.h"
#include "gateway/SessionDocuments.h"
#include "gateway/SkillDocuments.h"
#include "gateway/WorkflowDocuments.h"
#include "gateway/WorkspaceDocuments.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Preferences;
class QNetworkAccessManager;

// Idle: no byte moved for that long; total: the whole exchange.
struct GatewayTimeouts {
    std::chrono::milliseconds shortIdle{5000};
    std::chrono::milliseconds shortTotal{10000};
    std::chrono::milliseconds longIdle{60000};
    std::chrono::milliseconds longTotal{300000};
};

// Query items in the order they are sent; names and values are plain text.
using GatewayQuery = std::vector<std::pair<QString, QString>>;

// While one lives (on the stack, main thread), the reads (GET) that any
// GatewayClient starts belong to `owner`: once `owner` is destroyed, those
// still waiting for a connection never go out and those out are aborted;
// either fails as cancelled. Writes are never dropped: the gateway may act on
// them. Only what is started before the first suspension counts, so a load
// is marked where it is called: { GatewayRequestOwner owned(this); task = ...; }
class GatewayRequestOwner {
public:
    explicit GatewayRequestOwner(const QObject* owner);
    ~GatewayRequestOwner();
    GatewayRequestOwner(const GatewayRequestOwner&) = delete;
    GatewayRequestOwner& operator=(const GatewayRequestOwner&) = delete;
    static const QObject* current();

private:
    const QObject* m_previous;
};

class GatewayClient : public QObject {
    Q_OBJECT
public:
    enum class Session { shortLived, longLived };
    // How a failed transfer or a refused status reaches the caller: as the
    // app-wide AppError, or as GatewayTransportError (clients whose callers
    // tell transfer failures from the gateway's refusals).
    enum class Failures { appError, transport };
    struct Limits {
        std::chrono::milliseconds idle;
        std::chrono::milliseconds total;
    };

    // One request as the pipeline takes it.
    struct Call {
        QByteArray method = "GET";
        QStringList segments; // under the base URL, each one path segment
        GatewayQuery query;
        std::optional<Json> body;          // written as JSON with Content-Type application/json
        std::optional<QByteArray> rawBody; // sent as given, with Content-Type application/json
        Session session = Session::shortLived;
        // This request's own time-outs instead of its session's.
        std::optional<Limits> limits;
        Failures failures = Failures::appError;
        // The statuses that count as success; empty means 200 to 299.
        std::vector<int> acceptedStatuses;
    };

    static constexpr const char* kErrorSource = "GatewayClient";

    // The client's own documents, by the names its callers use.
    using HealthResponse = GatewayHealthResponse;
    using SendMessageRequest = gatewayclient::SendMessageRequest;
    using AuthorizeRequest = gatewayclient::AuthorizeRequest;
    using InteractivePromptResponseItem = gatewayclient::InteractivePromptResponseItem;
    using AnswerInteractivePromptRequest = gatewayclient::AnswerInteractivePromptRequest;
    using StatusResponse = gatewayclient::StatusResponse;
    using AddMemoryRequest = gatewayclient::AddMemoryRequest;

    static GatewayClient& shared();

    explicit GatewayClient(Preferences& preferences, GatewayTimeouts timeouts = {},
                           QObject* parent = nullptr);
    ~GatewayClient() override;

    // The limits of the requests sent from now on.
    const GatewayTimeouts& timeouts() const { return m_timeouts; }
    void setTimeouts(const GatewayTimeouts& timeouts) { m_timeouts = timeouts; }

    // --- Node role and addresses -------------------------------------------------
    bool isClientNode() const;
    // Always ends in "/api/v2".
    QString baseURLString() const;
    // The placeholder base URL when the text does not parse.
    QUrl baseURL() const;
    // The base URL without "/api/v2": where the WebSocket streams live.
    QUrl rootURL() const;
    // Throws GatewayUrlError (badURL) on a Client node without an endpoint.
    void validateClientEndpoint() const;

    // The pure forms of the above, for a given role and endpoint preference.
    static QString baseURLStringFor(const std::optional<QString>& nodeType,
                                    const std::optional<QString>& endpoint);
    static QString rootURLStringFor(const QString& baseURLString);
    static QString placeholderBaseURLString();
    static QString placeholderRootURLString();

    // --- Failures ------------------------------------------------------------------
    // The message for a failed response: the "detail" text, else the body
    // (cut at 300 characters), else a text naming the status.
    static std::string gatewayErrorMessage(const QByteArray& body, int statusCode);
    // Throws the AppError of a status outside 200..299; nothing otherwise.
    static void validateResponse(int statusCode, const QByteArray& body);
    // The AppError for a transfer that failed with `code`. `ownTimeout` marks
    // an abort this client made because a time-out passed: Qt reports those
    // as OperationCanceledError, like a cancel asked for.
    static AppError mapNetworkError(QNetworkReply::NetworkError code, const QString& description,
                                    bool ownTimeout = false);

    // The same for a request sent with Failures::transport.
    static GatewayTransportError transportError(QNetworkReply::NetworkError code, const QString& description,
                                                bool ownTimeout = false);

    // --- The pipeline --------------------------------------------------------------
    // The absolute URL of `segments` and `query` under the base URL. Throws
    // GatewayUrlError (badURL) when it cannot be formed, or for a segment that
    // is empty, "." or "..": those would name another resource.
    QUrl urlFor(const QStringList& segments, const GatewayQuery& query = {}) const;

    // Sends one request and returns the body of a 2xx answer.
    QCoro::Task<QByteArray> send(Call call);

    // Aborts every request under way, and every one still waiting for a
    // connection; they fail as cancelled ("Network error: ").
    void cancelAll();
    // Qt opens at most this many HTTP/1.1 connections to one host and queues
    // the rest inside the access manager, where a request's clocks would
    // already run. The client keeps its own queue instead and hands a
    // request over only when a connection is free for it.
    static constexpr int kConnectionsPerHost = 6;
    // Requests of `session` that wait in that queue (not yet handed over).
    int requestsWaiting(Session session) const;
    // Requests handed to each session so far.
    std::uint64_t requestsSent(Session session) const;

    // The typed routines: JSON in, a decoded document out (a large answer is
    // parsed and decoded off the main thread).
    template <class T>
    QCoro::Task<T> get(QStringList segments, GatewayQuery query = {}, bool longRunning = false);
    template <class T, class B>
    QCoro::Task<T> post(QStringList segments, const B& body, bool longRunning = false,
                        GatewayQuery query = {});
    // Any call whose answer decodes as T (PUT, a POST without a body, ...).
    template <class T> QCoro::Task<T> request(Call call);
    // `call` with `body` written as JSON, after the endpoint check.
    template <class B> QCoro::Task<QByteArray> sendWithBody(Call call, const B& body);
    QCoro::Task<void> postNoContent(QStringList segments, bool longRunning = false);
    QCoro::Task<void> deleteNoContent(QStringList segments, bool longRunning = false,
                                      GatewayQuery query = {});

    // --- Core operations -----------------------------------------------------------
    QCoro::Task<GatewayHealthResponse> fetchSystemHealth();
    QCoro::Task<TelemetryDTO> fetchTelemetry();
    QCoro::Task<std::int64_t> fetchLatestResourceEventSequence();

    // --- Providers and local models ------------------------------------------------
    QCoro::Task<GatewayProvidersResponse> listProviders();
    QCoro::Task<OllamaStatusDTO> fetchOllamaStatus();
    QCoro::Task<OllamaPullResponseDTO> pullOllamaModel(const OllamaPullRequestDTO& request); // long
    QCoro::Task<OllamaPullStatusDTO> fetchOllamaPullStatus(const std::string& jobId);
    // The name travels as the query item "name", also when empty.
    QCoro::Task<void> deleteOllamaModel(const std::string& name);
    QCoro::Task<BenchmarkResponseDTO> runBenchmark(const BenchmarkRequestDTO& request); // long

    // --- Workspaces, sessions and artifacts ----------------------------------------
    QCoro::Task<std::vector<GatewayWorkspace>> listWorkspaces();
    QCoro::Task<std::vector<GatewaySessionDTO>> listSessions();
    QCoro::Task<SessionDetails> getSessionDetails(const std::string& sessionId);
    QCoro::Task<std::vector<GatewayArtifact>> listSessionArtifacts(const std::string& sessionId);
    // Each filter is sent only when given and not empty.
    QCoro::Task<GatewayArtifactListResponse>
    listArtifacts(const std::optional<std::string>& workspaceId = {},
                  const std::optional<std::string>& sessionId = {},
                  const std::optional<std::string>& artifactType = {});
    QCoro::Task<GatewayArtifact> getArtifact(const std::string& artifactId); // long
    // "delete_file=true" only when `deleteFile`; no query otherwise.
    QCoro::Task<ArtifactDeleteResponse> deleteArtifact(const std::string& artifactId, bool deleteFile);
    // The body exactly as received, whatever its type. Long.
    QCoro::Task<QByteArray> exportArtifact(const std::string& artifactId);
    QCoro::Task<GatewaySessionDTO> createSession(const SessionContext& context);
    QCoro::Task<TextMap> sendMessage(const std::string& sessionId, const std::string& message); // long
    QCoro::Task<TextMap> authorizeToolCall(const std::string& sessionId, const std::string& toolCallId,
                                           const std::string& action, const std::string& feedback);
    QCoro::Task<TextMap>
    answerInteractivePrompt(const std::string& sessionId, const std::string& promptId,
                            const std::vector<gatewayclient::InteractivePromptResponseItem>& responses,
                            bool cancelled);
    QCoro::Task<void> interruptSession(const std::string& sessionId);
    QCoro::Task<void> resumeSession(const std::string& sessionId);
    QCoro::Task<void> deleteSession(const std::string& sessionId);

    // --- Tool servers --------------------------------------------------------------
    QCoro::Task<std::vector<MCPServerConfig>> listMCPServers();
    QCoro::Task<MCPServerConfig> createMCPServer(const MCPServerConfig& config);
    // PUT on the configuration's own id.
    QCoro::Task<MCPServerConfig> updateMCPServer(const MCPServerConfig& config);
    QCoro::Task<void> deleteMCPServer(const std::string& serverId);
    // A false "ok" is a normal result, not an error.
    QCoro::Task<MCPTestResult> testMCPServer(const std::string& serverId);
    QCoro::Task<MCPServerConfig> approveMCPServer(const std::string& serverId);
    QCoro::Task<MCPServerConfig> revokeMCPServer(const std::string& serverId);

    // --- Skills and slash commands -------------------------------------------------
    QCoro::Task<std::vector<SkillDefinition>> listSkills();
    QCoro::Task<SkillDefinition> toggleSkill(const std::string& skillId, bool enabled);
    QCoro::Task<SkillDefinition> createSkill(const SkillCreateRequest& request);
    QCoro::Task<SkillDefinition> updateSkill(const std::string& skillId, const SkillUpdateRequest& request);
    QCoro::Task<void> deleteSkill(const std::string& skillId);
    QCoro::Task<SkillDefinition> importSkill(const SkillImportRequest& request);
    QCoro::Task<SkillExportResponse> exportSkill(const std::string& skillId);
    QCoro::Task<std::vector<SlashCommand>> listSlashCommands(const std::string& workspacePath,
                                                             RuntimeKind runtime);

    // --- Diagnostics, knowledge and memory -----------------------------------------
    QCoro::Task<DiagnosticMetrics> fetchDiagnosticMetrics();
    QCoro::Task<std::vector<AuditLogRecord>> fetchAuditLogs(std::int64_t limit);
    // An optional item is sent when present, also when empty.
    QCoro::Task<std::vector<KnowledgeDocument>>
    listKnowledgeDocuments(const std::string& workspacePath, const std::optional<std::string>& query = {});
    QCoro::Task<KnowledgeSummary> fetchKnowledgeSummary(const std::string& workspacePath);
    QCoro::Task<void> deleteKnowledgeDocument(const std::string& documentId,
                                              const std::string& workspacePath);
    QCoro::Task<gatewayclient::StatusResponse> reindexKnowledge(const std::string& documentId,
                                                                const std::string& workspacePath);
    QCoro::Task<KnowledgeDocument> importKnowledgeDocument(const std::string& filePath,
                                                           const std::string& workspacePath);
    QCoro::Task<std::vector<MemoryRecord>> listMemoryRecords(const std::string& workspacePath,
                                                             const std::optional<std::string>& query = {},
                                                             const std::optional<std::string>& scope = {},
                                                             const std::optional<std::string>& scopeId = {});
    QCoro::Task<MemorySummary> fetchMemorySummary(const std::string& workspacePath);
    // Returns the id of the new record.
    QCoro::Task<std::string> addMemory(const std::string& workspacePath, const std::string& scope,
                                       const std::string& scopeId, const std::string& content,
                                       const std::optional<TextMap>& metadata = {});
    QCoro::Task<void> deleteMemoryRecord(const std::string& recordId, const std::string& workspacePath);

    // --- Workflows -----------------------------------------------------------------
    QCoro::Task<std::vector<WorkflowDefinition>> listWorkflows();
    QCoro::Task<void> deleteWorkflow(const std::string& workflowId);
    QCoro::Task<WorkflowDefinition> getWorkflow(const std::string& workflowId);
    // New or known, the whole definition goes to POST workflows.
    QCoro::Task<WorkflowDefinition> saveWorkflow(const WorkflowDefinition& definition);
    QCoro::Task<WorkflowDefinition> renameWorkflow(const std::string& workflowId, const std::string& name);
    QCoro::Task<WorkflowRun> runWorkflow(const std::string& workflowId); // long
    QCoro::Task<WorkflowRun> getWorkflowRun(const std::string& runId);
    QCoro::Task<void> approveWorkflowNode(const std::string& runId, const std::string& nodeId);

    // --- Prompts -------------------------------------------------------------------
    QCoro::Task<std::vector<PromptDTO>> listPrompts();
    QCoro::Task<PromptDTO> getPrompt(const std::string& promptId);
    QCoro::Task<PromptDTO> createPrompt(const PromptCreateRequestDTO& request);
    QCoro::Task<PromptDTO> updatePrompt(const std::string& promptId, const PromptDTO& prompt);
    QCoro::Task<void> deletePrompt(const std::string& promptId);
    QCoro::Task<std::vector<PromptVersionDTO>> listPromptVersions(const std::string& promptId);
    QCoro::Task<PromptVersionDTO> createPromptVersion(const std::string& promptId, const std::string& content,
                                                      const std::optional<std::string>& author = {});
    QCoro::Task<PromptRunResponseDTO> runPrompt(const std::string& promptId,
                                                const PromptRunRequestDTO& request); // long
    QCoro::Task<PromptValidationResponseDTO> validatePrompt(const std::string& content);
    // Returns the expanded text.
    QCoro::Task<std::string> previewPrompt(const std::string& promptId,
                                           const std::optional<std::int64_t>& version,
                                           const TextMap& variables);
    QCoro::Task<std::vector<DiffLineDTO>> diffPromptVersions(const std::string& promptId, std::int64_t first,
                                                             std::int64_t second);
    QCoro::Task<PromptDTO> promotePromptVersion(const std::string& promptId, std::int64_t version);
    // The body as text, unchanged; GatewayUrlError cannotDecodeRawData when it is not UTF-8.
    QCoro::Task<std::string> exportPrompt(const std::string& promptId, const std::string& format);
    // Sends the text byte for byte; returns the answer's "prompt_id".
    QCoro::Task<std::string> importPrompt(const std::string& jsonText);

    // --- Evaluations ---------------------------------------------------------------
    QCoro::Task<std::vector<EvaluationDatasetDTO>> listEvaluationDatasets();
    QCoro::Task<EvaluationDatasetDTO> getEvaluationDataset(const std::string& datasetId);
    QCoro::Task<EvaluationDatasetDTO> createEvaluationDataset(const CreateDatasetRequest& request);
    QCoro::Task<std::vector<EvaluationTestCaseDTO>> listTestCases(const std::string& datasetId);
    QCoro::Task<EvaluationTestCaseDTO> createTestCase(const std::string& datasetId,
                                                      const CreateTestCaseRequest& request);
    QCoro::Task<EvaluationTestCaseDTO> updateTestCase(const std::string& datasetId, const std::string& caseId,
                                                      const UpdateTestCaseRequest& request);
    QCoro::Task<void> deleteTestCase(const std::string& datasetId, const std::string& caseId);
    // "dataset_id" is sent when given, also when empty.
    QCoro::Task<std::vector<EvaluationRunDTO>>
    listEvaluationRuns(const std::optional<std::string>& datasetId = {});
    QCoro::Task<EvaluationRunDTO> createEvaluationRun(const CreateEvaluationRunRequest& request);
    QCoro::Task<EvaluationRunDTO> getEvaluationRun(const std::string& runId);
    QCoro::Task<std::vector<EvaluationResultDTO>> listEvaluationResults(const std::string& runId);
    QCoro::Task<AnalyticsSummaryDTO> fetchDatasetAnalytics(const std::string& datasetId);
    QCoro::Task<void> importTestCases(const std::string& datasetId, const std::string& format,
                                      const std::string& data);
    // Returns the dataset as Markdown.
    QCoro::Task<std::string> exportEvaluationDataset(const std::string& datasetId);
    QCoro::Task<LatestEvalDTO> fetchLatestPromptEvaluation(const std::string& promptId);
    QCoro::Task<std::vector<ScheduledEvalDTO>> listEvaluationSchedules();
    QCoro::Task<void> createEvaluationSchedule(const CreateScheduledEvalRequest& request);
    QCoro::Task<EvaluationResultDTO> updateManualScore(const std::string& resultId, double score);

private:
    // One queue per session and host: requests handed over (at most
    // kConnectionsPerHost) and those waiting, first come first served.
    struct LaneTicket;
    using LaneKey = std::pair<Session, QString>;
    struct Lane {
        int running = 0;
        std::deque<std::shared_ptr<LaneTicket>> waiting;
    };
    // True when the ticket may go at once; otherwise it waits in the queue.
    bool enterLane(const LaneKey& key, const std::shared_ptr<LaneTicket>& ticket);
    // The ticket's request ended (or never went): its place goes to the next.
    void leaveLane(const LaneKey& key, LaneTicket& ticket);

    // Fails with `error` once the endpoint check has passed; nothing is sent.
    template <class T> QCoro::Task<T> failAfterEndpointCheck(std::exception_ptr error);
    QNetworkAccessManager& sessionFor(Session session);
    QByteArray encodeBody(const Json& body) const;

    Preferences& m_preferences;
    GatewayTimeouts m_timeouts;
    std::unique_ptr<QNetworkAccessManager> m_short;
    std::unique_ptr<QNetworkAccessManager> m_long;
    std::uint64_t m_sentShort = 0;
    std::uint64_t m_sentLong = 0;
    std::set<QNetworkReply*> m_inFlight;
    std::map<LaneKey, Lane> m_lanes;
};

template <class T>
QCoro::Task<T> GatewayClient::get(QStringList segments, GatewayQuery query, bool longRunning) {
    Call call;
    call.segments = std::move(segments);
    call.query = std::move(query);
    call.session = longRunning ? Session::longLived : Session::shortLived;
    QByteArray answer = co_await send(std::move(call));
    co_return co_await gatewaycoding::decodeBodyOffThread<T>(std::move(answer));
}

template <class T, class B>
QCoro::Task<T> GatewayClient::post(QStringList segments, const B& body, bool longRunning,
                                   GatewayQuery query) {
    Call call;
    call.method = "POST";
    call.segments = std::move(segments);
    call.query = std::move(query);
    // The endpoint check comes before the body is written.
    validateClientEndpoint();
    call.body = gatewaycoding::Codec<B>::encode(body);
    call.session = longRunning ? Session::longLived : Session::shortLived;
    QByteArray answer = co_await send(std::move(call));
    co_return co_await gatewaycoding::decodeBodyOffThread<T>(std::move(answer));
}

template <class T> QCoro::Task<T> GatewayClient::request(Call call) {
    QByteArray answer = co_await send(std::move(call));
    co_return co_await gatewaycoding::decodeBodyOffThread<T>(std::move(answer));
}

template <class B> QCoro::Task<QByteArray> GatewayClient::sendWithBody(Call call, const B& body) {
    validateClientEndpoint();
    call.body = gatewaycoding::Codec<B>::encode(body);
    co_return co_await send(std::move(call));
}

template <class T> QCoro::Task<T> GatewayClient::failAfterEndpointCheck(std::exception_ptr error) {
    validateClientEndpoint();
    std::rethrow_exception(error);
    co_return T{};
}
