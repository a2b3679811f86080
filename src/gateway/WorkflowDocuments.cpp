#include "gateway/WorkflowDocuments.h"

#include "gateway/WireSchema.h"

template <> struct wire::Schema<WorkflowNode> {
    using T = WorkflowNode;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("title", &T::title), field("role", &T::role),
        field("runtime_kind", &T::runtimeKind), field("provider_id", &T::providerId),
        field("model_id", &T::modelId), field("workspace_path", &T::workspacePath),
        field("prompt_template", &T::promptTemplate), field("dependencies", &T::dependencies),
        field("required_skill_ids", &T::requiredSkillIds), field("mcp_server_ids", &T::mcpServerIds),
        field("requires_approval", &T::requiresApproval),
        field("max_parallelism_group", &T::maxParallelismGroup),
        field("continue_on_failure", &T::continueOnFailure), field("metadata_json", &T::metadataJson));
};

template <> struct wire::Schema<WorkflowDefinition> {
    using T = WorkflowDefinition;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("description", &T::description),
        field("nodes", &T::nodes), field("created_at", &T::createdAt), field("updated_at", &T::updatedAt));
};

template <> struct wire::Schema<WorkflowRunNodeState> {
    using T = WorkflowRunNodeState;
    static constexpr auto fields =
        std::make_tuple(field("node_id", &T::nodeId), field("status", &T::status),
                        field("session_id", &T::sessionId), field("started_at", &T::startedAt),
                        field("completed_at", &T::completedAt), field("output_summary", &T::outputSummary),
                        field("error", &T::error), field("trace_id", &T::traceId));
};

template <> struct wire::Schema<WorkflowRun> {
    using T = WorkflowRun;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("workflow_id", &T::workflowId), field("status", &T::status),
        field("node_states", &T::nodeStates), field("started_at", &T::startedAt),
        field("completed_at", &T::completedAt), field("error", &T::error), field("trace_id", &T::traceId));
};

WIRE_SCHEMA_CODEC(WorkflowNode)
WIRE_SCHEMA_CODEC(WorkflowDefinition)
WIRE_SCHEMA_CODEC(WorkflowRunNodeState)
WIRE_SCHEMA_CODEC(WorkflowRun)
