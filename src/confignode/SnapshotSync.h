#pragma once

// Building a node's snapshot from its store and merging a received one into
// it. Both run on the main thread against the main context, without
// suspending; encoding and decoding the text are left to the caller, off the
// main thread.
//
// A merge is all or nothing: every local record is read once up front (a
// failing read changes nothing), the changes are made in memory, and one save
// writes them in one transaction. The received tombstones reach the
// preferences only after that save. When the save fails, the records the
// merge inserted are taken out of the context again and the fields it changed
// are put back, so a later save cannot write half a merge.

#include "confignode/SnapshotDocuments.h"

#include <QStringList>
#include <QUuid>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class AgentSession;
class ModelContext;
class PersistentStreamEvent;
class Workspace;
class Preferences;

// The ids of deleted sessions (preference "deletedSessionIDs"). It only
// grows; ids are compared without regard to case and UUIDs are kept in upper
// case.
class TombstoneList {
public:
    static TombstoneList read(const Preferences& preferences);
    void write(Preferences& preferences) const;

    bool contains(const QUuid& id) const;
    bool contains(std::string_view id) const;
    // False when it was already listed.
    bool add(const std::string& id);
    bool add(const QUuid& id);
    const std::vector<std::string>& ids() const { return m_ids; }

private:
    std::vector<std::string> m_ids;
    std::unordered_set<std::string> m_keys;
};

SyncAgentSessionDTO makeSyncSessionDTO(AgentSession& session);
// The session id is the linked session's, else the event's own field, so no
// event travels without the session it belongs to.
SyncPersistentStreamEventDTO makeSyncStreamEventDTO(PersistentStreamEvent& event);
SyncWorkspaceDTO makeSyncWorkspaceDTO(Workspace& workspace);

// Every session and stream event of the store (in store order) and the
// tombstones, and every registered workspace.
// Throws StoreError.
DatabaseSnapshotDTO buildSnapshot(ModelContext& context, const Preferences& preferences);

// The Client merges tombstones first, the Master its workspaces first.
enum class MergeOrder { client, master };

struct MergeSummary {
    int sessionsWritten = 0;
    int sessionsKept = 0;
    int sessionsSkipped = 0; // tombstoned
    int eventsWritten = 0;
    int eventsSkipped = 0;
    int sessionsDeleted = 0;
    int workspacesWritten = 0;
};

// Throws StoreError; see the header comment for what a failure leaves.
MergeSummary mergeSnapshot(const DatabaseSnapshotDTO& snapshot, ModelContext& context, Preferences& preferences,
                           MergeOrder order);

// Deletes the session with this id (its events go with it), saves, then
// records its tombstone. The tombstone is recorded even when no such session
// is stored, so a delete that raced another still holds. Returns whether a
// session was deleted; throws StoreError when the save fails (no tombstone
// then).
bool deleteSessionRecordingTombstone(ModelContext& context, Preferences& preferences, const QUuid& id);
