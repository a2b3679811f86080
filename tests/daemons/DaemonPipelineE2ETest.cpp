// The whole start pipeline, stop and restarts against fake daemons. Run in a
// network namespace of their own (CORVENAL_PRIVATE_NETNS=1) they use the
// services' real ports; elsewhere everything moves to free loopback ports.

#include "DaemonTestFixture.h"

#include "core/PreferenceKeys.h"
#include "core/ProviderRefreshHook.h"
#include "daemons/DaemonHooks.h"
#include "daemons/ProcessControl.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace daemontest;
using Engine = LocalGatewayManager::Engine;

namespace {

class TestSecrets : public DaemonSecrets {
public:
    QCoro::Task<std::optional<QString>> providerApiKey(QString id) override {
        if (id == QLatin1String("anthropic-1")) {
            co_return QStringLiteral("sk-ant-first");
        }
        if (id == QLatin1String("anthropic-2")) {
            co_return QStringLiteral("sk-ant-second");
        }
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> namedKey(QString account) override {
        if (account == QLatin1String("openaiAPIKey")) {
            co_return QStringLiteral("sk-openai-legacy");
        }
        co_return std::nullopt;
    }
};

struct Ports {
    int gateway = 8001;
    int litellm = 4001;
    int ollama = 11434;
};

class DaemonPipelineE2E : public ::testing::Test {
protected:
    // The configuration for this run: real ports in a private network,
    // free ones otherwise (then also stored as the services' preferred ports).
    DaemonConfig makeConfig(double scale) {
        DaemonConfig c = home.config(scale);
        if (!privateNetwork()) {
            ports = {testsupport::freeLoopbackPort(), testsupport::freeLoopbackPort(),
                     testsupport::freeLoopbackPort()};
        }
        c.defaultGatewayPort = ports.gateway;
        c.litellmPort = ports.litellm;
        c.ollamaPort = ports.ollama;
        // Probe counts stay as in production; the pause between probes is
        // scaled only so far that a slow machine still starts a fake in time.
        c.healthPause = std::max(c.healthPause, std::chrono::milliseconds(25));
        // A signal the fake only notes when it next runs: on a loaded machine
        // it may not run within a few milliseconds, so the next signal (KILL)
        // waits long enough for it to note the one before; a killed process's
        // port is free a moment after.
        c.interruptWait = std::max(c.interruptWait, std::chrono::milliseconds(500));
        c.staleTermWait = std::max(c.staleTermWait, std::chrono::milliseconds(500));
        c.staleSettle = std::max(c.staleSettle, std::chrono::milliseconds(200));
        c.portKillSettle = std::max(c.portKillSettle, std::chrono::milliseconds(200));
        return c;
    }
    void preparePrefs(Harness& h) {
        h.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
        if (!privateNetwork()) {
            h.prefs.setText(PrefKey::antigravityEndpoint,
                            QStringLiteral("http://127.0.0.1:%1").arg(ports.gateway));
            h.prefs.setInteger(QStringLiteral("gatewayPort"), ports.gateway);
            h.prefs.setInteger(QStringLiteral("litellmPort"), ports.litellm);
            h.prefs.setInteger(QStringLiteral("ollamaPort"), ports.ollama);
        }
    }
    void runPipeline(Harness& h) {
        testsupport::runTask(h.manager->checkInstallation());
        testsupport::runTask(h.manager->startDaemonsIfNeeded());
    }
    // Runs the task on the event loop; false when it has not finished within
    // `limit` (a run that waits for itself never does).
    static bool finishes(QCoro::Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        auto done = std::make_shared<bool>(false);
        auto watched = [](QCoro::Task<void> t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
            co_await std::move(t);
            *flag = true;
        }(std::move(task), done);
        return testsupport::waitUntil([done] { return *done; }, limit);
    }

