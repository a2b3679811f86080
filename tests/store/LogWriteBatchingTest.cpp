// The file system the store's writing connections name gathers the frames a
// connection appends to a write-ahead log and writes them in blocks. What
// other connections read, what a kill leaves on the disk, and what a full
// disk fails must stay as with SQLite's own file system.

#include "StoreDiskFaults.h"

#include "store/LogWriteBatching.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace {

// What a table holds, in one number: its rows, their lengths and a hash of
// their text.
std::string contentOf(SQLite::Database& db) {
    return db
        .execAndGet(R"(SELECT count(*) || ':' || coalesce(sum(length("body")), 0) || ':' ||
                              coalesce(sum(unicode(substr("body", 1 + "n" % 97, 1)) * "n"), 0) FROM "t")")
        .getString();
}

std::string integrity(SQLite::Database& db) { return db.execAndGet("PRAGMA integrity_check").getString(); }

std::unique_ptr<SQLite::Database> open(const QString& file, const char* vfs = storeio::batchedLogVfsName()) {
    auto db = std::make_unique<SQLite::Database>(file.toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000, vfs);
    db->execAndGet("PRAGMA journal_mode = WAL");
    db->exec("PRAGMA synchronous = NORMAL");
    return db;
}

void makeTable(SQLite::Database& db) {
    db.exec(R"(CREATE TABLE "t" ("n" INTEGER PRIMARY KEY, "key" TEXT NOT NULL, "body" TEXT NOT NULL))");
    db.exec(R"(CREATE INDEX "t_key" ON "t" ("key"))");
}

void insertRows(SQLite::Database& db, int first, int count, int bytes) {
    SQLite::Statement insert(db, R"(INSERT INTO "t" ("n", "key", "body")
                                    VALUES (?, hex(randomblob(16)), substr(printf('%.*c', ?, 'x') || ?, 1, ?)))");
    for (int i = first; i < first + count; ++i) {
        insert.bind(1, i);
        insert.bind(2, bytes);
        insert.bind(3, std::to_string(i));
        insert.bind(4, bytes);
        insert.exec();
        insert.reset();
    }
}

// The files as a kill right now would leave them (the log's index in shared
// memory is rebuilt from the log by the next opening).
QString copyAsAKillLeavesIt(const QString& file, const QString& into) {
    const QString copy = into + QStringLiteral("/copy.sqlite");
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-wal"));
    QFile::remove(copy + QStringLiteral("-shm"));
    EXPECT_TRUE(QFile::copy(file, copy));
    if (QFile::exists(file + QStringLiteral("-wal"))) {
        EXPECT_TRUE(QFile::copy(file + QStringLiteral("-wal"), copy + QStringLiteral("-wal")));
    }
    return copy;
}

int logPagesAfterCommits = 0;

int noteLogPages(void*, sqlite3*, const char*, int pages) {
    logPagesAfterCommits = pages;
    return SQLITE_OK;
}

// A store whose writes from here on go through a disk a test can fill
// (FullDisk), with `rows` rows of `bytes` from `firstRow` on, a writer and a
// reader over the batched log writes, neither folding the log as it commits.
struct FillableStore {
    FillableStore(int firstRow, int rows, int bytes) : file(dir.filePath(QStringLiteral("store.sqlite"))) {
        {
            // Beneath the batching from here on, with room for now.
            diskfaults::FullDisk placed(file);
            placed.free();
        }
        writer = open(file);
        makeTable(*writer);
        insertRows(*writer, firstRow, rows, bytes);
        reader = open(file);
        sqlite3_wal_autocheckpoint(writer->getHandle(), 0);
        sqlite3_wal_autocheckpoint(reader->getHandle(), 0);
    }
    // The files as a kill now leaves them, over SQLite's own file system.
    std::unique_ptr<SQLite::Database> afterAKill() { return open(copyAsAKillLeavesIt(file, dir.path()), "unix"); }

    QTemporaryDir dir;
    QString file;
    std::unique_ptr<SQLite::Database> writer;
    std::unique_ptr<SQLite::Database> reader;
};

} // namespace

