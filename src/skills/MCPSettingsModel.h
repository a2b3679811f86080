#pragma once

// The settings section of MCP servers without widgets: the list of the last
// successful fetch, each server's last test answer, the editor sheet and the
// error alert. Every change is sent to the gateway at once and a successful
// one fetches the whole list again. The section does not follow the event
// bus. Every change of state ends in changed(); the view draws from getters.

#include "gateway/WorkspaceDocuments.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class RuntimeController;

class MCPSettingsModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* unknownError = "Unknown error occurred.";

    explicit MCPSettingsModel(RuntimeController& controller, QObject* parent = nullptr);

    const std::vector<MCPServerConfig>& servers() const { return m_servers; }
    bool isLoading() const { return m_isLoading; }
    const std::map<std::string, MCPTestResult>& testResults() const { return m_testResults; }
    std::optional<MCPTestResult> testResult(const std::string& serverId) const;

    bool showErrorAlert() const { return m_showErrorAlert; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    std::string alertMessage() const { return m_errorMessage.value_or(unknownError); }
    // Counts the failures raised, so the view shows each one once.
    std::uint64_t alertSerial() const { return m_alertSerial; }
    // "OK" closes the alert; the message stays.
    void dismissErrorAlert();

    bool showEditSheet() const { return m_showEditSheet; }
    const std::optional<MCPServerConfig>& editingServer() const { return m_editingServer; }
    // Counts the sheet's openings: a save closes only the sheet it came from.
    std::uint64_t sheetGeneration() const { return m_sheetGeneration; }
    bool isSaving() const { return m_isSaving; }
    void beginAdd();
    void beginEdit(const MCPServerConfig& server);
    void cancelEdit();

    // Read at each call, so a role change shows on the next draw.
    bool isMaster() const;
    // Approve or revoke is offered only for "stdio" on a Master.
    bool showsApprovalButton(const MCPServerConfig& server) const;

    // The section came on screen.
    void appeared();

    QCoro::Task<void> loadServers();
    // An empty id creates, any other updates. The sheet stays open until the
    // gateway answers: success closes it and reloads, a refusal alerts over
    // it with the input kept. A press while a save runs does nothing.
    QCoro::Task<void> saveServer(MCPServerConfig config);
    QCoro::Task<void> deleteServer(MCPServerConfig server);
    QCoro::Task<void> approveServer(MCPServerConfig server);
    QCoro::Task<void> revokeServer(MCPServerConfig server);
    QCoro::Task<void> testServer(MCPServerConfig server);

    // The row's second line: "command args" for "stdio", else the URL.
    static std::string detailLine(const MCPServerConfig& server);
    static std::string transportBadgeText(const std::string& transport);

signals:
    void changed();

private:
    enum class Action { remove, approve, revoke };
    QCoro::Task<void> runAction(Action action, std::string id);
    void fail(const std::string& text);

    RuntimeController& m_controller;
    std::vector<MCPServerConfig> m_servers;
    bool m_isLoading = false;
    std::map<std::string, MCPTestResult> m_testResults;
    std::optional<std::string> m_errorMessage;
    bool m_showErrorAlert = false;
    std::uint64_t m_alertSerial = 0;
    bool m_showEditSheet = false;
    std::optional<MCPServerConfig> m_editingServer;
    std::uint64_t m_sheetGeneration = 0;
    bool m_isSaving = false;
};
