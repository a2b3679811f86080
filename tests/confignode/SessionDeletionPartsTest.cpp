// A long session's deletion, from every path that deletes sessions, goes in
// bounded parts off the window's thread: more than one write transaction,
// with the window's saves landing between them, its tombstone on disk first,
// and what a failure or a stop half way leaves finished at the next start.

#include "SyncStoreFixture.h"

#include "confignode/SnapshotSync.h"
#include "store/GatewayEventCache.h"
#include "store/GatewaySessionCache.h"
#include "store/ModelContainer.h"
#include "store/PartRunner.h"
#include "store/PersistentStreamEvent.h"
#include "store/SessionDeletionRecord.h"
#include "store/SessionPartDeletion.h"
#include "store/StoreSchema.h"
#include "store/StoreValue.h"
#include "support/PreferencesOutOfReach.h"
#include "support/TestSupport.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using synctest::Node;
using synctest::uuid;

namespace {

// Far more events than one part deletes.
constexpr int kLongSession = 10000;

// Writes `count` events of the session of row `sessionRow` straight into the
// file, as a merge of a long session would have.
void addEventRows(Node& node, std::int64_t sessionRow, const QUuid& sessionId, int count) {
    SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, R"(INSERT INTO "PersistentStreamEvent" ("id", "timestamp", "session", "sessionID",
        "eventType", "content") VALUES (lower(hex(randomblob(16))), 1764576000000, ?, ?, 'message', 'delta'))");
    for (int i = 0; i < count; ++i) {
        insert.bind(1, sessionRow);
        insert.bind(2, storevalue::uuidText(sessionId));
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

std::int64_t eventsOf(Node& node, std::int64_t sessionRow) {
    SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
    SQLite::Statement q(db, R"(SELECT count(*) FROM "PersistentStreamEvent" WHERE "session" = ?)");
    q.bind(1, sessionRow);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

bool tombstoneOnDisk(Node& node, const QUuid& id) {
    return node.prefs()
        .textListInFile(QLatin1String(PrefKey::deletedSessionIDs))
        .contains(id.toString(QUuid::WithoutBraces).toUpper());
}

// The window while a deletion runs: it saves a change of its own (the title
// of a record that stays) every 2 ms, and notes the saves that landed while
// the long session had lost some of its events but not all: between two of
// the deletion's transactions.
class WindowSaving {
public:
    WindowSaving(ModelContext& context, std::function<void(int)> change, std::function<std::int64_t()> eventsLeft,
                 std::int64_t total)
        : m_partsBefore(PartRunner::partsLanded()) {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &context, change, eventsLeft, total] {
            change(m_saves + 1);
            try {
                context.save();
                ++m_saves;
                const std::int64_t left = eventsLeft();
                if (left > 0 && left < total) {
                    ++m_between;
                }
            } catch (const std::exception& e) {
                m_errors.push_back(e.what());
            }
        });
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // The deletion's transactions that landed.
    int parts() const { return static_cast<int>(PartRunner::partsLanded() - m_partsBefore); }
    int saves() const { return m_saves; }
    int savesBetweenParts() const { return m_between; }
    const std::vector<std::string>& errors() const { return m_errors; }

private:
    QTimer m_timer;
    std::uint64_t m_partsBefore;
    int m_saves = 0;
    int m_between = 0;
    std::vector<std::string> m_errors;
};

std::optional<std::string> storedTitle(Node& node, const QUuid& id) {
    SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
    SQLite::Statement q(db, R"(SELECT "title" FROM "AgentSession" WHERE "id" = ?)");
    q.bind(1, storevalue::uuidText(id));
    if (!q.executeStep() || q.getColumn(0).isNull()) {
        return std::nullopt;
    }
    return q.getColumn(0).getString();
}

} // namespace

// Every path that deletes a stored session: the window's and a peer's
// deletion and the agent picker's clean-up (one function), an agent's
// removal with its sessions, and the next start's end of a deletion that
// stopped half way. A cached session (the Sessions list's) is below, and
// through its page's own delete in the session screens' tests.
TEST(SessionDeletionParts, EveryPathThatDeletesAStoredSessionGoesInPartsWhileTheWindowSaves) {
    enum class Path { sessionDelete, agentRemoval, nextStart };
    for (const Path path : {Path::sessionDelete, Path::agentRemoval, Path::nextStart}) {
        SCOPED_TRACE(static_cast<int>(path));
        Node node;
        auto agent = node.addAgent(uuid(50));
        auto keep = node.addSession(uuid(2), "2025-03-01T09:00:00Z");
        auto gone = node.addSession(uuid(1), "2025-03-01T10:00:00Z", std::nullopt, std::nullopt, agent);
        node.addEvent(uuid(21), keep);
        node.context().save();
        const std::int64_t row = gone->rowId();
        addEventRows(node, row, uuid(1), kLongSession);
        // The window holds the long session (an open console would).
        ASSERT_TRUE(node.session(uuid(1)));

        WindowSaving window(
            node.context(), [&](int n) { keep->setTitle("save " + std::to_string(n)); },
            [&] { return eventsOf(node, row); }, kLongSession);
        SessionsDeletion deletion;
        switch (path) {
        case Path::sessionDelete:
            deletion = testsupport::runTask(
                deleteSessionsRecordingTombstonesInBackground(node.context(), node.prefs(), {uuid(1)}));
            break;
        case Path::agentRemoval:
            deletion = testsupport::runTask(deleteAgentRecordingTombstones(node.context(), node.prefs(), agent));
            break;
        case Path::nextStart: {
            TombstoneList listed = TombstoneList::read(node.prefs());
            listed.keep(uuid(1));
            listed.write(node.prefs());
            ASSERT_TRUE(node.prefs().flush());
            deletion = testsupport::runTask(finishBegunDeletions(node.context(), node.prefs()));
            break;
        }
        }
        window.stop();
        ASSERT_EQ(deletion.error, "");
        EXPECT_EQ(deletion.deleted, std::vector<QUuid>{uuid(1)});
        EXPECT_GE(window.parts(), 2) << "one transaction for the whole session";
        EXPECT_TRUE(window.errors().empty()) << window.errors().front();
        EXPECT_GT(window.savesBetweenParts(), 0) << "no save of the window landed between two parts";
        EXPECT_EQ(storedTitle(node, uuid(2)), "save " + std::to_string(window.saves()));
        EXPECT_EQ(eventsOf(node, row), 0);
        EXPECT_EQ(node.count("AgentSession"), 1);
        EXPECT_EQ(node.count("PersistentStreamEvent"), 1);
        EXPECT_EQ(node.count("PallexAgent"), path == Path::agentRemoval ? 0 : 1);
        EXPECT_TRUE(tombstoneOnDisk(node, uuid(1)));
        // The record the window held ended deleted.
        EXPECT_FALSE(node.session(uuid(1)));
    }
}

