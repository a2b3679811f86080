/*
 * Drives the record context through inserts, links, edits, deletes, fetches and saves, and checks
 * each outcome through the context itself, by counting rows on disk, or both. Agents, sessions and
 * stream events are counted in the synced store and the gateway caches in the local one, while a
 * single save() covers both. Changes stay pending until that save, so many tests ask the same
 * question before and after it. Where a test must see what was really stored, it calls the
 * fixture's open() and fetches again instead of relying on the records it built. Links carry
 * records along: an agent brings its sessions and they bring their events, both on insert and on
 * delete.
 */
#include "StoreFixture.h"

#include "store/AgentSession.h"
#include "store/CloudSettings.h"
#include "store/GatewayEventCache.h"
#include "store/GatewaySessionCache.h"
#include "store/PallexAgent.h"
#include "store/PersistentStreamEvent.h"
#include "support/StoreConnection.h"

#include <QSignalSpy>

using ModelContextTest = StoreFixture;
using Engine = PallexAgent::EngineType;
using Policy = PallexAgent::SecurityPolicy;

namespace {
// Fixed UTC times on one day, all within the hour from 10:00, so results do not depend on the
// clock or time zone of the machine. The seconds allow a time between two minutes: at(2, 30) sorts
// after at(2) and before at(3).
QDateTime at(int minute, int second = 0) {
    return QDateTime(QDate(2026, 5, 1), QTime(10, minute, second), Qt::UTC);
}

// The default id is evaluated on each call, so agents differ unless the caller passes the same id
// twice, as RowsSharingAnIdAreDistinctRecords does. The agent belongs to no context yet; the
// caller inserts it or links it to a record that is already in one.
std::shared_ptr<PallexAgent> agentNamed(const std::string& name, QUuid id = QUuid::createUuid()) {
    auto a = std::make_shared<PallexAgent>();
    a->setId(id);
    a->setName(name);
    return a;
}
} // namespace

