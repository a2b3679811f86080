// Every gateway action of the facade, called through the controller, against
// the fake gateway: the request each one sends, and the errors handed back.

#include "gateway/GatewayCoding.h"
#include "gateway/GatewayUrlError.h"
#include "support/RuntimeFacadeRig.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::FakeReply;
using testsupport::runTask;

namespace {
using Op = std::function<QCoro::Task<void>(RuntimeController&)>;
// Wraps one controller call in a coroutine that can be stored in a table. The expression must name
// the controller `c`. Its result is awaited and dropped, so calls with different return types all
// fit Op. The lambda captures nothing, which matters because a coroutine does not keep its
// lambda's captures alive once the lambda object is gone. The controller comes in by reference and
// must outlive the task. The arguments inside the expression are built only when the coroutine
// body runs.
#define OP(expr) [](RuntimeController & c) -> QCoro::Task<void> { co_await expr; }

// Tells which of the client's two request counters has to go up by one for a call.
enum class Via { shortSession, longSession };

// One row of the table: a call to make, and the request it has to produce. The rows are filled by
// position, so a new field belongs at the end with a default, as `via` has, or every row shifts.
struct RouteCase {
    const char* name;
    // Takes the controller when it is invoked, so the same row can run against the separate rig
    // that each test builds.
    Op call;
    QByteArray method;
    // The path as it travels, still percent-encoded and without the query. An id with a slash
    // shows why: "s/1" must arrive as "s%2F1", or it would read as two path segments.
    QByteArray rawPath;
    // Compared as an ordered list, so the parameters must come in the order written here. Values
    // are in plain text: "/home/a b" is listed with its space. A parameter with an empty value
    // still counts as a query.
    std::vector<std::pair<QString, QString>> query; // empty: no query at all
    // No body and an empty JSON object are different expectations: `Json::object()` requires a
    // JSON body to be sent, while none requires zero bytes.
    std::optional<Json> body;                       // none: no body
    // Defaults to the short session, so only rows that expect the long one name it.
    Via via = Via::shortSession;
};

// Builds the expected body with the gateway codec. A row that uses it pins that the given value is
// what gets sent, and leaves the spelling of the single fields to the codec; rows with literal
// JSON pin the field names as well.
template <class T> Json encoded(const T& value) { return gatewaycoding::Codec<T>::encode(value); }

// Sets just the id and leaves the other fields at their defaults. The update row needs this
// because the call has no separate id argument: the "m/1" in the config must show up in the path
// as "m%2F1" and also in the body.
MCPServerConfig serverWithId(const std::string& id) {
    MCPServerConfig config;
    config.id = id;
    return config;
}

const std::optional<Json> kNoBody;
const auto kLong = Via::longSession;

// Lists the calls with their expected requests; nothing runs until a test invokes a row's `call`.
// An operation has two rows where an argument changes the request: deleteArtifact sends no query
// for false, but delete_file=true for true. Such rules differ between operations, so they cannot
// be carried over: browseDirectory does send include_files=false, listArtifacts leaves out an
// empty filter, and listKnowledgeDocuments keeps an empty query text.
std::vector<RouteCase> routeCases() {
    // Absent values differ too: createWorkspace without a description sends an explicit null,
    // whereas listEvaluationRuns without a dataset has no query at all.
    return {
        // Sessions and artifacts (commands).
        {"deleteSession", OP(c.deleteSession("s/1")), "DELETE", "/api/v2/sessions/s%2F1", {}, kNoBody},
        {"createSession", OP(c.createSession(SessionContext{})), "POST", "/api/v2/sessions", {},
         encoded(SessionContext{})},
        {"sendMessage", OP(c.sendMessage("s1", "hi")), "POST", "/api/v2/sessions/s1/messages", {},
         Json{{"message", "hi"}}, kLong},
        {"authorizeToolCall", OP(c.authorizeToolCall("s1", "t1", "approve", "fine")), "POST",
         "/api/v2/sessions/s1/authorize", {}, Json{{"tool_call_id", "t1"}, {"action", "approve"}, {"feedback", "fine"}}},
        {"answerInteractivePrompt",
         OP(c.answerInteractivePrompt("s1", "p1", std::vector<GatewayClient::InteractivePromptResponseItem>{}, true)),
         "POST", "/api/v2/sessions/s1/answer", {},
         Json{{"prompt_id", "p1"}, {"responses", Json::array()}, {"cancelled", true}}},
        {"interruptSession", OP(c.interruptSession("s1")), "POST", "/api/v2/sessions/s1/interrupt", {}, kNoBody},
        {"resumeSession", OP(c.resumeSession("s1")), "POST", "/api/v2/sessions/s1/resume", {}, kNoBody},
        {"deleteArtifactKeepFile", OP(c.deleteArtifact("a1", false)), "DELETE", "/api/v2/artifacts/a1", {}, kNoBody},
        {"deleteArtifactWithFile", OP(c.deleteArtifact("a1", true)), "DELETE", "/api/v2/artifacts/a1",
         {{"delete_file", "true"}}, kNoBody},
        // Workspaces (commands).
        {"createWorkspace", OP(c.createWorkspace("w", "/r", std::nullopt, -1)), "POST", "/api/v2/workspaces", {},
         Json{{"name", "w"}, {"root_path", "/r"}, {"description", nullptr}, {"max_depth", -1}}},
        {"deleteWorkspace", OP(c.deleteWorkspace("w/1")), "DELETE", "/api/v2/workspaces/w%2F1", {}, kNoBody},
        // Workflows (commands).
        {"saveWorkflow", OP(c.saveWorkflow(WorkflowDefinition{})), "POST", "/api/v2/workflows", {},
         encoded(WorkflowDefinition{})},
        {"runWorkflow", OP(c.runWorkflow("wf1")), "POST", "/api/v2/workflows/wf1/runs", {}, Json::object(), kLong},
        {"approveWorkflowNode", OP(c.approveWorkflowNode("r1", "n1")), "POST",
         "/api/v2/workflows/runs/r1/nodes/n1/approve", {}, kNoBody},
        // Knowledge and memory (commands).
        {"importKnowledge", OP(c.importKnowledge("/f.md", "/ws")), "POST", "/api/v2/knowledge/import", {},
         Json{{"file_path", "/f.md"}, {"workspace_path", "/ws"}}},
        {"deleteKnowledgeDocument", OP(c.deleteKnowledgeDocument("d1", "/ws")), "DELETE", "/api/v2/knowledge/d1",
         {{"workspace_path", "/ws"}}, kNoBody},
        {"reindexKnowledgeDocument", OP(c.reindexKnowledgeDocument("d1", "/ws")), "POST",
         "/api/v2/knowledge/d1/reindex", {{"workspace_path", "/ws"}}, Json::object()},
        {"deleteMemoryRecord", OP(c.deleteMemoryRecord("m1", "/ws")), "DELETE", "/api/v2/memory/m1",
         {{"workspace_path", "/ws"}}, kNoBody},
        // Prompts (commands).
        {"createPrompt", OP(c.createPrompt(PromptCreateRequestDTO{})), "POST", "/api/v2/prompts", {},
         encoded(PromptCreateRequestDTO{})},
        {"updatePrompt", OP(c.updatePrompt("p1", PromptDTO{})), "PUT", "/api/v2/prompts/p1", {}, encoded(PromptDTO{})},
        {"deletePrompt", OP(c.deletePrompt("p1")), "DELETE", "/api/v2/prompts/p1", {}, kNoBody},
        {"createPromptVersion", OP(c.createPromptVersion("p1", "text", std::string("ann"))), "POST",
         "/api/v2/prompts/p1/versions", {}, Json{{"content", "text"}, {"author", "ann"}}},
        {"runPrompt", OP(c.runPrompt("p1", PromptRunRequestDTO{})), "POST", "/api/v2/prompts/p1/run", {},
         encoded(PromptRunRequestDTO{}), kLong},
        // Evaluations (commands).
        {"createDataset", OP(c.createDataset(CreateDatasetRequest{})), "POST", "/api/v2/evals/datasets", {},
         encoded(CreateDatasetRequest{})},
        {"createTestCase", OP(c.createTestCase("d1", CreateTestCaseRequest{})), "POST",
         "/api/v2/evals/datasets/d1/cases", {}, encoded(CreateTestCaseRequest{})},
        {"updateTestCase", OP(c.updateTestCase("d1", "c1", UpdateTestCaseRequest{})), "PUT",
         "/api/v2/evals/datasets/d1/cases/c1", {}, encoded(UpdateTestCaseRequest{})},
        {"deleteTestCase", OP(c.deleteTestCase("d1", "c1")), "DELETE", "/api/v2/evals/datasets/d1/cases/c1", {},
         kNoBody},
        {"createEvaluationRun", OP(c.createEvaluationRun(CreateEvaluationRunRequest{})), "POST", "/api/v2/evals/runs",
         {}, encoded(CreateEvaluationRunRequest{})},
        {"importTestCases", OP(c.importTestCases("d1", "csv", "a,b")), "POST", "/api/v2/evals/datasets/d1/import", {},
         Json{{"format", "csv"}, {"data", "a,b"}}},
        {"createEvaluationSchedule", OP(c.createEvaluationSchedule(CreateScheduledEvalRequest{})), "POST",
         "/api/v2/evals/schedules", {}, encoded(CreateScheduledEvalRequest{})},
        {"updateManualScore", OP(c.updateManualScore("r1", 0.5)), "POST", "/api/v2/evals/results/r1/score", {},
         Json{{"score_manual", 0.5}}},
        // Local models and benchmarks (commands).
        {"pullOllamaModel", OP(c.pullOllamaModel("llama3")), "POST", "/api/v2/providers/ollama/pull", {},
         Json{{"name", "llama3"}}, kLong},
        {"deleteOllamaModel", OP(c.deleteOllamaModel("a+b")), "DELETE", "/api/v2/providers/ollama/models",
         {{"name", "a+b"}}, kNoBody},
        {"benchmarkModel", OP(c.benchmarkModel(BenchmarkRequestDTO{})), "POST", "/api/v2/providers/benchmark", {},
         encoded(BenchmarkRequestDTO{}), kLong},
        // Tool servers (commands).
        {"createMCPServer", OP(c.createMCPServer(serverWithId("m1"))), "POST", "/api/v2/mcp-servers", {},
         encoded(serverWithId("m1"))},
        {"updateMCPServer", OP(c.updateMCPServer(serverWithId("m/1"))), "PUT", "/api/v2/mcp-servers/m%2F1", {},
         encoded(serverWithId("m/1"))},
        {"deleteMCPServer", OP(c.deleteMCPServer("m1")), "DELETE", "/api/v2/mcp-servers/m1", {}, kNoBody},
        {"testMCPServer", OP(c.testMCPServer("m1")), "POST", "/api/v2/mcp-servers/m1/test", {}, kNoBody},
        {"approveMCPServer", OP(c.approveMCPServer("m1")), "POST", "/api/v2/mcp-servers/m1/approve", {}, kNoBody},
        {"revokeMCPServer", OP(c.revokeMCPServer("m1")), "POST", "/api/v2/mcp-servers/m1/revoke", {}, kNoBody},
        // Skills (commands).
        {"toggleSkill", OP(c.toggleSkill("k1", false)), "POST", "/api/v2/skills/k1/toggle", {},
         Json{{"is_enabled", false}}},
        {"createSkill", OP(c.createSkill(SkillCreateRequest{})), "POST", "/api/v2/skills", {},
         encoded(SkillCreateRequest{})},
        {"updateSkill", OP(c.updateSkill("k1", SkillUpdateRequest{})), "PUT", "/api/v2/skills/k1", {},
         encoded(SkillUpdateRequest{})},
        {"deleteSkill", OP(c.deleteSkill("k1")), "DELETE", "/api/v2/skills/k1", {}, kNoBody},
        {"importSkill", OP(c.importSkill(SkillImportRequest{})), "POST", "/api/v2/skills/import", {},
         encoded(SkillImportRequest{})},

        // Sessions and artifacts (queries).
        {"listSessions", OP(c.listSessions()), "GET", "/api/v2/sessions", {}, kNoBody},
        {"getSessionDetails", OP(c.getSessionDetails("s1")), "GET", "/api/v2/sessions/s1", {}, kNoBody},
        {"listSessionArtifacts", OP(c.listSessionArtifacts("s1")), "GET", "/api/v2/sessions/s1/artifacts", {},
         kNoBody},
        {"listArtifactsSkipsEmptyFilters",
         OP(c.listArtifacts(std::string(), std::string("s1"), std::optional<std::string>())), "GET",
         "/api/v2/artifacts", {{"session_id", "s1"}}, kNoBody},
        {"getArtifact", OP(c.getArtifact("a1")), "GET", "/api/v2/artifacts/a1", {}, kNoBody, kLong},
        {"exportArtifact", OP(c.exportArtifact("a1")), "GET", "/api/v2/artifacts/a1/export", {}, kNoBody, kLong},
        // Workspaces (queries).
        {"listWorkspaces", OP(c.listWorkspaces()), "GET", "/api/v2/workspaces", {}, kNoBody},
        {"validateWorkspace", OP(c.validateWorkspace("w1")), "POST", "/api/v2/workspaces/w1/validate", {}, kNoBody},
        {"browseDirectory", OP(c.browseDirectory("/home/a b", false)), "GET", "/api/v2/workspaces/browse",
         {{"path", "/home/a b"}, {"include_files", "false"}}, kNoBody},
        // Workflows (queries).
        {"listWorkflows", OP(c.listWorkflows()), "GET", "/api/v2/workflows", {}, kNoBody},
        {"getWorkflow", OP(c.getWorkflow("wf1")), "GET", "/api/v2/workflows/wf1", {}, kNoBody},
        {"getWorkflowRun", OP(c.getWorkflowRun("r1")), "GET", "/api/v2/workflows/runs/r1", {}, kNoBody},
        // Prompts (queries).
        {"listPrompts", OP(c.listPrompts()), "GET", "/api/v2/prompts", {}, kNoBody},
        {"getPrompt", OP(c.getPrompt("p1")), "GET", "/api/v2/prompts/p1", {}, kNoBody},
        {"listPromptVersions", OP(c.queries().listPromptVersions("p1")), "GET", "/api/v2/prompts/p1/versions", {},
         kNoBody},
        {"validatePrompt", OP(c.validatePrompt("x")), "POST", "/api/v2/prompts/validate", {}, Json{{"content", "x"}}},
        {"previewPrompt", OP(c.previewPrompt("p1", std::optional<std::int64_t>(3), TextMap{{"a", "b"}})), "POST",
         "/api/v2/prompts/preview", {}, Json{{"prompt_id", "p1"}, {"version", 3}, {"variables", {{"a", "b"}}}}},
        {"diffPromptVersions", OP(c.diffPromptVersions("p1", 1, 2)), "GET", "/api/v2/prompts/p1/versions/1/diff/2",
         {}, kNoBody},
        {"exportPrompt", OP(c.exportPrompt("p1", "md")), "GET", "/api/v2/prompts/p1/export", {{"format", "md"}},
         kNoBody},
        // Evaluations (queries).
        {"getLatestEvaluation", OP(c.getLatestEvaluation("p1")), "GET", "/api/v2/evals/prompts/p1/latest", {},
         kNoBody},
        {"listDatasets", OP(c.listDatasets()), "GET", "/api/v2/evals/datasets", {}, kNoBody},
        {"getDataset", OP(c.getDataset("d1")), "GET", "/api/v2/evals/datasets/d1", {}, kNoBody},
        {"listTestCases", OP(c.listTestCases("d1")), "GET", "/api/v2/evals/datasets/d1/cases", {}, kNoBody},
        {"listEvaluationRunsAll", OP(c.listEvaluationRuns(std::optional<std::string>())), "GET", "/api/v2/evals/runs",
         {}, kNoBody},
        {"listEvaluationRunsOfDataset", OP(c.listEvaluationRuns(std::optional<std::string>("d1"))), "GET",
         "/api/v2/evals/runs", {{"dataset_id", "d1"}}, kNoBody},
        {"getEvaluationRun", OP(c.getEvaluationRun("r1")), "GET", "/api/v2/evals/runs/r1", {}, kNoBody},
        {"listEvaluationResults", OP(c.listEvaluationResults("r1")), "GET", "/api/v2/evals/runs/r1/results", {},
         kNoBody},
        {"fetchEvaluationAnalytics", OP(c.fetchEvaluationAnalytics("d1")), "GET",
         "/api/v2/evals/datasets/d1/analytics", {}, kNoBody},
        {"exportDataset", OP(c.exportDataset("d1")), "GET", "/api/v2/evals/datasets/d1/export", {}, kNoBody},
        {"listEvaluationSchedules", OP(c.listEvaluationSchedules()), "GET", "/api/v2/evals/schedules", {}, kNoBody},
        // Skills, tool servers and local models (queries).
        {"listSkills", OP(c.listSkills()), "GET", "/api/v2/skills", {}, kNoBody},
        {"exportSkill", OP(c.exportSkill("k1")), "GET", "/api/v2/skills/k1/export", {}, kNoBody},
        {"listSlashCommands", OP(c.listSlashCommands("/ws", RuntimeKind::antigravitySdk)), "GET",
         "/api/v2/slash-commands", {{"workspace_path", "/ws"}, {"runtime_kind", "antigravity_sdk"}}, kNoBody},
        {"listMCPServers", OP(c.listMCPServers()), "GET", "/api/v2/mcp-servers", {}, kNoBody},
        {"getOllamaPullStatus", OP(c.getOllamaPullStatus("j1")), "GET", "/api/v2/providers/ollama/pull/j1/status", {},
         kNoBody},
        // Health, telemetry and diagnostics (queries).
        {"fetchSystemHealth", OP(c.fetchSystemHealth()), "GET", "/api/v2/system/health", {}, kNoBody},
        {"fetchTelemetry", OP(c.fetchTelemetry()), "GET", "/api/v2/telemetry", {}, kNoBody},
        {"fetchDiagnosticMetrics", OP(c.fetchDiagnosticMetrics()), "GET", "/api/v2/diagnostics/metrics", {}, kNoBody},
        {"fetchAuditLogs", OP(c.fetchAuditLogs(50)), "GET", "/api/v2/audit", {{"limit", "50"}}, kNoBody},
        // Knowledge and memory (queries).
        {"fetchKnowledgeSummaryEmptyPath", OP(c.fetchKnowledgeSummary("")), "GET", "/api/v2/knowledge/summary",
         {{"workspace_path", ""}}, kNoBody},
        {"listKnowledgeDocumentsEmptyQuery", OP(c.listKnowledgeDocuments("/ws", std::optional<std::string>(""))),
         "GET", "/api/v2/knowledge", {{"workspace_path", "/ws"}, {"query", ""}}, kNoBody},
        {"fetchMemorySummary", OP(c.fetchMemorySummary("/ws")), "GET", "/api/v2/memory/summary",
         {{"workspace_path", "/ws"}}, kNoBody},
        {"listMemoryRecordsPathOnly", OP(c.listMemoryRecords("/ws")), "GET", "/api/v2/memory",
         {{"workspace_path", "/ws"}}, kNoBody},
    };
}

// Runs the task and turns its outcome into a value: the exception it threw, or null if it finished
// normally. Keeping the exception as a pointer preserves its type, so a caller can rethrow it and
// sort it with its own handlers.
std::exception_ptr failureOf(QCoro::Task<void> task) {
    try {
        // The task is handed over with a move, since a QCoro task cannot be copied.
        runTask(std::move(task));
    } catch (...) {
        // Has to be read inside the handler. After the handler ends there is no current exception,
        // and the null result would look like success.
        return std::current_exception();
    }
    return nullptr;
}
} // namespace