// A part that fails ends the deletion: the session it stopped in keeps its
// tombstone on disk (only part of its events went), a session no part
// reached loses its tombstone, and that is in the file before the answer;
// the next start deletes what is left of the first.
TEST(SessionDeletionParts, AFailedPartKeepsTheBegunSessionsTombstoneAndTheNextStartEndsIt) {
    Node node;
    auto begun = node.addSession(uuid(1), "2025-03-01T09:00:00Z");
    auto untouched = node.addSession(uuid(2), "2025-03-01T10:00:00Z");
    node.context().save();
    addEventRows(node, begun->rowId(), uuid(1), kLongSession);
    addEventRows(node, untouched->rowId(), uuid(2), 10);
    // The first part (4,096 at most) lands, the second fails whole.
    node.refuseEventDeletesPast(5000);
    const SessionsDeletion deletion = testsupport::runTask(
        deleteSessionsRecordingTombstonesInBackground(node.context(), node.prefs(), {uuid(1), uuid(2)}));
    EXPECT_NE(deletion.error.find("refused by the test"), std::string::npos) << deletion.error;
    EXPECT_NE(deletion.error.find("goes at the next start"), std::string::npos) << deletion.error;
    EXPECT_TRUE(deletion.deleted.empty());
    const std::int64_t left = eventsOf(node, begun->rowId());
    EXPECT_GT(left, 0);
    EXPECT_LT(left, kLongSession);
    EXPECT_EQ(eventsOf(node, untouched->rowId()), 10);
    EXPECT_TRUE(tombstoneOnDisk(node, uuid(1)));
    EXPECT_FALSE(tombstoneOnDisk(node, uuid(2)));
    EXPECT_FALSE(TombstoneList::read(node.prefs()).contains(uuid(2)));
    const QString recordKey = deletionrecord::key(DeletionFile::synced);
    EXPECT_EQ(node.prefs().textListInFile(recordKey), deletionrecord::texts({uuid(1)}));

    // Deleted again with the other session, and the first part fails whole:
    // the session the first deletion stopped in stays recorded as begun.
    {
        SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        db.exec(R"(UPDATE "deletedCount" SET "n" = 5000)");
    }
    const SessionsDeletion again = testsupport::runTask(
        deleteSessionsRecordingTombstonesInBackground(node.context(), node.prefs(), {uuid(1), uuid(2)}));
    EXPECT_NE(again.error.find("refused by the test"), std::string::npos) << again.error;
    EXPECT_EQ(eventsOf(node, begun->rowId()), left);
    EXPECT_EQ(node.prefs().textListInFile(recordKey), deletionrecord::texts({uuid(1)}));
    EXPECT_TRUE(tombstoneOnDisk(node, uuid(1)));
    EXPECT_FALSE(tombstoneOnDisk(node, uuid(2)));

    {
        SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        db.exec(R"(DROP TRIGGER "refuses")");
    }
    // The next start, over the files as they are.
    node.reopen();
    const SessionsDeletion finished = testsupport::runTask(finishBegunDeletions(node.context(), node.prefs()));
    ASSERT_EQ(finished.error, "");
    EXPECT_EQ(finished.deleted, std::vector<QUuid>{uuid(1)});
    EXPECT_EQ(node.count("AgentSession"), 1);
    EXPECT_TRUE(node.session(uuid(2)));
    EXPECT_EQ(node.count("PersistentStreamEvent"), 10);
}

// A start whose store runs in memory (its files could not be opened) finds
// none of the sessions whose deletion stopped half way: it leaves their
// record as it is, in both files, for the next start on the files to end.
TEST(SessionDeletionParts, AStartInMemoryLeavesTheDeletionsBegunToAStartOnTheFiles) {
    QTemporaryDir dir;
    const QString syncedId = QString::fromStdString(storevalue::uuidText(uuid(1))).toUpper();
    {
        Node node(dir.path());
        auto begun = node.addSession(uuid(1), "2025-03-01T09:00:00Z");
        node.context().save();
        addEventRows(node, begun->rowId(), uuid(1), 10);
        SQLite::Database db(node.container().filePath(StoreConfiguration::local).toStdString(),
                            SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        db.exec(R"(INSERT INTO "GatewaySessionCache" ("id", "agentId", "workspaceId", "status", "createdAt",
            "updatedAt") VALUES ('long', 'agent', 'workspace', 'idle', '2025-03-01T09:00:00Z',
            '2025-03-01T09:00:00Z'))");
        db.exec(R"(INSERT INTO "GatewayEventCache" ("id", "sessionId", "sequence", "eventTypeRaw", "runtimeKindRaw",
            "createdAt") VALUES ('event 1', 'long', 1, 'message', 'gateway', '2025-03-01T09:00:00Z'))");
        node.prefs().setTextList(deletionrecord::key(DeletionFile::synced), {syncedId});
        node.prefs().setTextList(deletionrecord::key(DeletionFile::local), {QStringLiteral("long")});
        ASSERT_TRUE(node.prefs().flush());
    }
    {
        // A schema step that fails on the files (a table they already have)
        // and not on a store in memory: the start falls back to memory.
        StoreSchema schema = standardStoreSchema();
        for (const StoreConfiguration configuration : {StoreConfiguration::synced, StoreConfiguration::local}) {
            const QString file = QDir(dir.filePath(QStringLiteral("store"))).filePath(ModelContainer::fileName(configuration));
            SQLite::Database(file.toStdString(), SQLite::OPEN_READWRITE).exec("CREATE TABLE \"Clash\" (x)");
            schema.add(configuration, 900, "clash", {"CREATE TABLE \"Clash\" (x)"});
        }
        ModelContainer inMemory(dir.filePath(QStringLiteral("store")), schema);
        ASSERT_TRUE(inMemory.runsInMemory(StoreConfiguration::synced));
        ASSERT_TRUE(inMemory.runsInMemory(StoreConfiguration::local));
        Preferences prefs(dir.filePath(QStringLiteral("prefs.ini")));
        EXPECT_EQ(testsupport::runTask(finishBegunDeletions(inMemory.mainContext(), prefs)).error, "");
        EXPECT_FALSE(testsupport::runTask(finishBegunCachedDeletions(inMemory.mainContext(), prefs)).error);
        ASSERT_TRUE(prefs.flush());
        EXPECT_EQ(prefs.textListInFile(deletionrecord::key(DeletionFile::synced)), QStringList{syncedId});
        EXPECT_EQ(prefs.textListInFile(deletionrecord::key(DeletionFile::local)), QStringList{QStringLiteral("long")});
        for (const StoreConfiguration configuration : {StoreConfiguration::synced, StoreConfiguration::local}) {
            const QString file = QDir(dir.filePath(QStringLiteral("store"))).filePath(ModelContainer::fileName(configuration));
            SQLite::Database(file.toStdString(), SQLite::OPEN_READWRITE).exec("DROP TABLE \"Clash\"");
        }
    }
    Node node(dir.path()); // the files open again
    EXPECT_EQ(testsupport::runTask(finishBegunDeletions(node.context(), node.prefs())).deleted,
              std::vector<QUuid>{uuid(1)});
    EXPECT_FALSE(testsupport::runTask(finishBegunCachedDeletions(node.context(), node.prefs())).error);
    EXPECT_EQ(node.count("AgentSession"), 0);
    EXPECT_EQ(node.count("PersistentStreamEvent"), 0);
    SQLite::Database local(node.container().filePath(StoreConfiguration::local).toStdString(), SQLite::OPEN_READONLY,
                           testsupport::kStoreBusyMs);
    EXPECT_EQ(local.execAndGet(R"(SELECT count(*) FROM "GatewaySessionCache")").getInt64(), 0);
    EXPECT_TRUE(node.prefs().textList(deletionrecord::key(DeletionFile::synced)).isEmpty());
    EXPECT_TRUE(node.prefs().textList(deletionrecord::key(DeletionFile::local)).isEmpty());
}

