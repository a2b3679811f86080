#pragma once

// One frame of a session's event stream, as the session WebSocket sends it and
// as a session's history carries it.

#include "gateway/RuntimeKind.h"
#include "gateway/WireJson.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class GatewayEventType {
    sessionStarted,
    sessionResumed,
    sessionCompleted,
    sessionFailed,
    textDelta,
    assistantMessage,
    reasoningSummaryDelta,
    thoughtDelta,
    thoughtMessage,
    toolInputDelta,
    toolCall,
    toolResult,
    approvalRequired,
    interactivePrompt,
    interactivePromptResolved,
    approvalResolved,
    telemetryUpdate,
    cost,
    artifactCreated,
    artifactUpdated,
    artifactDeleted,
    artifactIndexComplete,
    commandUsage,
    indexStarted,
    indexProgress,
    indexComplete,
    searchStarted,
    searchResult,
    searchComplete,
    error,
    heartbeat,
    userMessage,
    workflowStarted,
    workflowNodeStarted,
    workflowNodeCompleted,
    workflowNodeWaitingApproval,
    workflowCompleted,
    workflowFailed,
    status,
    systemNotification,
};

template <> struct wire::EnumTexts<GatewayEventType> {
    using T = GatewayEventType;
    static constexpr std::pair<T, const char*> table[] = {
        {T::sessionStarted, "session_started"},
        {T::sessionResumed, "session_resumed"},
        {T::sessionCompleted, "session_completed"},
        {T::sessionFailed, "session_failed"},
        {T::textDelta, "text_delta"},
        {T::assistantMessage, "assistant_message"},
        {T::reasoningSummaryDelta, "reasoning_summary_delta"},
        {T::thoughtDelta, "thought_delta"},
        {T::thoughtMessage, "thought_message"},
        {T::toolInputDelta, "tool_input_delta"},
        {T::toolCall, "tool_call"},
        {T::toolResult, "tool_result"},
        {T::approvalRequired, "approval_required"},
        {T::interactivePrompt, "interactive_prompt"},
        {T::interactivePromptResolved, "interactive_prompt_resolved"},
        {T::approvalResolved, "approval_resolved"},
        {T::telemetryUpdate, "telemetry_update"},
        {T::cost, "cost"},
        {T::artifactCreated, "artifact_created"},
        {T::artifactUpdated, "artifact_updated"},
        {T::artifactDeleted, "artifact_deleted"},
        {T::artifactIndexComplete, "artifact_index_complete"},
        {T::commandUsage, "command_usage"},
        {T::indexStarted, "index_started"},
        {T::indexProgress, "index_progress"},
        {T::indexComplete, "index_complete"},
        {T::searchStarted, "search_started"},
        {T::searchResult, "search_result"},
        {T::searchComplete, "search_complete"},
        {T::error, "error"},
        {T::heartbeat, "heartbeat"},
        {T::userMessage, "user_message"},
        {T::workflowStarted, "workflow_started"},
        {T::workflowNodeStarted, "workflow_node_started"},
        {T::workflowNodeCompleted, "workflow_node_completed"},
        {T::workflowNodeWaitingApproval, "workflow_node_waiting_approval"},
        {T::workflowCompleted, "workflow_completed"},
        {T::workflowFailed, "workflow_failed"},
        {T::status, "status"},
        {T::systemNotification, "system_notification"},
    };
};

inline const char* rawText(GatewayEventType type) {
    return wire::text(type);
}
inline std::optional<GatewayEventType> gatewayEventTypeFromText(std::string_view text) {
    return wire::enumFrom<GatewayEventType>(text);
}

// A frame whose "event_type" this client does not know. It is a decoding
// failure like any other, but callers that read a history or a stream skip it
// instead of failing, so a gateway upgrade never makes a session unopenable.
class UnknownEventTypeError : public JsonDecodeError {
public:
    UnknownEventTypeError(const sjson::Path& path, std::string eventType)
        : JsonDecodeError(path, "unknown event_type \"" + eventType + "\""),
          m_eventType(std::move(eventType)) {}
    const std::string& eventType() const { return m_eventType; }

private:
    std::string m_eventType;
};

