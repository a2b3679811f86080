/*
 * Keeps the agent list behind the page and runs its gateway operations as coroutines. Reads go
 * through refetch(), which replaces the list with what the store holds and emits changed(). A
 * store save that touches agents leads there too, so duplicateAgent() adds nothing to the list
 * itself. The start methods launch the coroutines detached, so each coroutine checks after its
 * co_await that the model still exists before it touches a member. Failures are caught inside the
 * coroutines and passed to fail(), which sets the error and emits changed().
 */
#include "agents/ui/AgentsHubModel.h"

#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "runtime/RuntimeController.h"
#include "store/AgentSession.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"

#include <QPointer>

#include <exception>

AgentsHubModel::AgentsHubModel(RuntimeController& controller, ModelContext& context, Preferences& preferences,
                               QObject* parent)
    : QObject(parent), m_controller(controller), m_context(context), m_preferences(preferences),
      m_client(std::make_unique<AgentNetworkClient>(controller.gateway())), m_repository(*m_client) {
    // Saves that touch other entities are ignored, so the list is not read again for them.
    connect(&m_context, &ModelContext::didSave, this, [this](const QStringList& entities) {
        if (entities.contains(QString::fromStdString(PallexAgent::entityDescription().name))) {
            refetch();
        }
    });
    refetch();
}

AgentsHubModel::~AgentsHubModel() {
    *m_alive = false;
}

void AgentsHubModel::refetch() {
    // SQLite's binary collation: the store's own text order.
    m_agents = m_context.fetch<PallexAgent>(
        FetchDescriptor<PallexAgent>(Predicate(), {SortDescriptor{"name", true}}));
    // An agent being deleted is no longer listed, whatever the store holds of it meanwhile.
    if (!m_deleting.empty()) {
        // Matched by object address, not by id, so the filter relies on the context handing back
        // the same object for a record.
        std::erase_if(m_agents, [&](const auto& agent) { return m_deleting.count(agent.get()) > 0; });
    }
    emit changed();
}

void AgentsHubModel::clearError() {
    if (m_error) {
        // Reset before the signal: a call made during the resulting redraw finds no error and
        // stops here.
        m_error.reset();
        emit changed();
    }
}

void AgentsHubModel::fail(const std::string& text, ErrorSeverity severity, const std::exception_ptr& error) {
    m_error = AppError::make("Agents", text + describeError(error), severity, false);
    emit changed();
}

QString AgentsHubModel::avatarText(const PallexAgent& agent) {
    return QString::fromStdString(agent.identityEmoji().value_or("\xF0\x9F\xA4\x96"));
}

QString AgentsHubModel::modelText(const PallexAgent& agent) {
    return QString::fromStdString(agent.modelDisplayName());
}

QString AgentsHubModel::engineLabel(const std::string& engineRawValue) {
    // Two raw values share the first label. Whatever else arrives, an empty or unknown value
    // included, gets the second.
    return engineRawValue == "openclaw" || engineRawValue == "claude_agent_sdk"
               ? QStringLiteral("Claude SDK")
               : QStringLiteral("Antigravity SDK");
}

QString AgentsHubModel::accessibleLabel(const PallexAgent& agent) {
    return QString::fromStdString(agent.name()) + QStringLiteral(", ") + modelText(agent) +
           QStringLiteral(", Engine: ") + engineLabel(agent.engineRawValue());
}

std::shared_ptr<PallexAgent> AgentsHubModel::makeDuplicate(const PallexAgent& s) {
    return std::make_shared<PallexAgent>(
        QUuid::createUuid(), s.name() + " (Copy)", s.systemIdentity(), s.engine(), s.modelRawValue(),
        s.attachedTools(), s.workspacePath(), s.securityPolicy(), s.allowTerminalCommands(),
        s.allowFilesystemAccess(), s.allowMCP(), s.allowSkills(), s.allowStandardTools(), s.mcpAllowedTools(),
        s.mcpServerIds(), s.skillIDs(), s.knowledgeSources(), s.skillsPaths(), s.identityEmoji(),
        std::nullopt, s.enableMemory(), s.memoryPath());
}

