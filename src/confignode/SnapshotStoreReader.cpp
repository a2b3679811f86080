/*
 * Reads a SQLite store's sessions, events, workspaces and agent ids into a StoreImage, within one
 * read transaction so that they agree with each other. A full reading fetches whole tables in key
 * order, while a refresh fetches sessions and events by id or key and merges them into the kept
 * rows by position and key. The image's parallel vectors must therefore stay the same length and
 * in rising key order. From an image come the snapshot document, its encoding, and the part of a
 * received snapshot that would change the store. That last step replays the merge over pointers
 * and writes nothing to the store.
 */
#include "confignode/SnapshotStoreReader.h"

#include "confignode/SnapshotSync.h"
#include "core/IdHash.h"
#include "store/ModelContext.h"
#include "store/StoreFileAccess.h"
#include "store/StoreFileIdentity.h"
#include "store/StoreValue.h"

#include <QHash>
#include <QTimeZone>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// SQL NULL becomes nullopt, so a missing text stays distinct from an empty one.
std::optional<std::string> optionalText(const SQLite::Column& c) {
    return c.isNull() ? std::nullopt : std::optional<std::string>(c.getString());
}

std::optional<std::int64_t> optionalInt(const SQLite::Column& c) {
    return c.isNull() ? std::nullopt : std::optional<std::int64_t>(c.getInt64());
}

// Integer columns hold milliseconds since the epoch, read as UTC. SQLite reads NULL as 0, which
// would give 1970-01-01, so nullable columns go through optionalDate().
QDateTime date(const SQLite::Column& c) {
    return QDateTime::fromMSecsSinceEpoch(c.getInt64(), Qt::UTC);
}

std::optional<QDateTime> optionalDate(const SQLite::Column& c) {
    return c.isNull() ? std::nullopt : std::optional<QDateTime>(date(c));
}

// The column's text in place, valid until the statement steps on.
std::string_view textView(const SQLite::Column& c) {
    // The text is fetched before the size: getText() may convert the value to UTF-8, and the byte
    // count must be that of the converted text.
    const char* text = c.getText();
    return std::string_view(text, static_cast<std::size_t>(c.size()));
}

// Gives nullopt both for NULL and for text that parseUuid() does not accept.
std::optional<QUuid> optionalUuid(const SQLite::Column& c) {
    return c.isNull() ? std::nullopt : snapshot::parseUuid(textView(c));
}

// Text that does not parse gives the null QUuid, so the row is still read and keeps its place
// beside its key.
QUuid uuid(const SQLite::Column& c) {
    return snapshot::parseUuid(textView(c)).value_or(QUuid());
}

// Rounds down to the second, before 1970 too, where % gives a negative remainder. 1500 ms becomes
// 1000; for -1500 the remainder -500 is turned into 500, giving -2000 and not -1000.
QDateTime wholeSeconds(const QDateTime& t) {
    const qint64 ms = t.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(ms - ((ms % 1000) + 1000) % 1000, Qt::UTC);
}

// The updated-time rule, as the merge applies it.
bool receivedWins(const std::optional<QDateTime>& received, const std::optional<QDateTime>& local) {
    // Equal times let the received record win; only a strictly later local time keeps the local
    // one.
    if (received && local) {
        return !(*local > *received);
    }
    // With at most one time present, the received record loses only when the local one alone has a
    // time.
    return received || !local;
}

// Leaves out id and agentID: the records were already matched by id, and changesToMerge() weighs
// the agent link by itself.
bool sameSessionFields(const SyncAgentSessionDTO& a, const SyncAgentSessionDTO& b) {
    return a.createdAt == b.createdAt && a.updatedAt == b.updatedAt && a.totalTokens == b.totalTokens &&
           a.inputTokens == b.inputTokens && a.outputTokens == b.outputTokens && a.isOpen == b.isOpen &&
           a.title == b.title && a.workspaceId == b.workspaceId && a.workspaceName == b.workspaceName &&
           a.workspacePath == b.workspacePath && a.memorySessionTag == b.memorySessionTag;
}

