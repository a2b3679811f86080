// Opening a store written by an earlier build: row ids kept for good without
// copying a row, a store an earlier build doubled compacted once, and the
// faults of the disk under it (full, files another user's, a folder that
// cannot be read) said as what they are, the store kept as it was.

#include "StoreDiskFaults.h"

#include "core/AppLogger.h"

#include "store/AgentSession.h"
#include "store/ModelContainer.h"
#include "store/PallexAgent.h"
#include "store/PersistentStreamEvent.h"
#include "store/StoreFileIdentity.h"
#include "support/StoreConnection.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace {

StoreSchema earlierSchema() {
    StoreSchema schema;
    addCoreStoreRecords(schema);
    addProviderRecords(schema);
    addWorkspaceRecords(schema);
    return schema;
}

QString fileOf(const QString& folder, StoreConfiguration configuration) {
    return QDir(folder).filePath(ModelContainer::fileName(configuration));
}

std::unique_ptr<SQLite::Database> connect(const QString& folder, StoreConfiguration configuration) {
    return std::make_unique<SQLite::Database>(fileOf(folder, configuration).toStdString(), SQLite::OPEN_READWRITE,
                                              testsupport::kStoreBusyMs);
}

// Rows as SQLite holds them: a table's row ids with one column beside each.
std::map<std::int64_t, std::string> rows(SQLite::Database& db, const std::string& select) {
    std::map<std::int64_t, std::string> out;
    SQLite::Statement q(db, select);
    while (q.executeStep()) {
        out[q.getColumn(0).getInt64()] = q.getColumn(1).isNull() ? "NULL" : q.getColumn(1).getString();
    }
    return out;
}

qint64 filesSize(const QString& folder) {
    return QFileInfo(fileOf(folder, StoreConfiguration::synced)).size() +
           QFileInfo(fileOf(folder, StoreConfiguration::local)).size();
}

// A folder another user can reach: the test run's own temporary folder is
// this user's only.
QString reachableTemplate() {
    return QStringLiteral("/tmp/corvenal-store-XXXXXX");
}

// A store of `schema`: four agents, the second deleted (a gap), each left
// with two sessions of two events.
void writeStore(const QString& folder, const StoreSchema& schema, int eventsPerSession, int contentBytes) {
    { ModelContainer made(folder, schema); }
    auto db = connect(folder, StoreConfiguration::synced);
    SQLite::Transaction t(*db);
    const std::string content(static_cast<std::size_t>(contentBytes), 'c');
    for (int a = 1; a <= 4; ++a) {
        db->exec("INSERT INTO PallexAgent (id, name) VALUES ('agent-" + std::to_string(a) + "', 'agent " +
                 std::to_string(a) + "')");
        const std::int64_t agent = db->getLastInsertRowid();
        for (int s = 0; s < 2; ++s) {
            db->exec("INSERT INTO AgentSession (id, createdAt, agent) VALUES ('s', 0, " + std::to_string(agent) + ")");
            const std::int64_t session = db->getLastInsertRowid();
            SQLite::Statement event(*db,
                                    "INSERT INTO PersistentStreamEvent (id, timestamp, session, content) "
                                    "VALUES ('e', 0, ?, ?)");
            for (int e = 0; e < eventsPerSession; ++e) {
                event.bind(1, session);
                event.bind(2, content);
                event.exec();
                event.reset();
            }
        }
    }
    db->exec("DELETE FROM PersistentStreamEvent WHERE session IN (SELECT pk FROM AgentSession WHERE agent = 2)");
    db->exec("DELETE FROM AgentSession WHERE agent = 2");
    db->exec("DELETE FROM PallexAgent WHERE name = 'agent 2'");
    t.commit();
    auto local = connect(folder, StoreConfiguration::local);
    local->exec("INSERT INTO GatewaySessionCache (id, agentId, workspaceId, status, createdAt, updatedAt) VALUES "
                "('one', 'a', 'w', 's', 'c', 'u'), ('two', 'a', 'w', 's', 'c', 'u')");
}

