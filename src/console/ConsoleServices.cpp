/*
 * Backs the console's two seams, the event cache and the gateway operations. The in-memory cache
 * keeps events in a map ordered by session, sequence and note flag, so a replay is one contiguous
 * range of it. The store cache and the runtime API hold only a reference and forward each call, so
 * the store and the controller must outlive them. The two functions at the end build the shared
 * instances on first use.
 */
#include "console/ConsoleServices.h"

#include "runtime/RuntimeController.h"
#include "store/GatewayCacheStore.h"
#include "store/GatewayEventCache.h"

#include <QPromise>

// Reads on the calling thread and returns a future that is already finished. The last sequence is
// asked for separately because it can lie beyond the last event returned, as with an unreadable
// row.
QFuture<ConsoleReplay> ConsoleEventCache::readReplay(const std::string& sessionId) {
    QPromise<ConsoleReplay> promise;
    promise.start();
    promise.addResult(ConsoleReplay{fetchCachedEvents(sessionId), lastCachedSequence(sessionId)});
    promise.finish();
    return promise.future();
}

void InMemoryConsoleEventCache::cacheEvent(const GatewayEvent& event) {
    const bool note = isConsoleNote(event);
    auto key = std::make_tuple(event.sessionId, event.sequence, note);
    // The first write wins. A note may share its sequence with an event, or with an unreadable
    // row, because the flag is part of the key; an ordinary event may not.
    if (m_events.count(key) || (!note && m_unreadable.count({event.sessionId, event.sequence}))) {
        return;
    }
    // The key is moved only here, after the lookups that need it. Skipped duplicates do not count
    // as writes.
    m_events.emplace(std::move(key), event);
    ++m_writes;
}

void InMemoryConsoleEventCache::cacheEvents(const std::vector<GatewayEvent>& events) {
    ++m_batches;
    // The qualified call runs the base class loop, which comes back to cacheEvent for each event,
    // so duplicates are dropped there too.
    ConsoleEventCache::cacheEvents(events);
}

std::vector<GatewayEvent> InMemoryConsoleEventCache::fetchCachedEvents(const std::string& sessionId) {
    // The smallest key this session can have. False sorts before true, so events 4 and 5 with a
    // note at 5 come out as 4, 5, then the note.
    const auto first = m_events.lower_bound({sessionId, INT64_MIN, false});
    auto end = first;
    std::size_t count = 0;
    for (; end != m_events.end() && std::get<0>(end->first) == sessionId; ++end) {
        ++count;
    }
    // Sized once: growing would move every event again at each doubling.
    std::vector<GatewayEvent> out;
    out.reserve(count);
    for (auto it = first; it != end; ++it) {
        out.push_back(it->second);
    }
    return out;
}

// Scans stored and unreadable rows alike: with events at 3 and 7 and an unreadable row at 9 the
// result is 9. Notes count as well, and a session with neither kind gives no value.
std::optional<std::int64_t> InMemoryConsoleEventCache::lastCachedSequence(const std::string& sessionId) {
    std::optional<std::int64_t> last;
    for (const auto& [key, event] : m_events) {
        const std::int64_t sequence = std::get<1>(key);
        if (std::get<0>(key) == sessionId && (!last || sequence > *last)) {
            last = sequence;
        }
    }
    for (const auto& key : m_unreadable) {
        if (key.first == sessionId && (!last || key.second > *last)) {
            last = key.second;
        }
    }
    return last;
}

// Blocks later ordinary events at this sequence, but leaves one already stored in place.
void InMemoryConsoleEventCache::addUnreadableRow(const std::string& sessionId, std::int64_t sequence) {
    m_unreadable.insert({sessionId, sequence});
}

QString RuntimeConsoleApi::rootURL() const {
    return m_controller.gatewayRootURL().toString();
}

bool RuntimeConsoleApi::isMasterNode() const {
    return m_controller.nodeRole() == RuntimeNodeRole::master;
}

// The replies of send, authorize and answer are not used: the results come
// back as session events.
QCoro::Task<void> RuntimeConsoleApi::sendMessage(std::string sessionId, std::string text) {
    // The strings are taken by value, so the coroutine owns them while it is suspended. A failure
    // thrown by the controller passes through to whoever awaits this task.
    co_await m_controller.sendMessage(sessionId, text);
}

QCoro::Task<void> RuntimeConsoleApi::interruptSession(std::string sessionId) {
    co_await m_controller.interruptSession(sessionId);
}

QCoro::Task<void> RuntimeConsoleApi::resumeSession(std::string sessionId) {
    co_await m_controller.resumeSession(sessionId);
}

QCoro::Task<void> RuntimeConsoleApi::authorizeToolCall(std::string sessionId, std::string toolCallId,
                                                       std::string action, std::string feedback) {
    co_await m_controller.authorizeToolCall(sessionId, toolCallId, action, feedback);
}

QCoro::Task<void>
RuntimeConsoleApi::answerInteractivePrompt(std::string sessionId, std::string promptId,
                                           std::vector<InteractivePromptResponseItem> responses,
                                           bool cancelled) {
    co_await m_controller.answerInteractivePrompt(sessionId, promptId, responses, cancelled);
}

QCoro::Task<std::vector<GatewayArtifact>> RuntimeConsoleApi::listSessionArtifacts(std::string sessionId) {
    // Unlike the commands above, the loads hand the controller's result on to the caller.
    co_return co_await m_controller.listSessionArtifacts(sessionId);
}

QCoro::Task<SessionDetails> RuntimeConsoleApi::getSessionDetails(std::string sessionId) {
    co_return co_await m_controller.getSessionDetails(sessionId);
}

QCoro::Task<std::vector<SlashCommand>> RuntimeConsoleApi::listSlashCommands(std::string workspacePath,
                                                                            RuntimeKind runtime) {
    co_return co_await m_controller.listSlashCommands(workspacePath, runtime);
}

QCoro::Task<QByteArray> RuntimeConsoleApi::exportArtifact(std::string artifactId) {
    co_return co_await m_controller.exportArtifact(artifactId);
}

void StoreConsoleEventCache::cacheEvent(const GatewayEvent& event) {
    m_store.cacheEvent(event);
}

void StoreConsoleEventCache::cacheEvents(const std::vector<GatewayEvent>& events) {
    m_store.cacheEvents(events);
}

std::vector<GatewayEvent> StoreConsoleEventCache::fetchCachedEvents(const std::string& sessionId) {
    return m_store.fetchCachedEvents(sessionId);
}

std::optional<std::int64_t> StoreConsoleEventCache::lastCachedSequence(const std::string& sessionId) {
    return m_store.lastCachedSequence(sessionId);
}

// Replaces the base class's two separate reads with a single request to the store.
QFuture<ConsoleReplay> StoreConsoleEventCache::readReplay(const std::string& sessionId) {
    return m_store.readCachedEvents(sessionId);
}

ConsoleEventCache& sharedConsoleEventCache() {
    // Created on the first call and never deleted, so the reference stays valid until the process
    // ends. All callers share this object, and with it the unsent messages it holds.
    static auto* cache = new StoreConsoleEventCache(GatewayCacheStore::shared());
    return *cache;
}

ConsoleGatewayApi& sharedConsoleGatewayApi() {
    // Same lifetime as the shared cache: one instance, bound to the shared controller at first
    // use.
    static auto* api = new RuntimeConsoleApi(RuntimeController::shared());
    return *api;
}
