#include "app/AppStartupServices.h"

#include "assistant/AppleIntelligenceManager.h"
#include "providers/ProviderManager.h"
#include "runtime/GlobalSessionTracker.h"
#include "store/KeychainManager.h"
#include "store/SecureKeyStore.h"

#include "core/AppLogger.h"
#include "core/Preferences.h"
#include "core/ProviderRefreshHook.h"
#include "app/NotificationManager.h"
#include "app/ShellHooks.h"
#include "app/Updater.h"
#include "confignode/CloudSettingsManager.h"
#include "confignode/ConfigServer.h"
#include "confignode/DatabaseSyncManager.h"
#include "confignode/SnapshotSync.h"
#include "core/DetachedTask.h"
#include "daemons/LocalGatewayManager.h"
#include "store/AgentMigrationManager.h"
#include "store/DatabaseDeduplicator.h"
#include "store/ModelContainer.h"
#include "store/ProviderMigrationManager.h"
#include "store/SessionPartDeletion.h"
#include "store/SecureKeyStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace {
constexpr std::chrono::seconds kSyncInterval{10};
}

StartupServices realStartupServices() {
    StartupServices s = StartupServices::noOps();
    // Kept for callers to come; it answers locally and sends nothing yet.
    s.createAssistant = [] { AppleIntelligenceManager::shared(); };
    // Creating the mirror opens the store and fills empty mirrored
    // preferences from the synced record, before the role is read.
    s.openSettingsMirror = [] { CloudSettingsManager::shared(); };
    s.startUpdater = [] { Updater::shared().start(); };
    // Starts no process; registers autoStartDaemons = true as the default.
    // The provider registry gets the supervisor's port detection and mesh
    // probe, so its system providers follow the ports and the mesh address.
    s.createSupervisor = [] {
        ProviderManager::shared().setServices(providerRegistryServices(LocalGatewayManager::shared()));
    };
    // The request is answered through the event loop in any case; sending it
    // from there lets the window show before the session bus is connected
    // (the first connection loads and starts Qt's D-Bus machinery).
    s.requestNotificationPermission = [] {
        QTimer::singleShot(0, qApp, [] { NotificationManager::shared().requestAuthorization(); });
    };

    s.startConfigServer = [] { ConfigServer::shared().start(); };
    s.stopConfigServer = [] { ConfigServer::shared().stop(); };
    s.startBootstrap = [] { LocalGatewayManager::shared().bootstrap(); };
    s.stopDaemons = [] { LocalGatewayManager::shared().stopAllDaemons(); };

    s.startSync = [] { DatabaseSyncManager::shared().startSync(kSyncInterval); };
    s.stopSync = [] { DatabaseSyncManager::shared().stopSync(); };
    s.purgeProviderKeys = [] { return SecureKeyStore::purgeAllAsync(); };

    // Each time the window's content is shown: duplicate rows go, then the
    // session tracker gets the main context.
    s.deduplicate = [] {
        try {
            DatabaseDeduplicator::deduplicateAll(sharedModelContainer().mainContext());
        } catch (const std::exception& e) {
            AppLogger::shared().error(std::string("De-duplication failed: ") + e.what(), "AppStartup");
        }
    };
    s.attachSessionTracker = [] {
        GlobalSessionTracker::shared().setModelContext(&sharedModelContainer().mainContext());
    };

    s.runMigrations = []() -> QCoro::Task<void> {
        ModelContext& context = sharedModelContainer().mainContext();
        const QPointer<ModelContext> store(&context);
        // Each migration keeps its own flag; one failing does not hold up the other.
        try {
            co_await ProviderMigrationManager::migrateLegacyProviderSettings(context, Preferences::shared());
        } catch (const std::exception& e) {
            AppLogger::shared().error(std::string("Provider migration failed: ") + e.what(), "AppStartup");
        }
        if (!store) {
            co_return;
        }
        AgentMigrationManager::migrateLegacySessions(context, Preferences::shared());
        // What is left of sessions whose deletion stopped half way (the
        // process was killed) goes now, in parts off the window's thread,
        // while the start goes on: in both files.
        startDetached([]() -> QCoro::Task<void> {
            // What could not be finished is said once, on the screen too: a
            // disk with too little room stops it every start until the user
            // frees some.
            std::vector<std::string> failures;
            const SessionsDeletion finished =
                co_await finishBegunDeletions(sharedModelContainer().mainContext(), Preferences::shared());
            if (!finished.error.empty()) {
                AppLogger::shared().error("Finishing the deletion of sessions failed: " + finished.error,
                                          "AppStartup");
                failures.push_back(finished.error);
            } else if (!finished.deleted.empty()) {
                AppLogger::shared().info("Finished the deletion of " + std::to_string(finished.deleted.size()) +
                                             " sessions",
                                         "AppStartup");
            }
            const CachedPartsOutcome cached =
                co_await finishBegunCachedDeletions(sharedModelContainer().mainContext(), Preferences::shared());
            if (cached.error) {
                AppLogger::shared().error("Finishing the deletion of cached sessions failed: " + *cached.error,
                                          "AppStartup");
                failures.push_back(*cached.error);
            }
            const auto& show = ShellHooks::shared().showNotice;
            if (!failures.empty() && show) {
                QString text = QStringLiteral("Sessions whose deletion began earlier could not all be deleted:");
                for (const std::string& failure : failures) {
                    text += QStringLiteral("\n") + QString::fromStdString(failure);
                }
                text += QStringLiteral("\nThe next start tries again.");
                show(QStringLiteral("Local Data"), text);
            }
        }());
    };
    s.startDaemonsIfNeeded = [] { return LocalGatewayManager::shared().startDaemonsIfNeeded(); };
    s.syncSystemProviders = [] { return ProviderManager::shared().syncSystemProviders(); };
    s.refreshProviders = [] { return ProviderRefreshHook::shared().refreshProvidersKeyed(); };
    return s;
}

