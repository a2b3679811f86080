/*
 * Checks how a store is turned into a snapshot document, how a received document is merged into a
 * store, and how deleted sessions are remembered as tombstones. A typical test seeds a Node with
 * rows, saves its context, builds a document by hand, passes it to mergeSnapshot and compares the
 * outcome, often after reopen(), so that what counts is what the store kept. Two pieces of state
 * matter throughout: the synced store and the tombstone list in the preferences. The failure tests
 * make SQLite refuse a row through a trigger and check that both stay as they were.
 */
#include "SyncStoreFixture.h"

#include "confignode/SnapshotSync.h"
#include "support/StoreConnection.h"
#include "support/TestSupport.h"
#include "workspaces/Workspace.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

using namespace synctest;

namespace {

// A received session is closed, while the sessions that addSession stores are open, so isOpen
// shows beside the title which side won. The agent id is left unset; tests that need one assign it
// afterwards.
SyncAgentSessionDTO sessionDto(const QUuid& id, std::optional<QDateTime> updated, std::string title) {
    SyncAgentSessionDTO d;
    d.id = id;
    d.createdAt = at("2025-03-01T09:00:00Z");
    d.updatedAt = updated;
    d.title = title;
    d.isOpen = false;
    return d;
}

// The session id is optional because an event may arrive without naming one, and it need not match
// a session in the store or in the document.
SyncPersistentStreamEventDTO eventDto(const QUuid& id, std::optional<QUuid> session, std::string content) {
    SyncPersistentStreamEventDTO d;
    d.id = id;
    d.timestamp = at("2025-03-01T09:05:00Z");
    d.sessionID = session;
    d.eventType = "message";
    d.content = content;
    return d;
}

class SnapshotMerge : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so rows, preferences and triggers set
    // up through one test's node are not carried over in this member.
    Node node;
};

TEST_F(SnapshotMerge, EmptyStoreBuildsFourEmptyArrays) {
    // The tombstone array is present and empty although the preference was not set here, so a
    // built document carries the list even when there is nothing to report.
    EXPECT_EQ(encodeSnapshot(buildSnapshot(node.context(), node.prefs())),
              R"({"deletedSessionIDs":[],"sessions":[],"streamEvents":[],"workspaces":[]})");
}

TEST_F(SnapshotMerge, BuildCarriesAgentAndSessionLinks) {
    auto agent = node.addAgent(uuid(900));
    // Both fractions are above half a second, so rounding would give 09:00:01 and 10:00:01. The
    // checks below expect 09:00:00 and 10:00:00, which only cutting the fraction off produces.
    auto withAgent = node.addSession(uuid(1), "2025-03-01T09:00:00.900Z", at("2025-03-01T10:00:00.700Z"), "t", agent);
    auto without = node.addSession(uuid(2), "2025-03-01T09:00:00Z");
    node.addEvent(uuid(11), withAgent);
    // An event whose link is gone but whose own field names its session still travels with it.
    auto loose = node.addEvent(uuid(12), nullptr);
    // Set apart from the link, which stays null, so the session id in the built document can only
    // come from this field.
    loose->setSessionID(uuid(2));
    node.context().save();

    const DatabaseSnapshotDTO doc = buildSnapshot(node.context(), node.prefs());
    // The checks below go by position: session 1 must come before session 2 even though its stored
    // creation time is 900 ms later.
    ASSERT_EQ(doc.sessions.size(), 2u);
    EXPECT_EQ(doc.sessions[0].agentID, uuid(900));
    EXPECT_EQ(doc.sessions[0].updatedAt, at("2025-03-01T10:00:00Z"));
    EXPECT_EQ(doc.sessions[0].createdAt, at("2025-03-01T09:00:00Z"));
    EXPECT_FALSE(doc.sessions[1].agentID);
    ASSERT_EQ(doc.streamEvents.size(), 2u);
    EXPECT_EQ(doc.streamEvents[0].sessionID, uuid(1));
    EXPECT_EQ(doc.streamEvents[1].sessionID, uuid(2));
}

