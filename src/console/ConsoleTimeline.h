#pragma once

// The console's rules per event type, shared by the view model (what enters
// the timeline) and the views (which timeline elements get a row, which go to
// the inspector's trace).

#include "core/TextCase.h"
#include "gateway/GatewayEvent.h"

#include <cstdint>
#include <optional>
#include <string>

// What the handler does with an event's place in the timeline.
enum class TimelineRule {
    appended, // added at the end
    merged,   // joined into the last element when that is of the same type
    hidden,   // not added (it may still change other state)
};

TimelineRule timelineRuleFor(GatewayEventType type);

// Whether the message list draws a row for a timeline element.
bool consoleShowsRow(const GatewayEvent& event);

// The console's note that the user stopped the turn after the event with
// `sequence`: "Turn interrupted". The event cache keeps it beside that event.
GatewayEvent interruptionNote(const std::string& sessionId, std::int64_t sequence);

// Whether the inspector's "Timeline & Trace" lists the element: the tool
// activity, and where a turn was stopped (so its last call no longer looks
// under way).
bool inspectorTracesEvent(const GatewayEvent& event);

// A tool result failed when its status says "error"; one without a status
// goes by its error flag.
bool toolResultFailed(const GatewayEventPayload& payload);

// The risk badge of a tool call: the risk class in words ("safe_read" ->
// "Safe Read", "shell" -> "Shell"); none for an absent risk or "none".
std::optional<std::string> riskBadgeText(const std::optional<std::string>& risk);
// A risk class that only reads ("safe_read"): its badge is no warning.
bool isSafeRisk(const std::string& risk);

// The arguments of a tool call as the approval card shows them: one
// "name: value" line per argument, names in code-point order; empty when none.
std::string toolArgumentsText(const GatewayEventPayload& payload);
