#include "workflows/WorkflowsView.h"

#include "core/Clock.h"
#include "core/DetachedTask.h"
#include "widgets/AppPageContainer.h"
#include "widgets/AppSheet.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "widgets/IconTable.h"
#include "widgets/LayoutClearing.h"
#include "widgets/PageScrollArea.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "runtime/RuntimeController.h"
#include "workflows/WorkflowStudioView.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// One workflow: its name and, when it has one, its description; a click opens it.
class WorkflowRow : public QFrame {
public:
    // `step` moves the focus to the row `delta` rows away (the arrow keys).
    WorkflowRow(const WorkflowDefinition& d, std::function<void()> open, std::function<void(int delta)> step,
                QWidget* parent)
        : QFrame(parent), m_open(std::move(open)), m_step(std::move(step)) {
        setObjectName(QStringLiteral("workflowRow"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QString::fromStdString(d.name));
        auto* lines = new QVBoxLayout(this);
        lines->setContentsMargins(0, 8, 0, 8);
        lines->setSpacing(4);
        auto* name = new QLabel(QString::fromStdString(d.name), this);
        name->setObjectName(QStringLiteral("rowName"));
        name->setTextFormat(Qt::PlainText);
        name->setFont(ThemeManager::font(TextStyle::headline));
        ThemeManager::setTextRole(name, "primary");
        lines->addWidget(name);
        if (d.description) {
            auto* description = new QLabel(QString::fromStdString(*d.description), this);
            description->setObjectName(QStringLiteral("rowDescription"));
            description->setTextFormat(Qt::PlainText);
            description->setWordWrap(true);
            description->setFont(ThemeManager::font(TextStyle::subheadline));
            ThemeManager::setTextRole(description, "secondary");
            lines->addWidget(description);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            m_open();
            return;
        }
        QFrame::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Space) {
            m_open();
            return;
        }
        if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
            m_step(event->key() == Qt::Key_Down ? 1 : -1);
            return;
        }
        QFrame::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        if (hasFocus()) {
            // The keyboard's current row.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(ThemeColors::accent.current(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
    }

private:
    std::function<void()> m_open;
    std::function<void(int)> m_step;
};

QFrame* rowDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeColors::divider.current().name()));
    return line;
}
} // namespace

WorkflowsView::WorkflowsView(RuntimeController& controller, Clock& clock, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_model(controller, clock) {
    setObjectName(QStringLiteral("workflowsPage"));
    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_model.dismissFetchError(); });

    m_add = new QToolButton();
    m_add->setObjectName(QStringLiteral("newWorkflowButton"));
    m_add->setIcon(IconTable::icon(QStringLiteral("plus"), ThemeColors::accent));
    m_add->setToolTip(QStringLiteral("New Workflow"));
    m_add->setAutoRaise(true);
    connect(m_add, &QToolButton::clicked, this, [this] { m_model.setShowCreateSheet(true); });

    m_body = new QStackedWidget();
    m_empty = new EmptyStateView(
        QStringLiteral("flowchart"), QStringLiteral("No Workflows"),
        QStringLiteral("Create multi-agent workflows to orchestrate complex tasks."),
        QStringLiteral("Create Workflow"), [this] { m_model.setShowCreateSheet(true); }, m_body);
    m_empty->setObjectName(QStringLiteral("workflowsEmpty"));
    m_body->addWidget(m_empty);
    m_failed = new EmptyStateView(
        QStringLiteral("exclamationmark.triangle"), QStringLiteral("Error"), QString(),
        QStringLiteral("Retry"),
        [this] {
            auto task = m_model.fetchWorkflows();
            Q_UNUSED(task);
        },
        m_body);
    m_failed->setObjectName(QStringLiteral("workflowsFailed"));
    m_body->addWidget(m_failed);
    m_loading = new QWidget(m_body);
    m_loading->setObjectName(QStringLiteral("workflowsLoading"));
    auto* loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->addStretch(1);
    auto* busy = new QProgressBar(m_loading);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(160);
    loadingColumn->addWidget(busy, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(QStringLiteral("Loading Workflows..."), m_loading);
    loadingText->setAlignment(Qt::AlignCenter);
    ThemeManager::setTextRole(loadingText, "secondary");
    loadingColumn->addWidget(loadingText);
    loadingColumn->addStretch(1);
    m_body->addWidget(m_loading);
    QScrollArea* scroll = makePageScrollArea(QStringLiteral("workflowList"));
    // Tab lands on the rows themselves, each showing its focus ring, not on
    // the scroll area around them.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_list = scroll;
    m_listHost = new QWidget();
    m_listHost->setObjectName(QStringLiteral("workflowListBody"));
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(16, 0, 16, 0);
    m_listLayout->setSpacing(8);
    m_listLayout->addStretch(1);
    scroll->setWidget(m_listHost);
    m_body->addWidget(scroll);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppPageContainer(QStringLiteral("Workflows"), std::nullopt, m_add, m_body));

    connect(&m_model, &WorkflowsListModel::changed, this, &WorkflowsView::redraw);
    redraw();
}

WorkflowsView* WorkflowsView::createShared() {
    return new WorkflowsView(RuntimeController::shared(), Clock::system());
}

QWidget* WorkflowsView::currentBody() const {
    return m_body->currentWidget();
}

bool WorkflowsView::showsEmptyState() const {
    return m_body->currentWidget() == m_empty;
}