// Compares the event's own sessionID field, not the session it is linked to; the caller checks
// that link separately.
bool sameEventFields(const SyncPersistentStreamEventDTO& a, const SyncPersistentStreamEventDTO& b) {
    return a.timestamp == b.timestamp && a.agentID == b.agentID && a.sessionID == b.sessionID &&
           a.eventType == b.eventType && a.content == b.content && a.toolName == b.toolName &&
           a.toolPayload == b.toolPayload && a.subagentID == b.subagentID;
}

// The row readers: each statement's first column is the row's key.
constexpr const char* kSessionRows =
    R"(SELECT s."pk", s."id", s."createdAt", s."updatedAt", a."id", s."totalTokens", s."inputTokens",
    s."outputTokens", s."isOpen", s."title", s."workspaceId", s."workspaceName", s."workspacePath",
    s."memorySessionTag" FROM "AgentSession" s LEFT JOIN "PallexAgent" a ON a."pk" = s."agent")";
// Column 3 is the linked session's id and column 5 the event's own sessionID; the two may differ.
// The LEFT JOIN keeps events without a session, with NULL in column 3. Callers append their own
// WHERE or ORDER BY, which must begin with a space.
constexpr const char* kEventRows =
    R"(SELECT e."pk", e."id", e."timestamp", s."id", e."agentID", e."sessionID", e."eventType",
    e."content", e."toolName", e."toolPayload", e."subagentID" FROM "PersistentStreamEvent" e
    LEFT JOIN "AgentSession" s ON s."pk" = e."session")";

// Column numbers follow the SELECT list of kSessionRows, so the two must change together. The
// statement must already stand on a row; column 0, the key, is left to the caller.
SyncAgentSessionDTO sessionRow(SQLite::Statement& q) {
    SyncAgentSessionDTO s;
    s.id = uuid(q.getColumn(1));
    s.createdAt = date(q.getColumn(2));
    s.updatedAt = optionalDate(q.getColumn(3));
    s.agentID = optionalUuid(q.getColumn(4));
    s.totalTokens = optionalInt(q.getColumn(5));
    s.inputTokens = optionalInt(q.getColumn(6));
    s.outputTokens = optionalInt(q.getColumn(7));
    s.isOpen = q.getColumn(8).getInt64() != 0;
    s.title = optionalText(q.getColumn(9));
    s.workspaceId = optionalText(q.getColumn(10));
    s.workspaceName = optionalText(q.getColumn(11));
    s.workspacePath = optionalText(q.getColumn(12));
    s.memorySessionTag = optionalText(q.getColumn(13));
    return s;
}

// The linked session's id goes out through `link`, since the record has room only for the event's
// own sessionID. `link` is overwritten on each call, with nullopt for an event without a session.
SyncPersistentStreamEventDTO eventRow(SQLite::Statement& q, std::optional<QUuid>& link) {
    SyncPersistentStreamEventDTO e;
    e.id = uuid(q.getColumn(1));
    e.timestamp = date(q.getColumn(2));
    link = optionalUuid(q.getColumn(3));
    e.agentID = optionalUuid(q.getColumn(4));
    e.sessionID = optionalUuid(q.getColumn(5));
    e.eventType = q.getColumn(6).getString();
    e.content = optionalText(q.getColumn(7));
    e.toolName = optionalText(q.getColumn(8));
    e.toolPayload = optionalText(q.getColumn(9));
    e.subagentID = optionalText(q.getColumn(10));
    return e;
}

IdSet readAgentIDs(SQLite::Database& db) {
    IdSet ids;
    SQLite::Statement q(db, R"(SELECT "id" FROM "PallexAgent")");
    while (q.executeStep()) {
        // Agents whose id is NULL or does not parse are left out, so no received session can be
        // linked to them.
        if (const auto id = optionalUuid(q.getColumn(0))) {
            ids.insert(*id);
        }
    }
    return ids;
}

