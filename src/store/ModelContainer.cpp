#include "store/ModelContainer.h"

#include "core/AppError.h"
#include "core/AppLogger.h"
#include "core/Clock.h"
#include "store/LogWriteBatching.h"
#include "store/StoreFileAccess.h"
#include "store/StoreFileIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include <sys/fsuid.h>
#include <unistd.h>

namespace {

const char* kCategory = "ModelContainer";

std::atomic<std::uint64_t> lockRetries{0};

// The file is fine but cannot be reached now: moving it aside would hide the
// user's data for nothing.
bool isTransient(int code) {
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
    case SQLITE_AUTH:
        return true;
    default:
        return false;
    }
}

struct Unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A schema step of this build failed on a readable file: the fault is ours,
// so the file stays where it is.
struct StepFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The disk has no room for what opening the file must write: the file is
// fine and stays where it is.
struct DiskFull : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file opened for reading only (its files are another user's, say) and
// has steps to take: it cannot be brought up to date.
struct ReadOnlyFiles : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A write fails for lack of room: SQLite says SQLITE_FULL where the system
// says ENOSPC; a write to the shared-memory file that finds no room says
// only that it failed.
bool isDiskFull(const SQLite::Exception& e, const QString& folder) {
    if ((e.getErrorCode() & 0xff) == SQLITE_FULL) {
        return true;
    }
    return (e.getErrorCode() & 0xff) == SQLITE_IOERR && QStorageInfo(folder).bytesAvailable() < 1024 * 1024;
}

// What opening a file found besides the file itself.
struct OpenOutcome {
    // Steps left for a later start, as the disk had no room for them.
    std::vector<std::string> deferred;
    // The file opened for reading only.
    bool readOnly = false;
    // How the file opened, and every other connection to it opens.
    StoreFileAccess access = StoreFileAccess::readWrite;
    // The file may hold the room an earlier build's copy of its tables left:
    // it is compacted once, and this mark recorded when that is done.
    std::optional<int> compactionMark;
};

// The write-ahead log keeps no more than this once the writes that grew it
// are over and it is folded; a long write (a schema step, a merge, a long
// deletion) would otherwise leave a file its size beside the store until the
// last connection closes. The log-folding thread cuts it back (SQLite's own
// limit would have the window's next commit do it, and cutting tens of MB
// off a file takes that commit tens of milliseconds while other writes keep
// the disk busy).
constexpr std::int64_t kLogSizeLimit = 8 * 1024 * 1024;
// How long no commit crossed the folding mark before the thread cuts a log
// back: a long piece of work commits part after part, and the log would only
// grow again.
constexpr std::chrono::seconds kLogQuietFor{2};

// When a connection of its own last committed past the folding mark (steady
// clock, nanoseconds).
std::atomic<std::int64_t> lastLongWriteNs{0};

std::chrono::steady_clock::time_point lastLongWrite() {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(lastLongWriteNs.load()));
}

std::mutex progressMutex;
StoreOpeningProgress progress;

void setProgress(StoreOpeningProgress now) {
    const std::lock_guard lock(progressMutex);
    progress = std::move(now);
}

constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;

// SQLite gives a new database file 0644 (less the umask) and its journal and
// shared-memory files the database file's mode: a database file created
// private, or narrowed when an older install left it open, keeps all three
// private.
void makePrivate(const QString& path) {
    if (path == QLatin1String(":memory:")) {
        return;
    }
    QFile file(path);
    if (!file.exists()) {
        // An empty file is an empty database to SQLite.
        file.open(QIODevice::WriteOnly);
        file.close();
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString each = path + QLatin1String(suffix);
        if (QFile::exists(each)) {
            QFile::setPermissions(each, kPrivateFile);
        }
    }
}

std::unique_ptr<SQLite::Database> openFile(const QString& path) {
    makePrivate(path);
    auto db =
        std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0,
                                           storeio::batchedLogVfsName());
    // The window's saves wait for a writer of another thread that gives way
    // within milliseconds: they look again every millisecond, where SQLite's
    // own waits grow to 100 ms apart (a lock let go after 30 ms was taken
    // after 53). Up to about 5 s, as before.
    sqlite3_busy_handler(
        db->getHandle(),
        [](void*, int tries) {
            if (tries >= 5000) {
                return 0;
            }
            lockRetries.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 1;
        },
        nullptr);
    db->exec("PRAGMA foreign_keys = ON");
    // Room for a large save's pages, so they are not spilled mid-transaction.
    db->exec("PRAGMA cache_size = -16384");
    // Reading the journal mode and the schema touches the file header: a file
    // that is not a database fails here, not at the first fetch.
    db->execAndGet("PRAGMA journal_mode = WAL");
    // The log-folding thread bounds the log (kLogSizeLimit), not this
    // connection's commits.
    db->execAndGet("PRAGMA journal_size_limit = -1");
    // With WAL, NORMAL keeps the file consistent through a crash and spares
    // each commit its fsync: the console saves every streamed event on its own.
    db->exec("PRAGMA synchronous = NORMAL");
    db->execAndGet("SELECT count(*) FROM sqlite_master");
    return db;
}

