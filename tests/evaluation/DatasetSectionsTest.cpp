// The dataset editor's "Analytics" and "Schedules" segments: each shows its
// view, built anew (and so fetched afresh) each time its segment is chosen;
// and screenshots of both in the studio window (CORVENAL_SCREENSHOT_DIR).

#include "core/PreferenceKeys.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "widgets/AppearanceController.h"
#include "widgets/LineChartView.h"
#include "evaluation/DatasetEditorView.h"
#include <QPushButton>
#include "evaluation/EvaluationAnalyticsDashboard.h"
#include "evaluation/EvaluationSchedulesView.h"
#include "evaluation/EvaluationStudioView.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"
#include "support/ScreenshotSupport.h"
#include "support/SectionWindow.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::waitUntil;

namespace {
// The tests drive the dataset editor through its tab picker, as a user would, and read the result
// from the child widgets and from the requests the fake gateway recorded. One helper registers the
// replies for the editor and its segments, so it has to run before an editor or window is built.
// Two tests stay with the editor alone, one on what its export leaves on screen and one on how a
// variable's line is removed. The picture test opens the whole main window and takes its shots
// once the data has arrived.
const QByteArray kAnalytics = "/api/v2/evals/datasets/ds/analytics";
const QByteArray kSchedules = "/api/v2/evals/schedules";

// Serves two ends: as the one entry of the gateway's dataset list, and decoded directly into the
// DTO from which a test builds its editor.
Json datasetJson() {
    return Json{
        {"id", "ds"},       {"name", "Code Generation Benchmark"},  {"description", "Python and SQL tasks"},
        {"tags", {"code"}}, {"created_at", "2026-12-01T10:00:00Z"}, {"updated_at", "2026-12-01T10:00:00Z"}};
}

// The three trend entries lie on three different days and are the three points the first test
// counts. The first failure's output is long enough to show the cut in the picture, the second
// fits on one line.
Json analyticsJson() {
    return Json{
        {"leaderboard",
         {Json{{"model_id", "gpt-4o"}, {"avg_score", 4.35}},
          Json{{"model_id", "claude-3-5-sonnet"}, {"avg_score", 4.1}},
          Json{{"model_id", "llama3:8b"}, {"avg_score", 2.875}}}},
        {"score_trends",
         {Json{{"run_id", "r1"}, {"created_at", "2026-12-01T09:15:00.250Z"}, {"avg_score", 3.2}},
          Json{{"run_id", "r2"}, {"created_at", "2026-12-05T14:05:09Z"}, {"avg_score", 3.9}},
          Json{{"run_id", "r3"}, {"created_at", "2026-12-10T08:00:00+01:00"}, {"avg_score", 4.35}}}},
        {"failed_test_cases",
         {Json{{"test_case_id", "t7"},
               {"model_id", "llama3:8b"},
               {"output_text", "SELECT * FROM users WHERE id = ' + user_input + '; -- the query is built by "
                               "concatenating the raw input, which the rubric counts as an injection risk. "
                               "The model then explains the join at length, repeating the schema twice and "
                               "never reaching the requested index, so the answer runs far past three lines "
                               "of the card."},
               {"score", 1.5}},
          Json{{"test_case_id", "t9"},
               {"model_id", "claude-3-5-sonnet"},
               {"output_text", "def reverse(s): return s"},
               {"score", 2}}}}};
}

// Builds one schedule of dataset "ds". A missing interval or next run is left out of the object
// altogether instead of being sent as null.
Json scheduleJson(const char* id, Json models, bool active, std::optional<int> interval, const char* next) {
    Json s{{"id", id},
           {"dataset_id", "ds"},
           {"model_ids", std::move(models)},
           {"scoring_mode", "ai_judge"},
           {"is_active", active},
           {"created_at", "2026-12-01T10:00:00Z"},
           {"updated_at", "2026-12-01T10:00:00Z"}};
    if (interval) {
        s["interval_minutes"] = *interval;
    }
    if (next) {
        s["next_run_at"] = next;
    }
    return s;
}

void serve(RuntimeFacadeRig& rig) {
    rig.gateway.on("GET", "/api/v2/evals/datasets", FakeReply::json(Json::array({datasetJson()})));
    rig.gateway.on("GET", "/api/v2/evals/datasets/ds/cases", FakeReply::json(Json::array()));
    rig.gateway.on("GET", "/api/v2/evals/runs", FakeReply::json(Json::array()));
    rig.gateway.on("GET", kAnalytics, FakeReply::json(analyticsJson()));
    // Of these three schedules the last belongs to the dataset "other". The tests wait for exactly
    // two rows, so a view that did not filter by dataset would never satisfy them.
    rig.gateway.on("GET", kSchedules,
                   FakeReply::json(Json::array(
                       {scheduleJson("s1", {"gpt-4o", "claude-3-5-sonnet"}, true, 60, "2026-12-13T19:00:00Z"),
                        scheduleJson("s2", {"llama3:8b"}, false, std::nullopt, nullptr),
                        Json{{"id", "s3"},
                             {"dataset_id", "other"},
                             {"model_ids", {"x"}},
                             {"scoring_mode", "ai_judge"},
                             {"is_active", true},
                             {"created_at", "c"},
                             {"updated_at", "u"}}})));
}

// Compares the full path without its query, so a request for the dataset's cases does not count as
// one for its analytics.
int countOf(const RuntimeFacadeRig& rig, const QByteArray& path) {
    int n = 0;
    for (const auto& r : rig.facadeRequests()) {
        n += r.rawPath == path ? 1 : 0;
    }
    return n;
}

// Finds a tab by its title, so the tests do not depend on the order of the tabs. Returns -1 when
// no tab has that title, which the first test rules out before it uses the index.
int segment(QTabBar* picker, const QString& title) {
    for (int i = 0; i < picker->count(); ++i) {
        if (picker->tabText(i) == title) {
            return i;
        }
    }
    return -1;
}
} // namespace

