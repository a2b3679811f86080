#include "SyncStoreFixture.h"
#include "support/StoreConnection.h"
#include "support/TestSupport.h"

#include "confignode/SnapshotExchange.h"
#include "confignode/SnapshotSync.h"
#include "store/GatewaySessionCache.h"
#include "store/PartRunner.h"
#include "store/SessionDeletionRecord.h"
#include "store/SessionPartDeletion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>

using namespace std::chrono_literals;

namespace {

constexpr int kBatchSessions = 2000;
constexpr int kEventsPerSession = 4;
const char* kChildDirVariable = "CORVENAL_MERGE_CHILD_DIR";
const char* kDeleteChildDirVariable = "CORVENAL_DELETE_CHILD_DIR";
const char* kTombstoneChildDirVariable = "CORVENAL_TOMBSTONE_CHILD_DIR";
const char* kPartsChildDirVariable = "CORVENAL_PARTS_CHILD_DIR";

// Adds `s` to `doc` with `events` message events of it, the e-th named
// `eventId(e)`, each of 200 `fill` characters.
void addSession(DatabaseSnapshotDTO& doc, const SyncAgentSessionDTO& s, int events, char fill,
                const std::function<QUuid(int)>& eventId) {
    doc.sessions.push_back(s);
    for (int e = 0; e < events; ++e) {
        SyncPersistentStreamEventDTO ev;
        ev.id = eventId(e);
        ev.timestamp = s.createdAt;
        ev.sessionID = s.id;
        ev.eventType = "message";
        ev.content = std::string(200, fill);
        doc.streamEvents.push_back(ev);
    }
}

DatabaseSnapshotDTO batch(int round) {
    DatabaseSnapshotDTO doc;
    doc.deletedSessionIDs.emplace();
    for (int i = 0; i < kBatchSessions; ++i) {
        SyncAgentSessionDTO s;
        s.id = QUuid::createUuid();
        s.createdAt = synctest::at("2025-03-01T09:00:00Z");
        s.title = "round " + std::to_string(round);
        addSession(doc, s, kEventsPerSession, 'x', [](int) { return QUuid::createUuid(); });
    }
    return doc;
}

// The receiving process: merges batch after batch until it is killed.
TEST(MergeCrashChild, MergesUntilKilled) {
    const QByteArray dir = qgetenv(kChildDirVariable);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of MergeCrash";
    }
    ModelContainer container(QString::fromUtf8(dir) + QStringLiteral("/store"));
    Preferences prefs(QString::fromUtf8(dir) + QStringLiteral("/prefs.ini"));
    for (int round = 0;; ++round) {
        const DatabaseSnapshotDTO doc = batch(round);
        std::printf("merging %d\n", round);
        std::fflush(stdout);
        mergeSnapshot(doc, container.mainContext(), prefs, MergeOrder::client);
    }
}

TEST(MergeCrash, KillDuringMergeLeavesTheLastCommittedState) {
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDirVariable), dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=MergeCrashChild.*")});
    ASSERT_TRUE(child.waitForStarted(30000));
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    qint64 secondStarted = -1;
    // Let a few merges commit, then kill it part-way into a later one (at a
    // point between its in-memory work and the end of its save).
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            output += child.readAllStandardOutput();
            if (secondStarted < 0 && output.contains("merging 2\n")) {
                secondStarted = clock.elapsed();
            }
            return output.contains("merging 3\n");
        },
        60s));
    const qint64 round = clock.elapsed() - secondStarted;
    QThread::msleep(static_cast<unsigned long>(round * (30 + QRandomGenerator::global()->bounded(65)) / 100));
    child.kill(); // SIGKILL
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    ModelContainer container(dir.path() + QStringLiteral("/store"));
    SQLite::Database db(container.filePath(StoreConfiguration::synced).toStdString(), SQLite::OPEN_READONLY,
                        testsupport::kStoreBusyMs);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    const auto sessions = db.execAndGet("SELECT count(*) FROM \"AgentSession\"").getInt64();
    const auto events = db.execAndGet("SELECT count(*) FROM \"PersistentStreamEvent\"").getInt64();
    EXPECT_GE(sessions, 3 * kBatchSessions);
    EXPECT_EQ(sessions % kBatchSessions, 0) << "a merge was half-applied";
    EXPECT_EQ(events, sessions * kEventsPerSession);
    const auto orphans = db.execAndGet("SELECT count(*) FROM \"PersistentStreamEvent\" WHERE \"session\" IS NULL").getInt64();
    EXPECT_EQ(orphans, 0);
}