// The record in "StoreSchemaSteps" that a file has no room left over from an
// earlier build's copy of its tables (compacted, or never copied): below every
// step's version, so it counts for none of them nor for `user_version`.
int noRoomLeftOverMark(const SchemaStep& copied) {
    return -copied.version;
}

void recordNoRoomLeftOver(SQLite::Database& db, int mark) {
    SQLite::Statement record(
        db, R"(INSERT OR IGNORE INTO "StoreSchemaSteps" ("version", "description") VALUES (?, ?))");
    record.bind(1, mark);
    record.bind(2, "no room left over from an earlier build's copy of the tables");
    record.exec();
}

std::unique_ptr<SQLite::Database> openAndMigrate(const QString& path, StoreConfiguration configuration,
                                                 const StoreSchema& schema, OpenOutcome& outcome) {
    std::unique_ptr<SQLite::Database> db;
    try {
        db = openFile(path);
    } catch (const SQLite::Exception& e) {
        // Another user's files in a folder this user may not write: SQLite
        // can neither make the log's shared-memory index nor, at times, map it.
        const int code = e.getErrorCode() & 0xff;
        if ((code != SQLITE_READONLY && code != SQLITE_CANTOPEN) || path == QLatin1String(":memory:") ||
            !(db = storefile::openForReadingOnly(path.toStdString(), outcome.access))) {
            throw;
        }
    }
    // SQLite opens a file it may not write (another user's, say) for reading
    // without a word; every save would then fail.
    outcome.readOnly = sqlite3_db_readonly(db->getHandle(), "main") == 1;
    if (outcome.readOnly && outcome.access == StoreFileAccess::readWrite) {
        outcome.access = StoreFileAccess::readOnly;
    }
    const int current = db->execAndGet("PRAGMA user_version").getInt();
    const int latest = schema.latestVersion(configuration);
    if (current > latest) {
        throw Unreadable("its schema version " + std::to_string(current) +
                         " is newer than this build knows (" + std::to_string(latest) + ")");
    }
    // Steps are recorded one by one, so a step that another area adds with a
    // lower number than one already applied still runs.
    const bool hasStepTable =
        db->execAndGet(R"(SELECT count(*) FROM "sqlite_master" WHERE "name" = 'StoreSchemaSteps')").getInt() > 0;
    if (!hasStepTable && outcome.readOnly) {
        throw ReadOnlyFiles("the file has no record of its schema steps");
    }
    db->exec(
        R"(CREATE TABLE IF NOT EXISTS "StoreSchemaSteps" ("version" INTEGER PRIMARY KEY, "description" TEXT NOT NULL) STRICT)");
    std::set<int> applied;
    {
        SQLite::Statement query(*db, R"(SELECT "version" FROM "StoreSchemaSteps")");
        while (query.executeStep()) {
            applied.insert(query.getColumn(0).getInt());
        }
    }
    const QString folder = QFileInfo(path).absolutePath();
    int version = current;
    bool stepped = false;
    for (const SchemaStep& step : schema.steps(configuration)) {
        if (applied.count(step.version)) {
            continue;
        }
        if (outcome.readOnly) {
            throw ReadOnlyFiles("schema step " + std::to_string(step.version) + " is still to take");
        }
        // Only outside a transaction does the switch take.
        if (step.foreignKeysOff) {
            db->exec("PRAGMA foreign_keys = OFF");
        }
        try {
            SQLite::Transaction transaction(*db);
            try {
                step.apply(*db);
            } catch (const SQLite::Exception& e) {
                if (isDiskFull(e, folder)) {
                    throw;
                }
                throw StepFailed("schema step " + std::to_string(step.version) + " (" + step.description +
                                 ") failed: " + e.what());
            } catch (const std::exception& e) {
                throw StepFailed("schema step " + std::to_string(step.version) + " (" + step.description +
                                 ") failed: " + e.what());
            }
            SQLite::Statement record(
                *db, R"(INSERT INTO "StoreSchemaSteps" ("version", "description") VALUES (?, ?))");
            record.bind(1, step.version);
            record.bind(2, step.description);
            record.exec();
            // Taken here in place: nothing to give back, now or later.
            if (step.copiedByAnEarlierBuild) {
                recordNoRoomLeftOver(*db, noRoomLeftOverMark(step));
            }
            const int next = std::max(version, step.version);
            db->exec("PRAGMA user_version = " + std::to_string(next));
            transaction.commit();
            version = next;
            stepped = true;
        } catch (const SQLite::Exception& e) {
            if (!isDiskFull(e, folder)) {
                throw;
            }
            // Rolled back: the file is as it was before the step.
            if (step.foreignKeysOff) {
                db->exec("PRAGMA foreign_keys = ON");
            }
            if (!step.deferrable) {
                throw DiskFull("schema step " + std::to_string(step.version) + " (" + step.description +
                               "): " + e.what());
            }
            outcome.deferred.push_back(step.description);
            continue;
        }
        if (step.foreignKeysOff) {
            db->exec("PRAGMA foreign_keys = ON");
        }
    }
    // A step an earlier build took by copying, before this build opened the
    // file, left room to give back, until the mark says it was given.
    if (!outcome.readOnly) {
        for (const SchemaStep& step : schema.steps(configuration)) {
            if (step.copiedByAnEarlierBuild && applied.count(step.version) &&
                !applied.count(noRoomLeftOverMark(step))) {
                outcome.compactionMark = noRoomLeftOverMark(step);
            }
        }
    }
    if (stepped) {
        // The steps' pages go into the file now, and the log back to its bound.
        db->execAndGet("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    if (!db->execAndGet("PRAGMA foreign_keys").getInt()) {
        throw std::runtime_error("foreign keys cannot be switched on");
    }
    return db;
}

// Where SQLite puts its temporary files (VACUUM builds the compacted copy in
// one), in the order it looks.
QString sqliteTemporaryFolder() {
    QStringList candidates;
    for (const char* variable : {"SQLITE_TMPDIR", "TMPDIR"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) {
            candidates << value;
        }
    }
    candidates << QStringLiteral("/var/tmp") << QStringLiteral("/usr/tmp") << QStringLiteral("/tmp");
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isDir() && info.isWritable()) {
            return candidate;
        }
    }
    return QStringLiteral(".");
}

