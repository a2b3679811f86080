#include "gateway/WorkspaceDocuments.h"

#include "gateway/WireSchema.h"

template <> struct wire::Schema<GatewayWorkspace> {
    using T = GatewayWorkspace;
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("name", &T::name), field("root_path", &T::rootPath),
                        field("permission_mode", &T::permissionMode));
};

template <> struct wire::Schema<MCPServerConfig> {
    using T = MCPServerConfig;
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("name", &T::name), field("transport", &T::transport),
                        field("command", &T::command), field("args", &T::args), field("url", &T::url),
                        field("env_refs", &T::envRefs), field("allowed_tools", &T::allowedTools),
                        field("is_approved", &T::isApproved), field("created_at", &T::createdAt),
                        field("updated_at", &T::updatedAt));
};

template <> struct wire::Schema<MCPTestResult> {
    using T = MCPTestResult;
    static constexpr auto fields =
        std::make_tuple(field("ok", &T::ok), field("status", &T::status), field("error", &T::error));
};

WIRE_SCHEMA_CODEC(GatewayWorkspace)
WIRE_SCHEMA_CODEC(MCPServerConfig)
WIRE_SCHEMA_CODEC(MCPTestResult)

namespace wire {

std::vector<GatewayWorkspace> workspacesReplyFromJson(const Json& json, const sjson::Path& path) {
    if (json.is_array()) {
        return listFromJson<GatewayWorkspace>(json, path);
    }
    const sjson::Reader r(json, path);
    return r.list<GatewayWorkspace>("workspaces", &decodeElement<GatewayWorkspace>);
}

} // namespace wire
