#include "store/PallexAgent.h"

#include "store/AgentSession.h"
#include "store/ModelContext.h"

#include <algorithm>

namespace sv = storevalue;

namespace {
using Engine = PallexAgent::EngineType;
using Policy = PallexAgent::SecurityPolicy;

constexpr std::pair<Engine, const char*> kEngines[] = {
    {Engine::antigravity, "antigravity"},
    {Engine::openclaw, "openclaw"},
    {Engine::claudeAgentSDK, "claude_agent_sdk"},
};
constexpr std::pair<Policy, const char*> kPolicies[] = {
    {Policy::readOnly, "Read-Only"},
    {Policy::humanInTheLoop, "Human-in-the-Loop"},
    {Policy::godMode, "God Mode"},
};
constexpr std::pair<GatewayMode, const char*> kModes[] = {
    {GatewayMode::antigravityOnly, "Antigravity Only"},
    {GatewayMode::claudeOnly, "Claude Agent SDK Only"},
    {GatewayMode::hybrid, "Hybrid (Both)"},
};
} // namespace

const char* rawValue(PallexAgent::EngineType engine) {
    return sjson::enumText(engine, kEngines);
}
const char* rawValue(PallexAgent::SecurityPolicy policy) {
    return sjson::enumText(policy, kPolicies);
}
const char* rawValue(GatewayMode mode) {
    return sjson::enumText(mode, kModes);
}
Json toJson(PallexAgent::EngineType engine) {
    return rawValue(engine);
}
Json toJson(PallexAgent::SecurityPolicy policy) {
    return rawValue(policy);
}
Json toJson(GatewayMode mode) {
    return rawValue(mode);
}

std::optional<GatewayMode> gatewayModeFromRawValue(std::string_view text) {
    return sjson::enumFromTextOpt(text, kModes);
}

GatewayMode decodeGatewayMode(const Json& value, const std::string& path) {
    const std::string text = sjson::asString(value, path);
    if (text == "OpenClaw Only") {
        return GatewayMode::claudeOnly;
    }
    return gatewayModeFromRawValue(text).value_or(GatewayMode::hybrid);
}

const std::array<GatewayMode, 3>& allGatewayModes() {
    static const std::array<GatewayMode, 3> modes{GatewayMode::antigravityOnly, GatewayMode::claudeOnly,
                                                  GatewayMode::hybrid};
    return modes;
}

std::optional<PallexAgent::EngineType> PallexAgent::engineFromRawValue(std::string_view text) {
    return sjson::enumFromTextOpt(text, kEngines);
}

std::optional<PallexAgent::SecurityPolicy> PallexAgent::securityPolicyFromRawValue(std::string_view text) {
    return sjson::enumFromTextOpt(text, kPolicies);
}

const std::array<PallexAgent::SecurityPolicy, 3>& PallexAgent::allSecurityPolicies() {
    static const std::array<Policy, 3> policies{Policy::readOnly, Policy::humanInTheLoop, Policy::godMode};
    return policies;
}

PallexAgent::EngineType PallexAgent::decodeEngine(const Json& value, const std::string& path) {
    const std::string text = sjson::asString(value, path);
    if (text == "openclaw" || text == "claude_agent_sdk") {
        return Engine::claudeAgentSDK;
    }
    return Engine::antigravity;
}

PallexAgent::SecurityPolicy PallexAgent::decodeSecurityPolicy(const Json& value, const std::string& path) {
    return sjson::enumFromText(value, path, kPolicies);
}

const EntityDescription& PallexAgent::entityDescription() {
    static const EntityDescription entity{
        "PallexAgent",
        StoreConfiguration::synced,
        10,
        {"id",
         "name",
         "systemIdentity",
         "engineRawValue",
         "modelRawValue",
         "attachedTools",
         "workspacePath",
         "securityPolicyRawValue",
         "allowTerminalCommands",
         "allowFilesystemAccess",
         "allowMCP",
         "allowSkills",
         "allowStandardTools",
         "mcpAllowedTools",
         "mcpServerIds",
         "skillIDs",
         "knowledgeSources",
         "skillsPaths",
         "identityEmoji",
         "openclawAgentID",
         "enableMemory",
         "memoryPath"},
        [] { return std::make_shared<PallexAgent>(Materialising{}); },
    };
    return entity;
}

