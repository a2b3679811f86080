/*
 * Maps an event to its table row and keeps its link to a session in step with that session's
 * loaded event list. A loaded event holds just the owner's row id until session() looks the owner
 * up; from then on the pointer stands for the link. Linking, deleting and undoing a delete edit
 * the owner's list only if it is loaded. Deletion by rows goes through SQL alone and touches no
 * loaded record or list.
 */
#include "store/PersistentStreamEvent.h"

#include "store/AgentSession.h"
#include "store/ModelContext.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <atomic>

namespace sv = storevalue;

const EntityDescription& PersistentStreamEvent::entityDescription() {
    // storedValues() and loadStoredValues() match these columns by position, so a column added or
    // moved here must be added or moved in both.
    static const EntityDescription entity{
        "PersistentStreamEvent",
        StoreConfiguration::synced,
        30,
        {"id", "timestamp", "session", "agentID", "sessionID", "eventType", "content", "toolName",
         "toolPayload", "subagentID"},
        [] { return std::make_shared<PersistentStreamEvent>(Materialising{}); },
    };
    return entity;
}

PersistentStreamEvent::PersistentStreamEvent()
    : m_id(storevalue::randomUuid()), m_timestamp(QDateTime::currentDateTimeUtc()) {}

std::shared_ptr<PersistentStreamEvent>
PersistentStreamEvent::create(QUuid id, QDateTime timestamp, const std::shared_ptr<AgentSession>& session,
                              std::optional<QUuid> agentID, std::optional<QUuid> sessionID,
                              std::string eventType, std::optional<std::string> content,
                              std::optional<std::string> toolName, std::optional<std::string> toolPayload,
                              std::optional<std::string> subagentID) {
    auto e = std::make_shared<PersistentStreamEvent>();
    e->m_id = id;
    e->m_timestamp = std::move(timestamp);
    // This may already insert the event into the session's context. The fields after it are set
    // without willChange(), which would keep no base for a record that has no row yet.
    e->setSession(session);
    e->m_agentID = agentID;
    e->m_sessionID = sessionID;
    e->m_eventType = std::move(eventType);
    e->m_content = std::move(content);
    e->m_toolName = std::move(toolName);
    e->m_toolPayload = std::move(toolPayload);
    e->m_subagentID = std::move(subagentID);
    return e;
}

std::vector<StoreValue> PersistentStreamEvent::storedValues() const {
    return {sv::fromUuid(m_id),        sv::fromDate(m_timestamp), ownerValue(m_session.get(), m_sessionRow),
            sv::fromUuid(m_agentID),   sv::fromUuid(m_sessionID), sv::fromText(m_eventType),
            sv::fromText(m_content),   sv::fromText(m_toolName),  sv::fromText(m_toolPayload),
            sv::fromText(m_subagentID)};
}

void PersistentStreamEvent::loadStoredValues(const std::vector<StoreValue>& v) {
    m_id = sv::toUuid(v[0]);
    m_timestamp = sv::toDate(v[1]);
    m_session.reset();
    // A NULL column becomes 0, meaning no session.
    m_sessionRow = sv::toOptionalInt(v[2]).value_or(0);
    m_agentID = sv::toOptionalUuid(v[3]);
    m_sessionID = sv::toOptionalUuid(v[4]);
    m_eventType = sv::toText(v[5]);
    m_content = sv::toOptionalText(v[6]);
    m_toolName = sv::toOptionalText(v[7]);
    m_toolPayload = sv::toOptionalText(v[8]);
    m_subagentID = sv::toOptionalText(v[9]);
}

std::shared_ptr<AgentSession> PersistentStreamEvent::session() {
    if (!m_session && m_sessionRow != 0 && modelContext()) {
        m_session = modelContext()->model<AgentSession>(m_sessionRow);
        // The row id is dropped only once the owner is found. After a failed lookup storedValues()
        // still writes the old id, so saving another field does not cut the link.
        if (m_session) {
            m_sessionRow = 0;
        }
    }
    return m_session;
}

void PersistentStreamEvent::setSession(const std::shared_ptr<AgentSession>& session) {
    auto old = this->session();
    // A null `old` can also mean an owner that was not found. If row 12 cannot be loaded,
    // setSession(nullptr) must go on and clear the 12, hence the second test.
    if (old == session && m_sessionRow == 0) {
        return;
    }
    // Must come before m_session changes, so that the kept values name the old owner.
    willChange();
    auto self = std::static_pointer_cast<PersistentStreamEvent>(shared_from_this());
    if (old && old->m_events) {
        auto& list = *old->m_events;
        list.erase(std::remove(list.begin(), list.end(), self), list.end());
    }
    m_session = session;
    m_sessionRow = 0;
    if (session) {
        // An event sits only in its own session's list, so it is not in this one yet.
        if (session->m_events) {
            session->m_events->push_back(self);
        }
        joinContext(*session, *this);
    }
    didChange();
}

std::vector<std::shared_ptr<PersistentModel>> PersistentStreamEvent::relatedForInsert() {
    if (m_session) {
        return {m_session};
    }
    // An owner known only by its row id is not loaded for this.
    return {};
}

void PersistentStreamEvent::didUndoDelete() {
    if (auto owner = session(); owner && owner->m_events) {
        auto& list = *owner->m_events;
        // Keeps the event from being listed twice. It returns at the end of the list, not at its
        // former place.
        if (std::none_of(list.begin(), list.end(), [this](const auto& e) { return e.get() == this; })) {
            list.push_back(std::static_pointer_cast<PersistentStreamEvent>(shared_from_this()));
        }
    }
}

namespace {
std::atomic<std::uint64_t> g_loadedListSteps{0};
}

std::uint64_t PersistentStreamEvent::loadedListSteps() { return g_loadedListSteps.load(); }

void PersistentStreamEvent::willBeDeleted() {
    if (auto owner = session(); owner && owner->m_events) {
        auto& list = *owner->m_events;
        // Counts the length before the removal: deleting three events one by one from a list of
        // three adds 3 + 2 + 1 = 6.
        g_loadedListSteps.fetch_add(list.size(), std::memory_order_relaxed);
        list.erase(
            std::remove_if(list.begin(), list.end(), [this](const auto& e) { return e.get() == this; }),
            list.end());
    }
}

// One statement for the lot: the rows it deleted come back with it.
SQLite::Statement PersistentStreamEvent::deleteStoredOfSessionStatement(SQLite::Database& db) {
    // The limit sits in the subquery because SQLite takes LIMIT on DELETE itself only when built
    // with that option.
    return SQLite::Statement(db, R"(DELETE FROM "PersistentStreamEvent" WHERE "pk" IN
        (SELECT "pk" FROM "PersistentStreamEvent" WHERE "session" = ? LIMIT ?) RETURNING "pk")");
}

std::vector<std::int64_t> PersistentStreamEvent::deleteStoredOfSession(SQLite::Statement& remove,
                                                                      std::int64_t sessionRow,
                                                                      std::int64_t most) {
    std::vector<std::int64_t> rows;
    // SQLite reads a negative LIMIT as no limit, so -1 would otherwise delete all the session's
    // events.
    if (most <= 0) {
        return rows;
    }
    remove.bind(1, sessionRow);
    remove.bind(2, most);
    // Fewer rows than `most` means the session has none left.
    while (remove.executeStep()) {
        rows.push_back(remove.getColumn(0).getInt64());
    }
    // SQLite refuses new bindings on a statement that is still stepping, so the next call needs
    // this reset.
    remove.reset();
    return rows;
}
