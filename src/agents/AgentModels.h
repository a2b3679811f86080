#pragma once

// The gateway's agent definition documents.

#include "gateway/WireJson.h"

#include <optional>
#include <string>
#include <vector>

struct AgentDTO {
    std::string id;
    std::string name;
    std::optional<std::string> identityEmoji;
    std::string systemIdentity;
    std::string engine;
    std::string modelId;
    std::string securityPolicy;
    bool allowTerminalCommands = false;
    bool allowFilesystemAccess = false;
    bool allowStandardTools = false;
    bool allowMcp = false;
    bool allowSkills = false;
    std::vector<std::string> mcpServerIds;
    std::vector<std::string> skillIds;
    std::optional<std::vector<std::string>> mcpAllowedTools;
    std::optional<std::vector<std::string>> skillsPaths;
    std::vector<std::string> knowledgeSources;
    bool enableMemory = false;
    std::optional<std::string> memoryPath;
    std::optional<std::string> workspacePath;
    std::vector<std::string> attachedTools;
    std::string createdAt; // as received
    std::string updatedAt; // as received

    bool operator==(const AgentDTO&) const = default;
};

struct AgentsResponse {
    std::vector<AgentDTO> agents;
    bool operator==(const AgentsResponse&) const = default;
};

WIRE_DECLARE_CODEC(AgentDTO);
WIRE_DECLARE_CODEC(AgentsResponse);
