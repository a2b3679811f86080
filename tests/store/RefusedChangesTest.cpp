// A change the store can never take does not stay pending: the save that
// meets it takes it back and writes the rest, so every later save of every
// screen lands. Row ids are never given to a second record.

#include "StoreFixture.h"

#include "store/AgentSession.h"
#include "store/GatewaySessionCache.h"
#include "store/PallexAgent.h"
#include "store/PersistentStreamEvent.h"
#include "store/StoreSchema.h"
#include "store/StoreValue.h"
#include "support/StoreConnection.h"

#include <QDir>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <functional>

class RefusedChangesTest : public StoreFixture {
public:
    using StoreFixture::container;
    using StoreFixture::context;
};

namespace {
std::shared_ptr<PallexAgent> agentNamed(const std::string& name) {
    auto a = std::make_shared<PallexAgent>();
    a->setId(QUuid::createUuid());
    a->setName(name);
    return a;
}

std::shared_ptr<AgentSession> sessionOf(const std::shared_ptr<PallexAgent>& agent, int events) {
    auto s = std::make_shared<AgentSession>();
    s->setAgent(agent);
    for (int i = 0; i < events; ++i) {
        auto e = std::make_shared<PersistentStreamEvent>();
        s->addEvent(e);
    }
    return s;
}

// Another writer of the same file, as a merge or "Delete Everything" is.
void deleteRowElsewhere(ModelContainer& container, const char* table, std::int64_t row) {
    SQLite::Database db(container.filePath(StoreConfiguration::synced).toStdString(), SQLite::OPEN_READWRITE,
                        testsupport::kStoreBusyMs);
    db.exec("PRAGMA foreign_keys = ON");
    SQLite::Statement del(db, std::string("DELETE FROM \"") + table + "\" WHERE \"pk\" = ?");
    del.bind(1, row);
    del.exec();
}
} // namespace

// However the agent went, a session started with it afterwards is never
// left pending, and an unrelated edit made meanwhile is never lost.
TEST_F(RefusedChangesTest, ASessionOfAnAgentThatWentNeverHoldsBackLaterSaves) {
    struct Case {
        const char* name;
        std::function<void(RefusedChangesTest&, const std::shared_ptr<PallexAgent>&)> removeAgent;
        // Whether the context knows, so the insert itself is refused.
        bool known;
    };
    const Case cases[] = {
        {"removed by this context",
         [](RefusedChangesTest& t, const std::shared_ptr<PallexAgent>& a) {
             t.context().remove(a);
             t.context().save();
         },
         true},
        {"removed elsewhere and taken in",
         [](RefusedChangesTest& t, const std::shared_ptr<PallexAgent>& a) {
             const std::int64_t row = a->rowId();
             deleteRowElsewhere(t.container(), "PallexAgent", row);
             ModelContext::SavedRows rows;
             rows.deleted["PallexAgent"].push_back(row);
             (void)t.context().noteWrittenElsewhere(
                 rows, {&entityOf<PallexAgent>(), &entityOf<AgentSession>(), &entityOf<PersistentStreamEvent>()},
                 {});
         },
         true},
        {"removed elsewhere, not heard of yet",
         [](RefusedChangesTest& t, const std::shared_ptr<PallexAgent>& a) {
             deleteRowElsewhere(t.container(), "PallexAgent", a->rowId());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        context().removeAll<PallexAgent>();
        context().save();
        auto gone = agentNamed("gone");
        auto kept = agentNamed("kept");
        context().insert(gone);
        context().insert(kept);
        context().save();
        c.removeAgent(*this, gone);

        // An unrelated edit waits in the context meanwhile.
        kept->setName("kept, renamed");
        auto session = sessionOf(gone, 3);
        if (c.known) {
            EXPECT_THROW(context().insert(session), StoreError);
            EXPECT_EQ(session->modelContext(), nullptr);
            EXPECT_EQ(session->events().front()->modelContext(), nullptr) << "nothing of it was taken in";
            context().save();
        } else {
            context().insert(session);
            try {
                context().save();
                ADD_FAILURE() << "the save names what it took back";
            } catch (const StoreRefused& e) {
                EXPECT_TRUE(e.refused(*session));
                EXPECT_FALSE(e.refused(*kept));
            }
            ASSERT_TRUE(context().refusal(*session));
            EXPECT_TRUE(context().refusal(*session->events().front())) << "its events went back with it";
            EXPECT_EQ(session->rowId(), 0);
            EXPECT_EQ(session->modelContext(), nullptr);
        }
        EXPECT_FALSE(context().hasChanges());
        EXPECT_FALSE(context().refusal(*kept));

        // Every later save lands: a new agent, an edit, a deletion.
        auto later = agentNamed("later");
        context().insert(later);
        ASSERT_NO_THROW(context().save());
        later->setName("later, renamed");
        ASSERT_NO_THROW(context().save());
        context().remove(kept);
        ASSERT_NO_THROW(context().save());
        EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), 0);
        EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "PersistentStreamEvent"), 0);
        open();
        const auto agents = context().fetch<PallexAgent>();
        ASSERT_EQ(agents.size(), 1u);
        EXPECT_EQ(agents.front()->name(), "later, renamed");
    }
}

