#pragma once

// SQLite writes each page of a commit to the write-ahead log with two
// system calls (its 24-byte frame header, then the page). A part of a long
// deletion commits a few thousand pages: 4,700 small writes that took about
// 9 ms of its hold, where one write of the same bytes takes 1 ms, and the
// fold's sync of so many small writes took twice as long.
//
// installBatchedLogWrites() registers a SQLite file system, "batched-log",
// that gathers the frames a connection appends to a log and writes them in
// blocks of up to kLogWriteBlock bytes. Only the store's writing connections
// name it; every other connection keeps SQLite's own. The block is written out:
//   - with the page of a commit frame, before SQLite makes the commit
//     visible to other connections, so an error writing it fails the commit;
//   - before anything else the connection does with the log (reading back
//     what the block holds, syncing, truncating, its size, closing it), and
//     before any call on the file's shared-memory index (where commits are
//     made visible).
// Writes that do not append (a log started over, frames rewritten in place)
// go through at once, after the block. Other files are SQLite's own.
//
// What reaches the disk, and in which order, is what SQLite itself would
// write: only the number of system calls changes. A block that cannot be
// written fails its transaction as a failed write fails it with SQLite's own
// file system: the call that wrote it fails (an I/O error where the call is
// not a write, so SQLite takes the whole transaction back), and every later
// write, sync and read of the lost frames fails until the writer lock goes.

#include <cstddef>

struct sqlite3_vfs;

namespace storeio {

// Below 128 KB: the unix file system writes at most 0x1ffff bytes a call,
// and a write of more than that comes back short, as if the disk were full.
inline constexpr std::size_t kLogWriteBlock = 124 * 1024;

// Registers it (by name, never as the default), writing through `fileSystem`
// (SQLite's "unix" file system when null). Thread-safe;
// a second call with null changes nothing, one with another file system has
// the files opened from then on written through it (tests put faults of the
// disk there). Connections opened before keep what they were opened with.
void installBatchedLogWrites(sqlite3_vfs* fileSystem = nullptr);

// The name it is registered under ("batched-log"): the file system a store
// connection that writes names when it opens.
const char* batchedLogVfsName();

// Calls that wrote a log's blocks since the start (for tests).
unsigned long long batchedLogWrites();

} // namespace storeio
