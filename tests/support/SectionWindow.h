#pragma once

// The main window as the screenshot cases show a section in it. Header-only:
// it needs the shell (corvenal_app_shell), which only the screens' tests link.

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "app/MainAppView.h"
#include "app/MainWindow.h"
#include "app/SplashScreenView.h"
#include "widgets/ThemeColors.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QPalette>
#include <QSize>

#include <chrono>

namespace testsupport {

// Setup and onboarding done, so the window opens on the main view.
inline void skipFirstRun(Preferences& prefs) {
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedSetup), true);
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
}

// Shows `window` at `size`, waits until the splash gives way to the main view
// and opens `tab`; false when the main view never came.
inline bool openSection(MainWindow& window, AppTab tab, QSize size = QSize(1400, 900)) {
    window.resize(size);
    window.show();
    if (!waitUntil([&] { return window.splash()->content() == SplashContent::mainView; })) {
        return false;
    }
    auto* main = window.findChild<MainAppView*>();
    if (main == nullptr) {
        return false;
    }
    main->navigateTab(tab);
    return true;
}

// The light appearance back on the application, after an
// AppearanceController has styled it.
inline void resetAppearance() {
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    ThemeColors::setActiveScheme(ColorScheme::light);
}

} // namespace testsupport
