#pragma once

// Building a node's snapshot from its store and merging a received one into
// it. Both run against a context without suspending: the main context on the
// main thread, or (mergeRecords) a context of a pool thread with a connection
// of its own; the exchange (SnapshotExchange) keeps them small by doing the
// rest on the thread pool and merging only what changes.
//
// A merge is all or nothing: every local record it needs is read once up
// front (a failing read changes nothing), the changes are made in memory, and
// one save writes them in one transaction. The received tombstones reach the
// preferences file (flushed) before that save, so a crash between the two
// cannot let a peer bring a deleted session back; a list that cannot be
// written fails the merge as a failed save does. When the save fails, the
// records the merge inserted are taken out of the context again, the sessions
// its tombstones deleted come back, the fields it changed are put back, and
// the tombstone list is as it was, so a later save cannot write half a merge.

#include "confignode/SnapshotDocuments.h"
#include "core/IdHash.h"
#include "store/ModelContext.h"
#include "store/TombstoneList.h"

#include <QStringList>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class AgentSession;
class ModelContext;
class PallexAgent;
class PersistentStreamEvent;
class Workspace;
class Preferences;

SyncAgentSessionDTO makeSyncSessionDTO(AgentSession& session);
// The session id is the linked session's, else the event's own field, so no
// event travels without the session it belongs to.
SyncPersistentStreamEventDTO makeSyncStreamEventDTO(PersistentStreamEvent& event);
SyncWorkspaceDTO makeSyncWorkspaceDTO(Workspace& workspace);

// Every session and stream event of the store (in store order) and the
// tombstones on disk, and every registered workspace.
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

// The tombstone list a merge of `snapshot` leaves, from the `stored` one.
struct MergeTombstones {
    TombstoneList during; // the received ids kept: what the merge skips and deletes by
    TombstoneList after;  // then trimmed: what is written
    bool added = false;   // received ids not listed before
    bool trimmed = false;
    bool rewrite = false; // the list is written unless `after` is what is stored
};
MergeTombstones tombstonesOfMerge(const DatabaseSnapshotDTO& snapshot, const TombstoneList& stored,
                                  const IdSet& heldByPeer);
// Whether `stored` lists exactly the ids of `list`, in its order.
bool sameTombstones(const QStringList& stored, const TombstoneList& list);

// The tombstone preference as a merge found it, to write the merge's list
// over and to put back when the merge fails.
struct StoredTombstones {
    bool present = false;
    QStringList texts;

    static StoredTombstones read(const Preferences& preferences);
    // Writes `list` unless it is what is stored (rewriting an unchanged list
    // would only touch the file); whether it wrote.
    bool replaceWith(Preferences& preferences, const TombstoneList& list) const;
    void restore(Preferences& preferences) const;
};

// The error of a merge or deletion whose tombstones did not reach the
// preferences file: it deleted nothing.
extern const char* const kTombstonesNotWritten;

// What one part of a merge takes of its document: index ranges [first,
// second) of the received tombstones, sessions and events, and whether it
// merges the workspaces. A merge in parts runs the deletions and the
// workspaces (in the merge's order), then the sessions, then the events:
// every foreign key holds after each part.
struct MergePart {
    std::pair<std::size_t, std::size_t> deletions{0, 0};
    bool workspaces = false;
    std::pair<std::size_t, std::size_t> sessions{0, 0};
    std::pair<std::size_t, std::size_t> events{0, 0};
    // With deletions: the most event rows of their stored sessions that the
    // part deletes (deleteTombstonedEvents) before it deletes the sessions;
    // none bounds nothing.
    std::size_t eventRows = 0;

    static MergePart whole(const DatabaseSnapshotDTO& snapshot);
};

// The store's part of a merge: the same rules, reads and one save as
// mergeSnapshot, skipping and deleting by `tombstones` (a MergeTombstones'
// `during`), with no preferences touched, so it can run in a context of
// another thread. Throws StoreError; a failure leaves the context as it was.
MergeSummary mergeRecords(const DatabaseSnapshotDTO& snapshot, ModelContext& context, const TombstoneList& tombstones,
                          MergeOrder order);
// The same for one part: reads only the records the part names (events
// find their sessions in the store, so the session parts come first).
MergeSummary mergeRecordsPart(const DatabaseSnapshotDTO& snapshot, const MergePart& part,
                              ModelContext& context, const TombstoneList& tombstones, MergeOrder order);

// Before mergeRecordsPart, in the same write transaction of `context` (a
// context of its own connection): deletes by rows, without loading them, up
// to part.eventRows events of the stored sessions that the part's received
// tombstones name, listing them in `rows`. A long session's events go so in
// bounded parts, and its row in the part that finds none left. True when the
// bound was reached: the sessions may still hold events, and the part
// deletes nothing else (it is taken again).
bool deleteTombstonedEvents(const DatabaseSnapshotDTO& snapshot, const MergePart& part, ModelContext& context,
                            ModelContext::SavedRows& rows);

