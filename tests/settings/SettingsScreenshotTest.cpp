// Renders the main window on the Settings section offscreen: a Client's page,
// a Master's page in the light and the dark appearance (and its whole
// column), and the help sheet with two guides open. With
// CORVENAL_SCREENSHOT_DIR set the pictures are kept there
// (scripts/screenshots.sh does this); otherwise they go to a temporary folder.

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "app/MainAppView.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "app/SplashScreenView.h"
#include "widgets/AppearanceController.h"
#include "widgets/ThemeColors.h"
#include "settings/HelpCenterView.h"
#include "settings/SettingsView.h"
#include "store/ModelContainer.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(SettingsPictures, ClientMasterAndHelpSheet) {
    const QString wanted = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
    QTemporaryDir temp;
    const QString outDir = wanted.isEmpty() ? temp.path() : wanted;
    QDir().mkpath(outDir);
    const auto save = [&](const QImage& image, const char* file) {
        EXPECT_TRUE(image.save(QDir(outDir).filePath(QString::fromLatin1(file)))) << file;
    };

    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("prefs.ini")));
    ModelContainer store(dir.filePath(QStringLiteral("store")));
    prefs.setBoolean(QLatin1String(PrefKey::hasCompletedSetup), true);
    prefs.setBoolean(QLatin1String(PrefKey::hasCompletedOnboarding), true);
    prefs.setText(QLatin1String(PrefKey::macOSNodeType), QStringLiteral("client"));
    prefs.setText(QLatin1String(PrefKey::antigravityEndpoint),
                  QStringLiteral("http://studio.tail1234.ts.net:8001"));

    SectionPages pages;
    pages.registerPage(AppTab::settings, [&] { return new SettingsView(prefs, store.mainContext()); });
    AppearanceController appearance(prefs, false);
    {
        MainWindow window(prefs, appearance, pages, 0ms);
        window.resize(1400, 900);
        window.show();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return window.splash()->content() == SplashContent::mainView; }, 30s));
        auto* main = window.findChild<MainAppView*>();
        ASSERT_NE(main, nullptr);
        main->navigateTab(AppTab::settings);
        SettingsView* page = nullptr;
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return (page = window.findChild<SettingsView*>()) != nullptr; }));

        prefs.setText(QLatin1String(PrefKey::appTheme), QStringLiteral("Light"));
        QCoreApplication::processEvents();
        save(window.grab().toImage(), "settings-client.png");

        prefs.setText(QLatin1String(PrefKey::macOSNodeType), QStringLiteral("master"));
        QCoreApplication::processEvents();
        save(window.grab().toImage(), "settings-master.png");
        save(page->findChild<QWidget*>(QStringLiteral("settingsBody"))->grab().toImage(),
             "settings-master-full.png");

        prefs.setText(QLatin1String(PrefKey::appTheme), QStringLiteral("Dark"));
        QCoreApplication::processEvents();
        save(window.grab().toImage(), "settings-master-dark.png");

        prefs.setText(QLatin1String(PrefKey::appTheme), QStringLiteral("Light"));
        QCoreApplication::processEvents();
        page->helpButton()->click();
        QDialog* sheet = page->helpSheet();
        ASSERT_NE(sheet, nullptr);
        auto* help = sheet->findChild<HelpCenterView*>();
        help->cards()[0]->header()->click();
        help->cards()[2]->header()->click();
        QCoreApplication::processEvents();
        save(sheet->grab().toImage(), "settings-help.png");
        sheet->reject();
    }
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    ThemeColors::setActiveScheme(ColorScheme::light);
}
