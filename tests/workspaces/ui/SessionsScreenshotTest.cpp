// Renders the main window on the Sessions section with cached sessions from a
// fake gateway, and a workspace detail pushed onto the section's stack in both
// layouts, in the light and the dark appearance. With CORVENAL_SCREENSHOT_DIR
// set the pictures are kept there (scripts/screenshots.sh does this);
// otherwise they go to a temporary folder.

#include "core/PreferenceKeys.h"
#include "app/MainAppView.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "app/SplashScreenView.h"
#include "widgets/AdaptiveCardGrid.h"
#include "widgets/AppearanceController.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/ThemeColors.h"
#include "store/AgentSession.h"
#include "workspaces/ui/SessionsHubView.h"
#include "workspaces/ui/SessionsView.h"
#include "workspaces/ui/WorkspaceDetailView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include "SessionsUiFixture.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {
// Builds the gateway's side of the pictures, six session rows served to the Sessions page, while
// the test below puts five sessions straight into the store for the workspace detail. One window
// then goes through list, detail and empty list, and each picture waits until the model or the
// layout has reached the state to be shown. The order matters: the detail is pushed from the
// Sessions page, and the rows are deleted last.
Json sessions() {
    Json rows = Json::array();
    const char* statuses[] = {"running", "completed", "Running", "failed", "waiting for input", "running"};
    const Json titles[] = {
        "Refactor the import sheet", nullptr, "Nightly report", "", "Release notes for 0.4",
        "Triage flaky tests"};
    // Adding 10 keeps the suffix at two digits, so row 0 ends in 10 and row 5 in 15, and each id
    // has the twelve digits a UUID's last group needs.
    for (int i = 0; i < 6; ++i) {
        Json j{{"id", "7c9e6679-7425-40de-944b-e07fc1f90a" + std::to_string(10 + i)},
               {"status", statuses[i]},
               {"created_at", "2026-12-1" + std::to_string(i) + "T09:30:00.000Z"},
               {"updated_at", "2026-12-13T09:30:00Z"}};
        // Row 3 goes without an agent, so the list also has to draw a session that names none.
        if (i != 3) {
            j["agent_id"] = i % 2 ? "research-assistant" : "builder";
        }
        // A null title leaves the key out (row 1), while an empty one is sent as it is (row 3):
        // two ways for a session to come untitled.
        if (!titles[i].is_null()) {
            j["title"] = titles[i];
        }
        rows.push_back(j);
    }
    return rows;
}
} // namespace

