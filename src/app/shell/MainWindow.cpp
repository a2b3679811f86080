#include "app/shell/MainWindow.h"

#include "app/core/Constants.h"
#include "app/core/Preferences.h"
#include "app/shell/SectionPages.h"
#include "app/shell/ShellHooks.h"
#include "app/shell/SplashScreenView.h"
#include "app/widgets/AppearanceController.h"

#include <QShowEvent>

MainWindow::MainWindow(Preferences& preferences, AppearanceController& appearance, const SectionPages& pages,
                       std::chrono::milliseconds splashDuration, QWidget* parent)
    : QMainWindow(parent), m_appearance(appearance) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QString::fromLatin1(Constants::kDisplayName));
    resize(1200, 800);
    setMinimumSize(800, 500);
    m_splash = new SplashScreenView(preferences, pages, splashDuration, this);
    setCentralWidget(m_splash);
}

MainWindow::MainWindow()
    : MainWindow(Preferences::shared(), AppearanceController::shared(), SectionPages::shared(),
                 SplashScreenView::kSplashDuration) {}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous()) {
        return;
    }
    if (const auto& hook = ShellHooks::shared().mainWindowShown) {
        hook();
    }
    m_appearance.apply();
}
