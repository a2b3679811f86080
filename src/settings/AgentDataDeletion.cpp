#include "settings/AgentDataDeletion.h"

#include "core/AppLogger.h"
#include "core/BackgroundFuture.h"
#include "core/IdHash.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "confignode/SnapshotSync.h"
#include "store/AgentSession.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/PartRunner.h"
#include "store/PersistentStreamEvent.h"
#include "store/DeletionBookkeeping.h"
#include "store/SessionPartDeletion.h"
#include "store/StoreReads.h"
#include "store/StoreValue.h"

#include <QElapsedTimer>
#include <QPointer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace {
void printLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

using SessionIdSet = std::unordered_set<QUuid, IdHasher>;

// Rows one part deletes at most (events, sessions, agents), and how long its
// writes take at most (store/SessionPartDeletion.h): a part's write
// transaction holds the writer lock for milliseconds, and the window takes in
// a part's rows at a time. A part that gave way takes half as many the next
// time; one that did not takes twice as many again.
const SessionPartBounds kPartBounds{};

// What one part is to delete: the round's sessions from `first` on, only
// those whose tombstones are on disk (`listed`), and the agents once no
// session is left.
struct PartPlan {
    std::shared_ptr<const std::vector<StoredSessionRow>> sessions;
    std::size_t first = 0;
    std::shared_ptr<const SessionIdSet> listed;
    int rows = kPartBounds.rows;
};
// What it did; written on the pool, read once the part is done.
struct PartDone {
    SessionPartDone sessions;
    int agents = 0;            // deleted
    bool agentsDone = false;   // none is left
    bool sessionsLeft = false; // the agents wait for another round
};

// One part, in the write transaction the context opened for it. A session's
// events go before it, as many as the part may take; a session that is gone
// already (deleted elsewhere) or whose row now holds another session's id is
// passed over. The agents go last, and only once the store holds no session
// at all: an agent's sessions would go with it, and one saved since the
// round read the ids has no tombstone on disk yet. Past the part's time it
// ends where it is.
void deletePart(const PartPlan& plan, PartDone& done, SQLite::Database& db, ModelContext::SavedRows& rows) {
    done = PartDone{};
    const SessionIdSet& listed = *plan.listed;
    deleteSessionsPart(db, *plan.sessions, plan.first, plan.rows, kPartBounds,
                       [&](const QUuid& id) { return listed.count(id) > 0; }, done.sessions, rows);
    const int budget = done.sessions.rowsLeft;
    // A part past its time that deleted sessions ends; one that found none
    // left goes on to the agents whatever its clock says, or a part slower
    // than its time would end every time without doing anything.
    if (plan.first + done.sessions.passed < plan.sessions->size() || budget <= 0 ||
        (done.sessions.ended && done.sessions.passed > 0)) {
        return;
    }
    if (db.execAndGet(R"(SELECT EXISTS (SELECT 1 FROM "AgentSession"))").getInt() != 0) {
        done.sessionsLeft = true;
        return;
    }
    SQLite::Statement agents(db, R"(DELETE FROM "PallexAgent" WHERE "pk" IN
        (SELECT "pk" FROM "PallexAgent" ORDER BY "pk" LIMIT ?) RETURNING "pk")");
    agents.bind(1, budget);
    auto& deletedAgents = rows.deleted[PallexAgent::entityDescription().name];
    while (agents.executeStep()) {
        deletedAgents.push_back(agents.getColumn(0).getInt64());
        ++done.agents;
    }
    done.agentsDone = done.agents < budget;
}

const char* const kStoreClosed = "the store was closed during the deletion";
} // namespace

