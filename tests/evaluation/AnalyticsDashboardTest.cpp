// The analytics dashboard: the trend date labels with the zone and locale
// fixed, the C-locale number texts, and the view offscreen against the fake
// gateway (empty lists, the chart's categories, the unsorted leaderboard, the
// failure alert, three-line outputs, a view gone before its answer).

#include "widgets/EmptyStateView.h"
#include "widgets/LineChartView.h"
#include "evaluation/EvaluationAnalyticsDashboard.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/CommaLocale.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::waitUntil;

namespace {
// The dashboard tests put one canned reply for this path on the rig's fake gateway, build the view
// for dataset "ds" on the rig's controller, and then read the page, labels, chart and alert by
// object name. The reply is registered before the view is shown, because showing the view is what
// starts its fetch. The label and number tests need no gateway: they call static functions of the
// model. Time zone and default locale belong to the whole process, so scoped guards set them and
// put the old values back when a test or a loop pass ends.
const QByteArray kAnalytics = "/api/v2/evals/datasets/ds/analytics";

// The process's time zone, for the time of one test.
class FixedZone {
public:
    explicit FixedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            // Copied into a string of its own, because the setenv below may change or free the
            // text that getenv pointed to.
            m_old = old;
        }
        setenv("TZ", zone, 1);
        // The C library keeps its own reading of TZ, so it is told to read the variable again
        // after the change, here and in the destructor.
        tzset();
    }
    ~FixedZone() {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            // A variable that was not set goes back to not set. Writing an empty text instead
            // would be a different setting from having none, and later tests would run in another
            // zone than they started with.
            unsetenv("TZ");
        }
        tzset();
    }
    FixedZone(const FixedZone&) = delete;
    FixedZone& operator=(const FixedZone&) = delete;

private:
    // Holds no value when TZ was not set, which is kept apart from TZ set to an empty text.
    std::optional<std::string> m_old;
};

// Sets the default QLocale for one scope and puts the earlier one back at its end.
class FixedLocale {
public:
    explicit FixedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~FixedLocale() { QLocale::setDefault(m_old); }
    FixedLocale(const FixedLocale&) = delete;
    FixedLocale& operator=(const FixedLocale&) = delete;

private:
    // A default-constructed QLocale takes the current default. Members are initialised before the
    // constructor's body runs, so this holds the locale from before setDefault without being named
    // there.
    QLocale m_old;
};

Json trend(const char* run, const char* createdAt, double score) {
    return Json{{"run_id", run}, {"created_at", createdAt}, {"avg_score", score}};
}

Json summaryJson(Json leaderboard, Json trends, Json failures) {
    return Json{{"leaderboard", std::move(leaderboard)},
                {"score_trends", std::move(trends)},
                {"failed_test_cases", std::move(failures)}};
}

// Collects the texts of the labels with this object name at any depth below root, hidden ones
// included. Callers compare the whole list, so a missing label, a surplus one or a changed order
// fails; no label gives an empty list.
QStringList texts(QWidget& root, const char* name) {
    QStringList out;
    for (QLabel* label : root.findChildren<QLabel*>(QLatin1String(name))) {
        out << label->text();
    }
    return out;
}

std::string repeat(const char* piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Shows the view and waits for its fetch to end.
void showAndLoad(EvaluationAnalyticsDashboard& view) {
    // The width is fixed because it decides where the failure outputs wrap, and so how many lines
    // they fill.
    view.resize(800, 900);
    view.show();
    // This works because show() has already switched the model to loading when it returns;
    // otherwise the wait could end before the fetch had begun.
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoading(); }));
}
} // namespace