std::atomic<ModelContainer::DiskRoom> diskRoomForTesting{nullptr};

// A file that took a schema step from an earlier build which rebuilt every
// table for it holds the old tables' pages free (the file about doubled); it
// is compacted once, as it opens, and `mark` recorded then. A file with
// less than 40 % free has nothing of that left to give back (a build before the
// mark compacted it, or it was filled again) and is marked at once: free
// pages that later deletions leave are SQLite's to reuse, never a reason to
// copy the store at a start. VACUUM writes the compacted copy to a temporary
// file and then through the write-ahead log into the file: room for twice
// what is kept is checked first. Returns false when the disk had no room; the
// file is then used as it was, unmarked, and a later start tries again.
bool compactOnce(SQLite::Database& db, const QString& path, StoreConfiguration configuration, int mark) {
    const QString folder = QFileInfo(path).absolutePath();
    const auto markDone = [&] {
        try {
            recordNoRoomLeftOver(db, mark);
        } catch (const SQLite::Exception& e) {
            // Unmarked, the next start looks again and finds little to give back.
            AppLogger::shared().error(std::string("Recording the ") + configurationName(configuration) +
                                          " store as compacted failed: " + e.what(),
                                      kCategory);
        }
    };
    const std::int64_t pages = db.execAndGet("PRAGMA page_count").getInt64();
    const std::int64_t freePages = db.execAndGet("PRAGMA freelist_count").getInt64();
    const std::int64_t pageSize = db.execAndGet("PRAGMA page_size").getInt64();
    constexpr std::int64_t kWorthIt = 8 * 1024 * 1024;
    // The rebuild left the largest table's old pages free beside its copy:
    // about half the file. The build after it stepped in place and wrote no
    // mark, so a file it opened holds only what the user's deletions left
    // free: below this, that is taken for all there is.
    if (freePages * 5 < pages * 2 || freePages * pageSize < kWorthIt) {
        markDone();
        return true;
    }
    const std::int64_t kept = (pages - freePages) * pageSize;
    // The log holds each page with a header; some room is left over.
    const std::int64_t copy = kept + kept / 8;
    const QStorageInfo storeDisk(folder);
    const QStorageInfo temporaryDisk(sqliteTemporaryFolder());
    const bool oneDisk = storeDisk.rootPath() == temporaryDisk.rootPath() && storeDisk.device() == temporaryDisk.device();
    if (ModelContainer::diskRoom(folder) < (oneDisk ? 2 * copy : copy) ||
        (!oneDisk && ModelContainer::diskRoom(sqliteTemporaryFolder()) < copy)) {
        AppLogger::shared().info(std::string("Not compacting the ") + configurationName(configuration) +
                                     " store: it keeps " + std::to_string(kept / (1024 * 1024)) + " MB in " +
                                     std::to_string(pages * pageSize / (1024 * 1024)) +
                                     " MB, and the disk has too little room for the copy",
                                 kCategory);
        return false;
    }
    // VACUUM copies the tables into a temporary file and then the pages back;
    // nothing of it tells how far it is, so the window shows only that it works.
    setProgress(
        {QStringLiteral("Compacting the %1 store").arg(QString::fromLatin1(configurationName(configuration))),
         -1});
    try {
        // A log the earlier build left goes into the file first: the copy
        // would otherwise sit beside it.
        db.execAndGet("PRAGMA wal_checkpoint(TRUNCATE)");
        db.exec("VACUUM");
    } catch (const SQLite::Exception& e) {
        setProgress({});
        if (isDiskFull(e, folder)) {
            return false;
        }
        // Nothing is lost: the file stays as it was, larger than it need be,
        // and a later start tries again.
        AppLogger::shared().error(std::string("Compacting the ") + configurationName(configuration) +
                                      " store failed: " + e.what(),
                                  kCategory);
        return true;
    }
    markDone();
    try {
        // The copy's pages go into the file, and the log is emptied.
        db.execAndGet("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const SQLite::Exception& e) {
        // The log is folded later, as any log is.
        AppLogger::shared().error(std::string("Folding the compacted ") + configurationName(configuration) +
                                      " store's log failed: " + e.what(),
                                  kCategory);
    }
    setProgress({});
    AppLogger::shared().info(std::string("Compacted the ") + configurationName(configuration) + " store from " +
                                 std::to_string(pages * pageSize / (1024 * 1024)) + " MB to " +
                                 std::to_string(kept / (1024 * 1024)) + " MB",
                             kCategory);
    return true;
}

QString readOnlyReason(const QString& path) {
    return QString::fromStdString(storefile::readOnlyReason(path.toStdString()));
}

QString freeAsideName(const QString& path, const Clock& clock) {
    const QString base =
        path + QStringLiteral(".corrupt-") + clock.now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = base;
    for (int n = 2; QFile::exists(candidate); ++n) {
        candidate = base + QLatin1Char('-') + QString::number(n);
    }
    return candidate;
}

bool moveAside(const QString& path, const QString& target) {
    if (!QFile::rename(path, target)) {
        return false;
    }
    // The journal files belong to the moved file; a fresh store must not pick them up.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFile::exists(side) && !QFile::rename(side, target + QLatin1String(suffix))) {
            QFile::remove(side);
        }
    }
    return true;
}

