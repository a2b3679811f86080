// Renders the MCP servers section of the settings offscreen on a Master, in
// the light and the dark appearance, with a pending "stdio" server, an
// approved one with a passed test, an SSE server with a failed test and an
// "http" one; then the editor on the pending server and on a new one. With
// CORVENAL_SCREENSHOT_DIR set the pictures are kept there
// (scripts/screenshots.sh does this); otherwise they go to a temporary folder.

#include "app/core/PreferenceKeys.h"
#include "app/widgets/AppearanceController.h"
#include "app/widgets/ThemeColors.h"
#include "skills/MCPSettingsView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "MCPHubTestData.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using namespace mcptest;
using testsupport::FakeReply;
using testsupport::waitUntil;

TEST(MCPSettingsScreenshot, SectionInBothAppearancesAndTheEditor) {
    const QString wanted = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
    QTemporaryDir temp;
    const QString outDir = wanted.isEmpty() ? temp.path() : wanted;
    QDir().mkpath(outDir);

    RuntimeFacadeRig rig;
    Json list = sampleServers();
    list.push_back(serverJson("s-4", "linear", "http", true));
    rig.gateway.on("GET", kServers, FakeReply::json(list));
    rig.gateway.on("POST", kServers + "/s-2/test",
                   FakeReply::json(Json{{"ok", true}, {"status", "Connected"}}));
    rig.gateway.on("POST", kServers + "/s-3/test",
                   FakeReply::json(Json{{"ok", false}, {"status", "401 Unauthorized"}}));
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    AppearanceController appearance(rig.prefs, false);
    {
        MCPSettingsView page(*rig.controller);
        page.resize(760, 420);
        page.show();
        ASSERT_TRUE(
            waitUntil([&] { return page.serverList()->count() == 4 && !page.section().isLoading(); }));
        testsupport::runTask(page.section().testServer(page.section().servers()[1]));
        testsupport::runTask(page.section().testServer(page.section().servers()[2]));

        for (const auto& [theme, file] :
             {std::pair{"Dark", "mcp-settings-dark.png"}, {"Light", "mcp-settings-light.png"}}) {
            rig.prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(theme));
            testsupport::spin(50ms);
            EXPECT_TRUE(page.grab().toImage().save(QDir(outDir).filePath(QString::fromLatin1(file))));
        }
        page.section().beginEdit(page.section().servers()[0]);
        ASSERT_TRUE(waitUntil([&] { return page.editor() && page.editor()->isVisible(); }));
        EXPECT_TRUE(
            page.editor()->grab().toImage().save(QDir(outDir).filePath("mcp-settings-editor-light.png")));
        page.section().cancelEdit();
        rig.prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Dark"));
        page.section().beginAdd();
        ASSERT_TRUE(waitUntil([&] { return page.editor() && page.editor()->isVisible(); }));
        testsupport::spin(50ms);
        EXPECT_TRUE(
            page.editor()->grab().toImage().save(QDir(outDir).filePath("mcp-settings-editor-new-dark.png")));
        page.section().cancelEdit();
    }
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    ThemeColors::setActiveScheme(ColorScheme::light);
}
