// Conformance of provider, model, local-model and benchmark documents.

#include "WireCases.h"

#include "gateway/ProviderDocuments.h"

using wiretest::Case;
using wiretest::Expect;
using wiretest::reencode;

namespace {

#define MODEL                                                                                                \
    R"({"id":"llama3.2:3b","display_name":"Llama 3.2 3B","provider_id":"ollama","provider_kind":"ollama",)"  \
    R"("compatible_runtimes":["claude_agent_sdk","some_future_sdk"]})"

const Case kProviderCases[] = {
    {"EmptyProvidersReplyRoundTrips", reencode<GatewayProvidersResponse>, R"({"providers":[],"models":[]})"},
    {"ProvidersReplyRoundTrips", reencode<GatewayProvidersResponse>,
     R"({"providers":[{"id":"ollama","display_name":"Ollama","provider_kind":"ollama"}],"models":[)" MODEL
     R"(,{"id":"m","display_name":"M","provider_id":"p","provider_kind":"openai","compatible_runtimes":[],
         "size_bytes":2019393189,"quantization":"Q4_K_M","capabilities":["tools","vision"]}]})"},
    {"ReplyWithoutModelsFails", reencode<GatewayProvidersResponse>, R"({"providers":[]})", Expect::fails,
     nullptr, "$.models"},
    {"ModelWithoutRuntimesFailsTheReply", reencode<GatewayProvidersResponse>,
     R"({"providers":[],"models":[{"id":"m","display_name":"M","provider_id":"p","provider_kind":"k"}]})",
     Expect::fails, nullptr, "$.models[0].compatible_runtimes"},
    {"ModelWithoutOptionalsRoundTrips", reencode<GatewayModelInfo>, MODEL},
    {"ModelNullOptionalsLeftOut", reencode<GatewayModelInfo>,
     R"({"id":"llama3.2:3b","display_name":"Llama 3.2 3B","provider_id":"ollama","provider_kind":"ollama",
         "compatible_runtimes":["claude_agent_sdk","some_future_sdk"],"size_bytes":null,"capabilities":null})",
     Expect::writes, MODEL},
    {"StatusWithRunningModelsRoundTrips", reencode<OllamaStatusDTO>,
     R"({"is_healthy":true,"running_models":[)" MODEL R"(],"disk_usage_bytes":5368709120})"},
    {"StatusWithEmptyRunningModelsRoundTrips", reencode<OllamaStatusDTO>,
     R"({"is_healthy":true,"running_models":[],"disk_usage_bytes":0})"},
    {"StatusNullRunningModelsLeftOut", reencode<OllamaStatusDTO>,
     R"({"is_healthy":false,"running_models":null,"disk_usage_bytes":0})", Expect::writes,
     R"({"is_healthy":false,"disk_usage_bytes":0})"},
    {"FractionalDiskUsageFails", reencode<OllamaStatusDTO>, R"({"is_healthy":true,"disk_usage_bytes":10.5})",
     Expect::fails, nullptr, "$.disk_usage_bytes"},
    {"PullRequestRoundTrips", reencode<OllamaPullRequestDTO>, R"({"name":"qwen2.5-coder:7b"})"},
    {"PullResponseRoundTrips", reencode<OllamaPullResponseDTO>, R"({"job_id":"job-17","status":"started"})"},
    {"PullResponseWithoutJobIdFails", reencode<OllamaPullResponseDTO>, R"({"status":"started"})",
     Expect::fails, nullptr, "$.job_id"},
    {"FailedPullStatusRoundTrips", reencode<OllamaPullStatusDTO>,
     R"({"job_id":"job-17","model":"qwen2.5-coder:7b","status":"error","completed":true,
         "error":"manifest not found"})"},
    {"RunningPullStatusRoundTrips", reencode<OllamaPullStatusDTO>,
     R"({"job_id":"j","model":"m","status":"pulling","progress":42,"message":"downloading","completed":false})"},
    {"PullStatusWithoutCompletedFails", reencode<OllamaPullStatusDTO>,
     R"({"job_id":"j","model":"m","status":"pulling"})", Expect::fails, nullptr, "$.completed"},
    {"BenchmarkRequestRoundTrips", reencode<BenchmarkRequestDTO>,
     R"({"provider_id":"ollama","model_id":"llama3.2:3b","prompt":"Say hi"})"},
    {"BenchmarkResponseRoundTrips", reencode<BenchmarkResponseDTO>,
     R"({"model_id":"m","provider_id":"p","ttft_ms":180,"tokens_per_second":42.7,"total_tokens":256,
         "duration_ms":6200,"ok":true})"},
    {"FailedBenchmarkWithoutFiguresFails", reencode<BenchmarkResponseDTO>,
     R"({"model_id":"m","provider_id":"p","ok":false,"error":"model not loaded"})", Expect::fails, nullptr,
     "$.ttft_ms"},
};
WIRE_CONFORMANCE_SUITE(ProviderConformance, kProviderCases);

} // namespace

TEST(ProviderDocuments, IntegerTokensPerSecondReadsAsDouble) {
    const auto r = wire::decodeText<BenchmarkResponseDTO>(
        R"({"model_id":"m","provider_id":"p","ttft_ms":1,"tokens_per_second":40,"total_tokens":2,
            "duration_ms":3,"ok":true})");
    EXPECT_DOUBLE_EQ(r.tokensPerSecond, 40.0);
}

TEST(ProviderDocuments, AbsentAndEmptyRunningModelsDiffer) {
    const auto absent = wire::decodeText<OllamaStatusDTO>(R"({"is_healthy":true,"disk_usage_bytes":0})");
    const auto empty =
        wire::decodeText<OllamaStatusDTO>(R"({"is_healthy":true,"running_models":[],"disk_usage_bytes":0})");
    EXPECT_FALSE(absent.runningModels.has_value());
    ASSERT_TRUE(empty.runningModels.has_value());
    EXPECT_TRUE(empty.runningModels->empty());
}

TEST(ProviderDocuments, ProvidersReplyReadsBothShapes) {
    const auto object = wire::providersReplyFromJson(Json::parse(
        R"({"providers":[{"id":"ollama","display_name":"Ollama","provider_kind":"ollama"}],"models":[]})"));
    const auto bare = wire::providersReplyFromJson(
        Json::parse(R"([{"id":"ollama","display_name":"Ollama","provider_kind":"ollama"}])"));
    EXPECT_EQ(object, bare);
    EXPECT_THROW(wire::providersReplyFromJson(Json::parse(R"([{"id":"ollama"}])")), JsonDecodeError);
    EXPECT_THROW(wire::providersReplyFromJson(Json::parse(R"("providers")")), JsonDecodeError);
}
