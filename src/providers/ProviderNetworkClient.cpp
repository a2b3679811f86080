#include "providers/ProviderNetworkClient.h"

#include "core/AppLogger.h"
#include "core/Preferences.h"
#include "store/SecureKeyStore.h"

#include <QCryptographicHash>
#include <QPointer>
#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kLogCategory = "providers";

std::vector<ProviderDTO> decodeProviders(const QByteArray& body) {
    const Json j = sjson::parse(std::string_view(body.constData(), std::size_t(body.size())));
    // The gateway answers either a bare list or {"providers": [...], "models": [...]}.
    if (j.is_array()) {
        return wire::listFromJson<ProviderDTO>(j);
    }
    return wire::fromJson<ProvidersResponse>(j).providers;
}

std::vector<ModelDTO> decodeModels(const QByteArray& body) {
    return gatewaycoding::decodeBody<ModelsResponse>(body).models;
}

QStringList providerSegments(const std::string& providerId) {
    return {u"providers"_s, QString::fromStdString(providerId)};
}

QStringList providerActionSegments(const std::string& providerId, const char* action) {
    return {u"providers"_s, QString::fromStdString(providerId), QString::fromLatin1(action)};
}

QByteArray keyDigest(const QString& key) {
    return QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
}

UpdateProviderRequest keyPushRequest(const ProviderDTO& provider, const QString& key) {
    UpdateProviderRequest request;
    request.name = provider.name;
    request.baseUrl = provider.baseUrl;
    request.apiKey = key.toStdString();
    request.isEnabled = provider.isEnabled;
    request.isSystemManaged = provider.isSystemManaged;
    request.advancedOverride = provider.advancedOverride;
    return request;
}

} // namespace

ProviderNetworkClient::KeyLoader ProviderNetworkClient::keyringLoader() {
    return [](QString account) -> QCoro::Task<std::optional<QString>> {
        return SecureKeyStore::loadAsync(std::move(account));
    };
}

QString ProviderNetworkClient::keyAccount(const std::string& providerId) {
    return SecureKeyStore::providerAccount(QString::fromStdString(providerId));
}

ProviderNetworkClient::ProviderNetworkClient(GatewayClient& gateway, Preferences& preferences, KeyLoader keys,
                                             ProviderClientTimings timings)
    : m_gateway(gateway), m_preferences(preferences), m_keys(std::move(keys)), m_timings(timings) {}

ProviderNetworkClient::~ProviderNetworkClient() {
    *m_alive = false;
}

GatewayClient::Call ProviderNetworkClient::listCall(const QStringList& segments, GatewayQuery query) const {
    GatewayClient::Call call;
    call.segments = segments;
    call.query = std::move(query);
    call.limits = m_timings.plainGet;
    call.failures = GatewayClient::Failures::transport;
    return call;
}

GatewayClient::Call ProviderNetworkClient::builtCall(QByteArray method, const QStringList& segments,
                                                     std::optional<Json> body) const {
    GatewayClient::Call call;
    call.method = std::move(method);
    call.segments = segments;
    call.body = std::move(body);
    call.limits = m_timings.built;
    call.failures = GatewayClient::Failures::transport;
    return call;
}

GatewayClient::Call ProviderNetworkClient::providersListCall() const {
    return listCall(QStringList{u"providers"_s});
}

GatewayClient::Call ProviderNetworkClient::modelsListCall(const std::optional<AgentRuntimeKind>& runtime,
                                                          const std::optional<std::string>& providerId) const {
    GatewayQuery query;
    if (runtime) {
        query.emplace_back(u"runtime"_s, QString::fromLatin1(runtimekind::rawValue(*runtime)));
    }
    if (providerId) {
        query.emplace_back(u"provider"_s, QString::fromStdString(*providerId));
    }
    return listCall(QStringList{u"models"_s}, std::move(query));
}

GatewayClient::Call ProviderNetworkClient::updateCall(const std::string& providerId,
                                                      const UpdateProviderRequest& request) const {
    return builtCall("PUT", providerSegments(providerId), wire::toJson(request));
}

GatewayClient::Call ProviderNetworkClient::registerCall(const RegisterProviderRequest& request) const {
    return builtCall("POST", QStringList{u"providers"_s}, wire::toJson(request));
}

GatewayClient::Call ProviderNetworkClient::actionCall(const std::string& providerId, const char* action) const {
    return builtCall("POST", providerActionSegments(providerId, action));
}

GatewayClient::Call ProviderNetworkClient::deleteCall(const std::string& providerId) const {
    GatewayClient::Call call = builtCall("DELETE", providerSegments(providerId));
    call.acceptedStatuses = {200, 204};
    return call;
}

