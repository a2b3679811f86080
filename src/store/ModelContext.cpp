/*
 * Holds the records of the store as live objects and writes their changes back to SQLite. Fetches
 * turn rows into objects through a table of weak references keyed by type and row id, so a row
 * somebody still holds comes back as the same object. Inserts, changes and deletes wait in three
 * collections, which the fetches take into account, until saveWith() writes them in a transaction
 * per file. A context works either through its container's connections or through one of its own;
 * there beginWrite() can take the writer lock before the reads, and the write gives way to waiting
 * saves of the main context.
 */
#include "store/ModelContext.h"

#include "core/AppLogger.h"
#include "store/ModelContainer.h"
#include "store/StoreFileAccess.h"
#include "store/StoreFileIdentity.h"

#include <QCoreApplication>
#include <QThread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace {

// The values index m_statements in cachedStatement(), which treats a kind other than the first two
// as a delete.
enum StatementKind { insertKind = 0, updateKind = 1, deleteKind = 2 };

// Lets a name that is also an SQL keyword stand as an identifier. It only adds the quotes and
// escapes nothing, so names must not contain a double quote.
std::string quoted(const std::string& identifier) {
    return "\"" + identifier + "\"";
}

// Equality with null takes the IS form, which has no placeholder, because = and <> are never true
// in SQL once NULL is on either side.
const char* sqlOperator(Predicate::Op op, bool null) {
    switch (op) {
    case Predicate::Op::equal:
        return null ? " IS NULL" : " = ?";
    case Predicate::Op::notEqual:
        return null ? " IS NOT NULL" : " <> ?";
    case Predicate::Op::less:
        return " < ?";
    case Predicate::Op::lessOrEqual:
        return " <= ?";
    case Predicate::Op::greater:
        return " > ?";
    case Predicate::Op::greaterOrEqual:
        return " >= ?";
    }
    return " = ?";
}

// Binds by the type the variant holds at run time. Indexes count from 1, as SQLite's do.
void bindValue(SQLite::Statement& statement, int index, const StoreValue& value) {
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                // Binding without a value sets NULL. A reused statement needs this said outright,
                // since resetting it keeps the values bound the time before.
                statement.bind(index);
            } else if constexpr (std::is_same_v<V, std::string>) {
                // The text is not copied: SQLite reads it out of the StoreValue while the
                // statement runs, so the value must stay alive and unchanged until the statement
                // is done or reset.
                statement.bindNoCopy(index, v);
            } else {
                statement.bind(index, v);
            }
        },
        value);
}

// The type follows what the row really holds, not what the column declares. A blob takes the
// default case and comes back as a string, like text.
StoreValue columnValue(SQLite::Statement& statement, int index) {
    SQLite::Column column = statement.getColumn(index);
    switch (column.getType()) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(column.getInt64());
    case SQLITE_FLOAT:
        return column.getDouble();
    case SQLITE_NULL:
        return {};
    default:
        return column.getString();
    }
}

