#pragma once

// The state behind the single-page agent form, without widgets: every value
// its sections edit, the first fill from the edited agent, the runtime options
// of the engine mode, the runtime change, the texts that follow the runtime,
// the preview card's values, the tool list fed by the gateway's tool servers,
// and the save. The save goes through the agent repository (gateway first,
// then the store), as the wizard's does; a refused save puts the record's
// previous values back and keeps the form open with the failure in
// saveError(). Every change is announced with changed().
//
// It shares the wizard's rules where they are the same (AgentEditorRules: the
// tool pattern parser, the default memory paths, the model text, the save of
// the written values); it does not use the wizard's fill and save, which
// apply the wizard's runtime constraints (skills off under Claude, a model
// dropped that misses a capability).
//
// Main thread only. A tool list that arrives after a newer run started, or
// after the form is gone, is dropped.

#include "agents/AgentNetworkClient.h"
#include "providers/ProviderKinds.h"
#include "runtime/AgentRepository.h"
#include "store/PallexAgent.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ModelContext;
class Preferences;
class RuntimeController;

class AgentBuilderFormModel : public QObject {
    Q_OBJECT
public:
    using Runtime = AgentRuntimeKind;
    using Policy = PallexAgent::SecurityPolicy;
    // Lists the tool names the agent could attach; throws on failure.
    using ToolDiscovery = std::function<QCoro::Task<std::vector<std::string>>()>;

    static constexpr int kWideLayoutAbove = 800;
    static constexpr const char* kDefaultGatewayMode = "Dual Runtime (Both)";

    AgentBuilderFormModel(RuntimeController& controller, ModelContext& context, Preferences& preferences,
                          std::shared_ptr<PallexAgent> agentToEdit, QObject* parent = nullptr);
    ~AgentBuilderFormModel() override;

    // The gateway's tool servers' allowed tools, in server order, each once.
    static ToolDiscovery mcpServerTools(RuntimeController& controller);
    void setToolDiscovery(ToolDiscovery discovery) { m_discovery = std::move(discovery); }

    static const std::vector<std::string>& emojiOptions();

    // --- Fields -------------------------------------------------------------
    const std::shared_ptr<PallexAgent>& agentToEdit() const { return m_agentToEdit; }
    // The stored engine mode, or "Dual Runtime (Both)" when none is stored.
    QString gatewayMode() const;
    const std::string& agentName() const { return m_agentName; }
    void setAgentName(const std::string& v);
    const std::string& systemIdentity() const { return m_systemIdentity; }
    void setSystemIdentity(const std::string& v);
    Runtime selectedRuntime() const { return m_selectedRuntime; }
    const std::string& selectedModelID() const { return m_selectedModelID; }
    const std::string& selectedProviderID() const { return m_selectedProviderID; }
    const std::string& selectedProviderKind() const { return m_selectedProviderKind; }
    const std::string& identityEmoji() const { return m_identityEmoji; }
    void setIdentityEmoji(const std::string& v);
    Policy securityPolicy() const { return m_securityPolicy; }
    void setSecurityPolicy(Policy v);
    bool allowTerminalCommands() const { return m_allowTerminalCommands; }
    void setAllowTerminalCommands(bool v);
    bool allowFilesystemAccess() const { return m_allowFilesystemAccess; }
    void setAllowFilesystemAccess(bool v);
    bool allowMCP() const { return m_allowMCP; }
    void setAllowMCP(bool v);
    bool allowSkills() const { return m_allowSkills; }
    void setAllowSkills(bool v);
    bool allowStandardTools() const { return m_allowStandardTools; }
    void setAllowStandardTools(bool v);
    bool enableMemory() const { return m_enableMemory; }
    void setEnableMemory(bool v);
    const std::string& memoryPath() const { return m_memoryPath; }
    void setMemoryPath(const std::string& v);
    const std::string& mcpAllowedToolsText() const { return m_mcpAllowedToolsText; }
    void setMcpAllowedToolsText(const std::string& v);
    const std::set<std::string>& attachedTools() const { return m_attachedTools; }
    bool isToolAttached(const std::string& name) const { return m_attachedTools.count(name) > 0; }
    void setToolAttached(const std::string& name, bool attached);
    const std::vector<std::string>& availableTools() const { return m_availableTools; }
    bool isFetchingTools() const { return m_isFetchingTools; }
    const std::optional<std::string>& toolFetchError() const { return m_toolFetchError; }
    bool showingModelPicker() const { return m_showingModelPicker; }
    void setShowingModelPicker(bool v);
    bool isSaving() const { return m_isSaving; }
    const std::optional<std::string>& saveError() const { return m_saveError; }
    void clearSaveError();