// The same of the schema before row ids were kept for good.
void writeEarlierStore(const QString& folder, int eventsPerSession = 2, int contentBytes = 16) {
    writeStore(folder, earlierSchema(), eventsPerSession, contentBytes);
}

// Row ids, links and indexes survive the step exactly; from then on SQLite
// gives every new row an id above every id kept, also once the newest goes.
TEST(StoreUpgrade, RowIdsAndLinksStayAndNewIdsGoAboveEveryKeptOne) {
    QTemporaryDir dir;
    writeEarlierStore(dir.path());
    const std::string agents = "SELECT pk, name FROM PallexAgent";
    const std::string links = "SELECT pk, agent FROM AgentSession";
    const std::string events = "SELECT pk, session FROM PersistentStreamEvent";
    const std::string indexes = "SELECT name, sql FROM sqlite_master WHERE type = 'index'";
    std::map<std::int64_t, std::string> agentsBefore, linksBefore, eventsBefore;
    std::int64_t indexCount = 0;
    {
        auto db = connect(dir.path(), StoreConfiguration::synced);
        agentsBefore = rows(*db, agents);
        linksBefore = rows(*db, links);
        eventsBefore = rows(*db, events);
        indexCount = db->execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'index'").getInt64();
    }
    ASSERT_EQ(agentsBefore.count(2), 0u) << "a gap in the row ids";
    const qint64 sizeBefore = filesSize(dir.path());

    {
        ModelContainer container(dir.path());
        EXPECT_TRUE(container.recoveryNotices().empty());
        // The record layer sees each agent with its own sessions.
        const auto fetched = container.mainContext().fetch<PallexAgent>();
        ASSERT_EQ(fetched.size(), 3u);
        for (const auto& agent : fetched) {
            EXPECT_EQ(agentsBefore.at(agent->rowId()), agent->name());
            EXPECT_EQ(agent->sessions().size(), 2u) << agent->name();
        }
        // The sequence table takes a page or two of each file.
        EXPECT_LE(filesSize(dir.path()), std::max(sizeBefore + sizeBefore / 10, sizeBefore + 4 * 4096))
            << "no copy of any table";
    }
    auto db = connect(dir.path(), StoreConfiguration::synced);
    EXPECT_EQ(rows(*db, agents), agentsBefore);
    EXPECT_EQ(rows(*db, links), linksBefore);
    EXPECT_EQ(rows(*db, events), eventsBefore);
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'index'").getInt64(), indexCount);
    EXPECT_EQ(db->execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_FALSE(SQLite::Statement(*db, "PRAGMA foreign_key_check").executeStep());
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM sqlite_master WHERE name = 'StoreSchemaSequenceSeed'").getInt(), 0);
    // Every table of either file that has row ids keeps them for good, as
    // the file itself lists its tables.
    for (const StoreConfiguration configuration : {StoreConfiguration::synced, StoreConfiguration::local}) {
        SCOPED_TRACE(configurationName(configuration));
        auto file = connect(dir.path(), configuration);
        int tables = 0;
        SQLite::Statement q(*file, "SELECT m.name FROM sqlite_master AS m WHERE m.type = 'table' AND EXISTS "
                                   "(SELECT 1 FROM pragma_table_info(m.name) AS c WHERE c.name = 'pk')");
        while (q.executeStep()) {
            const std::string table = q.getColumn(0).getString();
            int autoincrement = 0;
            ASSERT_EQ(sqlite3_table_column_metadata(file->getHandle(), "main", table.c_str(), "pk", nullptr,
                                                    nullptr, nullptr, nullptr, &autoincrement),
                      SQLITE_OK);
            EXPECT_TRUE(autoincrement) << table;
            ++tables;
        }
        EXPECT_GE(tables, configuration == StoreConfiguration::synced ? 6 : 3);
    }

    // SQLite's own AUTOINCREMENT from here on, on a plain connection.
    const std::int64_t highestKept = agentsBefore.rbegin()->first;
    db->exec("INSERT INTO PallexAgent (id) VALUES ('new')");
    const std::int64_t first = db->getLastInsertRowid();
    EXPECT_EQ(first, highestKept + 1);
    db->exec("DELETE FROM PallexAgent WHERE pk = " + std::to_string(first));
    db->exec("INSERT INTO PallexAgent (id) VALUES ('newer')");
    EXPECT_EQ(db->getLastInsertRowid(), first + 1) << "the newest row's id is not given again";
    // Every row of a table gone: still no id given again.
    db->exec("DELETE FROM AgentSession");
    db->exec("INSERT INTO AgentSession (id, createdAt) VALUES ('after', 0)");
    EXPECT_GT(db->getLastInsertRowid(), linksBefore.rbegin()->first);
    auto local = connect(dir.path(), StoreConfiguration::local);
    local->exec("DELETE FROM GatewaySessionCache");
    local->exec("INSERT INTO GatewaySessionCache (id, agentId, workspaceId, status, createdAt, updatedAt) VALUES "
                "('three', 'a', 'w', 's', 'c', 'u')");
    EXPECT_EQ(local->getLastInsertRowid(), 3);
}

// What an earlier build did to the store: every table rebuilt beside the old
// one in one transaction, the old pages left free.
void rebuildAsAnEarlierBuildDid(const QString& folder) {
    for (const auto& [configuration, version] :
         {std::pair{StoreConfiguration::synced, 4}, std::pair{StoreConfiguration::local, 3}}) {
        auto db = connect(folder, configuration);
        db->exec("PRAGMA foreign_keys = OFF");
        std::vector<std::pair<std::string, std::string>> tables;
        {
            SQLite::Statement q(*db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND sql LIKE "
                                     "'%\"pk\" INTEGER PRIMARY KEY,%'");
            while (q.executeStep()) {
                tables.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());
            }
        }
        SQLite::Transaction t(*db);
        for (auto [name, sql] : tables) {
            const std::string key = "\"pk\" INTEGER PRIMARY KEY,";
            sql.replace(sql.find(key), key.size(), "\"pk\" INTEGER PRIMARY KEY AUTOINCREMENT,");
            const std::string quoted = "\"" + name + "\"";
            sql.replace(sql.find(quoted), quoted.size(), "\"" + name + "_rebuilt\"");
            std::vector<std::string> indexes;
            {
                SQLite::Statement q(*db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND "
                                         "sql IS NOT NULL");
                q.bind(1, name);
                while (q.executeStep()) {
                    indexes.push_back(q.getColumn(0).getString());
                }
            }
            db->exec(sql);
            db->exec("INSERT INTO \"" + name + "_rebuilt\" SELECT * FROM " + quoted);
            db->exec("DROP TABLE " + quoted);
            db->exec("ALTER TABLE \"" + name + "_rebuilt\" RENAME TO " + quoted);
            for (const std::string& index : indexes) {
                db->exec(index);
            }
        }
        db->exec("INSERT INTO StoreSchemaSteps (version, description) VALUES (" + std::to_string(version) +
                 ", 'row ids are never given again')");
        db->exec("PRAGMA user_version = " + std::to_string(version));
        t.commit();
    }
}

