#include "agents/ui/AgentWizardCapabilitiesStep.h"

#include "agents/ui/AgentWizardContent.h"
#include "agents/ui/AgentWizardWidgets.h"
#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "gateway/GatewayClient.h"
#include "widgets/ErrorAlert.h"
#include "widgets/IconTable.h"
#include "widgets/LayoutClearing.h"
#include "widgets/TabNavigation.h"
#include "runtime/RuntimeController.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <iostream>

using AgentWizardWidgets::label;
using IdSet = AgentBuilderViewModel::IdSet;

namespace {
// A labelled switch of the capability row: the label, then the switch.
ToggleSwitch* inlineSwitch(QHBoxLayout* row, const QString& text) {
    auto* box = new QHBoxLayout();
    box->setSpacing(8);
    box->addWidget(label(text, ThemeManager::bodyFont(), "primary"));
    auto* toggle = new ToggleSwitch();
    toggle->setAccessibleName(text);
    box->addWidget(toggle);
    row->addLayout(box);
    return toggle;
}

// The header of a list: title and subtitle, and an attach button when asked.
QHBoxLayout* sectionHeader(const QString& title, const QString& subtitle, LinkButton** attach) {
    auto* row = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(label(title, ThemeManager::headlineFont(), "primary"));
    texts->addWidget(label(subtitle, ThemeManager::captionFont(), "secondary"));
    row->addLayout(texts, 1);
    if (attach) {
        auto* button = new LinkButton(QStringLiteral("+ Attach"), ThemeManager::captionFont());
        button->setObjectName(QStringLiteral("attachButton"));
        button->setAccessibleName(QStringLiteral("Attach ") + title);
        button->setAccessibleDescription(QStringLiteral("Opens a view to attach a new item to ") + title);
        row->addWidget(button, 0, Qt::AlignVCenter);
        *attach = button;
    }
    return row;
}

// A column of a header and a list, indented as the skill and server lists are.
QWidget* indentedColumn(QHBoxLayout* header, SelectionList* list) {
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 8, 0, 0);
    layout->setSpacing(12);
    layout->addLayout(header);
    layout->addWidget(list);
    return column;
}
} // namespace

// --- Selection row and list --------------------------------------------------

SelectionRow::SelectionRow(std::string id, const QString& name, QWidget* parent)
    : QAbstractButton(parent), m_id(std::move(id)) {
    setText(name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(name);
    setAccessibleDescription(QStringLiteral("Toggles ") + name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SelectionRow::setSelected(bool selected) {
    if (m_selected != selected) {
        m_selected = selected;
        update();
    }
}

QSize SelectionRow::sizeHint() const {
    const QFontMetrics fm(ThemeManager::bodyFont());
    return {200, std::max(fm.height(), 16) + 16};
}

void SelectionRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
        p.fillRect(rect(), ThemeColors::accent.withOpacity(0.08).current());
    }
    const qreal y = (height() - 16) / 2.0;
    if (m_selected) {
        IconTable::paint(&p, QRectF(12, y, 16, 16), QStringLiteral("checkmark.square.fill"),
                         ThemeColors::accent.current());
    } else {
        IconTable::paint(&p, QRectF(12, y, 16, 16), QStringLiteral("square"),
                         ThemeColors::textTertiary.current());
    }
    p.setFont(ThemeManager::bodyFont());
    p.setPen(ThemeColors::textPrimary.current());
    const QRect textRect(12 + 16 + 8, 0, width() - 12 - 16 - 8 - 12, height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, textRect.width()));
}