// SQL cannot compare NULL with =; the in-memory test follows SQL's answers.
bool matches(const Predicate& predicate, const EntityDescription& entity,
             const std::vector<StoreValue>& values) {
    // The terms are joined with AND, so the first that fails settles the answer and a predicate
    // without terms matches. checkFields() must have run before: columnIndex() is negative for an
    // unknown field and would index outside the values.
    for (const auto& term : predicate.terms()) {
        const StoreValue& v = values[static_cast<std::size_t>(entity.columnIndex(term.field))];
        const bool termNull = storevalue::isNull(term.value);
        if (termNull) {
            const bool isNull = storevalue::isNull(v);
            if (term.op == Predicate::Op::equal && !isNull) {
                return false;
            }
            if (term.op == Predicate::Op::notEqual && isNull) {
                return false;
            }
            // An ordering against null is never true in SQL, so it matches no record here either.
            if (term.op != Predicate::Op::equal && term.op != Predicate::Op::notEqual) {
                return false;
            }
            continue;
        }
        // A null in the record fails every comparison with a value, notEqual too: a field that is
        // null does not match "<> 5", just as the row would not in SQL.
        if (storevalue::isNull(v)) {
            return false;
        }
        const auto c = storevalue::compare(v, term.value);
        bool ok = false;
        switch (term.op) {
        case Predicate::Op::equal:
            ok = c == 0;
            break;
        case Predicate::Op::notEqual:
            ok = c != 0;
            break;
        case Predicate::Op::less:
            ok = c < 0;
            break;
        case Predicate::Op::lessOrEqual:
            ok = c <= 0;
            break;
        case Predicate::Op::greater:
            ok = c > 0;
            break;
        case Predicate::Op::greaterOrEqual:
            ok = c >= 0;
            break;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Field names become part of the SQL text and serve as indexes into the stored values, so an
// unknown one is refused here before it reaches either.
void checkFields(const EntityDescription& entity, const FetchOptions& options) {
    auto check = [&](const std::string& field) {
        if (entity.columnIndex(field) < 0) {
            throw StoreError(entity.name + " has no stored field \"" + field + "\"");
        }
    };
    for (const auto& term : options.predicate.terms()) {
        check(term.field);
    }
    for (const auto& sort : options.sortBy) {
        check(sort.field);
    }
}

// Gives an empty string without terms, so the result can be appended as it is. With a equal to 3
// and b equal to null it gives: WHERE "a" = ? AND "b" IS NULL.
std::string whereClause(const EntityDescription& entity, const Predicate& predicate) {
    (void)entity;
    std::string sql;
    for (const auto& term : predicate.terms()) {
        sql += sql.empty() ? " WHERE " : " AND ";
        sql += quoted(term.field) + sqlOperator(term.op, storevalue::isNull(term.value));
    }
    return sql;
}

// Walks the terms in the order whereClause() wrote them and returns the next free index, where the
// callers put the limit. With a equal to 3 and b equal to null, 3 goes to index 1 and the result
// is 2.
int bindWhere(SQLite::Statement& statement, const Predicate& predicate) {
    int index = 1;
    for (const auto& term : predicate.terms()) {
        if (!storevalue::isNull(term.value)) {
            bindValue(statement, index++, term.value);
        }
    }
    return index;
}

// The row id comes first, so the entity's column i is result column i + 1; the loops that read
// whole rows start at 1 for that reason.
std::string selectList(const EntityDescription& entity) {
    std::string sql = "\"pk\"";
    for (const auto& c : entity.columns) {
        sql += ", " + quoted(c);
    }
    return sql;
}

// A failure the same statement meets however often it runs again: the row
// breaks a constraint (a foreign key to a row that is gone, say) or is larger
// than the store takes. A busy, locked or full store may pass later.
bool neverWritable(const std::exception& e) {
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e);
    if (!sqlite) {
        return false;
    }
    // The low byte of an extended code is its primary code: a foreign key failure, 787, gives 19,
    // which is SQLITE_CONSTRAINT.
    const int code = sqlite->getErrorCode() & 0xff;
    return code == SQLITE_CONSTRAINT || code == SQLITE_TOOBIG || code == SQLITE_MISMATCH;
}

} // namespace

// A connection of another thread that gives way to saves of the main
// context: while it is in a write transaction and such a save waits for the
// writer lock, SQLite's progress handler stops the running statement
// (SQLITE_INTERRUPT), and the caller rolls back and lets the save in. Must
// outlive the connection it watches.
class WriteGiveWay {
public:
    // With a grace of zero the writer gives way as soon as a save is counted as waiting, however
    // short its wait.
    explicit WriteGiveWay(std::shared_ptr<const WriteClaims> claims,
                          std::chrono::milliseconds grace = std::chrono::milliseconds(0))
        : m_claims(std::move(claims)), m_grace(grace) {}
    WriteGiveWay(const WriteGiveWay&) = delete;
    WriteGiveWay& operator=(const WriteGiveWay&) = delete;

    // SQLite keeps the bare pointer to this object and holds one progress handler per connection.
    // The object must therefore stay where it is, which is why it cannot be copied, until
    // releaseConnection() clears the handler or the connection closes.
    void watch(SQLite::Database& database) {
        m_handle = database.getHandle();
        // Often enough that a waiting save is let in within a few
        // statements' time, cheap enough not to slow the writing.
        sqlite3_progress_handler(m_handle, 64, &WriteGiveWay::handler, this);
    }
    const std::shared_ptr<const WriteClaims>& claims() const { return m_claims; }
    // Whether the last statement stopped for a waiting save.
    bool gaveWay() const { return m_gaveWay; }
    // The mark outlives the failed statement so that the caller can still ask for the reason; it
    // is cleared only as the next write begins.
    void reset() { m_gaveWay = false; }
    // Right after the write transaction began: whether a save that has
    // waited its grace already (for whoever held the lock before) goes
    // first, in which case the transaction is to be rolled back.
    bool givesWayAtStart() {
        if (!m_claims || !mustGiveWay()) {
            return false;
        }
        // No statement was interrupted in this case, so the mark is set by hand; gaveWay() then
        // answers alike for both ways of giving way.
        m_gaveWay = true;
        return true;
    }

private:
    static int handler(void* data) {
        // SQLite calls this from within a running statement, on the thread that runs it.
        // Autocommit is off, and its value zero, between BEGIN and the end of the transaction; a
        // nonzero return ends the statement with SQLITE_INTERRUPT.
        auto* self = static_cast<WriteGiveWay*>(data);
        // Only a write transaction holds the file's one writer lock; reads
        // never keep a save waiting.
        if (self->mustGiveWay() && !sqlite3_get_autocommit(self->m_handle)) {
            self->m_gaveWay = true;
            return 1;
        }
        return 0;
    }

    // Whether a save has waited past the grace.
    bool mustGiveWay() const {
        // The count is only a signal, and SQLite's own lock decides who writes, so a relaxed load
        // is enough. With a grace of 200 ms, a save that has waited 150 ms lets the writer go on,
        // and at 200 ms it stops it.
        return m_claims->load(std::memory_order_relaxed) > 0 &&
               (m_grace.count() == 0 || m_claims->waited() >= m_grace);
    }

    // Shared with whoever counts the claims, so the counter stays valid for as long as the handler
    // may read it.
    std::shared_ptr<const WriteClaims> m_claims;
    std::chrono::milliseconds m_grace;
    // Not owned; null until watch() has run.
    sqlite3* m_handle = nullptr;
    bool m_gaveWay = false;
};

// m_own stays null in a context of a container. The other methods test just that to tell the two
// kinds of context apart.
ModelContext::ModelContext(ModelContainer& container, QObject* parent)
    : QObject(parent), m_container(&container) {}

namespace {

// Counts a save of the main context while it waits for the writer lock.
class WriteClaim {
public:
    // A null counter counts nothing, so saveWith() can create a claim in either kind of context
    // without a branch of its own.
    explicit WriteClaim(WriteClaims* claims) : m_claims(claims) {
        if (m_claims) {
            m_claims->fetch_add(1);
        }
    }
    // Runs as well when taking the lock throws, so a failed save leaves no claim behind that would
    // keep other writers giving way.
    ~WriteClaim() {
        if (m_claims) {
            m_claims->fetch_sub(1);
        }
    }
    WriteClaim(const WriteClaim&) = delete;
    WriteClaim& operator=(const WriteClaim&) = delete;

private:
    WriteClaims* m_claims;
};

} // namespace

// Passes on a null connection, which makes the constructor below open one itself.
ModelContext::ModelContext(const QString& file, OwnConnection, std::shared_ptr<const WriteClaims> claims,
                           std::chrono::milliseconds grace, StoreConfiguration configuration)
    : ModelContext(nullptr, file, OwnConnection{}, std::move(claims), grace, configuration) {}

ModelContext::ModelContext(std::unique_ptr<SQLite::Database> connection, const QString& file, OwnConnection,
                           std::shared_ptr<const WriteClaims> claims, std::chrono::milliseconds grace,
                           StoreConfiguration configuration)
    : m_container(nullptr), m_ownConfiguration(configuration) {
    // A database in memory belongs to the connection that opened it; a second one under the same
    // name would find an empty store of its own.
    if (file == QLatin1String(":memory:")) {
        throw StoreError("A store in memory has no second connection");
    }
    try {
        if (connection) {
            m_own = std::move(connection);
            storefile::expectSameStore(*m_own, file.toStdString());
        } else {
            m_own = storefile::openConnection(file.toStdString(), storefile::Use::write);
            // A lock held elsewhere is waited for up to 5000 ms before a statement fails as busy.
            // Foreign keys are off by default in SQLite and are set per connection, so each new
            // one must ask for them.
            m_own->setBusyTimeout(5000);
            m_own->exec("PRAGMA foreign_keys = ON");
            // A negative size is in KiB rather than pages: 16384 KiB make a page cache of 16 MiB.
            m_own->exec("PRAGMA cache_size = -16384");
            m_own->exec("PRAGMA synchronous = NORMAL");
        }
        // data_version changes when another connection commits to the file and not through commits
        // of this one. The value read here is the mark that saveWith() compares with before it
        // writes.
        SQLite::Statement dataVersion(*m_own, "PRAGMA data_version");
        storefile::firstStep(dataVersion);
        m_ownDataVersion = dataVersion.getColumn(0).getInt64();
        // Without claims there is no save to give way to, and no progress handler is installed.
        if (claims) {
            m_giveWay = std::make_unique<WriteGiveWay>(std::move(claims), grace);
            m_giveWay->watch(*m_own);
        }
    } catch (const SQLite::Exception& e) {
        throw StoreError(storefile::whyNotOpened(file.toStdString(),
                                                 std::string("Opening the store failed: ") + e.what()));
    }
}

// Every access to a connection for rows goes through here, so a file read as unchanging is checked
// before each use. A context of its own connection knows one file; a record type of the other
// configuration is refused instead of being looked up in the wrong one.
SQLite::Database& ModelContext::database(StoreConfiguration configuration) {
    if (!m_own) {
        m_container->expectUnchanged(configuration);
        return m_container->database(configuration);
    }
    if (configuration != m_ownConfiguration) {
        throw StoreError(std::string("This context reaches the ") + configurationName(m_ownConfiguration) +
                         " store only");
    }
    return *m_own;
}

// Takes the writer lock before the caller reads, so nothing can be committed between its reads and
// its save. The next save that has something to write carries on in this transaction and commits
// it; when there is nothing to save, commitWrite() ends it. A second call while it is open does
// nothing.
void ModelContext::beginWrite() {
    assertMainThread();
    if (!m_own) {
        throw StoreError("Only a context of its own connection holds the writer lock");
    }
    if (m_writing) {
        return;
    }
    if (m_giveWay) {
        m_giveWay->reset();
    }
    // Files SQLite opened for reading only (another user's, or not
    // writable): said as the start said it, not in SQLite's words, and
    // before anything is tried.
    const auto notWritable = [this] {
        return StoreError(storefile::notWritableText(configurationName(m_ownConfiguration),
                                                     sqlite3_db_filename(m_own->getHandle(), "main")));
    };
    // Asked before BEGIN, so that the user gets the text about the file and no lock is tried for.
    if (sqlite3_db_readonly(m_own->getHandle(), "main") == 1) {
        throw notWritable();
    }
    try {
        // IMMEDIATE takes the writer lock now. A plain BEGIN would take it at the first write,
        // when another connection may already have committed past what was read here.
        m_own->exec("BEGIN IMMEDIATE");
    } catch (const SQLite::Exception& e) {
        if ((e.getErrorCode() & 0xff) == SQLITE_READONLY) {
            throw notWritable();
        }
        throw StoreError(std::string("Opening a write failed: ") + e.what());
    }
    m_writing = true;
    if (m_giveWay && m_giveWay->givesWayAtStart()) {
        // Cleared before the rollback, so that neither the destructor nor releaseConnection()
        // tries to roll back a second time. A rollback that fails is passed over, as the caller is
        // told to start again either way.
        m_writing = false;
        try {
            m_own->exec("ROLLBACK");
        } catch (const SQLite::Exception&) {
        }
        throw StoreChangedMeanwhile("Saving failed: gave way to a save of the main context");
    }
}

// Ends the transaction of beginWrite() when no save has done so. After a save that committed,
// m_writing is already false and this does nothing, so callers may call it in either case.
void ModelContext::commitWrite() {
    if (!m_writing) {
        return;
    }
    // Cleared first: whether COMMIT succeeds or fails and is rolled back, this context no longer
    // counts a write as open.
    m_writing = false;
    try {
        m_own->exec("COMMIT");
    } catch (const SQLite::Exception& e) {
        try {
            m_own->exec("ROLLBACK");
        } catch (const SQLite::Exception&) {
        }
        throw StoreError(std::string("Saving failed: ") + e.what());
    }
}

// Tells a write stopped for a waiting save from other failures; false for a context made without
// claims.
bool ModelContext::gaveWay() const {
    return m_giveWay && m_giveWay->gaveWay();
}

// Hands the connection on, for instance to a later context that takes it over. An open write is
// rolled back first. Afterwards m_own is null and there is no container to fall back on, so
// nothing but destroying the context is left to do with it.
std::unique_ptr<SQLite::Database> ModelContext::releaseConnection() {
    if (!m_own) {
        return nullptr;
    }
    if (m_writing) {
        m_writing = false;
        try {
            m_own->exec("ROLLBACK");
        } catch (const SQLite::Exception&) {
            // A write that gave way was interrupted, which took its
            // transaction back already: the connection is as good as new.
            if (sqlite3_get_autocommit(m_own->getHandle()) == 0) {
                return nullptr; // in a state nobody should take over: it closes with this context
            }
        }
    }
    // Prepared statements of this context go now, on this thread.
    for (auto& statements : m_statements) {
        // Statements belong to the connection they were prepared on and must be finalized before
        // another owner, perhaps on another thread, uses or closes it.
        statements.clear();
    }
    m_partialUpdates.clear();
    // The handler's data points at this context's m_giveWay, which goes with the context while the
    // connection lives on.
    sqlite3_progress_handler(m_own->getHandle(), 0, nullptr, nullptr);
    return std::move(m_own);
}

ModelContext::~ModelContext() {
    if (m_writing) {
        try {
            m_own->exec("ROLLBACK");
        } catch (const SQLite::Exception&) {
            // Closing the connection takes it back all the same.
        }
    }
    // Records can outlive the context in other hands. Their back pointers are cleared, so that
    // none of them refers to a context that is gone. The first two collections own their records;
    // the registered ones are reached only if somebody still holds them.
    for (auto& [ptr, model] : m_changed) {
        (void)ptr;
        model->m_context = nullptr;
    }
    for (auto& m : m_inserted) {
        m->m_context = nullptr;
    }
    for (auto& [key, weak] : m_registered) {
        (void)key;
        if (auto m = weak.lock()) {
            m->m_context = nullptr;
        }
    }
}

// The thread meant is the one this QObject belongs to, which need not be the application's main
// thread for a context with its own connection. Without an application object the check passes,
// and in builds without Qt's assertions it vanishes.
void ModelContext::assertMainThread() const {
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == thread());
}

