#pragma once

// The gateway's short view of a registered workspace, its tool-server (MCP)
// records and the result of testing one.

#include "gateway/WireJson.h"

#include <optional>
#include <string>
#include <vector>

struct GatewayWorkspace {
    std::string id;
    std::string name;
    std::string rootPath;
    std::string permissionMode; // a permission-mode wire text, kept as plain text
    bool operator==(const GatewayWorkspace&) const = default;
};

struct MCPServerConfig {
    std::string id;
    std::string name;
    std::string transport; // "stdio", "sse", "http", or whatever the gateway sends
    std::optional<std::string> command;
    std::vector<std::string> args;
    std::optional<std::string> url;
    TextMap envRefs;
    std::vector<std::string> allowedTools;
    bool isApproved = false;
    std::string createdAt;
    std::string updatedAt;
    bool operator==(const MCPServerConfig&) const = default;
};

struct MCPTestResult {
    bool ok = false;
    std::string status;
    std::optional<std::string> error;
    bool operator==(const MCPTestResult&) const = default;
};

WIRE_DECLARE_CODEC(GatewayWorkspace);
WIRE_DECLARE_CODEC(MCPServerConfig);
WIRE_DECLARE_CODEC(MCPTestResult);

namespace wire {
// The reply of GET workspaces in either of the gateway's shapes: a bare array,
// or {"workspaces": [...]}.
std::vector<GatewayWorkspace> workspacesReplyFromJson(const Json& json, const sjson::Path& path = "$");
} // namespace wire