SelectionList::SelectionList(Getter selection, Setter write, QWidget* parent)
    : QWidget(parent), m_selection(std::move(selection)), m_write(std::move(write)), m_box(new FramedBox()) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_box);
    m_layout = new QVBoxLayout(m_box);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void SelectionList::refresh(const AgentBuilderViewModel::NameTable& table) {
    if (!m_built || table != m_shown) {
        m_built = true;
        m_shown = table;
        LayoutClearing::clear(m_layout, LayoutClearing::Deletion::later);
        m_rows.clear();
        m_emptyLabel = nullptr;
        m_dividers = 0;
        const std::vector<std::string> ids = AgentCapabilitiesContent::sortedIdentifiers(table);
        if (ids.empty()) {
            m_emptyLabel =
                label(QStringLiteral("No items available."), ThemeManager::captionFont(), "tertiary");
            m_emptyLabel->setContentsMargins(12, 12, 12, 12);
            m_layout->addWidget(m_emptyLabel);
        }
        for (const std::string& id : ids) {
            auto* row = new SelectionRow(
                id, QString::fromStdString(AgentCapabilitiesContent::displayName(table, id)));
            connect(row, &QAbstractButton::clicked, this, [this, id] {
                IdSet set = m_selection();
                AgentBuilderViewModel::toggle(set, id);
                m_write(set);
            });
            m_layout->addWidget(row);
            m_rows.push_back(row);
            if (id != ids.back()) {
                m_layout->addWidget(AgentWizardWidgets::divider());
                ++m_dividers;
            }
        }
    }
    const IdSet& selected = m_selection();
    for (SelectionRow* row : m_rows) {
        row->setSelected(selected.count(row->identifier()) > 0);
    }
}

// --- Step --------------------------------------------------------------------

