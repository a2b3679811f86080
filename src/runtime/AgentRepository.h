#pragma once

// Where the gateway's agents and the local agent records meet. Each operation
// is one gateway request and one unit of work on the caller's context: when
// anything fails after local changes began, the context is rolled back, so no
// half-applied change waits there for a later save to commit. (The rollback
// drops every pending change of that context; callers save their own edits
// before calling.)

#include "agents/AgentNetworkClient.h"
#include "core/StrictJson.h"
#include "store/ModelContext.h"

#include <QUuid>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PallexAgent;
class Preferences;

// The gateway no longer has the agent (its DELETE went through, or answered
// 404), but the record and its sessions could not be removed here yet.
class AgentLeftHereError : public StoreError {
public:
    AgentLeftHereError(bool deletedNow, const std::string& reason);
    // The local failure's own text, without what it says about the gateway.
    static std::string localReason(const std::string& error);
};

class AgentRepository {
public:
    explicit AgentRepository(AgentNetworkClient& client) : m_client(client) {}
    AgentNetworkClient& client() const { return m_client; }

    // Every gateway agent whose id is a UUID updates the record with that id,
    // or a new one; the records in the gateway's order. Deletes nothing.
    // A long listing is written in parts of kAgentsPerSave, each one unit of
    // work with its own save, with a turn of the event loop between parts so
    // thousands of agents never hold the window. Lists see each part as it
    // lands: every record is whole at every moment, nothing is deleted, and
    // the parts that follow come within turns; a part that fails is rolled
    // back and ends the sync, the parts before it stay saved (the gateway's
    // own values, which the next sync writes again).
    QCoro::Task<std::vector<std::shared_ptr<PallexAgent>>> syncAgents(ModelContext& context);
    static constexpr std::size_t kAgentsPerSave = 250;
    // Creates (isNew) or updates the agent on the gateway, then writes the
    // answer into the record and saves. A created record takes the gateway's id.
    QCoro::Task<std::shared_ptr<PallexAgent>> saveAgent(std::shared_ptr<PallexAgent> agent, bool isNew,
                                                        ModelContext& context);
    // An update that sends `draft`'s values for the record `agent`: the record
    // stays as it is while the gateway decides, so no save of the shared
    // context in between can store or push values the gateway then refuses.
    // Once accepted, the answer is written into the record and saved.
    QCoro::Task<std::shared_ptr<PallexAgent>> updateAgent(std::shared_ptr<PallexAgent> agent,
                                                          std::shared_ptr<const PallexAgent> draft,
                                                          ModelContext& context);
    // Deletes on the gateway, then (only then) locally, with its sessions,
    // whose tombstones are on disk before the save (deleteAgentRecordingTombstones);
    // the window's thread does not wait for the file. A 404 means the gateway
    // no longer has the agent (deleted elsewhere, or by an earlier Delete whose
    // local part failed) only when its body is the gateway's own error
    // document and the agent list, fetched again, no longer holds the id: the
    // record goes here too then, else nothing could ever remove it (a sync
    // removes no record). Any other 404 fails with its error and keeps the
    // record. `confirmed`, when given, runs once the gateway has let the
    // agent go, before the local deletion starts. Throws AgentLeftHereError
    // when the local deletion fails: nothing is deleted locally then, and a
    // later Delete finishes it through the 404.
    QCoro::Task<void> deleteAgent(std::shared_ptr<PallexAgent> agent, ModelContext& context,
                                  Preferences& preferences, std::function<void()> confirmed = {});

    // The request body of create and update: twenty members, absent optionals as null.
    static Json buildAgentConfig(const PallexAgent& agent);
    static void applyAgentFields(const AgentDTO& dto, PallexAgent& agent);
    // A copy of the record's id and configured fields that belongs to no
    // context: edits to it stay out of every save until the gateway took them.
    static std::shared_ptr<PallexAgent> draftOf(const PallexAgent& agent);
    // Exactly 8-4-4-4-12 hexadecimal digits, either case; nothing else.
    static std::optional<QUuid> parseAgentId(const std::string& text);

private:
    AgentNetworkClient& m_client;
};
