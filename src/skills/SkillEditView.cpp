#include "skills/SkillEditView.h"

#include "core/DetachedTask.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QProgressBar* spinner(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(120, 6);
    return bar;
}
} // namespace

SkillEditView::SkillEditView(RuntimeController& controller, std::optional<SkillDefinition> editing,
                             RuntimeKind runtimeKind, std::function<void(const SkillDefinition&)> onSaved,
                             std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), m_editor(controller, std::move(editing), runtimeKind), m_onSaved(std::move(onSaved)),
      m_onCancel(std::move(onCancel)) {
    setObjectName(QStringLiteral("skillEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* bar = new QHBoxLayout();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelSkill"));
    // Return belongs to Save: in its dialog Cancel would otherwise take the
    // default role and discard what was typed.
    m_cancel->setAutoDefault(false);
    bar->addWidget(m_cancel);
    bar->addStretch(1);
    m_title = new QLabel(title(), this);
    m_title->setFont(ThemeManager::font(TextStyle::headline, QFont::DemiBold));
    bar->addWidget(m_title);
    bar->addStretch(1);
    m_saving = spinner(this);
    m_saving->setFixedWidth(60);
    bar->addWidget(m_saving);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("saveSkill"));
    m_save->setDefault(true);
    bar->addWidget(m_save);
    column->addLayout(bar);

    auto* details = new QGroupBox(QStringLiteral("Details"), this);
    auto* form = new QFormLayout(details);
    m_name = new QLineEdit(details);
    m_name->setObjectName(QStringLiteral("skillNameField"));
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setEnabled(!m_editor.isEdit());
    form->addRow(QStringLiteral("Name"), m_name);
    m_description = new QLineEdit(details);
    m_description->setObjectName(QStringLiteral("skillDescriptionField"));
    m_description->setPlaceholderText(QStringLiteral("Description"));
    form->addRow(QStringLiteral("Description"), m_description);
    m_slash = new QLineEdit(details);
    m_slash->setObjectName(QStringLiteral("skillSlashField"));
    m_slash->setPlaceholderText(QStringLiteral("Slash Command (optional, e.g. /my-skill)"));
    form->addRow(QStringLiteral("Slash Command"), m_slash);
    column->addWidget(details);

    auto* workspace = new QGroupBox(QStringLiteral("Workspace"), this);
    m_workspaceSection = workspace;
    auto* workspaceColumn = new QVBoxLayout(workspace);
    m_workspaceProgress = spinner(workspace);
    workspaceColumn->addWidget(m_workspaceProgress);
    m_noWorkspaces =
        new QLabel(QStringLiteral("No registered workspaces found. Register a workspace first."), workspace);
    m_noWorkspaces->setObjectName(QStringLiteral("noWorkspaces"));
    m_noWorkspaces->setWordWrap(true);
    workspaceColumn->addWidget(m_noWorkspaces);
    m_workspace = new QComboBox(workspace);
    m_workspace->setObjectName(QStringLiteral("workspacePicker"));
    m_workspace->setAccessibleName(QStringLiteral("Workspace"));
    workspaceColumn->addWidget(m_workspace);
    workspace->setVisible(!m_editor.isEdit());
    column->addWidget(workspace);

    auto* body = new QGroupBox(QStringLiteral("Body (Markdown)"), this);
    auto* bodyColumn = new QVBoxLayout(body);
    m_bodyProgress = spinner(body);
    bodyColumn->addWidget(m_bodyProgress);
    m_body = new QPlainTextEdit(body);
    m_body->setObjectName(QStringLiteral("skillBodyField"));
    m_body->setMinimumHeight(200);
    m_body->setFont(ThemeManager::font(TextStyle::body, QFont::Normal, true));
    bodyColumn->addWidget(m_body);
    column->addWidget(body, 1);

    m_alert = std::make_unique<ErrorAlert>(this, QStringLiteral("Save Failed"),
                                           [this] { m_editor.dismissError(); });

    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_editor.draft().name = text.toStdString();
        redraw();
    });
    connect(m_description, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_editor.draft().description = text.toStdString(); });
    connect(m_slash, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_editor.draft().slashCommand = text.toStdString(); });
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_editor.isLoadingBody()) {
            const QString shown = m_body->toPlainText();
            m_editor.draft().body = (shown == m_givenBodyShown ? m_givenBody : shown).toStdString();
        }
    });
    connect(m_workspace, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && static_cast<size_t>(index) < m_editor.workspaces().size()) {
            m_editor.setSelectedWorkspaceId(m_editor.workspaces()[static_cast<size_t>(index)].id);
        }
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel) {
            m_onCancel();
        }
    });
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(m_editor.save()); });
    m_editor.setSavedHandler(this, [this](const SkillDefinition& skill, bool editorOpen) {
        if (editorOpen && m_onSaved) {
            m_onSaved(skill);
        }
    });
    connect(&m_editor, &SkillEditController::changed, this, &SkillEditView::redraw);
    redraw();
}