AgentWizardCapabilitiesStep::AgentWizardCapabilitiesStep(AgentBuilderViewModel& viewModel,
                                                         RuntimeController& controller, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_controller(controller) {
    setObjectName(QStringLiteral("capabilitiesStep"));
    AgentBuilderViewModel* vm = &m_viewModel;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(32);

    column->addWidget(
        label(QStringLiteral("Equip your agent with the context and tools it needs to succeed."),
              ThemeManager::bodyFont(), "secondary"));

    auto* caps = new QVBoxLayout();
    caps->setSpacing(12);
    caps->addWidget(
        label(QStringLiteral("Required Model Capabilities"), ThemeManager::headlineFont(), "primary"));
    caps->addWidget(
        label(QStringLiteral("These will filter the list of models you can choose from in the next step."),
              ThemeManager::captionFont(), "secondary"));
    auto* switches = new QHBoxLayout();
    switches->setSpacing(24);
    switches->setContentsMargins(0, 8, 0, 0);
    m_vision = inlineSwitch(switches, QStringLiteral("Vision"));
    m_reasoning = inlineSwitch(switches, QStringLiteral("Reasoning"));
    m_embeddings = inlineSwitch(switches, QStringLiteral("Embeddings"));
    switches->addStretch(1);
    caps->addLayout(switches);
    column->addLayout(caps);
    connect(m_vision, &QAbstractButton::toggled, this, [vm](bool on) { vm->setNeedsVision(on); });
    connect(m_reasoning, &QAbstractButton::toggled, this, [vm](bool on) { vm->setNeedsReasoning(on); });
    connect(m_embeddings, &QAbstractButton::toggled, this, [vm](bool on) { vm->setNeedsEmbeddings(on); });

    column->addWidget(AgentWizardWidgets::divider());

    auto* memory = new QVBoxLayout();
    memory->setSpacing(12);
    m_memoryRow =
        new SwitchRow(QStringLiteral("Persistent Memory (Vector RAG)"), ThemeManager::headlineFont());
    m_memoryRow->addLine(QStringLiteral("Allow the agent to remember facts across sessions automatically."),
                         ThemeManager::captionFont(), "secondary");
    m_memoryStatus = m_memoryRow->addLine(QString(), ThemeManager::captionFont(), "tertiary");
    m_memoryStatus->setObjectName(QStringLiteral("memoryStatus"));
    memory->addWidget(m_memoryRow);
    m_memoryPath =
        new FramedLineEdit(QStringLiteral("Custom Memory DB Path (Optional)"), ThemeManager::monoFont());
    m_memoryPath->setObjectName(QStringLiteral("memoryPathField"));
    memory->addWidget(m_memoryPath);
    column->addLayout(memory);
    connect(m_memoryRow->toggle(), &QAbstractButton::toggled, this,
            [vm](bool on) { vm->setEnableMemory(on); });
    connect(m_memoryPath->edit(), &QLineEdit::textEdited, this,
            [vm](const QString& text) { vm->setMemoryPath(text.toStdString()); });

    column->addWidget(AgentWizardWidgets::divider());

    m_loading = new QWidget();
    m_loading->setObjectName(QStringLiteral("capabilitiesLoading"));
    auto* loading = new QVBoxLayout(m_loading);
    loading->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar();
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setMaximumWidth(240);
    loading->addWidget(bar, 0, Qt::AlignHCenter);
    QLabel* loadingText =
        label(QStringLiteral("Loading capabilities..."), ThemeManager::captionFont(), "secondary");
    loadingText->setAlignment(Qt::AlignHCenter);
    loading->addWidget(loadingText);
    column->addWidget(m_loading);

    m_lists = new QWidget();
    m_lists->setObjectName(QStringLiteral("capabilityLists"));
    auto* lists = new QVBoxLayout(m_lists);
    lists->setContentsMargins(0, 0, 0, 0);
    lists->setSpacing(32);

    auto* knowledge = new QVBoxLayout();
    knowledge->setSpacing(12);
    knowledge->addLayout(sectionHeader(QStringLiteral("Knowledge Bases"),
                                       QStringLiteral("Select contextual documents the agent can query."),
                                       &m_attach));
    m_knowledge = new SelectionList([vm]() -> const IdSet& { return vm->selectedKnowledgeSources(); },
                                    [vm](const IdSet& set) { vm->setSelectedKnowledgeSources(set); });
    m_knowledge->setObjectName(QStringLiteral("knowledgeList"));
    knowledge->addWidget(m_knowledge);
    lists->addLayout(knowledge);
    connect(m_attach, &QAbstractButton::clicked, this,
            [this] { TabNavigation::navigateTab(this, AppTab::knowledge); });

    lists->addWidget(AgentWizardWidgets::divider());

    m_skillsRow = new SwitchRow(QStringLiteral("Enable Skills Runtime"), ThemeManager::headlineFont());
    m_skillsCaption = m_skillsRow->addLine(QString(), ThemeManager::captionFont(), "secondary");
    lists->addWidget(m_skillsRow);
    connect(m_skillsRow->toggle(), &QAbstractButton::toggled, this,
            [vm](bool on) { vm->setAllowSkills(on); });
    m_skills = new SelectionList([vm]() -> const IdSet& { return vm->selectedSkillIDs(); },
                                 [vm](const IdSet& set) { vm->setSelectedSkillIDs(set); });
    m_skills->setObjectName(QStringLiteral("skillsList"));
    m_skillsColumn =
        indentedColumn(sectionHeader(QStringLiteral("Available Skills"),
                                     QStringLiteral("Select specific skills for the agent to use."), nullptr),
                       m_skills);
    lists->addWidget(m_skillsColumn);

    lists->addWidget(AgentWizardWidgets::divider());

    m_mcpRow = new SwitchRow(QStringLiteral("Enable MCP Hub Integration"), ThemeManager::headlineFont());
    m_mcpRow->addLine(
        QStringLiteral("Bind this agent to your globally configured Model Context Protocol servers."),
        ThemeManager::captionFont(), "secondary");
    lists->addWidget(m_mcpRow);
    connect(m_mcpRow->toggle(), &QAbstractButton::toggled, this, [vm](bool on) { vm->setAllowMCP(on); });
    m_mcp = new SelectionList([vm]() -> const IdSet& { return vm->selectedMCPServerIDs(); },
                              [vm](const IdSet& set) { vm->setSelectedMCPServerIDs(set); });
    m_mcp->setObjectName(QStringLiteral("mcpList"));
    m_mcpColumn = indentedColumn(
        sectionHeader(QStringLiteral("Available MCP Servers"),
                      QStringLiteral("Select which MCP servers this agent can access."), nullptr),
        m_mcp);
    lists->addWidget(m_mcpColumn);

    m_patterns = new QWidget();
    m_patterns->setObjectName(QStringLiteral("toolPatterns"));
    auto* patterns = new QVBoxLayout(m_patterns);
    patterns->setContentsMargins(0, 8, 0, 0);
    patterns->setSpacing(6);
    patterns->addWidget(
        label(QStringLiteral("Claude MCP Tool Patterns"), ThemeManager::captionFont(), "secondary"));
    m_patternField =
        new FramedLineEdit(QStringLiteral("mcp__github__*, mcp__filesystem__*"), ThemeManager::monoFont());
    patterns->addWidget(m_patternField);
    patterns->addWidget(
        label(QStringLiteral("Comma-separated patterns to restrict which MCP tools Claude can "
                             "invoke. Leave empty for all."),
              ThemeManager::captionFont(), "tertiary"));
    lists->addWidget(m_patterns);
    connect(m_patternField->edit(), &QLineEdit::textEdited, this,
            [vm](const QString& text) { vm->setMcpAllowedToolsText(text.toStdString()); });

    column->addWidget(m_lists);
    column->addStretch(1);

    m_alert =
        new ErrorAlert(this, QStringLiteral("Capabilities Error"), [vm] { vm->clearCapabilitiesError(); });
    connect(&m_viewModel, &AgentBuilderViewModel::changed, this, &AgentWizardCapabilitiesStep::redraw);
    redraw();
}

void AgentWizardCapabilitiesStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_started) {
        start();
    }
}