// Takes in the record together with whatever it reaches through relatedForInsert(). `joined` notes
// each one as it enters, so a refusal deep in that graph can be undone for precisely these and for
// none that were here before.
void ModelContext::insert(const std::shared_ptr<PersistentModel>& model) {
    assertMainThread();
    std::vector<PersistentModel*> joined;
    try {
        insertJoining(model, joined);
    } catch (...) {
        // All or nothing: the records this insert took in leave again.
        for (PersistentModel* m : joined) {
            if (m->m_pendingInsert) {
                m->m_pendingInsert = false;
                // The newest records sit at the back, so the search starts there. base() of a
                // reverse iterator points one past the element: for B in A, B, C it points at C,
                // and std::prev gives B.
                m_inserted.erase(std::prev(std::find_if(m_inserted.rbegin(), m_inserted.rend(),
                                                        [m](const auto& held) { return held.get() == m; })
                                               .base()));
            }
            m->m_context = nullptr;
        }
        throw;
    }
}

// Walks the related records depth first. Null and records already in this context end the walk;
// one that belongs to another context makes the whole insert fail.
void ModelContext::insertJoining(const std::shared_ptr<PersistentModel>& model, std::vector<PersistentModel*>& joined) {
    if (!model || model->m_context == this) {
        return;
    }
    if (model->m_context) {
        throw StoreError(model->entity().name + " record belongs to another context");
    }
    // A record pointing at a deleted one could never be written: kept
    // pending, it would fail every later save of the context.
    if (const PersistentModel* gone = deletedRelated(*model)) {
        throw StoreError("The " + model->entity().name + " record points at a deleted " + gone->entity().name +
                         " record");
    }
    // Set before the walk goes on: when owner and child name each other, the second visit finds
    // the context set and returns instead of recursing without end.
    model->m_context = this;
    joined.push_back(model.get());
    // Row id 0 means not stored yet. A record that already has a row only gets its back pointer
    // and is not queued, since inserting it would write the row twice.
    if (model->m_rowId == 0) {
        m_inserted.push_back(model);
        model->m_pendingInsert = true;
    }
    for (const auto& related : model->relatedForInsert()) {
        insertJoining(related, joined);
    }
}

// Looks one step far only; insertJoining() asks again for each record it reaches, and saveWith()
// for each pending one.
const PersistentModel* ModelContext::deletedRelated(PersistentModel& model) {
    for (const auto& related : model.relatedForInsert()) {
        if (related && related->m_deleted) {
            return related.get();
        }
    }
    return nullptr;
}

// Queues a stored record for deletion at the next save; one never written just leaves the pending
// list and the context. Repeating the call, or passing a record of another context, does nothing.
// The recursion queues children ahead of their owner.
void ModelContext::remove(const std::shared_ptr<PersistentModel>& model) {
    assertMainThread();
    if (!model || model->m_deleted || model->m_context != this) {
        return;
    }
    // Children first, while the relationship still reaches them.
    for (const auto& child : model->cascadeTargets()) {
        remove(child);
    }
    model->willBeDeleted();
    model->m_deleted = true;
    // Only the queue entry goes. The record's own m_changed flag stays as it was, and
    // undoDeletes() and refuse() use it to queue the edit again.
    m_changed.erase(model.get());
    if (model->m_rowId == 0) {
        if (model->m_pendingInsert) {
            model->m_pendingInsert = false;
            // From the back: work that takes back its own inserts (a merge
            // that failed or gave way) removes them newest first, and a
            // search from the front would make that quadratic.
            m_inserted.erase(std::prev(std::find(m_inserted.rbegin(), m_inserted.rend(), model).base()));
        }
        model->m_context = nullptr;
    } else {
        m_deleted.push_back(model);
    }
}

// `mark` is the length of m_deleted noted before the deletes that are to be undone: with mark 2
// and five queued, the entries at 2, 3 and 4 come back and the first two stay deleted. Only
// deletes not saved yet can be undone.
void ModelContext::undoDeletes(std::size_t mark) {
    assertMainThread();
    if (mark >= m_deleted.size()) {
        return;
    }
    // In deletion order: children come back before their owner, so each goes
    // back into its owner's list in the order it was in.
    for (auto it = m_deleted.begin() + static_cast<std::ptrdiff_t>(mark); it != m_deleted.end(); ++it) {
        const auto& model = *it;
        model->m_deleted = false;
        if (model->m_changed) {
            m_changed.emplace(model.get(), model);
        }
        model->didUndoDelete();
    }
    m_deleted.erase(m_deleted.begin() + static_cast<std::ptrdiff_t>(mark), m_deleted.end());
}

// A record without a row needs no entry, as its insert writes its current values whole. The entry
// holds a strong reference, so an edited record lives until it is saved even when everybody else
// lets go of it.
void ModelContext::recordChanged(PersistentModel& model) {
    if (model.m_rowId == 0) {
        return;
    }
    model.m_changed = true;
    m_changed.emplace(&model, model.shared_from_this());
}

bool ModelContext::hasChanges() const {
    return !m_inserted.empty() || !m_changed.empty() || !m_deleted.empty();
}

bool ModelContext::hasChanges(StoreConfiguration configuration) const {
    const auto in = [&](const PersistentModel& m) { return m.entity().configuration == configuration; };
    return std::any_of(m_inserted.begin(), m_inserted.end(), [&](const auto& m) { return in(*m); }) ||
           std::any_of(m_changed.begin(), m_changed.end(), [&](const auto& entry) { return in(*entry.second); }) ||
           std::any_of(m_deleted.begin(), m_deleted.end(), [&](const auto& m) { return in(*m); });
}

// Decides whether SQL alone can answer a fetch. Types are compared by address here and in the keys
// of m_registered, so there must be exactly one EntityDescription object per record type.
bool ModelContext::hasPending(const EntityDescription& entity) const {
    for (const auto& m : m_inserted) {
        if (&m->entity() == &entity) {
            return true;
        }
    }
    for (const auto& [p, m] : m_changed) {
        (void)p;
        if (&m->entity() == &entity) {
            return true;
        }
    }
    for (const auto& m : m_deleted) {
        if (&m->entity() == &entity) {
            return true;
        }
    }
    return false;
}

// An entry whose record is released still pins the record's memory (it was
// made together with its count block), so the table is swept as it grows,
// by saves as much as by loads.
void ModelContext::sweepReleased() {
    // Doubling the threshold keeps the cost of sweeping small per record. When 3000 entries
    // survive, the next sweep waits for more than 6000; when 1000 survive, for more than 4096.
    if (m_registered.size() > m_sweepAt) {
        std::erase_if(m_registered, [](const auto& entry) { return entry.second.expired(); });
        m_sweepAt = std::max<std::size_t>(4096, m_registered.size() * 2);
    }
}

// Reads one row as the connection sees it now, in the order of the entity's columns, past any held
// record. Nullopt means the row is gone. SQLite's exceptions pass through, so that each caller can
// word them.
std::optional<std::vector<StoreValue>> ModelContext::storedRow(const EntityDescription& entity, std::int64_t rowId) {
    SQLite::Statement statement(database(entity.configuration),
                                "SELECT " + selectList(entity) + " FROM " + quoted(entity.name) + " WHERE \"pk\" = ?");
    statement.bind(1, rowId);
    if (!storefile::firstStep(statement)) {
        return std::nullopt;
    }
    std::vector<StoreValue> values;
    values.reserve(entity.columns.size());
    for (int i = 1; i <= static_cast<int>(entity.columns.size()); ++i) {
        values.push_back(columnValue(statement, i));
    }
    return values;
}

// Keeps to one object per row. When somebody still holds the record, the values just read are
// dropped and its own stay, so unsaved edits are not overwritten by a fetch.
std::shared_ptr<PersistentModel> ModelContext::materialise(const EntityDescription& entity,
                                                           std::int64_t rowId,
                                                           std::vector<StoreValue>&& values) {
    // Must come before the slot is taken: a new slot is still an expired weak reference, and the
    // sweep would erase it from under `slot`.
    sweepReleased();
    auto& slot = m_registered[Key{&entity, rowId}];
    if (auto existing = slot.lock()) {
        return existing;
    }
    auto model = entity.materialise();
    model->m_context = this;
    model->m_rowId = rowId;
    model->loadStoredValues(values);
    slot = model;
    return model;
}

