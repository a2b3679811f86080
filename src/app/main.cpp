#include "app/core/Constants.h"
#include "app/core/ProviderRefreshHook.h"
#include "app/shell/MainWindow.h"
#include "app/widgets/AppearanceController.h"
#include "providers/ProviderManager.h"
#include "store/ModelContainer.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(Constants::kAppIdentifier));
    QApplication::setApplicationDisplayName(QString::fromLatin1(Constants::kDisplayName));
    // One look on every desktop; the theme's palette colours it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    AppearanceController::shared().apply();

    // Start-up wiring of the services goes here, before the window: the
    // settings mirror, the node-role bootstrap and the services of the role,
    // the provider registry's refresh (ProviderRefreshHook::shared().install)
    // and the window hooks (ShellHooks::shared()).

    // The keyed "provider.refreshAll" (splash, supervisor, polling) runs the
    // provider registry's full refresh, mirroring models into the store.
    ProviderRefreshHook::shared().install(
        [] { return ProviderManager::shared().refreshAll(&sharedModelContainer()); });

    MainWindow window;
    window.show();
    return app.exec();
}
