#include "runtime/RuntimeController.h"
#include "core/AppLogger.h"
#include "core/AsyncOperationManager.h"
#include "core/EventBus.h"
#include "core/PollingCoordinator.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "gateway/GatewayClient.h"
#include "providers/ProviderManager.h"
#include "runtime/RuntimeCommands.h"
#include "store/AvailableModel.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/FakeGateway.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::FakeGateway;
using testsupport::FakeReply;

namespace {
const char* kTelemetry =
    R"({"status":"ok","cpu_usage_percent":23.5,"process_cpu_usage_percent":4.1,"ram_total_bytes":100,)"
    R"("ram_used_bytes":50,"ram_usage_percent":50.0,"process_ram_used_bytes":10,"uptime_seconds":36.5,"process_id":7})";

// One workspace as the gateway lists it for the Workspaces screen.
Json workspace(const std::string& id, const std::string& rootPath) {
    return Json{{"id", id},
                {"name", "Name " + id},
                {"root_path", rootPath},
                {"description", nullptr},
                {"is_active", true},
                {"created_at", "2026-12-01T08:00:00Z"},
                {"max_depth", 5}};
}

// A controller over its own preferences, bus, runner, polling loop and a
// fake gateway, with its deadlines and reconnect waits scaled down a
// hundredfold; the requests' own limits are tens of seconds, beyond any
// stall of a busy machine, since the fake answers on this thread.
struct Rig {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("p.ini"))};
    FakeGateway gateway;
    GatewayClient client{prefs, GatewayTimeouts{30s, 60s, 60s, 120s}};
    ManualClock clock;
    AsyncOperationManager ops;
    PollingCoordinator polling{clock, prefs, ops};
    EventBus bus;
    ProviderManager providers{client,
                              prefs,
                              bus,
                              clock,
                              {},
                              fastProviderClient(),
                              [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }};
    // Full provider refreshes so far (each starts by fetching the providers).
    int providerRefreshes = 0;
    GatewayState::Kind localState = GatewayState::Kind::running;
    RuntimeTimings timings{50ms, 70ms, 5ms, 20ms, 300ms};
    std::unique_ptr<RuntimeController> controller;

    static ProviderClientTimings fastProviderClient() {
        ProviderClientTimings t;
        t.retryDelay = 1ms;
        t.maxAttempts = 2;
        t.plainGet = {30s, 30s};
        t.built = {30s, 30s};
        return t;
    }

    explicit Rig(const char* role = "master", bool start = true) {
        prefs.setText(PrefKey::macOSNodeType, QString::fromLatin1(role));
        prefs.setText(PrefKey::antigravityEndpoint, gateway.rootUrl());
        QObject::connect(&providers, &ProviderManager::progressChanged, [this](const QString& text) {
            providerRefreshes += text == QStringLiteral("Fetching providers...");
        });
        gateway.on("GET", "/api/v2/resource-events/latest-sequence", FakeReply::json(Json{{"sequence", 42}}));
        if (start) {
            make();
        }
    }
    // A provider refresh a job or an event started ends before the registry goes.
    ~Rig() {
        testsupport::waitUntil([this] { return !ops.isRunning(QStringLiteral("provider.refreshAll")); });
    }
    void make() {
        RuntimeController::Dependencies d;
        d.preferences = &prefs;
        d.gateway = &client;
        d.operations = &ops;
        d.polling = &polling;
        d.bus = &bus;
        d.providerManager = &providers;
        d.localGatewayState = [this] { return localState; };
        d.timings = timings;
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

// An Offline gateway shows no CPU, memory or uptime: the last figures go
// with it, whether a poll failed or the Master's own gateway stopped.
TEST(RuntimeController, AnOfflineGatewayLeavesNoTelemetry) {
    using K = GatewayState::Kind;
    for (const K local : {K::running, K::error, K::notInstalled}) {
        Rig rig("master");
        rig.localState = K::running;
        rig.healthy();
        testsupport::runTask(rig.controller->commands().pollTelemetry());
        ASSERT_TRUE(rig.controller->state().telemetry.telemetry);
        EXPECT_EQ(rig.controller->state().telemetry.telemetry->processId, 7);
        if (local == K::running) {
            rig.gateway.on("GET", "/api/v2/telemetry", FakeReply::detail(503, "busy"));
            testsupport::runTask(rig.controller->commands().pollTelemetry());
        } else {
            rig.localState = local;
            testsupport::runTask(rig.controller->refreshGatewayStatus());
        }
        EXPECT_EQ(rig.g().gatewayStatus, QStringLiteral("Offline"));
        EXPECT_FALSE(rig.controller->state().telemetry.telemetry);
    }
}

TEST(RuntimeController, DeadlinesTurnOnlyCheckingIntoTimedOutAndLateResultsLand) {
    Rig rig;
    rig.healthy();
    // The answers come 1.5 s after the 50 and 70 ms deadlines: a stall of the
    // busy machine's thread before them must not let one land inside the refresh.
    rig.gateway.on("GET", "/api/v2/system/health",
                   FakeReply::json(Json::parse(R"({"status":"ok","services":{"ollama":"up"}})")).after(1500ms));
    rig.gateway.on("GET", "/api/v2/workspaces", FakeReply::json(Json::array()).after(1500ms));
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

// The controller goes while the dashboard refresh waits, within a deadline,
// for the gateway status or for the workspace overview: the refresh and the
// requests it started end without touching it (the sanitizer run sees any use).
TEST(RuntimeController, DashboardRefreshWhoseControllerGoesDuringADeadlineWaitEndsUntouched) {
    struct Case {
        const char* name;
        const char* pendingPath; // the request left unanswered
    };
    for (const Case c : {Case{"waiting for the gateway status", "/api/v2/system/health"},
                         Case{"waiting for the workspace overview", "/api/v2/workspaces"}}) {
        SCOPED_TRACE(c.name);
        Rig rig("master", false);
        // Deadlines far off: the wait is still pending when the controller goes.
        rig.timings = RuntimeTimings{30s, 30s, 5ms, 20ms, 300ms};
        rig.healthy();
        rig.gateway.on("GET", "/api/v2/workspaces", FakeReply::json(Json::array()));
        rig.gateway.on("GET", "/api/v2/sessions", FakeReply::json(Json::array()));
        rig.gateway.on("GET", c.pendingPath, FakeReply::hang());
        rig.make();
        QCoro::Task<void> refresh = rig.controller->commands().refreshDashboard();
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (const auto& r : rig.gateway.requests()) {
                if (r.rawPath == c.pendingPath) {
                    return true;
                }
            }
            return false;
        }));
        rig.controller.reset();
        // The unanswered request ends now and resumes the work that sent it.
        rig.client.cancelAll();
        ASSERT_TRUE(testsupport::waitUntil([&] { return refresh.isReady(); }, 30s));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.ops.isRunning(QStringLiteral("dashboard.refreshAll")); }));
    }
}

