#include "confignode/SnapshotSync.h"
#include "workspaces/Workspace.h"

#include "core/BackgroundFuture.h"
#include "core/ErrorText.h"
#include "core/IdHash.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "store/AgentSession.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/PersistentStreamEvent.h"
#include "store/DeletionBookkeeping.h"
#include "store/SessionPartDeletion.h"
#include "store/StoreReads.h"

#include <QPointer>
#include <QSet>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <unordered_map>
#include <unordered_set>

const char* const kTombstonesNotWritten =
    "The tombstones of deleted sessions could not be written to the preferences file; nothing was deleted";

namespace {

QDateTime wholeSeconds(const QDateTime& t) {
    QDateTime u = t.toUTC();
    return u.addMSecs(-u.time().msec());
}

std::optional<QDateTime> wholeSeconds(const std::optional<QDateTime>& t) {
    return t ? std::optional<QDateTime>(wholeSeconds(*t)) : std::nullopt;
}

// The first record the store returns for each id.
template <class T> IdMap<std::shared_ptr<T>> indexById(const std::vector<std::shared_ptr<T>>& records) {
    IdMap<std::shared_ptr<T>> index;
    index.reserve(static_cast<qsizetype>(records.size()));
    for (const auto& r : records) {
        if (!index.contains(r->id())) {
            index.insert(r->id(), r);
        }
    }
    return index;
}

template <class T> std::shared_ptr<T> live(const IdMap<std::shared_ptr<T>>& index, const QUuid& id) {
    auto it = index.constFind(id);
    return (it == index.constEnd() || (*it)->isDeleted()) ? nullptr : *it;
}

struct SessionImage {
    std::shared_ptr<AgentSession> record;
    QDateTime createdAt;
    std::optional<QDateTime> updatedAt;
    std::shared_ptr<PallexAgent> agent;
    std::optional<std::int64_t> totalTokens, inputTokens, outputTokens;
    bool isOpen;
    std::optional<std::string> title, workspaceId, workspaceName, workspacePath, memorySessionTag;

    explicit SessionImage(const std::shared_ptr<AgentSession>& s)
        : record(s), createdAt(s->createdAt()), updatedAt(s->updatedAt()), agent(s->agent()), totalTokens(s->totalTokens()),
          inputTokens(s->inputTokens()), outputTokens(s->outputTokens()), isOpen(s->isOpen()), title(s->title()),
          workspaceId(s->workspaceId()), workspaceName(s->workspaceName()), workspacePath(s->workspacePath()),
          memorySessionTag(s->memorySessionTag()) {}

    void restore() const {
        AgentSession& s = *record;
        s.setCreatedAt(createdAt);
        s.setUpdatedAt(updatedAt);
        s.setAgent(agent);
        s.setTotalTokens(totalTokens);
        s.setInputTokens(inputTokens);
        s.setOutputTokens(outputTokens);
        s.setIsOpen(isOpen);
        s.setTitle(title);
        s.setWorkspaceId(workspaceId);
        s.setWorkspaceName(workspaceName);
        s.setWorkspacePath(workspacePath);
        s.setMemorySessionTag(memorySessionTag);
    }
};

struct EventImage {
    std::shared_ptr<PersistentStreamEvent> record;
    QDateTime timestamp;
    std::shared_ptr<AgentSession> session;
    std::optional<QUuid> agentID, sessionID;
    std::string eventType;
    std::optional<std::string> content, toolName, toolPayload, subagentID;

    explicit EventImage(const std::shared_ptr<PersistentStreamEvent>& e)
        : record(e), timestamp(e->timestamp()), session(e->session()), agentID(e->agentID()), sessionID(e->sessionID()),
          eventType(e->eventType()), content(e->content()), toolName(e->toolName()), toolPayload(e->toolPayload()),
          subagentID(e->subagentID()) {}

    void restore() const {
        PersistentStreamEvent& e = *record;
        e.setTimestamp(timestamp);
        e.setSession(session);
        e.setAgentID(agentID);
        e.setSessionID(sessionID);
        e.setEventType(eventType);
        e.setContent(content);
        e.setToolName(toolName);
        e.setToolPayload(toolPayload);
        e.setSubagentID(subagentID);
    }
};

struct WorkspaceImage {
    std::shared_ptr<Workspace> record;
    std::string name, rootPath;
    std::optional<std::string> descriptionText;
    bool isActive;
    QDateTime createdAt;
    std::optional<QDateTime> lastAccessedAt;
    std::int64_t maxDepth;
    std::string deniedPatternsJSON;
    std::optional<std::string> metadataJSON;

    explicit WorkspaceImage(const std::shared_ptr<Workspace>& w)
        : record(w), name(w->name()), rootPath(w->rootPath()), descriptionText(w->descriptionText()),
          isActive(w->isActive()), createdAt(w->createdAt()), lastAccessedAt(w->lastAccessedAt()),
          maxDepth(w->maxDepth()), deniedPatternsJSON(w->deniedPatternsJSON()), metadataJSON(w->metadataJSON()) {}

    void restore() const {
        Workspace& w = *record;
        w.setName(name);
        w.setRootPath(rootPath);
        w.setDescriptionText(descriptionText);
        w.setIsActive(isActive);
        w.setCreatedAt(createdAt);
        w.setLastAccessedAt(lastAccessedAt);
        w.setMaxDepth(maxDepth);
        w.setDeniedPatternsJSON(deniedPatternsJSON);
        w.setMetadataJSON(metadataJSON);
    }
};

// What a merge did to the context, so a failed save can take it back.
struct MergeUndo {
    std::vector<std::shared_ptr<PersistentModel>> inserted;
    std::vector<SessionImage> sessions;
    std::vector<EventImage> events;
    std::vector<WorkspaceImage> workspaces;
    std::unordered_set<const PersistentModel*> imaged;
    std::size_t deleteMark = 0;

