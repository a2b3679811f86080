// Renders the main window offscreen in the light and the dark appearance.
// With CORVENAL_SCREENSHOT_DIR set the pictures are kept there
// (scripts/screenshots.sh does this); otherwise they go to a temporary folder.

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "app/SplashScreenView.h"
#include "widgets/AppearanceController.h"
#include "widgets/ThemeColors.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

class MainWindowScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        const QString wanted = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
        outDir = wanted.isEmpty() ? temp.path() : wanted;
        QDir().mkpath(outDir);
        prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedSetup), true);
        prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
        prefs.setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("master"));
    }
    void TearDown() override {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
        ThemeColors::setActiveScheme(ColorScheme::light);
    }

    QImage shoot(MainWindow& window, const QString& theme, const QString& name) {
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), theme);
        QCoreApplication::processEvents();
        const QImage image = window.grab().toImage();
        EXPECT_TRUE(image.save(QDir(outDir).filePath(name)));
        return image;
    }

    QTemporaryDir temp;
    QString outDir;
    QTemporaryDir prefsDir;
    Preferences prefs{prefsDir.filePath(QStringLiteral("prefs.ini"))};
    SectionPages pages;
};

} // namespace

TEST_F(MainWindowScreenshot, LightAndDarkUseTheThemeColours) {
    AppearanceController appearance(prefs, false);
    MainWindow window(prefs, appearance, pages, 0ms);
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return window.splash()->content() == SplashContent::mainView; }, 30s));

    struct Shot {
        const char* theme;
        ColorScheme scheme;
        const char* file;
    };
    for (const Shot& shot : {Shot{"Light", ColorScheme::light, "main-window-light.png"},
                             Shot{"Dark", ColorScheme::dark, "main-window-dark.png"}}) {
        const QImage image = shoot(window, QString::fromLatin1(shot.theme), QString::fromLatin1(shot.file));
        ASSERT_EQ(image.size(), QSize(1200, 800) * image.devicePixelRatio());
        // The detail column's page background, and the sidebar's.
        EXPECT_EQ(QColor(image.pixel(1180, 780)), ThemeColors::background.resolve(shot.scheme)) << shot.theme;
        EXPECT_EQ(QColor(image.pixel(10, 780)), ThemeColors::backgroundSecondary.resolve(shot.scheme))
            << shot.theme;
    }

    // A Client without a gateway URL: the gated page, in dark.
    prefs.setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("client"));
    prefs.setText(QString::fromLatin1(PrefKey::antigravityEndpoint), QString());
    shoot(window, QStringLiteral("Dark"), QStringLiteral("main-window-dark-not-configured.png"));
    shoot(window, QStringLiteral("Light"), QStringLiteral("main-window-light-not-configured.png"));
}

TEST_F(MainWindowScreenshot, SplashFirstFrameInDark) {
    AppearanceController appearance(prefs, false);
    prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Dark"));
    appearance.apply();
    SplashScreenView splash(prefs, pages, 10s);
    splash.resize(900, 600);
    splash.show();
    const QImage image = splash.grab().toImage();
    EXPECT_TRUE(image.save(QDir(outDir).filePath(QStringLiteral("splash-dark.png"))));
    EXPECT_EQ(QColor(image.pixel(5, 5)), ThemeColors::background.resolve(ColorScheme::dark));
}
