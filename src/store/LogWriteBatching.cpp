#include "store/LogWriteBatching.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace storeio {
namespace {

constexpr int kFrameHeaderBytes = 24;

std::atomic<unsigned long long> g_blockWrites{0};

// The file system beneath: written once before the first open through it,
// and again only by tests, before the files they fault are opened.
std::atomic<sqlite3_vfs*> g_below{nullptr};
sqlite3_vfs* below() { return g_below.load(std::memory_order_acquire); }
sqlite3_vfs g_vfs{};

struct LogFile;

// A database file of a connection: SQLite's own, with the calls on its
// shared-memory index first writing out what its connection's log gathered.
struct MainFile {
    sqlite3_file base;
    sqlite3_file* real;
    const char* name; // the name SQLite opened it with: its log's key
    LogFile* log = nullptr;
};

// A connection's write-ahead log: appended frames gathered into a block.
struct LogFile {
    sqlite3_file base;
    sqlite3_file* real;
    MainFile* main = nullptr;
    std::vector<unsigned char> block;
    sqlite3_int64 blockAt = 0;
    sqlite3_int64 end = -1;           // where the next append starts; unknown at first
    sqlite3_int64 commitHeaderAt = -1; // a commit frame's header written or gathered, its page not yet
    // A block that could not be written: the disk's code, and where the
    // frames it held began. Until the writer lock goes, the transaction
    // fails at every call that writes, syncs or reads what was lost.
    int failed = SQLITE_OK;
    sqlite3_int64 lostFrom = 0;
};

// The database files open now, by the name pointer SQLite gave them: the
// log's name leads back to that pointer (sqlite3_filename_database).
std::mutex g_openMutex;
std::map<const char*, MainFile*>& openMains() {
    static std::map<const char*, MainFile*> mains;
    return mains;
}

// Writes out what the connection gathered: the disk's code. A block that
// cannot be written is kept as the transaction's failure (see failure()).
int flush(LogFile* log) {
    if (log->block.empty()) {
        return SQLITE_OK;
    }
    const int rc = log->real->pMethods->xWrite(log->real, log->block.data(), int(log->block.size()), log->blockAt);
    g_blockWrites.fetch_add(1, std::memory_order_relaxed);
    if (rc != SQLITE_OK) {
        // What was gathered is beyond every commit, and the pages it held
        // are gone: the transaction can only be taken back. SQLite's own
        // file system would have failed the write that handed them over.
        if (log->failed == SQLITE_OK || log->blockAt < log->lostFrom) {
            log->lostFrom = log->blockAt;
        }
        if (log->failed == SQLITE_OK) {
            log->failed = rc;
        }
        log->end = -1;
    }
    log->block.clear();
    log->commitHeaderAt = -1;
    return rc;
}

// What a call other than a write reports for a block that could not be
// written: an I/O error, on which SQLite takes the whole transaction back
// whatever call returned it. The disk's own code could be a full disk, on
// which a read (a spilled page read back) takes back only the statement and
// lets the transaction commit without the lost pages.
int asCallFailure(int rc) { return rc == SQLITE_OK ? SQLITE_OK : SQLITE_IOERR_WRITE; }

// The failure kept for the transaction: every later write, sync and read of
// what was lost fails with it.
int failure(LogFile* log) { return asCallFailure(log->failed); }

// Writes out the block for a call other than a write; that block's failure.
// An earlier one is not repeated here: taking the transaction back needs
// the shared-memory index and the committed frames.
int flushForCall(LogFile* log) { return asCallFailure(flush(log)); }

// The transaction that failed has let go of the writer lock: it was taken
// back, and the log ends where SQLite says next.
void forgetFailure(LogFile* log) {
    log->failed = SQLITE_OK;
    log->lostFrom = 0;
}

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// --- the log -----------------------------------------------------------------

LogFile* asLog(sqlite3_file* f) { return reinterpret_cast<LogFile*>(f); }

int logClose(sqlite3_file* f) {
    LogFile* log = asLog(f);
    const int flushed = flushForCall(log);
    {
        const std::lock_guard<std::mutex> lock(g_openMutex);
        if (log->main) {
            log->main->log = nullptr;
        }
    }
    const int rc = log->real->pMethods->xClose(log->real);
    log->~LogFile();
    return flushed != SQLITE_OK ? flushed : rc;
}

int logRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    LogFile* log = asLog(f);
    // A page spilled mid-transaction is read back while the next ones are
    // gathered: only a read of what the block holds writes it out first.
    const bool inBlock = !log->block.empty() && offset < log->blockAt + sqlite3_int64(log->block.size()) &&
                         offset + amount > log->blockAt;
    if (inBlock) {
        flush(log);
    }
    // Frames before the lost block are committed ones (a rollback reads them
    // again); what the lost block held is not on the disk.
    if (log->failed != SQLITE_OK && offset + amount > log->lostFrom) {
        return failure(log);
    }
    return log->real->pMethods->xRead(log->real, out, amount, offset);
}

int logWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    LogFile* log = asLog(f);
    if (log->failed != SQLITE_OK) {
        return log->failed;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A frame's header: bytes 4-7 hold the database's size after a commit,
    // zero for every other frame.
    const bool commitHeader = amount == kFrameHeaderBytes && bigEndian32(bytes + 4) != 0;
    // Gathered only with the database file known: its lock calls are where a
    // block is written out at the latest, while the writer lock is held.
    const bool appends = log->main && log->end >= 0 && offset == log->end && amount > 0 &&
                         std::size_t(amount) <= kLogWriteBlock;
    if (!appends) {
        // A log started over, a frame rewritten in place, the first write
        // since the log was opened or since another connection wrote to it:
        // at once, after what was gathered. The page after a commit header
        // written so is still written with it, below.
        if (const int rc = flush(log); rc != SQLITE_OK) {
            return rc;
        }
        const int rc = log->real->pMethods->xWrite(log->real, data, amount, offset);
        log->end = rc == SQLITE_OK ? offset + amount : -1;
        log->commitHeaderAt = rc == SQLITE_OK && commitHeader ? offset : -1;
        return rc;
    }
    if (log->block.size() + std::size_t(amount) > kLogWriteBlock) {
        const sqlite3_int64 headerAt = log->commitHeaderAt;
        if (const int rc = flush(log); rc != SQLITE_OK) {
            return rc;
        }
        log->commitHeaderAt = headerAt;
    }
    if (log->block.empty()) {
        log->blockAt = offset;
    }
    log->block.insert(log->block.end(), bytes, bytes + amount);
    log->end = offset + amount;
    if (log->commitHeaderAt >= 0 && offset == log->commitHeaderAt + kFrameHeaderBytes) {
        // The page of a commit frame: SQLite makes the commit visible next.
        const int rc = flush(log);
        // An idle connection holds no block.
        std::vector<unsigned char>().swap(log->block);
        return rc;
    }
    log->commitHeaderAt = commitHeader ? offset : -1;
    return SQLITE_OK;
}

int logTruncate(sqlite3_file* f, sqlite3_int64 size) {
    LogFile* log = asLog(f);
    if (const int rc = flushForCall(log); rc != SQLITE_OK) {
        return rc;
    }
    log->end = -1;
    return log->real->pMethods->xTruncate(log->real, size);
}

int logSync(sqlite3_file* f, int flags) {
    LogFile* log = asLog(f);
    flush(log);
    if (const int rc = failure(log); rc != SQLITE_OK) {
        return rc;
    }
    return log->real->pMethods->xSync(log->real, flags);
}

int logFileSize(sqlite3_file* f, sqlite3_int64* size) {
    LogFile* log = asLog(f);
    if (const int rc = flushForCall(log); rc != SQLITE_OK) {
        return rc;
    }
    return log->real->pMethods->xFileSize(log->real, size);
}

