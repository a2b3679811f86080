#pragma once

// The settings page's "Delete Everything": every agent and every session of
// the store, their stream events going with their sessions. Widget free.

#include "store/PartRunner.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class ModelContext;
class Preferences;

struct AgentDataDeletionResult {
    int agentsDeleted = 0;
    int sessionsDeleted = 0;
    // The store's description of what failed; none on success.
    std::optional<QString> error;
    // How the deletion went: rounds of listing sessions, parts written, and
    // parts written again after giving way to a save of the window.
    int rounds = 0;
    int parts = 0;
    int redoneParts = 0;
};

struct AgentDataDeletionBounds {
    // Sessions saved after a round read the ids make another round list
    // them. A round after the first lists only those, so it is short, and a
    // user who keeps starting sessions costs a round now and then; on a
    // loaded machine rounds take longer and more of them meet a new session,
    // so the bound is the time the rounds after the first took, not their
    // count. A store that keeps gaining sessions for that long ends with an
    // error.
    std::chrono::milliseconds gainingSessionsFor{std::chrono::seconds(120)};
    // How long a waiting save of the window lets a part go on, and how often
    // a part is written again (store/PartRunner.h).
    PartBounds parts;
};

// Deletes every `PallexAgent` and every `AgentSession` (their stream events
// with them) without loading them, in short write transactions off the main
// thread ("parts" of a few thousand rows: events, then their sessions, the
// agents last), so a hundred thousand events never hold up the window and a
// save of the window costs the deletion one part, written again after it,
// never the whole. Between parts the context takes in the rows that went.
// Each deleted session's id joins the tombstones ("deletedSessionIDs"), so
// the next database sync brings none of them back (and a Client's sync takes
// them off the Master too), however many there were: the stored sessions'
// ids reach the file before any part deletes them, and a part deletes no
// session whose id is not there; the agents go only once no session is left
// (one saved meanwhile is listed in another round and goes too). Each
// round's tombstones reach the file in one write with the record of the
// deletion begun (store/DeletionBookkeeping.h), so the next start finishes
// what a kill leaves tombstoned. Unsaved records of these types go at once,
// their sessions' ids listed after. A list that cannot be written deletes
// nothing. A failure leaves what the
// parts before it deleted deleted (their tombstones stay), gives back the
// unsaved records it took, and takes back the tombstones it added whose
// sessions the store still holds (never one the list held before). Writes
// the outcome to standard output.
QCoro::Task<AgentDataDeletionResult> deleteAllAgentsAndSessions(ModelContext& context,
                                                                Preferences& preferences,
                                                                AgentDataDeletionBounds bounds = {});
