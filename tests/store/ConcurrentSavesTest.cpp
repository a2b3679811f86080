// The main context and a context of its own connection (a merge on a pool
// thread) writing the same synced file.

#include "StoreFixture.h"

#include "store/AgentSession.h"
#include "store/PallexAgent.h"
#include "store/PartRunner.h"
#include "support/StoreConnection.h"
#include "support/TestSupport.h"
#include "support/WriterLockProbe.h"

#include <QFileInfo>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

using ConcurrentSaves = StoreFixture;

namespace {

QDateTime at(int minute) {
    return QDateTime(QDate(2026, 5, 1), QTime(10, minute), Qt::UTC);
}

std::shared_ptr<AgentSession> sessionTitled(const std::string& title, std::int64_t tokens) {
    return AgentSession::create(QUuid::createUuid(), at(0), at(1), nullptr, tokens, std::nullopt,
                                std::nullopt, true, title, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt);
}

struct SessionRow {
    std::optional<std::string> title;
    std::optional<std::int64_t> totalTokens;
    std::optional<std::string> workspaceName;
    std::optional<std::int64_t> agentRow;
};

SessionRow rowOnDisk(const QString& file, std::int64_t pk) {
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
    SQLite::Statement row(db,
                          R"(SELECT "title", "totalTokens", "workspaceName", "agent" FROM "AgentSession" )"
                          R"(WHERE "pk" = ?)");
    row.bind(1, pk);
    EXPECT_TRUE(row.executeStep());
    SessionRow out;
    if (!row.getColumn(0).isNull()) {
        out.title = row.getColumn(0).getString();
    }
    if (!row.getColumn(1).isNull()) {
        out.totalTokens = row.getColumn(1).getInt64();
    }
    if (!row.getColumn(2).isNull()) {
        out.workspaceName = row.getColumn(2).getString();
    }
    if (!row.getColumn(3).isNull()) {
        out.agentRow = row.getColumn(3).getInt64();
    }
    return out;
}

} // namespace

