#include "app/core/AsyncOperationManager.h"
#include "app/core/EventBus.h"
#include "app/core/PollingCoordinator.h"
#include "app/core/PreferenceKeys.h"
#include "app/core/Preferences.h"
#include "app/core/ProviderRefreshHook.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeCommands.h"
#include "runtime/RuntimeController.h"
#include "support/FakeGateway.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::FakeGateway;
using testsupport::FakeReply;

namespace {
const char* kTelemetry =
    R"({"status":"ok","cpu_usage_percent":23.5,"process_cpu_usage_percent":4.1,"ram_total_bytes":100,)"
    R"("ram_used_bytes":50,"ram_usage_percent":50.0,"process_ram_used_bytes":10,"uptime_seconds":36.5,"process_id":7})";

// A controller over its own preferences, bus, runner, polling loop and a
// fake gateway, with timings scaled down a hundredfold.
struct Rig {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("p.ini"))};
    FakeGateway gateway;
    GatewayClient client{prefs, GatewayTimeouts{400ms, 2s, 2s, 4s}};
    ManualClock clock;
    AsyncOperationManager ops;
    PollingCoordinator polling{clock, prefs, ops};
    EventBus bus;
    ProviderRefreshHook providers{ops};
    int providerRefreshes = 0;
    GatewayState::Kind localState = GatewayState::Kind::running;
    std::unique_ptr<RuntimeController> controller;

    explicit Rig(const char* role = "master", bool start = true) {
        prefs.setText(PrefKey::macOSNodeType, QString::fromLatin1(role));
        prefs.setText(PrefKey::antigravityEndpoint, gateway.rootUrl());
        providers.install([this]() -> QCoro::Task<void> {
            ++providerRefreshes;
            co_return;
        });
        gateway.on("GET", "/api/v2/resource-events/latest-sequence", FakeReply::json(Json{{"sequence", 42}}));
        if (start) {
            make();
        }
    }
    void make() {
        RuntimeController::Dependencies d;
        d.preferences = &prefs;
        d.gateway = &client;
        d.operations = &ops;
        d.polling = &polling;
        d.bus = &bus;
        d.providerRefresh = &providers;
        d.localGatewayState = [this] { return localState; };
        d.timings = RuntimeTimings{50ms, 70ms, 5ms, 20ms, 300ms};
        controller = std::make_unique<RuntimeController>(d);
        polling.stop(); // passes are driven by hand
    }
    void healthy(const char* services = R"({"ollama":"running","litellm":"degraded mode","lancedb":"OK"})") {
        gateway.on("GET", "/api/v2/system/health",
                   FakeReply::json(Json::parse(std::string(R"({"status":"ok","services":)") + services + "}")));
        gateway.on("GET", "/api/v2/telemetry", FakeReply::json(Json::parse(kTelemetry)));
    }
    const GatewayRuntimeState& g() const { return controller->state().gateway; }
};
} // namespace

TEST(RuntimeController, StartsWithEveryStatusChecking) {
    Rig rig("master", false);
    rig.gateway.on("GET", "/api/v2/resource-events/latest-sequence", FakeReply::hang());
    rig.make();
    const RuntimeState& s = rig.controller->state();
    EXPECT_TRUE(s.provider.providers.empty());
    EXPECT_TRUE(s.provider.providerRefreshProgress.isEmpty());
    EXPECT_EQ(s.session.activeSessions, 0);
    EXPECT_FALSE(s.telemetry.telemetry);
    for (const QString& t : {s.gateway.gatewayStatus, s.gateway.localDBStatus, s.gateway.ollamaStatus,
                             s.gateway.liteLLMStatus, s.gateway.tailscaleStatus, s.gateway.lanceDBStatus,
                             s.workspace.workspaceStatus}) {
        EXPECT_EQ(t, QStringLiteral("Checking..."));
    }
    EXPECT_EQ(rig.polling.jobCount(), 4u);
}