namespace {
// The supervisor's secrets from the Secret Service; the proxy's master key is
// a stored secret whose default is the built-in value.
class KeyringDaemonSecrets : public DaemonSecrets {
public:
    QCoro::Task<QString> proxyMasterKey() override {
        std::optional<QString> stored;
        try {
            stored = co_await KeychainManager::shared().readAsync(QStringLiteral("litellmMasterKey"));
        } catch (const std::exception&) {
            stored.reset();
        }
        co_return stored && !stored->isEmpty() ? *stored : defaultProxyMasterKey();
    }
    QCoro::Task<std::optional<QString>> providerApiKey(QString providerId) override {
        try {
            co_return co_await SecureKeyStore::loadAsync(SecureKeyStore::providerAccount(providerId));
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    }
    QCoro::Task<std::optional<QString>> namedKey(QString account) override {
        try {
            co_return co_await KeychainManager::shared().readAsync(account);
        } catch (const std::exception&) {
            co_return std::nullopt;
        }
    }
};
} // namespace

namespace {
QCoro::Task<std::map<QString, int>> detectPortsWith(QPointer<LocalGatewayManager> supervisor) {
    if (!supervisor) {
        co_return std::map<QString, int>{};
    }
    co_return co_await supervisor->probe().detectDaemonPorts();
}

QCoro::Task<bool> answersOnMesh(QPointer<LocalGatewayManager> supervisor, QString serviceId, QString meshHost,
                                int port) {
    if (!supervisor) {
        co_return false;
    }
    const ServiceReachability reachability =
        co_await supervisor->probe().checkServiceReachability(serviceId, meshHost, port);
    co_return reachability.magicDNSOnline;
}
} // namespace

ProviderManagerServices providerRegistryServices(LocalGatewayManager& supervisor) {
    const QPointer<LocalGatewayManager> guarded(&supervisor);
    ProviderManagerServices services;
    services.detectDaemonPorts = [guarded] { return detectPortsWith(guarded); };
    services.reachableOnMesh = [guarded](QString serviceId, QString meshHost, int port) {
        return answersOnMesh(guarded, std::move(serviceId), std::move(meshHost), port);
    };
    return services;
}

DaemonHooks supervisorHooks() {
    DaemonHooks hooks;
    hooks.syncSystemProviders = [] { return ProviderManager::shared().syncSystemProviders(); };
    hooks.providerRefresh = &ProviderRefreshHook::shared();
    hooks.secrets = std::make_shared<KeyringDaemonSecrets>();
    return hooks;
}

void observeGatewayState(AppStartup& startup, LocalGatewayManager& supervisor) {
    QObject::connect(&supervisor, &LocalGatewayManager::engineStateChanged, &startup,
                     [&startup, &supervisor](LocalGatewayManager::Engine engine) {
                         if (engine == LocalGatewayManager::Engine::antigravity) {
                             startup.handleGatewayStateChange(supervisor.antigravityState());
                         }
                     });
}
