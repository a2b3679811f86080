#pragma once

// Real faults of the disk under a store, for tests.
//
// FullDisk: SQLite's own Unix file layer with one change: while set, a write
// that would grow the given file (or its log) fails as the Unix layer fails
// on ENOSPC (SQLITE_FULL), once the room left for them (none unless a test
// leaves some) is taken. Put beneath the file system the store's writing
// connections name (the one that batches log writes), so they open through
// it as through the plain Unix layer. A real full disk is not made
// here: it would need a file system of its own (a mount) for each test.
//
// ScopedFilesystemUser: this thread (and only it) reaches files as another
// user (setfsuid), so root, for whom permissions stop nothing, meets them
// as the user does; a no-op when the test does not run as root.

#include "store/LogWriteBatching.h"

#include <QString>

#include <sqlite3.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace diskfaults {

class FullDisk {
public:
    explicit FullDisk(const QString& storeFile) {
        state().folder = storeFile.toStdString();
        state().room = 0;
        state().error = SQLITE_FULL;
        state().full = true;
        install();
    }
    ~FullDisk() {
        state().full = false;
        state().fewestBytes = 0;
        state().mostBytes = std::numeric_limits<int>::max();
        state().room = 0;
        state().error = SQLITE_FULL;
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    // The disk has room again (files stay open through the layer).
    void free() { state().full = false; }
    // Only writes of at least `bytes` are refused (a log frame's 24-byte
    // header still lands, its page does not).
    void refuseOnlyWritesOfAtLeast(int bytes) { state().fewestBytes = bytes; }
    // Only writes of at most `bytes` are refused (a lone page, not a block).
    void refuseOnlyWritesOfAtMost(int bytes) { state().mostBytes = bytes; }
    // A nearly full disk: the files still grow by this many bytes in all.
    void leaveRoom(std::int64_t bytes) { state().room = bytes; }
    // A failing disk: refused writes fail with `code` (SQLITE_IOERR_WRITE, say).
    void failWith(int code) { state().error = code; }

private:
    struct State {
        std::string folder;
        std::atomic<bool> full{false};
        std::atomic<int> fewestBytes{0};
        std::atomic<int> mostBytes{std::numeric_limits<int>::max()};
        std::atomic<std::int64_t> room{0};
        std::atomic<int> error{SQLITE_FULL};
        sqlite3_vfs vfs{};
        sqlite3_vfs* unix = nullptr;
        sqlite3_io_methods methods{};
        bool installed = false;
    };
    struct File {
        sqlite3_file base;
        bool inFolder;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static State& state() {
        static State s;
        return s;
    }
    static File* file(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    static bool refuses(File* f, sqlite3_int64 end) {
        if (!f->inFolder || !state().full) {
            return false;
        }
        sqlite3_int64 size = 0;
        f->real()->pMethods->xFileSize(f->real(), &size);
        return end > size && !takeRoom(end - size);
    }
    static bool takeRoom(std::int64_t bytes) {
        std::int64_t left = state().room.load();
        while (left >= bytes) {
            if (state().room.compare_exchange_weak(left, left - bytes)) {
                return true;
            }
        }
        return false;
    }

    static void install() {
        State& s = state();
        if (s.installed) {
            return;
        }
        s.unix = sqlite3_vfs_find("unix");
        s.vfs = *s.unix;
        s.vfs.zName = "corvenal-test-full-disk";
        s.vfs.szOsFile = static_cast<int>(sizeof(File)) + s.unix->szOsFile;
        s.vfs.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* out, int flags, int* outFlags) {
            File* f = file(out);
            f->base.pMethods = nullptr;
            f->inFolder = name && std::strncmp(name, state().folder.c_str(), state().folder.size()) == 0;
            const int rc = state().unix->xOpen(state().unix, name, f->real(), flags, outFlags);
            if (rc == SQLITE_OK && f->real()->pMethods) {
                f->base.pMethods = &state().methods;
            }
            return rc;
        };
        sqlite3_io_methods& m = s.methods;
        m.iVersion = 3;
        m.xClose = [](sqlite3_file* f) { return file(f)->real()->pMethods->xClose(file(f)->real()); };
        m.xRead = [](sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
            return file(f)->real()->pMethods->xRead(file(f)->real(), buf, n, at);
        };
        m.xWrite = [](sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
            if (n >= state().fewestBytes && n <= state().mostBytes && refuses(file(f), at + n)) {
                return state().error.load();
            }
            return file(f)->real()->pMethods->xWrite(file(f)->real(), buf, n, at);
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
            if (refuses(file(f), size)) {
                return state().error.load();
            }
            return file(f)->real()->pMethods->xTruncate(file(f)->real(), size);
        };
        m.xSync = [](sqlite3_file* f, int flags) { return file(f)->real()->pMethods->xSync(file(f)->real(), flags); };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
            return file(f)->real()->pMethods->xFileSize(file(f)->real(), size);
        };
        m.xLock = [](sqlite3_file* f, int l) { return file(f)->real()->pMethods->xLock(file(f)->real(), l); };
        m.xUnlock = [](sqlite3_file* f, int l) { return file(f)->real()->pMethods->xUnlock(file(f)->real(), l); };
        m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
            return file(f)->real()->pMethods->xCheckReservedLock(file(f)->real(), out);
        };
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            // A size hint grows the file ahead of its writes.
            if (op == SQLITE_FCNTL_SIZE_HINT && refuses(file(f), *static_cast<sqlite3_int64*>(arg))) {
                return state().error.load();
            }
            return file(f)->real()->pMethods->xFileControl(file(f)->real(), op, arg);
        };
        m.xSectorSize = [](sqlite3_file* f) { return file(f)->real()->pMethods->xSectorSize(file(f)->real()); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) {
            return file(f)->real()->pMethods->xDeviceCharacteristics(file(f)->real());
        };
        m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
            return file(f)->real()->pMethods->xShmMap(file(f)->real(), region, size, extend, out);
        };
        m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return file(f)->real()->pMethods->xShmLock(file(f)->real(), offset, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file* f) { file(f)->real()->pMethods->xShmBarrier(file(f)->real()); };
        m.xShmUnmap = [](sqlite3_file* f, int deleteFlag) {
            return file(f)->real()->pMethods->xShmUnmap(file(f)->real(), deleteFlag);
        };
        m.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
            return file(f)->real()->pMethods->xFetch(file(f)->real(), at, n, out);
        };
        m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
            return file(f)->real()->pMethods->xUnfetch(file(f)->real(), at, p);
        };
        // Beneath the store's batching of log writes, as a real disk is: a
        // refused write fails the block that holds it.
        sqlite3_vfs_register(&s.vfs, 0);
        storeio::installBatchedLogWrites(&s.vfs);
        s.installed = true;
    }
};

class ScopedFilesystemUser {
public:
    static constexpr uid_t kNobody = 65534;
    explicit ScopedFilesystemUser(uid_t uid = kNobody) : m_active(::geteuid() == 0) {
        if (m_active) {
            ::setfsuid(uid);
        }
    }
    ~ScopedFilesystemUser() {
        if (m_active) {
            ::setfsuid(0);
        }
    }
    ScopedFilesystemUser(const ScopedFilesystemUser&) = delete;
    ScopedFilesystemUser& operator=(const ScopedFilesystemUser&) = delete;
    // The files' owner is another user than the one that reaches them.
    static bool asAnotherUser() { return ::geteuid() == 0; }

private:
    bool m_active;
};

} // namespace diskfaults