// Each shape of transaction SQLite writes to a log: every commit is whole in
// the log file before COMMIT returns (another connection reads it at once, a
// copy of the files taken then holds it), in fewer writes than frames.
TEST(LogWriteBatching, EveryCommitIsWholeOnTheDiskWhenItReturns) {
    storeio::installBatchedLogWrites();
    struct Case {
        const char* name;
        int rows;
        int bytes;
        int cacheKiB;         // small: pages spill into the log mid-transaction and are rewritten there
        bool savepointUndone; // a savepoint's frames taken back before the commit
    } cases[] = {
        {"one small row", 1, 40, 16384, false},
        {"thousands of rows in many blocks", 6000, 200, 16384, false},
        {"one record of 3 MB", 1, 3 * 1024 * 1024, 16384, false},
        {"pages spilled and rewritten in the log", 20000, 120, 64, false},
        {"a savepoint's frames taken back", 3000, 300, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("store.sqlite"));
        auto writer = open(file);
        makeTable(*writer);
        insertRows(*writer, 0, 50, 64);
        auto reader = open(file);
        EXPECT_EQ(contentOf(*reader), contentOf(*writer));
        writer->exec("PRAGMA cache_size = -" + std::to_string(c.cacheKiB));
        sqlite3_wal_autocheckpoint(writer->getHandle(), 0);
        sqlite3_wal_hook(writer->getHandle(), &noteLogPages, nullptr);
        // The log's frames so far, from its size.
        const qint64 logBefore = QFileInfo(file + QStringLiteral("-wal")).size();
        const unsigned long long writesBefore = storeio::batchedLogWrites();

        writer->exec("BEGIN IMMEDIATE");
        insertRows(*writer, 1000, c.rows, c.bytes);
        if (c.savepointUndone) {
            writer->exec("SAVEPOINT undone");
            insertRows(*writer, 1000000, c.rows, c.bytes);
            writer->exec(R"(UPDATE "t" SET "body" = 'changed' WHERE "n" < 1000)");
            writer->exec("ROLLBACK TO undone");
            writer->exec("RELEASE undone");
            insertRows(*writer, 2000000, 10, c.bytes);
        }
        writer->exec("COMMIT");
        const std::string written = contentOf(*writer);

        EXPECT_EQ(contentOf(*reader), written) << "another connection reads the commit at once";
        const QString copy = copyAsAKillLeavesIt(file, dir.path());
        {
            auto afterKill = open(copy, "unix");
            EXPECT_EQ(contentOf(*afterKill), written) << "the files hold the commit";
            EXPECT_EQ(integrity(*afterKill), "ok");
        }
        const qint64 frameBytes = 24 + writer->execAndGet("PRAGMA page_size").getInt();
        const qint64 frames = (QFileInfo(file + QStringLiteral("-wal")).size() - std::max<qint64>(logBefore, 32)) /
                              frameBytes;
        EXPECT_GT(storeio::batchedLogWrites(), writesBefore);
        // Pages spilled mid-transaction are rewritten in place, one at a
        // time: only frames appended are gathered.
        if (frames >= 64 && c.cacheKiB >= 16384) {
            EXPECT_LT(storeio::batchedLogWrites() - writesBefore, static_cast<unsigned long long>(frames) / 4)
                << frames << " frames";
        }
        // The log folded and started over is written from its start again.
        writer->exec("PRAGMA wal_checkpoint(RESTART)");
        writer->exec("BEGIN IMMEDIATE");
        insertRows(*writer, 5000000, 200, 100);
        writer->exec("COMMIT");
        EXPECT_EQ(contentOf(*reader), contentOf(*writer));
        EXPECT_EQ(integrity(*reader), "ok");
        EXPECT_GT(logPagesAfterCommits, 0);
    }
}

