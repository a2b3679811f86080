#include "app/AppStartup.h"

#include "core/AppError.h"
#include "core/AppLogger.h"
#include "core/AsyncOperationManager.h"
#include "core/Constants.h"
#include "core/DetachedTask.h"
#include "core/NodeRoleEndpoints.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "daemons/GatewayState.h"

#include <QPointer>
#include <QUrl>

namespace {
constexpr const char* kCategory = "AppStartup";

StartupServices::Action loggedNoOp(const char* what) {
    return [what] { AppLogger::shared().debug(std::string(what) + ": nothing installed.", kCategory); };
}

StartupServices::AsyncAction loggedAsyncNoOp(const char* what) {
    return [what]() -> QCoro::Task<void> {
        AppLogger::shared().debug(std::string(what) + ": nothing installed.", kCategory);
        co_return;
    };
}

void call(const StartupServices::Action& action) {
    if (action) {
        action();
    }
}

// The seam is copied into the frame, so a seam replaced meanwhile cannot pull
// the running work away; failures are logged and never reach the caller.
QCoro::Task<void> callAsync(StartupServices::AsyncAction action, std::string what) {
    if (!action) {
        co_return;
    }
    try {
        co_await action();
    } catch (const std::exception& e) {
        AppLogger::shared().error(what + " failed: " + describeException(e), kCategory);
    } catch (...) {
        AppLogger::shared().error(what + " failed.", kCategory);
    }
}
} // namespace

StartupServices StartupServices::noOps() {
    StartupServices s;
    s.createAssistant = loggedNoOp("assistant service");
    s.openSettingsMirror = loggedNoOp("settings mirror");
    s.startUpdater = loggedNoOp("updater");
    s.createSupervisor = loggedNoOp("daemon supervisor");
    s.requestNotificationPermission = loggedNoOp("notification permission");
    s.startConfigServer = loggedNoOp("config server start");
    s.stopConfigServer = loggedNoOp("config server stop");
    s.startBootstrap = loggedNoOp("daemon bootstrap");
    s.stopDaemons = loggedNoOp("daemon stop");
    s.startSync = loggedNoOp("database sync start");
    s.stopSync = loggedNoOp("database sync stop");
    s.purgeProviderKeys = loggedAsyncNoOp("provider key purge");
    s.deduplicate = loggedNoOp("de-duplication");
    s.attachSessionTracker = loggedNoOp("session tracker");
    s.runMigrations = loggedAsyncNoOp("migrations");
    s.startDaemonsIfNeeded = loggedAsyncNoOp("daemon start");
    s.syncSystemProviders = loggedAsyncNoOp("system providers");
    s.refreshProviders = loggedAsyncNoOp("provider refresh");
    return s;
}

AppStartup::AppStartup(Preferences& preferences, StartupServices services, QObject* parent)
    : QObject(parent), m_prefs(preferences), m_services(std::move(services)) {}

void AppStartup::run() {
    if (m_ran) {
        return;
    }
    m_ran = true;
    call(m_services.createAssistant);
    call(m_services.openSettingsMirror);
    call(m_services.startUpdater);
    call(m_services.createSupervisor);
    call(m_services.requestNotificationPermission);

    bootstrapRole();
    NodeRoleEndpoints::adopt(m_prefs, m_prefs.textOr(PrefKey::macOSNodeType, QString()));

    if (m_prefs.text(PrefKey::macOSNodeType) == QLatin1String(kRoleMaster)) {
        // A Master derives no endpoints, runs no sync and purges no keys.
        startMasterServices();
        return;
    }
    startClientServices();
}

void AppStartup::bootstrapRole() {
    // Only a machine that finished onboarding before roles existed gets one;
    // a stored role, an empty one included, is the user's and stays.
    if (m_prefs.boolean(PrefKey::hasCompletedOnboarding) && !m_prefs.contains(PrefKey::macOSNodeType)) {
        m_prefs.setText(PrefKey::macOSNodeType, QString::fromLatin1(kRoleMaster));
    }
}

void AppStartup::startMasterServices() {
    call(m_services.startConfigServer);
    call(m_services.startBootstrap);
}

void AppStartup::startClientServices() {
    deriveAndStoreEndpoints();
    call(m_services.startSync);
    startDetached(purgeProviderKeysOnce());
}

bool AppStartup::deriveAndStoreEndpoints() {
    const auto endpoint = m_prefs.text(PrefKey::antigravityEndpoint);
    if (!endpoint) {
        return false;
    }
    if (const auto derived = deriveEndpoints(*endpoint)) {
        m_prefs.setText(PrefKey::claudeEndpoint, derived->claudeEndpoint);
        m_prefs.setText(PrefKey::configServerEndpoint, derived->configServerEndpoint);
        return true;
    }
    if (!endpoint->trimmed().isEmpty()) {
        AppLogger::shared().info("The gateway endpoint names no host; the derived endpoints stay.",
                                 kCategory);
    }
    return false;
}