// What the store refuses for good (a constraint, a record too large for it)
// goes back alone: a new record is detached, a changed one reads its row
// again, a deleted one is live again; everything else of the save lands.
TEST_F(RefusedChangesTest, ARefusedChangeGoesBackAloneAndTheRestLands) {
    auto a = agentNamed("a");
    auto b = agentNamed("b");
    context().insert(a);
    context().insert(b);
    context().insert(std::make_shared<GatewaySessionCache>("taken", "", "", "s", "c", "u", std::nullopt));
    context().save();
    {
        SQLite::Database db(container().filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        db.exec(R"(CREATE TRIGGER refuse_b BEFORE UPDATE ON "PallexAgent" WHEN NEW."name" = 'b, refused'
                   BEGIN SELECT RAISE(ABORT, 'refused'); END;)");
        db.exec(R"(CREATE TRIGGER keep_a BEFORE DELETE ON "PallexAgent" WHEN OLD."name" = 'a'
                   BEGIN SELECT RAISE(ABORT, 'kept'); END;)");
    }
    // One record larger than the store takes.
    sqlite3_limit(container().database(StoreConfiguration::synced).getHandle(), SQLITE_LIMIT_LENGTH, 100000);

    auto duplicate = std::make_shared<GatewaySessionCache>("taken", "", "", "s", "c", "u", std::nullopt);
    auto huge = agentNamed(std::string(200000, 'x'));
    auto fine = agentNamed("fine");
    context().insert(duplicate);
    context().insert(huge);
    context().insert(fine);
    b->setName("b, refused");
    context().remove(a);
    EXPECT_THROW(context().save(), StoreRefused);

    EXPECT_TRUE(context().refusal(*duplicate));
    EXPECT_TRUE(context().refusal(*huge));
    EXPECT_TRUE(context().refusal(*b));
    EXPECT_TRUE(context().refusal(*a));
    EXPECT_FALSE(context().refusal(*fine));
    EXPECT_EQ(duplicate->modelContext(), nullptr);
    EXPECT_EQ(huge->rowId(), 0);
    EXPECT_EQ(b->name(), "b") << "the refused edit reads its row again";
    EXPECT_FALSE(a->isDeleted()) << "the refused deletion is taken back";
    EXPECT_NE(fine->rowId(), 0);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "PallexAgent"), 3);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewaySessionCache"), 1);

    // The next save starts afresh.
    fine->setName("fine, renamed");
    context().save();
    EXPECT_FALSE(context().refusal(*huge));
}

// A save that took back a change the store refuses for good and then met a
// failure that may pass (another connection holds the writer lock) wrote
// nothing, and says so (it is no StoreRefused), but still names what it
// took back: that stays taken back, and every other change stays pending
// and lands with the next save.
TEST_F(RefusedChangesTest, ASaveThatTookBackAChangeAndThenFoundTheStoreBusyNamesIt) {
    auto gone = agentNamed("gone");
    auto kept = agentNamed("kept");
    context().insert(gone);
    context().insert(kept);
    context().save();
    auto session = sessionOf(gone, 2);
    context().insert(session);
    // The agent goes elsewhere while the session waits to be saved.
    const std::int64_t row = gone->rowId();
    deleteRowElsewhere(container(), "PallexAgent", row);
    ModelContext::SavedRows rows;
    rows.deleted["PallexAgent"].push_back(row);
    (void)context().noteWrittenElsewhere(
        rows, {&entityOf<PallexAgent>(), &entityOf<AgentSession>(), &entityOf<PersistentStreamEvent>()}, {});
    kept->setName("kept, renamed");

    SQLite::Database holder(container().filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
    holder.exec("BEGIN IMMEDIATE");
    container().database(StoreConfiguration::synced).setBusyTimeout(0);
    try {
        context().save();
        ADD_FAILURE() << "the save could not write";
    } catch (const StoreRefused& e) {
        ADD_FAILURE() << "a StoreRefused tells that the rest was written: " << e.what();
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.refused(*session));
        EXPECT_TRUE(e.refused(*session->events().front())) << "its events went back with it";
        EXPECT_FALSE(e.refused(*kept));
        EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
    }
    holder.exec("ROLLBACK");
    container().database(StoreConfiguration::synced).setBusyTimeout(testsupport::kStoreBusyMs);
    EXPECT_TRUE(context().refusal(*session));
    EXPECT_EQ(session->modelContext(), nullptr);
    ASSERT_TRUE(context().hasChanges()) << "the edit waits for the next save";

    EXPECT_NO_THROW(context().save());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), 0);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "PersistentStreamEvent"), 0);
    open();
    const auto agents = context().fetch<PallexAgent>();
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents.front()->name(), "kept, renamed");
}