qint64 databaseBytes(SQLite::Database& db) {
    return db.execAndGet("PRAGMA page_count").getInt64() * db.execAndGet("PRAGMA page_size").getInt64();
}

// About 12 MB of events, so the free pages are worth a compaction.
constexpr int kEventsPerSession = 1000;
constexpr int kContentBytes = 1500;

TEST(StoreUpgrade, AStoreAnEarlierBuildDoubledIsCompactedOnceAndItsLogBounded) {
    QTemporaryDir dir;
    writeEarlierStore(dir.path(), kEventsPerSession, kContentBytes);
    qint64 earlierBytes = 0;
    std::map<std::int64_t, std::string> linksBefore;
    {
        auto db = connect(dir.path(), StoreConfiguration::synced);
        earlierBytes = databaseBytes(*db);
        linksBefore = rows(*db, "SELECT pk, session FROM PersistentStreamEvent");
    }
    rebuildAsAnEarlierBuildDid(dir.path());
    {
        auto db = connect(dir.path(), StoreConfiguration::synced);
        ASSERT_GT(databaseBytes(*db), earlierBytes * 14 / 10) << "the earlier build's rebuild left the old pages";
    }

    ScopedLogCapture capture;
    {
        ModelContainer container(dir.path());
        EXPECT_TRUE(container.recoveryNotices().empty());
        auto& db = container.database(StoreConfiguration::synced);
        EXPECT_LE(databaseBytes(db), earlierBytes + earlierBytes / 10);
        EXPECT_EQ(db.execAndGet("PRAGMA freelist_count").getInt(), 0);
        EXPECT_EQ(QFileInfo(fileOf(dir.path(), StoreConfiguration::synced) + "-wal").size(), 0)
            << "the log folded and emptied";
        EXPECT_EQ(container.mainContext().fetchCount<PersistentStreamEvent>(),
                  static_cast<int>(linksBefore.size()));
    }
    EXPECT_GE(capture.sink().count("Compacted the Synced store"), 1u);
    auto db = connect(dir.path(), StoreConfiguration::synced);
    EXPECT_EQ(rows(*db, "SELECT pk, session FROM PersistentStreamEvent"), linksBefore);
    EXPECT_EQ(db->execAndGet("PRAGMA integrity_check").getString(), "ok");
    // Once: the next start finds nothing to compact.
    ScopedLogCapture again;
    { ModelContainer next(dir.path()); }
    EXPECT_EQ(again.sink().count("Compacted"), 0u);
}