// Lets SQL find the rows first. If records of the type are pending, the result is then corrected
// in memory, filtered, sorted and cut again by the same rules, so callers see unsaved changes as
// though they were stored.
std::vector<std::shared_ptr<PersistentModel>> ModelContext::fetchModels(const EntityDescription& entity,
                                                                        const FetchOptions& options) {
    assertMainThread();
    checkFields(entity, options);
    const bool pending = hasPending(entity);
    std::string sql = "SELECT " + selectList(entity) + " FROM " + quoted(entity.name) +
                      whereClause(entity, options.predicate) + " ORDER BY ";
    for (const auto& sort : options.sortBy) {
        sql += quoted(sort.field) + (sort.ascending ? " ASC, " : " DESC, ");
    }
    // The row id as the last key makes the order complete: rows equal in all sort fields keep one
    // order, which paging by limit and offset relies on.
    sql += "\"pk\" ASC";
    // With pending records the limit has to wait for the merge. Ten rows cut off by SQL could
    // shrink to nine when an edited one no longer matches, though an eleventh row would have
    // filled the gap.
    const bool sqlLimit = options.fetchLimit && !pending;
    if (sqlLimit) {
        sql += " LIMIT ?";
    }

    std::vector<std::shared_ptr<PersistentModel>> out;
    try {
        SQLite::Statement statement(database(entity.configuration), sql);
        const int next = bindWhere(statement, options.predicate);
        if (sqlLimit) {
            statement.bind(next, static_cast<std::int64_t>(std::max<std::int64_t>(0, *options.fetchLimit)));
        }
        const int width = static_cast<int>(entity.columns.size());
        for (bool more = storefile::firstStep(statement); more; more = statement.executeStep()) {
            const std::int64_t rowId = statement.getColumn(0).getInt64();
            // Looked up before the columns are read, so a row whose record is held costs no
            // copying of its values.
            auto found = m_registered.find(Key{&entity, rowId});
            std::shared_ptr<PersistentModel> model;
            if (found != m_registered.end()) {
                model = found->second.lock();
            }
            if (!model) {
                std::vector<StoreValue> values;
                values.reserve(static_cast<std::size_t>(width));
                for (int i = 1; i <= width; ++i) {
                    values.push_back(columnValue(statement, i));
                }
                model = materialise(entity, rowId, std::move(values));
            }
            // The row of a record queued for deletion is still in the file and is found by SQL;
            // for this context it is gone already.
            if (!model->m_deleted) {
                out.push_back(std::move(model));
            }
        }
    } catch (const SQLite::Exception& e) {
        throw StoreError("Fetching " + entity.name + " failed: " + e.what());
    }
    if (!pending) {
        return out;
    }

    // Merge what is not saved yet, judged by the records' current values.
    std::unordered_set<PersistentModel*> present;
    std::vector<std::shared_ptr<PersistentModel>> merged;
    // SQL judged the stored values, these loops judge the current ones. With a predicate "state
    // equals 1", a record edited from 1 to 2 is dropped here, and one edited from 2 to 1, which
    // SQL did not return, is added by the next loop. New records come last, in insertion order.
    for (auto& m : out) {
        if (m->m_changed && !matches(options.predicate, entity, m->storedValues())) {
            continue;
        }
        present.insert(m.get());
        merged.push_back(std::move(m));
    }
    for (const auto& [p, m] : m_changed) {
        if (&m->entity() == &entity && !present.count(p) &&
            matches(options.predicate, entity, m->storedValues())) {
            present.insert(p);
            merged.push_back(m);
        }
    }
    for (const auto& m : m_inserted) {
        if (&m->entity() == &entity && matches(options.predicate, entity, m->storedValues())) {
            merged.push_back(m);
        }
    }
    std::vector<int> sortColumns;
    for (const auto& s : options.sortBy) {
        sortColumns.push_back(entity.columnIndex(s.field));
    }
    // The values are taken once per record, since the comparison runs many times and
    // storedValues() would build them anew each time.
    std::vector<std::pair<std::vector<StoreValue>, std::shared_ptr<PersistentModel>>> keyed;
    keyed.reserve(merged.size());
    for (auto& m : merged) {
        auto values = m->storedValues();
        keyed.emplace_back(std::move(values), std::move(m));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        for (std::size_t i = 0; i < sortColumns.size(); ++i) {
            const auto idx = static_cast<std::size_t>(sortColumns[i]);
            const auto c = storevalue::compare(a.first[idx], b.first[idx]);
            if (c != 0) {
                return options.sortBy[i].ascending ? c < 0 : c > 0;
            }
        }
        // Unsaved records will get the highest row ids, in insertion order.
        const std::int64_t ra = a.second->m_rowId;
        const std::int64_t rb = b.second->m_rowId;
        // True only when a is stored and b is not. Two unsaved records count as equal, and the
        // stable sort leaves them in insertion order: ids 0, 7, 0 become 7, 0, 0.
        if (ra == 0 || rb == 0) {
            return ra != 0 && rb == 0;
        }
        return ra < rb;
    });
    out.clear();
    for (auto& [values, m] : keyed) {
        (void)values;
        // A limit of zero or below stops at once and gives an empty list, the same as the SQL
        // branch, which raises a negative limit to 0.
        if (options.fetchLimit && static_cast<std::int64_t>(out.size()) >= *options.fetchLimit) {
            break;
        }
        out.push_back(std::move(m));
    }
    return out;
}

// Finds the records whose field has one of the values, in row id order with unsaved ones last. A
// record comes once even if its value is listed twice.
std::vector<std::shared_ptr<PersistentModel>>
ModelContext::fetchModelsWhereIn(const EntityDescription& entity, const std::string& field,
                                 const std::vector<StoreValue>& values) {
    assertMainThread();
    if (entity.columnIndex(field) < 0) {
        throw StoreError(entity.name + " has no stored field \"" + field + "\"");
    }
    std::vector<std::shared_ptr<PersistentModel>> out;
    if (values.empty()) {
        return out;
    }
    // One fetch per value, so the merging of unsaved records need not be repeated here. `seen`
    // drops the repeats a value listed twice would bring, and the sort below restores the order
    // across the separate fetches.
    if (hasPending(entity)) {
        // Unsaved records are matched in memory by the single fetch.
        std::unordered_set<PersistentModel*> seen;
        for (const StoreValue& v : values) {
            for (auto& m : fetchModels(entity, FetchOptions{Predicate::equal(field, v), {}, std::nullopt})) {
                if (seen.insert(m.get()).second) {
                    out.push_back(std::move(m));
                }
            }
        }
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return a->m_rowId != 0 && (b->m_rowId == 0 || a->m_rowId < b->m_rowId);
        });
        return out;
    }
    // The values travel as one JSON array; json_each gives them back as rows.
    nlohmann::json list = nlohmann::json::array();
    // A single parameter carries the whole list, so the statement stays the same for any length
    // and SQLite's bound on the number of parameters does not matter.
    for (const StoreValue& v : values) {
        std::visit(
            [&](const auto& x) {
                using V = std::decay_t<decltype(x)>;
                if constexpr (!std::is_same_v<V, std::monostate>) {
                    list.push_back(x);
                }
            },
            v);
    }
    const std::string sql = "SELECT " + selectList(entity) + " FROM " + quoted(entity.name) + " WHERE " +
                            quoted(field) + " IN (SELECT value FROM json_each(?)) ORDER BY \"pk\" ASC";
    try {
        SQLite::Statement statement(database(entity.configuration), sql);
        const std::string text = list.dump();
        // Bound without a copy, so `text` has to stay in scope until the last row is read.
        statement.bindNoCopy(1, text);
        const int width = static_cast<int>(entity.columns.size());
        for (bool more = storefile::firstStep(statement); more; more = statement.executeStep()) {
            const std::int64_t rowId = statement.getColumn(0).getInt64();
            std::shared_ptr<PersistentModel> model;
            if (auto found = m_registered.find(Key{&entity, rowId}); found != m_registered.end()) {
                model = found->second.lock();
            }
            if (!model) {
                std::vector<StoreValue> row;
                row.reserve(static_cast<std::size_t>(width));
                for (int i = 1; i <= width; ++i) {
                    row.push_back(columnValue(statement, i));
                }
                model = materialise(entity, rowId, std::move(row));
            }
            if (!model->m_deleted) {
                out.push_back(std::move(model));
            }
        }
    } catch (const SQLite::Exception& e) {
        throw StoreError("Fetching " + entity.name + " failed: " + e.what());
    }
    return out;
}

