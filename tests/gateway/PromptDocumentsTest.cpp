// Conformance of prompt templates, versions, runs, validation and diffs.

#include "WireCases.h"

#include "gateway/PromptDocuments.h"

#include <unordered_set>

using wiretest::Case;
using wiretest::Expect;
using wiretest::reencode;
using wiretest::reencodeList;

namespace {

#define PROMPT_HEAD R"({"id":"pr-1","name":"Code review","tags":["review","go"],"is_favorite":true,)"
#define PROMPT_TAIL R"("created_at":"c","updated_at":"u","version_count":4,"latest_version":4})"

#define RUN_RESPONSE                                                                                         \
    R"({"expanded_preview":"Review main.go","response_text":"LGTM","latency_ms":1830,"input_tokens":210,)"   \
    R"("output_tokens":45,"total_tokens":255,"tool_calls":0,"memory_hits":1,"knowledge_hits":2,)"            \
    R"("model_id":"claude-sonnet-4","provider_id":"anthropic","provider_kind":"anthropic",)"                 \
    R"("runtime_kind":"claude_agent_sdk","temperature":0.2,"context_window":200000,"cost":0.0041,)"          \
    R"("trace_id":"tr-5"})"

const Case kPromptCases[] = {
    {"MinimalPromptRoundTrips", reencode<PromptDTO>, PROMPT_HEAD PROMPT_TAIL},
    {"FullPromptRoundTrips", reencode<PromptDTO>,
     PROMPT_HEAD R"("description":"Reviews a diff","default_model_id":"m1","recommended_model_id":"m2",
        "recommended_provider_id":"p2","recommended_prompt_version_id":3,"last_evaluation_winner_id":"m2",)" PROMPT_TAIL},
    {"NullDescriptionLeftOut", reencode<PromptDTO>,
     PROMPT_HEAD R"("description":null,"recommended_prompt_version_id":null,"owner":"me",)" PROMPT_TAIL,
     Expect::writes, PROMPT_HEAD PROMPT_TAIL},
    {"ListWithPromptLackingTagsFails", reencodeList<PromptDTO>,
     "[" PROMPT_HEAD PROMPT_TAIL R"(,{"id":"pr-2","name":"n","is_favorite":false,)" PROMPT_TAIL "]",
     Expect::fails, nullptr, "$[1].tags"},
    {"NullTagsFails", reencode<PromptDTO>,
     R"({"id":"pr-1","name":"n","tags":null,"is_favorite":true,)" PROMPT_TAIL, Expect::fails, nullptr,
     "$.tags"},
    {"TextVersionIdFails", reencode<PromptDTO>,
     PROMPT_HEAD R"("recommended_prompt_version_id":"3",)" PROMPT_TAIL, Expect::fails, nullptr,
     "$.recommended_prompt_version_id"},
    {"MissingVersionCountFails", reencode<PromptDTO>,
     PROMPT_HEAD R"("created_at":"c","updated_at":"u","latest_version":4})", Expect::fails, nullptr,
     "$.version_count"},
    {"CreateRequestAsTheStudioSendsIt", reencode<PromptCreateRequestDTO>,
     R"({"name":"New prompt","tags":[],"is_favorite":false,"initial_content":"Hello {{name}}"})"},
    {"VersionRoundTrips", reencode<PromptVersionDTO>,
     R"({"id":"pv-4","prompt_id":"pr-1","version":4,"content":"Review {{file}}","author":"dana","created_at":"c"})"},
    {"VersionWithoutAuthorRoundTrips", reencode<PromptVersionDTO>,
     R"({"id":"pv-4","prompt_id":"pr-1","version":4,"content":"","created_at":"c"})"},
    {"RunRequestWithoutVersionOrVariables", reencode<PromptRunRequestDTO>,
     R"({"prompt_id":"pr-1","variables":{}})"},
    {"RunRequestRoundTrips", reencode<PromptRunRequestDTO>,
     R"({"prompt_id":"pr-1","version":2,"variables":{"file":"main.go"},"agent_id":"a","model_id":"m"})"},
    {"RunRequestWithNumericVariableFails", reencode<PromptRunRequestDTO>,
     R"({"prompt_id":"pr-1","variables":{"n":3}})", Expect::fails, nullptr, "$.variables.n"},
    {"RunResponseWithoutAgentAndSessionRoundTrips", reencode<PromptRunResponseDTO>, RUN_RESPONSE},
    {"RunResponseWithoutTraceIdFails", reencode<PromptRunResponseDTO>,
     R"({"expanded_preview":"e","response_text":"r","latency_ms":1,"input_tokens":1,"output_tokens":1,
         "total_tokens":2,"tool_calls":0,"memory_hits":0,"knowledge_hits":0,"model_id":"m","provider_id":"p",
         "provider_kind":"k","runtime_kind":"r","temperature":0,"context_window":1,"cost":0})",
     Expect::fails, nullptr, "$.trace_id"},
    {"RunResponseWithoutCostFails", reencode<PromptRunResponseDTO>,
     R"({"expanded_preview":"e","response_text":"r","latency_ms":1,"input_tokens":1,"output_tokens":1,
         "total_tokens":2,"tool_calls":0,"memory_hits":0,"knowledge_hits":0,"model_id":"m","provider_id":"p",
         "provider_kind":"k","runtime_kind":"r","temperature":0,"context_window":1,"trace_id":"t"})",
     Expect::fails, nullptr, "$.cost"},
    {"EmptyValidationRoundTrips", reencode<PromptValidationResponseDTO>,
     R"({"ok":true,"variables":[],"includes":[],"warnings":[],"errors":[]})"},
    {"ValidationWithErrorsRoundTrips", reencode<PromptValidationResponseDTO>,
     R"({"ok":false,"variables":["file"],"includes":["base.md"],"warnings":["unused"],"errors":["unclosed {{"]})"},
    {"DiffListRoundTrips", reencodeList<DiffLineDTO>,
     R"([{"type":"unchanged","text":"a"},{"type":"removed","text":"b"},{"type":"added","text":"c"}])"},
    {"DiffLineWithoutTextFails", reencode<DiffLineDTO>, R"({"type":"added"})", Expect::fails, nullptr,
     "$.text"},
};
WIRE_CONFORMANCE_SUITE(PromptConformance, kPromptCases);

} // namespace

TEST(DiffLineDTO, EqualLinesHashAlike) {
    const DiffLineDTO a{"added", "x"};
    const DiffLineDTO b{"added", "x"};
    EXPECT_EQ(a, b);
    std::unordered_set<DiffLineDTO> set{a, b, DiffLineDTO{"removed", "x"}};
    EXPECT_EQ(set.size(), 2u);
}
