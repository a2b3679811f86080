/*
 * Carries a gateway session between its document form and a row of the local store. A document
 * enters through fromDTO as a detached record, is written out by storedValues, is read back by
 * loadStoredValues and leaves through toGatewaySessionDTO. The property names, the written values
 * and the read positions share one order, so a change to one needs the same change in the others.
 */
#include "store/GatewaySessionCache.h"

#include "store/GatewayEventCache.h"
#include "store/ModelContext.h"

namespace sv = storevalue;

const EntityDescription& GatewaySessionCache::entityDescription() {
    static const EntityDescription entity{
        "GatewaySessionCache",
        StoreConfiguration::local,
        80,
        {"id", "agentId", "workspaceId", "status", "createdAt", "updatedAt", "title"},
        [] { return std::make_shared<GatewaySessionCache>(); },
    };
    return entity;
}

GatewaySessionCache::GatewaySessionCache(std::string id, std::string agentId, std::string workspaceId,
                                         std::string status, std::string createdAt, std::string updatedAt,
                                         std::optional<std::string> title)
    : m_id(std::move(id)), m_agentId(std::move(agentId)), m_workspaceId(std::move(workspaceId)),
      m_status(std::move(status)), m_createdAt(std::move(createdAt)), m_updatedAt(std::move(updatedAt)),
      m_title(std::move(title)) {}

std::vector<StoreValue> GatewaySessionCache::storedValues() const {
    return {m_id, m_agentId, m_workspaceId, m_status, m_createdAt, m_updatedAt, sv::fromText(m_title)};
}

// Expects seven values, v[0] to v[6], in the order of the entity's names. Members are set
// directly, so loading does not pass through willChange and didChange as the setters do.
void GatewaySessionCache::loadStoredValues(const std::vector<StoreValue>& v) {
    m_id = sv::toText(v[0]);
    m_agentId = sv::toText(v[1]);
    m_workspaceId = sv::toText(v[2]);
    m_status = sv::toText(v[3]);
    m_createdAt = sv::toText(v[4]);
    m_updatedAt = sv::toText(v[5]);
    m_title = sv::toOptionalText(v[6]);
}

std::vector<std::shared_ptr<PersistentModel>> GatewaySessionCache::cascadeTargets() {
    // A deleted session must not leave its events to be replayed later.
    if (!modelContext()) {
        // A detached record has no context to search, so it names no targets.
        return {};
    }
    auto events =
        modelContext()->fetch(FetchDescriptor<GatewayEventCache>(Predicate::equal("sessionId", m_id)));
    // Built from a range because a vector of event pointers does not convert to a vector of base
    // pointers, while each pointer does.
    return {events.begin(), events.end()};
}

std::shared_ptr<GatewaySessionCache> GatewaySessionCache::fromDTO(const GatewaySessionDTO& session) {
    return std::make_shared<GatewaySessionCache>(session.id, session.agentId.value_or(std::string()),
                                                 session.workspaceId.value_or(std::string()), session.status,
                                                 session.createdAt, session.updatedAt, session.title);
}

GatewaySessionDTO GatewaySessionCache::toGatewaySessionDTO() const {
    GatewaySessionDTO dto;
    dto.id = m_id;
    dto.agentId = m_agentId;
    dto.workspaceId = m_workspaceId;
    dto.status = m_status;
    dto.createdAt = m_createdAt;
    dto.updatedAt = m_updatedAt;
    dto.title = m_title;
    return dto;
}
