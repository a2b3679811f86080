#include "agents/ui/AgentBuilderFormModel.h"

#include "agents/ui/AgentBuilderViewModel.h"
#include "agents/ui/AgentEditorRules.h"
#include "agents/ui/AgentRecordValues.h"
#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"
#include "store/ModelContext.h"

#include <QPointer>

#include <exception>

namespace {

using AgentEditorRules::isBlank;

} // namespace

AgentBuilderFormModel::AgentBuilderFormModel(RuntimeController& controller, ModelContext& context,
                                             Preferences& preferences,
                                             std::shared_ptr<PallexAgent> agentToEdit, QObject* parent)
    : QObject(parent), m_controller(controller), m_context(context), m_preferences(preferences),
      m_agentToEdit(std::move(agentToEdit)),
      m_client(std::make_unique<AgentNetworkClient>(controller.gateway())), m_repository(*m_client),
      m_discovery(mcpServerTools(controller)), m_identityEmoji(AgentBuilderViewModel::kDefaultEmoji) {}

AgentBuilderFormModel::~AgentBuilderFormModel() = default;

AgentBuilderFormModel::ToolDiscovery AgentBuilderFormModel::mcpServerTools(RuntimeController& controller) {
    return [&controller]() -> QCoro::Task<std::vector<std::string>> {
        const std::vector<MCPServerConfig> servers = co_await controller.listMCPServers();
        std::vector<std::string> tools;
        std::set<std::string> seen;
        for (const MCPServerConfig& server : servers) {
            for (const std::string& tool : server.allowedTools) {
                if (seen.insert(tool).second) {
                    tools.push_back(tool);
                }
            }
        }
        co_return tools;
    };
}

const std::vector<std::string>& AgentBuilderFormModel::emojiOptions() {
    static const std::vector<std::string> options{
        "\U0001F916", "\U0001F9E0", "\U0001F4BB", "\U0001F60E",   "\U0001F4C8", "\U0001F3E0",
        "\U0001F4BC", "\U0001F527", "\U0001F3AF", "\u26A1\uFE0F", "\U0001F9BE", "\U0001F6E1\uFE0F",
        "\U0001F40D", "\U0001F985", "\U0001F310", "\U0001F52C",
    };
    return options;
}

QString AgentBuilderFormModel::gatewayMode() const {
    return m_preferences.text(QString::fromLatin1(PrefKey::gatewayMode))
        .value_or(QString::fromLatin1(kDefaultGatewayMode));
}

void AgentBuilderFormModel::setAgentName(const std::string& v) {
    assign(m_agentName, v);
}
void AgentBuilderFormModel::setSystemIdentity(const std::string& v) {
    assign(m_systemIdentity, v);
}
void AgentBuilderFormModel::setIdentityEmoji(const std::string& v) {
    assign(m_identityEmoji, v);
}
void AgentBuilderFormModel::setSecurityPolicy(Policy v) {
    assign(m_securityPolicy, v);
}
void AgentBuilderFormModel::setAllowTerminalCommands(bool v) {
    assign(m_allowTerminalCommands, v);
}
void AgentBuilderFormModel::setAllowFilesystemAccess(bool v) {
    assign(m_allowFilesystemAccess, v);
}
void AgentBuilderFormModel::setAllowMCP(bool v) {
    assign(m_allowMCP, v);
}
void AgentBuilderFormModel::setAllowSkills(bool v) {
    assign(m_allowSkills, v);
}
void AgentBuilderFormModel::setAllowStandardTools(bool v) {
    assign(m_allowStandardTools, v);
}
void AgentBuilderFormModel::setEnableMemory(bool v) {
    assign(m_enableMemory, v);
}
void AgentBuilderFormModel::setMemoryPath(const std::string& v) {
    assign(m_memoryPath, v);
}
void AgentBuilderFormModel::setMcpAllowedToolsText(const std::string& v) {
    assign(m_mcpAllowedToolsText, v);
}
void AgentBuilderFormModel::setShowingModelPicker(bool v) {
    assign(m_showingModelPicker, v);
}
void AgentBuilderFormModel::clearSaveError() {
    assign(m_saveError, std::optional<std::string>());
}

void AgentBuilderFormModel::setToolAttached(const std::string& name, bool attached) {
    const bool changed = attached ? m_attachedTools.insert(name).second : m_attachedTools.erase(name) > 0;
    if (changed) {
        emit this->changed();
    }
}