SkillEditView::~SkillEditView() = default;

QString SkillEditView::title() const {
    return m_editor.isEdit() ? QStringLiteral("Edit Skill") : QStringLiteral("New Skill");
}

void SkillEditView::setOnSavedAfterClose(QObject* receiver,
                                         std::function<void(const SkillDefinition&)> onSavedAfterClose) {
    m_editor.setSavedHandler(
        receiver, [view = QPointer<SkillEditView>(this), onSaved = m_onSaved,
                   late = std::move(onSavedAfterClose)](const SkillDefinition& skill, bool editorOpen) {
            if (editorOpen && view) {
                if (onSaved) {
                    onSaved(skill);
                }
            } else if (late) {
                late(skill);
            }
        });
}

QDialog* SkillEditView::present(SkillEditView* editor, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("skillEditSheet"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(editor->title());
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    editor->setParent(dialog);
    layout->addWidget(editor);
    dialog->resize(560, 620);
    dialog->open();
    // The first field one fills, not the first button in the chain (Cancel);
    // an edited skill keeps its name, so its description comes first.
    (editor->m_name->isEnabled() ? editor->m_name : editor->m_description)->setFocus();
    return dialog;
}

void SkillEditView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        startDetached(m_editor.load());
    }
}

void SkillEditView::redraw() {
    const auto& draft = m_editor.draft();
    // Only texts the controller set are written back: typing is not interrupted.
    if (m_name->text() != qs(draft.name)) {
        m_name->setText(qs(draft.name));
    }
    if (m_description->text() != qs(draft.description)) {
        m_description->setText(qs(draft.description));
    }
    if (m_slash->text() != qs(draft.slashCommand)) {
        m_slash->setText(qs(draft.slashCommand));
    }
    m_bodyProgress->setVisible(m_editor.isLoadingBody());
    m_body->setVisible(!m_editor.isLoadingBody());
    // A body the controller set (not one typed here) goes into the editor.
    const QString body = qs(draft.body);
    if (!m_editor.isLoadingBody() && body != m_givenBody && body != m_body->toPlainText()) {
        m_givenBody = body;
        const QSignalBlocker quiet(m_body);
        m_body->setPlainText(body);
        m_givenBodyShown = m_body->toPlainText();
    }

    if (!m_editor.isEdit()) {
        const bool loading = m_editor.isLoadingWorkspaces();
        const bool none = m_editor.workspaces().empty();
        m_workspaceProgress->setVisible(loading);
        m_noWorkspaces->setVisible(!loading && none);
        m_workspace->setVisible(!loading && !none);
        if (m_workspace->count() != static_cast<int>(m_editor.workspaces().size())) {
            m_workspace->clear();
            for (const auto& workspace : m_editor.workspaces()) {
                m_workspace->addItem(qs(workspace.name), qs(workspace.id));
            }
        }
        const int index = m_workspace->findData(qs(m_editor.selectedWorkspaceId()));
        if (index != m_workspace->currentIndex()) {
            m_workspace->setCurrentIndex(index);
        }
    }

    m_saving->setVisible(m_editor.isSaving());
    m_save->setVisible(!m_editor.isSaving());
    m_save->setEnabled(m_editor.canSave());

    if (m_editor.errorMessage()) {
        m_alert->show(std::to_string(m_editor.alertSerial()), qs(*m_editor.errorMessage()));
    } else {
        m_alert->clear(false);
    }
}
