#pragma once

// The ids of deleted sessions (preference "deletedSessionIDs"), oldest
// first: what keeps a peer from bringing a deleted session back. Ids are
// compared without regard to case and UUIDs are kept in upper case. Past
// `kCapacity` ids the oldest are dropped, so ids nobody ever stored cannot
// grow it (and every exchange) without end; but the tombstone of a session a
// peer may still hold stays until a merge shows that no peer sends that
// session any more, so a deletion larger than the cap never comes back.
//
// A deletion of this node writes its tombstones through DeletionBookkeeping,
// with the record of what it began.

#include "core/IdHash.h"

#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class Preferences;

class TombstoneList {
public:
    static constexpr std::size_t kCapacity = 10000;

    static TombstoneList read(const Preferences& preferences);
    // The list as the preferences file holds it: what a peer may be shown.
    // A tombstone still on its way to the file is left out, as its deletion
    // may yet fail and be taken back.
    static TombstoneList readInFile(const Preferences& preferences);
    void write(Preferences& preferences) const;
    // The same over the stored text list; no Preferences, so it can run off
    // the main thread.
    static TombstoneList fromTexts(const QStringList& stored);
    QStringList texts() const;

    bool contains(const QUuid& id) const;
    bool contains(std::string_view id) const;
    // False when it was already listed. For an id nobody here stored: past
    // the cap the oldest ids go.
    bool add(const std::string& id);
    bool add(const QUuid& id);
    // The same without dropping any id: the tombstone of a session deleted
    // here or by a merge, which a peer may still hold. `trim` shortens the list.
    bool keep(const std::string& id);
    bool keep(const QUuid& id);
    // Past the cap, drops the oldest ids except those of sessions a peer
    // still holds (`heldByPeer`). True when it dropped any.
    bool trim(const IdSet& heldByPeer);
    // Takes back an id this process has just added.
    void remove(const QUuid& id);
    std::vector<std::string> ids() const { return {m_ids.begin(), m_ids.end()}; }
    std::size_t size() const { return m_ids.size(); }

    // Ids parsed from stored lists (fromTexts, read, readInFile) so far: in
    // the whole process, and on the calling thread (for tests and benchmarks:
    // a list near its cap takes the window's thread tens of ms to parse).
    static std::uint64_t idsParsed();
    static std::uint64_t idsParsedOnThisThread();

private:
    std::deque<std::string> m_ids;
    std::unordered_set<std::string, IdHasher> m_keys; // upper case
};
