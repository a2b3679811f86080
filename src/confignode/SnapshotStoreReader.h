#pragma once

// The synced store as the sync reads it away from the main thread: a
// read-only connection of its own, one read transaction, plain values. What
// the main context holds unsaved is not in it; it travels once it is saved.
//
// From such an image come this node's snapshot and, for a received snapshot,
// the part of it that would change something here. Merging only that part
// (mergeSnapshot) ends in the same store as merging the whole document, and
// leaves the main thread only the rows that change.

#include "confignode/SnapshotDocuments.h"
#include "core/IdHash.h"

#include <QString>

#include <cstdint>
#include <vector>

class TombstoneList;

struct StoreImage {
    // Store order; dates exact (milliseconds), agentID the linked agent's id.
    std::vector<SyncAgentSessionDTO> sessions;
    // Store order; dates exact, sessionID the event's own field.
    std::vector<SyncPersistentStreamEventDTO> events;
    // The id of the session each event is linked to, one per event.
    std::vector<std::optional<QUuid>> eventLinks;
    std::vector<SyncWorkspaceDTO> workspaces;
    IdSet agentIDs;
    // The rows' keys in the store, one per session and one per event, rising.
    std::vector<std::int64_t> sessionKeys;
    std::vector<std::int64_t> eventKeys;

    bool operator==(const StoreImage&) const = default;
};

// Throws StoreError when the file cannot be read.
StoreImage readStoreImage(const QString& syncedFile);

// Brings `image`, read from `syncedFile` before `merged` (changesToMerge's
// answer) was merged into it, up to the store after that merge: the records
// the merge may have written are read again and the rest is kept, which for
// a few changes among many costs a small part of a whole reading. Returns
// false when the store's counts of sessions and events differ from the
// result (something else wrote to it): `image` is then of no use. Throws
// StoreError when the file cannot be read.
bool refreshStoreImage(StoreImage& image, const QString& syncedFile, const DatabaseSnapshotDTO& merged);

// Rows a save of this node wrote, by their keys in the store.
struct StoreRowKeys {
    std::vector<std::int64_t> sessions; // written or deleted
    std::vector<std::int64_t> events;   // written or deleted
    std::vector<std::int64_t> deletedSessions;
    bool empty() const { return sessions.empty() && events.empty(); }
};
// The same for the saves of this node since `image` was read: those rows are
// read again (the events of deleted sessions dropped), the rest kept.
bool refreshStoreImage(StoreImage& image, const QString& syncedFile, const StoreRowKeys& rows);

// The document buildSnapshot() makes of the same saved store.
DatabaseSnapshotDTO snapshotOf(StoreImage image, std::vector<std::string> tombstones);
// That document encoded, the image left as it is.
std::string encodeStoreImage(const StoreImage& image, const std::vector<std::string>& tombstones);

// The records of `received` that merging would change here, in document
// order, with the tombstones that are new here or name a stored session.
// `tombstones` is this node's list.
DatabaseSnapshotDTO changesToMerge(const DatabaseSnapshotDTO& received, const StoreImage& local,
                                   const TombstoneList& tombstones);