// Gives nearly every field a value that differs from its default, saves, reopens and compares
// field by field. A column that is dropped, swapped with a neighbour or narrowed shows up as a
// mismatch.
TEST_F(ModelContextTest, EveryRecordTypeRoundTripsThroughTheFiles) {
    const QUuid agentId = QUuid::createUuid();
    const QUuid sessionId = QUuid::createUuid();
    const QUuid eventId = QUuid::createUuid();
    // The arguments are positional, and the five flags after the policy are terminal, filesystem,
    // MCP, skills and standard tools. They are set to the opposite of the defaults, so a flag that
    // was not stored would come back wrong. The emoji in the name is four UTF-8 bytes and checks
    // that text is not cut or re-encoded.
    auto agent = std::make_shared<PallexAgent>(
        agentId, "Ada \xF0\x9F\xA6\x8A", "Be brief.", Engine::claudeAgentSDK, "anthropic/claude/opus",
        std::vector<std::string>{"grep", "sed"}, std::string("/w/ada"), Policy::godMode, true, true, false,
        false, false, std::vector<std::string>{"mcp__fs__*"}, std::vector<std::string>{"fs"},
        std::vector<std::string>{"s1"}, std::vector<std::string>{"k1", "k2"}, std::vector<std::string>{},
        std::string("\xF0\x9F\xA6\x8A"), std::string("oc-1"), true, std::string("/m/ada"));
    // Five billion does not fit in 32 bits, so a token count narrowed on its way to or from the
    // file would fail the comparison below.
    auto session = AgentSession::create(sessionId, at(1), at(2), agent, std::int64_t{5'000'000'000}, 3, 4,
                                        false, std::string("Title"), std::string("ws"), std::string("Work"),
                                        std::string("/w"), std::string("tag"));
    // 0.125 is a power of two and exact in binary, which lets the check after reopening use plain
    // equality.
    session->setEstimatedCostUsd(0.125);
    auto event = PersistentStreamEvent::create(eventId, at(3), session, agentId, sessionId, "output",
                                               std::string("You: hi"), std::string("bash"),
                                               std::string("{\"a\":1}"), std::string("sub"));
    auto settings = std::make_shared<CloudSettings>();
    settings->setAntigravityEndpoint("host:8001");
    // The empty agent id and the missing title sit side by side on purpose: one must come back as
    // an empty string and the other as no value.
    auto cachedSession = std::make_shared<GatewaySessionCache>(
        "s-1", "", "w-1", "running", "2026-01-01T00:00:00Z", "2026-01-01T00:00:01.5Z", std::nullopt);
    GatewayEventCacheFields f;
    f.id = QUuid::createUuid();
    f.sessionId = "s-1";
    f.sequence = 9'000'000'000;
    f.eventTypeRaw = "tool_call";
    f.runtimeKindRaw = "antigravity_sdk";
    f.createdAt = "2026-01-01T00:00:02Z";
    f.argumentsJson = "{\"path\":\"/a\"}";
    // A negative size has no meaning as a size here; it shows that the sign survives storage.
    f.sizeBytes = -7;
    auto cachedEvent = std::make_shared<GatewayEventCache>(f);

    context().insert(event); // takes the session and agent along
    context().insert(settings);
    context().insert(cachedSession);
    context().insert(cachedEvent);
    context().save();
    // Read after the save, because a new record has row id 0 until one succeeds, and before the
    // reset below lets go of the agent.
    const auto agentRow = agent->rowId();
    agent.reset();
    session.reset();
    event.reset();

    // From here on the records come out of the files. The expected values are the locals and
    // literals above, not the old objects.
    open();
    auto agents = context().fetch<PallexAgent>();
    ASSERT_EQ(agents.size(), 1u);
    auto a = agents[0];
    EXPECT_EQ(a->rowId(), agentRow);
    EXPECT_EQ(a->id(), agentId);
    EXPECT_EQ(a->name(), "Ada \xF0\x9F\xA6\x8A");
    EXPECT_EQ(a->systemIdentity(), "Be brief.");
    EXPECT_EQ(a->engineRawValue(), "claude_agent_sdk");
    EXPECT_EQ(a->modelRawValue(), "anthropic/claude/opus");
    EXPECT_EQ(a->attachedTools(), (std::vector<std::string>{"grep", "sed"}));
    EXPECT_EQ(a->workspacePath(), "/w/ada");
    EXPECT_EQ(a->securityPolicy(), Policy::godMode);
    EXPECT_TRUE(a->allowTerminalCommands());
    EXPECT_TRUE(a->allowFilesystemAccess());
    EXPECT_FALSE(a->allowMCP());
    EXPECT_FALSE(a->allowSkills());
    EXPECT_FALSE(a->allowStandardTools());
    EXPECT_EQ(a->mcpAllowedTools(), (std::vector<std::string>{"mcp__fs__*"}));
    EXPECT_EQ(a->mcpServerIds(), (std::vector<std::string>{"fs"}));
    EXPECT_EQ(a->skillIDs(), (std::vector<std::string>{"s1"}));
    EXPECT_EQ(a->knowledgeSources(), (std::vector<std::string>{"k1", "k2"}));
    EXPECT_EQ(a->skillsPaths(), std::vector<std::string>{}) << "an empty optional list stays present";
    EXPECT_EQ(a->identityEmoji(), "\xF0\x9F\xA6\x8A");
    EXPECT_EQ(a->openclawAgentID(), "oc-1");
    EXPECT_TRUE(a->enableMemory());
    EXPECT_EQ(a->memoryPath(), "/m/ada");

    ASSERT_EQ(a->sessions().size(), 1u);
    auto s = a->sessions()[0];
    EXPECT_EQ(s->id(), sessionId);
    EXPECT_EQ(s->createdAt(), at(1));
    EXPECT_EQ(s->updatedAt(), at(2));
    // Compares pointers: the session must lead back to the very object whose list it was found in,
    // not to a second copy of the same row. The event's link to its session is checked the same
    // way.
    EXPECT_EQ(s->agent(), a);
    EXPECT_EQ(s->totalTokens(), 5'000'000'000);
    EXPECT_EQ(s->inputTokens(), 3);
    EXPECT_EQ(s->outputTokens(), 4);
    EXPECT_EQ(s->estimatedCostUsd(), 0.125);
    EXPECT_FALSE(s->isOpen());
    EXPECT_EQ(s->title(), "Title");
    EXPECT_EQ(s->workspaceId(), "ws");
    EXPECT_EQ(s->workspaceName(), "Work");
    EXPECT_EQ(s->workspacePath(), "/w");
    EXPECT_EQ(s->memorySessionTag(), "tag");

    ASSERT_EQ(s->events().size(), 1u);
    auto e = s->events()[0];
    EXPECT_EQ(e->id(), eventId);
    EXPECT_EQ(e->timestamp(), at(3));
    EXPECT_EQ(e->session(), s);
    EXPECT_EQ(e->agentID(), agentId);
    EXPECT_EQ(e->sessionID(), sessionId);
    EXPECT_EQ(e->eventType(), "output");
    EXPECT_EQ(e->content(), "You: hi");
    EXPECT_EQ(e->toolName(), "bash");
    EXPECT_EQ(e->toolPayload(), "{\"a\":1}");
    EXPECT_EQ(e->subagentID(), "sub");

    auto settingsRows = context().fetch<CloudSettings>();
    ASSERT_EQ(settingsRows.size(), 1u);
    // The test set only the endpoint, so the id and the theme here are defaults that were written
    // to the file and read back.
    EXPECT_EQ(settingsRows[0]->id(), "global");
    EXPECT_EQ(settingsRows[0]->antigravityEndpoint(), "host:8001");
    EXPECT_EQ(settingsRows[0]->appTheme(), "dark");

    auto sessions = context().fetch<GatewaySessionCache>();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]->id(), "s-1");
    EXPECT_EQ(sessions[0]->agentId(), "");
    EXPECT_EQ(sessions[0]->workspaceId(), "w-1");
    EXPECT_EQ(sessions[0]->updatedAt(), "2026-01-01T00:00:01.5Z");
    EXPECT_EQ(sessions[0]->title(), std::nullopt);

    auto events = context().fetch<GatewayEventCache>();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->fields().id, f.id);
    EXPECT_EQ(events[0]->sequence(), 9'000'000'000);
    EXPECT_EQ(events[0]->fields().sizeBytes, -7);
    EXPECT_EQ(events[0]->argumentsJson(), f.argumentsJson);
    EXPECT_EQ(events[0]->fields().text, std::nullopt);
}

