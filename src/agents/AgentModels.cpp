#include "agents/AgentModels.h"

#include "gateway/WireSchema.h"

template <> struct wire::Schema<AgentDTO> {
    using T = AgentDTO;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("identity_emoji", &T::identityEmoji),
        field("system_identity", &T::systemIdentity), field("engine", &T::engine), field("model_id", &T::modelId),
        field("security_policy", &T::securityPolicy), field("allow_terminal_commands", &T::allowTerminalCommands),
        field("allow_filesystem_access", &T::allowFilesystemAccess),
        field("allow_standard_tools", &T::allowStandardTools), field("allow_mcp", &T::allowMcp),
        field("allow_skills", &T::allowSkills), field("mcp_server_ids", &T::mcpServerIds),
        field("skill_ids", &T::skillIds), field("mcp_allowed_tools", &T::mcpAllowedTools),
        field("skills_paths", &T::skillsPaths), field("knowledge_sources", &T::knowledgeSources),
        field("enable_memory", &T::enableMemory), field("memory_path", &T::memoryPath),
        field("workspace_path", &T::workspacePath), field("attached_tools", &T::attachedTools),
        field("created_at", &T::createdAt), field("updated_at", &T::updatedAt));
};

template <> struct wire::Schema<AgentsResponse> {
    static constexpr auto fields = std::make_tuple(field("agents", &AgentsResponse::agents));
};

WIRE_SCHEMA_CODEC(AgentDTO)
WIRE_SCHEMA_CODEC(AgentsResponse)
