// The endpoint operations of GatewayClient: each names its path, query, body
// and session and hands over to the one pipeline. They are plain functions
// returning the pipeline's task, not coroutines of their own (see
// gatewaycoding::then).

#include "gateway/GatewayClient.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;
using gatewaycoding::decodeBody;
using gatewaycoding::then;

namespace {

// Decodes the text as UTF-8; bytes that are not valid UTF-8 become replacement characters, not an
// error. An empty id gives an empty path segment, which urlFor refuses with badURL, while an empty
// value in a query item can still be sent.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Builds the requests that get and post cannot express: PUT, DELETE with an answer to decode, POST
// without a body, and answers wanted as raw bytes. Both bodies stay unset and the time-outs,
// failure kind and accepted statuses keep their defaults; a caller that needs a body sets rawBody
// itself or goes through sendWithBody.
GatewayClient::Call call(QByteArray method, QStringList segments, GatewayQuery query = {},
                         GatewayClient::Session session = GatewayClient::Session::shortLived) {
    GatewayClient::Call c;
    c.method = std::move(method);
    c.segments = std::move(segments);
    c.query = std::move(query);
    c.session = session;
    return c;
}

// Tells whether the bytes are valid UTF-8 as a whole; empty input passes. The decoded text serves
// only to make the decoder run, and callers go on using the original bytes.
bool isUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end count as an error. With state kept, the lone
    // bytes E2 82, the start of a three-byte character, would be held back for a next call and
    // hasError would stay false.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: only the conversion to QString runs the decoder.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

// --- Providers and local models ------------------------------------------------------

QCoro::Task<GatewayProvidersResponse> GatewayClient::listProviders() {
    // The gateway answers either a bare list of providers or {"providers", "models"}.
    return then(get<Json>({u"providers"_s}), [](const Json& j) { return wire::providersReplyFromJson(j); });
}

QCoro::Task<OllamaStatusDTO> GatewayClient::fetchOllamaStatus() {
    return get<OllamaStatusDTO>({u"providers"_s, u"ollama"_s, u"status"_s});
}

// The final true picks the long session, whose default limits are 60 s without traffic and 300 s
// in total, against 5 s and 10 s on the short one.
QCoro::Task<OllamaPullResponseDTO> GatewayClient::pullOllamaModel(const OllamaPullRequestDTO& request) {
    return post<OllamaPullResponseDTO>({u"providers"_s, u"ollama"_s, u"pull"_s}, request, true);
}

// Job id and "status" are separate segments: for job "j1" the path is
// providers/ollama/pull/j1/status. This poll stays on the short session, unlike the pull itself.
QCoro::Task<OllamaPullStatusDTO> GatewayClient::fetchOllamaPullStatus(const std::string& jobId) {
    return get<OllamaPullStatusDTO>({u"providers"_s, u"ollama"_s, u"pull"_s, q(jobId), u"status"_s});
}

// The name is a query item because a path segment may not be empty, "." or "..", and would be
// refused before sending. The false is the longRunning flag, spelled out only to reach the query
// parameter.
QCoro::Task<void> GatewayClient::deleteOllamaModel(const std::string& name) {
    return deleteNoContent({u"providers"_s, u"ollama"_s, u"models"_s}, false, {{u"name"_s, q(name)}});
}

// The caller's request object need only live until this call returns: a QCoro task starts at once,
// and post writes the body as JSON before its first suspension. The same holds for the temporaries
// other operations pass to post and sendWithBody.
QCoro::Task<BenchmarkResponseDTO> GatewayClient::runBenchmark(const BenchmarkRequestDTO& request) {
    return post<BenchmarkResponseDTO>({u"providers"_s, u"benchmark"_s}, request, true);
}

// --- Workspaces, sessions and artifacts ----------------------------------------------

QCoro::Task<std::vector<GatewayWorkspace>> GatewayClient::listWorkspaces() {
    // A bare list or {"workspaces": [...]}.
    return then(get<Json>({u"workspaces"_s}), [](const Json& j) { return wire::workspacesReplyFromJson(j); });
}

QCoro::Task<std::vector<GatewaySessionDTO>> GatewayClient::listSessions() {
    return get<std::vector<GatewaySessionDTO>>({u"sessions"_s});
}

QCoro::Task<SessionDetails> GatewayClient::getSessionDetails(const std::string& sessionId) {
    return get<SessionDetails>({u"sessions"_s, q(sessionId)});
}

QCoro::Task<std::vector<GatewayArtifact>> GatewayClient::listSessionArtifacts(const std::string& sessionId) {
    return get<std::vector<GatewayArtifact>>({u"sessions"_s, q(sessionId), u"artifacts"_s});
}

// Collects the filters that hold text and sends the rest of the call without them. With
// workspaceId "w1", sessionId "" and no artifactType, the query is just workspace_id=w1.
// listMemoryRecords and listEvaluationRuns differ here: they do send an empty value.
QCoro::Task<GatewayArtifactListResponse>
GatewayClient::listArtifacts(const std::optional<std::string>& workspaceId,
                             const std::optional<std::string>& sessionId,
                             const std::optional<std::string>& artifactType) {
    GatewayQuery query;
    // The table holds pointers to the arguments, so no optional is copied. It is used up before
    // the function returns, so the pointers never outlive what they refer to.
    const std::pair<QString, const std::optional<std::string>*> filters[] = {
        {u"workspace_id"_s, &workspaceId},
        {u"session_id"_s, &sessionId},
        {u"artifact_type"_s, &artifactType}};
    for (const auto& [name, value] : filters) {
        // The first star follows the pointer, and the optional is then tested before it is read;
        // q(**value) below takes the text out of both layers.
        if (*value && !(*value)->empty()) {
            query.emplace_back(name, q(**value));
        }
    }
    return get<GatewayArtifactListResponse>({u"artifacts"_s}, std::move(query));
}

// The empty braces stand for "no query" and are there so that the long-session flag can be given.
QCoro::Task<GatewayArtifact> GatewayClient::getArtifact(const std::string& artifactId) {
    return get<GatewayArtifact>({u"artifacts"_s, q(artifactId)}, {}, true);
}

// Goes through request and not deleteNoContent because the gateway's answer is decoded and handed
// to the caller.
QCoro::Task<ArtifactDeleteResponse> GatewayClient::deleteArtifact(const std::string& artifactId,
                                                                  bool deleteFile) {
    GatewayQuery query;
    if (deleteFile) {
        query.emplace_back(u"delete_file"_s, u"true"_s);
    }
    return request<ArtifactDeleteResponse>(call("DELETE", {u"artifacts"_s, q(artifactId)}, std::move(query)));
}

// Calls send directly, so the status is still checked but nothing tries to parse the body as JSON.
// An artifact may be any kind of data.
QCoro::Task<QByteArray> GatewayClient::exportArtifact(const std::string& artifactId) {
    return send(call("GET", {u"artifacts"_s, q(artifactId), u"export"_s}, {}, Session::longLived));
}

QCoro::Task<GatewaySessionDTO> GatewayClient::createSession(const SessionContext& context) {
    return post<GatewaySessionDTO>({u"sessions"_s}, context);
}

// Runs on the long session, so an answer that takes longer than the short session's 10 s default
// total does not fail the call.
QCoro::Task<TextMap> GatewayClient::sendMessage(const std::string& sessionId, const std::string& message) {
    return post<TextMap>({u"sessions"_s, q(sessionId), u"messages"_s},
                         gatewayclient::SendMessageRequest{message}, true);
}

// The request's values are matched by position and all of them are strings. Changing the order
// here or in AuthorizeRequest alone would still compile and send them under the wrong keys.
QCoro::Task<TextMap> GatewayClient::authorizeToolCall(const std::string& sessionId,
                                                      const std::string& toolCallId,
                                                      const std::string& action,
                                                      const std::string& feedback) {
    return post<TextMap>({u"sessions"_s, q(sessionId), u"authorize"_s},
                         gatewayclient::AuthorizeRequest{toolCallId, action, feedback});
}

// The prompt id goes in the body, not in the path, so the check for empty segments covers only the
// session id.
QCoro::Task<TextMap> GatewayClient::answerInteractivePrompt(
    const std::string& sessionId, const std::string& promptId,
    const std::vector<gatewayclient::InteractivePromptResponseItem>& responses, bool cancelled) {
    return post<TextMap>({u"sessions"_s, q(sessionId), u"answer"_s},
                         gatewayclient::AnswerInteractivePromptRequest{promptId, responses, cancelled});
}

// There is no document to return; a refusal by the gateway or a failed transfer shows up as an
// exception when the task is awaited.
QCoro::Task<void> GatewayClient::interruptSession(const std::string& sessionId) {
    return postNoContent({u"sessions"_s, q(sessionId), u"interrupt"_s});
}

QCoro::Task<void> GatewayClient::resumeSession(const std::string& sessionId) {
    return postNoContent({u"sessions"_s, q(sessionId), u"resume"_s});
}

QCoro::Task<void> GatewayClient::deleteSession(const std::string& sessionId) {
    return deleteNoContent({u"sessions"_s, q(sessionId)});
}

// --- Tool servers --------------------------------------------------------------------

QCoro::Task<std::vector<MCPServerConfig>> GatewayClient::listMCPServers() {
    return get<std::vector<MCPServerConfig>>({u"mcp-servers"_s});
}

QCoro::Task<MCPServerConfig> GatewayClient::createMCPServer(const MCPServerConfig& config) {
    return post<MCPServerConfig>({u"mcp-servers"_s}, config);
}

// The configuration's id names the resource in the path, and the whole configuration is the body.
// A configuration with an empty id therefore fails with badURL instead of reaching the
// collection's own address. sendWithBody is used because post fixes the method to POST.
QCoro::Task<MCPServerConfig> GatewayClient::updateMCPServer(const MCPServerConfig& config) {
    return then(sendWithBody(call("PUT", {u"mcp-servers"_s, q(config.id)}), config),
                &decodeBody<MCPServerConfig>);
}

QCoro::Task<void> GatewayClient::deleteMCPServer(const std::string& serverId) {
    return deleteNoContent({u"mcp-servers"_s, q(serverId)});
}

// A POST without a body: post would insist on encoding one, so the call goes through request,
// which still decodes the answer. approveMCPServer and revokeMCPServer work the same way.
QCoro::Task<MCPTestResult> GatewayClient::testMCPServer(const std::string& serverId) {
    return request<MCPTestResult>(call("POST", {u"mcp-servers"_s, q(serverId), u"test"_s}));
}

// The returned configuration is the one decoded from the gateway's answer, so callers can replace
// their own copy with it.
QCoro::Task<MCPServerConfig> GatewayClient::approveMCPServer(const std::string& serverId) {
    return request<MCPServerConfig>(call("POST", {u"mcp-servers"_s, q(serverId), u"approve"_s}));
}

QCoro::Task<MCPServerConfig> GatewayClient::revokeMCPServer(const std::string& serverId) {
    return request<MCPServerConfig>(call("POST", {u"mcp-servers"_s, q(serverId), u"revoke"_s}));
}

// --- Skills and slash commands -------------------------------------------------------

QCoro::Task<std::vector<SkillDefinition>> GatewayClient::listSkills() {
    return get<std::vector<SkillDefinition>>({u"skills"_s});
}

// Sends the wanted state itself, not a request to flip it, so repeating the call with the same
// value asks for the same result.
QCoro::Task<SkillDefinition> GatewayClient::toggleSkill(const std::string& skillId, bool enabled) {
    return post<SkillDefinition>({u"skills"_s, q(skillId), u"toggle"_s}, SkillToggleRequest{enabled});
}

QCoro::Task<SkillDefinition> GatewayClient::createSkill(const SkillCreateRequest& request) {
    return post<SkillDefinition>({u"skills"_s}, request);
}

// A PUT, so the body is written by sendWithBody and the raw answer is decoded in a second step.
// That step uses decodeBody, not the off-thread decoding that get, post and request share.
QCoro::Task<SkillDefinition> GatewayClient::updateSkill(const std::string& skillId,
                                                        const SkillUpdateRequest& body) {
    return then(sendWithBody(call("PUT", {u"skills"_s, q(skillId)}), body), &decodeBody<SkillDefinition>);
}

QCoro::Task<void> GatewayClient::deleteSkill(const std::string& skillId) {
    return deleteNoContent({u"skills"_s, q(skillId)});
}

QCoro::Task<SkillDefinition> GatewayClient::importSkill(const SkillImportRequest& request) {
    return post<SkillDefinition>({u"skills"_s, u"import"_s}, request);
}

QCoro::Task<SkillExportResponse> GatewayClient::exportSkill(const std::string& skillId) {
    return get<SkillExportResponse>({u"skills"_s, q(skillId), u"export"_s});
}

// Both query items are sent on every call, the workspace path even when it is empty. fromLatin1
// turns each byte into one character, so the runtime's text has to stay within ASCII to arrive
// unchanged.
QCoro::Task<std::vector<SlashCommand>> GatewayClient::listSlashCommands(const std::string& workspacePath,
                                                                        RuntimeKind runtime) {
    return get<std::vector<SlashCommand>>({u"slash-commands"_s},
                                          {{u"workspace_path"_s, q(workspacePath)},
                                           {u"runtime_kind"_s, QString::fromLatin1(rawText(runtime))}});
}

// --- Diagnostics, knowledge and memory -----------------------------------------------

QCoro::Task<DiagnosticMetrics> GatewayClient::fetchDiagnosticMetrics() {
    return get<DiagnosticMetrics>({u"diagnostics"_s, u"metrics"_s});
}

// The limit is sent as given; zero and negative numbers are not filtered out here and are left to
// the gateway.
QCoro::Task<std::vector<AuditLogRecord>> GatewayClient::fetchAuditLogs(std::int64_t limit) {
    return get<std::vector<AuditLogRecord>>({u"audit"_s}, {{u"limit"_s, QString::number(limit)}});
}

// A missing query leaves the item out, while an empty string sends "query=" with no value; the two
// are different requests.
QCoro::Task<std::vector<KnowledgeDocument>>
GatewayClient::listKnowledgeDocuments(const std::string& workspacePath,
                                      const std::optional<std::string>& query) {
    GatewayQuery items{{u"workspace_path"_s, q(workspacePath)}};
    if (query) {
        items.emplace_back(u"query"_s, q(*query));
    }
    return get<std::vector<KnowledgeDocument>>({u"knowledge"_s}, std::move(items));
}

QCoro::Task<KnowledgeSummary> GatewayClient::fetchKnowledgeSummary(const std::string& workspacePath) {
    return get<KnowledgeSummary>({u"knowledge"_s, u"summary"_s}, {{u"workspace_path"_s, q(workspacePath)}});
}

// The document id is in the path and the workspace is a query item, so the call names both even
// though a DELETE carries no body here.
QCoro::Task<void> GatewayClient::deleteKnowledgeDocument(const std::string& documentId,
                                                         const std::string& workspacePath) {
    return deleteNoContent({u"knowledge"_s, q(documentId)}, false, {{u"workspace_path"_s, q(workspacePath)}});
}

// post has to be given a body, and an empty TextMap fills that place; the data that matters is the
// id in the path and the workspace in the query.
QCoro::Task<gatewayclient::StatusResponse> GatewayClient::reindexKnowledge(const std::string& documentId,
                                                                           const std::string& workspacePath) {
    return post<gatewayclient::StatusResponse>({u"knowledge"_s, q(documentId), u"reindex"_s}, TextMap{},
                                               false, {{u"workspace_path"_s, q(workspacePath)}});
}

// Only the path of the file is sent, not its contents, and here the workspace path is part of the
// body instead of the query. Both values are strings matched by position, so their order must
// follow ImportReq.
QCoro::Task<KnowledgeDocument> GatewayClient::importKnowledgeDocument(const std::string& filePath,
                                                                      const std::string& workspacePath) {
    return post<KnowledgeDocument>({u"knowledge"_s, u"import"_s},
                                   gatewayclient::ImportReq{filePath, workspacePath});
}

// The workspace path comes first and is sent in every case; the others follow in table order when
// they are present. With query "", no scope and scopeId "7", the items after the workspace path
// are an empty query and scope_id=7.
QCoro::Task<std::vector<MemoryRecord>>
GatewayClient::listMemoryRecords(const std::string& workspacePath, const std::optional<std::string>& query,
                                 const std::optional<std::string>& scope,
                                 const std::optional<std::string>& scopeId) {
    GatewayQuery items{{u"workspace_path"_s, q(workspacePath)}};
    const std::pair<QString, const std::optional<std::string>*> optional[] = {
        {u"query"_s, &query}, {u"scope"_s, &scope}, {u"scope_id"_s, &scopeId}};
    for (const auto& [name, value] : optional) {
        // Tests only for presence, unlike listArtifacts, so an empty string is passed on.
        if (*value) {
            items.emplace_back(name, q(**value));
        }
    }
    return get<std::vector<MemoryRecord>>({u"memory"_s}, std::move(items));
}

QCoro::Task<MemorySummary> GatewayClient::fetchMemorySummary(const std::string& workspacePath) {
    return get<MemorySummary>({u"memory"_s, u"summary"_s}, {{u"workspace_path"_s, q(workspacePath)}});
}

// The workspace goes in the query and the record in the body. scope, scopeId and content are
// strings matched by position, so their order must follow AddMemoryRequest. The answer is reduced
// to its id by a lambda that captures nothing, so it cannot refer to arguments that are gone by
// the time the answer arrives.
QCoro::Task<std::string> GatewayClient::addMemory(const std::string& workspacePath, const std::string& scope,
                                                  const std::string& scopeId, const std::string& content,
                                                  const std::optional<TextMap>& metadata) {
    return then(post<gatewayclient::CreateRes>(
                    {u"memory"_s}, gatewayclient::AddMemoryRequest{scope, scopeId, content, metadata}, false,
                    {{u"workspace_path"_s, q(workspacePath)}}),
                [](const gatewayclient::CreateRes& r) { return r.id; });
}

QCoro::Task<void> GatewayClient::deleteMemoryRecord(const std::string& recordId,
                                                    const std::string& workspacePath) {
    return deleteNoContent({u"memory"_s, q(recordId)}, false, {{u"workspace_path"_s, q(workspacePath)}});
}

// --- Workflows -----------------------------------------------------------------------

QCoro::Task<std::vector<WorkflowDefinition>> GatewayClient::listWorkflows() {
    return get<std::vector<WorkflowDefinition>>({u"workflows"_s});
}

QCoro::Task<void> GatewayClient::deleteWorkflow(const std::string& workflowId) {
    return deleteNoContent({u"workflows"_s, q(workflowId)});
}

QCoro::Task<WorkflowDefinition> GatewayClient::getWorkflow(const std::string& workflowId) {
    return get<WorkflowDefinition>({u"workflows"_s, q(workflowId)});
}

QCoro::Task<WorkflowDefinition> GatewayClient::saveWorkflow(const WorkflowDefinition& definition) {
    return post<WorkflowDefinition>({u"workflows"_s}, definition);
}

// Sends just the new name, where saveWorkflow sends the whole definition; the result is the
// definition the gateway answers with.
QCoro::Task<WorkflowDefinition> GatewayClient::renameWorkflow(const std::string& workflowId,
                                                              const std::string& name) {
    return post<WorkflowDefinition>({u"workflows"_s, q(workflowId), u"rename"_s},
                                    gatewayclient::RenameRequest{name});
}

// Starts a run under workflows/{id}/runs with an empty map as the body post requires. The long
// session allows for an answer that comes only after some time.
QCoro::Task<WorkflowRun> GatewayClient::runWorkflow(const std::string& workflowId) {
    return post<WorkflowRun>({u"workflows"_s, q(workflowId), u"runs"_s}, TextMap{}, true);
}

// Here "runs" comes before the id and the workflow is not named: run "r1" is read from
// workflows/runs/r1, so the run id alone is enough.
QCoro::Task<WorkflowRun> GatewayClient::getWorkflowRun(const std::string& runId) {
    return get<WorkflowRun>({u"workflows"_s, u"runs"_s, q(runId)});
}

// Each id is encoded as one segment, so a node id "a/b" in run "r1" gives
// workflows/runs/r1/nodes/a%2Fb/approve and does not split into two path levels.
QCoro::Task<void> GatewayClient::approveWorkflowNode(const std::string& runId, const std::string& nodeId) {
    return postNoContent({u"workflows"_s, u"runs"_s, q(runId), u"nodes"_s, q(nodeId), u"approve"_s});
}

// --- Prompts -------------------------------------------------------------------------

QCoro::Task<std::vector<PromptDTO>> GatewayClient::listPrompts() {
    return get<std::vector<PromptDTO>>({u"prompts"_s});
}

QCoro::Task<PromptDTO> GatewayClient::getPrompt(const std::string& promptId) {
    return get<PromptDTO>({u"prompts"_s, q(promptId)});
}

QCoro::Task<PromptDTO> GatewayClient::createPrompt(const PromptCreateRequestDTO& request) {
    return post<PromptDTO>({u"prompts"_s}, request);
}

// The path takes its id from promptId, not from the document, and nothing here compares the two;
// callers must pass a prompt that belongs to that id.
QCoro::Task<PromptDTO> GatewayClient::updatePrompt(const std::string& promptId, const PromptDTO& prompt) {
    return then(sendWithBody(call("PUT", {u"prompts"_s, q(promptId)}), prompt), &decodeBody<PromptDTO>);
}

QCoro::Task<void> GatewayClient::deletePrompt(const std::string& promptId) {
    return deleteNoContent({u"prompts"_s, q(promptId)});
}

QCoro::Task<std::vector<PromptVersionDTO>> GatewayClient::listPromptVersions(const std::string& promptId) {
    return get<std::vector<PromptVersionDTO>>({u"prompts"_s, q(promptId), u"versions"_s});
}

// The optional author is handed on as it is, so an absent one and an empty one remain distinct up
// to the encoding of the body.
QCoro::Task<PromptVersionDTO> GatewayClient::createPromptVersion(const std::string& promptId,
                                                                 const std::string& content,
                                                                 const std::optional<std::string>& author) {
    return post<PromptVersionDTO>({u"prompts"_s, q(promptId), u"versions"_s},
                                  gatewayclient::VersionReq{content, author});
}

QCoro::Task<PromptRunResponseDTO> GatewayClient::runPrompt(const std::string& promptId,
                                                           const PromptRunRequestDTO& request) {
    return post<PromptRunResponseDTO>({u"prompts"_s, q(promptId), u"run"_s}, request, true);
}

QCoro::Task<PromptValidationResponseDTO> GatewayClient::validatePrompt(const std::string& content) {
    return post<PromptValidationResponseDTO>({u"prompts"_s, u"validate"_s},
                                             gatewayclient::ValidateReq{content});
}

// The prompt id travels in the body, so an empty one is not caught by the segment check as it is
// in getPrompt. From the answer only the expanded text is kept.
QCoro::Task<std::string> GatewayClient::previewPrompt(const std::string& promptId,
                                                      const std::optional<std::int64_t>& version,
                                                      const TextMap& variables) {
    return then(post<gatewayclient::PreviewRes>({u"prompts"_s, u"preview"_s},
                                                gatewayclient::PreviewReq{promptId, version, variables}),
                [](const gatewayclient::PreviewRes& r) { return r.expanded; });
}

// The order of the two versions is part of the address: first 2 and second 5 give
// versions/2/diff/5, and swapping them asks for a different resource.
QCoro::Task<std::vector<DiffLineDTO>>
GatewayClient::diffPromptVersions(const std::string& promptId, std::int64_t first, std::int64_t second) {
    return get<std::vector<DiffLineDTO>>({u"prompts"_s, q(promptId), u"versions"_s, QString::number(first),
                                          u"diff"_s, QString::number(second)});
}

// The version goes in the body here, while diffPromptVersions puts its versions in the path.
QCoro::Task<PromptDTO> GatewayClient::promotePromptVersion(const std::string& promptId,
                                                           std::int64_t version) {
    return post<PromptDTO>({u"prompts"_s, q(promptId), u"promote"_s}, gatewayclient::PromoteReq{version});
}

// The answer is the exported text itself and not a JSON document, so it comes from send undecoded.
// The text check runs after the status check, so a refused request reports the gateway's error and
// not an encoding problem.
QCoro::Task<std::string> GatewayClient::exportPrompt(const std::string& promptId, const std::string& format) {
    return then(send(call("GET", {u"prompts"_s, q(promptId), u"export"_s}, {{u"format"_s, q(format)}})),
                [](const QByteArray& body) {
                    // Thrown inside the continuation, so the caller meets it when awaiting the
                    // task, like any other failure of this call.
                    if (!isUtf8(body)) {
                        throw GatewayUrlError(GatewayUrlError::Code::cannotDecodeRawData,
                                              "The exported prompt is not UTF-8 text.");
                    }
                    // Converts the received bytes, not a decoded and re-encoded string, which
                    // keeps the text identical to what the gateway sent.
                    return body.toStdString();
                });
}

// Only the encoding is checked here. Text that is valid UTF-8 but not valid JSON, such as a single
// "{", is sent, and the gateway decides about it.
QCoro::Task<std::string> GatewayClient::importPrompt(const std::string& jsonText) {
    const QByteArray bytes = QByteArray::fromStdString(jsonText);
    if (!isUtf8(bytes)) {
        // The error is wrapped and not thrown, so it reaches the caller through the task. It also
        // comes after the endpoint check: on a Client node without an endpoint the caller sees
        // badURL, as with the other operations, and not this error.
        return failAfterEndpointCheck<std::string>(std::make_exception_ptr(
            GatewayUrlError(GatewayUrlError::Code::cannotParseResponse, "The prompt text is not UTF-8.")));
    }
    Call c = call("POST", {u"prompts"_s, u"import"_s});
    // rawBody and not body: parsing the text and writing it out again could change key order,
    // spacing or the form of numbers.
    c.rawBody = bytes;
    return then(request<gatewayclient::ImportRes>(std::move(c)),
                [](const gatewayclient::ImportRes& r) { return r.promptId; });
}

// --- Evaluations ---------------------------------------------------------------------

QCoro::Task<std::vector<EvaluationDatasetDTO>> GatewayClient::listEvaluationDatasets() {
    return get<std::vector<EvaluationDatasetDTO>>({u"evals"_s, u"datasets"_s});
}

QCoro::Task<EvaluationDatasetDTO> GatewayClient::getEvaluationDataset(const std::string& datasetId) {
    return get<EvaluationDatasetDTO>({u"evals"_s, u"datasets"_s, q(datasetId)});
}

QCoro::Task<EvaluationDatasetDTO>
GatewayClient::createEvaluationDataset(const CreateDatasetRequest& request) {
    return post<EvaluationDatasetDTO>({u"evals"_s, u"datasets"_s}, request);
}

QCoro::Task<std::vector<EvaluationTestCaseDTO>> GatewayClient::listTestCases(const std::string& datasetId) {
    return get<std::vector<EvaluationTestCaseDTO>>({u"evals"_s, u"datasets"_s, q(datasetId), u"cases"_s});
}

QCoro::Task<EvaluationTestCaseDTO> GatewayClient::createTestCase(const std::string& datasetId,
                                                                 const CreateTestCaseRequest& request) {
    return post<EvaluationTestCaseDTO>({u"evals"_s, u"datasets"_s, q(datasetId), u"cases"_s}, request);
}

// Both ids are in the path, and the call fails with badURL if either is empty. As in the other PUT
// operations, the answer is decoded in a step after sendWithBody.
QCoro::Task<EvaluationTestCaseDTO> GatewayClient::updateTestCase(const std::string& datasetId,
                                                                 const std::string& caseId,
                                                                 const UpdateTestCaseRequest& body) {
    return then(
        sendWithBody(call("PUT", {u"evals"_s, u"datasets"_s, q(datasetId), u"cases"_s, q(caseId)}), body),
        &decodeBody<EvaluationTestCaseDTO>);
}

QCoro::Task<void> GatewayClient::deleteTestCase(const std::string& datasetId, const std::string& caseId) {
    return deleteNoContent({u"evals"_s, u"datasets"_s, q(datasetId), u"cases"_s, q(caseId)});
}

// Without a dataset id the query is empty and the list is not narrowed; an empty string still
// sends the item "dataset_id" with no value.
QCoro::Task<std::vector<EvaluationRunDTO>>
GatewayClient::listEvaluationRuns(const std::optional<std::string>& datasetId) {
    GatewayQuery query;
    if (datasetId) {
        query.emplace_back(u"dataset_id"_s, q(*datasetId));
    }
    return get<std::vector<EvaluationRunDTO>>({u"evals"_s, u"runs"_s}, std::move(query));
}

QCoro::Task<EvaluationRunDTO> GatewayClient::createEvaluationRun(const CreateEvaluationRunRequest& request) {
    // This body's keys go out in their documented order, which a plain JSON
    // object would sort; absent keys stay out.
    const Json plain = wire::toJson(request);
    // ordered_json keeps keys in the order they are inserted, so the list in the loop below fixes
    // the order on the wire.
    nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
    // The list also decides what is sent: a key that wire::toJson writes but that is missing here
    // is silently left out, so a new field must be added in both places.
    for (const char* key :
         {"dataset_id", "prompt_id", "model_ids", "judge_model_id", "judge_provider_id", "scoring_mode"}) {
        if (const auto it = plain.find(key); it != plain.end()) {
            // The value is carried over as text because the two JSON types differ. Only the top
            // level is put in order; an object nested inside a value keeps the order in which it
            // was dumped.
            ordered[key] = nlohmann::ordered_json::parse(it->dump());
        }
    }
    // This local variable hides the helper function of the same name, so the request is filled in
    // field by field.
    Call call;
    call.method = "POST";
    call.segments = {u"evals"_s, u"runs"_s};
    // Sent as raw bytes, since storing it in body would turn it back into a plain Json object and
    // sort the keys again.
    call.rawBody = QByteArray::fromStdString(ordered.dump());
    // The parameter named request hides the member template, so this-> is needed to reach it.
    return this->request<EvaluationRunDTO>(std::move(call));
}

QCoro::Task<EvaluationRunDTO> GatewayClient::getEvaluationRun(const std::string& runId) {
    return get<EvaluationRunDTO>({u"evals"_s, u"runs"_s, q(runId)});
}

QCoro::Task<std::vector<EvaluationResultDTO>> GatewayClient::listEvaluationResults(const std::string& runId) {
    return get<std::vector<EvaluationResultDTO>>({u"evals"_s, u"runs"_s, q(runId), u"results"_s});
}

QCoro::Task<AnalyticsSummaryDTO> GatewayClient::fetchDatasetAnalytics(const std::string& datasetId) {
    return get<AnalyticsSummaryDTO>({u"evals"_s, u"datasets"_s, q(datasetId), u"analytics"_s});
}

// The test cases travel as one string inside the JSON body, next to the name of their format.
// postNoContent takes no body, so sendWithBody is used and the empty lambda drops the answer to
// yield a task without a value. A refused status still fails, because send checks it before the
// lambda runs.
QCoro::Task<void> GatewayClient::importTestCases(const std::string& datasetId, const std::string& format,
                                                 const std::string& data) {
    return then(sendWithBody(call("POST", {u"evals"_s, u"datasets"_s, q(datasetId), u"import"_s}),
                             ImportTestCasesRequest{format, data}),
                [](const QByteArray&) {});
}

// Unlike exportPrompt, the text arrives inside a JSON document, so it is decoded first and the
// Markdown field taken out.
QCoro::Task<std::string> GatewayClient::exportEvaluationDataset(const std::string& datasetId) {
    return then(get<gatewayclient::ExportResponse>({u"evals"_s, u"datasets"_s, q(datasetId), u"export"_s}),
                [](const gatewayclient::ExportResponse& r) { return r.markdown; });
}

QCoro::Task<LatestEvalDTO> GatewayClient::fetchLatestPromptEvaluation(const std::string& promptId) {
    return get<LatestEvalDTO>({u"evals"_s, u"prompts"_s, q(promptId), u"latest"_s});
}

QCoro::Task<std::vector<ScheduledEvalDTO>> GatewayClient::listEvaluationSchedules() {
    return get<std::vector<ScheduledEvalDTO>>({u"evals"_s, u"schedules"_s});
}

// Needs a body but returns nothing, so it discards the answer in the same way as importTestCases;
// whatever the gateway reports about the new schedule has to be read through
// listEvaluationSchedules.
QCoro::Task<void> GatewayClient::createEvaluationSchedule(const CreateScheduledEvalRequest& request) {
    return then(sendWithBody(call("POST", {u"evals"_s, u"schedules"_s}), request), [](const QByteArray&) {});
}

// Addresses the result by its own id, without its run. The score's range is not checked here, and
// the returned result is the gateway's updated one.
QCoro::Task<EvaluationResultDTO> GatewayClient::updateManualScore(const std::string& resultId, double score) {
    return post<EvaluationResultDTO>({u"evals"_s, u"results"_s, q(resultId), u"score"_s},
                                     UpdateManualScoreRequest{score});
}