    FakeHome home;
    Ports ports;
};

QString ps(int port) {
    return QString::number(port);
}

} // namespace

TEST_F(DaemonPipelineE2E, HappyPipelineBringsEverythingUp) {
    home.setProviders(
        QStringLiteral(R"({"providers":[{"kind":"anthropic","id":"anthropic-1"},)"
                       R"({"kind":"anthropic","id":"anthropic-2"},{"kind":"openai","id":"no-key"},)"
                       R"({"kind":7,"id":"x"}]})"));
    int syncs = 0;
    int refreshes = 0;
    ScopedLogCapture log;
    Harness h(home, makeConfig(0.01));
    preparePrefs(h);
    // Wired as the application wires it: the keyed refresh every caller
    // shares, on the one operation runner, with the registry's work inside.
    ProviderRefreshHook refreshHook(h.ops);
    refreshHook.install([&]() -> QCoro::Task<void> {
        ++refreshes;
        co_return;
    });
    DaemonHooks hooks;
    hooks.secrets = std::make_shared<TestSecrets>();
    hooks.syncSystemProviders = [&]() -> QCoro::Task<void> {
        ++syncs;
        co_return;
    };
    hooks.providerRefresh = &refreshHook;
    h.manager->setHooks(hooks);
    std::vector<QVariantMap> detected;
    QObject::connect(h.manager.get(), &LocalGatewayManager::daemonPortsDetected,
                     [&](const QVariantMap& info) { detected.push_back(info); });
    testsupport::runTask(h.manager->checkInstallation());
    ASSERT_TRUE(finishes(h.manager->startDaemonsIfNeeded())) << "the start pipeline never finished";
    // A second automatic trigger in the same launch does nothing.
    testsupport::runTask(h.manager->startDaemonsIfNeeded());

    EXPECT_EQ(h.events("Antigravity"), (QStringList{"ready", "starting", "running"}));
    EXPECT_EQ(h.events("LiteLLM"), (QStringList{"ready", "starting", "running"}));
    EXPECT_EQ(h.events("Ollama"), (QStringList{"ready", "starting", "running"}));
    EXPECT_EQ(h.events("Claude"), (QStringList{"ready", "running"}));
    EXPECT_EQ(h.events("ChromaDB"), (QStringList{"ready", "running"}));
    EXPECT_TRUE(h.manager->hasStartedThisLaunch());

    const auto gateway = home.runs(QStringLiteral("gateway"));
    const auto litellm = home.runs(QStringLiteral("litellm"));
    const auto ollama = home.runs(QStringLiteral("ollama"));
    ASSERT_EQ(gateway.size(), 1u);
    ASSERT_EQ(litellm.size(), 1u);
    ASSERT_EQ(ollama.size(), 1u);
    EXPECT_EQ(gateway[0].pgid, gateway[0].pid);
    EXPECT_EQ(gateway[0].argv,
              (QStringList{home.bin("gateway_service"), "--host", "0.0.0.0", "--port", ps(ports.gateway)}));
    const QString yamlPath = home.path() + QStringLiteral("/.gemini/antigravity/litellm_tailscale.yaml");
    EXPECT_EQ(litellm[0].argv, (QStringList{home.bin("gateway_service"), "--litellm", "--host", "0.0.0.0",
                                            "--config", yamlPath, "--port", ps(ports.litellm)}));
    EXPECT_TRUE(litellm[0].env.contains(QStringLiteral("ANTHROPIC_API_KEY=sk-ant-second")));
    EXPECT_TRUE(litellm[0].env.contains(QStringLiteral("OPENAI_API_KEY=sk-openai-legacy")));
    EXPECT_TRUE(gateway[0].env.filter(QStringLiteral("API_KEY")).isEmpty());
    EXPECT_TRUE(gateway[0]
                    .env.filter(QRegularExpression(QStringLiteral("^PATH=/opt/homebrew/bin:/usr/local/bin:")))
                    .size() == 1);
    EXPECT_TRUE(ollama[0].env.contains(QStringLiteral("OLLAMA_ORIGINS=*")));
    EXPECT_EQ(ollama[0].argv, (QStringList{home.bin("ollama"), "serve"}));
    // No key reaches the log.
    for (const std::string& line : log.sink().messages()) {
        EXPECT_EQ(line.find("sk-ant"), std::string::npos) << line;
        EXPECT_EQ(line.find("sk-openai"), std::string::npos) << line;
    }

    // The registry records both daemons as they run.
    const auto records = h.manager->registry().load();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.at("gateway").pid, gateway[0].pid);
    EXPECT_EQ(records.at("gateway").port, ports.gateway);
    EXPECT_TRUE(records.at("gateway").ownedByApp);
    EXPECT_EQ(records.at("litellm").pid, litellm[0].pid);
    EXPECT_TRUE(h.manager->registry().isOwnedAndRunning(QStringLiteral("gateway")));
    ASSERT_TRUE(h.manager->antigravityDaemon());
    EXPECT_EQ(h.manager->antigravityDaemon()->pid, gateway[0].pid);

