#pragma once

// The settings page's "Delete Everything": every agent and every session of
// the store, their stream events going with their sessions. Widget free.

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class ModelContext;
class Preferences;

struct AgentDataDeletionResult {
    int agentsDeleted = 0;
    int sessionsDeleted = 0;
    // The store's description of what failed; none on success.
    std::optional<QString> error;
};

// Deletes every `PallexAgent` and every `AgentSession` (their stream events
// with them) in one save of `context`, table by table without loading them
// and off the main thread, so a hundred thousand events never hold up the
// window. Each deleted session's id joins the tombstones
// ("deletedSessionIDs"), so the next database sync brings none of them back
// (and a Client's sync takes them off the Master too), however many there
// were: the stored sessions' ids reach the file before the deletion, which
// deletes no stored session whose id is not there yet (one saved meanwhile is
// listed first), and the ids of sessions never stored right after. A list
// that cannot be written deletes nothing. A failure takes back this
// deletion's own deletes (other pending changes of the shared context stay as
// they were), so no deletion waits for a later save, and the tombstones it
// added, unless something else changed the list or deleted sessions
// meanwhile (a merge may have relied on them). Writes the outcome to
// standard output.
QCoro::Task<AgentDataDeletionResult> deleteAllAgentsAndSessions(ModelContext& context,
                                                                Preferences& preferences);