// A disk that fills under the log: the commit whose block cannot be written
// fails, nothing of it is read by anyone, and once there is room the same
// transaction lands.
TEST(LogWriteBatching, AFullDiskFailsTheCommitAndKeepsWhatWasThere) {
    struct Case {
        const char* name;
        int rows; // 0: one row's text changed, a commit of one page
        int bytes;
        bool anotherWroteFirst; // the writer's first frame then goes at once, not into a block
        int refusedFrom;        // the disk refuses only writes of at least this many bytes
    } cases[] = {
        {"a commit of one block", 3, 50, false, 0},
        {"a commit of many blocks", 4000, 300, false, 0},
        {"a one-page commit after another connection's, only its page refused", 0, 0, true, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillableStore store(0, 50, 64);
        const QString& file = store.file;
        auto& writer = store.writer;
        auto& reader = store.reader;
        if (c.anotherWroteFirst) {
            insertRows(*reader, 500, 1, 10);
        }
        const std::string before = contentOf(*writer);
        const auto write = [&] {
            writer->exec("BEGIN IMMEDIATE");
            if (c.rows > 0) {
                insertRows(*writer, 1000, c.rows, c.bytes);
            } else {
                writer->exec(R"(UPDATE "t" SET "body" = 'changed once' WHERE "n" = 7)");
            }
            writer->exec("COMMIT");
        };

        int failedWith = SQLITE_OK;
        {
            diskfaults::FullDisk disk(file);
            disk.refuseOnlyWritesOfAtLeast(c.refusedFrom);
            try {
                write();
            } catch (const SQLite::Exception& e) {
                failedWith = e.getErrorCode();
                if (sqlite3_get_autocommit(writer->getHandle()) == 0) {
                    writer->exec("ROLLBACK");
                }
            }
            EXPECT_EQ(failedWith, SQLITE_FULL);
            EXPECT_EQ(contentOf(*reader), before) << "nothing of the failed commit is read";
            EXPECT_EQ(contentOf(*writer), before);
            EXPECT_EQ(integrity(*reader), "ok");
            EXPECT_EQ(contentOf(*store.afterAKill()), before);
        }
        write();
        const std::string written = contentOf(*writer);
        EXPECT_NE(written, before);
        EXPECT_EQ(contentOf(*reader), written);
        EXPECT_EQ(integrity(*reader), "ok");
        auto afterKill = store.afterAKill();
        EXPECT_EQ(contentOf(*afterKill), written);
        EXPECT_EQ(integrity(*afterKill), "ok");
    }
}

// A transaction that spilled pages into the log and was taken back: what it
// had gathered never lands over the frames of the writer that comes next.
TEST(LogWriteBatching, ATransactionTakenBackLeavesNothingOverALaterWritersFrames) {
    storeio::installBatchedLogWrites();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("store.sqlite"));
    auto first = open(file);
    makeTable(*first);
    insertRows(*first, 0, 50, 64);
    auto second = open(file);
    auto reader = open(file);
    for (auto* db : {first.get(), second.get(), reader.get()}) {
        sqlite3_wal_autocheckpoint(db->getHandle(), 0);
    }
    first->exec("PRAGMA cache_size = -64");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const unsigned long long writesBefore = storeio::batchedLogWrites();
        first->exec("BEGIN IMMEDIATE");
        insertRows(*first, 100000 * (round + 1), 600 << round, 150);
        first->exec("ROLLBACK");
        EXPECT_GT(storeio::batchedLogWrites(), writesBefore) << "the spilled pages were gathered";

        // More frames than the first one spilled, over the same part of the log.
        second->exec("BEGIN IMMEDIATE");
        insertRows(*second, 10000 * (round + 1), 8000, 150);
        second->exec("COMMIT");
        const std::string committed = contentOf(*second);
        EXPECT_EQ(contentOf(*reader), committed);

        first->exec("BEGIN IMMEDIATE");
        insertRows(*first, 1000000 * (round + 1), 5, 30);
        first->exec("COMMIT");
        const std::string last = contentOf(*first);
        EXPECT_EQ(contentOf(*reader), last);
        EXPECT_EQ(integrity(*reader), "ok");
        auto afterKill = open(copyAsAKillLeavesIt(file, dir.path()), "unix");
        EXPECT_EQ(contentOf(*afterKill), last);
        EXPECT_EQ(integrity(*afterKill), "ok");
    }
}

