#pragma once

// The property pane of the selected node. Every control writes its field
// into the model's definition on each change (no form state, no apply, no
// validation); the pane follows the model whenever the selection or the node
// changes. A selection that names no node shows "No node selected".

#include "gateway/WorkflowDocuments.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class WorkflowStudioViewModel;

class WorkflowInspectorView : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowInspectorView(WorkflowStudioViewModel& viewModel, QWidget* parent = nullptr);

    // The node the form edits: the first whose id is the selection.
    std::optional<std::size_t> boundIndex() const;
    bool showsForm() const;

    QToolButton* closeButton() const { return m_close; }
    QLineEdit* titleField() const { return m_title; }
    QLabel* idLabel() const { return m_id; }
    QComboBox* rolePicker() const { return m_role; }
    QLineEdit* providerField() const { return m_provider; }
    QLineEdit* modelField() const { return m_modelId; }
    QPlainTextEdit* promptEditor() const { return m_prompt; }
    QCheckBox* requiresApprovalToggle() const { return m_requiresApproval; }
    QCheckBox* continueOnFailureToggle() const { return m_continueOnFailure; }
    QPushButton* deleteButton() const { return m_delete; }
    QLabel* emptyLabel() const { return m_empty; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildForm();
    void refresh();
    void applyPromptStyle();
    // Writes one field of the bound node back into the model.
    template <typename Edit> void edit(Edit&& change);

    WorkflowStudioViewModel& m_model;
    bool m_refreshing = false;
    QToolButton* m_close = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_form = nullptr;
    QLabel* m_empty = nullptr;
    QLineEdit* m_title = nullptr;
    QLabel* m_id = nullptr;
    QComboBox* m_role = nullptr;
    QLineEdit* m_provider = nullptr;
    QLineEdit* m_modelId = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    QCheckBox* m_requiresApproval = nullptr;
    QCheckBox* m_continueOnFailure = nullptr;
    QPushButton* m_delete = nullptr;
};
