#include "prompts/PromptEditorModel.h"

#include "core/AppError.h"
#include "core/DisplayFormat.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <QPointer>

PromptEditorModel::PromptEditorModel(RuntimeController& controller, PromptDTO prompt,
                                     std::function<void()> onUpdate, QObject* parent)
    : QObject(parent), m_controller(controller), m_prompt(std::move(prompt)),
      m_onUpdate(std::move(onUpdate)) {}

ValidationSummary PromptEditorModel::validationSummary(const PromptValidationResponseDTO& result) {
    if (!result.ok) {
        return {QStringLiteral("Errors found"), ValidationSummary::Tone::error};
    }
    if (result.warnings.empty()) {
        return {QStringLiteral("Looks good!"), ValidationSummary::Tone::success};
    }
    return {QStringLiteral("Warnings found"), ValidationSummary::Tone::warning};
}

DiffLineStyle PromptEditorModel::diffLineStyle(const std::string& type) {
    if (type == "added") {
        return {DiffLineStyle::Kind::added, 0.1};
    }
    if (type == "removed") {
        return {DiffLineStyle::Kind::removed, 0.1};
    }
    return {DiffLineStyle::Kind::unchanged, 0.0};
}

QString PromptEditorModel::versionLabel(std::int64_t version) {
    return QStringLiteral("v") + QString::number(version);
}

QString PromptEditorModel::compareTitle(std::int64_t version) {
    return QStringLiteral("Compare with v") + QString::number(version);
}

void PromptEditorModel::setPrompt(const PromptDTO& prompt) {
    if (prompt.id == m_prompt.id) {
        m_prompt = prompt;
        emit changed();
        return;
    }
    // Another prompt: a fresh screen, as if built anew, except that the mode
    // picker stays on the segment the user chose.
    ++m_generation;
    m_prompt = prompt;
    m_versions.clear();
    ++m_versionsRevision;
    m_versionsLoaded = false;
    m_versionsLoadFailure.reset();
    m_versionLoads = 0;
    m_currentContent.clear();
    m_isSaving = false;
    m_previewText.clear();
    m_validationResult.reset();
    m_diffLines.clear();
    ++m_diffRevision;
    m_selectedDiffVersion.reset();
    m_showErrorAlert = false;
    m_errorMessage.clear();
    emit contentReplaced();
    emit changed();
}

void PromptEditorModel::setCurrentContent(const std::string& text) {
    if (m_currentContent != text) {
        m_currentContent = text;
        emit changed();
    }
}

void PromptEditorModel::setSelectedTab(const QString& tab) {
    if (m_selectedTab != tab) {
        m_selectedTab = tab;
        emit changed();
    }
}

void PromptEditorModel::dismissError() {
    if (m_showErrorAlert) {
        m_showErrorAlert = false;
        emit changed();
    }
}

QCoro::Task<void> PromptEditorModel::loadVersions() {
    co_await loadVersionsFor(m_generation);
}

QCoro::Task<void> PromptEditorModel::loadVersionsFor(std::uint64_t generation) {
    const QPointer<PromptEditorModel> self(this);
    const std::string id = m_prompt.id;
    ++m_versionLoads;
    emit changed();
    std::optional<std::vector<PromptVersionDTO>> answer;
    std::optional<std::string> failure;
    try {
        // The editor's own reads: closed or left before the answer, they end.
        auto listing = [&] {
            const GatewayRequestOwner owned(this);
            return m_controller.listPromptVersions(id);
        }();
        answer = co_await std::move(listing);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self || generation != m_generation) {
        co_return;
    }
    --m_versionLoads;
    if (answer) {
        m_versions = std::move(*answer);
        m_versionsLoaded = true;
        m_versionsLoadFailure.reset();
        ++m_versionsRevision;
        m_currentContent = m_versions.empty() ? std::string() : m_versions.front().content;
        emit contentReplaced();
    } else {
        m_errorMessage = "Error loading versions: " + *failure;
        m_showErrorAlert = true;
        if (!m_versionsLoaded) {
            m_versionsLoadFailure = m_errorMessage;
        }
    }
    emit changed();
}

void PromptEditorModel::selectVersion(const PromptVersionDTO& version) {
    m_currentContent = version.content;
    m_selectedDiffVersion = version.version;
    emit contentReplaced();
    emit changed();
}

QCoro::Task<void> PromptEditorModel::saveVersion() {
    if (m_currentContent.empty() || m_isSaving) {
        co_return;
    }
    const QPointer<PromptEditorModel> self(this);
    const std::uint64_t generation = m_generation;
    const std::string id = m_prompt.id;
    const std::string content = m_currentContent; // sent as typed, nothing trimmed
    m_isSaving = true;
    emit changed();
    bool saved = false;
    std::optional<std::string> failure;
    try {
        co_await m_controller.createPromptVersion(id, content, std::nullopt);
        saved = true;
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self || generation != m_generation) {
        co_return;
    }
    if (!saved) {
        m_errorMessage = "Failed to save version: " + *failure;
        m_showErrorAlert = true;
        m_isSaving = false;
        emit changed();
        co_return;
    }
    co_await loadVersionsFor(generation);
    if (!self || generation != m_generation) {
        co_return;
    }
    if (m_onUpdate) {
        m_onUpdate();
    }
    if (!self || generation != m_generation) {
        co_return;
    }
    m_isSaving = false;
    emit changed();
}

