#pragma once

// The stored definition of one agent (configuration "Synced"): its identity
// text, engine and model, security policy and permissions, attachments,
// memory settings, and the sessions run with it. Deleting an agent deletes
// its sessions and, through them, their stream events.

#include "core/StrictJson.h"
#include "store/PersistentModel.h"

#include <QUuid>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AgentSession;

// The engine mode of the whole installation (preference `gatewayMode` and the
// synced settings record).
enum class GatewayMode { antigravityOnly, claudeOnly, hybrid };

class PallexAgent : public PersistentModel {
public:
    enum class EngineType { antigravity, openclaw, claudeAgentSDK };
    enum class SecurityPolicy { readOnly, humanInTheLoop, godMode };

    // Every field at its declared default, with a fresh id.
    PallexAgent();
    explicit PallexAgent(Materialising) {}
    PallexAgent(QUuid id, std::string name, std::string systemIdentity, EngineType engine, std::string model,
                std::vector<std::string> attachedTools, std::optional<std::string> workspacePath,
                SecurityPolicy securityPolicy, bool allowTerminalCommands, bool allowFilesystemAccess,
                bool allowMCP, bool allowSkills, bool allowStandardTools,
                std::optional<std::vector<std::string>> mcpAllowedTools,
                std::vector<std::string> mcpServerIds, std::vector<std::string> skillIDs,
                std::vector<std::string> knowledgeSources,
                std::optional<std::vector<std::string>> skillsPaths, std::optional<std::string> identityEmoji,
                std::optional<std::string> openclawAgentID, bool enableMemory,
                std::optional<std::string> memoryPath);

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
    const std::string& name() const { return m_name; }
    void setName(const std::string& v) {
        willChange();
        m_name = v;
        didChange();
    }
    const std::string& systemIdentity() const { return m_systemIdentity; }
    void setSystemIdentity(const std::string& v) {
        willChange();
        m_systemIdentity = v;
        didChange();
    }
    const std::string& engineRawValue() const { return m_engineRawValue; }
    void setEngineRawValue(const std::string& v) {
        willChange();
        m_engineRawValue = v;
        didChange();
    }
    const std::string& modelRawValue() const { return m_modelRawValue; }
    void setModelRawValue(const std::string& v) {
        willChange();
        m_modelRawValue = v;
        didChange();
    }
    const std::vector<std::string>& attachedTools() const { return m_attachedTools; }
    void setAttachedTools(const std::vector<std::string>& v) {
        willChange();
        m_attachedTools = v;
        didChange();
    }
    const std::optional<std::string>& workspacePath() const { return m_workspacePath; }
    void setWorkspacePath(const std::optional<std::string>& v) {
        willChange();
        m_workspacePath = v;
        didChange();
    }
    const std::string& securityPolicyRawValue() const { return m_securityPolicyRawValue; }
    void setSecurityPolicyRawValue(const std::string& v) {
        willChange();
        m_securityPolicyRawValue = v;
        didChange();
    }
    bool allowTerminalCommands() const { return m_allowTerminalCommands; }
    void setAllowTerminalCommands(bool v) {
        willChange();
        m_allowTerminalCommands = v;
        didChange();
    }
    bool allowFilesystemAccess() const { return m_allowFilesystemAccess; }
    void setAllowFilesystemAccess(bool v) {
        willChange();
        m_allowFilesystemAccess = v;
        didChange();
    }
    bool allowMCP() const { return m_allowMCP; }
    void setAllowMCP(bool v) {
        willChange();
        m_allowMCP = v;
        didChange();
    }
    bool allowSkills() const { return m_allowSkills; }
    void setAllowSkills(bool v) {
        willChange();
        m_allowSkills = v;
        didChange();
    }
    bool allowStandardTools() const { return m_allowStandardTools; }
    void setAllowStandardTools(bool v) {
        willChange();
        m_allowStandardTools = v;
        didChange();
    }
    const std::optional<std::vector<std::string>>& mcpAllowedTools() const { return m_mcpAllowedTools; }
    void setMcpAllowedTools(const std::optional<std::vector<std::string>>& v) {
        willChange();
        m_mcpAllowedTools = v;
        didChange();
    }
    const std::vector<std::string>& mcpServerIds() const { return m_mcpServerIds; }
    void setMcpServerIds(const std::vector<std::string>& v) {
        willChange();
        m_mcpServerIds = v;
        didChange();
    }
    const std::vector<std::string>& skillIDs() const { return m_skillIDs; }
    void setSkillIDs(const std::vector<std::string>& v) {
        willChange();
        m_skillIDs = v;
        didChange();
    }
    const std::vector<std::string>& knowledgeSources() const { return m_knowledgeSources; }
    void setKnowledgeSources(const std::vector<std::string>& v) {
        willChange();
        m_knowledgeSources = v;
        didChange();
    }
    const std::optional<std::vector<std::string>>& skillsPaths() const { return m_skillsPaths; }
    void setSkillsPaths(const std::optional<std::vector<std::string>>& v) {
        willChange();
        m_skillsPaths = v;
        didChange();
    }
    const std::optional<std::string>& identityEmoji() const { return m_identityEmoji; }
    void setIdentityEmoji(const std::optional<std::string>& v) {
        willChange();
        m_identityEmoji = v;
        didChange();
    }
    const std::optional<std::string>& openclawAgentID() const { return m_openclawAgentID; }
    void setOpenclawAgentID(const std::optional<std::string>& v) {
        willChange();
        m_openclawAgentID = v;
        didChange();
    }
    bool enableMemory() const { return m_enableMemory; }
    void setEnableMemory(bool v) {
        willChange();
        m_enableMemory = v;
        didChange();
    }
    const std::optional<std::string>& memoryPath() const { return m_memoryPath; }
    void setMemoryPath(const std::optional<std::string>& v) {
        willChange();
        m_memoryPath = v;
        didChange();
    }

