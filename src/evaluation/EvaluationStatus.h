#pragma once

// Texts that the runs tab and the run view share: the short forms of ids,
// the run row's lines and the capitalised status; with the status colour.

#include "evaluation/EvaluationStatusColor.h"

#include <QString>

#include <string>

// The first `count` characters (user-perceived) of `id`, the whole id when shorter.
QString idPrefix(const std::string& id, int count = 8);

struct EvaluationRunDTO;

// The texts of a run row: "Run 1234abcd", "3 Models" (no singular),
// "Started: " and the time as received, and the capitalised status.
QString runRowTitle(const EvaluationRunDTO& run);
QString runModelCount(const EvaluationRunDTO& run);
QString runStartedText(const EvaluationRunDTO& run);
QString statusBadgeText(const std::string& status);
