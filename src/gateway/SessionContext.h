#pragma once

// What a gateway session runs with: the body of POST sessions, and the
// "context" a session document may carry back.

#include "gateway/RuntimeKind.h"
#include "gateway/WireJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class PermissionMode { readOnly, plan, acceptEdits, ask, custom };

template <> struct wire::EnumTexts<PermissionMode> {
    static constexpr std::pair<PermissionMode, const char*> table[] = {
        {PermissionMode::readOnly, "read_only"},
        {PermissionMode::plan, "plan"},
        {PermissionMode::acceptEdits, "accept_edits"},
        {PermissionMode::ask, "ask"},
        {PermissionMode::custom, "custom"},
    };
};

// Risk classes of a tool. No document field has this type (an event's "risk"
// is free text); it is the vocabulary screens compare against.
enum class ToolRisk { safeRead, write, shell, network, secret, destructive };

template <> struct wire::EnumTexts<ToolRisk> {
    static constexpr std::pair<ToolRisk, const char*> table[] = {
        {ToolRisk::safeRead, "safe_read"}, {ToolRisk::write, "write"},
        {ToolRisk::shell, "shell"},        {ToolRisk::network, "network"},
        {ToolRisk::secret, "secret"},      {ToolRisk::destructive, "destructive"},
    };
};

inline const char* rawText(PermissionMode mode) {
    return wire::text(mode);
}
inline std::optional<PermissionMode> permissionModeFromText(std::string_view text) {
    return wire::enumFrom<PermissionMode>(text);
}
inline const char* rawText(ToolRisk risk) {
    return wire::text(risk);
}
inline std::optional<ToolRisk> toolRiskFromText(std::string_view text) {
    return wire::enumFrom<ToolRisk>(text);
}

struct PermissionPolicy {
    PermissionMode mode = PermissionMode::ask;
    std::vector<std::string> allowedTools;
    std::vector<std::string> disallowedTools;
    std::vector<std::string> askTools;
    // Commands that always need an approval, whatever the mode; a new
    // session sends these unless the caller replaces them.
    std::vector<std::string> destructivePatterns{"rm -rf", "sudo", "mkfs", "dd if=", "chmod -R 777"};
    bool operator==(const PermissionPolicy&) const = default;
};

struct McpServerSpec {
    std::string name;
    std::string transport; // free text
    std::optional<std::string> command;
    std::vector<std::string> args;
    std::optional<std::string> url;
    TextMap envRefs;
    std::vector<std::string> allowedTools;
    bool operator==(const McpServerSpec&) const = default;
};

struct SkillConfig {
    std::vector<std::string> skillIds;
    std::vector<std::string> skillNames;
    std::vector<std::string> skillPaths;
    std::vector<std::string> slashCommands;
    bool operator==(const SkillConfig&) const = default;
};

struct SessionContext {
    std::string sessionId;
    std::string agentId;
    std::string workspaceId;
    std::string workspacePath;
    RuntimeKind runtimeKind = RuntimeKind::claudeAgentSdk;
    std::string providerId;
    std::string modelId;
    std::string systemPrompt;
    PermissionPolicy permissionPolicy;
    std::vector<McpServerSpec> mcpServers;
    std::vector<std::string> mcpServerIds;
    SkillConfig skillConfig;
    std::vector<std::string> knowledgeSources;
    std::string memoryMode;
    std::string embeddingProvider;
    std::int64_t topK = 0;
    std::optional<std::string> reranker;
    bool operator==(const SessionContext&) const = default;
};

namespace wire {
template <> PermissionPolicy fromJson<PermissionPolicy>(const Json& json, const sjson::Path& path);
template <> Json toJson<PermissionPolicy>(const PermissionPolicy& value);
template <> McpServerSpec fromJson<McpServerSpec>(const Json& json, const sjson::Path& path);
template <> Json toJson<McpServerSpec>(const McpServerSpec& value);
template <> SkillConfig fromJson<SkillConfig>(const Json& json, const sjson::Path& path);
template <> Json toJson<SkillConfig>(const SkillConfig& value);
template <> SessionContext fromJson<SessionContext>(const Json& json, const sjson::Path& path);
template <> Json toJson<SessionContext>(const SessionContext& value);
} // namespace wire