// All the cases follow one comparison: the received session wins when its time is equal to or
// later than the local one, with a missing time counting as the earliest. So a missing received
// time loses to any local time, but wins when the local one is missing too, since the two are then
// equal.
TEST_F(SnapshotMerge, UpdatedTimeRuleDecidesWhoWins) {
    struct Case {
        std::optional<QDateTime> received;
        std::optional<QDateTime> local;
        bool overwritten;
    };
    // In the last case the local 10:00:00.700 went out as 10:00:00. Compared in full, the
    // returning copy is 700 ms older and loses, so a node's own echo does not overwrite its newer
    // record.
    const std::vector<Case> cases = {
        {at("2025-03-01T10:00:00Z"), at("2025-03-01T10:00:01Z"), false},
        {at("2025-03-01T10:00:00Z"), at("2025-03-01T10:00:00Z"), true},
        {at("2025-03-01T10:00:01Z"), at("2025-03-01T10:00:00Z"), true},
        {at("2025-03-01T10:00:00Z"), std::nullopt, true},
        {std::nullopt, at("2025-03-01T10:00:00Z"), false},
        {std::nullopt, std::nullopt, true},
        // A local fraction of a second that went out truncated and came back.
        {at("2025-03-01T10:00:00Z"), at("2025-03-01T10:00:00.700Z"), false},
    };
    auto agent = node.addAgent(uuid(900));
    DatabaseSnapshotDTO doc;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Case i uses session id i + 1, and the checks after the merge rely on the same mapping.
        // All the cases go through a single merge, so they also show that one session's outcome
        // does not affect the next.
        node.addSession(uuid(int(i) + 1), "2025-03-01T09:00:00Z", cases[i].local, "local", agent);
        auto d = sessionDto(uuid(int(i) + 1), cases[i].received, "remote");
        doc.sessions.push_back(d);
    }
    node.context().save();
    mergeSnapshot(doc, node.context(), node.prefs(), MergeOrder::client);
    node.reopen();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto s = node.session(uuid(int(i) + 1));
        ASSERT_TRUE(s);
        EXPECT_EQ(*s->title(), cases[i].overwritten ? "remote" : "local") << "case " << i;
        // A second field besides the title shows that the record is taken or left as a whole: an
        // overwritten session becomes closed, a kept one stays open.
        EXPECT_EQ(s->isOpen(), !cases[i].overwritten) << "case " << i;
        // The received sessions carry no agent id, so even a winning one must leave the stored
        // link alone. A missing id means "not stated", not "remove the agent".
        ASSERT_TRUE(s->agent()) << "the agent link stays either way, case " << i;
    }
}

TEST_F(SnapshotMerge, AgentLinksOnlyToAKnownAgent) {
    auto a = node.addAgent(uuid(900));
    node.addAgent(uuid(901));
    node.addSession(uuid(1), "2025-03-01T09:00:00Z", std::nullopt, "x", a);
    node.context().save();
    DatabaseSnapshotDTO doc;
    // Neither side has an updated time, so the received session wins. The old agent link therefore
    // survives because 999 is unknown here, not because the session was passed over.
    auto unknown = sessionDto(uuid(1), std::nullopt, "y");
    unknown.agentID = uuid(999);
    auto fresh = sessionDto(uuid(2), std::nullopt, "new");
    fresh.agentID = uuid(999);
    auto known = sessionDto(uuid(3), std::nullopt, "known");
    known.agentID = uuid(901);
    doc.sessions = {unknown, fresh, known};
    mergeSnapshot(doc, node.context(), node.prefs(), MergeOrder::master);
    node.reopen();
    // An unknown agent id keeps the existing link to 900 on a stored session and leaves a new
    // session without an agent; the merge does not fail and the session is not dropped. A known
    // id, 901, is linked.
    EXPECT_EQ(node.session(uuid(1))->agent()->id(), uuid(900));
    EXPECT_FALSE(node.session(uuid(2))->agent());
    EXPECT_EQ(node.session(uuid(3))->agent()->id(), uuid(901));
}

