#pragma once

// The Agents page's state and operations, without widgets: the stored agents
// sorted by name in the store's text order (fetched again whenever the store
// saves agents), the sync with the gateway (each time the page is shown and on
// every "agent" resource change), duplicate, delete with tombstones for the
// sessions that go with the agent, and the page's "Error" alert.

#include "core/AppError.h"
#include "core/EventBus.h"
#include "runtime/AgentRepository.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class ModelContext;
class PallexAgent;
class Preferences;
class RuntimeController;

class AgentsHubModel : public QObject {
    Q_OBJECT
public:
    AgentsHubModel(RuntimeController& controller, ModelContext& context, Preferences& preferences,
                   QObject* parent = nullptr);
    ~AgentsHubModel() override;

    ModelContext& context() const { return m_context; }
    RuntimeController& controller() const { return m_controller; }
    AgentRepository& repository() { return m_repository; }

    // The live query: every stored agent, by name.
    const std::vector<std::shared_ptr<PallexAgent>>& agents() const { return m_agents; }
    void refetch();

    const std::optional<AppError>& error() const { return m_error; }
    // The failure of the last sync while none has ever succeeded: with no
    // stored agents, the page cannot tell "none" from "not fetched".
    const std::optional<std::string>& loadFailure() const { return m_loadFailure; }
    bool isLoading() const { return m_loads > 0; }
    void clearError();

    // Values shown for an agent.
    static QString avatarText(const PallexAgent& agent);
    static QString modelText(const PallexAgent& agent);
    static QString engineLabel(const std::string& engineRawValue);
    static QString accessibleLabel(const PallexAgent& agent);
    // The copy a duplicate sends: " (Copy)" appended, engine and policy as
    // their typed raw values, no openclaw id, no sessions, a fresh id.
    static std::shared_ptr<PallexAgent> makeDuplicate(const PallexAgent& source);

    QCoro::Task<void> loadAgents();
    // An "agent" resource change (exactly that type) starts a sync.
    void handleRuntimeEvent(const AppRuntimeEvent& event);
    QCoro::Task<void> duplicateAgent(std::shared_ptr<PallexAgent> agent);
    // Deletes on the gateway, then locally; the agent's sessions get
    // tombstones once the store saved, so the next sync does not bring them back.
    // An agent the gateway no longer has goes here too (AgentRepository).
    // The agent stays listed until the gateway has answered, and is left
    // out of every read while the local part runs.
    QCoro::Task<void> deleteAgent(std::shared_ptr<PallexAgent> agent);

    void startLoad();
    void startDuplicate(const std::shared_ptr<PallexAgent>& agent);
    void startDelete(const std::shared_ptr<PallexAgent>& agent);

signals:
    void changed();
    // The deletion of the agent `id` failed and the page's error says why;
    // the agent is listed (again) by then.
    void deleteFailed(const QUuid& id);

private:
    void fail(const std::string& text, ErrorSeverity severity, const std::exception_ptr& error);

    RuntimeController& m_controller;
    ModelContext& m_context;
    Preferences& m_preferences;
    std::unique_ptr<AgentNetworkClient> m_client;
    AgentRepository m_repository;
    std::vector<std::shared_ptr<PallexAgent>> m_agents;
    std::unordered_set<const PallexAgent*> m_askedGateway; // deletions started, until they end
    std::unordered_set<const PallexAgent*> m_deleting;     // let go by the gateway: left out of the list
    std::optional<AppError> m_error;
    bool m_synced = false;
    std::optional<std::string> m_loadFailure;
    int m_loads = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
