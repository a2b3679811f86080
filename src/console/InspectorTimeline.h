#pragma once

// What the inspector shows for its telemetry and its timeline rows, as data,
// so the texts and colours are tested without widgets.

#include "gateway/GatewayEvent.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

enum class TimelineTint { textPrimary, success, error, warning };

struct TimelineRowText {
    QString firstLine; // empty: the row has no content (a type the timeline does not describe)
    TimelineTint tint = TimelineTint::textPrimary;
    std::optional<QString> riskBadge;  // "Risk: high"
    bool riskIsSafe = false;           // a read-only class: the badge is no warning
    std::optional<QString> commandBox; // the command a command-usage event ran (may be empty)
    bool operator==(const TimelineRowText&) const = default;
};

TimelineRowText timelineRowText(const GatewayEvent& event);

// A token count as plain digits, no grouping; a missing count is 0.
QString tokenCountText(std::optional<std::int64_t> count);

// The events the timeline lists, in order.
std::vector<const GatewayEvent*> timelineEvents(const std::vector<GatewayEvent>& events);
