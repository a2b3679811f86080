/*
 * Holds the state of a five-step wizard that creates an agent or edits an existing one. The
 * setters here write through assign(), and populate() fills the same fields from a stored agent.
 * Moving between steps, populating and saving all run applyRuntimeConstraints(), which drops
 * choices the selected runtime cannot use, so a model picked earlier may be gone afterwards.
 * saveAgent() copies the fields into a record and awaits the repository, while loadCapabilities()
 * awaits three controller lists and posts the results back through queueOnMain(). Both coroutines
 * can outlive the wizard, so they test a QPointer after suspending before they touch members
 * again.
 */
#include "agents/ui/AgentBuilderViewModel.h"

#include "agents/ui/AgentEditorRules.h"
#include "agents/ui/AgentRecordValues.h"
#include "core/AppError.h"
#include "core/ErrorText.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"
#include "store/ModelContext.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <exception>
#include <iostream>

namespace {

using AgentEditorRules::isBlank;

// A std::set iterates in ascending order, so stored lists come out sorted and without duplicates:
// picking "b" and then "a" saves "a", "b". The order in which entries were picked, or in which a
// loaded agent listed them, is not kept.
std::vector<std::string> listOf(const std::set<std::string>& set) {
    return {set.begin(), set.end()};
}

} // namespace

// --- Steps ------------------------------------------------------------------

namespace AgentWizardSteps {

// Built on the first call and alive until the program ends, so callers may keep the reference.
// nextStep() and previousStep() move by raw value and not by position in this list, so the two
// orders have to agree.
const std::vector<AgentWizardStep>& allCases() {
    static const std::vector<AgentWizardStep> cases{AgentWizardStep::identity, AgentWizardStep::capabilities,
                                                    AgentWizardStep::runtimeAndModel,
                                                    AgentWizardStep::security, AgentWizardStep::review};
    return cases;
}

// The upper bound is written by hand and must grow when a step is added. Without the range check
// the cast would accept a number such as 7 and produce a step that no switch in this code handles.
std::optional<AgentWizardStep> fromRawValue(int raw) {
    if (raw < 0 || raw > 4) {
        return std::nullopt;
    }
    return static_cast<AgentWizardStep>(raw);
}

int rawValue(AgentWizardStep step) {
    return static_cast<int>(step);
}

QString title(AgentWizardStep step) {
    switch (step) {
    case AgentWizardStep::identity:
        return QStringLiteral("Identity");
    case AgentWizardStep::capabilities:
        return QStringLiteral("Capabilities");
    case AgentWizardStep::runtimeAndModel:
        return QStringLiteral("Runtime & Model");
    case AgentWizardStep::security:
        return QStringLiteral("Security");
    case AgentWizardStep::review:
        return QStringLiteral("Review & Launch");
    }
    // Reached only by a value outside the enumerators. Having no default case lets a compiler warn
    // when a new step lacks a title.
    return {};
}

QString symbol(AgentWizardStep step) {
    switch (step) {
    case AgentWizardStep::identity:
        return QStringLiteral("person.crop.circle.badge.plus");
    case AgentWizardStep::capabilities:
        return QStringLiteral("sparkles.rectangle");
    case AgentWizardStep::runtimeAndModel:
        return QStringLiteral("cpu");
    case AgentWizardStep::security:
        return QStringLiteral("shield.checkered");
    case AgentWizardStep::review:
        return QStringLiteral("checkmark.seal");
    }
    return {};
}

} // namespace AgentWizardSteps

// --- View model -------------------------------------------------------------

AgentBuilderViewModel::AgentBuilderViewModel(RuntimeController& controller,
                                             std::shared_ptr<PallexAgent> editingAgent, QObject* parent)
    : QObject(parent), m_controller(controller), m_editingAgent(std::move(editingAgent)),
      m_client(std::make_unique<AgentNetworkClient>(controller.gateway())), m_agentRepository(*m_client) {
    // Populating here means an edited agent has already passed through applyRuntimeConstraints()
    // when the constructor returns. Its model stays selected only if the controller's provider
    // state lists a compatible match at that moment.
    if (m_editingAgent) {
        populate(*m_editingAgent);
    }
}

