/*
 * Declares the widget that edits one prompt. It owns its model and hands it out through model(),
 * by which the prompt studio page puts in fresh prompt data or carries the chosen tab over to the
 * next editor. The accessors give out inner widgets without passing on ownership. Dialogs and the
 * playground are held through guarded pointers, since they can be destroyed while the view lives
 * on, whereas the controller is held by reference and has to outlive the view.
 */
#pragma once

// The detail of one prompt: its header with "Save Version", the mode picker
// with the editor, preview, validation and diff, and the versions sidebar.
// The state and the gateway work live in a PromptEditorModel.

#include "prompts/AgentPlaygroundView.h"
#include "prompts/ExportResultDialog.h"
#include "prompts/PromptEditorModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class EmptyStateView;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QListWidget;

class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class RuntimeController;

class PromptEditorView : public QWidget {
    Q_OBJECT
public:
    // The studio page passes an onUpdate that reloads its prompt list. There, one view serves one
    // prompt id: another id gets a new view, while new data for the same id goes through
    // model().setPrompt().
    PromptEditorView(RuntimeController& controller, const PromptDTO& prompt, std::function<void()> onUpdate,
                     QWidget* parent = nullptr);

    // A reference into the view itself, valid only as long as the view lives, so code that waits
    // for an answer must not keep it.
    PromptEditorModel& model() { return m_model; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* descriptionLabel() const { return m_description; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* playgroundButton() const { return m_playgroundButton; }
    QPushButton* promoteButton() const { return m_promote; }
    QButtonGroup* modePicker() const { return m_modes; }
    QAbstractButton* modeButton(const QString& tab) const;
    QPlainTextEdit* editor() const { return m_editor; }
    QListWidget* versionList() const { return m_versionList; }
    // Stands for the editor and the versions while their load failed.
    EmptyStateView* versionsFailedView() const { return m_versionsFailed; }
    QPushButton* loadPreviewButton() const { return m_loadPreview; }
    QLabel* previewLabel() const { return m_previewText; }
    QPushButton* validateButton() const { return m_validate; }
    QWidget* validationLines() const { return m_validationBox; }
    QPushButton* compareButton() const { return m_compare; }
    QLabel* compareHint() const { return m_compareHint; }
    QListWidget* diffList() const { return m_diffList; }
    // This and the other accessors backed by a QPointer return null before such a window is made
    // and again once it is destroyed, so check the result at each use.
    QMessageBox* alert() const { return m_alert; }
    QMessageBox* promoteWarning() const { return m_promoteWarning; }
    ExportResultDialog* exportAlert() const { return m_exportAlert; }
    QMessageBox* deleteConfirmation() const { return m_deleteConfirmation; }
    AgentPlaygroundView* playground() const { return m_playground; }

    // The actions of "Run Evaluation" and of the delete button.
    void openEvaluationSection();
    void askToDelete();
    void openPlayground();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildMain();
    QWidget* buildVersions();
    QWidget* buildPreview();
    QWidget* buildValidation();
    QWidget* buildDiff();
    void redraw();
    void applyStyle();
    void rebuildVersions();
    void rebuildValidation();
    void rebuildDiff();
    void showAlert();
    void showPromoteWarning();
    void showExportAlert();

    // Members are initialised in the order written here, so m_model is constructed before
    // m_controller at the end. Its initialiser has to use the constructor's parameter and not that
    // member.
    PromptEditorModel m_model;
    QLabel* m_name = nullptr;
    QLabel* m_description = nullptr;
    QPushButton* m_save = nullptr;
    QWidget* m_picker = nullptr;
    QButtonGroup* m_modes = nullptr;
    QStackedWidget* m_pages = nullptr;
    QStackedWidget* m_bodyPages = nullptr;
    QWidget* m_versionsLoading = nullptr;
    EmptyStateView* m_versionsFailed = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    bool m_settingText = false;
    QListWidget* m_versionList = nullptr;
    std::vector<PromptVersionDTO> m_shownVersions;
    // Starts with all 64 bits set, so a revision counted up from zero does not equal it and a
    // first comparison finds a difference.
    std::uint64_t m_shownVersionsRevision = ~std::uint64_t(0);
    QPushButton* m_loadPreview = nullptr;
    QLabel* m_previewText = nullptr;
    QPushButton* m_validate = nullptr;
    QWidget* m_validationBox = nullptr;
    QVBoxLayout* m_validationLayout = nullptr;
    std::optional<PromptValidationResponseDTO> m_shownValidation;
    QPushButton* m_compare = nullptr;
    QLabel* m_compareHint = nullptr;
    QListWidget* m_diffList = nullptr;
    std::vector<DiffLineDTO> m_shownDiff;
    std::uint64_t m_shownDiffRevision = ~std::uint64_t(0);
    QPointer<QMessageBox> m_alert;
    QPushButton* m_export = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_playgroundButton = nullptr;
    QPushButton* m_promote = nullptr;
    QPointer<QMessageBox> m_promoteWarning;
    QPointer<ExportResultDialog> m_exportAlert;
    QPointer<QMessageBox> m_deleteConfirmation;
    QPointer<AgentPlaygroundView> m_playground;
    RuntimeController& m_controller;
};
