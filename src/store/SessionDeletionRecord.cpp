/*
 * Edits the stored lists of begun deletions and counts which ids are being deleted in this
 * process. The list functions are pure: they take a stored list and return a new one, leaving the
 * writing to the caller. Lists and running counts both compare ids through keyOf, so a synced id
 * matches in either case everywhere.
 */
#include "store/SessionDeletionRecord.h"

#include "core/Preferences.h"
#include "store/StoreValue.h"

namespace {

// Session ids are UUIDs, compared without regard to case; a cached
// session's id is the gateway's text, kept exactly.
QString keyOf(DeletionFile file, const QString& id) { return file == DeletionFile::synced ? id.toUpper() : id; }

// One counter per thread needs no lock, and work done on another thread does not show in the
// caller's count.
thread_local std::uint64_t t_idsParsed = 0;

void parsed(const QStringList& stored) { t_idsParsed += static_cast<std::uint64_t>(stored.size()); }

std::unordered_set<QString, IdHasher> keysOf(DeletionFile file, const QStringList& ids) {
    std::unordered_set<QString, IdHasher> keys;
    keys.reserve(static_cast<std::size_t>(ids.size()));
    for (const QString& id : ids) {
        keys.insert(keyOf(file, id));
    }
    return keys;
}

} // namespace

namespace deletionrecord {

QString key(DeletionFile file) {
    return file == DeletionFile::synced ? QStringLiteral("sessionDeletionsBegun")
                                        : QStringLiteral("cachedSessionDeletionsBegun");
}

QStringList texts(const std::vector<QUuid>& ids) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(ids.size()));
    for (const QUuid& id : ids) {
        out.push_back(QString::fromStdString(storevalue::uuidText(id)));
    }
    return out;
}

// A list that is present but empty still counts as kept.
bool kept(const Preferences& preferences, DeletionFile file) { return preferences.contains(key(file)); }

Listed::Listed(const QStringList& stored, DeletionFile file) : m_file(file), m_keys(keysOf(file, stored)) {
    parsed(stored);
}

bool Listed::contains(const QString& id) const { return m_keys.count(keyOf(m_file, id)) > 0; }

Added withAdded(const QStringList& stored, DeletionFile file, const QStringList& ids) {
    parsed(stored);
    Added out{stored, {}};
    std::unordered_set<QString, IdHasher> listed = keysOf(file, stored);
    for (const QString& id : ids) {
        const QString k = keyOf(file, id);
        // Inserting into the same set also drops repeats within ids. For the synced file, stored
        // ["AB"] with ids ["ab", "cd", "CD"] gives the list ["AB", "CD"] and added ["CD"].
        if (listed.insert(k).second) {
            out.list.push_back(k);
            out.added.push_back(k);
        }
    }
    return out;
}

QStringList without(const QStringList& stored, DeletionFile file, const QStringList& ids) {
    parsed(stored);
    const std::unordered_set<QString, IdHasher> gone = keysOf(file, ids);
    QStringList out = stored;
    // Removes every entry that matches, repeats included, and keeps the order of the rest.
    out.removeIf([&](const QString& id) { return gone.count(keyOf(file, id)) > 0; });
    return out;
}

std::uint64_t idsParsedOnThisThread() { return t_idsParsed; }

} // namespace deletionrecord

RunningDeletions& RunningDeletions::shared() {
    static RunningDeletions running;
    return running;
}

void RunningDeletions::enter(DeletionFile file, const QStringList& ids) {
    // Counted once per call, even for an empty list, so a changed number tells a caller that an
    // earlier ids() result may be out of date.
    ++m_entered;
    Counts& counts = countsOf(file);
    for (const QString& id : ids) {
        // Counts rather than a set, because two deletions may hold the same id: after one leaves,
        // the count drops from 2 to 1 and the id is still running.
        ++counts[keyOf(file, id)];
    }
}

void RunningDeletions::leave(DeletionFile file, const QStringList& ids) {
    Counts& counts = countsOf(file);
    for (const QString& id : ids) {
        const auto found = counts.find(keyOf(file, id));
        // Erasing at zero is what lets running() and ids() treat mere presence as running. An id
        // that was never entered is ignored.
        if (found != counts.end() && --found->second <= 0) {
            counts.erase(found);
        }
    }
}

bool RunningDeletions::running(DeletionFile file, const QString& id) const {
    const Counts& counts = file == DeletionFile::synced ? m_synced : m_local;
    return counts.count(keyOf(file, id)) > 0;
}

QStringList RunningDeletions::ids(DeletionFile file) const {
    const Counts& counts = file == DeletionFile::synced ? m_synced : m_local;
    QStringList out;
    out.reserve(static_cast<qsizetype>(counts.size()));
    for (const auto& [id, count] : counts) {
        // These are key forms, so synced ids come out in upper case, and in no particular order.
        out.push_back(id);
    }
    return out;
}
