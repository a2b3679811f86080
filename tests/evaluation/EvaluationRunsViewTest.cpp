// The runs side offscreen: the editor's "Evaluation Runs" tab, the new-run
// sheet presented from it, the run view pushed onto the studio's detail
// stack (its refresh, its lazily built sections, its result cards); and
// screenshots of the three (CORVENAL_SCREENSHOT_DIR).

#include "core/PreferenceKeys.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "widgets/AppSheet.h"
#include "widgets/AppearanceController.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/ThemeColors.h"
#include "evaluation/CreateEvaluationRunSheet.h"
#include "evaluation/DatasetEditorView.h"
#include "evaluation/DatasetRunsTab.h"
#include "evaluation/EvaluationResultDetailView.h"
#include "evaluation/EvaluationRunView.h"
#include "evaluation/EvaluationStudioView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QTest>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <memory>

#include "support/ListKeyboardCheck.h"
#include "support/RuntimeFacadeRig.h"
#include "support/ScreenshotSupport.h"
#include "support/SectionWindow.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::waitUntil;

namespace {
// Drives the evaluation run views offscreen against a gateway that replies with JSON built by the
// helpers below. Most tests serve one shared fixture, open the dataset editor through the studio,
// then click or type and check both what the widgets show and which requests went out. Replies and
// widget building are asynchronous, so a state is waited for before the widgets that depend on it
// are touched; replies with a delay hold a load open long enough to look at it. Indexes and counts
// in the tests rest on the order and number of the served items, so a change to the fixture
// reaches into many of them.
Json datasetJson(const std::string& id, const std::string& name) {
    return Json{{"id", id},
                {"name", name},
                {"description", "Python and SQL tasks with reference answers"},
                {"tags", Json::array({"code"})},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

// A case without a reference answer gets a JSON null for expected_output, not a missing key. The
// dataset is fixed to "ds", so cases served for another dataset would carry the wrong dataset_id.
Json caseJson(const std::string& id, Json variables, Json expected = nullptr) {
    return Json{{"id", id},
                {"dataset_id", "ds"},
                {"variables", std::move(variables)},
                {"expected_output", std::move(expected)},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

// The day in created_at comes from the length of the id: 1 + size % 8 lies between 1 and 8, so the
// date keeps its two digits. "run-7f3a9c21" has 12 characters and gets 2026-12-05, "run-a1b2" has
// 8 and gets 2026-12-01, "r9" gets 2026-12-03.
Json runJson(const std::string& id, const std::string& status, Json models, Json error = nullptr) {
    return Json{{"id", id},
                {"dataset_id", "ds"},
                {"model_ids", std::move(models)},
                {"scoring_mode", "ai_judge"},
                {"status", status},
                {"error", std::move(error)},
                {"created_at", "2026-12-0" + std::to_string(1 + id.size() % 8) + "T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

// Output, score and error are Json so that each can be null, as for a failed result or one not yet
// scored. Latency and tokens grow with the id's length: "r1" gives 900 + 2 * 37 = 974 ms and 250 +
// 2 * 11 = 272 tokens, so ids of equal length share their figures.
Json resultJson(const std::string& id, const std::string& testCase, const std::string& model, Json output,
                Json score, const std::string& status = "scored", Json error = nullptr) {
    return Json{{"id", id},
                {"run_id", "run-7f3a9c21"},
                {"test_case_id", testCase},
                {"model_id", model},
                {"status", status},
                {"output_text", std::move(output)},
                {"error", std::move(error)},
                {"score_normalized", std::move(score)},
                {"latency_ms", 900 + static_cast<int>(id.size()) * 37},
                {"total_tokens", 250 + static_cast<int>(id.size()) * 11},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

// The provider id is made from the kind, "anthropic" giving "anthropic-1", which is the
// judge_provider_id the new-run request is expected to carry. The judge flag becomes
// supports_structured_output, and that decides whether the sheet's judge picker lists the model.
Json modelJson(const std::string& modelId, const std::string& name, const std::string& kind, bool judge) {
    return Json{{"id", modelId},       {"provider_id", kind + "-1"}, {"provider_kind", kind},
                {"model_id", modelId}, {"display_name", name},       {"supports_structured_output", judge}};
}

// Base path for the scripted replies; a run's own path and its results are made by appending to
// it. The request counts spell the path out instead, because countOf takes a QString.
const QByteArray kRuns = "/api/v2/evals/runs";

// A dataset with three cases and two runs; a run with results of three models.
void serveStudio(RuntimeFacadeRig& rig) {
    // Exactly one dataset: openEditor waits for a list of one row. A test that wants two scripts
    // this path again after serveStudio, and the later reply is the one served.
    rig.gateway.on("GET", "/api/v2/evals/datasets",
                   FakeReply::json(Json::array({datasetJson("ds", "Code Generation Benchmark")})));
    // The three cases cover a reference answer, two variables without one, and a single variable.
    // Their ids are what the results below refer to, and each becomes a section of the run view.
    rig.gateway.on(
        "GET", "/api/v2/evals/datasets/ds/cases",
        FakeReply::json(Json::array(
            {caseJson("case-0001-a", {{"task", "Reverse a linked list"}, {"language", "Python"}},
                      "def reverse(head): ..."),
             caseJson("case-0002-b", {{"task", "Top 3 customers by revenue"}, {"language", "SQL"}}),
             caseJson("c3", {{"task", "Parse an ISO date"}})})));
    // The dates of these runs are 5, 1 and 3 December, so they are in neither rising nor falling
    // order. The tests expect rows 0, 1 and 2 to be run-7f3a9c21, run-a1b2 and r9, which holds
    // only if the list keeps the order served.
    rig.gateway.on(
        "GET", kRuns,
        FakeReply::json(Json::array(
            {runJson("run-7f3a9c21", "completed", Json::array({"llama3.2:3b", "gpt-4o", "claude-3-5"})),
             runJson("run-a1b2", "running", Json::array({"gpt-4o"})),
             runJson("r9", "failed", Json::array(), "Judge model unavailable")})));
    // Three, two and one results per case, so that the sections have rows of unequal length; the
    // keyboard test depends on that shape. r3 failed with an error and no output, r5 completed
    // without output or score, and the others are scored.
    rig.gateway.on(
        "GET", kRuns + "/run-7f3a9c21/results",
        FakeReply::json(Json::array(
            {resultJson("r1", "case-0001-a", "llama3.2:3b",
                        "def reverse(head):\n    prev = None\n    while head: head.next, prev, head = prev, "
                        "head, head.next\n    return prev",
                        7.5),
             resultJson("r2", "case-0001-a", "gpt-4o", "Iterate once, flipping each next pointer.", 9.0),
             resultJson("r3", "case-0001-a", "claude-3-5", nullptr, nullptr, "failed", "Rate limit exceeded"),
             resultJson("r4", "case-0002-b", "llama3.2:3b", "SELECT name FROM customers LIMIT 3", 3.5),
             resultJson("r5", "case-0002-b", "gpt-4o", nullptr, nullptr, "completed"),
             resultJson("r6", "c3", "gpt-4o", "datetime.fromisoformat(text)", 8.0)})));
    // Only the last two models support structured output, so all three can be targets of a run but
    // just two can be its judge.
    rig.gateway.on(
        "GET", "/api/v2/models",
        FakeReply::json(Json{
            {"models", Json::array({modelJson("llama3.2:3b", "Llama 3.2 3B", "ollama", false),
                                    modelJson("gpt-4o", "GPT-4o", "openai", true),
                                    modelJson("claude-3-5", "Claude 3.5 Sonnet", "anthropic", true)})}}));
    // With no prompts served, the sheet's prompt picker is left with its single "None (Raw Test
    // Case)" entry.
    rig.gateway.on("GET", "/api/v2/prompts", FakeReply::json(Json::array()));
}

// Counts requests by exact path, so a request for a run's results is not taken for one for the run
// itself. Each comparison yields a bool that is added as 0 or 1.
std::size_t countOf(const RuntimeFacadeRig& rig, const QByteArray& method, const QString& path) {
    std::size_t n = 0;
    for (const auto& r : rig.facadeRequests()) {
        n += r.method == method && r.path() == path;
    }
    return n;
}

// Selects the only dataset, waits for its three runs and turns to the runs tab. It fits the
// serveStudio fixture alone: with two datasets or another number of runs a wait runs out. It
// returns null then, since a gtest ASSERT cannot be used in a function that returns a value, and
// callers must check the result before using it.
DatasetEditorView* openEditor(EvaluationStudioView& page) {
    if (!waitUntil([&] { return page.datasetList()->count() == 1; })) {
        return nullptr;
    }
    page.datasetList()->setCurrentRow(0);
    DatasetEditorView* editor = page.editor();
    // The runs are waited for before the tab is turned to, so callers can read rows and counts at
    // once.
    if (!editor || !waitUntil([&] { return editor->model().runs().size() == 3; })) {
        return nullptr;
    }
    editor->tabPicker()->setCurrentIndex(1);
    return editor;
}
} // namespace

// Goes through the whole path in one studio: the list, the sheet, the request it sends, the run
// view and a result's detail. Later steps build on earlier ones; above all, the run started here
// moves the served runs down by one row.
TEST(DatasetRunsTab, ListsRunsStartsARunThatHeadsTheListAndOpensARun) {
    RuntimeFacadeRig rig;
    serveStudio(rig);
    // The POST is answered with a run whose id is in none of the served ones, so that a fourth row
    // can only come from this reply and not from a reload of the list.
    rig.gateway.on("POST", kRuns,
                   FakeReply::json(runJson("new-run-0001", "running", Json::array({"gpt-4o"})), 201));
    EvaluationStudioView page(*rig.controller);
    page.resize(1200, 800);
    page.show();
    DatasetEditorView* editor = openEditor(page);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->tabPicker()->count(), 4);
    EXPECT_EQ(editor->tabPicker()->tabText(1), "Evaluation Runs");
    DatasetRunsTab* tab = editor->runsTab();
    ASSERT_TRUE(tab->isVisible());
    EXPECT_EQ(tab->countLabel()->text(), "Runs (3)");
    EXPECT_TRUE(tab->runList()->isVisible());
    // A row shows the first eight characters of the id, "run-7f3a" out of "run-7f3a9c21"; an id as
    // short as "r9" is shown whole.
    EXPECT_EQ(tab->runList()->model()->index(0, 0).data().toString(), "Run run-7f3a");
    EXPECT_EQ(tab->runList()->model()->index(2, 0).data().toString(), "Run r9");

    tab->newRunButton()->click();
    CreateEvaluationRunSheet* sheet = tab->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->scaffold()->titleLabel()->text(), "New Evaluation Run");
    // The rows are clicked by index further down, so both the row count and the end of the load
    // must hold first.
    ASSERT_TRUE(
        waitUntil([&] { return sheet->modelRows().size() == 3 && !sheet->model().isLoadingModels(); }));
    // AI scoring is in view, not below a fold of the sheet's own scroll area.
    auto* inner = sheet->findChild<QScrollArea*>(QStringLiteral("sheetScroll"));
    ASSERT_NE(inner, nullptr);
    // The switch's rectangle is mapped into the viewport's coordinates and must lie wholly inside
    // it. This is waited for because the sheet may still be laying itself out after the models
    // arrived.
    ASSERT_TRUE(waitUntil([&] {
        const QRect judge(sheet->judgeSwitch()->mapTo(inner->viewport(), QPoint(0, 0)),
                          sheet->judgeSwitch()->size());
        return inner->viewport()->rect().contains(judge);
    }));
    // Nothing is selected yet, and a run needs at least one target model, so the primary button
    // stays off until a row is clicked.
    EXPECT_TRUE(sheet->scaffold()->isPrimaryDisabled());
    EXPECT_EQ(sheet->promptPicker()->count(), 1);
    EXPECT_EQ(sheet->promptPicker()->itemText(0), "None (Raw Test Case)");
    sheet->modelRows()[1]->click();
    EXPECT_TRUE(sheet->modelRows()[1]->isSelected());
    EXPECT_EQ(sheet->modelsTitle()->text(), "Target Models (1 selected)");
    EXPECT_FALSE(sheet->scaffold()->isPrimaryDisabled());
    // Turning on AI scoring adds a second condition: the button, enabled a moment ago by the
    // selected model, goes off again until a judge is picked.
    sheet->judgeSwitch()->click();
    EXPECT_TRUE(sheet->judgePicker()->isVisible());
    EXPECT_TRUE(sheet->scaffold()->isPrimaryDisabled()) << "scoring on, no judge";
    // Entry 0 stands for no judge, so the two models that can judge make a count of three, with
    // GPT-4o at 1 and Claude at 2. Llama is left out because it lacks structured output.
    ASSERT_EQ(sheet->judgePicker()->count(), 3) << "the two structured-output models";
    EXPECT_EQ(sheet->judgePicker()->itemText(1), "GPT-4o (openai)");
    sheet->judgePicker()->setCurrentIndex(2);
    EXPECT_FALSE(sheet->scaffold()->isPrimaryDisabled());
    // Taken before the click, so that the comparison after it catches any reload of the list
    // caused by the new run.
    const std::size_t runLoads = countOf(rig, "GET", "/api/v2/evals/runs");
    sheet->scaffold()->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return tab->sheet() == nullptr; }));
    // The body is compared as text, which fixes the key order too. No prompt key appears, as the
    // prompt picker was left on its first entry. That the POST is still the last request also
    // shows that nothing was fetched after it.
    EXPECT_EQ(rig.lastFacadeRequest().body.toStdString(), // keys in their documented order
              R"({"dataset_id":"ds","model_ids":["gpt-4o"],"judge_model_id":"claude-3-5",)"
              R"("judge_provider_id":"anthropic-1","scoring_mode":"ai_judge"})");
    EXPECT_EQ(tab->countLabel()->text(), "Runs (4)");
    EXPECT_EQ(tab->runList()->model()->index(0, 0).data().toString(), "Run new-run-");
    EXPECT_EQ(countOf(rig, "GET", "/api/v2/evals/runs"), runLoads) << "not reloaded";

    // A row opens the run view on the studio's detail stack.
    EvaluationRunView* view = tab->openRun(1);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(page.detailStack()->currentPage(), view);
    EXPECT_EQ(tab->openRun(1), nullptr) << "a second report of the same click pushes nothing";
    EXPECT_EQ(page.detailStack()->depth(), 1);
    EXPECT_EQ(view->model().run().id, "run-7f3a9c21");
    // The end of the load alone is not enough; the section list must also be on screen, as the
    // rows get their widgets only once it is laid out.
    ASSERT_TRUE(waitUntil([&] { return !view->model().isLoading() && view->sectionList()->isVisible(); }));
    EXPECT_EQ(view->model().sections().size(), 3u);
    EXPECT_EQ(view->idLabel()->text(), "ID: run-7f3a");
    EXPECT_EQ(view->statusPill()->text(), "Completed");
    EXPECT_EQ(view->modelsLabel()->text(), "Models: llama3.2:3b, gpt-4o, claude-3-5");
    // Asks whether the label would show if the view did, so the answer is about the label's own
    // state and not about whether the window is visible.
    EXPECT_FALSE(view->runErrorLabel()->isVisibleTo(view));

    // A result card opens its detail on the same stack; back there, the view
    // loads again (it does each time it is shown).
    const std::size_t loads = countOf(rig, "GET", "/api/v2/evals/runs/run-7f3a9c21/results");
    // The rows on screen get their widgets once the list has laid them out.
    QWidget* firstSection = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        firstSection = view->sectionList()->indexWidget(view->sectionList()->model()->index(0, 0));
        return firstSection != nullptr;
    }));
    const auto cards = firstSection->findChildren<ResultCard*>();
    ASSERT_FALSE(cards.empty());
    cards[0]->click();
    ASSERT_NE(qobject_cast<EvaluationResultDetailView*>(page.detailStack()->currentPage()), nullptr);
    EXPECT_EQ(page.detailStack()->depth(), 2);
    page.detailStack()->pop();
    // The count proves that the request went out and the loading flag that its reply was taken in;
    // the test must not end in the middle of that load.
    ASSERT_TRUE(waitUntil([&] {
        return countOf(rig, "GET", "/api/v2/evals/runs/run-7f3a9c21/results") == loads + 1 &&
               !view->model().isLoading();
    }));
}

// Builds the editor by itself, without the studio, so that the test owns it and can destroy it at
// a chosen moment. The second half passes by not crashing: a models reply arrives after the sheet
// that asked for it is gone.
TEST(DatasetRunsTab, WithoutRunsSaysSoAndStillOffersNewRunAndAnOpenSheetGoesWithTheEditor) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/evals/datasets/ds/cases", FakeReply::json(Json::array()));
    rig.gateway.on("GET", kRuns, FakeReply::json(Json::array()));
    // The 200 ms delay keeps the sheet in its loading state while the label is checked, and leaves
    // the reply outstanding when the editor is destroyed.
    rig.gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", Json::array()}}).after(200ms));
    rig.gateway.on("GET", "/api/v2/prompts", FakeReply::json(Json::array()));
    auto editor = std::make_unique<DatasetEditorView>(
        *rig.controller, wire::fromJson<EvaluationDatasetDTO>(datasetJson("ds", "Empty")));
    editor->show();
    editor->tabPicker()->setCurrentIndex(1);
    DatasetRunsTab* tab = editor->runsTab();
    ASSERT_TRUE(waitUntil([&] { return tab->emptyLabel()->isVisible(); }));
    EXPECT_EQ(tab->countLabel()->text(), "Runs (0)");
    EXPECT_EQ(tab->emptyLabel()->text(), "No evaluation runs yet.");
    ASSERT_TRUE(tab->newRunButton()->isEnabled());
    tab->newRunButton()->click();
    ASSERT_NE(tab->sheet(), nullptr);
    EXPECT_TRUE(tab->sheet()->loadingLabel()->isVisible());
    EXPECT_EQ(tab->sheet()->loadingLabel()->text(), "Loading models...");
    editor.reset(); // the editor goes while its sheet is open and loading
    // A condition that is never true makes this a plain wait that keeps events running. Its 300 ms
    // outlast the 200 ms of the models reply, so the reply comes in while the test is still there
    // to notice a crash; the result of the wait is of no interest.
    waitUntil([] { return false; }, 300ms);
}