    void remember(const std::shared_ptr<AgentSession>& s) {
        if (imaged.insert(s.get()).second) {
            sessions.emplace_back(s);
        }
    }
    void remember(const std::shared_ptr<PersistentStreamEvent>& e) {
        if (imaged.insert(e.get()).second) {
            events.emplace_back(e);
        }
    }
    void remember(const std::shared_ptr<Workspace>& w) {
        if (imaged.insert(w.get()).second) {
            workspaces.emplace_back(w);
        }
    }
    void rollBack(ModelContext& context) noexcept {
        try {
            for (auto it = inserted.rbegin(); it != inserted.rend(); ++it) {
                context.remove(*it);
            }
            // The tombstone step's deletes: their tombstones are not written
            // either, so a later save must not delete them.
            context.undoDeletes(deleteMark);
            for (const EventImage& e : events) {
                e.restore();
            }
            for (const SessionImage& s : sessions) {
                s.restore();
            }
            for (const WorkspaceImage& w : workspaces) {
                w.restore();
            }
        } catch (...) {
            // Restoring only writes fields already loaded; nothing to add here.
        }
    }
};

// The updated-time rule: the local record is kept when it is newer, or when
// it has a time and the received one has none.
bool receivedWins(const std::optional<QDateTime>& received, const std::optional<QDateTime>& local) {
    if (received && local) {
        return !(*local > *received);
    }
    if (received) {
        return true;
    }
    return !local;
}

// True when merging `dto` would write nothing new into `s`.
bool sessionMatches(AgentSession& s, const SyncAgentSessionDTO& dto,
                    const IdMap<std::shared_ptr<PallexAgent>>& agents) {
    if (dto.agentID) {
        const auto agent = agents.value(*dto.agentID);
        if (agent && s.agent() != agent) {
            return false;
        }
    }
    return s.createdAt() == dto.createdAt && s.updatedAt() == dto.updatedAt && s.totalTokens() == dto.totalTokens &&
           s.inputTokens() == dto.inputTokens && s.outputTokens() == dto.outputTokens && s.isOpen() == dto.isOpen &&
           s.title() == dto.title && s.workspaceId() == dto.workspaceId && s.workspaceName() == dto.workspaceName &&
           s.workspacePath() == dto.workspacePath && s.memorySessionTag() == dto.memorySessionTag;
}

bool eventMatches(PersistentStreamEvent& e, const SyncPersistentStreamEventDTO& dto, const std::shared_ptr<AgentSession>& owner) {
    if (owner && e.session() != owner) {
        return false;
    }
    return e.timestamp() == dto.timestamp && e.agentID() == dto.agentID && e.sessionID() == dto.sessionID &&
           e.eventType() == dto.eventType && e.content() == dto.content && e.toolName() == dto.toolName &&
           e.toolPayload() == dto.toolPayload && e.subagentID() == dto.subagentID;
}

} // namespace

SyncAgentSessionDTO makeSyncSessionDTO(AgentSession& session) {
    SyncAgentSessionDTO dto;
    dto.id = session.id();
    dto.createdAt = wholeSeconds(session.createdAt());
    dto.updatedAt = wholeSeconds(session.updatedAt());
    if (const auto agent = session.agent()) {
        dto.agentID = agent->id();
    }
    dto.totalTokens = session.totalTokens();
    dto.inputTokens = session.inputTokens();
    dto.outputTokens = session.outputTokens();
    dto.isOpen = session.isOpen();
    dto.title = session.title();
    dto.workspaceId = session.workspaceId();
    dto.workspaceName = session.workspaceName();
    dto.workspacePath = session.workspacePath();
    dto.memorySessionTag = session.memorySessionTag();
    return dto;
}

SyncPersistentStreamEventDTO makeSyncStreamEventDTO(PersistentStreamEvent& event) {
    SyncPersistentStreamEventDTO dto;
    dto.id = event.id();
    dto.timestamp = wholeSeconds(event.timestamp());
    if (const auto session = event.session()) {
        dto.sessionID = session->id();
    } else {
        dto.sessionID = event.sessionID();
    }
    dto.agentID = event.agentID();
    dto.eventType = event.eventType();
    dto.content = event.content();
    dto.toolName = event.toolName();
    dto.toolPayload = event.toolPayload();
    dto.subagentID = event.subagentID();
    return dto;
}

SyncWorkspaceDTO makeSyncWorkspaceDTO(Workspace& w) {
    SyncWorkspaceDTO dto;
    dto.id = w.id();
    dto.name = w.name();
    dto.rootPath = w.rootPath();
    dto.descriptionText = w.descriptionText();
    dto.isActive = w.isActive();
    dto.createdAt = w.createdAt();
    dto.lastAccessedAt = w.lastAccessedAt();
    dto.maxDepth = w.maxDepth();
    dto.deniedPatternsJSON = w.deniedPatternsJSON();
    dto.metadataJSON = w.metadataJSON();
    return dto;
}

DatabaseSnapshotDTO buildSnapshot(ModelContext& context, const Preferences& preferences) {
    DatabaseSnapshotDTO snapshot;
    const auto sessions = context.fetch<AgentSession>();
    const auto events = context.fetch<PersistentStreamEvent>();
    snapshot.sessions.reserve(sessions.size());
    for (const auto& s : sessions) {
        snapshot.sessions.push_back(makeSyncSessionDTO(*s));
    }
    snapshot.streamEvents.reserve(events.size());
    for (const auto& e : events) {
        snapshot.streamEvents.push_back(makeSyncStreamEventDTO(*e));
    }
    for (const auto& w : context.fetch<Workspace>()) {
        snapshot.workspaces.push_back(makeSyncWorkspaceDTO(*w));
    }
    snapshot.deletedSessionIDs = TombstoneList::readInFile(preferences).ids();
    return snapshot;
}

