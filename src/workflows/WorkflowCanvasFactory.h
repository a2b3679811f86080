#pragma once

// The one place the studio builds its canvas area from the editor's model.

class QWidget;
class WorkflowStudioViewModel;

QWidget* makeWorkflowCanvas(WorkflowStudioViewModel& model, QWidget* parent);
