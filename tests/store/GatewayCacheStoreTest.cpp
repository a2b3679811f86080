// The gateway cache store on real store files: one row per session and
// sequence, ordered replay of whole payloads, the resume sequence, session
// rows, and failures that are printed and lose nothing.

#include "StoreFixture.h"

#include "store/GatewayCacheStore.h"
#include "store/GatewayEventCache.h"
#include "store/GatewaySessionCache.h"
#include "support/RefusedChange.h"
#include "support/StoreConnection.h"

#include <QUuid>
#include <SQLiteCpp/Statement.h>

#include <set>

namespace {

GatewayEvent event(const std::string& session, std::int64_t sequence, const std::string& text = "t") {
    GatewayEvent e;
    e.sessionId = session;
    e.eventType = GatewayEventType::interactivePrompt;
    e.runtimeKind = RuntimeKind::claudeAgentSdk;
    e.sequence = sequence;
    e.createdAt = "2026-05-01T10:00:0" + std::to_string(sequence % 10) + "Z";
    e.payload.text = text;
    return e;
}

GatewaySessionDTO sessionDoc(std::optional<std::string> agentId, std::optional<std::string> title) {
    GatewaySessionDTO s;
    s.id = "sess-1";
    s.agentId = std::move(agentId);
    s.workspaceId = std::nullopt;
    s.status = "running";
    s.createdAt = "2026-05-01T09:00:00Z";
    s.updatedAt = "2026-05-01T09:30:00Z";
    s.title = std::move(title);
    return s;
}

class GatewayCacheStoreTest : public StoreFixture {
protected:
    GatewayCacheStore store() { return GatewayCacheStore(context()); }
    std::vector<std::int64_t> sequences(const std::string& session) {
        std::vector<std::int64_t> out;
        for (const auto& e : store().fetchCachedEvents(session)) {
            out.push_back(e.sequence);
        }
        return out;
    }
    int saves = 0;
    void countSaves() {
        QObject::connect(&context(), &ModelContext::didSave, &context(),
                         [this](const QStringList&) { ++saves; });
    }
};

TEST_F(GatewayCacheStoreTest, OutOfOrderEventsComeBackAscending) {
    for (std::int64_t seq : {5, 1, 9, 3}) {
        store().cacheEvent(event("s", seq));
    }
    open();
    EXPECT_EQ(sequences("s"), (std::vector<std::int64_t>{1, 3, 5, 9}));
    EXPECT_EQ(store().lastCachedSequence("s"), 9);
}

TEST_F(GatewayCacheStoreTest, SecondCacheOfOneSessionAndSequenceChangesNothing) {
    countSaves();
    store().cacheEvent(event("s", 7, "first"));
    store().cacheEvent(event("s", 7, "second"));
    store().cacheEvent(event("other", 7, "elsewhere"));
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewayEventCache"), 2);
    const auto replayed = store().fetchCachedEvents("s");
    ASSERT_EQ(replayed.size(), 1u);
    EXPECT_EQ(replayed[0].payload.text, "first");
    EXPECT_EQ(sequences("other"), std::vector<std::int64_t>{7});
}

TEST_F(GatewayCacheStoreTest, UnknownSessionGivesNothing) {
    store().cacheEvent(event("s", 1));
    EXPECT_TRUE(store().fetchCachedEvents("nobody").empty());
    EXPECT_EQ(store().lastCachedSequence("nobody"), std::nullopt);
}

TEST_F(GatewayCacheStoreTest, WholePayloadRoundTrips) {
    GatewayEvent e = event("s", 12);
    auto& p = e.payload;
    p.questions = std::vector<InteractiveQuestion>{
        {"Which file?", {{"a", "alpha.txt"}, {"b", "beta ✓"}}, true},
        {"Proceed?", {}, false},
    };
    p.isError = true;
    p.totalCostUsd = 0.0375;
    p.cancelled = false;
    p.promptId = "prompt-9";
    p.arguments = TextMap{{"path", "/tmp/x"}};
    p.sourceEventSequence = 11;
    p.searchResults = std::vector<TextMap>{{{"title", "r"}}};
    store().cacheEvent(e);
    open();
    const auto replayed = store().fetchCachedEvents("s");
    ASSERT_EQ(replayed.size(), 1u);
    EXPECT_EQ(replayed[0], e);
}

TEST_F(GatewayCacheStoreTest, ResumePointIgnoresRowsThatDoNotReplay) {
    store().cacheEvent(event("s", 1));
    store().cacheEvent(event("s", 2));
    // A row written by a newer build with an event type this one lacks.
    auto future = GatewayEventCache::fromEvent(event("s", 3));
    auto fields = future->fields();
    fields.eventTypeRaw = "hologram_projected";
    future->setFields(fields);
    context().insert(future);
    context().save();

    EXPECT_EQ(sequences("s"), (std::vector<std::int64_t>{1, 2}));
    // Resuming after 2 lets the gateway send event 3 again, live.
    EXPECT_EQ(store().lastCachedSequence("s"), 2);
}

TEST_F(GatewayCacheStoreTest, SessionRowIsAddedThenUpdatedInPlace) {
    store().cacheSession(sessionDoc(std::nullopt, "Title"));
    auto rows = context().fetch<GatewaySessionCache>();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->agentId(), "");
    EXPECT_EQ(rows[0]->workspaceId(), "");
    EXPECT_EQ(rows[0]->title(), "Title");