QCoro::Task<void> PromptEditorModel::loadPreview() {
    const QPointer<PromptEditorModel> self(this);
    const std::uint64_t generation = m_generation;
    std::string text;
    try {
        text = co_await m_controller.previewPrompt(m_prompt.id, std::nullopt, TextMap{});
    } catch (const std::exception& e) {
        text = "Error: " + describeException(e);
    }
    if (!self || generation != m_generation) {
        co_return;
    }
    m_previewText = std::move(text);
    emit changed();
}

QCoro::Task<void> PromptEditorModel::validate() {
    const QPointer<PromptEditorModel> self(this);
    const std::uint64_t generation = m_generation;
    std::optional<PromptValidationResponseDTO> answer;
    std::optional<std::string> failure;
    try {
        answer = co_await m_controller.validatePrompt(m_currentContent);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self || generation != m_generation) {
        co_return;
    }
    if (answer) {
        m_validationResult = std::move(answer);
    } else {
        m_errorMessage = "Validation failed: " + *failure;
        m_showErrorAlert = true;
    }
    emit changed();
}

QCoro::Task<void> PromptEditorModel::compareWithLatest() {
    if (!m_selectedDiffVersion || m_versions.empty()) {
        co_return;
    }
    co_await loadDiff(*m_selectedDiffVersion, m_versions.front().version);
}

QCoro::Task<void> PromptEditorModel::loadDiff(std::int64_t older, std::int64_t newer) {
    const QPointer<PromptEditorModel> self(this);
    const std::uint64_t generation = m_generation;
    std::optional<std::vector<DiffLineDTO>> answer;
    std::optional<std::string> failure;
    try {
        auto diffing = [&] {
            const GatewayRequestOwner owned(this);
            return m_controller.diffPromptVersions(m_prompt.id, older, newer);
        }();
        answer = co_await std::move(diffing);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self || generation != m_generation) {
        co_return;
    }
    if (answer) {
        m_diffLines = std::move(*answer);
        ++m_diffRevision;
    } else {
        m_errorMessage = "Diff failed: " + *failure;
        m_showErrorAlert = true;
    }
    emit changed();
}

QString PromptEditorModel::promotionWarningMessage(const std::optional<LatestEvalDTO>& latestEval) {
    if (latestEval && latestEval->hasEval) {
        return QStringLiteral("The latest evaluation score is ") +
               DisplayFormat::fixed(latestEval->avgScore.value_or(0.0), 1) +
               QStringLiteral(
                   ". This might be lower than the current promoted version. Do you want to proceed?");
    }
    return QStringLiteral(
        "There is no recent evaluation for this prompt version. It is highly recommended to "
        "run an evaluation before promoting.");
}

void PromptEditorModel::dismissPromoteWarning() {
    if (m_showPromoteWarning) {
        m_showPromoteWarning = false;
        emit changed();
    }
}

std::int64_t PromptEditorModel::versionToPromote() const {
    return m_versions.empty() ? m_prompt.latestVersion : m_versions.front().version;
}

QCoro::Task<void> PromptEditorModel::checkEvaluationAndPromote() {
    const QPointer<PromptEditorModel> self(this);
    const std::string id = m_prompt.id;
    std::optional<LatestEvalDTO> answer;
    try {
        // A promotion goes out only while the editor is there to say so.
        auto reading = [&] {
            const GatewayRequestOwner owned(this);
            return m_controller.getLatestEvaluation(id);
        }();
        answer = co_await std::move(reading);
    } catch (const std::exception&) {
        // No error alert: the warning without an evaluation takes its place.
    }
    if (!self) {
        co_return;
    }
    m_latestEval = answer;
    if (answer && answer->hasEval && answer->avgScore && *answer->avgScore >= promotionScoreThreshold) {
        co_await promoteVersion();
        co_return;
    }
    m_showPromoteWarning = true;
    emit changed();
}

QCoro::Task<void> PromptEditorModel::promoteVersion() {
    const QPointer<PromptEditorModel> self(this);
    const std::string id = m_prompt.id;
    const std::int64_t version = versionToPromote();
    std::optional<std::string> failure;
    try {
        co_await m_controller.promotePromptVersion(id, version);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_errorMessage = "Promotion failed: " + *failure;
        m_showErrorAlert = true;
        emit changed();
    } else if (m_onUpdate) {
        m_onUpdate();
    }
}

void PromptEditorModel::dismissExportAlert() {
    if (m_showExportAlert) {
        m_showExportAlert = false;
        emit changed();
    }
}

QCoro::Task<void> PromptEditorModel::exportYAML() {
    const QPointer<PromptEditorModel> self(this);
    const std::string id = m_prompt.id;
    std::string text;
    try {
        // Only shown here: an editor gone before the answer drops it.
        auto exporting = [&] {
            const GatewayRequestOwner owned(this);
            return m_controller.exportPrompt(id, std::string("yaml"));
        }();
        text = "Exported to YAML:\n\n" + co_await std::move(exporting);
    } catch (const std::exception& e) {
        text = "Export failed: " + describeException(e);
    }
    if (!self) {
        co_return;
    }
    m_exportText = std::move(text);
    m_showExportAlert = true;
    emit changed();
}

QCoro::Task<void> PromptEditorModel::deletePrompt() {
    const QPointer<PromptEditorModel> self(this);
    const std::string id = m_prompt.id;
    std::optional<std::string> failure;
    try {
        co_await m_controller.deletePrompt(id);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_errorMessage = "Failed to delete: " + *failure;
        m_showErrorAlert = true;
        emit changed();
    } else if (m_onUpdate) {
        // The studio reloads, finds the prompt gone and clears its selection.
        m_onUpdate();
    }
}