// The deleting process: stores a session, then deletes it and dies the moment
// the store's save ends. The tombstone's write goes to the file off the
// thread that writes it, so only a write that has reached the file by then
// counts: a tombstone merely queued dies with the process.
TEST(DeleteCrashChild, DiesBetweenTheTwoSteps) {
    const QByteArray dir = qgetenv(kDeleteChildDirVariable);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of DeleteCrash";
    }
    ModelContainer container(QString::fromUtf8(dir) + QStringLiteral("/store"));
    Preferences prefs(QString::fromUtf8(dir) + QStringLiteral("/prefs.ini"));
    ModelContext& context = container.mainContext();
    auto session =
        AgentSession::create(synctest::uuid(1), synctest::at("2025-03-01T09:00:00Z"), std::nullopt, nullptr,
                             std::nullopt, std::nullopt, std::nullopt, true, std::string("doomed"),
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    context.insert(session);
    context.insert(PersistentStreamEvent::create(
        synctest::uuid(11), synctest::at("2025-03-01T09:01:00Z"), session, std::nullopt, session->id(),
        "message", std::string("hello"), std::nullopt, std::nullopt, std::nullopt));
    context.save();
    session.reset();
    QObject::connect(&context, &ModelContext::didSave, [] { std::raise(SIGKILL); });
    deleteSessionRecordingTombstone(context, prefs, synctest::uuid(1));
    std::printf("survived\n");
}

TEST(DeleteCrash, KillBetweenTombstoneAndDeleteKeepsTheTombstone) {
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kDeleteChildDirVariable), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DeleteCrashChild.*")});
    ASSERT_TRUE(child.waitForStarted(30000));
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    synctest::Node node(dir.path());
    const QString id = synctest::uuid(1).toString(QUuid::WithoutBraces).toUpper();
    // Whatever the kill left in the store, the tombstone is recorded...
    EXPECT_EQ(node.tombstones(), QStringList{id});
    // ...so the Master's copy of the session cannot bring it back, and this
    // node's next document makes the Master delete its copy.
    DatabaseSnapshotDTO master;
    SyncAgentSessionDTO s;
    s.id = synctest::uuid(1);
    s.createdAt = synctest::at("2025-03-01T09:00:00Z");
    s.updatedAt = synctest::at("2025-03-02T09:00:00Z");
    s.title = "from the Master";
    master.sessions.push_back(s);
    const MergeSummary summary = mergeSnapshot(master, node.context(), node.prefs(), MergeOrder::client);
    EXPECT_EQ(summary.sessionsSkipped, 1);
    EXPECT_EQ(buildSnapshot(node.context(), node.prefs()).deletedSessionIDs,
              std::vector<std::string>{id.toStdString()});
    if (const auto left = node.session(synctest::uuid(1))) {
        EXPECT_EQ(left->title(), std::optional<std::string>("doomed"));
    }
}

// Runs this test binary's `childTest` with `variable` naming a fresh folder;
// the folder once the child has ended, killed as it means to be.
// Between two parts the window's loop turns: kills this process at the first
// turn after one landed.
std::unique_ptr<QTimer> dieOnceAPartLands() {
    const std::uint64_t before = PartRunner::partsLanded();
    auto watch = std::make_unique<QTimer>();
    watch->setInterval(0);
    QObject::connect(watch.get(), &QTimer::timeout, [before] {
        if (PartRunner::partsLanded() > before) {
            std::raise(SIGKILL);
        }
    });
    watch->start();
    return watch;
}

void runChildUntilKilled(const QTemporaryDir& dir, const char* variable, const QString& childTest) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + childTest});
    ASSERT_TRUE(child.waitForStarted(30000));
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();
}