AgentBuilderViewModel::~AgentBuilderViewModel() = default;

void AgentBuilderViewModel::setCurrentStep(AgentWizardStep step) {
    assign(m_currentStep, step);
}
void AgentBuilderViewModel::setAgentName(const std::string& v) {
    assign(m_agentName, v);
}
void AgentBuilderViewModel::setIdentityEmoji(const std::string& v) {
    assign(m_identityEmoji, v);
}
void AgentBuilderViewModel::setSystemIdentity(const std::string& v) {
    assign(m_systemIdentity, v);
}
void AgentBuilderViewModel::setSelectedRuntime(EngineType v) {
    assign(m_selectedRuntime, v);
}
void AgentBuilderViewModel::setSelectedProviderKind(const std::string& v) {
    assign(m_selectedProviderKind, v);
}
void AgentBuilderViewModel::setSelectedModelID(const std::string& v) {
    assign(m_selectedModelID, v);
}
void AgentBuilderViewModel::setEnableMemory(bool v) {
    assign(m_enableMemory, v);
}
void AgentBuilderViewModel::setMemoryPath(const std::string& v) {
    assign(m_memoryPath, v);
}
void AgentBuilderViewModel::setAllowSkills(bool v) {
    assign(m_allowSkills, v);
}
void AgentBuilderViewModel::setAllowMCP(bool v) {
    assign(m_allowMCP, v);
}
void AgentBuilderViewModel::setAttachedTools(const IdSet& v) {
    assign(m_attachedTools, v);
}
void AgentBuilderViewModel::setMcpAllowedToolsText(const std::string& v) {
    assign(m_mcpAllowedToolsText, v);
}
void AgentBuilderViewModel::setNeedsVision(bool v) {
    assign(m_needsVision, v);
}
void AgentBuilderViewModel::setNeedsReasoning(bool v) {
    assign(m_needsReasoning, v);
}
void AgentBuilderViewModel::setNeedsEmbeddings(bool v) {
    assign(m_needsEmbeddings, v);
}
void AgentBuilderViewModel::setSelectedKnowledgeSources(const IdSet& v) {
    assign(m_selectedKnowledgeSources, v);
}
void AgentBuilderViewModel::setSelectedSkillIDs(const IdSet& v) {
    assign(m_selectedSkillIDs, v);
}
void AgentBuilderViewModel::setSelectedMCPServerIDs(const IdSet& v) {
    assign(m_selectedMCPServerIDs, v);
}
void AgentBuilderViewModel::setWorkspacePath(const std::string& v) {
    assign(m_workspacePath, v);
}
void AgentBuilderViewModel::setSecurityPolicy(SecurityPolicy v) {
    assign(m_securityPolicy, v);
}
void AgentBuilderViewModel::setAllowTerminalCommands(bool v) {
    assign(m_allowTerminalCommands, v);
}
void AgentBuilderViewModel::setAllowFilesystemAccess(bool v) {
    assign(m_allowFilesystemAccess, v);
}
void AgentBuilderViewModel::setAllowStandardTools(bool v) {
    assign(m_allowStandardTools, v);
}
void AgentBuilderViewModel::setSaving(bool saving) {
    assign(m_isSaving, saving);
}

void AgentBuilderViewModel::clearCapabilitiesError() {
    assign(m_capabilitiesError, std::optional<std::string>());
}

void AgentBuilderViewModel::clearSaveError() {
    assign(m_saveError, std::optional<std::string>());
}

// erase() returns the number of elements removed, so 0 means the id was absent and has to be
// added. The set is changed in place without going through assign().
void AgentBuilderViewModel::toggle(IdSet& set, const std::string& id) {
    if (!set.erase(id)) {
        set.insert(id);
    }
}

