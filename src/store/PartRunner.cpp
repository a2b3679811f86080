#include "store/PartRunner.h"

#include "core/BackgroundFuture.h"
#include "store/ModelContainer.h"

#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

namespace {

std::atomic<std::int64_t> g_longestHoldUs{0};
std::atomic<std::uint64_t> g_partsLanded{0};
std::atomic<int> g_openRunners{0};

// Notes how long a try held the writer lock, from its start to the end of
// its transaction, whichever way it ends.
class HoldClock {
public:
    void started() { m_start = std::chrono::steady_clock::now(); }
    void ended() {
        if (m_start == std::chrono::steady_clock::time_point{}) {
            return;
        }
        const std::int64_t held =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start)
                .count();
        m_start = {};
        std::int64_t seen = g_longestHoldUs.load(std::memory_order_relaxed);
        while (held > seen && !g_longestHoldUs.compare_exchange_weak(seen, held, std::memory_order_relaxed)) {
        }
    }

    // Ends the hold when `db` commits: SQLite calls its log hook once the
    // commit let go of the writer lock. The log is folded by the next part
    // once it passed kLogRestartPages (startLogOver), not page by page here.
    void endOnCommitOf(sqlite3* db) { sqlite3_wal_hook(db, &HoldClock::committed, this); }
    // The pages the log held right after the commit (0 before it).
    int logPages() const { return m_logPages; }

private:
    static int committed(void* arg, sqlite3*, const char*, int pages) {
        auto* self = static_cast<HoldClock*>(arg);
        self->ended();
        self->m_logPages = pages;
        if (pages >= 1000) {
            ModelContainer::noteLongWrite();
        }
        return SQLITE_OK;
    }

    std::chrono::steady_clock::time_point m_start{};
    int m_logPages = 0;
};

// SQLite writes a log from its start again only when a writer begins after a
// checkpoint that folded all of it while no connection read from it. A part's
// checkpoint right after its commit found the folding thread's checkpoint
// running (about four parts in ten) or a reader of an earlier moment (a poll,
// the window's reads), and the window's next save landed behind it either
// way: the log was seldom folded whole when the next writer began and grew
// by nearly every part (hundreds of MB for one long session). So once it
// passed kLogRestartPages the next part folds it and starts it over first.
constexpr int kLogRestartPages = PartRunner::kLogRestartPages;
// How long the start-over waits, holding the writer lock, for readers of
// the log: a save of the window that waits for the lock ends the wait at
// once (the next part tries again).
constexpr std::chrono::milliseconds kLogRestartWait{20};
// How long it waits for another connection that folds the log meanwhile.
constexpr std::chrono::milliseconds kFoldingWait{200};

struct RestartWait {
    const WriteClaims* claims = nullptr;
    std::chrono::steady_clock::time_point until;
};

int waitForReaders(void* arg, int) {
    const auto* wait = static_cast<const RestartWait*>(arg);
    if ((wait->claims && wait->claims->load(std::memory_order_relaxed) > 0) ||
        std::chrono::steady_clock::now() >= wait->until) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    return 1;
}