// The room a test says the disk has, for the check before a compaction.
class ScopedDiskRoom {
public:
    explicit ScopedDiskRoom(ModelContainer::DiskRoom room) { ModelContainer::setDiskRoomForTesting(room); }
    ~ScopedDiskRoom() { ModelContainer::setDiskRoomForTesting(nullptr); }
    ScopedDiskRoom(const ScopedDiskRoom&) = delete;
    ScopedDiskRoom& operator=(const ScopedDiskRoom&) = delete;
};

std::int64_t noRoom(const QString&) {
    return 0;
}

std::int64_t freePages(const QString& folder, StoreConfiguration configuration) {
    return connect(folder, configuration)->execAndGet("PRAGMA freelist_count").getInt64();
}

// The disk has no room for the copy a compaction writes: the store is not
// touched, the user hears that and why, and a later start with room compacts.
TEST(StoreUpgrade, ACompactionTheDiskHasNoRoomForWaitsAndSaysSo) {
    QTemporaryDir dir;
    writeEarlierStore(dir.path(), kEventsPerSession, kContentBytes);
    rebuildAsAnEarlierBuildDid(dir.path());
    const QString synced = fileOf(dir.path(), StoreConfiguration::synced);
    const qint64 sizeBefore = QFileInfo(synced).size();
    const std::int64_t freeBefore = freePages(dir.path(), StoreConfiguration::synced);
    ScopedLogCapture capture;
    {
        ScopedDiskRoom room(&noRoom);
        ModelContainer container(dir.path());
        // The Local file's rebuild left too little free to be worth a copy.
        ASSERT_EQ(container.recoveryNotices().size(), 1u);
        const StoreRecoveryNotice& notice = container.recoveryNotices().front();
        EXPECT_EQ(notice.configuration, StoreConfiguration::synced);
        EXPECT_FALSE(notice.inMemory);
        EXPECT_TRUE(notice.movedTo.isEmpty());
        EXPECT_EQ(
            notice.message,
            "The Synced store at " + synced +
                " still takes the room an earlier version's update left unused, and the disk has too little "
                "room to give it back now; the store is used as it was. Free some disk space and restart the "
                "application.");
        EXPECT_EQ(container.filePath(StoreConfiguration::synced), synced);
        EXPECT_EQ(
            container.database(StoreConfiguration::synced).execAndGet("PRAGMA freelist_count").getInt64(),
            freeBefore);
        EXPECT_EQ(container.mainContext().fetchCount<PallexAgent>(), 3);
    }
    EXPECT_EQ(capture.sink().count("Compacted"), 0u);
    EXPECT_LE(QFileInfo(synced).size(), sizeBefore);
    {
        ModelContainer next(dir.path());
        EXPECT_TRUE(next.recoveryNotices().empty());
    }
    EXPECT_EQ(capture.sink().count("Compacted the Synced store"), 1u);
    EXPECT_EQ(freePages(dir.path(), StoreConfiguration::synced), 0);
}