// A queued call runs from the event loop even when posted from this object's own thread, so the
// block never runs inside the caller. Blocks posted one after another from the same thread run in
// that order, which loadCapabilities() needs for its loading flag.
void AgentBuilderViewModel::queueOnMain(std::function<void()> block) {
    // Queued on this object: dropped when the wizard is gone before it runs.
    QMetaObject::invokeMethod(this, std::move(block), Qt::QueuedConnection);
}

// Two steps have a requirement: a name that is not blank, and a chosen model. nextStep() does not
// consult this, so the caller has to ask before advancing.
bool AgentBuilderViewModel::canProceed() const {
    switch (m_currentStep) {
    case AgentWizardStep::identity:
        return !isBlank(m_agentName);
    case AgentWizardStep::runtimeAndModel:
        return !m_selectedModelID.empty();
    case AgentWizardStep::capabilities:
    case AgentWizardStep::security:
    case AgentWizardStep::review:
        return true;
    }
    return true;
}

// Constraints run before the move, so the next step opens on settings the runtime accepts.
// Dereferencing the optional relies on review having the highest raw value, 4: from any earlier
// step, raw + 1 stays in range.
void AgentBuilderViewModel::nextStep() {
    applyRuntimeConstraints();
    if (m_currentStep != AgentWizardStep::review) {
        setCurrentStep(*AgentWizardSteps::fromRawValue(AgentWizardSteps::rawValue(m_currentStep) + 1));
    }
}

// Going back applies the constraints too, so it can also clear skills or the model. Stopping at
// identity keeps raw - 1 from falling below 0.
void AgentBuilderViewModel::previousStep() {
    applyRuntimeConstraints();
    if (m_currentStep != AgentWizardStep::identity) {
        setCurrentStep(*AgentWizardSteps::fromRawValue(AgentWizardSteps::rawValue(m_currentStep) - 1));
    }
}

// Every engine other than antigravity gets the second string, so a new engine needs its own case
// here. isCompatible() compares these strings exactly with the entries of a model's
// compatibleRuntimes.
const char* AgentBuilderViewModel::runtimeWireValue(EngineType engine) {
    return engine == EngineType::antigravity ? "antigravity_sdk" : "claude_agent_sdk";
}

// Tests run in sequence and the first failure rejects the model. The result depends on the
// selected runtime, the needs flags and the skills and MCP switches, so it can change without any
// change to the model. A model that has no runtime list is rejected, not assumed to fit.
bool AgentBuilderViewModel::isCompatible(const ModelDTO& model) const {
    if (!model.compatibleRuntimes) {
        return false;
    }
    const std::string runtime = runtimeWireValue(m_selectedRuntime);
    bool found = false;
    for (const std::string& r : *model.compatibleRuntimes) {
        if (r == runtime) {
            found = true;
            break;
        }
    }
    if (!found) {
        return false;
    }
    if (model.isAvailable == false) {
        return false;
    }
    // A missing or empty capability list says nothing against the model and passes. A filled one
    // must contain "chat": {"chat", "vision"} passes, {"embeddings"} does not.
    if (model.capabilities && !model.capabilities->empty()) {
        bool chat = false;
        for (const std::string& c : *model.capabilities) {
            if (c == "chat") {
                chat = true;
                break;
            }
        }
        if (!chat) {
            return false;
        }
    }
    // For this and the following support flags, an unset value counts as unsupported, so a model
    // that does not declare a needed feature is rejected.
    if (m_needsVision && !model.supportsVision.value_or(false)) {
        return false;
    }
    if (m_needsReasoning && !model.supportsReasoning.value_or(false)) {
        return false;
    }
    if (m_needsEmbeddings && !model.supportsEmbeddings.value_or(false)) {
        return false;
    }
    // Either switch makes tool support mandatory. Turning one on can therefore make the current
    // model incompatible, and the next applyRuntimeConstraints() clears it.
    if ((m_allowSkills || m_allowMCP) && !model.supportsTools.value_or(false)) {
        return false;
    }
    return true;
}