    // --- Operations ---------------------------------------------------------
    // The first fill; sets the runtime without the runtime change's reset, then
    // starts the tool list.
    void loadInitialState();
    // The runtime picker's change: a new runtime empties the model and
    // provider id (not the kind) and starts the tool list again.
    void changeRuntime(Runtime runtime);
    // The model picker's choice.
    void chooseModel(const std::string& modelId, const std::string& providerId,
                     const std::string& providerKind);
    QCoro::Task<void> fetchAvailableTools();
    // Starts fetchAvailableTools() without waiting (the "Retry" button).
    void retryTools();
    std::optional<std::vector<std::string>> parsedMCPAllowedTools() const;
    // A non-blank name and model, and no save running.
    bool canSave() const;
    // The saved record, or null (saveError() says why, or a save was running).
    QCoro::Task<std::shared_ptr<PallexAgent>> saveAgentFromBuilder();

    // --- Derived ------------------------------------------------------------
    QString title() const;        // "New Agent" / "Edit Agent"
    QString confirmTitle() const; // "Create" / "Save"
    static std::vector<Runtime> runtimeOptions(const QString& gatewayMode);
    std::vector<Runtime> runtimeOptions() const { return runtimeOptions(gatewayMode()); }
    static Runtime newAgentRuntime(const QString& gatewayMode);
    static bool isWideLayout(int width) { return width > kWideLayoutAbove; }
    // "2/5"; none while no tools are available.
    std::optional<QString> toolCounter() const;
    enum class ToolListState { fetching, error, tools, empty };
    ToolListState toolListState() const;
    bool showsMCPTools() const { return m_allowMCP; }
    bool showsMCPToolPermissions() const {
        return m_allowMCP && m_selectedRuntime == Runtime::claudeAgentSDK;
    }
    int capabilityCount() const;
    QString previewName() const;
    QString previewModel() const;
    QString previewCapabilities() const;
    QString previewSecurity() const;
    static QString securityFooter(Policy policy);

    struct RuntimeTexts {
        const char* caption;
        const char* identityHeader;
        const char* identityFooter;
        const char* skillsLabel;
        const char* memoryHeader;
        const char* memoryDescription;
        const char* memoryPlaceholder;
    };
    static RuntimeTexts runtimeTexts(Runtime runtime);
    // "claude_agent_sdk" / "antigravity".
    static const char* engineText(Runtime runtime);

signals:
    void changed();

private:
    template <class T> void assign(T& field, const T& value) {
        if (field != value) {
            field = value;
            emit changed();
        }
    }

    RuntimeController& m_controller;
    ModelContext& m_context;
    Preferences& m_preferences;
    std::shared_ptr<PallexAgent> m_agentToEdit;
    std::unique_ptr<AgentNetworkClient> m_client;
    AgentRepository m_repository;
    ToolDiscovery m_discovery;

    std::string m_agentName;
    std::string m_systemIdentity;
    Runtime m_selectedRuntime = Runtime::antigravitySDK;
    std::string m_selectedModelID;
    std::string m_selectedProviderID;
    std::string m_selectedProviderKind;
    std::string m_identityEmoji;
    Policy m_securityPolicy = Policy::readOnly;
    bool m_allowTerminalCommands = false;
    bool m_allowFilesystemAccess = false;
    bool m_allowMCP = true;
    bool m_allowSkills = true;
    bool m_allowStandardTools = true;
    bool m_enableMemory = false;
    std::string m_memoryPath;
    std::string m_mcpAllowedToolsText;
    std::set<std::string> m_attachedTools;
    std::vector<std::string> m_availableTools;
    bool m_isFetchingTools = false;
    std::optional<std::string> m_toolFetchError;
    bool m_showingModelPicker = false;
    bool m_isSaving = false;
    std::optional<std::string> m_saveError;
    quint64 m_toolGeneration = 0;
};