// A part over many short sessions ends at its time bound after the session
// it is in, not only inside a long one: with a clock that moves a
// millisecond each time it is read and a bound of five, a part with rows to
// spare stops after a few of forty sessions, each whole.
TEST(SessionDeletionParts, APartOfManyShortSessionsEndsAtItsTimeBound) {
    Node node;
    std::vector<StoredSessionRow> sessions;
    for (int n = 1; n <= 40; ++n) {
        auto session = node.addSession(uuid(n), "2025-03-01T09:00:00Z");
        node.addEvent(uuid(1000 + n), session);
    }
    node.context().save();
    for (int n = 1; n <= 40; ++n) {
        sessions.push_back({node.session(uuid(n))->rowId(), uuid(n)});
    }
    auto clock = std::chrono::steady_clock::now();
    SessionPartBounds bounds;
    bounds.time = std::chrono::milliseconds(5);
    bounds.now = [&clock] { return clock += std::chrono::milliseconds(1); };
    SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
    SQLite::Transaction transaction(db);
    SessionPartDone done;
    ModelContext::SavedRows saved;
    deleteSessionsPart(db, sessions, 0, bounds.rows, bounds, {}, done, saved);
    EXPECT_TRUE(done.ended);
    EXPECT_GE(done.passed, 1u);
    EXPECT_LT(done.passed, 10u) << "the part went on past its time";
    EXPECT_EQ(done.deleted.size(), done.passed);
    EXPECT_FALSE(done.begun);
}

// The next start ends exactly the deletions begun and not ended: one whose
// record is in the file and that no deletion running now holds. A session
// with only a tombstone (a deletion reported as failed, whose record went),
// one a deletion of this process runs for, and one taken back since the file
// was written stay whole; a failed deletion's record is out of the file
// before its failure is answered.
TEST(SessionDeletionParts, TheNextStartEndsOnlyDeletionsBegunAndNotReportedFailed) {
    enum class Left { begun, tombstoneOnly, runningNow, takenBackSince, reportedFailed };
    const QString recordKey = deletionrecord::key(DeletionFile::synced);
    for (const Left left :
         {Left::begun, Left::tombstoneOnly, Left::runningNow, Left::takenBackSince, Left::reportedFailed}) {
        SCOPED_TRACE(static_cast<int>(left));
        Node node;
        auto session = node.addSession(uuid(1), "2025-03-01T09:00:00Z");
        node.context().save();
        const std::int64_t row = session->rowId();
        addEventRows(node, row, uuid(1), 100);
        const QString id = uuid(1).toString(QUuid::WithoutBraces).toUpper();
        TombstoneList listed = TombstoneList::read(node.prefs());
        listed.keep(uuid(1));
        listed.write(node.prefs());
        // An earlier start's record: kept, and naming the session unless
        // only its tombstone is left.
        node.prefs().setTextList(recordKey, left == Left::tombstoneOnly ? QStringList() : QStringList{id});
        if (left == Left::reportedFailed) {
            node.prefs().setTextList(recordKey, {});
            node.prefs().remove(QLatin1String(PrefKey::deletedSessionIDs));
            ASSERT_TRUE(node.prefs().flush());
            SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
            db.exec(R"(CREATE TRIGGER "refuses" BEFORE DELETE ON "PersistentStreamEvent"
                BEGIN SELECT RAISE(ABORT, 'refused by the test'); END)");
        }
        ASSERT_TRUE(node.prefs().flush());
        RunningDeletionGuard running(DeletionFile::synced);
        if (left == Left::runningNow) {
            running.enter({id});
        } else if (left == Left::takenBackSince) {
            node.prefs().setTextList(recordKey, {});
        } else if (left == Left::reportedFailed) {
            const SessionsDeletion failed = testsupport::runTask(
                deleteSessionsRecordingTombstonesInBackground(node.context(), node.prefs(), {uuid(1)}));
            EXPECT_NE(failed.error.find("refused by the test"), std::string::npos) << failed.error;
            // Out of the file before the answer.
            EXPECT_FALSE(node.prefs().textListInFile(recordKey).contains(id));
            EXPECT_FALSE(tombstoneOnDisk(node, uuid(1)));
            SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
            db.exec(R"(DROP TRIGGER "refuses")");
        }
        if (left != Left::runningNow && left != Left::takenBackSince) {
            node.reopen(); // the next start, over the files as they are
        }
        const SessionsDeletion finished = testsupport::runTask(finishBegunDeletions(node.context(), node.prefs()));
        ASSERT_EQ(finished.error, "");
        if (left == Left::begun) {
            EXPECT_EQ(finished.deleted, std::vector<QUuid>{uuid(1)});
            EXPECT_EQ(node.count("AgentSession"), 0);
            EXPECT_EQ(node.count("PersistentStreamEvent"), 0);
            EXPECT_FALSE(node.prefs().textList(recordKey).contains(id)) << "ended, yet still recorded";
        } else {
            EXPECT_TRUE(finished.deleted.empty());
            EXPECT_EQ(eventsOf(node, row), 100);
        }
    }
}