// Builds records without any context, so what is checked comes from the constructors and factories
// alone. Stored rows and callers may rely on these exact strings; changing a default means
// changing it here as well.
TEST_F(ModelContextTest, NewRecordsStartWithTheDeclaredDefaults) {
    PallexAgent a;
    EXPECT_FALSE(a.id().isNull());
    EXPECT_EQ(a.name(), "");
    EXPECT_EQ(a.systemIdentity(), "");
    EXPECT_EQ(a.engineRawValue(), "antigravity");
    EXPECT_EQ(a.modelRawValue(), "gemini-3.5-flash");
    EXPECT_EQ(a.securityPolicyRawValue(), "Read-Only");
    EXPECT_FALSE(a.allowTerminalCommands());
    EXPECT_FALSE(a.allowFilesystemAccess());
    EXPECT_TRUE(a.allowMCP());
    EXPECT_TRUE(a.allowSkills());
    EXPECT_TRUE(a.allowStandardTools());
    EXPECT_FALSE(a.enableMemory());
    EXPECT_TRUE(a.attachedTools().empty() && a.mcpServerIds().empty() && a.skillIDs().empty() &&
                a.knowledgeSources().empty());
    // These are optionals, and each operand asks whether a value is present. One holding an empty
    // string or an empty list would count as present and fail the check.
    EXPECT_FALSE(a.workspacePath() || a.mcpAllowedTools() || a.skillsPaths() || a.identityEmoji() ||
                 a.openclawAgentID() || a.memoryPath());
    EXPECT_TRUE(a.sessions().empty());

    // Passes no update time and a null agent, which must give a usable, unlinked session. The cost
    // is not a parameter of create(), so it starts out absent.
    auto s = AgentSession::create(QUuid::createUuid(), at(0), std::nullopt, nullptr, 1, 2, 3, true,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(s->estimatedCostUsd(), std::nullopt);
    EXPECT_TRUE(s->events().empty());
    EXPECT_EQ(s->agent(), nullptr);
    AgentSession plain;
    EXPECT_TRUE(plain.isOpen());
    EXPECT_FALSE(plain.updatedAt() || plain.totalTokens() || plain.title());

    PersistentStreamEvent e;
    EXPECT_EQ(e.eventType(), "unknown");
    // An empty event type given explicitly must be kept as it is, while the default constructor
    // above fills in a word of its own.
    auto empty =
        PersistentStreamEvent::create(QUuid::createUuid(), at(0), nullptr, std::nullopt, std::nullopt, "",
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(empty->eventType(), "") << "only the default is \"unknown\"";

    CloudSettings c;
    EXPECT_EQ(c.id(), "global");
    EXPECT_EQ(c.gatewayMode(), "Hybrid (Both)");
    EXPECT_EQ(c.appTheme(), "dark");
    for (const auto& text : {c.antigravityEndpoint(), c.openclawEndpoint(), c.ollamaEndpoint(),
                             c.litellmEndpoint(), c.configServerEndpoint()}) {
        EXPECT_EQ(text, "");
    }
    // The settings table has no column that could hold a key.
    EXPECT_EQ(CloudSettings::entityDescription().columnIndex("geminiAPIKey"), -1);
    EXPECT_EQ(CloudSettings::entityDescription().columnIndex("openclawAPIKey"), -1);
}

// Agent a has two sessions with three events each and agent b one session with one event, which
// makes 2 * 3 + 1 = 7 events. Once a is gone, one row of each type must be left, all belonging to
// b.
TEST_F(ModelContextTest, DeletingAnAgentRemovesItsSessionsAndTheirEvents) {
    auto agent = agentNamed("a");
    auto keep = agentNamed("b");
    for (int i = 0; i < 2; ++i) {
        auto s = std::make_shared<AgentSession>();
        agent->addSession(s);
        for (int j = 0; j < 3; ++j) {
            s->addEvent(std::make_shared<PersistentStreamEvent>());
        }
    }
    auto other = std::make_shared<AgentSession>();
    keep->addSession(other);
    other->addEvent(std::make_shared<PersistentStreamEvent>());
    // Only the two agents are inserted; the sessions and events reach the context through their
    // links.
    context().insert(agent);
    context().insert(keep);
    context().save();
    ASSERT_EQ(rowsOnDisk(StoreConfiguration::synced, "PersistentStreamEvent"), 7);

    // From a fresh open, so the children are not in memory beforehand.
    agent.reset();
    keep.reset();
    other.reset();
    open();
    auto doomed = context().fetch(FetchDescriptor<PallexAgent>(Predicate::equal("name", std::string("a"))));
    ASSERT_EQ(doomed.size(), 1u);
    // The agent alone is named here. The cascade has to find its sessions and events in the store,
    // and must already be pending when the next line counts sessions.
    context().remove(doomed[0]);
    EXPECT_EQ(context().fetchCount<AgentSession>(), 1) << "pending deletes are left out of fetches";
    context().save();
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "PallexAgent"), 1);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), 1);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "PersistentStreamEvent"), 1);
}