// Free room that later deletions leave is SQLite's to reuse: a start after a
// long deletion opens as any start does, without a copy and without a word,
// whatever room the disk has, be the store new, brought up to date in place
// by this build, one an earlier build doubled and this one compacted, or one
// this build found with little free and so recorded as compacted at once.
TEST(StoreUpgrade, AStartAfterALongDeletionIsAnOrdinaryStart) {
    // Sessions of 3 MB each.
    constexpr int kLongSessionEvents = kEventsPerSession;
    constexpr int kLongContent = 2 * kContentBytes;
    struct Case {
        const char* name;
        void (*make)(const QString& folder);
        const char* agentsDeleted; // the agents whose sessions the user deletes (of 2, 3 and 4)
        int sessionsLeft;
    } cases[] = {
        {"a new store",
         [](const QString& folder) {
             writeStore(folder, standardStoreSchema(), kLongSessionEvents, kLongContent);
         },
         "(3, 4)", 2},
        {"a store brought up to date in place",
         [](const QString& folder) {
             writeEarlierStore(folder, kLongSessionEvents, kLongContent);
             ModelContainer upgraded(folder);
         },
         "(3, 4)", 2},
        {"a store an earlier build doubled, compacted",
         [](const QString& folder) {
             writeEarlierStore(folder, kLongSessionEvents, kLongContent);
             rebuildAsAnEarlierBuildDid(folder);
             ModelContainer compacted(folder);
             ASSERT_EQ(
                 compacted.database(StoreConfiguration::synced).execAndGet("PRAGMA freelist_count").getInt(),
                 0);
         },
         "(3, 4)", 2},
        // The build before the mark stepped in place, marked nothing and
        // compacted the store at each start; a third of it deleted since is
        // the user's room, not a rebuild's.
        {"a store the build before the mark brought up to date in place",
         [](const QString& folder) {
             writeEarlierStore(folder, kLongSessionEvents, kLongContent);
             { ModelContainer upgraded(folder); }
             for (const StoreConfiguration configuration : {StoreConfiguration::synced, StoreConfiguration::local}) {
                 auto db = connect(folder, configuration);
                 db->exec(R"(DELETE FROM "StoreSchemaSteps" WHERE "version" < 0)");
                 db->exec("VACUUM");
             }
             // Twice the events, so that a third is worth a copy by size.
             connect(folder, StoreConfiguration::synced)
                 ->exec(R"(INSERT INTO "PersistentStreamEvent" ("id", "timestamp", "session", "content")
                     SELECT "id" || ' again', "timestamp", "session", "content" FROM "PersistentStreamEvent")");
         },
         "(3)", 4},
        // The same store opened by this build before the user emptied most of
        // it: little was free then, so it was recorded as compacted at once.
        {"a store the build before the mark brought up to date in place, opened by this build",
         [](const QString& folder) {
             writeEarlierStore(folder, kLongSessionEvents, kLongContent);
             { ModelContainer upgraded(folder); }
             for (const StoreConfiguration configuration :
                  {StoreConfiguration::synced, StoreConfiguration::local}) {
                 auto db = connect(folder, configuration);
                 db->exec(R"(DELETE FROM "StoreSchemaSteps" WHERE "version" < 0)");
                 db->exec("VACUUM");
             }
             ModelContainer opened(folder);
             ASSERT_TRUE(opened.recoveryNotices().empty());
         },
         "(3, 4)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        c.make(dir.path());
        {
            auto db = connect(dir.path(), StoreConfiguration::synced);
            db->exec(std::string("DELETE FROM PersistentStreamEvent WHERE session IN "
                                 "(SELECT pk FROM AgentSession WHERE agent IN ") +
                     c.agentsDeleted + ")");
            db->exec(std::string("DELETE FROM AgentSession WHERE agent IN ") + c.agentsDeleted);
            const std::int64_t pages = db->execAndGet("PRAGMA page_count").getInt64();
            const std::int64_t free = db->execAndGet("PRAGMA freelist_count").getInt64();
            ASSERT_GE(free * 4, pages);
            ASSERT_GE(free * db->execAndGet("PRAGMA page_size").getInt64(), 8 * 1024 * 1024);
        }
        const std::int64_t freeBefore = freePages(dir.path(), StoreConfiguration::synced);
        for (const ModelContainer::DiskRoom room : {&noRoom, ModelContainer::DiskRoom{}}) {
            SCOPED_TRACE(room ? "no room on the disk" : "the disk's own room");
            ScopedDiskRoom given(room);
            ScopedLogCapture capture;
            {
                ModelContainer container(dir.path());
                for (const StoreRecoveryNotice& notice : container.recoveryNotices()) {
                    ADD_FAILURE() << notice.message.toStdString();
                }
                EXPECT_EQ(container.mainContext().fetchCount<AgentSession>(), c.sessionsLeft);
            }
            EXPECT_EQ(capture.sink().count("ompact"), 0u);
            EXPECT_EQ(freePages(dir.path(), StoreConfiguration::synced), freeBefore)
                << "no copy of the store";
        }
    }
}

// A full disk during the step or the compaction: the notice says so and
// names the store, the store is used as it was (not in memory, not moved
// aside), and the next start with room does what was left.
TEST(StoreUpgrade, AFullDiskKeepsTheStoreAsItWasAndSaysSo) {
    struct Case {
        const char* name;
        StoreConfiguration full;
        bool doubled; // an earlier build's rebuild to compact
    } cases[] = {
        {"step on Synced", StoreConfiguration::synced, false},
        {"step on Local", StoreConfiguration::local, false},
        {"compaction of Synced", StoreConfiguration::synced, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeEarlierStore(dir.path(), c.doubled ? kEventsPerSession : 2, c.doubled ? kContentBytes : 16);
        if (c.doubled) {
            rebuildAsAnEarlierBuildDid(dir.path());
        }
        const QString full = fileOf(dir.path(), c.full);
        const qint64 sizeBefore = QFileInfo(full).size();
        const int versionBefore = connect(dir.path(), c.full)->execAndGet("PRAGMA user_version").getInt();
        {
            // Only the one store's files meet the full disk.
            diskfaults::FullDisk disk(full);
            ModelContainer container(dir.path());
            ASSERT_EQ(container.recoveryNotices().size(), 1u);
            const StoreRecoveryNotice& notice = container.recoveryNotices().front();
            EXPECT_EQ(notice.configuration, c.full);
            EXPECT_FALSE(notice.inMemory);
            EXPECT_TRUE(notice.movedTo.isEmpty());
            EXPECT_TRUE(notice.message.contains(c.doubled
                                                    ? "the disk has too little room to give it back now"
                                                    : "could not be updated to this version because the disk "
                                                      "is full"))
                << notice.message.toStdString();
            EXPECT_TRUE(notice.message.contains(QString::fromLatin1(configurationName(c.full)) + " store at " + full))
                << notice.message.toStdString();
            EXPECT_EQ(container.filePath(c.full), full);
            EXPECT_EQ(container.database(c.full).execAndGet("PRAGMA user_version").getInt(), versionBefore);
            if (c.full == StoreConfiguration::synced) {
                EXPECT_EQ(container.mainContext().fetchCount<PallexAgent>(), 3) << "the store as it was";
            } else {
                EXPECT_EQ(container.database(c.full).execAndGet("SELECT count(*) FROM GatewaySessionCache").getInt(),
                          2);
            }
            EXPECT_EQ(QDir(dir.path()).entryList({"*.corrupt-*"}).size(), 0) << "nothing moved aside";
        }
        EXPECT_LE(QFileInfo(full).size(), sizeBefore);
        // Room again: the next start takes the step or compacts.
        ModelContainer next(dir.path());
        EXPECT_TRUE(next.recoveryNotices().empty());
        auto& db = next.database(c.full);
        EXPECT_GE(db.execAndGet("PRAGMA user_version").getInt(), c.full == StoreConfiguration::synced ? 4 : 3);
        // The step leaves a page free at most.
        EXPECT_LE(db.execAndGet("PRAGMA freelist_count").getInt(), c.doubled ? 0 : 1);
    }
}

// The compaction is recorded as done only once its copy succeeded. The disk
// takes small writes but fails the copy as it goes (it filled after the check
// of its room, or it fails a write): the store is used as it was, not
// recorded as compacted, and the next start compacts it.
TEST(StoreUpgrade, ACompactionIsRecordedOnlyOnceItsCopySucceeded) {
    struct Case {
        const char* name;
        int error;
        bool said; // a full disk is said at start; a failed write only logged
    } cases[] = {
        {"the disk fills during the copy", SQLITE_FULL, true},
        {"the disk fails a write of the copy", SQLITE_IOERR_WRITE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeEarlierStore(dir.path(), kEventsPerSession, kContentBytes);
        rebuildAsAnEarlierBuildDid(dir.path());
        const QString synced = fileOf(dir.path(), StoreConfiguration::synced);
        const std::int64_t freeBefore = freePages(dir.path(), StoreConfiguration::synced);
        ScopedLogCapture capture;
        {
            diskfaults::FullDisk disk(synced);
            // Room for a record of a few pages, not for the copy's 12 MB.
            disk.leaveRoom(1024 * 1024);
            disk.failWith(c.error);
            ModelContainer container(dir.path());
            EXPECT_EQ(container.recoveryNotices().size(), c.said ? 1u : 0u);
            for (const StoreRecoveryNotice& notice : container.recoveryNotices()) {
                EXPECT_TRUE(notice.message.contains("the disk has too little room to give it back now"))
                    << notice.message.toStdString();
            }
            EXPECT_EQ(container.filePath(StoreConfiguration::synced), synced);
            EXPECT_EQ(container.mainContext().fetchCount<PallexAgent>(), 3) << "the store as it was";
        }
        EXPECT_EQ(capture.sink().count("Compacted"), 0u);
        EXPECT_EQ(freePages(dir.path(), StoreConfiguration::synced), freeBefore) << "no copy landed";
        {
            ModelContainer next(dir.path());
            EXPECT_TRUE(next.recoveryNotices().empty());
        }
        EXPECT_EQ(capture.sink().count("Compacted the Synced store"), 1u) << "the next start compacts";
        EXPECT_EQ(freePages(dir.path(), StoreConfiguration::synced), 0);
    }
}

// Files another user owns (a restore made as root), in a folder this user
// may write or only read: SQLite opens them for reading only (with no room
// for its shared-memory file in the second). The user hears it at start, and
// what is stored is read as it was.
TEST(StoreUpgrade, FilesThatOpenForReadingOnlyAreSaidAtStart) {
    for (const bool folderWritable : {true, false}) {
        SCOPED_TRACE(folderWritable ? "a folder this user may write" : "a folder this user may only read");
        QTemporaryDir dir(reachableTemplate());
        { ModelContainer made(dir.path()); }
        {
            ModelContainer seeded(dir.path());
            seeded.mainContext().insert(std::make_shared<PallexAgent>());
            seeded.mainContext().save();
        }
        // Readable by all, written only by their owner; the folder open to all
        // or written only by its owner.
        const bool anotherUser = diskfaults::ScopedFilesystemUser::asAnotherUser();
        ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(),
                          folderWritable ? 0777 : (anotherUser ? 0755 : 0555)),
                  0);
        for (const QFileInfo& info : QDir(dir.path()).entryInfoList(QDir::Files)) {
            ASSERT_EQ(::chmod(info.filePath().toLocal8Bit().constData(), anotherUser ? 0644 : 0444), 0);
        }
        std::unique_ptr<ModelContainer> container;
        {
            diskfaults::ScopedFilesystemUser user;
            container = std::make_unique<ModelContainer>(dir.path());
        }
        ASSERT_EQ(container->recoveryNotices().size(), 2u);
        for (const StoreRecoveryNotice& notice : container->recoveryNotices()) {
            SCOPED_TRACE(notice.message.toStdString());
            EXPECT_FALSE(notice.inMemory) << "what is stored can still be read";
            EXPECT_EQ(
                notice.message,
                QStringLiteral("The %1 store at %2 can be read but not written, as %3; changes made in this "
                               "session will not be kept.")
                    .arg(QString::fromLatin1(configurationName(notice.configuration)),
                         container->filePath(notice.configuration),
                         anotherUser ? QStringLiteral("its files belong to another user")
                                     : QStringLiteral("its files cannot be written")));
        }
        EXPECT_EQ(container->mainContext().fetchCount<PallexAgent>(), 1);
        container.reset();
        ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    }
}

// A write to such files (a deletion in parts, over a connection of its own)
// says what the start said, in the store's words, not SQLite's "attempt to
// write a readonly database".
TEST(StoreUpgrade, AWriteToFilesThatOpenForReadingOnlySaysWhy) {
    QTemporaryDir dir(reachableTemplate());
    { ModelContainer made(dir.path()); }
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0777), 0);
    for (const QFileInfo& info : QDir(dir.path()).entryInfoList(QDir::Files)) {
        const mode_t mode = diskfaults::ScopedFilesystemUser::asAnotherUser() ? 0644 : 0444;
        ASSERT_EQ(::chmod(info.filePath().toLocal8Bit().constData(), mode), 0);
    }
    diskfaults::ScopedFilesystemUser user;
    for (const StoreConfiguration configuration : {StoreConfiguration::synced, StoreConfiguration::local}) {
        const QString path = QDir(dir.path()).filePath(ModelContainer::fileName(configuration));
        SCOPED_TRACE(path.toStdString());
        ModelContext part(path, ModelContext::OwnConnection{}, nullptr, std::chrono::milliseconds(0), configuration);
        try {
            part.beginWrite();
            ADD_FAILURE() << "a write began";
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("The ") + configurationName(configuration) + " store at " + path.toStdString() +
                          " can be read but not written, as " +
                          (diskfaults::ScopedFilesystemUser::asAnotherUser() ? "its files belong to another user"
                                                                            : "its files cannot be written"));
        }
    }
}

