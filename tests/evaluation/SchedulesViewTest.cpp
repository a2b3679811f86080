// The schedules of a dataset: the model-id and interval parsing tables, the
// rows of this dataset only, and the create sheet against the fake gateway
// (its body, success, failure and a double press).

#include "evaluation/EvaluationSchedulesView.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::waitUntil;

namespace {
// Drives the schedule list and its create sheet through real widgets while a scripted gateway
// answers on one path. A view test first sets the replies on its rig, then builds the view for
// dataset "ds", waits in showAndLoad and only after that reads rows, page name or alert. The sheet
// tests go on to type, press buttons and read back what the rig recorded, so the screen and the
// request are checked together. The two ScheduleFields tests need neither rig nor view, since the
// parsers are static.
const QByteArray kSchedules = "/api/v2/evals/schedules";

// A record with all its fields filled; a test that needs one missing or different erases or
// overwrites it afterwards. next_run_at has microseconds and no zone, unlike the two Z times, so a
// view that parsed and reformatted it would not give back the text the row test expects.
Json schedule(const char* id, const char* dataset, Json models) {
    return Json{{"id", id},
                {"dataset_id", dataset},
                {"model_ids", std::move(models)},
                {"scoring_mode", "ai_judge"},
                {"is_active", true},
                {"interval_minutes", 30},
                {"next_run_at", "2026-12-13T18:00:00.123456"},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

// Keeps the order of recording, so index 0 is the earliest match. The path is compared whole, and
// a request to a longer path is not counted.
std::vector<testsupport::RecordedRequest> requestsTo(const RuntimeFacadeRig& rig, const QByteArray& method) {
    std::vector<testsupport::RecordedRequest> out;
    for (const auto& r : rig.facadeRequests()) {
        if (r.method == method && r.rawPath == kSchedules) {
            out.push_back(r);
        }
    }
    return out;
}

// Yields one entry per row even where the label is missing, so the lists for different labels line
// up by index and a missing label can be told from an empty one.
QStringList rowTexts(EvaluationSchedulesView& view, const char* name) {
    QStringList out;
    for (QWidget* row : view.rows()) {
        auto* label = row->findChild<QLabel*>(QLatin1String(name));
        out << (label ? label->text() : QStringLiteral("<none>"));
    }
    return out;
}

// Returns void because ASSERT_TRUE leaves with a plain return. On a timeout that return ends only
// this helper: the failure is recorded and the calling test runs on.
void showAndLoad(EvaluationSchedulesView& view) {
    view.resize(700, 600);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoading(); }));
}

// Types into the id field as a user would, then leaves it.
void typeIds(EvaluationSchedulesView& view, const QString& text) {
    // With everything selected the first key replaces the old text instead of adding to it. Only
    // key events follow and none of them is Enter, so editingFinished is not raised here.
    view.modelIdsField()->selectAll();
    QTest::keyClicks(view.modelIdsField(), text);
}
} // namespace

// Pieces without a character are dropped before trimming, and the rest are trimmed afterwards.
// That order decides the odd cases: ",gpt-4o,,llama3," loses its three empty pieces, while in "a,
// ,b" the middle piece is one blank, survives the drop and is trimmed to "". The set then merges
// duplicates and sorts.
TEST(ScheduleFields, ModelIdsSplitAtCommasAndTrimBlanksOnly) {
    using Ids = std::set<std::string>;
    const std::vector<std::pair<std::string, Ids>> cases = {
        {"", {}},
        {"gpt-4o", {"gpt-4o"}},
        {"  gpt-4o ,\tllama3  ", {"gpt-4o", "llama3"}},
        {"gpt-4o,", {"gpt-4o"}},
        {",gpt-4o,,llama3,", {"gpt-4o", "llama3"}},
        // A piece of blanks only is the empty id, which stays.
        {"a, ,b", {"a", "", "b"}},
        {"a,\xC2\xA0\xE2\x80\x83,b", {"a", "", "b"}}, // no-break and em space
        {"gpt-4o, gpt-4o,gpt-4o ", {"gpt-4o"}},
        // Line breaks are not blanks.
        {"a\n, b", {"a\n", "b"}},
        {"\xE3\x80\x80mistral\xE3\x80\x80", {"mistral"}}, // ideographic space
    };
    for (const auto& [text, ids] : cases) {
        // The cases share this one line, so the text is streamed to tell which of them failed.
        EXPECT_EQ(EvaluationSchedulesModel::parseModelIds(text), ids) << text;
    }
}

// The whole text must be an optional single sign followed by ASCII digits. One past the largest
// value gives no value rather than a clamped one. There is no range rule: 0 and -5 parse, and an
// optional holding 0 is not equal to an empty one.
TEST(ScheduleFields, IntervalIsASignedInt64WithNothingAround) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"60", 60},
        {"+15", 15},
        {"-5", -5},
        {"0", 0},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5.0", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"1e3", std::nullopt},
        {"\xD9\xA5", std::nullopt}, // an Arabic-Indic five
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(EvaluationSchedulesModel::parseInterval(text), value) << text;
    }
}

