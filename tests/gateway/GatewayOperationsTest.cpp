// Every endpoint operation against the fake gateway: what goes on the wire
// (method, encoded path, query, body, session) and that each one runs the
// whole pipeline (endpoint check, status check, decoding).

#include "GatewayTestFixture.h"

#include <functional>

using namespace gatewaytest;
using testsupport::FakeReply;
using Session = GatewayClient::Session;

namespace {

// An id with every character that must not reach the path as is.
const std::string kId = "a/b c+d";
const QByteArray kIdPath = "a%2Fb%20c%2Bd";
const std::string kId2 = "n+1/x";
const QByteArray kId2Path = "n%2B1%2Fx";
const std::string kWorkspace = "/home/me/my project+1";

template <class T> QCoro::Task<void> discard(QCoro::Task<T> task) {
    co_await std::move(task);
}
inline QCoro::Task<void> discard(QCoro::Task<void> task) {
    co_await std::move(task);
}

template <class T> Json doc() {
    return wire::toJson(T{});
}
template <class T> Json listOf() {
    return Json::array({wire::toJson(T{})});
}

struct OpCase {
    const char* name;
    std::function<QCoro::Task<void>(GatewayClient&)> run;
    QByteArray method;
    QByteArray path; // under /api/v2, as sent
    std::vector<std::pair<QString, QString>> query;
    std::optional<Json> body; // the exact body; none: no body and no Content-Type
    Session session = Session::shortLived;
    FakeReply reply = FakeReply::raw("not json", 200);
};

FakeReply jsonReply(const Json& j) {
    return FakeReply::json(j);
}

MCPServerConfig sampleServer() {
    MCPServerConfig c;
    c.id = kId;
    c.name = "files";
    c.transport = "stdio";
    c.command = "npx";
    c.args = {"-y", "server"};
    c.envRefs = {{"TOKEN", "keyring:token"}};
    return c;
}

SessionContext sampleContext() {
    SessionContext c;
    c.workspaceId = "w1";
    c.agentId = "agent 1";
    return c;
}

std::vector<OpCase> allOperations() {
    const QString ws = QString::fromStdString(kWorkspace);
    const QString id = QString::fromStdString(kId);
    const MCPServerConfig server = sampleServer();
    const SessionContext context = sampleContext();
    const OllamaPullRequestDTO pull{"llama3:8b"};
    const BenchmarkRequestDTO bench{"p1", "m1", "hello"};
    SkillCreateRequest skillCreate;
    skillCreate.workspacePath = kWorkspace;
    skillCreate.name = "review";
    skillCreate.body = "# Review";
    SkillUpdateRequest skillUpdate; // every field absent: {}
    SkillImportRequest skillImport;
    skillImport.workspacePath = kWorkspace;
    skillImport.runtimeKind = RuntimeKind::antigravitySdk;
    skillImport.sourcePath = "/tmp/skill";
    WorkflowDefinition workflow;
    workflow.id = kId;
    workflow.name = "flow";
    PromptCreateRequestDTO promptCreate;
    promptCreate.name = "p";
    PromptDTO prompt;
    prompt.id = kId;
    prompt.name = "p";
    PromptRunRequestDTO promptRun;
    promptRun.promptId = kId;
    promptRun.variables = {{"x", "1"}};
    CreateDatasetRequest dataset;
    dataset.name = "d";
    CreateTestCaseRequest testCase;
    testCase.variables = {{"q", "2+2"}};
    UpdateTestCaseRequest testCaseUpdate;
    testCaseUpdate.rubric = "exact";
    CreateEvaluationRunRequest run;
    run.datasetId = kId;
    run.modelIds = {"m1", "m2"};
    run.scoringMode = "ai";
    CreateScheduledEvalRequest schedule;
    schedule.datasetId = kId;
    schedule.scoringMode = "manual";
    schedule.intervalMinutes = 60;
    gatewayclient::InteractivePromptResponseItem answered;
    answered.freeformResponse = "yes";
    gatewayclient::InteractivePromptResponseItem chosen;
    chosen.selectedOptionIds = std::vector<std::string>{};
    chosen.skipped = true;

    const auto P = [](const QByteArray& rest) { return rest; };
    const QByteArray I = kIdPath;
    const QByteArray I2 = kId2Path;
    return {
        // Core
        {"fetchSystemHealth",
         [](GatewayClient& c) { return discard(c.fetchSystemHealth()); },
         "GET",
         P("system/health"),
         {},
         {},
         Session::shortLived,
         jsonReply(Json{{"status", "ok"}})},
        {"fetchTelemetry",
         [](GatewayClient& c) { return discard(c.fetchTelemetry()); },
         "GET",
         P("telemetry"),
         {},
         {},
         Session::shortLived,
         jsonReply(doc<TelemetryDTO>())},
        {"fetchLatestResourceEventSequence",
         [](GatewayClient& c) { return discard(c.fetchLatestResourceEventSequence()); },
         "GET",
         P("resource-events/latest-sequence"),
         {},
         {},
         Session::shortLived,
         jsonReply(Json{{"sequence", 3}})},
        // Providers and local models
        {"listProviders",
         [](GatewayClient& c) { return discard(c.listProviders()); },
         "GET",
         P("providers"),
         {},
         {},
         Session::shortLived,
         jsonReply(doc<GatewayProvidersResponse>())},
        {"fetchOllamaStatus",
         [](GatewayClient& c) { return discard(c.fetchOllamaStatus()); },
         "GET",
         P("providers/ollama/status"),
         {},
         {},
         Session::shortLived,
         jsonReply(doc<OllamaStatusDTO>())},
        {"pullOllamaModel",
         [pull](GatewayClient& c) { return discard(c.pullOllamaModel(pull)); },
         "POST",
         P("providers/ollama/pull"),
         {},
         Json{{"name", "llama3:8b"}},
         Session::longLived,
         jsonReply(doc<OllamaPullResponseDTO>())},
        {"fetchOllamaPullStatus",
         [](GatewayClient& c) { return discard(c.fetchOllamaPullStatus(kId)); },
         "GET",
         "providers/ollama/pull/" + I + "/status",
         {},
         {},
         Session::shortLived,
         jsonReply(doc<OllamaPullStatusDTO>())},
        {"deleteOllamaModel",
         [](GatewayClient& c) { return discard(c.deleteOllamaModel("library/qwen:7b+q4")); },
         "DELETE",
         P("providers/ollama/models"),
         {{"name", "library/qwen:7b+q4"}},
         {}},
        {"deleteOllamaModel empty name",
         [](GatewayClient& c) { return discard(c.deleteOllamaModel("")); },
         "DELETE",
         P("providers/ollama/models"),
         {{"name", ""}},
         {}},
        {"runBenchmark",
         [bench](GatewayClient& c) { return discard(c.runBenchmark(bench)); },
         "POST",
         P("providers/benchmark"),
         {},
         wire::toJson(bench),
         Session::longLived,
         jsonReply(doc<BenchmarkResponseDTO>())},
        // Workspaces, sessions and artifacts
        {"listWorkspaces",
         [](GatewayClient& c) { return discard(c.listWorkspaces()); },
         "GET",
         P("workspaces"),
         {},
         {},
         Session::shortLived,
         jsonReply(listOf<GatewayWorkspace>())},
        {"listSessions",
         [](GatewayClient& c) { return discard(c.listSessions()); },
         "GET",
         P("sessions"),
         {},
         {},
         Session::shortLived,
         jsonReply(listOf<GatewaySessionDTO>())},
        {"getSessionDetails",
         [](GatewayClient& c) { return discard(c.getSessionDetails(kId)); },
         "GET",
         "sessions/" + I,
         {},
         {},
         Session::shortLived,
         jsonReply(doc<SessionDetails>())},
        {"listSessionArtifacts",
         [](GatewayClient& c) { return discard(c.listSessionArtifacts(kId)); },
         "GET",
         "sessions/" + I + "/artifacts",
         {},
         {},
         Session::shortLived,
         jsonReply(listOf<GatewayArtifact>())},
        {"listArtifacts no filter",
         [](GatewayClient& c) { return discard(c.listArtifacts()); },
         "GET",
         P("artifacts"),
         {},
         {},
         Session::shortLived,
         jsonReply(doc<GatewayArtifactListResponse>())},
        {"listArtifacts empty filters",
         [](GatewayClient& c) { return discard(c.listArtifacts("", "", "")); },
         "GET",
         P("artifacts"),
         {},
         {},
         Session::shortLived,
         jsonReply(doc<GatewayArtifactListResponse>())},
        {"listArtifacts session only",
         [](GatewayClient& c) { return discard(c.listArtifacts(std::nullopt, kId, std::nullopt)); },
         "GET",
         P("artifacts"),
         {{"session_id", id}},
         {},
         Session::shortLived,
         jsonReply(doc<GatewayArtifactListResponse>())},
        {"listArtifacts all filters",
         [](GatewayClient& c) { return discard(c.listArtifacts("w+1", "s 1", "code")); },
         "GET",
         P("artifacts"),
         {{"workspace_id", "w+1"}, {"session_id", "s 1"}, {"artifact_type", "code"}},
         {},
         Session::shortLived,
         jsonReply(doc<GatewayArtifactListResponse>())},
        {"getArtifact",
         [](GatewayClient& c) { return discard(c.getArtifact(kId)); },
         "GET",
         "artifacts/" + I,
         {},
         {},
         Session::longLived,
         jsonReply(doc<GatewayArtifact>())},
        {"deleteArtifact keep file",
         [](GatewayClient& c) { return discard(c.deleteArtifact(kId, false)); },
         "DELETE",
         "artifacts/" + I,
         {},
         {},
         Session::shortLived,
         jsonReply(doc<ArtifactDeleteResponse>())},
        {"deleteArtifact with file",
         [](GatewayClient& c) { return discard(c.deleteArtifact(kId, true)); },
         "DELETE",
         "artifacts/" + I,
         {{"delete_file", "true"}},
         {},
         Session::shortLived,
         jsonReply(doc<ArtifactDeleteResponse>())},
        {"exportArtifact",
         [](GatewayClient& c) { return discard(c.exportArtifact(kId)); },
         "GET",
         "artifacts/" + I + "/export",
         {},
         {},
         Session::longLived},
        {"createSession",
         [context](GatewayClient& c) { return discard(c.createSession(context)); },
         "POST",
         P("sessions"),
         {},
         wire::toJson(context),
         Session::shortLived,
         jsonReply(doc<GatewaySessionDTO>())},
        {"sendMessage",
         [](GatewayClient& c) { return discard(c.sendMessage(kId, " hi ")); },
         "POST",
         "sessions/" + I + "/messages",
         {},
         Json{{"message", " hi "}},
         Session::longLived,
         jsonReply(Json{{"status", "queued"}})},
        {"authorizeToolCall",
         [](GatewayClient& c) { return discard(c.authorizeToolCall(kId, "t1", "approve", "")); },
         "POST",
         "sessions/" + I + "/authorize",
         {},
         Json{{"tool_call_id", "t1"}, {"action", "approve"}, {"feedback", ""}},
         Session::shortLived,
         jsonReply(Json{{"status", "ok"}})},
        {"answerInteractivePrompt",
         [answered, chosen](GatewayClient& c) {
             return discard(c.answerInteractivePrompt(kId, "q1", {answered, chosen}, false));
         },
         "POST",
         "sessions/" + I + "/answer",
         {},
         Json{{"prompt_id", "q1"},
              {"responses", Json::array({Json{{"freeform_response", "yes"}, {"skipped", false}},
                                         Json{{"selected_option_ids", Json::array()},
                                              {"freeform_response", ""},
                                              {"skipped", true}}})},
              {"cancelled", false}},
         Session::shortLived,
         jsonReply(Json{{"status", "ok"}})},
        {"answerInteractivePrompt cancelled",
         [](GatewayClient& c) { return discard(c.answerInteractivePrompt(kId, "q1", {}, true)); },
         "POST",
         "sessions/" + I + "/answer",
         {},
         Json{{"prompt_id", "q1"}, {"responses", Json::array()}, {"cancelled", true}},
         Session::shortLived,
         jsonReply(Json::object())},
        {"interruptSession",
         [](GatewayClient& c) { return discard(c.interruptSession(kId)); },
         "POST",
         "sessions/" + I + "/interrupt",
         {},
         {}},
        {"resumeSession",
         [](GatewayClient& c) { return discard(c.resumeSession(kId)); },
         "POST",
         "sessions/" + I + "/resume",
         {},
         {}},
        {"deleteSession",
         [](GatewayClient& c) { return discard(c.deleteSession(kId)); },
         "DELETE",
         "sessions/" + I,
         {},
         {}},
        // Tool servers
        {"listMCPServers",
         [](GatewayClient& c) { return discard(c.listMCPServers()); },
         "GET",
         P("mcp-servers"),
         {},
         {},
         Session::shortLived,
         jsonReply(listOf<MCPServerConfig>())},
        {"createMCPServer",
         [server](GatewayClient& c) { return discard(c.createMCPServer(server)); },
         "POST",
         P("mcp-servers"),
         {},
         wire::toJson(server),
         Session::shortLived,
         jsonReply(doc<MCPServerConfig>())},
        {"updateMCPServer",
         [server](GatewayClient& c) { return discard(c.updateMCPServer(server)); },
         "PUT",
         "mcp-servers/" + I,
         {},
         wire::toJson(server),
         Session::shortLived,
         jsonReply(doc<MCPServerConfig>())},
        {"deleteMCPServer",
         [](GatewayClient& c) { return discard(c.deleteMCPServer(kId)); },
         "DELETE",
         "mcp-servers/" + I,
         {},
         {}},
        {"testMCPServer",
         [](GatewayClient& c) { return discard(c.testMCPServer(kId)); },
         "POST",
         "mcp-servers/" + I + "/test",
         {},
         {},
         Session::shortLived,
         jsonReply(Json{{"ok", false}, {"status", "failed"}, {"error", "spawn"}})},
        {"approveMCPServer",
         [](GatewayClient& c) { return discard(c.approveMCPServer(kId)); },
         "POST",
         "mcp-servers/" + I + "/approve",
         {},
         {},
         Session::shortLived,
         jsonReply(doc<MCPServerConfig>())},
        {"revokeMCPServer",
         [](GatewayClient& c) { return discard(c.revokeMCPServer(kId)); },
         "POST",
         "mcp-servers/" + I + "/revoke",
         {},
         {},
         Session::shortLived,
         jsonReply(doc<MCPServerConfig>())},
        // Skills and slash commands
        {"listSkills",
         [](GatewayClient& c) { return discard(c.listSkills()); },
         "GET",
         P("skills"),
         {},
         {},
         Session::shortLived,
         jsonReply(listOf<SkillDefinition>())},
        {"toggleSkill",
         [](GatewayClient& c) { return discard(c.toggleSkill(kId, false)); },
         "POST",
         "skills/" + I + "/toggle",
         {},
         Json{{"is_enabled", false}},
         Session::shortLived,
         jsonReply(doc<SkillDefinition>())},
        {"createSkill",
         [skillCreate](GatewayClient& c) { return discard(c.createSkill(skillCreate)); },
         "POST",
         P("skills"),
         {},
         wire::toJson(skillCreate),
         Session::shortLived,
         jsonReply(doc<SkillDefinition>())},
        {"updateSkill all absent",
         [skillUpdate](GatewayClient& c) { return discard(c.updateSkill(kId, skillUpdate)); },
         "PUT",
         "skills/" + I,
         {},
         Json::object(),
         Session::shortLived,
         jsonReply(doc<SkillDefinition>())},
        {"deleteSkill",
         [](GatewayClient& c) { return discard(c.deleteSkill(kId)); },
         "DELETE",
         "skills/" + I,
         {},
         {}},
        {"importSkill",
         [skillImport](GatewayClient& c) { return discard(c.importSkill(skillImport)); },
         "POST",
         P("skills/import"),
         {},
         wire::toJson(skillImport),
         Session::shortLived,
         jsonReply(doc<SkillDefinition>())},
        {"exportSkill",
         [](GatewayClient& c) { return discard(c.exportSkill(kId)); },
         "GET",
         "skills/" + I + "/export",
         {},
         {},
         Session::shortLived,
         jsonReply(doc<SkillExportResponse>())},
        {"listSlashCommands",
         [](GatewayClient& c) {
             return discard(c.listSlashCommands(kWorkspace, RuntimeKind::antigravitySdk));
         },
         "GET",
         P("slash-commands"),
         {{"workspace_path", ws}, {"runtime_kind", "antigravity_sdk"}},
         {},
         Session::shortLived,
         jsonReply(listOf<SlashCommand>())},
        {"listSlashCommands empty path",
         [](GatewayClient& c) { return discard(c.listSlashCommands("", RuntimeKind::claudeAgentSdk)); },
         "GET",
         P("slash-commands"),
         {{"workspace_path", ""}, {"runtime_kind", "claude_agent_sdk"}},
         {},
         Session::shortLived,
         jsonReply(Json::array())},
        // Diagnostics, knowledge and memory
        {"fetchDiagnosticMetrics",
         [](GatewayClient& c) { return discard(c.fetchDiagnosticMetrics()); },
         "GET",
         P("diagnostics/metrics"),
         {},
         {},
         Session::shortLived,
         jsonReply(doc<DiagnosticMetrics>())},
        {"fetchAuditLogs",
         [](GatewayClient& c) { return discard(c.fetchAuditLogs(-5)); },
         "GET",
         P("audit"),
         {{"limit", "-5"}},
         {},
         Session::shortLived,
         jsonReply(listOf<AuditLogRecord>())},
        {"listKnowledgeDocuments",
         [](GatewayClient& c) { return discard(c.listKnowledgeDocuments(kWorkspace)); },
         "GET",
         P("knowledge"),
         {{"workspace_path", ws}},
         {},
         Session::shortLived,
         jsonReply(listOf<KnowledgeDocument>())},
        {"listKnowledgeDocuments empty query",
         [](GatewayClient& c) { return discard(c.listKnowledgeDocuments(kWorkspace, "")); },
         "GET",
         P("knowledge"),
         {{"workspace_path", ws}, {"query", ""}},
         {},
         Session::shortLived,
         jsonReply(Json::array())},
        {"fetchKnowledgeSummary",
         [](GatewayClient& c) { return discard(c.fetchKnowledgeSummary(kWorkspace)); },
         "GET",
         P("knowledge/summary"),
         {{"workspace_path", ws}},
         {},
         Session::shortLived,
         jsonReply(doc<KnowledgeSummary>())},
        {"deleteKnowledgeDocument",
         [](GatewayClient& c) { return discard(c.deleteKnowledgeDocument(kId, kWorkspace)); },
         "DELETE",
         "knowledge/" + I,
         {{"workspace_path", ws}},
         {}},
        {"reindexKnowledge",
         [](GatewayClient& c) { return discard(c.reindexKnowledge(kId, kWorkspace)); },
         "POST",
         "knowledge/" + I + "/reindex",
         {{"workspace_path", ws}},
         Json::object(),
         Session::shortLived,
         jsonReply(Json{{"status", "queued"}})},
        {"importKnowledgeDocument",
         [](GatewayClient& c) { return discard(c.importKnowledgeDocument("/docs/a b.md", kWorkspace)); },
         "POST",
         P("knowledge/import"),
         {},
         Json{{"file_path", "/docs/a b.md"}, {"workspace_path", kWorkspace}},
         Session::shortLived,
         jsonReply(doc<KnowledgeDocument>())},
        {"listMemoryRecords some filters",
         [](GatewayClient& c) { return discard(c.listMemoryRecords(kWorkspace, "q", std::nullopt, "s+1")); },
         "GET",
         P("memory"),
         {{"workspace_path", ws}, {"query", "q"}, {"scope_id", "s+1"}},
         {},
         Session::shortLived,
         jsonReply(listOf<MemoryRecord>())},
        {"fetchMemorySummary",
         [](GatewayClient& c) { return discard(c.fetchMemorySummary(kWorkspace)); },
         "GET",
         P("memory/summary"),
         {{"workspace_path", ws}},
         {},
         Session::shortLived,
         jsonReply(doc<MemorySummary>())},
        {"addMemory",
         [](GatewayClient& c) { return discard(c.addMemory(kWorkspace, "agent", "a1", "likes tea")); },
         "POST",
         P("memory"),
         {{"workspace_path", ws}},
         Json{{"scope", "agent"}, {"scope_id", "a1"}, {"content", "likes tea"}},
         Session::shortLived,
         jsonReply(Json{{"status", "created"}, {"id", "m1"}})},
        {"deleteMemoryRecord",
         [](GatewayClient& c) { return discard(c.deleteMemoryRecord(kId, kWorkspace)); },
         "DELETE",
         "memory/" + I,
         {{"workspace_path", ws}},
         {}},
        // Workflows
        {"listWorkflows",
         [](GatewayClient& c) { return discard(c.listWorkflows()); },
         "GET",
         P("workflows"),
         {},
         {},
         Session::shortLived,
         jsonReply(Json::array())},
        {"deleteWorkflow",
         [](GatewayClient& c) { return discard(c.deleteWorkflow(kId)); },
         "DELETE",
         "workflows/" + I,
         {},
         {}},
        {"getWorkflow",
         [](GatewayClient& c) { return discard(c.getWorkflow(kId)); },
         "GET",
         "workflows/" + I,
         {},
         {},
         Session::shortLived,
         jsonReply(doc<WorkflowDefinition>())},
        {"saveWorkflow",
         [workflow](GatewayClient& c) { return discard(c.saveWorkflow(workflow)); },
         "POST",
         P("workflows"),
         {},
         wire::toJson(workflow),
         Session::shortLived,
         jsonReply(doc<WorkflowDefinition>())},
        {"renameWorkflow",
         [](GatewayClient& c) { return discard(c.renameWorkflow(kId, "new name")); },
         "POST",
         "workflows/" + I + "/rename",
         {},
         Json{{"name", "new name"}},
         Session::shortLived,
         jsonReply(doc<WorkflowDefinition>())},
        {"runWorkflow",
         [](GatewayClient& c) { return discard(c.runWorkflow(kId)); },
         "POST",
         "workflows/" + I + "/runs",
         {},
         Json::object(),
         Session::longLived,
         jsonReply(doc<WorkflowRun>())},
        {"getWorkflowRun",
         [](GatewayClient& c) { return discard(c.getWorkflowRun(kId)); },
         "GET",
         "workflows/runs/" + I,
         {},
         {},
         Session::shortLived,
         jsonReply(doc<WorkflowRun>())},
        {"approveWorkflowNode",
         [](GatewayClient& c) { return discard(c.approveWorkflowNode(kId, kId2)); },
         "POST",
         "workflows/runs/" + I + "/nodes/" + I2 + "/approve",
         {},
         {}},
        // Prompts
        {"listPrompts",
         [](GatewayClient& c) { return discard(c.listPrompts()); },
         "GET",
         P("prompts"),
         {},
         {},
         Session::shortLived,
         jsonReply(listOf<PromptDTO>())},
        {"getPrompt",
         [](GatewayClient& c) { return discard(c.getPrompt(kId)); },
         "GET",
         "prompts/" + I,
         {},
         {},
         Session::shortLived,
         jsonReply(doc<PromptDTO>())},
        {"createPrompt",
         [promptCreate](GatewayClient& c) { return discard(c.createPrompt(promptCreate)); },
         "POST",
         P("prompts"),
         {},
         wire::toJson(promptCreate),
         Session::shortLived,
         jsonReply(doc<PromptDTO>())},
        {"updatePrompt",
         [prompt](GatewayClient& c) { return discard(c.updatePrompt(kId, prompt)); },
         "PUT",
         "prompts/" + I,
         {},
         wire::toJson(prompt),
         Session::shortLived,
         jsonReply(doc<PromptDTO>())},
        {"deletePrompt",
         [](GatewayClient& c) { return discard(c.deletePrompt(kId)); },
         "DELETE",
         "prompts/" + I,
         {},
         {}},
        {"listPromptVersions",
         [](GatewayClient& c) { return discard(c.listPromptVersions(kId)); },
         "GET",
         "prompts/" + I + "/versions",
         {},
         {},
         Session::shortLived,
         jsonReply(listOf<PromptVersionDTO>())},
        {"createPromptVersion no author",
         [](GatewayClient& c) { return discard(c.createPromptVersion(kId, "v2")); },
         "POST",
         "prompts/" + I + "/versions",
         {},
         Json{{"content", "v2"}},
         Session::shortLived,
         jsonReply(doc<PromptVersionDTO>())},
        {"createPromptVersion author",
         [](GatewayClient& c) { return discard(c.createPromptVersion(kId, "v2", "me")); },
         "POST",
         "prompts/" + I + "/versions",
         {},
         Json{{"content", "v2"}, {"author", "me"}},
         Session::shortLived,
         jsonReply(doc<PromptVersionDTO>())},
        {"runPrompt",
         [promptRun](GatewayClient& c) { return discard(c.runPrompt(kId, promptRun)); },
         "POST",
         "prompts/" + I + "/run",
         {},
         wire::toJson(promptRun),
         Session::longLived,
         jsonReply(doc<PromptRunResponseDTO>())},
        {"validatePrompt",
         [](GatewayClient& c) { return discard(c.validatePrompt("{{x}}")); },
         "POST",
         P("prompts/validate"),
         {},
         Json{{"content", "{{x}}"}},
         Session::shortLived,
         jsonReply(doc<PromptValidationResponseDTO>())},
        {"previewPrompt",
         [](GatewayClient& c) { return discard(c.previewPrompt(kId, std::nullopt, {})); },
         "POST",
         P("prompts/preview"),
         {},
         Json{{"prompt_id", kId}, {"variables", Json::object()}},
         Session::shortLived,
         jsonReply(Json{{"expanded", "text"}})},
        {"previewPrompt version",
         [](GatewayClient& c) {
             return discard(c.previewPrompt(kId, 3, {{"x", "1"}}));
         },
         "POST",
         P("prompts/preview"),
         {},
         Json{{"prompt_id", kId}, {"version", 3}, {"variables", {{"x", "1"}}}},
         Session::shortLived,
         jsonReply(Json{{"expanded", "text"}})},
        {"diffPromptVersions",
         [](GatewayClient& c) { return discard(c.diffPromptVersions(kId, 2, 10)); },
         "GET",
         "prompts/" + I + "/versions/2/diff/10",
         {},
         {},
         Session::shortLived,
         jsonReply(listOf<DiffLineDTO>())},
        {"promotePromptVersion",
         [](GatewayClient& c) { return discard(c.promotePromptVersion(kId, 4)); },
         "POST",
         "prompts/" + I + "/promote",
         {},
         Json{{"version", 4}},
         Session::shortLived,
         jsonReply(doc<PromptDTO>())},
        {"exportPrompt",
         [](GatewayClient& c) { return discard(c.exportPrompt(kId, "yaml")); },
         "GET",
         "prompts/" + I + "/export",
         {{"format", "yaml"}},
         {}},
        {"exportPrompt empty format",
         [](GatewayClient& c) { return discard(c.exportPrompt(kId, "")); },
         "GET",
         "prompts/" + I + "/export",
         {{"format", ""}},
         {}},
        {"importPrompt",
         [](GatewayClient& c) { return discard(c.importPrompt(R"({"name": "p"})")); },
         "POST",
         P("prompts/import"),
         {},
         Json{{"name", "p"}},
         Session::shortLived,
         jsonReply(Json{{"status", "ok"}, {"prompt_id", "p9"}})},
        // Evaluations
        {"listEvaluationDatasets",
         [](GatewayClient& c) { return discard(c.listEvaluationDatasets()); },
         "GET",
         P("evals/datasets"),
         {},
         {},
         Session::shortLived,
         jsonReply(listOf<EvaluationDatasetDTO>())},
        {"getEvaluationDataset",
         [](GatewayClient& c) { return discard(c.getEvaluationDataset(kId)); },
         "GET",
         "evals/datasets/" + I,
         {},
         {},
         Session::shortLived,
         jsonReply(doc<EvaluationDatasetDTO>())},
        {"createEvaluationDataset",
         [dataset](GatewayClient& c) { return discard(c.createEvaluationDataset(dataset)); },
         "POST",
         P("evals/datasets"),
         {},
         wire::toJson(dataset),
         Session::shortLived,
         jsonReply(doc<EvaluationDatasetDTO>())},
        {"listTestCases",
         [](GatewayClient& c) { return discard(c.listTestCases(kId)); },
         "GET",
         "evals/datasets/" + I + "/cases",
         {},
         {},
         Session::shortLived,
         jsonReply(listOf<EvaluationTestCaseDTO>())},
        {"createTestCase",
         [testCase](GatewayClient& c) { return discard(c.createTestCase(kId, testCase)); },
         "POST",
         "evals/datasets/" + I + "/cases",
         {},
         wire::toJson(testCase),
         Session::shortLived,
         jsonReply(doc<EvaluationTestCaseDTO>())},
        {"updateTestCase",
         [testCaseUpdate](GatewayClient& c) { return discard(c.updateTestCase(kId, kId2, testCaseUpdate)); },
         "PUT",
         "evals/datasets/" + I + "/cases/" + I2,
         {},
         Json{{"rubric", "exact"}},
         Session::shortLived,
         jsonReply(doc<EvaluationTestCaseDTO>())},
        {"deleteTestCase",
         [](GatewayClient& c) { return discard(c.deleteTestCase(kId, kId2)); },
         "DELETE",
         "evals/datasets/" + I + "/cases/" + I2,
         {},
         {}},
        {"listEvaluationRuns all",
         [](GatewayClient& c) { return discard(c.listEvaluationRuns()); },
         "GET",
         P("evals/runs"),
         {},
         {},
         Session::shortLived,
         jsonReply(listOf<EvaluationRunDTO>())},
        {"listEvaluationRuns dataset",
         [](GatewayClient& c) { return discard(c.listEvaluationRuns(kId)); },
         "GET",
         P("evals/runs"),
         {{"dataset_id", id}},
         {},
         Session::shortLived,
         jsonReply(Json::array())},
        {"listEvaluationRuns empty dataset",
         [](GatewayClient& c) { return discard(c.listEvaluationRuns("")); },
         "GET",
         P("evals/runs"),
         {{"dataset_id", ""}},
         {},
         Session::shortLived,
         jsonReply(Json::array())},
        {"createEvaluationRun",
         [run](GatewayClient& c) { return discard(c.createEvaluationRun(run)); },
         "POST",
         P("evals/runs"),
         {},
         wire::toJson(run),
         Session::shortLived,
         jsonReply(doc<EvaluationRunDTO>())},
        {"getEvaluationRun",
         [](GatewayClient& c) { return discard(c.getEvaluationRun(kId)); },
         "GET",
         "evals/runs/" + I,
         {},
         {},
         Session::shortLived,
         jsonReply(doc<EvaluationRunDTO>())},
        {"listEvaluationResults",
         [](GatewayClient& c) { return discard(c.listEvaluationResults(kId)); },
         "GET",
         "evals/runs/" + I + "/results",
         {},
         {},
         Session::shortLived,
         jsonReply(listOf<EvaluationResultDTO>())},
        {"fetchDatasetAnalytics",
         [](GatewayClient& c) { return discard(c.fetchDatasetAnalytics(kId)); },
         "GET",
         "evals/datasets/" + I + "/analytics",
         {},
         {},
         Session::shortLived,
         jsonReply(doc<AnalyticsSummaryDTO>())},
        {"importTestCases",
         [](GatewayClient& c) { return discard(c.importTestCases(kId, "csv", "q,a\n1,2")); },
         "POST",
         "evals/datasets/" + I + "/import",
         {},
         Json{{"format", "csv"}, {"data", "q,a\n1,2"}}},
        {"exportEvaluationDataset",
         [](GatewayClient& c) { return discard(c.exportEvaluationDataset(kId)); },
         "GET",
         "evals/datasets/" + I + "/export",
         {},
         {},
         Session::shortLived,
         jsonReply(Json{{"markdown", "# d"}})},
        {"fetchLatestPromptEvaluation",
         [](GatewayClient& c) { return discard(c.fetchLatestPromptEvaluation(kId)); },
         "GET",
         "evals/prompts/" + I + "/latest",
         {},
         {},
         Session::shortLived,
         jsonReply(Json{{"has_eval", false}})},
        {"listEvaluationSchedules",
         [](GatewayClient& c) { return discard(c.listEvaluationSchedules()); },
         "GET",
         P("evals/schedules"),
         {},
         {},
         Session::shortLived,
         jsonReply(Json::array())},
        {"createEvaluationSchedule",
         [schedule](GatewayClient& c) { return discard(c.createEvaluationSchedule(schedule)); },
         "POST",
         P("evals/schedules"),
         {},
         wire::toJson(schedule)},
        {"updateManualScore",
         [](GatewayClient& c) { return discard(c.updateManualScore(kId, 3.5)); },
         "POST",
         "evals/results/" + I + "/score",
         {},
         Json{{"score_manual", 3.5}},
         Session::shortLived,
         jsonReply(doc<EvaluationResultDTO>())},
    };
}

} // namespace