void AgentBuilderFormModel::loadInitialState() {
    if (const auto& agent = m_agentToEdit) {
        setAgentName(agent->name());
        setSystemIdentity(agent->systemIdentity());
        // The first fill is no runtime change: the model below must stay.
        assign(m_selectedRuntime,
               agent->isClaudeEngine() ? Runtime::claudeAgentSDK : Runtime::antigravitySDK);
        const AgentEditorRules::ModelReference model =
            AgentEditorRules::splitModelRawValue(agent->modelRawValue());
        if (model.providerKind) {
            assign(m_selectedProviderID, *model.providerKind);
            assign(m_selectedProviderKind, *model.providerKind);
        }
        assign(m_selectedModelID, model.modelID);
        setSecurityPolicy(PallexAgent::securityPolicyFromRawValue(agent->securityPolicyRawValue())
                              .value_or(Policy::readOnly));
        setAllowTerminalCommands(agent->allowTerminalCommands());
        setAllowFilesystemAccess(agent->allowFilesystemAccess());
        setAllowMCP(agent->allowMCP());
        setAllowSkills(agent->allowSkills());
        setAllowStandardTools(agent->allowStandardTools());
        assign(m_attachedTools,
               std::set<std::string>(agent->attachedTools().begin(), agent->attachedTools().end()));
        setIdentityEmoji(agent->identityEmoji().value_or(AgentBuilderViewModel::kDefaultEmoji));
        setEnableMemory(agent->enableMemory());
        setMemoryPath(agent->memoryPath().value_or(std::string()));
        setMcpAllowedToolsText(AgentEditorRules::mcpAllowedToolsText(agent->mcpAllowedTools()));
    } else {
        assign(m_selectedRuntime, newAgentRuntime(gatewayMode()));
    }
    startDetached(fetchAvailableTools());
}

void AgentBuilderFormModel::changeRuntime(Runtime runtime) {
    if (runtime == m_selectedRuntime) {
        return;
    }
    m_selectedRuntime = runtime;
    m_selectedModelID.clear();
    m_selectedProviderID.clear();
    emit changed();
    startDetached(fetchAvailableTools());
}

void AgentBuilderFormModel::chooseModel(const std::string& modelId, const std::string& providerId,
                                        const std::string& providerKind) {
    assign(m_selectedModelID, modelId);
    assign(m_selectedProviderID, providerId);
    assign(m_selectedProviderKind, providerKind);
}

