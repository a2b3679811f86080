#include "providers/ProviderManager.h"

#include "core/Clock.h"
#include "core/ErrorText.h"
#include "core/EventBus.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/ProviderRefreshHook.h"
#include "gateway/GatewayUuid.h"
#include "providers/ModelListSync.h"
#include "store/AvailableModel.h"
#include "store/ModelContainer.h"

#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace {

constexpr double kHealthyInterval = 900;
constexpr double kDegradedInterval = 300;
constexpr double kBackoffUnit = 60;
constexpr double kBackoffCap = 3600;

std::string loopbackURL(int port) {
    return "http://127.0.0.1:" + std::to_string(port);
}

// The mesh host as an URL host, or none when it cannot stand in one: the
// preference is typed by the user and must not reshape the URL.
std::optional<QString> usableMeshHost(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    const QString host = text->trimmed();
    const QUrl url(QStringLiteral("http://") + host + QStringLiteral(":1"), QUrl::StrictMode);
    if (!url.isValid() || url.host().compare(host, Qt::CaseInsensitive) != 0 || !url.path().isEmpty()) {
        return std::nullopt;
    }
    return host;
}

QCoro::Task<void> runPollFiring(QPointer<ProviderManager> manager, ModelContainer* container) {
    if (!manager) {
        co_return;
    }
    auto context = std::make_unique<ModelContext>(*container);
    co_await manager->pollProviderHealth(context.get());
}

} // namespace

const std::vector<ProviderManager::SystemProvider>& ProviderManager::systemProviders() {
    static const std::vector<SystemProvider> list{
        {ModelProviderKind::ollama, "Local Ollama", "ollama", 11434},
        {ModelProviderKind::liteLLMProxy, "Local LiteLLM", "litellm", 4001},
    };
    return list;
}

ProviderManager& ProviderManager::shared() {
    static ProviderManager* instance =
        new ProviderManager(GatewayClient::shared(), Preferences::shared(), EventBus::shared(), Clock::system());
    return *instance;
}

