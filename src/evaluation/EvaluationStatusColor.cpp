#include "evaluation/EvaluationStatusColor.h"

AdaptiveColor evaluationStatusColor(const std::string& status) {
    if (status == "completed" || status == "scored") {
        return ThemeColors::success;
    }
    if (status == "running") {
        return ThemeColors::accent;
    }
    if (status == "failed") {
        return ThemeColors::error;
    }
    return ThemeColors::textTertiary;
}
