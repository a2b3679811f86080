#pragma once

// Which deletions of sessions were begun and not ended, so that the next
// start finishes exactly those (a process killed half way) and never one the
// user was told had failed. A deletion lists its sessions' ids here and the
// list reaches the preferences file (flushed, in the one write that takes
// its tombstones there) before its first part; the ids go again when the
// deletion ends, and when it fails they go before the failure is reported
// (on disk, or the report says they could not). One list per store file:
// the synced sessions', and the Local file's cached gateway sessions'. Only
// DeletionBookkeeping writes it.
//
// Beside the file, the process keeps which ids a deletion running now has
// listed: the start's finishing passes those over, so a deletion the user
// starts meanwhile, and takes back when it fails, is never finished by it.

#include "core/IdHash.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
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

// A stored list as a set to look ids up in (ids from the gateway and from
// peers: hashed with the seeded hash). Takes time with the list's length:
// off the window's thread.
class Listed {
public:
    Listed(const QStringList& stored, DeletionFile file);
    bool contains(const QString& id) const;

private:
    DeletionFile m_file;
    std::unordered_set<QString, IdHasher> m_keys;
};

// The list with `ids` added, and those of them it did not hold before.
struct Added {
    QStringList list;
    QStringList added;
};
Added withAdded(const QStringList& stored, DeletionFile file, const QStringList& ids);
// The list without `ids`.
QStringList without(const QStringList& stored, DeletionFile file, const QStringList& ids);

// Ids of stored lists parsed (Listed, withAdded, without) on the calling
// thread so far: tests hold the window's thread to none.
std::uint64_t idsParsedOnThisThread();

} // namespace deletionrecord

// The ids deletions running in this process have listed. Main thread only.
class RunningDeletions {
public:
    static RunningDeletions& shared();

    void enter(DeletionFile file, const QStringList& ids);
    void leave(DeletionFile file, const QStringList& ids);
    bool running(DeletionFile file, const QString& id) const;
    // Every id of `file` a deletion running now holds.
    QStringList ids(DeletionFile file) const;
    // Counts the entries so far: what ids() said is still so while it stays.
    std::uint64_t entered() const { return m_entered; }

private:
    using Counts = std::unordered_map<QString, int, IdHasher>;
    Counts& countsOf(DeletionFile file) { return file == DeletionFile::synced ? m_synced : m_local; }

    Counts m_synced;
    Counts m_local;
    std::uint64_t m_entered = 0;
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