IdSet tombstonedSessionsOf(const DatabaseSnapshotDTO& received, const TombstoneList& tombstones) {
    IdSet ids;
    for (const SyncAgentSessionDTO& dto : received.sessions) {
        if (tombstones.contains(dto.id)) {
            ids.insert(dto.id);
        }
    }
    return ids;
}

MergeTombstones tombstonesOfMerge(const DatabaseSnapshotDTO& snapshot, const TombstoneList& stored,
                                  const IdSet& heldByPeer) {
    MergeTombstones out{stored, {}, false, false};
    if (snapshot.deletedSessionIDs) {
        for (const std::string& text : *snapshot.deletedSessionIDs) {
            out.added = out.during.keep(text) || out.added;
        }
    }
    out.after = out.during;
    // What the peer still holds keeps its tombstone, however long the list.
    IdSet stillHeld = heldByPeer;
    for (const SyncAgentSessionDTO& dto : snapshot.sessions) {
        stillHeld.insert(dto.id);
    }
    out.trimmed = out.after.trim(stillHeld);
    out.rewrite = snapshot.deletedSessionIDs || out.trimmed;
    return out;
}

namespace {

// The records of `all` in [range.first, range.second).
template <class T>
std::span<const T> slice(const std::vector<T>& all, const std::pair<std::size_t, std::size_t>& range) {
    return std::span(all).subspan(range.first, range.second - range.first);
}

MergeSummary mergeRecordsThen(const DatabaseSnapshotDTO& snapshot, const MergePart& part,
                              ModelContext& context, const TombstoneList& tombstones, MergeOrder order,
                              const std::function<void(const MergeSummary&)>& beforeSave) {
    MergeSummary summary;
    const auto sessions = slice(snapshot.sessions, part.sessions);
    const auto events = slice(snapshot.streamEvents, part.events);
    const auto deletions = snapshot.deletedSessionIDs ? slice(*snapshot.deletedSessionIDs, part.deletions)
                                                      : std::span<const std::string>();
    // Every read up front: a failure here has changed nothing. Only the
    // records the part names are read (for the changes of an exchange, a
    // few among many).
    IdMap<std::shared_ptr<AgentSession>> sessionsById;
    IdMap<std::shared_ptr<PersistentStreamEvent>> eventsById;
    IdMap<std::shared_ptr<PallexAgent>> agentsById;
    const auto values = [](const IdSet& ids) {
        std::vector<StoreValue> out;
        out.reserve(static_cast<std::size_t>(ids.size()));
        for (const QUuid& id : ids) {
            out.push_back(storevalue::fromUuid(id));
        }
        return out;
    };
    {
        IdSet sessionIds;
        IdSet eventIds;
        IdSet agentIds;
        for (const auto& dto : sessions) {
            sessionIds.insert(dto.id);
            if (dto.agentID) {
                agentIds.insert(*dto.agentID);
            }
        }
        for (const auto& dto : events) {
            eventIds.insert(dto.id);
            if (dto.sessionID) {
                sessionIds.insert(*dto.sessionID);
            }
        }
        for (const std::string& text : deletions) {
            if (const auto id = snapshot::parseUuid(text)) {
                sessionIds.insert(*id);
            }
        }
        if (!sessionIds.isEmpty()) {
            sessionsById = indexById(context.fetchWhereIn<AgentSession>("id", values(sessionIds)));
        }
        if (!eventIds.isEmpty()) {
            eventsById = indexById(context.fetchWhereIn<PersistentStreamEvent>("id", values(eventIds)));
        }
        if (!agentIds.isEmpty()) {
            agentsById = indexById(context.fetchWhereIn<PallexAgent>("id", values(agentIds)));
        }
    }
    std::map<std::string, std::shared_ptr<Workspace>> workspacesById;
    if (part.workspaces) {
        for (const auto& w : context.fetch<Workspace>()) {
            workspacesById.emplace(w->id(), w);
        }
    }

    MergeUndo undo;
    undo.deleteMark = context.pendingDeleteCount();
    try {
        auto tombstoneStep = [&] {
            for (const std::string& text : deletions) {
                const auto id = snapshot::parseUuid(text);
                if (!id) {
                    continue;
                }
                if (const auto session = live(sessionsById, *id)) {
                    context.remove(session);
                    ++summary.sessionsDeleted;
                }
            }
        };
        // The received workspace always wins; an id listed twice updates one record.
        auto workspaceStep = [&] {
            if (!part.workspaces) {
                return;
            }
            for (const SyncWorkspaceDTO& dto : snapshot.workspaces) {
                std::shared_ptr<Workspace> workspace;
                if (const auto it = workspacesById.find(dto.id); it != workspacesById.end() && !it->second->isDeleted()) {
                    workspace = it->second;
                    undo.remember(workspace);
                } else {
                    workspace = std::make_shared<Workspace>(dto.id, dto.name, dto.rootPath, std::nullopt, true, 10);
                    context.insert(workspace);
                    undo.inserted.push_back(workspace);
                    workspacesById[dto.id] = workspace;
                }
                workspace->setName(dto.name);
                workspace->setRootPath(dto.rootPath);
                workspace->setDescriptionText(dto.descriptionText);
                workspace->setIsActive(dto.isActive);
                workspace->setCreatedAt(dto.createdAt);
                workspace->setLastAccessedAt(dto.lastAccessedAt);
                workspace->setMaxDepth(dto.maxDepth);
                workspace->setDeniedPatternsJSON(dto.deniedPatternsJSON);
                workspace->setMetadataJSON(dto.metadataJSON);
                ++summary.workspacesWritten;
            }
        };
        if (order == MergeOrder::client) {
            tombstoneStep();
            workspaceStep();
        } else {
            workspaceStep();
            tombstoneStep();
        }

        IdMap<std::shared_ptr<AgentSession>> merged;
        for (const SyncAgentSessionDTO& dto : sessions) {
            if (tombstones.contains(dto.id)) {
                ++summary.sessionsSkipped;
                continue;
            }
            std::shared_ptr<AgentSession> session = live(sessionsById, dto.id);
            if (session) {
                if (!receivedWins(dto.updatedAt, session->updatedAt())) {
                    merged.insert(dto.id, session);
                    ++summary.sessionsKept;
                    continue;
                }
                if (sessionMatches(*session, dto, agentsById)) {
                    // Nothing to write: an unchanged store stays unchanged.
                    merged.insert(dto.id, session);
                    ++summary.sessionsKept;
                    continue;
                }
                undo.remember(session);
            } else {
                session = AgentSession::create(dto.id, dto.createdAt, std::nullopt, nullptr, std::nullopt, std::nullopt,
                                               std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt);
                context.insert(session);
                undo.inserted.push_back(session);
                sessionsById.insert(dto.id, session);
            }
            session->setCreatedAt(dto.createdAt);
            session->setUpdatedAt(dto.updatedAt);
            session->setTotalTokens(dto.totalTokens);
            session->setInputTokens(dto.inputTokens);
            session->setOutputTokens(dto.outputTokens);
            session->setIsOpen(dto.isOpen);
            session->setTitle(dto.title);
            session->setWorkspaceId(dto.workspaceId);
            session->setWorkspaceName(dto.workspaceName);
            session->setWorkspacePath(dto.workspacePath);
            session->setMemorySessionTag(dto.memorySessionTag);
            if (dto.agentID) {
                if (const auto agent = agentsById.value(*dto.agentID)) {
                    session->setAgent(agent);
                }
            }
            merged.insert(dto.id, session);
            ++summary.sessionsWritten;
        }

        IdMap<std::shared_ptr<PersistentStreamEvent>> mergedEvents;
        for (const SyncPersistentStreamEventDTO& dto : events) {
            if (dto.sessionID && tombstones.contains(*dto.sessionID)) {
                ++summary.eventsSkipped;
                continue;
            }
            std::shared_ptr<PersistentStreamEvent> event = mergedEvents.value(dto.id);
            if (!event) {
                event = live(eventsById, dto.id);
            }
            // A session of this document, else the one already stored here.
            std::shared_ptr<AgentSession> owner;
            if (dto.sessionID) {
                owner = merged.value(*dto.sessionID);
                if (!owner) {
                    owner = live(sessionsById, *dto.sessionID);
                }
            }
            if (event) {
                if (eventMatches(*event, dto, owner)) {
                    mergedEvents.insert(dto.id, event);
                    ++summary.eventsWritten;
                    continue;
                }
                undo.remember(event);
            } else {
                event = PersistentStreamEvent::create(dto.id, dto.timestamp, nullptr, std::nullopt, std::nullopt, dto.eventType,
                                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt);
                context.insert(event);
                undo.inserted.push_back(event);
            }
            mergedEvents.insert(dto.id, event);
            event->setTimestamp(dto.timestamp);
            event->setAgentID(dto.agentID);
            event->setSessionID(dto.sessionID);
            event->setEventType(dto.eventType);
            event->setContent(dto.content);
            event->setToolName(dto.toolName);
            event->setToolPayload(dto.toolPayload);
            event->setSubagentID(dto.subagentID);
            if (owner) {
                event->setSession(owner);
            }
            ++summary.eventsWritten;
        }

        if (beforeSave) {
            beforeSave(summary);
        }
        // Whole or not at all: a refused record fails it, and it takes back
        // the rest of its own work below.
        context.saveAllOrNothing();
    } catch (...) {
        undo.rollBack(context);
        throw;
    }
    return summary;
}

} // namespace

