#pragma once

// Hash tables keyed by ids that come from peers or the gateway. Qt's
// qHash(QUuid) folds the id's fields together with XOR, so ids that differ
// only in a few chosen bytes share a bucket and every lookup walks one long
// chain: a crafted snapshot then takes minutes to merge. These hash every byte
// of the id with the process's seeded hash instead.
//
// QHash and QSet take `IdKey` (IdMap, IdSet); std::unordered_map and
// unordered_set take `IdHasher` (ids as QUuid, or as text: the gateway's
// session ids are texts).

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <string>
#include <string_view>

std::size_t idHash(const QUuid& id, std::size_t seed) noexcept;
std::size_t idHash(std::string_view text, std::size_t seed) noexcept;
std::size_t idHash(QStringView text, std::size_t seed) noexcept;
// With the process's seed.
std::size_t idHash(const QUuid& id) noexcept;
std::size_t idHash(std::string_view text) noexcept;
std::size_t idHash(QStringView text) noexcept;

struct IdHasher {
    using is_transparent = void;
    std::size_t operator()(const QUuid& id) const noexcept { return idHash(id); }
    std::size_t operator()(std::string_view text) const noexcept { return idHash(text); }
    std::size_t operator()(const std::string& text) const noexcept { return idHash(std::string_view(text)); }
    std::size_t operator()(QStringView text) const noexcept { return idHash(text); }
    std::size_t operator()(const QString& text) const noexcept { return idHash(QStringView(text)); }
};

// A QUuid as the key of a QHash or QSet; converts to and from QUuid.
class IdKey {
public:
    IdKey() = default;
    IdKey(const QUuid& id) noexcept : m_id(id) {}           // NOLINT(google-explicit-constructor)
    operator const QUuid&() const noexcept { return m_id; } // NOLINT(google-explicit-constructor)
    const QUuid& id() const noexcept { return m_id; }

    friend bool operator==(const IdKey& a, const IdKey& b) noexcept { return a.m_id == b.m_id; }
    friend bool operator==(const IdKey& a, const QUuid& b) noexcept { return a.m_id == b; }
    friend bool operator==(const QUuid& a, const IdKey& b) noexcept { return a == b.m_id; }
    friend std::size_t qHash(const IdKey& key, std::size_t seed) noexcept { return idHash(key.m_id, seed); }

private:
    QUuid m_id;
};

using IdSet = QSet<IdKey>;
template <class T> using IdMap = QHash<IdKey, T>;
