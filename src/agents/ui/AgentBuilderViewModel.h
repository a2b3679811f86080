#pragma once

// The state behind one presentation of the agent wizard, without widgets:
// every value the five steps edit, the three capability tables, the rule that
// lets the wizard go on, the filter that decides which gateway models suit the
// agent, the copy of a stored agent into the form and back, and the save
// through the agent repository (gateway first, then the store). It never
// throws: failures land in saveError() and capabilitiesError(), which the
// screens show and clear. Every change is announced with changed().
//
// Main thread only. Answers that arrive after the object is gone are dropped:
// the capability tables are applied by calls queued on this object.

#include "agents/AgentNetworkClient.h"
#include "providers/ProviderModels.h"
#include "runtime/AgentRepository.h"
#include "store/PallexAgent.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ModelContext;
class RuntimeController;

enum class AgentWizardStep { identity = 0, capabilities = 1, runtimeAndModel = 2, security = 3, review = 4 };

namespace AgentWizardSteps {
// In raw-value order, the order the wizard shows them.
const std::vector<AgentWizardStep>& allCases();
std::optional<AgentWizardStep> fromRawValue(int raw);
int rawValue(AgentWizardStep step);
QString title(AgentWizardStep step);
// The system-symbol name the wizard draws beside the title.
QString symbol(AgentWizardStep step);
} // namespace AgentWizardSteps

class AgentBuilderViewModel : public QObject {
    Q_OBJECT
public:
    using EngineType = PallexAgent::EngineType;
    using SecurityPolicy = PallexAgent::SecurityPolicy;
    using IdSet = std::set<std::string>;
    using NameTable = std::map<std::string, std::string>;

    static constexpr const char* kDefaultEmoji = "\xF0\x9F\xA4\x96"; // U+1F916
    static constexpr const char* kDefaultModel = "gemini-3.5-flash";

    // With an agent to edit, its values fill the form (populate).
    explicit AgentBuilderViewModel(RuntimeController& controller,
                                   std::shared_ptr<PallexAgent> editingAgent = nullptr,
                                   QObject* parent = nullptr);
    ~AgentBuilderViewModel() override;

    RuntimeController& controller() const { return m_controller; }

    // --- Fields -------------------------------------------------------------
    AgentWizardStep currentStep() const { return m_currentStep; }
    void setCurrentStep(AgentWizardStep step);
    const std::string& agentName() const { return m_agentName; }
    void setAgentName(const std::string& v);
    const std::string& identityEmoji() const { return m_identityEmoji; }
    void setIdentityEmoji(const std::string& v);
    const std::string& systemIdentity() const { return m_systemIdentity; }
    void setSystemIdentity(const std::string& v);
    EngineType selectedRuntime() const { return m_selectedRuntime; }
    void setSelectedRuntime(EngineType v);
    const std::string& selectedProviderKind() const { return m_selectedProviderKind; }
    void setSelectedProviderKind(const std::string& v);
    const std::string& selectedModelID() const { return m_selectedModelID; }
    void setSelectedModelID(const std::string& v);
    bool enableMemory() const { return m_enableMemory; }
    void setEnableMemory(bool v);
    const std::string& memoryPath() const { return m_memoryPath; }
    void setMemoryPath(const std::string& v);
    bool allowSkills() const { return m_allowSkills; }
    void setAllowSkills(bool v);
    bool allowMCP() const { return m_allowMCP; }
    void setAllowMCP(bool v);
    const IdSet& attachedTools() const { return m_attachedTools; }
    void setAttachedTools(const IdSet& v);
    const std::string& mcpAllowedToolsText() const { return m_mcpAllowedToolsText; }
    void setMcpAllowedToolsText(const std::string& v);
    bool needsVision() const { return m_needsVision; }
    void setNeedsVision(bool v);
    bool needsReasoning() const { return m_needsReasoning; }
    void setNeedsReasoning(bool v);
    bool needsEmbeddings() const { return m_needsEmbeddings; }
    void setNeedsEmbeddings(bool v);
    const IdSet& selectedKnowledgeSources() const { return m_selectedKnowledgeSources; }
    void setSelectedKnowledgeSources(const IdSet& v);
    const IdSet& selectedSkillIDs() const { return m_selectedSkillIDs; }
    void setSelectedSkillIDs(const IdSet& v);
    const IdSet& selectedMCPServerIDs() const { return m_selectedMCPServerIDs; }
    void setSelectedMCPServerIDs(const IdSet& v);
    const NameTable& availableKnowledge() const { return m_availableKnowledge; }
    const NameTable& availableSkills() const { return m_availableSkills; }
    const NameTable& availableMCPServers() const { return m_availableMCPServers; }
    bool isLoadingCapabilities() const { return m_isLoadingCapabilities; }
    const std::optional<std::string>& capabilitiesError() const { return m_capabilitiesError; }
    void clearCapabilitiesError();
    const std::string& workspacePath() const { return m_workspacePath; }
    void setWorkspacePath(const std::string& v);
    SecurityPolicy securityPolicy() const { return m_securityPolicy; }
    void setSecurityPolicy(SecurityPolicy v);
    bool allowTerminalCommands() const { return m_allowTerminalCommands; }
    void setAllowTerminalCommands(bool v);
    bool allowFilesystemAccess() const { return m_allowFilesystemAccess; }
    void setAllowFilesystemAccess(bool v);
    bool allowStandardTools() const { return m_allowStandardTools; }
    void setAllowStandardTools(bool v);
    const std::shared_ptr<PallexAgent>& editingAgent() const { return m_editingAgent; }
    const std::optional<std::string>& saveError() const { return m_saveError; }
    void clearSaveError();
    bool isSaving() const { return m_isSaving; }
    AgentRepository& agentRepository() { return m_agentRepository; }