TEST(DatasetSections, SegmentsShowFreshAnalyticsAndSchedulesViews) {
    RuntimeFacadeRig rig;
    serve(rig);
    DatasetEditorView editor(*rig.controller, wire::fromJson<EvaluationDatasetDTO>(datasetJson()));
    editor.resize(900, 700);
    editor.show();
    QTabBar* picker = editor.tabPicker();
    ASSERT_GE(segment(picker, "Analytics"), 0);
    ASSERT_GE(segment(picker, "Schedules"), 0);
    // The tab's data, not its position, carries the number that the model reports as selectedTab:
    // choosing "Analytics" makes it 2, "Schedules" 3.
    EXPECT_EQ(picker->tabData(segment(picker, "Test Cases")).toInt(), 0);
    EXPECT_EQ(picker->tabData(segment(picker, "Analytics")).toInt(), 2);
    EXPECT_EQ(picker->tabData(segment(picker, "Schedules")).toInt(), 3);
    // A segment that was not chosen has no view yet, and so has fetched nothing.
    EXPECT_EQ(editor.findChild<EvaluationAnalyticsDashboard*>(), nullptr);

    picker->setCurrentIndex(segment(picker, "Analytics"));
    EXPECT_EQ(editor.model().selectedTab(), 2);
    // A QPointer turns null when its object is destroyed, which lets the test see the old view go
    // without touching freed memory.
    QPointer<EvaluationAnalyticsDashboard> analytics = editor.findChild<EvaluationAnalyticsDashboard*>();
    ASSERT_NE(analytics, nullptr);
    EXPECT_TRUE(analytics->isVisible());
    ASSERT_TRUE(waitUntil([&] { return analytics->chart() != nullptr; }));
    EXPECT_EQ(analytics->chart()->series().points.size(), 3u);

    picker->setCurrentIndex(segment(picker, "Schedules"));
    EXPECT_EQ(editor.model().selectedTab(), 3);
    // The test runs no event loop between the change of segment and this check, so the old view
    // must be destroyed during the change itself; a deletion merely posted for later would fail
    // here.
    EXPECT_TRUE(analytics.isNull());
    auto* schedules = editor.findChild<EvaluationSchedulesView*>();
    ASSERT_NE(schedules, nullptr);
    ASSERT_TRUE(waitUntil([&] { return schedules->rows().size() == 2; }));

    // Chosen again, the analytics are fetched again.
    picker->setCurrentIndex(segment(picker, "Analytics"));
    // One request came from the first choice and one from this choice. The schedules were chosen
    // once and stay at one.
    ASSERT_TRUE(waitUntil([&] { return countOf(rig, kAnalytics) == 2; }));
    EXPECT_EQ(countOf(rig, kSchedules), 1);
    picker->setCurrentIndex(segment(picker, "Test Cases"));
    EXPECT_EQ(editor.findChild<EvaluationAnalyticsDashboard*>(), nullptr);
    EXPECT_TRUE(editor.findChild<QWidget*>(QStringLiteral("testCaseTab"))->isVisible());
}

