#include "gateway/ProviderDocuments.h"

#include "gateway/WireSchema.h"

template <> struct wire::Schema<GatewayProvider> {
    using T = GatewayProvider;
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("display_name", &T::displayName),
                        field("provider_kind", &T::providerKind));
};

template <> struct wire::Schema<GatewayModelInfo> {
    using T = GatewayModelInfo;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("display_name", &T::displayName), field("provider_id", &T::providerId),
        field("provider_kind", &T::providerKind), field("compatible_runtimes", &T::compatibleRuntimes),
        field("size_bytes", &T::sizeBytes), field("quantization", &T::quantization),
        field("capabilities", &T::capabilities));
};

template <> struct wire::Schema<GatewayProvidersResponse> {
    using T = GatewayProvidersResponse;
    static constexpr auto fields =
        std::make_tuple(field("providers", &T::providers), field("models", &T::models));
};

template <> struct wire::Schema<OllamaStatusDTO> {
    using T = OllamaStatusDTO;
    static constexpr auto fields =
        std::make_tuple(field("is_healthy", &T::isHealthy), field("running_models", &T::runningModels),
                        field("disk_usage_bytes", &T::diskUsageBytes));
};

template <> struct wire::Schema<OllamaPullRequestDTO> {
    static constexpr auto fields = std::make_tuple(field("name", &OllamaPullRequestDTO::name));
};

template <> struct wire::Schema<OllamaPullResponseDTO> {
    using T = OllamaPullResponseDTO;
    static constexpr auto fields = std::make_tuple(field("job_id", &T::jobId), field("status", &T::status));
};

template <> struct wire::Schema<OllamaPullStatusDTO> {
    using T = OllamaPullStatusDTO;
    static constexpr auto fields =
        std::make_tuple(field("job_id", &T::jobId), field("model", &T::model), field("status", &T::status),
                        field("progress", &T::progress), field("message", &T::message),
                        field("completed", &T::completed), field("error", &T::error));
};

template <> struct wire::Schema<BenchmarkRequestDTO> {
    using T = BenchmarkRequestDTO;
    static constexpr auto fields = std::make_tuple(
        field("provider_id", &T::providerId), field("model_id", &T::modelId), field("prompt", &T::prompt));
};

template <> struct wire::Schema<BenchmarkResponseDTO> {
    using T = BenchmarkResponseDTO;
    static constexpr auto fields = std::make_tuple(
        field("model_id", &T::modelId), field("provider_id", &T::providerId), field("ttft_ms", &T::ttftMs),
        field("tokens_per_second", &T::tokensPerSecond), field("total_tokens", &T::totalTokens),
        field("duration_ms", &T::durationMs), field("ok", &T::ok), field("error", &T::error));
};

WIRE_SCHEMA_CODEC(GatewayProvider)
WIRE_SCHEMA_CODEC(GatewayModelInfo)
WIRE_SCHEMA_CODEC(GatewayProvidersResponse)
WIRE_SCHEMA_CODEC(OllamaStatusDTO)
WIRE_SCHEMA_CODEC(OllamaPullRequestDTO)
WIRE_SCHEMA_CODEC(OllamaPullResponseDTO)
WIRE_SCHEMA_CODEC(OllamaPullStatusDTO)
WIRE_SCHEMA_CODEC(BenchmarkRequestDTO)
WIRE_SCHEMA_CODEC(BenchmarkResponseDTO)

namespace wire {

GatewayProvidersResponse providersReplyFromJson(const Json& json, const sjson::Path& path) {
    if (json.is_array()) {
        return GatewayProvidersResponse{listFromJson<GatewayProvider>(json, path), {}};
    }
    return fromJson<GatewayProvidersResponse>(json, path);
}

} // namespace wire