// The run view stands alone here, made from a run that already carries an error, so that the
// status and the error can be checked before any reply has come.
TEST(EvaluationRunView, RefreshIsOffDuringALoadAndAnEmptyRunSaysSo) {
    RuntimeFacadeRig rig;
    // The delay applies to each request on this path, so both the first load and the refresh last
    // long enough for the disabled button to be seen right after they start.
    rig.gateway.on("GET", kRuns + "/r9/results", FakeReply::json(Json::array()).after(300ms));
    rig.gateway.on("GET", "/api/v2/evals/datasets/ds/cases",
                   FakeReply::json(Json::array({caseJson("c", Json::object())})));
    EvaluationRunView view(*rig.controller, wire::fromJson<EvaluationRunDTO>(
                                                runJson("r9", "in_progress", Json::array(), "Boom")));
    view.resize(900, 600);
    view.show();
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    EXPECT_TRUE(view.loadingLabel()->isVisible());
    EXPECT_EQ(view.loadingLabel()->text(), "Loading Results...");
    // Only the first letter of the status is raised and the underscore stays, so a status the
    // other tests do not use is still shown as readable text.
    EXPECT_EQ(view.statusPill()->text(), "In_progress");
    EXPECT_TRUE(view.runErrorLabel()->isVisible());
    EXPECT_EQ(view.runErrorLabel()->text(), "Boom");
    ASSERT_TRUE(waitUntil([&] { return view.refreshButton()->isEnabled(); }));
    // A test case was served but no result, and the view shows its empty text: cases alone make no
    // sections.
    EXPECT_TRUE(view.emptyLabel()->isVisible());
    EXPECT_EQ(view.emptyLabel()->text(), "No results generated yet.");
    // The button must go off within the click itself. The check follows with no events run in
    // between, and so does the second click, which Qt ignores on a disabled button.
    view.refreshButton()->click();
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    view.refreshButton()->click(); // disabled: nothing sent
    ASSERT_TRUE(waitUntil([&] { return view.refreshButton()->isEnabled(); }));
    // Two loads are expected: the one made when the view was shown and the one from the first
    // click. A third would mean that the second click got through.
    std::size_t resultLoads = 0;
    for (const auto& r : rig.facadeRequests()) {
        resultLoads += r.path() == "/api/v2/evals/runs/r9/results";
    }
    EXPECT_EQ(resultLoads, 2u);
}

