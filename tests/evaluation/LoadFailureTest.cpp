// The studio's pages after a load that failed: the failure with "Retry"
// stands where the content would be, never an empty text, and "Retry" loads
// again and shows what the gateway then answers.

#include "core/DetachedTask.h"
#include "evaluation/EvaluationAnalyticsDashboard.h"
#include "evaluation/EvaluationRunView.h"
#include "evaluation/EvaluationSchedulesView.h"

#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/LoadFailureCheck.h"
#include "support/RuntimeFacadeRig.h"

using testsupport::FakeReply;
using testsupport::waitUntil;

namespace {
// The ids inside these paths must agree with the ones the fixtures and the views use: "r1" is the
// run built by run(), and "ds" is its dataset as well as the id given to the schedules and
// analytics pages. A page with another id would ask for routes that have no answer here.
const QByteArray kResults = "/api/v2/evals/runs/r1/results";
const QByteArray kCases = "/api/v2/evals/datasets/ds/cases";
const QByteArray kSchedules = "/api/v2/evals/schedules";
const QByteArray kAnalytics = "/api/v2/evals/datasets/ds/analytics";

// Takes the body by value, so the caller's object stays as it was, and adds the two timestamps
// that the served records have in common.
Json stamped(Json body) {
    body["created_at"] = "2026-12-01T10:00:00Z";
    body["updated_at"] = "2026-12-01T10:00:00Z";
    return body;
}

// The run view derives its requests from this object: the id leads to the results route and
// dataset_id to the route of the test cases.
EvaluationRunDTO run() {
    return wire::fromJson<EvaluationRunDTO>(stamped(Json{{"id", "r1"},
                                                         {"dataset_id", "ds"},
                                                         {"model_ids", Json::array({"gpt-4o"})},
                                                         {"scoring_mode", "ai_judge"},
                                                         {"status", "completed"},
                                                         {"error", nullptr}}));
}

// Every route of the three pages answering with content.
void serveContent(RuntimeFacadeRig& rig) {
    // The result's test_case_id is the "c1" served just below. One result with its case gives the
    // single section that the run pages count as their content.
    rig.gateway.on("GET", kResults,
                   FakeReply::json(Json::array({stamped(Json{{"id", "res1"},
                                                             {"run_id", "r1"},
                                                             {"test_case_id", "c1"},
                                                             {"model_id", "gpt-4o"},
                                                             {"status", "scored"},
                                                             {"output_text", "42"},
                                                             {"error", nullptr},
                                                             {"score_normalized", 8.0},
                                                             {"latency_ms", 900},
                                                             {"total_tokens", 250}})})));
    rig.gateway.on("GET", kCases,
                   FakeReply::json(Json::array({stamped(Json{{"id", "c1"},
                                                             {"dataset_id", "ds"},
                                                             {"variables", Json{{"task", "Add"}}},
                                                             {"expected_output", nullptr}})})));
    // Unlike the stamps, this next_run_at has microseconds and no "Z", so the schedule also has to
    // be read with a time in that form.
    rig.gateway.on("GET", kSchedules,
                   FakeReply::json(Json::array({stamped(Json{{"id", "s1"},
                                                             {"dataset_id", "ds"},
                                                             {"model_ids", Json::array({"gpt-4o"})},
                                                             {"scoring_mode", "ai_judge"},
                                                             {"is_active", true},
                                                             {"interval_minutes", 30},
                                                             {"next_run_at", "2026-12-13T18:00:00.123456"}})})));
    // Three empty lists are still an answer: the dashboard is expected on its content page with
    // them, not on the failure or loading page.
    rig.gateway.on("GET", kAnalytics,
                   FakeReply::json(Json{{"leaderboard", Json::array()},
                                        {"score_trends", Json::array()},
                                        {"failed_test_cases", Json::array()}}));
}

// Describes one page to the three parameterized tests, which know it only as a QWidget. Whatever
// depends on the concrete type goes through the functions stored here. The rows below are
// initialized by position, so a new field needs its place in every row.
struct LoaderCase {
    // Also becomes the last part of the generated test names, so it has to be unique and made of
    // characters that GoogleTest accepts there.
    const char* name;
    // The one route that is made to fail. The page's other routes keep answering, so a page with
    // two requests is also tested with half its data.
    QByteArray failingPath;
    std::function<std::unique_ptr<QWidget>(RuntimeController&)> make;
    QString failedName;
    QStringList emptyTexts;
    std::function<bool(QWidget&)> contentShown;
    // Loads again what is shown (as the page's own refresh does).
    std::function<void(QWidget&)> reload;
    std::function<QMessageBox*(QWidget&)> alert;
    // The page's loading state is what it shows.
    std::function<bool(QWidget&)> loadingShown;
};

// The cast is not checked at run time. It holds only because each table row pairs these helpers
// with a make function that builds this same type.
EvaluationRunView& runView(QWidget& w) {
    return static_cast<EvaluationRunView&>(w);
}
EvaluationSchedulesView& schedulesView(QWidget& w) {
    return static_cast<EvaluationSchedulesView&>(w);
}
EvaluationAnalyticsDashboard& analyticsView(QWidget& w) {
    return static_cast<EvaluationAnalyticsDashboard&>(w);
}
void refreshRun(QWidget& w) {
    runView(w).refreshButton()->click();
}
QMessageBox* runAlert(QWidget& w) {
    return runView(w).alert();
}
// The run view's loading state is recognized by its visible text, whereas the other two pages are
// asked for the name of the page they show.
bool runLoading(QWidget& w) {
    return !testsupport::visibleTextsAmong(w, {"Loading Results..."}).isEmpty();
}

// The run view has two rows because it needs two requests, results and test cases. Either one
// failing has to lead to the same "resultsFailed" state.
const LoaderCase kCasesTable[] = {
    {"RunResults",
     kResults,
     [](RuntimeController& c) { return std::make_unique<EvaluationRunView>(c, run()); },
     "resultsFailed",
     {"No results generated yet."},
     [](QWidget& w) {
         auto& view = static_cast<EvaluationRunView&>(w);
         return view.sectionList()->isVisible() && view.model().sections().size() == 1;
     },
     refreshRun,
     runAlert,
     runLoading},
    // The results arrive, the test cases do not: no blank area.
    {"RunTestCases",
     kCases,
     [](RuntimeController& c) { return std::make_unique<EvaluationRunView>(c, run()); },
     "resultsFailed",
     {"No results generated yet."},
     [](QWidget& w) {
         // With the results loaded but the cases missing this must stay false, and it turns true
         // only after the retry has brought the cases.
         auto& view = static_cast<EvaluationRunView&>(w);
         return view.sectionList()->isVisible() && view.model().sections().size() == 1;
     },
     refreshRun,
     runAlert,
     runLoading},
    {"Schedules",
     kSchedules,
     [](RuntimeController& c) { return std::make_unique<EvaluationSchedulesView>(c, "ds"); },
     "schedulesFailed",
     {"No schedules configured for this dataset."},
     [](QWidget& w) {
         auto& view = static_cast<EvaluationSchedulesView&>(w);
         return view.shownPage() == "scheduleList" && view.rows().size() == 1;
     },
     [](QWidget& w) { startDetached(schedulesView(w).model().loadSchedules()); },
     [](QWidget& w) { return schedulesView(w).alert(); },
     [](QWidget& w) { return schedulesView(w).shownPage() == "schedulesLoading"; }},
    {"Analytics",
     kAnalytics,
     [](RuntimeController& c) { return std::make_unique<EvaluationAnalyticsDashboard>(c, "ds"); },
     "analyticsMissing",
     {"No scored evaluations yet."},
     [](QWidget& w) {
         return static_cast<EvaluationAnalyticsDashboard&>(w).shownPage() == "analyticsContent";
     },
     [](QWidget& w) { startDetached(analyticsView(w).model().loadAnalytics()); },
     [](QWidget& w) { return analyticsView(w).alert(); },
     [](QWidget& w) { return analyticsView(w).shownPage() == "analyticsLoading"; }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LoaderCase. Without it a failing test would print the parameter as raw bytes.
void PrintTo(const LoaderCase& c, std::ostream* os) {
    *os << c.name;
}

class EvaluationLoadFailure : public ::testing::TestWithParam<LoaderCase> {};
} // namespace

TEST_P(EvaluationLoadFailure, ShowsTheFailureWithRetryAndRetryLoads) {
    const LoaderCase& c = GetParam();
    RuntimeFacadeRig rig;
    serveContent(rig);
    // Registered after serveContent(), so it replaces the good answer for this one route. The
    // detail contains markup, and the check below receives the same characters, tags included.
    rig.gateway.on("GET", c.failingPath, FakeReply::detail(500, "store <b>offline</b>"));
    std::unique_ptr<QWidget> page = c.make(*rig.controller);
    page->resize(900, 700);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return testsupport::shownFailureState(*page, c.failedName) != nullptr; }));
    testsupport::expectFailureInsteadOfEmpty(*page, c.failedName, "store <b>offline</b>", c.emptyTexts);
    EXPECT_FALSE(c.contentShown(*page));

    serveContent(rig);
    // Taken before the click, so the check after it can demand exactly one more request for the
    // route, however many the first load has sent.
    const std::size_t before = rig.countOf("GET", c.failingPath);
    testsupport::shownFailureState(*page, c.failedName)->actionButton()->click();
    // Waiting for the content comes first. Only then do the request count and the vanished failure
    // state describe the finished retry.
    ASSERT_TRUE(waitUntil([&] { return c.contentShown(*page); }));
    EXPECT_EQ(rig.countOf("GET", c.failingPath), before + 1);
    EXPECT_EQ(testsupport::shownFailureState(*page, c.failedName), nullptr);
}

