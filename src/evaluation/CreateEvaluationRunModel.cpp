#include "evaluation/CreateEvaluationRunModel.h"

#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "evaluation/DatasetEditorModel.h"
#include "gateway/GatewayClient.h"
#include "providers/ProviderManager.h"
#include "runtime/RuntimeController.h"

#include <algorithm>
#include <functional>

namespace {
// Holds only what it needs, so a create answered after the sheet closed
// still heads the editor's list; the sheet hears of it only while it exists.
QCoro::Task<void> sendCreate(RuntimeController& controller, CreateEvaluationRunRequest request,
                             QPointer<DatasetEditorModel> editor, QPointer<CreateEvaluationRunModel> sheet,
                             std::function<void(CreateEvaluationRunModel&, const std::string&)> failed) {
    std::optional<EvaluationRunDTO> created;
    std::string failure;
    try {
        created = co_await controller.createEvaluationRun(request);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!created) {
        if (sheet) {
            failed(*sheet, failure);
        }
        co_return;
    }
    if (editor) {
        editor->insertRun(std::move(*created));
        editor->setShowCreateRun(false);
    }
}
} // namespace

CreateEvaluationRunModel::CreateEvaluationRunModel(RuntimeController& controller, std::string datasetId,
                                                   DatasetEditorModel* editor, QObject* parent)
    : QObject(parent), m_controller(controller), m_datasetId(std::move(datasetId)), m_editor(editor) {
    connect(&controller, &RuntimeController::stateChanged, this, &CreateEvaluationRunModel::changed);
}

const std::vector<ModelDTO>& CreateEvaluationRunModel::models() const {
    return m_controller.state().provider.availableModels;
}

std::vector<ModelDTO> CreateEvaluationRunModel::judgeCandidates() const {
    std::vector<ModelDTO> out;
    for (const ModelDTO& model : models()) {
        if (model.supportsStructuredOutput.value_or(false)) {
            out.push_back(model);
        }
    }
    return out;
}

void CreateEvaluationRunModel::setSelectedPromptId(const std::string& id) {
    if (m_selectedPromptId != id) {
        m_selectedPromptId = id;
        emit changed();
    }
}

void CreateEvaluationRunModel::toggleModel(const std::string& modelId) {
    if (m_selectedModelIds.erase(modelId) == 0) {
        m_selectedModelIds.insert(modelId);
    }
    emit changed();
}

void CreateEvaluationRunModel::setUseJudge(bool on) {
    if (m_useJudge != on) {
        m_useJudge = on; // the judge chosen stays for the next time
        emit changed();
    }
}

void CreateEvaluationRunModel::setSelectedJudgeModelId(const std::string& id) {
    if (m_selectedJudgeModelId != id) {
        m_selectedJudgeModelId = id;
        emit changed();
    }
}

bool CreateEvaluationRunModel::canStart() const {
    return !m_selectedModelIds.empty() && !m_isSubmitting && !(m_useJudge && m_selectedJudgeModelId.empty());
}

std::string CreateEvaluationRunModel::targetModelsTitle() const {
    return "Target Models (" + std::to_string(m_selectedModelIds.size()) + " selected)";
}

CreateEvaluationRunRequest CreateEvaluationRunModel::request() const {
    CreateEvaluationRunRequest body;
    body.datasetId = m_datasetId;
    if (!m_selectedPromptId.empty()) {
        body.promptId = m_selectedPromptId;
    }
    // The list's order first; an id that left the list since it was chosen
    // is still sent, after them, in code-point order.
    std::set<std::string> pending = m_selectedModelIds;
    for (const ModelDTO& model : models()) {
        if (pending.erase(model.modelId) > 0) {
            body.modelIds.push_back(model.modelId);
        }
    }
    body.modelIds.insert(body.modelIds.end(), pending.begin(), pending.end());
    if (m_useJudge) {
        body.judgeModelId = m_selectedJudgeModelId;
        const auto& list = models();
        const auto judge = std::find_if(
            list.begin(), list.end(), [&](const ModelDTO& m) { return m.modelId == m_selectedJudgeModelId; });
        if (judge != list.end()) {
            body.judgeProviderId = judge->providerId;
        }
        body.scoringMode = "ai_judge";
    } else {
        body.scoringMode = "manual_only";
    }
    return body;
}

QCoro::Task<void> CreateEvaluationRunModel::loadModelsAndPrompts() {
    const QPointer<CreateEvaluationRunModel> self(this);
    m_isLoadingModels = true;
    emit changed();
    std::optional<std::vector<ModelDTO>> fetched;
    std::string failure;
    try {
        // The sheet's own reads: closed or left before the answers, they end.
        auto listing = [this] {
            const GatewayRequestOwner owned(this);
            return m_controller.providerRepo().fetchModels();
        }();
        fetched = co_await std::move(listing);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (fetched) {
        // Every observer of the runtime state sees the new list.
        m_controller.providerManager().replaceModels(std::move(*fetched));
    } else {
        m_errorMessage = "Failed to fetch models: " + failure;
        emit changed();
    }
    std::optional<std::vector<PromptDTO>> prompts;
    try {
        auto listing = [this] {
            const GatewayRequestOwner owned(this);
            return m_controller.listPrompts();
        }();
        prompts = co_await std::move(listing);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (prompts) {
        m_prompts = std::move(*prompts);
    } else if (!m_errorMessage) {
        m_errorMessage = "Failed to fetch prompts: " + failure;
    }
    m_isLoadingModels = false;
    emit changed();
}

void CreateEvaluationRunModel::startRun() {
    if (!canStart()) {
        return;
    }
    m_isSubmitting = true;
    m_errorMessage.reset();
    emit changed();
    startDetached(sendCreate(m_controller, request(), m_editor, QPointer<CreateEvaluationRunModel>(this),
                             [](CreateEvaluationRunModel& sheet, const std::string& message) {
                                 // Every choice stays, so the user can press again.
                                 sheet.m_errorMessage = message;
                                 sheet.m_isSubmitting = false;
                                 emit sheet.changed();
                             }));
}
