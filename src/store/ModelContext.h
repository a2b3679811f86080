#pragma once

// The unit of work over the store, used on the thread that owns it (the main
// context: the main thread; see OwnConnection for others): records are
// inserted, changed and deleted in memory, and save() writes every pending
// change in one transaction per file. A save that fails rolls back and leaves
// the files and the pending changes as they were, so it can be retried.
//
// Fetches see the pending changes: a pending delete is left out, a pending
// insert or change is matched and sorted in memory by the same rules SQLite
// uses. One row is one object while any code holds it, so a record fetched
// twice is the same object.
//
// didSave() stands in for live queries: list screens refetch when it names
// the record type they show.

#include "store/FetchDescriptor.h"
#include "store/PersistentModel.h"

#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ModelContainer;

namespace SQLite {
class Database;
class Statement;
}

// A fetch or save that failed; the message describes the cause. A save that
// took back changes the store refuses for good (see ModelContext::save())
// and then failed for another reason (busy, locked, I/O) wrote nothing, but
// the records it took back stay taken back: they are named here.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    StoreError(const std::string& what, std::vector<std::shared_ptr<PersistentModel>> records)
        : std::runtime_error(what), m_records(std::move(records)) {}
    // The records whose pending changes the failed save took back.
    const std::vector<std::shared_ptr<PersistentModel>>& records() const { return m_records; }
    bool refused(const PersistentModel& record) const {
        for (const auto& r : m_records) {
            if (r.get() == &record) {
                return true;
            }
        }
        return false;
    }

private:
    std::vector<std::shared_ptr<PersistentModel>> m_records;
};

// A save of a context with its own connection that found the store written
// by another connection since the context was made; nothing was written.
class StoreChangedMeanwhile : public StoreError {
public:
    using StoreError::StoreError;
};

// A save that wrote every pending change but the records named here, whose
// changes the store refuses for good (a constraint, a record pointing at one
// that is gone, a value too large): the save took them back (see save()).
// From saveAllOrNothing() it wrote nothing.
class StoreRefused : public StoreError {
public:
    StoreRefused(const std::string& what, std::vector<std::shared_ptr<PersistentModel>> records)
        : StoreError(what, std::move(records)) {}
};

// How many saves of a main context wait to write its synced file, and since
// when the first of them waits. A context of its own connection that is
// given the claims gives way to them. Claimed from the main context's thread
// only; read from any.
class WriteClaims {
public:
    explicit WriteClaims(int count = 0) : m_count(count) {}
    int fetch_add(int n) {
        if (m_count.load() == 0) {
            m_since.store(std::chrono::steady_clock::now().time_since_epoch().count());
        }
        return m_count.fetch_add(n);
    }
    int fetch_sub(int n) { return m_count.fetch_sub(n); }
    int load(std::memory_order order = std::memory_order_seq_cst) const { return m_count.load(order); }
    // How long the first save still waiting has waited; zero when none waits.
    std::chrono::steady_clock::duration waited() const {
        if (m_count.load() <= 0) {
            return {};
        }
        const auto since = std::chrono::steady_clock::duration(m_since.load());
        return std::chrono::steady_clock::now().time_since_epoch() - since;
    }

    // Parts of long work (PartRunner) that wait for the file's writer lock
    // meanwhile: a chain of parts lets them take it before its next part.
    // Counted from any thread.
    void partWaits(int n) const { m_partsWaiting.fetch_add(n, std::memory_order_relaxed); }
    int partsWaiting() const { return m_partsWaiting.load(std::memory_order_relaxed); }

private:
    std::atomic<int> m_count;
    std::atomic<std::chrono::steady_clock::rep> m_since{0};
    mutable std::atomic<int> m_partsWaiting{0};
};

// Stops a write transaction of a connection of another thread while a save
// of the main context waits for the writer lock (ModelContext.cpp).
class WriteGiveWay;

