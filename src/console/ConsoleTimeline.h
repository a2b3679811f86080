#pragma once

// The console's rules per event type, shared by the view model (what enters
// the timeline) and the views (which timeline elements get a row, which go to
// the inspector's trace).

#include "gateway/GatewayEvent.h"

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

// Whether the inspector's "Timeline & Trace" lists the element.
bool inspectorTracesEvent(const GatewayEvent& event);

// "shell" -> "Shell", "read only" -> "Read Only": each word's first letter
// upper case, the rest lower case.
std::string capitalizedWords(const std::string& text);
