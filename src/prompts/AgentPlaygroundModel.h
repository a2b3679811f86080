#pragma once

// The playground's state and its one gateway call, without widgets: the
// template's variables, the live models grouped for the menu, the first
// selection, the run and the metrics of its answer. The model list is read
// from the runtime controller each time it is asked, so the menu follows what
// the provider refresh publishes while the playground is open.

#include "gateway/PromptDocuments.h"
#include "providers/ProviderModels.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

class RuntimeController;

struct ModelGroup {
    std::string key;
    std::vector<ModelDTO> models;
    bool operator==(const ModelGroup&) const = default;
};

struct MetricCell {
    QString label;
    QString value;
    bool operator==(const MetricCell&) const = default;
};

class AgentPlaygroundModel : public QObject {
    Q_OBJECT
public:
    AgentPlaygroundModel(RuntimeController& controller, PromptDTO prompt, std::string content,
                         QObject* parent = nullptr);

    // The distinct names written as {{name}} (no colon inside), trimmed of
    // spaces and tabs, sorted by code point.
    static std::vector<std::string> detectTemplateVariables(const std::string& text);
    static std::string providerDisplayName(const std::string& kind);
    // The available models grouped by provider label; groups and the models
    // in each sorted by plain character codes, equal names keeping list order.
    static std::vector<ModelGroup> liveModelGroups(const std::vector<ModelDTO>& models);
    // The menu's label: the name of the first listed model (live or not)
    // with the selected id, else "Select Model".
    static QString menuLabel(const std::vector<ModelDTO>& models, const std::string& selected);
    // The ten cells of the metrics grid, numbers in the C locale.
    static std::vector<MetricCell> metricCells(const PromptRunResponseDTO& response);

    const PromptDTO& prompt() const { return m_prompt; }
    const std::string& content() const { return m_content; }
    std::vector<std::string> variableNames() const { return detectTemplateVariables(m_content); }
    std::vector<ModelGroup> liveModelGroups() const;
    QString menuLabel() const;

    const std::optional<PromptRunResponseDTO>& runResponse() const { return m_runResponse; }
    bool isRunning() const { return m_isRunning; }
    const std::string& selectedModel() const { return m_selectedModel; }
    void setSelectedModel(const std::string& modelId);
    bool canRun() const { return !m_isRunning && !m_selectedModel.empty(); }
    const TextMap& variables() const { return m_variables; }
    void setVariable(const std::string& name, const std::string& value);
    bool showErrorAlert() const { return m_showErrorAlert; }
    const std::string& errorMessage() const { return m_errorMessage; }
    void dismissError();

    // When the playground comes on screen: the first selection and a value
    // for every variable.
    void preparePlayground();
    QCoro::Task<void> runPlaygroundPrompt();

signals:
    void changed();

private:
    RuntimeController& m_controller;
    PromptDTO m_prompt;
    std::string m_content;
    std::optional<PromptRunResponseDTO> m_runResponse;
    bool m_isRunning = false;
    std::string m_selectedModel;
    bool m_showErrorAlert = false;
    std::string m_errorMessage;
    TextMap m_variables;
};
