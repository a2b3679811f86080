#include "store/PartRunner.h"

#include "core/BackgroundFuture.h"
#include "store/ModelContainer.h"
#include "store/StoreFileAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QThreadPool>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace {

std::atomic<std::int64_t> g_longestHoldUs{0};
// The window's saves that wait for the file the part running on this
// thread writes, while its write runs, and how long one waits before the
// part ends at the batch it is in (PartRunner::saveWaiting).
struct PartClaims {
    const WriteClaims* claims = nullptr;
    std::chrono::steady_clock::duration endAfter{};
};
thread_local PartClaims t_partClaims;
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
// passed its mark (PartBounds::logRestartPages), or would take the disk
// below the room kept free, the next part folds it and starts it over first.
//
// How long the start-over waits, holding the writer lock, for readers of
// the log: a save of the window that waits for the lock ends the wait at
// once (the next part tries again).
constexpr std::chrono::milliseconds kLogRestartWait{20};
// How long it waits for another connection that folds the log meanwhile.
constexpr std::chrono::milliseconds kFoldingWait{200};

using Now = std::chrono::steady_clock::time_point (*)();

std::chrono::steady_clock::time_point nowBy(Now now) {
    return now ? now() : std::chrono::steady_clock::now();
}

struct RestartWait {
    const WriteClaims* claims = nullptr;
    Now now = nullptr;
    std::chrono::steady_clock::time_point until;
};

int waitForReaders(void* arg, int) {
    const auto* wait = static_cast<const RestartWait*>(arg);
    if ((wait->claims && wait->claims->load(std::memory_order_relaxed) > 0) || nowBy(wait->now) >= wait->until) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    return 1;
}