class ModelContext : public QObject {
    Q_OBJECT
public:
    explicit ModelContext(ModelContainer& container, QObject* parent = nullptr);
    // A context for one piece of work on another thread: it belongs to the
    // thread that makes it and reaches the synced file through a connection
    // of its own (the main context's connections never leave the main
    // thread). Its save fails with StoreChangedMeanwhile when any other
    // connection committed to the file after this context was made, so work
    // decided on rows it read never lands on rows changed since. Throws
    // StoreError (also for a store in memory).
    //
    // Given the main context's `claims` (ModelContainer::syncedWriteClaims),
    // its write transaction gives way to a save of the main context: the
    // transaction stops and rolls back as soon as such a save waits, and the
    // save fails with StoreChangedMeanwhile, so the work is done again after
    // it. The window's saves then never wait for a long write of another
    // thread.
    struct OwnConnection {
        explicit OwnConnection() = default;
    };
    // `syncedFile` is the synced configuration's file; such a context has no
    // container(). With a `grace`, a write transaction gives way only once a
    // save of the main context has waited that long: short work finishes
    // first instead of being done again.
    // `configuration` names the file it reaches (the synced one unless
    // said), given the claims of that file's saves.
    ModelContext(const QString& syncedFile, OwnConnection,
                 std::shared_ptr<const WriteClaims> claims = nullptr,
                 std::chrono::milliseconds grace = std::chrono::milliseconds(0),
                 StoreConfiguration configuration = StoreConfiguration::synced);
    // The same over `connection`, one an earlier context of the same work
    // gave back (releaseConnection): its page cache is warm, and it is not
    // opened again. Null opens one.
    ModelContext(std::unique_ptr<SQLite::Database> connection, const QString& file, OwnConnection,
                 std::shared_ptr<const WriteClaims> claims, std::chrono::milliseconds grace,
                 StoreConfiguration configuration);
    // Gives back the connection of a context of its own connection, with no
    // transaction left open and nothing of this context's watching it; the
    // context reaches no store afterwards.
    std::unique_ptr<SQLite::Database> releaseConnection();
    ~ModelContext() override;

    ModelContainer& container() const { return *m_container; }

    // A context of its own connection: takes the writer lock now, so the
    // reads that follow and the next save are one transaction (no other
    // connection writes in between, and the save is not refused for a
    // commit made since the context was opened). The save commits it;
    // commitWrite() ends it when there was nothing to save, and the context's
    // end takes back a transaction still open. It gives way as saves do.
    void beginWrite();
    void commitWrite();
    // Whether the last failure of this context's work was its giving way to
    // a save of the main context.
    bool gaveWay() const;
    // The connection this context writes through: its own (to the file it
    // was opened on), or the container's synced one. For work that goes by rows inside beginWrite()'s
    // transaction (PartRunner); it gives way as saves do.
    SQLite::Database& connection() { return database(m_ownConfiguration); }
    // The same for either file (a context of its own connection reaches one).
    SQLite::Database& connection(StoreConfiguration configuration) { return database(configuration); }

    // Takes the record and the records related to it into the context. Throws
    // StoreError, and takes in nothing, when one of them points at a deleted
    // record: it could never be written.
    void insert(const std::shared_ptr<PersistentModel>& model);
    // Deletes the record and, through cascading relationships, its children.
    void remove(const std::shared_ptr<PersistentModel>& model);
    // Deletes every record of a type that matches (all of them by default).
    template <class T> void removeAll(const Predicate& predicate = {}) {
        for (const auto& m : fetchModels(entityOf<T>(), FetchOptions{predicate, {}, std::nullopt})) {
            remove(m);
        }
    }