TEST_F(SnapshotMerge, EventsLinkToTheirSessionAndAlwaysWin) {
    auto local = node.addSession(uuid(1), "2025-03-01T09:00:00Z");
    auto e = node.addEvent(uuid(11), local, "old");
    node.context().save();
    DatabaseSnapshotDTO doc;
    doc.sessions = {sessionDto(uuid(2), std::nullopt, "in doc")};
    // Each event takes a different route: 11 names a session that is only in the store, 12 one
    // that arrives in the same document, 13 one that exists in neither, and 14 names none.
    // Sessions must therefore be merged before event links are resolved, or at least be found when
    // they are.
    doc.streamEvents = {eventDto(uuid(11), uuid(1), "new"), eventDto(uuid(12), uuid(2), "a"), eventDto(uuid(13), uuid(3), "orphan"),
                        eventDto(uuid(14), std::nullopt, "none"), eventDto(uuid(12), uuid(2), "twice")};
    mergeSnapshot(doc, node.context(), node.prefs(), MergeOrder::client);
    node.reopen();
    EXPECT_EQ(*node.event(uuid(11))->content(), "new");
    EXPECT_EQ(node.event(uuid(11))->session()->id(), uuid(1));
    EXPECT_EQ(node.event(uuid(12))->session()->id(), uuid(2));
    // Event 12 is listed twice; the later entry wins and no second row appears, which is why the
    // count below is 4 for five received events.
    EXPECT_EQ(*node.event(uuid(12))->content(), "twice");
    EXPECT_FALSE(node.event(uuid(13))->session());
    // The id is kept although there is nothing to link to, so the event still states its session
    // when a snapshot is built from the field.
    EXPECT_EQ(node.event(uuid(13))->sessionID(), uuid(3));
    EXPECT_FALSE(node.event(uuid(14))->sessionID());
    EXPECT_EQ(node.count("PersistentStreamEvent"), 4);
}

// Ids with letters, so that upper and lower case differ in their text.
QUuid lettered(int n) {
    // The number is written as twelve hex digits padded with zeros, the length of a UUID's last
    // group: n = 1 gives 000000abc001 and n = 11 gives 000000abc00b.
    return QUuid::fromString(
        QStringLiteral("deadbeef-cafe-4bad-8eed-%1").arg(0xabc000 + n, 12, 16, QLatin1Char('0')));
}
QString lower(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toLower();
}
// The form in which the tombstone list is expected to hold UUIDs.
QString upper(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

TEST_F(SnapshotMerge, TombstonesDeleteAndBlockWithoutRegardToCase) {
    auto doomed = node.addSession(lettered(1), "2025-03-01T09:00:00Z");
    node.addEvent(lettered(11), doomed);
    node.addSession(lettered(2), "2025-03-01T09:00:00Z");
    node.context().save();
    // Session 5 is blocked by the local list alone, since the document does not name it as
    // deleted. It is stored in lower case here and must come back in upper case after the merge,
    // ahead of the received ids, which follow in document order.
    node.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs), {lower(lettered(5))});

    DatabaseSnapshotDTO doc;
    // Lower case: one names a stored session, one a session arriving with it.
    doc.deletedSessionIDs = std::vector<std::string>{lower(lettered(1)).toStdString(), "not-a-uuid",
                                                     lower(lettered(7)).toStdString()};
    doc.sessions = {sessionDto(lettered(1), std::nullopt, "back?"),
                    sessionDto(lettered(5), std::nullopt, "back?"),
                    sessionDto(lettered(7), std::nullopt, "back?")};
    // None of these events names a tombstoned id itself; they are skipped because their session is
    // blocked. Otherwise they would be stored as loose events of a deleted session.
    doc.streamEvents = {eventDto(lettered(51), lettered(5), "skipped"),
                        eventDto(lettered(12), lettered(1), "skipped"),
                        eventDto(lettered(71), lettered(7), "skipped")};
    const MergeSummary summary = mergeSnapshot(doc, node.context(), node.prefs(), MergeOrder::client);
    // Only session 1 was in the store, so one delete is counted. Sessions 5 and 7 were not there
    // to delete, but all three arriving copies count as skipped.
    EXPECT_EQ(summary.sessionsDeleted, 1);
    EXPECT_EQ(summary.sessionsSkipped, 3);
    EXPECT_EQ(summary.eventsSkipped, 3);
    node.reopen();
    EXPECT_FALSE(node.session(lettered(1)));
    EXPECT_FALSE(node.session(lettered(5)));
    EXPECT_FALSE(node.session(lettered(7)));
    EXPECT_TRUE(node.session(lettered(2)));
    // The stored event 11 went with its session, and the three received ones were not written. The
    // text that is not a UUID matches no session but is still kept in the list, unchanged.
    EXPECT_EQ(node.count("PersistentStreamEvent"), 0);
    // UUIDs are kept in upper case, whatever case they came in.
    EXPECT_EQ(node.tombstones(), (QStringList{upper(lettered(5)), upper(lettered(1)),
                                              QStringLiteral("not-a-uuid"), upper(lettered(7))}));
}