TEST(RuntimeController, WorkspaceOverviewCountsAndSummaries) {
    Rig rig;
    rig.gateway.on("GET", "/api/v2/workspaces",
                   FakeReply::json(Json::array({workspace("w1", "/srv/a b"), workspace("w2", "/srv/b")})));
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
    ASSERT_TRUE(rig.gateway.waitForWebSockets(1, 30s));
    const auto wsPaths = [&] { return rig.gateway.webSocketQueries(); };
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
    ASSERT_TRUE(testsupport::waitUntil([&] { return wsPaths().size() == 2; }, 30s));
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
        30s));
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
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.gateway.openWebSocketCount() == 1; }, 30s));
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
    ASSERT_TRUE(rig.gateway.waitForWebSockets(1, 30s));
    FakeGateway other;
    other.on("GET", "/api/v2/resource-events/latest-sequence", FakeReply::json(Json{{"sequence", 7}}));
    rig.prefs.setText(PrefKey::antigravityEndpoint, other.rootUrl());
    ASSERT_TRUE(other.waitForWebSockets(1, 30s));
    EXPECT_EQ(rig.controller->lastResourceEventSequence(), 7);
    EXPECT_EQ(rig.controller->nodeRole(), RuntimeNodeRole::client);
    EXPECT_EQ(rig.controller->detectedOllamaPort(), 11434);
    rig.prefs.setInteger(PrefKey::detectedPortKey(ServiceId::litellm), 4500);
    EXPECT_EQ(rig.controller->detectedLiteLLMPort(), 4500);
}