// The window holds a session with a change while another connection writes a
// newer version of it. Whether or not the main context has taken that write
// in yet, its later save keeps both: the other write's columns and the
// window's own change (which wins where both changed the same column).
TEST_F(ConcurrentSaves, AHeldChangeKeepsWhatAnotherConnectionWrote) {
    struct Case {
        const char* name;
        bool noted;         // the main context was told of the other write before saving
        bool linksNewAgent; // the window's change links the session to an agent not saved yet
        int writes = 1;     // writes of the other connection, each noted when `noted`
    };
    const Case cases[] = {
        {"not noted", false, false},
        {"noted", true, false},
        {"noted, linked to a new agent", true, true},
        // The values taken in from the first write are the record's base for
        // the second: they are not the window's change.
        {"noted after each of two writes", true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto held = sessionTitled("Session 100", 5);
        context().insert(held);
        context().save();
        const std::int64_t pk = held->rowId();

        held->setWorkspaceName(std::string("mine"));
        held->setTotalTokens(7);
        std::shared_ptr<PallexAgent> agent;
        if (c.linksNewAgent) {
            agent = std::make_shared<PallexAgent>();
            agent->setId(QUuid::createUuid());
            held->setAgent(agent);
        }

        std::string theirTitle;
        for (int w = 1; w <= c.writes; ++w) {
            theirTitle = "Session 100 v" + std::to_string(w + 1);
            ModelContext::SavedRows written;
            {
                ModelContext other(container().filePath(StoreConfiguration::synced),
                                   ModelContext::OwnConnection{});
                QObject::connect(&other, &ModelContext::didSaveRows,
                                 [&written](const ModelContext::SavedRows& rows) { written = rows; });
                const auto theirs = other.model<AgentSession>(pk);
                ASSERT_TRUE(theirs);
                theirs->setTitle(theirTitle);
                theirs->setTotalTokens(9);
                other.save();
            }
            if (c.noted) {
                const auto dropped =
                    context().noteWrittenElsewhere(written, {&AgentSession::entityDescription()}, {});
                EXPECT_TRUE(held->hasChanges());
                EXPECT_EQ(held->workspaceName(), std::optional<std::string>("mine"));
                EXPECT_EQ(held->totalTokens(), std::optional<std::int64_t>(7));
                if (c.linksNewAgent) {
                    // Its link lives only in the record: it keeps its values as they were.
                    EXPECT_EQ(held->agent(), agent);
                    EXPECT_EQ(held->title(), std::optional<std::string>("Session 100"));
                } else {
                    EXPECT_EQ(held->title(), std::optional<std::string>(theirTitle));
                }
            }
        }

        context().save();
        const SessionRow row = rowOnDisk(container().filePath(StoreConfiguration::synced), pk);
        EXPECT_EQ(row.title, std::optional<std::string>(theirTitle));
        EXPECT_EQ(row.totalTokens, std::optional<std::int64_t>(7));
        EXPECT_EQ(row.workspaceName, std::optional<std::string>("mine"));
        if (c.linksNewAgent) {
            ASSERT_NE(agent->rowId(), 0);
            EXPECT_EQ(row.agentRow, std::optional<std::int64_t>(agent->rowId()));
        } else {
            EXPECT_EQ(row.agentRow, std::nullopt);
        }
        EXPECT_FALSE(context().hasChanges());
    }
}

// A context of its own connection given the main context's write claims lets
// a save of the main context in: with one waiting (past the context's grace,
// when it has one), its long write stops, rolls back and reports that the
// store changed meanwhile, and the main context then writes without waiting
// at all. Within the grace the write lands first. A write transaction opened
// by beginWrite() gives way too, before it reads.
TEST_F(ConcurrentSaves, AWriteOfItsOwnConnectionGivesWayToAWaitingSave) {
    struct Case {
        const char* name;
        bool saveWaiting;
        std::chrono::milliseconds grace = std::chrono::milliseconds(0);
        bool beginsFirst = false;
    };
    const Case cases[] = {
        {"nobody waiting", false},
        {"a save waiting", true},
        {"a save waiting within the grace", false, std::chrono::minutes(5)},
        {"a save waiting past the grace", true, std::chrono::milliseconds(1)},
        {"a save waiting as the transaction begins", true, std::chrono::milliseconds(1), true}};
    constexpr int kSessions = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context().removeAll<AgentSession>();
        context().save();
        const auto claims = container().syncedWriteClaims();
        ModelContext other(container().filePath(StoreConfiguration::synced), ModelContext::OwnConnection{},
                           claims, c.grace);
        for (int i = 0; i < kSessions; ++i) {
            other.insert(sessionTitled("from the merge " + std::to_string(i), i));
        }
        const bool claimed = c.saveWaiting || c.grace.count() > 0;
        if (claimed) {
            claims->fetch_add(1);
            if (c.grace.count() > 0 && c.grace < std::chrono::seconds(1)) {
                // Waited past the grace before the write begins.
                ASSERT_TRUE(testsupport::waitUntil([&] { return claims->waited() >= c.grace; }));
            }
        }
        if (c.beginsFirst) {
            EXPECT_THROW(other.beginWrite(), StoreChangedMeanwhile);
            EXPECT_TRUE(other.gaveWay());
        } else if (c.saveWaiting) {
            EXPECT_THROW(other.save(), StoreChangedMeanwhile);
            EXPECT_TRUE(other.gaveWay());
        } else {
            EXPECT_NO_THROW(other.save());
        }
        if (claimed) {
            claims->fetch_sub(1);
        }
        EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), c.saveWaiting ? 0 : kSessions);
        // The writer lock is free: a save that may not wait at all lands.
        container().database(StoreConfiguration::synced).setBusyTimeout(0);
        context().insert(sessionTitled("from the window", 1));
        EXPECT_NO_THROW(context().save());
        container().database(StoreConfiguration::synced).setBusyTimeout(5000);
        EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"),
                  (c.saveWaiting ? 0 : kSessions) + 1);
    }
}

