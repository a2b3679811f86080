#include "store/StoreFileIdentity.h"

#include "store/ModelContext.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <sys/stat.h>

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

std::optional<Identity> identityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return Identity{info.st_dev, info.st_ino};
}

bool hasMoved(SQLite::Database& db) {
    int moved = 0;
    // A store in memory has no file to move: the call is not known there.
    return sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved;
}

} // namespace

void noteOpened(const std::string& path) {
    const std::optional<Identity> identity = identityOf(path);
    if (!identity) {
        return;
    }
    const std::lock_guard lock(registryMutex());
    Opened& opened = registry()[path];
    opened.identity = *identity;
    ++opened.count;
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
        throw StoreError(replacedText(path));
    }
}

void expectNotMoved(SQLite::Database& db) {
    if (hasMoved(db)) {
        const char* name = sqlite3_db_filename(db.getHandle(), "main");
        throw StoreError(replacedText(name ? name : ""));
    }
}

std::string replacedText(const std::string& path) {
    return "The store file " + path +
           " was replaced or moved while the application had it open; restart the application to open the "
           "file now at its place";
}

} // namespace storefile
