// Renders the main window on the Artifacts section offscreen, with artifacts
// of three sessions from a fake gateway and names from a real store, then
// with an artifact open in the overlay, in the light and the dark
// appearance. With CORVENAL_SCREENSHOT_DIR set the pictures are kept there
// (scripts/screenshots.sh does this); otherwise they go to a temporary folder.

#include "core/PreferenceKeys.h"
#include "app/MainAppView.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "app/SplashScreenView.h"
#include "widgets/AppearanceController.h"
#include "artifacts/ArtifactGroupList.h"
#include "artifacts/ArtifactOverlay.h"
#include "artifacts/ArtifactsView.h"
#include "store/AgentSession.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {
const char* kSession = "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
const char* kLabSession = "7c1d2e3f-0000-4000-8000-000000000001";

Json artifact(const std::string& name, const std::string& createdAt, const char* session, const char* type,
              std::int64_t size) {
    return Json{{"id", "id-" + name}, {"session_id", session},         {"created_at", createdAt},
                {"file_name", name},  {"artifact_type", type},         {"runtime_kind", "claude_agent_sdk"},
                {"size_bytes", size}, {"relative_path", "src/" + name}};
}
} // namespace

TEST(ArtifactsScreenshot, GroupedPageAndOverlay) {
    QTemporaryDir temp;
    const QByteArray env = qgetenv("CORVENAL_SCREENSHOT_DIR");
    const QString outDir = env.isEmpty() ? temp.path() : QString::fromLocal8Bit(env);

    RuntimeFacadeRig rig;
    rig.gateway.setFallback(FakeReply::json(Json::array()));
    QTemporaryDir storeDir;
    ModelContainer store(storeDir.path());
    // The gateway writes the id in lower case; the stored record still names it.
    store.mainContext().insert(AgentSession::create(
        QUuid::fromString(QString::fromLatin1(kSession)), QDateTime::currentDateTimeUtc(), std::nullopt,
        nullptr, std::nullopt, std::nullopt, std::nullopt, true, "Refactor the login flow", "w-home", "Home",
        std::nullopt, std::nullopt));
    store.mainContext().save();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto ago = [&](int minutes) {
        return now.addSecs(-60 * minutes).toString(Qt::ISODateWithMs).toStdString();
    };
    Json docs = Json::array({
        artifact("login.py", ago(3), kSession, "code", 4200),
        artifact("PLAN.md", ago(40), kSession, "markdown", 1800),
        artifact("chart.png", ago(200), kLabSession, "image", 230000),
        artifact("fix-auth.diff", ago(900), kLabSession, "diff", 920),
        artifact("schema.json", ago(3000), "9a9a9a9a-0000-4000-8000-000000000002", "json", 610),
    });
    docs[2]["workspace_id"] = "w-lab";
    docs[3]["workspace_id"] = "w-lab";
    docs[4]["runtime_kind"] = "antigravity_sdk";
    rig.gateway.on("GET", "/api/v2/artifacts", FakeReply::json(Json{{"artifacts", docs}, {"total", 5}}));

    Preferences& prefs = rig.prefs;
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedSetup), true);
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
    SectionPages pages;
    pages.registerPage(AppTab::artifacts,
                       [&] { return new ArtifactsView(*rig.controller, store.mainContext(), rig.bus); });
    AppearanceController appearance(prefs, false);
    MainWindow window(prefs, appearance, pages, 0ms);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return window.splash()->content() == SplashContent::mainView; }));
    auto* main = window.findChild<MainAppView*>();
    ASSERT_NE(main, nullptr);
    main->model().setSelectedTab(AppTab::artifacts);
    ArtifactsView* page = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        page = window.findChild<ArtifactsView*>();
        return page && page->currentBody() == page->list();
    }));
    page->list()->setAnimationsEnabled(false);

    struct Shot {
        const char* theme;
        const char* suffix;
    };
    const Shot shots[] = {{"Light", "light"}, {"Dark", "dark"}};
    for (const Shot& shot : shots) {
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(shot.theme));
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.grab().toImage().save(
            QDir(outDir).filePath(QStringLiteral("artifacts-page-%1.png").arg(QLatin1String(shot.suffix)))));
    }
    page->model().selection().select(page->model().artifacts().front());
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->overlay()->isOpen());
    for (const Shot& shot : shots) {
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(shot.theme));
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.grab().toImage().save(QDir(outDir).filePath(
            QStringLiteral("artifacts-overlay-%1.png").arg(QLatin1String(shot.suffix)))));
    }
    page->model().setFullscreen(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->overlay()->card()->geometry(), page->overlay()->rect());
    EXPECT_TRUE(
        window.grab().toImage().save(QDir(outDir).filePath(QStringLiteral("artifacts-fullscreen-dark.png"))));
}
