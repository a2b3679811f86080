#include "workspaces/ui/AgentPickerModel.h"

#include "confignode/SnapshotSync.h"
#include "core/AppError.h"
#include "core/AppLogger.h"
#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "core/Preferences.h"
#include "gateway/GatewayUuid.h"
#include "runtime/RuntimeController.h"
#include "store/AgentSession.h"
#include "store/FetchDescriptor.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/StoreValue.h"
#include "workspaces/ui/SessionTexts.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>

namespace {
constexpr const char* kClaudeAgentSdk = "claude_agent_sdk";
} // namespace

AgentPickerModel::AgentPickerModel(WorkspaceDTO workspace, RuntimeController& controller,
                                   ModelContext& context, Preferences& preferences,
                                   SessionCreated onSessionCreated, QObject* parent)
    : QObject(parent), m_workspace(std::move(workspace)), m_controller(controller), m_context(context),
      m_preferences(preferences), m_onSessionCreated(std::move(onSessionCreated)) {
    connect(&m_context, &ModelContext::didSave, this, [this](const QStringList& names) {
        if (!names.contains(QStringLiteral("PallexAgent")) || m_reloadPending) {
            return;
        }
        m_reloadPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_reloadPending = false;
                reload();
            },
            Qt::QueuedConnection);
    });
    reload();
}

AgentPickerModel::~AgentPickerModel() {
    *m_alive = false;
}

void AgentPickerModel::reload() {
    try {
        m_agents = m_context.fetch(FetchDescriptor<PallexAgent>(
            Predicate::where("engineRawValue", Predicate::Op::notEqual, "openclaw")));
    } catch (const std::exception& e) {
        AppLogger::shared().error(std::string("Failed to read the agents: ") + e.what(), "Workspaces");
        m_agents.clear();
    }
    emit changed();
}

void AgentPickerModel::dismissError() {
    if (m_showErrorAlert) {
        m_showErrorAlert = false;
        emit changed();
    }
}

void AgentPickerModel::createSession(const std::shared_ptr<PallexAgent>& agent) {
    startDetached(createSessionAndWait(agent));
}

