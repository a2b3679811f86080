#pragma once

// Skills (a folder holding a "SKILL.md" for one agent runtime) and the slash
// commands offered for a workspace and runtime.

#include "gateway/RuntimeKind.h"
#include "gateway/WireJson.h"

#include <optional>
#include <string>

enum class SkillStatus { valid, missingSkillMd, invalidFrontmatter, disabled };

template <> struct wire::EnumTexts<SkillStatus> {
    static constexpr std::pair<SkillStatus, const char*> table[] = {
        {SkillStatus::valid, "valid"},
        {SkillStatus::missingSkillMd, "missing_skill_md"},
        {SkillStatus::invalidFrontmatter, "invalid_frontmatter"},
        {SkillStatus::disabled, "disabled"},
    };
};

inline const char* rawText(SkillStatus status) {
    return wire::text(status);
}
inline std::optional<SkillStatus> skillStatusFromText(std::string_view text) {
    return wire::enumFrom<SkillStatus>(text);
}

struct SkillDefinition {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::string path;
    SkillStatus status = SkillStatus::valid;
    std::optional<std::string> category;
    RuntimeKind runtimeKind = RuntimeKind::claudeAgentSdk;
    std::optional<std::string> slashCommand;
    bool isEnabled = false;
    bool operator==(const SkillDefinition&) const = default;
};

struct SkillToggleRequest {
    bool isEnabled = false;
    bool operator==(const SkillToggleRequest&) const = default;
};

struct SkillCreateRequest {
    std::string workspacePath;
    RuntimeKind runtimeKind = RuntimeKind::claudeAgentSdk;
    std::string name;
    std::optional<std::string> description;
    std::string body;
    std::optional<std::string> slashCommand;
    bool operator==(const SkillCreateRequest&) const = default;
};

// Only the fields that are set are sent.
struct SkillUpdateRequest {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> body;
    std::optional<std::string> slashCommand;
    std::optional<bool> isEnabled;
    bool operator==(const SkillUpdateRequest&) const = default;
};

struct SkillImportRequest {
    std::string workspacePath;
    RuntimeKind runtimeKind = RuntimeKind::claudeAgentSdk;
    std::string sourcePath;
    std::optional<std::string> name;
    bool operator==(const SkillImportRequest&) const = default;
};

struct SkillExportResponse {
    SkillDefinition skill;
    std::string content;
    bool operator==(const SkillExportResponse&) const = default;
};

struct SlashCommand {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    bool generated = false;
    std::string slashCommand;
    RuntimeKind runtimeKind = RuntimeKind::claudeAgentSdk;
    bool operator==(const SlashCommand&) const = default;
};

WIRE_DECLARE_CODEC(SkillDefinition);
WIRE_DECLARE_CODEC(SkillToggleRequest);
WIRE_DECLARE_CODEC(SkillCreateRequest);
WIRE_DECLARE_CODEC(SkillUpdateRequest);
WIRE_DECLARE_CODEC(SkillImportRequest);
WIRE_DECLARE_CODEC(SkillExportResponse);
WIRE_DECLARE_CODEC(SlashCommand);
