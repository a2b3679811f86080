#pragma once

// This machine's copy of a gateway session document (configuration "Local",
// unique `id`). Removing a row also removes the session's cached events.

#include "gateway/SessionDocuments.h"
#include "store/PersistentModel.h"

#include <optional>
#include <string>

class GatewaySessionCache : public PersistentModel {
public:
    GatewaySessionCache() = default;
    GatewaySessionCache(std::string id, std::string agentId, std::string workspaceId, std::string status,
                        std::string createdAt, std::string updatedAt, std::optional<std::string> title);

    // A detached record of a session document: absent agent and workspace ids
    // become empty texts; the session's context is not kept.
    static std::shared_ptr<GatewaySessionCache> fromDTO(const GatewaySessionDTO& session);
    // Both ids are always present (an empty text stays empty); no context.
    GatewaySessionDTO toGatewaySessionDTO() const;

    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }
    std::vector<StoreValue> storedValues() const override;
    void loadStoredValues(const std::vector<StoreValue>& values) override;

    const std::string& id() const { return m_id; }
    void setId(const std::string& v) {
        willChange();
        m_id = v;
        didChange();
    }
    const std::string& agentId() const { return m_agentId; }
    void setAgentId(const std::string& v) {
        willChange();
        m_agentId = v;
        didChange();
    }
    const std::string& workspaceId() const { return m_workspaceId; }
    void setWorkspaceId(const std::string& v) {
        willChange();
        m_workspaceId = v;
        didChange();
    }
    const std::string& status() const { return m_status; }
    void setStatus(const std::string& v) {
        willChange();
        m_status = v;
        didChange();
    }
    // Timestamps stay the exact text the gateway sent.
    const std::string& createdAt() const { return m_createdAt; }
    void setCreatedAt(const std::string& v) {
        willChange();
        m_createdAt = v;
        didChange();
    }
    const std::string& updatedAt() const { return m_updatedAt; }
    void setUpdatedAt(const std::string& v) {
        willChange();
        m_updatedAt = v;
        didChange();
    }
    const std::optional<std::string>& title() const { return m_title; }
    void setTitle(const std::optional<std::string>& v) {
        willChange();
        m_title = v;
        didChange();
    }

protected:
    std::vector<std::shared_ptr<PersistentModel>> cascadeTargets() override;

private:
    std::string m_id;
    std::string m_agentId;
    std::string m_workspaceId;
    std::string m_status;
    std::string m_createdAt;
    std::string m_updatedAt;
    std::optional<std::string> m_title;
};
