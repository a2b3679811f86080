#include "DaemonTestFixture.h"

#include "daemons/ProcessControl.h"

#include <QDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace daemontest;

TEST(ProcessLayer, SpawnsInItsOwnGroupWithPrefixedPathAndWorkingFolder) {
    FakeHome home;
    Harness h(home);
    const QString before = QDir::currentPath();
    const QString work = home.path();
    const int port = testsupport::freeLoopbackPort();
    const QStringList args{home.bin("webserver"), QStringLiteral("--port"), QString::number(port)};
    // Coroutine arguments stay named values: GCC 12 destroys temporary ones twice.
    const QMap<QString, QString> extra{{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("k")}};
    const QString kind = QStringLiteral("gateway");
    const auto daemon = testsupport::runTask(h.manager->spawnInProcessGroup(args, extra, work, kind, port));
    ASSERT_TRUE(daemon);
    EXPECT_EQ(daemon->pgid, daemon->pid);
    EXPECT_EQ(daemon->command, args.join(QLatin1Char(' ')));
    EXPECT_GT(daemon->startTime, 0);
    EXPECT_EQ(QDir::currentPath(), before);
    ASSERT_TRUE(waitForListener(port));
    const auto runs = home.runs(QStringLiteral("webserver"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].cwd, QDir(work).canonicalPath());
    EXPECT_EQ(runs[0].pgid, runs[0].pid);
    const QString path = runs[0].env.filter(QRegularExpression(QStringLiteral("^PATH="))).value(0);
    EXPECT_EQ(path, QStringLiteral("PATH=/opt/homebrew/bin:/usr/local/bin:") + qEnvironmentVariable("PATH"));
    EXPECT_TRUE(runs[0].env.contains(QStringLiteral("OPENAI_API_KEY=k")));
    // Exactly this process is listening, and its clients count as users of the port.
    EXPECT_EQ(proc::listeningPID(port), QString::number(daemon->pid));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    ASSERT_TRUE(client.waitForConnected(30000));
    EXPECT_TRUE(proc::pidsUsingPort(port).split(QLatin1Char('\n')).contains(QString::number(::getpid())));

    const QStringList none;
    const QMap<QString, QString> noEnv;
    const QString noDir;
    EXPECT_FALSE(testsupport::runTask(h.manager->spawnInProcessGroup(none, noEnv, noDir, kind, 1)));
    ScopedLogCapture log;
    const QStringList missing{home.path() + "/missing"};
    const QString litellm = QStringLiteral("litellm");
    EXPECT_FALSE(testsupport::runTask(h.manager->spawnInProcessGroup(missing, noEnv, noDir, litellm, 1)));
    EXPECT_EQ(log.sink().count("[ProcessGroup] posix_spawn failed for litellm: errno=2 ("), 1u);
}

TEST(ProcessLayer, PathFallbackWhenTheApplicationHasNone) {
    const QByteArray saved = qgetenv("PATH");
    qunsetenv("PATH");
    const QStringList env = proc::launchEnvironment(QStringLiteral("/opt/homebrew/bin:/usr/local/bin:"),
                                                    QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    qputenv("PATH", saved);
    EXPECT_TRUE(env.contains(QStringLiteral("PATH=/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin")));
}

TEST(ProcessLayer, RunCommandSurvivesFloodsAndReportsFailures) {
    FakeHome home;
    Harness h(home);
    // Far more error output than a pipe holds.
    const QString sh = QStringLiteral("/bin/sh");
    const QString noDir;
    const QStringList flood{QStringLiteral("-c"), QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' x >&2; exit 3")};
    const auto [ok, err] = testsupport::runTask(h.manager->runCommand(sh, flood, noDir));
    EXPECT_FALSE(ok);
    EXPECT_EQ(err.size(), 256 * 1024);
    const QStringList fine{QStringLiteral("-c"), QStringLiteral("echo fine >&2")};
    const auto [ok2, err2] = testsupport::runTask(h.manager->runCommand(sh, fine, noDir));
    EXPECT_TRUE(ok2);
    EXPECT_EQ(err2, "fine\n");
    const QString missing = home.path() + "/missing";
    const QStringList noArgs;
    const auto [ok3, err3] = testsupport::runTask(h.manager->runCommand(missing, noArgs, noDir));
    EXPECT_FALSE(ok3);
    EXPECT_FALSE(err3.isEmpty());
}

TEST(ProcessLayer, TerminateEscalatesOnlyAsFarAsNeeded) {
    struct Case {
        const char* ignore;
        QStringList signalsSeen;
        bool exitedOnSignal;
    };
    const Case cases[] = {
        {"", {"TERM"}, true},
        {"TERM", {"TERM", "INT"}, true},
        {"TERM,INT", {"TERM", "INT"}, false},
    };
    for (const Case& c : cases) {
        FakeHome home;
        Harness h(home, 0.05);
        home.setConf(QStringLiteral("webserver"), QStringLiteral("ignore=%1\n").arg(QLatin1String(c.ignore)));
        const int port = testsupport::freeLoopbackPort();
        const QStringList args{home.bin("webserver"), QStringLiteral("--port"), QString::number(port)};
        const QMap<QString, QString> noEnv;
        const QString noDir;
        const QString kind = QStringLiteral("gateway");
        const auto daemon = testsupport::runTask(h.manager->spawnInProcessGroup(args, noEnv, noDir, kind, port));
        ASSERT_TRUE(daemon);
        ASSERT_TRUE(waitForListener(port));
        h.manager->registry().registerDaemon(QStringLiteral("gateway"), daemon->pid, daemon->pgid, port,
                                             daemon->command, daemon->startTime);
        testsupport::runTask(h.manager->terminateDaemon(daemon));
        const auto runs = home.runs(QStringLiteral("webserver"));
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].signalsSeen, c.signalsSeen) << c.ignore;
        EXPECT_EQ(runs[0].exitedOnSignal, c.exitedOnSignal) << c.ignore;
        EXPECT_FALSE(proc::isAlive(daemon->pid)) << c.ignore;
        EXPECT_FALSE(h.manager->registry().record(QStringLiteral("gateway"))) << c.ignore;
        // A daemon that is already gone is skipped silently.
        testsupport::runTask(h.manager->terminateDaemon(daemon));
    }
}
