#pragma once

// This machine's copy of the gateway's sessions and of every live event of a
// followed session stream, so a reopened console replays its history at once
// and resumes the stream where the cache ends. Main thread only (it works on
// the container's main context). Failures are printed, never thrown: the
// console goes on with the live stream either way.

#include "gateway/GatewayEvent.h"
#include "gateway/SessionDocuments.h"

#include <QFuture>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GatewaySessionCache;
class ModelContext;

// A session's cached events (ascending by sequence) and the highest sequence
// among them, read together.
struct CachedSessionEvents {
    std::vector<GatewayEvent> events;
    std::optional<std::int64_t> lastSequence;
};

class GatewayCacheStore {
public:
    explicit GatewayCacheStore(ModelContext& context);
    static GatewayCacheStore& shared();

    // Keeps the event once per session and sequence; a second event with the
    // same session and sequence changes nothing. One fetch and one save.
    void cacheEvent(const GatewayEvent& event);
    // The same for a run of events (a stream's frame), in one query per
    // session and one save that writes the new rows with one prepared insert,
    // as a bulk insert does, without making records of them: a second event
    // with a session and sequence already kept, or already earlier in the
    // run, changes nothing. When the save fails, the run's new rows stay
    // pending and go with the next successful save.
    void cacheEvents(const std::vector<GatewayEvent>& events);
    // The session's cached events in ascending sequence; rows that no longer
    // rebuild into an event (a type this build does not know) are left out.
    std::vector<GatewayEvent> fetchCachedEvents(const std::string& sessionId);
    // The highest sequence among the rows that rebuild, so a stream resumed
    // after it re-delivers every event the replay could not show.
    std::optional<std::int64_t> lastCachedSequence(const std::string& sessionId);
    // Both of the above, read and decoded on the store's reader thread (a
    // read-only connection of its own), so a long history never holds the
    // window. Rows saved before the call are seen; a failure is printed as
    // the fetch's and yields no events.
    QFuture<CachedSessionEvents> readCachedEvents(const std::string& sessionId);
    // Adds the session, or updates status, update time and title of its row.
    void cacheSession(const GatewaySessionDTO& session);
    // The same for a whole session listing in one fetch and one save, so a
    // listing of thousands holds the main thread for one transaction; a later
    // document with an id seen earlier in the run updates the same row. When
    // the store refuses a document, every other one is still stored, the
    // refused one is logged, and no change of it stays pending.
    void cacheSessions(const std::vector<GatewaySessionDTO>& sessions);

private:
    using SessionRows = std::map<std::string, std::shared_ptr<GatewaySessionCache>>;
    void storeSessions(const std::vector<GatewaySessionDTO>& sessions, std::size_t begin, std::size_t end,
                       SessionRows& rows);

    ModelContext& m_context;
};