// A page that showed what it loaded keeps showing it when loading it again
// fails: the failure comes as the alert, never as the failure state.
TEST_P(EvaluationLoadFailure, AFailedReloadKeepsTheContentAndAlerts) {
    const LoaderCase& c = GetParam();
    RuntimeFacadeRig rig;
    serveContent(rig);
    std::unique_ptr<QWidget> page = c.make(*rig.controller);
    page->resize(900, 700);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return c.contentShown(*page); }));
    // Shows that the first load raised no alert, so the one awaited below can only come from the
    // reload.
    ASSERT_EQ(c.alert(*page), nullptr);

    // The route starts to fail only after the content is shown. That order separates this case
    // from a first load that fails.
    rig.gateway.on("GET", c.failingPath, FakeReply::detail(500, "store offline"));
    const std::size_t before = rig.countOf("GET", c.failingPath);
    c.reload(*page);
    ASSERT_TRUE(waitUntil([&] { return c.alert(*page) != nullptr; }));
    EXPECT_EQ(rig.countOf("GET", c.failingPath), before + 1);
    EXPECT_TRUE(c.alert(*page)->text().contains("store offline")) << c.alert(*page)->text().toStdString();
    // The content check is the same one as before the reload, so the list has to keep its rows and
    // not merely stay visible.
    EXPECT_TRUE(c.contentShown(*page));
    EXPECT_EQ(testsupport::shownFailureState(*page, c.failedName), nullptr);
}