PallexAgent::PallexAgent() : m_id(storevalue::randomUuid()), m_sessions(std::in_place) {}

PallexAgent::PallexAgent(QUuid id, std::string name, std::string systemIdentity, EngineType engine,
                         std::string model, std::vector<std::string> attachedTools,
                         std::optional<std::string> workspacePath, SecurityPolicy securityPolicy,
                         bool allowTerminalCommands, bool allowFilesystemAccess, bool allowMCP,
                         bool allowSkills, bool allowStandardTools,
                         std::optional<std::vector<std::string>> mcpAllowedTools,
                         std::vector<std::string> mcpServerIds, std::vector<std::string> skillIDs,
                         std::vector<std::string> knowledgeSources,
                         std::optional<std::vector<std::string>> skillsPaths,
                         std::optional<std::string> identityEmoji, std::optional<std::string> openclawAgentID,
                         bool enableMemory, std::optional<std::string> memoryPath)
    : PallexAgent() {
    m_id = id;
    m_name = std::move(name);
    m_systemIdentity = std::move(systemIdentity);
    m_engineRawValue = rawValue(engine);
    m_modelRawValue = std::move(model);
    m_attachedTools = std::move(attachedTools);
    m_workspacePath = std::move(workspacePath);
    m_securityPolicyRawValue = rawValue(securityPolicy);
    m_allowTerminalCommands = allowTerminalCommands;
    m_allowFilesystemAccess = allowFilesystemAccess;
    m_allowMCP = allowMCP;
    m_allowSkills = allowSkills;
    m_allowStandardTools = allowStandardTools;
    m_mcpAllowedTools = std::move(mcpAllowedTools);
    m_mcpServerIds = std::move(mcpServerIds);
    m_skillIDs = std::move(skillIDs);
    m_knowledgeSources = std::move(knowledgeSources);
    m_skillsPaths = std::move(skillsPaths);
    m_identityEmoji = std::move(identityEmoji);
    m_openclawAgentID = std::move(openclawAgentID);
    m_enableMemory = enableMemory;
    m_memoryPath = std::move(memoryPath);
}

std::vector<StoreValue> PallexAgent::storedValues() const {
    return {sv::fromUuid(m_id),
            sv::fromText(m_name),
            sv::fromText(m_systemIdentity),
            sv::fromText(m_engineRawValue),
            sv::fromText(m_modelRawValue),
            sv::fromTextList(m_attachedTools),
            sv::fromText(m_workspacePath),
            sv::fromText(m_securityPolicyRawValue),
            sv::fromBool(m_allowTerminalCommands),
            sv::fromBool(m_allowFilesystemAccess),
            sv::fromBool(m_allowMCP),
            sv::fromBool(m_allowSkills),
            sv::fromBool(m_allowStandardTools),
            sv::fromTextList(m_mcpAllowedTools),
            sv::fromTextList(m_mcpServerIds),
            sv::fromTextList(m_skillIDs),
            sv::fromTextList(m_knowledgeSources),
            sv::fromTextList(m_skillsPaths),
            sv::fromText(m_identityEmoji),
            sv::fromText(m_openclawAgentID),
            sv::fromBool(m_enableMemory),
            sv::fromText(m_memoryPath)};
}