std::string describe(const std::exception& e) {
    if (const auto* s = dynamic_cast<const SQLite::Exception*>(&e)) {
        return std::string(s->what()) + " (code " + std::to_string(s->getExtendedErrorCode()) + ")";
    }
    return e.what();
}

} // namespace

// SQLite folds its write-ahead log back into the database file inside the
// commit that crosses a thousand pages: for a save of a few hundred scattered
// records that is most of the save, on the thread that saves. Here the commit
// only wakes a thread of the container's, which does it over a connection of
// its own without holding up writers. While that thread folds, the window's
// commits never fold the log themselves, however long it has grown (a merge
// writing part after part keeps a checkpoint from finishing): folding tens of
// MB would hold the window for most of a second. Once its tries fail (no
// connection can be opened, a checkpoint fails) or the thread has stopped,
// nothing else would bound the log: a commit past the mark then folds what it
// can itself, as SQLite does by default, until a try of the thread succeeds
// again. Parts of a merge or a deletion fold the log on their own connections
// and start it over once it passed a mark (PartRunner).
class WalCheckpointer;
namespace {
// The containers' log-folding threads, which a part's long write wakes.
std::mutex checkpointersMutex;
std::set<WalCheckpointer*> checkpointers;
} // namespace

class WalCheckpointer {
public:
    static constexpr int kPages = 1000;

