#pragma once

// What the supervisor needs of subsystems that plug in later: the secret
// stores (the proxy's master key and the provider API keys) and the provider
// registry (the system-provider sync and the keyed full refresh). Defaults do
// nothing, or answer the built-in value, so the supervisor runs on its own.

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ProviderRefreshHook;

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
    // Runs the keyed "provider.refreshAll" that ends the start pipeline. The
    // supervisor awaits the hook's own keyed run and never wraps it in a run
    // of the same key, which would wait for itself.
    ProviderRefreshHook* providerRefresh = nullptr;
    std::shared_ptr<DaemonSecrets> secrets = std::make_shared<DaemonSecrets>();
};
