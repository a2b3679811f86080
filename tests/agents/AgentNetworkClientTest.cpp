#include "agents/AgentNetworkClient.h"

#include "support/GatewayClientFixture.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace std::chrono_literals;
using testsupport::errorOf;
using testsupport::failureOf;
using testsupport::FakeReply;
using testsupport::runTask;

namespace {

Json agentJson(const std::string& id) {
    return Json{{"id", id},
                {"name", "Agent"},
                {"system_identity", "You help."},
                {"engine", "antigravity"},
                {"model_id", "gemini"},
                {"security_policy", "Read-Only"},
                {"allow_terminal_commands", false},
                {"allow_filesystem_access", true},
                {"allow_standard_tools", true},
                {"allow_mcp", true},
                {"allow_skills", false},
                {"mcp_server_ids", Json::array({"s1"})},
                {"skill_ids", Json::array()},
                {"knowledge_sources", Json::array()},
                {"enable_memory", false},
                {"attached_tools", Json::array({"t"})},
                {"created_at", "2026-01-01T00:00:00.123456"},
                {"updated_at", "2026-01-02T00:00:00Z"}};
}

class AgentClientTest : public testsupport::GatewayClientFixture {
protected:
    // A minute, unless a case sets its own: the fake answers on this thread,
    // and a busy machine running a sanitizer build may hold it for seconds
    // (the product's 10 s for a list is within reach there).
    AgentNetworkClient makeClient(AgentClientTimings timings = {{60s, 300s}, {60s, 300s}}) {
        return AgentNetworkClient(*client, timings);
    }
};

struct Route {
    const char* name;
    QByteArray method;
    QByteArray rawPath;
    Json reply;
    bool hasBody;
    bool plainGet;
    std::function<QCoro::Task<void>(AgentNetworkClient&)> call;
};

std::vector<Route> routes() {
    const Json body{{"name", "Agent"}, {"allow_mcp", true}};
    return {
        {"list", "GET", "/api/v2/agents", Json{{"agents", Json::array({agentJson("a1")})}}, false, true,
         [](AgentNetworkClient& c) -> QCoro::Task<void> { co_await c.listAgents(); }},
        {"create", "POST", "/api/v2/agents", agentJson("a1"), true, false,
         [body](AgentNetworkClient& c) -> QCoro::Task<void> { co_await c.createAgent(body); }},
        {"update", "PUT", "/api/v2/agents/a%2F1%20x", agentJson("a/1 x"), true, false,
         [body](AgentNetworkClient& c) -> QCoro::Task<void> { co_await c.updateAgent("a/1 x", body); }},
        {"delete", "DELETE", "/api/v2/agents/a%2F1%20x", Json::object(), false, false,
         [](AgentNetworkClient& c) -> QCoro::Task<void> { co_await c.deleteAgent("a/1 x"); }},
    };
}

} // namespace

TEST_F(AgentClientTest, EveryRouteSendsItsMethodPathAndBody) {
    auto c = makeClient();
    for (const Route& r : routes()) {
        SCOPED_TRACE(r.name);
        gateway.clearRequests();
        gateway.on(r.method, r.rawPath, FakeReply::json(r.reply));
        runTask(r.call(c));
        const auto& req = gateway.lastRequest();
        EXPECT_EQ(req.method, r.method);
        EXPECT_EQ(req.rawPath, r.rawPath);
        EXPECT_FALSE(req.hasQuery);
        if (r.hasBody) {
            EXPECT_EQ(req.header("content-type").value_or(""), "application/json");
            EXPECT_EQ(req.json(), (Json{{"name", "Agent"}, {"allow_mcp", true}}));
        } else {
            EXPECT_TRUE(req.body.isEmpty());
            EXPECT_FALSE(req.header("content-type").has_value());
        }
    }
}

TEST_F(AgentClientTest, ListUsesTheShortTimeOutAndOthersTheLongOne) {
    // Answered after a second: always past the short limit, far within the long one.
    auto c = makeClient(AgentClientTimings{{300ms, 300ms}, {60s, 60s}});
    for (const Route& r : routes()) {
        SCOPED_TRACE(r.name);
        gateway.on(r.method, r.rawPath, FakeReply::json(r.reply).after(1s));
        const auto failure = failureOf(r.call(c));
        if (r.plainGet) {
            const auto e = errorOf<GatewayTransportError>(failure);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code(), GatewayTransportError::Code::timedOut);
        } else {
            EXPECT_FALSE(failure);
        }
    }
}