TEST(RuntimeFacadeRoutes, EveryOperationSendsItsRequest) {
    // One rig serves the whole table, so requests and counters pile up from row to row. That is
    // why each pass clears the first and takes differences of the second.
    RuntimeFacadeRig rig;
    // Any answer will do here: only the request is looked at.
    rig.gateway.setFallback(FakeReply::json(Json::object()));
    for (const RouteCase& c : routeCases()) {
        // Adds the row's name to failure messages, which would otherwise point at the same few
        // lines for the whole table.
        SCOPED_TRACE(c.name);
        rig.gateway.clearRequests();
        // Both counters are read before the call, so the checks below see only what this row
        // added, whatever earlier rows have sent.
        const auto shortBefore = rig.client.requestsSent(GatewayClient::Session::shortLived);
        const auto longBefore = rig.client.requestsSent(GatewayClient::Session::longLived);
        // The outcome is dropped on purpose. An empty object need not fit the type the operation
        // returns, and an error in reading the reply must not end the test, because the request
        // has been recorded by then.
        failureOf(c.call(*rig.controller));
        const auto requests = rig.facadeRequests();
        // Must be an ASSERT: `front()` on an empty list is undefined. It also catches a call that
        // sends more than one request. A failure here leaves the test, so later rows do not run.
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests.front();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.rawPath, c.rawPath);
        // Checked apart from the list of pairs. For fetchKnowledgeSummary with an empty path the
        // list holds one pair with an empty value, so a query is expected.
        EXPECT_EQ(r.hasQuery, !c.query.empty());
        EXPECT_EQ(r.query, c.query);
        if (c.body) {
            // Compares JSON values rather than bytes, so spacing in the sent text does not matter.
            EXPECT_EQ(r.json(), *c.body);
            // A missing header becomes an empty string, which then fails the comparison. The match
            // is exact, so a content type with added parameters would fail as well.
            EXPECT_EQ(r.header("content-type").value_or(""), QByteArray("application/json"));
        } else {
            EXPECT_TRUE(r.body.isEmpty()) << r.body.toStdString();
        }
        const bool isLong = c.via == Via::longSession;
        // Checking both counters shows that the request went through the right session and not
        // also through the other one. For sendMessage the differences must be 1 long and 0 short;
        // for createWorkspace, 0 and 1.
        EXPECT_EQ(rig.client.requestsSent(GatewayClient::Session::longLived) - longBefore, isLong ? 1u : 0u);
        EXPECT_EQ(rig.client.requestsSent(GatewayClient::Session::shortLived) - shortBefore, isLong ? 0u : 1u);
    }
}

