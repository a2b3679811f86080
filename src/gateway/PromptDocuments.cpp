#include "gateway/PromptDocuments.h"

#include "gateway/WireSchema.h"

template <> struct wire::Schema<PromptDTO> {
    using T = PromptDTO;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("description", &T::description),
        field("tags", &T::tags), field("is_favorite", &T::isFavorite),
        field("default_model_id", &T::defaultModelId), field("recommended_model_id", &T::recommendedModelId),
        field("recommended_provider_id", &T::recommendedProviderId),
        field("recommended_prompt_version_id", &T::recommendedPromptVersionId),
        field("last_evaluation_winner_id", &T::lastEvaluationWinnerId), field("created_at", &T::createdAt),
        field("updated_at", &T::updatedAt), field("version_count", &T::versionCount),
        field("latest_version", &T::latestVersion));
};

template <> struct wire::Schema<PromptCreateRequestDTO> {
    using T = PromptCreateRequestDTO;
    static constexpr auto fields = std::make_tuple(
        field("name", &T::name), field("description", &T::description), field("tags", &T::tags),
        field("is_favorite", &T::isFavorite), field("default_model_id", &T::defaultModelId),
        field("initial_content", &T::initialContent));
};

template <> struct wire::Schema<PromptVersionDTO> {
    using T = PromptVersionDTO;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("prompt_id", &T::promptId), field("version", &T::version),
        field("content", &T::content), field("author", &T::author), field("created_at", &T::createdAt));
};

template <> struct wire::Schema<PromptRunRequestDTO> {
    using T = PromptRunRequestDTO;
    static constexpr auto fields = std::make_tuple(
        field("prompt_id", &T::promptId), field("version", &T::version), field("variables", &T::variables),
        field("agent_id", &T::agentId), field("model_id", &T::modelId));
};

template <> struct wire::Schema<PromptRunResponseDTO> {
    using T = PromptRunResponseDTO;
    static constexpr auto fields = std::make_tuple(
        field("expanded_preview", &T::expandedPreview), field("response_text", &T::responseText),
        field("latency_ms", &T::latencyMs), field("input_tokens", &T::inputTokens),
        field("output_tokens", &T::outputTokens), field("total_tokens", &T::totalTokens),
        field("tool_calls", &T::toolCalls), field("memory_hits", &T::memoryHits),
        field("knowledge_hits", &T::knowledgeHits), field("model_id", &T::modelId),
        field("provider_id", &T::providerId), field("provider_kind", &T::providerKind),
        field("runtime_kind", &T::runtimeKind), field("temperature", &T::temperature),
        field("context_window", &T::contextWindow), field("cost", &T::cost), field("agent_id", &T::agentId),
        field("session_id", &T::sessionId), field("trace_id", &T::traceId));
};

template <> struct wire::Schema<PromptValidationResponseDTO> {
    using T = PromptValidationResponseDTO;
    static constexpr auto fields = std::make_tuple(
        field("ok", &T::ok), field("variables", &T::variables), field("includes", &T::includes),
        field("warnings", &T::warnings), field("errors", &T::errors));
};

template <> struct wire::Schema<DiffLineDTO> {
    static constexpr auto fields =
        std::make_tuple(field("type", &DiffLineDTO::type), field("text", &DiffLineDTO::text));
};

WIRE_SCHEMA_CODEC(PromptDTO)
WIRE_SCHEMA_CODEC(PromptCreateRequestDTO)
WIRE_SCHEMA_CODEC(PromptVersionDTO)
WIRE_SCHEMA_CODEC(PromptRunRequestDTO)
WIRE_SCHEMA_CODEC(PromptRunResponseDTO)
WIRE_SCHEMA_CODEC(PromptValidationResponseDTO)
WIRE_SCHEMA_CODEC(DiffLineDTO)

std::size_t std::hash<DiffLineDTO>::operator()(const DiffLineDTO& line) const noexcept {
    std::size_t seed = std::hash<std::string>{}(line.type);
    wire::hashCombine(seed, std::hash<std::string>{}(line.text));
    return seed;
}
