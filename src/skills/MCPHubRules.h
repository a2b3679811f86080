#pragma once

// The MCP hub's pure rules: how the server form becomes one MCPServerConfig
// and back, which transports the form offers, and the texts and symbols of a
// server row. No widgets and no network; the settings section reuses the
// "stdio" test and the pending rule.

#include "gateway/RuntimeKind.h"
#include "gateway/WorkspaceDocuments.h"

#include <QtGlobal>

#include <optional>
#include <string>
#include <vector>

namespace mcp {

inline constexpr const char* kStdio = "stdio";

// The only transport the screens compare against: exact and case-sensitive,
// so "STDIO" counts as a URL-based transport.
bool isStdio(const std::string& transport);
// An unapproved "stdio" server waits for approval; other transports never do.
bool isPendingApproval(const MCPServerConfig& server);

struct EnvPair {
    std::string key;
    std::string value;
    bool operator==(const EnvPair&) const = default;
};

// The server form's fields, as the page holds them.
struct ServerFormFields {
    std::string name;
    std::string type = kStdio;
    std::string command; // the URL for every transport other than "stdio"
    std::string args;    // comma-separated
    std::vector<EnvPair> envPairs;
    bool operator==(const ServerFormFields&) const = default;
};

// Split at ",", each piece trimmed of spaces and tabs, empty pieces dropped.
std::vector<std::string> parseArgs(const std::string& line);
// Rows in order; an empty key is skipped, a later key replaces an earlier one.
// Keys and values are kept as typed.
TextMap envMap(const std::vector<EnvPair>& pairs);
// What a save sends as "is_approved". Approval says what a stdio server may
// run on the gateway's host, and only the Master's approve action gives it:
// a Client's save of a stdio server that is new, or whose transport, command,
// arguments or environment differ from `stored`, goes out unapproved; any
// other edit keeps the stored value. On the Master a new server is approved
// by whoever enters it there. Other transports need no approval: a new one
// goes out approved, an edited one keeps the stored value.
bool approvalOnSave(const MCPServerConfig& saved, const std::optional<MCPServerConfig>& stored, bool isMaster);

// The document Save hands to the page: id, allowed tools and creation time of
// the edited server (empty when adding), a stdio server's approval by
// approvalOnSave and every other transport's approved, no update time.
MCPServerConfig buildServerDocument(const ServerFormFields& fields,
                                    const std::optional<MCPServerConfig>& editing, bool isMaster);
// The form filled from an existing server.
ServerFormFields prefill(const MCPServerConfig& server);
// Save needs a name and a command (or URL) that are not only white space.
bool canSave(const ServerFormFields& fields);

struct TransportOption {
    std::string value;
    std::string label;
    std::string symbol;
};
// The picker's transports; "http" only under the Claude engine.
std::vector<TransportOption> transportOptions(RuntimeKind engine);
// The single field's title for URL-based transports.
std::string urlFieldTitle();

// A colour as 0xRRGGBB; none stands for the system grey.
struct Look {
    std::string symbol;
    std::optional<quint32> color;
    std::string text;
};
Look transportBadge(const std::string& transport);
// "terminal" and the command with its arguments for "stdio", else "network"
// and the URL.
Look connectionLine(const MCPServerConfig& server);
// The symbol, its fixed colour and the hint text of the engine line.
Look engineHint(RuntimeKind engine);
std::string envCountText(std::size_t count);
std::string toolsCountText(std::size_t count);

enum class RowAction { approve, revoke, test, edit, remove };
// A row's actions in menu order: Approve or Revoke only for "stdio" on a
// Master, then Test, Edit and Delete.
std::vector<RowAction> rowActions(const MCPServerConfig& server, bool isMaster);

} // namespace mcp
