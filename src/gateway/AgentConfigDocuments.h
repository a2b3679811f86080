/*
 * Declares plain value structs with public members and, at the end, the codecs that carry them to
 * and from JSON. The enumerations rest on one table each, which serves both directions: wire::text
 * for writing and wire::enumFrom for reading. Optional members keep "not given" apart from an
 * empty, zero or false value. Four of the structs pair a defaulted == with a std::hash
 * specialisation, so they can be keys in unordered containers; the two have to be kept in
 * agreement.
 */
#pragma once

// Agent-side configuration and telemetry documents: token usage per model, a
// machine telemetry sample, a skill catalogue entry, the skill switch map and
// a client's tool-server configuration keyed by server name. They are apart
// from the gateway's own skill and tool-server documents (other keys).
//
// Their two enumerations read leniently: a text outside the table reads as
// `unknown` (and is written back as "unknown") instead of failing.

#include "gateway/WireJson.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class ThermalState { nominal, fair, serious, critical, unknown };

template <> struct wire::EnumTexts<ThermalState> {
    using T = ThermalState;
    // The unknown row is needed for writing, since that value also has to have a text. A new
    // enumerator needs a row here.
    static constexpr std::pair<T, const char*> table[] = {{T::nominal, "nominal"},
                                                          {T::fair, "fair"},
                                                          {T::serious, "serious"},
                                                          {T::critical, "critical"},
                                                          {T::unknown, "unknown"}};
};

// A new category takes three edits: the enumerator, its row in the table below, and its place in
// allSkillCategories together with the array size.
enum class SkillCategory { system, codeExec, fileIO, webSearch, custom, mcp, unknown };

template <> struct wire::EnumTexts<SkillCategory> {
    using T = SkillCategory;
    static constexpr std::pair<T, const char*> table[] = {
        {T::system, "system"},        {T::codeExec, "code_exec"}, {T::fileIO, "file_io"},
        {T::webSearch, "web_search"}, {T::custom, "custom"},      {T::mcp, "mcp"},
        {T::unknown, "unknown"}};
};

// The size is written by hand. An eighth entry without raising it fails to compile, but raising it
// without adding the entry compiles and leaves a zero element, which is a second system.
inline constexpr std::array<SkillCategory, 7> allSkillCategories = {
    SkillCategory::system, SkillCategory::codeExec, SkillCategory::fileIO, SkillCategory::webSearch,
    SkillCategory::custom, SkillCategory::mcp,      SkillCategory::unknown};

// Gives the JSON spelling, for instance "code_exec" for a category, not a label meant for display.
inline const char* rawText(ThermalState state) {
    return wire::text(state);
}
inline const char* rawText(SkillCategory category) {
    return wire::text(category);
}
// Any text outside the table gives `unknown`.
inline ThermalState thermalStateFromText(std::string_view text) {
    // The lookup yields an optional, and value_or turns a miss into unknown, so callers have no
    // failure to handle.
    return wire::enumFrom<ThermalState>(text).value_or(ThermalState::unknown);
}
inline SkillCategory skillCategoryFromText(std::string_view text) {
    return wire::enumFrom<SkillCategory>(text).value_or(SkillCategory::unknown);
}

struct TokenUsageSummary {
    std::string modelName;
    std::int64_t totalInputTokens = 0;
    std::int64_t totalOutputTokens = 0;
    // Held as a separate value; no code here keeps it equal to the sum of the input and output
    // counts.
    std::int64_t totalTokens = 0;
    double estimatedCostUsd = 0;
    std::int64_t sessionCount = 0;
    // Returns a reference into this object, so it must not outlive the summary. Two summaries of
    // the same model share an id.
    const std::string& id() const { return modelName; }
};

struct SystemTelemetry {
    double cpuUsagePercent = 0;
    double memoryUsedGb = 0;
    double memoryTotalGb = 0;
    // Absent means that no GPU reading was given, which is different from a reading of 0 percent.
    std::optional<double> gpuUsagePercent;
    ThermalState thermalState = ThermalState::unknown;
    std::int64_t uptimeSeconds = 0;
    std::optional<std::string> activeModelName;
    std::optional<bool> ollamaRunning;
};

struct SkillParameter {
    std::string name;
    std::string type;
    std::optional<std::string> description;
    bool isRequired = false;
    // Compares all members in declaration order, so a member added here enters the comparison by
    // itself, but the hash in the source file has to be extended by hand.
    bool operator==(const SkillParameter&) const = default;
};

struct Skill {
    std::string id;
    std::string name;
    std::string description;
    SkillCategory category = SkillCategory::unknown;
    // An absent list and an empty one are unequal under == and are hashed differently too.
    std::optional<std::vector<SkillParameter>> parameters;
    bool isEnabled = false;
    bool operator==(const Skill&) const = default;
};

struct SkillsConfigPayload {
    std::map<std::string, bool> skills; // skill to switched on
};

struct McpOAuthConfig {
    std::optional<std::string> clientId;
    std::optional<std::int64_t> callbackPort;
    std::optional<std::string> authServerMetadataUrl;
    bool operator==(const McpOAuthConfig&) const = default;
};

// All members are optional, so an entry may hold just a command with args, or just a url. The
// struct itself demands neither and does not rule out both.
struct McpServerConfig {
    std::optional<std::string> command;
    std::optional<std::vector<std::string>> args;
    std::optional<TextMap> env;
    std::optional<TextMap> headers;
    // Has three states: absent, false and true. Testing the optional itself only tells whether a
    // value was given; the flag needs a dereference or value_or.
    std::optional<bool> disabled;
    std::optional<std::vector<std::string>> disabledTools;
    std::optional<std::string> authProviderType;
    std::optional<std::string> serverUrl;
    std::optional<std::string> url;
    std::optional<std::string> type;
    std::optional<McpOAuthConfig> oauth;
    bool operator==(const McpServerConfig&) const = default;
};

struct McpConfigRequest {
    std::map<std::string, McpServerConfig> mcpServers; // by server name
};

// These specialisations stand in the header because each source file that hashes one of the types
// must see them before its first use; only the bodies are in the source file.
template <> struct std::hash<SkillParameter> {
    std::size_t operator()(const SkillParameter& value) const noexcept;
};
template <> struct std::hash<Skill> { std::size_t operator()(const Skill& value) const noexcept; };
template <> struct std::hash<McpOAuthConfig> {
    std::size_t operator()(const McpOAuthConfig& value) const noexcept;
};
template <> struct std::hash<McpServerConfig> {
    std::size_t operator()(const McpServerConfig& value) const noexcept;
};

// Declared at global scope after the complete types. The matching WIRE_SCHEMA_CODEC lines are in
// the source file.
WIRE_DECLARE_CODEC(TokenUsageSummary);
WIRE_DECLARE_CODEC(SystemTelemetry);
WIRE_DECLARE_CODEC(SkillParameter);
WIRE_DECLARE_CODEC(Skill);
WIRE_DECLARE_CODEC(SkillsConfigPayload);
WIRE_DECLARE_CODEC(McpOAuthConfig);
WIRE_DECLARE_CODEC(McpServerConfig);
WIRE_DECLARE_CODEC(McpConfigRequest);