// A cached gateway session (the Sessions list) goes the same way in the
// Local file: its events in parts, its row last, the window's saves of that
// file landing between the parts.
TEST(SessionDeletionParts, ACachedSessionGoesInPartsWhileTheWindowSavesTheCache) {
    Node node;
    ModelContext& context = node.context();
    auto keep = std::make_shared<GatewaySessionCache>("keep", "agent", "ws", "active", "2025-03-01T09:00:00Z",
                                                      "2025-03-01T09:00:00Z", std::nullopt);
    auto gone = std::make_shared<GatewaySessionCache>("gone", "agent", "ws", "active", "2025-03-01T09:00:00Z",
                                                      "2025-03-01T09:00:00Z", std::nullopt);
    context.insert(keep);
    context.insert(gone);
    context.save();
    const QString localFile = node.container().filePath(StoreConfiguration::local);
    const auto cachedEvents = [&](const char* sessionId) {
        SQLite::Database db(localFile.toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        SQLite::Statement q(db, R"(SELECT count(*) FROM "GatewayEventCache" WHERE "sessionId" = ?)");
        q.bind(1, sessionId);
        q.executeStep();
        return q.getColumn(0).getInt64();
    };
    {
        SQLite::Database db(localFile.toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        SQLite::Transaction transaction(db);
        const EntityDescription& entity = GatewayEventCache::entityDescription();
        std::string sql = "INSERT INTO \"GatewayEventCache\" (";
        std::string marks;
        for (std::size_t i = 0; i < entity.columns.size(); ++i) {
            sql += (i ? ", \"" : "\"") + entity.columns[i] + "\"";
            marks += i ? ", ?" : "?";
        }
        SQLite::Statement insert(db, sql + ") VALUES (" + marks + ")");
        for (int i = 0; i < kLongSession; ++i) {
            GatewayEvent event;
            event.sessionId = "gone";
            event.sequence = i + 1;
            event.createdAt = "2025-03-01T09:00:00Z";
            const std::vector<StoreValue> values = GatewayEventCache::storedValuesOf(event);
            for (std::size_t c = 0; c < values.size(); ++c) {
                std::visit(
                    [&](const auto& v) {
                        using V = std::decay_t<decltype(v)>;
                        if constexpr (std::is_same_v<V, std::monostate>) {
                            insert.bind(static_cast<int>(c + 1));
                        } else {
                            insert.bind(static_cast<int>(c + 1), v);
                        }
                    },
                    values[c]);
            }
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }
    WindowSaving window(
        context, [&](int n) { keep->setTitle("save " + std::to_string(n)); },
        [&] { return cachedEvents("gone"); }, kLongSession);
    const CachedPartsOutcome outcome = testsupport::runTask(deleteCachedSessionsInParts(context, node.prefs(), {"gone"}));
    window.stop();
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_GE(window.parts(), 2);
    EXPECT_TRUE(window.errors().empty()) << window.errors().front();
    EXPECT_GT(window.savesBetweenParts(), 0) << "no save of the window landed between two parts";
    EXPECT_EQ(cachedEvents("gone"), 0);
    EXPECT_EQ(context.fetchCount<GatewaySessionCache>(), 1);
    EXPECT_TRUE(gone->isDeleted());
    const auto kept = context.fetch<GatewaySessionCache>();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front()->title(), std::optional<std::string>("save " + std::to_string(window.saves())));
}

namespace {

// Calls `listed` each time a listing of a deletion adds tombstones to the
// preferences (as it sets them, before they are flushed), while `receiver`
// lives.
void onEachListing(Preferences& prefs, QObject& receiver, std::function<void()> listed) {
    auto before = std::make_shared<QStringList>(prefs.textList(QLatin1String(PrefKey::deletedSessionIDs)));
    QObject::connect(&prefs, &Preferences::changed, &receiver,
                     [&prefs, before, listed = std::move(listed)](const QString& key) {
                         if (key != QLatin1String(PrefKey::deletedSessionIDs)) {
                             return;
                         }
                         const QStringList now = prefs.textList(key);
                         const bool added = now.size() > before->size();
                         *before = now;
                         if (added) {
                             listed();
                         }
                     });
}

// A session of `id` joins the agent of row `agentRow`, written from another
// connection as a merge's part would link it.
void joinAgent(Node& node, const QUuid& id, std::int64_t agentRow) {
    SQLite::Database other(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
    SQLite::Statement insert(other, R"(INSERT INTO "AgentSession" ("id", "createdAt", "agent", "isOpen")
        VALUES (?, 1764576000000, ?, 1))");
    insert.bind(1, storevalue::uuidText(id));
    insert.bind(2, agentRow);
    insert.exec();
}

} // namespace

// An agent's removal lists the sessions that join the agent meanwhile (a
// merge links them) and writes their tombstones before it goes on, up to
// kAgentDeletionListings listings: one more join than that ends it with an
// error and the agent stays; exactly that many still go through.
TEST(SessionDeletionParts, AnAgentsRemovalListsJoiningSessionsUpToItsBound) {
    for (const int joins : {kAgentDeletionListings - 1, kAgentDeletionListings}) {
        SCOPED_TRACE(joins);
        Node node;
        auto agent = node.addAgent(uuid(50));
        auto first = node.addSession(uuid(1), "2025-03-01T09:00:00Z", std::nullopt, std::nullopt, agent);
        node.context().save();
        addEventRows(node, first->rowId(), uuid(1), 10);
        const std::int64_t agentRow = agent->rowId();
        // Each listing that adds tombstones makes one more session join, as a
        // merge's part would, until `joins` have joined.
        int listings = 0;
        int joined = 0;
        QObject receiver;
        onEachListing(node.prefs(), receiver, [&] {
            ++listings;
            if (joined < joins) {
                ++joined;
                joinAgent(node, uuid(100 + joined), agentRow);
            }
        });
        const SessionsDeletion deletion =
            testsupport::runTask(deleteAgentRecordingTombstones(node.context(), node.prefs(), agent));
        if (joins < kAgentDeletionListings) {
            ASSERT_EQ(deletion.error, "");
            EXPECT_EQ(listings, joins + 1);
            EXPECT_EQ(node.count("PallexAgent"), 0);
            EXPECT_EQ(node.count("AgentSession"), 0);
            EXPECT_EQ(deletion.deleted.size(), static_cast<std::size_t>(joins + 1));
        } else {
            EXPECT_NE(deletion.error.find("The agent kept gaining sessions while it was deleted"), std::string::npos)
                << deletion.error;
            EXPECT_EQ(listings, kAgentDeletionListings);
            EXPECT_EQ(node.count("PallexAgent"), 1);
            // Every session deleted so far has its tombstone on disk; the one
            // that joined last is stored and has none.
            EXPECT_EQ(node.count("AgentSession"), 1);
            EXPECT_FALSE(tombstoneOnDisk(node, uuid(100 + joins)));
            for (const QUuid& id : deletion.deleted) {
                EXPECT_TRUE(tombstoneOnDisk(node, id));
            }
        }
    }
}

// An agent's removal whose first listing's sessions went and whose later
// listing's tombstones could not be written says how many it deleted, never
// that it deleted nothing: those sessions keep their tombstones on disk, the
// one that joined meanwhile stays stored without one, and so does the agent.
TEST(SessionDeletionParts, AnAgentsRemovalFailingAtALaterListingSaysWhatItDeleted) {
    Node node;
    auto agent = node.addAgent(uuid(50));
    node.addSession(uuid(1), "2025-03-01T09:00:00Z", std::nullopt, std::nullopt, agent);
    node.addSession(uuid(2), "2025-03-01T09:00:00Z", std::nullopt, std::nullopt, agent);
    node.context().save();
    const std::int64_t agentRow = agent->rowId();
    // The first listing's tombstones make a session join, as a merge's part
    // would; the file is out of reach once the second listing is set, before
    // it is flushed.
    int listings = 0;
    std::optional<testsupport::PreferencesOutOfReach> outOfReach;
    QObject receiver;
    onEachListing(node.prefs(), receiver, [&] {
        if (++listings == 1) {
            joinAgent(node, uuid(3), agentRow);
        } else if (listings == 2) {
            outOfReach.emplace(node.prefs().filePath());
        }
    });
    const SessionsDeletion deletion =
        testsupport::runTask(deleteAgentRecordingTombstones(node.context(), node.prefs(), agent));
    ASSERT_EQ(listings, 2);
    ASSERT_TRUE(outOfReach && outOfReach->ok());
    EXPECT_EQ(deletion.error, "The tombstones of deleted sessions could not be written to the preferences file; "
                              "2 of its sessions were deleted, the agent was not");
    EXPECT_EQ(deletion.error.find("nothing was deleted"), std::string::npos) << deletion.error;
    std::vector<QUuid> deleted = deletion.deleted;
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<QUuid>{uuid(1), uuid(2)}));
    EXPECT_EQ(node.count("PallexAgent"), 1);
    {
        SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        SQLite::Statement left(db, R"(SELECT "id" FROM "AgentSession")");
        ASSERT_TRUE(left.executeStep());
        EXPECT_EQ(storevalue::toUuid(left.getColumn(0).getString()), uuid(3));
        EXPECT_FALSE(left.executeStep());
    }

    // The file as the failure left it, then as the next write leaves it.
    outOfReach->restore();
    for (const QUuid& id : {uuid(1), uuid(2)}) {
        EXPECT_TRUE(tombstoneOnDisk(node, id)) << id.toString().toStdString();
    }
    EXPECT_FALSE(tombstoneOnDisk(node, uuid(3)));
    ASSERT_TRUE(node.prefs().flush());
    for (const QUuid& id : {uuid(1), uuid(2)}) {
        EXPECT_TRUE(tombstoneOnDisk(node, id)) << id.toString().toStdString();
    }
    EXPECT_FALSE(tombstoneOnDisk(node, uuid(3)));
}

namespace {

// The virtual machine steps of every statement that finished on a connection
// opened while counting: the work SQLite did, whatever the machine's speed.
std::atomic<std::int64_t> g_vmSteps{0};

int countSteps(unsigned, void*, void* statement, void*) {
    g_vmSteps += sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_VM_STEP, 1);
    return 0;
}

int traceSteps(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &countSteps, nullptr);
    return SQLITE_OK;
}