    template <class T> std::vector<std::shared_ptr<T>> fetch(const FetchDescriptor<T>& descriptor = {}) {
        std::vector<std::shared_ptr<T>> out;
        for (auto& m : fetchModels(entityOf<T>(), descriptor)) {
            out.push_back(std::static_pointer_cast<T>(std::move(m)));
        }
        return out;
    }
    // The records whose `field` holds one of `values`, in store order, in one
    // query (as many fetches with an equality predicate would find them).
    template <class T>
    std::vector<std::shared_ptr<T>> fetchWhereIn(const std::string& field,
                                                 const std::vector<StoreValue>& values) {
        std::vector<std::shared_ptr<T>> out;
        for (auto& m : fetchModelsWhereIn(entityOf<T>(), field, values)) {
            out.push_back(std::static_pointer_cast<T>(std::move(m)));
        }
        return out;
    }
    // The values of `field` that two or more records share, pending changes
    // included. Without pending changes of the type it is one grouped query
    // over the stored column: no record is loaded.
    template <class T> std::vector<StoreValue> repeatedValues(const std::string& field) {
        return repeatedValuesOf(entityOf<T>(), field);
    }
    // The values of `fields` of every record that matches, in the fetch's
    // order, without loading records: one query when the type has no pending
    // changes (else read from the records, pending changes included). For
    // lists of thousands that show a few fields each; `offset` skips that
    // many matches first (a long list read a part at a time).
    template <class T>
    std::vector<std::vector<StoreValue>> fetchValues(const FetchDescriptor<T>& descriptor,
                                                     const std::vector<std::string>& fields,
                                                     std::int64_t offset = 0) {
        return fetchValuesOf(entityOf<T>(), descriptor, fields, offset);
    }
    template <class T> std::int64_t fetchCount(const FetchDescriptor<T>& descriptor = {}) {
        return fetchCountOf(entityOf<T>(), descriptor);
    }
    // The record of a stored row (loaded when no object holds it), or null.
    template <class T> std::shared_ptr<T> model(std::int64_t rowId) {
        return std::static_pointer_cast<T>(modelOf(entityOf<T>(), rowId));
    }

    std::vector<std::shared_ptr<PersistentModel>> fetchModels(const EntityDescription& entity,
                                                              const FetchOptions& options);
    std::vector<std::shared_ptr<PersistentModel>> fetchModelsWhereIn(const EntityDescription& entity,
                                                                     const std::string& field,
                                                                     const std::vector<StoreValue>& values);
    std::vector<std::vector<StoreValue>> fetchValuesOf(const EntityDescription& entity,
                                                       const FetchOptions& options,
                                                       const std::vector<std::string>& fields,
                                                       std::int64_t offset = 0);
    std::int64_t fetchCountOf(const EntityDescription& entity, const FetchOptions& options);
    std::vector<StoreValue> repeatedValuesOf(const EntityDescription& entity, const std::string& field);
    std::shared_ptr<PersistentModel> modelOf(const EntityDescription& entity, std::int64_t rowId);

    // Throws StoreError; nothing is kept from a failed save, and its pending
    // changes stay for the next save. A pending change that could never be
    // written (the store refuses it: a constraint, a record pointing at one
    // that is gone, a value too large) does not stay: the save takes it back,
    // with the pending records that point at it, writes the rest and then
    // throws StoreRefused naming them, so one such change never fails every
    // later save. A new record taken back is detached again; a changed one
    // reads its row afresh; a deleted one is live again. A caller that
    // undoes its own work after a failed save undoes none of it when the
    // failure is a StoreRefused that does not name its records: that landed.
    // A save that took back changes and then failed for a reason that may
    // pass (busy, locked, I/O) wrote nothing and throws a StoreError that is
    // not a StoreRefused: it names what it took back all the same, and the
    // rest stays pending.
    void save();
    // As save(), but the first change the store refuses fails the whole
    // save: nothing is written, every other change stays pending, and the
    // refused one goes back all the same (it could never be written), named
    // by the StoreRefused thrown. For work that must land whole or not at
    // all and takes back its own changes on a failure.
    //
    // A `check`, when given, runs inside the save's write transaction on the
    // synced file's connection, before anything is written: it reads what
    // other writers committed up to the save, and throws
    // StoreChangedMeanwhile to fail the save whole (nothing written, every
    // change pending) when that changes what the save would do (a row a
    // deletion's cascade would take along unseen).
    using SaveCheck = std::function<void(SQLite::Database& synced)>;
    void saveAllOrNothing(const SaveCheck& check = {});
    // Why the last save took this record's pending change back; none when
    // it did not.
    std::optional<std::string> refusal(const PersistentModel& record) const;
    // A save that also writes `rows` (stored values in the type's column
    // order) as new rows of `entity`, in the same transaction, right after
    // the pending inserts, without making records of them: as cheap per row
    // as a plain bulk insert, for runs of rows written once and never changed
    // (a stream's frame of cached events). Later fetches see them like any
    // saved row. A failed save writes none of them.
    void saveInserting(const EntityDescription& entity, const std::vector<std::vector<StoreValue>>& rows);

