#include "providers/ProviderModels.h"

#include "gateway/WireSchema.h"

#include <algorithm>

template <> struct wire::Schema<ProviderDTO> {
    using T = ProviderDTO;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("kind", &T::kind), field("base_url", &T::baseUrl),
        field("is_enabled", &T::isEnabled), field("is_local_only", &T::isLocalOnly),
        field("is_system_managed", &T::isSystemManaged), field("advanced_override", &T::advancedOverride),
        field("is_healthy", &T::isHealthy), field("last_error", &T::lastError), field("model_count", &T::modelCount),
        field("last_refresh_at", &T::lastRefreshAt), field("custom_headers", &T::customHeaders),
        field("state", &T::state), field("failure_count", &T::failureCount), field("last_failure", &T::lastFailure),
        field("average_latency", &T::averageLatency), field("success_rate", &T::successRate),
        field("last_successful_sync", &T::lastSuccessfulSync));
};

template <> struct wire::Schema<ModelDTO> {
    using T = ModelDTO;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("provider_id", &T::providerId), field("provider_kind", &T::providerKind),
        field("model_id", &T::modelId), field("display_name", &T::displayName), field("family", &T::family),
        field("context_window", &T::contextWindow), field("max_output_tokens", &T::maxOutputTokens),
        field("supports_tools", &T::supportsTools), field("supports_vision", &T::supportsVision),
        field("supports_embeddings", &T::supportsEmbeddings), field("supports_streaming", &T::supportsStreaming),
        field("supports_structured_output", &T::supportsStructuredOutput),
        field("supports_reasoning", &T::supportsReasoning), field("pricing_input_per_1m", &T::pricingInputPer1m),
        field("pricing_output_per_1m", &T::pricingOutputPer1m), field("size_bytes", &T::sizeBytes),
        field("quantization", &T::quantization), field("capabilities", &T::capabilities),
        field("compatible_runtimes", &T::compatibleRuntimes),
        field("incompatibility_reasons", &T::incompatibilityReasons), field("is_available", &T::isAvailable));
};

template <> struct wire::Schema<RegisterProviderRequest> {
    using T = RegisterProviderRequest;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("kind", &T::kind), field("base_url", &T::baseUrl),
        field("api_key", &T::apiKey), field("custom_headers", &T::customHeaders), field("is_enabled", &T::isEnabled),
        field("is_local_only", &T::isLocalOnly), field("is_system_managed", &T::isSystemManaged),
        field("advanced_override", &T::advancedOverride));
};

template <> struct wire::Schema<UpdateProviderRequest> {
    using T = UpdateProviderRequest;
    static constexpr auto fields = std::make_tuple(
        field("name", &T::name), field("base_url", &T::baseUrl), field("api_key", &T::apiKey),
        field("is_enabled", &T::isEnabled), field("is_system_managed", &T::isSystemManaged),
        field("advanced_override", &T::advancedOverride));
};

template <> struct wire::Schema<HealthcheckResult> {
    using T = HealthcheckResult;
    static constexpr auto fields = std::make_tuple(field("provider_id", &T::providerId),
                                                   field("provider_kind", &T::providerKind),
                                                   field("status", &T::status), field("detail", &T::detail));
};

template <> struct wire::Schema<ProvidersResponse> {
    static constexpr auto fields = std::make_tuple(field("providers", &ProvidersResponse::providers));
};

template <> struct wire::Schema<ModelsResponse> {
    static constexpr auto fields = std::make_tuple(field("models", &ModelsResponse::models));
};

WIRE_SCHEMA_CODEC(ProviderDTO)
WIRE_SCHEMA_CODEC(ModelDTO)
WIRE_SCHEMA_CODEC(RegisterProviderRequest)
WIRE_SCHEMA_CODEC(UpdateProviderRequest)
WIRE_SCHEMA_CODEC(HealthcheckResult)
WIRE_SCHEMA_CODEC(ProvidersResponse)
WIRE_SCHEMA_CODEC(ModelsResponse)

bool ModelDTO::isCompatible(AgentRuntimeKind runtime) const {
    if (!compatibleRuntimes) {
        return false;
    }
    const std::string raw = runtimekind::rawValue(runtime);
    return std::find(compatibleRuntimes->begin(), compatibleRuntimes->end(), raw) != compatibleRuntimes->end();
}

std::optional<std::string> ModelDTO::incompatibilityReason(AgentRuntimeKind runtime) const {
    if (!incompatibilityReasons) {
        return std::nullopt;
    }
    const auto it = incompatibilityReasons->find(runtimekind::rawValue(runtime));
    if (it == incompatibilityReasons->end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<std::string> ModelDTO::capabilityBadges() const {
    std::vector<std::string> badges;
    if (capabilities && !capabilities->empty()) {
        badges = *capabilities;
    } else {
        const std::pair<const std::optional<bool>*, const char*> flags[] = {
            {&supportsTools, "Tools"},
            {&supportsVision, "Vision"},
            {&supportsEmbeddings, "Embed"},
            {&supportsStructuredOutput, "Structured"},
            {&supportsReasoning, "Reasoning"},
        };
        for (const auto& [flag, label] : flags) {
            if (flag->value_or(false)) {
                badges.emplace_back(label);
            }
        }
    }
    if (contextWindow) {
        const std::int64_t window = *contextWindow;
        if (window >= 1'000'000) {
            badges.push_back(std::to_string(window / 1'000'000) + "M ctx");
        } else if (window >= 1'000) {
            badges.push_back(std::to_string(window / 1'000) + "K ctx");
        }
    }
    return badges;
}