// Reads chosen columns as plain values, each row in the order of `fields`, and makes no record
// objects as long as nothing of the type is pending. A negative offset counts as 0.
std::vector<std::vector<StoreValue>> ModelContext::fetchValuesOf(const EntityDescription& entity,
                                                                 const FetchOptions& options,
                                                                 const std::vector<std::string>& fields,
                                                                 std::int64_t offset) {
    assertMainThread();
    checkFields(entity, options);
    std::vector<std::size_t> columns;
    columns.reserve(fields.size());
    for (const auto& field : fields) {
        const int column = entity.columnIndex(field);
        if (column < 0) {
            throw StoreError(entity.name + " has no stored field \"" + field + "\"");
        }
        columns.push_back(static_cast<std::size_t>(column));
    }
    offset = std::max<std::int64_t>(0, offset);
    std::vector<std::vector<StoreValue>> out;
    if (hasPending(entity)) {
        // The records before the offset must be fetched too, since the merged order is known only
        // in memory. Offset 20 with limit 10 fetches up to 30 and skips 20; if only 25 exist, 5
        // are returned.
        FetchOptions upTo = options;
        if (options.fetchLimit) {
            upTo.fetchLimit = offset + std::max<std::int64_t>(0, *options.fetchLimit);
        }
        const auto found = fetchModels(entity, upTo);
        // Held to the number found, so that an offset beyond the end gives an empty result and not
        // an iterator past it.
        const auto skip = static_cast<std::ptrdiff_t>(std::min(offset, static_cast<std::int64_t>(found.size())));
        for (auto it = found.begin() + skip; it != found.end(); ++it) {
            const auto& m = *it;
            std::vector<StoreValue> all = m->storedValues();
            std::vector<StoreValue> row;
            row.reserve(columns.size());
            for (const std::size_t column : columns) {
                row.push_back(std::move(all[column]));
            }
            out.push_back(std::move(row));
        }
        return out;
    }
    // Saved rows only: what a held record shows is what its row holds.
    std::string list;
    for (const auto& field : fields) {
        list += (list.empty() ? "" : ", ") + quoted(field);
    }
    // A SELECT needs at least one column, so without fields it reads the row id. `width` is then
    // 0, and each match yields an empty row.
    std::string sql = "SELECT " + (list.empty() ? std::string("\"pk\"") : list) + " FROM " +
                      quoted(entity.name) + whereClause(entity, options.predicate) + " ORDER BY ";
    for (const auto& sort : options.sortBy) {
        sql += quoted(sort.field) + (sort.ascending ? " ASC, " : " DESC, ");
    }
    sql += "\"pk\" ASC";
    // SQLite takes an OFFSET only after a LIMIT, so an offset on its own still needs a limit to be
    // bound.
    if (options.fetchLimit || offset > 0) {
        sql += " LIMIT ? OFFSET ?";
    }
    try {
        SQLite::Statement statement(database(entity.configuration), sql);
        const int next = bindWhere(statement, options.predicate);
        if (options.fetchLimit || offset > 0) {
            // A negative limit is none.
            statement.bind(next, options.fetchLimit ? std::max<std::int64_t>(0, *options.fetchLimit)
                                                    : std::int64_t{-1});
            statement.bind(next + 1, offset);
        }
        const int width = static_cast<int>(fields.size());
        for (bool more = storefile::firstStep(statement); more; more = statement.executeStep()) {
            std::vector<StoreValue> row;
            row.reserve(fields.size());
            for (int i = 0; i < width; ++i) {
                row.push_back(columnValue(statement, i));
            }
            out.push_back(std::move(row));
        }
    } catch (const SQLite::Exception& e) {
        throw StoreError("Fetching " + entity.name + " failed: " + e.what());
    }
    return out;
}

// Counts in SQL when nothing of the type is pending; otherwise the fetch with its merge gives the
// number, which also applies the limit.
std::int64_t ModelContext::fetchCountOf(const EntityDescription& entity, const FetchOptions& options) {
    assertMainThread();
    checkFields(entity, options);
    if (hasPending(entity)) {
        return static_cast<std::int64_t>(fetchModels(entity, options).size());
    }
    const std::string sql =
        "SELECT count(*) FROM " + quoted(entity.name) + whereClause(entity, options.predicate);
    try {
        SQLite::Statement statement(database(entity.configuration), sql);
        bindWhere(statement, options.predicate);
        storefile::firstStep(statement);
        std::int64_t count = statement.getColumn(0).getInt64();
        // count(*) returns one row, so a LIMIT in the statement would not cap the number. It is
        // capped here: 120 matches with limit 50 give 50, and a negative limit gives 0.
        if (options.fetchLimit) {
            count = std::min(count, std::max<std::int64_t>(0, *options.fetchLimit));
        }
        return count;
    } catch (const SQLite::Exception& e) {
        throw StoreError("Counting " + entity.name + " failed: " + e.what());
    }
}

// Gives each value that more than one record has in the field, once. Nulls count as equal to one
// another, both in GROUP BY and in the map. The two branches need not give the same order, so
// callers should not count on one.
std::vector<StoreValue> ModelContext::repeatedValuesOf(const EntityDescription& entity,
                                                       const std::string& field) {
    assertMainThread();
    const int column = entity.columnIndex(field);
    if (column < 0) {
        throw StoreError(entity.name + " has no stored field \"" + field + "\"");
    }
    std::vector<StoreValue> out;
    if (hasPending(entity)) {
        std::map<StoreValue, int> counts;
        for (const auto& m : fetchModels(entity, FetchOptions{})) {
            const StoreValue value = m->storedValues().at(static_cast<std::size_t>(column));
            // Exactly 2 adds the value at its second sighting; a third or fourth record with it
            // adds nothing more.
            if (++counts[value] == 2) {
                out.push_back(value);
            }
        }
        return out;
    }
    const std::string sql = "SELECT " + quoted(field) + " FROM " + quoted(entity.name) + " GROUP BY " +
                            quoted(field) + " HAVING count(*) > 1";
    try {
        SQLite::Statement statement(database(entity.configuration), sql);
        for (bool more = storefile::firstStep(statement); more; more = statement.executeStep()) {
            out.push_back(columnValue(statement, 0));
        }
    } catch (const SQLite::Exception& e) {
        throw StoreError("Reading " + entity.name + " failed: " + e.what());
    }
    return out;
}

// A held record is returned without a query, with its unsaved edits and even when it is queued for
// deletion. Ids of 0 or below have no row: 0 is an unsaved record, and negative values stand for
// links to such records.
std::shared_ptr<PersistentModel> ModelContext::modelOf(const EntityDescription& entity, std::int64_t rowId) {
    assertMainThread();
    if (rowId <= 0) {
        return nullptr;
    }
    auto found = m_registered.find(Key{&entity, rowId});
    if (found != m_registered.end()) {
        if (auto m = found->second.lock()) {
            return m;
        }
    }
    try {
        std::optional<std::vector<StoreValue>> values = storedRow(entity, rowId);
        if (!values) {
            return nullptr;
        }
        return materialise(entity, rowId, std::move(*values));
    } catch (const SQLite::Exception& e) {
        throw StoreError("Loading " + entity.name + " failed: " + e.what());
    }
}

// Prepares each statement once per type and kind and keeps it with the context. The placeholders
// follow entity.columns, with the row id last: for three columns an update takes the values at 1
// to 3 and the id at 4. Whoever runs one must reset it, as it is shared.
SQLite::Statement& ModelContext::cachedStatement(const EntityDescription& entity, int kind) {
    auto& slot = m_statements[kind][&entity];
    if (!slot) {
        std::string sql;
        if (kind == insertKind) {
            std::string names;
            std::string marks;
            for (const auto& c : entity.columns) {
                names += (names.empty() ? "" : ", ") + quoted(c);
                marks += marks.empty() ? "?" : ", ?";
            }
            sql = "INSERT INTO " + quoted(entity.name) + " (" + names + ") VALUES (" + marks + ")";
        } else if (kind == updateKind) {
            std::string sets;
            for (const auto& c : entity.columns) {
                sets += (sets.empty() ? "" : ", ") + quoted(c) + " = ?";
            }
            sql = "UPDATE " + quoted(entity.name) + " SET " + sets + " WHERE \"pk\" = ?";
        } else {
            sql = "DELETE FROM " + quoted(entity.name) + " WHERE \"pk\" = ?";
        }
        slot = std::make_unique<SQLite::Statement>(database(entity.configuration), sql);
    }
    return *slot;
}

// `columns` has one flag per entity column, and at least one must be set, or the SET list would be
// empty. Flags false, true, false for a, b, c give an update of "b" alone. Each combination in use
// has its own cached statement.
SQLite::Statement& ModelContext::partialUpdate(const EntityDescription& entity, std::vector<bool> columns) {
    // All columns changed is the full update, so its statement is shared and not prepared a second
    // time.
    if (std::find(columns.begin(), columns.end(), false) == columns.end()) {
        return cachedStatement(entity, updateKind);
    }
    auto& slot = m_partialUpdates[PartialKey{&entity, columns}];
    if (!slot) {
        std::string sets;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i]) {
                sets += (sets.empty() ? "" : ", ") + quoted(entity.columns[i]) + " = ?";
            }
        }
        slot = std::make_unique<SQLite::Statement>(database(entity.configuration),
                                                   "UPDATE " + quoted(entity.name) + " SET " + sets +
                                                       " WHERE \"pk\" = ?");
    }
    return *slot;
}

// Writes what it can: a change the store refuses for good is left out and reported by StoreRefused
// after the rest has been written.
void ModelContext::save() {
    saveWith(NewRows{});
}

// A refused record ends this save with nothing written. `check` runs inside the transaction, after
// the locks are held and before the first write, so throwing from it rolls everything back.
void ModelContext::saveAllOrNothing(const SaveCheck& check) {
    saveWith(NewRows{}, true, check ? &check : nullptr);
}

// Writes rows that have no record objects, in one transaction with the pending changes. The widths
// are checked before anything begins, because a short row would leave placeholders holding the
// values of the row before.
void ModelContext::saveInserting(const EntityDescription& entity,
                                 const std::vector<std::vector<StoreValue>>& rows) {
    for (const auto& row : rows) {
        if (row.size() != entity.columns.size()) {
            throw StoreError(entity.name + " row has " + std::to_string(row.size()) + " values, not " +
                             std::to_string(entity.columns.size()));
        }
    }
    // An empty list is passed as null, so saveWith() sees no extra work but still saves what is
    // pending.
    saveWith(NewRows{&entity, rows.empty() ? nullptr : &rows});
}