// The merging process: stores a session, then merges a peer's document that
// deletes it and dies the moment the store's save ends, before any answer.
TEST(MergeTombstoneCrashChild, DiesRightAfterTheCommit) {
    const QByteArray dir = qgetenv(kTombstoneChildDirVariable);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of MergeTombstoneCrash";
    }
    synctest::Node node(QString::fromUtf8(dir));
    auto session = node.addSession(synctest::uuid(1), "2025-03-01T09:00:00Z", std::nullopt, "doomed");
    node.addEvent(synctest::uuid(11), session, "hello");
    node.context().save();
    session.reset();
    DatabaseSnapshotDTO peer;
    peer.deletedSessionIDs =
        std::vector<std::string>{synctest::uuid(1).toString(QUuid::WithoutBraces).toUpper().toStdString()};
    QObject::connect(&node.context(), &ModelContext::didSave, [] { std::raise(SIGKILL); });
    mergeSnapshot(peer, node.context(), node.prefs(), MergeOrder::master);
    std::printf("survived\n");
}

TEST(MergeTombstoneCrash, KillRightAfterTheCommitKeepsTheTombstone) {
    QTemporaryDir dir;
    runChildUntilKilled(dir, kTombstoneChildDirVariable, QStringLiteral("MergeTombstoneCrashChild.*"));
    if (HasFatalFailure()) {
        return;
    }

    synctest::Node node(dir.path());
    const QString id = synctest::uuid(1).toString(QUuid::WithoutBraces).toUpper();
    ASSERT_FALSE(node.session(synctest::uuid(1))) << "the child died before its commit";
    EXPECT_EQ(node.tombstones(), QStringList{id});
    // A Client that still holds the session pushes it: it stays deleted.
    DatabaseSnapshotDTO push;
    SyncAgentSessionDTO s;
    s.id = synctest::uuid(1);
    s.createdAt = synctest::at("2025-03-01T09:00:00Z");
    s.updatedAt = synctest::at("2025-03-02T09:00:00Z");
    s.title = "from a Client";
    push.sessions.push_back(s);
    const MergeSummary summary = mergeSnapshot(push, node.context(), node.prefs(), MergeOrder::master);
    EXPECT_EQ(summary.sessionsSkipped, 1);
    EXPECT_FALSE(node.session(synctest::uuid(1)));
}

// A round of the merging window below: kPartsSessions sessions with
// kPartsEvents events each, ids fixed by the round, and the tombstones of the
// first kPartsDeleted sessions of the round before last.
constexpr int kPartsSessions = 1500;
constexpr int kPartsEvents = 4;
constexpr int kPartsDeleted = 40;
constexpr int kPartsHeld = 1; // the session the window keeps saving

QUuid partsSession(int round, int i) {
    return synctest::uuid(1000000 * (round + 1) + i);
}
QUuid partsEvent(int round, int i, int e) {
    return synctest::uuid(1000000 * (round + 1) + 100000 + i * 10 + e);
}
std::string upperId(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

DatabaseSnapshotDTO partsRound(int round) {
    DatabaseSnapshotDTO doc;
    doc.deletedSessionIDs.emplace();
    if (round >= 2) {
        for (int i = 0; i < kPartsDeleted; ++i) {
            doc.deletedSessionIDs->push_back(upperId(partsSession(round - 2, i)));
        }
    }
    for (int i = 0; i < kPartsSessions; ++i) {
        SyncAgentSessionDTO s;
        s.id = partsSession(round, i);
        s.createdAt = synctest::at("2025-03-01T09:00:00Z");
        s.updatedAt = synctest::at("2025-03-02T09:00:00Z");
        s.title = "round " + std::to_string(round);
        addSession(doc, s, kPartsEvents, 'y', [&](int e) { return partsEvent(round, i, e); });
    }
    return doc;
}

// The merging process: merges round after round in parts while its window
// saves a held session every few milliseconds and deletes a session of an
// earlier round now and then, saying each save and deletion once it has
// returned, until it is killed.
TEST(MergePartsCrashChild, MergesWhileTheWindowSavesUntilKilled) {
    const QByteArray dir = qgetenv(kPartsChildDirVariable);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of MergePartsCrash";
    }
    synctest::Node node(QString::fromUtf8(dir));
    auto held = node.addSession(synctest::uuid(kPartsHeld), "2025-03-01T09:00:00Z", std::nullopt, "save 0");
    node.context().save();
    SnapshotExchange exchange(node.context(), node.prefs());
    int saves = 0;
    int round = 0;
    QTimer window;
    window.setInterval(4);
    QObject::connect(&window, &QTimer::timeout, [&] {
        held->setTitle("save " + std::to_string(saves + 1));
        try {
            node.context().save();
        } catch (const std::exception& e) {
            std::printf("failed %s\n", e.what());
            std::fflush(stdout);
            return;
        }
        ++saves;
        std::printf("saved %d\n", saves);
        if (saves % 7 == 0 && round >= 1) {
            // A session of the last round, past those the peers delete.
            const QUuid id =
                partsSession(round - 1, kPartsDeleted + saves / 7 % (kPartsSessions - kPartsDeleted));
            if (deleteSessionRecordingTombstone(node.context(), node.prefs(), id)) {
                std::printf("deleted %s\n", upperId(id).c_str());
            }
        }
        std::fflush(stdout);
    });
    window.start();
    testsupport::runTask([&]() -> QCoro::Task<void> {
        for (;; ++round) {
            std::printf("merging %d\n", round);
            std::fflush(stdout);
            const auto merged = co_await exchange.mergeEncoded(
                std::make_shared<const std::string>(encodeSnapshot(partsRound(round))), MergeOrder::client);
            std::printf("merged %d %s\n", round, merged.ok ? "ok" : merged.error.c_str());
            std::fflush(stdout);
        }
    }());
}

