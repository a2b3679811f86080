#pragma once

// The application's start-up: the shared parts in their order, the node-role
// bootstrap, the services of the role, and the handlers the window runs later
// (role changes, the gateway coming up, the window's content shown, the main
// view's start-up task). No widgets here: every service sits behind one of
// the seams below, so the whole sequence runs headless in tests; realServices()
// (AppStartupServices.cpp) fills them with the process-wide instances.
// Main thread only.

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class GatewayState;
class Preferences;

struct StartupServices {
    using Action = std::function<void()>;
    using AsyncAction = std::function<QCoro::Task<void>()>;

    // Shared parts, taken in this order before anything else.
    Action createAssistant;
    Action openSettingsMirror;
    Action startUpdater;
    Action createSupervisor;
    // Asks, does not wait for the answer.
    Action requestNotificationPermission;

    // Master: the config server (stored port or 8080) and the supervisor's
    // bootstrap, started and not awaited.
    Action startConfigServer;
    Action stopConfigServer;
    Action startBootstrap;
    // Started and not awaited.
    Action stopDaemons;

    // Every other role: the database sync (every 10 s and once at once).
    Action startSync;
    Action stopSync;
    // Deletes every provider key of the key store.
    AsyncAction purgeProviderKeys;

    // Each time the window's content is shown, in this order.
    Action deduplicate;
    Action attachSessionTracker;

    // The main view's start-up task; on a Client also before the key purge.
    AsyncAction runMigrations;
    AsyncAction startDaemonsIfNeeded;
    AsyncAction syncSystemProviders;

    // The keyed "provider.refreshAll".
    AsyncAction refreshProviders;

    // Every seam a logged no-op; tests and the real wiring replace what they use.
    static StartupServices noOps();
};

// The endpoints a non-Master derives from its gateway URL.
struct DerivedEndpoints {
    QString claudeEndpoint;       // scheme (when given), host, ":18789"
    QString configServerEndpoint; // host, ":8080"
    bool operator==(const DerivedEndpoints&) const = default;
};

class AppStartup : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kRoleMaster = "master";
    static constexpr const char* kRoleClient = "client";
    static constexpr const char* kRoleUnset = "unset";
    // The one-time migrations run under this key, so the Client's start-up
    // and the main view's task never run them side by side.
    static constexpr const char* kMigrationsKey = "store.migrations";

    AppStartup(Preferences& preferences, StartupServices services, QObject* parent = nullptr);

    // The whole launch sequence, once.
    void run();

    // From then on, every change of the stored role reaches the role-change
    // handler ("unset" when the key was removed). Not for the launch value.
    // On a non-Master, each committed change of the gateway URL derives the
    // endpoints again and restarts the sync, as a launch would have; the set a
    // role switch brings back stays as it was.
    void observeRoleChanges();

    void handleNodeTypeChange(const QString& role);
    void handleGatewayStateChange(const GatewayState& state);
    // Each time the window's content is shown.
    void onMainWindowAppear();
    // Each time the main view comes into view; never fails.
    QCoro::Task<void> runMainStartupTask();
    // Onboarding finished on a Master: the same services as a Master launch.
    void startMasterServices();

    // The gateway URL parsed as a URL: none when it is blank or names no host.
    static std::optional<DerivedEndpoints> deriveEndpoints(const QString& antigravityEndpoint);

private:
    void bootstrapRole();
    void startClientServices();
    // Stores the endpoints derived from the gateway URL; false when it has none.
    bool deriveAndStoreEndpoints();
    void handleEndpointChange();
    QCoro::Task<void> runMigrationsOnce();
    QCoro::Task<void> purgeProviderKeysOnce();

    Preferences& m_prefs;
    StartupServices m_services;
    bool m_ran = false;
    // The migrations ran in this launch: shared with a run that may outlive this object.
    std::shared_ptr<bool> m_migrationsRan = std::make_shared<bool>(false);
    QString m_observedRole;
    // The gateway URL as last seen: the preferences signal every write.
    QString m_observedEndpoint;
};