TEST_F(AgentClientTest, RefusedStatusesFailWithTheDetailOrTheStatusText) {
    auto c = makeClient();
    struct Case {
        const char* route;
        FakeReply reply;
        std::string message;
    } cases[] = {
        {"update", FakeReply::json(agentJson("a/1 x"), 201), "Request failed with status 201"},
        {"delete", FakeReply::empty(204), "Request failed with status 204"},
        {"list", FakeReply::json(Json{{"agents", Json::array()}}, 201), "Request failed with status 201"},
        {"delete", FakeReply::detail(404, "Agent not found"), "Agent not found"},
        {"update", FakeReply::detail(409, ""), ""},
        {"create", FakeReply::json(Json{{"detail", Json::array({Json{{"msg", "bad"}}})}}, 422),
         "Request failed with status 422"},
        {"create", FakeReply::raw("Internal Server Error", 500), "Request failed with status 500"},
        {"list", FakeReply::json(Json{{"message", "x"}}, 400), "Request failed with status 400"},
    };
    const auto all = routes();
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.route) + " " + k.message);
        const auto& r = *std::find_if(all.begin(), all.end(), [&](const Route& x) { return x.name == std::string(k.route); });
        gateway.on(r.method, r.rawPath, k.reply);
        const auto e = errorOf<GatewayTransportError>(failureOf(r.call(c)));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), GatewayTransportError::Code::badServerResponse);
        EXPECT_EQ(e->description(), k.message);
    }
}

TEST_F(AgentClientTest, CreateAcceptsAny2xx) {
    auto c = makeClient();
    gateway.on("POST", "/api/v2/agents", FakeReply::json(agentJson("a9"), 201));
    EXPECT_EQ(runTask(c.createAgent(Json{{"name", "x"}})).id, "a9");
}

TEST_F(AgentClientTest, DocumentsDecodeStrictly) {
    auto c = makeClient();
    Json noCreated = agentJson("a");
    noCreated.erase("created_at");
    Json nullOptionals = agentJson("a");
    for (const char* k : {"identity_emoji", "mcp_allowed_tools", "skills_paths", "memory_path", "workspace_path"}) {
        nullOptionals[k] = nullptr;
    }
    Json wrongType = agentJson("a");
    wrongType["allow_mcp"] = "true";
    struct Case {
        const char* name;
        Json reply;
        bool ok;
    } cases[] = {
        {"no agents key", Json{{"items", Json::array()}}, false},
        {"agent without created_at", Json{{"agents", Json::array({noCreated})}}, false},
        {"flag as text", Json{{"agents", Json::array({wrongType})}}, false},
        {"optionals null", Json{{"agents", Json::array({nullOptionals})}}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gateway.on("GET", "/api/v2/agents", FakeReply::json(k.reply));
        const auto failure = failureOf(c.listAgents());
        if (k.ok) {
            EXPECT_FALSE(failure);
        } else {
            EXPECT_TRUE(errorOf<JsonDecodeError>(failure));
        }
    }
    gateway.on("GET", "/api/v2/agents", FakeReply::json(Json{{"agents", Json::array({nullOptionals})}}));
    const AgentDTO a = runTask(c.listAgents()).at(0);
    EXPECT_FALSE(a.identityEmoji || a.mcpAllowedTools || a.skillsPaths || a.memoryPath || a.workspacePath);
    EXPECT_EQ(a.createdAt, "2026-01-01T00:00:00.123456");
}

TEST_F(AgentClientTest, DocumentRoundTripsAndLeavesAbsentOptionalsOut) {
    Json full = agentJson("a");
    full["identity_emoji"] = "🤖";
    full["mcp_allowed_tools"] = Json::array({"read"});
    full["skills_paths"] = Json::array();
    full["memory_path"] = "/m";
    full["workspace_path"] = "/w";
    EXPECT_EQ(wire::toJson(wire::fromJson<AgentDTO>(full)), full);
    const Json minimal = agentJson("a");
    EXPECT_EQ(wire::toJson(wire::fromJson<AgentDTO>(minimal)), minimal);
}

TEST_F(AgentClientTest, BodiesJSONCannotCarryFailBeforeSending) {
    auto c = makeClient();
    EXPECT_TRUE(failureOf(c.createAgent(Json{{"x", std::numeric_limits<double>::quiet_NaN()}})));
    EXPECT_TRUE(failureOf(c.updateAgent("a", Json::array({1}))));
    EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(AgentClientTest, UnreachableGatewayIsATransportError) {
    setEndpoint(QStringLiteral("http://127.0.0.1:%1").arg(testsupport::freeLoopbackPort()));
    auto c = makeClient();
    const auto e = errorOf<GatewayTransportError>(failureOf(c.listAgents()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), GatewayTransportError::Code::cannotConnectToHost);
}