TEST(SchedulesView, ShowsOnlyThisDatasetsRowsInOrder) {
    RuntimeFacadeRig rig;
    Json other = schedule("s2", "other", {"gpt-4o"});
    Json bare = schedule("s3", "ds", {"llama3"});
    // The two missing keys act differently: without interval_minutes the row still reads "Every 0
    // minutes", without next_run_at it has no such label.
    bare.erase("interval_minutes");
    bare.erase("next_run_at");
    bare["is_active"] = false;
    rig.gateway.on("GET", kSchedules,
                   FakeReply::json(Json::array({schedule("s1", "ds", {"gpt-4o", "claude"}), other, bare,
                                                schedule("s4", "DS", {"x"})})));
    EvaluationSchedulesView view(*rig.controller, "ds");
    showAndLoad(view);
    EXPECT_EQ(view.shownPage(), "scheduleList");
    // The model holds all four records and the view does the narrowing. The dataset id is matched
    // with its case, so "DS" is left out as "other" is, and s1 and s3 remain.
    EXPECT_EQ(view.model().schedules().size(), 4u);
    EXPECT_EQ(rowTexts(view, "scheduleModels"), (QStringList{"Models: gpt-4o, claude", "Models: llama3"}));
    EXPECT_EQ(rowTexts(view, "scheduleActivity"), (QStringList{"Active", "Inactive"}));
    EXPECT_EQ(rowTexts(view, "scheduleInterval"),
              (QStringList{"Interval: Every 30 minutes", "Interval: Every 0 minutes"}));
    // The next run exactly as received; none without one.
    EXPECT_EQ(rowTexts(view, "scheduleNextRun"),
              (QStringList{"Next Run: 2026-12-13T18:00:00.123456", "<none>"}));
}

TEST(SchedulesView, NoOwnScheduleShowsTheEmptyText) {
    // An empty answer and one holding only another dataset's schedule must look the same to the
    // user.
    for (const Json& answer : {Json::array(), Json::array({schedule("s2", "other", {"gpt-4o"})})}) {
        RuntimeFacadeRig rig;
        rig.gateway.on("GET", kSchedules, FakeReply::json(answer));
        EvaluationSchedulesView view(*rig.controller, "ds");
        showAndLoad(view);
        EXPECT_EQ(view.shownPage(), "noSchedules");
        auto* empty = view.findChild<QLabel*>(QStringLiteral("noSchedules"));
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->text(), "No schedules configured for this dataset.");
    }
}

TEST(SchedulesView, AFailedFetchShowsTheGatewaysMessage) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", kSchedules, FakeReply::detail(503, "scheduler offline"));
    EvaluationSchedulesView view(*rig.controller, "ds");
    // Loading also ends when the fetch fails, so the same wait serves here.
    showAndLoad(view);
    ASSERT_NE(view.alert(), nullptr);
    EXPECT_EQ(view.alert()->windowTitle(), "Error");
    EXPECT_EQ(view.alert()->text(), "Failed to fetch schedules: scheduler offline");
    // A page of its own, so that a failed fetch is not mistaken for a dataset without schedules.
    EXPECT_EQ(view.shownPage(), "schedulesFailed");
}

TEST(SchedulesView, TheSheetParsesEachEditAndRewritesTheTextWhenTheEditEnds) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", kSchedules, FakeReply::json(Json::array()));
    EvaluationSchedulesView view(*rig.controller, "ds");
    showAndLoad(view);
    view.newScheduleButton()->click();
    ASSERT_NE(view.sheet(), nullptr);
    EXPECT_EQ(view.sheet()->size(), QSize(400, 300));
    EXPECT_EQ(view.sheet()->windowTitle(), "New Schedule");
    // The section headings as written, not in capitals.
    QStringList headings;
    for (const QLabel* label : view.sheet()->findChildren<QLabel*>()) {
        headings << label->text();
    }
    EXPECT_TRUE(headings.contains("Models to Evaluate")) << headings.join("|").toStdString();
    EXPECT_TRUE(headings.contains("Schedule"));
    EXPECT_EQ(view.modelIdsField()->placeholderText(), "Comma-separated Model IDs");
    EXPECT_EQ(view.intervalField()->placeholderText(), "Interval (minutes)");
    EXPECT_EQ(view.intervalField()->text(), "60");
    EXPECT_FALSE(view.createButton()->isEnabled()); // no ids yet
    // A trailing comma stays in the field while typing.
    typeIds(view, "zeta, alpha,");
    EXPECT_EQ(view.modelIdsField()->text(), "zeta, alpha,");
    EXPECT_EQ(view.model().selectedModelIds(), (std::set<std::string>{"alpha", "zeta"}));
    EXPECT_TRUE(view.createButton()->isEnabled()); // "60" is valid as it stands
    // Typed keys do not end the edit, so the signal is raised by hand. The field is then rewritten
    // from the parsed set, which turns "zeta, alpha," into "alpha, zeta".
    emit view.modelIdsField()->editingFinished();
    EXPECT_EQ(view.modelIdsField()->text(), "alpha, zeta");
    // The ids are valid by now, so the interval alone decides whether the button is enabled.
    for (const auto& [interval, enabled] :
         std::vector<std::pair<QString, bool>>{{"+15", true},
                                               {"-5", true},
                                               {"0", true},
                                               {" 5", false},
                                               {"5.0", false},
                                               {"", false},
                                               {"9223372036854775808", false}}) {
        // Typing "" sends no keys, so the empty case rests on this clear.
        view.intervalField()->clear();
        QTest::keyClicks(view.intervalField(), interval);
        EXPECT_EQ(view.createButton()->isEnabled(), enabled) << interval.toStdString();
    }
    // "Cancel" closes and keeps the values.
    view.cancelButton()->click();
    EXPECT_EQ(view.sheet(), nullptr);
    // The reopened sheet shows the last interval of the loop. It does not fit an int64, so the
    // text itself must have been kept, not a parsed number.
    view.newScheduleButton()->click();
    ASSERT_NE(view.sheet(), nullptr);
    EXPECT_EQ(view.modelIdsField()->text(), "alpha, zeta");
    EXPECT_EQ(view.intervalField()->text(), "9223372036854775808");
}