// Uses a run large enough that building every section would be plain to see: 400 test cases with
// three results each, 1200 cards in all.
TEST(EvaluationRunView, BuildsOnlyTheSectionsOnScreenAndACardReportsItsResult) {
    RuntimeFacadeRig rig;
    Json cases = Json::array();
    Json results = Json::array();
    for (int i = 0; i < 400; ++i) {
        const std::string id = "case-" + std::to_string(i);
        cases.push_back(caseJson(id, {{"task", "Task " + std::to_string(i)}, {"n", std::to_string(i)}}));
        for (const char* model : {"a", "b", "c"}) {
            // A result's id is its case's id plus the model, as in "case-399b", so an opened
            // result tells which row and which card it came from. The three results of a case
            // share the score i % 10, so picking the best one has to settle a tie.
            results.push_back(resultJson(id + model, id, model, "out", i % 10));
        }
    }
    rig.gateway.on("GET", kRuns + "/big/results", FakeReply::json(results));
    rig.gateway.on("GET", "/api/v2/evals/datasets/ds/cases", FakeReply::json(cases));
    EvaluationRunView view(*rig.controller, wire::fromJson<EvaluationRunDTO>(
                                                runJson("big", "completed", Json::array({"a", "b", "c"}))));
    view.resize(1000, 800);
    view.show();
    // The list being visible does not mean that its rows have widgets yet, so at least one built
    // section is waited for; otherwise the upper bound below would hold trivially at zero.
    ASSERT_TRUE(waitUntil(
        [&] { return view.sectionList()->isVisible() && view.sectionList()->builtSections() > 0; }));
    EXPECT_EQ(view.model().sections().size(), 400u);
    EXPECT_LT(view.sectionList()->builtSections(), 12);
    QScrollBar* bar = view.sectionList()->verticalScrollBar();
    // Jumps from the first sections to the last in one step. The bound must still hold afterwards,
    // so the sections passed over are not built on the way, while the last row, 399, must have its
    // widget.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_LT(view.sectionList()->builtSections(), 12);
    EXPECT_TRUE(view.sectionList()->indexWidget(view.sectionList()->model()->index(399, 0)));

    std::vector<std::string> opened;
    QObject::connect(&view, &EvaluationRunView::resultActivated,
                     [&](const EvaluationResultDTO& r) { opened.push_back(r.id); });
    auto cards = view.sectionList()
                     ->indexWidget(view.sectionList()->model()->index(399, 0))
                     ->findChildren<ResultCard*>();
    // The cards stand in the order of the results served, a, b, c, so index 1 below is model b and
    // must report "case-399b". The assert comes first to keep that index in range.
    ASSERT_EQ(cards.size(), 3);
    cards[1]->click();
    EXPECT_EQ(opened, (std::vector<std::string>{"case-399b"}));

    // "Best per Test Case" leaves one card per section, built anew.
    view.filterPicker()->setCurrentIndex(2);
    QApplication::processEvents();
    EXPECT_EQ(view.model().sections().size(), 400u);
    // Takes whichever row is at the top of the viewport instead of a fixed index, because only
    // rows on screen have a widget and the scroll position after the rebuild is not assumed.
    const QModelIndex first = view.sectionList()->indexAt(QPoint(1, 1));
    ASSERT_TRUE(first.isValid());
    ASSERT_NE(view.sectionList()->indexWidget(first), nullptr);
    EXPECT_EQ(view.sectionList()->indexWidget(first)->findChildren<ResultCard*>().size(), 1);
}