    // The proxy configuration: private, thirty lines, the master key last.
    QFile yaml(yamlPath);
    ASSERT_TRUE(yaml.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(yaml.readAll()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 30);
    EXPECT_EQ(lines.last(), "  master_key: \"" + DaemonSecrets::defaultProxyMasterKey() + "\"");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(yamlPath).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Ports detected, stored and announced once; the providers refreshed once.
    EXPECT_EQ(h.prefs.integer(QStringLiteral("detected_gatewayPort")), ports.gateway);
    EXPECT_EQ(h.prefs.integer(QStringLiteral("detected_claudeGatewayPort")), ports.gateway);
    EXPECT_EQ(h.prefs.integer(QStringLiteral("detected_litellmPort")), ports.litellm);
    EXPECT_EQ(h.prefs.integer(QStringLiteral("detected_ollamaPort")), ports.ollama);
    ASSERT_EQ(detected.size(), 1u);
    const QVariantMap portMap = detected[0].value(QStringLiteral("ports")).toMap();
    EXPECT_EQ(portMap.value(QStringLiteral("gateway")).toInt(), ports.gateway);
    EXPECT_EQ(portMap.value(QStringLiteral("litellm")).toInt(), ports.litellm);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(refreshes, 1);
    const QString refreshKey = QString::fromLatin1(ProviderRefreshHook::kOperationKey);
    ASSERT_TRUE(h.ops.state(refreshKey));
    EXPECT_EQ(h.ops.state(refreshKey)->status, AsyncOperationManager::Status::success);
    EXPECT_EQ(log.sink().count("[Startup] ✅ Pipeline complete"), 1u);

    // The gate and the key are free again: a later refresh runs, a stop passes.
    ASSERT_TRUE(finishes(refreshHook.refreshProvidersKeyed(), std::chrono::seconds(5)));
    EXPECT_EQ(refreshes, 2);
    ASSERT_TRUE(finishes(h.manager->stopAllDaemons())) << "the stop never passed the gate";
    EXPECT_EQ(h.manager->antigravityState(), GatewayState::ready());
    EXPECT_FALSE(proc::isAlive(gateway[0].pid));
}

TEST_F(DaemonPipelineE2E, ForeignProcessOnTheGatewayPortIsReportedAndLeftAlone) {
    Harness h(home, makeConfig(0.01));
    preparePrefs(h);
    // One plain web server, one whose command line looks like ours but was never recorded.
    const pid_t foreign =
        startFake(home, QStringLiteral("webserver"),
                  {QStringLiteral("--port"), ps(ports.gateway), QStringLiteral("gateway_service")});
    ASSERT_GT(foreign, 0);
    ASSERT_TRUE(waitForListener(ports.gateway));
    ScopedLogCapture log;
    runPipeline(h);

    const QString message = QStringLiteral("Port %1 is already used by another process.").arg(ports.gateway);
    EXPECT_EQ(h.manager->antigravityState(), GatewayState::error(message));
    ASSERT_EQ(h.manager->portConflicts().size(), 1);
    const PortConflict& c = h.manager->portConflicts().first();
    EXPECT_EQ(c.port, ports.gateway);
    EXPECT_EQ(c.occupyingPID, foreign);
    EXPECT_TRUE(c.occupyingCommand.contains(QStringLiteral("webserver")));
    EXPECT_EQ(c.suggestion, "Stop it manually or choose another gateway port.");
    EXPECT_EQ(
        log.sink().count(QStringLiteral("[PortConflict] Port %1 occupied by non-owned process: PID=%2 CMD=")
                             .arg(ports.gateway)
                             .arg(foreign)
                             .toStdString()),
        1u);
    EXPECT_EQ(
        log.sink().count(
            QStringLiteral("[Gateway] ❌ Port %1 conflict — cannot start").arg(ports.gateway).toStdString()),
        1u);
    EXPECT_TRUE(home.runs(QStringLiteral("gateway")).empty());
    // The rest of the pipeline still ran.
    EXPECT_EQ(h.manager->litellmState(), GatewayState::running());
    EXPECT_EQ(log.sink().count("[Startup] ✅ Pipeline complete"), 1u);
    // No gateway to ask for providers: fifteen attempts, then the launch goes on.
    EXPECT_EQ(log.sink().count("⚠️ LiteLLM helper waiting for daemon to be ready (attempt "), 15u);
    EXPECT_EQ(log.sink().count("⚠️ LiteLLM helper waiting for daemon to be ready (attempt 15)"), 1u);
    // Nothing of the foreign process was signalled.
    const auto web = home.runs(QStringLiteral("webserver"));
    ASSERT_EQ(web.size(), 1u);
    EXPECT_TRUE(web[0].signalsSeen.isEmpty());
    EXPECT_TRUE(proc::isAlive(foreign));
}

TEST_F(DaemonPipelineE2E, HealthNeverHealthyTimesOutAfterFortyProbes) {
    home.setConf(QStringLiteral("gateway"), QStringLiteral("health_status=503\n"));
    Harness h(home, makeConfig(0.01));
    preparePrefs(h);
    std::optional<int> requestsWhenProxyStarts;
    QObject::connect(h.manager.get(), &LocalGatewayManager::engineStateChanged, [&](Engine e) {
        if (e == Engine::litellm && h.manager->litellmState().is(GatewayState::Kind::starting)) {
            requestsWhenProxyStarts = h.manager->probe().requestCount();
        }
    });
    runPipeline(h);

    EXPECT_EQ(h.manager->antigravityState(),
              GatewayState::error(
                  QStringLiteral("Health check timed out after 20s on port %1").arg(ports.gateway)));
    // 40 probes of two paths each, none of them healthy.
    ASSERT_TRUE(requestsWhenProxyStarts);
    EXPECT_EQ(*requestsWhenProxyStarts, 80);
    const QStringList answered =
        home.runs(QStringLiteral("gateway"))[0].lines.filter(QStringLiteral("request "));
    EXPECT_GT(answered.size(), 60);
    EXPECT_TRUE(answered.filter(QStringLiteral(" 200")).isEmpty());
    // The gateway is left running, registered and supervised; the proxy came next.
    ASSERT_TRUE(h.manager->antigravityDaemon());
    EXPECT_TRUE(h.manager->antigravityDaemon()->isAlive());
    EXPECT_TRUE(h.manager->registry().record(QStringLiteral("gateway")).has_value());
    EXPECT_EQ(h.manager->litellmState(), GatewayState::running());
    EXPECT_EQ(h.manager->claudeState(), GatewayState::ready());
}

struct CrashCase {
    const char* role;       // the fake's role and the daemon kind
    const char* name;       // as the restart lines call it
    const char* terminated; // the line of each exit
    const char* error;      // the state left after the last crash
    const char* crashReason;
};

void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.role;
}

