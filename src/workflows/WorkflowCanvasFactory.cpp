#include "workflows/WorkflowCanvasFactory.h"

#include "app/widgets/ThemeManager.h"

#include <QWidget>

QWidget* makeWorkflowCanvas(WorkflowStudioViewModel& model, QWidget* parent) {
    Q_UNUSED(model);
    // A plain surface until the canvas proper takes this place.
    auto* canvas = new QWidget(parent);
    canvas->setObjectName(QStringLiteral("workflowCanvas"));
    ThemeManager::setBackgroundRole(canvas, "background");
    return canvas;
}
