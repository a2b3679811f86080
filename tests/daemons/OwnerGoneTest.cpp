// Each kind of owner destroyed while one of its waits is pending: the wait
// still ends, and what resumes touches nothing of the owner. The sanitizer
// build turns any such touch into a failure.

#include "DaemonTestFixture.h"

#include "core/PreferenceKeys.h"
#include "daemons/DaemonLifecycleActor.h"
#include "daemons/ProcessControl.h"
#include "daemons/ServiceProbe.h"

#include <QFile>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <functional>
#include <memory>

using namespace daemontest;
using namespace std::chrono_literals;

namespace {

// Every wait long enough that the owner is gone well before it ends, short
// enough that the test runs past it quickly.
constexpr std::chrono::milliseconds kWait = 1s;

DaemonConfig longWaits(const FakeHome& home, quint16 silentPort) {
    DaemonConfig c = home.config(0.01);
    // The model server "answers" on a port that takes requests and never replies.
    c.ollamaPort = silentPort;
    c.healthPause = kWait;
    c.healthRequestTimeout = 60s;
    c.daemonHealthTimeoutSeconds = 60;
    c.gatePoll = kWait;
    c.terminatePoll = kWait;
    c.terminateGrace = 60s;
    c.interruptWait = kWait;
    c.staleTermWait = kWait;
    c.staleSettle = kWait;
    c.portKillSettle = kWait;
    c.providerFetchPause = kWait;
    c.providerFetchTimeout = 60s;
    // Restarts wait 2 x the unit first.
    c.restartUnit = kWait / 2;
    return c;
}

// Takes connections and never answers them.
struct SilentServer {
    QTcpServer server;
    SilentServer() { server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server.serverPort(); }
};

// A row's own waits over longWaits (none when empty).
using ConfigTweak = std::function<void(DaemonConfig&)>;

DaemonConfig tweaked(DaemonConfig c, const ConfigTweak& tweak) {
    if (tweak) {
        tweak(c);
    }
    return c;
}

struct Rig {
    FakeHome home;
    SilentServer silent;
    Harness h;
    DaemonConfig probeConfig = longWaits(home, silent.port());
    std::unique_ptr<ServiceProbe> probe = std::make_unique<ServiceProbe>(probeConfig, h.prefs);
    std::unique_ptr<DaemonLifecycleActor> gate = std::make_unique<DaemonLifecycleActor>(kWait);
    bool secondOperationRan = false;

    explicit Rig(const ConfigTweak& tweak = {}) : h(home, tweaked(longWaits(home, silent.port()), tweak)) {
        // The gateway as this supervisor finds it: on a free port of its own.
        const int gatewayPort = testsupport::freeLoopbackPort();
        h.prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://127.0.0.1:%1").arg(gatewayPort));
    }