void WorkflowsView::redraw() {
    if (!m_rowsBuilt || m_shown != m_model.workflows()) {
        rebuildRows();
    }
    // The list while there is one; else what the fetch is doing or did.
    if (!m_model.workflows().empty()) {
        m_body->setCurrentWidget(m_list);
    } else if (m_model.isLoading()) {
        m_body->setCurrentWidget(m_loading);
    } else if (m_model.lastFetchFailed()) {
        m_failed->setDescription(QString::fromStdString(m_model.fetchErrorMessage()));
        m_body->setCurrentWidget(m_failed);
    } else {
        m_body->setCurrentWidget(m_empty);
    }
    syncSheet();
    if (m_model.showFetchErrorAlert()) {
        m_alert->show(std::to_string(m_model.fetchErrorSerial()),
                      QString::fromStdString(m_model.fetchErrorMessage()));
    } else {
        m_alert->clear(false);
    }
}

void WorkflowsView::rebuildRows() {
    m_rowsBuilt = true;
    m_shown = m_model.workflows();
    LayoutClearing::clear(m_listLayout, LayoutClearing::Deletion::later, 1);
    m_rows.clear();
    int at = 0;
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        auto* row = new WorkflowRow(
            m_shown[i], [this, i] { openWorkflow(i); }, [this, i](int delta) { focusRow(int(i) + delta); },
            m_listHost);
        m_listLayout->insertWidget(at++, row);
        m_listLayout->insertWidget(at++, rowDivider(m_listHost));
        m_rows.push_back(row);
    }
}

void WorkflowsView::focusRow(int index) {
    if (index < 0 || index >= int(m_rows.size())) {
        return;
    }
    m_rows[std::size_t(index)]->setFocus(Qt::TabFocusReason);
    m_list->ensureWidgetVisible(m_rows[std::size_t(index)], 0, 8);
}

void WorkflowsView::openWorkflow(std::size_t index) {
    if (index >= m_shown.size()) {
        return;
    }
    auto* studio = new WorkflowStudioView(m_controller, m_shown[index]);
    if (!DetailNavigationStack::pushFrom(this, studio)) {
        delete studio;
    }
}

void WorkflowsView::syncSheet() {
    if (m_model.showCreateSheet() && !m_sheetDialog) {
        openCreateSheet();
    } else if (!m_model.showCreateSheet() && m_sheetDialog) {
        m_sheetDialog->close();
        return;
    }
    if (!m_sheet) {
        return;
    }
    const QString name = QString::fromStdString(m_model.newWorkflowName());
    if (m_nameField->text() != name) {
        m_nameField->setText(name);
    }
    const QString description = QString::fromStdString(m_model.newWorkflowDescription());
    if (m_descriptionField->text() != description) {
        m_descriptionField->setText(description);
    }
    const auto& error = m_model.errorMessage();
    m_sheetError->setVisible(error.has_value());
    m_sheetError->setText(error ? QString::fromStdString(*error) : QString());
    m_sheetError->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeColors::error.current().name()));
    m_sheet->setPrimaryDisabled(!m_model.canCreate());
    // The create button shows a progress indicator in place of its text while the request runs.
    const bool creating = m_model.isCreating();
    m_sheet->primaryButton()->setText(creating ? QString() : QStringLiteral("Create"));
    m_createProgress->setVisible(creating);
    if (creating) {
        const QRect button = m_sheet->primaryButton()->rect();
        m_createProgress->move(button.center() - m_createProgress->rect().center());
    }
}

void WorkflowsView::openCreateSheet() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_nameField = new QLineEdit(content);
    m_nameField->setObjectName(QStringLiteral("workflowNameField"));
    m_nameField->setPlaceholderText(QStringLiteral("Workflow Name"));
    column->addWidget(m_nameField);
    m_descriptionField = new QLineEdit(content);
    m_descriptionField->setObjectName(QStringLiteral("workflowDescriptionField"));
    m_descriptionField->setPlaceholderText(QStringLiteral("Description (optional)"));
    column->addWidget(m_descriptionField);
    m_sheetError = new QLabel(content);
    m_sheetError->setObjectName(QStringLiteral("createError"));
    m_sheetError->setTextFormat(Qt::PlainText);
    m_sheetError->setWordWrap(true);
    m_sheetError->setFont(ThemeManager::font(TextStyle::caption));
    m_sheetError->hide();
    column->addWidget(m_sheetError);
    m_sheet = new AppSheet(
        QStringLiteral("New Workflow"), std::nullopt, content, QStringLiteral("Create"),
        [this] { startDetached(m_model.createWorkflow()); }, QStringLiteral("Cancel"),
        [this] { m_model.resetForm(); }, !m_model.canCreate());
    m_sheet->setMinimumWidth(400);
    m_createProgress = new QProgressBar(m_sheet->primaryButton());
    m_createProgress->setObjectName(QStringLiteral("createProgress"));
    m_createProgress->setRange(0, 0);
    m_createProgress->setTextVisible(false);
    m_createProgress->setFixedSize(40, 5);
    m_createProgress->hide();
    connect(m_nameField, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_model.setNewWorkflowName(text.toStdString()); });
    connect(m_descriptionField, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_model.setNewWorkflowDescription(text.toStdString()); });
    m_sheetDialog = m_sheet->present(this);
    m_sheetDialog->setObjectName(QStringLiteral("newWorkflowSheet"));
    connect(m_sheetDialog, &QDialog::finished, this, [this] {
        // Closed by the window: the form's texts and error stay for the next opening.
        m_sheetDialog = nullptr;
        m_sheet = nullptr;
        m_nameField = nullptr;
        m_descriptionField = nullptr;
        m_sheetError = nullptr;
        m_createProgress = nullptr;
        if (m_model.showCreateSheet()) {
            m_model.setShowCreateSheet(false);
        }
    });
    syncSheet();
    m_nameField->setFocus();
}

void WorkflowsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        startDetached(m_model.fetchWorkflows());
    }
}

void WorkflowsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_listLayout) {
        rebuildRows();
    }
}