struct InteractiveQuestionOption {
    std::string id;
    std::string text;
    bool operator==(const InteractiveQuestionOption&) const = default;
};

struct InteractiveQuestion {
    std::string question;
    std::vector<InteractiveQuestionOption> options;
    bool isMultiSelect = false;
    bool operator==(const InteractiveQuestion&) const = default;
};

// The lenient reading of the two payload keys that may hold any JSON value
// ("arguments" members and "search_results" members): every value becomes
// display text. It is read-only and never written back as such.
struct FlexibleJSONText {
    std::string value;
};

namespace wire {
// The text form of any JSON value; never fails. Nested values are quoted and
// nothing is escaped, so the result is display text, not JSON.
std::string flexibleText(const Json& json);
} // namespace wire

struct GatewayEventPayload {
    std::optional<std::string> text;
    std::optional<std::string> toolCallId;
    std::optional<std::string> toolName;
    std::optional<TextMap> arguments;
    std::optional<std::string> status;
    std::optional<std::string> risk;
    std::optional<std::string> result;
    std::optional<std::int64_t> promptTokens;
    std::optional<std::int64_t> completionTokens;
    std::optional<std::string> reason;
    std::optional<std::string> artifactId;
    std::optional<std::string> workspaceId;
    std::optional<std::string> fileName;
    std::optional<std::string> filePath;
    std::optional<std::string> absolutePath;
    std::optional<std::string> relativePath;
    std::optional<std::string> mimeType;
    std::optional<std::string> artifactType;
    std::optional<std::int64_t> sizeBytes;
    std::optional<std::string> sourceToolCallId;
    std::optional<std::int64_t> sourceEventSequence;
    std::optional<std::string> originalCommand;
    std::optional<std::string> expandedPreview;
    std::optional<std::int64_t> progressPercent;
    std::optional<std::string> searchQuery;
    std::optional<std::vector<TextMap>> searchResults;
    std::optional<std::string> promptId;
    std::optional<std::vector<InteractiveQuestion>> questions;
    std::optional<bool> cancelled;
    std::optional<std::string> action;
    std::optional<std::string> feedback;
    std::optional<bool> isError;
    std::optional<double> totalCostUsd;

    bool operator==(const GatewayEventPayload&) const = default;
};

struct GatewayEvent {
    std::string sessionId;
    GatewayEventType eventType = GatewayEventType::heartbeat;
    RuntimeKind runtimeKind = RuntimeKind::claudeAgentSdk;
    GatewayEventPayload payload;
    std::int64_t sequence = 0;
    std::string createdAt; // exactly as received

    bool operator==(const GatewayEvent&) const = default;
};

namespace wire {
template <>
InteractiveQuestionOption fromJson<InteractiveQuestionOption>(const Json& json, const sjson::Path& path);
template <> Json toJson<InteractiveQuestionOption>(const InteractiveQuestionOption& value);
template <> InteractiveQuestion fromJson<InteractiveQuestion>(const Json& json, const sjson::Path& path);
template <> Json toJson<InteractiveQuestion>(const InteractiveQuestion& value);
template <> FlexibleJSONText fromJson<FlexibleJSONText>(const Json& json, const sjson::Path& path);
template <> GatewayEventPayload fromJson<GatewayEventPayload>(const Json& json, const sjson::Path& path);
template <> Json toJson<GatewayEventPayload>(const GatewayEventPayload& value);
// An unknown "event_type" throws UnknownEventTypeError.
template <> GatewayEvent fromJson<GatewayEvent>(const Json& json, const sjson::Path& path);
template <> Json toJson<GatewayEvent>(const GatewayEvent& value);
} // namespace wire

template <> struct std::hash<InteractiveQuestionOption> {
    std::size_t operator()(const InteractiveQuestionOption& o) const noexcept;
};
template <> struct std::hash<InteractiveQuestion> {
    std::size_t operator()(const InteractiveQuestion& q) const noexcept;
};

namespace wire {
// One session stream frame (text or binary). A frame whose "event_type" this
// client does not know gives no event and is logged once per type text;
// every other decoding failure throws JsonDecodeError.
std::optional<GatewayEvent> decodeEventFrame(std::string_view frame);
} // namespace wire
