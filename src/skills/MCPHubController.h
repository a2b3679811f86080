#pragma once

// The MCP hub page's state and its gateway work, without widgets: the server
// list of the last load, each server's last test result, the add/edit sheet
// with its form fields, the engine picker and the failure shown in the alert.
// Every change ends in changed(); the page draws from the getters.

#include "core/EventBus.h"
#include "gateway/RuntimeKind.h"
#include "gateway/WorkspaceDocuments.h"
#include "skills/MCPHubRules.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class RuntimeController;

class MCPHubController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* logCategory = "MCPHub";
    static constexpr const char* resourceType = "mcp_server";
    static constexpr const char* unknownError = "Unknown error occurred.";

    MCPHubController(RuntimeController& controller, EventBus& bus, QObject* parent = nullptr);

    const std::vector<MCPServerConfig>& servers() const { return m_servers; }
    const std::map<std::string, MCPTestResult>& testResults() const { return m_testResults; }
    std::optional<MCPTestResult> testResult(const std::string& serverId) const;
    bool isLoading() const { return m_isLoading; }
    const std::optional<std::string>& error() const { return m_error; }
    const std::optional<std::string>& actionError() const { return m_actionError; }
    bool showActionErrorAlert() const { return m_showActionErrorAlert; }
    // The alert's message: the action's failure, or the stand-in text.
    std::string alertMessage() const { return m_actionError.value_or(unknownError); }
    // Counts the failures raised, so the page shows each one once.
    std::uint64_t alertSerial() const { return m_alertSerial; }
    void dismissActionErrorAlert();

    RuntimeKind selectedEngine() const { return m_selectedEngine; }
    // A different engine changes the hint and the form's transports, and reloads.
    void setSelectedEngine(RuntimeKind engine);
    // Read at each call, so a role change shows on the next draw.
    bool isMaster() const;
    std::vector<mcp::RowAction> rowActions(const MCPServerConfig& server) const;

    // The add/edit sheet.
    bool showAddServer() const { return m_showAddServer; }
    const std::optional<MCPServerConfig>& editingServer() const { return m_editingServer; }
    const mcp::ServerFormFields& form() const { return m_form; }
    // The fields as typed; no redraw, the form shows them already.
    mcp::ServerFormFields& formFields() { return m_form; }
    void addEnvPair();
    bool isSaving() const { return m_isSaving; }
    // The name and the command or URL are given, and no save is running.
    bool canSave() const { return mcp::canSave(m_form) && !m_isSaving; }
    // Counts the sheet's presentations: a save closes only the one it came from.
    std::uint64_t sheetGeneration() const { return m_sheetGeneration; }

    void beginAddServer();
    void beginEditServer(const MCPServerConfig& server);
    // Cancel, a successful save and every other way the sheet closes.
    void dismissSheet();
    void resetForm();

    // The page came into view: a load tied to this appearance, and the
    // resource events followed until the page goes away.
    void pageShown();
    void pageHidden();

    QCoro::Task<void> loadServers();
    // Builds the document from the form and saves it; a press while a save
    // runs does nothing.
    QCoro::Task<void> save();
    QCoro::Task<void> saveServer(MCPServerConfig config);
    QCoro::Task<void> deleteServer(MCPServerConfig server);
    QCoro::Task<void> approveServer(MCPServerConfig server);
    QCoro::Task<void> revokeServer(MCPServerConfig server);
    QCoro::Task<void> testServer(MCPServerConfig server);

    // The resource event the page follows: exactly "mcp_server".
    static bool reloadsOn(const AppRuntimeEvent& event);

signals:
    void changed();

private:
    QCoro::Task<void> load(bool appearance);
    enum class Action { remove, approve, revoke };
    QCoro::Task<void> runAction(Action action, std::string id);
    void failAction(const std::string& text);
    void onEvent(const AppRuntimeEvent& event);

    RuntimeController& m_controller;
    EventBus& m_bus;
    EventBus::Subscription m_subscription;
    std::vector<MCPServerConfig> m_servers;
    std::map<std::string, MCPTestResult> m_testResults;
    bool m_isLoading = false;
    std::optional<std::string> m_error;
    std::optional<std::string> m_actionError;
    bool m_showActionErrorAlert = false;
    std::uint64_t m_alertSerial = 0;
    bool m_showAddServer = false;
    std::optional<MCPServerConfig> m_editingServer;
    RuntimeKind m_selectedEngine = RuntimeKind::antigravitySdk;
    mcp::ServerFormFields m_form;
    bool m_isSaving = false;
    std::uint64_t m_sheetGeneration = 0;
    // Bumped when the page goes away; an appearance load of an older value
    // drops its answer.
    std::uint64_t m_appearance = 0;
    // Bumped by every load: loads overlap (a save's reload and the resource
    // event that follows it), and only the latest one's answer is shown.
    std::uint64_t m_loadSerial = 0;
};
