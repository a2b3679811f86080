/*
 * Keeps two id lists in the preferences while sessions are deleted: tombstones, used for the
 * synced file only, and a record of deletions begun. Each operation builds a Change, a function
 * from the stored lists to new ones. change() runs it on a background pool and writes the result
 * only if the lists stayed as read; changeNow() runs it in place. Beginning a deletion notes which
 * ids it added itself, so that taking it back removes only those, while ending one drops its ids
 * from the record.
 */
#include "store/DeletionBookkeeping.h"

#include "core/BackgroundFuture.h"
#include "core/IdHash.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "store/TombstoneList.h"

#include <memory>
#include <unordered_set>
#include <utility>

// Both lists as stored, and after a change whether it changed each.
struct DeletionBookkeeping::Lists {
    QStringList tombstones;
    QStringList record;
    // A Change must set these flags itself; a list altered without its flag is not written.
    bool tombstonesChanged = false;
    bool recordChanged = false;
};

// What a listing added; written on the pool, read once it is done.
struct DeletionBookkeeping::Taken {
    QStringList tombstones;
    QStringList record;
};

namespace {

QString tombstonesKey() { return QLatin1String(PrefKey::deletedSessionIDs); }

// Tombstones are compared without regard to case, as TombstoneList does.
std::unordered_set<QString, IdHasher> upperKeys(const QStringList& ids) {
    std::unordered_set<QString, IdHasher> keys;
    keys.reserve(static_cast<std::size_t>(ids.size()));
    for (const QString& id : ids) {
        keys.insert(id.toUpper());
    }
    return keys;
}

// Keeps the tombstones of `ids` in `stored`; those it added.
QStringList keepTombstones(QStringList& stored, const QStringList& ids) {
    TombstoneList tombstones = TombstoneList::fromTexts(stored);
    // Ids already stored are left out: with A stored and A and B given, only B is returned. A
    // later take-back therefore leaves the tombstone of A alone.
    QStringList added;
    // A stored session's tombstone outlasts the cap until the peers let it go.
    for (const QString& id : ids) {
        if (tombstones.keep(id.toStdString())) {
            added.push_back(id);
        }
    }
    if (!added.isEmpty()) {
        stored = tombstones.texts();
    }
    return added;
}

} // namespace

DeletionBookkeeping::DeletionBookkeeping(Preferences& preferences, DeletionFile file)
    : m_preferences(&preferences), m_file(file) {}

DeletionBookkeeping::Lists DeletionBookkeeping::stored() const {
    Lists lists;
    // For the other file the tombstones stay empty, so they never count as changed in change().
    if (m_file == DeletionFile::synced) {
        lists.tombstones = m_preferences->textList(tombstonesKey());
    }
    lists.record = m_preferences->textList(deletionrecord::key(m_file));
    return lists;
}

void DeletionBookkeeping::write(const Lists& changed, bool keepRecord) {
    // Collected first so that both lists go to the preferences in one call.
    std::vector<std::pair<QString, QStringList>> lists;
    if (changed.tombstonesChanged) {
        lists.emplace_back(tombstonesKey(), changed.tombstones);
    }
    // Written also when nothing was added: a record kept at all says that
    // this version records what it begins.
    if (changed.recordChanged || (keepRecord && !deletionrecord::kept(*m_preferences, m_file))) {
        lists.emplace_back(deletionrecord::key(m_file), changed.record);
    }
    if (!lists.empty()) {
        m_preferences->setTextLists(lists);
    }
}

