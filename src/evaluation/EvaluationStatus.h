#pragma once

// Texts and colours that the runs tab, the run view and the result detail
// share: the status colour rule and the short forms of ids.

#include "app/widgets/ThemeColors.h"

#include <QString>

#include <string>

// Compares the status exactly, case included; every other text is grey.
AdaptiveColor evaluationStatusColor(const std::string& status);

// The first `count` characters (user-perceived) of `id`, the whole id when shorter.
QString idPrefix(const std::string& id, int count = 8);

struct EvaluationRunDTO;

// The texts of a run row: "Run 1234abcd", "3 Models" (no singular),
// "Started: " and the time as received, and the capitalised status.
QString runRowTitle(const EvaluationRunDTO& run);
QString runModelCount(const EvaluationRunDTO& run);
QString runStartedText(const EvaluationRunDTO& run);
QString statusBadgeText(const std::string& status);