// The steps that deleting one session of `events` events takes.
std::int64_t stepsToDelete(int events) {
    Node node;
    auto gone = node.addSession(uuid(1), "2025-03-01T10:00:00Z");
    node.context().save();
    addEventRows(node, gone->rowId(), uuid(1), events);
    g_vmSteps = 0;
    const SessionsDeletion deletion =
        testsupport::runTask(deleteSessionsRecordingTombstonesInBackground(node.context(), node.prefs(), {uuid(1)}));
    EXPECT_EQ(deletion.error, "");
    EXPECT_EQ(eventsOf(node, gone->rowId()), 0);
    return g_vmSteps.load();
}

} // namespace

// Removing a session's events takes work in proportion to their number: four
// times the events, about four times the steps (a batch that scanned what
// earlier batches passed, or the whole table, would take sixteen).
TEST(SessionDeletionParts, ASessionsEventsGoWithWorkInProportionToTheirNumber) {
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(&traceSteps)), SQLITE_OK);
    const std::int64_t few = stepsToDelete(kLongSession / 4);
    const std::int64_t many = stepsToDelete(kLongSession);
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&traceSteps));
    ASSERT_GT(few, 0);
    EXPECT_LT(double(many) / double(few), 6.0) << few << " steps for " << kLongSession / 4 << " events, " << many
                                               << " for " << kLongSession;
}

// Once a save of the window waits for the writer lock, a part ends at the
// batch it is in and lands before it: the saves go in between parts and no
// part is written again, though its bounds here would take the whole
// session in one part and the grace would never have it give way.
TEST(SessionDeletionParts, APartEndsAtItsBatchOnceASaveWaitsAndLandsFirst) {
    Node node;
    auto keep = node.addSession(uuid(2), "2025-03-01T09:00:00Z");
    auto gone = node.addSession(uuid(1), "2025-03-01T10:00:00Z");
    node.context().save();
    const std::int64_t row = gone->rowId();
    addEventRows(node, row, uuid(1), kLongSession);

    WindowSaving window(
        node.context(), [&](int n) { keep->setTitle("save " + std::to_string(n)); },
        [&] { return eventsOf(node, row); }, kLongSession);
    PartBounds partBounds;
    partBounds.grace = std::chrono::minutes(10);
    SessionPartBounds bounds;
    bounds.rows = 2 * kLongSession;
    bounds.time = std::chrono::minutes(10);
    const SessionPartsOutcome outcome = testsupport::runTask(
        deleteStoredSessionsInParts(node.context(), {{row, uuid(1)}}, partBounds, bounds));
    window.stop();
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(outcome.deleted, std::vector<QUuid>{uuid(1)});
    EXPECT_EQ(outcome.redone, 0);
    EXPECT_GE(outcome.parts, 2) << "the part went on while a save waited";
    EXPECT_GT(window.savesBetweenParts(), 0);
    EXPECT_TRUE(window.errors().empty()) << window.errors().front();
    EXPECT_EQ(eventsOf(node, row), 0);
    EXPECT_EQ(storedTitle(node, uuid(2)), "save " + std::to_string(window.saves()));
}

