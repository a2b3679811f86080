#include "skills/MCPHubController.h"

#include "core/AppError.h"
#include "core/AppLogger.h"
#include "core/DetachedTask.h"
#include "core/Preferences.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <QMetaObject>
#include <QPointer>

namespace {
// The environment's values hold credentials: a logged text carries none of
// them, not even inside a failure the gateway worded.
std::string withoutValues(std::string text, const TextMap& env) {
    static const std::string mask = "\u2022\u2022\u2022";
    for (const auto& [key, value] : env) {
        if (value.empty()) {
            continue;
        }
        for (size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + mask.size())) {
            text.replace(at, value.size(), mask);
        }
    }
    return text;
}

std::string keysOf(const TextMap& env) {
    std::string out;
    for (const auto& [key, value] : env) {
        out += (out.empty() ? "" : ", ") + key;
    }
    return out.empty() ? "none" : out;
}
} // namespace

MCPHubController::MCPHubController(RuntimeController& controller, EventBus& bus, QObject* parent)
    : QObject(parent), m_controller(controller), m_bus(bus) {}

std::optional<MCPTestResult> MCPHubController::testResult(const std::string& serverId) const {
    if (const auto it = m_testResults.find(serverId); it != m_testResults.end()) {
        return it->second;
    }
    return std::nullopt;
}

void MCPHubController::dismissActionErrorAlert() {
    if (m_showActionErrorAlert) {
        m_showActionErrorAlert = false;
        emit changed();
    }
}

void MCPHubController::setSelectedEngine(RuntimeKind engine) {
    if (engine == m_selectedEngine) {
        return;
    }
    m_selectedEngine = engine;
    emit changed();
    startDetached(loadServers());
}

bool MCPHubController::isMaster() const {
    return m_controller.preferences().isMaster();
}

std::vector<mcp::RowAction> MCPHubController::rowActions(const MCPServerConfig& server) const {
    return mcp::rowActions(server, isMaster());
}

void MCPHubController::addEnvPair() {
    m_form.envPairs.push_back({});
    emit changed();
}

void MCPHubController::beginAddServer() {
    resetForm();
    m_editingServer.reset();
    ++m_sheetGeneration;
    m_showAddServer = true;
    emit changed();
}

void MCPHubController::beginEditServer(const MCPServerConfig& server) {
    m_editingServer = server;
    m_form = mcp::prefill(server);
    ++m_sheetGeneration;
    m_showAddServer = true;
    emit changed();
}

void MCPHubController::dismissSheet() {
    m_showAddServer = false;
    resetForm();
    emit changed();
}

void MCPHubController::resetForm() {
    m_form = mcp::ServerFormFields{};
    m_editingServer.reset();
}

bool MCPHubController::reloadsOn(const AppRuntimeEvent& event) {
    const auto* changed = event.as<AppRuntimeEvent::ResourceChanged>();
    return changed && changed->resourceType == resourceType;
}

void MCPHubController::onEvent(const AppRuntimeEvent& event) {
    if (reloadsOn(event)) {
        startDetached(loadServers());
    }
}

void MCPHubController::pageShown() {
    if (!m_subscription.isActive()) {
        const QPointer<MCPHubController> self(this);
        m_subscription = m_bus.subscribe([self](const AppRuntimeEvent& event) {
            // The bus calls on the publisher's thread; the page's state lives
            // on the main thread.
            QMetaObject::invokeMethod(
                self.data(),
                [self, event] {
                    if (self) {
                        self->onEvent(event);
                    }
                },
                Qt::AutoConnection);
        });
    }
    startDetached(load(true));
}

void MCPHubController::pageHidden() {
    m_subscription.cancel();
    ++m_appearance;
}

QCoro::Task<void> MCPHubController::loadServers() {
    co_await load(false);
}

QCoro::Task<void> MCPHubController::load(bool appearance) {
    const QPointer<MCPHubController> self(this);
    const std::uint64_t generation = m_appearance;
    const std::uint64_t serial = ++m_loadSerial;
    m_isLoading = true;
    m_error.reset();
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
    if (serial != m_loadSerial) {
        // A later load is under way: its answer is the one to show, whichever
        // of the two comes back first.
        co_return;
    }
    if (appearance && generation != m_appearance) {
        // The page went away: this load ended with it.
        m_isLoading = false;
        emit changed();
        co_return;
    }
    if (answer) {
        m_servers = std::move(*answer);
        m_error.reset();
    } else {
        m_error = failure;
    }
    m_isLoading = false;
    emit changed();
}

QCoro::Task<void> MCPHubController::save() {
    if (!canSave()) {
        co_return;
    }
    co_await saveServer(mcp::buildServerDocument(m_form, m_editingServer, isMaster()));
}

QCoro::Task<void> MCPHubController::saveServer(MCPServerConfig config) {
    // One save at a time: a second press must not send a second create.
    if (m_isSaving) {
        co_return;
    }
    const QPointer<MCPHubController> self(this);
    const std::uint64_t sheet = m_sheetGeneration;
    const bool creating = config.id.empty();
    AppLogger::shared().info(std::string(creating ? "Creating" : "Updating") + " MCP server \"" +
                                 config.name + "\" (" + config.transport +
                                 "; env keys: " + keysOf(config.envRefs) + ")",
                             logCategory);
    m_isSaving = true;
    emit changed();
    std::optional<std::string> failure;
    try {
        if (creating) {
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
    if (failure) {
        m_isSaving = false;
        AppLogger::shared().error("Failed to save server \"" + config.name +
                                      "\": " + withoutValues(*failure, config.envRefs),
                                  logCategory);
        failAction("Failed to save server: " + *failure);
        co_return;
    }
    co_await load(false);
    if (!self) {
        co_return;
    }
    m_isSaving = false;
    if (m_showAddServer && sheet == m_sheetGeneration) {
        dismissSheet();
    } else {
        emit changed();
    }
}

QCoro::Task<void> MCPHubController::deleteServer(MCPServerConfig server) {
    co_await runAction(Action::remove, server.id);
}

QCoro::Task<void> MCPHubController::approveServer(MCPServerConfig server) {
    co_await runAction(Action::approve, server.id);
}

QCoro::Task<void> MCPHubController::revokeServer(MCPServerConfig server) {
    co_await runAction(Action::revoke, server.id);
}

QCoro::Task<void> MCPHubController::runAction(Action action, std::string id) {
    const QPointer<MCPHubController> self(this);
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
        failAction(prefix + *failure);
        co_return;
    }
    co_await load(false);
}

QCoro::Task<void> MCPHubController::testServer(MCPServerConfig server) {
    const QPointer<MCPHubController> self(this);
    MCPTestResult result;
    try {
        result = co_await m_controller.testMCPServer(server.id);
    } catch (const std::exception& e) {
        result = MCPTestResult{false, "Error", describeException(e)};
    }
    if (!self) {
        co_return;
    }
    m_testResults[server.id] = std::move(result);
    emit changed();
}

void MCPHubController::failAction(const std::string& text) {
    m_actionError = text;
    m_showActionErrorAlert = true;
    ++m_alertSerial;
    emit changed();
}