    GatewaySessionDTO changed = sessionDoc("agent-2", std::nullopt);
    changed.workspaceId = "ws-2";
    changed.createdAt = "2030-01-01T00:00:00Z";
    changed.status = "completed";
    changed.updatedAt = "2026-05-01T10:00:00Z";
    store().cacheSession(changed);
    open();
    rows = context().fetch<GatewaySessionCache>();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->status(), "completed");
    EXPECT_EQ(rows[0]->updatedAt(), "2026-05-01T10:00:00Z");
    EXPECT_EQ(rows[0]->title(), std::nullopt);
    EXPECT_EQ(rows[0]->agentId(), "");
    EXPECT_EQ(rows[0]->workspaceId(), "");
    EXPECT_EQ(rows[0]->createdAt(), "2026-05-01T09:00:00Z");
}

TEST_F(GatewayCacheStoreTest, ListingIsOneSaveAddingNewRowsAndUpdatingKnownOnes) {
    store().cacheSession(sessionDoc("agent-1", "Old"));
    int saves = 0;
    QObject::connect(&context(), &ModelContext::didSave, [&saves] { ++saves; });
    GatewaySessionDTO known = sessionDoc("agent-2", "New");
    known.createdAt = "2030-01-01T00:00:00Z";
    known.status = "completed";
    GatewaySessionDTO fresh = sessionDoc(std::nullopt, std::nullopt);
    fresh.id = "sess-2";
    GatewaySessionDTO freshAgain = fresh;
    freshAgain.status = "failed";
    store().cacheSessions({known, fresh, freshAgain});
    EXPECT_EQ(saves, 1);
    open();
    const auto rows = context().fetch<GatewaySessionCache>(
        FetchDescriptor<GatewaySessionCache>(Predicate(), {SortDescriptor{"id", true}}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->agentId(), "agent-1");
    EXPECT_EQ(rows[0]->createdAt(), "2026-05-01T09:00:00Z");
    EXPECT_EQ(rows[0]->status(), "completed");
    EXPECT_EQ(rows[0]->title(), "New");
    EXPECT_EQ(rows[1]->id(), "sess-2");
    EXPECT_EQ(rows[1]->status(), "failed");
}

TEST_F(GatewayCacheStoreTest, DeletingTheSessionRowDeletesItsEvents) {
    store().cacheSession(sessionDoc("a", "T"));
    store().cacheEvent(event("sess-1", 1));
    store().cacheEvent(event("sess-1", 2));
    store().cacheEvent(event("kept", 1));
    context().remove(context().fetch<GatewaySessionCache>().front());
    context().save();
    open();
    EXPECT_TRUE(store().fetchCachedEvents("sess-1").empty());
    EXPECT_EQ(sequences("kept"), std::vector<std::int64_t>{1});
}

TEST_F(GatewayCacheStoreTest, FailedSaveIsPrintedAndTheEventGoesWithTheNextSave) {
    // A failure that may pass (a change the store refuses for good does not
    // stay pending: see RefusedChangesTest).
    container().database(StoreConfiguration::local).exec("PRAGMA query_only = ON");
    testing::internal::CaptureStdout();
    store().cacheEvent(event("s", 1));
    store().cacheEvent(event("s", 1)); // already pending: no second row
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("GatewayCacheStore: Failed to fetch/insert event: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("readonly"), std::string::npos) << printed;
    EXPECT_EQ(sequences("s"), std::vector<std::int64_t>{1});

    container().database(StoreConfiguration::local).exec("PRAGMA query_only = OFF");
    store().cacheEvent(event("s", 2));
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewayEventCache"), 2);
}

TEST_F(GatewayCacheStoreTest, RunOfEventsIsOneSaveAndKeepsEachSessionAndSequenceOnce) {
    store().cacheEvent(event("s", 2, "first"));
    countSaves();
    store().cacheEvents({event("s", 3), event("s", 1), event("s", 2, "second"), event("s", 3, "again"),
                         event("other", 2, "elsewhere")});
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewayEventCache"), 4);
    open();
    EXPECT_EQ(sequences("s"), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(store().fetchCachedEvents("s")[1].payload.text, "first");
    EXPECT_EQ(store().fetchCachedEvents("s")[2].payload.text, "t");
    EXPECT_EQ(sequences("other"), std::vector<std::int64_t>{2});
    store().cacheEvents({});
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewayEventCache"), 4);
}

TEST_F(GatewayCacheStoreTest, FailedRunIsPrintedAndGoesWithTheNextSave) {
    container()
        .database(StoreConfiguration::local)
        .exec("CREATE TRIGGER refuse BEFORE INSERT ON GatewayEventCache BEGIN SELECT RAISE(ABORT, 'disk says "
              "no'); END");
    testing::internal::CaptureStdout();
    store().cacheEvents({event("s", 1), event("s", 2)});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("GatewayCacheStore: Failed to fetch/insert events: ", 0), 0u) << printed;
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewayEventCache"), 0);

    container().database(StoreConfiguration::local).exec("DROP TRIGGER refuse");
    store().cacheEvents({event("s", 2), event("s", 3)}); // 2 is still pending: not a second row
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewayEventCache"), 3);
    EXPECT_EQ(sequences("s"), (std::vector<std::int64_t>{1, 2, 3}));
}

// Every stored column of every row, by row key, read through a connection
// of its own; the random record id is checked apart (a well-formed id of
// its own per row).
std::vector<std::string> eventRowsOnDisk(const QString& file) {
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
    const auto& columns = GatewayEventCache::entityDescription().columns;
    std::string list = "\"pk\"";
    for (const auto& c : columns) {
        list += ", \"" + c + "\"";
    }
    SQLite::Statement rows(db, "SELECT " + list + " FROM \"GatewayEventCache\" ORDER BY \"pk\"");
    std::vector<std::string> out;
    std::set<std::string> ids;
    while (rows.executeStep()) {
        std::string line;
        for (int i = 0; i <= static_cast<int>(columns.size()); ++i) {
            const SQLite::Column column = rows.getColumn(i);
            if (i == 1) {
                const std::string id = column.getString();
                EXPECT_FALSE(QUuid::fromString(QString::fromStdString(id)).isNull()) << id;
                EXPECT_TRUE(ids.insert(id).second) << id;
                continue;
            }
            line += column.isNull() ? std::string("NULL") : "'" + column.getString() + "'";
            line += "|";
        }
        out.push_back(std::move(line));
    }
    return out;
}

// Runs written at once store exactly what the same events written one by one
// store: the same rows in the same order with the same row keys, and a
// session and sequence kept once, whether it came earlier in the run, in an
// earlier run or in both.
TEST_F(GatewayCacheStoreTest, RunsStoreWhatOneByOneWritesStore) {
    GatewayEvent tool = event("s", 5, "with arguments");
    tool.eventType = GatewayEventType::toolCall;
    tool.runtimeKind = RuntimeKind::antigravitySdk;
    tool.payload.toolCallId = "call-5";
    tool.payload.toolName = "bash";
    tool.payload.arguments = TextMap{{"command", "ls"}, {"cwd", "/tmp"}};
    tool.payload.promptTokens = 12;
    tool.payload.sizeBytes = 0;
    GatewayEvent bare = event("other", 7);
    bare.payload = {};
    const std::vector<std::vector<GatewayEvent>> runs = {
        {event("s", 3), event("s", 1), event("s", 2, "two"), event("s", 3, "again"), tool},
        {},
        {event("s", 2, "kept already"), event("other", 1), bare, event("s", 4), event("other", 1, "twice")},
        {tool, event("s", 6)},
        {event("s", 6, "only a repeat")},
    };

    QTemporaryDir oneByOneDir;
    ModelContainer oneByOne(oneByOneDir.path());
    GatewayCacheStore single(oneByOne.mainContext());
    for (const auto& run : runs) {
        for (const GatewayEvent& e : run) {
            single.cacheEvent(e);
        }
        store().cacheEvents(run);
    }

    const std::vector<std::string> expected = eventRowsOnDisk(oneByOne.filePath(StoreConfiguration::local));
    ASSERT_EQ(expected.size(), 8u);
    EXPECT_EQ(eventRowsOnDisk(container().filePath(StoreConfiguration::local)), expected);
    for (const char* session : {"s", "other"}) {
        const auto fromRuns = store().fetchCachedEvents(session);
        const auto fromSingles = single.fetchCachedEvents(session);
        ASSERT_EQ(fromRuns.size(), fromSingles.size()) << session;
        for (std::size_t i = 0; i < fromRuns.size(); ++i) {
            EXPECT_EQ(wire::toJson(fromRuns[i].payload), wire::toJson(fromSingles[i].payload));
            EXPECT_EQ(fromRuns[i].sequence, fromSingles[i].sequence);
        }
    }
}

} // namespace

// One document of a listing that the store refuses (a new one, and a known
// one's update) costs only itself: every other session is stored, the refused
// ones are printed by id, and nothing of them stays pending in the shared context.
TEST_F(GatewayCacheStoreTest, ARefusedSessionOfAListingCostsOnlyItself) {
    GatewaySessionDTO known = sessionDoc("agent-1", "Old");
    known.id = "sess-0007";
    store().cacheSession(known);
    container()
        .database(StoreConfiguration::local)
        .exec("CREATE TRIGGER refuse_new BEFORE INSERT ON GatewaySessionCache WHEN NEW.id = 'sess-1234' "
              "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    container()
        .database(StoreConfiguration::local)
        .exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON GatewaySessionCache WHEN NEW.id = 'sess-0007' "
              "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    std::vector<GatewaySessionDTO> listing;
    for (int i = 0; i < 2000; ++i) {
        GatewaySessionDTO s = sessionDoc("agent-1", "Listed");
        s.id = QStringLiteral("sess-%1").arg(i, 4, 10, QLatin1Char('0')).toStdString();
        s.status = "completed";
        listing.push_back(s);
    }
    testing::internal::CaptureStdout();
    store().cacheSessions(listing);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Failed to cache session sess-1234: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("Failed to cache session sess-0007: "), std::string::npos) << printed;
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewaySessionCache"), 1999);
    const auto kept = context().fetch<GatewaySessionCache>(
        FetchDescriptor<GatewaySessionCache>(Predicate::equal("id", std::string("sess-0007"))));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front()->title(), std::optional<std::string>("Old")); // as stored, not as refused
    open();
    EXPECT_EQ(context().fetchCount<GatewaySessionCache>(
                  FetchDescriptor<GatewaySessionCache>(Predicate::equal("status", std::string("completed")))),
              1998);
}

// A run of events whose save also meets another screen's change that the
// store refuses: the save wrote the run and took back only that change, so
// nothing of the run is queued again (the next save would refuse each of
// its rows, one transaction each) and the next save of any screen lands.
TEST_F(GatewayCacheStoreTest, ARunWrittenBesideAnotherScreensRefusedChangeIsNotQueuedAgain) {
    const auto refused = testsupport::pendRefusedChange(context());
    std::vector<GatewayEvent> run;
    for (int i = 1; i <= 200; ++i) {
        run.push_back(event("s", i));
    }
    store().cacheEvents(run);
    EXPECT_TRUE(context().refusal(*refused));
    EXPECT_FALSE(context().hasChanges()) << "nothing of the run waits for the next save";
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewayEventCache"), 200);

    store().cacheEvent(event("s", 201));
    auto edit = std::make_shared<GatewaySessionCache>("another", "", "", "running", "c", "u", std::nullopt);
    context().insert(edit);
    EXPECT_NO_THROW(context().save());
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewayEventCache"), 201);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewaySessionCache"), 2);
    open();
    EXPECT_EQ(sequences("s").size(), 201u);
}
