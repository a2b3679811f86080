#pragma once

// The agent picker's state and the session start, without widgets. A start
// first stores the local session (so the workspace detail lists it at once),
// then asks the gateway for the session under the same id; a refusal deletes
// the local session again and shows the error. One start at a time.

#include "gateway/SessionContext.h"
#include "workspaces/WorkspaceModels.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class AgentSession;
class ModelContext;
class PallexAgent;
class Preferences;
class RuntimeController;

class AgentPickerModel : public QObject {
    Q_OBJECT
public:
    using SessionCreated = std::function<void(const std::shared_ptr<AgentSession>&)>;

    AgentPickerModel(WorkspaceDTO workspace, RuntimeController& controller, ModelContext& context,
                     Preferences& preferences, SessionCreated onSessionCreated, QObject* parent = nullptr);
    ~AgentPickerModel() override;

    const WorkspaceDTO& workspace() const { return m_workspace; }
    // Every stored agent except those on "openclaw", in store order.
    const std::vector<std::shared_ptr<PallexAgent>>& agents() const { return m_agents; }
    void reload();

    bool isCreatingSession() const { return m_isCreatingSession; }
    const QString& errorMessage() const { return m_errorMessage; }
    bool showErrorAlert() const { return m_showErrorAlert; }
    int errorCount() const { return m_errorCount; }
    void dismissError();

    // The row action. Returns at once; the gateway's answer arrives later.
    void createSession(const std::shared_ptr<PallexAgent>& agent);
    // The same, for a caller that awaits the whole start.
    QCoro::Task<void> createSessionAndWait(std::shared_ptr<PallexAgent> agent);

    // "workspace_" + workspace id + "_session_" + a UUID of its own.
    static QString memoryTag(const std::string& workspaceId, const QUuid& tagId);
    // What POST sessions sends for the session `sessionId` of `agent` in `workspace`.
    static SessionContext sessionContext(const QUuid& sessionId, const PallexAgent& agent,
                                         const WorkspaceDTO& workspace);
    static PermissionMode permissionMode(const std::string& securityPolicyRawValue);
    // "Claude Agent SDK" for "openclaw" and "claude_agent_sdk", else "Antigravity SDK".
    static QString runtimeLabel(const std::string& engineRawValue);

signals:
    void changed();

private:
    // Whether the agent's stored row is gone from the store.
    bool agentRowGone(const PallexAgent& agent);

    WorkspaceDTO m_workspace;
    RuntimeController& m_controller;
    ModelContext& m_context;
    Preferences& m_preferences;
    SessionCreated m_onSessionCreated;
    std::vector<std::shared_ptr<PallexAgent>> m_agents;
    bool m_reloadPending = false;
    bool m_isCreatingSession = false;
    QString m_errorMessage;
    bool m_showErrorAlert = false;
    int m_errorCount = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
