#include "skills/SkillEditController.h"

#include "core/AppError.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <QPointer>

SkillEditController::SkillEditController(RuntimeController& controller,
                                         std::optional<SkillDefinition> editing, RuntimeKind runtimeKind,
                                         QObject* parent)
    : QObject(parent), m_controller(controller), m_editing(std::move(editing)), m_runtimeKind(runtimeKind) {}

void SkillEditController::setSelectedWorkspaceId(const std::string& id) {
    if (id != m_selectedWorkspaceId) {
        m_selectedWorkspaceId = id;
        emit changed();
    }
}

std::optional<WorkspaceDTO> SkillEditController::selectedWorkspace() const {
    for (const auto& workspace : m_workspaces) {
        if (workspace.id == m_selectedWorkspaceId) {
            return workspace;
        }
    }
    return std::nullopt;
}

bool SkillEditController::canSave() const {
    if (m_isSaving || (isEdit() && !m_bodyLoaded)) {
        return false;
    }
    return skills::canSaveDraft(m_draft, isEdit(), selectedWorkspace().has_value());
}

void SkillEditController::dismissError() {
    if (m_errorMessage) {
        m_errorMessage.reset();
        emit changed();
    }
}

void SkillEditController::fail(const std::string& text) {
    m_errorMessage = text;
    ++m_alertSerial;
}

QCoro::Task<void> SkillEditController::load() {
    const QPointer<SkillEditController> self(this);
    if (m_editing) {
        m_draft.name = m_editing->name;
        m_draft.description = m_editing->description.value_or("");
        m_draft.slashCommand = m_editing->slashCommand.value_or("");
        m_isLoadingBody = true;
        emit changed();
        std::optional<SkillExportResponse> answer;
        std::string failure;
        try {
            // The editor's own: closed before the answer, the read ends.
            auto reading = [this] {
                const GatewayRequestOwner owned(this);
                return m_controller.exportSkill(m_editing->id);
            }();
            answer = co_await std::move(reading);
        } catch (const std::exception& e) {
            failure = describeException(e);
        }
        if (!self) {
            co_return;
        }
        if (answer) {
            m_draft.body = answer->content;
            m_bodyLoaded = true;
        } else {
            fail("Failed to load skill body: " + failure);
        }
        m_isLoadingBody = false;
        emit changed();
        co_return;
    }
    m_isLoadingWorkspaces = true;
    emit changed();
    std::optional<std::vector<WorkspaceDTO>> answer;
    std::string failure;
    try {
        auto listing = [this] {
            const GatewayRequestOwner owned(this);
            return m_controller.listWorkspaces();
        }();
        answer = co_await std::move(listing);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (answer) {
        m_workspaces = std::move(*answer);
        if (!m_workspaces.empty()) {
            m_selectedWorkspaceId = m_workspaces.front().id;
        }
    } else {
        fail("Failed to load workspaces: " + failure);
    }
    m_isLoadingWorkspaces = false;
    emit changed();
}

void SkillEditController::setSavedHandler(QObject* receiver, SavedHandler handler) {
    m_savedReceiver = receiver;
    m_savedHandler = std::move(handler);
}

QCoro::Task<void> SkillEditController::save() {
    if (!canSave()) {
        co_return;
    }
    const QPointer<SkillEditController> self(this);
    // Taken now: the answer is delivered even when this editor is gone by then.
    const QPointer<QObject> receiver = m_savedReceiver;
    const SavedHandler handler = m_savedHandler;
    m_isSaving = true;
    emit changed();
    std::optional<SkillDefinition> answer;
    std::string failure;
    try {
        if (m_editing) {
            answer = co_await m_controller.updateSkill(m_editing->id, skills::buildUpdateRequest(m_draft));
        } else {
            const auto workspace = selectedWorkspace();
            answer = co_await m_controller.createSkill(skills::buildCreateRequest(
                m_draft, workspace ? workspace->rootPath : std::string(), m_runtimeKind));
        }
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (answer && receiver && handler) {
        handler(*answer, !self.isNull());
    }
    if (!self) {
        co_return;
    }
    if (!answer) {
        fail(failure);
    }
    m_isSaving = false;
    emit changed();
}