QCoro::Task<void> AgentPickerModel::createSessionAndWait(std::shared_ptr<PallexAgent> agent) {
    if (m_isCreatingSession || !agent) {
        co_return;
    }
    m_isCreatingSession = true;
    emit changed();

    const QUuid sessionId = QUuid::createUuid();
    const QString tag = memoryTag(m_workspace.id, QUuid::createUuid());
    const auto row =
        AgentSession::create(sessionId, QDateTime::currentDateTimeUtc(), std::nullopt, agent, std::nullopt,
                             std::nullopt, std::nullopt, true, std::nullopt, m_workspace.id, m_workspace.name,
                             m_workspace.rootPath, tag.toStdString());
    // A row the store can never take (its agent was deleted meanwhile, here
    // or by a peer's merge or "Delete Everything") is not left behind: the
    // start fails before the gateway is asked.
    std::optional<std::string> refused;
    bool agentGone = false;
    try {
        m_context.insert(row);
    } catch (const StoreError& e) {
        refused = e.what();
    }
    if (!refused) {
        try {
            m_context.save();
        } catch (const StoreError& e) {
            // Taken back by the save, whether it wrote the rest (a
            // StoreRefused) or nothing: the row can never be written. A
            // change of another screen taken back is not this start's failure.
            if (e.refused(*row)) {
                const std::optional<std::string> why = m_context.refusal(*row);
                refused = why ? "Saving failed: " + *why : std::string(e.what());
                agentGone = agentRowGone(*agent);
            } else if (!dynamic_cast<const StoreRefused*>(&e)) {
                // The gateway is asked all the same; the row is saved with the next save.
                AppLogger::shared().error(std::string("Failed to store the new session: ") + e.what(),
                                          "Workspaces");
            }
        } catch (const std::exception& e) {
            AppLogger::shared().error(std::string("Failed to store the new session: ") + e.what(), "Workspaces");
        }
    }
    if (refused) {
        AppLogger::shared().error("Failed to store the new session: " + *refused, "Workspaces");
        m_isCreatingSession = false;
        const bool deleted = agent->isDeleted() || agentGone;
        if (deleted) {
            // Not offered again: a save that took the deletion in may not
            // have reached this picker (another writer deleted it).
            std::erase_if(m_agents, [&](const auto& listed) { return listed->id() == agent->id(); });
        }
        m_errorMessage = QStringLiteral("Failed to create session: ") +
                         (deleted ? QStringLiteral("the agent was deleted.") : QString::fromStdString(*refused));
        m_showErrorAlert = true;
        ++m_errorCount;
        emit changed();
        co_return;
    }
    const SessionContext body = sessionContext(sessionId, *agent, m_workspace);

    // The start runs to its end even when the sheet closes meanwhile: these
    // live longer than the sheet.
    auto alive = m_alive;
    RuntimeController& controller = m_controller;
    const QPointer<ModelContext> context(&m_context);
    const QPointer<Preferences> preferences(&m_preferences);
    const SessionCreated onCreated = m_onSessionCreated;
    std::exception_ptr failure;
    try {
        co_await controller.createSession(body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (*alive) {
            m_isCreatingSession = false;
            emit changed();
        }
        if (onCreated) {
            onCreated(row);
        }
        co_return;
    }
    // The window's thread goes on while the tombstone is written; the store
    // and the preferences are looked after by the deletion itself.
    SessionsDeletion removed;
    if (context && preferences) {
        removed = co_await deleteSessionsRecordingTombstonesInBackground(*context, *preferences, {sessionId});
    } else {
        removed.error = "The store closed before the session could be deleted";
    }
    if (!removed.error.empty()) {
        AppLogger::shared().error("Failed to remove the refused session: " + removed.error, "Workspaces");
    }
    if (!*alive) {
        co_return;
    }
    m_isCreatingSession = false;
    m_errorMessage = QStringLiteral("Failed to create session: ") + describeErrorText(failure);
    m_showErrorAlert = true;
    ++m_errorCount;
    emit changed();
}

bool AgentPickerModel::agentRowGone(const PallexAgent& agent) {
    // Deleted by another writer that this context has not heard of yet: the
    // save met it as a foreign key that no longer holds.
    try {
        return agent.rowId() != 0 && m_context.fetchCount(FetchDescriptor<PallexAgent>(
                                         Predicate::equal("id", storevalue::fromUuid(agent.id())))) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

QString AgentPickerModel::memoryTag(const std::string& workspaceId, const QUuid& tagId) {
    return QStringLiteral("workspace_") + QString::fromStdString(workspaceId) + QStringLiteral("_session_") +
           tagId.toString(QUuid::WithoutBraces).toUpper(); // a local tag, never sent
}

PermissionMode AgentPickerModel::permissionMode(const std::string& securityPolicyRawValue) {
    switch (PallexAgent::securityPolicyFromRawValue(securityPolicyRawValue)
                .value_or(PallexAgent::SecurityPolicy::readOnly)) {
    case PallexAgent::SecurityPolicy::humanInTheLoop:
        return PermissionMode::ask;
    case PallexAgent::SecurityPolicy::godMode:
        return PermissionMode::acceptEdits;
    case PallexAgent::SecurityPolicy::readOnly:
        break;
    }
    return PermissionMode::readOnly;
}

SessionContext AgentPickerModel::sessionContext(const QUuid& sessionId, const PallexAgent& agent,
                                                const WorkspaceDTO& workspace) {
    const bool claude = agent.engineRawValue() == kClaudeAgentSdk;
    SessionContext c;
    c.sessionId = gatewayUuidText(sessionId);
    c.agentId = gatewayUuidText(agent.id());
    c.workspaceId = workspace.id;
    c.workspacePath = workspace.rootPath;
    c.runtimeKind = claude ? RuntimeKind::claudeAgentSdk : RuntimeKind::antigravitySdk;
    c.providerId = agent.modelProvider();
    c.modelId = agent.modelDisplayName();
    c.systemPrompt = agent.systemIdentity();
    c.permissionPolicy.mode = permissionMode(agent.securityPolicyRawValue());
    if (agent.allowMCP()) {
        c.permissionPolicy.allowedTools = agent.mcpAllowedTools().value_or(std::vector<std::string>{});
        c.mcpServerIds = agent.mcpServerIds();
    }
    c.permissionPolicy.destructivePatterns = {"rm -rf", "sudo", "mkfs", "dd if=", "chmod -R 777"};
    if (agent.allowSkills() && !claude) {
        c.skillConfig.skillIds = agent.skillIDs();
    }
    c.knowledgeSources = agent.knowledgeSources();
    c.memoryMode = agent.enableMemory() ? "chromadb" : "none";
    c.embeddingProvider = "default";
    c.topK = 5;
    return c;
}

QString AgentPickerModel::runtimeLabel(const std::string& engineRawValue) {
    if (engineRawValue == "openclaw" || engineRawValue == kClaudeAgentSdk) {
        return QStringLiteral("Claude Agent SDK");
    }
    return QStringLiteral("Antigravity SDK");
}