namespace {

// The deletion of the session of row `row` (uuid(1)) in parts of `rows`
// events, with no time bound, begun at once: the parts landed since, and its
// outcome once it ended.
class PartsRunning {
public:
    PartsRunning(Node& node, std::int64_t row, int rows) : m_before(PartRunner::partsLanded()) {
        SessionPartBounds bounds;
        bounds.rows = rows;
        bounds.time = std::chrono::minutes(10);
        m_task.emplace([](ModelContext& context, std::int64_t row, SessionPartBounds bounds,
                          std::optional<SessionPartsOutcome>& out) -> QCoro::Task<void> {
            out = co_await deleteStoredSessionsInParts(context, {{row, uuid(1)}}, {}, bounds);
        }(node.context(), row, bounds, m_outcome));
    }
    std::uint64_t landed() const { return PartRunner::partsLanded() - m_before; }
    // Waits for the end (the caller's thread runs its events meanwhile).
    const SessionPartsOutcome& outcome() {
        EXPECT_TRUE(testsupport::waitUntil([&] { return m_outcome.has_value(); }, std::chrono::minutes(2)));
        if (!m_outcome) {
            m_outcome = SessionPartsOutcome{};
            m_outcome->error = "the deletion did not end";
        }
        return *m_outcome;
    }

private:
    std::uint64_t m_before;
    std::optional<SessionPartsOutcome> m_outcome;
    std::optional<QCoro::Task<void>> m_task;
};

} // namespace

// The parts follow one another on the pool: they do not wait for the
// window's thread between them, which here stays busy without returning to
// its event loop until several parts landed. The window's context then takes
// in every part's rows, in order, before the deletion reports its end.
TEST(SessionDeletionParts, PartsFollowOneAnotherWhileTheWindowsThreadIsBusy) {
    Node node;
    auto gone = node.addSession(uuid(1), "2025-03-01T10:00:00Z");
    node.context().save();
    const std::int64_t row = gone->rowId();
    addEventRows(node, row, uuid(1), kLongSession);
    std::int64_t eventsHeard = 0;
    QObject::connect(&node.context(), &ModelContext::didSaveRows, [&](const ModelContext::SavedRows& rows) {
        const auto events = rows.deleted.find(PersistentStreamEvent::entityDescription().name);
        if (events != rows.deleted.end()) {
            eventsHeard += static_cast<std::int64_t>(events->second.size());
        }
    });
    PartsRunning deletion(node, row, 256);
    const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (deletion.landed() < 3 && std::chrono::steady_clock::now() < busyUntil) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(deletion.landed(), 3u) << "a part waited for the window's thread";
    EXPECT_EQ(eventsHeard, 0) << "the window heard of a part while it was busy";

    const SessionPartsOutcome& outcome = deletion.outcome();
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(outcome.deleted, std::vector<QUuid>{uuid(1)});
    EXPECT_GE(outcome.parts, 3);
    EXPECT_EQ(eventsOf(node, row), 0);
    EXPECT_EQ(eventsHeard, kLongSession);
}

// A part of other work (a merge's, say) that waits for the writer lock while
// a deletion's parts follow one another takes it after the part that holds
// it, not after the whole run of them: SQLite's own waits look again a
// millisecond apart at best, and the parts let the lock go for less.
TEST(SessionDeletionParts, APartOfOtherWorkWaitingForTheLockGoesBeforeTheNextPart) {
    Node node;
    auto other = node.addSession(uuid(2), "2025-03-01T09:00:00Z");
    auto gone = node.addSession(uuid(1), "2025-03-01T10:00:00Z");
    node.context().save();
    const std::int64_t row = gone->rowId();
    const std::int64_t otherRow = other->rowId();
    addEventRows(node, row, uuid(1), kLongSession);
    PartsRunning deletion(node, row, 512);
    const std::uint64_t before = PartRunner::partsLanded() - deletion.landed();
    ASSERT_TRUE(testsupport::waitUntil([&] { return deletion.landed() >= 3; }, std::chrono::minutes(1)));

    PartRunner runner(node.context(), {&AgentSession::entityDescription()});
    const auto waitFrom = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto tookItAt = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::optional<bool> written;
    auto writing = [](PartRunner& runner, std::int64_t row, std::shared_ptr<std::atomic<std::uint64_t>> from,
                      std::shared_ptr<std::atomic<std::uint64_t>> at, std::optional<bool>& out) -> QCoro::Task<void> {
        co_await runner.run([=](const PartRunner::Tries&) -> QCoro::Task<PartRunner::Write> {
            from->store(PartRunner::partsLanded());
            co_return [=](ModelContext& part, ModelContext::SavedRows&) {
                at->store(PartRunner::partsLanded());
                SQLite::Statement title(part.connection(), R"(UPDATE "AgentSession" SET "title" = 'kept' WHERE "pk" = ?)");
                title.bind(1, row);
                title.exec();
            };
        });
        out = true;
    }(runner, otherRow, waitFrom, tookItAt, written);
    ASSERT_TRUE(testsupport::waitUntil([&] { return written.has_value(); }, std::chrono::minutes(1)));
    const SessionPartsOutcome& outcome = deletion.outcome();
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_GT(outcome.parts, 10);
    EXPECT_LE(tookItAt->load() - waitFrom->load(), 5u) << "the part waited behind a run of the deletion's parts";
    EXPECT_LT(tookItAt->load(), before + outcome.parts) << "the part waited for the whole deletion";
    EXPECT_EQ(storedTitle(node, uuid(2)), "kept");
    EXPECT_EQ(eventsOf(node, row), 0);
}

