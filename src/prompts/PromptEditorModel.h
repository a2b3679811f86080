#pragma once

// The prompt editor's state and gateway work, without widgets: the versions,
// the editor text, the save, and the preview, validation and diff tabs.
// Every load and save is started for the prompt shown at that moment; when
// another prompt is shown before its answer comes, the answer is dropped, so
// one prompt's text never lands in (or is saved as a version of) another.

#include "gateway/EvaluationDocuments.h"
#include "gateway/PromptDocuments.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class RuntimeController;

// The validation tab's first line.
struct ValidationSummary {
    enum class Tone { success, warning, error };
    QString text;
    Tone tone;
};

// How a diff line is drawn.
struct DiffLineStyle {
    enum class Kind { added, removed, unchanged };
    Kind kind;
    // Background opacity of the text colour (0: clear).
    double backgroundOpacity;
};

class PromptEditorModel : public QObject {
    Q_OBJECT
public:
    static inline const QStringList tabs = {QStringLiteral("Editor"), QStringLiteral("Preview"),
                                            QStringLiteral("Validation"), QStringLiteral("Diff")};

    PromptEditorModel(RuntimeController& controller, PromptDTO prompt, std::function<void()> onUpdate,
                      QObject* parent = nullptr);

    static ValidationSummary validationSummary(const PromptValidationResponseDTO& result);
    static DiffLineStyle diffLineStyle(const std::string& type);
    // "v3": plain digits.
    static QString versionLabel(std::int64_t version);
    static QString compareTitle(std::int64_t version);

    const PromptDTO& prompt() const { return m_prompt; }
    // The same prompt refreshed keeps the state; another prompt starts afresh
    // and the answers still coming for the earlier one are dropped.
    void setPrompt(const PromptDTO& prompt);

    const std::vector<PromptVersionDTO>& versions() const { return m_versions; }
    // Goes up whenever the versions (or the diff lines) are replaced, so a
    // view compares a number per keystroke instead of every version's text.
    std::uint64_t versionsRevision() const { return m_versionsRevision; }
    std::uint64_t diffRevision() const { return m_diffRevision; }
    const std::string& currentContent() const { return m_currentContent; }
    void setCurrentContent(const std::string& text);
    bool isSaving() const { return m_isSaving; }
    bool canSave() const { return !m_isSaving && !m_currentContent.empty(); }
    const QString& selectedTab() const { return m_selectedTab; }
    void setSelectedTab(const QString& tab);

    const std::string& previewText() const { return m_previewText; }
    const std::optional<PromptValidationResponseDTO>& validationResult() const { return m_validationResult; }
    const std::vector<DiffLineDTO>& diffLines() const { return m_diffLines; }
    const std::optional<std::int64_t>& selectedDiffVersion() const { return m_selectedDiffVersion; }

    bool showErrorAlert() const { return m_showErrorAlert; }
    const std::string& errorMessage() const { return m_errorMessage; }
    void dismissError();

    // The failure of the versions load while this prompt's versions have never
    // arrived: the editor and the list are unknown, not empty.
    const std::optional<std::string>& versionsLoadFailure() const { return m_versionsLoadFailure; }
    bool isLoadingVersions() const { return m_versionLoads > 0; }
    QCoro::Task<void> loadVersions();
    void selectVersion(const PromptVersionDTO& version);
    QCoro::Task<void> saveVersion();
    QCoro::Task<void> loadPreview();
    QCoro::Task<void> validate();
    // Does nothing without a tapped version or without versions.
    QCoro::Task<void> compareWithLatest();
    QCoro::Task<void> loadDiff(std::int64_t older, std::int64_t newer);

    // A score at or above this promotes without asking.
    static constexpr double promotionScoreThreshold = 3.0;
    // The "Promotion Warning" text for the last evaluation check.
    static QString promotionWarningMessage(const std::optional<LatestEvalDTO>& latestEval);
    const std::optional<LatestEvalDTO>& latestEval() const { return m_latestEval; }
    bool showPromoteWarning() const { return m_showPromoteWarning; }
    void dismissPromoteWarning();
    QString promotionWarningMessage() const { return promotionWarningMessage(m_latestEval); }
    // The first listed version, or the prompt's latest without versions.
    std::int64_t versionToPromote() const;
    QCoro::Task<void> checkEvaluationAndPromote();
    QCoro::Task<void> promoteVersion();

    const std::string& exportText() const { return m_exportText; }
    bool showExportAlert() const { return m_showExportAlert; }
    void dismissExportAlert();
    QCoro::Task<void> exportYAML();

    QCoro::Task<void> deletePrompt();

signals:
    void changed();
    // The editor text was replaced from a version (not typed).
    void contentReplaced();

private:
    QCoro::Task<void> loadVersionsFor(std::uint64_t generation);

    RuntimeController& m_controller;
    PromptDTO m_prompt;
    std::function<void()> m_onUpdate;
    // Bumped whenever another prompt is shown.
    std::uint64_t m_generation = 0;

    std::vector<PromptVersionDTO> m_versions;
    std::uint64_t m_versionsRevision = 0;
    bool m_versionsLoaded = false;
    std::optional<std::string> m_versionsLoadFailure;
    int m_versionLoads = 0;
    std::uint64_t m_diffRevision = 0;
    std::string m_currentContent;
    bool m_isSaving = false;
    QString m_selectedTab = QStringLiteral("Editor");
    std::string m_previewText;
    std::optional<PromptValidationResponseDTO> m_validationResult;
    std::vector<DiffLineDTO> m_diffLines;
    std::optional<std::int64_t> m_selectedDiffVersion;
    bool m_showErrorAlert = false;
    std::string m_errorMessage;
    // Kept across prompt switches: the warning reflects the last check.
    std::optional<LatestEvalDTO> m_latestEval;
    bool m_showPromoteWarning = false;
    std::string m_exportText;
    bool m_showExportAlert = false;
};