TEST_F(ModelContextTest, DeletingASessionKeepsItsAgentAndUnlinksIt) {
    auto agent = agentNamed("a");
    auto s1 = std::make_shared<AgentSession>();
    auto s2 = std::make_shared<AgentSession>();
    agent->addSession(s1);
    agent->addSession(s2);
    auto event = std::make_shared<PersistentStreamEvent>();
    s1->addEvent(event);
    context().insert(agent);
    context().save();

    // Removing the session takes it out of its agent's list at once, before any save, so code that
    // walks the list never meets a deleted session.
    context().remove(s1);
    EXPECT_EQ(agent->sessions(), std::vector<std::shared_ptr<AgentSession>>{s2});
    context().save();
    // The caller still holds both objects after the save, and they must go on reporting that they
    // were deleted. The event was never removed by name; it went with its session.
    EXPECT_TRUE(s1->isDeleted());
    EXPECT_TRUE(event->isDeleted());
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "PallexAgent"), 1);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), 1);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "PersistentStreamEvent"), 0);

    // Deleting an event leaves its session.
    auto e2 = std::make_shared<PersistentStreamEvent>();
    // No insert() follows, because linking to a session that is already in the context brings the
    // event in.
    s2->addEvent(e2);
    context().save();
    context().remove(e2);
    context().save();
    EXPECT_TRUE(s2->events().empty());
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), 1);
}

// Removing a session whose events are loaded looks through its event list
// in proportion to its events (each event's deletion finds the list already
// emptied), not once per event: a long session's removal stays linear.
TEST_F(ModelContextTest, RemovingASessionLooksThroughItsEventsOnce) {
    // The step counter is shared by the whole class and keeps growing, so the cost is taken as the
    // difference around remove() alone. Building and saving the session stay outside the
    // measurement.
    const auto stepsToRemove = [&](int events) {
        auto session = std::make_shared<AgentSession>();
        for (int i = 0; i < events; ++i) {
            session->addEvent(std::make_shared<PersistentStreamEvent>());
        }
        context().insert(session);
        context().save();
        const std::uint64_t before = PersistentStreamEvent::loadedListSteps();
        context().remove(session);
        const std::uint64_t steps = PersistentStreamEvent::loadedListSteps() - before;
        EXPECT_TRUE(session->events().empty());
        context().save();
        return steps;
    };
    for (const int events : {1000, 4000}) {
        SCOPED_TRACE(events);
        // For 4000 events the limit is 4000 steps, whereas one full pass over the list for each
        // event would come to 16,000,000. Counting steps instead of time keeps the result the same
        // on a slow machine.
        EXPECT_LE(stepsToRemove(events), static_cast<std::uint64_t>(events));
    }
}

// undoDeletes() takes back the deletes made after a mark and leaves earlier ones pending. The
// records must return with their links, their order and their unsaved edits.
TEST_F(ModelContextTest, UndoingDeletesBringsBackTheRecordsAndTheirLinks) {
    auto agent = agentNamed("a");
    auto kept = std::make_shared<AgentSession>();
    auto doomed = std::make_shared<AgentSession>();
    agent->addSession(kept);
    agent->addSession(doomed);
    auto e1 = std::make_shared<PersistentStreamEvent>();
    auto e2 = std::make_shared<PersistentStreamEvent>();
    doomed->addEvent(e1);
    doomed->addEvent(e2);
    context().insert(agent);
    context().save();
    context().remove(kept); // an earlier delete, not taken back
    // This edit is pending when the delete arrives. Undoing the delete must bring the edit back
    // too, and the fetch after reopening proves that it was then written.
    doomed->setTitle(std::string("changed, not saved"));

    // Must be read before the delete that may be taken back. Removing doomed adds three entries,
    // the session itself and its events e1 and e2, hence mark + 3.
    const std::size_t mark = context().pendingDeleteCount();
    context().remove(doomed);
    EXPECT_EQ(context().pendingDeleteCount(), mark + 3);
    context().undoDeletes(mark);

    EXPECT_FALSE(doomed->isDeleted());
    // Only doomed returns to the list. The delete of kept lies before the mark, so it stays
    // pending and is carried out by the save below.
    EXPECT_EQ(agent->sessions(), std::vector<std::shared_ptr<AgentSession>>{doomed});
    EXPECT_EQ(doomed->events(), (std::vector<std::shared_ptr<PersistentStreamEvent>>{e1, e2}));
    EXPECT_EQ(context().fetch<PersistentStreamEvent>().size(), 2u);
    context().save();
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), 1);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "PersistentStreamEvent"), 2);
    open();
    ASSERT_EQ(context().fetch<AgentSession>().size(), 1u);
    EXPECT_EQ(context().fetch<AgentSession>().front()->title(),
              std::optional<std::string>("changed, not saved"));
}

