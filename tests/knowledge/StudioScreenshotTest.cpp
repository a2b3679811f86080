// Renders the main window on the Knowledge and the Memory sections offscreen,
// with rows from a fake gateway and an open inspector, in the light and the
// dark appearance. With CORVENAL_SCREENSHOT_DIR set the pictures are kept
// there (scripts/screenshots.sh does this); otherwise they go to a
// temporary folder.

#include "core/PreferenceKeys.h"
#include "app/MainAppView.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "app/SplashScreenView.h"
#include "widgets/AppearanceController.h"
#include "widgets/ThemeColors.h"
#include "knowledge/KnowledgeHubView.h"
#include "knowledge/MemoryHubView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"
#include "support/ScreenshotSupport.h"
#include "support/SectionWindow.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {
Json documents() {
    Json rows = Json::array();
    const char* statuses[] = {"indexed", "indexing", "failed", "source_missing", "queued", "Indexed"};
    const char* types[] = {"file", "url", "git", "file", "url", "file"};
    const char* uris[] = {"/srv/docs/architecture.md",
                          "https://docs.example.org/api/v2/reference",
                          "https://git.example.org/team/handbook.git",
                          "/srv/docs/removed-notes.pdf",
                          "https://example.org/blog/release-notes",
                          "/srv/docs/onboarding.txt"};
    for (int i = 0; i < 6; ++i) {
        rows.push_back(Json{{"id", "doc-" + std::to_string(1000 + i)},
                            {"base_id", "kb-main"},
                            {"source_type", types[i]},
                            {"source_uri", uris[i]},
                            {"status", statuses[i]},
                            {"created_at", "2026-12-0" + std::to_string(i + 1) + "T08:00:00Z"},
                            {"updated_at", i == 0 ? Json("2026-12-10T11:30:00Z") : Json(nullptr)},
                            {"metadata_json",
                             R"({"source":"web","Author":"Ada Lovelace","chunks":12,"tags":["api","v2"]})"}});
    }
    return rows;
}

Json records() {
    Json rows = Json::array();
    const char* scopes[] = {"user", "agent", "workspace", "session", "workflow"};
    const char* contents[] = {
        "Prefers concise answers with metric units.",
        "The deploy agent must ask before touching the production database; it confirmed this twice in "
        "earlier "
        "sessions and the user repeated it in the project notes, so treat it as a standing rule for every "
        "run.",
        "The workspace builds with CMake and Ninja; tests run under a private D-Bus session.",
        "Session summary: reviewed the import sheet and agreed on the banner texts.",
        "The nightly workflow posts its report to the team channel at 06:00 UTC."};
    for (int i = 0; i < 5; ++i) {
        rows.push_back(Json{{"id", "mem-" + std::to_string(200 + i)},
                            {"scope", scopes[i]},
                            {"scope_id", std::string(scopes[i]) + "-" + std::to_string(7 + i)},
                            {"content", contents[i]},
                            {"created_at", "2026-12-1" + std::to_string(i) + "T09:30:00Z"},
                            {"updated_at", nullptr},
                            {"metadata_json", Json{{"b", "2"}, {"A", "1"}, {"origin", "chat"}}}});
    }
    return rows;
}
} // namespace

TEST(StudioPictures, KnowledgeAndMemoryWithRowsAndInspector) {
    const testsupport::ScreenshotDir out;

    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/knowledge", FakeReply::json(documents()));
    rig.gateway.on("GET", "/api/v2/memory", FakeReply::json(records()));
    rig.gateway.setFallback(FakeReply::json(Json::array()));
    Preferences& prefs = rig.prefs;
    testsupport::skipFirstRun(prefs);

    SectionPages pages;
    pages.registerPage(AppTab::knowledge, [&] { return new KnowledgeHubView(*rig.controller, prefs); });
    pages.registerPage(AppTab::memory, [&] { return new MemoryHubView(*rig.controller, prefs); });
    AppearanceController appearance(prefs, false);
    {
        MainWindow window(prefs, appearance, pages, 0ms);
        window.resize(1280, 800);
        window.show();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return window.splash()->content() == SplashContent::mainView; }, 30s));
        auto* main = window.findChild<MainAppView*>();
        ASSERT_NE(main, nullptr);

        struct Shot {
            const char* theme;
            const char* suffix;
        };
        const Shot shots[] = {{"Light", "light"}, {"Dark", "dark"}};

        main->model().setSelectedTab(AppTab::knowledge);
        KnowledgeHubView* knowledge = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            knowledge = window.findChild<KnowledgeHubView*>();
            return knowledge && knowledge->listModel().rowCount() == 6 && !knowledge->model().isLoading();
        }));
        knowledge->tapRow(0);
        for (const Shot& shot : shots) {
            prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(shot.theme));
            QCoreApplication::processEvents();
            EXPECT_TRUE(window.grab().toImage().save(
                out.filePath(QStringLiteral("knowledge-%1.png").arg(QLatin1String(shot.suffix)))));
        }

        // The import sheet after a failed import, in the light appearance.
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
        rig.gateway.on("POST", "/api/v2/knowledge/import",
                       FakeReply::detail(400, "File not found: /srv/missing.pdf"));
        knowledge->model().openImportSheet();
        ASSERT_NE(knowledge->importSheet(), nullptr);
        knowledge->model().setImportFilePath(QStringLiteral("/srv/missing.pdf"));
        testsupport::runTask(knowledge->model().importDocument());
        QCoreApplication::processEvents();
        EXPECT_TRUE(knowledge->importDialog()->grab().toImage().save(
            out.filePath(QStringLiteral("knowledge-import-light.png"))));
        knowledge->model().cancelImport();
        QCoreApplication::processEvents();

        main->model().setSelectedTab(AppTab::memory);
        MemoryHubView* memory = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            memory = window.findChild<MemoryHubView*>();
            return memory && memory->listModel().rowCount() == 5 && !memory->model().isLoading();
        }));
        memory->tapRow(1);
        for (const Shot& shot : shots) {
            prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(shot.theme));
            QCoreApplication::processEvents();
            EXPECT_TRUE(window.grab().toImage().save(
                out.filePath(QStringLiteral("memory-%1.png").arg(QLatin1String(shot.suffix)))));
        }

        // The introduction of a workspace without documents.
        rig.gateway.on("GET", "/api/v2/knowledge", FakeReply::json(Json::array()));
        main->model().setSelectedTab(AppTab::knowledge);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (KnowledgeHubView* page : window.findChildren<KnowledgeHubView*>()) {
                if (page->isVisible() && page->currentBody() == page->introduction()) {
                    return true;
                }
            }
            return false;
        }));
        EXPECT_TRUE(out.save(window, QStringLiteral("knowledge-intro-dark.png")));
    }
    testsupport::resetAppearance();
}