TEST(RuntimeController, DashboardJobReadsTheWorkspaceListOfTheWorkspacesScreen) {
    // The gateway's list as the Workspaces screen reads it, in both shapes.
    for (const bool wrapped : {false, true}) {
        Rig rig("client", false);
        // Deadlines far off: this reads what the job stores, not its deadlines.
        rig.timings = RuntimeTimings{30s, 30s, 5ms, 20ms, 300ms};
        rig.make();
        ScopedLogCapture log;
        rig.healthy();
        const Json list = Json::array({workspace("w1", "/srv/app"), workspace("w2", "/srv/lib")});
        rig.gateway.on("GET", "/api/v2/workspaces",
                       FakeReply::json(wrapped ? Json{{"workspaces", list}} : list));
        rig.gateway.on("GET", "/api/v2/knowledge/summary",
                       FakeReply::json(Json{{"total", 4}, {"indexed", 3}, {"failed", 1}}));
        rig.gateway.on("GET", "/api/v2/memory/summary",
                       FakeReply::json(Json{{"total", 3}, {"agents", 1}, {"sessions", 2}}));
        rig.gateway.on("GET", "/api/v2/sessions", FakeReply::json(Json::array()));

        // The 30 s job, as the coordinator starts it.
        rig.polling.runPass();
        ASSERT_TRUE(rig.polling.lastRunTime(QStringLiteral("dashboard.refreshAll")));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return !rig.ops.isRunning(QStringLiteral("dashboard.refreshAll")) &&
                   rig.controller->state().agent.memorySummary;
        }));
        const RuntimeState& s = rig.controller->state();
        EXPECT_EQ(s.workspace.workspaceStatus, QStringLiteral("Active")) << wrapped;
        EXPECT_EQ(s.workspace.activeWorkspaces, 2) << wrapped;
        EXPECT_TRUE(s.agent.knowledgeSummary) << wrapped;
        EXPECT_EQ(log.sink().count("Failed to load workspace overview data"), 0u) << wrapped;
        bool summaryOfFirst = false;
        for (const auto& r : rig.gateway.requests()) {
            summaryOfFirst |=
                r.path() == "/api/v2/knowledge/summary" && r.queryValue("workspace_path") == "/srv/app";
        }
        EXPECT_TRUE(summaryOfFirst) << wrapped;
    }
}

TEST(RuntimeController, ProviderSubStateFollowsTheRegistry) {
    Rig rig("client");
    rig.gateway.on("GET", "/api/v2/providers",
                   FakeReply::json(Json::array({Json{{"id", "p1"},
                                                     {"name", "Cloud"},
                                                     {"kind", "openai"},
                                                     {"base_url", "https://api.example"},
                                                     {"is_enabled", false},
                                                     {"is_local_only", false}}})));
    rig.gateway.on("GET", "/api/v2/models",
                   FakeReply::json(Json{{"models", Json::array({Json{{"id", "m1"},
                                                                     {"provider_id", "p1"},
                                                                     {"provider_kind", "openai"},
                                                                     {"model_id", "m1"},
                                                                     {"display_name", "One"}}})}}));
    std::vector<std::pair<bool, QString>> seen;
    QObject::connect(rig.controller.get(), &RuntimeController::stateChanged, [&] {
        const RuntimeProviderState& p = rig.controller->state().provider;
        if (seen.empty() ||
            seen.back() != std::make_pair(p.isRefreshingProviders, p.providerRefreshProgress)) {
            seen.emplace_back(p.isRefreshingProviders, p.providerRefreshProgress);
        }
    });
    testsupport::runTask(rig.controller->refreshProviders());
    if (!seen.empty() && seen.front() == std::make_pair(false, QString())) {
        seen.erase(seen.begin()); // an announcement from before the refresh
    }

    const RuntimeProviderState& p = rig.controller->state().provider;
    ASSERT_EQ(p.providers.size(), 1u);
    EXPECT_EQ(p.providers[0].id, "p1");
    EXPECT_EQ(p.providers, rig.providers.state().providers);
    ASSERT_EQ(p.availableModels.size(), 1u);
    EXPECT_EQ(p.availableModels[0].displayName, "One");
    EXPECT_FALSE(p.isRefreshingProviders);
    EXPECT_EQ(p.providerRefreshProgress, QStringLiteral("Finished"));
    // Every step was announced while it ran.
    const std::vector<std::pair<bool, QString>> expected{{true, QString()},
                                                         {true, QStringLiteral("Fetching providers...")},
                                                         {true, QStringLiteral("Fetching all models...")},
                                                         {true, QStringLiteral("Finished")},
                                                         {false, QStringLiteral("Finished")}};
    EXPECT_EQ(seen, expected);
}

