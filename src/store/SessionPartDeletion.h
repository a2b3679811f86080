#pragma once

// A stored session's deletion by rows, in bounded parts off the window's
// thread: a long session holds up to hundreds of thousands of events, and
// deleting them as loaded records, or in one transaction, held the window
// and the writer lock for seconds. Each part is one write transaction of a
// PartRunner that deletes events a batch at a time with one statement each
// (none is loaded), and a session's row only in the part that finds none of
// its events left. A part ends at a bound in rows and in time, so it holds
// the writer lock for milliseconds whatever the session's length; and once a
// save of the window waits for the lock it ends at the batch it is in and
// lands (it gives way, as every part does, only when that takes past the
// grace).
//
// Whoever deletes a session so writes its tombstone to disk first: a part
// that landed leaves the session with fewer events, and only the tombstone
// says that it is going (finishBegunDeletions ends such a deletion at
// the next start).

#include "store/ModelContext.h"
#include "store/PartRunner.h"
#include "store/StoreReads.h"

#include <QUuid>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Preferences;

// A stored session as a part finds it: its row, and the id that row must
// still hold (a row another writer deleted and gave again is passed over).
struct StoredSessionRow {
    std::int64_t row = 0;
    QUuid id;
};

// The stored sessions' rows and ids in row order, read off the window's
// thread in one read transaction: all of them, or those of the agent of row
// `agentRow`, and of those only the ones `keep` takes (it runs on the pool).
QCoro::Task<StoreRead<std::vector<StoredSessionRow>>>
readStoredSessionRows(ModelContext& context, std::optional<std::int64_t> agentRow = std::nullopt,
                      std::function<bool(const QUuid&)> keep = {});

// Bounds of one part. Rows cost more on a busy machine or a cold page cache,
// so a part also ends once its writes took `time` (or a save of the window
// has waited a few milliseconds, PartRunner::saveWaiting), after the batch
// of at most `batchRows` events it is in; its commit holds the lock about
// two thirds as long again. At 15 ms, parts on a machine loaded twice over
// its cores held the lock up to 63 ms; at 10, up to 42.
struct SessionPartBounds {
    int rows = 4096;
    int fewestRows = 32; // a part that gave way takes half as many, down to this
    std::chrono::milliseconds time{10};
    int batchRows = 256;
    // The clock the time bound reads; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> now;

    // The rows a try takes of a part planned for `planned`, after giving
    // way `gaveWay` times: half as many for each time, down to fewestRows.
    int rowsToTake(int planned, int gaveWay) const { return std::max(fewestRows, planned >> std::min(gaveWay, 16)); }
    // The rows the next part is planned for, after one that landed having
    // given way `gaveWay` times: as few as its last try took, or twice as
    // many again up to `rows` when it never gave way.
    int rowsAfter(int planned, int gaveWay) const {
        return gaveWay > 0 ? rowsToTake(planned, gaveWay) : std::min(rows, planned * 2);
    }
};

// What one part did.
struct SessionPartDone {
    std::size_t passed = 0;      // sessions of the list, from the first asked, that it is done with
    std::vector<QUuid> deleted;  // whose rows it deleted
    std::vector<QUuid> gone;     // whose rows another writer deleted (passed over)
    std::optional<QUuid> begun;  // lost events in this part and is still stored
    int rowsLeft = 0;            // of the part's row budget
    bool ended = false;          // stopped at its time bound, or for a waiting save
};

// One part, inside the write transaction of `db` (a part's connection to the
// synced file): from sessions[first] on, each session whose row still holds
// its id and that `mayDelete` allows loses its events, then its row, as far
// as `rows` and `bounds.time` reach. Lists the rows it deleted in `saved`.
void deleteSessionsPart(SQLite::Database& db, const std::vector<StoredSessionRow>& sessions, std::size_t first,
                        int rows, const SessionPartBounds& bounds,
                        const std::function<bool(const QUuid&)>& mayDelete, SessionPartDone& done,
                        ModelContext::SavedRows& saved);

// What deleting sessions in parts came to.
struct SessionPartsOutcome {
    std::vector<QUuid> deleted; // their rows are gone (also those another writer deleted meanwhile)
    std::vector<QUuid> begun;   // lost events and are still stored: the deletion stopped in them
    std::optional<std::string> error;
    bool storeClosed = false; // the context went away: it must not be touched
    int parts = 0;
    int redone = 0; // tries written again after giving way
};

// Deletes `sessions` (their tombstones on disk already) in parts. The window's
// context takes in each part's rows: records it holds of them end deleted,
// and held sessions and agents drop their loaded lists. Never throws.
QCoro::Task<SessionPartsOutcome> deleteStoredSessionsInParts(ModelContext& context,
                                                            std::vector<StoredSessionRow> sessions,
                                                            PartBounds partBounds = {},
                                                            SessionPartBounds bounds = {});

// What deleting cached sessions came to.
struct CachedPartsOutcome {
    std::optional<std::string> error;
    bool storeClosed = false; // the context went away: it must not be touched
    int parts = 0;
    int redone = 0;
};

// The same for the Local file's cached gateway sessions: the cached events of
// each id go a batch at a time, then its cached row (no tombstone: nobody
// else holds the cache). The ids are in the record of deletions begun
// (SessionDeletionRecord.h) in the preferences file before the first part,
// and leave it when the deletion ends; when it fails they leave it before
// this returns (the error says so when the file cannot be written), so the
// next start finishes only a deletion the process was killed in. Never
// throws.
QCoro::Task<CachedPartsOutcome> deleteCachedSessionsInParts(ModelContext& context, Preferences& preferences,
                                                           std::vector<std::string> ids,
                                                           PartBounds partBounds = {},
                                                           SessionPartBounds bounds = {});
// Run at start: ends the cached sessions' deletions begun and not ended (in
// the record's file list), except any a deletion running now holds.
QCoro::Task<CachedPartsOutcome> finishBegunCachedDeletions(ModelContext& context, Preferences& preferences);

// The error of a deletion whose record could not reach the preferences file.
extern const char* const kDeletionNotRecorded;
