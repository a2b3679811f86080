#pragma once

// The base of every stored record type, and the description of its table.
//
// A record is a reference object (always held by std::shared_ptr). It starts
// detached with its declared defaults; once inserted into the ModelContext and
// saved it is bound to one row. Equality and hashing follow that row (the
// persistent identifier), never the record's own `id` field, so two rows that
// share an `id` are distinct objects.

#include "store/StoreValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ModelContext;
class PersistentModel;

enum class StoreConfiguration { synced, local };
// "Synced" or "Local": also the base name of the configuration's file.
const char* configurationName(StoreConfiguration configuration);

// Selects a record constructor that skips the declared defaults (fresh ids,
// the current time): a loaded row overwrites every field at once.
struct Materialising {
    explicit Materialising() = default;
};

// A stored record type: its table, configuration and columns.
struct EntityDescription {
    std::string name; // the table, named after the record type
    StoreConfiguration configuration = StoreConfiguration::synced;
    // Saves insert owners before the records pointing at them and delete in
    // the reverse order, so foreign keys always hold: lower ranks first.
    int saveRank = 0;
    // Stored fields in declaration order; a relationship's to-one side is a
    // column holding the owner's row id. The row id itself is "pk".
    std::vector<std::string> columns;
    // Makes an empty record for a loaded row.
    std::function<std::shared_ptr<PersistentModel>()> materialise;

    int columnIndex(std::string_view column) const; // -1 when unknown
};

struct PersistentIdentifier {
    const EntityDescription* entity = nullptr;
    std::int64_t rowId = 0;      // 0 until the first successful save
    std::uint64_t temporary = 0; // unique per record object of this process

    bool operator==(const PersistentIdentifier& o) const {
        if (entity != o.entity) {
            return false;
        }
        if (rowId != 0 || o.rowId != 0) {
            return rowId == o.rowId;
        }
        return temporary == o.temporary;
    }
};

template <> struct std::hash<PersistentIdentifier> {
    std::size_t operator()(const PersistentIdentifier& p) const noexcept {
        const std::size_t h = std::hash<const void*>()(p.entity);
        return h ^
               (p.rowId != 0 ? std::hash<std::int64_t>()(p.rowId) : std::hash<std::uint64_t>()(~p.temporary));
    }
};

class PersistentModel : public std::enable_shared_from_this<PersistentModel> {
public:
    PersistentModel();
    virtual ~PersistentModel();
    PersistentModel(const PersistentModel&) = delete;
    PersistentModel& operator=(const PersistentModel&) = delete;

    virtual const EntityDescription& entity() const = 0;
    // The stored form of every column, in the entity's column order.
    virtual std::vector<StoreValue> storedValues() const = 0;
    // Binds the record to a loaded row's values (same order).
    virtual void loadStoredValues(const std::vector<StoreValue>& values) = 0;

    PersistentIdentifier persistentModelID() const { return {&entity(), m_rowId, m_temporary}; }
    std::int64_t rowId() const { return m_rowId; }
    ModelContext* modelContext() const { return m_context; }
    bool isDeleted() const { return m_deleted; }
    // Changed since it was loaded or last saved (an unsaved insert counts).
    bool hasChanges() const { return m_changed || (m_context && m_rowId == 0); }

    bool operator==(const PersistentModel& o) const { return persistentModelID() == o.persistentModelID(); }

protected:
    // Every field write starts here: before the first change since the record
    // was loaded or saved, its values are kept, so a save writes only the
    // columns that changed and a write by another connection can be taken in
    // for the others.
    void willChange();
    // Every field write ends here: the context queues the record for saving.
    void didChange();

    // Records related to this one that an insert takes along (the owner of a
    // to-one relationship, the members of a loaded to-many list).
    virtual std::vector<std::shared_ptr<PersistentModel>> relatedForInsert() { return {}; }
    // Records deleted with this one (cascading relationships). May load them.
    virtual std::vector<std::shared_ptr<PersistentModel>> cascadeTargets() { return {}; }
    // Called when the record is deleted: unlink it from loaded owner lists.
    virtual void willBeDeleted() {}
    // Called when a delete not saved yet is taken back: undo willBeDeleted().
    virtual void didUndoDelete() {}
    // Called when another connection wrote rows that may belong in a loaded
    // to-many list: drop the list (its members go to `dropped`), so the next
    // use reads it again.
    virtual void forgetLoadedLists(std::vector<std::shared_ptr<PersistentModel>>& dropped) { (void)dropped; }

    // Linking two records puts both into the context either of them is in.
    static void joinContext(PersistentModel& a, PersistentModel& b);
    // The stored value of a to-one relationship: the owner's row id, or a
    // stand-in unique to an owner not saved yet.
    static StoreValue ownerValue(const PersistentModel* owner, std::int64_t unresolvedRow);

private:
    friend class ModelContext;
    ModelContext* m_context = nullptr;
    std::int64_t m_rowId = 0;
    std::uint64_t m_temporary = 0;
    bool m_changed = false;
    bool m_deleted = false;
    // The stored values before the pending change (see willChange); none
    // while the record has no change.
    std::unique_ptr<std::vector<StoreValue>> m_base;
    bool m_pendingInsert = false;
};

template <class T> const EntityDescription& entityOf() {
    return T::entityDescription();
}