// Runs each row against two failure statuses and checks that the gateway's own text reaches the
// caller. Two error types are accepted, because not all operations report through the same one.
TEST(RuntimeFacadeRoutes, GatewayErrorsPassThroughUnchanged) {
    RuntimeFacadeRig rig;
    for (const RouteCase& c : routeCases()) {
        SCOPED_TRACE(c.name);
        // One status from each side of the retry rule: 404 must be marked as not worth retrying,
        // 503 as retryable.
        for (const auto& [status, retryable] : {std::pair{404, false}, std::pair{503, true}}) {
            // The status is part of the text, so the message expected for 503 cannot be satisfied
            // by one left from the 404 pass.
            rig.gateway.setFallback(FakeReply::detail(status, "refused: " + std::to_string(status)));
            const std::exception_ptr failure = failureOf(c.call(*rig.controller));
            // Guards the rethrow below, which is undefined for a null pointer. It fails when an
            // operation swallows the error and returns normally.
            ASSERT_TRUE(failure);
            try {
                std::rethrow_exception(failure);
            } catch (const AppError& e) {
                // The source is checked as well, so an AppError raised under another source does
                // not pass, even with the right text.
                EXPECT_EQ(e.source, GatewayClient::kErrorSource);
                EXPECT_EQ(e.message, "refused: " + std::to_string(status));
                // Only this error type is asked for the retry flag; the branch below checks the
                // status code instead.
                EXPECT_EQ(e.retryable, retryable);
            } catch (const GatewayTransportError& e) {
                // The workspace client's own error: the status and the gateway's text.
                EXPECT_EQ(e.statusCode(), status);
                EXPECT_EQ(std::string(e.what()), "refused: " + std::to_string(status));
            } catch (const std::exception& e) {
                // Handlers are tried in order, so this general one has to stay last. It records
                // the unexpected type's message and lets the loop go on with the next status.
                ADD_FAILURE() << status << " gave " << e.what();
            }
        }
    }
}