TEST(RuntimeController, GatewayStatusDerivation) {
    using K = GatewayState::Kind;
    enum class Answer { ok, healthFails, telemetryFails, noServices, notAsked };
    struct Case {
        const char* name;
        const char* role;
        K local;
        Answer answer;
        const char* gateway;
        const char* ollama;
        const char* litellm;
        const char* lance;
        bool telemetry;
    };
    const Case cases[] = {
        {"master running, healthy", "master", K::running, Answer::ok, "Online", "Running", "Degraded Mode", "Online",
         true},
        {"master running, no services", "master", K::running, Answer::noServices, "Online", "Offline", "Offline",
         "Offline", true},
        {"master running, health fails", "master", K::running, Answer::healthFails, "Offline", "Offline", "Offline",
         "Offline", false},
        {"master running, telemetry fails", "master", K::running, Answer::telemetryFails, "Offline", "Offline",
         "Offline", "Offline", false},
        {"master starting", "master", K::starting, Answer::notAsked, "Starting", "Offline", "Offline", "Offline",
         false},
        {"master installing", "master", K::installing, Answer::notAsked, "Starting", "Offline", "Offline", "Offline",
         false},
        {"master ready", "master", K::ready, Answer::notAsked, "Starting", "Offline", "Offline", "Offline", false},
        {"master stopped with error", "master", K::error, Answer::notAsked, "Offline", "Offline", "Offline",
         "Offline", false},
        {"master not installed", "master", K::notInstalled, Answer::notAsked, "Offline", "Offline", "Offline",
         "Offline", false},
        // A Client has no gateway of its own: the Master's answers decide.
        {"client, master healthy", "client", K::notInstalled, Answer::ok, "Online", "Running", "Degraded Mode",
         "Online", true},
        {"client, master down", "client", K::notInstalled, Answer::healthFails, "Offline", "Offline", "Offline",
         "Offline", false},
    };
    for (const Case& c : cases) {
        Rig rig(c.role);
        rig.localState = c.local;
        switch (c.answer) {
        case Answer::ok:
            rig.healthy();
            break;
        case Answer::noServices:
            rig.gateway.on("GET", "/api/v2/system/health", FakeReply::json(Json{{"status", "ok"}}));
            rig.gateway.on("GET", "/api/v2/telemetry", FakeReply::json(Json::parse(kTelemetry)));
            break;
        case Answer::healthFails:
            rig.gateway.on("GET", "/api/v2/system/health", FakeReply::detail(500, "boom"));
            rig.gateway.on("GET", "/api/v2/telemetry", FakeReply::json(Json::parse(kTelemetry)));
            break;
        case Answer::telemetryFails:
            rig.healthy();
            rig.gateway.on("GET", "/api/v2/telemetry", FakeReply::raw("not json"));
            break;
        case Answer::notAsked:
            break;
        }
        rig.gateway.clearRequests();
        testsupport::runTask(rig.controller->refreshGatewayStatus());
        EXPECT_EQ(rig.g().gatewayStatus.toStdString(), c.gateway) << c.name;
        EXPECT_EQ(rig.g().ollamaStatus.toStdString(), c.ollama) << c.name;
        EXPECT_EQ(rig.g().liteLLMStatus.toStdString(), c.litellm) << c.name;
        EXPECT_EQ(rig.g().lanceDBStatus.toStdString(), c.lance) << c.name;
        EXPECT_EQ(rig.controller->state().telemetry.telemetry.has_value(), c.telemetry) << c.name;
        if (c.answer == Answer::notAsked) {
            for (const auto& r : rig.gateway.requests()) {
                EXPECT_NE(r.path(), "/api/v2/system/health") << c.name;
            }
        }
    }
}

