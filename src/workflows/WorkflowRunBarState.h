#pragma once

// What the run control bar shows for the model's isRunning and runState,
// without widgets: the run button's form and, once a run is known, the
// status text (capitalised, underscores kept) and its colour.

#include "gateway/WorkflowDocuments.h"

#include <optional>
#include <string>

// The system colours the workflow screens name; the views resolve them.
enum class WorkflowTint { green, red, yellow, purple, gray, cyan, orange, blue };

struct WorkflowRunBarState {
    std::string buttonText;
    std::string buttonSymbol;
    WorkflowTint buttonTint = WorkflowTint::green;
    // The idle form is set in the headline font, the running one in the default font.
    bool headlineFont = true;
    bool buttonEnabled = true;
    // Present only while the model has a run state.
    std::optional<std::string> statusText;
    WorkflowTint statusTint = WorkflowTint::gray;

    bool operator==(const WorkflowRunBarState&) const = default;
};

WorkflowRunBarState workflowRunBarState(bool isRunning, const std::optional<WorkflowRun>& runState);
WorkflowTint workflowRunStatusTint(WorkflowRunStatus status);