// One query for many values finds what a fetch per value would, unsaved
// changes included, in store order.
TEST_F(ModelContextTest, FetchWhereInMatchesFetchesPerValue) {
    std::vector<std::shared_ptr<PallexAgent>> agents;
    for (int i = 0; i < 5; ++i) {
        agents.push_back(agentNamed("n" + std::to_string(i)));
        context().insert(agents.back());
    }
    context().save();
    const auto names = [](const std::vector<std::shared_ptr<PallexAgent>>& found) {
        std::vector<std::string> out;
        for (const auto& a : found) {
            out.push_back(a->name());
        }
        return out;
    };
    // The values are out of store order, and two match nothing yet: n9 appears only after a rename
    // below and none never does. The first result is n1, n3, following the rows and not this list.
    const std::vector<StoreValue> wanted = {
        storevalue::fromText(std::string("n3")), storevalue::fromText(std::string("n1")),
        storevalue::fromText(std::string("none")), storevalue::fromText(std::string("n9"))};
    EXPECT_EQ(names(context().fetchWhereIn<PallexAgent>("name", wanted)),
              (std::vector<std::string>{"n1", "n3"}));

    // Pending: n1 renamed away, n4 renamed to n9, one new n3, n3 deleted.
    agents[1]->setName("gone");
    agents[4]->setName("n9");
    context().insert(agentNamed("n3"));
    context().remove(agents[3]);
    // The agent renamed to n9 keeps its place as the fifth row, so it comes before the n3 that was
    // inserted later. The old n3 is left out because its delete is pending. Saving must change
    // neither the content nor the order.
    EXPECT_EQ(names(context().fetchWhereIn<PallexAgent>("name", wanted)),
              (std::vector<std::string>{"n9", "n3"}));
    context().save();
    EXPECT_EQ(names(context().fetchWhereIn<PallexAgent>("name", wanted)),
              (std::vector<std::string>{"n9", "n3"}));
    // No wanted values means no records; an empty list must not be taken as a missing filter that
    // matches all rows.
    EXPECT_TRUE(context().fetchWhereIn<PallexAgent>("name", {}).empty());
    EXPECT_THROW(context().fetchWhereIn<PallexAgent>("nothing", wanted), StoreError);
}

// Nothing makes the id unique in the store, so two rows may carry the same one. Equality and the
// hash must therefore follow the row and not the id, or such records would be merged in sets and
// maps.
TEST_F(ModelContextTest, RowsSharingAnIdAreDistinctRecords) {
    const QUuid id = QUuid::createUuid();
    auto a = agentNamed("x", id);
    auto b = agentNamed("x", id);
    context().insert(a);
    context().insert(b);
    context().save();
    auto rows = context().fetch<PallexAgent>();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(*rows[0] == *rows[1]);
    EXPECT_NE(std::hash<PersistentIdentifier>()(rows[0]->persistentModelID()),
              std::hash<PersistentIdentifier>()(rows[1]->persistentModelID()));
    // One row is one object: fetching again hands out the same records.
    EXPECT_EQ(context().fetch<PallexAgent>()[0], rows[0]);
}

// One save spans two files, and the failure is forced in the local one. The changes for the synced
// file are valid on their own but must not remain there either, or the two stores would disagree.
TEST_F(ModelContextTest, FailedSaveLeavesBothFilesUnchangedAndCanBeRetried) {
    auto kept = agentNamed("kept");
    context().insert(kept);
    context().save();

    auto agent = agentNamed("new");
    agent->addSession(std::make_shared<AgentSession>());
    kept->setName("renamed");
    context().insert(agent);
    // The local file is full: a failure that may pass later, so the save
    // keeps every change pending (one the store refuses for good goes back
    // alone, see RefusedChangesTest).
    SQLite::Database& local = container().database(StoreConfiguration::local);
    // Capping the file at its present page count stops it from growing, so the 100,000 character
    // title below finds no room. SQLite keeps this cap per connection, which is why it is set
    // through the container's own database and not a second one.
    const auto pages = local.execAndGet("PRAGMA page_count").getInt64();
    local.exec("PRAGMA max_page_count = " + std::to_string(pages));
    auto first = std::make_shared<GatewaySessionCache>("first", "", "", "s", "c", "u", std::string(100000, 'x'));
    context().insert(first);
    // Created after the first save, so it counts only what follows: nothing for the failed save
    // and one signal for the retry.
    QSignalSpy saved(&context(), &ModelContext::didSave);
    EXPECT_THROW(context().save(), StoreError);
    EXPECT_EQ(saved.count(), 0);

    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "PallexAgent"), 1);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), 0);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewaySessionCache"), 0);
    {
        // A separate read-only connection sees what is committed to the file, not what the context
        // holds in memory. The block closes it again before the save is retried.
        SQLite::Database db(container().filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        EXPECT_EQ(db.execAndGet("SELECT name FROM PallexAgent").getString(), "kept");
    }
    EXPECT_EQ(agent->rowId(), 0) << "row ids handed out by the failed save are taken back";
    EXPECT_TRUE(context().hasChanges());

    // Lifts the cap so that the retry can succeed. Nothing is inserted or renamed again: the
    // second save has to work from the changes that stayed pending.
    local.exec("PRAGMA max_page_count = 1073741823");
    context().save();
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "PallexAgent"), 2);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), 1);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewaySessionCache"), 1);
    open();
    // The rename of the agent saved earlier was part of the failed save too, and finding it after
    // reopening shows that it was not lost.
    EXPECT_EQ(
        context().fetchCount(FetchDescriptor<PallexAgent>(Predicate::equal("name", std::string("renamed")))),
        1);
}