// A save of the window while a part written off the main thread holds the
// writer lock waits no longer than the part's grace and does not fail: the
// part stops, rolls back and is written again alone once the save is done
// (told how often it gave way), so it deletes what it deleted before and
// nothing the save wrote. Held records of its rows end deleted, unsaved changes of them
// dropped. A part that gives way more than kRedos times fails and keeps
// nothing. Every run goes over the one connection the first opened (a new
// one reads the file's pages all over again).
TEST_F(ConcurrentSaves, APartOffTheMainThreadGivesWayToAWindowSaveAndIsWrittenAgainAlone) {
    struct Case {
        const char* name;
        int saves;       // one during each of the first runs
        bool heldChange; // a held session of the part's rows has an unsaved change
    };
    const Case cases[] = {
        {"a save during the part", 1, false},
        {"a save that writes a change of a held record the part deletes", 1, true},
        {"a save during a few runs", 3, false},
        {"a save during every run", PartRunner::kRedos + 1, false},
    };
    constexpr int kSessions = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context().removeAll<AgentSession>();
        context().save();
        for (int i = 0; i < kSessions; ++i) {
            context().insert(sessionTitled("session " + std::to_string(i), i));
        }
        context().save();
        std::shared_ptr<AgentSession> held;
        if (c.heldChange) {
            held = context().fetch(FetchDescriptor<AgentSession>({}, {}, 1)).front();
            held->setTitle(std::string("session edited"));
        }

        // The first runs of the part wait, inside their transaction, until
        // the window's save has waited the part's grace for the writer lock
        // (or a minute passes, should it never come).
        struct Hook {
            std::shared_ptr<const WriteClaims> claims;
            std::atomic<int> entered{0};   // runs that started deleting
            std::atomic<int> savesDone{0}; // the window's saves that returned
            std::vector<int> gaveWay;      // as each run was told; read once the part is done
            int connections = 0;           // the runs that found a connection no run had marked
            int saves = 0;
        };
        auto hook = std::make_shared<Hook>();
        hook->claims = container().syncedWriteClaims();
        hook->saves = c.saves;
        const auto write = [hook](ModelContext& part, ModelContext::SavedRows& rows) {
            SQLite::Database& db = part.connection();
            // A function belongs to the connection it was made on.
            try {
                db.execAndGet("SELECT marked_by_a_run_once()");
            } catch (const SQLite::Exception&) {
                ++hook->connections;
                sqlite3_create_function_v2(
                    db.getHandle(), "marked_by_a_run_once", 0, SQLITE_UTF8, nullptr,
                    [](sqlite3_context* result, int, sqlite3_value**) { sqlite3_result_int(result, 1); }, nullptr,
                    nullptr, nullptr);
            }
            std::vector<std::int64_t> keys;
            SQLite::Statement select(db, R"(SELECT "pk" FROM "AgentSession" WHERE "title" LIKE 'session %')");
            while (select.executeStep()) {
                keys.push_back(select.getColumn(0).getInt64());
            }
            const int entered = hook->entered.load();
            if (entered == hook->savesDone.load() && entered < hook->saves) {
                hook->entered.store(entered + 1);
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (hook->claims->waited() < PartRunner::kGrace &&
                       std::chrono::steady_clock::now() < giveUp) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            SQLite::Statement wipe(db, R"(DELETE FROM "AgentSession" WHERE "pk" = ?)");
            for (const std::int64_t key : keys) {
                wipe.bind(1, key);
                wipe.exec();
                wipe.reset();
            }
            rows.deleted["AgentSession"] = keys;
        };
        std::size_t reportedDeleted = 0;
        const auto connection = QObject::connect(
            &context(), &ModelContext::didSaveRows, [&](const ModelContext::SavedRows& rows) {
                if (const auto it = rows.deleted.find("AgentSession"); it != rows.deleted.end()) {
                    reportedDeleted += it->second.size();
                }
            });
        std::optional<int> gaveWay;
        std::optional<std::string> failure;
        auto writing = [](ModelContext& context, PartRunner::Write write, std::shared_ptr<Hook> hook,
                          std::optional<int>& gaveWay, std::optional<std::string>& failure) -> QCoro::Task<void> {
            try {
                PartRunner runner(context, {&AgentSession::entityDescription()});
                gaveWay = co_await runner.run([&](const PartRunner::Tries& tries) -> QCoro::Task<PartRunner::Write> {
                    hook->gaveWay.push_back(tries.gaveWay);
                    // A copy: QCoro's co_return moves from an lvalue it is given.
                    co_return PartRunner::Write(write);
                });
            } catch (const StoreChangedMeanwhile& e) {
                failure = std::string("changed meanwhile: ") + e.what();
            } catch (const StoreError& e) {
                failure = e.what();
            }
        }(context(), write, hook, gaveWay, failure);

        for (int k = 1; k <= c.saves; ++k) {
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return hook->entered.load() >= k || gaveWay || failure; }, std::chrono::minutes(1)));
            ASSERT_FALSE(gaveWay || failure) << "the part ended before save " << k;
            context().insert(sessionTitled("saved during the part " + std::to_string(k), k));
            EXPECT_NO_THROW(context().save());
            hook->savesDone.store(k);
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return gaveWay || failure; }, std::chrono::minutes(2)));
        QObject::disconnect(connection);

        if (c.saves > PartRunner::kRedos) {
            ASSERT_TRUE(failure);
            EXPECT_NE(failure->find("changed meanwhile: Saving failed: the store kept changing"),
                      std::string::npos)
                << *failure;
            EXPECT_EQ(hook->gaveWay.size(), std::size_t(PartRunner::kRedos + 1));
            EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), kSessions + c.saves);
            EXPECT_EQ(reportedDeleted, 0u);
            continue;
        }
        ASSERT_TRUE(gaveWay) << *failure;
        EXPECT_EQ(*gaveWay, c.saves);
        std::vector<int> told;
        for (int k = 0; k <= c.saves; ++k) {
            told.push_back(k);
        }
        EXPECT_EQ(hook->gaveWay, told);
        EXPECT_EQ(hook->connections, 1);
        // Written again alone: what the window saved meanwhile stays.
        EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), c.saves);
        EXPECT_EQ(reportedDeleted, std::size_t(kSessions));
        if (held) {
            EXPECT_TRUE(held->isDeleted());
        }
        EXPECT_FALSE(context().hasChanges());
        EXPECT_EQ(context().fetchCount<AgentSession>(), c.saves);
    }
}