QCoro::Task<void> AgentsHubModel::loadAgents() {
    // The copy lives in the coroutine's frame, so the flag can still be read after the model is
    // gone.
    auto alive = m_alive;
    // A counter, not a flag, because loads can overlap: two at once go 1, 2, 1, 0, and isLoading()
    // stays true until the last one ends.
    ++m_loads;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await m_repository.syncAgents(m_context);
    } catch (...) {
        // Kept for later, since the count must go down on success and on failure alike.
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    --m_loads;
    if (!failure) {
        m_synced = true;
        m_loadFailure.reset();
        emit changed();
        co_return;
    }
    // Once a sync has succeeded, an empty list really means no agents, so later failures raise the
    // alert but leave m_loadFailure unset.
    if (!m_synced) {
        m_loadFailure = "Failed to load agents from the gateway: " + describeError(failure);
    }
    // Also emits changed(), which tells the view about the lower load count.
    fail("Failed to load agents from the gateway: ", ErrorSeverity::warning, failure);
}

void AgentsHubModel::handleRuntimeEvent(const AppRuntimeEvent& event) {
    if (const auto* changed = event.as<AppRuntimeEvent::ResourceChanged>()) {
        if (changed->resourceType == "agent") {
            startLoad();
        }
    }
}

QCoro::Task<void> AgentsHubModel::duplicateAgent(std::shared_ptr<PallexAgent> agent) {
    auto alive = m_alive;
    std::shared_ptr<PallexAgent> copy = makeDuplicate(*agent);
    std::exception_ptr failure;
    try {
        co_await m_repository.saveAgent(copy, true, m_context);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success needs no step here: the row appears once the store reports the save.
    if (*alive && failure) {
        fail("Failed to duplicate agent: ", ErrorSeverity::error, failure);
    }
}

QCoro::Task<void> AgentsHubModel::deleteAgent(std::shared_ptr<PallexAgent> agent) {
    const QPointer<AgentsHubModel> self(this);
    std::exception_ptr failure;
    bool goneThere = false;
    // The row stays until the gateway has let the agent go; then it leaves
    // while the agent's sessions go in parts, which takes a while for long ones.
    const auto hide = [self, agent] {
        // Inserted before the refetch, because refetch() filters by m_deleting.
        if (self) {
            self->m_deleting.insert(agent.get());
            self->refetch();
        }
    };
    try {
        // With its sessions, their tombstones on disk first.
        co_await m_repository.deleteAgent(agent, m_context, m_preferences, hide);
    } catch (const AgentLeftHereError&) {
        // This handler has to come before the catch-all, which would otherwise take the error and
        // lose the distinction kept in goneThere.
        failure = std::current_exception();
        goneThere = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Both marks go before the refetch below. Left in m_deleting, an agent whose deletion failed
    // would stay hidden; left in m_askedGateway, it could not be deleted again.
    m_askedGateway.erase(agent.get());
    m_deleting.erase(agent.get());
    // Listed again when it stays.
    refetch();
    if (failure) {
        // Half done is not "failed": the text says what went and what stays.
        fail(goneThere ? "" : "Failed to delete agent: ", ErrorSeverity::error, failure);
        // Comes after the refetch, so listeners find the agent's row in place.
        emit deleteFailed(agent->id());
    }
}

void AgentsHubModel::startLoad() {
    startDetached(loadAgents());
}

void AgentsHubModel::startDuplicate(const std::shared_ptr<PallexAgent>& agent) {
    startDetached(duplicateAgent(agent));
}

void AgentsHubModel::startDelete(const std::shared_ptr<PallexAgent>& agent) {
    // One deletion of an agent at a time: its row stays listed while the
    // gateway decides.
    if (!agent || !m_askedGateway.insert(agent.get()).second) {
        // insert().second is false when the agent is already in the set, so a second request ends
        // here.
        return;
    }
    // The coroutine takes the shared_ptr by value, which keeps the object alive while its raw
    // address serves as a key in the two sets.
    startDetached(deleteAgent(agent));
}
