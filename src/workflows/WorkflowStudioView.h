#pragma once

// The editor of one workflow, pushed onto the detail column by the list
// page: the node palette, the canvas with the run bar floating 20 px above
// its foot, and, while a node is selected, the inspector sliding in at the
// right. It owns the one WorkflowStudioViewModel every pane works on, puts
// the workflow's name and a Save button above them, and shows the model's
// failures in an "Error" alert. Going back with unsaved changes asks first.

#include "gateway/WorkflowDocuments.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>

class ErrorAlert;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QVariantAnimation;
class RuntimeController;
class WorkflowInspectorView;
class WorkflowPaletteView;
class WorkflowRunControlBar;
class WorkflowStudioViewModel;

class WorkflowStudioView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPaletteWidth = 80;
    static constexpr int kInspectorWidth = 320;
    static constexpr int kRunBarMargin = 20;
    static constexpr std::chrono::milliseconds kSlideDuration{500};

    WorkflowStudioView(RuntimeController& controller, WorkflowDefinition definition,
                       QWidget* parent = nullptr);
    ~WorkflowStudioView() override;

    WorkflowStudioViewModel& model() { return *m_model; }
    // 0 shows and hides the inspector at once (tests).
    void setSlideDuration(std::chrono::milliseconds duration) { m_slideDuration = duration; }

    // What the detail column's back bar asks: pops at once without unsaved
    // changes, otherwise asks "Save changes?".
    void requestBack();

    WorkflowPaletteView* palette() const { return m_palette; }
    QWidget* canvasArea() const { return m_canvasArea; }
    QWidget* canvas() const { return m_canvas; }
    WorkflowRunControlBar* runBar() const { return m_runBar; }
    // Null while no node is selected.
    WorkflowInspectorView* inspector() const { return m_inspector; }
    QWidget* inspectorPane() const { return m_inspectorPane; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* saveButton() const { return m_save; }
    QProgressBar* saveProgress() const { return m_saveProgress; }
    QMessageBox* alert() const;
    // The "Save changes?" question, while it is open.
    QMessageBox* backQuestion() const { return m_backQuestion; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildToolbar();
    QWidget* buildPalettePane();
    QWidget* buildCanvasArea();
    void syncTitle();
    void syncSave();
    void syncError();
    void syncInspector();
    void placeRunBar();
    void setInspectorWidth(int width);
    void slideInspectorTo(int target);
    // Drops the inspector once it has slid out and nothing is selected.
    void removeHiddenInspector();
    void popSelf();
    QCoro::Task<void> saveThenPop();

    WorkflowStudioViewModel* m_model = nullptr;
    std::chrono::milliseconds m_slideDuration = kSlideDuration;
    QLabel* m_title = nullptr;
    QPushButton* m_save = nullptr;
    QProgressBar* m_saveProgress = nullptr;
    WorkflowPaletteView* m_palette = nullptr;
    QWidget* m_canvasArea = nullptr;
    QWidget* m_canvas = nullptr;
    WorkflowRunControlBar* m_runBar = nullptr;
    QWidget* m_inspectorPane = nullptr;
    WorkflowInspectorView* m_inspector = nullptr;
    QVariantAnimation* m_slide = nullptr;
    ErrorAlert* m_alert = nullptr;
    std::uint64_t m_errorSerial = 0;
    QPointer<QMessageBox> m_backQuestion;
    // Back was pressed while a save of every edit was under way.
    bool m_popAfterSave = false;
};