QCoro::Task<bool> DeletionBookkeeping::change(std::function<Change()> plan, bool keepRecord) {
    if (!m_preferences) {
        co_return false;
    }
    // A QPointer turns null when its object is destroyed. This copy lives in the coroutine's
    // frame, so the check after the wait reads no member.
    const QPointer<Preferences> preferences = m_preferences;
    // Repeats until a round sees no outside change. If the list was [A] when read and became [A,
    // B] while C was being added, the result [A, C] is dropped and the next round gives [A, B, C].
    for (;;) {
        const Lists from = stored();
        // Compared again before writing, because a plan may depend on which deletions are running
        // even when both lists are unchanged.
        const std::uint64_t entered = RunningDeletions::shared().entered();
        // plan() runs here, before the hand-over, so it may read members. Only the Change it
        // returns runs on the pool, with its own copies.
        Lists changed = co_await takeWhenDone(backgroundFuture([from, change = plan()] { return change(from); }));
        if (!preferences) {
            co_return false;
        }
        // There is no wait between this read and the write below, so no other task on this thread
        // can come between them.
        const Lists now = stored();
        // Shared with what was read unless written since: compared at once.
        if (now.tombstones == from.tombstones && now.record == from.record &&
            RunningDeletions::shared().entered() == entered) {
            write(changed, keepRecord);
            co_return true;
        }
    }
}

// Reads and writes without a wait between, so it needs no comparison or retry.
void DeletionBookkeeping::changeNow(const Change& change, bool keepRecord) {
    if (m_preferences) {
        write(change(stored()), keepRecord);
    }
}

DeletionBookkeeping::Change DeletionBookkeeping::listing(const QStringList& ids, std::shared_ptr<Taken> taken) const {
    // Captures copies and not `this`, because it may run on the pool. It can also run more than
    // once, so `taken` is cleared first; otherwise ids from a dropped round would count as added.
    return [file = m_file, ids, taken](Lists lists) {
        *taken = Taken{};
        if (file == DeletionFile::synced) {
            taken->tombstones = keepTombstones(lists.tombstones, ids);
            lists.tombstonesChanged = !taken->tombstones.isEmpty();
        }
        deletionrecord::Added record = deletionrecord::withAdded(lists.record, file, ids);
        taken->record = std::move(record.added);
        if (!taken->record.isEmpty()) {
            lists.record = std::move(record.list);
            lists.recordChanged = true;
        }
        return lists;
    };
}

void DeletionBookkeeping::noteListed(const Taken& taken) {
    // Appended, so several beginnings on one object can be taken back together.
    m_tombstones += taken.tombstones;
    m_recorded += taken.record;
}

QCoro::Task<bool> DeletionBookkeeping::begin(QStringList ids) {
    const auto taken = std::make_shared<Taken>();
    if (!co_await change([&] { return listing(ids, taken); }, true)) {
        co_return false;
    }
    noteListed(*taken);
    co_return true;
}

void DeletionBookkeeping::beginNow(const QStringList& ids) {
    const auto taken = std::make_shared<Taken>();
    changeNow(listing(ids, taken), true);
    if (m_preferences) {
        noteListed(*taken);
    }
}

QCoro::Task<bool> DeletionBookkeeping::flush() {
    if (!m_preferences) {
        co_return false;
    }
    const QPointer<Preferences> preferences = m_preferences;
    const bool flushed = co_await takeWhenDone(m_preferences->flushInBackground());
    // A flush counts only if the preferences still exist after the wait.
    co_return flushed && preferences;
}

bool DeletionBookkeeping::flushNow() { return m_preferences && m_preferences->flush(); }

DeletionBookkeeping::Change DeletionBookkeeping::ending(const QStringList& ids, const QStringList& spared) const {
    return [file = m_file, ids, spared](Lists lists) {
        // Worked on as a copy, since a retry needs the captured ids intact. With ids A, B, C and B
        // spared, a record of A, B, C, D becomes B, D.
        QStringList ended = ids;
        if (!spared.isEmpty()) {
            const deletionrecord::Listed stays(spared, file);
            ended.removeIf([&](const QString& id) { return stays.contains(id); });
        }
        QStringList left = deletionrecord::without(lists.record, file, ended);
        lists.recordChanged = left.size() != lists.record.size();
        lists.record = std::move(left);
        return lists;
    };
}