bool sameTombstones(const QStringList& stored, const TombstoneList& list) {
    const std::vector<std::string> ids = list.ids();
    bool same = stored.size() == static_cast<qsizetype>(ids.size());
    for (std::size_t i = 0; same && i < ids.size(); ++i) {
        same = stored[static_cast<qsizetype>(i)] == QLatin1String(ids[i].data(), static_cast<qsizetype>(ids[i].size()));
    }
    return same;
}

StoredTombstones StoredTombstones::read(const Preferences& preferences) {
    const QString key = QLatin1String(PrefKey::deletedSessionIDs);
    return {preferences.contains(key), preferences.textList(key)};
}

bool StoredTombstones::replaceWith(Preferences& preferences, const TombstoneList& list) const {
    if (present && sameTombstones(texts, list)) {
        return false;
    }
    list.write(preferences);
    return true;
}

void StoredTombstones::restore(Preferences& preferences) const {
    const QString key = QLatin1String(PrefKey::deletedSessionIDs);
    if (present) {
        preferences.setTextList(key, texts);
    } else {
        preferences.remove(key);
    }
}

MergePart MergePart::whole(const DatabaseSnapshotDTO& snapshot) {
    MergePart part;
    part.deletions = {0, snapshot.deletedSessionIDs ? snapshot.deletedSessionIDs->size() : 0};
    part.workspaces = true;
    part.sessions = {0, snapshot.sessions.size()};
    part.events = {0, snapshot.streamEvents.size()};
    return part;
}

MergeSummary mergeRecords(const DatabaseSnapshotDTO& snapshot, ModelContext& context, const TombstoneList& tombstones,
                          MergeOrder order) {
    return mergeRecordsThen(snapshot, MergePart::whole(snapshot), context, tombstones, order, {});
}

