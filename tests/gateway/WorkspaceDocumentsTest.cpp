// Conformance of workspace and tool-server documents.

#include "WireCases.h"

#include "gateway/WorkspaceDocuments.h"

using wiretest::Case;
using wiretest::Expect;
using wiretest::reencode;

namespace {

const Case kWorkspaceCases[] = {
    {"WorkspaceRoundTrips", reencode<GatewayWorkspace>,
     R"({"id":"ws-1","name":"app","root_path":"/home/dev/app","permission_mode":"accept_edits"})"},
    {"UnknownPermissionModeKept", reencode<GatewayWorkspace>,
     R"({"id":"ws-1","name":"app","root_path":"/home/dev/app","permission_mode":"bypass_everything"})"},
    {"WorkspaceWithoutRootFails", reencode<GatewayWorkspace>,
     R"({"id":"ws-1","name":"app","permission_mode":"ask"})", Expect::fails, nullptr, "$.root_path"},
    {"StdioServerWithoutUrlRoundTrips", reencode<MCPServerConfig>,
     R"({"id":"m-1","name":"filesystem","transport":"stdio","command":"npx",
         "args":["-y","@modelcontextprotocol/server-filesystem","/home/dev"],"env_refs":{"API_TOKEN":"keychain:fs"},
         "allowed_tools":["read_file","list_directory"],"is_approved":true,"created_at":"c","updated_at":"u"})"},
    {"HttpServerWithoutCommandRoundTrips", reencode<MCPServerConfig>,
     R"({"id":"m-2","name":"search","transport":"http","url":"https://mcp.example.test/mcp","args":[],
         "env_refs":{},"allowed_tools":[],"is_approved":false,"created_at":"c","updated_at":"u"})"},
    {"NullCommandLeftOut", reencode<MCPServerConfig>,
     R"({"id":"m-2","name":"s","transport":"sse","command":null,"url":"u","args":[],"env_refs":{},
         "allowed_tools":[],"is_approved":false,"created_at":"c","updated_at":"u"})",
     Expect::writes,
     R"({"id":"m-2","name":"s","transport":"sse","url":"u","args":[],"env_refs":{},"allowed_tools":[],
         "is_approved":false,"created_at":"c","updated_at":"u"})"},
    {"NumericEnvRefFails", reencode<MCPServerConfig>,
     R"({"id":"m","name":"s","transport":"stdio","args":[],"env_refs":{"PORT":9000},"allowed_tools":[],
         "is_approved":false,"created_at":"c","updated_at":"u"})",
     Expect::fails, nullptr, "$.env_refs.PORT"},
    {"MissingEnvRefsFails", reencode<MCPServerConfig>,
     R"({"id":"m","name":"s","transport":"stdio","args":[],"allowed_tools":[],"is_approved":false,
         "created_at":"c","updated_at":"u"})",
     Expect::fails, nullptr, "$.env_refs"},
    {"ApprovedAsTextFails", reencode<MCPServerConfig>,
     R"({"id":"m","name":"s","transport":"stdio","args":[],"env_refs":{},"allowed_tools":[],"is_approved":"true",
         "created_at":"c","updated_at":"u"})",
     Expect::fails, nullptr, "$.is_approved"},
    {"ArgsHoldingNumberFails", reencode<MCPServerConfig>,
     R"({"id":"m","name":"s","transport":"stdio","args":["--port",8080],"env_refs":{},"allowed_tools":[],
         "is_approved":true,"created_at":"c","updated_at":"u"})",
     Expect::fails, nullptr, "$.args[1]"},
    {"TestResultRoundTrips", reencode<MCPTestResult>, R"({"ok":true,"status":"connected"})"},
    {"FailedTestResultRoundTrips", reencode<MCPTestResult>,
     R"({"ok":false,"status":"error","error":"spawn npx ENOENT"})"},
    {"TestResultWithoutStatusFails", reencode<MCPTestResult>, R"({"ok":true})", Expect::fails, nullptr,
     "$.status"},
};
WIRE_CONFORMANCE_SUITE(WorkspaceConformance, kWorkspaceCases);

} // namespace

TEST(WorkspaceDocuments, WorkspacesReplyReadsBothShapes) {
    const char* ws = R"({"id":"ws-1","name":"app","root_path":"/a","permission_mode":"ask"})";
    const auto bare = wire::workspacesReplyFromJson(Json::parse(std::string("[") + ws + "]"));
    const auto wrapped =
        wire::workspacesReplyFromJson(Json::parse(std::string(R"({"workspaces":[)") + ws + "]}"));
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare, wrapped);
    EXPECT_TRUE(wire::workspacesReplyFromJson(Json::parse(R"({"workspaces":[]})")).empty());
    EXPECT_THROW(wire::workspacesReplyFromJson(Json::parse(R"({"items":[]})")), JsonDecodeError);
}