    WalCheckpointer() : m_thread([this] { run(); }) {}
    ~WalCheckpointer() {
        {
            std::lock_guard lock(checkpointersMutex);
            checkpointers.erase(this);
        }
        for (const Hooked& h : m_hooked) {
            sqlite3_wal_hook(h.db, nullptr, nullptr);
        }
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void attach(SQLite::Database& db, const QString& path) {
        m_hooked.push_back({db.getHandle(), path.toStdString(), this});
    }
    // After the last attach: the hooks point into the list.
    void start() {
        for (Hooked& h : m_hooked) {
            sqlite3_wal_hook(h.db, &WalCheckpointer::committed, &h);
        }
        std::lock_guard lock(checkpointersMutex);
        checkpointers.insert(this);
    }
    // The thread is running and its last try folded.
    bool folds() const { return m_folds.load(); }
    // Asks the thread to fold the log of `path`, if it folds that file's
    // (any thread).
    void foldSoon(const std::string& path) {
        for (const Hooked& h : m_hooked) {
            if (h.path == path) {
                request(path);
                return;
            }
        }
    }
    // A connection of its own committed past the mark (any thread).
    void longWriteNoted() {
        {
            std::lock_guard lock(m_mutex);
            m_longWrite = true;
        }
        m_wake.notify_one();
    }

private:
    struct Hooked {
        sqlite3* db = nullptr;
        std::string path;
        WalCheckpointer* owner = nullptr;
        // When a commit of this connection last looked at the log's size
        // (on the connection's thread only).
        std::chrono::steady_clock::time_point looked{};
    };

    static int committed(void* arg, sqlite3* db, const char* name, int pages) {
        auto* hooked = static_cast<Hooked*>(arg);
        if (pages >= kPages) {
            if (!hooked->owner->folds()) {
                // Passive: whatever readers allow; the commit itself is done.
                sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
            hooked->owner->request(hooked->path);
            return SQLITE_OK;
        }
        // Work on connections of its own (parts of a deletion or a merge)
        // folds its log itself and may leave it long: a commit here looks at
        // the log's size now and then (a stat, at most once a second) so the
        // thread cuts it back.
        const auto now = std::chrono::steady_clock::now();
        if (now - hooked->looked >= std::chrono::seconds(1)) {
            hooked->looked = now;
            if (logIsLong(hooked->path)) {
                hooked->owner->request(hooked->path, Request::cutBack);
            }
        }
        return SQLITE_OK;
    }

    // What a commit asks of the thread: to fold a log that crossed the mark
    // (the writes that grow it go on), or only to cut back one found long.
    enum class Request { fold, cutBack };
    void request(const std::string& path, Request what = Request::fold) {
        {
            std::lock_guard lock(m_mutex);
            (what == Request::fold ? m_pending : m_long).insert(path);
        }
        m_wake.notify_one();
    }

    void run() {
        try {
            fold();
        } catch (const std::exception& e) {
            failed(std::string("the thread stopped: ") + e.what());
        } catch (...) {
            failed("the thread stopped");
        }
    }

    void failed(const std::string& cause) {
        if (m_folds.exchange(false)) {
            AppLogger::shared().error("Folding the store's write-ahead log failed (" + cause +
                                          "); the saves fold it meanwhile",
                                      kCategory);
        }
    }

    void fold() {
        std::map<std::string, std::unique_ptr<SQLite::Database>> connections;
        const auto connectionTo = [&](const std::string& path) -> SQLite::Database& {
            auto& connection = connections[path];
            if (!connection) {
                auto opened = storefile::openConnection(path, storefile::Use::write);
                // Another connection of this process that closes holds the
                // file's pending lock for a moment: the first read waits for
                // it instead of failing.
                opened->setBusyTimeout(1000);
                // A connection finds the log only once it has read the file.
                opened->execAndGet("SELECT count(*) FROM sqlite_master");
                connection = std::move(opened);
            }
            return *connection;
        };
        // Logs past kLogSizeLimit, cut back once no commit crossed the mark
        // for kLogQuietFor (a long write would only grow them again); one
        // that met a reader or a writer is tried again a second later.
        std::set<std::string> overLimit;
        auto cutAt = std::chrono::steady_clock::now();
        std::unique_lock lock(m_mutex);
        const auto woken = [this] { return m_stop || m_longWrite || !m_pending.empty() || !m_long.empty(); };
        while (true) {
            if (overLimit.empty()) {
                m_wake.wait(lock, woken);
            } else if (!m_wake.wait_until(lock, cutAt, woken)) {
                const auto due = lastLongWrite() + kLogQuietFor;
                if (std::chrono::steady_clock::now() < due) {
                    cutAt = due;
                    continue;
                }
                lock.unlock();
                for (const std::string& path : std::exchange(overLimit, {})) {
                    try {
                        if (logIsLong(path) && !cutBack(connectionTo(path))) {
                            overLimit.insert(path);
                        }
                    } catch (const std::exception& e) {
                        failed(e.what());
                    }
                }
                cutAt = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                lock.lock();
                continue;
            }
            if (m_stop) {
                return;
            }
            const std::set<std::string> paths = std::exchange(m_pending, {});
            const std::set<std::string> found = std::exchange(m_long, {});
            const bool longWrite = std::exchange(m_longWrite, false);
            lock.unlock();
            overLimit.insert(found.begin(), found.end());
            if (longWrite) {
                // A part's long write: each log is looked at once the writes are over.
                for (const Hooked& h : m_hooked) {
                    overLimit.insert(h.path);
                }
            }
            for (const std::string& path : paths) {
                try {
                    SQLite::Database& connection = connectionTo(path);
                    // Passive: whatever readers and writers allow; the next
                    // commit past the mark asks again. Busy: another
                    // connection is folding it now.
                    const int rc = sqlite3_wal_checkpoint_v2(connection.getHandle(), nullptr,
                                                             SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                    if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
                        throw std::runtime_error(sqlite3_errstr(rc));
                    }
                    m_folds = true;
                    cutAt = std::chrono::steady_clock::now() + kLogQuietFor;
                    if (logIsLong(path)) {
                        overLimit.insert(path);
                    }
                } catch (const std::exception& e) {
                    // Nothing is lost: the log is folded in by a later try,
                    // and meanwhile by the commits themselves.
                    failed(e.what());
                }
            }
            lock.lock();
        }
    }

    static bool logIsLong(const std::string& path) {
        struct stat log {};
        return ::stat((path + "-wal").c_str(), &log) == 0 && log.st_size > kLogSizeLimit;
    }

    // Folds a log whole and empties it, unless a connection reads or writes
    // it right now (nothing waits for them: the writer lock is held only
    // while the file is cut); whether it is done with it.
    static bool cutBack(SQLite::Database& connection) {
        sqlite3* db = connection.getHandle();
        sqlite3_busy_timeout(db, 0);
        const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_busy_timeout(db, 1000);
        if (rc == SQLITE_BUSY) {
            return false;
        }
        if (rc != SQLITE_OK) {
            // The log stays as it is; a later commit that finds it long asks again.
            AppLogger::shared().error(std::string("Emptying the store's write-ahead log failed: ") +
                                          sqlite3_errstr(rc),
                                      kCategory);
        }
        return true;
    }

    std::vector<Hooked> m_hooked;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<std::string> m_pending;
    std::set<std::string> m_long;
    bool m_longWrite = false;
    bool m_stop = false;
    std::atomic<bool> m_folds{true};
    std::thread m_thread;
};

ModelContainer::ModelContainer(const QString& folder, const StoreSchema& schema)
    : ModelContainer(folder, schema, Clock::system()) {}

ModelContainer::ModelContainer(const QString& folder, const StoreSchema& schema, const Clock& clock)
    : ModelContainer(folder, schema, clock, nullptr) {}

ModelContainer::ModelContainer(const QString& folder, const StoreSchema& schema, const Clock& clock,
                               QThread* contextThread)
    : m_folder(folder) {
    storeio::installBatchedLogWrites();
    // The store holds chat history: only this user may read it.
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, kPrivateFolder);
    }
    open(StoreConfiguration::synced, schema, clock);
    open(StoreConfiguration::local, schema, clock);
    for (const StoreConfiguration configuration : {StoreConfiguration::synced, StoreConfiguration::local}) {
        if (filePath(configuration) != QLatin1String(":memory:")) {
            storefile::noteOpened(filePath(configuration).toStdString(),
                                  configuration == StoreConfiguration::synced ? m_syncedAccess
                                                                              : m_localAccess);
        }
    }
    m_mainContext = std::make_unique<ModelContext>(*this);
    m_checkpointer = std::make_unique<WalCheckpointer>();
    for (const StoreConfiguration configuration : {StoreConfiguration::synced, StoreConfiguration::local}) {
        if (filePath(configuration) != QLatin1String(":memory:") &&
            sqlite3_db_readonly(database(configuration).getHandle(), "main") != 1) {
            m_checkpointer->attach(database(configuration), filePath(configuration));
        }
    }
    m_checkpointer->start();
    if (!contextThread) {
        if (auto* app = QCoreApplication::instance()) {
            contextThread = app->thread();
        }
    }
    if (contextThread) {
        m_mainContext->moveToThread(contextThread);
    }
}