namespace {

// A table whose rows each fill a page of their own: updating n of them in
// place makes a commit of exactly n frames.
constexpr int kRowPerPage = 3000;

void updateRows(SQLite::Database& db, int count, const char* mark) {
    // The character contentOf() reads, changed in place.
    SQLite::Statement update(
        db, R"(UPDATE "t" SET "body" = substr("body", 1, "n" % 97) || ? || substr("body", "n" % 97 + 2)
               WHERE "n" <= ?)");
    update.bind(1, mark);
    update.bind(2, count);
    update.exec();
}

// The character of each row that updateRows() changes, in the rows' order.
std::string marksOf(SQLite::Database& db) {
    return db.execAndGet(R"(SELECT group_concat(substr("body", 1 + "n" % 97, 1), '') FROM (SELECT * FROM "t" ORDER BY "n"))")
        .getString();
}

// A failed statement or COMMIT, and the transaction taken back if SQLite left it open.
int attempt(SQLite::Database& db, const std::function<void()>& work) {
    try {
        work();
        return SQLITE_OK;
    } catch (const SQLite::Exception& e) {
        if (sqlite3_get_autocommit(db.getHandle()) == 0) {
            db.exec("ROLLBACK");
        }
        return e.getErrorCode();
    }
}

} // namespace

// Commits of every size around the block's: wherever a commit frame falls
// (its header the last bytes of one block, its page the first of the next
// included), a disk that refuses the commit's last write fails the COMMIT,
// and a commit that returns is whole for every other connection and on the disk.
TEST(LogWriteBatching, ACommitFrameSplitAcrossTwoBlocksIsWrittenWithItsCommit) {
    FillableStore store(1, 64, kRowPerPage);
    const QString& file = store.file;
    auto& writer = store.writer;
    auto& reader = store.reader;
    const int pageSize = writer->execAndGet("PRAGMA page_size").getInt();
    int refused = 0;
    for (int frames = 1; frames <= 64; ++frames) {
        SCOPED_TRACE(frames);
        const std::string before = marksOf(*writer);
        const std::string mark(1, char('a' + frames % 26));
        // Only a lone page is refused: the page of a commit frame whose header
        // closed the block before.
        diskfaults::FullDisk disk(file);
        disk.refuseOnlyWritesOfAtLeast(pageSize);
        disk.refuseOnlyWritesOfAtMost(pageSize);
        const int rc = attempt(*writer, [&] {
            writer->exec("BEGIN IMMEDIATE");
            updateRows(*writer, frames, mark.c_str());
            writer->exec("COMMIT");
        });
        disk.free();
        const std::string after = marksOf(*writer);
        if (rc == SQLITE_OK) {
            EXPECT_NE(after, before);
        } else {
            ++refused;
            EXPECT_EQ(rc, SQLITE_FULL);
            EXPECT_EQ(after, before) << "a failed commit leaves nothing";
        }
        EXPECT_EQ(marksOf(*reader), after) << "another connection reads what COMMIT said";
        EXPECT_EQ(integrity(*reader), "ok");
        auto afterKill = store.afterAKill();
        EXPECT_EQ(marksOf(*afterKill), after);
        EXPECT_EQ(integrity(*afterKill), "ok");
    }
    EXPECT_GT(refused, 0) << "no commit frame was split across two blocks";
}

// A page spilled into the log mid-transaction and read back while the block
// that holds it cannot be written: the whole transaction is taken back, as
// SQLite takes it back when its own write of the page fails, and a COMMIT
// after the failed statement writes nothing.
TEST(LogWriteBatching, ASpilledPageReadBackWhenItsBlockCannotBeWrittenTakesTheTransactionBack) {
    FillableStore store(1, 20, 64);
    const QString& file = store.file;
    auto& writer = store.writer;
    auto& reader = store.reader;
    writer->exec("PRAGMA cache_size = 16"); // pages
    const int pageSize = writer->execAndGet("PRAGMA page_size").getInt();
    int readBackFailed = 0;
    // Rows of a page each: the rows inserted last have their pages spilled
    // into the block still gathered; updating one reads its page back.
    for (int rows = 40; rows < 80; ++rows) {
        SCOPED_TRACE(rows);
        const std::string before = contentOf(*writer);
        int updated = SQLITE_OK;
        int committed = SQLITE_OK;
        {
            writer->exec("BEGIN IMMEDIATE");
            insertRows(*writer, 1000, rows, kRowPerPage);
            diskfaults::FullDisk disk(file);
            // Blocks only: the single frame a statement may write at once lands.
            disk.refuseOnlyWritesOfAtLeast(2 * pageSize);
            updated = attempt(*writer, [&] {
                writer->exec(R"(UPDATE "t" SET "body" = 'read back' WHERE "n" >= )" + std::to_string(1000 + rows - 20) +
                             R"( AND "n" < )" + std::to_string(1000 + rows - 16));
            });
            disk.free();
            // A caller that goes on after a failed statement.
            committed = attempt(*writer, [&] { writer->exec("COMMIT"); });
        }
        if (updated != SQLITE_OK) {
            // Failed in the read (an I/O error) or in a write of its own
            // (the disk's code): either way the transaction is gone.
            if ((updated & 0xff) == SQLITE_IOERR) {
                ++readBackFailed;
            }
            EXPECT_NE(committed, SQLITE_OK) << "nothing was left to commit";
            EXPECT_EQ(contentOf(*writer), before);
        }
        EXPECT_EQ(integrity(*writer), "ok");
        EXPECT_EQ(contentOf(*reader), contentOf(*writer));
        auto afterKill = store.afterAKill();
        EXPECT_EQ(integrity(*afterKill), "ok");
        EXPECT_EQ(contentOf(*afterKill), contentOf(*writer));
        writer->exec(R"(DELETE FROM "t" WHERE "n" >= 1000)");
    }
    EXPECT_GT(readBackFailed, 0) << "no update read a page back from an unwritten block";
}