// A part written off the main thread that a save of the window begins to wait
// for while it writes lands first, as long as the save has waited less than
// the part's grace, and is not written again: short parts are not redone for
// every save. (Past the grace it gives way: see above.)
TEST_F(ConcurrentSaves, APartOffTheMainThreadLandsFirstWhileASaveHasWaitedLessThanItsGrace) {
    // Few rows: the part lands well within its grace on a slow build too.
    constexpr int kRows = 20;
    const auto claims = container().syncedWriteClaims();
    // The save's claim begins inside the part's transaction, and ends with
    // its first run; a busy machine may hold that run past the grace, so
    // a few tries, one landing first being enough.
    std::optional<int> gaveWay;
    std::optional<std::string> failure;
    for (int attempt = 0; attempt < 20 && gaveWay != 0 && !failure; ++attempt) {
        gaveWay.reset();
        // The write of a try, told how often the part gave way before it.
        const auto write = [claims](int gaveWay) {
            return PartRunner::Write([claims, gaveWay](ModelContext& part, ModelContext::SavedRows& rows) {
                struct Claim {
                    WriteClaims* claims = nullptr;
                    ~Claim() {
                        if (claims) {
                            claims->fetch_sub(1);
                        }
                    }
                } claim;
                if (gaveWay == 0) {
                    claims->fetch_add(1);
                    claim.claims = claims.get();
                }
                SQLite::Database& db = part.connection();
                SQLite::Statement insert(
                    db, R"(INSERT INTO "AgentSession" ("id", "createdAt", "isOpen") VALUES (?, 1764576000000, 1))");
                std::vector<std::int64_t> keys;
                for (int i = 0; i < kRows; ++i) {
                    insert.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
                    insert.exec();
                    insert.reset();
                    keys.push_back(db.getLastInsertRowid());
                }
                rows.written["AgentSession"] = keys;
            });
        };
        auto writing = [](ModelContext& context, std::function<PartRunner::Write(int)> write,
                          std::optional<int>& gaveWay, std::optional<std::string>& failure) -> QCoro::Task<void> {
            try {
                PartRunner runner(context, {&AgentSession::entityDescription()});
                gaveWay = co_await runner.run([&](const PartRunner::Tries& tries) -> QCoro::Task<PartRunner::Write> {
                    co_return write(tries.gaveWay);
                });
            } catch (const StoreError& e) {
                failure = e.what();
            }
        }(context(), write, gaveWay, failure);
        ASSERT_TRUE(testsupport::waitUntil([&] { return gaveWay || failure; }, std::chrono::minutes(1)));
    }
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(gaveWay, 0) << "the part gave way to a save that had waited less than its grace";
    EXPECT_EQ(claims->load(), 0);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession") % kRows, 0);
}