TEST_F(SnapshotMerge, TombstonePreferenceWrittenOnlyWhenTheDocumentCarriesIt) {
    DatabaseSnapshotDTO doc;
    mergeSnapshot(doc, node.context(), node.prefs(), MergeOrder::client);
    EXPECT_FALSE(node.prefs().contains(QLatin1String(PrefKey::deletedSessionIDs)));
    // An empty list differs from an absent one: the first merge had no list and left the
    // preference unwritten, while this one has a list without entries and creates it.
    doc.deletedSessionIDs.emplace();
    mergeSnapshot(doc, node.context(), node.prefs(), MergeOrder::client);
    EXPECT_TRUE(node.prefs().contains(QLatin1String(PrefKey::deletedSessionIDs)));
}

TEST_F(SnapshotMerge, FailingMergeLeavesStoreAndTombstonesAsTheyWere) {
    auto kept = node.addSession(uuid(1), "2025-03-01T09:00:00Z", at("2025-03-01T09:00:00Z"), "before");
    node.addEvent(uuid(11), kept, "old");
    // A stored session the document's tombstone names: the failed merge must
    // not leave its delete pending.
    auto tombstoned = node.addSession(uuid(3), "2025-03-01T09:00:00Z", std::nullopt, "doomed");
    node.addEvent(uuid(31), tombstoned, "doomed event");
    node.context().save();
    node.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs), {QStringLiteral("A")});
    {
        // The store refuses one event: the save fails half-way through its rows.
        SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE,
                            testsupport::kStoreBusyMs);
        // The trigger is stored in the database file, so it outlasts this connection and also
        // applies to the node's own writes. RAISE(ABORT) undoes only the statement that fails and
        // leaves the transaction open, so rows written before it disappear only if the store rolls
        // back.
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON \"PersistentStreamEvent\" WHEN NEW.\"content\" = 'poison' "
                "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    }
    DatabaseSnapshotDTO doc;
    doc.deletedSessionIDs =
        std::vector<std::string>{"B", uuid(3).toString(QUuid::WithoutBraces).toStdString()};
    // The document mixes an update, an insert and, through the tombstone, a delete, so each kind
    // of pending change has to be undone after the failure.
    doc.sessions = {sessionDto(uuid(1), at("2025-03-02T09:00:00Z"), "after"), sessionDto(uuid(2), std::nullopt, "new")};
    doc.streamEvents = {eventDto(uuid(11), uuid(1), "changed"), eventDto(uuid(12), uuid(2), "fine"), eventDto(uuid(13), uuid(2), "poison")};
    // Event 13 does not exist yet, so it is written by an INSERT and meets the trigger. Its
    // failure must cancel the changes that would have been accepted on their own, such as event
    // 12.
    EXPECT_THROW(mergeSnapshot(doc, node.context(), node.prefs(), MergeOrder::client), StoreError);

    // Nothing reached the file, the tombstones are untouched, and a later save
    // of the same context does not write half a merge either.
    EXPECT_EQ(node.tombstones(), QStringList{"A"});
    EXPECT_EQ(*node.session(uuid(1))->title(), "before");
    EXPECT_FALSE(node.session(uuid(2)));
    ASSERT_TRUE(node.session(uuid(3)));
    EXPECT_EQ(node.session(uuid(3))->events().size(), 1u);
    // Session 3 and its event were due for deletion. A delete left pending here would be carried
    // out by the next save, without a tombstone to go with it.
    EXPECT_EQ(node.context().pendingDeleteCount(), 0u);
    // The trigger is still in place, so this save would throw if the refused event were still
    // waiting to be inserted.
    node.context().save();
    node.reopen();
    EXPECT_EQ(*node.session(uuid(1))->title(), "before");
    EXPECT_EQ(*node.event(uuid(11))->content(), "old");
    EXPECT_EQ(node.event(uuid(11))->session()->id(), uuid(1));
    EXPECT_FALSE(node.session(uuid(2)));
    ASSERT_TRUE(node.session(uuid(3)));
    EXPECT_EQ(node.event(uuid(31))->session()->id(), uuid(3));
    // Sessions 1 and 3 and events 11 and 31 remain, exactly the rows seeded before the merge.
    EXPECT_EQ(node.count("AgentSession"), 2);
    EXPECT_EQ(node.count("PersistentStreamEvent"), 2);
}