TEST(TrendDateLabel, ZonedTimesAreLocalShortDatesOthersTheirFirstTenCharacters) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        const char* zone;
        QLocale locale;
        std::string createdAt;
        // For the last two rows a character is a whole code point. The accented text keeps 10
        // characters in 12 bytes; of the 12 emoji, 10 stay, which are 40 bytes or 20 UTF-16 units.
        QString label;
    };
    // Worked moments: 14:05 UTC is 04:05 on 2 March in Kiritimati (UTC+14), and 03:00 UTC is 19:00
    // on 28 February in Los Angeles (UTC-8). 00:30 at +01:00 is 23:30 UTC the day before, yet
    // still 1 March in Berlin. Month 13 is no date, so despite its zone the text falls back to its
    // first ten characters.
    const std::vector<Case> cases = {
        {"UTC", us, "2025-03-01T14:05:09.250Z", "3/1/25"},
        // The moment's date in the user's zone: the next day east of UTC+10.
        {"Pacific/Kiritimati", us, "2025-03-01T14:05:09.250Z", "3/2/25"},
        {"America/Los_Angeles", us, "2025-03-01T03:00:00Z", "2/28/25"},
        {"UTC", us, "2025-03-01T00:30:00+01:00", "2/28/25"},
        {"Europe/Berlin", us, "2025-03-01T00:30:00+01:00", "3/1/25"},
        {"UTC", us, "2025-03-01T14:05:09Z", "3/1/25"},
        {"UTC", german, "2025-03-01T14:05:09.250Z", "01.03.25"},
        // No zone names no instant: the date part as sent.
        {"UTC", us, "2025-03-01T14:05:09.123456", "2025-03-01"},
        {"UTC", us, "2025-03-01", "2025-03-01"},
        {"UTC", us, "2025-13-01T00:00:00Z", "2025-13-01"},
        {"UTC", us, "yesterday", "yesterday"},
        {"UTC", us, "", ""},
        // Ten characters, not ten bytes or UTF-16 units.
        {"UTC", us, "\xC3\xA9t\xC3\xA9-2025-03-01", QString::fromUtf8("\xC3\xA9t\xC3\xA9-2025-0")},
        {"UTC", us, repeat("\xF0\x9F\x98\x80", 12), QString::fromStdString(repeat("\xF0\x9F\x98\x80", 10))},
    };
    for (const Case& c : cases) {
        // trendDateLabel takes neither zone nor locale as an argument, so both guards must stand
        // before the call; they end with the loop pass, before the next row sets its own.
        FixedZone zone(c.zone);
        FixedLocale locale(c.locale);
        EXPECT_EQ(EvaluationAnalyticsModel::trendDateLabel(c.createdAt), c.label)
            << c.createdAt << " in " << c.zone;
    }
}

TEST(AnalyticsTexts, NumbersUseAPointUnderACommaLocale) {
    testsupport::CommaLocale comma;
    EXPECT_EQ(EvaluationAnalyticsModel::averageText(4), "4.00");
    EXPECT_EQ(EvaluationAnalyticsModel::averageText(3.456), "3.46");
    EXPECT_EQ(EvaluationAnalyticsModel::failureScoreText(2), "Score: 2.0");
    // 2.25 is exact in binary and lies midway between 2.2 and 2.3; the tie goes to the even digit.
    EXPECT_EQ(EvaluationAnalyticsModel::failureScoreText(2.25), "Score: 2.2");
    // The argument is a position counted from zero, so 0 gives "1."; 1233 gives "1234." with no
    // grouping mark.
    EXPECT_EQ(EvaluationAnalyticsModel::rankText(0), "1.");
    EXPECT_EQ(EvaluationAnalyticsModel::rankText(1233), "1234.");
}

TEST(AnalyticsDashboard, EmptyListsShowTheirThreeTexts) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", kAnalytics,
                   FakeReply::json(summaryJson(Json::array(), Json::array(), Json::array())));
    EvaluationAnalyticsDashboard view(*rig.controller, "ds");
    EXPECT_EQ(view.shownPage(), "analyticsMissing"); // before its first showing
    showAndLoad(view);
    EXPECT_EQ(view.shownPage(), "analyticsContent");
    EXPECT_EQ(texts(view, "noLeaderboard"), QStringList{"No scored evaluations yet."});
    EXPECT_EQ(texts(view, "noTrends"), QStringList{"Not enough data to display trends."});
    EXPECT_EQ(texts(view, "noFailures"), QStringList{"No recent failures detected."});
    EXPECT_EQ(view.chart(), nullptr);
    EXPECT_EQ(texts(view, "groupTitle"), (QStringList{"Model Leaderboard", "Score Trends over Time",
                                                      "Failed Test Cases (Score < 3.0)"}));
    EXPECT_EQ(view.alert(), nullptr);
}

