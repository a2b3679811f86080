#include "app/shell/AppStartupServices.h"

#include "app/core/AppLogger.h"
#include "app/core/Preferences.h"
#include "app/core/ProviderRefreshHook.h"
#include "app/shell/NotificationManager.h"
#include "app/shell/Updater.h"
#include "confignode/CloudSettingsManager.h"
#include "confignode/ConfigServer.h"
#include "confignode/DatabaseSyncManager.h"
#include "daemons/LocalGatewayManager.h"
#include "store/AgentMigrationManager.h"
#include "store/DatabaseDeduplicator.h"
#include "store/ModelContainer.h"
#include "store/ProviderMigrationManager.h"
#include "store/SecureKeyStore.h"

#include <chrono>

namespace {
constexpr std::chrono::seconds kSyncInterval{10};
}

StartupServices realStartupServices() {
    StartupServices s = StartupServices::noOps();
    // Creating the mirror opens the store and fills empty mirrored
    // preferences from the synced record, before the role is read.
    s.openSettingsMirror = [] { CloudSettingsManager::shared(); };
    s.startUpdater = [] { Updater::shared().start(); };
    // Starts no process; registers autoStartDaemons = true as the default.
    s.createSupervisor = [] { LocalGatewayManager::shared(); };
    s.requestNotificationPermission = [] { NotificationManager::shared().requestAuthorization(); };

    s.startConfigServer = [] { ConfigServer::shared().start(); };
    s.stopConfigServer = [] { ConfigServer::shared().stop(); };
    s.startBootstrap = [] { LocalGatewayManager::shared().bootstrap(); };
    s.stopDaemons = [] { LocalGatewayManager::shared().stopAllDaemons(); };

    s.startSync = [] { DatabaseSyncManager::shared().startSync(kSyncInterval); };
    s.stopSync = [] { DatabaseSyncManager::shared().stopSync(); };
    s.purgeProviderKeys = [] { return SecureKeyStore::purgeAllAsync(); };

    s.deduplicate = [] {
        try {
            DatabaseDeduplicator::deduplicateAll(sharedModelContainer().mainContext());
        } catch (const std::exception& e) {
            AppLogger::shared().error(std::string("De-duplication failed: ") + e.what(), "AppStartup");
        }
    };

    s.runMigrations = []() -> QCoro::Task<void> {
        ModelContext& context = sharedModelContainer().mainContext();
        // Each migration keeps its own flag; one failing does not hold up the other.
        try {
            co_await ProviderMigrationManager::migrateLegacyProviderSettings(context, Preferences::shared());
        } catch (const std::exception& e) {
            AppLogger::shared().error(std::string("Provider migration failed: ") + e.what(), "AppStartup");
        }
        AgentMigrationManager::migrateLegacySessions(context, Preferences::shared());
    };
    s.startDaemonsIfNeeded = [] { return LocalGatewayManager::shared().startDaemonsIfNeeded(); };
    // The provider registry plugs in here:
    //   s.syncSystemProviders = [] { return ProviderManager::shared().syncSystemProviders(); };
    s.refreshProviders = [] { return ProviderRefreshHook::shared().refreshProvidersKeyed(); };
    return s;
}

void observeGatewayState(AppStartup& startup, LocalGatewayManager& supervisor) {
    QObject::connect(&supervisor, &LocalGatewayManager::engineStateChanged, &startup,
                     [&startup, &supervisor](LocalGatewayManager::Engine engine) {
                         if (engine == LocalGatewayManager::Engine::antigravity) {
                             startup.handleGatewayStateChange(supervisor.antigravityState());
                         }
                     });
}