ModelContainer::~ModelContainer() {
    // Statements the context caches must go before their databases; the
    // checkpoints stop before them too, and closing folds in what is left.
    m_mainContext.reset();
    m_checkpointer.reset();
    for (const StoreConfiguration configuration : {StoreConfiguration::synced, StoreConfiguration::local}) {
        if (filePath(configuration) != QLatin1String(":memory:")) {
            storefile::forgetOpened(filePath(configuration).toStdString());
        }
    }
}

void ModelContainer::foldLogs() {
    for (const StoreConfiguration configuration : {StoreConfiguration::synced, StoreConfiguration::local}) {
        if (filePath(configuration) != QLatin1String(":memory:")) {
            // Busy: another connection still reads or writes; the log is
            // folded in by the next start.
            sqlite3_wal_checkpoint_v2(database(configuration).getHandle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                      nullptr, nullptr);
        }
    }
}

bool ModelContainer::checkpointsFail() const {
    return !m_checkpointer->folds();
}

void ModelContainer::setDiskRoomForTesting(DiskRoom room) {
    diskRoomForTesting.store(room);
}

std::int64_t ModelContainer::diskRoom(const QString& folder) {
    if (const DiskRoom room = diskRoomForTesting.load()) {
        return room(folder);
    }
    // What a user's programs may still write there (the blocks kept for
    // root excluded), as QStorageInfo::bytesAvailable() gives it, without
    // reading the mount table.
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
}