class DaemonRestartE2E : public DaemonPipelineE2E, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(DaemonRestartE2E, CrashingDaemonIsRestartedFourTimesThenGivenUp) {
    const CrashCase& c = GetParam();
    const QString role = QString::fromLatin1(c.role);
    const bool gateway = role == QLatin1String("gateway");
    home.setConf(role, QStringLiteral("crash_after_ms=0\ncrash_code=3\n"));
    // Restarts take longer than the first health wait, as they do unscaled
    // (20 s against 30 s). Scaled, the wait's probes are requests a loaded
    // machine may slow past the restarts' 1.5 s, and a time-out coming after
    // the last crash would leave its own error: the wait here is one second's
    // probes, so it ends well before the first restart is due.
    const double scale = 0.05;
    DaemonConfig config = makeConfig(scale);
    config.daemonHealthTimeoutSeconds = 1;
    Harness h(home, config);
    preparePrefs(h);
    ScopedLogCapture log;
    runPipeline(h);
    const std::string givenUp = std::string(c.name) + " daemon max retries reached. Giving up.";
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return log.sink().count(givenUp) == 1; }, std::chrono::seconds(60)));
    testsupport::spin(std::chrono::milliseconds(100));

    const auto runs = home.runs(role);
    ASSERT_EQ(runs.size(), 5u);
    // Restarts after 2, 4, 8 and 16 s (scaled): each gap at least its delay.
    const int delays[] = {2, 4, 8, 16};
    for (int i = 0; i < 4; ++i) {
        const qint64 gap = runs[static_cast<size_t>(i) + 1].t - runs[static_cast<size_t>(i)].t;
        EXPECT_GE(gap, static_cast<qint64>(delays[i] * 1000 * scale)) << "restart " << i + 1;
        EXPECT_EQ(log.sink().count(QStringLiteral("Restarting %1 daemon in %2.0s (Retry %3/4)...")
                                       .arg(QLatin1String(c.name))
                                       .arg(delays[i])
                                       .arg(i + 1)
                                       .toStdString()),
                  1u);
    }
    EXPECT_EQ(log.sink().count(c.terminated), 5u);
    const LocalGatewayManager& m = *h.manager;
    // The state follows the last exit's handling, which a loaded machine may
    // finish a little after the log line.
    const GatewayState expected = GatewayState::error(QString::fromUtf8(c.error));
    testsupport::waitUntil([&] { return (gateway ? m.antigravityState() : m.litellmState()) == expected; },
                           std::chrono::seconds(60));
    EXPECT_EQ(gateway ? m.antigravityState() : m.litellmState(), expected);
    EXPECT_EQ(gateway ? m.antigravityRetryCount() : m.litellmRetryCount(), 4);
    EXPECT_EQ(m.lastCrashReason().value(role), QString::fromUtf8(c.crashReason));
    EXPECT_FALSE(h.manager->registry().record(role).has_value());
    EXPECT_FALSE(gateway ? m.antigravityDaemon() : m.litellmDaemon());
}