TEST(SessionsScreenshot, SessionsListAndWorkspaceDetail) {
    const QString wanted = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
    // Removed with its contents when the test ends, so without the variable the pictures are only
    // checked for having been written.
    QTemporaryDir temp;
    const QString outDir = wanted.isEmpty() ? temp.path() : wanted;
    QDir().mkpath(outDir);

    SessionsUiFixture f;
    f.rig.gateway.on("GET", "/api/v2/sessions", FakeReply::json(sessions()));
    // Requests without a route of their own get an empty list, so the window's other reads are
    // answered too.
    f.rig.gateway.setFallback(FakeReply::json(Json::array()));
    Preferences& prefs = f.rig.prefs;
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedSetup), true);
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);

    const auto builder = f.addAgent("Builder");
    const auto researcher = f.addAgent("Research Assistant");
    const char* titles[] = {"Migrate the settings page", "", "Review the sync merge", "Write release notes",
                            "Profile the event cache"};
    // Together the five cover the cards' variants: i = 1 has neither agent nor title, i = 2 is the
    // closed one (2 % 3 == 2), and the dates run from 8 to 12 December.
    for (int i = 0; i < 5; ++i) {
        auto s = AgentSession::create(
            QUuid::createUuid(), QDateTime(QDate(2026, 12, 8 + i), QTime(9 + i, 15), Qt::UTC), std::nullopt,
            i == 1 ? nullptr : (i % 2 ? researcher : builder), std::nullopt, std::nullopt, std::nullopt,
            i % 3 != 2, *titles[i] ? std::optional<std::string>(titles[i]) : std::nullopt,
            std::string("ws-1"), std::nullopt, std::nullopt, std::nullopt);
        f.context.insert(s);
    }
    f.context.save();

    SectionPages pages;
    // The factory holds the fixture by reference, so the fixture is declared before the pages and
    // outlives them.
    pages.registerPage(AppTab::sessions, [&] {
        return new SessionsHubView(new SessionsView(*f.rig.controller, f.context, f.cache, f.rig.bus));
    });
    AppearanceController appearance(prefs, false);
    {
        // The window lives in a block of its own, so it is gone before the application's style is
        // put back at the end.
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

        main->model().setSelectedTab(AppTab::sessions);
        SessionsView* view = nullptr;
        // The page is looked up again on every try, as it may not exist right after the tab is
        // selected. The pointer found here serves the rest of the test.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            view = window.findChild<SessionsView*>();
            return view && view->listModel().rowCount() == 6 && !view->model().isLoading();
        }));
        for (const Shot& shot : shots) {
            prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(shot.theme));
            // Lets the events posted by the theme change run before the window is grabbed.
            QCoreApplication::processEvents();
            EXPECT_TRUE(window.grab().toImage().save(
                QDir(outDir).filePath(QStringLiteral("sessions-%1.png").arg(QLatin1String(shot.suffix)))));
        }

        auto* detail = new WorkspaceDetailView(SessionsUiFixture::workspace("ws-1", "corvenal-website"),
                                               *f.rig.controller, f.context, prefs);
        ASSERT_TRUE(DetailNavigationStack::pushFrom(view, detail));
        // Two columns or more show that the grid has been laid out; being loaded says nothing yet
        // about where the cards are.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return detail->model().isLoaded() && detail->sessionGrid()->columnCount() >= 2; }));
        for (const Shot& shot : shots) {
            prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(shot.theme));
            QCoreApplication::processEvents();
            EXPECT_TRUE(window.grab().toImage().save(QDir(outDir).filePath(
                QStringLiteral("workspace-detail-grid-%1.png").arg(QLatin1String(shot.suffix)))));
        }
        detail->model().setViewMode(WorkspaceDetailModel::ViewMode::list);
        ASSERT_TRUE(testsupport::waitUntil([&] { return detail->sessionGrid()->columnCount() == 1; }));
        // The loop above ended on Dark. Light set here also holds for the picker and the empty
        // state below.
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.grab().toImage().save(
            QDir(outDir).filePath(QStringLiteral("workspace-detail-list-light.png"))));

        detail->model().openAgentPicker();
        QCoreApplication::processEvents();
        ASSERT_NE(detail->pickerSheet(), nullptr);
        // Grabs the sheet itself, not the window behind it.
        EXPECT_TRUE(detail->pickerSheet()->grab().toImage().save(
            QDir(outDir).filePath(QStringLiteral("agent-picker-light.png"))));
        detail->model().closeAgentPicker();
        QCoreApplication::processEvents();

        // The empty state, once the cache is empty.
        main->detail()->popToRoot();
        // From here the gateway lists nothing either, so a new read cannot bring the six rows
        // back.
        f.rig.gateway.on("GET", "/api/v2/sessions", FakeReply::json(Json::array()));
        // Goes from the last row to the first, so a row that leaves at once does not shift those
        // still to come. Going up, after row 0 left, index 1 would be the former row 2.
        for (int i = view->listModel().rowCount() - 1; i >= 0; --i) {
            view->model().deleteSession(view->listModel().row(i).id);
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return !view->model().isLoading(); }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(view->loadingCard()->isVisible());
        EXPECT_TRUE(
            window.grab().toImage().save(QDir(outDir).filePath(QStringLiteral("sessions-empty-light.png"))));
    }
    // Style sheet, palette and active scheme belong to the whole process, so they are reset for
    // tests that run after this one.
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    ThemeColors::setActiveScheme(ColorScheme::light);
}
