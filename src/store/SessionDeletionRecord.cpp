#include "store/SessionDeletionRecord.h"

#include "core/Preferences.h"
#include "store/StoreValue.h"

#include <QSet>

namespace {

// Session ids are UUIDs, compared without regard to case; a cached
// session's id is the gateway's text, kept exactly.
QString keyOf(DeletionFile file, const QString& id) { return file == DeletionFile::synced ? id.toUpper() : id; }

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

bool kept(const Preferences& preferences, DeletionFile file) { return preferences.contains(key(file)); }

Added withAdded(const QStringList& stored, DeletionFile file, const QStringList& ids) {
    Added out{stored, {}};
    QSet<QString> listed;
    listed.reserve(stored.size());
    for (const QString& id : stored) {
        listed.insert(keyOf(file, id));
    }
    for (const QString& id : ids) {
        const QString k = keyOf(file, id);
        if (!listed.contains(k)) {
            listed.insert(k);
            out.list.push_back(k);
            out.added.push_back(k);
        }
    }
    return out;
}

QStringList without(const QStringList& stored, DeletionFile file, const QStringList& ids) {
    QSet<QString> gone;
    gone.reserve(ids.size());
    for (const QString& id : ids) {
        gone.insert(keyOf(file, id));
    }
    QStringList out = stored;
    out.removeIf([&](const QString& id) { return gone.contains(keyOf(file, id)); });
    return out;
}

QStringList add(Preferences& preferences, DeletionFile file, const QStringList& ids) {
    Added changed = withAdded(preferences.textList(key(file)), file, ids);
    // Written also when nothing was added: a list kept at all says that
    // this version records what it begins.
    if (!changed.added.isEmpty() || !kept(preferences, file)) {
        preferences.setTextList(key(file), changed.list);
    }
    return changed.added;
}

void remove(Preferences& preferences, DeletionFile file, const QStringList& ids) {
    if (ids.isEmpty()) {
        return;
    }
    const QStringList stored = preferences.textList(key(file));
    QStringList left = without(stored, file, ids);
    if (left.size() != stored.size()) {
        preferences.setTextList(key(file), left);
    }
}

} // namespace deletionrecord

RunningDeletions& RunningDeletions::shared() {
    static RunningDeletions running;
    return running;
}

void RunningDeletions::enter(DeletionFile file, const QStringList& ids) {
    auto& counts = countsOf(file);
    for (const QString& id : ids) {
        ++counts[keyOf(file, id)];
    }
}

void RunningDeletions::leave(DeletionFile file, const QStringList& ids) {
    auto& counts = countsOf(file);
    for (const QString& id : ids) {
        const auto found = counts.find(keyOf(file, id));
        if (found != counts.end() && --*found <= 0) {
            counts.erase(found);
        }
    }
}

bool RunningDeletions::running(DeletionFile file, const QString& id) const {
    const auto& counts = file == DeletionFile::synced ? m_synced : m_local;
    return counts.contains(keyOf(file, id));
}
