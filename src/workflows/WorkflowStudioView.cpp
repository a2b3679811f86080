#include "workflows/WorkflowStudioView.h"

#include "core/DetachedTask.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/ErrorAlert.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "runtime/RuntimeController.h"
#include "workflows/WorkflowCanvasFactory.h"
#include "workflows/WorkflowInspectorView.h"
#include "workflows/WorkflowPaletteView.h"
#include "workflows/WorkflowRunControlBar.h"
#include "workflows/WorkflowStudioViewModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
// A side pane on its own ground with a 1 px line in gray at 20 % along the
// edge it shares with the canvas.
class SidePane : public QWidget {
public:
    SidePane(const AdaptiveColor& ground, Qt::Edge line, QWidget* parent)
        : QWidget(parent), m_ground(ground), m_line(line) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), m_ground.current());
        QColor gray(128, 128, 128);
        gray.setAlphaF(0.2F);
        const int x = m_line == Qt::LeftEdge ? 0 : width() - 1;
        p.fillRect(QRect(x, 0, 1, height()), gray);
    }

private:
    const AdaptiveColor& m_ground;
    Qt::Edge m_line;
};

// Lays the canvas over all of its area and the run bar, at its own size,
// centred 20 px above the foot.
class CanvasArea : public QWidget {
public:
    using QWidget::QWidget;
    void setParts(QWidget* canvas, QWidget* bar) {
        m_canvas = canvas;
        m_bar = bar;
        place();
    }
    void place() {
        if (!m_canvas || !m_bar) {
            return;
        }
        m_canvas->setGeometry(rect());
        const QSize bar = m_bar->sizeHint();
        m_bar->setGeometry((width() - bar.width()) / 2,
                           height() - WorkflowStudioView::kRunBarMargin - bar.height(), bar.width(),
                           bar.height());
        m_bar->raise();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }

private:
    QWidget* m_canvas = nullptr;
    QWidget* m_bar = nullptr;
};
} // namespace

WorkflowStudioView::WorkflowStudioView(RuntimeController& controller, WorkflowDefinition definition,
                                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("workflowStudio"));
    m_model = new WorkflowStudioViewModel(controller, std::move(definition), this);
    ThemeManager::setBackgroundRole(this, "background");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolbar());
    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(buildPalettePane());
    body->addWidget(buildCanvasArea(), 1);
    m_inspectorPane = new SidePane(ThemeColors::surface, Qt::LeftEdge, this);
    m_inspectorPane->setObjectName(QStringLiteral("inspectorPane"));
    auto* paneLayout = new QVBoxLayout(m_inspectorPane);
    paneLayout->setContentsMargins(1, 0, 0, 0);
    paneLayout->setSpacing(0);
    m_inspectorPane->setFixedWidth(0);
    m_inspectorPane->hide();
    body->addWidget(m_inspectorPane);
    column->addLayout(body, 1);

    m_slide = new QVariantAnimation(this);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setInspectorWidth(value.toInt()); });
    connect(m_slide, &QVariantAnimation::finished, this, &WorkflowStudioView::removeHiddenInspector);

    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] {
        // Closing the alert in any way clears the message.
        m_model->setErrorMessage(std::nullopt);
    });

    connect(m_model, &WorkflowStudioViewModel::definitionChanged, this, &WorkflowStudioView::syncTitle);
    connect(m_model, &WorkflowStudioViewModel::nodeChanged, this, &WorkflowStudioView::syncTitle);
    connect(m_model, &WorkflowStudioViewModel::isLoadingChanged, this, &WorkflowStudioView::syncSave);
    connect(m_model, &WorkflowStudioViewModel::isLoadingChanged, this, [this] {
        if (m_popAfterSave && !m_model->isLoading()) {
            m_popAfterSave = false;
            if (!m_model->hasUnsavedChanges()) {
                popSelf();
            }
        }
    });
    connect(m_model, &WorkflowStudioViewModel::errorMessageChanged, this, &WorkflowStudioView::syncError);
    connect(m_model, &WorkflowStudioViewModel::selectedNodeIdChanged, this,
            &WorkflowStudioView::syncInspector);
    syncTitle();
    syncSave();
    syncInspector();
}

WorkflowStudioView::~WorkflowStudioView() = default;

QWidget* WorkflowStudioView::buildToolbar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("studioToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(ThemeManager::metricLarge, ThemeManager::metricSmall, ThemeManager::metricLarge,
                            ThemeManager::metricSmall);
    row->setSpacing(ThemeManager::metricMedium);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("studioTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ThemeManager::font(TextStyle::headline, QFont::Bold));
    row->addWidget(m_title, 1);
    m_saveProgress = new QProgressBar(bar);
    m_saveProgress->setObjectName(QStringLiteral("saveProgress"));
    m_saveProgress->setRange(0, 0);
    m_saveProgress->setTextVisible(false);
    m_saveProgress->setFixedSize(60, 6);
    row->addWidget(m_saveProgress, 0, Qt::AlignVCenter);
    m_save = new QPushButton(bar);
    m_save->setObjectName(QStringLiteral("saveWorkflowButton"));
    m_save->setIcon(IconTable::icon(QStringLiteral("square.and.arrow.down"), ThemeColors::accent));
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(m_model->saveWorkflow()); });
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    return bar;
}

