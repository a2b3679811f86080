#pragma once

// The session deletions that screens started and that have not ended, shared
// by every page of one runtime facade. A long session goes in parts, so until
// its last part lands the store still lists it: a page opened (or read again)
// meanwhile leaves it out by this, not only the page that started it. Held in
// memory on the window's thread; a deletion a kill cut short is the next
// start's to end, not a page's.

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class SessionDeletionsUnderway : public QObject {
    Q_OBJECT
    // Ids from peers and the gateway: hashed over all their bytes (IdHash).
    struct Hash {
        std::size_t operator()(const QUuid& id) const noexcept;
        std::size_t operator()(const std::string& id) const noexcept;
    };

public:
    using QObject::QObject;

    // Stored sessions (the synced file) by id; cached gateway sessions (the
    // local file) by the gateway's id text, until the gateway answered too (a
    // listing it made meanwhile may still name them). Two deletions of one
    // session may overlap: it stays underway until both ended.
    void beginStored(const QUuid& id);
    void endStored(const QUuid& id);
    void beginCached(const std::string& id);
    void endCached(const std::string& id);

    bool isStoredUnderway(const QUuid& id) const { return m_stored.count(id) > 0; }
    bool isCachedUnderway(const std::string& id) const { return m_cached.count(id) > 0; }
    bool anyStored() const { return !m_stored.empty(); }
    bool anyCached() const { return !m_cached.empty(); }

    // The cached sessions being deleted when it was made, and every one whose
    // deletion began while it lives: a gateway listing asked for meanwhile may
    // still name a session whose deletion began, or even ended, before the
    // listing came back, and must not write it back into the cache.
    class CachedWatch {
    public:
        ~CachedWatch();
        CachedWatch(const CachedWatch&) = delete;
        CachedWatch& operator=(const CachedWatch&) = delete;
        bool saw(const std::string& id) const { return m_ids.count(id) > 0; }

    private:
        friend class SessionDeletionsUnderway;
        explicit CachedWatch(SessionDeletionsUnderway& deletions);
        QPointer<SessionDeletionsUnderway> m_deletions;
        std::unordered_set<std::string, Hash> m_ids;
    };
    std::unique_ptr<CachedWatch> watchCached();

signals:
    // A deletion began or ended: pages leave out, or read again, what it named.
    void storedChanged();
    void cachedChanged();

private:
    std::unordered_map<QUuid, int, Hash> m_stored;
    std::unordered_map<std::string, int, Hash> m_cached;
    std::vector<CachedWatch*> m_cachedWatches;
};