// "Retry" on the failure state shows the page loading while the gateway
// holds its answer, not the failure it is retrying.
TEST_P(EvaluationLoadFailure, RetryShowsTheLoadingStateWhileTheAnswerIsHeld) {
    const LoaderCase& c = GetParam();
    RuntimeFacadeRig rig;
    serveContent(rig);
    rig.gateway.on("GET", c.failingPath, FakeReply::detail(500, "store offline"));
    std::unique_ptr<QWidget> page = c.make(*rig.controller);
    page->resize(900, 700);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return testsupport::shownFailureState(*page, c.failedName) != nullptr; }));
    // The failure state must not already count as loading. Otherwise the check after the click
    // would pass without the retry changing anything.
    ASSERT_FALSE(c.loadingShown(*page));

    // The request is received but gets no answer, so the loading state lasts until the checks have
    // run instead of passing between two polls.
    rig.gateway.on("GET", c.failingPath, FakeReply::hang());
    const std::size_t before = rig.countOf("GET", c.failingPath);
    testsupport::shownFailureState(*page, c.failedName)->actionButton()->click();
    // The wait ends when the request has reached the gateway, which proves that the page is
    // loading for a retry that really was sent.
    ASSERT_TRUE(waitUntil([&] { return rig.countOf("GET", c.failingPath) == before + 1; }));
    EXPECT_TRUE(c.loadingShown(*page));
    EXPECT_EQ(testsupport::shownFailureState(*page, c.failedName), nullptr);
}

// Runs each of the three tests for each of the four rows, twelve in all, with names such as
// "Pages/EvaluationLoadFailure.AFailedReloadKeepsTheContentAndAlerts/Schedules".
INSTANTIATE_TEST_SUITE_P(Pages, EvaluationLoadFailure, ::testing::ValuesIn(kCasesTable),
                         [](const auto& info) { return std::string(info.param.name); });
