#pragma once

// How a connection of the store opens a store file. The container decides it
// once, as it opens the file, and every other connection the store opens to
// that file (a read of its own, a part's context, the sync's reader, the
// log's folding) opens it the same way through openConnection().
//
// A file SQLite cannot open for writing (another user's, or not writable) is
// read only in a way that sees what another process writes meanwhile: as
// SQLite reads a write-ahead log store, through its log and shared-memory
// index, which SQLite maps read-only when this user may not write it. Where
// SQLite cannot (another user's files in a folder this user may not write,
// with no shared-memory index beside them to map, or one this user may not
// read), the file is read as one that never changes, and only when nothing
// lies beside it that a writer would leave: no log and no shared-memory index,
// looked at as each connection opens (and before each use of the container's
// own, which keeps what it read: UnchangedSince). Otherwise it is not read at
// all.

#include <memory>
#include <stdexcept>
#include <string>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

enum class StoreFileAccess {
    // This user may write the file.
    readWrite,
    // Read only, through the file's log and shared-memory index: another
    // process's commits are seen as they are made.
    readOnly,
    // Read as a file nobody writes.
    unchanging,
};

namespace storefile {

// What a connection is for: a writer asks for a connection that can write,
// and gets a read-only one when the file opens for reading only (its writes
// then fail in the store's words, ModelContext::beginWrite()).
enum class Use { read, write };

// The file can be read neither through its log and shared-memory index nor
// as a file nobody writes: `beside` names what lies beside it ("its
// write-ahead log", ...), `cause` what SQLite said.
struct NotReadableSafely : std::runtime_error {
    NotReadableSafely(std::string beside, const std::string& cause);
    std::string beside;
};

// For the container, after SQLite could not open `path` for writing: the
// file opened for reading only, as described above, with `access` set to how.
// Null when this user cannot read the file at all (the caller says why as it
// did before). Throws NotReadableSafely.
std::unique_ptr<SQLite::Database> openForReadingOnly(const std::string& path, StoreFileAccess& access);

// A connection of the store to `path`, opened as the container opened the
// file (as one this user may write when no container has it open), checked
// to be the container's file (expectSameStore). `flags` adds SQLite's open
// flags (OPEN_NOMUTEX). Throws StoreError in the store's words when the file
// is read as unchanging and a writer's log or index has come beside it since,
// and what SQLite throws otherwise.
std::unique_ptr<SQLite::Database> openConnection(const std::string& path, Use use, int flags = 0);

// Reads of a file whose shared-memory index this process maps read-only
// (another user's, written meanwhile) can meet the writer in the middle of
// updating the index, and SQLite then says SQLITE_READONLY_RECOVERY or
// SQLITE_READONLY_CANTINIT though nothing is wrong (a race SQLite mended on
// its 3.54 branch): the read is begun again, a few times at most. Only the
// start of a read meets it: later steps read the snapshot it took.
//
// The first step of `statement`, which begins a read of its own (no
// transaction open on its connection) or within one begun by beginRead().
bool firstStep(SQLite::Statement& statement);
// BEGIN on `db`, and the read's snapshot taken now.
void beginRead(SQLite::Database& db);

// What lies beside `path` that a writer leaves: "its write-ahead log", "its
// shared-memory index", both, or empty.
std::string writerFilesBeside(const std::string& path);

// What a connection to a file read as unchanging says once something shows
// that another process writes it (`evidence`: "its write-ahead log is beside
// it", ...).
std::string writtenMeanwhileText(const std::string& path, const std::string& evidence);

// The container's connection to a file read as unchanging keeps what it read
// (SQLite caches its pages for good): each use looks that nothing has written
// the file since it opened.
class UnchangedSince {
public:
    // From now.
    explicit UnchangedSince(std::string path);
    // Throws StoreError (writtenMeanwhileText) once a writer's log or index
    // lies beside the file, or the file has changed.
    void expectUnchanged() const;

private:
    struct Stamp {
        long long inode = -1;
        long long size = -1;
        long long modifiedNs = -1;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const std::string& path);

    std::string m_path;
    Stamp m_stamp;
};

} // namespace storefile
