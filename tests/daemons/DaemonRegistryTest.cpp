#include "daemons/DaemonRegistry.h"
#include "daemons/ProcessControl.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct RegistryFixture {
    testsupport::TempHome home;
    ManualClock clock{QDateTime::fromString(QStringLiteral("2026-03-01T09:30:00Z"), Qt::ISODate)};
    QStringList printed;
    QString dir = home.file(QStringLiteral(".brisvel/runtime"));
    QString file = dir + QStringLiteral("/daemons.json");
    DaemonRegistry registry{dir, file, clock, [this](const QString& l) { printed << l; }};

    QString text() const {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void write(const QByteArray& bytes) const {
        QDir().mkpath(dir);
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
};

// A child that lives until killed, in a group of its own.
pid_t startSleeper(const QString& name = QStringLiteral("/bin/sleep")) {
    return proc::spawnDaemon({name, QStringLiteral("30")}, proc::launchEnvironment(QString(), QString()), QString(),
                             proc::Output::discard)
        .pid;
}

void reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

TEST(DaemonRegistry, FirstRegisterCreatesTheFileSortedAndPretty) {
    RegistryFixture f;
    f.registry.unregister(QStringLiteral("gateway"));
    EXPECT_FALSE(QDir(f.dir).exists());
    EXPECT_TRUE(f.printed.isEmpty());

    f.registry.registerDaemon(QStringLiteral("gateway"), 4242, 4242, 8001, QStringLiteral("gw --port 8001"), 99);
    EXPECT_EQ(f.printed, QStringList{"[DaemonRegistry] Registered gateway: PID=4242 PGID=4242 port=8001"});
    const QString expected = QStringLiteral(R"({
  "daemons": {
    "gateway": {
      "command": "gw --port 8001",
      "kind": "gateway",
      "ownedByApp": true,
      "pgid": 4242,
      "pid": 4242,
      "port": 8001,
      "processStartTime": 99,
      "startedAt": "2026-03-01T09:30:00Z"
    }
  }
}
)");
    EXPECT_EQ(f.text(), expected);

    f.clock.advance(60);
    f.registry.recordExit(QStringLiteral("gateway"), 1, QStringLiteral("boom"));
    f.registry.registerDaemon(QStringLiteral("gateway"), 5000, 5000, 8001, QStringLiteral("gw"), 7);
    const auto rec = f.registry.record(QStringLiteral("gateway"));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->pid, 5000);
    EXPECT_EQ(rec->startedAt, f.clock.now().toUTC().addMSecs(-f.clock.now().time().msec()));
    EXPECT_FALSE(rec->lastExitCode);
    EXPECT_FALSE(rec->lastStderrTail);
}

TEST(DaemonRegistry, RecordExitSetsAndClearsTheTail) {
    RegistryFixture f;
    f.registry.recordExit(QStringLiteral("gateway"), 3, QStringLiteral("x"));
    EXPECT_FALSE(QFile::exists(f.file));
    f.registry.registerDaemon(QStringLiteral("gateway"), 10, 10, 8001, QStringLiteral("gw"), 1);
    f.registry.recordExit(QStringLiteral("gateway"), 3, QStringLiteral("Address already in use"));
    EXPECT_TRUE(f.text().contains(QStringLiteral("\"lastStderrTail\": \"Address already in use\"")));
    EXPECT_EQ(f.registry.record(QStringLiteral("gateway"))->lastExitCode, 3);
    f.registry.recordExit(QStringLiteral("gateway"), -9, std::nullopt);
    EXPECT_FALSE(f.text().contains(QStringLiteral("lastStderrTail")));
    EXPECT_EQ(f.registry.record(QStringLiteral("gateway"))->lastExitCode, -9);
    f.registry.unregister(QStringLiteral("gateway"));
    EXPECT_EQ(f.printed.last(), "[DaemonRegistry] Unregistered gateway");
    EXPECT_TRUE(f.registry.load().empty());
    EXPECT_TRUE(f.text().contains(QStringLiteral("\"daemons\": {}")));
}

TEST(DaemonRegistry, PruneDropsOnlyTheDead) {
    RegistryFixture f;
    const pid_t alive = startSleeper();
    const pid_t dead = startSleeper();
    reap(dead);
    f.registry.registerDaemon(QStringLiteral("gateway"), dead, dead, 8001, QStringLiteral("gateway_service"), 1);
    f.registry.registerDaemon(QStringLiteral("other"), alive, alive, 1, QStringLiteral("sleep"),
                              proc::readStat(alive)->startTime);
    f.printed.clear();
    f.registry.prune();
    EXPECT_EQ(f.printed, QStringList{"[DaemonRegistry] Pruned 1 stale entries"});
    f.registry.prune();
    EXPECT_EQ(f.printed.size(), 1);
    EXPECT_TRUE(f.registry.record(QStringLiteral("other")));
    // Alive but no daemon's command line: never owned and running.
    EXPECT_FALSE(f.registry.isOwnedAndRunning(QStringLiteral("other")));
    EXPECT_TRUE(f.registry.liveOwnedRecords().empty());
    reap(alive);
}

