#pragma once

// The wizard's first step: the agent's avatar emoji, its name and its system
// prompt, each keystroke written straight into the view model.

#include <QWidget>

class AgentBuilderViewModel;
class FramedLineEdit;
class QPlainTextEdit;

class AgentWizardIdentityStep : public QWidget {
    Q_OBJECT
public:
    explicit AgentWizardIdentityStep(AgentBuilderViewModel& viewModel, QWidget* parent = nullptr);

    FramedLineEdit* avatarField() const { return m_avatar; }
    FramedLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* promptEditor() const { return m_prompt; }

private:
    void redraw();

    AgentBuilderViewModel& m_viewModel;
    FramedLineEdit* m_avatar = nullptr;
    FramedLineEdit* m_name = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
};