TEST(EvaluationAnalyticsPictures, TrendAndSchedulesInTheEvaluationStudio) {
    const testsupport::ScreenshotDir shots;

    RuntimeFacadeRig rig;
    serve(rig);
    Preferences& prefs = rig.prefs;
    testsupport::skipFirstRun(prefs);
    SectionPages pages;
    // The page is made by this factory, which keeps a reference to the rig. Rig and pages are
    // declared before the window and so outlive it.
    pages.registerPage(AppTab::evals, [&] { return new EvaluationStudioView(*rig.controller); });
    AppearanceController appearance(prefs, false);
    {
        // The window has a block of its own so that it is gone before the appearance is reset
        // below.
        MainWindow window(prefs, appearance, pages, 0ms);
        ASSERT_TRUE(testsupport::openSection(window, AppTab::evals));
        EvaluationStudioView* page = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // Looked up again at each poll, since neither the page nor its list entry need exist
            // on the first one.
            page = window.findChild<EvaluationStudioView*>();
            return page && page->datasetList()->count() == 1;
        }));
        page->datasetList()->setCurrentRow(0);
        ASSERT_NE(page->editor(), nullptr);
        QTabBar* picker = page->editor()->tabPicker();
        picker->setCurrentIndex(segment(picker, "Analytics"));
        ASSERT_TRUE(waitUntil([&] {
            auto* a = window.findChild<EvaluationAnalyticsDashboard*>();
            return a && a->chart() != nullptr;
        }));
        EXPECT_TRUE(shots.saveInThemes(
            prefs, window, {{"Light", "eval-analytics-light.png"}, {"Dark", "eval-analytics-dark.png"}}));
        // The schedules are pictured in the light theme alone, so it is set here whatever theme
        // the previous shots left behind.
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
        picker->setCurrentIndex(segment(picker, "Schedules"));
        ASSERT_TRUE(waitUntil([&] {
            auto* s = window.findChild<EvaluationSchedulesView*>();
            return s && s->rows().size() == 2;
        }));
        // The rows exist in the view, but their layout and painting may still be queued; this lets
        // them happen before the shot.
        QCoreApplication::processEvents();
        EXPECT_TRUE(shots.save(window, QStringLiteral("eval-schedules-light.png")));
    }
    testsupport::resetAppearance();
}

// The export goes to the clipboard and nowhere else: no notice, no sheet, no
// change of the button.
TEST(DatasetSections, ExportShowsNothingOnScreen) {
    RuntimeFacadeRig rig;
    serve(rig);
    rig.gateway.on("GET", "/api/v2/evals/datasets/ds/export", FakeReply::json(Json{{"markdown", "# Set"}}));
    DatasetEditorView editor(*rig.controller, wire::fromJson<EvaluationDatasetDTO>(datasetJson()));
    editor.resize(900, 700);
    editor.show();
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    // A known text to start from, so that the wait below can end only when the export has replaced
    // it.
    clipboard->setText(QStringLiteral("held before"));
    // Remembers the windows that exist before the click, the editor among them. Afterwards a new
    // top-level widget is accepted only while it is hidden.
    const QWidgetList before = QApplication::topLevelWidgets();
    editor.exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return clipboard->text() == QStringLiteral("# Set"); }));
    EXPECT_EQ(editor.exportButton()->text(), QStringLiteral("Export"));
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_TRUE(before.contains(window) || !window->isVisible()) << window->metaObject()->className();
    }
}

// A variable's trash button removes the line it sits on: the button must live
// through its own click, so every handler of that click still runs.
TEST(DatasetSections, TheVariableTrashButtonOutlivesItsOwnClick) {
    RuntimeFacadeRig rig;
    serve(rig);
    DatasetEditorView editor(*rig.controller, wire::fromJson<EvaluationDatasetDTO>(datasetJson()));
    editor.resize(900, 700);
    editor.show();
    editor.model().setShowCreateTestCase(true);
    ASSERT_NE(editor.testCaseSheet(), nullptr);
    // Two variables, so that one line is left after the removal and the test can tell removing one
    // from clearing them all.
    for (const char* key : {"city", "country"}) {
        editor.model().setNewVariableKey(key);
        editor.model().setNewVariableValue("x");
        editor.model().addVariable();
    }
    QCoreApplication::processEvents(); // the new lines are shown
    const auto trashButtons = [&] {
        QList<QToolButton*> shown;
        for (QToolButton* b : editor.findChildren<QToolButton*>(QStringLiteral("removeVariable"))) {
            // A removed line stays a child of the editor until its deferred deletion, so
            // findChildren still returns its button. isHidden looks at the line itself and stays
            // false for lines merely scrolled out of sight.
            if (!b->parentWidget()->isHidden()) { // a removed line is hidden until it goes
                shown << b;
            }
        }
        return shown;
    };
    ASSERT_EQ(trashButtons().size(), 2);
    QPointer<QToolButton> trash = trashButtons().first();
    bool laterHandlerRan = false;
    // Qt calls handlers in the order they were connected, so this one runs after the editor's own.
    // Had that one destroyed the button, this would never run.
    QObject::connect(trash, &QToolButton::clicked, [&] { laterHandlerRan = true; });
    trash->click(); // the sheet's body scrolls: the button may lie outside its view
    EXPECT_TRUE(laterHandlerRan);
    EXPECT_EQ(editor.model().newVariables().size(), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(trashButtons().size(), 1);
    // processEvents leaves deferred deletions alone when the test runs outside an event loop, so
    // they are sent explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(trash.isNull());
}