template <class T>
QCoro::Task<T> ProviderNetworkClient::retriedList(GatewayClient::Call call, const char* operation,
                                                  std::function<T(const QByteArray&)> decode) {
    // The client, or the gateway client it sends through, may go while a
    // retry waits; the listing then ends with the failure it last saw.
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<GatewayClient> gateway(&m_gateway);
    // A listing started for a page belongs to it on every attempt; once the
    // page is gone, its cancelled attempt is not tried again.
    const QPointer<const QObject> owner(GatewayRequestOwner::current());
    const bool owned = owner != nullptr;
    const auto ownerGone = [&] { return owned && !owner; };
    const int maxAttempts = m_timings.maxAttempts;
    const auto retryDelay = m_timings.retryDelay;
    for (int attempt = 1;; ++attempt) {
        std::optional<QByteArray> body;
        std::exception_ptr failure;
        try {
            auto sending = [&] {
                const GatewayRequestOwner mark(owner.data());
                return gateway->send(call);
            }();
            body = co_await std::move(sending);
        } catch (const GatewayTransportError& e) {
            // An error status is the gateway's answer: asking again changes nothing.
            if (e.code() == GatewayTransportError::Code::badServerResponse) {
                throw;
            }
            // The page that asked is gone: nobody waits for another attempt.
            if (ownerGone()) {
                throw;
            }
            if (attempt >= maxAttempts) {
                AppLogger::shared().error(std::string("⚠️ Network error in ") + operation + " after " +
                                              std::to_string(maxAttempts) + " attempts: " + e.description(),
                                          kLogCategory);
                throw;
            }
            failure = std::current_exception();
        } catch (const GatewayUrlError&) {
            throw ProviderNetworkError(ProviderNetworkError::Kind::invalidResponse);
        }
        if (body) {
            try {
                co_return decode(*body);
            } catch (const JsonDecodeError& e) {
                AppLogger::shared().error(std::string("❌ JSON decoding error in ") + operation + ": " + e.what(),
                                          kLogCategory);
                throw;
            }
        }
        if (!*alive || !gateway || ownerGone()) {
            std::rethrow_exception(failure);
        }
        co_await QCoro::sleepFor(retryDelay);
        if (!*alive || !gateway || ownerGone()) {
            std::rethrow_exception(failure);
        }
    }
}

QCoro::Task<std::vector<ProviderDTO>> ProviderNetworkClient::fetchProviders() {
    const std::shared_ptr<bool> alive = m_alive;
    std::vector<ProviderDTO> providers =
        co_await retriedList<std::vector<ProviderDTO>>(providersListCall(), "fetchProviders", decodeProviders);
    if (!*alive) {
        co_return providers;
    }
    if (m_preferences.isMaster()) {
        co_await pushLocalAPIKeys(providers);
    }
    co_return providers;
}

QCoro::Task<ProviderDTO> ProviderNetworkClient::updateProvider(std::string providerId, UpdateProviderRequest request) {
    const QByteArray body = co_await m_gateway.send(updateCall(providerId, request));
    co_return gatewaycoding::decodeBody<ProviderDTO>(body);
}

QCoro::Task<ProviderDTO> ProviderNetworkClient::registerProvider(RegisterProviderRequest request) {
    const QByteArray body = co_await m_gateway.send(registerCall(request));
    co_return gatewaycoding::decodeBody<ProviderDTO>(body);
}

QCoro::Task<HealthcheckResult> ProviderNetworkClient::healthcheck(std::string providerId) {
    const QByteArray body = co_await m_gateway.send(actionCall(providerId, "healthcheck"));
    co_return gatewaycoding::decodeBody<HealthcheckResult>(body);
}

QCoro::Task<std::vector<ModelDTO>> ProviderNetworkClient::refreshModels(std::string providerId) {
    const QByteArray body = co_await m_gateway.send(actionCall(providerId, "refresh-models"));
    try {
        co_return decodeModels(body);
    } catch (const JsonDecodeError& e) {
        AppLogger::shared().error(std::string("❌ Decoding error in refreshModels: ") + e.what(), kLogCategory);
        throw;
    }
}

QCoro::Task<std::vector<ModelDTO>> ProviderNetworkClient::fetchModels(std::optional<AgentRuntimeKind> runtime,
                                                                      std::optional<std::string> providerId) {
    co_return co_await retriedList<std::vector<ModelDTO>>(modelsListCall(runtime, providerId), "fetchModels",
                                                          decodeModels);
}

QCoro::Task<void> ProviderNetworkClient::deleteProvider(std::string providerId) {
    try {
        co_await m_gateway.send(deleteCall(providerId));
    } catch (const GatewayTransportError& e) {
        if (e.code() == GatewayTransportError::Code::badServerResponse) {
            throw ProviderNetworkError(ProviderNetworkError::Kind::deleteFailed);
        }
        throw;
    }
}

QCoro::Task<void> ProviderNetworkClient::pushLocalAPIKeys(std::vector<ProviderDTO> providers) {
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<GatewayClient> gateway(&m_gateway);
    const QString base = m_gateway.baseURLString();
    for (const ProviderDTO& provider : providers) {
        if (!*alive || !gateway) {
            co_return;
        }
        std::optional<QString> key;
        try {
            key = co_await m_keys(keyAccount(provider.id));
        } catch (...) {
            key.reset(); // an unreadable keyring pushes nothing
        }
        if (!*alive || !gateway) {
            co_return;
        }
        if (!key || key->isEmpty()) {
            continue;
        }
        const auto slot = std::make_pair(base, provider.id);
        const QByteArray digest = keyDigest(*key);
        const auto pushed = m_pushedKeyDigests.find(slot);
        if (pushed != m_pushedKeyDigests.end() && pushed->second == digest) {
            continue;
        }
        try {
            co_await m_gateway.send(updateCall(provider.id, keyPushRequest(provider, *key)));
            if (!*alive) {
                co_return;
            }
            m_pushedKeyDigests[slot] = digest;
        } catch (...) {
            // Not recorded: the next provider list tries again. The failure
            // is not logged, so that no text near the key reaches the log.
        }
    }
}