// Killed at a random point of a merge in parts while its window saves: the
// store opens whole (integrity, foreign keys, no event without its session),
// every save the window said it made is there, every session deleted (by the
// window or by a merge) is gone with its tombstone on disk, each earlier
// round is there whole, and merging the interrupted round again completes it.
TEST(MergePartsCrash, KillWhileMergingInPartsBesideASavingWindowLosesNothing) {
    constexpr int kKills = 3;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kPartsChildDirVariable), dir.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=MergePartsCrashChild.*")});
        ASSERT_TRUE(child.waitForStarted(30000));
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        qint64 secondStarted = -1;
        qint64 secondTook = -1;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                output += child.readAllStandardOutput();
                if (secondStarted < 0 && output.contains("merging 1\n")) {
                    secondStarted = clock.elapsed();
                }
                if (secondTook < 0 && output.contains("merging 2\n")) {
                    secondTook = clock.elapsed() - secondStarted;
                }
                return secondTook >= 0 || child.state() == QProcess::NotRunning;
            },
            std::chrono::minutes(3)));
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        // Somewhere inside round 2, or early in round 3.
        QThread::msleep(
            static_cast<unsigned long>(secondTook * (5 + QRandomGenerator::global()->bounded(110)) / 100));
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished(30000));
        output += child.readAllStandardOutput();
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

        int lastSaved = 0;
        int merging = -1;
        std::set<int> mergedOk;
        std::vector<std::string> deleted;
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("saved ")) {
                lastSaved = line.mid(6).toInt();
            } else if (line.startsWith("merging ")) {
                merging = line.mid(8).toInt();
            } else if (line.startsWith("merged ") && line.endsWith(" ok")) {
                mergedOk.insert(line.split(' ').at(1).toInt());
            } else if (line.startsWith("deleted ")) {
                deleted.push_back(line.mid(8).toStdString());
            } else if (line.startsWith("merged ") || line.startsWith("failed ")) {
                ADD_FAILURE() << line.toStdString();
            }
        }
        ASSERT_GE(merging, 2);

        synctest::Node node(dir.path());
        const QSettings onDisk(node.prefs().filePath(), QSettings::IniFormat);
        std::set<std::string> tombstones;
        for (const QString& id : onDisk.value(QLatin1String(PrefKey::deletedSessionIDs)).toStringList()) {
            tombstones.insert(id.toUpper().toStdString());
        }
        {
            SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READONLY,
                                testsupport::kStoreBusyMs);
            EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
            SQLite::Statement keys(db, "PRAGMA foreign_key_check");
            EXPECT_FALSE(keys.executeStep()) << "a foreign key does not hold";
            EXPECT_EQ(db.execAndGet(R"(SELECT count(*) FROM "PersistentStreamEvent" WHERE "session" IS NULL)")
                          .getInt64(),
                      0);
        }
        const auto held = node.session(synctest::uuid(kPartsHeld));
        ASSERT_TRUE(held);
        ASSERT_TRUE(held->title());
        EXPECT_GE(std::stoi(held->title()->substr(5)), lastSaved) << "a save the window made is lost";
        for (const std::string& id : deleted) {
            EXPECT_FALSE(node.session(QUuid::fromString(QString::fromStdString(id)))) << id;
            EXPECT_EQ(tombstones.count(id), 1u) << id;
        }
        // Rounds before the interrupted one: every session there, or gone
        // with its tombstone, each with all its events. A session the
        // interrupted round deletes may be stored still with part of its
        // events (they go in parts before its row), its tombstone on disk:
        // its deletion is under way, and the merge below ends it.
        for (int round = 0; round < merging; ++round) {
            EXPECT_EQ(mergedOk.count(round), 1u) << round;
            for (int i = 0; i < kPartsSessions; ++i) {
                const QUuid id = partsSession(round, i);
                const auto session = node.session(id);
                const bool tombstoned = tombstones.count(upperId(id)) == 1;
                const bool beingDeleted = round == merging - 2 && i < kPartsDeleted && tombstoned;
                if (!session) {
                    EXPECT_TRUE(tombstoned) << "round " << round << ", session " << i;
                } else if (!beingDeleted) {
                    EXPECT_EQ(session->events().size(), std::size_t(kPartsEvents)) << round << ", " << i;
                }
            }
        }
        // Merging the interrupted round again completes it.
        SnapshotExchange exchange(node.context(), node.prefs());
        const auto again = testsupport::runTask(exchange.mergeEncoded(
            std::make_shared<const std::string>(encodeSnapshot(partsRound(merging))), MergeOrder::client));
        ASSERT_TRUE(again.ok) << again.error;
        for (int i = 0; i < kPartsSessions; ++i) {
            const auto session = node.session(partsSession(merging, i));
            ASSERT_TRUE(session) << i;
            EXPECT_EQ(session->events().size(), std::size_t(kPartsEvents)) << i;
        }
        for (int i = 0; i < kPartsDeleted && merging >= 2; ++i) {
            EXPECT_FALSE(node.session(partsSession(merging - 2, i))) << i;
        }
    }
}

} // namespace