TEST_F(SnapshotMerge, LocalDeleteTombstonesOnlyWhatTheStoreHoldsOrHeld) {
    auto s = node.addSession(uuid(1), "2025-03-01T09:00:00Z");
    node.addEvent(uuid(11), s);
    node.context().save();
    s.reset();
    // The result tells whether a stored session was deleted, not whether the id is listed: the
    // second call returns false although the tombstone is there.
    EXPECT_TRUE(deleteSessionRecordingTombstone(node.context(), node.prefs(), uuid(1)));
    // Held before: still listed, once.
    EXPECT_FALSE(deleteSessionRecordingTombstone(node.context(), node.prefs(), uuid(1)));
    // Never held: anyone could name it, and it would push a real tombstone out.
    EXPECT_FALSE(deleteSessionRecordingTombstone(node.context(), node.prefs(), uuid(2)));
    EXPECT_EQ(node.tombstones(), (QStringList{uuid(1).toString(QUuid::WithoutBraces).toUpper()}));
    EXPECT_EQ(node.count("AgentSession"), 0);
    EXPECT_EQ(node.count("PersistentStreamEvent"), 0);
}

// An agent's removal takes its stored sessions along (the database's
// cascade). A session another writer (a merge's part) linked to the agent
// after this context loaded the agent's sessions, and before the removal's
// save, goes only once its tombstone is on disk as well: the save finds it,
// writes nothing, and the removal lists it and saves again.
TEST_F(SnapshotMerge, AnAgentsRemovalTombstonesASessionLinkedToItMeanwhile) {
    auto agent = node.addAgent(uuid(50));
    node.addSession(uuid(1), "2025-03-01T09:00:00Z", std::nullopt, std::nullopt, agent);
    node.context().save();
    // Reading the sessions now makes the context hold a list with one entry. Without this, the
    // first read could come after the insert below and find both sessions, and the late link would
    // go untested.
    ASSERT_EQ(agent->sessions().size(), 1u); // loaded, and kept
    {
        SQLite::Database other(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE,
                               testsupport::kStoreBusyMs);
        SQLite::Statement insert(other, R"(INSERT INTO "AgentSession" ("id", "createdAt", "agent", "isOpen")
            VALUES (?, 1764576000000, ?, 1))");
        insert.bind(1, storevalue::uuidText(uuid(2)));
        // The agent column refers to the agent's row id, not to its UUID.
        insert.bind(2, static_cast<std::int64_t>(agent->rowId()));
        insert.exec();
    }
    // Failure comes back as text in the result, not as an exception here, so an empty error has to
    // be checked before the rest means anything.
    const SessionsDeletion deletion =
        testsupport::runTask(deleteAgentRecordingTombstones(node.context(), node.prefs(), agent));
    ASSERT_EQ(deletion.error, "");
    EXPECT_EQ(node.count("PallexAgent"), 0);
    EXPECT_EQ(node.count("AgentSession"), 0);
    // Both tombstones must have reached the preferences file, because the sessions are already
    // gone from the store and a snapshot from elsewhere could otherwise bring them back.
    const QStringList onDisk = node.prefs().textListInFile(QLatin1String(PrefKey::deletedSessionIDs));
    for (const QUuid& id : {uuid(1), uuid(2)}) {
        EXPECT_TRUE(onDisk.contains(id.toString(QUuid::WithoutBraces).toUpper())) << id.toString().toStdString();
        // The returned list must include session 2 as well, which this context had not loaded when
        // the removal began.
        EXPECT_NE(std::find(deletion.deleted.begin(), deletion.deleted.end(), id), deletion.deleted.end())
            << id.toString().toStdString();
    }
}