std::vector<ModelDTO> AgentBuilderViewModel::compatibleModels(const std::vector<ModelDTO>& models) const {
    std::vector<ModelDTO> out;
    for (const ModelDTO& model : models) {
        if (isCompatible(model)) {
            out.push_back(model);
        }
    }
    return out;
}

std::string AgentBuilderViewModel::selectedModelDisplayName() const {
    if (m_selectedModelID.empty()) {
        return "None selected";
    }
    // The list may name a model with or without its provider. With provider "p" and model "m1",
    // both "m1" and "p/m1" match.
    const std::string qualified = m_selectedProviderKind + "/" + m_selectedModelID;
    for (const ModelDTO& model : m_controller.state().provider.availableModels) {
        if (model.modelId == m_selectedModelID || model.modelId == qualified) {
            return model.displayName;
        }
    }
    // A model absent from the current list is shown by its raw ID, so the selection stays visible.
    return m_selectedModelID;
}

void AgentBuilderViewModel::applyRuntimeConstraints() {
    // Must come before the model check, because isCompatible() demands tool support while skills
    // are allowed. With skills on, MCP off and a model without tools, clearing skills first keeps
    // the model; the reverse order would drop it.
    if (m_selectedRuntime == EngineType::claudeAgentSDK) {
        setAllowSkills(false);
        setSelectedSkillIDs({});
    }
    if (m_selectedModelID.empty()) {
        return;
    }
    const std::string qualified = m_selectedProviderKind + "/" + m_selectedModelID;
    for (const ModelDTO& model : m_controller.state().provider.availableModels) {
        // Both conditions belong in one test: a matching entry that is incompatible does not end
        // the search, since a later entry may match in the other spelling and fit.
        if ((model.modelId == m_selectedModelID || model.modelId == qualified) && isCompatible(model)) {
            return;
        }
    }
    // Nothing suitable was found, which includes an empty model list. The empty ID makes
    // canProceed() false on the model step and makes saveAgent() refuse.
    setSelectedModelID(std::string());
}

// Overwrites the fields from the stored agent, replacing missing or unrecognised values with
// defaults. The needs flags are not among them and keep their current values.
void AgentBuilderViewModel::populate(const PallexAgent& agent) {
    setAgentName(agent.name());
    setIdentityEmoji(agent.identityEmoji().value_or(kDefaultEmoji));
    setSystemIdentity(agent.systemIdentity());
    // An engine string that is not recognised falls back to antigravity, and the model is then
    // checked against that runtime.
    setSelectedRuntime(
        PallexAgent::engineFromRawValue(agent.engineRawValue()).value_or(EngineType::antigravity));
    const AgentEditorRules::ModelReference model =
        AgentEditorRules::splitModelRawValue(agent.modelRawValue());
    // A stored model without a provider part leaves the current provider kind as it is.
    if (model.providerKind) {
        setSelectedProviderKind(*model.providerKind);
    }
    setSelectedModelID(model.modelID);
    setEnableMemory(agent.enableMemory());
    setMemoryPath(agent.memoryPath().value_or(std::string()));
    setAllowSkills(agent.allowSkills());
    setAllowMCP(agent.allowMCP());
    // The accessor is called once for begin and once for end, so it must return a reference to one
    // container; returning a copy would pair iterators from two different vectors. The same holds
    // for the other three sets below.
    setAttachedTools(IdSet(agent.attachedTools().begin(), agent.attachedTools().end()));
    setMcpAllowedToolsText(AgentEditorRules::mcpAllowedToolsText(agent.mcpAllowedTools()));
    setSelectedKnowledgeSources(IdSet(agent.knowledgeSources().begin(), agent.knowledgeSources().end()));
    setSelectedSkillIDs(IdSet(agent.skillIDs().begin(), agent.skillIDs().end()));
    setSelectedMCPServerIDs(IdSet(agent.mcpServerIds().begin(), agent.mcpServerIds().end()));
    setWorkspacePath(agent.workspacePath().value_or(std::string()));
    // An unknown policy string becomes readOnly.
    setSecurityPolicy(PallexAgent::securityPolicyFromRawValue(agent.securityPolicyRawValue())
                          .value_or(SecurityPolicy::readOnly));
    setAllowTerminalCommands(agent.allowTerminalCommands());
    setAllowFilesystemAccess(agent.allowFilesystemAccess());
    setAllowStandardTools(agent.allowStandardTools());
    // Has to stay last, since it reads the runtime, provider, model and switches set above. Run
    // earlier, it would judge a mix of old and new values.
    applyRuntimeConstraints();
}