void ModelContainer::noteLongWrite() {
    lastLongWriteNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
    std::lock_guard lock(checkpointersMutex);
    for (WalCheckpointer* checkpointer : checkpointers) {
        checkpointer->longWriteNoted();
    }
}

void ModelContainer::foldSoon(const QString& file) {
    const std::string path = file.toStdString();
    std::lock_guard lock(checkpointersMutex);
    for (WalCheckpointer* checkpointer : checkpointers) {
        checkpointer->foldSoon(path);
    }
}

std::uint64_t ModelContainer::writerLockRetries() {
    return lockRetries.load(std::memory_order_relaxed);
}

QString ModelContainer::fileName(StoreConfiguration configuration) {
    return QString::fromLatin1(configurationName(configuration)) + QStringLiteral(".sqlite");
}

SQLite::Database& ModelContainer::database(StoreConfiguration configuration) {
    return configuration == StoreConfiguration::synced ? *m_synced : *m_local;
}

void ModelContainer::expectUnchanged(StoreConfiguration configuration) const {
    const auto& unchanged =
        configuration == StoreConfiguration::synced ? m_syncedUnchanged : m_localUnchanged;
    if (unchanged) {
        unchanged->expectUnchanged();
    }
}

QString ModelContainer::filePath(StoreConfiguration configuration) const {
    return configuration == StoreConfiguration::synced ? m_syncedPath : m_localPath;
}

