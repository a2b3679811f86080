#include "console/ConsoleServices.h"

#include "app/core/PreferenceKeys.h"
#include "app/core/Preferences.h"
#include "gateway/GatewayClient.h"
#include "store/GatewayCacheStore.h"

void InMemoryConsoleEventCache::cacheEvent(const GatewayEvent& event) {
    auto key = std::make_pair(event.sessionId, event.sequence);
    if (m_events.count(key) || m_unreadable.count(key)) {
        return;
    }
    m_events.emplace(std::move(key), event);
    ++m_writes;
}

std::vector<GatewayEvent> InMemoryConsoleEventCache::fetchCachedEvents(const std::string& sessionId) {
    std::vector<GatewayEvent> out;
    for (auto it = m_events.lower_bound({sessionId, INT64_MIN});
         it != m_events.end() && it->first.first == sessionId; ++it) {
        out.push_back(it->second);
    }
    return out;
}

std::optional<std::int64_t> InMemoryConsoleEventCache::lastCachedSequence(const std::string& sessionId) {
    std::optional<std::int64_t> last;
    for (const auto& [key, event] : m_events) {
        if (key.first == sessionId && (!last || key.second > *last)) {
            last = key.second;
        }
    }
    for (const auto& key : m_unreadable) {
        if (key.first == sessionId && (!last || key.second > *last)) {
            last = key.second;
        }
    }
    return last;
}

void InMemoryConsoleEventCache::addUnreadableRow(const std::string& sessionId, std::int64_t sequence) {
    m_unreadable.insert({sessionId, sequence});
}

QString GatewayClientConsoleApi::rootURL() const {
    return m_client.rootURL().toString();
}

QCoro::Task<void> GatewayClientConsoleApi::sendMessage(std::string sessionId, std::string text) {
    co_await m_client.sendMessage(sessionId, text);
}

QCoro::Task<void> GatewayClientConsoleApi::interruptSession(std::string sessionId) {
    co_await m_client.interruptSession(sessionId);
}

QCoro::Task<void> GatewayClientConsoleApi::resumeSession(std::string sessionId) {
    co_await m_client.resumeSession(sessionId);
}

QCoro::Task<void> GatewayClientConsoleApi::authorizeToolCall(std::string sessionId, std::string toolCallId,
                                                             std::string action, std::string feedback) {
    co_await m_client.authorizeToolCall(sessionId, toolCallId, action, feedback);
}

QCoro::Task<void>
GatewayClientConsoleApi::answerInteractivePrompt(std::string sessionId, std::string promptId,
                                                 std::vector<InteractivePromptResponseItem> responses,
                                                 bool cancelled) {
    co_await m_client.answerInteractivePrompt(sessionId, promptId, responses, cancelled);
}

QCoro::Task<std::vector<GatewayArtifact>>
GatewayClientConsoleApi::listSessionArtifacts(std::string sessionId) {
    co_return co_await m_client.listSessionArtifacts(sessionId);
}

QCoro::Task<SessionDetails> GatewayClientConsoleApi::getSessionDetails(std::string sessionId) {
    co_return co_await m_client.getSessionDetails(sessionId);
}

QCoro::Task<std::vector<SlashCommand>> GatewayClientConsoleApi::listSlashCommands(std::string workspacePath,
                                                                                  RuntimeKind runtime) {
    co_return co_await m_client.listSlashCommands(workspacePath, runtime);
}

QCoro::Task<QByteArray> GatewayClientConsoleApi::exportArtifact(std::string artifactId) {
    co_return co_await m_client.exportArtifact(artifactId);
}

bool GatewayClientConsoleApi::isMasterNode() const {
    return m_preferences.text(QString::fromLatin1(PrefKey::macOSNodeType)) ==
           std::optional<QString>(QStringLiteral("master"));
}

void StoreConsoleEventCache::cacheEvent(const GatewayEvent& event) {
    m_store.cacheEvent(event);
}

std::vector<GatewayEvent> StoreConsoleEventCache::fetchCachedEvents(const std::string& sessionId) {
    return m_store.fetchCachedEvents(sessionId);
}

std::optional<std::int64_t> StoreConsoleEventCache::lastCachedSequence(const std::string& sessionId) {
    return m_store.lastCachedSequence(sessionId);
}

ConsoleEventCache& sharedConsoleEventCache() {
    static auto* cache = new StoreConsoleEventCache(GatewayCacheStore::shared());
    return *cache;
}

ConsoleGatewayApi& sharedConsoleGatewayApi() {
    static auto* api = new GatewayClientConsoleApi(GatewayClient::shared(), Preferences::shared());
    return *api;
}
