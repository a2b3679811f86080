#include "app/core/Constants.h"
#include "app/core/Preferences.h"
#include "app/shell/AppStartup.h"
#include "app/shell/AppStartupServices.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MenuBarExtra.h"
#include "app/shell/ShellHooks.h"
#include "app/shell/Updater.h"
#include "app/widgets/AppearanceController.h"
#include "daemons/LocalGatewayManager.h"

#include <QApplication>
#include <QStyleFactory>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(Constants::kAppIdentifier));
    QApplication::setApplicationDisplayName(QString::fromLatin1(Constants::kDisplayName));
    // One look on every desktop; the theme's palette colours it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    AppearanceController::shared().apply();

    // The services of the node's role start before the window is built, so
    // the role the bootstrap may write is the window's first value. Quitting
    // stops nothing: the daemons keep running in their own process groups and
    // the next launch's start pipeline clears the stale ones.
    AppStartup startup(Preferences::shared(), realStartupServices());
    startup.run();
    startup.observeRoleChanges();
    observeGatewayState(startup, LocalGatewayManager::shared());

    ShellHooks& hooks = ShellHooks::shared();
    hooks.mainWindowShown = [&startup] { startup.onMainWindowAppear(); };
    hooks.mainStartupTask = [&startup] { return startup.runMainStartupTask(); };
    hooks.onboardingFinishedOnMaster = [&startup] { startup.startMasterServices(); };

    MainWindow window;
    MenuBarExtra menuBarExtra(window, Updater::shared(), QSystemTrayIcon::isSystemTrayAvailable());
    window.show();
    const int status = app.exec();
    // The hooks point at this frame's objects; nothing may reach them while
    // the process winds down.
    hooks = ShellHooks();
    return status;
}
