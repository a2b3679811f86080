/*
 * Holds the per-event decisions of the console as free functions without state. Entering the
 * timeline, getting a row and being traced are separate questions, so one event type can be
 * answered differently by each: a tool call is appended, yet may have no row. The remaining
 * helpers turn payload fields into a verdict or a text for display.
 */
#include "console/ConsoleTimeline.h"

#include "store/GatewayEventCache.h"

#include <algorithm>
#include <cctype>

using T = GatewayEventType;

TimelineRule timelineRuleFor(GatewayEventType type) {
    switch (type) {
    case T::sessionResumed:
    case T::sessionCompleted:
    case T::sessionFailed:
    case T::assistantMessage:
    case T::toolCall:
    case T::toolResult:
    case T::interactivePromptResolved:
    case T::approvalResolved:
    case T::artifactCreated:
    case T::artifactUpdated:
    case T::artifactDeleted:
    case T::commandUsage:
    case T::error:
    case T::userMessage:
        return TimelineRule::appended;
    case T::textDelta:
    case T::reasoningSummaryDelta:
        return TimelineRule::merged;
    // Status events land here, so a console note cannot enter the timeline by way of this rule,
    // although consoleShowsRow() gives it a row.
    default:
        return TimelineRule::hidden;
    }
}

bool consoleShowsRow(const GatewayEvent& event) {
    switch (event.eventType) {
    case T::sessionResumed:
    case T::sessionCompleted:
    case T::sessionFailed:
    case T::textDelta:
    case T::assistantMessage:
    case T::reasoningSummaryDelta:
    case T::toolResult:
    case T::approvalResolved:
    case T::error:
    case T::userMessage:
    // Only the console's own notes: the gateway's status events are never kept.
    case T::status:
        return true;
    case T::toolCall:
        // A call without a status counts as "" and gets its row; only one waiting for approval is
        // left out.
        return event.payload.status.value_or("") != "approval_required";
    default:
        return false;
    }
}

GatewayEvent interruptionNote(const std::string& sessionId, std::int64_t sequence) {
    GatewayEvent note;
    note.sessionId = sessionId;
    note.eventType = T::status;
    note.sequence = sequence;
    note.payload.status = kConsoleNoteStatus;
    note.payload.text = "Turn interrupted";
    return note;
}

bool inspectorTracesEvent(const GatewayEvent& event) {
    return event.eventType == T::toolCall || event.eventType == T::toolResult ||
           event.eventType == T::commandUsage || isConsoleNote(event);
}

bool toolResultFailed(const GatewayEventPayload& payload) {
    // A status that is present decides alone: "ok" with the error flag set is still no failure.
    if (payload.status) {
        return *payload.status == "error";
    }
    return payload.isError.value_or(false);
}

std::optional<std::string> riskBadgeText(const std::optional<std::string>& risk) {
    if (!risk || *risk == "none") {
        return std::nullopt;
    }
    // Wire texts join their words with "_" ("safe_read").
    std::string words = *risk;
    // "safe_read" becomes "safe read" here, and the capitals follow in the next step.
    std::replace(words.begin(), words.end(), '_', ' ');
    return capitalizedWords(words);
}

bool isSafeRisk(const std::string& risk) {
    return risk == "safe_read";
}

std::string toolArgumentsText(const GatewayEventPayload& payload) {
    std::string out;
    if (!payload.arguments) {
        return out;
    }
    // A map iterates its names in code-point order.
    for (const auto& [name, value] : *payload.arguments) {
        // Once a first argument is written, the text holds at least ": ", so this test puts a
        // break between lines and none at the start or end.
        if (!out.empty()) {
            out += '\n';
        }
        out += name + ": " + value;
    }
    return out;
}
