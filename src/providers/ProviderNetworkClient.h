#pragma once

// The client of the gateway's provider and model endpoints. Requests go
// through the gateway client's one pipeline (ids as percent-encoded path
// segments, the status check) with this client's own time-outs, and fail
// with GatewayTransportError, JsonDecodeError or ProviderNetworkError, never
// with an AppError.
//
// The two list requests retry a failed transfer (up to 10 attempts, 1 s
// apart); an answer that does not decode, or an error status, fails at once.
// After a provider list on a Master the API keys kept in the keyring are
// pushed to the gateway, each only when it changed since its last push.
// Main thread only.

#include "gateway/GatewayClient.h"
#include "providers/ProviderModels.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Preferences;

struct ProviderClientTimings {
    // The plain GETs; the other requests; each with the session's 30 s limit.
    GatewayClient::Limits plainGet{std::chrono::seconds(15), std::chrono::seconds(30)};
    GatewayClient::Limits built{std::chrono::seconds(60), std::chrono::seconds(30)};
    std::chrono::milliseconds retryDelay{1000};
    int maxAttempts = 10;
};

class ProviderNetworkClient {
public:
    // Reads the key stored under an account; none when there is none.
    using KeyLoader = std::function<QCoro::Task<std::optional<QString>>(QString account)>;

    // The Secret Service by default.
    static KeyLoader keyringLoader();
    static QString keyAccount(const std::string& providerId); // "provider_<id>_api_key"

    ProviderNetworkClient(GatewayClient& gateway, Preferences& preferences, KeyLoader keys = keyringLoader(),
                          ProviderClientTimings timings = {});
    ~ProviderNetworkClient();
    ProviderNetworkClient(const ProviderNetworkClient&) = delete;
    ProviderNetworkClient& operator=(const ProviderNetworkClient&) = delete;

    QCoro::Task<std::vector<ProviderDTO>> fetchProviders();
    QCoro::Task<ProviderDTO> updateProvider(std::string providerId, UpdateProviderRequest request);
    QCoro::Task<ProviderDTO> registerProvider(RegisterProviderRequest request);
    QCoro::Task<HealthcheckResult> healthcheck(std::string providerId);
    QCoro::Task<std::vector<ModelDTO>> refreshModels(std::string providerId);
    // Each filter is sent only when given ("provider" also when empty).
    QCoro::Task<std::vector<ModelDTO>> fetchModels(std::optional<AgentRuntimeKind> runtime = {},
                                                   std::optional<std::string> providerId = {});
    // Succeeds on 200 or 204 only; another status is ProviderNetworkError deleteFailed.
    QCoro::Task<void> deleteProvider(std::string providerId);
    // Never fails. Sends the local key of each listed provider that has one
    // and whose key changed since it was last pushed to this gateway.
    QCoro::Task<void> pushLocalAPIKeys(std::vector<ProviderDTO> providers);

    GatewayClient& gateway() const { return m_gateway; }
    const ProviderClientTimings& timings() const { return m_timings; }

    // The requests as the pipeline takes them (for the operations above).
    GatewayClient::Call listCall(const QStringList& segments, GatewayQuery query = {}) const;
    GatewayClient::Call builtCall(QByteArray method, const QStringList& segments, std::optional<Json> body = {}) const;

private:
    // Built outside the coroutines: GCC 12 miscompiles Qt string literals in them.
    GatewayClient::Call providersListCall() const;
    GatewayClient::Call modelsListCall(const std::optional<AgentRuntimeKind>& runtime,
                                       const std::optional<std::string>& providerId) const;
    GatewayClient::Call updateCall(const std::string& providerId, const UpdateProviderRequest& request) const;
    GatewayClient::Call registerCall(const RegisterProviderRequest& request) const;
    GatewayClient::Call actionCall(const std::string& providerId, const char* action) const;
    GatewayClient::Call deleteCall(const std::string& providerId) const;

    template <class T>
    QCoro::Task<T> retriedList(GatewayClient::Call call, const char* operation,
                               std::function<T(const QByteArray&)> decode);

    GatewayClient& m_gateway;
    Preferences& m_preferences;
    KeyLoader m_keys;
    ProviderClientTimings m_timings;
    // Digest of the key last pushed per gateway base URL and provider id;
    // the keys themselves are never kept here.
    std::map<std::pair<QString, std::string>, QByteArray> m_pushedKeyDigests;
    // False once this client is gone: a request that resumes after a wait
    // checks it before it touches the client again.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
