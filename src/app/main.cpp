#include "core/AppLogger.h"
#include "core/Constants.h"
#include "core/GuardedApplication.h"
#include "core/MemoryRelease.h"
#include "core/Preferences.h"
#include "core/ProviderRefreshHook.h"
#include "core/WebEngineEnvironment.h"
#include "app/AppStartup.h"
#include "app/AppStartupServices.h"
#include "app/ConsoleArtifactPresenter.h"
#include "app/MainWindow.h"
#include "app/MenuBarExtra.h"
#include "app/ShellHooks.h"
#include "app/StoreOpeningSplash.h"
#include "app/TerminationSignals.h"
#include "app/Updater.h"
#include "widgets/AppearanceController.h"
#include "widgets/ErrorAlert.h"
#include "widgets/FirstPaint.h"
#include "widgets/PlainTextDefault.h"
#include "widgets/WindowTitleWidth.h"
#include "daemons/LocalGatewayManager.h"
#include "providers/ProviderManager.h"
#include "runtime/RuntimeController.h"
#include "settings/MasterNodeSetupView.h"
#include "store/ModelContainer.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QIcon>
#include <QSslConfiguration>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>

#include <sqlite3.h>
#include <unistd.h>

int main(int argc, char** argv) {
    // First of all, while this is the only thread: the environment is not
    // written once another thread may read it.
    const bool webSandboxOff = applyWebEngineEnvironment(static_cast<unsigned>(geteuid()));
    memoryrelease::boundArenas();
    // The store opens (a few milliseconds of disk and SQLite) while the
    // application object connects to the display; its folder is named after
    // the application.
    QApplication::setApplicationName(QString::fromLatin1(Constants::kAppIdentifier));
    QElapsedTimer storeOpeningStarted;
    storeOpeningStarted.start();
    const std::jthread storeOpening = openSharedModelContainerAhead();
    // An exception a handler let through is logged there, not the end of the process.
    GuardedApplication<QApplication> app(argc, argv);
    if (webSandboxOff) {
        AppLogger::shared().info("Running as root: the web engine starts without Chromium's sandbox",
                                 "ArtifactWebEngine");
    }
    AppLogger::shared().info(std::string("The store runs on SQLite ") + sqlite3_libversion() + " (" +
                                 sqlite3_sourceid() + ")",
                             "ModelContainer");
    // The first widgets to show start the accessibility bridge, which
    // connects to the session bus and waits for it before the window can be
    // mapped; connecting on the thread pool meanwhile takes that wait off the
    // way to the first window.
    QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });
    QApplication::setApplicationDisplayName(QString::fromLatin1(Constants::kDisplayName));
    // The installed desktop entry and icon share the application's identifier.
    QApplication::setDesktopFileName(QString::fromLatin1(Constants::kAppIdentifier));
    // A logout's SIGTERM (and Ctrl+C) quit through the event loop, as "Quit Orvesta" does.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &app, &QApplication::quit);
    // One look on every desktop; the theme's palette colours it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    PlainTextDefault::install();
    WindowTitleWidth::installForEveryDialog();
    AppearanceController::shared().apply();
    // The store opens in milliseconds; a long opening (a compaction) shows
    // what it does instead of nothing. A quit asked meanwhile ends the
    // process once the store is open: the opening itself is not cut short.
    bool quitWhileOpening = false;
    const QMetaObject::Connection whileOpening = QObject::connect(
        &terminationSignals, &TerminationSignals::received, [&quitWhileOpening] { quitWhileOpening = true; });
    storeopening::waitShowingProgress(storeOpeningStarted);
    QObject::disconnect(whileOpening);
    if (quitWhileOpening) {
        sharedModelContainer().foldLogs();
        return 0;
    }

    // The services of the node's role start before the window is built, so
    // the role the bootstrap may write is the window's first value. Quitting
    // stops nothing: the daemons keep running in their own process groups and
    // the next launch's start pipeline clears the stale ones.
    // The keyed "provider.refreshAll" (splash, supervisor, polling) runs the
    // provider registry's full refresh, mirroring models into the store; the
    // supervisor reaches the registry and the keyring through its hooks.
    ProviderRefreshHook::shared().install(
        [] { return ProviderManager::shared().refreshAll(&sharedModelContainer()); });
    LocalGatewayManager::shared().setHooks(supervisorHooks());

    AppStartup startup(Preferences::shared(), realStartupServices());
    startup.run();
    startup.observeRoleChanges();
    observeGatewayState(startup, LocalGatewayManager::shared());

    ShellHooks& hooks = ShellHooks::shared();
    hooks.mainStartupTask = [&startup] { return startup.runMainStartupTask(); };
    hooks.onboardingFinishedOnMaster = [&startup] { startup.startMasterServices(); };
    hooks.gatewayBaseURL = [] { return RuntimeController::shared().gatewayBaseURL(); };
    hooks.masterNodeSetupPage = [] { return MasterNodeSetupView::createShared(); };
    // The console shows a gateway's file in the artifact detail, never through the desktop's handler.
    ConsoleArtifactPresenter::install();

    MainWindow window;
    // Each time the window is shown, duplicates go and the session tracker
    // attaches once it has drawn itself: over a large store the scan would
    // otherwise hold back its first picture.
    hooks.mainWindowShown = [&startup, &window] {
        FirstPaint::after(window, [&startup] { startup.onMainWindowAppear(); });
    };
    // Finding the icon in the desktop's icon theme reads the theme's index
    // (several milliseconds): the window draws itself first.
    FirstPaint::after(window, [] {
        QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(Constants::kAppIdentifier)));
    });
    // The runtime facade every screen reads: its polling jobs and the
    // resource-event sync start with it.
    RuntimeController::shared();
    window.show();
    // Qt's TLS backend: the first socket made loads OpenSSL and its
    // configuration (over 10 ms), which would otherwise hold back the first
    // paint. It loads on the thread pool once the window is mapped: loading
    // it earlier holds the dynamic loader and the backend's lock while the
    // window is built and shown, which then wait for it.
    QThreadPool::globalInstance()->start([] { QSslConfiguration::defaultConfiguration(); });
    // After the window is mapped: asking for the system tray connects to the
    // session bus; the menu it adds is laid out before the first paint.
    MenuBarExtra menuBarExtra(window, Updater::shared(), QSystemTrayIcon::isSystemTrayAvailable());
    // A store that could not be opened was moved aside or kept in memory:
    // say so once the window is up, one notice at a time, each with the
    // keyboard (the window is activated after they open).
    std::vector<QString> notices;
    for (const StoreRecoveryNotice& notice : sharedModelContainer().recoveryNotices()) {
        notices.push_back(notice.message);
    }
    ErrorAlert::showInTurn(&window, QStringLiteral("Local Data"), std::move(notices));
    // Later notices of the start-up's work in the background, over the same window.
    hooks.showNotice = [&window](const QString& title, const QString& message) {
        ErrorAlert::showInTurn(&window, title, {message});
    };
    const int status = app.exec();
    // The container is never closed: its logs are folded and emptied here,
    // so a clean quit leaves no log beside the store.
    sharedModelContainer().foldLogs();
    // The hooks point at this frame's objects; nothing may reach them while
    // the process winds down.
    hooks = ShellHooks();
    return status;
}