// A part that fails says "Saving failed" once, whether the failure came from
// its save (which says so itself) or from a statement of its own.
TEST_F(ConcurrentSaves, AFailedPartSaysSavingFailedOnce) {
    {
        SQLite::Database db(container().filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        db.exec(R"(CREATE TRIGGER refuse_sessions BEFORE INSERT ON "AgentSession"
                   BEGIN SELECT RAISE(ABORT, 'no sessions here'); END;)");
    }
    const struct {
        const char* name;
        PartRunner::Write write;
    } cases[] = {
        {"its save",
         [](ModelContext& part, ModelContext::SavedRows&) { part.insert(std::make_shared<AgentSession>()); }},
        {"its own statement",
         [](ModelContext& part, ModelContext::SavedRows&) {
             part.connection().exec(R"(INSERT INTO "AgentSession" DEFAULT VALUES)");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        try {
            PartRunner runner(context(), {&AgentSession::entityDescription()});
            testsupport::runTask(runner.run([&c](const PartRunner::Tries&) -> QCoro::Task<PartRunner::Write> {
                co_return PartRunner::Write(c.write);
            }));
        } catch (const StoreError& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, "Saving failed: no sessions here");
    }
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), 0);
}

// A long deletion in parts while another connection reads across each part's
// commit, as the window's reads and polls do: the part's own checkpoint cannot
// fold the part, and a log never folded whole before the next writer begins
// is never written from its start again. The log stays within the restart
// mark and a part or two, however many rows go.
TEST_F(ConcurrentSaves, ALongDeletionInPartsKeepsItsLogWithinAFewPartsWhileAnotherConnectionReads) {
    constexpr int kParts = 36;
    constexpr int kRowsPerPart = 500;
    const QString file = container().filePath(StoreConfiguration::synced);
    const QString wal = file + QStringLiteral("-wal");
    qint64 page = 0;
    {
        // Rows of a random key each, so a part's deletion writes a page or
        // so per row.
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        db.exec(R"(CREATE TABLE "Bulk" ("id" INTEGER PRIMARY KEY, "key" BLOB UNIQUE))");
        db.exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )" +
                std::to_string(kParts * kRowsPerPart) + R"() INSERT INTO "Bulk" SELECT i, randomblob(1000) FROM n)");
        ASSERT_EQ(db.execAndGet("PRAGMA wal_checkpoint(TRUNCATE)").getInt(), 0);
        page = db.execAndGet("PRAGMA page_size").getInt64();
    }
    const auto logPages = [&] { return std::max<qint64>(0, QFileInfo(wal).size() - 32) / (page + 24); };
    ASSERT_EQ(logPages(), 0);

    SQLite::Database reader(file.toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
    bool reading = false; // handed between the window's thread and the pool with each part
    qint64 firstPart = 0;
    qint64 largest = 0;
    PartRunner runner(context(), {&AgentSession::entityDescription()});
    for (int part = 0; part < kParts; ++part) {
        testsupport::runTask(runner.run([&, part](const PartRunner::Tries&) -> QCoro::Task<PartRunner::Write> {
            if (reading) {
                reader.exec("COMMIT");
                reading = false;
            }
            co_return [&, part](ModelContext& writing, ModelContext::SavedRows&) {
                reader.exec("BEGIN");
                reader.execAndGet(R"(SELECT count(*) FROM "Bulk")");
                reading = true;
                SQLite::Statement remove(writing.connection(), R"(DELETE FROM "Bulk" WHERE "id" > ? AND "id" <= ?)");
                remove.bind(1, part * kRowsPerPart);
                remove.bind(2, (part + 1) * kRowsPerPart);
                EXPECT_EQ(remove.exec(), kRowsPerPart);
            };
        }));
        if (part == 0) {
            firstPart = logPages();
        }
        largest = std::max(largest, logPages());
    }
    if (reading) {
        reader.exec("COMMIT");
    }
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "Bulk"), 0);
    ASSERT_GT(firstPart, 0);
    // The rows took about kParts * firstPart pages of log: the log passed
    // the mark more than once.
    ASSERT_GT(kParts * firstPart, 2 * PartRunner::kLogRestartPages) << "a part wrote " << firstPart;
    EXPECT_LE(largest, PartRunner::kLogRestartPages + 2 * firstPart)
        << largest << " pages; a part wrote " << firstPart;
}

namespace {

// The clock the start-over's waits read in the test below: while frozen it
// stands still unless the test moves it, however long the machine takes;
// thawed, it goes on from there as the steady clock does.
class StartOverClock {
public:
    static void freeze() { s_frozenNs = now().time_since_epoch().count(); }
    static void move(std::chrono::milliseconds by) {
        s_frozenNs += std::chrono::nanoseconds(by).count();
    }
    static void thaw() {
        s_offsetNs = s_frozenNs - std::chrono::steady_clock::now().time_since_epoch().count();
        s_frozenNs = 0;
    }
    static std::chrono::steady_clock::time_point now() {
        const std::int64_t frozen = s_frozenNs.load();
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(
            frozen != 0 ? frozen : std::chrono::steady_clock::now().time_since_epoch().count() + s_offsetNs.load()));
    }

private:
    static inline std::atomic<std::int64_t> s_frozenNs{0};
    static inline std::atomic<std::int64_t> s_offsetNs{0};
};

} // namespace

