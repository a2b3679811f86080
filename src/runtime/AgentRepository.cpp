#include "runtime/AgentRepository.h"

#include "confignode/SnapshotSync.h"
#include "core/AppLogger.h"
#include "core/ErrorText.h"
#include "core/IdHash.h"
#include "core/Preferences.h"
#include "gateway/GatewayTransportError.h"
#include "gateway/GatewayUrlError.h"
#include "gateway/GatewayUuid.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/StoreValue.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <array>
#include <chrono>

#include <unordered_map>

namespace {
bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

template <class T> Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

std::shared_ptr<PallexAgent> makeAgent(const QUuid& id, const AgentDTO& dto, ModelContext& context) {
    auto agent = std::make_shared<PallexAgent>();
    agent->setId(id);
    agent->setName(dto.name);
    agent->setEngine(
        PallexAgent::engineFromRawValue(dto.engine).value_or(PallexAgent::EngineType::antigravity));
    context.insert(agent);
    return agent;
}

} // namespace

std::optional<QUuid> AgentRepository::parseAgentId(const std::string& text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHex(text[i])) {
            return std::nullopt;
        }
    }
    const QUuid id = QUuid::fromString(QString::fromStdString(text));
    if (id.isNull() && text != "00000000-0000-0000-0000-000000000000") {
        return std::nullopt;
    }
    return id;
}

Json AgentRepository::buildAgentConfig(const PallexAgent& agent) {
    return Json{
        {"name", agent.name()},
        {"system_identity", agent.systemIdentity()},
        {"engine", agent.engineRawValue()},
        {"model_id", agent.modelRawValue()},
        {"security_policy", agent.securityPolicyRawValue()},
        {"allow_terminal_commands", agent.allowTerminalCommands()},
        {"allow_filesystem_access", agent.allowFilesystemAccess()},
        {"allow_standard_tools", agent.allowStandardTools()},
        {"allow_mcp", agent.allowMCP()},
        {"allow_skills", agent.allowSkills()},
        {"mcp_server_ids", agent.mcpServerIds()},
        {"skill_ids", agent.skillIDs()},
        {"knowledge_sources", agent.knowledgeSources()},
        {"attached_tools", agent.attachedTools()},
        {"enable_memory", agent.enableMemory()},
        {"identity_emoji", orNull(agent.identityEmoji())},
        {"mcp_allowed_tools", orNull(agent.mcpAllowedTools())},
        {"skills_paths", orNull(agent.skillsPaths())},
        {"memory_path", orNull(agent.memoryPath())},
        {"workspace_path", orNull(agent.workspacePath())},
    };
}

void AgentRepository::applyAgentFields(const AgentDTO& dto, PallexAgent& agent) {
    agent.setName(dto.name);
    agent.setIdentityEmoji(dto.identityEmoji);
    agent.setSystemIdentity(dto.systemIdentity);
    agent.setEngineRawValue(dto.engine);
    agent.setModelRawValue(dto.modelId);
    agent.setSecurityPolicyRawValue(dto.securityPolicy);
    agent.setAllowTerminalCommands(dto.allowTerminalCommands);
    agent.setAllowFilesystemAccess(dto.allowFilesystemAccess);
    agent.setAllowStandardTools(dto.allowStandardTools);
    agent.setAllowMCP(dto.allowMcp);
    agent.setAllowSkills(dto.allowSkills);
    agent.setMcpServerIds(dto.mcpServerIds);
    agent.setSkillIDs(dto.skillIds);
    agent.setMcpAllowedTools(dto.mcpAllowedTools);
    agent.setSkillsPaths(dto.skillsPaths);
    agent.setKnowledgeSources(dto.knowledgeSources);
    agent.setEnableMemory(dto.enableMemory);
    agent.setMemoryPath(dto.memoryPath);
    agent.setWorkspacePath(dto.workspacePath);
    agent.setAttachedTools(dto.attachedTools);
}

