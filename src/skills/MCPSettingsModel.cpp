#include "skills/MCPSettingsModel.h"

#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "core/Preferences.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"
#include "skills/MCPHubRules.h"

#include <QPointer>

#include <QString>

#include <algorithm>

MCPSettingsModel::MCPSettingsModel(RuntimeController& controller, QObject* parent)
    : QObject(parent), m_controller(controller) {}

std::optional<MCPTestResult> MCPSettingsModel::testResult(const std::string& serverId) const {
    if (const auto it = m_testResults.find(serverId); it != m_testResults.end()) {
        return it->second;
    }
    return std::nullopt;
}

void MCPSettingsModel::dismissErrorAlert() {
    if (m_showErrorAlert) {
        m_showErrorAlert = false;
        emit changed();
    }
}

void MCPSettingsModel::beginAdd() {
    m_editingServer.reset();
    ++m_sheetGeneration;
    m_showEditSheet = true;
    emit changed();
}

void MCPSettingsModel::beginEdit(const MCPServerConfig& server) {
    m_editingServer = server;
    ++m_sheetGeneration;
    m_showEditSheet = true;
    emit changed();
}

void MCPSettingsModel::cancelEdit() {
    if (m_showEditSheet) {
        m_showEditSheet = false;
        emit changed();
    }
}

bool MCPSettingsModel::isMaster() const {
    return m_controller.preferences().isMaster();
}

bool MCPSettingsModel::showsApprovalButton(const MCPServerConfig& server) const {
    return mcp::isStdio(server.transport) && isMaster();
}

void MCPSettingsModel::appeared() {
    startDetached(loadServers());
}

QCoro::Task<void> MCPSettingsModel::loadServers() {
    const QPointer<MCPSettingsModel> self(this);
    m_isLoading = true;
    emit changed();
    std::optional<std::vector<MCPServerConfig>> answer;
    std::string failure;
    try {
        // The page's own: a page left before the answer ends it.
        auto listing = [this] {
            const GatewayRequestOwner owned(this);
            return m_controller.listMCPServers();
        }();
        answer = co_await std::move(listing);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    // One flag for overlapping loads: the first to finish clears it, the
    // last to finish leaves its list.
    m_isLoading = false;
    if (answer) {
        m_servers = std::move(*answer);
        emit changed();
    } else {
        fail("Failed to fetch servers: " + failure);
    }
}

QCoro::Task<void> MCPSettingsModel::saveServer(MCPServerConfig config) {
    // One save at a time: a second press must not send a second create.
    if (m_isSaving) {
        co_return;
    }
    // The editor passes approval through; what goes out follows the record
    // as the gateway last listed it (or as the sheet opened with it). A record
    // known from neither counts as new, so a Client cannot approve it by
    // passing its own flag.
    std::optional<MCPServerConfig> stored;
    if (!config.id.empty()) {
        const auto listed = std::find_if(m_servers.begin(), m_servers.end(),
                                         [&](const MCPServerConfig& s) { return s.id == config.id; });
        if (listed != m_servers.end()) {
            stored = *listed;
        } else if (m_editingServer && m_editingServer->id == config.id) {
            stored = m_editingServer;
        }
    }
    config.isApproved = mcp::approvalOnSave(config, stored, isMaster());
    const QPointer<MCPSettingsModel> self(this);
    const std::uint64_t sheet = m_sheetGeneration;
    m_isSaving = true;
    emit changed();
    std::optional<std::string> failure;
    try {
        if (config.id.empty()) {
            co_await m_controller.createMCPServer(config);
        } else {
            co_await m_controller.updateMCPServer(config);
        }
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    m_isSaving = false;
    if (failure) {
        fail("Failed to save server: " + *failure);
        co_return;
    }
    if (m_showEditSheet && sheet == m_sheetGeneration) {
        m_showEditSheet = false;
    }
    emit changed();
    co_await loadServers();
}

QCoro::Task<void> MCPSettingsModel::deleteServer(MCPServerConfig server) {
    co_await runAction(Action::remove, server.id);
}

QCoro::Task<void> MCPSettingsModel::approveServer(MCPServerConfig server) {
    co_await runAction(Action::approve, server.id);
}

QCoro::Task<void> MCPSettingsModel::revokeServer(MCPServerConfig server) {
    co_await runAction(Action::revoke, server.id);
}

QCoro::Task<void> MCPSettingsModel::runAction(Action action, std::string id) {
    const QPointer<MCPSettingsModel> self(this);
    std::optional<std::string> failure;
    try {
        switch (action) {
        case Action::remove:
            co_await m_controller.deleteMCPServer(id);
            break;
        case Action::approve:
            co_await m_controller.approveMCPServer(id);
            break;
        case Action::revoke:
            co_await m_controller.revokeMCPServer(id);
            break;
        }
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        const char* prefix = action == Action::remove    ? "Failed to delete server: "
                             : action == Action::approve ? "Failed to approve server: "
                                                         : "Failed to revoke approval: ";
        fail(prefix + *failure);
        co_return;
    }
    co_await loadServers();
}

QCoro::Task<void> MCPSettingsModel::testServer(MCPServerConfig server) {
    const QPointer<MCPSettingsModel> self(this);
    std::optional<MCPTestResult> result;
    std::string failure;
    try {
        result = co_await m_controller.testMCPServer(server.id);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (!result) {
        fail("Test failed: " + failure);
        co_return;
    }
    m_testResults[server.id] = std::move(*result);
    emit changed();
}

void MCPSettingsModel::fail(const std::string& text) {
    m_errorMessage = text;
    m_showErrorAlert = true;
    ++m_alertSerial;
    emit changed();
}

std::string MCPSettingsModel::detailLine(const MCPServerConfig& server) {
    if (!mcp::isStdio(server.transport)) {
        return server.url.value_or(std::string());
    }
    std::string line = server.command.value_or(std::string()) + " ";
    for (size_t i = 0; i < server.args.size(); ++i) {
        line += (i ? " " : "") + server.args[i];
    }
    return line;
}

std::string MCPSettingsModel::transportBadgeText(const std::string& transport) {
    // Whatever the gateway sends, upper-cased as text, not byte by byte.
    return QString::fromStdString(transport).toUpper().toStdString();
}
