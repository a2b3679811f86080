#pragma once

// The stored record of one agent session (configuration "Synced"): its agent,
// workspace, title, open flag, token counts and cost, and its stored stream
// events. Deleting a session deletes its events and leaves its agent.

#include "store/PersistentModel.h"

#include <QDateTime>
#include <QUuid>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class PallexAgent;
class PersistentStreamEvent;

class AgentSession : public PersistentModel {
public:
    // Every field at its declared default: a fresh id, created now, open.
    AgentSession();
    explicit AgentSession(Materialising) {}
    // The designated initializer; linking the agent needs the shared object,
    // hence a factory.
    static std::shared_ptr<AgentSession>
    create(QUuid id, QDateTime createdAt, std::optional<QDateTime> updatedAt,
           const std::shared_ptr<PallexAgent>& agent, std::optional<std::int64_t> totalTokens,
           std::optional<std::int64_t> inputTokens, std::optional<std::int64_t> outputTokens, bool isOpen,
           std::optional<std::string> title, std::optional<std::string> workspaceId,
           std::optional<std::string> workspaceName, std::optional<std::string> workspacePath,
           std::optional<std::string> memorySessionTag);

    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }
    std::vector<StoreValue> storedValues() const override;
    void loadStoredValues(const std::vector<StoreValue>& values) override;

    const QUuid& id() const { return m_id; }
    void setId(const QUuid& v) {
        willChange();
        m_id = v;
        didChange();
    }
    const QDateTime& createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime& v) {
        willChange();
        m_createdAt = v;
        didChange();
    }
    const std::optional<QDateTime>& updatedAt() const { return m_updatedAt; }
    void setUpdatedAt(const std::optional<QDateTime>& v) {
        willChange();
        m_updatedAt = v;
        didChange();
    }
    // Setting the agent moves the session into that agent's `sessions`.
    std::shared_ptr<PallexAgent> agent();
    void setAgent(const std::shared_ptr<PallexAgent>& agent);
    const std::optional<std::int64_t>& totalTokens() const { return m_totalTokens; }
    void setTotalTokens(const std::optional<std::int64_t>& v) {
        willChange();
        m_totalTokens = v;
        didChange();
    }
    const std::optional<std::int64_t>& inputTokens() const { return m_inputTokens; }
    void setInputTokens(const std::optional<std::int64_t>& v) {
        willChange();
        m_inputTokens = v;
        didChange();
    }
    const std::optional<std::int64_t>& outputTokens() const { return m_outputTokens; }
    void setOutputTokens(const std::optional<std::int64_t>& v) {
        willChange();
        m_outputTokens = v;
        didChange();
    }
    const std::optional<double>& estimatedCostUsd() const { return m_estimatedCostUsd; }
    void setEstimatedCostUsd(const std::optional<double>& v) {
        willChange();
        m_estimatedCostUsd = v;
        didChange();
    }
    bool isOpen() const { return m_isOpen; }
    void setIsOpen(bool v) {
        willChange();
        m_isOpen = v;
        didChange();
    }
    const std::optional<std::string>& title() const { return m_title; }
    void setTitle(const std::optional<std::string>& v) {
        willChange();
        m_title = v;
        didChange();
    }
    const std::optional<std::string>& workspaceId() const { return m_workspaceId; }
    void setWorkspaceId(const std::optional<std::string>& v) {
        willChange();
        m_workspaceId = v;
        didChange();
    }
    const std::optional<std::string>& workspaceName() const { return m_workspaceName; }
    void setWorkspaceName(const std::optional<std::string>& v) {
        willChange();
        m_workspaceName = v;
        didChange();
    }
    const std::optional<std::string>& workspacePath() const { return m_workspacePath; }
    void setWorkspacePath(const std::optional<std::string>& v) {
        willChange();
        m_workspacePath = v;
        didChange();
    }
    const std::optional<std::string>& memorySessionTag() const { return m_memorySessionTag; }
    void setMemorySessionTag(const std::optional<std::string>& v) {
        willChange();
        m_memorySessionTag = v;
        didChange();
    }

    // The stored events of the session, in no particular order.
    const std::vector<std::shared_ptr<PersistentStreamEvent>>& events();
    void addEvent(const std::shared_ptr<PersistentStreamEvent>& event);
    void removeEvent(const std::shared_ptr<PersistentStreamEvent>& event);

    // The title, else the first message the user sent (at most 50
    // characters, then "…"), else "New Session".
    std::string displayTitle();
    // The user's messages are the "output" events whose content starts with
    // "You:"; the first by timestamp (then store order) names the session.
    static constexpr const char* kUserMessageType = "output";
    static constexpr const char* kUserMessagePrefix = "You:";
    // displayTitle() for a session without a title whose first user message
    // has this content (none: "New Session").
    static std::string titleFromUserMessage(const std::optional<std::string>& content);

protected:
    std::vector<std::shared_ptr<PersistentModel>> relatedForInsert() override;
    std::vector<std::shared_ptr<PersistentModel>> cascadeTargets() override;
    void willBeDeleted() override;
    void didUndoDelete() override;
    void forgetLoadedLists(std::vector<std::shared_ptr<PersistentModel>>& dropped) override;

private:
    friend class PallexAgent;
    friend class PersistentStreamEvent;

    QUuid m_id;
    QDateTime m_createdAt;
    std::optional<QDateTime> m_updatedAt;
    std::shared_ptr<PallexAgent> m_agent;
    std::int64_t m_agentRow = 0; // set for a loaded row until `agent` is resolved
    std::optional<std::int64_t> m_totalTokens;
    std::optional<std::int64_t> m_inputTokens;
    std::optional<std::int64_t> m_outputTokens;
    std::optional<double> m_estimatedCostUsd;
    bool m_isOpen = true;
    std::optional<std::string> m_title;
    std::optional<std::string> m_workspaceId;
    std::optional<std::string> m_workspaceName;
    std::optional<std::string> m_workspacePath;
    std::optional<std::string> m_memorySessionTag;
    std::optional<std::vector<std::shared_ptr<PersistentStreamEvent>>> m_events;
};
