#include "confignode/SnapshotStoreReader.h"

#include "confignode/SnapshotSync.h"
#include "store/ModelContext.h"

#include <QHash>
#include <QTimeZone>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <map>

namespace {

std::optional<std::string> optionalText(const SQLite::Column& c) {
    return c.isNull() ? std::nullopt : std::optional<std::string>(c.getString());
}

std::optional<std::int64_t> optionalInt(const SQLite::Column& c) {
    return c.isNull() ? std::nullopt : std::optional<std::int64_t>(c.getInt64());
}

QDateTime date(const SQLite::Column& c) {
    return QDateTime::fromMSecsSinceEpoch(c.getInt64(), Qt::UTC);
}

std::optional<QDateTime> optionalDate(const SQLite::Column& c) {
    return c.isNull() ? std::nullopt : std::optional<QDateTime>(date(c));
}

// The column's text in place, valid until the statement steps on.
std::string_view textView(const SQLite::Column& c) {
    const char* text = c.getText();
    return std::string_view(text, static_cast<std::size_t>(c.size()));
}

std::optional<QUuid> optionalUuid(const SQLite::Column& c) {
    return c.isNull() ? std::nullopt : snapshot::parseUuid(textView(c));
}

QUuid uuid(const SQLite::Column& c) {
    return snapshot::parseUuid(textView(c)).value_or(QUuid());
}

QDateTime wholeSeconds(const QDateTime& t) {
    const qint64 ms = t.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(ms - ((ms % 1000) + 1000) % 1000, Qt::UTC);
}

// The updated-time rule, as the merge applies it.
bool receivedWins(const std::optional<QDateTime>& received, const std::optional<QDateTime>& local) {
    if (received && local) {
        return !(*local > *received);
    }
    return received || !local;
}

bool sameSessionFields(const SyncAgentSessionDTO& a, const SyncAgentSessionDTO& b) {
    return a.createdAt == b.createdAt && a.updatedAt == b.updatedAt && a.totalTokens == b.totalTokens &&
           a.inputTokens == b.inputTokens && a.outputTokens == b.outputTokens && a.isOpen == b.isOpen &&
           a.title == b.title && a.workspaceId == b.workspaceId && a.workspaceName == b.workspaceName &&
           a.workspacePath == b.workspacePath && a.memorySessionTag == b.memorySessionTag;
}

bool sameEventFields(const SyncPersistentStreamEventDTO& a, const SyncPersistentStreamEventDTO& b) {
    return a.timestamp == b.timestamp && a.agentID == b.agentID && a.sessionID == b.sessionID &&
           a.eventType == b.eventType && a.content == b.content && a.toolName == b.toolName &&
           a.toolPayload == b.toolPayload && a.subagentID == b.subagentID;
}

} // namespace

StoreImage readStoreImage(const QString& syncedFile) {
    StoreImage image;
    try {
        // This connection never leaves the thread that reads: no locking per call.
        SQLite::Database db(syncedFile.toStdString(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
        db.setBusyTimeout(5000);
        // One read transaction: the three tables as of one moment.
        db.exec("BEGIN");
        {
            SQLite::Statement q(db, R"(SELECT "id" FROM "PallexAgent")");
            while (q.executeStep()) {
                if (const auto id = optionalUuid(q.getColumn(0))) {
                    image.agentIDs.insert(*id);
                }
            }
        }
        {
            SQLite::Statement q(
                db, R"(SELECT s."id", s."createdAt", s."updatedAt", a."id", s."totalTokens", s."inputTokens",
                s."outputTokens", s."isOpen", s."title", s."workspaceId", s."workspaceName", s."workspacePath",
                s."memorySessionTag" FROM "AgentSession" s LEFT JOIN "PallexAgent" a ON a."pk" = s."agent" ORDER BY s."pk")");
            while (q.executeStep()) {
                SyncAgentSessionDTO s;
                s.id = uuid(q.getColumn(0));
                s.createdAt = date(q.getColumn(1));
                s.updatedAt = optionalDate(q.getColumn(2));
                s.agentID = optionalUuid(q.getColumn(3));
                s.totalTokens = optionalInt(q.getColumn(4));
                s.inputTokens = optionalInt(q.getColumn(5));
                s.outputTokens = optionalInt(q.getColumn(6));
                s.isOpen = q.getColumn(7).getInt64() != 0;
                s.title = optionalText(q.getColumn(8));
                s.workspaceId = optionalText(q.getColumn(9));
                s.workspaceName = optionalText(q.getColumn(10));
                s.workspacePath = optionalText(q.getColumn(11));
                s.memorySessionTag = optionalText(q.getColumn(12));
                image.sessions.push_back(std::move(s));
            }
        }
        {
            const auto count = db.execAndGet(R"(SELECT count(*) FROM "PersistentStreamEvent")").getInt64();
            image.events.reserve(static_cast<std::size_t>(count));
            image.eventLinks.reserve(static_cast<std::size_t>(count));
            SQLite::Statement q(
                db, R"(SELECT e."id", e."timestamp", s."id", e."agentID", e."sessionID", e."eventType",
                e."content", e."toolName", e."toolPayload", e."subagentID" FROM "PersistentStreamEvent" e
                LEFT JOIN "AgentSession" s ON s."pk" = e."session" ORDER BY e."pk")");
            while (q.executeStep()) {
                SyncPersistentStreamEventDTO e;
                e.id = uuid(q.getColumn(0));
                e.timestamp = date(q.getColumn(1));
                image.eventLinks.push_back(optionalUuid(q.getColumn(2)));
                e.agentID = optionalUuid(q.getColumn(3));
                e.sessionID = optionalUuid(q.getColumn(4));
                e.eventType = q.getColumn(5).getString();
                e.content = optionalText(q.getColumn(6));
                e.toolName = optionalText(q.getColumn(7));
                e.toolPayload = optionalText(q.getColumn(8));
                e.subagentID = optionalText(q.getColumn(9));
                image.events.push_back(std::move(e));
            }
        }
        {
            SQLite::Statement q(
                db, R"(SELECT "id", "name", "rootPath", "descriptionText", "isActive", "createdAt",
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
                image.workspaces.push_back(std::move(w));
            }
        }
        db.exec("COMMIT");
    } catch (const SQLite::Exception& e) {
        throw StoreError(std::string("Reading the store for the sync failed: ") + e.what());
    }
    return image;
}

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
        if (image.eventLinks[i]) {
            e.sessionID = image.eventLinks[i];
        }
    }
    snapshot.workspaces = std::move(image.workspaces);
    snapshot.deletedSessionIDs = std::move(tombstones);
    return snapshot;
}

