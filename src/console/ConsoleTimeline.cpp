#include "console/ConsoleTimeline.h"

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
        return true;
    case T::toolCall:
        return event.payload.status.value_or("") != "approval_required";
    default:
        return false;
    }
}

bool inspectorTracesEvent(const GatewayEvent& event) {
    return event.eventType == T::toolCall || event.eventType == T::toolResult ||
           event.eventType == T::commandUsage;
}

std::string capitalizedWords(const std::string& text) {
    std::string out = text;
    bool wordStart = true;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isspace(u)) {
            wordStart = true;
            continue;
        }
        c = static_cast<char>(wordStart ? std::toupper(u) : std::tolower(u));
        wordStart = false;
    }
    return out;
}