std::optional<std::vector<std::string>> AgentBuilderViewModel::parseMCPAllowedTools(const std::string& text) {
    return AgentEditorRules::parseMCPAllowedTools(text);
}

std::string AgentBuilderViewModel::knowledgeDisplayName(const std::string& sourceUri) {
    const QUrl url(QString::fromStdString(sourceUri), QUrl::StrictMode);
    if (!url.isValid() || sourceUri.empty()) {
        return sourceUri;
    }
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the entire path.
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // A source without a path ("https://example.org") would list as a blank row.
    return last.isEmpty() ? sourceUri : last.toStdString();
}

// Yields the saved agent, or null with m_saveError set when no compatible model is selected. The
// context is held by reference across the suspension, so it must outlive the returned task.
QCoro::Task<std::shared_ptr<PallexAgent>> AgentBuilderViewModel::saveAgent(ModelContext& context) {
    // Settings may have changed since the last step move, so the model is checked again right
    // before it is stored.
    applyRuntimeConstraints();
    if (m_selectedModelID.empty()) {
        assign(m_saveError, std::optional<std::string>("Please select a compatible model before saving."));
        co_return std::shared_ptr<PallexAgent>();
    }
    // All fields are copied before the first suspension, so edits made while the save is running
    // do not reach the record.
    AgentRecordValues values;
    values.name = m_agentName;
    values.identityEmoji = m_identityEmoji;
    values.systemIdentity = m_systemIdentity;
    values.engineRawValue = rawValue(m_selectedRuntime);
    values.modelRawValue = AgentEditorRules::modelRawValue(m_selectedProviderKind, m_selectedModelID);
    values.enableMemory = m_enableMemory;
    values.memoryPath = AgentEditorRules::storedMemoryPath(m_enableMemory, m_memoryPath, m_selectedRuntime);
    values.allowSkills = m_allowSkills;
    values.allowMCP = m_allowMCP;
    values.attachedTools = listOf(m_attachedTools);
    values.mcpAllowedTools = parseMCPAllowedTools(m_mcpAllowedToolsText);
    values.knowledgeSources = listOf(m_selectedKnowledgeSources);
    values.skillIDs = listOf(m_selectedSkillIDs);
    values.mcpServerIds = listOf(m_selectedMCPServerIDs);
    // A blank path is left unset instead of being stored as text; populate() turns an unset path
    // back into an empty string.
    if (!isBlank(m_workspacePath)) {
        values.workspacePath = m_workspacePath;
    }
    values.securityPolicyRawValue = rawValue(m_securityPolicy);
    values.allowTerminalCommands = m_allowTerminalCommands;
    values.allowFilesystemAccess = m_allowFilesystemAccess;
    values.allowStandardTools = m_allowStandardTools;

    setSaving(true);
    const bool isNew = !m_editingAgent;
    // When editing, the existing object itself is passed on, not a copy, so other holders of that
    // pointer share the instance being saved.
    std::shared_ptr<PallexAgent> agent = m_editingAgent ? m_editingAgent : std::make_shared<PallexAgent>();
    const QPointer<AgentBuilderViewModel> self(this);
    const AgentEditorRules::SaveOutcome outcome =
        co_await AgentEditorRules::saveValues(m_agentRepository, agent, isNew, std::move(values), context);
    // The wizard was destroyed during the save. The result still reaches the awaiting caller, but
    // no member may be touched, so a failure is not recorded here.
    if (!self) {
        co_return outcome.saved;
    }
    if (outcome.failure) {
        assign(m_saveError,
               std::optional<std::string>("Failed to save agent: " + describeError(outcome.failure)));
    }
    setSaving(false);
    co_return outcome.saved;
}

