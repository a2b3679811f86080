#include "skills/SkillsHubController.h"

#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

SkillsHubController::SkillsHubController(RuntimeController& controller, EventBus& bus, ModelContext& context,
                                         QObject* parent)
    : QObject(parent), m_controller(controller), m_bus(bus), m_context(context),
      m_agentClient(std::make_unique<AgentNetworkClient>(controller.gateway())),
      m_agentRepository(*m_agentClient) {
    connect(&m_context, &ModelContext::didSave, this, [this](const QStringList& entities) {
        if (entities.contains(QString::fromStdString(PallexAgent::entityDescription().name))) {
            refetchAgents();
            emit changed();
        }
    });
    refetchAgents();
}

SkillsHubController::~SkillsHubController() = default;

void SkillsHubController::refetchAgents() {
    // No sort order: the store's own order decides which agent comes first.
    m_agents = m_context.fetch<PallexAgent>();
}

void SkillsHubController::dismissErrorAlert() {
    if (m_showErrorAlert) {
        m_showErrorAlert = false;
        emit changed();
    }
}

void SkillsHubController::setSelectedEngine(RuntimeKind engine) {
    if (engine == m_selectedEngine) {
        return;
    }
    m_selectedEngine = engine;
    m_selectedCategory.reset();
    updateCategories();
    emit changed();
}

void SkillsHubController::setSelectedCategory(std::optional<std::string> category) {
    if (category == m_selectedCategory) {
        return;
    }
    m_selectedCategory = std::move(category);
    emit changed();
}

void SkillsHubController::setSearchText(const std::string& text) {
    if (text == m_searchText) {
        return;
    }
    m_searchText = text;
    emit changed();
}

skills::Filter SkillsHubController::filter() const {
    return {m_selectedEngine, m_selectedCategory, m_searchText};
}

void SkillsHubController::skillsChanged() {
    ++m_skillsRevision;
    updateCategories();
}

void SkillsHubController::updateCategories() {
    m_categories = skills::categories(m_skills, m_selectedEngine);
}

std::vector<SkillDefinition> SkillsHubController::filteredSkills() const {
    return skills::filteredSkills(m_skills, filter());
}

bool SkillsHubController::matchesFilters(const SkillDefinition& skill) const {
    return skills::matchesFilters(skill, filter());
}

skills::EmptyState SkillsHubController::emptyState() const {
    return skills::emptyState(m_skills.empty(), m_selectedEngine);
}

std::shared_ptr<PallexAgent> SkillsHubController::agentForSelectedEngine() const {
    return skills::agentForEngine(m_agents, m_selectedEngine);
}

void SkillsHubController::openSkillPathsEditor() {
    const auto agent = agentForSelectedEngine();
    m_skillPathsAgent = agent;
    m_skillPathDraft = skills::skillPathDraft(agent ? agent->skillsPaths() : std::nullopt);
    m_skillPathsError.reset();
    m_showSkillPathsEditor = true;
    emit changed();
}

void SkillsHubController::dismissSkillPathsEditor() {
    m_showSkillPathsEditor = false;
    m_skillPathsError.reset();
    emit changed();
}

