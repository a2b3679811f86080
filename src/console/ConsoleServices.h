#pragma once

// What the console needs of the rest of the system, as two small seams: the
// local event cache of a session, and the gateway's REST operations. The view
// model takes both through its constructor; the application backs them with
// the shared cache store and the shared runtime controller, tests with
// in-memory stand-ins or a controller over a loopback gateway.

#include "console/ConsoleDrafts.h"
#include "gateway/ClientDocuments.h"
#include "gateway/GatewayEvent.h"
#include "gateway/RuntimeKind.h"
#include "gateway/SessionDocuments.h"
#include "gateway/SkillDocuments.h"
#include "store/GatewayCacheStore.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class RuntimeController;

using InteractivePromptResponseItem = gatewayclient::InteractivePromptResponseItem;

// What a console replays when it opens: the session's cached events,
// ascending by sequence, and the sequence its stream resumes after.
using ConsoleReplay = CachedSessionEvents;

// The session event cache. Failures are the cache's to report; the console
// goes on with whatever it gets.
class ConsoleEventCache {
public:
    virtual ~ConsoleEventCache() = default;
    // Stores the event unless one with the same session and sequence is kept.
    virtual void cacheEvent(const GatewayEvent& event) = 0;
    // The same for several events at once, in one write where the cache can.
    virtual void cacheEvents(const std::vector<GatewayEvent>& events) {
        for (const GatewayEvent& e : events) {
            cacheEvent(e);
        }
    }
    // The session's cached events, ascending by sequence.
    virtual std::vector<GatewayEvent> fetchCachedEvents(const std::string& sessionId) = 0;
    // The highest cached sequence of the session, none when it has none.
    virtual std::optional<std::int64_t> lastCachedSequence(const std::string& sessionId) = 0;
    // Both, for a console's replay. A cache on disk reads them away from the
    // window's thread; one at hand answers at once (a finished future).
    virtual QFuture<ConsoleReplay> readReplay(const std::string& sessionId);
    // Messages whose console closed before the gateway turned them down:
    // kept beside the session's events, for the session's next console.
    ConsoleDrafts& unsentMessages() { return *m_unsent; }

private:
    std::unique_ptr<ConsoleDrafts> m_unsent = std::make_unique<ConsoleDrafts>();
};

// A cache held in memory: the stand-in until the console is given the store,
// and the cache of tests and benchmarks.
class InMemoryConsoleEventCache : public ConsoleEventCache {
public:
    void cacheEvent(const GatewayEvent& event) override;
    void cacheEvents(const std::vector<GatewayEvent>& events) override;
    std::vector<GatewayEvent> fetchCachedEvents(const std::string& sessionId) override;
    std::optional<std::int64_t> lastCachedSequence(const std::string& sessionId) override;

    // Test hook: a sequence counted for the resume point whose row cannot be
    // turned back into an event (as a store row of an unknown type).
    void addUnreadableRow(const std::string& sessionId, std::int64_t sequence);
    int writes() const { return m_writes; }
    // How many times several events were written at once.
    int batches() const { return m_batches; }

private:
    // Session, sequence, and whether the row is a console note (kept beside
    // the event whose sequence it takes, after it).
    std::map<std::tuple<std::string, std::int64_t, bool>, GatewayEvent> m_events;
    std::set<std::pair<std::string, std::int64_t>> m_unreadable;
    int m_writes = 0;
    int m_batches = 0;
};

// The event cache seam over the store's gateway cache (the shared one in the app).
class StoreConsoleEventCache : public ConsoleEventCache {
public:
    explicit StoreConsoleEventCache(GatewayCacheStore& store) : m_store(store) {}
    void cacheEvent(const GatewayEvent& event) override;
    void cacheEvents(const std::vector<GatewayEvent>& events) override;
    std::vector<GatewayEvent> fetchCachedEvents(const std::string& sessionId) override;
    std::optional<std::int64_t> lastCachedSequence(const std::string& sessionId) override;
    QFuture<ConsoleReplay> readReplay(const std::string& sessionId) override;

private:
    GatewayCacheStore& m_store;
};

// The gateway operations the console sends. Each throws AppError on failure,
// with the message the user is shown.
class ConsoleGatewayApi {
public:
    virtual ~ConsoleGatewayApi() = default;
    // The gateway root (no "/api/v2") that the session stream lives under.
    virtual QString rootURL() const = 0;
    virtual QCoro::Task<void> sendMessage(std::string sessionId, std::string text) = 0;
    virtual QCoro::Task<void> interruptSession(std::string sessionId) = 0;
    virtual QCoro::Task<void> resumeSession(std::string sessionId) = 0;
    virtual QCoro::Task<void> authorizeToolCall(std::string sessionId, std::string toolCallId,
                                                std::string action, std::string feedback) = 0;
    virtual QCoro::Task<void> answerInteractivePrompt(std::string sessionId, std::string promptId,
                                                      std::vector<InteractivePromptResponseItem> responses,
                                                      bool cancelled) = 0;
    virtual QCoro::Task<std::vector<GatewayArtifact>> listSessionArtifacts(std::string sessionId) = 0;
    virtual QCoro::Task<SessionDetails> getSessionDetails(std::string sessionId) = 0;
    virtual QCoro::Task<std::vector<SlashCommand>> listSlashCommands(std::string workspacePath,
                                                                     RuntimeKind runtime) = 0;
    virtual QCoro::Task<QByteArray> exportArtifact(std::string artifactId) = 0;
    // Paths the gateway names are this machine's only on a Master.
    virtual bool isMasterNode() const { return false; }
};

// The REST seam over the runtime facade (the shared controller in the app):
// every command and load goes through the controller's command and query
// halves, so what the facade decides about a reply holds in the console too
// (a 2xx answer to send, authorize or answer counts as done, whatever its body).
class RuntimeConsoleApi : public ConsoleGatewayApi {
public:
    explicit RuntimeConsoleApi(RuntimeController& controller) : m_controller(controller) {}
    bool isMasterNode() const override;
    QString rootURL() const override;
    QCoro::Task<void> sendMessage(std::string sessionId, std::string text) override;
    QCoro::Task<void> interruptSession(std::string sessionId) override;
    QCoro::Task<void> resumeSession(std::string sessionId) override;
    QCoro::Task<void> authorizeToolCall(std::string sessionId, std::string toolCallId, std::string action,
                                        std::string feedback) override;
    QCoro::Task<void> answerInteractivePrompt(std::string sessionId, std::string promptId,
                                              std::vector<InteractivePromptResponseItem> responses,
                                              bool cancelled) override;
    QCoro::Task<std::vector<GatewayArtifact>> listSessionArtifacts(std::string sessionId) override;
    QCoro::Task<SessionDetails> getSessionDetails(std::string sessionId) override;
    QCoro::Task<std::vector<SlashCommand>> listSlashCommands(std::string workspacePath,
                                                             RuntimeKind runtime) override;
    QCoro::Task<QByteArray> exportArtifact(std::string artifactId) override;

private:
    RuntimeController& m_controller;
};

// The seams over the application's shared cache store and runtime
// controller: what a console opened from the session lists uses.
ConsoleEventCache& sharedConsoleEventCache();
ConsoleGatewayApi& sharedConsoleGatewayApi();