std::shared_ptr<PallexAgent> AgentRepository::draftOf(const PallexAgent& agent) {
    auto draft = std::make_shared<PallexAgent>();
    draft->setId(agent.id());
    draft->setName(agent.name());
    draft->setIdentityEmoji(agent.identityEmoji());
    draft->setSystemIdentity(agent.systemIdentity());
    draft->setEngineRawValue(agent.engineRawValue());
    draft->setModelRawValue(agent.modelRawValue());
    draft->setSecurityPolicyRawValue(agent.securityPolicyRawValue());
    draft->setAllowTerminalCommands(agent.allowTerminalCommands());
    draft->setAllowFilesystemAccess(agent.allowFilesystemAccess());
    draft->setAllowStandardTools(agent.allowStandardTools());
    draft->setAllowMCP(agent.allowMCP());
    draft->setAllowSkills(agent.allowSkills());
    draft->setMcpServerIds(agent.mcpServerIds());
    draft->setSkillIDs(agent.skillIDs());
    draft->setMcpAllowedTools(agent.mcpAllowedTools());
    draft->setSkillsPaths(agent.skillsPaths());
    draft->setKnowledgeSources(agent.knowledgeSources());
    draft->setEnableMemory(agent.enableMemory());
    draft->setMemoryPath(agent.memoryPath());
    draft->setWorkspacePath(agent.workspacePath());
    draft->setAttachedTools(agent.attachedTools());
    return draft;
}

QCoro::Task<std::vector<std::shared_ptr<PallexAgent>>> AgentRepository::syncAgents(ModelContext& context) {
    const QPointer<ModelContext> guard(&context);
    const std::vector<AgentDTO> agents = co_await m_client.listAgents();
    if (!guard) {
        throw StoreError("The store went away during the agent synchronisation.");
    }
    std::vector<std::pair<const AgentDTO*, QUuid>> listed;
    for (const AgentDTO& dto : agents) {
        if (const std::optional<QUuid> id = parseAgentId(dto.id)) {
            listed.emplace_back(&dto, *id);
        }
    }
    std::vector<std::shared_ptr<PallexAgent>> synced;
    synced.reserve(listed.size());
    for (std::size_t first = 0; first < listed.size() || first == 0; first += kAgentsPerSave) {
        if (first > 0) {
            // A turn of the event loop between parts, with nothing pending.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (!guard) {
                throw StoreError("The store went away during the agent synchronisation.");
            }
        }
        const std::size_t end = std::min(listed.size(), first + kAgentsPerSave);
        // Nothing suspends inside a part: its changes and its save go together.
        {
            // The stored records of the part's ids, in one query: a fetch per
            // document would match each against all pending changes so far,
            // which grows with the square of the list.
            std::vector<StoreValue> ids;
            for (std::size_t i = first; i < end; ++i) {
                ids.push_back(storevalue::fromUuid(listed[i].second));
            }
            std::unordered_map<QUuid, std::shared_ptr<PallexAgent>, IdHasher> records;
            for (auto& agent : context.fetchWhereIn<PallexAgent>("id", ids)) {
                records.try_emplace(agent->id(),
                                    std::move(agent)); // the first in store order, as a fetch finds it
            }
            for (std::size_t i = first; i < end; ++i) {
                const auto& [dto, id] = listed[i];
                // A repeated id lands in the record made for its first
                // listing (saved by then when that was in an earlier part).
                std::shared_ptr<PallexAgent>& agent = records[id];
                if (!agent) {
                    agent = makeAgent(id, *dto, context);
                }
                applyAgentFields(*dto, *agent);
                synced.push_back(agent);
            }
            saveFor(context, std::vector<std::shared_ptr<PallexAgent>>(synced.begin() + static_cast<std::ptrdiff_t>(first), synced.end()));
        }
    }
    co_return synced;
}