QWidget* WorkflowStudioView::buildPalettePane() {
    auto* pane = new SidePane(ThemeColors::background, Qt::RightEdge, this);
    pane->setObjectName(QStringLiteral("palettePane"));
    pane->setFixedWidth(kPaletteWidth);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 1, 0);
    m_palette = new WorkflowPaletteView(*m_model, Qt::Vertical, pane);
    layout->addWidget(m_palette);
    return pane;
}

QWidget* WorkflowStudioView::buildCanvasArea() {
    auto* area = new CanvasArea(this);
    area->setObjectName(QStringLiteral("canvasArea"));
    m_canvasArea = area;
    m_canvas = makeWorkflowCanvas(*m_model, area);
    m_runBar = new WorkflowRunControlBar(*m_model, area);
    connect(m_runBar, &WorkflowRunControlBar::contentResized, area, &CanvasArea::place);
    area->setParts(m_canvas, m_runBar);
    return area;
}

void WorkflowStudioView::syncTitle() {
    const QString name = QString::fromStdString(m_model->definition().name);
    m_title->setText(name);
    setWindowTitle(name);
}

void WorkflowStudioView::syncSave() {
    const bool saving = m_model->isLoading();
    m_save->setEnabled(!saving);
    m_save->setText(saving ? QString() : QStringLiteral("Save"));
    m_save->setVisible(!saving);
    m_saveProgress->setVisible(saving);
}

void WorkflowStudioView::syncError() {
    const auto& message = m_model->errorMessage();
    if (message) {
        m_alert->show(std::to_string(++m_errorSerial), QString::fromStdString(*message));
    } else {
        m_alert->clear(false);
    }
}

QMessageBox* WorkflowStudioView::alert() const {
    return m_alert->box();
}

void WorkflowStudioView::setInspectorWidth(int width) {
    m_inspectorPane->setFixedWidth(width);
}

void WorkflowStudioView::syncInspector() {
    if (m_model->selectedNodeId()) {
        if (!m_inspector) {
            m_inspector = new WorkflowInspectorView(*m_model, m_inspectorPane);
            m_inspectorPane->layout()->addWidget(m_inspector);
            m_inspectorPane->show();
        }
        slideInspectorTo(kInspectorWidth);
    } else if (m_inspector) {
        slideInspectorTo(0);
    }
}

void WorkflowStudioView::slideInspectorTo(int target) {
    const bool sliding = m_slide->state() == QAbstractAnimation::Running;
    if (sliding && m_slide->endValue().toInt() == target) {
        return;
    }
    m_slide->stop();
    if (m_slideDuration.count() == 0 || (!sliding && m_inspectorPane->width() == target)) {
        setInspectorWidth(target);
        removeHiddenInspector();
        return;
    }
    m_slide->setDuration(static_cast<int>(m_slideDuration.count()));
    m_slide->setStartValue(m_inspectorPane->width());
    m_slide->setEndValue(target);
    m_slide->start();
}

void WorkflowStudioView::removeHiddenInspector() {
    if (m_model->selectedNodeId() || !m_inspector || m_inspectorPane->width() != 0) {
        return;
    }
    m_inspector->hide();
    m_inspector->deleteLater();
    m_inspector = nullptr;
    m_inspectorPane->hide();
}

void WorkflowStudioView::requestBack() {
    if (!m_model->hasUnsavedChanges()) {
        popSelf();
        return;
    }
    // A save under way sends every edit: nothing is left to ask about; the
    // screen goes once that save has landed (a failed one stays, with its alert).
    if (m_model->isSavingLatestRevision()) {
        m_popAfterSave = true;
        return;
    }
    if (m_backQuestion) {
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Save changes?"),
                                QStringLiteral("Save changes?"),
                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("saveChangesQuestion"));
    box->setDefaultButton(QMessageBox::Save);
    box->setEscapeButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_backQuestion = box;
    connect(box, &QMessageBox::finished, this, [this, box] {
        const QMessageBox::StandardButton answer = box->standardButton(box->clickedButton());
        m_backQuestion = nullptr;
        if (answer == QMessageBox::Save) {
            startDetached(saveThenPop());
        } else if (answer == QMessageBox::Discard) {
            popSelf();
        }
    });
    box->open();
}

QCoro::Task<void> WorkflowStudioView::saveThenPop() {
    const QPointer<WorkflowStudioView> self(this);
    co_await m_model->saveWorkflow();
    // A failed save stays here with its alert; edits made while the save was
    // in flight are still unsaved and stay too.
    if (self && !m_model->hasUnsavedChanges()) {
        popSelf();
    }
}

void WorkflowStudioView::popSelf() {
    if (DetailNavigationStack* stack = DetailNavigationStack::enclosing(this);
        stack && stack->currentPage() == this) {
        stack->pop();
    }
}

void WorkflowStudioView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (DetailNavigationStack* stack = DetailNavigationStack::enclosing(this)) {
        stack->setBackRequest(this, [this] { requestBack(); });
    }
}

void WorkflowStudioView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_save) {
        update();
    }
}