void AppStartup::handleEndpointChange() {
    const QString endpoint = m_prefs.textOr(PrefKey::antigravityEndpoint, QString());
    if (endpoint == m_observedEndpoint) {
        return;
    }
    m_observedEndpoint = endpoint;
    // A Master takes only the port; a role switch's own set is already whole.
    if (m_prefs.text(PrefKey::macOSNodeType) == QLatin1String(kRoleMaster) ||
        NodeRoleEndpoints::isRestoredSet(m_prefs)) {
        return;
    }
    if (deriveAndStoreEndpoints()) {
        // Syncs at once with the new endpoint instead of at the next tick.
        call(m_services.startSync);
    }
}

QCoro::Task<void> AppStartup::runMigrationsOnce() {
    // Once per launch, whichever caller comes first (a Client's key purge or
    // the main view); a caller during the run waits for it.
    if (*m_migrationsRan) {
        co_return;
    }
    // Copies: the run may outlive this object (the window closing at quit).
    const std::shared_ptr<bool> ran = m_migrationsRan;
    const StartupServices::AsyncAction migrations = m_services.runMigrations;
    co_await AsyncOperationManager::shared().run(
        QString::fromLatin1(kMigrationsKey), [migrations] { return callAsync(migrations, "Migrations"); });
    *ran = true;
}

QCoro::Task<void> AppStartup::purgeProviderKeysOnce() {
    if (m_prefs.boolean(PrefKey::clientProviderKeysPurged)) {
        co_return;
    }
    QPointer<AppStartup> self(this);
    // The provider migration may store a legacy key in the keyring; it runs
    // first so the purge takes that key too.
    co_await runMigrationsOnce();
    if (!self) {
        co_return;
    }
    co_await callAsync(self->m_services.purgeProviderKeys, "Provider key purge");
    // Set whatever the purge's outcome, so it runs at most once per installation.
    if (self) {
        self->m_prefs.setBoolean(PrefKey::clientProviderKeysPurged, true);
    }
}

void AppStartup::observeRoleChanges() {
    const QString unset = QString::fromLatin1(kRoleUnset);
    m_observedRole = m_prefs.textOr(PrefKey::macOSNodeType, unset);
    m_observedEndpoint = m_prefs.textOr(PrefKey::antigravityEndpoint, QString());
    connect(&m_prefs, &Preferences::changed, this, [this, unset](const QString& key) {
        if (key == QLatin1String(PrefKey::antigravityEndpoint)) {
            handleEndpointChange();
            return;
        }
        if (key != QLatin1String(PrefKey::macOSNodeType)) {
            return;
        }
        // Every write signals; only a different value is a role change.
        const QString role = m_prefs.textOr(PrefKey::macOSNodeType, unset);
        if (role == m_observedRole) {
            return;
        }
        m_observedRole = role;
        handleNodeTypeChange(role);
    });
}

void AppStartup::handleNodeTypeChange(const QString& role) {
    // First, so the services start on the arriving role's own endpoints (a
    // Master's gateway port is its own, never the Client's URL's).
    NodeRoleEndpoints::switchTo(m_prefs, role);
    if (role == QLatin1String(kRoleMaster)) {
        call(m_services.stopSync);
        startMasterServices();
    } else if (role == QLatin1String(kRoleClient)) {
        call(m_services.stopConfigServer);
        call(m_services.stopDaemons);
        call(m_services.startSync);
    } else {
        call(m_services.stopConfigServer);
        call(m_services.stopDaemons);
        call(m_services.stopSync);
    }
}

void AppStartup::handleGatewayStateChange(const GatewayState& state) {
    if (state.is(GatewayState::Kind::running)) {
        callAsync(m_services.refreshProviders, "Provider refresh");
    }
}

void AppStartup::onMainWindowAppear() {
    // The tracker gets the context only once duplicates are gone.
    call(m_services.deduplicate);
    call(m_services.attachSessionTracker);
}

QCoro::Task<void> AppStartup::runMainStartupTask() {
    // Copies: the task may outlive this object (the window closing at quit).
    const StartupServices::AsyncAction startDaemons = m_services.startDaemonsIfNeeded;
    const StartupServices::AsyncAction systemProviders = m_services.syncSystemProviders;
    co_await runMigrationsOnce();
    // The supervisor's own gate starts the pipeline on a Master with
    // automatic start, once per launch whichever trigger comes first.
    co_await callAsync(startDaemons, "Daemon start");
    co_await callAsync(systemProviders, "System provider sync");
}

std::optional<DerivedEndpoints> AppStartup::deriveEndpoints(const QString& antigravityEndpoint) {
    const QString text = antigravityEndpoint.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Parsed as a URL rather than split at the last ":", which breaks on
    // paths, IPv6 literals and a bare "host:". Without a scheme the text is
    // read as an authority.
    const bool hasScheme = text.contains(QStringLiteral("://"));
    const QUrl url(hasScheme ? text : QStringLiteral("http://") + text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':'))) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    DerivedEndpoints out;
    const QString prefix = hasScheme ? url.scheme() + QStringLiteral("://") : QString();
    out.claudeEndpoint = prefix + host + QLatin1Char(':') + QString::number(Constants::kClaudeEndpointPort);
    out.configServerEndpoint = host + QLatin1Char(':') + QString::number(Constants::kConfigServerPort);
    return out;
}
