#include "store/StoreFileIdentity.h"

#include "store/ModelContext.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace storefile {

namespace {

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

struct Opened {
    Identity identity;
    StoreFileAccess access = StoreFileAccess::readWrite;
    int count = 0;
};

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, Opened>& registry() {
    static std::map<std::string, Opened> opened;
    return opened;
}

std::optional<Identity> identityOf(const std::string& path, int* error = nullptr) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (error) {
            *error = errno;
        }
        return std::nullopt;
    }
    return Identity{info.st_dev, info.st_ino};
}

// A path that is there but cannot be looked at (its folder lost its read or
// search permission) says nothing of where the file went: it is said as what
// it is, not as a file replaced or moved.
[[noreturn]] void throwWhyNotThere(const std::string& path) {
    int error = 0;
    if (!identityOf(path, &error) && error != ENOENT && error != ENOTDIR && error != 0) {
        throw StoreError(unreadableText(path, std::strerror(error)));
    }
    throw StoreError(replacedText(path));
}

bool hasMoved(SQLite::Database& db) {
    int moved = 0;
    // A store in memory has no file to move: the call is not known there.
    return sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved;
}

} // namespace

void noteOpened(const std::string& path, StoreFileAccess access) {
    const std::optional<Identity> identity = identityOf(path);
    if (!identity) {
        return;
    }
    const std::lock_guard lock(registryMutex());
    Opened& opened = registry()[path];
    opened.identity = *identity;
    opened.access = access;
    ++opened.count;
}

std::optional<StoreFileAccess> openedAs(const std::string& path) {
    const std::lock_guard lock(registryMutex());
    const auto it = registry().find(path);
    if (it == registry().end()) {
        return std::nullopt;
    }
    return it->second.access;
}

void forgetOpened(const std::string& path) {
    const std::lock_guard lock(registryMutex());
    const auto it = registry().find(path);
    if (it != registry().end() && --it->second.count <= 0) {
        registry().erase(it);
    }
}

void expectSameStore(SQLite::Database& db, const std::string& path) {
    std::optional<Identity> expected;
    {
        const std::lock_guard lock(registryMutex());
        const auto it = registry().find(path);
        if (it != registry().end()) {
            expected = it->second.identity;
        }
    }
    if (!expected) {
        return;
    }
    // The path names the store's file now, and the file this connection
    // opened is still at the path: it is the store's.
    if (identityOf(path) != expected || hasMoved(db)) {
        throwWhyNotThere(path);
    }
}

void expectNotMoved(SQLite::Database& db) {
    if (hasMoved(db)) {
        const char* name = sqlite3_db_filename(db.getHandle(), "main");
        throwWhyNotThere(name ? name : "");
    }
}

std::string unreadableText(const std::string& path, const std::string& reason) {
    return "The store file " + path + " cannot be read (" + reason +
           "): the file or its folder no longer lets this user read it; restore the permissions to keep "
           "saving";
}

std::string whyNotOpened(const std::string& path, const std::string& otherwise) {
    int error = 0;
    if (identityOf(path, &error)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (error == EACCES || error == EPERM) {
        return unreadableText(path, std::strerror(error));
    }
    return otherwise;
}

std::string replacedText(const std::string& path) {
    return "The store file " + path +
           " was replaced or moved while the application had it open; restart the application to open the "
           "file now at its place";
}

std::string readOnlyReason(const std::string& path) {
    struct stat info {};
    // The user files are reached as (setfsuid with an invalid id only reads it).
    const auto reachedAs = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
    if (::stat(path.c_str(), &info) == 0 && info.st_uid != reachedAs) {
        return "its files belong to another user";
    }
    return "its files cannot be written";
}

std::string notWritableText(const std::string& storeName, const std::string& path) {
    return "The " + storeName + " store at " + path + " can be read but not written, as " + readOnlyReason(path);
}

} // namespace storefile
