#pragma once

// The fields of an agent record that the agent editors (the wizard and the
// single-page form) write, read and written back as one value, so a refused
// save can put the previous ones back.

#include "store/PallexAgent.h"

#include <optional>
#include <string>
#include <vector>

struct AgentRecordValues {
    std::string name;
    std::optional<std::string> identityEmoji;
    std::string systemIdentity;
    std::string engineRawValue;
    std::string modelRawValue;
    bool enableMemory = false;
    std::optional<std::string> memoryPath;
    bool allowSkills = false;
    bool allowMCP = false;
    std::vector<std::string> attachedTools;
    std::optional<std::vector<std::string>> mcpAllowedTools;
    std::vector<std::string> knowledgeSources;
    std::vector<std::string> skillIDs;
    std::vector<std::string> mcpServerIds;
    std::optional<std::string> workspacePath;
    std::string securityPolicyRawValue;
    bool allowTerminalCommands = false;
    bool allowFilesystemAccess = false;
    bool allowStandardTools = false;

    static AgentRecordValues read(const PallexAgent& a) {
        return {a.name(),
                a.identityEmoji(),
                a.systemIdentity(),
                a.engineRawValue(),
                a.modelRawValue(),
                a.enableMemory(),
                a.memoryPath(),
                a.allowSkills(),
                a.allowMCP(),
                a.attachedTools(),
                a.mcpAllowedTools(),
                a.knowledgeSources(),
                a.skillIDs(),
                a.mcpServerIds(),
                a.workspacePath(),
                a.securityPolicyRawValue(),
                a.allowTerminalCommands(),
                a.allowFilesystemAccess(),
                a.allowStandardTools()};
    }

    void write(PallexAgent& a) const {
        a.setName(name);
        a.setIdentityEmoji(identityEmoji);
        a.setSystemIdentity(systemIdentity);
        a.setEngineRawValue(engineRawValue);
        a.setModelRawValue(modelRawValue);
        a.setEnableMemory(enableMemory);
        a.setMemoryPath(memoryPath);
        a.setAllowSkills(allowSkills);
        a.setAllowMCP(allowMCP);
        a.setAttachedTools(attachedTools);
        a.setMcpAllowedTools(mcpAllowedTools);
        a.setKnowledgeSources(knowledgeSources);
        a.setSkillIDs(skillIDs);
        a.setMcpServerIds(mcpServerIds);
        a.setWorkspacePath(workspacePath);
        a.setSecurityPolicyRawValue(securityPolicyRawValue);
        a.setAllowTerminalCommands(allowTerminalCommands);
        a.setAllowFilesystemAccess(allowFilesystemAccess);
        a.setAllowStandardTools(allowStandardTools);
    }
};
