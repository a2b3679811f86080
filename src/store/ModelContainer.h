#pragma once

// The object store: two SQLite files, "Synced" (records that may be carried
// to the user's other machines) and "Local" (this machine only), opened
// together with one main context that every consumer uses on the main thread.
//
// Each file runs with WAL and foreign keys on; its schema version lives in
// `PRAGMA user_version` and is brought up to date by the steps of a
// StoreSchema.
//
// Adding a record type (another area's Workspace, ModelProviderConfig,
// AvailableModel, ...): a PersistentModel subclass with a static
// entityDescription() (table, configuration, save rank, columns), plus one
// CREATE TABLE step added through StoreSchema::add() from a function called in
// standardStoreSchema(); StoreSchema.h has the steps, the versions taken and
// an example. Nothing else here changes: the context inserts, fetches, saves
// and deletes any such type.
//
// A file that cannot be opened (not a database, damaged, a schema newer than
// this build knows) is moved aside as "<name>.corrupt-<timestamp>" and a
// fresh one is created; when even that fails, or the file is only
// unreachable (locked, no permission, disk full), the configuration runs on a
// store in memory for this launch. A file the disk has no room to update
// (a step that the application can do without) is used as it was; a file
// SQLite could open only for reading is used so, read in a way that sees
// what another process writes to it meanwhile (StoreFileAccess.h), and both
// are told; another user's files that cannot be read so (a log beside them
// that cannot be read from here) run in memory, and the notice says why. A file an
// earlier build doubled (it rebuilt every table for a step) is compacted once
// as it opens; a mark in the file says so, and no later start compacts it.
// Either way the process goes on and the user is told: each event becomes a
// recovery notice, an error log line and an `errorEmitted` on the event bus.

#include "store/ModelContext.h"
#include "store/StoreFileAccess.h"
#include "store/StoreSchema.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class Clock;
class QThread;
class WalCheckpointer;

namespace SQLite {
class Database;
}

struct StoreRecoveryNotice {
    StoreConfiguration configuration = StoreConfiguration::synced;
    QString movedTo;       // where the unreadable file went; empty when it stayed
    bool inMemory = false; // this launch's changes to the configuration are not kept
    QString message;       // for the user
};

class ModelContainer {
public:
    // Opens (creating as needed) "Synced.sqlite" and "Local.sqlite" in `folder`.
    explicit ModelContainer(const QString& folder, const StoreSchema& schema = standardStoreSchema());
    ModelContainer(const QString& folder, const StoreSchema& schema, const Clock& clock);
    // The main context belongs to `contextThread` (the application's thread
    // when null and there is an application), whichever thread opens it.
    ModelContainer(const QString& folder, const StoreSchema& schema, const Clock& clock,
                   QThread* contextThread);
    ~ModelContainer();
    ModelContainer(const ModelContainer&) = delete;
    ModelContainer& operator=(const ModelContainer&) = delete;

    ModelContext& mainContext() { return *m_mainContext; }

    SQLite::Database& database(StoreConfiguration configuration);
    // A file read as unchanging (another user's, with nothing beside it
    // when it opened) is read no more once something shows that another
    // process writes it: throws StoreError then. Before each use of its
    // connection.
    void expectUnchanged(StoreConfiguration configuration) const;
    // How a configuration's file opened (read-write for a store in memory).
    StoreFileAccess fileAccess(StoreConfiguration configuration) const {
        return configuration == StoreConfiguration::synced ? m_syncedAccess : m_localAccess;
    }
    // The file of a configuration (":memory:" when it runs in memory).
    QString filePath(StoreConfiguration configuration) const;
    // The configuration runs on a store in memory for this launch: its file
    // could not be opened, and nothing written to it is kept.
    bool runsInMemory(StoreConfiguration configuration) const {
        return filePath(configuration) == QLatin1String(":memory:");
    }
    QString folder() const { return m_folder; }
    // What went wrong while opening, for the shell to show.
    const std::vector<StoreRecoveryNotice>& recoveryNotices() const { return m_notices; }

