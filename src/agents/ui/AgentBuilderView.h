#pragma once

// The single-page agent form, a window-modal dialog: one scrolling column of
// sections (profile, system identity, model, security, capabilities, memory,
// the tool servers' tools and tool permissions) beside a live preview card,
// or, at 800 points or less, with the preview as the first section. "Cancel"
// closes it without writing; "Create" / "Save" saves through the agent
// repository and closes, or shows "Save Failed" and stays open. "Select
// Model" / "Change" presents the runtime model picker. The form model holds
// every state.

#include "agents/ui/AgentBuilderFormModel.h"
#include "modelstudio/RuntimeModelPickerView.h"

#include <QDialog>
#include <QPointer>

#include <map>
#include <memory>
#include <vector>

class AgentPreviewCard;
class ErrorAlert;
class ModelContext;
class Preferences;
class QAbstractButton;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class RuntimeController;
class ToggleSwitch;

class AgentBuilderView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 850;
    static constexpr int kMinHeight = 650;
    static constexpr int kIdealWidth = 900;
    static constexpr int kIdealHeight = 700;
    static constexpr int kPreviewWidth = 350;

    AgentBuilderView(RuntimeController& controller, ModelContext& context, Preferences& preferences,
                     std::shared_ptr<PallexAgent> agentToEdit, QWidget* parent = nullptr);
    ~AgentBuilderView() override;

    AgentBuilderFormModel& model() { return m_model; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* confirmButton() const { return m_confirm; }
    QLabel* titleLabel() const { return m_title; }
    bool isWideLayout() const { return m_wide; }
    QWidget* previewColumn() const { return m_previewColumn; }
    QWidget* narrowPreviewSection() const { return m_narrowPreview; }
    QToolButton* emojiButton() const { return m_emoji; }
    QLineEdit* nameField() const { return m_name; }
    QComboBox* runtimePicker() const { return m_runtime; }
    QPushButton* modelButton() const { return m_modelButton; }
    QLabel* modelLabel() const { return m_modelText; }
    QLabel* modelViaLabel() const { return m_modelVia; }
    QWidget* mcpToolsSection() const { return m_toolsSection; }
    QWidget* mcpPermissionsSection() const { return m_permissionsSection; }
    QLabel* toolCounterLabel() const { return m_toolCounter; }
    QWidget* toolListBody() const { return m_toolBody; }
    RuntimeModelPickerSheet* modelPicker() const { return m_picker; }
    // The "Save Failed" alert, while open.
    QWidget* saveFailedAlert() const;

    // Lays the form out for an offered width (wide above 800 points).
    void applyLayout(int width);
    // The confirm button's action.
    void pressConfirm();

signals:
    void saved(std::shared_ptr<PallexAgent> agent);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildForm();
    void redraw();
    void redrawTools();
    void openModelPicker();

    AgentBuilderFormModel m_model;
    RuntimeController& m_controller;
    bool m_filled = false;
    bool m_wide = true;

    QLabel* m_title = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
    QWidget* m_previewColumn = nullptr;
    QFrame* m_previewDivider = nullptr;
    QWidget* m_narrowPreview = nullptr;
    std::vector<AgentPreviewCard*> m_previews;

    QToolButton* m_emoji = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_runtimeCaption = nullptr;
    QComboBox* m_runtime = nullptr;
    std::vector<AgentRuntimeKind> m_shownRuntimeOptions;
    QLabel* m_identityHeader = nullptr;
    QLabel* m_identityFooter = nullptr;
    QPlainTextEdit* m_identity = nullptr;
    QLabel* m_modelText = nullptr;
    QLabel* m_modelVia = nullptr;
    QPushButton* m_modelButton = nullptr;
    std::vector<QToolButton*> m_policies;
    QLabel* m_securityFooter = nullptr;
    ToggleSwitch* m_terminal = nullptr;
    ToggleSwitch* m_files = nullptr;
    ToggleSwitch* m_mcp = nullptr;
    ToggleSwitch* m_skills = nullptr;
    QLabel* m_skillsLabel = nullptr;
    ToggleSwitch* m_standard = nullptr;
    QLabel* m_memoryHeader = nullptr;
    ToggleSwitch* m_memory = nullptr;
    QWidget* m_memoryDetails = nullptr;
    QLineEdit* m_memoryPath = nullptr;
    QLabel* m_memoryDescription = nullptr;
    QWidget* m_toolsSection = nullptr;
    QLabel* m_toolCounter = nullptr;
    QWidget* m_toolBody = nullptr;
    QVBoxLayout* m_toolRows = nullptr;
    // What the tool rows were built from, so typing elsewhere keeps them.
    std::optional<AgentBuilderFormModel::ToolListState> m_toolState;
    std::vector<std::string> m_toolNames;
    std::optional<std::string> m_toolError;
    std::map<std::string, ToggleSwitch*> m_toolSwitches;
    QWidget* m_permissionsSection = nullptr;
    QLineEdit* m_permissions = nullptr;

    QPointer<RuntimeModelPickerSheet> m_picker;
    ErrorAlert* m_saveFailed = nullptr;
};