// A part that starts the log over holds the writer lock while it waits for
// readers of the log to move on: a reader that stays is waited for 20 ms at
// most (by the start-over's clock), and a save of the window that waits
// for the lock meanwhile ends the wait at once. Either way the part goes on
// with the log as it is and lands, the reader still reading.
TEST_F(ConcurrentSaves, TheLogsStartOverWaitsBrieflyForAReaderAndGivesWayToAWaitingSave) {
    struct Case {
        const char* name;
        bool saveWaits; // else the clock passes the wait's end
    };
    const Case cases[] = {{"a reader that stays", false}, {"a save waiting meanwhile", true}};
    constexpr int kRows = 600;
    const QString file = container().filePath(StoreConfiguration::synced);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
            db.exec(R"(DROP TABLE IF EXISTS "Bulk")");
            db.exec(R"(CREATE TABLE "Bulk" ("id" INTEGER PRIMARY KEY, "key" BLOB UNIQUE))");
            db.exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )" +
                    std::to_string(2 * kRows) + R"() INSERT INTO "Bulk" SELECT i, randomblob(1000) FROM n)");
        }
        StartOverClock::freeze();
        PartBounds bounds;
        bounds.logRestartPages = 16; // the first part's log passes it
        bounds.now = &StartOverClock::now;
        PartRunner runner(context(), {&AgentSession::entityDescription()}, {}, bounds);
        std::atomic<bool> writing{false};
        const auto deleteRows = [&writing](int from, int to) {
            return PartRunner::Write([&writing, from, to](ModelContext& part, ModelContext::SavedRows&) {
                writing = true;
                SQLite::Statement remove(part.connection(), R"(DELETE FROM "Bulk" WHERE "id" BETWEEN ? AND ?)");
                remove.bind(1, from);
                remove.bind(2, to);
                remove.exec();
            });
        };
        testsupport::runTask(runner.run([&](const PartRunner::Tries&) -> QCoro::Task<PartRunner::Write> {
            co_return deleteRows(1, kRows);
        }));

        // A reader of the log as that part left it.
        SQLite::Database reader(file.toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        reader.exec("BEGIN");
        EXPECT_EQ(reader.execAndGet(R"(SELECT count(*) FROM "Bulk")").getInt(), kRows);
        writing = false;
        std::optional<std::string> outcome;
        auto second = [](PartRunner& runner, PartRunner::Write write,
                         std::optional<std::string>& outcome) -> QCoro::Task<void> {
            try {
                co_await runner.run([write](const PartRunner::Tries&) -> QCoro::Task<PartRunner::Write> {
                    co_return PartRunner::Write(write);
                });
                outcome = "";
            } catch (const StoreError& e) {
                outcome = e.what();
            }
        }(runner, deleteRows(kRows + 1, 2 * kRows), outcome);
        // The start-over holds the writer lock before the part writes.
        testsupport::WriterLockProbe probe(file);
        ASSERT_TRUE(testsupport::waitUntil([&] { return outcome || (!writing && probe.heldByAnother()); },
                                           std::chrono::minutes(1)));
        ASSERT_FALSE(outcome) << "the part ended before its start-over was seen";

        if (c.saveWaits) {
            context().insert(sessionTitled("saved while the log is started over", 1));
            EXPECT_NO_THROW(context().save());
            // The part may have given way to that save: tried again, it
            // waits for the reader as long as the start-over waits.
            StartOverClock::thaw();
        } else {
            StartOverClock::move(std::chrono::milliseconds(21));
        }
        const bool landed = testsupport::waitUntil([&] { return outcome.has_value(); }, std::chrono::minutes(1));
        EXPECT_TRUE(landed) << "the start-over kept waiting for the reader";
        EXPECT_EQ(reader.execAndGet(R"(SELECT count(*) FROM "Bulk")").getInt(), kRows) << "the reader moved on";
        // Whatever happened, the part is let go before the next case.
        StartOverClock::thaw();
        reader.exec("COMMIT");
        ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.has_value(); }, std::chrono::minutes(1)));
        EXPECT_EQ(*outcome, "");
        EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "Bulk"), 0);
    }
}