TEST(RuntimeController, FailedPollKeepsTheLastTelemetry) {
    Rig rig;
    rig.healthy();
    testsupport::runTask(rig.controller->commands().pollTelemetry());
    ASSERT_TRUE(rig.controller->state().telemetry.telemetry);
    rig.gateway.on("GET", "/api/v2/telemetry", FakeReply::detail(503, "busy"));
    testsupport::runTask(rig.controller->commands().pollTelemetry());
    EXPECT_EQ(rig.g().gatewayStatus, QStringLiteral("Offline"));
    ASSERT_TRUE(rig.controller->state().telemetry.telemetry);
    EXPECT_EQ(rig.controller->state().telemetry.telemetry->processId, 7);
}

TEST(RuntimeController, DeadlinesTurnOnlyCheckingIntoTimedOutAndLateResultsLand) {
    Rig rig;
    rig.healthy();
    rig.gateway.on("GET", "/api/v2/system/health",
                   FakeReply::json(Json::parse(R"({"status":"ok","services":{"ollama":"up"}})")).after(250ms));
    rig.gateway.on("GET", "/api/v2/workspaces", FakeReply::json(Json::array()).after(250ms));
    rig.gateway.on("GET", "/api/v2/sessions", FakeReply::json(Json::array()));
    testsupport::runTask(rig.controller->commands().refreshDashboard());
    EXPECT_EQ(rig.g().gatewayStatus, QStringLiteral("Timed Out"));
    EXPECT_EQ(rig.g().ollamaStatus, QStringLiteral("Timed Out"));
    EXPECT_EQ(rig.g().lanceDBStatus, QStringLiteral("Timed Out"));
    EXPECT_EQ(rig.controller->state().workspace.workspaceStatus, QStringLiteral("Timed Out"));
    EXPECT_EQ(rig.g().localDBStatus, QStringLiteral("Checking...")); // no context given
    EXPECT_EQ(rig.g().tailscaleStatus, QStringLiteral("Offline"));
    EXPECT_FALSE(rig.controller->state().telemetry.isDashboardRefreshing);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.g().gatewayStatus == QStringLiteral("Online"); }));
    EXPECT_EQ(rig.g().ollamaStatus, QStringLiteral("Up"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return rig.controller->state().workspace.workspaceStatus == QStringLiteral("Missing"); }));

    // Known statuses are never replaced by a later deadline.
    rig.gateway.on("GET", "/api/v2/system/health", FakeReply::hang());
    rig.prefs.setBoolean(PrefKey::tailscaleEnabled, true);
    testsupport::runTask(rig.controller->commands().refreshDashboard());
    EXPECT_EQ(rig.g().gatewayStatus, QStringLiteral("Online"));
    EXPECT_EQ(rig.g().tailscaleStatus, QStringLiteral("Online"));
}