TEST(AnalyticsDashboard, ChartSlotsFollowTheTrendLabels) {
    // The categories depend on the zone: 17:30 UTC on 1 March is already 2 March in zones far
    // enough east, and the two runs of that day would no longer share a slot.
    FixedZone zone("UTC");
    FixedLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        Json trends;
        std::vector<std::string> categories;
        std::size_t points;
    };
    // In the second case three points fall on two labels: sharing a slot merges the category, not
    // the points.
    const std::vector<Case> cases = {
        // One point already draws the chart.
        {Json::array({trend("r1", "2025-03-01T14:05:09.250Z", 4)}), {"3/1/25"}, 1},
        // Two runs of one day share a slot.
        {Json::array({trend("r1", "2025-03-01T09:00:00Z", 3), trend("r2", "2025-03-01T17:30:00.5Z", 4),
                      trend("r3", "2025-03-02T08:00:00+00:00", 2.5)}),
         {"3/1/25", "3/2/25"},
         3},
    };
    for (const Case& c : cases) {
        RuntimeFacadeRig rig;
        rig.gateway.on("GET", kAnalytics,
                       FakeReply::json(summaryJson(Json::array(), c.trends, Json::array())));
        EvaluationAnalyticsDashboard view(*rig.controller, "ds");
        showAndLoad(view);
        ASSERT_NE(view.chart(), nullptr);
        EXPECT_EQ(view.chart()->series().categories, c.categories);
        EXPECT_EQ(view.chart()->series().points.size(), c.points);
        EXPECT_EQ(view.chart()->height(), 200);
        EXPECT_TRUE(texts(view, "noTrends").isEmpty());
    }
}

TEST(AnalyticsDashboard, LeaderboardAndFailuresShowAsReceivedWithPointDecimals) {
    testsupport::CommaLocale comma;
    RuntimeFacadeRig rig;
    // The 2000 blanks are what fills the lines. If they were collapsed, some 45 characters would
    // be left, too few for three lines at this width, and the lower bound on the height would
    // fail.
    const std::string longOutput = std::string(40, 'x') + std::string(2000, ' ') + "tail";
    Json failures = Json::array(
        {Json{{"test_case_id", "t1"}, {"model_id", "gpt-4o"}, {"output_text", "short"}, {"score", 2}},
         // The dashboard filters nothing, not even a score of 3 or more.
         Json{{"test_case_id", "t2"}, {"model_id", "llama"}, {"output_text", longOutput}, {"score", 3.5}}});
    rig.gateway.on("GET", kAnalytics,
                   FakeReply::json(summaryJson(Json::array({Json{{"model_id", "low"}, {"avg_score", 1.5}},
                                                            Json{{"model_id", "high"}, {"avg_score", 4}},
                                                            Json{{"model_id", "mid"}, {"avg_score", 3.125}}}),
                                               Json::array(), failures)));
    EvaluationAnalyticsDashboard view(*rig.controller, "ds");
    showAndLoad(view);
    EXPECT_EQ(texts(view, "rank"), (QStringList{"1.", "2.", "3."}));
    EXPECT_EQ(texts(view, "modelId"), (QStringList{"low", "high", "mid"}));
    // 3.125 is an exact tie as well and goes to the even digit, 3.12. The scores 1.5, 4, 3.125
    // follow no sort order, so a view that sorted its rows would fail here.
    EXPECT_EQ(texts(view, "avgScore"), (QStringList{"1.50", "4.00", "3.12"}));
    // A divider between rows, none under the last.
    QWidget* board = view.findChild<QWidget*>(QStringLiteral("leaderboardBox"));
    ASSERT_NE(board, nullptr);
    // Searched below the leaderboard's box alone, so that the dividers of the failures are not
    // counted: three rows give two.
    EXPECT_EQ(board->findChildren<QWidget*>(QStringLiteral("divider")).size(), 2);
    EXPECT_EQ(texts(view, "failureModel"), (QStringList{"gpt-4o", "llama"}));
    EXPECT_EQ(texts(view, "failureScore"), (QStringList{"Score: 2.0", "Score: 3.5"}));
    // One divider after every failure, the last included.
    QWidget* failed = view.findChild<QWidget*>(QStringLiteral("failuresBox"));
    EXPECT_EQ(failed->findChildren<QWidget*>(QStringLiteral("divider")).size(), 2);
    // The long output is cut to three lines.
    const auto outputs = view.findChildren<QLabel*>(QStringLiteral("failureOutput"));
    ASSERT_EQ(outputs.size(), 2);
    // Heights are measured in line spacings of the label's own font, so the bounds hold for
    // whatever font the platform picks. More than two and at most three lines means three.
    const int line = outputs[1]->fontMetrics().lineSpacing();
    EXPECT_LE(outputs[1]->height(), 3 * line);
    EXPECT_GT(outputs[1]->height(), 2 * line);
    EXPECT_LE(outputs[0]->height(), line + 2);
}