    // Adds the identifier when missing, removes it when present.
    static void toggle(IdSet& set, const std::string& id);

    // --- Operations ---------------------------------------------------------
    bool canProceed() const;
    void nextStep();
    void previousStep();
    // The models that suit the runtime and the required capabilities, in the given order.
    std::vector<ModelDTO> compatibleModels(const std::vector<ModelDTO>& models) const;
    bool isCompatible(const ModelDTO& model) const;
    // "antigravity_sdk" for antigravity, else "claude_agent_sdk".
    static const char* runtimeWireValue(EngineType engine);
    std::string selectedModelDisplayName() const;
    void applyRuntimeConstraints();
    void populate(const PallexAgent& agent);
    // The saved record, or null when nothing was saved (saveError says why).
    QCoro::Task<std::shared_ptr<PallexAgent>> saveAgent(ModelContext& context);
    QCoro::Task<void> loadCapabilities();
    // The allowed tool-server tools as the record stores them.
    static std::optional<std::vector<std::string>> parseMCPAllowedTools(const std::string& text);
    // The name a knowledge document is listed under: the last path component
    // of its source read as a URL, else the whole source.
    static std::string knowledgeDisplayName(const std::string& sourceUri);

signals:
    void changed();

private:
    template <class T> void assign(T& field, const T& value) {
        if (field != value) {
            field = value;
            emit changed();
        }
    }
    void setSaving(bool saving);
    void queueOnMain(std::function<void()> block);

    RuntimeController& m_controller;
    AgentWizardStep m_currentStep = AgentWizardStep::identity;
    std::string m_agentName;
    std::string m_identityEmoji = kDefaultEmoji;
    std::string m_systemIdentity;
    EngineType m_selectedRuntime = EngineType::claudeAgentSDK;
    std::string m_selectedProviderKind;
    std::string m_selectedModelID = kDefaultModel;
    bool m_enableMemory = false;
    std::string m_memoryPath;
    bool m_allowSkills = true;
    bool m_allowMCP = true;
    IdSet m_attachedTools;
    std::string m_mcpAllowedToolsText;
    bool m_needsVision = false;
    bool m_needsReasoning = false;
    bool m_needsEmbeddings = false;
    IdSet m_selectedKnowledgeSources;
    IdSet m_selectedSkillIDs;
    IdSet m_selectedMCPServerIDs;
    NameTable m_availableKnowledge;
    NameTable m_availableSkills;
    NameTable m_availableMCPServers;
    bool m_isLoadingCapabilities = false;
    std::optional<std::string> m_capabilitiesError;
    std::string m_workspacePath;
    SecurityPolicy m_securityPolicy = SecurityPolicy::humanInTheLoop;
    bool m_allowTerminalCommands = false;
    bool m_allowFilesystemAccess = false;
    bool m_allowStandardTools = true;
    std::shared_ptr<PallexAgent> m_editingAgent;
    std::unique_ptr<AgentNetworkClient> m_client;
    AgentRepository m_agentRepository;
    std::optional<std::string> m_saveError;
    bool m_isSaving = false;
};