// Walks the same path as the runs tab test inside a real main window and saves a picture at each
// stop. It starts no run: the sheet is filled in for its picture and then cancelled.
TEST(EvaluationRunsPictures, RunsTabNewRunSheetAndRunView) {
    const testsupport::ScreenshotDir shots;

    RuntimeFacadeRig rig;
    serveStudio(rig);
    Preferences& prefs = rig.prefs;
    // Done before the window is made, so that the first-run screens do not stand in front of the
    // section to be pictured.
    testsupport::skipFirstRun(prefs);
    SectionPages pages;
    // The page is made by the window when the section is opened, which is why it is looked up as a
    // child of the window below and not held from the start.
    pages.registerPage(AppTab::evals, [&] { return new EvaluationStudioView(*rig.controller); });
    AppearanceController appearance(prefs, false);
    {
        // The window lives in an inner scope so that it is destroyed before the appearance is
        // reset at the end of the test.
        MainWindow window(prefs, appearance, pages, 0ms);
        ASSERT_TRUE(testsupport::openSection(window, AppTab::evals));
        EvaluationStudioView* page = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            page = window.findChild<EvaluationStudioView*>();
            return page != nullptr;
        }));
        DatasetEditorView* editor = openEditor(*page);
        ASSERT_NE(editor, nullptr);
        // Pending events are run first, so that layout and paint requests caused by the previous
        // step are in the picture.
        const auto save = [&](QWidget* w, const char* file) {
            QCoreApplication::processEvents();
            EXPECT_TRUE(shots.save(*w, QString::fromLatin1(file)));
        };
        save(&window, "evals-runs-light.png");

        DatasetRunsTab* tab = editor->runsTab();
        tab->newRunButton()->click();
        CreateEvaluationRunSheet* sheet = tab->sheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(
            waitUntil([&] { return sheet->modelRows().size() == 3 && !sheet->model().isLoadingModels(); }));
        // Two targets and GPT-4o as the judge, so the picture shows the sheet filled in with its
        // primary button enabled.
        sheet->modelRows()[0]->click();
        sheet->modelRows()[1]->click();
        sheet->judgeSwitch()->click();
        sheet->judgePicker()->setCurrentIndex(1);
        save(sheet->window(), "evals-new-run-light.png");
        sheet->scaffold()->secondaryButton()->click();
        ASSERT_TRUE(waitUntil([&] { return tab->sheet() == nullptr; }));

        EvaluationRunView* view = tab->openRun(0);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(waitUntil([&] { return view->sectionList()->isVisible(); }));
        // A short wait with events running, so that the sections on screen have their widgets
        // before the picture is taken.
        waitUntil([] { return false; }, 50ms);
        save(&window, "evals-run-view-light.png");
        // The theme is switched while the run view is open, so the dark pictures also show that
        // pages already built take on the new colours, first the run view and then the runs list
        // under it.
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Dark"));
        QCoreApplication::processEvents();
        save(&window, "evals-run-view-dark.png");
        page->detailStack()->pop();
        QCoreApplication::processEvents();
        save(&window, "evals-runs-dark.png");
    }
    testsupport::resetAppearance();
}

