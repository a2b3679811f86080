// Conformance of workflow definitions, nodes, runs and node states.

#include "WireCases.h"

#include "gateway/WorkflowDocuments.h"

using wiretest::Case;
using wiretest::Expect;
using wiretest::reencode;
using wiretest::reencodeList;

namespace {

#define NODE_HEAD                                                                                            \
    R"("id":"n-plan","title":"Plan","role":"planner","runtime_kind":"claude_agent_sdk",)"                    \
    R"("provider_id":"anthropic","model_id":"claude-sonnet-4","workspace_path":"/ws",)"                      \
    R"("prompt_template":"Plan {{task}}",)"
#define NODE_LISTS R"("dependencies":[],"required_skill_ids":[],"mcp_server_ids":[],)"
#define NODE_FLAGS R"("requires_approval":false,"continue_on_failure":false)"
#define NODE "{" NODE_HEAD NODE_LISTS NODE_FLAGS "}"

const Case kWorkflowCases[] = {
    {"MinimalNodeRoundTrips", reencode<WorkflowNode>, NODE},
    {"FullNodeRoundTrips", reencode<WorkflowNode>,
     R"({"id":"n-exec","title":"Build","role":"executor","runtime_kind":"antigravity_sdk","provider_id":"p",
         "model_id":"m","workspace_path":"/ws","prompt_template":"Do it","dependencies":["n-plan"],
         "required_skill_ids":["sk-1"],"mcp_server_ids":["m-1","m-2"],"requires_approval":true,
         "max_parallelism_group":"builders","continue_on_failure":true,"metadata_json":{"x":"120","y":"64"}})"},
    {"NullMetadataLeftOut", reencode<WorkflowNode>,
     "{" NODE_HEAD NODE_LISTS R"("metadata_json":null,"max_parallelism_group":null,)" NODE_FLAGS "}",
     Expect::writes, NODE},
    {"NumericMetadataMemberFails", reencode<WorkflowNode>,
     "{" NODE_HEAD NODE_LISTS R"("metadata_json":{"x":120},)" NODE_FLAGS "}", Expect::fails, nullptr,
     "$.metadata_json.x"},
    {"MetadataAsTextFails", reencode<WorkflowNode>,
     "{" NODE_HEAD NODE_LISTS R"("metadata_json":"{\"x\":\"1\"}",)" NODE_FLAGS "}", Expect::fails, nullptr,
     "$.metadata_json"},
    {"UnknownRoleFails", reencode<WorkflowNode>,
     R"({"id":"n","title":"t","role":"critic","runtime_kind":"claude_agent_sdk","provider_id":"p","model_id":"m",
         "workspace_path":"/ws","prompt_template":"",)" NODE_LISTS NODE_FLAGS "}",
     Expect::fails, nullptr, "$.role"},
    {"MissingDependenciesFails", reencode<WorkflowNode>,
     "{" NODE_HEAD R"("required_skill_ids":[],"mcp_server_ids":[],)" NODE_FLAGS "}", Expect::fails, nullptr,
     "$.dependencies"},
    {"EmptyDefinitionRoundTrips", reencode<WorkflowDefinition>,
     R"({"id":"wf-1","name":"Release","nodes":[],"created_at":"c","updated_at":"u"})"},
    {"DefinitionWithNodesRoundTrips", reencode<WorkflowDefinition>,
     R"({"id":"wf-1","name":"Release","description":"Plan then build","nodes":[)" NODE R"(],"created_at":"c",
         "updated_at":"u"})"},
    {"ListWithBadRuntimeInNodeFails", reencodeList<WorkflowDefinition>,
     R"([{"id":"wf-1","name":"R","nodes":[{"id":"n","title":"t","role":"planner","runtime_kind":"gpt",
         "provider_id":"p","model_id":"m","workspace_path":"/ws","prompt_template":"",)" NODE_LISTS NODE_FLAGS
     R"(}],"created_at":"c","updated_at":"u"}])",
     Expect::fails, nullptr, "$[0].nodes[0].runtime_kind"},
    {"WaitingRunWithNoNodeStatesRoundTrips", reencode<WorkflowRun>,
     R"({"id":"run-1","workflow_id":"wf-1","status":"waiting_for_approval","node_states":{}})"},
    {"RunWithNodeStatesRoundTrips", reencode<WorkflowRun>,
     R"({"id":"run-1","workflow_id":"wf-1","status":"running","started_at":"s","trace_id":"tr-1","node_states":{
         "n-plan":{"node_id":"n-plan","status":"completed","session_id":"s-1","started_at":"a","completed_at":"b",
                   "output_summary":"3 steps","trace_id":"tr-1"},
         "n-exec":{"node_id":"n-exec","status":"running"}}})"},
    {"NodeStatesArrayFails", reencode<WorkflowRun>,
     R"({"id":"r","workflow_id":"w","status":"running","node_states":[{"node_id":"n","status":"running"}]})",
     Expect::fails, nullptr, "$.node_states"},
    {"BadNodeStateFailsTheRun", reencode<WorkflowRun>,
     R"({"id":"r","workflow_id":"w","status":"running","node_states":{"n":{"node_id":"n","status":"queued"}}})",
     Expect::fails, nullptr, "$.node_states.n.status"},
    {"UnknownRunStatusFails", reencode<WorkflowRun>,
     R"({"id":"r","workflow_id":"w","status":"paused","node_states":{}})", Expect::fails, nullptr,
     "$.status"},
    {"SkippedNodeStateRoundTrips", reencode<WorkflowRunNodeState>, R"({"node_id":"n","status":"skipped"})"},
};
WIRE_CONFORMANCE_SUITE(WorkflowConformance, kWorkflowCases);

} // namespace

