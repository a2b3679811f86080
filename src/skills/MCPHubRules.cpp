#include "skills/MCPHubRules.h"

#include <QString>

namespace mcp {
namespace {
constexpr quint32 kAntigravityBlue = 0x4285F4;
constexpr quint32 kClaudeOrange = 0xD97757;
constexpr quint32 kSseGreen = 0x10B981;

// White space and line breaks, Unicode included.
std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// Only spaces and tabs: an argument keeps any other character.
std::string trimmedBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}
} // namespace

bool isStdio(const std::string& transport) {
    return transport == kStdio;
}

bool isPendingApproval(const MCPServerConfig& server) {
    return isStdio(server.transport) && !server.isApproved;
}

std::vector<std::string> parseArgs(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(',', start);
        if (end == std::string::npos) {
            end = line.size();
        }
        std::string piece = trimmedBlanks(line.substr(start, end - start));
        if (!piece.empty()) {
            out.push_back(std::move(piece));
        }
        start = end + 1;
    }
    return out;
}

TextMap envMap(const std::vector<EnvPair>& pairs) {
    TextMap out;
    for (const EnvPair& p : pairs) {
        if (!p.key.empty()) {
            out[p.key] = p.value;
        }
    }
    return out;
}

bool approvalOnSave(const MCPServerConfig& saved, const std::optional<MCPServerConfig>& stored, bool isMaster) {
    if (!isStdio(saved.transport)) {
        return stored ? stored->isApproved : true;
    }
    if (isMaster) {
        return stored ? stored->isApproved : true;
    }
    if (!stored) {
        return false;
    }
    const bool runsTheSame = saved.transport == stored->transport &&
                             saved.command.value_or(std::string()) == stored->command.value_or(std::string()) &&
                             saved.args == stored->args && saved.envRefs == stored->envRefs;
    return runsTheSame && stored->isApproved;
}

MCPServerConfig buildServerDocument(const ServerFormFields& fields,
                                    const std::optional<MCPServerConfig>& editing, bool isMaster) {
    MCPServerConfig doc;
    doc.id = editing ? editing->id : std::string();
    doc.name = trimmed(fields.name);
    doc.transport = fields.type;
    if (isStdio(fields.type)) {
        doc.command = fields.command;
        doc.args = parseArgs(fields.args);
    } else {
        doc.url = fields.command;
    }
    doc.envRefs = envMap(fields.envPairs);
    if (editing) {
        doc.allowedTools = editing->allowedTools;
        doc.createdAt = editing->createdAt;
    }
    // The form sends every other transport approved: only stdio servers wait for the Master.
    doc.isApproved = isStdio(doc.transport) ? approvalOnSave(doc, editing, isMaster) : true;
    doc.updatedAt.clear();
    return doc;
}

ServerFormFields prefill(const MCPServerConfig& server) {
    ServerFormFields f;
    f.name = server.name;
    f.type = server.transport;
    if (isStdio(server.transport)) {
        f.command = server.command.value_or(std::string());
        f.args = joined(server.args, ",");
    } else {
        f.command = server.url.value_or(std::string());
    }
    for (const auto& [key, value] : server.envRefs) {
        f.envPairs.push_back({key, value});
    }
    return f;
}

bool canSave(const ServerFormFields& fields) {
    return !trimmed(fields.name).empty() && !trimmed(fields.command).empty();
}

std::vector<TransportOption> transportOptions(RuntimeKind engine) {
    std::vector<TransportOption> out = {
        {"stdio", "stdio (subprocess)", "terminal"},
        {"sse", "SSE (HTTP stream)", "antenna.radiowaves.left.and.right"},
    };
    if (engine == RuntimeKind::claudeAgentSdk) {
        out.push_back({"http", "HTTP (streamable)", "globe"});
    }
    return out;
}

std::string urlFieldTitle() {
    return "URL (e.g. https://mcp.example.com/sse)";
}

Look transportBadge(const std::string& transport) {
    const std::string text = QString::fromStdString(transport).toUpper().toStdString();
    if (transport == "stdio") {
        return {"terminal", kAntigravityBlue, text};
    }
    if (transport == "sse") {
        return {"antenna.radiowaves.left.and.right", kSseGreen, text};
    }
    if (transport == "http") {
        return {"globe", kClaudeOrange, text};
    }
    return {"questionmark", std::nullopt, text};
}

Look connectionLine(const MCPServerConfig& server) {
    if (isStdio(server.transport)) {
        std::vector<std::string> parts{server.command.value_or(std::string())};
        parts.insert(parts.end(), server.args.begin(), server.args.end());
        return {"terminal", std::nullopt, joined(parts, " ")};
    }
    return {"network", std::nullopt, server.url.value_or(std::string())};
}

Look engineHint(RuntimeKind engine) {
    if (engine == RuntimeKind::claudeAgentSdk) {
        return {
            "brain.head.profile.fill", kClaudeOrange,
            "Claude Agent SDK \u2014 stdio, SSE & streamable HTTP. Tool access via mcp__server__* patterns."};
    }
    return {"arrow.trianglehead.counterclockwise.rotate.90", kAntigravityBlue,
            "Antigravity SDK \u2014 stdio & SSE transports. Pass credentials via env vars."};
}

std::string envCountText(std::size_t count) {
    return std::to_string(count) + " env var" + (count == 1 ? "" : "s");
}

std::string toolsCountText(std::size_t count) {
    return std::to_string(count) + " tools";
}

std::vector<RowAction> rowActions(const MCPServerConfig& server, bool isMaster) {
    std::vector<RowAction> out;
    if (isStdio(server.transport) && isMaster) {
        out.push_back(server.isApproved ? RowAction::revoke : RowAction::approve);
    }
    out.insert(out.end(), {RowAction::test, RowAction::edit, RowAction::remove});
    return out;
}

} // namespace mcp