    // The sessions run with this agent (loaded from the store on first use).
    const std::vector<std::shared_ptr<AgentSession>>& sessions();
    void addSession(const std::shared_ptr<AgentSession>& session);
    void removeSession(const std::shared_ptr<AgentSession>& session);

    // A raw text outside the known values reads as the first case and stays
    // stored unchanged until the typed value is written.
    EngineType engine() const;
    // True when the engine text names the Claude runtime ("openclaw" or
    // "claude_agent_sdk"); false for "antigravity" and any unknown text.
    bool isClaudeEngine() const;
    void setEngine(EngineType engine);
    SecurityPolicy securityPolicy() const;
    void setSecurityPolicy(SecurityPolicy policy);

    // "provider/model/variant": provider "provider", display name "model/variant".
    std::string modelDisplayName() const;
    std::string modelProvider() const;

    // Exact, case-sensitive construction from a raw text.
    static std::optional<EngineType> engineFromRawValue(std::string_view text);
    static std::optional<SecurityPolicy> securityPolicyFromRawValue(std::string_view text);
    static const std::array<SecurityPolicy, 3>& allSecurityPolicies();

    // Decoding from JSON keeps the historical quirks: "openclaw" decodes to
    // claudeAgentSDK and unknown engine texts to antigravity; an unknown policy
    // text fails. A value that is not text always fails (JsonDecodeError).
    static EngineType decodeEngine(const Json& value, const std::string& path = "$");
    static SecurityPolicy decodeSecurityPolicy(const Json& value, const std::string& path = "$");

protected:
    std::vector<std::shared_ptr<PersistentModel>> relatedForInsert() override;
    std::vector<std::shared_ptr<PersistentModel>> cascadeTargets() override;
    void forgetLoadedLists(std::vector<std::shared_ptr<PersistentModel>>& dropped) override;

private:
    friend class AgentSession;

    QUuid m_id;
    std::string m_name;
    std::string m_systemIdentity;
    std::string m_engineRawValue = "antigravity";
    std::string m_modelRawValue = "gemini-3.5-flash";
    std::vector<std::string> m_attachedTools;
    std::optional<std::string> m_workspacePath;
    std::string m_securityPolicyRawValue = "Read-Only";
    bool m_allowTerminalCommands = false;
    bool m_allowFilesystemAccess = false;
    bool m_allowMCP = true;
    bool m_allowSkills = true;
    bool m_allowStandardTools = true;
    std::optional<std::vector<std::string>> m_mcpAllowedTools;
    std::vector<std::string> m_mcpServerIds;
    std::vector<std::string> m_skillIDs;
    std::vector<std::string> m_knowledgeSources;
    std::optional<std::vector<std::string>> m_skillsPaths;
    std::optional<std::string> m_identityEmoji;
    std::optional<std::string> m_openclawAgentID;
    bool m_enableMemory = false;
    std::optional<std::string> m_memoryPath;
    // Absent until loaded for a stored agent.
    std::optional<std::vector<std::shared_ptr<AgentSession>>> m_sessions;
};

const char* rawValue(PallexAgent::EngineType engine);
const char* rawValue(PallexAgent::SecurityPolicy policy);
const char* rawValue(GatewayMode mode);
Json toJson(PallexAgent::EngineType engine);
Json toJson(PallexAgent::SecurityPolicy policy);
Json toJson(GatewayMode mode);

std::optional<GatewayMode> gatewayModeFromRawValue(std::string_view text);
// "OpenClaw Only" (the former name) decodes to claudeOnly, unknown texts to hybrid.
GatewayMode decodeGatewayMode(const Json& value, const std::string& path = "$");
const std::array<GatewayMode, 3>& allGatewayModes();
