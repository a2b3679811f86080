// Conformance of the gateway client's own request and reply bodies.

#include "WireCases.h"

#include "gateway/ClientDocuments.h"

using namespace gatewayclient;
using wiretest::Case;
using wiretest::Expect;
using wiretest::reencode;

namespace {

const Case kClientCases[] = {
    {"SendMessageRoundTrips", reencode<SendMessageRequest>, R"({"message":"Run the tests"})"},
    {"AuthorizeWithEmptyFeedbackRoundTrips", reencode<AuthorizeRequest>,
     R"({"tool_call_id":"toolu_01","action":"approve","feedback":""})"},
    {"AnswerWithNoItemsRoundTrips", reencode<AnswerInteractivePromptRequest>,
     R"({"prompt_id":"p-1","responses":[],"cancelled":false})"},
    {"AnswerWithItemsRoundTrips", reencode<AnswerInteractivePromptRequest>,
     R"({"prompt_id":"p-1","cancelled":false,"responses":[
         {"selected_option_ids":["pg"],"freeform_response":"","skipped":false},
         {"selected_option_ids":[],"freeform_response":"none","skipped":false},
         {"freeform_response":"","skipped":true}]})"},
    {"AnswerItemWithoutSkippedFails", reencode<InteractivePromptResponseItem>, R"({"freeform_response":""})",
     Expect::fails, nullptr, "$.skipped"},
    {"StatusWithExtraKeysReads", reencode<StatusResponse>, R"({"status":"reindexing","job":"j-1"})",
     Expect::writes, R"({"status":"reindexing"})"},
    {"StatusWithoutStatusFails", reencode<StatusResponse>, R"({"detail":"x"})", Expect::fails, nullptr,
     "$.status"},
    {"AddMemoryWithoutMetadataRoundTrips", reencode<AddMemoryRequest>,
     R"({"scope":"agent","scope_id":"agent-1","content":"Prefers tabs"})"},
    {"AddMemoryWithMetadataObjectRoundTrips", reencode<AddMemoryRequest>,
     R"({"scope":"agent","scope_id":"agent-1","content":"c","metadata_json":{"source":"manual"}})"},
    {"CreateResRoundTrips", reencode<CreateRes>, R"({"status":"created","id":"mem-9"})"},
    {"CreateResWithNumericIdFails", reencode<CreateRes>, R"({"status":"created","id":9})", Expect::fails,
     nullptr, "$.id"},
    {"CreateResMissingStatusFailsFirst", reencode<CreateRes>, R"({"id":null})", Expect::fails, nullptr,
     "$.status"},
    {"ImportReqRoundTrips", reencode<ImportReq>, R"({"file_path":"/ws/docs/a.md","workspace_path":"/ws"})"},
    {"RenameRoundTrips", reencode<RenameRequest>, R"({"name":"Nightly release"})"},
    {"VersionWithoutAuthorRoundTrips", reencode<VersionReq>, R"({"content":"Hi {{name}}"})"},
    {"VersionWithAuthorRoundTrips", reencode<VersionReq>, R"({"content":"Hi","author":"dana"})"},
    {"ValidateRoundTrips", reencode<ValidateReq>, R"({"content":"{{#include base}}"})"},
    {"PreviewWithoutVersionOrVariables", reencode<PreviewReq>, R"({"prompt_id":"pr-1","variables":{}})"},
    {"PreviewRoundTrips", reencode<PreviewReq>,
     R"({"prompt_id":"pr-1","version":2,"variables":{"name":"Ada"}})"},
    {"PreviewWithoutVariablesFails", reencode<PreviewReq>, R"({"prompt_id":"pr-1"})", Expect::fails, nullptr,
     "$.variables"},
    {"PreviewResRoundTrips", reencode<PreviewRes>, R"({"expanded":"Hi Ada"})"},
    {"PromoteRoundTrips", reencode<PromoteReq>, R"({"version":3})"},
    {"PromoteFractionalFails", reencode<PromoteReq>, R"({"version":3.5})", Expect::fails, nullptr,
     "$.version"},
    {"ImportResRoundTrips", reencode<ImportRes>, R"({"status":"imported","prompt_id":"pr-7"})"},
    {"ImportResWithoutPromptIdFails", reencode<ImportRes>, R"({"status":"imported"})", Expect::fails, nullptr,
     "$.prompt_id"},
    {"ExportRoundTrips", reencode<ExportResponse>, R"({"markdown":"# Dataset\n"})"},
    {"ExportErrorBodyFails", reencode<ExportResponse>, R"({"detail":"Not found"})", Expect::fails, nullptr,
     "$.markdown"},
};
WIRE_CONFORMANCE_SUITE(ClientDocumentConformance, kClientCases);

} // namespace
