/*
 * Shows the schedules of one dataset as a stack of pages and opens a modal sheet for a new one,
 * with the model holding the state. User actions call the model's setters or start its coroutines;
 * its changed() signal leads to redraw(), which picks the page, opens or closes the sheet and
 * chooses where the alert appears. The sheet's widget pointers are set only while it is open, and
 * its finished handler resets them together. Loads start when the application shows the view, from
 * the failed page's callback and after a successful creation.
 */
#include "evaluation/EvaluationSchedulesView.h"

#include "core/DetachedTask.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ErrorAlert.h"
#include "widgets/LayoutClearing.h"
#include "widgets/ListLoadStates.h"
#include "widgets/PageScrollArea.h"
#include "widgets/ThemeManager.h"
#include "widgets/ThemedSurface.h"
#include "evaluation/EvaluationTone.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QFont styled(TextStyle style, QFont::Weight weight = QFont::Normal) {
    return ThemeManager::font(style, weight);
}

// Builds one row without a parent; rebuildRows() gives it one. rows() finds it by its object name,
// so the name must match there.
QWidget* scheduleRow(const ScheduledEvalDTO& schedule) {
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("scheduleRow"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(16, 4, 16, 4);
    column->setSpacing(4);
    auto* head = new QHBoxLayout();
    auto* models = toneLabel(EvaluationSchedulesModel::modelsText(schedule),
                             styled(TextStyle::headline, QFont::DemiBold), ThemeColors::textPrimary, row);
    models->setObjectName(QStringLiteral("scheduleModels"));
    models->setWordWrap(true);
    head->addWidget(models, 1, Qt::AlignVCenter);
    auto* activity = toneLabel(EvaluationSchedulesModel::activityText(schedule), styled(TextStyle::caption),
                               schedule.isActive ? ThemeColors::success : ThemeColors::textSecondary, row);
    activity->setObjectName(QStringLiteral("scheduleActivity"));
    head->addWidget(activity, 0, Qt::AlignVCenter);
    column->addLayout(head);
    auto* interval = toneLabel(EvaluationSchedulesModel::intervalText(schedule),
                               styled(TextStyle::subheadline), ThemeColors::textPrimary, row);
    interval->setObjectName(QStringLiteral("scheduleInterval"));
    column->addWidget(interval);
    if (const auto next = EvaluationSchedulesModel::nextRunText(schedule)) {
        auto* nextRun = toneLabel(*next, styled(TextStyle::caption), ThemeColors::textSecondary, row);
        nextRun->setObjectName(QStringLiteral("scheduleNextRun"));
        column->addWidget(nextRun);
    }
    return row;
}

QLabel* sectionHeading(const QString& text, QWidget* parent) {
    auto* label = toneLabel(text, styled(TextStyle::caption), ThemeColors::textSecondary, parent);
    return label;
}
} // namespace