void PallexAgent::loadStoredValues(const std::vector<StoreValue>& v) {
    m_id = sv::toUuid(v[0]);
    m_name = sv::toText(v[1]);
    m_systemIdentity = sv::toText(v[2]);
    m_engineRawValue = sv::toText(v[3]);
    m_modelRawValue = sv::toText(v[4]);
    m_attachedTools = sv::toTextList(v[5]);
    m_workspacePath = sv::toOptionalText(v[6]);
    m_securityPolicyRawValue = sv::toText(v[7]);
    m_allowTerminalCommands = sv::toBool(v[8]);
    m_allowFilesystemAccess = sv::toBool(v[9]);
    m_allowMCP = sv::toBool(v[10]);
    m_allowSkills = sv::toBool(v[11]);
    m_allowStandardTools = sv::toBool(v[12]);
    m_mcpAllowedTools = sv::toOptionalTextList(v[13]);
    m_mcpServerIds = sv::toTextList(v[14]);
    m_skillIDs = sv::toTextList(v[15]);
    m_knowledgeSources = sv::toTextList(v[16]);
    m_skillsPaths = sv::toOptionalTextList(v[17]);
    m_identityEmoji = sv::toOptionalText(v[18]);
    m_openclawAgentID = sv::toOptionalText(v[19]);
    m_enableMemory = sv::toBool(v[20]);
    m_memoryPath = sv::toOptionalText(v[21]);
    m_sessions.reset();
}

const std::vector<std::shared_ptr<AgentSession>>& PallexAgent::sessions() {
    if (!m_sessions) {
        if (modelContext() && rowId() != 0) {
            auto loaded = modelContext()->fetch(
                FetchDescriptor<AgentSession>(Predicate::equal("agent", static_cast<std::int64_t>(rowId()))));
            auto self = std::static_pointer_cast<PallexAgent>(shared_from_this());
            for (const auto& s : loaded) {
                if (!s->m_agent) {
                    s->m_agent = self;
                    s->m_agentRow = 0;
                }
            }
            m_sessions = std::move(loaded);
        } else {
            m_sessions.emplace();
        }
    }
    return *m_sessions;
}

void PallexAgent::addSession(const std::shared_ptr<AgentSession>& session) {
    session->setAgent(std::static_pointer_cast<PallexAgent>(shared_from_this()));
}

void PallexAgent::removeSession(const std::shared_ptr<AgentSession>& session) {
    if (session->agent().get() == this) {
        session->setAgent(nullptr);
    }
}

PallexAgent::EngineType PallexAgent::engine() const {
    return engineFromRawValue(m_engineRawValue).value_or(Engine::antigravity);
}

bool PallexAgent::isClaudeEngine() const {
    const auto engine = engineFromRawValue(m_engineRawValue);
    return engine == Engine::openclaw || engine == Engine::claudeAgentSDK;
}

void PallexAgent::setEngine(EngineType engine) {
    setEngineRawValue(rawValue(engine));
}

PallexAgent::SecurityPolicy PallexAgent::securityPolicy() const {
    return securityPolicyFromRawValue(m_securityPolicyRawValue).value_or(Policy::readOnly);
}

void PallexAgent::setSecurityPolicy(SecurityPolicy policy) {
    setSecurityPolicyRawValue(rawValue(policy));
}

std::string PallexAgent::modelDisplayName() const {
    const auto slash = m_modelRawValue.find('/');
    if (slash == std::string::npos) {
        return m_modelRawValue;
    }
    return m_modelRawValue.substr(slash + 1);
}

std::string PallexAgent::modelProvider() const {
    return m_modelRawValue.substr(0, m_modelRawValue.find('/'));
}

std::vector<std::shared_ptr<PersistentModel>> PallexAgent::relatedForInsert() {
    std::vector<std::shared_ptr<PersistentModel>> out;
    if (m_sessions) {
        out.assign(m_sessions->begin(), m_sessions->end());
    }
    return out;
}

std::vector<std::shared_ptr<PersistentModel>> PallexAgent::cascadeTargets() {
    const auto& list = sessions();
    return {list.begin(), list.end()};
}

void PallexAgent::forgetLoadedLists(std::vector<std::shared_ptr<PersistentModel>>& dropped) {
    if (m_sessions) {
        dropped.insert(dropped.end(), m_sessions->begin(), m_sessions->end());
        m_sessions.reset();
    }
}