// Takes the unsaved records of the given types, and those their removal cascades to, out of the
// context and returns them in insertion order. They are left marked deleted and without a context,
// the state giveBackInserts() looks for.
std::vector<std::shared_ptr<PersistentModel>>
ModelContext::takePendingInserts(const std::vector<const EntityDescription*>& types) {
    assertMainThread();
    // A copy, as remove() shortens m_inserted while the loop runs. It also keeps the removed
    // records alive until they are returned.
    const std::vector<std::shared_ptr<PersistentModel>> before = m_inserted;
    const std::size_t mark = m_deleted.size();
    for (const auto& m : before) {
        // The flag is asked again for each record, since the cascade of an earlier one may have
        // taken this one out already.
        if (m->m_pendingInsert && std::find(types.begin(), types.end(), &m->entity()) != types.end()) {
            remove(m);
        }
    }
    // A cascade in memory may have reached stored records: they stay.
    undoDeletes(mark);
    std::vector<std::shared_ptr<PersistentModel>> taken;
    for (const auto& m : before) {
        if (!m->m_pendingInsert) {
            taken.push_back(m);
        }
    }
    return taken;
}

// Puts records from takePendingInserts() back. Those that have gained a row or a context in
// between are left alone.
void ModelContext::giveBackInserts(const std::vector<std::shared_ptr<PersistentModel>>& records) {
    assertMainThread();
    // All live again first: an insert takes along only related records that
    // are not deleted.
    for (const auto& m : records) {
        if (m && m->m_rowId == 0 && !m->m_context && m->m_deleted) {
            m->m_deleted = false;
            m->didUndoDelete();
        }
    }
    for (const auto& m : records) {
        // Asked anew for each record: inserting an owner brings its related records along, so a
        // later one in the list may be in the context already.
        if (m && m->m_rowId == 0 && !m->m_context) {
            try {
                insert(m);
            } catch (const StoreError&) {
                // Its owner went meanwhile: it could never be written, so it stays out.
            }
        }
    }
}

// Brings the context up to date with rows that another connection has committed. Held records are
// read again or merged with their edits, deleted ones are detached, and loaded lists of the
// `relinked` types are forgotten. Then the change is announced, or added to `unheard` for
// announceWrittenElsewhere() to announce later.
std::vector<std::shared_ptr<PersistentModel>>
ModelContext::noteWrittenElsewhere(const SavedRows& saved, const std::vector<const EntityDescription*>& types,
                                   const std::vector<const EntityDescription*>& relinked,
                                   SavedRows* unheard) {
    assertMainThread();
    SavedRows rows;
    QStringList names;
    const auto entityNamed = [&](const std::string& name) -> const EntityDescription* {
        const auto it = std::find_if(types.begin(), types.end(), [&](const auto* e) { return e->name == name; });
        return it == types.end() ? nullptr : *it;
    };
    const auto noteName = [&](const std::string& name) {
        const QString n = QString::fromStdString(name);
        if (!names.contains(n)) {
            names.push_back(n);
        }
    };
    for (const auto& [name, keys] : saved.written) {
        if (keys.empty()) {
            continue;
        }
        rows.written[name] = keys;
        noteName(name);
        const EntityDescription* entity = entityNamed(name);
        if (!entity) {
            continue; // no record of this type is held
        }
        for (const std::int64_t key : keys) {
            const auto found = m_registered.find(Key{entity, key});
            if (found == m_registered.end()) {
                continue;
            }
            const auto m = found->second.lock();
            if (!m || m->m_deleted) {
                continue;
            }
            try {
                if (const auto values = storedRow(*entity, key)) {
                    // Edits not saved yet must survive, so an edited record is merged; one without
                    // edits simply takes the new row.
                    if (m->m_changed) {
                        takeInWritten(*m, *values);
                    } else {
                        m->loadStoredValues(*values);
                    }
                }
            } catch (const SQLite::Exception& e) {
                throw StoreError("Reading " + entity->name + " again failed: " + e.what());
            }
        }
    }
    std::vector<const EntityDescription*> deletedTypes;
    std::vector<std::vector<std::int64_t>> deletedKeys;
    for (const auto& [name, keys] : saved.deleted) {
        if (keys.empty()) {
            continue;
        }
        // Types that may be held go through noteRowsDeleted(), which fills `rows` and `names`
        // itself. For the others there is no record to detach, and the rows are only reported.
        if (const EntityDescription* entity = entityNamed(name)) {
            deletedTypes.push_back(entity);
            deletedKeys.push_back(keys);
        } else {
            rows.deleted[name] = keys;
            noteName(name);
        }
    }
    noteRowsDeleted(deletedTypes, deletedKeys, rows, names);
    // Lists loaded before may have gained or lost members.
    std::vector<std::shared_ptr<PersistentModel>> dropped;
    // What forgetLoadedLists() puts into `dropped` lives until the caller lets go of it, so none
    // of it is released while the loop is still running over m_registered.
    if (!names.isEmpty()) {
        for (const auto& [key, weak] : m_registered) {
            if (std::find(relinked.begin(), relinked.end(), key.entity) == relinked.end()) {
                continue;
            }
            if (const auto m = weak.lock()) {
                m->forgetLoadedLists(dropped);
            }
        }
    }
    // Appends instead of replacing, so several batches can be gathered before a single
    // announcement.
    if (unheard) {
        for (auto& [name, keys] : rows.written) {
            auto& into = unheard->written[name];
            into.insert(into.end(), keys.begin(), keys.end());
        }
        for (auto& [name, keys] : rows.deleted) {
            auto& into = unheard->deleted[name];
            into.insert(into.end(), keys.begin(), keys.end());
        }
    } else if (!names.isEmpty()) {
        emit didSaveRows(rows);
        emit didSave(names);
    }
    return dropped;
}

// The announcing half of noteWrittenElsewhere(), for rows gathered in `unheard`. A type with both
// written and deleted rows is named once, and without any rows no signal is sent.
void ModelContext::announceWrittenElsewhere(const SavedRows& rows) {
    assertMainThread();
    QStringList names;
    for (const auto* byName : {&rows.written, &rows.deleted}) {
        for (const auto& [name, keys] : *byName) {
            const QString n = QString::fromStdString(name);
            if (!keys.empty() && !names.contains(n)) {
                names.push_back(n);
            }
        }
    }
    if (!names.isEmpty()) {
        emit didSaveRows(rows);
        emit didSave(names);
    }
}

// Merges by column from three sides: the base the edits started from, the current values and the
// row now stored. With base (1, 1), current (2, 1) and stored (1, 5), the record becomes (2, 5),
// keeping its own edit and taking in the other writer's.
void ModelContext::takeInWritten(PersistentModel& model, const std::vector<StoreValue>& stored) {
    // Without a base of the same width it cannot be told which values were edited here, so the
    // record keeps what it has.
    if (!model.m_base || model.m_base->size() != stored.size()) {
        return;
    }
    const std::vector<StoreValue>& base = *model.m_base;
    const std::vector<StoreValue> current = model.storedValues();
    std::vector<StoreValue> merged = stored;
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (current[i] == base[i]) {
            continue;
        }
        // A link to a record not saved yet lives in the record, not in the
        // value that stands for it: reading that value back would lose it.
        // The record then keeps its values; its save still writes only what
        // it changed.
        const auto* row = std::get_if<std::int64_t>(&current[i]);
        // An unsaved record is stood for by the negative of its m_temporary: a link to one
        // numbered 12 reads as -12. Only a negative value that belongs to a pending insert counts
        // as such a link.
        if (row && *row < 0 && std::any_of(m_inserted.begin(), m_inserted.end(), [&](const auto& inserted) {
                return -static_cast<std::int64_t>(inserted->m_temporary) == *row;
            })) {
            return;
        }
        merged[i] = current[i];
    }
    // The stored row then becomes the new base, so only this context's own edits still differ from
    // it. In the example above the next save writes just the first column.
    model.loadStoredValues(merged);
    *model.m_base = stored;
}

// `types` and `keys` run in parallel, keys[i] being the row ids deleted from types[i]. The rows
// and type names are added to what the caller has gathered already.
void ModelContext::noteRowsDeleted(const std::vector<const EntityDescription*>& types,
                                   const std::vector<std::vector<std::int64_t>>& keys, SavedRows& rows,
                                   QStringList& names) {
    // Collected first and taken out of m_deleted in one pass at the end, as a search of that list
    // for each key would grow with the product of the two.
    std::unordered_set<PersistentModel*> done;
    for (std::size_t i = 0; i < types.size(); ++i) {
        const EntityDescription& entity = *types[i];
        if (keys[i].empty()) {
            continue;
        }
        const QString name = QString::fromStdString(entity.name);
        if (!names.contains(name)) {
            names.push_back(name);
        }
        auto& deleted = rows.deleted[entity.name];
        deleted.insert(deleted.end(), keys[i].begin(), keys[i].end());
        // Records still held for these rows end as deleted ones do.
        for (const std::int64_t key : keys[i]) {
            const auto found = m_registered.find(Key{&entity, key});
            if (found == m_registered.end()) {
                continue;
            }
            if (auto m = found->second.lock()) {
                // `m` keeps the record alive through the next lines, since m_changed may have held
                // the last other reference. Its edits are given up: there is no row left to write
                // them to.
                m_changed.erase(m.get());
                if (m->m_deleted) {
                    done.insert(m.get()); // its queued delete has nothing left to do
                }
                m->m_deleted = true;
                m->m_changed = false;
                m->m_base.reset();
                m->m_context = nullptr;
            }
            m_registered.erase(found);
        }
    }
    if (!done.empty()) {
        std::erase_if(m_deleted, [&](const auto& m) { return done.count(m.get()) > 0; });
    }
}