EvaluationSchedulesView::EvaluationSchedulesView(RuntimeController& controller, std::string datasetId,
                                                 QWidget* parent)
    : QWidget(parent), m_model(controller, std::move(datasetId)) {
    setObjectName(QStringLiteral("evaluationSchedules"));
    // Has to exist before the redraw() at the end of the constructor, which uses it.
    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_model.dismissError(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 12, 16, 12);
    auto* title = toneLabel(QStringLiteral("Scheduled Runs"), styled(TextStyle::headline, QFont::DemiBold),
                            ThemeColors::textPrimary, this);
    title->setObjectName(QStringLiteral("schedulesTitle"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_newSchedule = new QPushButton(QStringLiteral("New Schedule"), this);
    m_newSchedule->setObjectName(QStringLiteral("newSchedule"));
    connect(m_newSchedule, &QPushButton::clicked, this, [this] { m_model.setShowCreateSchedule(true); });
    header->addWidget(m_newSchedule, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_pages = new QStackedWidget(this);
    m_loading = new QWidget(m_pages);
    m_loading->setObjectName(QStringLiteral("schedulesLoading"));
    auto* loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->setContentsMargins(16, 16, 16, 16);
    auto* spinner = new QProgressBar(m_loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_pages->addWidget(m_loading);

    auto* empty = toneLabel(QStringLiteral("No schedules configured for this dataset."),
                            styled(TextStyle::body), ThemeColors::textSecondary);
    empty->setObjectName(QStringLiteral("noSchedules"));
    empty->setAlignment(Qt::AlignCenter);
    m_empty = empty;
    m_pages->addWidget(m_empty);

    QScrollArea* scroll = makePageScrollArea(QStringLiteral("scheduleList"));
    m_list = new QWidget();
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 4, 0, 4);
    m_listColumn->setSpacing(0);
    scroll->setWidget(m_list);
    scroll->setWidgetResizable(true);
    // Third page added, hence index 2, which redraw() uses because no member holds the scroll
    // area. A page inserted before this one would shift that index.
    m_pages->addWidget(scroll);
    // The task is detached, so the view and its model may be destroyed while it waits; the model's
    // check after the await covers that.
    m_failed = listFailedPage([this] { startDetached(m_model.loadSchedules()); }, m_pages);
    m_failed->setObjectName(QStringLiteral("schedulesFailed"));
    m_pages->addWidget(m_failed);
    column->addWidget(m_pages, 1);

    connect(&m_model, &EvaluationSchedulesModel::changed, this, &EvaluationSchedulesView::redraw);
    // Nothing is loaded yet, so this first pass selects the empty page until showEvent() starts a
    // load.
    redraw();
}

QString EvaluationSchedulesView::shownPage() const {
    // The pages' object names double as the return values, so renaming a page in the constructor
    // changes what callers get.
    return m_pages->currentWidget()->objectName();
}

QList<QWidget*> EvaluationSchedulesView::rows() const {
    // Dividers are siblings of the rows and drop out by name.
    return m_list->findChildren<QWidget*>(QStringLiteral("scheduleRow"), Qt::FindDirectChildrenOnly);
}

QMessageBox* EvaluationSchedulesView::alert() const {
    // The sheet's alert wins only while it has a box; otherwise the view's own box is returned,
    // even with the sheet open.
    if (m_sheetAlert && m_sheetAlert->box()) {
        return m_sheetAlert->box();
    }
    return m_alert->box();
}

void EvaluationSchedulesView::redraw() {
    const std::vector<ScheduledEvalDTO> own = m_model.datasetSchedules();
    // Loading comes first, so a reload hides both the rows and an earlier load failure, which the
    // model keeps until the next answer.
    if (m_model.isLoading()) {
        m_pages->setCurrentWidget(m_loading);
    } else if (const auto& failure = m_model.loadFailure()) {
        m_failed->setDescription(QString::fromStdString(*failure));
        m_pages->setCurrentWidget(m_failed);
    } else if (own.empty()) {
        m_pages->setCurrentWidget(m_empty);
    } else {
        // changed() also comes with edits in the sheet, so the rows are rebuilt only when the data
        // differs from what was last drawn. Rows already drawn stay in place while another page is
        // shown.
        if (!m_rowsDrawn || own != m_drawnRows) {
            m_drawnRows = own;
            m_rowsDrawn = true;
            rebuildRows();
        }
        m_pages->setCurrentIndex(2);
    }

    if (m_model.showCreateSchedule() && !m_sheet) {
        openSheet();
    } else if (!m_model.showCreateSchedule() && m_sheet) {
        // close() runs the finished handler before it returns, so m_sheet is null at the next test
        // and the create button, whose pointer is reset too, is not touched.
        m_sheet->close();
    }
    if (m_sheet) {
        m_create->setEnabled(m_model.canCreate());
    }

    // While the sheet is up, the alert stands over it rather than behind it.
    ErrorAlert* alert = (m_sheet && m_sheetAlert) ? m_sheetAlert : m_alert;
    if (m_model.showErrorAlert()) {
        // The serial stays the same through all redraws for one failure and changes with the next,
        // even if the text repeats.
        alert->show(std::to_string(m_model.errorSerial()), QString::fromStdString(m_model.errorMessage()));
    } else {
        m_alert->clear(false);
        if (m_sheetAlert) {
            m_sheetAlert->clear(false);
        }
    }
}

void EvaluationSchedulesView::rebuildRows() {
    LayoutClearing::clear(m_listColumn);
    for (std::size_t i = 0; i < m_drawnRows.size(); ++i) {
        QWidget* row = scheduleRow(m_drawnRows[i]);
        row->setParent(m_list);
        m_listColumn->addWidget(row);
        // Dividers go between rows, none after the last: three rows get two.
        if (i + 1 < m_drawnRows.size()) {
            auto* divider = new ToneDivider(m_list);
            divider->setContentsMargins(16, 0, 0, 0);
            m_listColumn->addWidget(divider);
        }
    }
    // Takes up the spare height, so a short list stays at the top.
    m_listColumn->addStretch(1);
}

void EvaluationSchedulesView::openSheet() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("newScheduleSheet"));
    // Closing destroys the dialog with its child widgets, which is why the finished handler resets
    // the raw pointers to them.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("New Schedule"));
    dialog->setFixedSize(kSheetWidth, kSheetHeight);
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new ThemedSurface(ThemeColors::background, dialog);
    outer->addWidget(surface);
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(8);

    // The bar of the sheet: "Cancel" in the cancellation place, the title centred.
    auto* bar = new QHBoxLayout();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), surface);
    m_cancel->setObjectName(QStringLiteral("cancelSchedule"));
    // In a QDialog, Return in a line edit can press an auto-default button. With this off here and
    // on the create button, Return only ends the edit.
    m_cancel->setAutoDefault(false);
    m_cancel->setFlat(true);
    auto* title = toneLabel(QStringLiteral("New Schedule"), styled(TextStyle::headline, QFont::DemiBold),
                            ThemeColors::textPrimary, surface);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_cancel, 1, Qt::AlignLeft);
    bar->addWidget(title, 0, Qt::AlignCenter);
    bar->addStretch(1);
    column->addLayout(bar);
    column->addSpacing(8);

    column->addWidget(sectionHeading(QStringLiteral("Models to Evaluate"), surface));
    m_modelIds = new QLineEdit(surface);
    m_modelIds->setObjectName(QStringLiteral("modelIds"));
    m_modelIds->setPlaceholderText(QStringLiteral("Comma-separated Model IDs"));
    // setText() does not emit textEdited, so filling the fields here, or rewriting the ids later,
    // does not go back through the model's setters.
    m_modelIds->setText(QString::fromStdString(m_model.modelIdsText()));
    column->addWidget(m_modelIds);
    column->addSpacing(8);
    column->addWidget(sectionHeading(QStringLiteral("Schedule"), surface));
    m_interval = new QLineEdit(surface);
    m_interval->setObjectName(QStringLiteral("interval"));
    m_interval->setPlaceholderText(QStringLiteral("Interval (minutes)"));
    m_interval->setText(QString::fromStdString(m_model.intervalString()));
    column->addWidget(m_interval);
    column->addSpacing(8);
    m_create = new QPushButton(QStringLiteral("Create Schedule"), surface);
    m_create->setObjectName(QStringLiteral("createSchedule"));
    m_create->setAutoDefault(false);
    ThemeManager::makeProminent(m_create);
    column->addWidget(m_create, 0, Qt::AlignLeft);
    column->addStretch(1);

    // Each edit parses the ids; the text is rewritten from the set only when
    // the edit ends, so a comma can be typed before the next id.
    connect(m_modelIds, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setModelIdsText(text.toStdString()); });
    // Comes with Return or loss of focus and shows the ids as the model holds them: "b,, a,b"
    // becomes "a, b", sorted and without the duplicate.
    connect(m_modelIds, &QLineEdit::editingFinished, this, [this] {
        // The finished handler sets this pointer to null, so a loss of focus that arrives after it
        // finds nothing to rewrite.
        if (m_modelIds) {
            m_modelIds->setText(QString::fromStdString(m_model.modelIdsText()));
        }
    });
    connect(m_interval, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setIntervalString(text.toStdString()); });
    // The click only starts the task. After a successful creation the model clears its flag, and
    // redraw() then closes the sheet.
    connect(m_create, &QPushButton::clicked, this, [this] { startDetached(m_model.createSchedule()); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.setShowCreateSchedule(false); });

    m_sheet = dialog;
    m_sheetAlert = new ErrorAlert(dialog, QStringLiteral("Error"), [this] { m_model.dismissError(); });
    connect(dialog, &QDialog::finished, this, [this] {
        // Escape or the window's close button also closes the sheet.
        m_sheet = nullptr;
        m_sheetAlert = nullptr;
        m_modelIds = m_interval = nullptr;
        m_create = m_cancel = nullptr;
        // Has to come last: when the user closed the sheet directly, this call leads straight to
        // redraw(), which must find m_sheet null or it would call close() again. After "Cancel"
        // the flag is already false and the call does nothing.
        m_model.setShowCreateSchedule(false);
    });
    m_create->setEnabled(m_model.canCreate());
    // show() returns at once, so the outcome of the sheet arrives through the signals connected
    // above, not as a return value.
    dialog->show();
    m_modelIds->setFocus();
}

void EvaluationSchedulesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; skipping them limits the load to shows made by the application itself.
    if (!event->spontaneous()) {
        startDetached(m_model.loadSchedules());
    }
}