// A run keeps the status it was loaded with: neither the runs list nor the
// run view keeps a timer while shown, and the run view's own reload asks for
// the results and the test cases, never for the run again.
TEST(EvaluationRunView, NeitherPageFollowsARunUnderWay) {
    RuntimeFacadeRig rig;
    serveStudio(rig);
    rig.gateway.on("GET", kRuns + "/run-a1b2/results", FakeReply::json(Json::array()));
    // The run's own path would answer "completed". If either page asked for the run again, its
    // status would change, and the checks for "running" at the end would fail.
    rig.gateway.on("GET", kRuns + "/run-a1b2",
                   FakeReply::json(runJson("run-a1b2", "completed", Json::array({"gpt-4o"}))));
    // Looks through the page's children at every depth and counts only timers that are running, so
    // an idle timer kept for other uses does not matter.
    const auto runningTimers = [](const QObject& page) {
        int running = 0;
        for (const QTimer* timer : page.findChildren<QTimer*>()) {
            running += timer->isActive() ? 1 : 0;
        }
        return running;
    };
    EvaluationStudioView page(*rig.controller);
    page.resize(1200, 800);
    page.show();
    DatasetEditorView* editor = openEditor(page);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->model().runs()[1].status, "running");
    EXPECT_EQ(runningTimers(*editor), 0);

    EvaluationRunView* view = editor->runsTab()->openRun(1);
    ASSERT_NE(view, nullptr);
    const QString results = QStringLiteral("/api/v2/evals/runs/run-a1b2/results");
    // The timers are counted only after the load has ended, so that nothing belonging to the load
    // itself is taken for a poll.
    ASSERT_TRUE(waitUntil([&] { return countOf(rig, "GET", results) == 1 && !view->model().isLoading(); }));
    EXPECT_EQ(runningTimers(*view), 0);
    view->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return countOf(rig, "GET", results) == 2 && !view->model().isLoading(); }));
    // Matches the exact path, so the two requests for the results under it do not count here.
    EXPECT_EQ(countOf(rig, "GET", QStringLiteral("/api/v2/evals/runs/run-a1b2")), 0u);
    EXPECT_EQ(view->statusPill()->text(), "Running");
    EXPECT_EQ(editor->model().runs()[1].status, "running");
}

