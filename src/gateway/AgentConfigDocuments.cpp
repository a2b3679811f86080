/*
 * Binds the agent configuration and telemetry structs to their JSON keys and defines the hashes of
 * four of them. Each struct gets a Schema, a constexpr tuple pairing a key with a member pointer,
 * and is then named once in the WIRE_SCHEMA_CODEC list. The two enumerations take hand-written
 * codecs instead, which go through the text lookups in the header. The hashes fold members one
 * after another with wire::hashCombine and reuse each other for nested values, so a server's hash
 * takes in its OAuth block.
 */
#include "gateway/AgentConfigDocuments.h"

#include "gateway/WireSchema.h"

// The two lenient enumerations: still a JSON text, but any text is accepted.
template <> struct wire::Codec<ThermalState> {
    // The leniency covers the wording only: the value still has to pass sjson::asString first, and
    // then a text missing from the table, say "warm", becomes unknown.
    static ThermalState read(const Json& json, const sjson::Path& path) {
        return thermalStateFromText(sjson::asString(json, path));
    }
    static Json write(ThermalState value, const char*) { return text(value); }
};

template <> struct wire::Codec<SkillCategory> {
    // The lookup goes by the JSON spelling, so "code_exec" gives codeExec, while the enumerator's
    // own name "codeExec" is not in the table and gives unknown.
    static SkillCategory read(const Json& json, const sjson::Path& path) {
        return skillCategoryFromText(sjson::asString(json, path));
    }
    static Json write(SkillCategory value, const char*) { return text(value); }
};

template <> struct wire::Schema<TokenUsageSummary> {
    using T = TokenUsageSummary;
    // id() has no entry because it only returns modelName, which already travels as "model_name".
    // The total is a value of its own here; nothing derives it from the input and output counts.
    static constexpr auto fields = std::make_tuple(
        field("model_name", &T::modelName), field("total_input_tokens", &T::totalInputTokens),
        field("total_output_tokens", &T::totalOutputTokens), field("total_tokens", &T::totalTokens),
        field("estimated_cost_usd", &T::estimatedCostUsd), field("session_count", &T::sessionCount));
};

template <> struct wire::Schema<SystemTelemetry> {
    using T = SystemTelemetry;
    // The thermal_state entry relies on the lenient codec above. That specialisation has to come
    // before anything instantiates the codec for this type, so keep it ahead of the schemas.
    static constexpr auto fields = std::make_tuple(
        field("cpu_usage_percent", &T::cpuUsagePercent), field("memory_used_gb", &T::memoryUsedGb),
        field("memory_total_gb", &T::memoryTotalGb), field("gpu_usage_percent", &T::gpuUsagePercent),
        field("thermal_state", &T::thermalState), field("uptime_seconds", &T::uptimeSeconds),
        field("active_model_name", &T::activeModelName), field("ollama_running", &T::ollamaRunning));
};

template <> struct wire::Schema<SkillParameter> {
    using T = SkillParameter;
    static constexpr auto fields =
        std::make_tuple(field("name", &T::name), field("type", &T::type),
                        field("description", &T::description), field("is_required", &T::isRequired));
};

template <> struct wire::Schema<Skill> {
    using T = Skill;
    // The parameters entry nests: each element is a SkillParameter with its own schema, so a
    // change to that schema also changes the JSON of a skill.
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("name", &T::name), field("description", &T::description),
                        field("category", &T::category), field("parameters", &T::parameters),
                        field("is_enabled", &T::isEnabled));
};

template <> struct wire::Schema<SkillsConfigPayload> {
    static constexpr auto fields = std::make_tuple(field("skills", &SkillsConfigPayload::skills));
};

// The tool-server configuration uses its field names as keys.
template <> struct wire::Schema<McpOAuthConfig> {
    using T = McpOAuthConfig;
    static constexpr auto fields =
        std::make_tuple(field("clientId", &T::clientId), field("callbackPort", &T::callbackPort),
                        field("authServerMetadataUrl", &T::authServerMetadataUrl));
};

template <> struct wire::Schema<McpServerConfig> {
    using T = McpServerConfig;
    // Key and member name agree only because both are written out. Renaming a member leaves the
    // JSON alone, whereas editing a literal changes the format that existing configurations use.
    static constexpr auto fields =
        std::make_tuple(field("command", &T::command), field("args", &T::args), field("env", &T::env),
                        field("headers", &T::headers), field("disabled", &T::disabled),
                        field("disabledTools", &T::disabledTools),
                        field("authProviderType", &T::authProviderType), field("serverUrl", &T::serverUrl),
                        field("url", &T::url), field("type", &T::type), field("oauth", &T::oauth));
};

template <> struct wire::Schema<McpConfigRequest> {
    static constexpr auto fields = std::make_tuple(field("mcpServers", &McpConfigRequest::mcpServers));
};

// This list mirrors the WIRE_DECLARE_CODEC lines of the header. A new document needs its Schema
// above, a line here and a declaration there.
WIRE_SCHEMA_CODEC(TokenUsageSummary)
WIRE_SCHEMA_CODEC(SystemTelemetry)
WIRE_SCHEMA_CODEC(SkillParameter)
WIRE_SCHEMA_CODEC(Skill)
WIRE_SCHEMA_CODEC(SkillsConfigPayload)
WIRE_SCHEMA_CODEC(McpOAuthConfig)
WIRE_SCHEMA_CODEC(McpServerConfig)
WIRE_SCHEMA_CODEC(McpConfigRequest)