// A fetch has to merge stored rows with pending changes. The loop gives minutes 0 to 4 the types
// tool, output, tool, output, tool; the edits that follow make stored types and types in memory
// disagree.
TEST_F(ModelContextTest, FetchAppliesPredicateSortAndLimitOverSavedAndPendingRows) {
    for (int i = 0; i < 5; ++i) {
        auto e = std::make_shared<PersistentStreamEvent>();
        e->setTimestamp(at(i));
        e->setEventType(i % 2 ? "output" : "tool");
        context().insert(e);
    }
    context().save();
    auto all = context().fetch(FetchDescriptor<PersistentStreamEvent>({}, {{"timestamp", true}}));
    all[0]->setEventType("output"); // changed, now matches
    all[1]->setEventType("tool");   // changed, no longer matches
    context().remove(all[3]);       // pending delete
    auto fresh = std::make_shared<PersistentStreamEvent>();
    fresh->setTimestamp(at(2, 30));
    fresh->setEventType("output");
    context().insert(fresh);

    // Minute 0 now matches, minute 1 no longer does, minute 3 is being deleted, and the new event
    // at 10:02:30 matches. Newest first, that leaves the new event and then minute 0. Filtering by
    // the stored types alone would give minutes 3 and 1.
    const FetchDescriptor<PersistentStreamEvent> outputsNewestFirst(
        Predicate::equal("eventType", std::string("output")), {{"timestamp", false}});
    auto got = context().fetch(outputsNewestFirst);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], fresh);
    EXPECT_EQ(got[1], all[0]);
    EXPECT_EQ(context().fetchCount(outputsNewestFirst), 2);

    context().save();
    // Minutes 2, 2:30 and 4 are all late enough, since minute 3 is gone after the save. The limit
    // of 2 applies after sorting in ascending order and cuts off minute 4.
    auto limited = context().fetch(FetchDescriptor<PersistentStreamEvent>(
        Predicate::where("timestamp", Predicate::Op::greaterOrEqual, storevalue::fromDate(at(2))),
        {{"timestamp", true}}, 2));
    ASSERT_EQ(limited.size(), 2u);
    EXPECT_EQ(limited[0], all[2]);
    EXPECT_EQ(limited[1], fresh);
    EXPECT_THROW(context().fetch(FetchDescriptor<PersistentStreamEvent>(
                     Predicate::equal("eventType\" OR 1=1 --", std::string("x")))),
                 StoreError)
        << "field names are checked, never spliced";
}

// The values of a few fields are what the fetch of the records gives, in the
// same order, limit included, whether changes are pending or saved.
TEST_F(ModelContextTest, FetchValuesMatchesTheFetchedRecords) {
    // The six sessions share three creation days, so s0 and s3 tie, as do s1 and s4, and s2 and
    // s5. The ties make the test check that both ways of reading order equal keys alike. Only s2
    // has no title.
    for (int i = 0; i < 6; ++i) {
        context().insert(std::make_shared<GatewaySessionCache>(
            "s" + std::to_string(i), "agent", "", i % 2 ? "running" : "completed",
            "2026-05-0" + std::to_string(1 + i % 3) + "T10:00:00Z", "",
            i == 2 ? std::nullopt : std::optional<std::string>("t")));
    }
    context().save();
    const std::vector<std::string> fields = {"id", "title", "createdAt"};
    // Builds the expected values from a normal fetch of whole records, so the two ways of reading
    // are compared with each other and not with a fixed list. The order of values must match
    // fields.
    const auto expected = [&](const FetchDescriptor<GatewaySessionCache>& descriptor) {
        std::vector<std::vector<StoreValue>> out;
        for (const auto& r : context().fetch(descriptor)) {
            out.push_back({r->id(), storevalue::fromText(r->title()), r->createdAt()});
        }
        return out;
    };
    const std::vector<FetchDescriptor<GatewaySessionCache>> descriptors = {
        FetchDescriptor<GatewaySessionCache>(Predicate(), {{"createdAt", false}}),
        FetchDescriptor<GatewaySessionCache>(Predicate::equal("status", std::string("running")),
                                             {{"createdAt", true}}, 2),
        FetchDescriptor<GatewaySessionCache>(Predicate::equal("title", StoreValue{})),
    };
    const auto checkAll = [&](const char* when) {
        for (const auto& d : descriptors) {
            EXPECT_EQ(context().fetchValues(d, fields), expected(d)) << when;
        }
        // Read in parts: the parts add up to the whole, in order.
        const FetchDescriptor<GatewaySessionCache> whole(Predicate(), {{"createdAt", false}});
        std::vector<std::vector<StoreValue>> parts;
        // Reads two rows at a time and stops at the first short part. With six rows the parts are
        // 2, 2, 2 and 0, so the empty one ends the loop. Tied rows must keep their order between
        // calls, or a row would be repeated or skipped.
        for (std::int64_t offset = 0;; offset += 2) {
            auto part = context().fetchValues(
                FetchDescriptor<GatewaySessionCache>(Predicate(), {{"createdAt", false}}, 2), fields, offset);
            parts.insert(parts.end(), part.begin(), part.end());
            if (part.size() < 2) {
                break;
            }
        }
        EXPECT_EQ(parts, expected(whole)) << when;
        auto tail = expected(whole);
        // Needs at least four rows. There are six in each of the three rounds, as one is removed
        // and one added between them, so two remain. The call below checks an offset without a
        // limit.
        tail.erase(tail.begin(), tail.begin() + 4);
        EXPECT_EQ(context().fetchValues(whole, fields, 4), tail) << when;
    };
    checkAll("saved");
    // Sorted by id, so rows[1] is s1 and so on. The edits touch each descriptor: s1 becomes the
    // newest, s2 gains a title and leaves the null filter, s3 goes away, and the new row is the
    // oldest. The two oldest running sessions change from s3, s1 to new, s5.
    auto rows = context().fetch(FetchDescriptor<GatewaySessionCache>(Predicate(), {{"id", true}}));
    rows[1]->setCreatedAt("2026-06-01T00:00:00Z");
    rows[2]->setTitle("named now");
    context().remove(rows[3]);
    context().insert(std::make_shared<GatewaySessionCache>("new", "", "", "running", "2026-04-01T00:00:00Z",
                                                           "", std::nullopt));
    checkAll("pending");
    context().save();
    checkAll("saved again");
    EXPECT_THROW(context().fetchValues(descriptors[0], {"nothing"}), StoreError);
}