TEST(RuntimeController, ProviderRefreshesWithoutAContainerLeaveTheStoreAlone) {
    QTemporaryDir storeDir;
    ModelContainer container(storeDir.path());
    ModelContext context(container);
    Rig rig("master");
    rig.gateway.on("GET", "/api/v2/providers", FakeReply::json(Json::array()));
    rig.gateway.on("POST", "/api/v2/providers", FakeReply::detail(422, "not now"));
    const auto model = [](const char* id) {
        return Json{{"id", id},
                    {"provider_id", "p1"},
                    {"provider_kind", "openai"},
                    {"model_id", id},
                    {"display_name", id}};
    };
    rig.gateway.on("GET", "/api/v2/models",
                   FakeReply::json(Json{{"models", Json::array({model("m1"), model("m2")})}}));
    rig.gateway.on("GET", "/api/v2/system/health", FakeReply::hang());
    rig.gateway.on("GET", "/api/v2/workspaces", FakeReply::hang());
    rig.gateway.on("GET", "/api/v2/diagnostics/metrics", FakeReply::hang());
    const auto stored = [&] { return ModelContext(container).fetchCount<AvailableModel>(); };
    const QString key = QStringLiteral("provider.refreshAll");

    // The 60 s job.
    rig.controller->setGatewayStatus(QStringLiteral("Online"));
    rig.polling.runPass();
    ASSERT_TRUE(rig.polling.lastRunTime(key));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return rig.providerRefreshes == 1 && !rig.ops.isRunning(key); }));
    EXPECT_EQ(rig.controller->state().provider.availableModels.size(), 2u);
    EXPECT_EQ(stored(), 0);

    // A "provider" resource event.
    rig.bus.publish(AppRuntimeEvent::resourceChanged("provider", "updated", "p1"));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return rig.providerRefreshes == 2 && !rig.ops.isRunning(key); }));
    EXPECT_EQ(stored(), 0);

    // A screen's refresh with its context stores the list.
    testsupport::runTask(rig.controller->refreshProviders(&context));
    EXPECT_EQ(rig.providerRefreshes, 3);
    EXPECT_EQ(stored(), 2);
}