// Workspace ids stay plain text and their row keys are not kept, which is why a refresh reads this
// table whole.
std::vector<SyncWorkspaceDTO> readWorkspaces(SQLite::Database& db) {
    std::vector<SyncWorkspaceDTO> workspaces;
    SQLite::Statement q(db, R"(SELECT "id", "name", "rootPath", "descriptionText", "isActive", "createdAt",
        "lastAccessedAt", "maxDepth", "deniedPatternsJSON", "metadataJSON" FROM "Workspace" ORDER BY "pk")");
    while (q.executeStep()) {
        SyncWorkspaceDTO w;
        w.id = q.getColumn(0).getString();
        w.name = q.getColumn(1).getString();
        w.rootPath = q.getColumn(2).getString();
        w.descriptionText = optionalText(q.getColumn(3));
        w.isActive = q.getColumn(4).getInt64() != 0;
        w.createdAt = date(q.getColumn(5));
        w.lastAccessedAt = optionalDate(q.getColumn(6));
        w.maxDepth = q.getColumn(7).getInt64();
        w.deniedPatternsJSON = q.getColumn(8).getString();
        w.metadataJSON = optionalText(q.getColumn(9));
        workspaces.push_back(std::move(w));
    }
    return workspaces;
}

// Opened read-only for one read transaction: the tables as of one moment.
// The connection never leaves the thread that reads: no locking per call.
struct ReadTransaction {
    explicit ReadTransaction(const QString& file)
        : connection(
              storefile::openConnection(file.toStdString(), storefile::Use::read, SQLite::OPEN_NOMUTEX)),
          db(*connection) {
        // Set before the transaction begins, so that beginRead() too waits up to 5 seconds for a
        // lock instead of failing at once.
        db.setBusyTimeout(5000);
        storefile::beginRead(db);
    }
    // Called after the last read. When a read throws, this is skipped and closing the connection
    // ends the transaction instead.
    void end() { db.exec("COMMIT"); }
    // Must stay declared before `db`: members are initialised in declaration order, and `db`
    // refers to what this one owns.
    std::unique_ptr<SQLite::Database> connection;
    SQLite::Database& db;
};

} // namespace

StoreImage readStoreImage(const QString& syncedFile) {
    StoreImage image;
    try {
        ReadTransaction read(syncedFile);
        SQLite::Database& db = read.db;
        image.agentIDs = readAgentIDs(db);
        {
            // Key order is what mergeRows() later relies on to place reread rows among these.
            SQLite::Statement q(db, std::string(kSessionRows) + R"( ORDER BY s."pk")");
            while (q.executeStep()) {
                image.sessionKeys.push_back(q.getColumn(0).getInt64());
                image.sessions.push_back(sessionRow(q));
            }
        }
        {
            // The count only sizes the three vectors ahead of the loop; the rows themselves decide
            // how many entries there are.
            const auto count = db.execAndGet(R"(SELECT count(*) FROM "PersistentStreamEvent")").getInt64();
            image.events.reserve(static_cast<std::size_t>(count));
            image.eventLinks.reserve(static_cast<std::size_t>(count));
            image.eventKeys.reserve(static_cast<std::size_t>(count));
            SQLite::Statement q(db, std::string(kEventRows) + R"( ORDER BY e."pk")");
            while (q.executeStep()) {
                image.eventKeys.push_back(q.getColumn(0).getInt64());
                std::optional<QUuid> link;
                // eventRow() fills `link`, so the record has to be read before the link is stored.
                // The three vectors grow together, one entry per event.
                image.events.push_back(eventRow(q, link));
                image.eventLinks.push_back(link);
            }
        }
        image.workspaces = readWorkspaces(db);
        read.end();
    } catch (const SQLite::Exception& e) {
        // SQLite failures leave as StoreError, so callers have one type to catch for an unreadable
        // store.
        throw StoreError(storefile::whyNotOpened(
            syncedFile.toStdString(), std::string("Reading the store for the sync failed: ") + e.what()));
    }
    return image;
}

