// Renders the main window on the MCP Hub section offscreen, in the light and
// the dark appearance, with a pending "stdio" server, an approved one with a
// passed test, an SSE server with a failed test and an "http" server; then
// the server form editing the pending server. With CORVENAL_SCREENSHOT_DIR set
// the pictures are kept there (scripts/screenshots.sh does this); otherwise
// they go to a temporary folder.

#include "app/core/PreferenceKeys.h"
#include "app/shell/MainAppView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SectionPages.h"
#include "app/shell/SplashScreenView.h"
#include "app/widgets/AppearanceController.h"
#include "app/widgets/ThemeColors.h"
#include "skills/MCPHubView.h"
#include "skills/MCPServerFormView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "MCPHubTestData.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using namespace mcptest;
using testsupport::FakeReply;
using testsupport::waitUntil;

TEST(MCPHubScreenshot, ListWithAPendingStdioServerAndTheForm) {
    const QString wanted = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
    QTemporaryDir temp;
    const QString outDir = wanted.isEmpty() ? temp.path() : wanted;
    QDir().mkpath(outDir);

    RuntimeFacadeRig rig;
    Json list = sampleServers();
    list.push_back(
        serverJson("s-4", "linear", "http", true, Json{{"LINEAR_API_KEY", "lin_secret"}}, {"a", "b", "c"}));
    rig.gateway.on("GET", kServers, FakeReply::json(list));
    rig.gateway.on("POST", kServers + "/s-2/test",
                   FakeReply::json(Json{{"ok", true}, {"status", "Connected"}}));
    rig.gateway.on("POST", kServers + "/s-3/test",
                   FakeReply::json(Json{{"ok", false}, {"status", "401 Unauthorized"}, {"error", nullptr}}));
    Preferences& prefs = rig.prefs;
    prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedSetup), true);
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);

    SectionPages pages;
    pages.registerPage(AppTab::mcpHub, [&] { return new MCPHubView(*rig.controller, rig.bus); });
    AppearanceController appearance(prefs, false);
    {
        MainWindow window(prefs, appearance, pages, 0ms);
        window.resize(1400, 900);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.splash()->content() == SplashContent::mainView; }, 2s));
        auto* main = window.findChild<MainAppView*>();
        ASSERT_NE(main, nullptr);
        main->navigateTab(AppTab::mcpHub);
        MCPHubView* page = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            page = window.findChild<MCPHubView*>();
            return page && page->serverList()->count() == 4 && !page->hub().isLoading();
        }));
        testsupport::runTask(page->hub().testServer(page->hub().servers()[1]));
        testsupport::runTask(page->hub().testServer(page->hub().servers()[2]));

        for (const auto& [theme, file] :
             {std::pair{"Light", "mcp-hub-light.png"}, {"Dark", "mcp-hub-dark.png"}}) {
            prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(theme));
            QCoreApplication::processEvents();
            EXPECT_TRUE(window.grab().toImage().save(QDir(outDir).filePath(QString::fromLatin1(file))));
        }

        page->hub().beginEditServer(page->hub().servers()[0]);
        ASSERT_TRUE(waitUntil([&] { return page->sheetDialog() && page->sheetDialog()->isVisible(); }));
        page->form()->addVariableButton()->click();
        testsupport::spin(100ms); // the sheet grows to the new row
        EXPECT_TRUE(
            page->sheetDialog()->grab().toImage().save(QDir(outDir).filePath("mcp-hub-form-dark.png")));
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
        testsupport::spin(100ms);
        EXPECT_TRUE(
            page->sheetDialog()->grab().toImage().save(QDir(outDir).filePath("mcp-hub-form-light.png")));
        page->sheetDialog()->reject();
    }
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    ThemeColors::setActiveScheme(ColorScheme::light);
}