// Tab reaches the runs and rings the current one; the arrows walk them (they
// have no row menu) and Return opens the run in focus.
TEST(DatasetRunsTab, TheRunsFromTheKeyboard) {
    RuntimeFacadeRig rig;
    serveStudio(rig);
    EvaluationStudioView page(*rig.controller);
    page.resize(1200, 800);
    page.show();
    DatasetEditorView* editor = openEditor(page);
    ASSERT_NE(editor, nullptr);
    QListView* list = editor->runsTab()->runList();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    ASSERT_TRUE(testsupport::tabReaches(list));
    // The empty list says that no row has a menu. The walk leaves the second row current, which is
    // why Return is expected to open run-a1b2 and not the first run.
    testsupport::walkRowsAndMenus(list, {});
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(page.detailStack()->depth(), 1);
    auto* view = qobject_cast<EvaluationRunView*>(page.detailStack()->currentPage());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model().run().id, "run-a1b2");
}

// Tab reaches the datasets; the focus and the arrows select the current one
// (they have no row menu) and Return keeps it open.
TEST(EvaluationStudio, TheDatasetsFromTheKeyboard) {
    RuntimeFacadeRig rig;
    serveStudio(rig);
    // Replaces the fixture's single dataset, since the arrows need a second row to move to.
    // openEditor cannot be used with this list, as it waits for one row.
    rig.gateway.on("GET", "/api/v2/evals/datasets",
                   FakeReply::json(Json::array({datasetJson("ds", "Code Generation Benchmark"),
                                                datasetJson("ds2", "Support Answers")})));
    // Moving to the second dataset selects it and so loads its editor, which asks for the cases of
    // ds2.
    rig.gateway.on("GET", "/api/v2/evals/datasets/ds2/cases", FakeReply::json(Json::array()));
    EvaluationStudioView page(*rig.controller);
    page.resize(1200, 800);
    page.show();
    QListWidget* list = page.datasetList();
    ASSERT_TRUE(waitUntil([&] { return list->count() == 2; }));
    ASSERT_TRUE(testsupport::tabReaches(list));
    testsupport::walkRowsAndMenus(list, {}, testsupport::CurrentRowLook::rowWidgets);
    QTest::keyClick(list, Qt::Key_Return);
    // The walk ends on the second row, so ds2 is selected by then; Return must neither change the
    // selection nor clear it.
    EXPECT_EQ(page.model().selectedDatasetId(), std::optional<std::string>("ds2"));
    EXPECT_TRUE(list->item(1)->isSelected());
}