TEST(AnalyticsDashboard, AFailureShowsTheAlertOverTheMissingText) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", kAnalytics, FakeReply::detail(500, "analytics engine down"));
    EvaluationAnalyticsDashboard view(*rig.controller, "ds");
    showAndLoad(view);
    // The end of loading and the alert are two steps, so the alert gets a wait of its own before
    // it is dereferenced.
    ASSERT_TRUE(waitUntil([&] { return view.alert() != nullptr; }));
    EXPECT_EQ(view.alert()->windowTitle(), "Error");
    EXPECT_EQ(view.alert()->text(), "Failed to fetch analytics: analytics engine down");
    EXPECT_EQ(view.shownPage(), "analyticsMissing");
    EXPECT_EQ(view.missingState()->titleLabel()->text(), "Failed to load analytics.");
    view.alert()->button(QMessageBox::Ok)->click();
    // Pressing OK has to reach the model and clear its flag, not just close the box.
    EXPECT_FALSE(view.model().showErrorAlert());
}

TEST(AnalyticsDashboard, AnAnswerThatDoesNotDecodeFailsLikeAnyOther) {
    RuntimeFacadeRig rig;
    // "failed_test_cases" is required.
    rig.gateway.on("GET", kAnalytics,
                   FakeReply::json(Json{{"leaderboard", Json::array()}, {"score_trends", Json::array()}}));
    EvaluationAnalyticsDashboard view(*rig.controller, "ds");
    showAndLoad(view);
    ASSERT_TRUE(waitUntil([&] { return view.alert() != nullptr; }));
    // Just the prefix is compared, since the rest is the decoder's own wording.
    EXPECT_TRUE(view.alert()->text().startsWith("Failed to fetch analytics: "));
    // The two lists that were present are not kept: an answer decodes whole or leaves no summary.
    EXPECT_FALSE(view.model().summary().has_value());
}

TEST(AnalyticsDashboard, LoadingShowsTheProgressAndAViewGoneBeforeItsAnswerIsLeftAlone) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", kAnalytics,
                   FakeReply::json(summaryJson(Json::array(), Json::array(), Json::array())).after(300ms));
    // Made with new so that the test can delete it while the answer is still 300 ms away. The
    // later spin of 600 ms runs well past the moment when that answer would arrive.
    auto* view = new EvaluationAnalyticsDashboard(*rig.controller, "ds");
    view->show();
    // No events run between show() and this check, so the loading page must be up as soon as
    // show() returns.
    EXPECT_EQ(view->shownPage(), "analyticsLoading");
    EXPECT_EQ(texts(*view, "loadingLabel"), QStringList{"Loading Analytics..."});
    delete view;
    // Its read ends with it, whether or not it reached the gateway, and
    // nothing of it touches the gone view (the sanitizer run sees any use).
    testsupport::spin(600ms);
    EXPECT_LE(rig.facadeRequests().size(), 1u);
    // The read must also have left the client's queue, so that a closed view does not hold up
    // later requests.
    EXPECT_EQ(rig.client.requestsWaiting(GatewayClient::Session::shortLived), 0);
}