QCoro::Task<bool> DeletionBookkeeping::end(QStringList ids, QStringList tombstoned) {
    if (ids.isEmpty() && tombstoned.isEmpty()) {
        co_return false;
    }
    // Shared with the Change on the pool, which sets it anew in each synced round with tombstones,
    // so the last round decides the answer.
    auto added = std::make_shared<bool>(false);
    co_await change([&] {
        // Adding tombstones and clearing the record form one Change, so both reach the preferences
        // in the same write.
        return [file = m_file, tombstoned, added, end = ending(ids, {})](Lists lists) {
            if (!tombstoned.isEmpty() && file == DeletionFile::synced) {
                *added = !keepTombstones(lists.tombstones, tombstoned).isEmpty();
                lists.tombstonesChanged = *added;
            }
            return end(std::move(lists));
        };
    });
    co_return *added;
}

void DeletionBookkeeping::endNow(const QStringList& ids) { changeNow(ending(ids, {})); }

QCoro::Task<void> DeletionBookkeeping::endFinishing(QStringList ids, QStringList spared) {
    if (ids.isEmpty()) {
        co_return;
    }
    // The deletions running are asked again should one begin meanwhile.
    co_await change([&] { return ending(ids, spared + RunningDeletions::shared().ids(m_file)); });
}

// Takes the ids to remove out of the members at once, so the returned Change must be applied.
// `begun` protects both lists, `gone` only the tombstones. Suppose A, B and C were added to both,
// A is begun, B is gone and C is still held: the tombstone of C goes, and the record loses B and
// C.
DeletionBookkeeping::Change DeletionBookkeeping::takingBack(const QStringList& begun, const QStringList& gone,
                                                           const std::function<bool(const QUuid&)>& stillHeld) {
    // Which of its own go is decided here: `stillHeld` may read the window's
    // context. A few hash look-ups for each id this deletion added.
    const std::unordered_set<QString, IdHasher> keep = upperKeys(begun + gone);
    // The record's synced ids are in upper case; cached ones as the gateway
    // gave them.
    std::unordered_set<QString, IdHasher> stays;
    for (const QString& id : begun) {
        stays.insert(m_file == DeletionFile::synced ? id.toUpper() : id);
    }
    QStringList tombstones;
    // The exchange empties the member first, so ids that stay can be pushed back while the old
    // list is walked.
    for (const QString& id : std::exchange(m_tombstones, {})) {
        if (keep.count(id.toUpper()) == 0 && (!stillHeld || stillHeld(QUuid::fromString(id)))) {
            tombstones.push_back(id);
        } else {
            m_tombstones.push_back(id);
        }
    }
    QStringList record;
    for (const QString& id : std::exchange(m_recorded, {})) {
        (stays.count(id) > 0 ? m_recorded : record).push_back(id);
    }
    if (tombstones.isEmpty() && record.isEmpty()) {
        // An empty function tests false, which both callers check before applying it.
        return {};
    }
    return [file = m_file, tombstones, record](Lists lists) {
        if (!tombstones.isEmpty()) {
            const std::unordered_set<QString, IdHasher> goes = upperKeys(tombstones);
            const qsizetype before = lists.tombstones.size();
            lists.tombstones.removeIf([&](const QString& id) { return goes.count(id.toUpper()) > 0; });
            // Another writer may have removed them already; then the size is the same and nothing
            // is written.
            lists.tombstonesChanged = lists.tombstones.size() != before;
        }
        if (!record.isEmpty()) {
            QStringList left = deletionrecord::without(lists.record, file, record);
            lists.recordChanged = left.size() != lists.record.size();
            lists.record = std::move(left);
        }
        return lists;
    };
}

QCoro::Task<bool> DeletionBookkeeping::takeBack(QStringList begun, QStringList gone,
                                               std::function<bool(const QUuid&)> stillHeld) {
    if (!m_preferences) {
        co_return false;
    }
    // Built once, outside the plan: a second call would find the members already emptied, so each
    // retry reuses this Change.
    Change taking = takingBack(begun, gone, stillHeld);
    co_return taking && co_await change([&] { return taking; });
}

void DeletionBookkeeping::takeBackNow() {
    // With nothing begun, nothing gone and no predicate, everything this object added goes.
    if (Change taking = takingBack({}, {}, {})) {
        changeNow(taking);
    }
}