namespace {
const char* kLongDeleteChildDirVariable = "CORVENAL_LONG_DELETE_CHILD_DIR";
constexpr int kLongSessionEvents = 30000;
} // namespace

// The deleting process: stores a long session, then deletes it and dies the
// moment the first part of its events has landed.
TEST(LongDeleteCrashChild, DiesAfterTheFirstPart) {
    const QByteArray dir = qgetenv(kLongDeleteChildDirVariable);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of LongDeleteCrash";
    }
    ModelContainer container(QString::fromUtf8(dir) + QStringLiteral("/store"));
    Preferences prefs(QString::fromUtf8(dir) + QStringLiteral("/prefs.ini"));
    ModelContext& context = container.mainContext();
    auto session =
        AgentSession::create(synctest::uuid(1), synctest::at("2025-03-01T09:00:00Z"), std::nullopt, nullptr,
                             std::nullopt, std::nullopt, std::nullopt, true, std::string("long"),
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    context.insert(session);
    context.save();
    {
        SQLite::Database db(container.filePath(StoreConfiguration::synced).toStdString(), SQLite::OPEN_READWRITE,
                            testsupport::kStoreBusyMs);
        db.exec("BEGIN");
        SQLite::Statement insert(db, R"(INSERT INTO "PersistentStreamEvent" ("id", "timestamp", "session",
            "eventType") VALUES (lower(hex(randomblob(16))), 1764576000000, ?, 'message'))");
        for (int i = 0; i < kLongSessionEvents; ++i) {
            insert.bind(1, static_cast<std::int64_t>(session->rowId()));
            insert.exec();
            insert.reset();
        }
        db.exec("COMMIT");
    }
    session.reset();
    const auto watch = dieOnceAPartLands();
    testsupport::runTask(deleteSessionsRecordingTombstonesInBackground(context, prefs, {synctest::uuid(1)}));
    std::printf("survived\n");
}