namespace {

// Rows read again, with their keys, to be put in place of the kept ones.
template <typename Row> struct Reread {
    // The row's key in the store, by which mergeRows() sorts, drops duplicates and finds the row's
    // place.
    std::int64_t key = 0;
    Row row;
    std::optional<QUuid> link; // events only
};

// Keeps the rows of `rows` that `touched` leaves and puts the ones read
// again among them, all in key order. The rows' order is the keys' order
// on both sides.
template <typename Row, typename Touched>
void mergeRows(std::vector<Row>& rows, std::vector<std::int64_t>& keys,
               std::vector<std::optional<QUuid>>* links, std::vector<Reread<Row>>& reread, Touched touched) {
    // Walks both lists by rising key. With kept keys 1, 3, 5, row 3 touched and rows 3 and 7
    // reread, the result is 1, new 3, 5, 7. Had 3 been deleted from the store, it would not be
    // among the reread rows and the result would be 1, 5, 7.
    std::sort(reread.begin(), reread.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    // A row named both by id and by key was read twice.
    reread.erase(std::unique(reread.begin(), reread.end(),
                             [](const auto& a, const auto& b) { return a.key == b.key; }),
                 reread.end());
    std::vector<Row> outRows;
    std::vector<std::int64_t> outKeys;
    std::vector<std::optional<QUuid>> outLinks;
    outRows.reserve(rows.size() + reread.size());
    outKeys.reserve(rows.size() + reread.size());
    // `links` is null for sessions, which have no such vector.
    if (links) {
        outLinks.reserve(rows.size() + reread.size());
    }
    auto next = reread.begin();
    auto putReread = [&] {
        outRows.push_back(std::move(next->row));
        outKeys.push_back(next->key);
        if (links) {
            outLinks.push_back(std::move(next->link));
        }
        ++next;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Strictly smaller: a reread row with the same key waits until the old one has been
        // dropped, and goes in on the next round or after the loop.
        while (next != reread.end() && next->key < keys[i]) {
            putReread();
        }
        if (touched(i)) {
            continue; // its current form, if any, is among the rows read again
        }
        if (next != reread.end() && next->key == keys[i]) {
            continue; // read again: the newer form follows
        }
        // Moved only after touched(i) has run, because that test reads this same row through the
        // caller's image.
        outRows.push_back(std::move(rows[i]));
        outKeys.push_back(keys[i]);
        if (links) {
            outLinks.push_back(std::move((*links)[i]));
        }
    }
    // What is left has keys no smaller than the last kept one, such as rows newly added at the end
    // of the table.
    while (next != reread.end()) {
        putReread();
    }
    rows = std::move(outRows);
    keys = std::move(outKeys);
    if (links) {
        *links = std::move(outLinks);
    }
}

} // namespace

namespace {

// What a refresh reads again: rows named by id and rows named by key, with
// the ids of the sessions that went (their events went with them).
struct Touched {
    IdSet sessionIds;
    IdSet eventIds;
    // Serves only to find the events to drop. A deleted session must also be in sessionIds or
    // sessionKeys, or its own old row would stay in the image.
    IdSet deletedSessions;
    QSet<std::int64_t> sessionKeys;
    QSet<std::int64_t> eventKeys;
};

// Takes `t` by value because it adds event ids to it. After a throw the image may hold new agents
// and workspaces beside old sessions and events, so it should not be used further.
bool refresh(StoreImage& image, const QString& syncedFile, Touched t) {
    // Vectors of different lengths cannot be matched by index; this ends the refresh before
    // anything is read or changed.
    if (image.sessionKeys.size() != image.sessions.size() || image.eventKeys.size() != image.events.size() ||
        image.eventLinks.size() != image.events.size()) {
        return false;
    }
    // The image's links are used to find the events of deleted sessions. Marking them by id drops
    // the old rows, and one that is still in the store comes back through the reread.
    if (!t.deletedSessions.isEmpty()) {
        for (std::size_t i = 0; i < image.events.size(); ++i) {
            if (image.eventLinks[i] && t.deletedSessions.contains(*image.eventLinks[i])) {
                t.eventIds.insert(image.events[i].id);
            }
        }
    }

    std::vector<Reread<SyncAgentSessionDTO>> sessions;
    std::vector<Reread<SyncPersistentStreamEventDTO>> events;
    std::int64_t sessionCount = 0;
    std::int64_t eventCount = 0;
    try {
        // The rereads and the counts share one transaction, so a write in between cannot make them
        // disagree.
        ReadTransaction read(syncedFile);
        SQLite::Database& db = read.db;
        image.agentIDs = readAgentIDs(db);
        image.workspaces = readWorkspaces(db);
        // Prepares one statement for the given condition and runs it once per value. `bindEach` is
        // handed the function that binds a value and collects its rows.
        auto readSessions = [&](const char* where, auto bindEach) {
            SQLite::Statement q(db, std::string(kSessionRows) + where);
            bindEach([&](auto&& value) {
                // SQLite refuses to bind to a statement that has been stepped and not reset.
                q.reset();
                q.bind(1, value);
                while (q.executeStep()) {
                    sessions.push_back({q.getColumn(0).getInt64(), sessionRow(q), std::nullopt});
                }
            });
        };
        // Works like readSessions, and also keeps the linked session's id that eventRow() hands
        // out.
        auto readEvents = [&](const char* where, auto bindEach) {
            SQLite::Statement q(db, std::string(kEventRows) + where);
            bindEach([&](auto&& value) {
                q.reset();
                q.bind(1, value);
                while (q.executeStep()) {
                    Reread<SyncPersistentStreamEventDTO> row;
                    row.key = q.getColumn(0).getInt64();
                    row.row = eventRow(q, row.link);
                    events.push_back(std::move(row));
                }
            });
        };
        // Looks ids up in the text form uuidText() writes, while the image compares parsed ids. A
        // row stored in another form is thus dropped from the image but not found again, leaving
        // the totals apart.
        auto eachId = [](const IdSet& ids) {
            return [&ids](auto step) {
                for (const QUuid& id : ids) {
                    step(storevalue::uuidText(id));
                }
            };
        };
        auto eachKey = [](const QSet<std::int64_t>& keys) {
            return [&keys](auto step) {
                for (const std::int64_t key : keys) {
                    step(key);
                }
            };
        };
        readSessions(R"( WHERE s."id" = ?)", eachId(t.sessionIds));
        readSessions(R"( WHERE s."pk" = ?)", eachKey(t.sessionKeys));
        // An event may be found here by id, through its deleted session, and again below by key;
        // mergeRows() keeps one.
        readEvents(R"( WHERE e."id" = ?)", eachId(t.eventIds));
        readEvents(R"( WHERE e."pk" = ?)", eachKey(t.eventKeys));
        // Compared at the end with the merged image. If 10 sessions are stored and one touched row
        // was dropped but not found again, the image has 9 and the refresh answers false.
        sessionCount = db.execAndGet(R"(SELECT count(*) FROM "AgentSession")").getInt64();
        eventCount = db.execAndGet(R"(SELECT count(*) FROM "PersistentStreamEvent")").getInt64();
        read.end();
    } catch (const SQLite::Exception& e) {
        throw StoreError(storefile::whyNotOpened(
            syncedFile.toStdString(), std::string("Reading the store for the sync failed: ") + e.what()));
    }

    // Runs after the reading is done, so a failed read leaves the image's sessions and events as
    // they were.
    mergeRows(image.sessions, image.sessionKeys, nullptr, sessions, [&](std::size_t i) {
        return t.sessionIds.contains(image.sessions[i].id) || t.sessionKeys.contains(image.sessionKeys[i]);
    });
    mergeRows(image.events, image.eventKeys, &image.eventLinks, events, [&](std::size_t i) {
        return t.eventIds.contains(image.events[i].id) || t.eventKeys.contains(image.eventKeys[i]);
    });
    // Another writer, or a record stored under another form of its id, shows
    // in the counts.
    return static_cast<std::int64_t>(image.sessions.size()) == sessionCount &&
           static_cast<std::int64_t>(image.events.size()) == eventCount;
}

} // namespace

bool refreshStoreImage(StoreImage& image, const QString& syncedFile, const DatabaseSnapshotDTO& merged) {
    // What the merge may have written: the sessions and events it names, the
    // sessions it deleted and, with those, their events.
    Touched t;
    // Only sessions, deletions and events need naming; changed workspaces are covered because
    // refresh() reads that table whole.
    for (const SyncAgentSessionDTO& s : merged.sessions) {
        t.sessionIds.insert(s.id);
    }
    if (merged.deletedSessionIDs) {
        for (const std::string& text : *merged.deletedSessionIDs) {
            // A tombstone that is no UUID cannot match a session of the image, whose ids are
            // parsed ones, and is passed over.
            if (const auto id = snapshot::parseUuid(text)) {
                t.sessionIds.insert(*id);
                t.deletedSessions.insert(*id);
            }
        }
    }
    for (const SyncPersistentStreamEventDTO& e : merged.streamEvents) {
        t.eventIds.insert(e.id);
    }
    return refresh(image, syncedFile, std::move(t));
}

bool refreshStoreImage(StoreImage& image, const QString& syncedFile, const StoreRowKeys& rows) {
    Touched t;
    t.sessionKeys = QSet<std::int64_t>(rows.sessions.begin(), rows.sessions.end());
    t.eventKeys = QSet<std::int64_t>(rows.events.begin(), rows.events.end());
    // Event links hold session ids, not keys, so each deleted key is turned into an id through the
    // old image. A key the image does not know had no row in it to drop.
    if (!rows.deletedSessions.empty()) {
        const QSet<std::int64_t> gone(rows.deletedSessions.begin(), rows.deletedSessions.end());
        // Bounded by both vectors, since refresh() checks their lengths only later.
        for (std::size_t i = 0; i < image.sessions.size() && i < image.sessionKeys.size(); ++i) {
            if (gone.contains(image.sessionKeys[i])) {
                t.sessionKeys.insert(image.sessionKeys[i]);
                t.deletedSessions.insert(image.sessions[i].id);
            }
        }
    }
    return refresh(image, syncedFile, std::move(t));
}

// Takes the image by value and moves its records out, so a caller that is done with the image can
// move it in and avoid copying. eventLinks must have an entry for each event.
DatabaseSnapshotDTO snapshotOf(StoreImage image, std::vector<std::string> tombstones) {
    DatabaseSnapshotDTO snapshot;
    snapshot.sessions = std::move(image.sessions);
    for (SyncAgentSessionDTO& s : snapshot.sessions) {
        s.createdAt = wholeSeconds(s.createdAt);
        if (s.updatedAt) {
            s.updatedAt = wholeSeconds(*s.updatedAt);
        }
    }
    snapshot.streamEvents = std::move(image.events);
    for (std::size_t i = 0; i < snapshot.streamEvents.size(); ++i) {
        SyncPersistentStreamEventDTO& e = snapshot.streamEvents[i];
        e.timestamp = wholeSeconds(e.timestamp);
        // The linked session's id replaces the event's own field; without a link that field stays
        // as stored.
        if (image.eventLinks[i]) {
            e.sessionID = image.eventLinks[i];
        }
    }
    snapshot.workspaces = std::move(image.workspaces);
    // Set even when the list is empty, so the document then carries an empty list and not an
    // absent one.
    snapshot.deletedSessionIDs = std::move(tombstones);
    return snapshot;
}

// Passes exact dates and separate links on to the encoder, where snapshotOf() first works both
// into its records.
std::string encodeStoreImage(const StoreImage& image, const std::vector<std::string>& tombstones) {
    return encodeSnapshotOf(image.sessions, image.events, image.eventLinks, image.workspaces, tombstones);
}

// Order matters: deletions, workspaces, sessions, then events, each step seeing the state the
// earlier ones left. The maps point into `received` and `local`, while the answer holds copies.
DatabaseSnapshotDTO changesToMerge(const DatabaseSnapshotDTO& received, const StoreImage& local,
                                   const TombstoneList& localTombstones) {
    // What the merge would see, step by step: the first stored record of each
    // id, then each received record as it would be applied. The values are
    // pointed at, never copied.
    struct Session {
        const SyncAgentSessionDTO* values = nullptr;
        // Kept apart from `values`, because a received record can replace the values while the
        // link to the agent stays.
        std::optional<QUuid> agent;
        // A deleted entry stays in the map with this mark, and lookups below treat it as absent.
        bool deleted = false;
    };
    struct Event {
        const SyncPersistentStreamEventDTO* values = nullptr;
        // The session the event is linked to, which may differ from the sessionID in `values`.
        std::optional<QUuid> link;
        bool deleted = false;
    };
    IdMap<Session> sessions;
    sessions.reserve(static_cast<qsizetype>(local.sessions.size()));
    for (const SyncAgentSessionDTO& s : local.sessions) {
        if (!sessions.contains(s.id)) {
            sessions.insert(s.id, Session{&s, s.agentID});
        }
    }
    IdMap<Event> events;
    events.reserve(static_cast<qsizetype>(local.events.size()));
    for (std::size_t i = 0; i < local.events.size(); ++i) {
        const auto& e = local.events[i];
        if (!events.contains(e.id)) {
            events.insert(e.id, Event{&e, local.eventLinks[i]});
        }
    }
    std::map<std::string, const SyncWorkspaceDTO*> workspaces;
    for (const SyncWorkspaceDTO& w : local.workspaces) {
        workspaces.emplace(w.id, &w);
    }

    DatabaseSnapshotDTO changes;
    // A working copy: the received tombstones are added to it and this node's own list stays
    // unchanged.
    TombstoneList tombstones = localTombstones;
    if (received.deletedSessionIDs) {
        changes.deletedSessionIDs.emplace();
        IdSet deleted;
        for (const std::string& text : *received.deletedSessionIDs) {
            // A tombstone already in the list is still passed on if it names a session stored
            // here, as that session has yet to be deleted.
            bool needed = tombstones.keep(text); // as the merge adds them
            if (const auto id = snapshot::parseUuid(text)) {
                const auto it = sessions.find(*id);
                if (it != sessions.end() && !it->deleted) {
                    it->deleted = true;
                    deleted.insert(*id);
                    needed = true;
                }
            }
            if (needed) {
                changes.deletedSessionIDs->push_back(text);
            }
        }
        // One pass over the events serves all deleted sessions together.
        if (!deleted.isEmpty()) {
            for (Event& e : events) {
                if (e.link && deleted.contains(*e.link)) {
                    e.deleted = true;
                }
            }
        }
    }

    for (const SyncWorkspaceDTO& w : received.workspaces) {
        // The pointer moves to the latest record, so repeats are judged in sequence. With A stored
        // and B then A received under one id, both are passed on, as the second A is compared with
        // B.
        auto [it, inserted] = workspaces.try_emplace(w.id, &w);
        if (inserted || !(*it->second == w)) {
            it->second = &w;
            changes.workspaces.push_back(w);
        }
    }

    // Received sessions that are not tombstoned, including those skipped below as older or equal;
    // events may name them as owner.
    IdSet merged;
    for (const SyncAgentSessionDTO& s : received.sessions) {
        // Covers the received tombstones as well, so a session that the document both lists and
        // deletes stays deleted.
        if (tombstones.contains(s.id)) {
            continue;
        }
        merged.insert(s.id);
        const auto it = sessions.find(s.id);
        if (it == sessions.end() || it->deleted) {
            // The link is made only to an agent known here. The record itself is passed on with
            // its agentID untouched.
            const bool linked = s.agentID && local.agentIDs.contains(*s.agentID);
            sessions.insert(s.id, Session{&s, linked ? s.agentID : std::nullopt});
            changes.sessions.push_back(s);
            continue;
        }
        Session& current = *it;
        // An older record is skipped whole, even if it names another agent.
        if (!receivedWins(s.updatedAt, current.values->updatedAt)) {
            continue;
        }
        // A missing or unknown agent does not undo an existing link: if the session is linked to
        // one agent and the record names one not stored here, only the other fields decide.
        const bool relinks = s.agentID && local.agentIDs.contains(*s.agentID) && current.agent != s.agentID;
        if (!relinks && sameSessionFields(*current.values, s)) {
            continue;
        }
        current.values = &s;
        if (relinks) {
            current.agent = s.agentID;
        }
        changes.sessions.push_back(s);
    }

    for (const SyncPersistentStreamEventDTO& e : received.streamEvents) {
        if (e.sessionID && tombstones.contains(*e.sessionID)) {
            continue;
        }
        // Stays empty when the named session is neither stored here nor received; the event itself
        // can still be passed on.
        std::optional<QUuid> owner;
        if (e.sessionID) {
            const auto it = sessions.constFind(*e.sessionID);
            if (merged.contains(*e.sessionID) || (it != sessions.constEnd() && !it->deleted)) {
                owner = e.sessionID;
            }
        }
        const auto it = events.find(e.id);
        // An event that went with its deleted session counts as new when it is received again.
        if (it == events.end() || it->deleted) {
            events.insert(e.id, Event{&e, owner});
            changes.streamEvents.push_back(e);
            continue;
        }
        // Events have no updated time to weigh, so a difference in the compared fields is enough.
        // Dates are compared to the millisecond: 1250 stored and 1000 received differ, and the
        // event is passed on. Without an owner the link is not compared.
        if ((!owner || it->link == owner) && sameEventFields(*it->values, e)) {
            continue;
        }
        it->values = &e;
        // Without an owner the earlier link stays, and a later record with the same id is compared
        // against it.
        if (owner) {
            it->link = owner;
        }
        changes.streamEvents.push_back(e);
    }
    return changes;
}