    // A gateway fake of an earlier run, listening on a free port and
    // recorded as this supervisor's.
    ManagedDaemon recordedGateway(const QString& conf = QString()) {
        home.setConf(QStringLiteral("gateway"), conf);
        const int port = testsupport::freeLoopbackPort();
        const pid_t pid = startFake(home, QStringLiteral("gateway_service"),
                                    {QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                     QStringLiteral("--port"), QString::number(port)});
        EXPECT_TRUE(waitForListener(port));
        ManagedDaemon d;
        d.pid = pid;
        d.pgid = pid;
        d.kind = QStringLiteral("gateway");
        d.port = port;
        d.command = QStringLiteral("gateway_service");
        d.startTime = proc::readStat(pid).value_or(proc::ProcStat{}).startTime;
        h.manager->registry().registerDaemon(d.kind, d.pid, d.pgid, d.port, d.command, d.startTime);
        return d;
    }
};

// Two runs at the gate: the first holds it past the gate's end, the second waits.
QCoro::Task<void> twoRunsAtTheGate(Rig& rig) {
    const std::function<QCoro::Task<void>()> hold = []() -> QCoro::Task<void> {
        co_await QCoro::sleepFor(kWait);
    };
    bool* ran = &rig.secondOperationRan;
    const std::function<QCoro::Task<void>()> second = [ran]() -> QCoro::Task<void> {
        *ran = true;
        co_return;
    };
    QCoro::Task<void> first = rig.gate->runExclusive(hold);
    QCoro::Task<void> waiting = rig.gate->runExclusive(second);
    co_await std::move(first);
    co_await std::move(waiting);
}

// The supervisor's stop, waiting at its gate behind a run that holds it.
QCoro::Task<void> stopBehindAHeldGate(Rig& rig) {
    const std::function<QCoro::Task<void>()> hold = []() -> QCoro::Task<void> {
        co_await QCoro::sleepFor(kWait);
    };
    QCoro::Task<void> first = rig.h.manager->lifecycleActor().runExclusive(hold);
    QCoro::Task<void> stop = rig.h.manager->stopAllDaemons();
    co_await std::move(first);
    co_await std::move(stop);
}

// The restart runs on its own; this runs past its back-off, since a restart
// that stands down shows nothing to wait for.
QCoro::Task<void> restartBackOff(Rig& rig) {
    rig.h.manager->handleGatewayExit(424242, 3, testsupport::freeLoopbackPort());
    co_await QCoro::sleepFor(2 * kWait + kWait);
}

QCoro::Task<void> terminateIgnoredTerm(Rig& rig) {
    const std::optional<ManagedDaemon> daemon = rig.recordedGateway(QStringLiteral("ignore=TERM"));
    co_await rig.h.manager->terminateDaemon(daemon);
}

// A daemon that obeys neither TERM nor INT: after a short grace the
// supervisor interrupts it and waits to see it go.
QCoro::Task<void> terminateIgnoredInterrupt(Rig& rig) {
    const std::optional<ManagedDaemon> daemon = rig.recordedGateway(QStringLiteral("ignore=TERM,INT"));
    co_await rig.h.manager->terminateDaemon(daemon);
}

QCoro::Task<void> staleCleanUp(Rig& rig) {
    rig.recordedGateway();
    co_await rig.h.manager->cleanupStaleDaemons();
}

QCoro::Task<void> portCheckSettle(Rig& rig) {
    const ManagedDaemon d = rig.recordedGateway();
    const qint64 port = d.port;
    const QString kind = d.kind;
    co_await rig.h.manager->ensurePortAvailable(port, kind);
}

QCoro::Task<void> pipelineHealthWait(Rig& rig) {
    rig.home.setConf(QStringLiteral("gateway"), QStringLiteral("health_status=503"));
    co_await rig.h.manager->startDaemonsExclusively();
}

QCoro::Task<void> proxyLaunch(Rig& rig) {
    co_await rig.h.manager->launchLiteLLM();
}

// With no model server program to find, the check asks the port.
QCoro::Task<void> installationCheck(Rig& rig) {
    QFile::remove(rig.home.bin(QStringLiteral("ollama")));
    co_await rig.h.manager->checkInstallation();
}

QCoro::Task<void> probeHealthWait(Rig& rig, int port) {
    const QStringList paths{QStringLiteral("/health")};
    co_await rig.probe->waitForHealthy(port, paths, 60);
}

struct OwnerCase {
    const char* name;
    std::function<QCoro::Task<void>(Rig&)> start;
    // True once the wait is under way.
    std::function<bool(Rig&)> waiting;
    std::function<void(Rig&)> destroy;
    ConfigTweak config;
};

void destroySupervisor(Rig& rig) {
    rig.h.manager.reset();
}
void destroyProbe(Rig& rig) {
    rig.probe.reset();
}
bool gatewaySawTerm(Rig& rig) {
    const std::vector<SpyRun> runs = rig.home.runs(QStringLiteral("gateway"));
    return !runs.empty() && runs[0].signalsSeen.contains(QStringLiteral("TERM"));
}
bool gatewaySawInterrupt(Rig& rig) {
    const std::vector<SpyRun> runs = rig.home.runs(QStringLiteral("gateway"));
    return !runs.empty() && runs[0].signalsSeen.contains(QStringLiteral("INT"));
}
bool probePausing(const ServiceProbe& probe) {
    return probe.requestCount() >= 1 && probe.requestsInFlight() == 0;
}

const OwnerCase kOwners[] = {
    {"ProbeMidHealthRequest", [](Rig& r) { return probeHealthWait(r, r.silent.port()); },
     [](Rig& r) { return r.probe->requestsInFlight() == 1; }, destroyProbe, nullptr},
    {"ProbeMidHealthPause", [](Rig& r) { return probeHealthWait(r, testsupport::freeLoopbackPort()); },
     [](Rig& r) { return probePausing(*r.probe); }, destroyProbe, nullptr},
    {"GateMidWait", twoRunsAtTheGate, [](Rig& r) { return r.gate->isOperationInProgress(); },
     [](Rig& r) { r.gate.reset(); }, nullptr},
    {"SupervisorMidStopAtTheGate", stopBehindAHeldGate,
     [](Rig& r) { return r.h.manager->lifecycleActor().isOperationInProgress(); }, destroySupervisor,
     nullptr},
    {"SupervisorMidTerminate", terminateIgnoredTerm, gatewaySawTerm, destroySupervisor, nullptr},
    // No grace after TERM: INT follows at once, and the wait after it is
    // long enough to be seen on a busy machine.
    {"SupervisorMidInterruptWait", terminateIgnoredInterrupt, gatewaySawInterrupt, destroySupervisor,
     [](DaemonConfig& c) {
         c.terminateGrace = 0ms;
         c.interruptWait = 3 * kWait;
     }},
    {"SupervisorMidStaleCleanUp", staleCleanUp, gatewaySawTerm, destroySupervisor, nullptr},
    {"SupervisorMidPortCheckSettle", portCheckSettle,
     [](Rig& r) { return !r.h.manager->registry().record(QStringLiteral("gateway")); }, destroySupervisor,
     nullptr},
    {"SupervisorMidPipelineHealthWait", pipelineHealthWait,
     [](Rig& r) {
         return r.h.manager->antigravityDaemon().has_value() && probePausing(r.h.manager->probe());
     },
     destroySupervisor, nullptr},
    {"SupervisorMidProxyProviderFetch", proxyLaunch,
     [](Rig& r) { return probePausing(r.h.manager->probe()); }, destroySupervisor, nullptr},
    {"SupervisorMidInstallationCheck", installationCheck,
     [](Rig& r) { return r.h.manager->probe().requestsInFlight() == 1; }, destroySupervisor, nullptr},
    {"SupervisorMidRestartBackOff", restartBackOff, [](Rig& r) { return r.h.manager->pendingWork() == 1; },
     destroySupervisor, nullptr},
};

void PrintTo(const OwnerCase& c, std::ostream* os) {
    *os << c.name;
}

class OwnerGoneMidWait : public ::testing::TestWithParam<OwnerCase> {};

} // namespace

TEST_P(OwnerGoneMidWait, TheWaitEndsWithoutTouchingTheOwner) {
    const OwnerCase& c = GetParam();
    Rig rig(c.config);
    ASSERT_TRUE(rig.silent.server.isListening());
    auto done = std::make_shared<bool>(false);
    auto watched = [](QCoro::Task<void> t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        co_await std::move(t);
        *flag = true;
    }(c.start(rig), done);
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.waiting(rig); }, 30s));
    ASSERT_FALSE(*done);
    c.destroy(rig);
    EXPECT_TRUE(testsupport::waitUntil([done] { return *done; }, 30s));
    // Nothing the owner had started went on without it.
    EXPECT_FALSE(rig.secondOperationRan);
    EXPECT_TRUE(rig.home.runs(QStringLiteral("litellm")).empty());
}

INSTANTIATE_TEST_SUITE_P(Owners, OwnerGoneMidWait, ::testing::ValuesIn(kOwners),
                         [](const ::testing::TestParamInfo<OwnerCase>& info) {
                             return std::string(info.param.name);
                         });