// A read of the file alone, begun while the log was folded whole: SQLite
// lets a reader of that moment read the file without the log, and no
// checkpoint writes a page into the file while such a reader reads it. So
// while this reads, a start-over cannot fold (and sync) what a save wrote
// since the fold: it gives up instead of holding the writer lock through
// the syncs. Starting the log over waits only for readers of the log, and
// this one is not.
class FileOnlyRead {
public:
    explicit FileOnlyRead(SQLite::Database& pin) : m_pin(pin) {
        m_pin.exec("BEGIN");
        m_open = true;
        try {
            m_pin.execAndGet("SELECT count(*) FROM sqlite_master");
        } catch (...) {
            // No destructor runs for this object: the transaction would stay
            // open on the pin, and every later BEGIN of it would fail.
            end();
            throw;
        }
    }
    ~FileOnlyRead() { end(); }
    FileOnlyRead(const FileOnlyRead&) = delete;
    FileOnlyRead& operator=(const FileOnlyRead&) = delete;
    void end() {
        if (m_open) {
            m_open = false;
            sqlite3_exec(m_pin.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

private:
    SQLite::Database& m_pin;
    bool m_open = false;
};

// Folds the log whole and has the next writer write it from its start,
// when `needed` says so of the pages it holds; the pages it holds after
// that (0 when started over), or -1 when that is not done. Busy (readers
// stayed, a save of the window waits, another connection kept folding, a
// save landed just before): the log goes on as it is, and the next part
// tries again. Only the start-over itself holds the writer lock, and it
// never folds under it: at most it waits kLogRestartWait for readers.
int startLogOver(sqlite3* db, SQLite::Database& pin, const WriteClaims* claims, HoldClock& hold, Now now,
                 const std::function<bool(int pages)>& needed) {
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
    const auto giveUp = nowBy(now) + kFoldingWait;
    RestartWait wait{claims, now, {}};
    // Busy before it began (nLog stays -1): another connection folds the log
    // right now, and no busy handler is called for that; it takes no writer
    // lock, so this waits for it.
    const auto checkpoint = [&](int mode) {
        for (;;) {
            wait.until = nowBy(now) + kLogRestartWait;
            // Only a start-over holds the writer lock.
            if (mode != SQLITE_CHECKPOINT_PASSIVE) {
                hold.started();
            }
            const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, mode, &nLog, &nCkpt);
            hold.ended();
            if (rc != SQLITE_BUSY || nLog != -1 || nowBy(now) >= giveUp ||
                (claims && claims->load(std::memory_order_relaxed) > 0)) {
                return rc;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // Most of it without the writer lock; a window's save that started the
    // log over itself meanwhile leaves nothing to do.
    int rc = checkpoint(SQLITE_CHECKPOINT_PASSIVE);
    if (rc == SQLITE_OK && !needed(nLog)) {
        return nLog;
    }
    std::optional<FileOnlyRead> reading;
    for (;;) {
        // What readers of an earlier moment held back, and what the window
        // saved meanwhile, is folded without the lock too, once they moved on.
        while (rc == SQLITE_OK && nCkpt < nLog && nowBy(now) < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            rc = checkpoint(SQLITE_CHECKPOINT_PASSIVE);
        }
        if (rc != SQLITE_OK || nCkpt < nLog) {
            return -1;
        }
        const int folded = nLog;
        try {
            reading.emplace(pin);
        } catch (const SQLite::Exception&) {
            return -1;
        }
        // Folded whole still, nothing written since: the read began while
        // the file alone held everything.
        rc = checkpoint(SQLITE_CHECKPOINT_PASSIVE);
        if (rc == SQLITE_OK && nLog == folded && nCkpt == nLog) {
            break;
        }
        reading.reset();
        if (rc == SQLITE_OK && nLog < folded && !needed(nLog)) {
            return nLog; // a save started it over meanwhile
        }
        if (rc != SQLITE_OK || nowBy(now) >= giveUp) {
            return -1;
        }
    }
    sqlite3_busy_handler(db, &waitForReaders, &wait);
    rc = checkpoint(SQLITE_CHECKPOINT_RESTART);
    sqlite3_busy_timeout(db, busyMs);
    reading.reset();
    return rc == SQLITE_OK ? 0 : -1;
}

// The store's disk against what the next part may add to the log.
class LogRoom {
public:
    LogRoom(const QString& file, sqlite3* db, int partPages)
        : m_free(ModelContainer::diskRoom(QFileInfo(file).absolutePath())) {
        struct stat log {};
        if (::stat(QFile::encodeName(file + QStringLiteral("-wal")).constData(), &log) == 0) {
            m_logBytes = log.st_size;
        }
        sqlite3_stmt* pragma = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &pragma, nullptr) == SQLITE_OK &&
            sqlite3_step(pragma) == SQLITE_ROW) {
            m_frameBytes = sqlite3_column_int(pragma, 0) + kFrameHeader;
        }
        sqlite3_finalize(pragma);
        m_partPages = partPages > 0 ? partPages : kFirstPartPages;
    }
    // Whether a part that finds `pages` in the log leaves the disk the room kept.
    bool fits(int pages) const {
        if (m_free < 0) {
            return true; // the disk could not be asked
        }
        const std::int64_t end = kLogHeader + std::int64_t(pages + m_partPages) * m_frameBytes;
        return m_free - std::max<std::int64_t>(0, end - m_logBytes) >= PartRunner::kRoomKept;
    }
    std::string shortOfRoom() const {
        return "Saving failed: the disk that holds the store is nearly full (" +
               std::to_string(std::max<std::int64_t>(0, m_free) / (1024 * 1024)) +
               " MB free); free some room on it";
    }

private:
    static constexpr int kLogHeader = 32;
    static constexpr int kFrameHeader = 24;
    // What a first part is taken to write before one was seen: about what a
    // part of a long session's deletion writes.
    static constexpr int kFirstPartPages = 2048;
    std::int64_t m_free = 0;
    std::int64_t m_logBytes = 0;
    std::int64_t m_frameBytes = 4096 + kFrameHeader;
    int m_partPages = 0;
};

// How far the log grows past the last fold before a part has the container's
// folding thread fold it again, beside the parts that go on writing: the
// start-over then finds little left to fold (folding 32 MB at once took it
// 100 ms and more each time, in the parts' own path), and the log reaches
// the disk in steps rather than all at once.
constexpr int kFoldEvery = 1024;

// What a try on the pool gives back: plain values only.
struct Attempt {
    ModelContext::SavedRows rows;
    std::string error;
    bool gaveWay = false;   // stopped for a save of the window: nothing was written
    bool planAgain = false; // the write found its plan outdated: nothing was written
    bool roomShort = false;       // the disk had too little room for the part: nothing was written
    bool roomOnStartOver = false; // ... and will have once the log is started over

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

// The connection that reads the file while the log is started over:
// opened once per runner, on the pool.
SQLite::Database& pinOf(PartRunner::PoolSide& side, const QString& file) {
    if (!side.pin) {
        // Opened as every connection of the store opens the file.
        auto opened = storefile::openConnection(file.toStdString(), storefile::Use::read);
        opened->setBusyTimeout(1000);
        side.pin = std::move(opened);
    }
    return *side.pin;
}

// How long a waiting save lets a part go on before the part ends at the
// batch it is in (half the grace at most): the part lands with more rows
// than it would ending at once, which with saves every 10 ms made parts of
// a few hundred rows, each with its own commit and round trip; the save
// waits for that batch and the commit, well within the grace.
constexpr std::chrono::milliseconds kEndForASaveAfter{5};

// How often a part that the disk has no room for until the log is started
// over is tried again before the work fails.
constexpr int kRoomTries = 20;

Attempt writeOnPool(const QString& file, StoreConfiguration configuration,
                    const std::shared_ptr<const WriteClaims>& claims, const PartBounds& bounds,
                    const PartRunner::Write& write, PartRunner::PoolSide& side) {
    Attempt out;
    HoldClock hold;
    std::optional<ModelContext> part;
    try {
        part.emplace(std::move(side.connection), file, ModelContext::OwnConnection{}, claims, bounds.grace,
                     configuration);
        sqlite3* db = part->connection().getHandle();
        // The log is started over before it passes its mark or takes the
        // disk below the room kept, whichever comes first.
        const LogRoom room(file, db, side.partPages);
        const auto needed = [&](int pages) {
            return pages > 0 && (pages >= bounds.logRestartPages || !room.fits(pages));
        };
        if (needed(side.logPages)) {
            const int pages = startLogOver(db, pinOf(side, file), claims.get(), hold, bounds.now, needed);
            if (pages >= 0) {
                side.logPages = pages;
            }
        }
        if (!room.fits(side.logPages)) {
            // Nothing is written: tried again while starting the log over
            // would make room, else the work fails with the disk as it is.
            out.error = room.shortOfRoom();
            out.roomShort = true;
            out.roomOnStartOver = room.fits(0);
        } else {
            hold.endOnCommitOf(db);
            QObject::connect(&*part, &ModelContext::didSaveRows,
                             [&out](const ModelContext::SavedRows& rows) { append(out.rows, rows); });
            int written = 0, unused = 0;
            sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &written, &unused, 1);
            {
                // Counted while it waits, so that a chain of parts lets it in.
                if (claims) {
                    claims->partWaits(1);
                }
                const auto taken = qScopeGuard([&claims] {
                    if (claims) {
                        claims->partWaits(-1);
                    }
                });
                part->beginWrite();
            }
            hold.started();
            t_partClaims = {claims.get(), std::min<std::chrono::steady_clock::duration>(bounds.grace / 2,
                                                                                      kEndForASaveAfter)};
            const auto noClaims = qScopeGuard([] { t_partClaims = {}; });
            write(*part, out.rows);
            if (part->hasChanges()) {
                part->save();
            }
            part->commitWrite();
            hold.ended();
            if (hold.logPages() > 0) {
                side.logPages = hold.logPages();
            }
            if (side.logPages < side.foldedAt) {
                side.foldedAt = 0; // started over since
            }
            if (side.logPages - side.foldedAt >= kFoldEvery) {
                side.foldedAt = side.logPages;
                ModelContainer::foldSoon(file);
            }
            sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &written, &unused, 0);
            side.partPages = std::max(side.partPages, written);
        }
    } catch (const std::exception& e) {
        out = Attempt::failed(e, part && part->gaveWay());
    }
    // The next part goes on over the same connection, with the pages this
    // one read still cached (a fresh connection reads them all again), unless
    // this one failed in a way that may have to do with it.
    if (part && (out.error.empty() || out.gaveWay || out.planAgain || out.roomShort)) {
        side.connection = part->releaseConnection();
        if (side.connection) {
            sqlite3_wal_hook(side.connection->getHandle(), nullptr, nullptr);
            sqlite3_wal_autocheckpoint(side.connection->getHandle(), 1000);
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

bool PartRunner::saveWaiting() {
    return t_partClaims.claims && t_partClaims.claims->load(std::memory_order_relaxed) > 0 &&
           t_partClaims.claims->waited() >= t_partClaims.endAfter;
}

void PartRunner::resetLongestHold() { g_longestHoldUs.store(0, std::memory_order_relaxed); }

std::uint64_t PartRunner::partsLanded() { return g_partsLanded.load(std::memory_order_relaxed); }

int PartRunner::openRunners() { return g_openRunners.load(std::memory_order_relaxed); }

PartRunner::~PartRunner() {
    if (m_chainHeard) {
        *m_chainHeard = false;
        m_chainStop->store(true);
    }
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

namespace {

// What a try's end means for its part: true once it landed, false to try it
// again; throws when the work fails.
bool landedElseAgain(const Attempt& attempt, PartRunner::Tries& tries, int& redone, int& roomTries, int redos,
                     std::string& lastError) {
    if (!attempt.error.empty()) {
        lastError = attempt.error;
    }
    if (attempt.roomOnStartOver && ++roomTries <= kRoomTries) {
        return false;
    }
    if (attempt.gaveWay || attempt.planAgain) {
        tries.gaveWay += attempt.gaveWay ? 1 : 0;
        tries.lastGaveWay = attempt.gaveWay;
        ++tries.tried;
        if (++redone > redos) {
            throw StoreChangedMeanwhile("Saving failed: the store kept changing during the write; " + attempt.error);
        }
        return false;
    }
    if (!attempt.error.empty()) {
        // A failed save of the part already says so.
        const bool said = attempt.error.rfind("Saving failed: ", 0) == 0;
        throw StoreError(said ? attempt.error : "Saving failed: " + attempt.error);
    }
    g_partsLanded.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Before a chained part's try: a save of the window, or a part of other
// work of this process, that waits for the writer lock takes it first. A
// part begun at once after the last would nearly always take the lock before
// the waiter's next look (SQLite's waits are a millisecond apart at best),
// and the waiter would wait for that part too, and the next. Waits at most
// this long (a writer of another process may hold the lock meanwhile).
constexpr std::chrono::milliseconds kWaitersFirstFor{1000};

void letWaitersGoFirst(const WriteClaims* claims, const std::atomic<bool>& stop) {
    if (!claims) {
        return;
    }
    const auto until = std::chrono::steady_clock::now() + kWaitersFirstFor;
    while ((claims->load(std::memory_order_relaxed) > 0 || claims->partsWaiting() > 0) &&
           !stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace

QCoro::Task<int> PartRunner::run(Plan plan) {
    const QPointer<ModelContext> alive(&m_context);
    const StoreConfiguration configuration = m_configuration;
    const QString file = m_context.container().filePath(configuration);
    const bool inMemory = file == QLatin1String(":memory:");
    const std::shared_ptr<const WriteClaims> claims = m_context.container().writeClaims(configuration);
    Tries tries;
    int redone = 0;
    int roomTries = 0;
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
                backgroundFuture([file, configuration, claims, bounds = m_bounds, write = std::move(write),
                                  side = m_connection] {
                    return writeOnPool(file, configuration, claims, bounds, write, *side);
                }));
            if (!alive) {
                throw StoreError("Saving failed: the store was closed");
            }
        }
        if (!landedElseAgain(attempt, tries, redone, roomTries, m_bounds.redos, m_lastError)) {
            continue;
        }
        takeIn(attempt.rows);
        co_return redone;
    }
}

void PartRunner::takeIn(const ModelContext::SavedRows& rows) {
    std::vector<std::shared_ptr<PersistentModel>> dropped =
        m_context.noteWrittenElsewhere(rows, m_types, m_relinked, m_unheard);
    if (!dropped.empty()) {
        // Records of lists nobody else holds: many, and nothing here reads them again.
        QThreadPool::globalInstance()->start([dropped = std::move(dropped)]() mutable { dropped.clear(); });
    }
}

QCoro::Task<void> PartRunner::runChain(NextPart next) {
    const QPointer<ModelContext> alive(&m_context);
    const StoreConfiguration configuration = m_configuration;
    const QString file = m_context.container().filePath(configuration);
    if (file == QLatin1String(":memory:")) {
        // No second connection: each part is written here, at once.
        Tries tries;
        int redone = 0;
        int roomTries = 0;
        while (std::optional<ChainedPart> part = next(tries)) {
            const Attempt attempt = writeInMemory(m_context, configuration, part->write);
            if (landedElseAgain(attempt, tries, redone, roomTries, m_bounds.redos, m_lastError)) {
                takeIn(attempt.rows);
                part->landed(std::exchange(redone, 0));
                tries = {};
                roomTries = 0;
            }
        }
        co_return;
    }
    // What the window's thread hears from the pool: each landed part's rows
    // and what its caller does then, and the chain's end. Posted to the
    // application in the order they happen; told only while this coroutine
    // (and with it the runner and its caller) is still there.
    struct Ended {
        std::exception_ptr failure;
        std::string lastError;
    };
    auto listening = std::make_shared<bool>(true);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_chainHeard = listening;
    m_chainStop = stop;
    // A store closed meanwhile: no part begins after that.
    const QMetaObject::Connection closing =
        QObject::connect(&m_context, &QObject::destroyed, [stop] { stop->store(true); });
    const auto ends = qScopeGuard([listening, stop, closing] {
        *listening = false;
        stop->store(true);
        QObject::disconnect(closing);
    });
    auto ended = std::make_shared<QPromise<Ended>>();
    QFuture<Ended> end = ended->future();
    ended->start();
    QObject* const window = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([this, alive, window, listening, stop, ended, next = std::move(next), file,
                                          configuration, claims = m_context.container().writeClaims(configuration),
                                          bounds = m_bounds, side = m_connection]() mutable {
        Ended out;
        Tries tries;
        int redone = 0;
        int roomTries = 0;
        try {
            while (!stop->load()) {
                std::optional<ChainedPart> part = next(tries);
                if (!part) {
                    break;
                }
                letWaitersGoFirst(claims.get(), *stop);
                Attempt attempt = writeOnPool(file, configuration, claims, bounds, part->write, *side);
                if (!landedElseAgain(attempt, tries, redone, roomTries, bounds.redos, out.lastError)) {
                    continue;
                }
                QMetaObject::invokeMethod(
                    window,
                    [this, alive, listening, stop, rows = std::move(attempt.rows),
                     landed = std::move(part->landed), redone]() {
                        // The runner goes with its caller, which hears no more
                        // then; a closed store ends the chain.
                        if (!alive) {
                            stop->store(true);
                        } else if (*listening) {
                            takeIn(rows);
                            landed(redone);
                        }
                    },
                    Qt::QueuedConnection);
                tries = {};
                redone = 0;
                roomTries = 0;
            }
        } catch (...) {
            out.failure = std::current_exception();
        }
        // The state `next` owns goes here, on the pool.
        next = nullptr;
        QMetaObject::invokeMethod(
            window,
            [ended, out = std::move(out)]() {
                ended->addResult(out);
                ended->finish();
            },
            Qt::QueuedConnection);
    });
    const Ended out = co_await takeWhenDone(std::move(end));
    if (!out.lastError.empty()) {
        m_lastError = out.lastError;
    }
    if (!alive) {
        throw StoreError("Saving failed: the store was closed");
    }
    if (out.failure) {
        std::rethrow_exception(out.failure);
    }
}