// Does the work of every save. It gathers what is pending, opens a transaction on each file
// touched, writes inserts, extra rows, updates and deletes, and commits. Only then does it update
// the records' state and send the signals. On an error it rolls back, and either leaves out the
// record at fault and tries again or throws.
void ModelContext::saveWith(const NewRows& extra, bool allOrNothing, const SaveCheck* check) {
    assertMainThread();
    // The list describes the latest save only, so refusal() answers for that one until the next
    // save begins.
    m_refused.clear();
    // A new record whose owner is deleted (here, or by another writer this
    // context took in) could never be written.
    for (const auto& m : std::vector<std::shared_ptr<PersistentModel>>(m_inserted)) {
        if (!m->m_pendingInsert) {
            continue; // taken back along with one refused before it
        }
        if (const PersistentModel* gone = deletedRelated(*m)) {
            refuse(m, "it points at a deleted " + gone->entity().name + " record");
        }
    }
    // Refusals found so far stop an all-or-nothing save before a file is locked.
    if (allOrNothing) {
        throwIfRefused();
    }
    // Each turn either writes everything pending or takes back one change
    // the store refuses for good and tries the rest again.
    std::size_t turnsLeft = m_inserted.size() + m_changed.size() + m_deleted.size();
    // Each retry uses up one turn, which bounds the loop even if a refusal should take nothing
    // out. With three pending changes, three failures can be left out; a fourth is thrown.
    for (;;) {
        if (!hasChanges() && !extra.rows) {
            throwIfRefused();
            return;
        }
        // Owners first; within a type the insertion order stays.
        std::stable_sort(m_inserted.begin(), m_inserted.end(), [](const auto& a, const auto& b) {
            return a->entity().saveRank < b->entity().saveRank;
        });
        // A reference, not a copy: m_inserted must not change until the rows are reported below.
        // refuse() does change it, but only before `continue` starts the turn afresh.
        const std::vector<std::shared_ptr<PersistentModel>>& inserts = m_inserted;
        std::vector<std::shared_ptr<PersistentModel>> updates;
        updates.reserve(m_changed.size());
        for (const auto& [p, m] : m_changed) {
            (void)p;
            updates.push_back(m);
        }
        // The reverse of the insert order: records of a higher rank go first, so that no owner's
        // row is deleted while rows that refer to it remain.
        std::vector<std::shared_ptr<PersistentModel>> deletes = m_deleted;
        std::stable_sort(deletes.begin(), deletes.end(), [](const auto& a, const auto& b) {
            return a->entity().saveRank > b->entity().saveRank;
        });

        // Index 0 is the synced file and 1 the local one, here as in `open` and `order`. A file
        // without changes is neither locked nor written.
        bool touched[2] = {false, false};
        QStringList names;
        auto note = [&](const PersistentModel& m) {
            touched[m.entity().configuration == StoreConfiguration::synced ? 0 : 1] = true;
            const QString name = QString::fromStdString(m.entity().name);
            if (!names.contains(name)) {
                names.push_back(name);
            }
        };
        for (const auto& m : inserts) {
            note(*m);
        }
        for (const auto& m : updates) {
            note(*m);
        }
        for (const auto& m : deletes) {
            note(*m);
        }
        if (extra.rows) {
            touched[extra.entity->configuration == StoreConfiguration::synced ? 0 : 1] = true;
            const QString name = QString::fromStdString(extra.entity->name);
            if (!names.contains(name)) {
                names.push_back(name);
            }
        }
        std::vector<std::int64_t> extraRowIds;
        const StoreConfiguration order[2] = {StoreConfiguration::synced, StoreConfiguration::local};

        std::vector<PersistentModel*> assigned;
        // True from BEGIN until COMMIT has gone through, so the handler below rolls back just the
        // transactions that are still open.
        bool open[2] = {false, false};
        // Reads made inside the transaction see every commit before it.
        const bool wroteSinceReads = m_writing;
        SQLite::Statement* current = nullptr;
        // The pending record whose statement runs.
        std::shared_ptr<PersistentModel> writing;
        try {
            if (m_giveWay && !m_writing) {
                m_giveWay->reset();
            }
            // Every file touched is locked before the first row is written, so a lock that cannot
            // be had fails the save while there is nothing to undo.
            for (int i = 0; i < 2; ++i) {
                if (touched[i] && m_writing) {
                    // beginWrite() holds the lock since before the reads.
                    m_writing = false;
                    open[i] = true;
                } else if (touched[i]) {
                    // A context of its own connection writing this file now gives way.
                    const WriteClaim claim(!m_own && m_container ? m_container->writeClaims(order[i]).get()
                                                                 : nullptr);
                    // Never written into a file that another has replaced.
                    storefile::expectNotMoved(database(order[i]));
                    // Files that opened for reading only: said as the start
                    // said it, not in SQLite's words.
                    if (sqlite3_db_readonly(database(order[i]).getHandle(), "main") == 1) {
                        throw StoreError(storefile::notWritableText(
                            configurationName(order[i]),
                            sqlite3_db_filename(database(order[i]).getHandle(), "main")));
                    }
                    // The claim lasts until the end of this branch, so other writers give way only
                    // while the lock is being waited for and not during the whole save. IMMEDIATE
                    // takes the lock here, before any write.
                    database(order[i]).exec("BEGIN IMMEDIATE");
                    open[i] = true;
                }
            }
            // Asked once the lock is held, when nobody else can commit any more. A changed version
            // means this context may have read rows that are outdated, so the caller has to start
            // over. With beginWrite() the lock was there before the reads, and the question falls
            // away.
            if (m_own && !wroteSinceReads &&
                m_own->execAndGet("PRAGMA data_version").getInt64() != m_ownDataVersion) {
                throw StoreChangedMeanwhile("another connection wrote to the store meanwhile");
            }
            if (check) {
                (*check)(database(StoreConfiguration::synced));
            }
            auto write = [&](SQLite::Statement& statement, const std::vector<StoreValue>& values,
                             std::optional<std::int64_t> rowId) {
                // Remembered while the statement runs, so the handler below can reset the one that
                // failed.
                current = &statement;
                int index = 1;
                for (const auto& v : values) {
                    bindValue(statement, index++, v);
                }
                // After the loop `index` stands one past the last value, where the row id has its
                // placeholder. A delete passes no values, so its id goes to 1.
                if (rowId) {
                    statement.bind(index, *rowId);
                }
                statement.exec();
                statement.reset();
                current = nullptr;
            };
            // The values are taken just before each insert, not all at the start: owners come
            // first by rank and have their row id by the time a record linking to them is written.
            for (const auto& m : inserts) {
                writing = m;
                const auto values = m->storedValues();
                write(cachedStatement(m->entity(), insertKind), values, std::nullopt);
                m->m_rowId = database(m->entity().configuration).getLastInsertRowid();
                // Noted because the row ids hold only if the transaction commits; on failure they
                // are set back to 0.
                assigned.push_back(m.get());
            }
            writing = nullptr;
            if (extra.rows) {
                SQLite::Statement& insert = cachedStatement(*extra.entity, insertKind);
                SQLite::Database& extraDatabase = database(extra.entity->configuration);
                extraRowIds.reserve(extra.rows->size());
                for (const auto& values : *extra.rows) {
                    write(insert, values, std::nullopt);
                    extraRowIds.push_back(extraDatabase.getLastInsertRowid());
                }
            }
            for (const auto& m : updates) {
                writing = m;
                auto values = m->storedValues();
                // Only the columns this context changed: another connection may
                // have written the others since the record was read.
                if (!m->m_base || m->m_base->size() != values.size()) {
                    // Without a matching base the changed columns are unknown, so the whole row is
                    // written.
                    write(cachedStatement(m->entity(), updateKind), values, m->m_rowId);
                    continue;
                }
                // With base (1, 2, 3) and values (1, 5, 3) the flags become false, true, false and
                // only the 5 is written. A record edited back to its base runs no statement, yet
                // it is still reported as written.
                std::vector<bool> columns(values.size(), false);
                std::vector<StoreValue> changed;
                for (std::size_t i = 0; i < values.size(); ++i) {
                    if (values[i] != (*m->m_base)[i]) {
                        columns[i] = true;
                        changed.push_back(std::move(values[i]));
                    }
                }
                if (!changed.empty()) {
                    write(partialUpdate(m->entity(), std::move(columns)), changed, m->m_rowId);
                }
            }
            for (const auto& m : deletes) {
                writing = m;
                write(cachedStatement(m->entity(), deleteKind), {}, m->m_rowId);
            }
            writing = nullptr;
            for (int i = 0; i < 2; ++i) {
                if (open[i]) {
                    database(order[i]).exec("COMMIT");
                    open[i] = false;
                }
            }
        } catch (const std::exception& e) {
            if (current) {
                // Resetting a statement that failed reports the same error again, which is why it
                // is swallowed here. Without the reset the cached statement would stay unfinished
                // and could not be bound anew.
                try {
                    current->reset();
                } catch (const std::exception&) {
                }
            }
            for (int i = 0; i < 2; ++i) {
                if (open[i]) {
                    try {
                        database(order[i]).exec("ROLLBACK");
                    } catch (const std::exception&) {
                    }
                }
            }
            // Their rows went with the rollback. An id left in place would make the record look
            // stored, and later edits would update a row that does not exist.
            for (PersistentModel* m : assigned) {
                m->m_rowId = 0;
            }
            // `writing` is null when a BEGIN, a COMMIT or an extra row failed, and then there is
            // no record to blame. A context of its own connection leaves nothing out: its caller
            // gets the error and decides.
            if (writing && !m_own && neverWritable(e) && turnsLeft-- > 0) {
                refuse(writing, e.what());
                if (allOrNothing) {
                    throwIfRefused();
                }
                continue;
            }
            // Nothing was written, but what was taken back stays taken back:
            // the caller learns of it as from a StoreRefused.
            if (dynamic_cast<const StoreChangedMeanwhile*>(&e)) {
                throw StoreChangedMeanwhile(std::string("Saving failed: ") + e.what(), refusedRecords());
            }
            // An interrupted statement arrives as an ordinary SQLite error; only the mark tells
            // that it stopped for a waiting save and that trying again makes sense.
            if (m_giveWay && m_giveWay->gaveWay()) {
                throw StoreChangedMeanwhile("Saving failed: gave way to a save of the main context",
                                            refusedRecords());
            }
            throw StoreError(std::string("Saving failed: ") + e.what(), refusedRecords());
        }

        // Reached only after the commits, so the records' state changes only for what is in the
        // file. The sweep comes before the new entries are added.
        sweepReleased();
        m_registered.reserve(m_registered.size() + inserts.size());
        for (const auto& m : inserts) {
            // The new records have row ids now; registering them makes later fetches return these
            // same objects.
            m_registered[Key{&m->entity(), m->m_rowId}] = m;
            m->m_changed = false;
            m->m_base.reset();
            m->m_pendingInsert = false;
        }
        for (const auto& m : updates) {
            m->m_changed = false;
            m->m_base.reset();
        }
        for (const auto& m : deletes) {
            m_registered.erase(Key{&m->entity(), m->m_rowId});
            m->m_context = nullptr;
        }
        SavedRows rows;
        for (const auto& m : inserts) {
            rows.written[m->entity().name].push_back(m->m_rowId);
        }
        if (extra.rows) {
            auto& written = rows.written[extra.entity->name];
            written.insert(written.end(), extraRowIds.begin(), extraRowIds.end());
        }
        for (const auto& m : updates) {
            rows.written[m->entity().name].push_back(m->m_rowId);
        }
        for (const auto& m : deletes) {
            rows.deleted[m->entity().name].push_back(m->m_rowId);
        }
        // `rows` had to be complete before this, as `inserts` refers to m_inserted itself. The
        // signals follow only after the clearing, so a slot that fetches or saves finds nothing
        // pending from this save.
        m_inserted.clear();
        m_changed.clear();
        m_deleted.clear();
        emit didSaveRows(rows);
        emit didSave(names);
        // Thrown after the signals: a StoreRefused from here means that the rest was written and
        // only the records it names were left out.
        throwIfRefused();
        return;
    }
}