namespace {

// Deduces the type for the caller, so it also reaches the std::hash specialisations of this file's
// own structs. A const char* would be hashed as an address, so such text has to be wrapped in a
// string_view first.
template <class T> std::size_t hashOf(const T& value) {
    return std::hash<T>{}(value);
}

// An absent value hashes apart from every present one.
template <class T> std::size_t hashOptional(const std::optional<T>& value) {
    // The xor on the present branch keeps an inner hash of 0 from standing for itself: it becomes
    // 0x5bd1e995, against the fixed 0x27d4eb2f for an absent value.
    return value ? hashOf(*value) ^ 0x5bd1e995u : 0x27d4eb2fu;
}

std::size_t hashTexts(const std::vector<std::string>& texts) {
    // Starting from the count gives lists of different lengths different seeds; an empty list
    // hashes to 0. The texts are then folded in list order, which matches vector equality, where
    // order counts too.
    std::size_t seed = texts.size();
    for (const auto& t : texts) {
        wire::hashCombine(seed, hashOf(t));
    }
    return seed;
}

// std::map iterates in key order, so equal maps hash alike whatever the order they arrived in.
std::size_t hashTextMap(const TextMap& map) {
    std::size_t seed = map.size();
    for (const auto& [k, v] : map) {
        // Key and value are folded as two separate steps, key first, so both take part in the
        // result.
        wire::hashCombine(seed, hashOf(k));
        wire::hashCombine(seed, hashOf(v));
    }
    return seed;
}

// Serves types without a std::hash, such as vectors and text maps, by taking the hash function as
// an argument. The constants are those of hashOptional, so a present but empty list gives 0 ^
// 0x5bd1e995 and stays distinct from an absent one.
template <class T, class H> std::size_t hashOptionalWith(const std::optional<T>& value, H hash) {
    return value ? hash(*value) ^ 0x5bd1e995u : 0x27d4eb2fu;
}

} // namespace

// Folds the same four members that the defaulted == compares. Equal values must hash alike, so a
// member may be left out of the hash but nothing outside the comparison may enter it.
std::size_t std::hash<SkillParameter>::operator()(const SkillParameter& p) const noexcept {
    std::size_t seed = hashOf(p.name);
    wire::hashCombine(seed, hashOf(p.type));
    wire::hashCombine(seed, hashOptional(p.description));
    wire::hashCombine(seed, hashOf(p.isRequired));
    return seed;
}

std::size_t std::hash<Skill>::operator()(const Skill& s) const noexcept {
    std::size_t seed = hashOf(s.id);
    wire::hashCombine(seed, hashOf(s.name));
    wire::hashCombine(seed, hashOf(s.description));
    // rawText returns a const char*, and std::hash on that type would hash the pointer. The
    // string_view makes the characters count.
    wire::hashCombine(seed, hashOf(std::string_view(rawText(s.category))));
    // A vector has no std::hash, so the lambda repeats the scheme of hashTexts for parameters:
    // start from the count, then fold each element's hash in order.
    wire::hashCombine(seed, hashOptionalWith(s.parameters, [](const std::vector<SkillParameter>& params) {
                          std::size_t h = params.size();
                          for (const auto& p : params) {
                              wire::hashCombine(h, std::hash<SkillParameter>{}(p));
                          }
                          return h;
                      }));
    wire::hashCombine(seed, hashOf(s.isEnabled));
    return seed;
}

std::size_t std::hash<McpOAuthConfig>::operator()(const McpOAuthConfig& o) const noexcept {
    std::size_t seed = hashOptional(o.clientId);
    wire::hashCombine(seed, hashOptional(o.callbackPort));
    wire::hashCombine(seed, hashOptional(o.authServerMetadataUrl));
    return seed;
}

// Covers all eleven members that == compares. Because serverUrl and url are folded as separate
// steps, the same address held in one or the other makes two different configurations, as it does
// for ==.
std::size_t std::hash<McpServerConfig>::operator()(const McpServerConfig& c) const noexcept {
    std::size_t seed = hashOptional(c.command);
    wire::hashCombine(seed, hashOptionalWith(c.args, hashTexts));
    wire::hashCombine(seed, hashOptionalWith(c.env, hashTextMap));
    wire::hashCombine(seed, hashOptionalWith(c.headers, hashTextMap));
    wire::hashCombine(seed, hashOptional(c.disabled));
    wire::hashCombine(seed, hashOptionalWith(c.disabledTools, hashTexts));
    wire::hashCombine(seed, hashOptional(c.authProviderType));
    wire::hashCombine(seed, hashOptional(c.serverUrl));
    wire::hashCombine(seed, hashOptional(c.url));
    wire::hashCombine(seed, hashOptional(c.type));
    // Goes through hashOf to the McpOAuthConfig hash above, so a change to a nested OAuth member
    // also changes the server's hash.
    wire::hashCombine(seed, hashOptional(c.oauth));
    return seed;
}