int logLock(sqlite3_file* f, int level) {
    LogFile* log = asLog(f);
    if (const int rc = flushForCall(log); rc != SQLITE_OK) {
        return rc;
    }
    return log->real->pMethods->xLock(log->real, level);
}

int logUnlock(sqlite3_file* f, int level) {
    LogFile* log = asLog(f);
    const int flushed = flushForCall(log);
    // A lock is always let go.
    const int rc = log->real->pMethods->xUnlock(log->real, level);
    return flushed != SQLITE_OK ? flushed : rc;
}

int logCheckReservedLock(sqlite3_file* f, int* out) {
    return asLog(f)->real->pMethods->xCheckReservedLock(asLog(f)->real, out);
}

int logFileControl(sqlite3_file* f, int op, void* arg) {
    LogFile* log = asLog(f);
    if (const int rc = flushForCall(log); rc != SQLITE_OK) {
        return rc;
    }
    return log->real->pMethods->xFileControl(log->real, op, arg);
}

int logSectorSize(sqlite3_file* f) { return asLog(f)->real->pMethods->xSectorSize(asLog(f)->real); }

int logDeviceCharacteristics(sqlite3_file* f) {
    return asLog(f)->real->pMethods->xDeviceCharacteristics(asLog(f)->real);
}

int logShmMap(sqlite3_file* f, int page, int pageSize, int extend, void volatile** out) {
    LogFile* log = asLog(f);
    if (const int rc = flushForCall(log); rc != SQLITE_OK) {
        return rc;
    }
    return log->real->pMethods->xShmMap(log->real, page, pageSize, extend, out);
}

int logShmLock(sqlite3_file* f, int offset, int n, int flags) {
    LogFile* log = asLog(f);
    if (const int rc = flushForCall(log); rc != SQLITE_OK) {
        return rc;
    }
    return log->real->pMethods->xShmLock(log->real, offset, n, flags);
}

void logShmBarrier(sqlite3_file* f) {
    LogFile* log = asLog(f);
    // Nothing to return here: a failure stays with the transaction.
    flush(log);
    log->real->pMethods->xShmBarrier(log->real);
}

int logShmUnmap(sqlite3_file* f, int deleteFlag) {
    LogFile* log = asLog(f);
    const int flushed = flushForCall(log);
    const int rc = log->real->pMethods->xShmUnmap(log->real, deleteFlag);
    return flushed != SQLITE_OK ? flushed : rc;
}

int logFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    LogFile* log = asLog(f);
    if (const int rc = flushForCall(log); rc != SQLITE_OK) {
        return rc;
    }
    return log->real->pMethods->xFetch(log->real, offset, amount, out);
}

int logUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return asLog(f)->real->pMethods->xUnfetch(asLog(f)->real, offset, page);
}

// --- the database file -------------------------------------------------------

MainFile* asMain(sqlite3_file* f) { return reinterpret_cast<MainFile*>(f); }

// Its connection's log, written out: called before the shared-memory index
// is touched (a commit is made visible there).
int flushLogOf(MainFile* main) {
    // Only this connection opens or closes its log, and not meanwhile.
    return main->log ? flushForCall(main->log) : SQLITE_OK;
}

int mainClose(sqlite3_file* f) {
    MainFile* main = asMain(f);
    int flushed = SQLITE_OK;
    {
        const std::lock_guard<std::mutex> lock(g_openMutex);
        openMains().erase(main->name);
        if (main->log) {
            flushed = flushForCall(main->log);
            main->log->main = nullptr;
        }
    }
    const int rc = main->real->pMethods->xClose(main->real);
    main->~MainFile();
    return flushed != SQLITE_OK ? flushed : rc;
}

int mainRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    return asMain(f)->real->pMethods->xRead(asMain(f)->real, out, amount, offset);
}

int mainWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    return asMain(f)->real->pMethods->xWrite(asMain(f)->real, data, amount, offset);
}

int mainTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return asMain(f)->real->pMethods->xTruncate(asMain(f)->real, size);
}

int mainSync(sqlite3_file* f, int flags) { return asMain(f)->real->pMethods->xSync(asMain(f)->real, flags); }

int mainFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return asMain(f)->real->pMethods->xFileSize(asMain(f)->real, size);
}

int mainLock(sqlite3_file* f, int level) { return asMain(f)->real->pMethods->xLock(asMain(f)->real, level); }

int mainUnlock(sqlite3_file* f, int level) {
    return asMain(f)->real->pMethods->xUnlock(asMain(f)->real, level);
}

int mainCheckReservedLock(sqlite3_file* f, int* out) {
    return asMain(f)->real->pMethods->xCheckReservedLock(asMain(f)->real, out);
}

int mainFileControl(sqlite3_file* f, int op, void* arg) {
    return asMain(f)->real->pMethods->xFileControl(asMain(f)->real, op, arg);
}

int mainSectorSize(sqlite3_file* f) { return asMain(f)->real->pMethods->xSectorSize(asMain(f)->real); }

int mainDeviceCharacteristics(sqlite3_file* f) {
    return asMain(f)->real->pMethods->xDeviceCharacteristics(asMain(f)->real);
}

int mainShmMap(sqlite3_file* f, int page, int pageSize, int extend, void volatile** out) {
    if (const int rc = flushLogOf(asMain(f)); rc != SQLITE_OK) {
        return rc;
    }
    return asMain(f)->real->pMethods->xShmMap(asMain(f)->real, page, pageSize, extend, out);
}

// The shared-memory lock a write transaction holds throughout.
constexpr int kWriterLock = 0;

int mainShmLock(sqlite3_file* f, int offset, int n, int flags) {
    MainFile* main = asMain(f);
    // A block still gathered here is a transaction's that did not commit (a
    // commit wrote its block with its commit frame): written before the
    // writer lock goes, so it can never land over a later writer's frames.
    const int flushed = flushLogOf(main);
    if ((flags & SQLITE_SHM_LOCK) != 0) {
        if (flushed != SQLITE_OK) {
            return flushed;
        }
        return main->real->pMethods->xShmLock(main->real, offset, n, flags);
    }
    // A lock is always let go.
    const int rc = main->real->pMethods->xShmLock(main->real, offset, n, flags);
    if (main->log && offset <= kWriterLock && kWriterLock < offset + n) {
        forgetFailure(main->log);
        // An idle connection holds no block.
        std::vector<unsigned char>().swap(main->log->block);
    }
    return flushed != SQLITE_OK ? flushed : rc;
}

void mainShmBarrier(sqlite3_file* f) {
    // A commit's block was written with its commit frame; this is only the
    // last chance for anything gathered after it. Nothing to return here: a
    // failure stays with the transaction.
    flushLogOf(asMain(f));
    asMain(f)->real->pMethods->xShmBarrier(asMain(f)->real);
}

int mainShmUnmap(sqlite3_file* f, int deleteFlag) {
    const int flushed = flushLogOf(asMain(f));
    const int rc = asMain(f)->real->pMethods->xShmUnmap(asMain(f)->real, deleteFlag);
    return flushed != SQLITE_OK ? flushed : rc;
}

int mainFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return asMain(f)->real->pMethods->xFetch(asMain(f)->real, offset, amount, out);
}

int mainUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return asMain(f)->real->pMethods->xUnfetch(asMain(f)->real, offset, page);
}