TEST_F(GatewayFixture, EveryOperationSendsItsRequest) {
    for (const OpCase& op : allOperations()) {
        SCOPED_TRACE(op.name);
        const QByteArray rawPath = "/api/v2/" + op.path;
        gateway.clearRoutes();
        gateway.clearRequests();
        gateway.on(op.method, rawPath, op.reply);
        const auto shortBefore = client->requestsSent(Session::shortLived);
        const auto longBefore = client->requestsSent(Session::longLived);

        const auto failure = failureOf(op.run(*client));
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "failed: " << e.what();
            }
            continue;
        }
        ASSERT_EQ(gateway.requests().size(), 1u);
        const auto& r = gateway.lastRequest();
        EXPECT_EQ(r.method, op.method);
        EXPECT_EQ(r.rawPath, rawPath);
        std::vector<std::pair<QString, QString>> expectedQuery = op.query;
        EXPECT_EQ(r.query, expectedQuery);
        EXPECT_EQ(r.hasQuery, !op.query.empty()) << "a query with no items sends no '?'";
        if (op.body) {
            EXPECT_EQ(r.header("content-type"), std::optional<QByteArray>("application/json"));
            EXPECT_EQ(r.json(), *op.body);
        } else {
            EXPECT_FALSE(r.header("content-type").has_value());
            EXPECT_TRUE(r.body.isEmpty());
        }
        const bool isLong = op.session == Session::longLived;
        EXPECT_EQ(client->requestsSent(Session::longLived) - longBefore, isLong ? 1u : 0u);
        EXPECT_EQ(client->requestsSent(Session::shortLived) - shortBefore, isLong ? 0u : 1u);
    }
}