// Rows written without records go with the pending changes in one save, get
// the next row keys, and are then fetched like any saved row; a failed save
// writes none of them and keeps the pending changes.
TEST_F(ModelContextTest, SaveInsertingWritesRowsWithThePendingChanges) {
    auto pending = std::make_shared<GatewaySessionCache>("pending", "", "", "", "", "", std::nullopt);
    context().insert(pending);
    // The records serve only to produce values in column order; they are never inserted, so the
    // context knows nothing of them as objects.
    std::vector<std::vector<StoreValue>> rows;
    for (const char* id : {"a", "b"}) {
        rows.push_back(
            GatewaySessionCache(id, "agent", "", "running", "", "", std::string("t")).storedValues());
    }
    std::vector<ModelContext::SavedRows> saved;
    QObject::connect(&context(), &ModelContext::didSaveRows, &context(),
                     [&](const ModelContext::SavedRows& r) { saved.push_back(r); });
    // The trigger refuses b but lets a through, so the failure comes partway into the save.
    // RAISE(ABORT) undoes just the failing statement; the count of zero below holds only if the
    // save rolls back what it wrote before that.
    container()
        .database(StoreConfiguration::local)
        .exec("CREATE TRIGGER refuse BEFORE INSERT ON GatewaySessionCache WHEN NEW.id = 'b' BEGIN "
              "SELECT RAISE(ABORT, 'no'); END");
    EXPECT_THROW(context().saveInserting(GatewaySessionCache::entityDescription(), rows), StoreError);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewaySessionCache"), 0);
    EXPECT_TRUE(context().hasChanges());
    EXPECT_TRUE(saved.empty());

    container().database(StoreConfiguration::local).exec("DROP TRIGGER refuse");
    context().saveInserting(GatewaySessionCache::entityDescription(), rows);
    EXPECT_FALSE(context().hasChanges());
    ASSERT_EQ(saved.size(), 1u);
    const auto written = saved.front().written.at("GatewaySessionCache");
    // The pending record is written first and the bare rows follow in the order given. Keys
    // starting at 1 show that the failed attempt used none up.
    EXPECT_EQ(written, (std::vector<std::int64_t>{1, 2, 3}));
    std::vector<std::string> ids;
    for (const auto& r : context().fetch(FetchDescriptor<GatewaySessionCache>())) {
        ids.push_back(r->id());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"pending", "a", "b"}));
    EXPECT_EQ(*context()
                   .fetch(FetchDescriptor<GatewaySessionCache>(Predicate::equal("id", std::string("b"))))
                   .front()
                   ->title(),
              "t");
    // A row with a single value does not fit a table of several columns and must be refused with
    // an error.
    EXPECT_THROW(context().saveInserting(GatewaySessionCache::entityDescription(), {{StoreValue{}}}),
                 StoreError);
}