// Throws StoreError; see the header comment for what a failure leaves.
// With the merge the tombstones are trimmed, keeping those of sessions the
// peer still holds: the document's own sessions and `heldByPeer` (when the
// document is only the changes of a larger one, the larger one's sessions).
MergeSummary mergeSnapshot(const DatabaseSnapshotDTO& snapshot, ModelContext& context,
                           Preferences& preferences, MergeOrder order, const IdSet& heldByPeer = {});

// The sessions of `received` that `tombstones` lists: what a merge of its
// changes must not trim.
IdSet tombstonedSessionsOf(const DatabaseSnapshotDTO& received, const TombstoneList& tombstones);

// Records the tombstones of those ids the store holds, then deletes those
// sessions (their events go with them) in one save: one write of the list
// (with the record of the deletion begun, store/DeletionBookkeeping.h) and one
// transaction for the lot. The tombstones come first so that a crash between
// the two cannot bring a session back from a peer, and the next start ends
// what such a crash left. An id the store
// does not hold gets no tombstone (one it held is already listed): anyone
// could name ids, and each would push a real tombstone out of the bounded
// list. Returns the ids deleted; throws StoreError when the tombstones cannot
// be written (nothing is deleted then) or the save fails (the tombstones it
// added are then taken back).
std::vector<QUuid> deleteSessionsRecordingTombstones(ModelContext& context, Preferences& preferences,
                                                     const std::vector<QUuid>& ids);
// The same for one id; whether it was deleted.
bool deleteSessionRecordingTombstone(ModelContext& context, Preferences& preferences, const QUuid& id);

// What a deletion of sessions came to.
struct SessionsDeletion {
    std::vector<QUuid> deleted; // the ids the store held that are gone now
    std::string error;          // why the others were not deleted; empty when it went through
};
// The same rules as deleteSessionsRecordingTombstones, but nothing that grows
// with a session runs on the window's thread: the list is changed off it and
// reaches the file on the writer thread while this waits; then the sessions
// are looked up again and their events and rows go by rows in bounded parts
// off the window's thread (SessionPartDeletion.h), each giving way to the
// window's saves. The ids join the record of deletions begun
// (SessionDeletionRecord.h) in the same write, and leave it when the
// deletion ends. Every id that was listed is flushed too, as a list written
// meanwhile may not be in the file yet. A session deleted meanwhile counts
// as deleted and keeps its tombstone. A failure before the parts, or the
// context or preferences destroyed meanwhile, deletes nothing and takes back
// the tombstones this added. A part that fails ends the deletion: the
// sessions gone are listed, one the parts stopped in keeps its tombstone and
// its record (finishBegunDeletions ends it), the others' tombstones and
// records go again and that is on disk before this returns (else the error
// says peers may be told and the next start may delete them). Does not
// throw.
QCoro::Task<SessionsDeletion> deleteSessionsRecordingTombstonesInBackground(ModelContext& context,
                                                                            Preferences& preferences,
                                                                            std::vector<QUuid> ids);

// How often an agent's removal lists sessions that joined it meanwhile
// before it gives up.
constexpr int kAgentDeletionListings = 8;
// Deletes `agent` and its sessions, the way the above deletes sessions: the
// stored sessions' tombstones reach the file on the writer thread while the
// window's thread goes on, their events and rows go in parts, and then the
// agent's own save deletes it (with sessions never saved). A session that
// joins the agent meanwhile is listed and written in turn, up to
// kAgentDeletionListings times, so none goes without its tombstone (a peer
// would bring it back); the record of deletions begun lists them with their
// tombstones. A failure, or the context or preferences destroyed meanwhile,
// ends it: what the parts deleted stays deleted with its tombstone, the
// other tombstones and records this added go again. Does not throw.
QCoro::Task<SessionsDeletion> deleteAgentRecordingTombstones(ModelContext& context, Preferences& preferences,
                                                            std::shared_ptr<PallexAgent> agent);

// Ends the deletions that were begun and not ended (the process killed, a
// part that failed inside a session, which the answer said the next start
// ends): every stored session in the record of deletions begun in the
// preferences file (SessionDeletionRecord.h) goes, events first, in parts as
// above, and leaves the record. A deletion reported as failed took its ids
// out before it was reported, so it is never finished here; nor is a
// deletion that runs now. Preferences without a record (written by an
// earlier version) take every tombstoned session as begun. Run at start.
// Does not throw.
QCoro::Task<SessionsDeletion> finishBegunDeletions(ModelContext& context, Preferences& preferences);