// "node_states" is an object keyed by node id; the key and the state's own
// "node_id" are taken as sent, not compared.
TEST(WorkflowRun, NodeStatesKeyedByNodeId) {
    struct Row {
        const char* nodeStates;
        std::vector<std::pair<std::string, WorkflowNodeStatus>> expected;
    };
    const Row rows[] = {
        {R"({})", {}},
        {R"({"a":{"node_id":"a","status":"pending"},"b":{"node_id":"b","status":"waiting_for_approval"}})",
         {{"a", WorkflowNodeStatus::pending}, {"b", WorkflowNodeStatus::waitingForApproval}}},
        {R"({"key":{"node_id":"other","status":"failed"}})", {{"key", WorkflowNodeStatus::failed}}},
        {R"({"n/1 x":{"node_id":"n/1 x","status":"completed"}})", {{"n/1 x", WorkflowNodeStatus::completed}}},
    };
    for (const Row& row : rows) {
        const Json json = {{"id", "r"},
                           {"workflow_id", "w"},
                           {"status", "running"},
                           {"node_states", Json::parse(row.nodeStates)}};
        const auto run = wire::fromJson<WorkflowRun>(json);
        ASSERT_EQ(run.nodeStates.size(), row.expected.size()) << row.nodeStates;
        for (const auto& [id, status] : row.expected) {
            ASSERT_TRUE(run.nodeStates.count(id)) << id;
            EXPECT_EQ(run.nodeStates.at(id).status, status) << id;
        }
        EXPECT_EQ(wire::toJson(run)["node_states"], Json::parse(row.nodeStates));
    }
    const auto odd = wire::fromJson<WorkflowRun>(Json::parse(
        R"({"id":"r","workflow_id":"w","status":"running","node_states":{"key":{"node_id":"other","status":"failed"}}})"));
    EXPECT_EQ(odd.nodeStates.at("key").nodeId, "other");
}

TEST(WorkflowDocuments, EnumerationTextsReadBack) {
    for (const auto& [value, text] : wire::EnumTexts<WorkflowRunStatus>::table) {
        EXPECT_EQ(workflowRunStatusFromText(text), value);
        EXPECT_STREQ(rawText(value), text);
    }
    for (const auto& [value, text] : wire::EnumTexts<WorkflowNodeStatus>::table) {
        EXPECT_EQ(workflowNodeStatusFromText(text), value);
    }
    EXPECT_EQ(agentRoleFromText("reviewer"), AgentRole::reviewer);
    EXPECT_EQ(agentRoleFromText("Reviewer"), std::nullopt);
    EXPECT_EQ(workflowRunStatusFromText("skipped"), std::nullopt);
}