// After Tab the dataset list has the focus and a current row, and that row
// shows a clear accent frame down its edges in both appearances (the style's
// dotted rectangle could not be found). With CORVENAL_SCREENSHOT_DIR the
// sidebar is kept as a picture.
TEST(EvaluationStudio, TheCurrentDatasetShowsAClearFocusFrameInBothAppearances) {
    const testsupport::ScreenshotDir shots;
    RuntimeFacadeRig rig;
    serveStudio(rig);
    rig.gateway.on("GET", "/api/v2/evals/datasets",
                   FakeReply::json(Json::array({datasetJson("ds", "Code Generation Benchmark"),
                                                datasetJson("ds2", "Support Answers")})));
    rig.gateway.on("GET", "/api/v2/evals/datasets/ds2/cases", FakeReply::json(Json::array()));
    AppearanceController appearance(rig.prefs, false);
    {
        EvaluationStudioView page(*rig.controller);
        page.resize(1200, 800);
        page.show();
        QListWidget* list = page.datasetList();
        ASSERT_TRUE(waitUntil([&] { return list->count() == 2; }));
        ASSERT_TRUE(testsupport::tabReaches(list));
        ASSERT_TRUE(list->currentIndex().isValid());
        for (const char* theme : {"Light", "Dark"}) {
            SCOPED_TRACE(theme);
            rig.prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(theme));
            appearance.apply();
            QCoreApplication::processEvents();
            // Applying a theme may move the focus, so it is given back if needed; without it the
            // two pictures below would show the same unfocused row.
            if (!list->hasFocus()) {
                list->setFocus(Qt::TabFocusReason);
            }
            ASSERT_TRUE(waitUntil([&] { return list->hasFocus(); }));
            // The same rectangle, in viewport coordinates, is used for both pictures, so they can
            // be compared pixel by pixel.
            const QRect row = list->visualRect(list->currentIndex());
            const QImage focused = list->viewport()->grab(row).toImage();
            auto* sidebar = page.findChild<QWidget*>(QStringLiteral("evaluationSidebar"));
            ASSERT_NE(sidebar, nullptr);
            EXPECT_TRUE(shots.save(
                *sidebar,
                QStringLiteral("evals-dataset-focus-%1.png").arg(QString::fromLatin1(theme).toLower())));
            // Clearing the focus leaves the current row as it is, so what differs between the two
            // pictures is the focus mark and not the selection. The sidebar was saved before this,
            // while the frame was still drawn.
            list->clearFocus();
            const QImage unfocused = list->viewport()->grab(row).toImage();
            list->setFocus(Qt::TabFocusReason);
            // The left side of the frame, clear of the corners and the row's texts.
            const QRect band(0, 8, 4, row.height() - 16);
            EXPECT_GE(testsupport::focusMarkPixels(focused, unfocused, ThemeColors::accent.current(), band),
                      band.height());
        }
    }
    testsupport::resetAppearance();
}