INSTANTIATE_TEST_SUITE_P(
    Daemons, DaemonRestartE2E,
    ::testing::Values(
        CrashCase{"gateway", "Antigravity",
                  "Antigravity daemon terminated with status 3: Gateway exited unexpectedly (code 3)",
                  "Gateway exited unexpectedly (code 3)", "Gateway exited unexpectedly (code 3)"},
        CrashCase{"litellm", "LiteLLM", "LiteLLM daemon terminated with status 3",
                  "LiteLLM crashed unexpectedly (code 3).", "Exit code 3"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.role); });

TEST_F(DaemonPipelineE2E, NewPipelineCancelsAPendingRestart) {
    DaemonConfig config = makeConfig(0.05);
    // A delay the new run's first steps fit well inside, also on a busy
    // machine: the restart is due 2 s after the crash.
    config.restartUnit = std::chrono::milliseconds(1000);
    Harness h(home, config);
    preparePrefs(h);
    runPipeline(h);
    ASSERT_EQ(h.manager->antigravityState(), GatewayState::running());
    ScopedLogCapture log;
    // The gateway crashes; while its restart waits out its delay the user starts again.
    ::kill(home.runs(QStringLiteral("gateway"))[0].pid, SIGKILL);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.sink().count("Restarting Antigravity daemon in 2.0s (Retry 1/4)...") == 1; }));
    QElapsedTimer sinceCrash;
    sinceCrash.start();
    testsupport::runTask(h.manager->startDaemonsExclusively());
    // Well past the moment the restart was due.
    const qint64 due = 2 * config.restartUnit.count();
    testsupport::spin(std::chrono::milliseconds(std::max<qint64>(0, due - sinceCrash.elapsed()) + 300));

    // One gateway and one proxy per run; the second run's own terminations are no crashes either.
    const auto gateway = home.runs(QStringLiteral("gateway"));
    ASSERT_EQ(gateway.size(), 2u);
    EXPECT_EQ(home.runs(QStringLiteral("litellm")).size(), 2u);
    EXPECT_TRUE(proc::isAlive(gateway[1].pid));
    EXPECT_EQ(h.manager->antigravityState(), GatewayState::running());
    EXPECT_EQ(h.manager->litellmState(), GatewayState::running());
    EXPECT_EQ(h.manager->antigravityRetryCount(), 0);
    EXPECT_EQ(h.manager->litellmRetryCount(), 0);
    EXPECT_EQ(log.sink().count("daemon terminated with status"), 1u);
    ASSERT_TRUE(h.manager->registry().record(QStringLiteral("gateway")));
    EXPECT_EQ(h.manager->registry().record(QStringLiteral("gateway"))->pid, gateway[1].pid);
}

