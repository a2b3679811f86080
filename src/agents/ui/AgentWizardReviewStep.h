#pragma once

// The wizard's last step: a read-only summary of what the earlier steps
// collected (name and runtime, model, memory, capabilities, policy, the
// chosen knowledge, skills and tool servers) and the system prompt.

#include <QWidget>

class AgentBuilderViewModel;
class QLabel;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

class AgentWizardReviewStep : public QWidget {
    Q_OBJECT
public:
    explicit AgentWizardReviewStep(AgentBuilderViewModel& viewModel, QWidget* parent = nullptr);

    QLabel* avatarLabel() const { return m_avatar; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* runtimeLabel() const { return m_runtime; }
    QLabel* modelValue() const { return m_model; }
    QLabel* memoryValue() const { return m_memory; }
    QLabel* capabilitiesValue() const { return m_capabilities; }
    QLabel* policyValue() const { return m_policy; }
    // The count rows and the badge strips of the three selections.
    QLabel* knowledgeCount() const { return m_sections[0].count; }
    QLabel* skillsCount() const { return m_sections[1].count; }
    QLabel* mcpCount() const { return m_sections[2].count; }
    QScrollArea* knowledgeStrip() const { return m_sections[0].strip; }
    QScrollArea* skillsStrip() const { return m_sections[1].strip; }
    QScrollArea* mcpStrip() const { return m_sections[2].strip; }
    QStringList badgeTitles(int section) const;
    QWidget* promptBlock() const { return m_promptBlock; }
    QLabel* promptText() const { return m_prompt; }

private:
    struct Section {
        QLabel* count = nullptr;
        QScrollArea* strip = nullptr;
        QWidget* badges = nullptr;
        QHBoxLayout* badgeLayout = nullptr;
        std::vector<std::string> shown;
    };
    void redraw();
    void fillSection(Section& section, const std::vector<std::string>& names);

    AgentBuilderViewModel& m_viewModel;
    QLabel* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_runtime = nullptr;
    QLabel* m_model = nullptr;
    QLabel* m_memory = nullptr;
    QLabel* m_capabilities = nullptr;
    QLabel* m_policy = nullptr;
    Section m_sections[3];
    QWidget* m_promptBlock = nullptr;
    QLabel* m_prompt = nullptr;
};
