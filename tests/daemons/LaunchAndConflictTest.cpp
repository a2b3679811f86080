// Launch forms, the local model server, the port check and restarts, on
// free loopback ports.

#include "DaemonTestFixture.h"

#include "core/PreferenceKeys.h"
#include "daemons/ProcessControl.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace daemontest;
using Engine = LocalGatewayManager::Engine;

namespace {

// Plain functions: the coroutines get named arguments, never temporaries.
bool portAvailable(Harness& h, qint64 port, QString kind) {
    return testsupport::runTask(h.manager->ensurePortAvailable(port, kind));
}

} // namespace

TEST(GatewayLaunch, DevelopmentFormRunsUvInTheGatewayFolder) {
    FakeHome home;
    DaemonConfig c = home.config(0.01);
    c.packagedGatewayPath.clear();
    QDir().mkpath(c.gatewayFallbackDir + "/gateway");
    Harness h(home, c);
    ScopedLogCapture log;
    const int port = testsupport::freeLoopbackPort();
    const auto daemon = testsupport::runTask(h.manager->launchGatewayProcess(port));
    ASSERT_TRUE(daemon);
    ASSERT_TRUE(waitForListener(port));
    const auto preflight = home.runs(QStringLiteral("preflight"));
    ASSERT_EQ(preflight.size(), 2u);
    EXPECT_EQ(preflight[0].argv.mid(1), (QStringList{"run", "python", "-c", "import gateway.main"}));
    EXPECT_EQ(preflight[1].argv.mid(1), (QStringList{"run", "python", "-c", "import google.adk"}));
    const auto gateway = home.runs(QStringLiteral("gateway"));
    ASSERT_EQ(gateway.size(), 1u);
    EXPECT_EQ(gateway[0].argv, (QStringList{home.bin("uv"), "run", "uvicorn", "gateway.main:app", "--host", "127.0.0.1",
                                            "--port", QString::number(port)}));
    EXPECT_EQ(gateway[0].cwd, QDir(c.gatewayFallbackDir).canonicalPath());
    EXPECT_EQ(log.sink().count("[Gateway] Mode: DEV"), 1u);
    EXPECT_EQ(log.sink().count("[Gateway] gateway/main.py exists: false"), 1u);

    // Without a gateway folder nothing starts.
    FakeHome bare;
    DaemonConfig none = bare.config(0.01);
    none.packagedGatewayPath.clear();
    Harness nh(bare, none);
    ScopedLogCapture log2;
    EXPECT_FALSE(testsupport::runTask(nh.manager->launchGatewayProcess(port)));
    const auto lines = log2.sink().messages("LocalGatewayManager");
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "[Gateway] ⚠️ Mode: DEV but no valid gateway path found!");
    EXPECT_EQ(lines[1], "[Gateway]   PROJECT_DIR not set");
    EXPECT_EQ(lines.back(), "[Gateway] ❌ Cannot start daemon — no gateway directory found. Aborting.");
    EXPECT_TRUE(bare.runs(QStringLiteral("preflight")).empty());
}