void AgentWizardCapabilitiesStep::start() {
    m_started = true;
    startDetached([](QPointer<AgentWizardCapabilitiesStep> self,
                     QPointer<AgentBuilderViewModel> vm) -> QCoro::Task<void> {
        co_await self->fetchMemoryStats();
        if (self && vm) {
            co_await vm->loadCapabilities();
        }
    }(QPointer<AgentWizardCapabilitiesStep>(this), QPointer<AgentBuilderViewModel>(&m_viewModel)));
}

QCoro::Task<void> AgentWizardCapabilitiesStep::fetchMemoryStats() {
    const QPointer<AgentWizardCapabilitiesStep> self(this);
    const std::string workspace = m_viewModel.workspacePath();
    RuntimeController& controller = m_controller;
    std::exception_ptr failure;
    qsizetype count = 0;
    try {
        // The step's own read: the wizard closed before the answer ends it.
        auto listing = [&] {
            const GatewayRequestOwner owned(this);
            return controller.listMemoryRecords(workspace);
        }();
        const std::vector<MemoryRecord> records = co_await std::move(listing);
        count = qsizetype(records.size());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        const QString text = describeErrorText(failure);
        std::cout << "[AgentWizardCapabilitiesStep] Failed to fetch memory stats: " << text.toStdString()
                  << std::endl;
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                m_memoryError = text;
                m_isLoadingMemory = false;
                redraw();
            },
            Qt::QueuedConnection);
        co_return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, count] {
            m_memoryCount = count;
            m_isLoadingMemory = false;
            redraw();
        },
        Qt::QueuedConnection);
}

void AgentWizardCapabilitiesStep::redraw() {
    const AgentBuilderViewModel& vm = m_viewModel;
    const bool claude = vm.selectedRuntime() == PallexAgent::EngineType::claudeAgentSDK;
    m_vision->setCheckedQuietly(vm.needsVision());
    m_reasoning->setCheckedQuietly(vm.needsReasoning());
    m_embeddings->setCheckedQuietly(vm.needsEmbeddings());
    m_memoryRow->toggle()->setCheckedQuietly(vm.enableMemory());
    const auto status = AgentCapabilitiesContent::memoryStatusLine(
        m_isLoadingMemory, m_memoryError.has_value(), m_memoryCount, vm.enableMemory());
    m_memoryStatus->setText(status.text);
    if (m_memoryStatus->property("themeText").toString() !=
        QLatin1String(status.accent ? "accent" : "tertiary")) {
        ThemeManager::setTextRole(m_memoryStatus, status.accent ? "accent" : "tertiary");
    }
    m_memoryPath->setVisible(vm.enableMemory());
    m_memoryPath->setTextIfChanged(QString::fromStdString(vm.memoryPath()));

    m_loading->setVisible(vm.isLoadingCapabilities());
    m_lists->setVisible(!vm.isLoadingCapabilities());
    m_knowledge->refresh(vm.availableKnowledge());
    m_skillsRow->toggle()->setCheckedQuietly(vm.allowSkills());
    m_skillsRow->toggle()->setEnabled(!claude);
    m_skillsCaption->setText(
        claude ? QStringLiteral("Not supported by Claude Agent SDK.")
               : QStringLiteral("Allow execution of Python/Node.js custom scripts and tools."));
    m_skillsColumn->setVisible(vm.allowSkills() && !claude);
    m_skills->refresh(vm.availableSkills());
    m_mcpRow->toggle()->setCheckedQuietly(vm.allowMCP());
    m_mcpColumn->setVisible(vm.allowMCP());
    m_mcp->refresh(vm.availableMCPServers());
    m_patterns->setVisible(vm.allowMCP() && claude);
    m_patternField->setTextIfChanged(QString::fromStdString(vm.mcpAllowedToolsText()));

    if (const auto& error = vm.capabilitiesError()) {
        m_alert->show(*error, QString::fromStdString(*error));
    } else {
        m_alert->clear(false);
    }
}