TEST(SchedulesView, CreatingSendsOneBodyClosesTheSheetAndReloads) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", kSchedules, FakeReply::json(Json::array()));
    // The delay keeps the creation running long enough for the second press to fall inside it.
    rig.gateway.on("POST", kSchedules, FakeReply::json(schedule("new", "ds", {"x"})).after(200ms));
    EvaluationSchedulesView view(*rig.controller, "ds");
    showAndLoad(view);
    view.newScheduleButton()->click();
    // Splits into "zeta", two blanks, " alpha" and "zeta", which leaves the three ids "", "alpha"
    // and "zeta".
    typeIds(view, "zeta,  , alpha,zeta");
    view.intervalField()->clear();
    QTest::keyClicks(view.intervalField(), "+15");
    // Swapped after the first load and before the press, so only the reload can bring the new row.
    rig.gateway.on("GET", kSchedules,
                   FakeReply::json(Json::array({schedule("new", "ds", {"", "alpha", "zeta"})})));
    view.createButton()->click();
    // A second press while the first runs sends nothing.
    EXPECT_FALSE(view.createButton()->isEnabled());
    view.createButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.sheet() == nullptr; }));
    // The sheet closes before the reload is known to be done; the row marks its end, and the GET
    // count below relies on that.
    ASSERT_TRUE(waitUntil([&] { return view.rows().size() == 1; }));
    const auto posts = requestsTo(rig, "POST");
    ASSERT_EQ(posts.size(), 1u);
    // Code-point order of the ids, the empty one first; no prompt, judge or cron keys.
    EXPECT_EQ(posts[0].json(), (Json{{"dataset_id", "ds"},
                                     {"model_ids", {"", "alpha", "zeta"}},
                                     {"scoring_mode", "ai_judge"},
                                     {"interval_minutes", 15}}));
    // One for the first load, one for the reload after the creation.
    EXPECT_EQ(requestsTo(rig, "GET").size(), 2u);
    EXPECT_EQ(rowTexts(view, "scheduleModels"), QStringList{"Models: , alpha, zeta"});
    EXPECT_EQ(view.alert(), nullptr);
}

TEST(SchedulesView, AFailedCreationKeepsTheSheetAndItsValues) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", kSchedules, FakeReply::json(Json::array()));
    rig.gateway.on("POST", kSchedules, FakeReply::detail(422, "interval too short"));
    EvaluationSchedulesView view(*rig.controller, "ds");
    showAndLoad(view);
    view.newScheduleButton()->click();
    typeIds(view, "gpt-4o");
    view.intervalField()->clear();
    // A negative interval passes the sheet's own check, so the refusal comes from the gateway.
    QTest::keyClicks(view.intervalField(), "-5");
    view.createButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.alert() != nullptr; }));
    EXPECT_EQ(view.alert()->text(), "Failed to create schedule: interval too short");
    // Shown over the sheet, not behind it.
    EXPECT_EQ(view.alert()->parentWidget(), view.sheet());
    EXPECT_NE(view.sheet(), nullptr);
    EXPECT_EQ(view.modelIdsField()->text(), "gpt-4o");
    EXPECT_EQ(view.intervalField()->text(), "-5");
    EXPECT_EQ(requestsTo(rig, "POST")[0].json()["interval_minutes"], -5);
    // Still only the first load: a failed creation does not fetch the list again.
    EXPECT_EQ(requestsTo(rig, "GET").size(), 1u);
    // Dismissing the alert clears the model's flag, and the button is enabled again for another
    // try with the kept values.
    view.alert()->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(view.model().showErrorAlert());
    EXPECT_TRUE(view.createButton()->isEnabled());
}