TEST_F(SnapshotMerge, LocalDeleteWhoseSaveFailsKeepsTheSessionAndAddsNoTombstone) {
    auto s = node.addSession(uuid(1), "2025-03-01T09:00:00Z");
    node.addEvent(uuid(11), s);
    node.context().save();
    {
        SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE,
                            testsupport::kStoreBusyMs);
        // Refusing the delete of the session row makes the save itself fail, after the session has
        // been found and marked for deletion.
        db.exec("CREATE TRIGGER refuse BEFORE DELETE ON \"AgentSession\" BEGIN SELECT RAISE(ABORT, 'refused "
                "by test'); END;");
    }
    EXPECT_THROW(deleteSessionRecordingTombstone(node.context(), node.prefs(), uuid(1)), StoreError);
    // A tombstone left behind would make later merges delete or block a session that is still in
    // the store.
    EXPECT_TRUE(node.tombstones().isEmpty());
    ASSERT_TRUE(node.session(uuid(1)));
    EXPECT_EQ(node.session(uuid(1))->events().size(), 1u);
    // The trigger still refuses deletes, so this save succeeds only if the failed call left no
    // session delete pending.
    node.context().save();
    EXPECT_EQ(node.count("AgentSession"), 1);
}

// Ids cannot grow the list, and every document, without end: past the cap
// the oldest go.
TEST_F(SnapshotMerge, TombstoneListKeepsTheNewestTenThousand) {
    const auto idText = [](int n) { return uuid(n).toString(QUuid::WithoutBraces).toUpper(); };
    QStringList full;
    for (int i = 1; i <= int(TombstoneList::kCapacity); ++i) {
        full.push_back(idText(i));
    }
    // The list holds ids 1 to kCapacity, oldest first, and is exactly full, so one more id must
    // push one out.
    node.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs), full);

    // One more id.
    TombstoneList more = TombstoneList::read(node.prefs());
    // add() reports that the id was new. The change is made to this copy of the list and reaches
    // the preferences through write().
    EXPECT_TRUE(more.add(uuid(20001)));
    more.write(node.prefs());
    QStringList stored = node.tombstones();
    ASSERT_EQ(stored.size(), qsizetype(TombstoneList::kCapacity));
    EXPECT_EQ(stored.front(), idText(2));
    EXPECT_EQ(stored.back(), idText(20001));

    // A received list: the merge keeps the newest, in order, and a dropped id
    // listed again comes back as the newest.
    DatabaseSnapshotDTO doc;
    doc.deletedSessionIDs.emplace();
    for (int i = 30001; i <= 30003; ++i) {
        doc.deletedSessionIDs->push_back(idText(i).toStdString());
    }
    // Id 1 was pushed out by the previous step, so it counts as new here and goes to the end, not
    // back to its old place.
    doc.deletedSessionIDs->push_back(idText(1).toStdString());
    mergeSnapshot(doc, node.context(), node.prefs(), MergeOrder::client);
    stored = node.tombstones();
    ASSERT_EQ(stored.size(), qsizetype(TombstoneList::kCapacity));
    // Before the merge the list ran from 2 to 20001. Four ids arrive, 30001 to 30003 and 1, so the
    // four oldest, 2 to 5, drop out and 6 becomes the first.
    EXPECT_EQ(stored.front(), idText(6));
    EXPECT_EQ(stored.back(), idText(1));
    EXPECT_EQ(stored[stored.size() - 2], idText(30003));
    const TombstoneList list = TombstoneList::read(node.prefs());
    EXPECT_FALSE(list.contains(uuid(5)));
    EXPECT_TRUE(list.contains(uuid(6)));
    EXPECT_TRUE(list.contains(uuid(1)));
}

} // namespace