// A row id once given is never given again, also once every row of its
// table went; a record that still points at a deleted row is refused, never
// written under the record that would otherwise have taken that row.
TEST_F(RefusedChangesTest, RowIdsAreNeverGivenAgain) {
    auto old = agentNamed("old");
    context().insert(old);
    context().save();
    const std::int64_t oldRow = old->rowId();
    deleteRowElsewhere(container(), "PallexAgent", oldRow);
    auto session = std::make_shared<AgentSession>();
    session->setAgent(old); // the window still holds the old agent

    open();
    auto fresh = agentNamed("fresh");
    context().insert(fresh);
    context().save();
    EXPECT_GT(fresh->rowId(), oldRow);

    m_container.reset();
    open();
    context().insert(session);
    EXPECT_THROW(context().save(), StoreRefused);
    EXPECT_TRUE(context().refusal(*session));
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), 0);
}

// A file written before row ids were kept for good opens with every row,
// row id and link as it was; from then on no row id is given twice.
TEST_F(RefusedChangesTest, AFileOfTheEarlierSchemaKeepsEveryRow) {
    m_container.reset();
    QTemporaryDir dir;
    {
        StoreSchema earlier;
        addCoreStoreRecords(earlier);
        addProviderRecords(earlier);
        addWorkspaceRecords(earlier);
        ModelContainer container(dir.path(), earlier);
        ModelContext& c = container.mainContext();
        for (const char* name : {"one", "two", "three"}) {
            auto agent = agentNamed(name);
            c.insert(agent);
            c.insert(sessionOf(agent, 2));
        }
        c.insert(std::make_shared<GatewaySessionCache>("cached", "", "", "s", "c", "u", std::nullopt));
        c.save();
        // The highest rows go: an earlier build would give them again.
        c.remove(c.fetch<PallexAgent>(FetchDescriptor<PallexAgent>(Predicate::equal("name", std::string("three"))))
                     .front());
        c.save();
    }
    const auto indexes = [&] {
        SQLite::Database db(
            QDir(dir.path()).filePath(ModelContainer::fileName(StoreConfiguration::synced)).toStdString(),
            SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        return db.execAndGet(R"(SELECT count(*) FROM "sqlite_master" WHERE "type" = 'index')").getInt();
    };
    const int indexesBefore = indexes();
    ModelContainer container(dir.path());
    ModelContext& c = container.mainContext();
    const auto agents = c.fetch<PallexAgent>(FetchDescriptor<PallexAgent>({}, {SortDescriptor{"name", true}}));
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_EQ(agents[0]->name(), "one");
    EXPECT_EQ(agents[1]->name(), "two");
    for (const auto& agent : agents) {
        ASSERT_EQ(agent->sessions().size(), 1u);
        EXPECT_EQ(agent->sessions().front()->events().size(), 2u);
    }
    EXPECT_EQ(c.fetchCount<GatewaySessionCache>(), 1);
    {
        SQLite::Database db(container.filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        EXPECT_FALSE(SQLite::Statement(db, "PRAGMA foreign_key_check").executeStep());
        EXPECT_TRUE(db.execAndGet(R"(SELECT "sql" FROM "sqlite_master" WHERE "name" = 'AgentSession')")
                        .getString()
                        .find("AUTOINCREMENT") != std::string::npos);
    }
    EXPECT_EQ(indexes(), indexesBefore) << "every index is there again";
    // From now on a row that goes is never given again.
    auto agent = agentNamed("four");
    c.insert(agent);
    auto session = sessionOf(agent, 1);
    c.insert(session);
    c.save();
    const std::int64_t agentRow = agent->rowId();
    const std::int64_t sessionRow = session->rowId();
    EXPECT_GT(agentRow, 2);
    c.remove(agent);
    c.save();
    auto next = agentNamed("five");
    c.insert(next);
    auto nextSession = sessionOf(next, 1);
    c.insert(nextSession);
    c.save();
    EXPECT_GT(next->rowId(), agentRow);
    EXPECT_GT(nextSession->rowId(), sessionRow);
}