// Killed half way through a long session's deletion: the session is still
// there with part of its events, its tombstone is on disk, and the next
// start deletes the rest.
TEST(LongDeleteCrash, KillHalfWayLeavesTheTombstoneAndTheNextStartEndsTheDeletion) {
    QTemporaryDir dir;
    runChildUntilKilled(dir, kLongDeleteChildDirVariable, QStringLiteral("LongDeleteCrashChild.*"));
    synctest::Node node(dir.path());
    const QString id = synctest::uuid(1).toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(node.prefs().textListInFile(QLatin1String(PrefKey::deletedSessionIDs)), QStringList{id});
    ASSERT_EQ(node.count("AgentSession"), 1);
    const std::int64_t left = node.count("PersistentStreamEvent");
    EXPECT_GT(left, 0);
    EXPECT_LT(left, kLongSessionEvents);
    const SessionsDeletion finished =
        testsupport::runTask(finishBegunDeletions(node.context(), node.prefs()));
    ASSERT_EQ(finished.error, "");
    EXPECT_EQ(finished.deleted, std::vector<QUuid>{synctest::uuid(1)});
    EXPECT_EQ(node.count("AgentSession"), 0);
    EXPECT_EQ(node.count("PersistentStreamEvent"), 0);
}

namespace {
const char* kCachedDeleteChildDirVariable = "CORVENAL_CACHED_DELETE_CHILD_DIR";
constexpr int kCachedSessionEvents = 30000;

std::int64_t cachedRows(synctest::Node& node, const char* table) {
    SQLite::Database db(node.container().filePath(StoreConfiguration::local).toStdString(), SQLite::OPEN_READONLY,
                        testsupport::kStoreBusyMs);
    return db.execAndGet(std::string("SELECT count(*) FROM \"") + table + "\"").getInt64();
}
} // namespace

// The deleting process: caches a long gateway session in the Local file,
// then deletes it and dies the moment the first part of its events landed.
TEST(CachedDeleteCrashChild, DiesAfterTheFirstPart) {
    const QByteArray dir = qgetenv(kCachedDeleteChildDirVariable);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of CachedDeleteCrash";
    }
    synctest::Node node(QString::fromUtf8(dir));
    node.context().insert(std::make_shared<GatewaySessionCache>("long", "agent", "ws", "active",
                                                                "2025-03-01T09:00:00Z", "2025-03-01T09:00:00Z",
                                                                std::nullopt));
    node.context().save();
    {
        SQLite::Database db(node.container().filePath(StoreConfiguration::local).toStdString(),
                            SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        SQLite::Statement fill(db, R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
            INSERT INTO "GatewayEventCache" ("id", "sessionId", "sequence", "eventTypeRaw", "runtimeKindRaw",
                "createdAt") SELECT printf('event %d', i), 'long', i, 'message', 'gateway', '2025-03-01T09:00:00Z'
            FROM n)");
        fill.bind(1, kCachedSessionEvents);
        fill.exec();
    }
    const auto watch = dieOnceAPartLands();
    testsupport::runTask(deleteCachedSessionsInParts(node.context(), node.prefs(), {"long"}));
    std::printf("survived\n");
}

// Killed half way through a cached session's deletion: the session is still
// cached with part of its events, and the next start deletes the rest (it
// would be listed again, with most of its events gone).
TEST(CachedDeleteCrash, KillHalfWayAndTheNextStartEndsTheDeletion) {
    QTemporaryDir dir;
    runChildUntilKilled(dir, kCachedDeleteChildDirVariable, QStringLiteral("CachedDeleteCrashChild.*"));
    if (HasFatalFailure()) {
        return;
    }
    synctest::Node node(dir.path());
    ASSERT_EQ(cachedRows(node, "GatewaySessionCache"), 1);
    const std::int64_t left = cachedRows(node, "GatewayEventCache");
    EXPECT_GT(left, 0);
    EXPECT_LT(left, kCachedSessionEvents);
    const CachedPartsOutcome finished =
        testsupport::runTask(finishBegunCachedDeletions(node.context(), node.prefs()));
    ASSERT_FALSE(finished.error) << *finished.error;
    EXPECT_EQ(cachedRows(node, "GatewaySessionCache"), 0);
    EXPECT_EQ(cachedRows(node, "GatewayEventCache"), 0);
    EXPECT_TRUE(node.prefs().textList(deletionrecord::key(DeletionFile::local)).isEmpty());
}
