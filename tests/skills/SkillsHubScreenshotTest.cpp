// Renders the main window on the Skills section offscreen, in the light and
// the dark appearance, with the category sidebar, a status badge of each kind
// and a slash command; then the export preview. With CORVENAL_SCREENSHOT_DIR
// set the pictures are kept there (scripts/screenshots.sh does this).

#include "app/core/PreferenceKeys.h"
#include "app/shell/MainAppView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SectionPages.h"
#include "app/shell/SplashScreenView.h"
#include "app/widgets/AppearanceController.h"
#include "app/widgets/ThemeColors.h"
#include "skills/SkillsHubView.h"
#include "store/ModelContainer.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SkillsTestData.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using namespace skilltest;
using testsupport::FakeReply;
using testsupport::waitUntil;

TEST(SkillsHubScreenshot, SidebarListAndExportPreview) {
    const QString wanted = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
    QTemporaryDir temp;
    const QString outDir = wanted.isEmpty() ? temp.path() : wanted;
    QDir().mkpath(outDir);

    RuntimeFacadeRig rig;
    QTemporaryDir storeDir;
    ModelContainer container(storeDir.path());
    rig.gateway.on("GET", kSkills, FakeReply::json(sampleSkills()));
    rig.gateway.on(
        "GET", kSkills + "/k-1/export",
        FakeReply::json(Json{{"skill", skillJson("k-1", "web-research")},
                             {"content", "---\nname: web-research\ndescription: Searches the web\n---\n\n"
                                         "# Web research\n\nUse the search tool, then cite.\n"}}));
    Preferences& prefs = rig.prefs;
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedSetup), true);
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);

    SectionPages pages;
    pages.registerPage(AppTab::skillsHub,
                       [&] { return new SkillsHubView(*rig.controller, rig.bus, container.mainContext()); });
    AppearanceController appearance(prefs, false);
    {
        MainWindow window(prefs, appearance, pages, 0ms);
        window.resize(1400, 900);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.splash()->content() == SplashContent::mainView; }, 2s));
        auto* main = window.findChild<MainAppView*>();
        ASSERT_NE(main, nullptr);
        main->navigateTab(AppTab::skillsHub);
        SkillsHubView* page = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            page = window.findChild<SkillsHubView*>();
            return page && page->skillList()->count() == 5 && !page->hub().isLoading();
        }));
        for (const auto& [theme, file] :
             {std::pair{"Light", "skills-hub-light.png"}, {"Dark", "skills-hub-dark.png"}}) {
            prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(theme));
            QCoreApplication::processEvents();
            EXPECT_TRUE(window.grab().toImage().save(QDir(outDir).filePath(QString::fromLatin1(file))));
        }
        testsupport::runTask(page->hub().exportSkill(page->hub().skills().front()));
        ASSERT_TRUE(waitUntil([&] { return page->exportSheet() && page->exportSheet()->isVisible(); }));
        EXPECT_TRUE(
            page->exportSheet()->grab().toImage().save(QDir(outDir).filePath("skills-export-dark.png")));
        page->exportSheet()->reject();
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
        testsupport::spin(50ms);
    }
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    ThemeColors::setActiveScheme(ColorScheme::light);
}
