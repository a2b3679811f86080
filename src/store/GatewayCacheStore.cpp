#include "store/GatewayCacheStore.h"

#include "core/AppLogger.h"

#include "store/GatewayEventCache.h"
#include "store/GatewaySessionCache.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreReads.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <unordered_set>

namespace {

void report(const char* what, const std::string& error) {
    std::cout << "GatewayCacheStore: " << what << error << std::endl;
}

void report(const char* what, const std::exception& e) {
    report(what, std::string(e.what()));
}

FetchDescriptor<GatewayEventCache> eventsOf(const std::string& sessionId, bool ascending,
                                            std::optional<std::int64_t> limit = std::nullopt) {
    return FetchDescriptor<GatewayEventCache>(Predicate::equal("sessionId", sessionId),
                                              {{"sequence", ascending}}, limit);
}

} // namespace

GatewayCacheStore::GatewayCacheStore(ModelContext& context) : m_context(context) {}

GatewayCacheStore& GatewayCacheStore::shared() {
    static GatewayCacheStore* store = new GatewayCacheStore(sharedModelContainer().mainContext());
    return *store;
}

void GatewayCacheStore::cacheEvent(const GatewayEvent& event) {
    try {
        // A console note is kept beside the event whose sequence it takes.
        const bool note = isConsoleNote(event);
        const FetchDescriptor<GatewayEventCache> same(
            Predicate::equal("sessionId", event.sessionId).andEqual("sequence", event.sequence));
        for (const auto& row : m_context.fetchValues(same, {"eventTypeRaw", "status"})) {
            if (isConsoleNote(storevalue::toText(row[0]), storevalue::toOptionalText(row[1])) == note) {
                return;
            }
        }
        auto row = GatewayEventCache::fromEvent(event);
        m_context.insert(row);
        try {
            m_context.save();
        } catch (const StoreRefused& e) {
            // Another screen's change went back (the save logged why); the
            // row landed unless it is named.
            if (e.refused(*row)) {
                throw;
            }
        }
    } catch (const std::exception& e) {
        // The row stays pending and goes with the next successful save; the
        // fetch above sees it, so it is never inserted twice.
        report("Failed to fetch/insert event: ", e);
    }
}

void GatewayCacheStore::cacheEvents(const std::vector<GatewayEvent>& events) {
    if (events.empty()) {
        return;
    }
    try {
        // The sequences each session already keeps within the run's range.
        struct Range {
            std::int64_t low;
            std::int64_t high;
        };
        std::map<std::string, Range> ranges;
        for (const GatewayEvent& e : events) {
            auto [it, added] = ranges.try_emplace(e.sessionId, Range{e.sequence, e.sequence});
            if (!added) {
                it->second.low = std::min(it->second.low, e.sequence);
                it->second.high = std::max(it->second.high, e.sequence);
            }
        }
        // Kept apart: a console note beside the event whose sequence it takes.
        struct Kept {
            std::unordered_set<std::int64_t> events;
            std::unordered_set<std::int64_t> notes;
            std::unordered_set<std::int64_t>& of(bool note) { return note ? notes : events; }
        };
        std::map<std::string, Kept> kept;
        for (const auto& [sessionId, range] : ranges) {
            Predicate inRange = Predicate::equal("sessionId", sessionId);
            inRange.and_("sequence", Predicate::Op::greaterOrEqual, range.low);
            inRange.and_("sequence", Predicate::Op::lessOrEqual, range.high);
            Kept& sequences = kept[sessionId];
            for (const auto& row :
                 m_context.fetchValues(FetchDescriptor<GatewayEventCache>(std::move(inRange)),
                                       {"sequence", "eventTypeRaw", "status"})) {
                sequences.of(isConsoleNote(storevalue::toText(row[1]), storevalue::toOptionalText(row[2])))
                    .insert(storevalue::toInt(row[0]));
            }
        }
        // Written as rows, not records: one prepared insert and one
        // transaction for the whole run, as a bulk insert would.
        std::vector<std::vector<StoreValue>> rows;
        rows.reserve(events.size());
        for (const GatewayEvent& e : events) {
            if (kept[e.sessionId].of(isConsoleNote(e)).insert(e.sequence).second) {
                rows.push_back(GatewayEventCache::storedValuesOf(e));
            }
        }
        try {
            m_context.saveInserting(GatewayEventCache::entityDescription(), rows);
        } catch (const StoreRefused&) {
            // The save wrote the rows and took back another screen's change
            // (it logged why): queued again, every row would be refused by
            // the next save, one transaction each.
            return;
        } catch (const std::exception&) {
            // Nothing was written. Kept as pending records instead, as one
            // event is: they go with the next successful save, and the fetch
            // above sees them, so none is inserted twice.
            for (const auto& values : rows) {
                auto record = std::make_shared<GatewayEventCache>();
                record->loadStoredValues(values);
                m_context.insert(record);
            }
            throw;
        }
    } catch (const std::exception& e) {
        report("Failed to fetch/insert events: ", e);
    }
}

