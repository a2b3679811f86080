#include "skills/MCPServerEditModel.h"

#include "skills/MCPHubRules.h"

const std::vector<MCPServerEditModel::TransportChoice>& MCPServerEditModel::transportChoices() {
    static const std::vector<TransportChoice> choices = {
        {"STDIO", "stdio"}, {"SSE", "sse"}, {"HTTP", "http"}};
    return choices;
}

MCPServerConfig MCPServerEditModel::newServer() {
    MCPServerConfig config;
    config.transport = mcp::kStdio;
    config.command = std::string();
    config.url = std::string();
    config.isApproved = true;
    return config;
}

std::vector<std::string> MCPServerEditModel::splitArgs(const std::string& text) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        const auto end = text.find(' ', start);
        const auto stop = end == std::string::npos ? text.size() : end;
        if (stop > start) {
            pieces.push_back(text.substr(start, stop - start));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return pieces;
}

MCPServerEditModel::MCPServerEditModel(const std::optional<MCPServerConfig>& server)
    : m_config(server.value_or(newServer())) {
    for (size_t i = 0; i < m_config.args.size(); ++i) {
        m_argsString += (i ? " " : "") + m_config.args[i];
    }
    m_title = m_config.id.empty() ? "Add MCP Server" : "Edit MCP Server";
}

MCPServerEditModel::Fields MCPServerEditModel::fields() const {
    if (mcp::isStdio(m_config.transport)) {
        return Fields::commandAndArgs;
    }
    if (m_config.transport == "sse" || m_config.transport == "http") {
        return Fields::url;
    }
    return Fields::none;
}

void MCPServerEditModel::setArgsString(const std::string& text) {
    m_argsString = text;
    m_config.args = splitArgs(text);
}
