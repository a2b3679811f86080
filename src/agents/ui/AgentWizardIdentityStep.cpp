#include "agents/ui/AgentWizardIdentityStep.h"

#include "agents/ui/AgentBuilderViewModel.h"
#include "agents/ui/AgentWizardWidgets.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using AgentWizardWidgets::label;

AgentWizardIdentityStep::AgentWizardIdentityStep(AgentBuilderViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel) {
    setObjectName(QStringLiteral("identityStep"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    QLabel* intro =
        label(QStringLiteral("Let's start with the basics. Give your agent a memorable name and define "
                             "its core identity and instructions."),
              ThemeManager::bodyFont(), "secondary");
    intro->setContentsMargins(0, 0, 0, 8);
    column->addWidget(intro);

    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    auto* avatarColumn = new QVBoxLayout();
    avatarColumn->setSpacing(8);
    avatarColumn->addWidget(label(QStringLiteral("Avatar"), ThemeManager::captionFont(), "secondary"));
    QFont emojiFont = ThemeManager::bodyFont();
    emojiFont.setPixelSize(32);
    m_avatar = new FramedLineEdit(QString::fromUtf8(AgentBuilderViewModel::kDefaultEmoji), emojiFont, 4);
    m_avatar->setObjectName(QStringLiteral("avatarField"));
    m_avatar->edit()->setAlignment(Qt::AlignCenter);
    m_avatar->setFixedSize(60, 60);
    avatarColumn->addWidget(m_avatar);
    row->addLayout(avatarColumn);

    auto* nameColumn = new QVBoxLayout();
    nameColumn->setSpacing(8);
    nameColumn->addWidget(label(QStringLiteral("Agent Name"), ThemeManager::captionFont(), "secondary"));
    m_name = new FramedLineEdit(QStringLiteral("e.g. Code Reviewer"), ThemeManager::bodyFont());
    m_name->setObjectName(QStringLiteral("nameField"));
    nameColumn->addWidget(m_name);
    row->addLayout(nameColumn, 1);
    row->setAlignment(avatarColumn, Qt::AlignVCenter);
    column->addLayout(row);

    auto* promptBlock = new QVBoxLayout();
    promptBlock->setSpacing(8);
    promptBlock->addWidget(
        label(QStringLiteral("System Prompt & Identity"), ThemeManager::captionFont(), "secondary"));
    auto* promptFrame = new FramedBox();
    auto* promptLayout = new QVBoxLayout(promptFrame);
    promptLayout->setContentsMargins(8, 8, 8, 8);
    m_prompt = new QPlainTextEdit();
    m_prompt->setObjectName(QStringLiteral("promptEditor"));
    m_prompt->setFrameShape(QFrame::NoFrame);
    m_prompt->setFont(ThemeManager::monoFont());
    m_prompt->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_prompt->viewport()->setAutoFillBackground(false);
    promptLayout->addWidget(m_prompt);
    promptFrame->setMinimumHeight(150);
    promptBlock->addWidget(promptFrame);
    promptBlock->addWidget(
        label(QStringLiteral("Describe exactly how this agent should behave, what tone it should "
                             "use, and what its primary goal is."),
              ThemeManager::captionFont(), "tertiary"));
    column->addLayout(promptBlock);

    connect(m_avatar->edit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { m_viewModel.setIdentityEmoji(text.toStdString()); });
    connect(m_name->edit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { m_viewModel.setAgentName(text.toStdString()); });
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = m_prompt->toPlainText().toStdString();
        if (text != m_viewModel.systemIdentity()) {
            m_viewModel.setSystemIdentity(text);
        }
    });
    connect(&m_viewModel, &AgentBuilderViewModel::changed, this, &AgentWizardIdentityStep::redraw);
    redraw();
}

void AgentWizardIdentityStep::redraw() {
    m_avatar->setTextIfChanged(QString::fromStdString(m_viewModel.identityEmoji()));
    m_name->setTextIfChanged(QString::fromStdString(m_viewModel.agentName()));
    const QString prompt = QString::fromStdString(m_viewModel.systemIdentity());
    if (m_prompt->toPlainText() != prompt) {
        const QSignalBlocker block(m_prompt);
        m_prompt->setPlainText(prompt);
    }
}