MergeSummary mergeRecordsPart(const DatabaseSnapshotDTO& snapshot, const MergePart& part,
                              ModelContext& context, const TombstoneList& tombstones, MergeOrder order) {
    return mergeRecordsThen(snapshot, part, context, tombstones, order, {});
}

bool deleteTombstonedEvents(const DatabaseSnapshotDTO& snapshot, const MergePart& part, ModelContext& context,
                            ModelContext::SavedRows& rows) {
    if (!snapshot.deletedSessionIDs || part.eventRows == 0) {
        return false;
    }
    auto budget = static_cast<std::int64_t>(part.eventRows);
    SQLite::Database& db = context.connection();
    SQLite::Statement sessions(db, R"(SELECT "pk" FROM "AgentSession" WHERE "id" = ?)");
    SQLite::Statement deleteEvents = PersistentStreamEvent::deleteStoredOfSessionStatement(db);
    auto& deleted = rows.deleted[PersistentStreamEvent::entityDescription().name];
    for (const std::string& text : slice(*snapshot.deletedSessionIDs, part.deletions)) {
        const auto id = snapshot::parseUuid(text);
        if (!id) {
            continue;
        }
        const StoreValue key = storevalue::fromUuid(*id);
        sessions.bind(1, std::get<std::string>(key));
        std::vector<std::int64_t> sessionRows;
        while (sessions.executeStep()) {
            sessionRows.push_back(sessions.getColumn(0).getInt64());
        }
        sessions.reset();
        for (const std::int64_t row : sessionRows) {
            const std::vector<std::int64_t> events =
                PersistentStreamEvent::deleteStoredOfSession(deleteEvents, row, budget);
            deleted.insert(deleted.end(), events.begin(), events.end());
            budget -= static_cast<std::int64_t>(events.size());
            if (budget <= 0) {
                return true;
            }
        }
    }
    return false;
}

MergeSummary mergeSnapshot(const DatabaseSnapshotDTO& snapshot, ModelContext& context,
                           Preferences& preferences, MergeOrder order, const IdSet& heldByPeer) {
    const StoredTombstones stored = StoredTombstones::read(preferences);
    const MergeTombstones tombstones = tombstonesOfMerge(snapshot, TombstoneList::fromTexts(stored.texts), heldByPeer);
    bool tombstonesWritten = false;
    try {
        return mergeRecordsThen(
            snapshot, MergePart::whole(snapshot), context, tombstones.during, order,
            [&](const MergeSummary& summary) {
                tombstonesWritten = tombstones.rewrite && stored.replaceWith(preferences, tombstones.after);
                // On disk before the sessions they delete are gone: a crash in
                // between must not let a peer bring them back. When they cannot
                // be written, nothing is deleted.
                if ((tombstones.added || summary.sessionsDeleted > 0) && !preferences.flush()) {
                    throw StoreError(kTombstonesNotWritten);
                }
            });
    } catch (...) {
        if (tombstonesWritten) {
            stored.restore(preferences);
        }
        throw;
    }
}

namespace {

// The sessions of `ids` the store holds, each once, and their ids.
struct HeldSessions {
    std::vector<std::shared_ptr<AgentSession>> sessions;
    std::vector<QUuid> ids;
};

HeldSessions heldSessions(ModelContext& context, const std::vector<QUuid>& ids) {
    HeldSessions held;
    for (const QUuid& id : ids) {
        const auto sessions = context.fetch<AgentSession>(
            FetchDescriptor<AgentSession>(Predicate::equal("id", storevalue::fromUuid(id))));
        if (!sessions.empty() && std::find(held.ids.begin(), held.ids.end(), id) == held.ids.end()) {
            held.sessions.push_back(sessions.front());
            held.ids.push_back(id);
        }
    }
    return held;
}

// Saves the deletion of `sessions` whole or not at all. A change of another
// screen that the store refuses went back with the first try, which wrote
// nothing: the deletion is written again without it.
template <class Records>
void saveDeletions(ModelContext& context, const Records& deleted, const ModelContext::SaveCheck& check = {}) {
    try {
        context.saveAllOrNothing(check);
    } catch (const StoreRefused& e) {
        // A stored session or event refused is one that went with them.
        const bool own = std::any_of(e.records().begin(), e.records().end(), [&](const auto& record) {
            return (record->rowId() != 0 && (&record->entity() == &PersistentStreamEvent::entityDescription() ||
                                             &record->entity() == &AgentSession::entityDescription())) ||
                   std::any_of(deleted.begin(), deleted.end(),
                               [&](const auto& mine) { return record.get() == mine.get(); });
        });
        if (own) {
            throw;
        }
        context.saveAllOrNothing(check);
    }
}

// Whether `store` still holds the session of an id: a session deleted
// meanwhile went by its tombstone, which stays. Unknown (no store, or it
// cannot be read): held, as nothing of this deletion deleted it.
std::function<bool(const QUuid&)> stillHeldIn(QPointer<ModelContext> store) {
    return [store](const QUuid& id) {
        if (!store) {
            return true;
        }
        try {
            return !heldSessions(*store, {id}).ids.empty();
        } catch (const std::exception&) {
            return true;
        }
    };
}

} // namespace

