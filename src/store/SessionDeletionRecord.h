#pragma once

// Which deletions of sessions were begun and not ended, so that the next
// start finishes exactly those (a process killed half way) and never one the
// user was told had failed. A deletion lists its sessions' ids here and the
// list reaches the preferences file (flushed, with the tombstones) before
// its first part; the ids go again when the deletion ends, and when it fails
// they go before the failure is reported (on disk, or the report says they
// could not). One list per store file: the synced sessions', and the Local
// file's cached gateway sessions'.
//
// Beside the file, the process keeps which ids a deletion running now has
// listed: the start's finishing passes those over, so a deletion the user
// starts meanwhile, and takes back when it fails, is never finished by it.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <vector>

class Preferences;

enum class DeletionFile { synced, local };

namespace deletionrecord {

// The preference key of `file`'s list.
QString key(DeletionFile file);
// Synced sessions' ids as the list holds them.
QStringList texts(const std::vector<QUuid>& ids);
// Whether the file holds a list at all: preferences written before the list
// existed hold none, and then the tombstones alone tell what was begun.
bool kept(const Preferences& preferences, DeletionFile file);
// Adds `ids` (in memory; the file follows with a flush); the ids that were
// not listed before, which are the ones this deletion takes back.
QStringList add(Preferences& preferences, DeletionFile file, const QStringList& ids);
// Takes `ids` out (in memory).
void remove(Preferences& preferences, DeletionFile file, const QStringList& ids);

// The same over a stored list, without Preferences, so that a list of
// thousands can change off the window's thread: the list with `ids` added,
// and those of them it did not hold before.
struct Added {
    QStringList list;
    QStringList added;
};
Added withAdded(const QStringList& stored, DeletionFile file, const QStringList& ids);
QStringList without(const QStringList& stored, DeletionFile file, const QStringList& ids);

} // namespace deletionrecord

// The ids deletions running in this process have listed. Main thread only.
class RunningDeletions {
public:
    static RunningDeletions& shared();

    void enter(DeletionFile file, const QStringList& ids);
    void leave(DeletionFile file, const QStringList& ids);
    bool running(DeletionFile file, const QString& id) const;

private:
    QHash<QString, int>& countsOf(DeletionFile file) { return file == DeletionFile::synced ? m_synced : m_local; }

    // QString's seeded hash covers every byte: ids from the gateway are safe keys.
    QHash<QString, int> m_synced;
    QHash<QString, int> m_local;
};

// Enters ids for the lifetime of the guard (a deletion's coroutine frame).
class RunningDeletionGuard {
public:
    explicit RunningDeletionGuard(DeletionFile file) : m_file(file) {}
    ~RunningDeletionGuard() { RunningDeletions::shared().leave(m_file, m_ids); }
    RunningDeletionGuard(const RunningDeletionGuard&) = delete;
    RunningDeletionGuard& operator=(const RunningDeletionGuard&) = delete;

    void enter(const QStringList& ids) {
        RunningDeletions::shared().enter(m_file, ids);
        m_ids += ids;
    }

private:
    DeletionFile m_file;
    QStringList m_ids;
};
