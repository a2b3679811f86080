// Renders the main window on the Dashboard offscreen, in the light and the
// dark appearance, with the telemetry of a fake gateway. With
// CORVENAL_SCREENSHOT_DIR set the pictures are kept there
// (scripts/screenshots.sh does this); otherwise they go to a temporary folder.

#include "core/PreferenceKeys.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "app/SplashScreenView.h"
#include "widgets/AppearanceController.h"
#include "widgets/ThemeColors.h"
#include "diagnostics/DashboardCards.h"
#include "diagnostics/GatewayDashboardView.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"
#include "support/ScreenshotSupport.h"
#include "support/SectionWindow.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {
const char* kTelemetry =
    R"({"status":"ok","cpu_usage_percent":23.46,"process_cpu_usage_percent":4.1,"ram_total_bytes":100,)"
    R"("ram_used_bytes":50,"ram_usage_percent":63.2,"process_ram_used_bytes":536870912,)"
    R"("litellm_ram_used_bytes":1610612736,"ollama_ram_used_bytes":2147483648,"uptime_seconds":90061.5,)"
    R"("process_id":7})";

Json workspace(const char* id) {
    return Json{{"id", id},
                {"name", id},
                {"root_path", "/srv/app"},
                {"description", nullptr},
                {"is_active", true},
                {"created_at", "2026-12-01T08:00:00Z"},
                {"max_depth", 5}};
}
} // namespace

TEST(DashboardScreenshot, LightAndDarkWithTelemetry) {
    const testsupport::ScreenshotDir out;

    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/system/health",
                   FakeReply::json(Json::parse(
                       R"({"status":"ok","services":{"ollama":"running","litellm":"ok","lancedb":"ok"}})")));
    rig.gateway.on("GET", "/api/v2/telemetry", FakeReply::json(Json::parse(kTelemetry)));
    rig.gateway.on("GET", "/api/v2/workspaces",
                   FakeReply::json(Json::array({workspace("w1"), workspace("w2")})));
    rig.gateway.on("GET", "/api/v2/knowledge/summary",
                   FakeReply::json(Json{{"total", 128}, {"indexed", 120}, {"failed", 8}}));
    rig.gateway.on("GET", "/api/v2/memory/summary",
                   FakeReply::json(Json{{"total", 1}, {"agents", 1}, {"sessions", 1}}));
    rig.gateway.on("GET", "/api/v2/sessions", FakeReply::json(Json::array()));
    Preferences& prefs = rig.prefs;
    testsupport::skipFirstRun(prefs);
    prefs.setBoolean(QString::fromLatin1(PrefKey::tailscaleEnabled), true);

    QTemporaryDir storeDir;
    ModelContainer store(storeDir.path());
    for (const char* name : {"Ada", "Bo", "Cy"}) {
        auto agent = std::make_shared<PallexAgent>();
        agent->setId(QUuid::createUuid());
        agent->setName(name);
        store.mainContext().insert(agent);
    }
    store.mainContext().save();

    SectionPages pages;
    pages.registerPage(AppTab::dashboard,
                       [&] { return new GatewayDashboardView(*rig.controller, &store.mainContext()); });
    AppearanceController appearance(prefs, false);
    {
        MainWindow window(prefs, appearance, pages, 0ms);
        window.resize(1200, 800);
        window.show();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return window.splash()->content() == SplashContent::mainView; }, 30s));
        GatewayDashboardView* page = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            page = window.findChild<GatewayDashboardView*>();
            return page && !rig.ops.isRunning(QStringLiteral("dashboard.refreshAll")) &&
                   rig.controller->state().telemetry.telemetry;
        }));
        ASSERT_TRUE(page->isVisible());

        struct Shot {
            const char* theme;
            ColorScheme scheme;
            const char* file;
        };
        for (const Shot& shot : {Shot{"Light", ColorScheme::light, "dashboard-light.png"},
                                 Shot{"Dark", ColorScheme::dark, "dashboard-dark.png"}}) {
            prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(shot.theme));
            QCoreApplication::processEvents();
            const QImage image = window.grab().toImage();
            EXPECT_TRUE(image.save(out.filePath(QString::fromLatin1(shot.file))));
            // A card's surface, not the page's background, under its corner.
            auto* card = page->findChild<ServiceStatusCard*>(QStringLiteral("serviceCard:Gateway"));
            ASSERT_NE(card, nullptr);
            const QPoint inside =
                card->mapTo(&window, QPoint(card->width() / 2, 4)) * image.devicePixelRatio();
            EXPECT_EQ(QColor(image.pixel(inside)), ThemeColors::surface.resolve(shot.scheme)) << shot.theme;
        }
        // Narrow: one card per row, nothing overlapping.
        window.resize(620, 900);
        QCoreApplication::processEvents();
        EXPECT_TRUE(out.save(window, QStringLiteral("dashboard-dark-narrow.png")));
    }
    testsupport::resetAppearance();
}
