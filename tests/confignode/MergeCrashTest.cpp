#include "SyncStoreFixture.h"
#include "support/TestSupport.h"

#include "confignode/SnapshotSync.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr int kBatchSessions = 2000;
constexpr int kEventsPerSession = 4;
const char* kChildDirVariable = "CORVENAL_MERGE_CHILD_DIR";
const char* kDeleteChildDirVariable = "CORVENAL_DELETE_CHILD_DIR";
const char* kTombstoneChildDirVariable = "CORVENAL_TOMBSTONE_CHILD_DIR";

DatabaseSnapshotDTO batch(int round) {
    DatabaseSnapshotDTO doc;
    doc.deletedSessionIDs.emplace();
    for (int i = 0; i < kBatchSessions; ++i) {
        SyncAgentSessionDTO s;
        s.id = QUuid::createUuid();
        s.createdAt = synctest::at("2025-03-01T09:00:00Z");
        s.title = "round " + std::to_string(round);
        doc.sessions.push_back(s);
        for (int e = 0; e < kEventsPerSession; ++e) {
            SyncPersistentStreamEventDTO ev;
            ev.id = QUuid::createUuid();
            ev.timestamp = s.createdAt;
            ev.sessionID = s.id;
            ev.eventType = "message";
            ev.content = std::string(200, 'x');
            doc.streamEvents.push_back(ev);
        }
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
    ASSERT_TRUE(child.waitForStarted(5000));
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
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    ModelContainer container(dir.path() + QStringLiteral("/store"));
    SQLite::Database db(container.filePath(StoreConfiguration::synced).toStdString(), SQLite::OPEN_READONLY);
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
    ASSERT_TRUE(child.waitForStarted(5000));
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
void runChildUntilKilled(const QTemporaryDir& dir, const char* variable, const QString& childTest) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + childTest});
    ASSERT_TRUE(child.waitForStarted(5000));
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

} // namespace