QCoro::Task<void> SkillsHubController::saveSkillPaths() {
    if (m_isSavingPaths) {
        co_return;
    }
    const auto agent = m_skillPathsAgent;
    if (!agent) {
        dismissSkillPathsEditor();
        co_return;
    }
    const QPointer<SkillsHubController> self(this);
    const std::shared_ptr<PallexAgent> draft = AgentRepository::draftOf(*agent);
    draft->setSkillsPaths(skills::parseSkillPathDraft(m_skillPathDraft));
    m_isSavingPaths = true;
    m_skillPathsError.reset();
    emit changed();
    std::optional<std::string> failure;
    try {
        // The gateway first: the agent sync copies its folders back from there.
        co_await m_agentRepository.updateAgent(agent, draft, m_context);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    m_isSavingPaths = false;
    if (failure) {
        m_skillPathsError = "Failed to save skill folders: " + *failure;
        emit changed();
        co_return;
    }
    m_showSkillPathsEditor = false;
    emit changed();
    co_await loadSkills();
}

void SkillsHubController::beginCreateSkill() {
    m_showCreateSkill = true;
    emit changed();
}

void SkillsHubController::dismissCreateSkill() {
    if (m_showCreateSkill) {
        m_showCreateSkill = false;
        emit changed();
    }
}

void SkillsHubController::beginEditSkill(const SkillDefinition& skill) {
    m_editingSkill = skill;
    emit changed();
}

void SkillsHubController::dismissEditSkill() {
    if (m_editingSkill) {
        m_editingSkill.reset();
        emit changed();
    }
}

void SkillsHubController::skillCreated(const SkillDefinition& skill) {
    m_skills.push_back(skill);
    skillsChanged();
    m_showCreateSkill = false;
    emit changed();
}

void SkillsHubController::keepSavedSkill(const SkillDefinition& skill) {
    const auto it = std::find_if(m_skills.begin(), m_skills.end(),
                                 [&](const SkillDefinition& s) { return s.id == skill.id; });
    if (it != m_skills.end()) {
        *it = skill;
    } else {
        m_skills.push_back(skill);
    }
    skillsChanged();
    emit changed();
}

void SkillsHubController::skillEdited(const SkillDefinition& skill) {
    const auto it = std::find_if(m_skills.begin(), m_skills.end(),
                                 [&](const SkillDefinition& s) { return s.id == skill.id; });
    if (it != m_skills.end()) {
        *it = skill;
        skillsChanged();
    }
    m_editingSkill.reset();
    emit changed();
}

void SkillsHubController::requestDelete(const SkillDefinition& skill) {
    m_deleteCandidate = skill;
    emit changed();
}

void SkillsHubController::cancelDelete() {
    if (m_deleteCandidate) {
        m_deleteCandidate.reset();
        emit changed();
    }
}

std::string SkillsHubController::deleteTitle() const {
    return "Delete " + (m_deleteCandidate ? m_deleteCandidate->name : std::string("this skill")) + "?";
}

void SkillsHubController::dismissExport() {
    if (m_exported) {
        m_exported.reset();
        emit changed();
    }
}

bool SkillsHubController::reloadsOn(const AppRuntimeEvent& event) {
    const auto* changed = event.as<AppRuntimeEvent::ResourceChanged>();
    return changed && changed->resourceType == resourceType;
}

void SkillsHubController::pageShown() {
    if (!m_subscription.isActive()) {
        const QPointer<SkillsHubController> self(this);
        m_subscription = m_bus.subscribe([self](const AppRuntimeEvent& event) {
            if (!reloadsOn(event)) {
                return;
            }
            // The bus calls on the publisher's thread; the page's state lives
            // on the main thread.
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self) {
                        startDetached(self->loadSkills());
                    }
                },
                Qt::AutoConnection);
        });
    }
    startDetached(load(true));
}

void SkillsHubController::pageHidden() {
    m_subscription.cancel();
    ++m_appearance;
}

QCoro::Task<void> SkillsHubController::loadSkills() {
    co_await load(false);
}

QCoro::Task<void> SkillsHubController::load(bool appearance) {
    const QPointer<SkillsHubController> self(this);
    const std::uint64_t generation = m_appearance;
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
    std::optional<std::vector<SkillDefinition>> answer;
    std::string failure;
    try {
        // The page's own: a page left before the answer ends it.
        auto listing = [this] {
            const GatewayRequestOwner owned(this);
            return m_controller.listSkills();
        }();
        answer = co_await std::move(listing);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    m_isLoading = false;
    if (appearance && generation != m_appearance) {
        // The page went away: this load ended with it.
        emit changed();
        co_return;
    }
    if (answer) {
        m_skills = std::move(*answer);
        skillsChanged();
    } else {
        m_errorMessage = failure;
    }
    emit changed();
}

QCoro::Task<void> SkillsHubController::deleteSkill() {
    if (!m_deleteCandidate) {
        co_return;
    }
    const SkillDefinition skill = *m_deleteCandidate;
    // The confirmation closes as the request starts.
    m_deleteCandidate.reset();
    emit changed();
    const QPointer<SkillsHubController> self(this);
    std::optional<std::string> failure;
    try {
        co_await m_controller.deleteSkill(skill.id);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        failAction("Failed to delete skill: " + *failure);
        co_return;
    }
    std::erase_if(m_skills, [&](const SkillDefinition& s) { return s.id == skill.id; });
    skillsChanged();
    emit changed();
}

QCoro::Task<void> SkillsHubController::exportSkill(SkillDefinition skill) {
    const QPointer<SkillsHubController> self(this);
    std::optional<SkillExportResponse> answer;
    std::string failure;
    try {
        auto reading = [this, &skill] {
            const GatewayRequestOwner owned(this);
            return m_controller.exportSkill(skill.id);
        }();
        answer = co_await std::move(reading);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (!answer) {
        failAction("Failed to export skill: " + failure);
        co_return;
    }
    m_exported = std::move(*answer);
    emit changed();
}

QCoro::Task<void> SkillsHubController::toggleSkill(SkillDefinition skill, bool isEnabled) {
    const QPointer<SkillsHubController> self(this);
    std::optional<SkillDefinition> answer;
    std::string failure;
    try {
        answer = co_await m_controller.toggleSkill(skill.id, isEnabled);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (!answer) {
        failAction("Failed to toggle skill: " + failure);
        co_return;
    }
    const auto it = std::find_if(m_skills.begin(), m_skills.end(),
                                 [&](const SkillDefinition& s) { return s.id == skill.id; });
    if (it != m_skills.end()) {
        *it = std::move(*answer);
        skillsChanged();
    }
    // Redrawn either way: the row's switch goes back to the listed state.
    emit changed();
}

void SkillsHubController::failAction(const std::string& text) {
    m_errorMessage = text;
    m_showErrorAlert = true;
    ++m_alertSerial;
    emit changed();
}
