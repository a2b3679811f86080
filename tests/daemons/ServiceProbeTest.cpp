#include "DaemonTestFixture.h"

#include "daemons/LocalDaemonDescriptor.h"
#include "daemons/ProcessControl.h"
#include "daemons/ServiceProbe.h"

#include <unistd.h>

#include <QFile>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace daemontest;

namespace {

struct ProbeFixture {
    FakeHome home;
    DaemonConfig config = home.config(0.01);
    Preferences prefs{home.path() + QStringLiteral("/prefs.ini")};
    ServiceProbe probe{config, prefs};

    // A fake server on a free port with the given configuration.
    int serve(const QString& conf) {
        home.setConf(QStringLiteral("webserver"), conf);
        const int port = testsupport::freeLoopbackPort();
        startFake(home, QStringLiteral("webserver"), {QStringLiteral("--port"), QString::number(port)});
        EXPECT_TRUE(waitForListener(port));
        return port;
    }
};

// Plain function: the coroutine gets named arguments, never temporaries.
ServiceReachability reach(ServiceProbe& probe, QString id, QString host, int port) {
    return testsupport::runTask(probe.checkServiceReachability(id, host, port));
}

} // namespace

TEST(ServiceProbe, HealthAnswers) {
    struct Case {
        const char* conf;
        bool healthy;
    };
    const Case cases[] = {
        {"health_status=200\n", true},
        {"health_status=302\n", true},
        {"health_status=401\n", true},
        {"health_status=500\n", false},
        {"health_status=404\nstatus /health=200\n", true},
        {"health_status=403\n", false},
    };
    for (const Case& c : cases) {
        ProbeFixture f;
        const int port = f.serve(QString::fromLatin1(c.conf));
        const QStringList paths{QStringLiteral("/api/v2/system/health"), QStringLiteral("/health")};
        EXPECT_EQ(testsupport::runTask(f.probe.probeHealthEndpoints(port, paths)), c.healthy) << c.conf;
    }
}

TEST(ServiceProbe, HealthWaitCountsProbes) {
    ProbeFixture f;
    const int closed = testsupport::freeLoopbackPort();
    const QStringList paths{QStringLiteral("/health")};
    EXPECT_FALSE(testsupport::runTask(f.probe.waitForHealthy(closed, paths, 0)));
    EXPECT_EQ(f.probe.requestCount(), 0);
    EXPECT_FALSE(testsupport::runTask(f.probe.waitForHealthy(closed, paths, 20)));
    EXPECT_EQ(f.probe.requestCount(), 40);
}

TEST(ServiceProbe, PortInUseSeesListenersAndTheirPid) {
    ProbeFixture f;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const int port = server.serverPort();
    EXPECT_TRUE(testsupport::runTask(f.probe.isPortInUse(port)));
    EXPECT_EQ(proc::listeningPID(port), QString::number(::getpid()));
    server.close();
    EXPECT_FALSE(testsupport::runTask(f.probe.isPortInUse(port)));
    EXPECT_EQ(proc::listeningPID(port), QString());
}

TEST(ServiceProbe, Reachability) {
    ProbeFixture f;
    const int healthy = f.serve(QStringLiteral("health_status=200\n"));
    ServiceReachability r =
        reach(f.probe, QStringLiteral("ollama"), QStringLiteral(" \n"), healthy);
    EXPECT_TRUE(r.localOnline);
    EXPECT_EQ(r.detectedPort, healthy);
    EXPECT_FALSE(r.magicDNSOnline);
    EXPECT_EQ(r.errorMessage, QStringLiteral("Host empty"));

    r = reach(f.probe, QStringLiteral("ollama"), QStringLiteral(" 127.0.0.1\n"), healthy);
    EXPECT_TRUE(r.magicDNSOnline);
    EXPECT_TRUE(r.latencyMs.has_value());
    EXPECT_FALSE(r.errorMessage);

    ProbeFixture g;
    const int auth = g.serve(QStringLiteral("health_status=401\n"));
    r = reach(g.probe, QStringLiteral("litellm"), QStringLiteral("http://127.0.0.1"), auth);
    EXPECT_FALSE(r.localOnline); // unlike the health probe, 401 is not online here
    EXPECT_FALSE(r.detectedPort);
    EXPECT_EQ(r.errorMessage, QStringLiteral("HTTP 401"));

    const int closed = testsupport::freeLoopbackPort();
    r = reach(g.probe, QStringLiteral("gateway"), QStringLiteral("127.0.0.1"), closed);
    EXPECT_EQ(r.errorMessage, QStringLiteral("Refused"));
    r = reach(g.probe, QStringLiteral("gateway"), QStringLiteral("nowhere.invalid"), closed);
    EXPECT_EQ(r.errorMessage, QStringLiteral("DNS Failed"));
    r = reach(g.probe, QStringLiteral("gateway"), QStringLiteral("bad host^"), closed);
    EXPECT_EQ(r.errorMessage, QStringLiteral("Invalid URL"));
}

TEST(ServiceProbe, ListingFallbackMatchesTheProcessNameOnly) {
    enum class Expect { thisPort, notThisPort };
    struct Case {
        const char* name;      // the process name the fake runs under
        QStringList arguments; // besides --port
        QStringList hints;
        Expect expect;
    };
    const Case cases[] = {
        {"corvlisten", {}, {QStringLiteral("CORVLISTEN")}, Expect::thisPort},
        {"corvlisten", {}, {QStringLiteral("no-such-name"), QStringLiteral("rvLiSt")}, Expect::thisPort},
        // Words of the arguments are no process name.
        {"corvlisten",
         {QStringLiteral("--config"), QStringLiteral("corvcfgword")},
         {QStringLiteral("corvcfgword")},
         Expect::notThisPort},
        // The proxy's own --config is no config server.
        {"gateway_service",
         {QStringLiteral("--litellm"), QStringLiteral("--config"),
          QStringLiteral("/tmp/litellm_tailscale.yaml")},
         findLocalDaemonDescriptor(QStringLiteral("configServer"))->processNameHints,
         Expect::notThisPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + " / " + c.hints.join(',').toStdString());
        ProbeFixture f;
        const QString name = QString::fromLatin1(c.name);
        QFile::link(QStringLiteral(FAKE_DAEMON_PATH), f.home.bin(name));
        const int port = testsupport::freeLoopbackPort();
        ASSERT_GT(startFake(f.home, name,
                            QStringList{QStringLiteral("--port"), QString::number(port)} + c.arguments),
                  0);
        ASSERT_TRUE(waitForListener(port));
        const std::optional<int> found = testsupport::runTask(f.probe.detectPortViaLsof(c.hints));
        if (c.expect == Expect::thisPort) {
            EXPECT_EQ(found, port);
        } else {
            EXPECT_NE(found, port);
        }
    }
}