std::vector<GatewayEvent> GatewayCacheStore::fetchCachedEvents(const std::string& sessionId) {
    std::vector<GatewayEvent> events;
    try {
        const auto rows = m_context.fetch(eventsOf(sessionId, true));
        events.reserve(rows.size());
        for (const auto& row : rows) {
            if (auto event = row->toGatewayEvent()) {
                events.push_back(std::move(*event));
            }
        }
    } catch (const std::exception& e) {
        report("Failed to fetch events: ", e);
        return {};
    }
    return events;
}

namespace {

StoreValue columnValue(const SQLite::Column& column) {
    if (column.isInteger()) {
        return static_cast<std::int64_t>(column.getInt64());
    }
    if (column.isFloat()) {
        return column.getDouble();
    }
    if (column.isNull()) {
        return {};
    }
    return column.getString();
}

// The session's rows in ascending sequence, each rebuilt into an event as
// the main context's records would be; rows that give no event are left out.
CachedSessionEvents readSessionEvents(SQLite::Database& db, const std::string& sessionId) {
    const EntityDescription& entity = GatewayEventCache::entityDescription();
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < entity.columns.size(); ++i) {
        sql += (i == 0 ? "\"" : ", \"") + entity.columns[i] + "\"";
    }
    sql += " FROM \"" + entity.name + "\" WHERE \"sessionId\" = ? ORDER BY \"sequence\" ASC, \"pk\" ASC";
    SQLite::Statement query(db, sql);
    query.bind(1, sessionId);
    CachedSessionEvents out;
    const int width = static_cast<int>(entity.columns.size());
    std::vector<StoreValue> values;
    GatewayEventCache row;
    while (query.executeStep()) {
        values.clear();
        values.reserve(static_cast<std::size_t>(width));
        for (int i = 0; i < width; ++i) {
            values.push_back(columnValue(query.getColumn(i)));
        }
        row.loadStoredValues(values);
        if (auto event = row.toGatewayEvent()) {
            out.events.push_back(std::move(*event));
        }
    }
    if (!out.events.empty()) {
        out.lastSequence = out.events.back().sequence;
    }
    return out;
}

} // namespace

// A background store read with the fetch's own failure handling: a failed
// read is printed and replays nothing.
QFuture<CachedSessionEvents> GatewayCacheStore::readCachedEvents(const std::string& sessionId) {
    return readStoreInBackground<CachedSessionEvents>(
               m_context.container(), GatewayEventCache::entityDescription().configuration,
               [sessionId](SQLite::Database& db) { return readSessionEvents(db, sessionId); })
        .then([](StoreRead<CachedSessionEvents> read) {
            if (!read.value) {
                report("Failed to fetch events: ", read.error);
                return CachedSessionEvents{};
            }
            return std::move(*read.value);
        });
}