// Takes a change back out of the context. A new record leaves it, along with the pending records
// that point at it; a queued delete is undone; an edit is replaced by the stored row. The queue
// stands in for recursion, and a record already refused is not handled twice.
void ModelContext::refuse(const std::shared_ptr<PersistentModel>& model, const std::string& reason) {
    std::vector<std::shared_ptr<PersistentModel>> queue{model};
    while (!queue.empty()) {
        const std::shared_ptr<PersistentModel> m = std::move(queue.back());
        queue.pop_back();
        if (m->m_context != this || refusedEntry(*m)) {
            continue;
        }
        m_refused.push_back(Refused{m.get(), m, reason});
        AppLogger::shared().error("A change of a " + m->entity().name + " record cannot be written and was left out: " +
                                      reason,
                                  "Store");
        if (m->m_pendingInsert) {
            m->m_pendingInsert = false;
            m_inserted.erase(std::find(m_inserted.begin(), m_inserted.end(), m));
            m->m_context = nullptr;
            // Not stored: it leaves the loaded lists of its owner, unless
            // that went back too (a session keeps its events).
            if (m == model) {
                m->willBeDeleted();
            }
            // Pending records that point at it could not be written either.
            const StoreValue standIn = -static_cast<std::int64_t>(m->m_temporary);
            const auto pointsAtIt = [&](const PersistentModel& other) {
                const auto values = other.storedValues();
                return std::find(values.begin(), values.end(), standIn) != values.end();
            };
            for (const auto& other : m_inserted) {
                if (pointsAtIt(*other)) {
                    queue.push_back(other);
                }
            }
            for (const auto& [p, other] : m_changed) {
                (void)p;
                if (pointsAtIt(*other)) {
                    queue.push_back(other);
                }
            }
        } else if (m->m_deleted) {
            const auto queued = std::find(m_deleted.begin(), m_deleted.end(), m);
            if (queued != m_deleted.end()) {
                m_deleted.erase(queued);
                m->m_deleted = false;
                // An edit made before the delete becomes pending again, as remove() took it out of
                // m_changed but left the flag.
                if (m->m_changed) {
                    m_changed.emplace(m.get(), m);
                }
                m->didUndoDelete();
            }
        } else if (m_changed.erase(m.get()) > 0) {
            // A failed read is logged and not thrown, so that the save can go on with the other
            // changes.
            try {
                takeBackChange(*m);
            } catch (const SQLite::Exception& e) {
                AppLogger::shared().error("Reading a " + m->entity().name + " record again failed: " + e.what(),
                                          "Store");
            }
        }
    }
}

// Gives up the edit and reads the stored row again; the caller has already taken the record out of
// m_changed. If the row is gone, the record keeps the values it shows.
void ModelContext::takeBackChange(PersistentModel& m) {
    m.m_changed = false;
    m.m_base.reset();
    if (const auto values = storedRow(m.entity(), m.m_rowId)) {
        m.loadStoredValues(*values);
    }
}

// The list holds weak references, so a refused record nobody kept is left out of the result.
std::vector<std::shared_ptr<PersistentModel>> ModelContext::refusedRecords() const {
    std::vector<std::shared_ptr<PersistentModel>> records;
    for (const Refused& refused : m_refused) {
        if (auto record = refused.record.lock()) {
            records.push_back(std::move(record));
        }
    }
    return records;
}

void ModelContext::throwIfRefused() const {
    if (!m_refused.empty()) {
        // The first one's reason: the others went back with it or for the same.
        throw StoreRefused("Saving failed: " + m_refused.front().reason, refusedRecords());
    }
}

// The address alone is not enough: once a refused record is released, a new one may be given the
// same address. The weak reference then no longer locks to it, and the entry does not match.
const ModelContext::Refused* ModelContext::refusedEntry(const PersistentModel& record) const {
    for (const Refused& refused : m_refused) {
        if (refused.key == &record && refused.record.lock().get() == &record) {
            return &refused;
        }
    }
    return nullptr;
}

// Gives the reason the latest save left the record out, or nullopt when it did not.
std::optional<std::string> ModelContext::refusal(const PersistentModel& record) const {
    if (const Refused* refused = refusedEntry(record)) {
        return refused->reason;
    }
    return std::nullopt;
}

// Takes back the pending inserts and edits among the given records only. Queued deletes stay
// queued, since a deleted record is no longer in m_changed.
void ModelContext::discardChanges(const std::vector<std::shared_ptr<PersistentModel>>& records) {
    assertMainThread();
    std::unordered_set<PersistentModel*> detach;
    for (const auto& m : records) {
        if (!m || m->m_context != this) {
            continue;
        }
        if (m->m_pendingInsert) {
            detach.insert(m.get());
            continue;
        }
        if (m_changed.erase(m.get()) == 0) {
            continue;
        }
        try {
            takeBackChange(*m);
        } catch (const SQLite::Exception& e) {
            throw StoreError("Rolling back " + m->entity().name + " failed: " + e.what());
        }
    }
    if (detach.empty()) {
        return;
    }
    // The new records are taken out in a single pass, so discarding many does not search the list
    // once for each.
    std::erase_if(m_inserted, [&](const std::shared_ptr<PersistentModel>& m) {
        if (!detach.count(m.get())) {
            return false;
        }
        m->m_context = nullptr;
        m->m_pendingInsert = false;
        return true;
    });
}

// Drops everything pending: new records leave the context, while edited and deleted ones return to
// their stored rows.
void ModelContext::rollback() {
    assertMainThread();
    for (const auto& m : m_inserted) {
        m->m_context = nullptr;
        m->m_pendingInsert = false;
    }
    // Held until the reload below, so none of them is released half-way.
    std::vector<std::shared_ptr<PersistentModel>> held;
    for (auto& [p, m] : m_changed) {
        (void)p;
        held.push_back(m);
    }
    held.insert(held.end(), m_deleted.begin(), m_deleted.end());
    m_inserted.clear();
    m_changed.clear();
    m_deleted.clear();
    // Goes over every record still held, edited or not, so all of them show what the file holds
    // now. A record whose row is gone keeps its values, with its marks cleared.
    for (auto& [key, weak] : m_registered) {
        auto m = weak.lock();
        if (!m) {
            continue;
        }
        m->m_changed = false;
        m->m_base.reset();
        m->m_deleted = false;
        try {
            if (const auto values = storedRow(*key.entity, key.rowId)) {
                m->loadStoredValues(*values);
            }
        } catch (const SQLite::Exception& e) {
            throw StoreError("Rolling back " + key.entity->name + " failed: " + e.what());
        }
    }
}