TEST_F(GatewayFixture, EveryOperationChecksTheStatus) {
    // Also the ones whose answer is never read, and the two that once decoded
    // any answer whatever its status.
    gateway.setFallback(FakeReply::json(Json{{"detail", "boom"}, {"markdown", "# d"}}, 503));
    for (const OpCase& op : allOperations()) {
        const AppError e = appErrorOf(failureOf(op.run(*client)));
        EXPECT_EQ(e.message, "boom") << op.name;
        EXPECT_TRUE(e.retryable) << op.name;
    }
}

TEST_F(GatewayFixture, EveryOperationNeedsAClientEndpoint) {
    setEndpoint(QStringLiteral("   "));
    for (const OpCase& op : allOperations()) {
        const auto failure = failureOf(op.run(*client));
        try {
            std::rethrow_exception(failure);
        } catch (const GatewayUrlError& e) {
            EXPECT_STREQ(e.what(), "Client node requires a valid MagicDNS endpoint.") << op.name;
        } catch (...) {
            ADD_FAILURE() << op.name << ": expected the endpoint error";
        }
    }
    testsupport::spin(50ms);
    EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(GatewayFixture, EveryOperationMapsTransferFailures) {
    gateway.setFallback(FakeReply::dropped());
    for (const OpCase& op : allOperations()) {
        const AppError e = appErrorOf(failureOf(op.run(*client)));
        EXPECT_EQ(e.message, "Cannot connect to the local daemon.") << op.name;
    }
}

TEST_F(GatewayFixture, OperationsReturnTheAnswersPart) {
    using testsupport::runTask;
    gateway.on("POST", "/api/v2/memory",
               FakeReply::json(Json{{"status", "created"}, {"id", "m1"}, {"extra", 1}}));
    EXPECT_EQ(runTask(client->addMemory("w", "agent", "a", "c")), "m1");
    gateway.on("POST", "/api/v2/prompts/preview", FakeReply::json(Json{{"expanded", "Hello Ann"}}));
    EXPECT_EQ(runTask(client->previewPrompt("p", 1, {{"name", "Ann"}})), "Hello Ann");
    gateway.on("POST", "/api/v2/prompts/import",
               FakeReply::json(Json{{"status", "ok"}, {"prompt_id", "p9"}}));
    EXPECT_EQ(runTask(client->importPrompt("not json at all")), "p9");
    EXPECT_EQ(gateway.lastRequest().body, "not json at all"); // byte for byte
    gateway.on("GET", "/api/v2/evals/datasets/d/export", FakeReply::json(Json{{"markdown", "# D"}}));
    EXPECT_EQ(runTask(client->exportEvaluationDataset("d")), "# D");

    const QByteArray binary("PK\x03\x04\x00\xff", 6);
    gateway.on("GET", "/api/v2/artifacts/x/export", FakeReply::raw(binary, 200, "application/zip"));
    EXPECT_EQ(runTask(client->exportArtifact("x")), binary);
    gateway.on("GET", "/api/v2/artifacts/e/export", FakeReply::empty(200));
    EXPECT_TRUE(runTask(client->exportArtifact("e")).isEmpty());

    gateway.on("GET", "/api/v2/prompts/p/export", FakeReply::raw("name: p\n", 200, "application/yaml"));
    EXPECT_EQ(runTask(client->exportPrompt("p", "yaml")), "name: p\n");
    gateway.on("GET", "/api/v2/prompts/e/export", FakeReply::empty(200));
    EXPECT_EQ(runTask(client->exportPrompt("e", "yaml")), "");

    gateway.on("POST", "/api/v2/mcp-servers/s/test",
               FakeReply::json(Json{{"ok", false}, {"status", "failed"}, {"error", "spawn"}}));
    const MCPTestResult test = runTask(client->testMCPServer("s"));
    EXPECT_FALSE(test.ok);
    EXPECT_EQ(test.error, std::optional<std::string>("spawn"));

    // Both shapes of the provider and workspace lists.
    GatewayProvider provider;
    provider.id = "p1";
    gateway.on("GET", "/api/v2/providers", FakeReply::json(Json::array({wire::toJson(provider)})));
    EXPECT_EQ(runTask(client->listProviders()).providers.size(), 1u);
    GatewayWorkspace workspace;
    workspace.id = "w1";
    gateway.on("GET", "/api/v2/workspaces",
               FakeReply::json(Json{{"workspaces", Json::array({wire::toJson(workspace)})}}));
    EXPECT_EQ(runTask(client->listWorkspaces()).size(), 1u);
}

TEST_F(GatewayFixture, OperationsFailOnAnswersThatDoNotDecode) {
    using testsupport::runTask;
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(GatewayClient&)> run;
        QByteArray method;
        QByteArray path;
        FakeReply reply;
    } cases[] = {
        {"text map with a number", [](GatewayClient& c) { return discard(c.sendMessage("s", "hi")); }, "POST",
         "/api/v2/sessions/s/messages", FakeReply::json(Json{{"status", 1}})},
        {"text map as array",
         [](GatewayClient& c) { return discard(c.authorizeToolCall("s", "t", "a", "")); }, "POST",
         "/api/v2/sessions/s/authorize", FakeReply::json(Json::array())},
        {"empty 200 for a document", [](GatewayClient& c) { return discard(c.updateSkill("k", {})); }, "PUT",
         "/api/v2/skills/k", FakeReply::empty(200)},
        {"creation without id", [](GatewayClient& c) { return discard(c.addMemory("w", "s", "i", "c")); },
         "POST", "/api/v2/memory", FakeReply::json(Json{{"status", "created"}})},
        {"export without markdown", [](GatewayClient& c) { return discard(c.exportEvaluationDataset("d")); },
         "GET", "/api/v2/evals/datasets/d/export", FakeReply::json(Json{{"status", "ok"}})},
        {"list with one bad element", [](GatewayClient& c) { return discard(c.listEvaluationSchedules()); },
         "GET", "/api/v2/evals/schedules", FakeReply::json(Json::array({Json{{"id", 3}}}))},
    };
    for (const auto& c : cases) {
        gateway.on(c.method, c.path, c.reply);
        EXPECT_TRUE(throwsType<JsonDecodeError>(failureOf(c.run(*client)))) << c.name;
    }
    gateway.on("GET", "/api/v2/prompts/p/export", FakeReply::raw(QByteArray("\xff\xfe", 2), 200));
    const auto failure = failureOf(client->exportPrompt("p", "yaml"));
    try {
        std::rethrow_exception(failure);
    } catch (const GatewayUrlError& e) {
        EXPECT_EQ(e.code(), GatewayUrlError::Code::cannotDecodeRawData);
    } catch (...) {
        ADD_FAILURE() << "expected cannotDecodeRawData";
    }

    // A score JSON cannot carry is refused before anything is sent.
    gateway.clearRequests();
    EXPECT_TRUE(throwsType<JsonEncodeError>(failureOf(client->updateManualScore("r", std::nan("")))));
    EXPECT_TRUE(throwsType<GatewayUrlError>(failureOf(client->importPrompt(std::string("\xff", 1)))));
    testsupport::spin(50ms);
    EXPECT_TRUE(gateway.requests().empty());
}