QCoro::Task<std::shared_ptr<PallexAgent>> AgentRepository::saveAgent(std::shared_ptr<PallexAgent> agent,
                                                                     bool isNew, ModelContext& context) {
    const QPointer<ModelContext> guard(&context);
    if (isNew) {
        const AgentDTO created = co_await m_client.createAgent(buildAgentConfig(*agent));
        if (!guard) {
            throw StoreError("The store went away while the agent was saved.");
        }
        const std::optional<QUuid> id = parseAgentId(created.id);
        if (!id) {
            throw GatewayUrlError(GatewayUrlError::Code::cannotParseResponse,
                                  "The gateway answered with an agent id that is not a UUID.");
        }
        agent->setId(*id);
        context.insert(agent);
        applyAgentFields(created, *agent);
        saveFor(context, std::array{agent});
        co_return agent;
    }
    co_return co_await updateAgent(agent, agent, context);
}

QCoro::Task<std::shared_ptr<PallexAgent>>
AgentRepository::updateAgent(std::shared_ptr<PallexAgent> agent, std::shared_ptr<const PallexAgent> draft,
                             ModelContext& context) {
    const QPointer<ModelContext> guard(&context);
    const AgentDTO updated =
        co_await m_client.updateAgent(gatewayUuidText(agent->id()), buildAgentConfig(*draft));
    if (!guard) {
        throw StoreError("The store went away while the agent was saved.");
    }
    applyAgentFields(updated, *agent);
    saveFor(context, std::array{agent});
    co_return agent;
}

QCoro::Task<void> AgentRepository::deleteAgent(std::shared_ptr<PallexAgent> agent, ModelContext& context,
                                               Preferences& preferences, std::function<void()> confirmed) {
    const QPointer<ModelContext> guard(&context);
    const QPointer<Preferences> preferencesGuard(&preferences);
    // The repository may go while the gateway answers: the requests go
    // through a client of the frame's own.
    AgentNetworkClient client(m_client);
    std::exception_ptr notFound;
    bool saidByTheGateway = false;
    try {
        co_await client.deleteAgent(gatewayUuidText(agent->id()));
    } catch (const GatewayTransportError& e) {
        if (e.code() != GatewayTransportError::Code::badServerResponse || e.statusCode() != 404) {
            throw;
        }
        notFound = std::current_exception();
        saidByTheGateway = e.isGatewaysOwnAnswer();
    }
    const bool deletedNow = !notFound;
    if (notFound) {
        // A 404 alone may come from a wrong address, a proxy or another
        // server while the gateway keeps the agent (and the next sync brings
        // it back without its sessions): it is gone only when the gateway
        // says so and its own list no longer holds it.
        bool gone = false;
        if (saidByTheGateway) {
            try {
                const std::vector<AgentDTO> listed = co_await client.listAgents();
                gone = std::none_of(listed.begin(), listed.end(), [&](const AgentDTO& dto) {
                    return parseAgentId(dto.id) == agent->id();
                });
            } catch (const std::exception& e) {
                AppLogger::shared().error(
                    std::string("The agent list could not be read to confirm a deletion: ") + e.what(), "Agents");
            }
        }
        if (!gone) {
            std::rethrow_exception(notFound);
        }
    }
    if (!guard || !preferencesGuard) {
        throw StoreError("The store went away while the agent was deleted.");
    }
    if (!deletedNow) {
        AppLogger::shared().info("The gateway no longer has the agent; removing it here", "Agents");
    }
    if (confirmed) {
        confirmed();
    }
    // Its sessions go with it: their tombstones reach the file first, else a
    // peer would bring them back.
    const SessionsDeletion deletion = co_await deleteAgentRecordingTombstones(context, preferences, agent);
    if (!deletion.error.empty()) {
        AppLogger::shared().error("Failed to delete the agent with its sessions: " + deletion.error,
                                  "Agents");
        throw AgentLeftHereError(deletedNow, deletion.error);
    }
}

AgentLeftHereError::AgentLeftHereError(bool deletedNow, const std::string& reason)
    : StoreError(
          std::string(deletedNow ? "The gateway deleted the agent" : "The gateway no longer has the agent") +
          ", but its copy on this computer could not be removed yet: " + localReason(reason) +
          ". Delete it again to finish.") {}

std::string AgentLeftHereError::localReason(const std::string& error) {
    return withoutNothingDeleted(error);
}