QCoro::Task<AgentDataDeletionResult> deleteAllAgentsAndSessions(ModelContext& context,
                                                                Preferences& preferences,
                                                                AgentDataDeletionBounds bounds) {
    AgentDataDeletionResult result;
    const auto fail = [&](const std::string& what) {
        result.error = QString::fromStdString(what);
        const QString line = QStringLiteral("Failed to delete all data: ") + *result.error;
        printLine(line);
        AppLogger::shared().error(line.toStdString(), "Settings");
    };
    // The context or the preferences may go away while a part is written or
    // a list is flushed: neither is touched after that.
    const QPointer<ModelContext> contextAlive(&context);
    const QPointer<Preferences> preferencesAlive(&preferences);
    const auto gone = [&] { return !contextAlive || !preferencesAlive; };

    const std::vector<const EntityDescription*> types{&PersistentStreamEvent::entityDescription(),
                                                      &AgentSession::entityDescription(),
                                                      &PallexAgent::entityDescription()};
    // What the window holds unsaved goes now and is given back should the
    // deletion fail. Stored records it holds are left alone: their rows go
    // by the parts, and the window's saves delete nothing for the deletion
    // (such a save could delete a session whose tombstone is not on disk).
    const std::vector<std::shared_ptr<PersistentModel>> taken = context.takePendingInserts(types);
    PartRunner parts(context, types, {}, bounds.parts);

    // The stored sessions' tombstones reach the file before the sessions go:
    // a crash right after a part must not let a peer bring them back. Each
    // round lists the sessions stored now, then deletes them part by part;
    // its last part deletes the agents once no session is left, else (one was
    // saved meanwhile) another round lists that one.
    // Each round's tombstones and record reach the file in one write.
    DeletionBookkeeping book(preferences, DeletionFile::synced);
    bool listedOnDisk = false; // a list of this deletion reached the file
    // The start's finishing passes these over while this runs.
    RunningDeletionGuard running(DeletionFile::synced);
    auto listed = std::make_shared<const SessionIdSet>();
    QStringList listedIds; // the same as the record holds them
    std::optional<std::string> failure;
    // The session the last part that landed stopped in: it lost events and
    // keeps its tombstone should a later part fail.
    std::optional<QUuid> begun;
    bool finished = false;
    int rows = kPartBounds.rows;
    QElapsedTimer sinceFirstRound;
    for (int round = 1; !finished && !failure; ++round) {
        if (round == 2) {
            sinceFirstRound.start();
        } else if (round > 2 && std::chrono::milliseconds(sinceFirstRound.elapsed()) > bounds.gainingSessionsFor) {
            break;
        }
        result.rounds = round;
        StoreRead<std::vector<StoredSessionRow>> stored = co_await readStoredSessionRows(context);
        if (gone()) {
            failure = kStoreClosed;
            break;
        }
        if (!stored.value) {
            failure = stored.error;
            break;
        }
        auto ids = std::make_shared<std::vector<QUuid>>();
        ids->reserve(stored.value->size());
        for (const StoredSessionRow& s : *stored.value) {
            ids->push_back(s.id);
        }
        const QStringList roundIds = deletionrecord::texts(*ids);
        running.enter(roundIds);
        listedIds += roundIds;
        const bool flushed = co_await book.begin(roundIds) && !gone() && co_await book.flush();
        if (gone()) {
            failure = kStoreClosed;
            break;
        }
        if (!flushed) {
            failure = kTombstonesNotWritten;
            break;
        }
        listedOnDisk = true;
        auto nowListed = std::make_shared<SessionIdSet>(*listed);
        nowListed->insert(ids->begin(), ids->end());
        listed = nowListed;

        // The round's parts, one after the other on the pool: where they
        // are is kept there, and each landed part is told here.
        struct Cursor {
            PartPlan plan;
            std::shared_ptr<PartDone> last;
            int lastGaveWay = 0;
        };
        auto cursor = std::make_shared<Cursor>();
        cursor->plan = PartPlan{std::make_shared<const std::vector<StoredSessionRow>>(std::move(*stored.value)), 0,
                                listed, rows};
        const auto heard = [&](const PartDone& done, int redone) {
            ++result.parts;
            result.redoneParts += redone;
            begun = done.sessions.begun;
            result.sessionsDeleted += static_cast<int>(done.sessions.deleted.size());
            result.agentsDeleted += done.agents;
            finished = finished || done.agentsDone;
        };
        try {
            // A part that gave way is written again smaller; the next one
            // takes twice as many again.
            co_await parts.runChain(
                [cursor, heard](const PartRunner::Tries& tries) -> std::optional<PartRunner::ChainedPart> {
                    Cursor& at = *cursor;
                    if (tries.tried == 0 && at.last) {
                        const PartDone& last = *at.last;
                        at.plan.rows = kPartBounds.rowsAfter(at.plan.rows, at.lastGaveWay);
                        at.plan.first += last.sessions.passed;
                        if (last.agentsDone || last.sessionsLeft) {
                            return std::nullopt; // done, or another round lists what was saved meanwhile
                        }
                        at.last.reset();
                    }
                    at.lastGaveWay = tries.gaveWay;
                    PartPlan now = at.plan;
                    now.rows = kPartBounds.rowsToTake(at.plan.rows, tries.gaveWay);
                    auto done = std::make_shared<PartDone>();
                    at.last = done;
                    return PartRunner::ChainedPart{
                        [now, done](ModelContext& part, ModelContext::SavedRows& rows) {
                            deletePart(now, *done, part.connection(), rows);
                        },
                        [heard, done](int redone) { heard(*done, redone); }};
                });
        } catch (const std::exception& e) {
            failure = gone() ? std::string(kStoreClosed) : std::string(e.what());
            break;
        }
        rows = cursor->plan.rows;
    }
    if (!finished && !failure) {
        failure = "the store kept gaining sessions during the deletion (" +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bounds.gainingSessionsFor).count()) +
                  " s)";
    }
    if (failure) {
        if (gone()) {
            fail(*failure);
            co_return result;
        }
        context.giveBackInserts(taken);
        // Reported only once it is taken back on disk, so that neither a
        // peer nor the next start acts on a deletion the user was told had
        // failed. The tombstones this deletion added whose sessions the store
        // still holds whole go again; those of sessions gone (by a part, or
        // by a merge that relied on them meanwhile) stay, as does the one of
        // the session a part began (the next start ends it). The record of the
        // deletion keeps only that begun session.
        const QStringList begunIds = begun ? deletionrecord::texts({*begun}) : QStringList();
        StoreRead<std::vector<StoredSessionRow>> stillStored = co_await readStoredSessionRows(context);
        if (gone()) {
            fail(*failure);
            co_return result;
        }
        if (stillStored.value) {
            auto held = std::make_shared<SessionIdSet>();
            for (const StoredSessionRow& s : *stillStored.value) {
                held->insert(s.id);
            }
            co_await book.takeBack(begunIds, {}, [held](const QUuid& id) { return held->count(id) > 0; });
        } else {
            // Which sessions are still stored is unknown: their tombstones
            // stay (the answer says so), but the record no longer lists
            // them, so the next start deletes none.
            co_await book.takeBack(begunIds, {}, [](const QUuid&) { return false; });
            *failure += "; the tombstones of the sessions not deleted stay, as the store could not be read: " +
                        stillStored.error;
        }
        const bool takenBackOnDisk = !gone() && co_await book.flush();
        if (!gone() && !takenBackOnDisk && listedOnDisk) {
            *failure += "; taking the deletion back could not be written to the preferences file, so peers may be "
                        "told that the sessions were deleted and the next start may delete them";
        }
        fail(*failure);
        co_return result;
    }

    // Sessions that were never stored (unsaved ones) join the list now. No
    // peer holds them: a list that cannot be written now is said in the log
    // and goes with the next write.
    std::vector<QUuid> unsaved;
    for (const auto& m : taken) {
        if (&m->entity() == &AgentSession::entityDescription()) {
            unsaved.push_back(std::static_pointer_cast<AgentSession>(m)->id());
            ++result.sessionsDeleted;
        } else if (&m->entity() == &PallexAgent::entityDescription()) {
            ++result.agentsDeleted;
        }
    }
    // Ended: nothing is left for a start to finish (the file follows with
    // this flush or the next write).
    if (!gone() && co_await book.end(listedIds, deletionrecord::texts(unsaved)) && !gone() &&
        !co_await book.flush()) {
        AppLogger::shared().error(kTombstonesNotWritten, "Settings");
    }
    printLine(QStringLiteral("Successfully deleted all agents and sessions."));
    AppLogger::shared().info("Deleted " + std::to_string(result.agentsDeleted) + " agents and " +
                                 std::to_string(result.sessionsDeleted) + " sessions",
                             "Settings");
    co_return result;
}