// A Master on a machine without the gateway: the start says why it failed,
// the lookup names where it was looked for (the card shows them), and
// the port is the Master's own, never the one of the Client URL still stored.
TEST(GatewayLaunch, AMasterWithoutTheGatewaySaysWhereItWasLookedFor) {
    FakeHome home;
    DaemonConfig c = home.config(0.01);
    c.packagedGatewayPath = home.path() + QStringLiteral("/app/gateway_service");
    c.litellmPort = testsupport::freeLoopbackPort();
    c.ollamaPort = testsupport::freeLoopbackPort();
    Harness h(home, c);
    h.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    // The Client's URL is still the stored one; the Master's own waits aside.
    h.prefs.setText(PrefKey::endpointsNodeType, QStringLiteral("client"));
    const int clientPort = testsupport::freeLoopbackPort();
    h.prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://master.example.ts.net:%1").arg(clientPort));
    EXPECT_EQ(h.manager->configuredGatewayPort(), 8001);
    const int masterPort = testsupport::freeLoopbackPort();
    h.prefs.setText(PrefKey::roleEndpointKey(QStringLiteral("master"), QLatin1String(PrefKey::antigravityEndpoint)),
                    QStringLiteral("http://127.0.0.1:%1").arg(masterPort));
    EXPECT_EQ(h.manager->configuredGatewayPort(), masterPort);

    const LocalGatewayManager::GatewayLookup lookup = h.manager->lookForGateway();
    EXPECT_FALSE(lookup.found);
    EXPECT_EQ(lookup.places, (QStringList{c.packagedGatewayPath, c.gatewayFallbackDir}));
    EXPECT_EQ(lookup.fallbackDir, c.gatewayFallbackDir);

    testsupport::runTask(h.manager->startAllDaemons());
    const GatewayState state = h.manager->antigravityState();
    ASSERT_TRUE(state.isError());
    EXPECT_EQ(state.message(), QStringLiteral("Failed to launch gateway process: the gateway is not installed"));
    EXPECT_FALSE(state.message().contains(QString::number(clientPort)));

    // With the folder in place it is found.
    QDir().mkpath(c.gatewayFallbackDir + "/gateway");
    EXPECT_TRUE(h.manager->lookForGateway().found);
    h.manager->standDown();
    home.killAll();
}

TEST(GatewayLaunch, UvIsLookedForOnlyInLinuxLocations) {
    FakeHome home;
    const QString pathDir = home.path() + QStringLiteral("/pathbin");
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", (pathDir + QStringLiteral(":relative/bin:/usr/bin")).toUtf8());
    const DaemonConfig production = DaemonConfig::forHome(home.path());
    qputenv("PATH", savedPath);
    EXPECT_EQ(production.uvCandidates, (QStringList{home.path() + "/.local/bin/uv", "/usr/local/bin/uv",
                                                    "/usr/bin/uv", pathDir + "/uv"}));

    DaemonConfig c = home.config(0.01);
    c.packagedGatewayPath.clear();
    c.uvCandidates = production.uvCandidates;
    const int port = testsupport::freeLoopbackPort();
    {
        // A Master whose gateway cannot start names no other platform's folder.
        Harness h(home, c);
        ScopedLogCapture log;
        EXPECT_FALSE(testsupport::runTask(h.manager->launchGatewayProcess(port)));
        const auto lines = log.sink().messages("LocalGatewayManager");
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("/opt/homebrew"), std::string::npos) << line;
        }
    }
    // Where uv's own installer puts it, it is found first.
    QDir().mkpath(home.path() + "/.local/bin");
    ASSERT_TRUE(QFile::link(QStringLiteral(FAKE_DAEMON_PATH), home.path() + "/.local/bin/uv"));
    QDir().mkpath(c.gatewayFallbackDir + "/gateway");
    Harness h(home, c);
    ASSERT_TRUE(testsupport::runTask(h.manager->launchGatewayProcess(port)));
    ASSERT_TRUE(waitForListener(port));
    const auto gateway = home.runs(QStringLiteral("gateway"));
    ASSERT_EQ(gateway.size(), 1u);
    EXPECT_EQ(gateway[0].argv.value(0), home.path() + "/.local/bin/uv");
}

TEST(LocalModelServer, AnsweringServerIsLeftAloneMissingOneIsReported) {
    FakeHome home;
    DaemonConfig c = home.config(0.01);
    c.ollamaPort = testsupport::freeLoopbackPort();
    {
        startFake(home, QStringLiteral("webserver"), {QStringLiteral("--port"), QString::number(c.ollamaPort)});
        ASSERT_TRUE(waitForListener(c.ollamaPort));
        Harness h(home, c);
        h.manager->setState(Engine::ollama, GatewayState::ready());
        testsupport::runTask(h.manager->startOllama());
        EXPECT_EQ(h.manager->ollamaState(), GatewayState::running());
        EXPECT_TRUE(home.runs(QStringLiteral("ollama")).empty());
        // Running already: nothing happens at all.
        h.published.clear();
        testsupport::runTask(h.manager->startOllama());
        EXPECT_TRUE(h.published.isEmpty());
        home.killAll();
    }
    FakeHome other;
    DaemonConfig missing = other.config(0.01);
    missing.ollamaPort = testsupport::freeLoopbackPort();
    missing.toolDirs = {other.path() + "/no-tools/"};
    Harness h(other, missing);
    h.manager->setState(Engine::ollama, GatewayState::error("earlier"));
    testsupport::runTask(h.manager->startOllama());
    EXPECT_EQ(h.manager->ollamaState(),
              GatewayState::error(QStringLiteral("Ollama not responding on port %1").arg(missing.ollamaPort)));
    h.manager->setState(Engine::ollama, GatewayState::notInstalled());
    h.published.clear();
    testsupport::runTask(h.manager->startOllama());
    EXPECT_TRUE(h.published.isEmpty());
}