std::optional<std::int64_t> GatewayCacheStore::lastCachedSequence(const std::string& sessionId) {
    try {
        // Nearly always the newest row rebuilds; only then is one row read.
        const auto newest = m_context.fetch(eventsOf(sessionId, false, 1));
        if (newest.empty()) {
            return std::nullopt;
        }
        if (newest.front()->toGatewayEvent()) {
            return newest.front()->sequence();
        }
        for (const auto& row : m_context.fetch(eventsOf(sessionId, false))) {
            if (row->toGatewayEvent()) {
                return row->sequence();
            }
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        report("Failed to fetch last sequence: ", e);
        return std::nullopt;
    }
}

void GatewayCacheStore::cacheSessions(const std::vector<GatewaySessionDTO>& sessions) {
    if (sessions.empty()) {
        return;
    }
    try {
        std::vector<StoreValue> ids;
        ids.reserve(sessions.size());
        for (const GatewaySessionDTO& session : sessions) {
            ids.emplace_back(session.id);
        }
        SessionRows rows;
        for (auto& row : m_context.fetchWhereIn<GatewaySessionCache>("id", ids)) {
            rows.try_emplace(row->id(), std::move(row));
        }
        storeSessions(sessions, 0, sessions.size(), rows);
    } catch (const std::exception& e) {
        report("Failed to cache session: ", e);
    }
}

// One transaction for the whole run; when the store refuses it, exactly this
// run's changes are taken back and each half is tried on its own, so one
// document that cannot be stored costs only itself (a few saves, not one per
// session) and leaves nothing pending in the shared context.
void GatewayCacheStore::storeSessions(const std::vector<GatewaySessionDTO>& sessions, std::size_t begin,
                                      std::size_t end, SessionRows& rows) {
    std::vector<std::shared_ptr<PersistentModel>> touched;
    std::vector<std::string> inserted;
    touched.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const GatewaySessionDTO& session = sessions[i];
        if (const auto it = rows.find(session.id); it != rows.end()) {
            it->second->setStatus(session.status);
            it->second->setUpdatedAt(session.updatedAt);
            it->second->setTitle(session.title);
            touched.push_back(it->second);
        } else {
            auto row = GatewaySessionCache::fromDTO(session);
            m_context.insert(row);
            touched.push_back(row);
            inserted.push_back(session.id);
            rows.emplace(session.id, std::move(row));
        }
    }
    try {
        m_context.save();
        return;
    } catch (const StoreRefused& e) {
        // The rest landed and the refused rows went back: each costs only itself.
        for (std::size_t i = begin; i < end; ++i) {
            const auto it = rows.find(sessions[i].id);
            if (it == rows.end() || !e.refused(*it->second)) {
                continue;
            }
            const std::string what = "Failed to cache session " + sessions[i].id + ": ";
            const std::string why = m_context.refusal(*it->second).value_or(e.what());
            report(what.c_str(), StoreError(why));
            AppLogger::shared().error(what + why, "GatewayCache");
            if (it->second->rowId() == 0) {
                rows.erase(it);
            }
        }
        return;
    } catch (const std::exception& e) {
        m_context.discardChanges(touched);
        for (const std::string& id : inserted) {
            rows.erase(id);
        }
        if (end - begin == 1) {
            const std::string what = "Failed to cache session " + sessions[begin].id + ": ";
            report(what.c_str(), e);
            AppLogger::shared().error(what + e.what(), "GatewayCache");
            return;
        }
    }
    const std::size_t middle = begin + (end - begin) / 2;
    storeSessions(sessions, begin, middle, rows);
    storeSessions(sessions, middle, end, rows);
}

void GatewayCacheStore::cacheSession(const GatewaySessionDTO& session) {
    try {
        const auto rows =
            m_context.fetch(FetchDescriptor<GatewaySessionCache>(Predicate::equal("id", session.id)));
        std::shared_ptr<GatewaySessionCache> row;
        if (rows.empty()) {
            row = GatewaySessionCache::fromDTO(session);
            m_context.insert(row);
        } else {
            row = rows.front();
            row->setStatus(session.status);
            row->setUpdatedAt(session.updatedAt);
            row->setTitle(session.title);
        }
        try {
            m_context.save();
        } catch (const StoreRefused& e) {
            // Another screen's change went back; this row landed unless named.
            if (e.refused(*row)) {
                throw;
            }
        }
    } catch (const std::exception& e) {
        report("Failed to cache session: ", e);
    }
}