QCoro::Task<void> AgentBuilderFormModel::fetchAvailableTools() {
    const quint64 generation = ++m_toolGeneration;
    m_isFetchingTools = true;
    m_toolFetchError.reset();
    emit changed();
    const QPointer<AgentBuilderFormModel> self(this);
    const ToolDiscovery discovery = m_discovery;
    std::vector<std::string> tools;
    std::exception_ptr failure;
    try {
        // The form's own read: closed before the answer, it ends.
        auto listing = [&] {
            const GatewayRequestOwner owned(this);
            return discovery();
        }();
        tools = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer run owns the list (and the busy row) now.
    if (!self || generation != m_toolGeneration) {
        co_return;
    }
    if (failure) {
        m_toolFetchError = describeError(failure);
    } else {
        m_availableTools = std::move(tools);
    }
    m_isFetchingTools = false;
    emit changed();
}

void AgentBuilderFormModel::retryTools() {
    startDetached(fetchAvailableTools());
}

std::optional<std::vector<std::string>> AgentBuilderFormModel::parsedMCPAllowedTools() const {
    return AgentEditorRules::parseMCPAllowedTools(m_mcpAllowedToolsText);
}

bool AgentBuilderFormModel::canSave() const {
    return !m_isSaving && !isBlank(m_agentName) && !isBlank(m_selectedModelID);
}

QCoro::Task<std::shared_ptr<PallexAgent>> AgentBuilderFormModel::saveAgentFromBuilder() {
    // One request per press: a second press while the first runs sends nothing.
    if (!canSave()) {
        co_return std::shared_ptr<PallexAgent>();
    }
    const bool isNew = !m_agentToEdit;
    std::shared_ptr<PallexAgent> agent = isNew ? std::make_shared<PallexAgent>() : m_agentToEdit;
    // The fields the form has no control for keep the record's values.
    AgentRecordValues values = AgentRecordValues::read(*agent);
    values.name = m_agentName;
    values.systemIdentity = m_systemIdentity;
    values.engineRawValue = engineText(m_selectedRuntime);
    values.modelRawValue = AgentEditorRules::modelRawValue(m_selectedProviderKind, m_selectedModelID);
    values.attachedTools.assign(m_attachedTools.begin(), m_attachedTools.end());
    values.securityPolicyRawValue = rawValue(m_securityPolicy);
    values.allowTerminalCommands = m_allowTerminalCommands;
    values.allowFilesystemAccess = m_allowFilesystemAccess;
    values.allowMCP = m_allowMCP;
    values.allowSkills = m_allowSkills;
    values.allowStandardTools = m_allowStandardTools;
    values.identityEmoji = m_identityEmoji;
    values.enableMemory = m_enableMemory;
    values.memoryPath = AgentEditorRules::storedMemoryPath(m_enableMemory, m_memoryPath,
                                                           m_selectedRuntime == Runtime::claudeAgentSDK
                                                               ? PallexAgent::EngineType::claudeAgentSDK
                                                               : PallexAgent::EngineType::antigravity);
    values.mcpAllowedTools = parsedMCPAllowedTools();
    if (isNew) {
        values.knowledgeSources.clear();
        values.skillIDs.clear();
        values.mcpServerIds.clear();
        values.workspacePath.reset();
    }

    assign(m_isSaving, true);
    const QPointer<AgentBuilderFormModel> self(this);
    const AgentEditorRules::SaveOutcome outcome =
        co_await AgentEditorRules::saveValues(m_repository, agent, isNew, std::move(values), m_context);
    if (!self) {
        co_return outcome.saved;
    }
    if (outcome.failure) {
        assign(m_saveError,
               std::optional<std::string>("Failed to save agent: " + describeError(outcome.failure)));
    }
    assign(m_isSaving, false);
    co_return outcome.saved;
}

// --- Derived -------------------------------------------------------------------

QString AgentBuilderFormModel::title() const {
    return m_agentToEdit ? QStringLiteral("Edit Agent") : QStringLiteral("New Agent");
}

QString AgentBuilderFormModel::confirmTitle() const {
    return m_agentToEdit ? QStringLiteral("Save") : QStringLiteral("Create");
}

std::vector<AgentBuilderFormModel::Runtime>
AgentBuilderFormModel::runtimeOptions(const QString& gatewayMode) {
    const GatewayModeV2 mode = gatewaymode::fromLegacy(gatewayMode.toStdString());
    std::vector<Runtime> out;
    if (gatewaymode::includesClaude(mode)) {
        out.push_back(Runtime::claudeAgentSDK);
    }
    if (gatewaymode::includesAntigravity(mode)) {
        out.push_back(Runtime::antigravitySDK);
    }
    return out;
}

AgentBuilderFormModel::Runtime AgentBuilderFormModel::newAgentRuntime(const QString& gatewayMode) {
    return gatewayMode == QLatin1String("Antigravity Only") ? Runtime::antigravitySDK
                                                            : Runtime::claudeAgentSDK;
}

std::optional<QString> AgentBuilderFormModel::toolCounter() const {
    if (m_availableTools.empty()) {
        return std::nullopt;
    }
    return QString::number(m_attachedTools.size()) + QLatin1Char('/') +
           QString::number(m_availableTools.size());
}

AgentBuilderFormModel::ToolListState AgentBuilderFormModel::toolListState() const {
    if (m_isFetchingTools) {
        return ToolListState::fetching;
    }
    if (m_toolFetchError) {
        return ToolListState::error;
    }
    if (!m_availableTools.empty()) {
        return ToolListState::tools;
    }
    return ToolListState::empty;
}

int AgentBuilderFormModel::capabilityCount() const {
    return int(m_allowTerminalCommands) + int(m_allowFilesystemAccess) + int(m_allowMCP) +
           int(m_allowSkills) + int(m_allowStandardTools);
}

QString AgentBuilderFormModel::previewName() const {
    return m_agentName.empty() ? QStringLiteral("Untitled Agent") : QString::fromStdString(m_agentName);
}

QString AgentBuilderFormModel::previewModel() const {
    return m_selectedModelID.empty() ? QStringLiteral("No Model Selected")
                                     : QString::fromStdString(m_selectedModelID);
}

QString AgentBuilderFormModel::previewCapabilities() const {
    return QString::number(capabilityCount()) + QStringLiteral(" Capabilities Enabled");
}

QString AgentBuilderFormModel::previewSecurity() const {
    switch (m_securityPolicy) {
    case Policy::readOnly:
        return QStringLiteral("Read-Only");
    case Policy::humanInTheLoop:
        return QStringLiteral("HITL Approved");
    case Policy::godMode:
        return QStringLiteral("God Mode");
    }
    return {};
}

QString AgentBuilderFormModel::securityFooter(Policy policy) {
    switch (policy) {
    case Policy::readOnly:
        return QStringLiteral("Agent can only read files and data. No modifications allowed.");
    case Policy::humanInTheLoop:
        return QStringLiteral("Agent requests approval before destructive operations.");
    case Policy::godMode:
        return QString::fromUtf8("\u26A0\uFE0F Agent has unrestricted access. Use with caution.");
    }
    return {};
}

AgentBuilderFormModel::RuntimeTexts AgentBuilderFormModel::runtimeTexts(Runtime runtime) {
    if (runtime == Runtime::claudeAgentSDK) {
        return {"Claude Agent SDK",
                "System Identity",
                "The persona or behavior instructions for the Claude agent.",
                "Agent Skills (.claude/skills/)",
                "Session Storage",
                "SQLite-backed session storage. The agent will persist conversation history and facts across "
                "sessions.",
                "~/.claude/memory.db"};
    }
    return {
        "Antigravity SDK",
        "System Instructions",
        "Instructions sent as the system prompt to the Antigravity model.",
        "Antigravity Skills (~/.gemini/config/skills/)",
        "Pallex Memory",
        "ChromaDB-backed vector memory. The agent can store and recall facts, decisions, and context across "
        "sessions.",
        "~/.gemini/antigravity/pallex_vertex_memory"};
}

const char* AgentBuilderFormModel::engineText(Runtime runtime) {
    return runtime == Runtime::claudeAgentSDK ? "claude_agent_sdk" : "antigravity";
}
