// Renders the first-run screens offscreen: the setup check against a fake
// gateway (a degraded document, and an unreachable one), and every
// onboarding page with the Client prompt, in the light and the dark
// appearance. With CORVENAL_SCREENSHOT_DIR set the pictures are kept there
// (scripts/screenshots.sh does this); otherwise they go to a temporary folder.

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "app/OnboardingView.h"
#include "app/SetupWizardView.h"
#include "widgets/AppearanceController.h"
#include "widgets/ThemeColors.h"
#include "support/FakeGateway.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class FirstRunScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        const QString wanted = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
        outDir = wanted.isEmpty() ? temp.path() : wanted;
        QDir().mkpath(outDir);
    }
    void TearDown() override {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
        ThemeColors::setActiveScheme(ColorScheme::light);
    }

    void useTheme(const char* theme) {
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(theme));
        appearance.apply();
        QCoreApplication::processEvents();
    }

    QImage shoot(QWidget& widget, const QString& name) {
        // Wrapped texts settle their height in a second layout pass.
        testsupport::spin(100ms);
        const QImage image = widget.grab().toImage();
        EXPECT_TRUE(image.save(QDir(outDir).filePath(name))) << name.toStdString();
        return image;
    }

    QTemporaryDir temp;
    QString outDir;
    QTemporaryDir prefsDir;
    Preferences prefs{prefsDir.filePath(QStringLiteral("prefs.ini"))};
    AppearanceController appearance{prefs, false};
};

} // namespace

TEST_F(FirstRunScreenshot, SetupCheck) {
    testsupport::FakeGateway gateway;
    gateway.on("GET", "/api/v2/system/health",
               testsupport::FakeReply::json(Json{{"status", "degraded"},
                                                 {"version", "2.1.0"},
                                                 {"services",
                                                  {{"gateway", "ok"},
                                                   {"ollama", "ok"},
                                                   {"litellm", "unreachable"},
                                                   {"workspace_writable", "ok"},
                                                   {"lancedb", "ok"}}}}));
    for (const char* theme : {"Light", "Dark"}) {
        useTheme(theme);
        const QString suffix = QString::fromLatin1(theme).toLower();
        SetupWizardView page(prefs, true, nullptr, nullptr, [&] { return QUrl(gateway.baseUrl()); });
        page.resize(1200, 800);
        page.show();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !page.isLoading(); }, 30s));
        const QImage image = shoot(page, QStringLiteral("setup-check-degraded-%1.png").arg(suffix));
        EXPECT_EQ(QColor(image.pixel(5, 5)), ThemeColors::background.current()) << theme;
    }
    // The gateway away: five missing rows, no banner.
    useTheme("Dark");
    SetupWizardView page(prefs, true, nullptr, nullptr, [] {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/api/v2").arg(testsupport::freeLoopbackPort()));
    });
    page.resize(1200, 800);
    page.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page.isLoading(); }, 30s));
    shoot(page, QStringLiteral("setup-check-unreachable-dark.png"));
    // While the check is outstanding.
    testsupport::FakeGateway slow;
    slow.on("GET", "/api/v2/system/health", testsupport::FakeReply::hang());
    SetupWizardView loading(prefs, true, nullptr, nullptr, [&] { return QUrl(slow.baseUrl()); });
    loading.resize(1200, 800);
    loading.show();
    shoot(loading, QStringLiteral("setup-check-loading-dark.png"));
}

// Pictures only: rendered by scripts/screenshots.sh, not by ctest.
using FirstRunPictures = FirstRunScreenshot;

TEST_F(FirstRunPictures, OnboardingPages) {
    for (const char* theme : {"Light", "Dark"}) {
        useTheme(theme);
        const QString suffix = QString::fromLatin1(theme).toLower();
        prefs.remove(QString::fromLatin1(PrefKey::macOSNodeType));
        prefs.remove(QString::fromLatin1(PrefKey::antigravityEndpoint));
        OnboardingView view(prefs);
        view.resize(1200, 800);
        view.show();
        for (int page = 0; page < OnboardingModel::totalPages; ++page) {
            view.model().setCurrentPage(page);
            // The indicator's change settles.
            testsupport::spin(350ms);
            shoot(view, QStringLiteral("onboarding-%1-%2.png").arg(page).arg(suffix));
        }
        view.model().setCurrentPage(2);
        view.model().chooseRole(QStringLiteral("master"));
        testsupport::spin(350ms);
        shoot(view, QStringLiteral("onboarding-2-master-chosen-%1.png").arg(suffix));
        view.model().setCurrentPage(3);
        testsupport::spin(350ms);
        shoot(view, QStringLiteral("onboarding-3-master-%1.png").arg(suffix));

        view.model().chooseRole(QStringLiteral("client"));
        view.model().completeOnboarding();
        ASSERT_TRUE(view.clientPrompt()->isVisible());
        view.clientPrompt()->adjustSize();
        shoot(*view.clientPrompt(), QStringLiteral("onboarding-client-prompt-%1.png").arg(suffix));
        view.clientPrompt()->reject();
    }
}