// Fetches servers, skills and knowledge documents, then publishes them together. State changes are
// posted through queueOnMain(), not made directly.
QCoro::Task<void> AgentBuilderViewModel::loadCapabilities() {
    const QPointer<AgentBuilderViewModel> self(this);
    queueOnMain([this] { assign(m_isLoadingCapabilities, true); });
    // Taken before any suspension, like the path below, so later requests use these locals and an
    // edit to the workspace during loading has no effect.
    RuntimeController& controller = m_controller;
    const std::string knowledgePath = m_workspacePath.empty() ? std::string("/tmp") : m_workspacePath;
    std::vector<MCPServerConfig> servers;
    std::vector<SkillDefinition> skills;
    std::vector<KnowledgeDocument> documents;
    std::exception_ptr failure;
    // Each request starts only after the previous one succeeded, and none
    // once the wizard is gone. Each is the wizard's own: closed before the
    // answer, it ends.
    const auto owned = [this](auto start) {
        // The mark lives only while start() runs and is gone before the returned task is awaited,
        // so it does not span a suspension.
        const GatewayRequestOwner mark(this);
        return start();
    };
    try {
        servers = co_await owned([&] { return controller.listMCPServers(); });
        // owned() uses the captured this, so the wizard has to be known alive before each further
        // request.
        if (self) {
            skills = co_await owned([&] { return controller.listSkills(); });
        }
        if (self) {
            documents = co_await owned(
                [&] { return controller.listKnowledgeDocuments(knowledgePath, std::nullopt); });
        }
    } catch (...) {
        // Kept for later so that the check for a destroyed wizard comes first on both the success
        // and the failure path.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        const std::string text = "Failed to load capabilities: " + describeError(failure);
        // One failure discards the whole load: if skills fail after servers arrived, the servers
        // are dropped too and the tables keep their earlier contents.
        queueOnMain([this, text] {
            m_capabilitiesError = text;
            m_isLoadingCapabilities = false;
            emit changed();
        });
        co_return;
    }
    // A repeated identifier keeps its first entry.
    NameTable serverNames;
    for (const MCPServerConfig& s : servers) {
        serverNames.emplace(s.id, s.name);
    }
    NameTable skillNames;
    for (const SkillDefinition& s : skills) {
        skillNames.emplace(s.id, s.name);
    }
    NameTable knowledgeNames;
    for (const KnowledgeDocument& d : documents) {
        knowledgeNames.emplace(d.id, knowledgeDisplayName(d.sourceUri));
    }
    // The lambda is mutable because moving out of its captured tables modifies them. That is fine
    // for a block that runs once.
    queueOnMain([this, serverNames = std::move(serverNames), skillNames = std::move(skillNames),
                 knowledgeNames = std::move(knowledgeNames)]() mutable {
        // All three tables and the flag are set before the single changed(), so a listener never
        // sees new servers beside old skills.
        m_availableMCPServers = std::move(serverNames);
        m_availableSkills = std::move(skillNames);
        m_availableKnowledge = std::move(knowledgeNames);
        m_isLoadingCapabilities = false;
        emit changed();
    });
}