void ModelContainer::open(StoreConfiguration configuration, const StoreSchema& schema, const Clock& clock) {
    const QString name = QString::fromLatin1(configurationName(configuration));
    const QString path = QDir(m_folder).filePath(fileName(configuration));
    auto& slot = configuration == StoreConfiguration::synced ? m_synced : m_local;
    auto& slotPath = configuration == StoreConfiguration::synced ? m_syncedPath : m_localPath;
    auto& slotAccess = configuration == StoreConfiguration::synced ? m_syncedAccess : m_localAccess;

    auto tell = [&](StoreRecoveryNotice notice, const std::string& cause) {
        AppLogger::shared().error(notice.message.toStdString() + " Cause: " + cause, kCategory);
        AppLogger::shared().log(
            AppError::make(kCategory, notice.message.toStdString(), ErrorSeverity::warning));
        m_notices.push_back(std::move(notice));
    };
    auto inMemory = [&]() {
        slotPath = QStringLiteral(":memory:");
        try {
            OpenOutcome ignored;
            slot = openAndMigrate(slotPath, configuration, schema, ignored);
        } catch (const std::exception&) {
            // The schema itself is broken: carry on with an empty database,
            // where every fetch and save reports an error.
            slot = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE);
        }
    };

    const QString diskFullText =
        QStringLiteral("The %1 store at %2 cannot be opened now because the disk is full; changes made in this "
                       "session will not be kept. Free some disk space and restart the application.")
            .arg(name, path);
    std::string cause;
    try {
        OpenOutcome outcome;
        slot = openAndMigrate(path, configuration, schema, outcome);
        slotPath = path;
        slotAccess = outcome.access;
        if (outcome.access == StoreFileAccess::unchanging) {
            (configuration == StoreConfiguration::synced ? m_syncedUnchanged : m_localUnchanged)
                .emplace(path.toStdString());
        }
        if (outcome.readOnly) {
            tell({configuration,
                  {},
                  false,
                  QStringLiteral("The %1 store at %2 can be read but not written, as %3; changes made in this "
                                 "session will not be kept.")
                      .arg(name, path, readOnlyReason(path))},
                 "SQLite opened the file for reading only");
            return;
        }
        if (!outcome.deferred.empty()) {
            tell({configuration,
                  {},
                  false,
                  QStringLiteral(
                      "The %1 store at %2 could not be updated to this version because the disk is "
                      "full; it is used as it was. Free some disk space and restart the application.")
                      .arg(name, path)},
                 "no room on the disk for " + outcome.deferred.front());
        } else if (outcome.compactionMark &&
                   !compactOnce(*slot, path, configuration, *outcome.compactionMark)) {
            tell({configuration,
                  {},
                  false,
                  QStringLiteral(
                      "The %1 store at %2 still takes the room an earlier version's update left unused, "
                      "and the disk has too little room to give it back now; the store is used as it "
                      "was. Free some disk space and restart the application.")
                      .arg(name, path)},
                 "no room on the disk for the compaction");
        }
        return;
    } catch (const SQLite::Exception& e) {
        cause = describe(e);
        if (isTransient(e.getErrorCode())) {
            slot.reset();
            inMemory();
            tell({configuration,
                  {},
                  true,
                  isDiskFull(e, m_folder)
                      ? diskFullText
                      : QStringLiteral(
                            "The %1 store at %2 cannot be opened now; changes made in this session will not be "
                            "kept.")
                            .arg(name, path)},
                 cause);
            return;
        }
    } catch (const DiskFull& e) {
        slot.reset();
        inMemory();
        tell({configuration, {}, true, diskFullText}, e.what());
        return;
    } catch (const ReadOnlyFiles& e) {
        slot.reset();
        inMemory();
        tell({configuration,
              {},
              true,
              QStringLiteral("The %1 store at %2 can be read but not written, as %3, and it needs an update for "
                             "this version; changes made in this session will not be kept.")
                  .arg(name, path, readOnlyReason(path))},
             e.what());
        return;
    } catch (const storefile::NotReadableSafely& e) {
        slot.reset();
        inMemory();
        tell({configuration,
              {},
              true,
              QStringLiteral(
                  "The %1 store at %2 cannot be read safely: %3, and %4 beside it cannot be read from "
                  "here, so changes another program writes to it would not be seen. It is not used; "
                  "changes made in this session will not be kept. Restart the application once the "
                  "owner of the files has closed it.")
                  .arg(name, path, readOnlyReason(path), QString::fromStdString(e.beside))},
             e.what());
        return;
    } catch (const StepFailed& e) {
        slot.reset();
        inMemory();
        tell({configuration,
              {},
              true,
              QStringLiteral("The %1 store at %2 could not be updated to this version; it is left as it was, "
                             "and changes made in this session will not be kept.")
                  .arg(name, path)},
             e.what());
        return;
    } catch (const std::exception& e) {
        cause = describe(e);
    }
    slot.reset();

    const QString aside = freeAsideName(path, clock);
    if (!moveAside(path, aside)) {
        inMemory();
        tell({configuration,
              {},
              true,
              QStringLiteral(
                  "The %1 store at %2 is damaged and could not be moved aside; changes made in this "
                  "session will not be kept.")
                  .arg(name, path)},
             cause);
        return;
    }
    try {
        OpenOutcome fresh;
        slot = openAndMigrate(path, configuration, schema, fresh);
        slotPath = path;
        slotAccess = fresh.access;
        tell({configuration, aside, false,
              QStringLiteral(
                  "The %1 store could not be opened and was moved aside to %2; a new, empty store was "
                  "created.")
                  .arg(name, aside)},
             cause);
    } catch (const std::exception& e) {
        slot.reset();
        inMemory();
        tell({configuration, aside, true,
              QStringLiteral(
                  "The %1 store could not be opened and was moved aside to %2; a new store could not be "
                  "created, so changes made in this session will not be kept.")
                  .arg(name, aside)},
             cause + "; then: " + describe(e));
    }
}

QString defaultStoreFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

namespace {
// Where the shared container's main context lives when it is opened ahead.
std::atomic<QThread*> g_sharedContextThread{nullptr};
// The opening ahead has ended, opened or not.
std::atomic<bool> g_sharedOpened{false};
} // namespace

ModelContainer& sharedModelContainer() {
    static ModelContainer* container = [] {
        // The application's own folder: an older install made it readable by all.
        const QString folder = defaultStoreFolder();
        if (QFileInfo::exists(folder)) {
            QFile::setPermissions(folder, kPrivateFolder);
        }
        return new ModelContainer(folder, standardStoreSchema(), Clock::system(),
                                  g_sharedContextThread.load());
    }();
    return *container;
}

StoreOpeningProgress storeOpeningProgress() {
    const std::lock_guard lock(progressMutex);
    return progress;
}

bool sharedModelContainerIsOpen() {
    return g_sharedOpened.load();
}

std::jthread openSharedModelContainerAhead() {
    // Asked first on this thread, Qt takes it for the main thread before the
    // opening thread can be taken for it.
    g_sharedContextThread.store(QThread::currentThread());
    return std::jthread([] {
        try {
            sharedModelContainer();
        } catch (...) {
            // Not opened: the first to ask for it tries again and hears why.
        }
        g_sharedOpened = true;
    });
}
