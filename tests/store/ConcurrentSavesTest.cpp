// The main context and a context of its own connection (a merge on a pool
// thread) writing the same synced file.

#include "StoreFixture.h"

#include "store/AgentSession.h"
#include "store/PallexAgent.h"
#include "support/TestSupport.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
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

// A save of the window while a bulk deletion off the main thread holds the
// writer lock neither waits for the deletion nor fails: the deletion stops,
// rolls back and deletes again once the save is done, by its predicate, so
// it takes what the save wrote as well. A queued delete of a held record that
// the save carries out meanwhile is reported once. A deletion that gives way
// on every attempt fails and deletes nothing.
TEST_F(ConcurrentSaves, ABulkDeletionOffTheMainThreadGivesWayToAWindowSave) {
    struct Case {
        const char* name;
        int saves;       // one during each of the first attempts
        bool heldChange; // a held session has an unsaved change: the deletion queues its delete
    };
    const Case cases[] = {
        {"a save during the deletion", 1, false},
        {"a save that carries out the queued delete", 1, true},
        {"a save during every attempt", ModelContext::kBulkDeletionAttempts, false},
    };
    constexpr int kSessions = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context().removeAll<AgentSession>();
        context().save();
        std::vector<std::string> titles;
        for (int i = 0; i < kSessions; ++i) {
            titles.push_back("session " + std::to_string(i));
            context().insert(sessionTitled(titles.back(), i));
        }
        context().save();
        std::shared_ptr<AgentSession> held;
        if (c.heldChange) {
            held = context().fetch(FetchDescriptor<AgentSession>({}, {}, 1)).front();
            held->setTitle(std::string("edited"));
            titles.front() = "edited";
        }

        // The first attempts of the deletion wait, inside their transaction,
        // on the first row they read, until the window's save waits for the
        // writer lock (or a minute passes, should it never come).
        struct Hook {
            std::shared_ptr<const WriteClaims> claims;
            std::atomic<int> entered{0};   // attempts that reached their first row
            std::atomic<int> savesDone{0}; // the window's saves that returned
            int saves = 0;
        };
        auto hook = std::make_shared<Hook>();
        hook->claims = container().syncedWriteClaims();
        hook->saves = c.saves;
        const auto accepts = [hook](const StoreValue&) {
            const int entered = hook->entered.load();
            if (entered == hook->savesDone.load() && entered < hook->saves) {
                hook->entered.store(entered + 1);
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (hook->claims->load() == 0 && std::chrono::steady_clock::now() < giveUp) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            return true;
        };
        const std::size_t mark = context().pendingDeleteCount();
        std::optional<std::vector<std::vector<StoreValue>>> deleted;
        std::optional<std::string> failure;
        auto deleting = [](ModelContext& context, std::vector<ModelContext::BulkDeletion> deletions,
                           std::optional<std::vector<std::vector<StoreValue>>>& deleted,
                           std::optional<std::string>& failure) -> QCoro::Task<void> {
            try {
                deleted = co_await context.saveDeletingAllOffThread(std::move(deletions));
            } catch (const StoreChangedMeanwhile& e) {
                failure = std::string("changed meanwhile: ") + e.what();
            } catch (const StoreError& e) {
                failure = e.what();
            }
        }(context(), {{&AgentSession::entityDescription(), {}, "title", accepts}}, deleted, failure);

        for (int k = 1; k <= c.saves; ++k) {
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return hook->entered.load() >= k || deleted || failure; }, std::chrono::minutes(1)));
            ASSERT_FALSE(deleted || failure) << "the deletion ended before save " << k;
            titles.push_back("saved during the deletion " + std::to_string(k));
            context().insert(sessionTitled(titles.back(), k));
            EXPECT_NO_THROW(context().save());
            hook->savesDone.store(k);
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return deleted || failure; }, std::chrono::minutes(2)));

        if (c.saves == ModelContext::kBulkDeletionAttempts) {
            ASSERT_TRUE(failure);
            EXPECT_NE(failure->find("Saving failed: the store kept changing during the deletion"),
                      std::string::npos)
                << *failure;
            EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), kSessions + c.saves);
            context().undoDeletes(mark);
            continue;
        }
        ASSERT_TRUE(deleted) << *failure;
        // The deletion ran again after the save: the session the window saved went too.
        EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), 0);
        ASSERT_EQ(deleted->size(), 1u);
        std::vector<std::string> reported;
        for (const StoreValue& title : deleted->front()) {
            reported.push_back(std::get<std::string>(title));
        }
        std::sort(reported.begin(), reported.end());
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(reported, titles);
        if (held) {
            EXPECT_TRUE(held->isDeleted());
        }
        EXPECT_FALSE(context().hasChanges());
        EXPECT_EQ(context().fetchCount<AgentSession>(), 0);
    }
}
