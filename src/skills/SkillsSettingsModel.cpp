#include "skills/SkillsSettingsModel.h"

#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <QPointer>

#include <algorithm>

SkillsSettingsModel::SkillsSettingsModel(RuntimeController& controller, EventBus& bus, QObject* parent)
    : QObject(parent), m_controller(controller), m_bus(bus) {}

SkillsSettingsModel::Content SkillsSettingsModel::content() const {
    if (m_isLoading) {
        return Content::loading;
    }
    return m_errorMessage ? Content::error : Content::list;
}

void SkillsSettingsModel::dismissErrorAlert() {
    if (m_showErrorAlert) {
        m_showErrorAlert = false;
        emit changed();
    }
}

void SkillsSettingsModel::beginCreateSkill() {
    m_showCreateSkill = true;
    emit changed();
}

void SkillsSettingsModel::dismissCreateSkill() {
    if (m_showCreateSkill) {
        m_showCreateSkill = false;
        emit changed();
    }
}

void SkillsSettingsModel::skillCreated(const SkillDefinition& skill) {
    m_skills.push_back(skill);
    m_showCreateSkill = false;
    emit changed();
}

void SkillsSettingsModel::beginEditSkill(const SkillDefinition& skill) {
    m_editingSkill = skill;
    emit changed();
}

void SkillsSettingsModel::dismissEditSkill() {
    if (m_editingSkill) {
        m_editingSkill.reset();
        emit changed();
    }
}

void SkillsSettingsModel::keepSavedSkill(const SkillDefinition& skill) {
    const auto it = std::find_if(m_skills.begin(), m_skills.end(),
                                 [&](const SkillDefinition& s) { return s.id == skill.id; });
    if (it != m_skills.end()) {
        *it = skill;
    } else {
        m_skills.push_back(skill);
    }
    emit changed();
}

void SkillsSettingsModel::skillEdited(const SkillDefinition& skill) {
    const auto it = std::find_if(m_skills.begin(), m_skills.end(),
                                 [&](const SkillDefinition& s) { return s.id == skill.id; });
    if (it != m_skills.end()) {
        *it = skill;
    }
    m_editingSkill.reset();
    emit changed();
}

void SkillsSettingsModel::requestDelete(const SkillDefinition& skill) {
    m_deleteCandidate = skill;
    emit changed();
}

void SkillsSettingsModel::cancelDelete() {
    if (m_deleteCandidate) {
        m_deleteCandidate.reset();
        emit changed();
    }
}

std::string SkillsSettingsModel::deleteTitle() const {
    return "Delete " + (m_deleteCandidate ? m_deleteCandidate->name : std::string("this skill")) + "?";
}

QCoro::Task<void> SkillsSettingsModel::confirmDelete() {
    if (!m_deleteCandidate) {
        co_return;
    }
    const SkillDefinition skill = *m_deleteCandidate;
    m_deleteCandidate.reset();
    emit changed();
    const QPointer<SkillsSettingsModel> self(this);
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
        fail("Failed to delete skill: " + *failure);
        co_return;
    }
    std::erase_if(m_skills, [&](const SkillDefinition& s) { return s.id == skill.id; });
    emit changed();
}

void SkillsSettingsModel::dismissExport() {
    if (m_exported) {
        m_exported.reset();
        emit changed();
    }
}

bool SkillsSettingsModel::reloadsOn(const AppRuntimeEvent& event) {
    const auto* changed = event.as<AppRuntimeEvent::ResourceChanged>();
    return changed && changed->resourceType == "skill";
}

void SkillsSettingsModel::appeared() {
    if (!m_subscription.isActive()) {
        const QPointer<SkillsSettingsModel> self(this);
        m_subscription = m_bus.subscribe([self](const AppRuntimeEvent& event) {
            if (!reloadsOn(event)) {
                return;
            }
            // The bus calls on the publisher's thread; the state lives on the main thread.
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

void SkillsSettingsModel::disappeared() {
    m_subscription.cancel();
    ++m_appearance;
}

QCoro::Task<void> SkillsSettingsModel::loadSkills() {
    co_await load(false);
}

QCoro::Task<void> SkillsSettingsModel::load(bool appearance) {
    const QPointer<SkillsSettingsModel> self(this);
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
    // The appearance's load ends with the appearance: its answer is dropped.
    if (appearance && generation != m_appearance) {
        emit changed();
        co_return;
    }
    if (answer) {
        m_skills = std::move(*answer);
    } else {
        // No alert: the error view shows the text with "Retry".
        m_errorMessage = failure;
    }
    emit changed();
}

QCoro::Task<void> SkillsSettingsModel::toggleSkill(SkillDefinition skill, bool isEnabled) {
    const QPointer<SkillsSettingsModel> self(this);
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
        fail("Failed to toggle skill: " + failure);
        co_return;
    }
    const auto it = std::find_if(m_skills.begin(), m_skills.end(),
                                 [&](const SkillDefinition& s) { return s.id == skill.id; });
    if (it != m_skills.end()) {
        *it = std::move(*answer);
    }
    // Redrawn either way: the row's switch goes back to the listed state.
    emit changed();
}

QCoro::Task<void> SkillsSettingsModel::exportSkill(SkillDefinition skill) {
    const QPointer<SkillsSettingsModel> self(this);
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
        fail("Failed to export skill: " + failure);
        co_return;
    }
    m_exported = std::move(*answer);
    emit changed();
}

void SkillsSettingsModel::fail(const std::string& text) {
    m_errorMessage = text;
    m_showErrorAlert = true;
    ++m_alertSerial;
    emit changed();
}