TEST_F(DaemonPipelineE2E, StopEscalatesAndNeverRestarts) {
    // The gateway ignores TERM and INT, the proxy ends on TERM.
    home.setConf(QStringLiteral("gateway"), QStringLiteral("ignore=TERM,INT\n"));
    const double scale = 0.05;
    Harness h(home, makeConfig(scale));
    preparePrefs(h);
    runPipeline(h);
    ASSERT_EQ(h.manager->antigravityState(), GatewayState::running());
    const QStringList before = h.events();

    QElapsedTimer timer;
    timer.start();
    testsupport::runTask(h.manager->stopAllDaemons());
    const qint64 elapsed = timer.elapsed();
    testsupport::spin(std::chrono::milliseconds(200));

    const auto gateway = home.runs(QStringLiteral("gateway"));
    const auto litellm = home.runs(QStringLiteral("litellm"));
    ASSERT_EQ(gateway.size(), 1u);
    ASSERT_EQ(litellm.size(), 1u);
    EXPECT_EQ(gateway[0].signalsSeen, (QStringList{"TERM", "INT"}));
    EXPECT_FALSE(gateway[0].exitedOnSignal); // killed
    EXPECT_FALSE(proc::isAlive(gateway[0].pid));
    EXPECT_EQ(litellm[0].signalsSeen, (QStringList{"TERM"}));
    EXPECT_TRUE(litellm[0].exitedOnSignal);
    // TERM, 3 s of polling (scaled), INT, the wait after it, KILL. The waits
    // are Qt's coarse timers, which may end up to 5% early.
    EXPECT_GE(elapsed, (static_cast<qint64>(3000 * scale) + 500) * 95 / 100);
    EXPECT_LT(elapsed, 3000);

    const QStringList stopEvents = h.events().mid(before.size());
    EXPECT_EQ(stopEvents, (QStringList{"Antigravity: stopping", "LiteLLM: stopping", "ChromaDB: stopping",
                                       "Claude: stopping", "Antigravity: ready", "ChromaDB: ready",
                                       "LiteLLM: ready", "Claude: ready"}));
    EXPECT_EQ(h.manager->ollamaState(), GatewayState::running());
    EXPECT_TRUE(proc::isAlive(home.runs(QStringLiteral("ollama"))[0].pid));
    EXPECT_TRUE(h.manager->isStopping());
    EXPECT_TRUE(h.manager->registry().load().empty());
    EXPECT_FALSE(h.manager->antigravityDaemon());
    EXPECT_FALSE(h.manager->litellmDaemon());
}