TEST(RuntimeController, WorkspaceOverviewCountsAndSummaries) {
    Rig rig;
    rig.gateway.on("GET", "/api/v2/workspaces",
                   FakeReply::json(Json::parse(R"([{"id":"w1","name":"A","root_path":"/srv/a b","permission_mode":"ask"},
                                                  {"id":"w2","name":"B","root_path":"/srv/b","permission_mode":"ask"}])")));
    rig.gateway.on("GET", "/api/v2/knowledge/summary", FakeReply::detail(500, "index down"));
    rig.gateway.on("GET", "/api/v2/memory/summary", FakeReply::json(Json{{"total", 3}, {"agents", 1}, {"sessions", 2}}));
    rig.gateway.on("GET", "/api/v2/sessions", FakeReply::json(Json::array()));
    testsupport::runTask(rig.controller->refreshWorkspaceOverview());
    const RuntimeState& s = rig.controller->state();
    EXPECT_EQ(s.workspace.activeWorkspaces, 2);
    EXPECT_EQ(s.workspace.workspaceStatus, QStringLiteral("Active"));
    EXPECT_FALSE(s.agent.knowledgeSummary);
    ASSERT_TRUE(s.agent.memorySummary);
    EXPECT_EQ(s.agent.memorySummary->total, 3);
    bool askedFirst = false;
    for (const auto& r : rig.gateway.requests()) {
        if (r.path() == "/api/v2/memory/summary") {
            askedFirst = r.queryValue("workspace_path") == "/srv/a b";
        }
    }
    EXPECT_TRUE(askedFirst);

    // A failed listing keeps the counts and summaries; the sessions still count.
    rig.gateway.on("GET", "/api/v2/workspaces", FakeReply::dropped());
    testsupport::runTask(rig.controller->refreshWorkspaceOverview());
    EXPECT_EQ(rig.controller->state().workspace.workspaceStatus, QStringLiteral("Offline"));
    EXPECT_EQ(rig.controller->state().workspace.activeWorkspaces, 2);
    EXPECT_TRUE(rig.controller->state().agent.memorySummary);
}

TEST(RuntimeController, PollingGatesFollowRoleAndGatewayStatus) {
    struct Case {
        const char* role;
        const char* status;
        std::vector<QString> started;
    };
    const Case cases[] = {
        {"master", "Online", {"diagnostics.refresh", "provider.refreshAll", "telemetry.poll", "dashboard.refreshAll"}},
        {"client", "Online", {"diagnostics.refresh", "telemetry.poll", "dashboard.refreshAll"}},
        {"master", "Starting", {"dashboard.refreshAll"}},
        {"client", "Offline", {"dashboard.refreshAll"}},
    };
    for (const Case& c : cases) {
        Rig rig(c.role);
        rig.gateway.on("GET", "/api/v2/system/health", FakeReply::hang());
        rig.gateway.on("GET", "/api/v2/workspaces", FakeReply::hang());
        rig.gateway.on("GET", "/api/v2/diagnostics/metrics", FakeReply::hang());
        rig.controller->setGatewayStatus(QString::fromLatin1(c.status));
        rig.polling.runPass();
        for (const QString& id : {QStringLiteral("diagnostics.refresh"), QStringLiteral("provider.refreshAll"),
                                  QStringLiteral("telemetry.poll"), QStringLiteral("dashboard.refreshAll")}) {
            const bool expected = std::find(c.started.begin(), c.started.end(), id) != c.started.end();
            EXPECT_EQ(rig.polling.lastRunTime(id).has_value(), expected) << c.role << " " << c.status << " " << id.toStdString();
        }
        // A job whose key is still running is not started again.
        if (rig.ops.isRunning(QStringLiteral("dashboard.refreshAll"))) {
            const auto before = rig.polling.lastRunTime(QStringLiteral("dashboard.refreshAll"));
            rig.clock.advance(31);
            rig.polling.runPass();
            EXPECT_EQ(rig.polling.lastRunTime(QStringLiteral("dashboard.refreshAll")), before);
        }
    }
}

TEST(RuntimeController, ResourceSyncRepublishesResumesAndBacksOff) {
    Rig rig("master", false);
    std::vector<AppRuntimeEvent> published;
    auto sub = rig.bus.subscribe([&](const AppRuntimeEvent& e) { published.push_back(e); });
    rig.make();
    ASSERT_TRUE(rig.gateway.waitForWebSockets(1, 3s));
    const auto wsPaths = [&] {
        std::vector<std::string> out;
        for (const auto& r : rig.gateway.requests()) {
            if (r.webSocket) {
                out.push_back((r.rawPath + "?" + r.rawQuery).toStdString());
            }
        }
        return out;
    };
    EXPECT_EQ(wsPaths().back(), "/api/v1/ws/resources?after_sequence=42");
    rig.gateway.pushJson(Json::parse(
        R"({"resource_type":"agent","action":"created","resource_id":"a1","sequence":43,"created_at":"t"})"));
    rig.gateway.pushJson(Json::parse(
        R"({"resource_type":"session","action":"deleted","resource_id":"s1","sequence":44,"created_at":"t"})"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.controller->lastResourceEventSequence() == 44; }));
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0], AppRuntimeEvent::resourceChanged("agent", "created", "a1"));
    EXPECT_EQ(published[1], AppRuntimeEvent::resourceChanged("session", "deleted", "s1"));

    // Dropped: reconnect after 44 without asking for the latest sequence again.
    int latestRequests = 0;
    for (const auto& r : rig.gateway.requests()) {
        latestRequests += r.path() == "/api/v2/resource-events/latest-sequence";
    }
    rig.gateway.closeWebSockets();
    ASSERT_TRUE(testsupport::waitUntil([&] { return wsPaths().size() == 2; }, 3s));
    EXPECT_EQ(wsPaths().back(), "/api/v1/ws/resources?after_sequence=44");
    int latestAfter = 0;
    for (const auto& r : rig.gateway.requests()) {
        latestAfter += r.path() == "/api/v2/resource-events/latest-sequence";
    }
    EXPECT_EQ(latestAfter, latestRequests);

    // Refused handshakes double the wait: 20, 40, 80 ms (scaled 2, 4, 8 s).
    rig.gateway.on("GET", "/api/v1/ws/resources", FakeReply::detail(403, "no"));
    rig.gateway.closeWebSockets();
    std::vector<std::chrono::milliseconds> delays;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const auto d = rig.controller->resourceSyncReconnectDelay();
            if (delays.empty() || delays.back() != d) {
                delays.push_back(d);
            }
            return d >= 160ms;
        },
        5s));
    // The wait seen before the first refusal is the reset one.
    if (!delays.empty() && delays.front() == 20ms) {
        delays.erase(delays.begin());
    }
    ASSERT_GE(delays.size(), 3u);
    EXPECT_EQ(delays[0], 40ms);
    EXPECT_EQ(delays[1], 80ms);
    EXPECT_EQ(delays[2], 160ms);

    // A completed handshake resets the wait.
    rig.gateway.clearRoutes();
    rig.gateway.on("GET", "/api/v2/resource-events/latest-sequence", FakeReply::json(Json{{"sequence", 42}}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.gateway.openWebSocketCount() == 1; }, 5s));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.controller->resourceSyncReconnectDelay() == 20ms; }));
}