// In SQL a comparison with NULL using = is never true, so an empty value in the predicate needs
// handling of its own. The first fetch matches records that are still pending and the second the
// same records once stored; both must agree.
TEST_F(ModelContextTest, OptionalFieldsMatchNullThroughThePredicate) {
    auto with = std::make_shared<AgentSession>();
    with->setUpdatedAt(at(1));
    auto without = std::make_shared<AgentSession>();
    context().insert(with);
    context().insert(without);
    const FetchDescriptor<AgentSession> missing(Predicate::equal("updatedAt", StoreValue{}));
    EXPECT_EQ(context().fetch(missing), std::vector<std::shared_ptr<AgentSession>>{without});
    context().save();
    EXPECT_EQ(context().fetch(missing), std::vector<std::shared_ptr<AgentSession>>{without});
}

TEST_F(ModelContextTest, SaveSignalsTheTouchedRecordTypes) {
    QSignalSpy saved(&context(), &ModelContext::didSave);
    context().save();
    EXPECT_EQ(saved.count(), 0) << "nothing to write, nothing to refresh";
    context().insert(std::make_shared<CloudSettings>());
    context().insert(std::make_shared<GatewaySessionCache>("s", "", "", "", "", "", std::nullopt));
    context().save();
    ASSERT_EQ(saved.count(), 1);
    // Reads the first argument of the first emission. Both types arrive in one signal although
    // they were inserted separately, so a listener refreshes once per save.
    EXPECT_EQ(saved.at(0).at(0).toStringList(), (QStringList{"CloudSettings", "GatewaySessionCache"}));
}

// A record released after its save must not stay pinned by the identity
// table: a context that only ever adds rows (the event cache) would grow by
// every row it ever wrote.
TEST_F(ModelContextTest, SavedRecordsThatAreReleasedDoNotAccumulate) {
    for (int i = 1; i <= 10'000; ++i) {
        GatewayEvent e;
        e.sessionId = "s";
        e.eventType = GatewayEventType::textDelta;
        e.sequence = i;
        // The test keeps no pointer to the record, so after the save nothing outside the context
        // holds it.
        context().insert(GatewayEventCache::fromEvent(e));
        context().save();
    }
    // The bound does not ask for an empty table, only for one that stays well below the 10,000
    // rows written. Released entries may linger for a while before they are cleared.
    EXPECT_LE(context().registeredCount(), 4097u);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewayEventCache"), 10'000);
}

TEST_F(ModelContextTest, LinkingToAStoredRecordInsertsTheNewOne) {
    auto agent = agentNamed("a");
    context().insert(agent);
    context().save();
    open();
    auto stored = context().fetch<PallexAgent>()[0];
    auto session = std::make_shared<AgentSession>();
    // The new session is never passed to insert(). Setting a stored agent places it in that
    // agent's context and list straight away, before the save.
    session->setAgent(stored);
    EXPECT_EQ(session->modelContext(), &context());
    EXPECT_EQ(stored->sessions().size(), 1u);
    context().save();
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), 1);

    // Moving a session to another agent updates both lists.
    auto other = agentNamed("b");
    // The other agent is in no context yet and is pulled in through the session, the reverse of
    // the case above. The fetch after reopening finds it stored with its session.
    session->setAgent(other);
    EXPECT_TRUE(stored->sessions().empty());
    EXPECT_EQ(other->sessions().size(), 1u);
    context().save();
    open();
    auto b = context().fetch(FetchDescriptor<PallexAgent>(Predicate::equal("name", std::string("b"))));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]->sessions().size(), 1u);
}

// Cached events name their session by its id string. Two of the three events carry s1 and go with
// it; the one for s2 must stay, even though no session row for s2 exists.
TEST_F(ModelContextTest, DeletingACachedSessionTakesItsCachedEvents) {
    context().insert(std::make_shared<GatewaySessionCache>("s1", "", "", "", "", "", std::nullopt));
    for (const char* session : {"s1", "s1", "s2"}) {
        GatewayEventCacheFields f;
        f.id = QUuid::createUuid();
        f.sessionId = session;
        context().insert(std::make_shared<GatewayEventCache>(f));
    }
    context().save();
    context().remove(context().fetch<GatewaySessionCache>()[0]);
    context().save();
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "GatewayEventCache"), 1);
}

// Mixes the three kinds of pending change, an edited field, an added record and a delete, and
// expects one rollback to take back all of them on the objects the caller still holds.
TEST_F(ModelContextTest, RollbackReturnsToTheSavedState) {
    auto agent = agentNamed("saved");
    auto session = std::make_shared<AgentSession>();
    agent->addSession(session);
    context().insert(agent);
    context().save();

    agent->setName("changed");
    auto added = std::make_shared<AgentSession>();
    agent->addSession(added);
    context().remove(session);
    ASSERT_EQ(agent->sessions(), std::vector<std::shared_ptr<AgentSession>>{added});
    context().rollback();

    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(agent->name(), "saved");
    EXPECT_FALSE(session->isDeleted());
    EXPECT_EQ(agent->sessions(), std::vector<std::shared_ptr<AgentSession>>{session});
    // The added session was never saved, so rollback releases it from the context instead of
    // restoring it.
    EXPECT_EQ(added->modelContext(), nullptr);
    // Nothing should be left to write. The count of one row shows that neither the added session
    // nor the delete slipped through to the file.
    context().save();
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AgentSession"), 1);
}