    static QString fileName(StoreConfiguration configuration);

    // The main context's saves waiting to write the synced file: a context of
    // its own connection given this gives way to them.
    const std::shared_ptr<WriteClaims>& syncedWriteClaims() const { return m_syncedClaims; }
    // The same for either file.
    const std::shared_ptr<WriteClaims>& writeClaims(StoreConfiguration configuration) const {
        return configuration == StoreConfiguration::synced ? m_syncedClaims : m_localClaims;
    }

    // How often, since the process began, a connection of a container found
    // the writer lock taken and looked again after a millisecond: tests count
    // the tries a save made for a lock another thread held.
    static std::uint64_t writerLockRetries();
    // A connection of its own (a part's) committed past the log's folding
    // mark: its writes go on, and the log is not cut back before they end;
    // then each container's thread looks at its logs. Any thread.
    static void noteLongWrite();
    // Has the log-folding thread of the container that writes `file` fold
    // its log soon, beside the writes that go on (a part's long work grows
    // it). Any thread.
    static void foldSoon(const QString& file);
    // Folds both write-ahead logs into their files and empties them, as a
    // clean quit does: the shared container is never closed.
    void foldLogs();
    // The thread that folds the write-ahead logs has failed or stopped; the
    // commits fold them themselves meanwhile.
    bool checkpointsFail() const;

    // The room on the disk of a folder that opening counts on before it
    // compacts a file, and that parts of long work keep (PartRunner); tests
    // give a figure of their own. Null gives the disk's own back.
    using DiskRoom = std::int64_t (*)(const QString& folder);
    static void setDiskRoomForTesting(DiskRoom room);
    // The room on the disk of a folder that this user's programs may still
    // write (-1 when it cannot be told); the figure tests gave, when they
    // gave one. Any thread.
    static std::int64_t diskRoom(const QString& folder);

private:
    void open(StoreConfiguration configuration, const StoreSchema& schema, const Clock& clock);

    QString m_folder;
    std::unique_ptr<SQLite::Database> m_synced;
    std::unique_ptr<SQLite::Database> m_local;
    QString m_syncedPath;
    QString m_localPath;
    // How each file opened, and so every other connection to it.
    StoreFileAccess m_syncedAccess = StoreFileAccess::readWrite;
    StoreFileAccess m_localAccess = StoreFileAccess::readWrite;
    // For a file read as unchanging: what it was when it opened.
    std::optional<storefile::UnchangedSince> m_syncedUnchanged;
    std::optional<storefile::UnchangedSince> m_localUnchanged;
    std::vector<StoreRecoveryNotice> m_notices;
    std::unique_ptr<ModelContext> m_mainContext;
    std::shared_ptr<WriteClaims> m_syncedClaims = std::make_shared<WriteClaims>(0);
    std::shared_ptr<WriteClaims> m_localClaims = std::make_shared<WriteClaims>(0);
    // Folds the write-ahead log back into the files off the saving thread.
    std::unique_ptr<WalCheckpointer> m_checkpointer;
};

// The folder of the application's store: the XDG data folder of the app.
QString defaultStoreFolder();

// The one container of the process, opened on first use from any thread.
ModelContainer& sharedModelContainer();

// What opening the store does now when it takes long (compacting a file):
// the task for the user and how far it is in percent; an empty task when it
// does nothing that takes long.
struct StoreOpeningProgress {
    QString task;
    int percent = -1;
};
StoreOpeningProgress storeOpeningProgress();

// The opening started by openSharedModelContainerAhead() has ended.
bool sharedModelContainerIsOpen();

// Opens the shared container on a thread of its own while the caller (the
// main thread, before or while the application object is built) goes on; its
// main context belongs to the caller's thread, and whoever asks for the
// container meanwhile waits for it. The application's name must be set, as it
// names the folder. The returned thread joins when destroyed.
[[nodiscard]] std::jthread openSharedModelContainerAhead();