std::vector<QUuid> deleteSessionsRecordingTombstones(ModelContext& context, Preferences& preferences,
                                                     const std::vector<QUuid>& ids) {
    const HeldSessions held = heldSessions(context, ids);
    if (held.ids.empty()) {
        // Only ids this store holds get a tombstone: anyone could name others,
        // and each would push a real tombstone out of the bounded list.
        return {};
    }
    const QStringList listed = deletionrecord::texts(held.ids);
    DeletionBookkeeping book(preferences, DeletionFile::synced);
    book.beginNow(listed);
    // On disk before the sessions go: a crash in between must not let a peer
    // bring them back. When they cannot be written, none goes. Also when
    // every id was listed before: a list written meanwhile (a merge's, a
    // peer's delete waiting for its own flush) may not be in the file yet.
    if (!book.flushNow()) {
        book.takeBackNow();
        throw StoreError(kTombstonesNotWritten);
    }
    const std::size_t mark = context.pendingDeleteCount();
    for (const auto& session : held.sessions) {
        context.remove(session);
    }
    try {
        saveDeletions(context, held.sessions);
    } catch (...) {
        // The sessions stay: so does everything they travel with.
        context.undoDeletes(mark);
        book.takeBackNow();
        throw;
    }
    book.endNow(listed);
    return held.ids;
}

namespace {

const char* const kStoreClosed = "The store closed before the sessions could be deleted";

// Takes the deletion back (DeletionBookkeeping::takeBack) and waits for the
// file, so that no peer reads its tombstones once the deletion is answered
// and the next start finishes none of it. What the answer must add when the
// file keeps them.
QCoro::Task<std::string> takeBackOnDisk(DeletionBookkeeping& book, QPointer<ModelContext> store,
                                        std::vector<QUuid> begun = {}, std::vector<QUuid> gone = {}) {
    if (!co_await book.takeBack(deletionrecord::texts(begun), deletionrecord::texts(gone), stillHeldIn(store)) ||
        co_await book.flush() || !book.alive()) {
        co_return std::string();
    }
    co_return std::string("; taking the deletion back could not be written to the preferences file, so peers may "
                          "be told that the sessions were deleted and the next start may delete them");
}

} // namespace