    // The rows one save wrote, by record type: row keys written (inserted or
    // updated) and deleted. Rows that the database's own cascades delete are
    // not listed.
    struct SavedRows {
        std::map<std::string, std::vector<std::int64_t>> written;
        std::map<std::string, std::vector<std::int64_t>> deleted;
    };

    // Takes the pending inserts of these types out of the context, with what
    // remove() takes along of them, and returns every record that stopped
    // being a pending insert so, in insertion order. A stored record is never
    // left queued for deleting: work that deletes by rows decides on those.
    std::vector<std::shared_ptr<PersistentModel>>
    takePendingInserts(const std::vector<const EntityDescription*>& types);
    // Puts records that takePendingInserts took back as pending inserts, with
    // the values they hold (a failed deletion gives back what it took).
    void giveBackInserts(const std::vector<std::shared_ptr<PersistentModel>>& records);

    // Entries of the table that keeps one object per row: held records, and
    // released ones until the next sweep.
    std::size_t registeredCount() const { return m_registered.size(); }
    bool hasChanges() const;
    bool hasChanges(StoreConfiguration configuration) const;
    // Deletes queued since the last save, oldest first. A caller that may have
    // to take back its own deletes notes this count before making them.
    std::size_t pendingDeleteCount() const { return m_deleted.size(); }
    // Takes back the deletes queued after `mark` (children included): the
    // records are live again with the values they held, pending changes too,
    // and sit again in the loaded lists they were taken out of.
    void undoDeletes(std::size_t mark);
    // Drops every pending change: new records are detached again, and every
    // record in memory reads its saved row afresh (relationships included).
    void rollback();
    // Drops the pending changes of these records only: a new one is detached
    // again, a changed one reads its saved row afresh. Other pending changes
    // of the context stay (a caller takes back its own work, not others').
    void discardChanges(const std::vector<std::shared_ptr<PersistentModel>>& records);

    // Brings the records this context holds in line with rows another
    // connection of this process wrote (`saved`) in a transaction it has
    // committed: a held record of a written row reads it afresh; one with
    // unsaved changes takes the written values of the columns it did not
    // change and keeps its own (its save writes only those); a held record
    // of a deleted row ends deleted; held records of
    // the `relinked` types drop their loaded to-many lists. Then didSaveRows
    // and didSave report the rows as a save of this context would. `types`
    // are the record types the rows may name. Costs as many reads as the
    // context holds records of the written rows. Returns the members of the
    // dropped lists, for the caller to let go where freeing many is no stall.
    // With `unheard`, the rows are added to it instead of being reported;
    // announceWrittenElsewhere() reports them later (work written in many
    // parts is heard of in batches, not once a part).
    [[nodiscard]] std::vector<std::shared_ptr<PersistentModel>>
    noteWrittenElsewhere(const SavedRows& saved, const std::vector<const EntityDescription*>& types,
                         const std::vector<const EntityDescription*>& relinked, SavedRows* unheard = nullptr);
    // didSaveRows and didSave for rows noted before; nothing when none.
    void announceWrittenElsewhere(const SavedRows& rows);

signals:
    // After a save that wrote something, right before didSave(): its rows.
    void didSaveRows(const ModelContext::SavedRows& rows);
    // After a save that wrote something: the names of the record types touched.
    void didSave(const QStringList& entityNames);

private:
    friend class PersistentModel;
    void insertJoining(const std::shared_ptr<PersistentModel>& model, std::vector<PersistentModel*>& joined);
    // A record this one would point at (or take along) that is deleted.
    static const PersistentModel* deletedRelated(PersistentModel& model);
    // Takes back the pending change of a record the store refused, and of
    // the pending records that point at a new one taken back.
    void refuse(const std::shared_ptr<PersistentModel>& model, const std::string& reason);
    // Throws StoreRefused when this save took back anything.
    void throwIfRefused() const;
    // The records this save took back that are still held somewhere.
    std::vector<std::shared_ptr<PersistentModel>> refusedRecords() const;
    // After the rows of `keys` (per record type of `types`) went elsewhere:
    // held records of them end deleted (queued deletes of them done); adds
    // them to `rows` and their types to `names`.
    void noteRowsDeleted(const std::vector<const EntityDescription*>& types,
                         const std::vector<std::vector<std::int64_t>>& keys, SavedRows& rows,
                         QStringList& names);
    void recordChanged(PersistentModel& model);
    // A record with unsaved changes takes `stored` (its row as another
    // connection wrote it) for the columns it did not change.
    void takeInWritten(PersistentModel& model, const std::vector<StoreValue>& stored);
    struct NewRows {
        const EntityDescription* entity = nullptr;
        const std::vector<std::vector<StoreValue>>* rows = nullptr;
    };
    // The one save: pending changes, then `extra`'s new rows, in one
    // transaction per store file.
    void saveWith(const NewRows& extra, bool allOrNothing = false, const SaveCheck* check = nullptr);
    bool hasPending(const EntityDescription& entity) const;
    // The stored values of one row, in column order; none when the row is
    // gone. Lets SQLite::Exception through: callers say what they were doing.
    std::optional<std::vector<StoreValue>> storedRow(const EntityDescription& entity, std::int64_t rowId);
    // A changed record (no longer listed as changed) reads its row again;
    // throws SQLite::Exception when the row cannot be read.
    void takeBackChange(PersistentModel& m);
    std::shared_ptr<PersistentModel> materialise(const EntityDescription& entity, std::int64_t rowId,
                                                 std::vector<StoreValue>&& values);
    // Drops the entries of released records once the table has grown past m_sweepAt.
    void sweepReleased();
    SQLite::Statement& cachedStatement(const EntityDescription& entity, int kind);
    // An update of the `columns` marked (in column order) of one row.
    SQLite::Statement& partialUpdate(const EntityDescription& entity, std::vector<bool> columns);
    void assertMainThread() const;
    SQLite::Database& database(StoreConfiguration configuration);

