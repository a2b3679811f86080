#pragma once

// The desktop's system colours behind WorkflowTint, light and dark.

#include "app/widgets/ThemeColors.h"
#include "workflows/WorkflowRunBarState.h"

const AdaptiveColor& workflowTintColor(WorkflowTint tint);
