#pragma once

// Workflows: graphs of agent steps the gateway keeps, their runs and the state
// of each node within a run.

#include "gateway/RuntimeKind.h"
#include "gateway/WireJson.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

enum class AgentRole { planner, executor, reviewer };

template <> struct wire::EnumTexts<AgentRole> {
    static constexpr std::pair<AgentRole, const char*> table[] = {{AgentRole::planner, "planner"},
                                                                  {AgentRole::executor, "executor"},
                                                                  {AgentRole::reviewer, "reviewer"}};
};

enum class WorkflowNodeStatus { pending, running, waitingForApproval, completed, failed, skipped };

template <> struct wire::EnumTexts<WorkflowNodeStatus> {
    using T = WorkflowNodeStatus;
    static constexpr std::pair<T, const char*> table[] = {
        {T::pending, "pending"},     {T::running, "running"}, {T::waitingForApproval, "waiting_for_approval"},
        {T::completed, "completed"}, {T::failed, "failed"},   {T::skipped, "skipped"}};
};

enum class WorkflowRunStatus { created, running, waitingForApproval, completed, failed, stopped };

template <> struct wire::EnumTexts<WorkflowRunStatus> {
    using T = WorkflowRunStatus;
    static constexpr std::pair<T, const char*> table[] = {
        {T::created, "created"},     {T::running, "running"}, {T::waitingForApproval, "waiting_for_approval"},
        {T::completed, "completed"}, {T::failed, "failed"},   {T::stopped, "stopped"}};
};

inline const char* rawText(AgentRole role) {
    return wire::text(role);
}
inline const char* rawText(WorkflowNodeStatus status) {
    return wire::text(status);
}
inline const char* rawText(WorkflowRunStatus status) {
    return wire::text(status);
}
inline std::optional<AgentRole> agentRoleFromText(std::string_view text) {
    return wire::enumFrom<AgentRole>(text);
}
inline std::optional<WorkflowNodeStatus> workflowNodeStatusFromText(std::string_view text) {
    return wire::enumFrom<WorkflowNodeStatus>(text);
}
inline std::optional<WorkflowRunStatus> workflowRunStatusFromText(std::string_view text) {
    return wire::enumFrom<WorkflowRunStatus>(text);
}

struct WorkflowNode {
    std::string id;
    std::string title;
    AgentRole role = AgentRole::executor;
    RuntimeKind runtimeKind = RuntimeKind::claudeAgentSdk;
    std::string providerId;
    std::string modelId;
    std::string workspacePath;
    std::string promptTemplate;
    std::vector<std::string> dependencies; // ids of other nodes of the same definition
    std::vector<std::string> requiredSkillIds;
    std::vector<std::string> mcpServerIds;
    bool requiresApproval = false;
    std::optional<std::string> maxParallelismGroup;
    bool continueOnFailure = false;
    // A real JSON object of texts (the editor keeps the canvas position here).
    std::optional<TextMap> metadataJson;
    bool operator==(const WorkflowNode&) const = default;
};

struct WorkflowDefinition {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::vector<WorkflowNode> nodes;
    std::string createdAt;
    std::string updatedAt;
    bool operator==(const WorkflowDefinition&) const = default;
};

struct WorkflowRunNodeState {
    std::string nodeId;
    WorkflowNodeStatus status = WorkflowNodeStatus::pending;
    std::optional<std::string> sessionId;
    std::optional<std::string> startedAt;
    std::optional<std::string> completedAt;
    std::optional<std::string> outputSummary;
    std::optional<std::string> error;
    std::optional<std::string> traceId;
    bool operator==(const WorkflowRunNodeState&) const = default;
};

struct WorkflowRun {
    std::string id;
    std::string workflowId;
    WorkflowRunStatus status = WorkflowRunStatus::created;
    // Keyed by node id; the key is not compared with the state's own "node_id".
    std::map<std::string, WorkflowRunNodeState> nodeStates;
    std::optional<std::string> startedAt;
    std::optional<std::string> completedAt;
    std::optional<std::string> error;
    std::optional<std::string> traceId;
    bool operator==(const WorkflowRun&) const = default;
};

WIRE_DECLARE_CODEC(WorkflowNode);
WIRE_DECLARE_CODEC(WorkflowDefinition);
WIRE_DECLARE_CODEC(WorkflowRunNodeState);
WIRE_DECLARE_CODEC(WorkflowRun);