TEST(DaemonRegistry, OwnershipNeedsTheRecordedProcessItself) {
    RegistryFixture f;
    const QString gatewayName = f.home.file(QStringLiteral("gateway_service"));
    QFile::link(QStringLiteral("/bin/sleep"), gatewayName);
    const pid_t pid = startSleeper(gatewayName);
    ASSERT_GT(pid, 0);
    testsupport::waitUntil([&] { return proc::commandLine(pid).value_or(QString()).contains("gateway_service"); });
    const qint64 start = proc::readStat(pid)->startTime;
    f.registry.registerDaemon(QStringLiteral("gateway"), pid, pid, 8001, QStringLiteral("gw"), start);
    EXPECT_TRUE(f.registry.isOwnedAndRunning(QStringLiteral("gateway")));
    EXPECT_EQ(f.registry.liveOwnedRecords().size(), 1u);
    // Another start time means another process behind the same pid.
    f.registry.registerDaemon(QStringLiteral("gateway"), pid, pid, 8001, QStringLiteral("gw"), start + 1);
    EXPECT_FALSE(f.registry.isOwnedAndRunning(QStringLiteral("gateway")));
    EXPECT_FALSE(proc::signalRecorded(pid, pid, start + 1, SIGTERM));
    // A record without a start time is never signalled either.
    f.registry.registerDaemon(QStringLiteral("gateway"), pid, pid, 8001, QStringLiteral("gw"), 0);
    EXPECT_FALSE(f.registry.isOwnedAndRunning(QStringLiteral("gateway")));
    // Nor a pid of 1 or a group that is not the pid's own.
    EXPECT_FALSE(proc::signalRecorded(1, 1, proc::readStat(1) ? proc::readStat(1)->startTime : 1, 0));
    EXPECT_FALSE(proc::signalRecorded(pid, pid + 1, start, 0));
    EXPECT_TRUE(proc::isAlive(pid));
    // Hand-edited: not owned by the application.
    f.write(QStringLiteral(R"({"daemons":{"gateway":{"kind":"gateway","pid":%1,"pgid":%1,"port":8001,"command":"gw",
        "startedAt":"2026-03-01T09:30:00Z","ownedByApp":false,"processStartTime":%2}}})")
                .arg(pid)
                .arg(start)
                .toUtf8());
    EXPECT_FALSE(f.registry.isOwnedAndRunning(QStringLiteral("gateway")));
    f.registry.prune();
    EXPECT_TRUE(f.registry.record(QStringLiteral("gateway")));
    // Case matters in the command test.
    EXPECT_TRUE(DaemonRegistry::commandLineMatches(pid, {QStringLiteral("gateway_service")}));
    EXPECT_FALSE(DaemonRegistry::commandLineMatches(pid, {QStringLiteral("GATEWAY_SERVICE")}));
    reap(pid);
}

TEST(DaemonRegistry, UnreadableFilesAndRecords) {
    struct Case {
        const char* name;
        QByteArray content;
        bool wholeFileBad;
    };
    const Case cases[] = {
        {"not json", "{nope", true},
        {"no daemons key", R"({"other":{}})", true},
        {"fractional seconds",
         R"({"daemons":{"gateway":{"kind":"gateway","pid":1,"pgid":1,"port":8001,"command":"gw","startedAt":"2026-03-01T09:30:00.5Z","ownedByApp":true}}})",
         false},
        {"pid as text",
         R"({"daemons":{"gateway":{"kind":"gateway","pid":"1","pgid":1,"port":8001,"command":"gw","startedAt":"2026-03-01T09:30:00Z","ownedByApp":true}}})",
         false},
    };
    for (const Case& c : cases) {
        RegistryFixture f;
        f.write(c.content);
        EXPECT_TRUE(f.registry.load().empty()) << c.name;
        ASSERT_FALSE(f.printed.isEmpty()) << c.name;
        if (c.wholeFileBad) {
            EXPECT_TRUE(f.printed.last().startsWith(QStringLiteral("[DaemonRegistry] Failed to load: "))) << c.name;
            EXPECT_TRUE(f.printed.last().endsWith(QStringLiteral(". Returning empty registry."))) << c.name;
            f.registry.unregister(QStringLiteral("gateway"));
            f.registry.prune();
            EXPECT_EQ(f.text().toUtf8(), c.content) << c.name;
            f.registry.registerDaemon(QStringLiteral("litellm"), 2, 2, 4001, QStringLiteral("litellm"), 1);
            EXPECT_EQ(f.registry.load().size(), 1u) << c.name;
        } else {
            // One bad record costs only itself: it survives the next write untouched.
            f.registry.registerDaemon(QStringLiteral("litellm"), 2, 2, 4001, QStringLiteral("litellm"), 1);
            EXPECT_EQ(f.registry.load().size(), 1u) << c.name;
            EXPECT_TRUE(f.text().contains(QStringLiteral("\"gateway\""))) << c.name;
        }
    }
}
