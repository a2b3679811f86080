#pragma once

// The floating bar at the foot of the canvas: "Run Workflow" (or the
// disabled "Running..." while a run is under way) and, once a run is known,
// its status. It reads isRunning and runState and only calls runWorkflow().

#include "workflows/WorkflowRunBarState.h"

#include <QWidget>

class QFrame;
class QLabel;
class QToolButton;
class WorkflowStudioViewModel;

class WorkflowRunControlBar : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowRunControlBar(WorkflowStudioViewModel& viewModel, QWidget* parent = nullptr);

    const WorkflowRunBarState& state() const { return m_state; }
    QToolButton* runButton() const { return m_run; }
    QFrame* divider() const { return m_divider; }
    QLabel* statusLabel() const { return m_status; }

signals:
    // The bar's size follows its content; the canvas area places it again.
    void contentResized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void redraw();

    WorkflowStudioViewModel& m_model;
    WorkflowRunBarState m_state;
    QToolButton* m_run = nullptr;
    QFrame* m_divider = nullptr;
    QWidget* m_statusGroup = nullptr;
    QLabel* m_statusCaption = nullptr;
    QLabel* m_status = nullptr;
};
