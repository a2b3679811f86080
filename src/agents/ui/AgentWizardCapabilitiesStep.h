#pragma once

// The wizard's capabilities step: the model capabilities the agent needs
// (they filter the next step's models), persistent memory with the workspace's
// memory-record count, and the knowledge documents, skills and tool servers
// the agent may use, each list in identifier order with ticks. Each time it is
// shown it counts the memory records, then has the view model load the three
// capability tables; a failed load shows "Capabilities Error".

#include "agents/ui/AgentBuilderViewModel.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class ErrorAlert;
class FramedBox;
class FramedLineEdit;
class LinkButton;
class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;
class RuntimeController;
class SwitchRow;
class ToggleSwitch;

// One row of a selection list: a tick box and the display name.
class SelectionRow : public QAbstractButton {
    Q_OBJECT
public:
    SelectionRow(std::string id, const QString& name, QWidget* parent = nullptr);
    const std::string& identifier() const { return m_id; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_id;
    bool m_selected = false;
};

// A framed list of one capability table, rows in identifier order.
class SelectionList : public QWidget {
    Q_OBJECT
public:
    using Getter = std::function<const AgentBuilderViewModel::IdSet&()>;
    using Setter = std::function<void(const AgentBuilderViewModel::IdSet&)>;
    SelectionList(Getter selection, Setter write, QWidget* parent = nullptr);
    // Rebuilds the rows when the table changed, then re-marks the ticks.
    void refresh(const AgentBuilderViewModel::NameTable& table);
    std::vector<SelectionRow*> rows() const { return m_rows; }
    QLabel* emptyLabel() const { return m_emptyLabel; }
    int dividerCount() const { return m_dividers; }

private:
    Getter m_selection;
    Setter m_write;
    FramedBox* m_box;
    QVBoxLayout* m_layout;
    AgentBuilderViewModel::NameTable m_shown;
    bool m_built = false;
    std::vector<SelectionRow*> m_rows;
    QLabel* m_emptyLabel = nullptr;
    int m_dividers = 0;
};

class AgentWizardCapabilitiesStep : public QWidget {
    Q_OBJECT
public:
    AgentWizardCapabilitiesStep(AgentBuilderViewModel& viewModel, RuntimeController& controller,
                                QWidget* parent = nullptr);

    // Counts the memory records, then loads the capability tables. Runs on
    // the first show; tests call it directly.
    void start();

    qsizetype memoryCount() const { return m_memoryCount; }
    bool isLoadingMemory() const { return m_isLoadingMemory; }
    const std::optional<QString>& memoryError() const { return m_memoryError; }

    ToggleSwitch* visionSwitch() const { return m_vision; }
    ToggleSwitch* reasoningSwitch() const { return m_reasoning; }
    ToggleSwitch* embeddingsSwitch() const { return m_embeddings; }
    SwitchRow* memoryRow() const { return m_memoryRow; }
    QLabel* memoryStatusLabel() const { return m_memoryStatus; }
    FramedLineEdit* memoryPathField() const { return m_memoryPath; }
    QWidget* loadingIndicator() const { return m_loading; }
    QWidget* listsPart() const { return m_lists; }
    LinkButton* attachButton() const { return m_attach; }
    SelectionList* knowledgeList() const { return m_knowledge; }
    SwitchRow* skillsRow() const { return m_skillsRow; }
    QLabel* skillsCaption() const { return m_skillsCaption; }
    QWidget* skillsColumn() const { return m_skillsColumn; }
    SelectionList* skillsList() const { return m_skills; }
    SwitchRow* mcpRow() const { return m_mcpRow; }
    QWidget* mcpColumn() const { return m_mcpColumn; }
    SelectionList* mcpList() const { return m_mcp; }
    QWidget* toolPatternBlock() const { return m_patterns; }
    FramedLineEdit* toolPatternField() const { return m_patternField; }
    ErrorAlert* capabilitiesAlert() const { return m_alert; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> fetchMemoryStats();
    void redraw();

    AgentBuilderViewModel& m_viewModel;
    RuntimeController& m_controller;
    bool m_started = false;
    qsizetype m_memoryCount = 0;
    bool m_isLoadingMemory = true;
    std::optional<QString> m_memoryError;

    ToggleSwitch* m_vision = nullptr;
    ToggleSwitch* m_reasoning = nullptr;
    ToggleSwitch* m_embeddings = nullptr;
    SwitchRow* m_memoryRow = nullptr;
    QLabel* m_memoryStatus = nullptr;
    FramedLineEdit* m_memoryPath = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_lists = nullptr;
    LinkButton* m_attach = nullptr;
    SelectionList* m_knowledge = nullptr;
    SwitchRow* m_skillsRow = nullptr;
    QLabel* m_skillsCaption = nullptr;
    QWidget* m_skillsColumn = nullptr;
    SelectionList* m_skills = nullptr;
    SwitchRow* m_mcpRow = nullptr;
    QWidget* m_mcpColumn = nullptr;
    SelectionList* m_mcp = nullptr;
    QWidget* m_patterns = nullptr;
    FramedLineEdit* m_patternField = nullptr;
    ErrorAlert* m_alert = nullptr;
};