sqlite3_io_methods makeMethods(const sqlite3_io_methods& real, bool log) {
    sqlite3_io_methods m{};
    m.iVersion = real.iVersion;
    if (log) {
        m.xClose = logClose;
        m.xRead = logRead;
        m.xWrite = logWrite;
        m.xTruncate = logTruncate;
        m.xSync = logSync;
        m.xFileSize = logFileSize;
        m.xLock = logLock;
        m.xUnlock = logUnlock;
        m.xCheckReservedLock = logCheckReservedLock;
        m.xFileControl = logFileControl;
        m.xSectorSize = logSectorSize;
        m.xDeviceCharacteristics = logDeviceCharacteristics;
        if (real.iVersion >= 2) {
            m.xShmMap = real.xShmMap ? logShmMap : nullptr;
            m.xShmLock = real.xShmLock ? logShmLock : nullptr;
            m.xShmBarrier = real.xShmBarrier ? logShmBarrier : nullptr;
            m.xShmUnmap = real.xShmUnmap ? logShmUnmap : nullptr;
        }
        if (real.iVersion >= 3) {
            m.xFetch = real.xFetch ? logFetch : nullptr;
            m.xUnfetch = real.xUnfetch ? logUnfetch : nullptr;
        }
    } else {
        m.xClose = mainClose;
        m.xRead = mainRead;
        m.xWrite = mainWrite;
        m.xTruncate = mainTruncate;
        m.xSync = mainSync;
        m.xFileSize = mainFileSize;
        m.xLock = mainLock;
        m.xUnlock = mainUnlock;
        m.xCheckReservedLock = mainCheckReservedLock;
        m.xFileControl = mainFileControl;
        m.xSectorSize = mainSectorSize;
        m.xDeviceCharacteristics = mainDeviceCharacteristics;
        if (real.iVersion >= 2) {
            m.xShmMap = real.xShmMap ? mainShmMap : nullptr;
            m.xShmLock = real.xShmLock ? mainShmLock : nullptr;
            m.xShmBarrier = real.xShmBarrier ? mainShmBarrier : nullptr;
            m.xShmUnmap = real.xShmUnmap ? mainShmUnmap : nullptr;
        }
        if (real.iVersion >= 3) {
            m.xFetch = real.xFetch ? mainFetch : nullptr;
            m.xUnfetch = real.xUnfetch ? mainUnfetch : nullptr;
        }
    }
    return m;
}

// The method tables, one pair per table of the unix file system's files
// (it has one for the files SQLite opens here).
struct MethodTables {
    const sqlite3_io_methods* real = nullptr;
    sqlite3_io_methods main{};
    sqlite3_io_methods log{};
};
std::mutex g_tablesMutex;
std::vector<MethodTables*>& tables() {
    static std::vector<MethodTables*> all;
    return all;
}

const MethodTables& tablesFor(const sqlite3_io_methods* real) {
    const std::lock_guard<std::mutex> lock(g_tablesMutex);
    for (const MethodTables* t : tables()) {
        if (t->real == real) {
            return *t;
        }
    }
    // Kept for the process's life: open files point at them.
    auto* t = new MethodTables{real, makeMethods(*real, false), makeMethods(*real, true)};
    tables().push_back(t);
    return *t;
}

constexpr std::size_t ownBytes() {
    return std::max(sizeof(MainFile), sizeof(LogFile)) + alignof(std::max_align_t);
}

sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(f) + ownBytes());
}

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    const bool isMain = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const bool isLog = (flags & SQLITE_OPEN_WAL) != 0;
    sqlite3_file* real = realOf(f);
    f->pMethods = nullptr;
    const int rc = below()->xOpen(below(), name, real, flags, outFlags);
    if (rc != SQLITE_OK || !real->pMethods) {
        // SQLite calls no method of a file it failed to open, xClose included.
        if (real->pMethods) {
            real->pMethods->xClose(real);
        }
        return rc;
    }
    const MethodTables& t = tablesFor(real->pMethods);
    if (isMain && name) {
        auto* main = new (f) MainFile{};
        main->real = real;
        main->name = name;
        const std::lock_guard<std::mutex> lock(g_openMutex);
        openMains()[name] = main;
        main->base.pMethods = &t.main;
    } else if (isLog && name) {
        auto* log = new (f) LogFile{};
        log->real = real;
        {
            const std::lock_guard<std::mutex> lock(g_openMutex);
            const auto found = openMains().find(sqlite3_filename_database(name));
            if (found != openMains().end()) {
                log->main = found->second;
                found->second->log = log;
            }
        }
        log->base.pMethods = &t.log;
    } else {
        // Every other file is the unix file system's, unchanged: a main-file
        // wrapper that gathers nothing.
        auto* main = new (f) MainFile{};
        main->real = real;
        main->name = nullptr;
        main->base.pMethods = &t.main;
    }
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) { return below()->xDelete(below(), name, syncDir); }
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return below()->xAccess(below(), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return below()->xFullPathname(below(), name, n, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return below()->xDlOpen(below(), name); }
void vfsDlError(sqlite3_vfs*, int n, char* out) { below()->xDlError(below(), n, out); }
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return below()->xDlSym(below(), handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle) { below()->xDlClose(below(), handle); }
int vfsRandomness(sqlite3_vfs*, int n, char* out) { return below()->xRandomness(below(), n, out); }
int vfsSleep(sqlite3_vfs*, int us) { return below()->xSleep(below(), us); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return below()->xCurrentTime(below(), out); }
int vfsGetLastError(sqlite3_vfs*, int n, char* out) { return below()->xGetLastError(below(), n, out); }
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return below()->xCurrentTimeInt64(below(), out); }
int vfsSetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
    return below()->xSetSystemCall(below(), name, call);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs*, const char* name) {
    return below()->xGetSystemCall(below(), name);
}
const char* vfsNextSystemCall(sqlite3_vfs*, const char* name) { return below()->xNextSystemCall(below(), name); }

} // namespace

void installBatchedLogWrites(sqlite3_vfs* fileSystem) {
    static std::mutex installing;
    const std::lock_guard<std::mutex> lock(installing);
    if (!fileSystem) {
        if (below()) {
            return;
        }
        fileSystem = sqlite3_vfs_find("unix");
        if (!fileSystem) {
            return;
        }
    }
    g_vfs.iVersion = std::min(fileSystem->iVersion, 3);
    g_vfs.szOsFile = int(ownBytes()) + fileSystem->szOsFile;
    g_vfs.mxPathname = fileSystem->mxPathname;
    g_vfs.zName = batchedLogVfsName();
    g_vfs.xOpen = vfsOpen;
    g_vfs.xDelete = vfsDelete;
    g_vfs.xAccess = vfsAccess;
    g_vfs.xFullPathname = vfsFullPathname;
    g_vfs.xDlOpen = vfsDlOpen;
    g_vfs.xDlError = vfsDlError;
    g_vfs.xDlSym = vfsDlSym;
    g_vfs.xDlClose = vfsDlClose;
    g_vfs.xRandomness = vfsRandomness;
    g_vfs.xSleep = vfsSleep;
    g_vfs.xCurrentTime = vfsCurrentTime;
    g_vfs.xGetLastError = vfsGetLastError;
    g_vfs.xCurrentTimeInt64 = fileSystem->iVersion >= 2 ? vfsCurrentTimeInt64 : nullptr;
    g_vfs.xSetSystemCall = fileSystem->iVersion >= 3 ? vfsSetSystemCall : nullptr;
    g_vfs.xGetSystemCall = fileSystem->iVersion >= 3 ? vfsGetSystemCall : nullptr;
    g_vfs.xNextSystemCall = fileSystem->iVersion >= 3 ? vfsNextSystemCall : nullptr;
    g_below.store(fileSystem, std::memory_order_release);
    // By its name only: the store's writing connections name it, every
    // other connection keeps SQLite's own. Registering it again keeps one entry.
    sqlite3_vfs_register(&g_vfs, 0);
}

const char* batchedLogVfsName() { return "batched-log"; }

unsigned long long batchedLogWrites() { return g_blockWrites.load(std::memory_order_relaxed); }

} // namespace storeio