TEST_F(DaemonPipelineE2E, StaleDaemonsOfAnEarlierRunAreCleanedUp) {
    home.setConf(QStringLiteral("gateway"), QStringLiteral("ignore=TERM\n"));
    Harness h(home, makeConfig(0.01));
    preparePrefs(h);
    // An earlier run left a gateway that shrugs off TERM, and a record whose
    // pid now belongs to an unrelated program.
    const pid_t stale = startFake(
        home, QStringLiteral("gateway_service"),
        {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), ps(ports.gateway)});
    ASSERT_TRUE(waitForListener(ports.gateway));
    const pid_t unrelated = startFake(home, QStringLiteral("webserver"),
                                      {QStringLiteral("--port"), ps(testsupport::freeLoopbackPort())});
    // Running as itself (its start written down) before its record is made.
    ASSERT_TRUE(testsupport::waitUntil([&] { return home.runs(QStringLiteral("webserver")).size() == 1; }));
    h.manager->registry().registerDaemon(QStringLiteral("gateway"), stale, stale, ports.gateway,
                                         QStringLiteral("gateway_service"), proc::readStat(stale)->startTime);
    h.manager->registry().registerDaemon(QStringLiteral("other"), unrelated, unrelated, 1,
                                         QStringLiteral("webserver"), proc::readStat(unrelated)->startTime);
    home.setConf(QStringLiteral("gateway"), QString());
    ScopedLogCapture log;
    runPipeline(h);

    EXPECT_EQ(
        log.sink().count(QStringLiteral("[Cleanup] Terminating owned stale daemon: gateway PID=%1 PGID=%1")
                             .arg(stale)
                             .toStdString()),
        1u);
    EXPECT_EQ(
        log.sink().count(
            QStringLiteral("[Cleanup] Force-killed stale daemon: gateway PID=%1").arg(stale).toStdString()),
        1u);
    const auto gateway = home.runs(QStringLiteral("gateway"));
    ASSERT_EQ(gateway.size(), 2u);
    EXPECT_EQ(gateway[0].pid, stale);
    EXPECT_EQ(gateway[0].signalsSeen, (QStringList{"TERM"}));
    EXPECT_FALSE(proc::isAlive(stale));
    // The new gateway took the port; the unrelated program was never signalled and keeps its record.
    EXPECT_EQ(h.manager->antigravityState(), GatewayState::running());
    EXPECT_EQ(h.manager->registry().record(QStringLiteral("gateway"))->pid, gateway[1].pid);
    EXPECT_TRUE(h.manager->registry().record(QStringLiteral("other")).has_value());
    EXPECT_TRUE(home.runs(QStringLiteral("webserver"))[0].signalsSeen.isEmpty());
    EXPECT_TRUE(proc::isAlive(unrelated));
    EXPECT_TRUE(h.manager->portConflicts().isEmpty());
}

TEST_F(DaemonPipelineE2E, StopDuringStartWaitsAtTheGate) {
    Harness h(home, makeConfig(0.01));
    preparePrefs(h);
    ScopedLogCapture log;
    bool pipelineDoneWhenStopBegan = false;
    bool stopSeen = false;
    // The harness stands the manager down after these locals are gone.
    QObject watcher;
    QObject::connect(h.manager.get(), &LocalGatewayManager::flagsChanged, &watcher, [&] {
        if (h.manager->isStopping() && !stopSeen) {
            stopSeen = true;
            pipelineDoneWhenStopBegan = log.sink().count("[Startup] ✅ Pipeline complete") == 1;
        }
    });
    testsupport::runTask(h.manager->checkInstallation());
    auto start = h.manager->startDaemonsExclusively();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return h.manager->antigravityState().is(GatewayState::Kind::starting); }));
    auto stop = h.manager->stopAllDaemons();
    testsupport::runTask(std::move(start));
    testsupport::runTask(std::move(stop));

    EXPECT_TRUE(stopSeen);
    EXPECT_TRUE(pipelineDoneWhenStopBegan);
    EXPECT_EQ(h.manager->antigravityState(), GatewayState::ready());
    EXPECT_EQ(h.manager->litellmState(), GatewayState::ready());
    EXPECT_TRUE(h.manager->registry().load().empty());
}