TEST(RuntimeController, PassesTheSupervisorThrough) {
    using Engine = LocalGatewayManager::Engine;
    Rig rig("master", false);
    testsupport::TempHome home;
    LocalGatewayManager supervisor(DaemonConfig::forHome(home.path()), rig.prefs, rig.bus);
    RuntimeController::Dependencies d;
    d.preferences = &rig.prefs;
    d.gateway = &rig.client;
    d.operations = &rig.ops;
    d.polling = &rig.polling;
    d.bus = &rig.bus;
    d.providerManager = &rig.providers;
    d.supervisor = &supervisor;
    d.timings = rig.timings;
    RuntimeController controller(d);
    rig.polling.stop();
    std::vector<AppRuntimeEvent> published;
    auto sub = rig.bus.subscribe([&](const AppRuntimeEvent& e) { published.push_back(e); });
    int announced = 0;
    QObject::connect(&controller, &RuntimeController::supervisorChanged, [&] { ++announced; });

    struct Case {
        Engine engine;
        const char* kind;
        void (RuntimeController::*set)(GatewayState);
        const GatewayState& (RuntimeController::*get)() const;
    };
    const Case cases[] = {
        {Engine::antigravity, "Antigravity", &RuntimeController::setAntigravityState,
         &RuntimeController::antigravityState},
        {Engine::claude, "Claude", &RuntimeController::setClaudeState, &RuntimeController::claudeState},
        {Engine::ollama, "Ollama", &RuntimeController::setOllamaState, &RuntimeController::ollamaState},
        {Engine::chromadb, "ChromaDB", &RuntimeController::setChromadbState,
         &RuntimeController::chromadbState},
        {Engine::litellm, "LiteLLM", &RuntimeController::setLitellmState, &RuntimeController::litellmState},
    };
    for (const Case& c : cases) {
        published.clear();
        announced = 0;
        (controller.*c.set)(GatewayState::error(QStringLiteral("boom")));
        EXPECT_EQ(supervisor.state(c.engine), GatewayState::error(QStringLiteral("boom"))) << c.kind;
        EXPECT_EQ((controller.*c.get)(), GatewayState::error(QStringLiteral("boom"))) << c.kind;
        EXPECT_EQ(announced, 1) << c.kind;
        ASSERT_EQ(published.size(), 1u) << c.kind;
        EXPECT_EQ(published[0], AppRuntimeEvent::daemonStateChanged(c.kind, "error: boom")) << c.kind;
        // The others stay as they were; the supervisor's own writes read through too.
        for (const Case& other : cases) {
            if (other.engine != c.engine) {
                EXPECT_EQ((controller.*other.get)(), supervisor.state(other.engine))
                    << c.kind << " " << other.kind;
            }
        }
        supervisor.setState(c.engine, GatewayState::running());
        EXPECT_EQ((controller.*c.get)(), GatewayState::running()) << c.kind;
    }
    // The gateway step reads the supervisor's gateway state.
    supervisor.setState(Engine::antigravity, GatewayState::starting());
    testsupport::runTask(controller.refreshGatewayStatus());
    EXPECT_EQ(controller.state().gateway.gatewayStatus, QStringLiteral("Starting"));

    EXPECT_EQ(&controller.lastStdoutTail(), &supervisor.lastStdoutTail());
    EXPECT_EQ(&controller.lastStderrTail(), &supervisor.lastStderrTail());

    // A port held by a process the supervisor did not start is a conflict.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    announced = 0;
    EXPECT_FALSE(
        testsupport::runTask(supervisor.ensurePortAvailable(holder.serverPort(), QStringLiteral("gateway"))));
    ASSERT_EQ(controller.portConflicts().size(), 1);
    EXPECT_EQ(controller.portConflicts()[0].port, holder.serverPort());
    EXPECT_GE(announced, 1);
}

TEST(RuntimeController, QuittingClosesTheResourceStreamAsGoingAway) {
    Rig rig("client");
    ASSERT_TRUE(rig.gateway.waitForWebSockets(1, 30s));
    // The application's own quit: the event loop ends and announces it.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.gateway.openWebSocketCount() == 0; }, 30s));
    EXPECT_EQ(rig.gateway.clientCloseCodes(), (std::vector<int>{QWebSocketProtocol::CloseCodeGoingAway}));
    // Nothing reconnects afterwards, whatever changes.
    rig.prefs.setText(PrefKey::antigravityEndpoint, rig.gateway.rootUrl() + QStringLiteral("/"));
    testsupport::spin(100ms);
    EXPECT_EQ(rig.gateway.openWebSocketCount(), 0);
}

TEST(RuntimeController, ReconnectWaitDoublesUpToItsCap) {
    // The production waits: 2 s first, never more than 30 s.
    const RuntimeTimings defaults;
    EXPECT_EQ(defaults.reconnectInitial, 2000ms);
    EXPECT_EQ(defaults.reconnectMax, 30000ms);

    Rig rig("client", false);
    rig.timings.reconnectInitial = 20ms;
    rig.timings.reconnectMax = 70ms;
    rig.gateway.on("GET", "/api/v1/ws/resources", FakeReply::detail(403, "no"));
    rig.make();
    std::vector<std::chrono::milliseconds> delays{rig.controller->resourceSyncReconnectDelay()};
    const auto refusals = [&] {
        int n = 0;
        for (const auto& r : rig.gateway.requests()) {
            n += r.webSocket;
        }
        return n;
    };
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const auto d = rig.controller->resourceSyncReconnectDelay();
            if (delays.back() != d) {
                delays.push_back(d);
            }
            return refusals() >= 6;
        },
        30s));
    // 20, 40, then held at 70 (not 80, 160, ...) however often it fails.
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{20ms, 40ms, 70ms}));
}