TEST(RuntimeFacadeRoutes, ClientWithoutEndpointFailsBeforeSending) {
    RuntimeFacadeRig rig;
    // Gives a stray request a normal answer, so a call that wrongly goes out shows up as a missing
    // exception or a recorded request.
    rig.gateway.setFallback(FakeReply::json(Json::object()));
    // Emptied after the rig, and with it the controller, has been built. The test therefore also
    // relies on the endpoint being looked up at call time and not kept from construction.
    rig.prefs.setText(PrefKey::antigravityEndpoint, QString());
    for (const RouteCase& c : routeCases()) {
        SCOPED_TRACE(c.name);
        rig.gateway.clearRequests();
        const std::exception_ptr failure = failureOf(c.call(*rig.controller));
        ASSERT_TRUE(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const GatewayUrlError& e) {
            // The code matters as well as the type: the empty endpoint has to be reported as a bad
            // URL.
            EXPECT_EQ(e.code(), GatewayUrlError::Code::badURL);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        // The exception alone would not prove that nothing was sent, since it could also come
        // after a request. The list was cleared for this row, so an entry here would be its own.
        EXPECT_TRUE(rig.facadeRequests().empty());
    }
}

// These three calls return a text map, but the reply's shape must not decide whether they succeed.
// Entries that are not text are dropped, and a reply that is no object gives an empty map.
TEST(RuntimeFacadeRoutes, ReplyOfAnyShapeToSendAuthorizeOrAnswerCountsAsSent) {
    RuntimeFacadeRig rig;
    RuntimeController& c = *rig.controller;
    rig.gateway.on("POST", "/api/v2/sessions/s1/messages",
                   FakeReply::json(Json{{"status", "queued"}, {"position", 3}}));
    // Of the two entries in the reply only "status" is kept, because "position" holds a number.
    // The extra parentheses are needed since the commas inside the braces would otherwise split
    // the macro's arguments.
    EXPECT_EQ(runTask(c.sendMessage("s1", "hi")), (TextMap{{"status", "queued"}}));
    rig.gateway.on("POST", "/api/v2/sessions/s1/authorize", FakeReply::json(Json::array({1, 2})));
    // An array is valid JSON but has no named entries, so the result is an empty map and not an
    // error.
    EXPECT_EQ(runTask(c.authorizeToolCall("s1", "t", "deny", "")), TextMap{});
    rig.gateway.on("POST", "/api/v2/sessions/s1/answer", FakeReply::empty(204));
    // Status 204 comes without a body, so this covers a reply with nothing to parse.
    EXPECT_EQ(runTask(c.answerInteractivePrompt("s1", "p", std::vector<GatewayClient::InteractivePromptResponseItem>{},
                                                false)),
              TextMap{});
    // A failure status is still a failure.
    rig.gateway.on("POST", "/api/v2/sessions/s1/messages", FakeReply::detail(500, "down"));
    // The same method and path were given a reply at the top of the test, so this relies on the
    // later registration replacing it.
    EXPECT_THROW(runTask(c.sendMessage("s1", "hi")), AppError);
}

// The order of the steps is the test: each check of hasQueries or hasCommands must come before the
// first use of that half.
TEST(RuntimeFacadeRoutes, HalvesAreMadeOnFirstUseAndShareTheRepositories) {
    RuntimeFacadeRig rig;
    rig.gateway.setFallback(FakeReply::json(Json::array()));
    RuntimeController& c = *rig.controller;
    // Called on the controller itself, this operation must create neither half. The row in the
    // table goes through `queries()` instead, and doing that here would defeat the two checks that
    // follow. The outcome does not matter, so failureOf absorbs any error.
    failureOf(OP(c.listPromptVersions("p1"))(c));
    EXPECT_FALSE(c.hasQueries());
    EXPECT_FALSE(c.hasCommands());
    // A query must create the query half and leave the command half alone.
    failureOf(OP(c.listSessions())(c));
    EXPECT_TRUE(c.hasQueries());
    EXPECT_FALSE(c.hasCommands());
    // Compares addresses: repeated access has to give the same object, not a new one each time.
    EXPECT_EQ(&c.queries(), &c.queries());
    // This is the first use of `commands()`, so it has to stay below the hasCommands checks. Both
    // halves must hold the same repositories, or they could work on separate state.
    EXPECT_EQ(c.queries().repositories().session, c.commands().repositories().session);
    EXPECT_EQ(c.queries().repositories().workspace, c.commands().repositories().workspace);
}

TEST(RuntimeFacadeRoutes, GatewayAddressesFollowTheEndpointPreference) {
    RuntimeFacadeRig rig;
    RuntimeController& c = *rig.controller;
    EXPECT_EQ(c.gatewayBaseURL().toString(), rig.gateway.baseUrl());
    EXPECT_EQ(c.gatewayRootURL().toString(), rig.gateway.rootUrl());
    // Changes the preference under a controller that has already handed out its addresses, so a
    // value cached from the first two checks would fail the next one. No request is sent, so
    // nothing has to listen there.
    rig.prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://127.0.0.1:1"));
    // The preference holds only scheme, host and port; the base address must add "/api/v2" to it.
    EXPECT_EQ(c.gatewayBaseURL().toString(), QStringLiteral("http://127.0.0.1:1/api/v2"));
}
