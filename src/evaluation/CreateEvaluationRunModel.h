#pragma once

// The new-run sheet's state and its gateway work, without widgets: the
// prompt, model and judge choices, the enabling of "Start Run", the request
// body, and the load of the model list and the prompts each time the sheet
// is shown. A run created after the sheet closed still reaches the editor.

#include "gateway/EvaluationDocuments.h"
#include "gateway/PromptDocuments.h"
#include "providers/ProviderModels.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

class DatasetEditorModel;
class RuntimeController;

class CreateEvaluationRunModel : public QObject {
    Q_OBJECT
public:
    // `editor` receives the created run and closes the sheet through its flag.
    CreateEvaluationRunModel(RuntimeController& controller, std::string datasetId, DatasetEditorModel* editor,
                             QObject* parent = nullptr);

    const std::string& datasetId() const { return m_datasetId; }
    bool isLoadingModels() const { return m_isLoadingModels; }
    const std::vector<PromptDTO>& prompts() const { return m_prompts; }
    // The runtime controller's published list, as every observer sees it.
    const std::vector<ModelDTO>& models() const;
    // The models that may judge: structured output known to be supported.
    std::vector<ModelDTO> judgeCandidates() const;

    const std::string& selectedPromptId() const { return m_selectedPromptId; }
    void setSelectedPromptId(const std::string& id);
    const std::set<std::string>& selectedModelIds() const { return m_selectedModelIds; }
    bool isSelected(const std::string& modelId) const { return m_selectedModelIds.count(modelId) > 0; }
    void toggleModel(const std::string& modelId);
    bool useJudge() const { return m_useJudge; }
    void setUseJudge(bool on);
    const std::string& selectedJudgeModelId() const { return m_selectedJudgeModelId; }
    void setSelectedJudgeModelId(const std::string& id);
    bool isSubmitting() const { return m_isSubmitting; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }

    // "Start Run" is offered: a model chosen, no create in flight, and a
    // judge chosen when scoring is on.
    bool canStart() const;
    // The body "Start Run" sends now.
    CreateEvaluationRunRequest request() const;
    // "Target Models (N selected)".
    std::string targetModelsTitle() const;

    // The sheet came on screen: the whole model list, then the prompts.
    QCoro::Task<void> loadModelsAndPrompts();
    // "Start Run": one create; nothing while "Start Run" is not offered.
    void startRun();

signals:
    void changed();

private:
    RuntimeController& m_controller;
    const std::string m_datasetId;
    QPointer<DatasetEditorModel> m_editor;
    bool m_isLoadingModels = false;
    std::vector<PromptDTO> m_prompts;
    std::string m_selectedPromptId;
    std::set<std::string> m_selectedModelIds; // code-point order
    bool m_useJudge = false;
    std::string m_selectedJudgeModelId;
    bool m_isSubmitting = false;
    std::optional<std::string> m_errorMessage;
};