QCoro::Task<SessionsDeletion> deleteSessionsRecordingTombstonesInBackground(ModelContext& context,
                                                                            Preferences& preferences,
                                                                            std::vector<QUuid> ids) {
    SessionsDeletion out;
    std::vector<QUuid> held;
    // The start's finishing passes these over while this runs: it must not
    // finish a deletion this may yet take back.
    RunningDeletionGuard running(DeletionFile::synced);
    DeletionBookkeeping book(preferences, DeletionFile::synced);
    try {
        held = heldSessions(context, ids).ids;
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    if (held.empty() || !out.error.empty()) {
        co_return out;
    }
    const QPointer<ModelContext> store(&context);
    running.enter(deletionrecord::texts(held));
    // On disk before the sessions go, as above, but listed and written off
    // the window's thread while it goes on. Also when every id was listed
    // before: a list written meanwhile (a merge's) may not be in the file yet.
    const bool listed = co_await book.begin(deletionrecord::texts(held));
    const bool flushed = listed && store && co_await book.flush();
    if (!store || !book.alive()) {
        co_await book.takeBack();
        out.error = std::string(kStoreClosed) + "; nothing was deleted";
        co_return out;
    }
    if (!flushed) {
        co_await book.takeBack({}, {}, stillHeldIn(store));
        out.error = kTombstonesNotWritten;
        co_return out;
    }
    // Looked up again: the window or a merge may have deleted some meanwhile
    // (their tombstones are on disk now too). A session never stored goes
    // with a save of its own; the stored ones go by rows, in parts.
    std::vector<StoredSessionRow> stored;
    std::vector<QUuid> unsavedIds;
    const std::size_t mark = store->pendingDeleteCount();
    try {
        std::vector<std::shared_ptr<AgentSession>> unsaved;
        for (const auto& session : heldSessions(*store, held).sessions) {
            if (session->rowId() != 0) {
                stored.push_back({session->rowId(), session->id()});
            } else {
                unsaved.push_back(session);
                unsavedIds.push_back(session->id());
            }
        }
        for (const auto& session : unsaved) {
            store->remove(session);
        }
        if (!unsaved.empty()) {
            saveDeletions(*store, unsaved);
        }
    } catch (const std::exception& e) {
        store->undoDeletes(mark);
        out.error = e.what();
    }
    if (!out.error.empty()) {
        out.error += co_await takeBackOnDisk(book, store);
        co_return out;
    }
    const SessionPartsOutcome parts = co_await deleteStoredSessionsInParts(*store, std::move(stored));
    if (!parts.error) {
        // Ended: nothing is left for a start to finish (the file follows
        // with the next write; until then a start finds them gone).
        co_await book.end(deletionrecord::texts(held));
        out.deleted = std::move(held);
        co_return out;
    }
    // The sessions the parts finished are gone; one they stopped in keeps its
    // tombstone (the next start deletes what is left of it); the others stay.
    out.deleted = parts.deleted;
    out.deleted.insert(out.deleted.end(), unsavedIds.begin(), unsavedIds.end());
    if (parts.storeClosed || !store || !book.alive()) {
        out.error = kStoreClosed;
        co_return out;
    }
    out.error = *parts.error;
    // The record keeps the session the parts stopped in (the answer says the
    // next start ends it), and whatever an earlier deletion listed: this one
    // takes back only what it added.
    out.error += co_await takeBackOnDisk(book, store, parts.begun, parts.deleted);
    if (!parts.begun.empty()) {
        out.error += "; what is left of a session it began to delete goes at the next start";
    }
    co_return out;
}

QCoro::Task<SessionsDeletion> deleteAgentRecordingTombstones(ModelContext& context, Preferences& preferences,
                                                            std::shared_ptr<PallexAgent> agent) {
    SessionsDeletion out;
    const QPointer<ModelContext> store(&context);
    const QPointer<Preferences> prefs(&preferences);
    DeletionBookkeeping book(preferences, DeletionFile::synced);
    RunningDeletionGuard running(DeletionFile::synced);
    std::unordered_set<QUuid, IdHasher> written; // on disk: every session of the agent found so far
    const auto known = [&](const QUuid& id) { return written.count(id) > 0; };
    // Stored sessions of the agent that the last save found unlisted: written
    // by another connection (a merge's part) and not taken in here yet.
    std::vector<QUuid> unseen;
    std::vector<QUuid> begun; // half deleted by the parts: their tombstones stay
    std::optional<std::string> failure;
    int listings = 0;
    // Each turn lists new sessions, deletes stored ones or saves; a store
    // that keeps changing under it ends it all the same.
    int turns = 0;
    while (!failure) {
        if (!store || !prefs) {
            failure = kStoreClosed;
            break;
        }
        if (++turns > 4 * kAgentDeletionListings) {
            failure = "The agent kept gaining sessions while it was deleted";
            break;
        }
        std::vector<StoredSessionRow> stored;
        try {
            if (agent->isDeleted() || agent->modelContext() != store.data()) {
                co_return out; // deleted already, or never stored here
            }
            if (const std::int64_t row = agent->rowId(); row != 0) {
                StoreRead<std::vector<StoredSessionRow>> read = co_await readStoredSessionRows(*store, row);
                if (!store || !prefs) {
                    continue; // said above
                }
                if (!read.value) {
                    failure = read.error;
                    break;
                }
                stored = std::move(*read.value);
            }
        } catch (const std::exception& e) {
            failure = e.what();
            break;
        }
        std::vector<QUuid> fresh;
        try {
            if (stored.empty()) {
                // None is stored any more: what the agent's save takes along
                // is in memory (sessions never saved), a few at most.
                for (const auto& session : agent->sessions()) {
                    if (!session->isDeleted() && !known(session->id())) {
                        fresh.push_back(session->id());
                    }
                }
            } else {
                for (const StoredSessionRow& session : stored) {
                    if (!known(session.id)) {
                        fresh.push_back(session.id);
                    }
                }
            }
        } catch (const std::exception& e) {
            failure = e.what();
            break;
        }
        for (const QUuid& id : std::exchange(unseen, {})) {
            if (!known(id) && std::find(fresh.begin(), fresh.end(), id) == fresh.end()) {
                fresh.push_back(id);
            }
        }
        if (!fresh.empty()) {
            // Sessions keep joining only while someone starts them: a few listings.
            if (++listings > kAgentDeletionListings) {
                failure = "The agent kept gaining sessions while it was deleted";
                break;
            }
            running.enter(deletionrecord::texts(fresh));
            // Also when every id was listed before: a list written meanwhile
            // may not be in the file yet.
            const bool flushed = co_await book.begin(deletionrecord::texts(fresh)) && co_await book.flush();
            if (!store || !prefs) {
                continue; // said above
            }
            if (!flushed) {
                failure = kTombstonesNotWritten;
                break;
            }
            written.insert(fresh.begin(), fresh.end());
        }
        if (!stored.empty()) {
            // Their events and rows go by rows, in parts off the window's
            // thread; then the agent's sessions are looked at again.
            const SessionPartsOutcome parts = co_await deleteStoredSessionsInParts(*store, std::move(stored));
            out.deleted.insert(out.deleted.end(), parts.deleted.begin(), parts.deleted.end());
            begun.insert(begun.end(), parts.begun.begin(), parts.begun.end());
            if (parts.error) {
                failure = parts.storeClosed ? std::string(kStoreClosed) : *parts.error;
            }
            continue;
        }
        if (!fresh.empty()) {
            continue; // listed now: looked at again before the save
        }
        // Nothing suspends from the last look at the agent's sessions to the
        // save, and the save looks at the stored ones once more inside its
        // transaction: the database deletes them with the agent, so each
        // needs its tombstone on disk already.
        const std::size_t mark = store->pendingDeleteCount();
        std::vector<QUuid> going;
        std::unordered_set<QUuid, IdHasher> listedGoing;
        const auto goes = [&](const QUuid& id) {
            if (listedGoing.insert(id).second) {
                going.push_back(id);
            }
        };
        try {
            for (const auto& session : agent->sessions()) {
                if (!session->isDeleted()) {
                    goes(session->id());
                }
            }
            const std::int64_t row = agent->rowId();
            const ModelContext::SaveCheck check = [&](SQLite::Database& db) {
                SQLite::Statement storedNow(db, R"(SELECT "id" FROM "AgentSession" WHERE "agent" = ?)");
                storedNow.bind(1, row);
                while (storedNow.executeStep()) {
                    const QUuid id = storevalue::toUuid(storedNow.getColumn(0).getString());
                    if (!known(id)) {
                        unseen.push_back(id);
                    } else {
                        goes(id);
                    }
                }
                if (!unseen.empty()) {
                    throw StoreChangedMeanwhile("the agent gained sessions meanwhile");
                }
            };
            store->remove(agent);
            saveDeletions(*store, std::array{agent}, check);
            out.deleted.insert(out.deleted.end(), going.begin(), going.end());
        } catch (const std::exception& e) {
            store->undoDeletes(mark);
            if (unseen.empty()) {
                failure = e.what();
            }
        }
        if (!failure && unseen.empty()) {
            co_await book.end(deletionrecord::texts(out.deleted));
            co_return out;
        }
        // Else another round writes the new sessions' tombstones first.
    }
    if (!store || !prefs) {
        out.error = kStoreClosed;
        co_return out;
    }
    // The sessions deleted, and one the parts stopped in, keep their
    // tombstones; the others' go again, on disk before the answer.
    out.error = *failure;
    if (*failure == kTombstonesNotWritten && !(out.deleted.empty() && begun.empty())) {
        // Only the last listing's write failed: an earlier one's sessions went.
        out.error = withoutNothingDeleted(out.error);
    }
    if (out.deleted.empty() && begun.empty() && failure != std::string(kTombstonesNotWritten)) {
        out.error += "; nothing was deleted";
    } else if (!out.deleted.empty()) {
        out.error += "; " + std::to_string(out.deleted.size()) + " of its sessions were deleted, the agent was not";
    }
    // The record keeps only the session the parts stopped in: the answer
    // says the next start ends it.
    if (*failure == kTombstonesNotWritten) {
        // The last listing never reached the file (every earlier one's
        // sessions are gone): taking it back concerns no peer.
        co_await book.takeBack(deletionrecord::texts(begun), deletionrecord::texts(out.deleted), stillHeldIn(store));
    } else {
        out.error += co_await takeBackOnDisk(book, store, begun, out.deleted);
    }
    if (!begun.empty()) {
        out.error += "; what is left of a session it began to delete goes at the next start";
    }
    co_return out;
}

QCoro::Task<SessionsDeletion> finishBegunDeletions(ModelContext& context, Preferences& preferences) {
    SessionsDeletion out;
    // The sessions are in the file, not in the empty store in memory that
    // stands for it this launch: finding none there, the record would be
    // cleared of what a start on the file has to finish.
    if (context.container().runsInMemory(StoreConfiguration::synced)) {
        co_return out;
    }
    // Preferences written before the record existed hold no list: then every
    // tombstoned session is taken as begun, as those versions did (their
    // deletions killed half way are ended; they took nothing back anyway).
    const bool recorded = deletionrecord::kept(preferences, DeletionFile::synced);
    const QString key = recorded ? deletionrecord::key(DeletionFile::synced)
                                 : QString::fromLatin1(PrefKey::deletedSessionIDs);
    // Only what is on disk: an id still on its way belongs to a deletion
    // that runs now and may yet be taken back.
    const QStringList begun = preferences.textListInFile(key);
    if (begun.isEmpty()) {
        co_return out;
    }
    const QPointer<ModelContext> store(&context);
    const QPointer<Preferences> prefs(&preferences);
    // The lists are parsed on the pool (ten thousand ids take the window's
    // thread too long): what was begun at the first row, and what is listed
    // now once the rows are read.
    auto inFile = std::make_shared<std::optional<TombstoneList>>();
    StoreRead<std::vector<StoredSessionRow>> read =
        co_await readStoredSessionRows(context, std::nullopt, [begun, inFile](const QUuid& id) {
            if (!*inFile) {
                inFile->emplace(TombstoneList::fromTexts(begun));
            }
            return (*inFile)->contains(id);
        });
    if (!store || !prefs) {
        out.error = kStoreClosed;
        co_return out;
    }
    if (!read.value) {
        out.error = read.error;
        co_return out;
    }
    // A deletion the user began meanwhile finishes or takes back its own
    // sessions; one that was taken back since the read is listed no more.
    auto rows = std::make_shared<const std::vector<StoredSessionRow>>(std::move(*read.value));
    std::vector<StoredSessionRow> listed;
    QStringList listedNow = prefs->textList(key);
    while (!rows->empty()) {
        listed = co_await takeWhenDone(backgroundFuture([rows, listedNow] {
            const deletionrecord::Listed now(listedNow, DeletionFile::synced);
            std::vector<StoredSessionRow> still;
            for (const StoredSessionRow& session : *rows) {
                if (now.contains(QString::fromStdString(storevalue::uuidText(session.id)))) {
                    still.push_back(session);
                }
            }
            return still;
        }));
        if (!store || !prefs) {
            out.error = kStoreClosed;
            co_return out;
        }
        QStringList again = prefs->textList(key);
        if (again == listedNow) {
            break;
        }
        listedNow = std::move(again);
    }
    std::vector<StoredSessionRow> sessions;
    std::vector<QUuid> ids;
    for (const StoredSessionRow& session : listed) {
        if (!RunningDeletions::shared().running(DeletionFile::synced,
                                                QString::fromStdString(storevalue::uuidText(session.id)))) {
            sessions.push_back(session);
            ids.push_back(session.id);
        }
    }
    DeletionBookkeeping book(*prefs, DeletionFile::synced);
    if (!recorded && !ids.empty()) {
        // From now on the record says what is begun; in the file before the
        // parts, so a start killed meanwhile is ended by the next.
        co_await book.begin(deletionrecord::texts(ids));
        co_await book.flush();
        if (!store || !prefs) {
            out.error = kStoreClosed;
            co_return out;
        }
    }
    const SessionPartsOutcome parts =
        sessions.empty() ? SessionPartsOutcome{} : co_await deleteStoredSessionsInParts(*store, std::move(sessions));
    out.deleted = parts.deleted;
    if (parts.error) {
        out.error = parts.storeClosed ? std::string(kStoreClosed) : *parts.error;
    }
    if (!prefs || parts.storeClosed) {
        co_return out;
    }
    // Ended: the ids that no deletion runs for now leave the record (those
    // of sessions gone before this start included); a failure keeps the
    // ones still stored for the next start.
    QStringList spared;
    if (parts.error) {
        const std::unordered_set<QUuid, IdHasher> deleted(parts.deleted.begin(), parts.deleted.end());
        for (const QUuid& id : ids) {
            if (deleted.count(id) == 0) {
                spared.push_back(QString::fromStdString(storevalue::uuidText(id)));
            }
        }
    }
    co_await book.endFinishing(recorded ? begun : deletionrecord::texts(ids), spared);
    co_return out;
}

bool deleteSessionRecordingTombstone(ModelContext& context, Preferences& preferences, const QUuid& id) {
    return !deleteSessionsRecordingTombstones(context, preferences, {id}).empty();
}
