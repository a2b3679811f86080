#pragma once

// What the supervisor needs of subsystems that plug in later: the secret
// stores (the proxy's master key and the provider API keys) and the provider
// registry (the system-provider sync and the full refresh). Defaults do
// nothing, or answer the built-in value, so the supervisor runs on its own.

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class DaemonSecrets {
public:
    virtual ~DaemonSecrets() = default;
    // The proxy's master key; a stored secret when there is one, else the
    // built-in default.
    virtual QCoro::Task<QString> proxyMasterKey();
    // The key of a registered provider ("provider_<id>_api_key" in the key store).
    virtual QCoro::Task<std::optional<QString>> providerApiKey(QString providerId);
    // An older named key ("anthropicAPIKey", "openaiAPIKey").
    virtual QCoro::Task<std::optional<QString>> namedKey(QString account);

    static QString defaultProxyMasterKey();
};

struct DaemonHooks {
    // Registers the local system providers for the detected ports.
    std::function<QCoro::Task<void>()> syncSystemProviders;
    // The work of the keyed operation "provider.refreshAll".
    std::function<QCoro::Task<void>()> refreshProviders;
    std::shared_ptr<DaemonSecrets> secrets = std::make_shared<DaemonSecrets>();
};