std::string encodeStoreImage(const StoreImage& image, const std::vector<std::string>& tombstones) {
    return encodeSnapshotOf(image.sessions, image.events, image.eventLinks, image.workspaces, tombstones);
}

DatabaseSnapshotDTO changesToMerge(const DatabaseSnapshotDTO& received, const StoreImage& local,
                                   const TombstoneList& localTombstones) {
    // What the merge would see, step by step: the first stored record of each
    // id, then each received record as it would be applied. The values are
    // pointed at, never copied.
    struct Session {
        const SyncAgentSessionDTO* values = nullptr;
        std::optional<QUuid> agent;
        bool deleted = false;
    };
    struct Event {
        const SyncPersistentStreamEventDTO* values = nullptr;
        std::optional<QUuid> link;
        bool deleted = false;
    };
    QHash<QUuid, Session> sessions;
    sessions.reserve(static_cast<qsizetype>(local.sessions.size()));
    for (const SyncAgentSessionDTO& s : local.sessions) {
        if (!sessions.contains(s.id)) {
            sessions.insert(s.id, Session{&s, s.agentID});
        }
    }
    QHash<QUuid, Event> events;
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
    TombstoneList tombstones = localTombstones;
    if (received.deletedSessionIDs) {
        changes.deletedSessionIDs.emplace();
        QSet<QUuid> deleted;
        for (const std::string& text : *received.deletedSessionIDs) {
            bool needed = tombstones.add(text);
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
        if (!deleted.isEmpty()) {
            for (Event& e : events) {
                if (e.link && deleted.contains(*e.link)) {
                    e.deleted = true;
                }
            }
        }
    }

    for (const SyncWorkspaceDTO& w : received.workspaces) {
        auto [it, inserted] = workspaces.try_emplace(w.id, &w);
        if (inserted || !(*it->second == w)) {
            it->second = &w;
            changes.workspaces.push_back(w);
        }
    }

    QSet<QUuid> merged;
    for (const SyncAgentSessionDTO& s : received.sessions) {
        if (tombstones.contains(s.id)) {
            continue;
        }
        merged.insert(s.id);
        const auto it = sessions.find(s.id);
        if (it == sessions.end() || it->deleted) {
            const bool linked = s.agentID && local.agentIDs.contains(*s.agentID);
            sessions.insert(s.id, Session{&s, linked ? s.agentID : std::nullopt});
            changes.sessions.push_back(s);
            continue;
        }
        Session& current = *it;
        if (!receivedWins(s.updatedAt, current.values->updatedAt)) {
            continue;
        }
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
        std::optional<QUuid> owner;
        if (e.sessionID) {
            const auto it = sessions.constFind(*e.sessionID);
            if (merged.contains(*e.sessionID) || (it != sessions.constEnd() && !it->deleted)) {
                owner = e.sessionID;
            }
        }
        const auto it = events.find(e.id);
        if (it == events.end() || it->deleted) {
            events.insert(e.id, Event{&e, owner});
            changes.streamEvents.push_back(e);
            continue;
        }
        if ((!owner || it->link == owner) && sameEventFields(*it->values, e)) {
            continue;
        }
        it->values = &e;
        if (owner) {
            it->link = owner;
        }
        changes.streamEvents.push_back(e);
    }
    return changes;
}