    struct Key {
        const EntityDescription* entity;
        std::int64_t rowId;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return std::hash<const void*>()(k.entity) ^ std::hash<std::int64_t>()(k.rowId);
        }
    };

    ModelContainer* m_container;
    // Watches m_own (declared first: it outlives the connection).
    std::unique_ptr<WriteGiveWay> m_giveWay;
    // A context of another thread: its own connection to the synced file,
    // and that file's data version when it was opened.
    std::unique_ptr<SQLite::Database> m_own;
    std::int64_t m_ownDataVersion = 0;
    StoreConfiguration m_ownConfiguration = StoreConfiguration::synced;
    bool m_writing = false; // beginWrite()'s transaction is open
    // Loaded rows, while some code holds their object.
    std::unordered_map<Key, std::weak_ptr<PersistentModel>, KeyHash> m_registered;
    std::size_t m_sweepAt = 4096; // drop entries of released records past this size (loads and saves)
    // Pending work holds its records.
    std::vector<std::shared_ptr<PersistentModel>> m_inserted;
    std::unordered_map<PersistentModel*, std::shared_ptr<PersistentModel>> m_changed;
    std::vector<std::shared_ptr<PersistentModel>> m_deleted;
    // What the last save took back, and why.
    struct Refused {
        const PersistentModel* key = nullptr;
        std::weak_ptr<PersistentModel> record;
        std::string reason;
    };
    std::vector<Refused> m_refused; // in the order they were taken back
    const Refused* refusedEntry(const PersistentModel& record) const;
    std::unordered_map<const EntityDescription*, std::unique_ptr<SQLite::Statement>> m_statements[3];
    using PartialKey = std::pair<const EntityDescription*, std::vector<bool>>;
    std::map<PartialKey, std::unique_ptr<SQLite::Statement>> m_partialUpdates;
};

// Saves `context` for work on `records` (a range of shared pointers to
// records): as save(), but a StoreRefused that names none of them is not
// this work's failure and is not thrown: the save wrote them and took back
// only others' changes (and logged why). Any other failure is thrown as it
// came, a StoreRefused naming one of them too.
template <class Records> void saveFor(ModelContext& context, const Records& records) {
    try {
        context.save();
    } catch (const StoreRefused& e) {
        for (const auto& record : records) {
            if (record && e.refused(*record)) {
                throw;
            }
        }
    }
}