// Tab reaches the result cards and the one in focus shows it; Left and Right
// walk a test case's cards, Up and Down go to the test case above or below
// (nothing past either end), no key opens a menu (the cards have none) and
// Return opens the result in focus.
TEST(EvaluationRunView, TheResultCardsFromTheKeyboard) {
    RuntimeFacadeRig rig;
    serveStudio(rig);
    EvaluationStudioView page(*rig.controller);
    // The page is lower than in the other tests, which gives the check that the focused card is
    // scrolled into view something to do.
    page.resize(1200, 640);
    page.show();
    DatasetEditorView* editor = openEditor(page);
    ASSERT_NE(editor, nullptr);
    EvaluationRunView* view = editor->runsTab()->openRun(0);
    ASSERT_NE(view, nullptr);
    RunSectionListView* list = view->sectionList();
    // Null when the row has no widget yet or has fewer cards than asked for, so it can serve as a
    // wait condition as well as a lookup.
    const auto cardOf = [&](int row, int column) -> ResultCard* {
        QWidget* section = list->indexWidget(list->model()->index(row, 0));
        const auto cards = section ? section->findChildren<ResultCard*>() : QList<ResultCard*>();
        return column < cards.size() ? cards[column] : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return !view->model().isLoading() && list->isVisible() && cardOf(0, 0); }));
    ASSERT_EQ(view->model().sections().size(), 3u);
    // An empty id means that the focus is on something other than a result card, so a lost focus
    // shows up as a mismatch instead of a crash.
    const auto inFocus = [] {
        const auto* card = qobject_cast<ResultCard*>(QApplication::focusWidget());
        return card ? card->result().id : std::string();
    };

    ResultCard* first = cardOf(0, 0);
    ASSERT_TRUE(testsupport::tabReaches(first));
    // The same card is pictured with and without the focus; the focus is then put back, because
    // the steps below begin from r1.
    const QImage focused = first->grab().toImage();
    first->clearFocus();
    EXPECT_NE(first->grab().toImage(), focused) << "the card in focus shows it";
    first->setFocus(Qt::TabFocusReason);

    // Test cases: r1 r2 r3 / r4 r5 / r6.
    const struct {
        Qt::Key key;
        const char* result;
    } steps[] = {{Qt::Key_Left, "r1"}, {Qt::Key_Right, "r2"}, {Qt::Key_Right, "r3"}, {Qt::Key_Right, "r3"},
                 {Qt::Key_Up, "r3"},   {Qt::Key_Down, "r5"},  {Qt::Key_Down, "r6"},  {Qt::Key_Down, "r6"},
                 {Qt::Key_Up, "r4"},   {Qt::Key_Left, "r4"},  {Qt::Key_Right, "r5"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString() + " to " + step.result);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(inFocus(), step.result);
        auto* card = qobject_cast<ResultCard*>(QApplication::focusWidget());
        ASSERT_NE(card, nullptr);
        // The card must lie wholly within the viewport, so moving the focus has to scroll the list
        // far enough to show all of it.
        const QRect shown(card->mapTo(list->viewport(), QPoint(0, 0)), card->size());
        EXPECT_TRUE(list->viewport()->rect().contains(shown)) << "the card in focus is in view";
    }

    // Both the keys that open a row menu elsewhere and those that must not are tried, since a card
    // has no menu for either. Popups are closed after each key so that one failure does not carry
    // over to the next.
    auto keys = testsupport::rowMenuKeys();
    keys.insert(keys.end(), testsupport::notRowMenuKeys().begin(), testsupport::notRowMenuKeys().end());
    for (const testsupport::KeyPress& press : keys) {
        SCOPED_TRACE(press.name().toStdString());
        QTest::keyClick(QApplication::focusWidget(), press.key, press.modifiers);
        EXPECT_EQ(testsupport::shownPopupMenu(), nullptr);
        testsupport::closePopups();
    }
    // None of those keys may have moved the focus or opened the result; Return below relies on r5
    // still having it.
    ASSERT_EQ(inFocus(), "r5");

    std::vector<std::string> opened;
    QObject::connect(view, &EvaluationRunView::resultActivated,
                     [&](const EvaluationResultDTO& r) { opened.push_back(r.id); });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The signal must come exactly once and with the focused result, while the studio, listening
    // to the same signal, puts the detail on top of the run view, making a depth of two.
    EXPECT_EQ(opened, (std::vector<std::string>{"r5"}));
    EXPECT_EQ(page.detailStack()->depth(), 2);
    EXPECT_NE(qobject_cast<EvaluationResultDetailView*>(page.detailStack()->currentPage()), nullptr);
}