ProviderManager::ProviderManager(GatewayClient& gateway, Preferences& preferences, EventBus& bus, const Clock& clock,
                                 ProviderManagerServices services, ProviderClientTimings timings,
                                 ProviderNetworkClient::KeyLoader keys, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_bus(bus), m_clock(clock), m_services(std::move(services)),
      m_client(gateway, preferences, std::move(keys), timings) {
    if (!m_services.storeModels) {
        m_services.storeModels = [](const std::vector<ModelDTO>& models, ModelContext& context) {
            modelsync::syncModelsToStore<AvailableModel>(models, context);
        };
    }
}

ProviderManager::~ProviderManager() = default;

void ProviderManager::installRefreshHook(ProviderRefreshHook& hook) {
    QPointer<ProviderManager> self(this);
    hook.install([self]() -> QCoro::Task<void> {
        if (!self) {
            return []() -> QCoro::Task<void> { co_return; }();
        }
        return self->refreshAll(self->m_container);
    });
}

// --- Publishing --------------------------------------------------------------------------

void ProviderManager::publishProviders(std::vector<ProviderDTO> providers) {
    for (const ProviderDTO& fresh : providers) {
        const auto old = std::find_if(m_state.providers.begin(), m_state.providers.end(),
                                      [&](const ProviderDTO& p) { return p.id == fresh.id; });
        const std::optional<std::string> oldState =
            old == m_state.providers.end() ? std::nullopt : old->state;
        if (oldState != fresh.state) {
            m_bus.publish(AppRuntimeEvent::providerHealthUpdated(fresh.id, fresh.state.value_or("Unknown")));
        }
    }
    m_state.providers = std::move(providers);
    emit stateChanged();
}

void ProviderManager::publishModels(std::vector<ModelDTO> models) {
    if (models != m_state.availableModels) {
        m_bus.publish(AppRuntimeEvent::modelDiscoveryCompleted(static_cast<std::int64_t>(models.size())));
    }
    m_state.availableModels = std::move(models);
    emit stateChanged();
}

void ProviderManager::replaceModels(std::vector<ModelDTO> models) {
    m_state.availableModels = std::move(models);
    emit stateChanged();
}

void ProviderManager::setProgress(const std::string& text) {
    m_state.providerRefreshProgress = text;
    emit progressChanged(QString::fromStdString(text));
    emit stateChanged();
}

void ProviderManager::setRefreshing(bool refreshing) {
    m_state.isRefreshingProviders = refreshing;
    emit stateChanged();
}

QCoro::Task<std::vector<ProviderDTO>> ProviderManager::providersOrEmpty(bool* ok, std::string* error) {
    try {
        std::vector<ProviderDTO> list = co_await m_client.fetchProviders();
        if (ok) {
            *ok = true;
        }
        co_return list;
    } catch (...) {
        if (ok) {
            *ok = false;
        }
        if (error) {
            *error = "Failed to load providers: " + describeErrorText(std::current_exception()).toStdString();
        }
        co_return std::vector<ProviderDTO>{};
    }
}

QCoro::Task<std::vector<ModelDTO>> ProviderManager::modelsOrEmpty(bool* ok, std::string* error) {
    try {
        std::vector<ModelDTO> list = co_await m_client.fetchModels();
        *ok = true;
        co_return list;
    } catch (...) {
        *ok = false;
        if (error) {
            *error = "Failed to load models: " + describeErrorText(std::current_exception()).toStdString();
        }
        co_return std::vector<ModelDTO>{};
    }
}

void ProviderManager::storeModels(const std::vector<ModelDTO>& models, ModelContext* context) {
    if (context && m_services.storeModels) {
        m_services.storeModels(models, *context);
    }
}

// --- System providers --------------------------------------------------------------------

QCoro::Task<int> ProviderManager::portFor(const SystemProvider& provider, const std::map<QString, int>& detected) {
    const QString id = QString::fromLatin1(provider.serviceId);
    if (const auto it = detected.find(id); it != detected.end() && it->second > 0 && it->second <= 65535) {
        co_return it->second;
    }
    const qint64 stored = m_preferences.integer(PrefKey::detectedPortKey(id));
    co_return (stored > 0 && stored <= 65535) ? static_cast<int>(stored) : provider.defaultPort;
}

QCoro::Task<void> ProviderManager::syncSystemProviders() {
    const QPointer self(this);
    const auto meshHost = usableMeshHost(m_preferences.text(QString::fromLatin1(PrefKey::masterTailscaleDNS)));
    std::map<QString, int> detected;
    if (m_services.detectDaemonPorts) {
        try {
            detected = co_await m_services.detectDaemonPorts();
        } catch (...) {
            detected.clear();
        }
        if (!self) {
            co_return;
        }
    }
    std::vector<std::string> urls;
    for (const SystemProvider& provider : systemProviders()) {
        const int port = co_await portFor(provider, detected);
        std::string url = loopbackURL(port);
        if (meshHost && m_services.reachableOnMesh) {
            bool online = false;
            try {
                online = co_await m_services.reachableOnMesh(QString::fromLatin1(provider.serviceId), *meshHost, port);
            } catch (...) {
                online = false;
            }
            if (!self) {
                co_return;
            }
            if (online) {
                url = "http://" + meshHost->toStdString() + ":" + std::to_string(port);
            }
        }
        urls.push_back(std::move(url));
    }
    for (std::size_t i = 0; i < systemProviders().size(); ++i) {
        const SystemProvider& provider = systemProviders()[i];
        co_await upsertSystemProvider(provider.kind, provider.name, urls[i]);
        if (!self) {
            co_return;
        }
    }
}

QCoro::Task<void> ProviderManager::upsertSystemProvider(ModelProviderKind kind, std::string name,
                                                        std::string baseUrl) {
    const QPointer self(this);
    bool listed = false;
    std::vector<ProviderDTO> providers = co_await providersOrEmpty(&listed);
    if (!self || !listed) {
        // Without the gateway's list there is no telling whether the provider
        // exists: registering now would add a second one on every refresh.
        co_return;
    }
    publishProviders(providers);
    const std::string raw = providerkind::rawValue(kind);
    const auto existing = std::find_if(m_state.providers.begin(), m_state.providers.end(),
                                       [&](const ProviderDTO& p) { return p.kind == raw; });
    try {
        if (existing != m_state.providers.end()) {
            if (existing->isSystemManaged != true || existing->advancedOverride == true ||
                existing->baseUrl == baseUrl) {
                co_return;
            }
            UpdateProviderRequest update;
            update.baseUrl = baseUrl;
            update.isSystemManaged = true;
            const std::string id = existing->id;
            co_await m_client.updateProvider(id, std::move(update));
        } else {
            RegisterProviderRequest request;
            request.id = gatewayUuidText(QUuid::createUuid());
            request.name = std::move(name);
            request.kind = raw;
            request.baseUrl = baseUrl;
            request.isEnabled = true;
            request.isLocalOnly = true;
            request.isSystemManaged = true;
            request.advancedOverride = false;
            co_await m_client.registerProvider(std::move(request));
        }
    } catch (...) {
        // Dropped: the next refresh shows the gateway's view.
    }
}

// --- Full refresh ------------------------------------------------------------------------

QCoro::Task<void> ProviderManager::refreshAll(ModelContainer* container) {
    const QPointer self(this);
    setRefreshing(true);
    if (m_preferences.isMaster()) {
        setProgress("Syncing system providers...");
        co_await syncSystemProviders();
        if (!self) {
            co_return;
        }
    }

    setProgress("Fetching providers...");
    std::vector<ProviderDTO> listed = co_await providersOrEmpty();
    if (!self) {
        co_return;
    }
    publishProviders(std::move(listed));

    const std::vector<ProviderDTO> providers = m_state.providers;
    for (const ProviderDTO& provider : providers) {
        if (!provider.isEnabled) {
            continue;
        }
        setProgress("Checking health: " + provider.name + "...");
        std::optional<HealthcheckResult> result;
        try {
            result = co_await m_client.healthcheck(provider.id);
        } catch (...) {
        }
        if (!self) {
            co_return;
        }
        if (!result) {
            continue;
        }
        if (result->isHealthy()) {
            setProgress("Refreshing models: " + provider.name + "...");
            try {
                co_await m_client.refreshModels(provider.id);
            } catch (...) {
                // The full model list below shows what the gateway has.
            }
            if (!self) {
                co_return;
            }
        }
    }

    setProgress("Fetching all models...");
    std::string error;
    listed = co_await providersOrEmpty(nullptr, &error);
    if (!self) {
        co_return;
    }
    publishProviders(std::move(listed));
    bool modelsArrived = false;
    std::string modelsError;
    std::vector<ModelDTO> models = co_await modelsOrEmpty(&modelsArrived, &modelsError);
    if (!self) {
        co_return;
    }
    if (container && modelsArrived) {
        storeModels(models, &container->mainContext());
    }
    m_state.refreshError = error.empty() ? modelsError : error;
    publishModels(std::move(models));

    setProgress("Finished");
    setRefreshing(false);
}

// --- Health polling ----------------------------------------------------------------------

double ProviderManager::checkIntervalSeconds(const std::optional<std::string>& state, double multiplier) {
    const std::string s = state.value_or("Healthy");
    if (s == "Degraded") {
        return kDegradedInterval;
    }
    if (s == "Failed" || s == "Circuit Open") {
        return std::min(multiplier * kBackoffUnit, kBackoffCap);
    }
    return kHealthyInterval;
}

void ProviderManager::startPolling(ModelContainer* container) {
    if (!container) {
        return;
    }
    stopPolling();
    m_pollingTimer = std::make_unique<QTimer>();
    m_pollingTimer->setInterval(m_pollInterval);
    QPointer<ProviderManager> self(this);
    connect(m_pollingTimer.get(), &QTimer::timeout, this, [self, container] { runPollFiring(self, container); });
    m_pollingTimer->start();
}

void ProviderManager::stopPolling() {
    if (m_pollingTimer) {
        m_pollingTimer->stop();
        m_pollingTimer.reset();
    }
}

QCoro::Task<void> ProviderManager::pollProviderHealth(ModelContext* context) {
    const QPointer self(this);
    std::vector<ProviderDTO> listed = co_await providersOrEmpty();
    if (!self) {
        co_return;
    }
    publishProviders(std::move(listed));

    if (!m_preferences.isMaster()) {
        bool arrived = false;
        std::vector<ModelDTO> models = co_await modelsOrEmpty(&arrived);
        if (!self) {
            co_return;
        }
        if (arrived) {
            storeModels(models, context);
        }
        publishModels(std::move(models));
        co_return;
    }

    const QDateTime now = m_clock.now();
    bool changed = false;
    const std::vector<ProviderDTO> providers = m_state.providers;
    for (const ProviderDTO& provider : providers) {
        if (!provider.isEnabled) {
            continue;
        }
        const auto last = m_lastPollAttempts.find(provider.id);
        const auto multiplier = m_backoffMultipliers.find(provider.id);
        const double interval = checkIntervalSeconds(
            provider.state, multiplier == m_backoffMultipliers.end() ? 1.0 : multiplier->second);
        if (last != m_lastPollAttempts.end() && double(last->second.msecsTo(now)) / 1000.0 < interval) {
            continue;
        }
        // Written before the check, so an overlapping pass skips this provider.
        m_lastPollAttempts[provider.id] = now;
        bool healthy = false;
        try {
            const HealthcheckResult result = co_await m_client.healthcheck(provider.id);
            healthy = result.isHealthy();
        } catch (...) {
            healthy = false;
        }
        if (!self) {
            co_return;
        }
        if (healthy) {
            try {
                co_await m_client.refreshModels(provider.id);
            } catch (...) {
            }
            if (!self) {
                co_return;
            }
            m_backoffMultipliers[provider.id] = 1.0;
            changed = true;
        } else {
            const auto stored = m_backoffMultipliers.find(provider.id);
            m_backoffMultipliers[provider.id] = stored == m_backoffMultipliers.end() ? 2.0 : stored->second * 2.0;
        }
    }

    if (changed) {
        listed = co_await providersOrEmpty();
        if (!self) {
            co_return;
        }
        publishProviders(std::move(listed));
        bool arrived = false;
        std::vector<ModelDTO> models = co_await modelsOrEmpty(&arrived);
        if (!self) {
            co_return;
        }
        if (arrived) {
            storeModels(models, context);
        }
        publishModels(std::move(models));
    }
}