TEST(PortConflict, OwnDaemonIsKilledUnknownHolderIsReported) {
    FakeHome home;
    DaemonConfig config = home.config(0.01);
    // Time for the killed gateway to exit on a busy machine before the one
    // look at its port.
    config.portKillSettle = std::chrono::seconds(3);
    Harness h(home, config);
    // A gateway that an earlier run recorded: killed at once, no TERM first.
    const int port = testsupport::freeLoopbackPort();
    const pid_t pid = startFake(home, QStringLiteral("gateway_service"),
                                {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                 QString::number(port)});
    ASSERT_TRUE(waitForListener(port));
    h.manager->registry().registerDaemon(QStringLiteral("gateway"), pid, pid, port, QStringLiteral("gateway_service"),
                                         proc::readStat(pid)->startTime);
    EXPECT_TRUE(portAvailable(h, port, QStringLiteral("gateway")));
    EXPECT_TRUE(home.runs(QStringLiteral("gateway"))[0].signalsSeen.isEmpty());
    EXPECT_FALSE(proc::isAlive(pid));
    EXPECT_FALSE(h.manager->registry().record(QStringLiteral("gateway")));
    EXPECT_TRUE(h.manager->portConflicts().isEmpty());

    // A connection still held on a port whose listener is gone: in use, no listening holder.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const int bound = server.serverPort();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(bound));
    ASSERT_TRUE(client.waitForConnected(30000));
    ASSERT_TRUE(server.waitForNewConnection(30000));
    std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
    server.close();
    EXPECT_FALSE(portAvailable(h, bound, QStringLiteral("litellm")));
    ASSERT_EQ(h.manager->portConflicts().size(), 1);
    const PortConflict& c = h.manager->portConflicts().first();
    EXPECT_EQ(c.port, bound);
    EXPECT_EQ(c.occupyingPID, 0);
    EXPECT_EQ(c.occupyingCommand, "Unknown");
    EXPECT_EQ(c.suggestion, QStringLiteral("Stop the process using port %1 manually or choose another litellm port.").arg(bound));
    accepted->abort();
    client.abort();
    testsupport::spin(std::chrono::milliseconds(20));
    // A free port: true and nothing else.
    EXPECT_TRUE(portAvailable(h, bound, QStringLiteral("litellm")));
    EXPECT_EQ(h.manager->portConflicts().size(), 1);
}

TEST(PortConflict, APortStillHeldAfterTheKillIsNeverReportedFree) {
    FakeHome home;
    DaemonConfig config = home.config(0.01);
    // However long the settle, the port below stays held.
    config.portKillSettle = std::chrono::milliseconds(50);
    Harness h(home, config);
    // The recorded gateway is killed, but the port's listener is another process.
    const int gatewayPort = testsupport::freeLoopbackPort();
    const pid_t pid = startFake(home, QStringLiteral("gateway_service"),
                                {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                 QString::number(gatewayPort)});
    ASSERT_TRUE(waitForListener(gatewayPort));
    h.manager->registry().registerDaemon(QStringLiteral("gateway"), pid, pid, gatewayPort,
                                         QStringLiteral("gateway_service"), proc::readStat(pid)->startTime);
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const int held = holder.serverPort();

    EXPECT_FALSE(portAvailable(h, held, QStringLiteral("gateway")));
    EXPECT_TRUE(holder.isListening());
    EXPECT_FALSE(h.manager->registry().record(QStringLiteral("gateway")));
    EXPECT_TRUE(testsupport::waitUntil([pid] { return !proc::isAlive(pid); }));
    // Reported as taken, without a conflict entry: the holder was not the one stopped.
    EXPECT_TRUE(h.manager->portConflicts().isEmpty());
}