TEST(RuntimeController, OnlyAProviderResourceChangeRefreshesProviders) {
    Rig rig;
    for (const char* type : {"Provider", "providers", "agent"}) {
        rig.bus.publish(AppRuntimeEvent::resourceChanged(type, "updated", "p"));
    }
    testsupport::spin(30ms);
    EXPECT_EQ(rig.providerRefreshes, 0);
    int changes = 0;
    QObject::connect(rig.controller.get(), &RuntimeController::stateChanged, [&] { ++changes; });
    rig.bus.publish(AppRuntimeEvent::resourceChanged("provider", "updated", "p"));
    rig.bus.publish(AppRuntimeEvent::daemonStateChanged("Antigravity", "running"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.providerRefreshes == 1; }));
    EXPECT_GE(changes, 2);
}

TEST(RuntimeController, EndpointChangeRestartsTheSyncOnTheNewGateway) {
    Rig rig("client");
    ASSERT_TRUE(rig.gateway.waitForWebSockets(1, 3s));
    FakeGateway other;
    other.on("GET", "/api/v2/resource-events/latest-sequence", FakeReply::json(Json{{"sequence", 7}}));
    rig.prefs.setText(PrefKey::antigravityEndpoint, other.rootUrl());
    ASSERT_TRUE(other.waitForWebSockets(1, 3s));
    EXPECT_EQ(rig.controller->lastResourceEventSequence(), 7);
    EXPECT_EQ(rig.controller->nodeRole(), RuntimeNodeRole::client);
    EXPECT_EQ(rig.controller->detectedOllamaPort(), 11434);
    rig.prefs.setInteger(PrefKey::detectedPortKey(ServiceId::litellm), 4500);
    EXPECT_EQ(rig.controller->detectedLiteLLMPort(), 4500);
}
