#pragma once

// The settings section's server editor without widgets: the record being
// edited, the arguments as typed, and which fields the chosen transport shows.
// Every field the editor does not show (env, tools, dates, approval) passes
// through to Save untouched.

#include "gateway/WorkspaceDocuments.h"

#include <optional>
#include <string>
#include <vector>

class MCPServerEditModel {
public:
    enum class Fields { commandAndArgs, url, none };

    struct TransportChoice {
        const char* label;
        const char* value;
    };
    // The picker's choices, in order.
    static const std::vector<TransportChoice>& transportChoices();

    // A record the editor starts from when adding: empty id and dates,
    // "stdio", present but empty command and URL, approved.
    static MCPServerConfig newServer();
    // Split at U+0020 only, empty pieces dropped; tabs stay inside a piece.
    static std::vector<std::string> splitArgs(const std::string& text);

    explicit MCPServerEditModel(const std::optional<MCPServerConfig>& server);

    const MCPServerConfig& config() const { return m_config; }
    const std::string& argsString() const { return m_argsString; }
    // Fixed when the editor opens: the id cannot be edited.
    const std::string& title() const { return m_title; }
    Fields fields() const;
    bool canSave() const { return !m_config.name.empty(); }

    void setName(const std::string& name) { m_config.name = name; }
    // Command, arguments and URL stay as they are whichever transport is chosen.
    void setTransport(const std::string& transport) { m_config.transport = transport; }
    void setCommand(const std::string& command) { m_config.command = command; }
    // Rebuilds the arguments; until the first edit they stay as they came.
    void setArgsString(const std::string& text);
    void setUrl(const std::string& url) { m_config.url = url; }

private:
    MCPServerConfig m_config;
    std::string m_argsString;
    std::string m_title;
};