namespace {
// The fields that are not parameters get fixed values, so comparing whole DTOs at the end of a
// round trip covers them too. The times are whole seconds, so no fraction can be lost on the way.
SyncWorkspaceDTO workspaceDto(std::string id, std::string name, std::string root) {
    SyncWorkspaceDTO d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.rootPath = std::move(root);
    d.descriptionText = "shared";
    d.isActive = false;
    d.createdAt = at("2025-02-01T08:00:00Z");
    d.lastAccessedAt = at("2025-02-02T08:00:00Z");
    d.maxDepth = 4;
    d.deniedPatternsJSON = R"([".env"])";
    d.metadataJSON = R"({"team":"core"})";
    return d;
}
} // namespace

TEST_F(SnapshotMerge, WorkspacesTravelAndTheReceivedOneAlwaysWins) {
    auto local = std::make_shared<Workspace>("w-1", "Old name", "/srv/old", std::nullopt, true, 10);
    node.context().insert(local);
    node.context().save();
    EXPECT_EQ(buildSnapshot(node.context(), node.prefs()).workspaces.size(), 1u);

    DatabaseSnapshotDTO doc;
    auto renamed = workspaceDto("w-1", "First", "/srv/a");
    auto again = workspaceDto("w-1", "Second", "/srv/b"); // one id twice: one record, the later values
    auto fresh = workspaceDto("w-2", "Other", "/srv/c");
    doc.workspaces = {renamed, again, fresh};
    // The second pass merges the same document over its own result in the other order. Workspaces
    // have no updated-time contest, so both orders must give the same records, without duplicates.
    for (MergeOrder order : {MergeOrder::client, MergeOrder::master}) {
        const MergeSummary summary = mergeSnapshot(doc, node.context(), node.prefs(), order);
        // The count is of received entries, not of resulting records: w-1 appears twice and w-2
        // once, which makes 3 for two stored workspaces.
        EXPECT_EQ(summary.workspacesWritten, 3);
    }
    node.reopen();
    const auto stored = node.context().fetch<Workspace>();
    ASSERT_EQ(stored.size(), 2u);
    const DatabaseSnapshotDTO back = buildSnapshot(node.context(), node.prefs());
    ASSERT_EQ(back.workspaces.size(), 2u);
    for (const SyncWorkspaceDTO& w : back.workspaces) {
        // Building a snapshot from the merged store must return the received values in full: for
        // w-1 those of the second entry, "Second" at /srv/b, with nothing left of the first or of
        // the local record.
        EXPECT_EQ(w, w.id == "w-1" ? again : fresh);
    }
}

TEST_F(SnapshotMerge, FailedMergeRestoresWorkspaceFields) {
    auto local = std::make_shared<Workspace>("w-1", "Kept", "/srv/kept", std::nullopt, true, 10);
    node.context().insert(local);
    auto session = node.addSession(uuid(1), "2025-03-01T09:00:00Z");
    node.context().save();
    {
        SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE,
                            testsupport::kStoreBusyMs);
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON \"PersistentStreamEvent\" WHEN NEW.\"content\" = 'poison' "
                "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    }
    DatabaseSnapshotDTO doc;
    doc.workspaces = {workspaceDto("w-1", "Changed", "/srv/changed"), workspaceDto("w-9", "New", "/srv/new")};
    doc.streamEvents = {eventDto(uuid(13), uuid(1), "poison")};
    EXPECT_THROW(mergeSnapshot(doc, node.context(), node.prefs(), MergeOrder::master), StoreError);
    // This is the object created before the merge, so the fields in memory must be put back, not
    // just the rows in the file.
    EXPECT_EQ(local->name(), "Kept");
    EXPECT_EQ(local->rootPath(), "/srv/kept");
    // Had the object kept "Changed", or had w-9 stayed in the context, this save would write them
    // now, after the merge had already been reported as failed.
    node.context().save();
    node.reopen();
    const auto stored = node.context().fetch<Workspace>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->name(), "Kept");
}
