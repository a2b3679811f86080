#pragma once

// Whether a path still names the store file the container has open. A backup
// restore or a copy-and-rename sync tool puts another file in its place while
// the container's connection keeps the old one; a connection opened by path
// then reaches the new file, and the first such connection rebuilds the
// shared-memory index (the "-shm" beside it) that every connection to the old
// file has mapped, which ends the process at their next read. So a
// connection opened by path checks, before it reads anything, that it has the
// file the container has open, and the container's own connection checks
// before it writes that its file is still at its path.

#include "store/StoreFileAccess.h"

#include <optional>
#include <string>

namespace SQLite {
class Database;
}

namespace storefile {

// The container's connection to `path` has just been opened, as `access`
// says: the file found there now is the store, and every other connection
// to it opens it so. Paired with forgetOpened().
void noteOpened(const std::string& path, StoreFileAccess access = StoreFileAccess::readWrite);
void forgetOpened(const std::string& path);
// How the container opened `path`; none when no container has it open.
std::optional<StoreFileAccess> openedAs(const std::string& path);

// For a connection just opened by `path`, before it has read anything:
// throws StoreError when the file it opened is not the one the container has
// open (a path no container has open is not checked).
void expectSameStore(SQLite::Database& db, const std::string& path);

// Throws StoreError when the file `db` has open is no longer at its path, or
// the path cannot be looked at.
void expectNotMoved(SQLite::Database& db);

// What either check says, for `path`: when it names another file or none,
// and when it cannot be looked at (`reason` as the system gives it, e.g.
// "Permission denied").
std::string replacedText(const std::string& path);
std::string unreadableText(const std::string& path, const std::string& reason);

// What a connection opened by `path` that failed says: that the file or its
// folder no longer lets this user read it (unreadableText) when that is why,
// else `otherwise`.
std::string whyNotOpened(const std::string& path, const std::string& otherwise);
// Why SQLite opened `path` for reading only: "its files belong to another
// user" or "its files cannot be written".
std::string readOnlyReason(const std::string& path);
// What a write to a store whose file opened for reading only says, as the
// start said it: "The <Synced|Local> store at <path> can be read but not
// written, as <readOnlyReason>".
std::string notWritableText(const std::string& storeName, const std::string& path);

} // namespace storefile
