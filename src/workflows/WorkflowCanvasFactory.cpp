#include "workflows/WorkflowCanvasFactory.h"

#include "workflows/WorkflowCanvasView.h"

QWidget* makeWorkflowCanvas(WorkflowStudioViewModel& model, QWidget* parent) {
    auto* canvas = new WorkflowCanvasView(model, parent);
    canvas->setObjectName(QStringLiteral("workflowCanvas"));
    return canvas;
}
