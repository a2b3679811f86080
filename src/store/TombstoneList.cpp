#include "store/TombstoneList.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/UuidText.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::atomic<std::uint64_t> g_idsParsed{0};
thread_local std::uint64_t t_idsParsed = 0;

} // namespace

TombstoneList TombstoneList::read(const Preferences& preferences) {
    return fromTexts(preferences.textList(QLatin1String(PrefKey::deletedSessionIDs)));
}

TombstoneList TombstoneList::readInFile(const Preferences& preferences) {
    return fromTexts(preferences.textListInFile(QLatin1String(PrefKey::deletedSessionIDs)));
}

std::uint64_t TombstoneList::idsParsed() { return g_idsParsed.load(); }

std::uint64_t TombstoneList::idsParsedOnThisThread() { return t_idsParsed; }

TombstoneList TombstoneList::fromTexts(const QStringList& stored) {
    g_idsParsed.fetch_add(static_cast<std::uint64_t>(stored.size()));
    t_idsParsed += static_cast<std::uint64_t>(stored.size());
    TombstoneList list;
    // As stored: a list past the cap holds tombstones peers still need.
    for (const QString& id : stored) {
        list.keep(id.toStdString());
    }
    return list;
}

void TombstoneList::write(Preferences& preferences) const {
    preferences.setTextList(QLatin1String(PrefKey::deletedSessionIDs), texts());
}

QStringList TombstoneList::texts() const {
    QStringList out;
    out.reserve(static_cast<qsizetype>(m_ids.size()));
    for (const std::string& id : m_ids) {
        out.push_back(QString::fromStdString(id));
    }
    return out;
}

bool TombstoneList::contains(const QUuid& id) const { return m_keys.count(uuidtext::upper(id)) > 0; }

bool TombstoneList::contains(std::string_view id) const { return m_keys.count(upper(id)) > 0; }

bool TombstoneList::keep(const std::string& id) {
    if (id.empty() || !m_keys.insert(upper(id)).second) {
        return false;
    }
    m_ids.push_back(uuidtext::parse(id) ? upper(id) : id);
    return true;
}

bool TombstoneList::keep(const QUuid& id) { return keep(uuidtext::upper(id)); }

bool TombstoneList::add(const std::string& id) {
    if (!keep(id)) {
        return false;
    }
    while (m_ids.size() > kCapacity) {
        m_keys.erase(upper(m_ids.front()));
        m_ids.pop_front();
    }
    return true;
}

bool TombstoneList::add(const QUuid& id) { return add(uuidtext::upper(id)); }

bool TombstoneList::trim(const IdSet& heldByPeer) {
    if (m_ids.size() <= kCapacity) {
        return false;
    }
    std::size_t excess = m_ids.size() - kCapacity;
    std::deque<std::string> kept;
    for (std::string& id : m_ids) {
        const auto uuid = uuidtext::parse(id);
        if (excess > 0 && !(uuid && heldByPeer.contains(*uuid))) {
            m_keys.erase(upper(id));
            --excess;
        } else {
            kept.push_back(std::move(id));
        }
    }
    const bool dropped = kept.size() != m_ids.size();
    m_ids = std::move(kept);
    return dropped;
}

void TombstoneList::remove(const QUuid& id) {
    const std::string key = uuidtext::upper(id);
    if (m_keys.erase(key) > 0) {
        std::erase_if(m_ids, [&](const std::string& listed) { return upper(listed) == key; });
    }
}