TEST(ExitSupervision, StopCancelsAPendingRestart) {
    FakeHome home;
    DaemonConfig config = home.config(0.05);
    // The restart would wait two minutes: only the stop can end it sooner.
    config.restartUnit = std::chrono::seconds(60);
    Harness h(home, config);
    ScopedLogCapture log;
    h.manager->handleGatewayExit(424242, 3, testsupport::freeLoopbackPort());
    EXPECT_EQ(log.sink().count("Restarting Antigravity daemon in 2.0s (Retry 1/4)..."), 1u);
    EXPECT_EQ(h.manager->antigravityState(), GatewayState::error(QStringLiteral("Gateway exited unexpectedly (code 3)")));
    testsupport::runTask(h.manager->stopAllDaemons());
    // Nothing waits out the back-off once the stop has cancelled it.
    EXPECT_TRUE(testsupport::waitUntil([&] { return h.manager->pendingWork() == 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(home.runs(QStringLiteral("gateway")).empty());
    EXPECT_EQ(log.sink().count("[Gateway] Mode: PACKAGED"), 0u);

    // Without the stop, the same exit brings the gateway back.
    FakeHome again;
    Harness h2(again, 0.05);
    const int port = testsupport::freeLoopbackPort();
    h2.manager->handleGatewayExit(424243, -9, port);
    ASSERT_TRUE(testsupport::waitUntil([&] { return h2.manager->antigravityState() == GatewayState::running(); }));
    EXPECT_EQ(again.runs(QStringLiteral("gateway")).size(), 1u);
    EXPECT_EQ(h2.manager->registry().record(QStringLiteral("gateway"))->port, port);
    EXPECT_EQ(h2.manager->antigravityRetryCount(), 1);
}

TEST(ExitSupervision, ADaemonOnAPidTheSupervisorEndedBeforeIsStillRestarted) {
    // The clean-up and the port check end daemons of an earlier run, which the
    // supervisor never watches: no exit of theirs is ever reported. A later
    // daemon of ours that is given the same pid must still count its crash.
    enum class Ender { cleanup, portCheck };
    for (const Ender ender : {Ender::cleanup, Ender::portCheck}) {
        SCOPED_TRACE(ender == Ender::cleanup ? "clean-up" : "port check");
        FakeHome home;
        DaemonConfig config = home.config(0.05);
        // Time for the killed gateway to exit on a busy machine before the
        // one look at its port.
        config.portKillSettle = std::chrono::seconds(3);
        Harness h(home, config);
        const int port = testsupport::freeLoopbackPort();
        const pid_t stale = startFake(home, QStringLiteral("gateway_service"),
                                      {QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                       QStringLiteral("--port"), QString::number(port)});
        ASSERT_TRUE(waitForListener(port));
        const qint64 staleStart = proc::readStat(stale)->startTime;
        h.manager->registry().registerDaemon(QStringLiteral("gateway"), stale, stale, port,
                                             QStringLiteral("gateway_service"), staleStart);
        if (ender == Ender::cleanup) {
            testsupport::runTask(h.manager->cleanupStaleDaemons());
        } else {
            EXPECT_TRUE(portAvailable(h, port, QStringLiteral("gateway")));
        }
        home.killAll();
        ASSERT_FALSE(proc::isAlive(stale));

        ManagedDaemon later;
        later.pid = stale;
        later.pgid = stale;
        later.kind = QStringLiteral("gateway");
        later.port = port;
        later.startTime = staleStart + 1000;
        ScopedLogCapture log;
        h.manager->daemonExited(later, 3);
        EXPECT_EQ(h.manager->antigravityState(),
                  GatewayState::error(QStringLiteral("Gateway exited unexpectedly (code 3)")));
        EXPECT_EQ(log.sink().count("Restarting Antigravity daemon in 2.0s (Retry 1/4)..."), 1u);
    }
}
