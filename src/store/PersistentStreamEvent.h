#pragma once

// The stored record of one stream event of an agent session (configuration
// "Synced"). `session`, `sessionID` and `agentID` are independent fields:
// writing one leaves the others as they are.

#include "store/PersistentModel.h"

#include <QDateTime>
#include <QUuid>
#include <cstdint>

#include <memory>
#include <optional>
#include <string>

class AgentSession;

namespace SQLite {
class Database;
class Statement;
}

class PersistentStreamEvent : public PersistentModel {
public:
    // Every field at its declared default: a fresh id, now, type "unknown".
    PersistentStreamEvent();
    explicit PersistentStreamEvent(Materialising) {}
    // The designated initializer; linking the session needs the shared
    // object, hence a factory.
    static std::shared_ptr<PersistentStreamEvent>
    create(QUuid id, QDateTime timestamp, const std::shared_ptr<AgentSession>& session,
           std::optional<QUuid> agentID, std::optional<QUuid> sessionID, std::string eventType,
           std::optional<std::string> content, std::optional<std::string> toolName,
           std::optional<std::string> toolPayload, std::optional<std::string> subagentID);

    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }
    // Entries of a session's loaded event list that the deletions of its
    // events looked through, in the whole process (for tests: removing a
    // long session stays linear in its events).
    static std::uint64_t loadedListSteps();
    // Deletes up to `most` stored events of the session of row `sessionRow`
    // by their rows, without loading them, inside the caller's write
    // transaction; returns the rows deleted. A long session's events go
    // this way in bounded parts before its own row, which would take them
    // all along in one statement. `remove` is a statement of
    // deleteStoredOfSessionStatement, prepared once for many sessions:
    // preparing it for each took as long as deleting a short session's events.
    static SQLite::Statement deleteStoredOfSessionStatement(SQLite::Database& db);
    static std::vector<std::int64_t> deleteStoredOfSession(SQLite::Statement& remove, std::int64_t sessionRow,
                                                           std::int64_t most);
    std::vector<StoreValue> storedValues() const override;
    void loadStoredValues(const std::vector<StoreValue>& values) override;

    const QUuid& id() const { return m_id; }
    void setId(const QUuid& v) {
        willChange();
        m_id = v;
        didChange();
    }
    const QDateTime& timestamp() const { return m_timestamp; }
    void setTimestamp(const QDateTime& v) {
        willChange();
        m_timestamp = v;
        didChange();
    }
    // Setting the session moves the event into that session's `events`.
    std::shared_ptr<AgentSession> session();
    void setSession(const std::shared_ptr<AgentSession>& session);
    const std::optional<QUuid>& agentID() const { return m_agentID; }
    void setAgentID(const std::optional<QUuid>& v) {
        willChange();
        m_agentID = v;
        didChange();
    }
    const std::optional<QUuid>& sessionID() const { return m_sessionID; }
    void setSessionID(const std::optional<QUuid>& v) {
        willChange();
        m_sessionID = v;
        didChange();
    }
    const std::string& eventType() const { return m_eventType; }
    void setEventType(const std::string& v) {
        willChange();
        m_eventType = v;
        didChange();
    }
    const std::optional<std::string>& content() const { return m_content; }
    void setContent(const std::optional<std::string>& v) {
        willChange();
        m_content = v;
        didChange();
    }
    const std::optional<std::string>& toolName() const { return m_toolName; }
    void setToolName(const std::optional<std::string>& v) {
        willChange();
        m_toolName = v;
        didChange();
    }
    const std::optional<std::string>& toolPayload() const { return m_toolPayload; }
    void setToolPayload(const std::optional<std::string>& v) {
        willChange();
        m_toolPayload = v;
        didChange();
    }
    const std::optional<std::string>& subagentID() const { return m_subagentID; }
    void setSubagentID(const std::optional<std::string>& v) {
        willChange();
        m_subagentID = v;
        didChange();
    }

protected:
    std::vector<std::shared_ptr<PersistentModel>> relatedForInsert() override;
    void willBeDeleted() override;
    void didUndoDelete() override;

private:
    friend class AgentSession;

    QUuid m_id;
    QDateTime m_timestamp;
    std::shared_ptr<AgentSession> m_session;
    std::int64_t m_sessionRow = 0; // set for a loaded row until `session` is resolved
    std::optional<QUuid> m_agentID;
    std::optional<QUuid> m_sessionID;
    std::string m_eventType = "unknown";
    std::optional<std::string> m_content;
    std::optional<std::string> m_toolName;
    std::optional<std::string> m_toolPayload;
    std::optional<std::string> m_subagentID;
};
