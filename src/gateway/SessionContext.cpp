#include "gateway/SessionContext.h"

namespace wire {

template <> PermissionPolicy fromJson<PermissionPolicy>(const Json& json, const sjson::Path& path) {
    const sjson::Reader r(json, path);
    PermissionPolicy p;
    p.mode = r.field<PermissionMode>("mode", &readEnum<PermissionMode>);
    p.allowedTools = r.stringList("allowed_tools");
    p.disallowedTools = r.stringList("disallowed_tools");
    p.askTools = r.stringList("ask_tools");
    p.destructivePatterns = r.stringList("destructive_patterns");
    return p;
}

template <> Json toJson<PermissionPolicy>(const PermissionPolicy& p) {
    return Json{{"mode", text(p.mode)},
                {"allowed_tools", p.allowedTools},
                {"disallowed_tools", p.disallowedTools},
                {"ask_tools", p.askTools},
                {"destructive_patterns", p.destructivePatterns}};
}

template <> McpServerSpec fromJson<McpServerSpec>(const Json& json, const sjson::Path& path) {
    const sjson::Reader r(json, path);
    McpServerSpec s;
    s.name = r.string("name");
    s.transport = r.string("transport");
    s.command = r.optString("command");
    s.args = r.stringList("args");
    s.url = r.optString("url");
    s.envRefs = r.field<TextMap>("env_refs", asTextMap);
    s.allowedTools = r.stringList("allowed_tools");
    return s;
}

template <> Json toJson<McpServerSpec>(const McpServerSpec& s) {
    Json j{{"name", s.name}, {"transport", s.transport}, {"args", s.args}};
    sjson::putOptional(j, "command", s.command);
    sjson::putOptional(j, "url", s.url);
    j["env_refs"] = Json(s.envRefs); // {} when empty
    j["allowed_tools"] = s.allowedTools;
    return j;
}

template <> SkillConfig fromJson<SkillConfig>(const Json& json, const sjson::Path& path) {
    const sjson::Reader r(json, path);
    SkillConfig c;
    c.skillIds = r.stringList("skill_ids");
    c.skillNames = r.stringList("skill_names");
    c.skillPaths = r.stringList("skill_paths");
    c.slashCommands = r.stringList("slash_commands");
    return c;
}

template <> Json toJson<SkillConfig>(const SkillConfig& c) {
    return Json{{"skill_ids", c.skillIds},
                {"skill_names", c.skillNames},
                {"skill_paths", c.skillPaths},
                {"slash_commands", c.slashCommands}};
}

template <> SessionContext fromJson<SessionContext>(const Json& json, const sjson::Path& path) {
    const sjson::Reader r(json, path);
    SessionContext c;
    c.sessionId = r.string("session_id");
    c.agentId = r.string("agent_id");
    c.workspaceId = r.string("workspace_id");
    c.workspacePath = r.string("workspace_path");
    c.runtimeKind = r.field<RuntimeKind>("runtime_kind", &readEnum<RuntimeKind>);
    c.providerId = r.string("provider_id");
    c.modelId = r.string("model_id");
    c.systemPrompt = r.string("system_prompt");
    c.permissionPolicy = r.field<PermissionPolicy>("permission_policy", &decodeElement<PermissionPolicy>);
    c.mcpServers = r.list<McpServerSpec>("mcp_servers", &decodeElement<McpServerSpec>);
    c.mcpServerIds = r.stringList("mcp_server_ids");
    c.skillConfig = r.field<SkillConfig>("skill_config", &decodeElement<SkillConfig>);
    c.knowledgeSources = r.stringList("knowledge_sources");
    c.memoryMode = r.string("memory_mode");
    c.embeddingProvider = r.string("embedding_provider");
    c.topK = r.integer("top_k");
    c.reranker = r.optString("reranker");
    return c;
}

template <> Json toJson<SessionContext>(const SessionContext& c) {
    Json j{{"session_id", c.sessionId},
           {"agent_id", c.agentId},
           {"workspace_id", c.workspaceId},
           {"workspace_path", c.workspacePath},
           {"runtime_kind", text(c.runtimeKind)},
           {"provider_id", c.providerId},
           {"model_id", c.modelId},
           {"system_prompt", c.systemPrompt},
           {"permission_policy", toJson(c.permissionPolicy)},
           {"mcp_servers", listToJson(c.mcpServers)},
           {"mcp_server_ids", c.mcpServerIds},
           {"skill_config", toJson(c.skillConfig)},
           {"knowledge_sources", c.knowledgeSources},
           {"memory_mode", c.memoryMode},
           {"embedding_provider", c.embeddingProvider},
           {"top_k", c.topK}};
    sjson::putOptional(j, "reranker", c.reranker);
    return j;
}

} // namespace wire