namespace {

// A small disk under a store: its room is the size given less the blocks
// the files of the store's folder take, as the parts read it through
// ModelContainer's seam.
class SmallDisk {
public:
    SmallDisk(const QString& folder, std::int64_t spare) {
        s_folder = folder;
        s_size = used() + spare;
        s_lowest = spare;
        ModelContainer::setDiskRoomForTesting(&SmallDisk::room);
        m_watch = std::thread([this] {
            while (!m_stop.load()) {
                s_lowest = std::min<std::int64_t>(s_lowest, room({}));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~SmallDisk() {
        m_stop = true;
        m_watch.join();
        ModelContainer::setDiskRoomForTesting(nullptr);
    }
    // The least room the disk had while watched.
    static std::int64_t lowest() { return std::min<std::int64_t>(s_lowest, room({})); }

private:
    static std::int64_t used() {
        std::int64_t bytes = 0;
        for (const QFileInfo& file : QDir(s_folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            struct stat seen {};
            if (::stat(QFile::encodeName(file.filePath()).constData(), &seen) == 0) {
                bytes += std::int64_t(seen.st_blocks) * 512;
            }
        }
        return bytes;
    }
    static std::int64_t room(const QString&) { return s_size - used(); }

    static inline QString s_folder;
    static inline std::atomic<std::int64_t> s_size{0};
    static inline std::atomic<std::int64_t> s_lowest{0};
    std::atomic<bool> m_stop{false};
    std::thread m_watch;
};

} // namespace

// A long session's deletion on a nearly full disk never takes the disk below
// the room the parts keep free: with room for a few parts, the log is
// started over before it grows into that room (long before its mark) and
// the session goes; with less room than is kept, the deletion fails at once
// saying so, and nothing is deleted or written.
TEST(SessionDeletionParts, ADeletionOnANearlyFullDiskKeepsTheRoomItKeepsFree) {
    struct Case {
        const char* name;
        std::int64_t spare; // room beyond the store as the deletion begins
        bool goes;
    };
    constexpr std::int64_t kMB = 1024 * 1024;
    const Case cases[] = {
        {"room for a few parts", PartRunner::kRoomKept + 12 * kMB, true},
        {"less room than is kept free", PartRunner::kRoomKept / 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node node;
        auto gone = node.addSession(uuid(1), "2025-03-01T10:00:00Z");
        node.context().save();
        const std::int64_t row = gone->rowId();
        addEventRows(node, row, uuid(1), 4 * kLongSession);
        {
            // The log of the rows above goes: the disk's room is what the
            // deletion leaves.
            SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
            db.execAndGet("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        const QString log = node.syncedFile() + QStringLiteral("-wal");
        SessionsDeletion deletion;
        std::int64_t lowest = 0;
        {
            SmallDisk disk(QFileInfo(node.syncedFile()).absolutePath(), c.spare);
            deletion = testsupport::runTask(
                deleteSessionsRecordingTombstonesInBackground(node.context(), node.prefs(), {uuid(1)}));
            lowest = SmallDisk::lowest();
        }
        if (c.goes) {
            EXPECT_EQ(deletion.error, "");
            EXPECT_EQ(eventsOf(node, row), 0);
            EXPECT_GE(lowest, PartRunner::kRoomKept / 2) << "the disk was nearly filled";
        } else {
            EXPECT_NE(deletion.error.find("nearly full"), std::string::npos) << deletion.error;
            EXPECT_EQ(eventsOf(node, row), 4 * kLongSession);
            EXPECT_FALSE(tombstoneOnDisk(node, uuid(1)));
            EXPECT_EQ(QFileInfo(log).size(), 0) << "the failed deletion wrote to the log";
        }
    }
}

namespace {

QString recordText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Cached events of `sessionId` written straight into the Local file.
void addCachedRows(Node& node, const char* sessionId, int events) {
    SQLite::Database db(node.container().filePath(StoreConfiguration::local).toStdString(), SQLite::OPEN_READWRITE,
                        testsupport::kStoreBusyMs);
    SQLite::Statement session(db, R"(INSERT INTO "GatewaySessionCache" ("id", "agentId", "workspaceId", "status",
        "createdAt", "updatedAt") VALUES (?, 'agent', 'workspace', 'idle', '2025-03-01T09:00:00Z',
        '2025-03-01T09:00:00Z'))");
    session.bind(1, sessionId);
    session.exec();
    SQLite::Statement fill(db, R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
        INSERT INTO "GatewayEventCache" ("id", "sessionId", "sequence", "eventTypeRaw", "runtimeKindRaw",
            "createdAt") SELECT printf('%s event %d', ?, i), ?, i, 'message', 'gateway', '2025-03-01T09:00:00Z'
        FROM n)");
    fill.bind(1, events);
    fill.bind(2, sessionId);
    fill.bind(3, sessionId);
    fill.exec();
}

std::int64_t cachedEventsOf(Node& node, const char* sessionId) {
    SQLite::Database db(node.container().filePath(StoreConfiguration::local).toStdString(), SQLite::OPEN_READONLY,
                        testsupport::kStoreBusyMs);
    SQLite::Statement q(db, R"(SELECT count(*) FROM "GatewayEventCache" WHERE "sessionId" = ?)");
    q.bind(1, sessionId);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

// The preferences file as another process (or a crash now) finds it.
QStringList listOnDisk(Node& node, const QString& key) {
    const QSettings file(node.prefs().filePath(), QSettings::IniFormat);
    return file.value(key).toStringList();
}

} // namespace

// A deletion that fails before any part deleted a thing is taken back whole,
// and on disk before its failure is reported: neither the record of
// deletions begun nor the tombstones name its session any more, so no peer
// deletes its copy and the next start leaves the session whole. Whether the
// tombstones could not be written (the record then never reaches the file,
// not even with a later write), or the deletion failed once they were (the
// save that drops a session the window never stored was refused: it also
// wrote the window's edit of another session, which the store refuses).
TEST(SessionDeletionParts, ADeletionFailedBeforeItsFirstPartIsTakenBackAndTheNextStartLeavesIt) {
    enum class Fails { tombstonesNotWritten, beforeTheParts };
    const QString recordKey = deletionrecord::key(DeletionFile::synced);
    const QString tombstonesKey = QLatin1String(PrefKey::deletedSessionIDs);
    for (const Fails fails : {Fails::tombstonesNotWritten, Fails::beforeTheParts}) {
        SCOPED_TRACE(static_cast<int>(fails));
        Node node;
        auto doomed = node.addSession(uuid(1), "2025-03-01T09:00:00Z");
        auto other = node.addSession(uuid(2), "2025-03-01T09:00:00Z");
        node.context().save();
        const std::int64_t row = doomed->rowId();
        addEventRows(node, row, uuid(1), 100);
        // A record kept, as on a profile that has deleted before.
        node.prefs().setTextList(recordKey, {});
        ASSERT_TRUE(node.prefs().flush());
        std::optional<testsupport::PreferencesOutOfReach> outOfReach;
        std::vector<QUuid> ids{uuid(1)};
        if (fails == Fails::tombstonesNotWritten) {
            outOfReach.emplace(node.prefs().filePath());
            ASSERT_TRUE(outOfReach->ok());
        } else {
            node.addSession(uuid(3), "2025-03-01T09:00:00Z");
            ids.push_back(uuid(3));
            other->setTitle("edited elsewhere");
            SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
            db.exec(R"(CREATE TRIGGER "refuses" BEFORE UPDATE ON "AgentSession"
                BEGIN SELECT RAISE(ABORT, 'refused by the test'); END)");
        }
        const SessionsDeletion deletion = testsupport::runTask(
            deleteSessionsRecordingTombstonesInBackground(node.context(), node.prefs(), ids));
        ASSERT_NE(deletion.error, "");
        EXPECT_TRUE(deletion.deleted.empty());
        EXPECT_EQ(eventsOf(node, row), 100);
        if (fails == Fails::tombstonesNotWritten) {
            EXPECT_EQ(deletion.error, kTombstonesNotWritten);
            // The file comes back and takes the next write.
            outOfReach->restore();
            ASSERT_TRUE(node.prefs().flush());
        } else {
            EXPECT_NE(deletion.error.find("refused by the test"), std::string::npos) << deletion.error;
        }
        // As the file holds them when the failure arrives (or after the
        // next write), with no flush of this test's own since.
        EXPECT_FALSE(listOnDisk(node, recordKey).contains(recordText(uuid(1))));
        EXPECT_FALSE(listOnDisk(node, tombstonesKey).contains(recordText(uuid(1))));
        EXPECT_FALSE(node.prefs().textList(recordKey).contains(recordText(uuid(1))));

        if (fails == Fails::beforeTheParts) {
            SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
            db.exec(R"(DROP TRIGGER "refuses")");
        }
        node.reopen(); // the next start, over the files as they are
        const SessionsDeletion finished = testsupport::runTask(finishBegunDeletions(node.context(), node.prefs()));
        EXPECT_EQ(finished.error, "");
        EXPECT_TRUE(finished.deleted.empty());
        EXPECT_EQ(eventsOf(node, row), 100);
    }
}

// A cached session's deletion whose part fails is taken back on disk before
// its failure is reported: the record no longer names the session when the
// answer arrives, so the next start leaves the rest of it. When the file
// cannot be written then, the failure says so.
TEST(SessionDeletionParts, AFailedCachedDeletionIsTakenBackOnDiskBeforeItIsReported) {
    const QString recordKey = deletionrecord::key(DeletionFile::local);
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable);
        Node node;
        addCachedRows(node, "held", 50);
        {
            SQLite::Database db(node.container().filePath(StoreConfiguration::local).toStdString(),
                                SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
            db.exec(R"(CREATE TRIGGER "refuses" BEFORE DELETE ON "GatewayEventCache"
                BEGIN SELECT RAISE(ABORT, 'refused by the test'); END)");
        }
        // The file goes out of reach once the record is in it.
        std::optional<testsupport::PreferencesOutOfReach> outOfReach;
        QObject receiver;
        QObject::connect(&node.prefs(), &Preferences::changed, &receiver, [&](const QString&) {
            if (!writable && !outOfReach && node.prefs().textListInFile(recordKey).contains(QStringLiteral("held"))) {
                outOfReach.emplace(node.prefs().filePath());
            }
        });
        const CachedPartsOutcome outcome =
            testsupport::runTask(deleteCachedSessionsInParts(node.context(), node.prefs(), {"held"}));
        ASSERT_TRUE(outcome.error);
        EXPECT_NE(outcome.error->find("refused by the test"), std::string::npos) << *outcome.error;
        if (!writable) {
            ASSERT_TRUE(outOfReach && outOfReach->ok());
            EXPECT_NE(outcome.error->find("could not be written to the preferences file"), std::string::npos)
                << *outcome.error;
            continue;
        }
        EXPECT_FALSE(listOnDisk(node, recordKey).contains(QStringLiteral("held")));

        {
            SQLite::Database db(node.container().filePath(StoreConfiguration::local).toStdString(),
                                SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
            db.exec(R"(DROP TRIGGER "refuses")");
        }
        node.reopen(); // the next start, over the files as they are
        EXPECT_FALSE(testsupport::runTask(finishBegunCachedDeletions(node.context(), node.prefs())).error);
        EXPECT_EQ(cachedEventsOf(node, "held"), 50);
    }
}

// The start's finishing leaves a deletion running now to itself, in either
// file: the session it holds stays whole, and the record keeps naming it
// (that deletion ends it or takes it back; a kill before then leaves it to
// the next start).
TEST(SessionDeletionParts, TheStartLeavesEveryDeletionRunningNowToIt) {
    for (const DeletionFile file : {DeletionFile::synced, DeletionFile::local}) {
        SCOPED_TRACE(static_cast<int>(file));
        Node node;
        const QString recordKey = deletionrecord::key(file);
        QString id;
        std::int64_t row = 0;
        if (file == DeletionFile::synced) {
            auto session = node.addSession(uuid(1), "2025-03-01T09:00:00Z");
            node.context().save();
            row = session->rowId();
            addEventRows(node, row, uuid(1), 100);
            id = recordText(uuid(1));
            node.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs), {id});
        } else {
            addCachedRows(node, "held", 100);
            id = QStringLiteral("held");
        }
        // A record from the process before, and a deletion of this one that
        // listed the session again.
        node.prefs().setTextList(recordKey, {id});
        ASSERT_TRUE(node.prefs().flush());
        RunningDeletionGuard running(file);
        running.enter({id});

        if (file == DeletionFile::synced) {
            const SessionsDeletion finished =
                testsupport::runTask(finishBegunDeletions(node.context(), node.prefs()));
            EXPECT_EQ(finished.error, "");
            EXPECT_TRUE(finished.deleted.empty());
            EXPECT_EQ(eventsOf(node, row), 100);
        } else {
            EXPECT_FALSE(testsupport::runTask(finishBegunCachedDeletions(node.context(), node.prefs())).error);
            EXPECT_EQ(cachedEventsOf(node, "held"), 100);
        }
        ASSERT_TRUE(node.prefs().flush());
        EXPECT_EQ(node.prefs().textListInFile(recordKey), QStringList{id});
    }
}

// The start reads the record of deletions begun, and the tombstones, off the
// window's thread: a record of thousands of ids (sessions gone long ago
// besides the one begun) is parsed by none of the window's thread's work,
// and the start still ends exactly what the record names.
TEST(SessionDeletionParts, TheStartReadsTheRecordOffTheWindowsThread) {
    Node node;
    auto begun = node.addSession(uuid(1), "2025-03-01T09:00:00Z");
    auto tombstonedOnly = node.addSession(uuid(2), "2025-03-01T09:00:00Z");
    node.context().save();
    const std::int64_t begunRow = begun->rowId();
    const std::int64_t keptRow = tombstonedOnly->rowId();
    addEventRows(node, begunRow, uuid(1), 100);
    addEventRows(node, keptRow, uuid(2), 100);
    QStringList record;
    for (int n = 1000; n < 4000; ++n) {
        record.push_back(recordText(uuid(n)));
    }
    record.push_back(recordText(uuid(1)));
    node.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs), record + QStringList{recordText(uuid(2))});
    node.prefs().setTextList(deletionrecord::key(DeletionFile::synced), record);
    ASSERT_TRUE(node.prefs().flush());
    node.reopen();

    const std::uint64_t recordParsed = deletionrecord::idsParsedOnThisThread();
    const std::uint64_t tombstonesParsed = TombstoneList::idsParsedOnThisThread();
    const SessionsDeletion finished = testsupport::runTask(finishBegunDeletions(node.context(), node.prefs()));
    ASSERT_EQ(finished.error, "");
    EXPECT_EQ(finished.deleted, std::vector<QUuid>{uuid(1)});
    EXPECT_EQ(eventsOf(node, begunRow), 0);
    EXPECT_EQ(eventsOf(node, keptRow), 100);
    EXPECT_EQ(deletionrecord::idsParsedOnThisThread(), recordParsed) << "the record was parsed on the window's thread";
    EXPECT_EQ(TombstoneList::idsParsedOnThisThread(), tombstonesParsed)
        << "the record was parsed on the window's thread";
    // Ended, the ids of sessions gone long ago with it.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return node.prefs().textList(deletionrecord::key(DeletionFile::synced)).isEmpty(); }));
}