// A folder this user can no longer read: the store says so, with the
// system's reason, instead of a file replaced or moved.
TEST(StoreUpgrade, AFolderThatCannotBeReadIsSaidAsSuch) {
    QTemporaryDir dir(reachableTemplate());
    const QString folder = QDir(dir.path()).filePath("store");
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0777), 0);
    std::unique_ptr<ModelContainer> container;
    {
        diskfaults::ScopedFilesystemUser user;
        container = std::make_unique<ModelContainer>(folder);
    }
    ASSERT_TRUE(container->recoveryNotices().empty());
    const QString path = container->filePath(StoreConfiguration::synced);
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0), 0);
    // The window's save looks at its file; a peer's deletion opens a
    // connection of its own by the file's name.
    std::string said;
    std::string saidToAPeer;
    {
        diskfaults::ScopedFilesystemUser user;
        try {
            storefile::expectNotMoved(container->database(StoreConfiguration::synced));
        } catch (const StoreError& e) {
            said = e.what();
        }
        try {
            ModelContext own(path, ModelContext::OwnConnection{});
        } catch (const StoreError& e) {
            saidToAPeer = e.what();
        }
    }
    ::chmod(folder.toLocal8Bit().constData(), 0700);
    EXPECT_NE(said.find("The store file " + path.toStdString() + " cannot be read (Permission denied)"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("replaced or moved"), std::string::npos) << said;
    EXPECT_EQ(saidToAPeer, storefile::unreadableText(path.toStdString(), "Permission denied"));
    // A file that is really gone is still said as such.
    QFile::rename(path, path + ".elsewhere");
    try {
        storefile::expectNotMoved(container->database(StoreConfiguration::synced));
        ADD_FAILURE() << "a moved file goes unnoticed";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("replaced or moved"), std::string::npos) << e.what();
    }
    QFile::rename(path + ".elsewhere", path);
}

} // namespace
