#pragma once

// Long work on one store file (a merge, "Delete Everything", a long
// session's deletion) written in
// bounded parts off the window's thread, each one write transaction over a
// connection of its own that reads its rows inside it. A part gives way to a
// save of the window: it stops and rolls back once such a save has waited
// the grace for the writer lock (a short part lands first, and the save
// waits no longer), and is planned and written again after that save, told
// how often it gave way (to take less). Past `redos` tries of one part that
// landed nothing the work fails with StoreChangedMeanwhile and nothing of
// that part is kept; the parts that landed stay, each whole.
//
// Once a part committed, the window's context takes in its rows as
// noteWrittenElsewhere does and reports them (at once, or into `unheard`
// for the caller to announce in batches).

#include "store/ModelContext.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// How long a waiting save of the window lets a part go on, and how often a
// part that landed nothing is written again before the work fails.
struct PartBounds {
    std::chrono::milliseconds grace{10};
    int redos = 50;
    // Past this many pages in the file's write-ahead log after a part, the
    // next part first starts the log over (PartRunner::kLogRestartPages).
    int logRestartPages = 8192;
    // The clock the start-over's waits read; the steady clock when null.
    std::chrono::steady_clock::time_point (*now)() = nullptr;
};

class PartRunner {
public:
    using Bounds = PartBounds;
    static constexpr std::chrono::milliseconds kGrace = PartBounds{}.grace;
    static constexpr int kRedos = PartBounds{}.redos;
    // Past this many pages in the file's write-ahead log after a part, the
    // next part first folds the log whole and has it written from its start
    // again (waiting briefly for readers of it, never for a waiting save of
    // the window, and never folding while it holds the writer lock): the log
    // stays within about this and a part or two. Each fold syncs the log and
    // the file, and a long deletion's parts rewrite much the same index
    // pages: folding every 16 MB took a third of such a deletion's time; at
    // 32 MB the folds are half as many and the log stays under 50 MB.
    static constexpr int kLogRestartPages = PartBounds{}.logRestartPages;
    // The room the parts leave free on the store's disk (statvfs, as
    // ModelContainer::diskRoom reads it): a part whose log would take the
    // disk below it starts the log over first, whatever its length, and one
    // that would even so fails, nothing written, with an error that says the
    // disk is nearly full, instead of filling the disk for every other
    // program too.
    static constexpr std::int64_t kRoomKept = 8 * 1024 * 1024;

    // A part's write, run on the pool inside the write transaction of `part`,
    // a context of its own connection: records it changes are saved with the
    // part; statements of work that goes by rows run on
    // part.connection(configuration) of the runner's file
    // and list the rows they wrote and deleted in `rows`.
    using Write = std::function<void(ModelContext& part, ModelContext::SavedRows& rows)>;
    // How a part fared so far: how often it gave way to a save, and whether
    // the last try did (rather than asking to be planned again).
    struct Tries {
        int gaveWay = 0;
        bool lastGaveWay = false;
        int tried = 0; // tries of this part so far that did not land
    };
    // Plans a try of the part on the window's thread (each try anew: what
    // the part goes by may have changed meanwhile). Throws StoreError to
    // stop the work.
    using Plan = std::function<QCoro::Task<Write>(const Tries& tries)>;

    // Thrown by a write whose plan no longer holds: nothing is written and
    // the part is planned again, which counts as a try.
    class PlanAgain : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // `types` are the record types the parts' rows may name, all of one
    // file (the one the parts write); held records of the `relinked` ones
    // drop their loaded to-many lists.
    PartRunner(ModelContext& context, std::vector<const EntityDescription*> types,
               std::vector<const EntityDescription*> relinked = {}, Bounds bounds = {});
    ~PartRunner();
    PartRunner(const PartRunner&) = delete;
    PartRunner& operator=(const PartRunner&) = delete;
    // The connection the parts write through, one after the other on the
    // pool: kept from part to part, with its page cache.
    using Connection = std::unique_ptr<SQLite::Database>;
    // What the parts keep on the pool from one to the next: the connection,
    // the pages its last commit left in the file's log, the most pages one
    // part wrote to it so far, and the connection that reads the file while
    // the log is started over.
    struct PoolSide {
        Connection connection;
        int logPages = 0;
        int foldedAt = 0; // the log's pages when a fold was last asked for
        int partPages = 0;
        Connection pin;
    };
    // The rows of landed parts are added here instead of being reported.
    void hearLater(ModelContext::SavedRows* unheard) { m_unheard = unheard; }

    // Writes one part until it lands; returns how often it was tried again.
    // A store in memory runs it at once on this thread, over the context's
    // own connection. Throws StoreChangedMeanwhile past the redos, StoreError
    // when the write fails (its transaction rolled back), the disk has too
    // little room for it (nothing written) or the context went away
    // meanwhile (the caller must not touch it then), and what the plan
    // throws.
    QCoro::Task<int> run(Plan plan);
    // Inside a part's write: whether a save of the window has waited a few
    // milliseconds for the writer lock (5, or half the grace when that is
    // shorter). Work that goes by batches ends at the batch it is in and
    // lands, rather than go on until it gives way and loses the part.
    static bool saveWaiting();
    // A part of a chain: its write, and what the window's thread does once it
    // landed and the window's context took in its rows, told how often it
    // was tried again.
    struct ChainedPart {
        Write write;
        std::function<void(int redone)> landed;
    };
    // Plans the next part of a chain, or a try of the same part again
    // (tries.tried > 0), on the pool between parts; nothing once the work is
    // done. It owns what it goes by (the window's thread may have gone on).
    // Throws StoreError to stop the work.
    using NextPart = std::function<std::optional<ChainedPart>(const Tries& tries)>;
    // Writes parts one after the other on the pool until `next` gives none,
    // without going back to the window's thread between them: that round
    // trip waited for both threads to be scheduled, which with the window
    // saving on a busy machine took about as long as a part's rows. Before
    // each try a save of the window, or a part of other work of this
    // process, that waits for the writer lock takes it first. The window's
    // thread hears each part that landed in order; the chain ends (or
    // throws, as run() does) once it heard them all. A part heard after the
    // caller went away is not told.
    QCoro::Task<void> runChain(NextPart next);
    // Why the last try that did not land stopped.
    const std::string& lastError() const { return m_lastError; }

    // The longest any try of a part in this process held the writer lock
    // (from its transaction's start to its commit or rollback), since the
    // last reset: what a save of the window may wait behind a part.
    static std::chrono::microseconds longestHold();
    static void resetLongestHold();
    // Parts that landed in this process so far (each its own transaction).
    static std::uint64_t partsLanded();
    // Runners of this process whose connection is still open: a runner that
    // goes closes it on the pool afterwards.
    static int openRunners();

private:
    // The window's context takes in a landed part's rows.
    void takeIn(const ModelContext::SavedRows& rows);

    ModelContext& m_context;
    std::vector<const EntityDescription*> m_types;
    std::vector<const EntityDescription*> m_relinked;
    Bounds m_bounds;
    StoreConfiguration m_configuration = StoreConfiguration::synced;
    ModelContext::SavedRows* m_unheard = nullptr;
    std::string m_lastError;
    std::shared_ptr<PoolSide> m_connection; // made where SQLite::Database is complete
    // While a chain runs: whether its caller still hears of its parts, and
    // whether its parts should stop (both end with the runner).
    std::shared_ptr<bool> m_chainHeard;
    std::shared_ptr<std::atomic<bool>> m_chainStop;
};