// Folds the log whole and has the next writer write it from its start;
// whether that is done (or the log was short already). Busy (readers stayed,
// a save of the window waits, another connection kept folding): the log goes
// on as it is, and the next part tries again.
bool startLogOver(sqlite3* db, const WriteClaims* claims, HoldClock& hold) {
    int busyMs = 0;
    {
        sqlite3_stmt* pragma = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA busy_timeout", -1, &pragma, nullptr) == SQLITE_OK &&
            sqlite3_step(pragma) == SQLITE_ROW) {
            busyMs = sqlite3_column_int(pragma, 0);
        }
        sqlite3_finalize(pragma);
    }
    int nLog = -1, nCkpt = -1;
    const auto giveUp = std::chrono::steady_clock::now() + kFoldingWait;
    RestartWait wait{claims, {}};
    // Busy before it began (nLog stays -1): another connection folds the log
    // right now, and no busy handler is called for that; it takes no writer
    // lock, so this waits for it.
    const auto checkpoint = [&](int mode) {
        for (;;) {
            wait.until = std::chrono::steady_clock::now() + kLogRestartWait;
            // Only a start-over holds the writer lock.
            if (mode != SQLITE_CHECKPOINT_PASSIVE) {
                hold.started();
            }
            const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, mode, &nLog, &nCkpt);
            hold.ended();
            if (rc != SQLITE_BUSY || nLog != -1 || std::chrono::steady_clock::now() >= giveUp ||
                (claims && claims->load(std::memory_order_relaxed) > 0)) {
                return rc;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // Most of it without the writer lock; a window's save that started the
    // log over itself meanwhile leaves nothing to do.
    int rc = checkpoint(SQLITE_CHECKPOINT_PASSIVE);
    if (rc == SQLITE_OK && nLog < kLogRestartPages) {
        return true;
    }
    // What readers of an earlier moment held back, and what the window saved
    // meanwhile, is folded without the lock too, once they moved on: the
    // start-over, which holds it, then has next to nothing to fold and sync
    // (folding thousands of pages under it took 200 ms).
    while (rc == SQLITE_OK && nCkpt < nLog && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rc = checkpoint(SQLITE_CHECKPOINT_PASSIVE);
    }
    if (rc != SQLITE_OK || nCkpt < nLog) {
        return false;
    }
    sqlite3_busy_handler(db, &waitForReaders, &wait);
    rc = checkpoint(SQLITE_CHECKPOINT_RESTART);
    sqlite3_busy_timeout(db, busyMs);
    return rc == SQLITE_OK;
}

// A part's commit leaves its pages of the log to the system, which writes
// them out at its own pace: the checkpoint that starts the log over every few
// parts then waited for tens of MB at once (60 ms of its 105). Asked for
// right after each commit, the disk writes them while the next part is
// written. Only a start: nothing waits for it, and the checkpoint still has
// the log on the disk before it folds it.
void startWritingOut(const QString& file) {
    const int fd = ::open(QFile::encodeName(file + QStringLiteral("-wal")).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

// What a try on the pool gives back: plain values only.
struct Attempt {
    ModelContext::SavedRows rows;
    std::string error;
    bool gaveWay = false;   // stopped for a save of the window: nothing was written
    bool planAgain = false; // the write found its plan outdated: nothing was written

    static Attempt failed(const std::exception& e, bool gaveWay = false) {
        Attempt out;
        out.planAgain = dynamic_cast<const PartRunner::PlanAgain*>(&e) != nullptr;
        out.gaveWay = gaveWay && !out.planAgain;
        out.error = e.what();
        return out;
    }
};

void append(ModelContext::SavedRows& to, const ModelContext::SavedRows& rows) {
    for (const auto& [name, keys] : rows.written) {
        auto& into = to.written[name];
        into.insert(into.end(), keys.begin(), keys.end());
    }
    for (const auto& [name, keys] : rows.deleted) {
        auto& into = to.deleted[name];
        into.insert(into.end(), keys.begin(), keys.end());
    }
}

Attempt writeOnPool(const QString& file, StoreConfiguration configuration,
                    const std::shared_ptr<const WriteClaims>& claims, std::chrono::milliseconds grace,
                    const PartRunner::Write& write, PartRunner::Connection& connection, int& logPages) {
    Attempt out;
    HoldClock hold;
    std::optional<ModelContext> part;
    try {
        part.emplace(std::move(connection), file, ModelContext::OwnConnection{}, claims, grace, configuration);
        if (logPages >= kLogRestartPages &&
            startLogOver(part->connection().getHandle(), claims.get(), hold)) {
            logPages = 0;
        }
        hold.endOnCommitOf(part->connection().getHandle());
        QObject::connect(&*part, &ModelContext::didSaveRows,
                         [&out](const ModelContext::SavedRows& rows) { append(out.rows, rows); });
        part->beginWrite();
        hold.started();
        write(*part, out.rows);
        if (part->hasChanges()) {
            part->save();
        }
        part->commitWrite();
        hold.ended();
        if (hold.logPages() > 0) {
            logPages = hold.logPages();
        }
        startWritingOut(file);
    } catch (const std::exception& e) {
        out = Attempt::failed(e, part && part->gaveWay());
    }
    // The next part goes on over the same connection, with the pages this
    // one read still cached (a fresh connection reads them all again), unless
    // this one failed in a way that may have to do with it.
    if (part && (out.error.empty() || out.gaveWay || out.planAgain)) {
        connection = part->releaseConnection();
        if (connection) {
            sqlite3_wal_hook(connection->getHandle(), nullptr, nullptr);
            sqlite3_wal_autocheckpoint(connection->getHandle(), 1000);
        }
    }
    // The part's context (and a transaction a failure left open) goes here,
    // on the pool.
    part.reset();
    hold.ended();
    return out;
}

// A runner's connection, counted in openRunners() until it has closed.
std::shared_ptr<PartRunner::PoolSide> openRunnerSlot() {
    g_openRunners.fetch_add(1, std::memory_order_relaxed);
    return std::shared_ptr<PartRunner::PoolSide>(new PartRunner::PoolSide(), [](PartRunner::PoolSide* slot) {
        delete slot;
        g_openRunners.fetch_sub(1, std::memory_order_relaxed);
    });
}

// A store in memory has no second connection: the part runs on the
// context's own, and nothing waits for it.
Attempt writeInMemory(ModelContext& context, StoreConfiguration configuration, const PartRunner::Write& write) {
    Attempt out;
    SQLite::Database& db = context.connection(configuration);
    try {
        db.exec("BEGIN IMMEDIATE");
        try {
            write(context, out.rows);
            db.exec("COMMIT");
        } catch (...) {
            db.exec("ROLLBACK");
            throw;
        }
    } catch (const std::exception& e) {
        out = Attempt::failed(e);
    }
    return out;
}

} // namespace

std::chrono::microseconds PartRunner::longestHold() {
    return std::chrono::microseconds(g_longestHoldUs.load(std::memory_order_relaxed));
}

void PartRunner::resetLongestHold() { g_longestHoldUs.store(0, std::memory_order_relaxed); }

std::uint64_t PartRunner::partsLanded() { return g_partsLanded.load(std::memory_order_relaxed); }

int PartRunner::openRunners() { return g_openRunners.load(std::memory_order_relaxed); }

PartRunner::~PartRunner() {
    // Closed on the pool, as it was used there (a part still running there
    // holds it until it ends).
    QThreadPool::globalInstance()->start([connection = std::move(m_connection)]() mutable { connection.reset(); });
}

PartRunner::PartRunner(ModelContext& context, std::vector<const EntityDescription*> types,
                       std::vector<const EntityDescription*> relinked, Bounds bounds)
    : m_context(context), m_types(std::move(types)), m_relinked(std::move(relinked)), m_bounds(bounds),
      m_connection(openRunnerSlot()) {
    if (m_types.empty()) {
        throw std::logic_error("a part runner needs the record types its parts write");
    }
    m_configuration = m_types.front()->configuration;
    for (const EntityDescription* type : m_types) {
        if (type->configuration != m_configuration) {
            throw std::logic_error("the parts of one runner write one file; " + type->name + " is in the other");
        }
    }
}

QCoro::Task<int> PartRunner::run(Plan plan) {
    const QPointer<ModelContext> alive(&m_context);
    const StoreConfiguration configuration = m_configuration;
    const QString file = m_context.container().filePath(configuration);
    const bool inMemory = file == QLatin1String(":memory:");
    const std::shared_ptr<const WriteClaims> claims = m_context.container().writeClaims(configuration);
    Tries tries;
    int redone = 0;
    for (;;) {
        Write write = co_await plan(tries);
        if (!alive) {
            throw StoreError("Saving failed: the store was closed");
        }
        Attempt attempt;
        if (inMemory) {
            attempt = writeInMemory(m_context, configuration, write);
        } else {
            // Tried again only from this thread, so after the save it gave
            // way to is done.
            attempt = co_await takeWhenDone(
                backgroundFuture([file, configuration, claims, grace = m_bounds.grace, write = std::move(write),
                                  connection = m_connection] {
                    return writeOnPool(file, configuration, claims, grace, write, connection->connection,
                                       connection->logPages);
                }));
            if (!alive) {
                throw StoreError("Saving failed: the store was closed");
            }
        }
        if (!attempt.error.empty()) {
            m_lastError = attempt.error;
        }
        if (attempt.gaveWay || attempt.planAgain) {
            tries.gaveWay += attempt.gaveWay ? 1 : 0;
            tries.lastGaveWay = attempt.gaveWay;
            if (++redone > m_bounds.redos) {
                throw StoreChangedMeanwhile("Saving failed: the store kept changing during the write; " +
                                            attempt.error);
            }
            continue;
        }
        if (!attempt.error.empty()) {
            // A failed save of the part already says so.
            const bool said = attempt.error.rfind("Saving failed: ", 0) == 0;
            throw StoreError(said ? attempt.error : "Saving failed: " + attempt.error);
        }
        g_partsLanded.fetch_add(1, std::memory_order_relaxed);
        std::vector<std::shared_ptr<PersistentModel>> dropped =
            m_context.noteWrittenElsewhere(attempt.rows, m_types, m_relinked, m_unheard);
        if (!dropped.empty()) {
            // Records of lists nobody else holds: many, and nothing here reads them again.
            QThreadPool::globalInstance()->start([dropped = std::move(dropped)]() mutable { dropped.clear(); });
        }
        co_return redone;
    }
}