// A transaction taken back whose gathered block cannot be written when it
// lets go of the log: the writer lock is let go all the same, another
// connection writes at once, and the first writes again once there is room.
TEST(LogWriteBatching, AFullDiskAtTheEndOfATransactionTakenBackLetsGoOfTheWriterLock) {
    FillableStore store(0, 50, 64);
    const QString& file = store.file;
    auto& first = store.writer;
    auto& second = store.reader;
    sqlite3_busy_timeout(second->getHandle(), 0);
    first->exec("PRAGMA cache_size = 16");
    const unsigned long long writesBefore = storeio::batchedLogWrites();
    first->exec("BEGIN IMMEDIATE");
    insertRows(*first, 1000, 100, kRowPerPage);
    ASSERT_GT(storeio::batchedLogWrites(), writesBefore) << "pages were spilled into blocks";
    {
        diskfaults::FullDisk disk(file);
        const int before = int(storeio::batchedLogWrites());
        attempt(*first, [&] { first->exec("ROLLBACK"); });
        EXPECT_GT(int(storeio::batchedLogWrites()), before) << "the gathered block was written at the end";
        EXPECT_EQ(sqlite3_get_autocommit(first->getHandle()), 1);
        // No wait: the lock is free or this fails with SQLITE_BUSY.
        EXPECT_EQ(attempt(*second, [&] { second->exec("BEGIN IMMEDIATE"); second->exec("COMMIT"); }), SQLITE_OK);
    }
    insertRows(*second, 5000, 3, 64);
    insertRows(*first, 6000, 3, 64);
    EXPECT_EQ(contentOf(*first), contentOf(*second));
    EXPECT_EQ(integrity(*second), "ok");
}

// Only the store's writing connections go through the batching: the
// container's and a context's own; any other connection, and SQLite's
// default, stay SQLite's own file system.
TEST(LogWriteBatching, OnlyTheStoresWritingConnectionsNameIt) {
    QTemporaryDir dir;
    ModelContainer container(dir.path());
    const auto fileSystemOf = [](SQLite::Database& db) {
        sqlite3_vfs* vfs = nullptr;
        EXPECT_EQ(sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs), SQLITE_OK);
        return std::string(vfs ? vfs->zName : "(none)");
    };
    const QString synced = container.filePath(StoreConfiguration::synced);
    EXPECT_EQ(fileSystemOf(container.database(StoreConfiguration::synced)), storeio::batchedLogVfsName());
    EXPECT_EQ(fileSystemOf(container.database(StoreConfiguration::local)), storeio::batchedLogVfsName());
    ModelContext own(synced, ModelContext::OwnConnection{});
    EXPECT_EQ(fileSystemOf(own.connection()), storeio::batchedLogVfsName());

    EXPECT_STREQ(sqlite3_vfs_find(nullptr)->zName, "unix") << "SQLite's default is its own";
    SQLite::Database other(synced.toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(fileSystemOf(other), "unix");
}
