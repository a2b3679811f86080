// "Delete Everything" killed the moment its deletion is saved: the
// tombstones are on disk all the same, so no peer brings a session back.
// Killed the moment its tombstones reach the preferences file: the record of
// the deletion begun is there with them, and the next start finishes it.

#include "SyncStoreFixture.h"

#include "confignode/SnapshotSync.h"
#include "settings/AgentDataDeletion.h"
#include "store/SessionDeletionRecord.h"
#include "store/StoreValue.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <set>

using namespace synctest;

namespace {

const char* kChildDirVariable = "CORVENAL_DELETE_EVERYTHING_CHILD_DIR";
constexpr int kSessions = 3;

TEST(DeleteEverythingCrashChild, DiesRightAfterTheDeletion) {
    const QByteArray dir = qgetenv(kChildDirVariable);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of DeleteEverythingCrash";
    }
    Node node(QString::fromUtf8(dir));
    const auto agent = node.addAgent(uuid(900));
    for (int i = 1; i <= kSessions; ++i) {
        node.addEvent(uuid(10 + i), node.addSession(uuid(i), "2025-03-01T09:00:00Z", std::nullopt, "doomed",
                                                    i == 1 ? agent : nullptr));
    }
    node.context().save();
    // The deletion is saved once its last part, the one that deletes the
    // agents, landed: a slow machine may end an earlier part after a session.
    QObject::connect(&node.context(), &ModelContext::didSave, [](const QStringList& names) {
        if (names.contains(QStringLiteral("PallexAgent"))) {
            std::raise(SIGKILL);
        }
    });
    testsupport::runTask(deleteAllAgentsAndSessions(node.context(), node.prefs()));
    std::printf("survived\n");
}

TEST(DeleteEverythingCrash, KillRightAfterTheDeletionKeepsEveryTombstone) {
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDirVariable), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DeleteEverythingCrashChild.*")});
    ASSERT_TRUE(child.waitForStarted(30000));
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    Node node(dir.path());
    ASSERT_EQ(node.count("AgentSession"), 0) << "the child died before its deletion was saved";
    QStringList expected;
    for (int i = 1; i <= kSessions; ++i) {
        expected.push_back(uuid(i).toString(QUuid::WithoutBraces).toUpper());
    }
    EXPECT_EQ(node.tombstones(), expected);

    // A peer that still holds the sessions pushes them: they stay deleted.
    DatabaseSnapshotDTO push;
    for (int i = 1; i <= kSessions; ++i) {
        SyncAgentSessionDTO s;
        s.id = uuid(i);
        s.createdAt = at("2025-03-01T09:00:00Z");
        s.updatedAt = at("2025-03-02T09:00:00Z");
        s.title = "from a peer";
        push.sessions.push_back(s);
    }
    const MergeSummary summary = mergeSnapshot(push, node.context(), node.prefs(), MergeOrder::client);
    EXPECT_EQ(summary.sessionsSkipped, kSessions);
    EXPECT_EQ(node.count("AgentSession"), 0);
}

const char* kRecordChildDirVariable = "CORVENAL_DELETE_EVERYTHING_RECORD_CHILD_DIR";
constexpr int kRecordSessions = 200;

QString upperText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Whether the INI text lists `id` under `key` (QSettings writes a list on
// one line, "key=a, b, c").
bool listsIn(const QByteArray& ini, const QString& key, const QString& id) {
    for (const QByteArray& line : ini.split('\n')) {
        if (line.startsWith(key.toLatin1() + '=')) {
            return line.contains(id.toLatin1());
        }
    }
    return false;
}

// A store file's sessions by id.
std::set<QUuid> storedSessions(Node& node) {
    SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
    SQLite::Statement q(db, R"(SELECT "id" FROM "AgentSession")");
    std::set<QUuid> out;
    while (q.executeStep()) {
        out.insert(storevalue::toUuid(q.getColumn(0).getString()));
    }
    return out;
}

// The deleting process, on a profile that has deleted before (its record of
// deletions begun is kept, empty): dies right after the first write of the
// preferences file that holds a tombstone of its sessions, before any later
// write, as a crash at that moment would.
TEST(DeleteEverythingRecordCrashChild, DiesOnceTheTombstonesAreInTheFile) {
    const QByteArray dir = qgetenv(kRecordChildDirVariable);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of DeleteEverythingRecordCrash";
    }
    Node node(QString::fromUtf8(dir));
    const auto agent = node.addAgent(uuid(9000));
    for (int i = 1; i <= kRecordSessions; ++i) {
        node.addEvent(uuid(5000 + i), node.addSession(uuid(i), "2025-03-01T09:00:00Z", std::nullopt, "doomed",
                                                      i % 2 == 0 ? agent : nullptr));
    }
    node.context().save();
    node.prefs().setTextList(deletionrecord::key(DeletionFile::synced), {});
    if (!node.prefs().flush()) {
        std::printf("the preferences could not be written\n");
        return;
    }
    Preferences::setWrittenHook([tombstone = upperText(uuid(1))](const QString& path) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) &&
            listsIn(file.readAll(), QLatin1String(PrefKey::deletedSessionIDs), tombstone)) {
            std::raise(SIGKILL);
        }
    });
    testsupport::runTask(deleteAllAgentsAndSessions(node.context(), node.prefs()));
    std::printf("survived\n");
}

// Killed right after the tombstones could reach the file: either nothing is
// tombstoned, or the record of the deletion begun names every tombstoned
// session with them, and the next start finishes the deletion. Tombstones
// alone would be read by peers, who delete their copies, while no start
// here ever deleted the sessions.
TEST(DeleteEverythingRecordCrash, AKillAsTheTombstonesReachTheFileLeavesTheRecordWithThem) {
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRecordChildDirVariable), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DeleteEverythingRecordCrashChild.*")});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    Node node(dir.path());
    {
        SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    }
    const QStringList tombstones = node.prefs().textListInFile(QLatin1String(PrefKey::deletedSessionIDs));
    const QStringList record = node.prefs().textListInFile(deletionrecord::key(DeletionFile::synced));
    const std::set<QUuid> before = storedSessions(node);
    int tombstonedAndStored = 0;
    for (const QUuid& id : before) {
        if (tombstones.contains(upperText(id))) {
            ++tombstonedAndStored;
            EXPECT_TRUE(record.contains(upperText(id))) << "tombstoned with no record: " << upperText(id).toStdString();
        }
    }
    // The child died once its tombstones were in the file, before any part.
    EXPECT_EQ(tombstonedAndStored, kRecordSessions);

    const SessionsDeletion finished = testsupport::runTask(finishBegunDeletions(node.context(), node.prefs()));
    ASSERT_EQ(finished.error, "");
    for (const QUuid& id : storedSessions(node)) {
        EXPECT_FALSE(tombstones.contains(upperText(id))) << "still stored and tombstoned: " << upperText(id).toStdString();
    }
    EXPECT_EQ(node.count("AgentSession"), static_cast<std::int64_t>(before.size()) - tombstonedAndStored);
}

} // namespace
