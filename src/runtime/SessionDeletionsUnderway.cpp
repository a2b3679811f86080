#include "runtime/SessionDeletionsUnderway.h"

#include "core/IdHash.h"

namespace {
template <class Map, class Key> bool release(Map& map, const Key& key) {
    const auto it = map.find(key);
    if (it == map.end()) {
        return false;
    }
    if (--it->second == 0) {
        map.erase(it);
    }
    return true;
}
} // namespace

std::size_t SessionDeletionsUnderway::Hash::operator()(const QUuid& id) const noexcept {
    return idHash(id);
}

std::size_t SessionDeletionsUnderway::Hash::operator()(const std::string& id) const noexcept {
    return idHash(std::string_view(id));
}

void SessionDeletionsUnderway::beginStored(const QUuid& id) {
    ++m_stored[id];
    emit storedChanged();
}

void SessionDeletionsUnderway::endStored(const QUuid& id) {
    if (release(m_stored, id)) {
        emit storedChanged();
    }
}

void SessionDeletionsUnderway::beginCached(const std::string& id) {
    ++m_cached[id];
    for (CachedWatch* watch : m_cachedWatches) {
        watch->m_ids.insert(id);
    }
    emit cachedChanged();
}

void SessionDeletionsUnderway::endCached(const std::string& id) {
    if (release(m_cached, id)) {
        emit cachedChanged();
    }
}

SessionDeletionsUnderway::CachedWatch::CachedWatch(SessionDeletionsUnderway& deletions)
    : m_deletions(&deletions) {
    m_ids.reserve(deletions.m_cached.size());
    for (const auto& [id, count] : deletions.m_cached) {
        m_ids.insert(id);
    }
    deletions.m_cachedWatches.push_back(this);
}

SessionDeletionsUnderway::CachedWatch::~CachedWatch() {
    if (m_deletions) {
        std::erase(m_deletions->m_cachedWatches, this);
    }
}

std::unique_ptr<SessionDeletionsUnderway::CachedWatch> SessionDeletionsUnderway::watchCached() {
    return std::unique_ptr<CachedWatch>(new CachedWatch(*this));
}
