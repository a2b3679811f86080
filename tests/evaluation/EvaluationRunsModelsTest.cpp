// The runs side of the evaluation studio without widgets: the status colour
// and row texts, the new-run sheet's rules, request bodies and loads against
// the fake gateway, and the run view's loads, filters and card texts.

#include "evaluation/CreateEvaluationRunModel.h"
#include "evaluation/DatasetEditorModel.h"
#include "evaluation/EvaluationRunModel.h"
#include "evaluation/EvaluationStatus.h"

#include <gtest/gtest.h>

#include "support/CommaLocale.h"
#include "support/RuntimeFacadeRig.h"

#include <memory>

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {
// These paths are matched together with the method: kRuns answers GET with the list of runs and
// POST with a newly created one, so a test registers each separately.
const QByteArray kModels = "/api/v2/models";
const QByteArray kPrompts = "/api/v2/prompts";
const QByteArray kRuns = "/api/v2/evals/runs";

// The id joins provider and model, so modelJson("x", "a") and modelJson("x", "b") are distinct
// entries, "a/x" and "b/x", that share the model_id "x". The structured flag has three states:
// true, false and, by default, null for a provider that does not say.
Json modelJson(const std::string& modelId, const std::string& provider, Json structured = nullptr) {
    return Json{{"id", provider + "/" + modelId},      {"provider_id", provider},
                {"provider_kind", provider + "-kind"}, {"model_id", modelId},
                {"display_name", "Model " + modelId},  {"supports_structured_output", std::move(structured)}};
}

Json promptJson(const std::string& id) {
    return Json{{"id", id},
                {"name", "Prompt " + id},
                {"tags", Json::array()},
                {"is_favorite", false},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"},
                {"version_count", 1},
                {"latest_version", 1}};
}

// dataset_id matches the id given by dataset() below, and the single default model is what makes
// the count text of a plain run() read "1 Models".
Json runJson(const std::string& id, const std::string& status = "running", Json models = Json::array({"m"})) {
    return Json{{"id", id},
                {"dataset_id", "ds"},
                {"model_ids", std::move(models)},
                {"scoring_mode", "manual_only"},
                {"status", status},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

// The id doubles as the topic variable. Results are tied to a case through this id, so it must
// equal the test_case_id passed to resultJson for the two to meet in a section.
Json caseJson(const std::string& id) {
    return Json{{"id", id},
                {"dataset_id", "ds"},
                {"variables", {{"topic", id}}},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

// A null score stands for an unscored result, which the filters treat differently from a score of
// 0.0. The run_id equals the default id of run().
Json resultJson(const std::string& id, const std::string& testCase, Json score = nullptr,
                const std::string& status = "completed") {
    return Json{{"id", id},
                {"run_id", "run"},
                {"test_case_id", testCase},
                {"model_id", "m"},
                {"status", status},
                {"score_normalized", std::move(score)},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

// Fills the DTO directly, without JSON, for the tests of pure functions. The test case is fixed to
// "c", so a list of these forms one group, which is what the best filter picks its winner from.
EvaluationResultDTO result(const std::string& id, std::optional<double> score,
                           const std::string& status = "completed") {
    EvaluationResultDTO r;
    r.id = id;
    r.testCaseId = "c";
    r.modelId = "m";
    r.status = status;
    r.scoreNormalized = score;
    return r;
}

// Goes through the wire decoder, so the run has the shape a decoded response would have. Its
// default id is also the path segment in "/api/v2/evals/runs/run/results".
EvaluationRunDTO run(const std::string& id = "run") {
    return wire::fromJson<EvaluationRunDTO>(runJson(id));
}

EvaluationDatasetDTO dataset() {
    EvaluationDatasetDTO d;
    d.id = "ds";
    d.name = "Set";
    return d;
}

// The model list is wrapped in an object under "models", whereas prompts, runs, cases and results
// are served as bare arrays. Calling this again on the same rig changes the answer for later
// requests.
void serveModels(RuntimeFacadeRig& rig, const Json& models) {
    rig.gateway.on("GET", kModels, FakeReply::json(Json{{"models", models}}));
}

std::vector<std::string> runIds(const DatasetEditorModel& editor) {
    std::vector<std::string> out;
    for (const auto& r : editor.runs()) {
        out.push_back(r.id);
    }
    return out;
}

// Leaves out the GET requests that loading the sheet has already recorded, so a test can count
// creates alone.
std::vector<testsupport::RecordedRequest> posts(const RuntimeFacadeRig& rig) {
    std::vector<testsupport::RecordedRequest> out;
    for (const auto& r : rig.facadeRequests()) {
        if (r.method == "POST") {
            out.push_back(r);
        }
    }
    return out;
}
} // namespace

// --- Status colour and row texts ---------------------------------------------------

TEST(EvaluationStatus, ColourComparesTheRawStatusExactly) {
    // The two capitalised spellings, the unknown "queued" and the empty status all expect the
    // neutral colour: there is no case folding and no error for an unknown value.
    const struct {
        const char* status;
        const AdaptiveColor& colour;
    } cases[] = {{"completed", ThemeColors::success},      {"scored", ThemeColors::success},
                 {"running", ThemeColors::accent},         {"failed", ThemeColors::error},
                 {"Completed", ThemeColors::textTertiary}, {"FAILED", ThemeColors::textTertiary},
                 {"queued", ThemeColors::textTertiary},    {"", ThemeColors::textTertiary}};
    for (const auto& c : cases) {
        const AdaptiveColor got = evaluationStatusColor(c.status);
        EXPECT_EQ(got.light(), c.colour.light()) << c.status;
        EXPECT_EQ(got.dark(), c.colour.dark()) << c.status;
    }
    // The loop compares against the theme constants themselves and would still pass if those
    // changed. These literals pin one light and one dark value independently.
    EXPECT_EQ(evaluationStatusColor("scored").light(), ThemeColors::hex(0x34C759));
    EXPECT_EQ(evaluationStatusColor("failed").dark(), ThemeColors::hex(0xF43F5E));
}

TEST(EvaluationStatus, RunRowTexts) {
    // Ids of up to eight characters appear whole, and longer ones lose everything after the
    // eighth.
    EXPECT_EQ(runRowTitle(run("abc")), "Run abc");
    EXPECT_EQ(runRowTitle(run("12345678")), "Run 12345678");
    EXPECT_EQ(runRowTitle(run("1234567890ab")), "Run 12345678");
    // The expected eight characters take 20 bytes in UTF-8 (2+2+3+3+4+4+1+1). A cut after eight
    // bytes would split the second euro sign, and a cut after eight UTF-16 units would lose the
    // "ab", because each emoji takes two units.
    EXPECT_EQ(runRowTitle(run("éé€€😀😀ab-rest")), "Run éé€€😀😀ab") << "characters, not bytes";
    auto r = run();
    EXPECT_EQ(runModelCount(r), "1 Models");
    r.modelIds.clear();
    EXPECT_EQ(runModelCount(r), "0 Models");
    r.modelIds = {"a", "b", "c"};
    EXPECT_EQ(runModelCount(r), "3 Models");
    // The timestamp is shown as received, with its fraction and without any conversion to local
    // time.
    r.createdAt = "2026-12-01T10:00:00.123456";
    EXPECT_EQ(runStartedText(r), "Started: 2026-12-01T10:00:00.123456");
    EXPECT_EQ(statusBadgeText("completed"), "Completed");
    // A space starts a new word, whose first letter is raised and whose rest is lowered. An
    // underscore does not, so "in_progress" counts as one word.
    EXPECT_EQ(statusBadgeText("IN progress"), "In Progress");
    EXPECT_EQ(statusBadgeText("in_progress"), "In_progress");
}

// --- The new-run sheet ---------------------------------------------------------------

struct SheetRig {
    // Declaration order matters: the editor needs the controller and the sheet needs both, so they
    // are built in this order and destroyed in reverse. The sheet sits in a unique_ptr so that a
    // test can destroy it while its request is still under way.
    RuntimeFacadeRig rig;
    DatasetEditorModel editor{*rig.controller, dataset()};
    std::unique_ptr<CreateEvaluationRunModel> sheet =
        std::make_unique<CreateEvaluationRunModel>(*rig.controller, "ds", &editor);

    // The replies must be registered before the load, which runs to its end here. Each test
    // therefore starts with models and two prompts in place, and with those two GET requests
    // already recorded.
    explicit SheetRig(const Json& models) {
        serveModels(rig, models);
        rig.gateway.on("GET", kPrompts, FakeReply::json(Json::array({promptJson("p1"), promptJson("p2")})));
        runTask(sheet->loadModelsAndPrompts());
    }
};

TEST(CreateEvaluationRunModel, StartRunEnabling) {
    SheetRig s(Json::array({modelJson("m1", "a", true)}));
    CreateEvaluationRunModel& m = *s.sheet;
    EXPECT_FALSE(m.canStart()) << "no model";
    // Sets everything except a target model, so that the next check can fail for that one reason.
    m.setSelectedPromptId("p1");
    m.setUseJudge(true);
    m.setSelectedJudgeModelId("m1");
    EXPECT_FALSE(m.canStart()) << "no model, whatever else is chosen";
    m.toggleModel("m1");
    EXPECT_TRUE(m.canStart());
    // An empty id means no judge is chosen. With scoring still on, this blocks the start even
    // though a target is selected.
    m.setSelectedJudgeModelId("");
    EXPECT_FALSE(m.canStart()) << "scoring on without a judge";
    m.setUseJudge(false);
    EXPECT_TRUE(m.canStart()) << "the judge is not tested while scoring is off";
    m.setSelectedPromptId("");
    EXPECT_TRUE(m.canStart()) << "no prompt needed";
    m.toggleModel("m1");
    EXPECT_FALSE(m.canStart()) << "toggled twice: as before";
    EXPECT_EQ(m.targetModelsTitle(), "Target Models (0 selected)");
}

TEST(CreateEvaluationRunModel, RequestBodies) {
    // The list puts m2 before m1, so list order cannot be mistaken for sorted order. It also holds
    // "j" twice, under the providers "first" and "second", which exercises both the choice of
    // judge provider and the removal of duplicate ids.
    const Json models = Json::array({modelJson("m2", "b"), modelJson("j", "first", true),
                                     modelJson("m1", "a"), modelJson("j", "second", true)});
    // In the case with departed ids, the choices zeta, m1, Alpha, m2 become m2, m1 from the list,
    // followed by Alpha and zeta. Code-point order puts the capital A (0x41) before the small z
    // (0x7A) whatever the locale.
    struct Case {
        const char* name;
        std::string prompt;
        std::vector<std::string> toggled;
        bool judge;
        std::string judgeId;
        std::string expected;
    } cases[] = {
        {"raw, no scoring",
         "",
         {"m1"},
         false,
         "j",
         R"({"dataset_id":"ds","model_ids":["m1"],"scoring_mode":"manual_only"})"},
        {"a prompt",
         "p2",
         {"m1"},
         false,
         "",
         R"({"dataset_id":"ds","prompt_id":"p2","model_ids":["m1"],"scoring_mode":"manual_only"})"},
        {"list order, not the order of choosing",
         "",
         {"m1", "m2"},
         false,
         "",
         R"({"dataset_id":"ds","model_ids":["m2","m1"],"scoring_mode":"manual_only"})"},
        {"a judge takes the first provider with its id",
         "",
         {"m1"},
         true,
         "j",
         R"({"dataset_id":"ds","model_ids":["m1"],"judge_model_id":"j","judge_provider_id":"first",)"
         R"("scoring_mode":"ai_judge"})"},
        {"ids that left the list follow, in code-point order",
         "",
         {"zeta", "m1", "Alpha", "m2"},
         false,
         "",
         R"({"dataset_id":"ds","model_ids":["m2","m1","Alpha","zeta"],"scoring_mode":"manual_only"})"},
        {"one id of two providers is sent once",
         "",
         {"j"},
         false,
         "",
         R"({"dataset_id":"ds","model_ids":["j"],"scoring_mode":"manual_only"})"},
        {"a judge that is not listed goes without provider",
         "",
         {"m1"},
         true,
         "gone",
         R"({"dataset_id":"ds","model_ids":["m1"],"judge_model_id":"gone","scoring_mode":"ai_judge"})"},
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps the toggles of one case from being undone or added to by
        // the next, since a second toggle of the same id deselects it.
        SheetRig s(models);
        CreateEvaluationRunModel& m = *s.sheet;
        m.setSelectedPromptId(c.prompt);
        for (const std::string& id : c.toggled) {
            m.toggleModel(id);
        }
        // The judge id is set even when scoring is off. The first case relies on this: "j" is
        // chosen, yet neither judge field may appear in the body.
        m.setSelectedJudgeModelId(c.judgeId);
        m.setUseJudge(c.judge);
        // The order of model_ids counts in this comparison, and so does absence: a prompt or judge
        // provider that is not set must be left out of the body, not sent as null or as an empty
        // string.
        EXPECT_EQ(wire::toJson(m.request()), Json::parse(c.expected)) << c.name;
    }
}

TEST(CreateEvaluationRunModel, TwoProvidersOfOneIdShareTheSelectionAndOnlyStructuredModelsJudge) {
    // Structured output is true for one of the two x entries, unstated for the other and for z,
    // and false for y. Only an explicit true qualifies a judge, so one candidate is left.
    SheetRig s(Json::array({modelJson("x", "a", true), modelJson("x", "b"), modelJson("y", "c", false),
                            modelJson("z", "d", nullptr)}));
    CreateEvaluationRunModel& m = *s.sheet;
    ASSERT_EQ(m.models().size(), 4u) << "every model is a target";
    m.toggleModel("x");
    // Selection is held by model id, not by row. One toggle marks both x rows, while the title
    // counts one selected id.
    EXPECT_TRUE(m.isSelected(m.models()[0].modelId));
    EXPECT_TRUE(m.isSelected(m.models()[1].modelId));
    EXPECT_EQ(m.targetModelsTitle(), "Target Models (1 selected)");
    const auto judges = m.judgeCandidates();
    ASSERT_EQ(judges.size(), 1u);
    EXPECT_EQ(judges[0].providerId, "a");
}

TEST(CreateEvaluationRunModel, EachShowingReplacesTheSharedListForEveryObserverThenLoadsThePrompts) {
    RuntimeFacadeRig rig;
    serveModels(rig, Json::array({modelJson("old", "a")}));
    rig.gateway.on("GET", kPrompts, FakeReply::json(Json::array({promptJson("p1")})));
    DatasetEditorModel editor(*rig.controller, dataset());
    // Records the head of the shared list at each state change, with an empty string for an empty
    // list. The last entry then shows what an observer could read at the time of the signal.
    std::vector<std::string> seen;
    QObject::connect(rig.controller.get(), &RuntimeController::stateChanged, [&] {
        const auto& list = rig.controller->state().provider.availableModels;
        seen.push_back(list.empty() ? "" : list.front().modelId);
    });
    {
        CreateEvaluationRunModel first(*rig.controller, "ds", &editor);
        runTask(first.loadModelsAndPrompts());
        EXPECT_EQ(first.prompts().size(), 1u);
        EXPECT_FALSE(first.isLoadingModels());
        EXPECT_FALSE(first.errorMessage());
        first.toggleModel("old");
    }
    serveModels(rig, Json::array({modelJson("new", "a"), modelJson("old", "a")}));
    std::size_t busEvents = 0;
    // Subscribed after the first load, so the count covers the second sheet alone.
    auto subscription = rig.bus.subscribe([&](const AppRuntimeEvent&) { ++busEvents; });
    CreateEvaluationRunModel second(*rig.controller, "ds", &editor);
    EXPECT_TRUE(second.selectedModelIds().empty()) << "reopening starts with nothing selected";
    EXPECT_FALSE(second.useJudge());
    runTask(second.loadModelsAndPrompts());
    // The list is read from both places that expose it, the controller's state and the provider
    // manager's, because the load must leave the two in agreement.
    ASSERT_EQ(rig.controller->state().provider.availableModels.size(), 2u);
    EXPECT_EQ(rig.controller->providerManager().state().availableModels.size(), 2u);
    EXPECT_EQ(seen.back(), "new") << "an observer of the runtime state saw the new list";
    EXPECT_EQ(busEvents, 0u) << "the discovery event stays with the provider refresh";
    // Models first, prompts after, each without a filter.
    std::vector<QString> paths;
    // Two sheets were built and loaded, and four requests are expected, so building a sheet sends
    // nothing by itself.
    for (const auto& r : rig.facadeRequests()) {
        paths.push_back(r.path());
        if (r.path() == "/api/v2/models") {
            EXPECT_FALSE(r.hasQuery);
        }
    }
    EXPECT_EQ(paths, (std::vector<QString>{"/api/v2/models", "/api/v2/prompts", "/api/v2/models",
                                           "/api/v2/prompts"}));
}

TEST(CreateEvaluationRunModel, LoadFailuresKeepTheListAndShowTheFirstText) {
    const struct {
        const char* name;
        bool modelsFail;
        bool promptsFail;
        const char* prefix;
    } cases[] = {{"models", true, false, "Failed to fetch models: "},
                 {"prompts", false, true, "Failed to fetch prompts: "},
                 {"both: the models' text", true, true, "Failed to fetch models: "}};
    for (const auto& c : cases) {
        RuntimeFacadeRig rig;
        // Puts a model in the shared list before the sheet loads. If the fetch fails it must still
        // be there, and if the fetch succeeds "fresh" must take its place.
        rig.providers.replaceModels({wire::fromJson<ModelDTO>(modelJson("kept", "a"))});
        if (c.modelsFail) {
            rig.gateway.on("GET", kModels, FakeReply::detail(500, "models down"));
        } else {
            serveModels(rig, Json::array({modelJson("fresh", "a")}));
        }
        rig.gateway.on("GET", kPrompts,
                       c.promptsFail ? FakeReply::detail(503, "prompts down")
                                     : FakeReply::json(Json::array({promptJson("p1")})));
        DatasetEditorModel editor(*rig.controller, dataset());
        CreateEvaluationRunModel m(*rig.controller, "ds", &editor);
        runTask(m.loadModelsAndPrompts());
        ASSERT_TRUE(m.errorMessage()) << c.name;
        // rfind with position 0 can match only at the start, so this is a prefix test. The prefix
        // shows which of the two loads supplied the text.
        EXPECT_EQ(m.errorMessage()->rfind(c.prefix, 0), 0u) << c.name << ": " << *m.errorMessage();
        EXPECT_EQ(m.models().front().modelId, c.modelsFail ? "kept" : "fresh") << c.name;
        // The prompts are fetched even when the models fail: the first case expects one prompt
        // next to the models' error.
        EXPECT_EQ(m.prompts().size(), c.promptsFail ? 0u : 1u) << c.name;
        EXPECT_FALSE(m.isLoadingModels());
        if (c.modelsFail) {
            EXPECT_NE(m.errorMessage()->find("models down"), std::string::npos);
        }
    }
}

TEST(CreateEvaluationRunModel, FailedCreateShowsTheBareDescriptionAndOffersStartRunAgain) {
    SheetRig s(Json::array({modelJson("m1", "a")}));
    s.rig.gateway.on("POST", kRuns, FakeReply::detail(422, "dataset has no test cases"));
    s.editor.setShowCreateRun(true);
    CreateEvaluationRunModel& m = *s.sheet;
    m.toggleModel("m1");
    // The submitting state is set before startRun returns, with no event loop turn needed. That is
    // what lets the second call below be ignored, as the single POST counted at the end confirms.
    m.startRun();
    EXPECT_TRUE(m.isSubmitting());
    EXPECT_FALSE(m.canStart()) << "one create at a time";
    m.startRun();
    ASSERT_TRUE(waitUntil([&] { return !m.isSubmitting(); }));
    // The server's detail appears as it is, without the "Failed to ..." prefix that the load
    // errors carry.
    EXPECT_EQ(m.errorMessage(), std::optional<std::string>("dataset has no test cases"));
    EXPECT_TRUE(m.canStart());
    EXPECT_TRUE(m.isSelected("m1")) << "choices stay";
    EXPECT_TRUE(s.editor.showCreateRun()) << "the sheet stays open";
    EXPECT_EQ(posts(s.rig).size(), 1u);
}

TEST(CreateEvaluationRunModel, CreatedRunHeadsTheListWithoutReloadAlsoAfterTheSheetClosed) {
    for (const bool closeFirst : {false, true}) {
        SheetRig s(Json::array({modelJson("m1", "a")}));
        s.rig.gateway.on("GET", "/api/v2/evals/datasets/ds/cases", FakeReply::json(Json::array()));
        s.rig.gateway.on("GET", kRuns, FakeReply::json(Json::array({runJson("old1"), runJson("old2")})));
        // Fills the editor with two older runs first, so the position of the new run in the list
        // can be checked.
        runTask(s.editor.loadDatasetContent());
        // Drops the requests made so far, so that the later count of one covers just the create.
        s.rig.gateway.clearRequests();
        // The delay leaves time to close and destroy the sheet before the answer arrives.
        s.rig.gateway.on("POST", kRuns, FakeReply::json(runJson("new", "running"), 201).after(150ms));
        s.editor.setShowCreateRun(true);
        s.sheet->toggleModel("m1");
        s.sheet->startRun();
        if (closeFirst) {
            s.editor.setShowCreateRun(false);
            s.sheet.reset(); // the sheet is gone before the answer
        }
        // Waits on the editor, not on the sheet, which no longer exists in the second round. The
        // create has to finish and hand over its run without the object that started it.
        ASSERT_TRUE(waitUntil([&] { return s.editor.runs().size() == 3; })) << closeFirst;
        EXPECT_EQ(runIds(s.editor), (std::vector<std::string>{"new", "old1", "old2"}));
        // In the first round nobody closed the sheet by hand, so here it is the successful create
        // that closes it.
        EXPECT_FALSE(s.editor.showCreateRun());
        ASSERT_EQ(s.rig.facadeRequests().size(), 1u) << "no reload";
        EXPECT_EQ(s.rig.facadeRequests()[0].method, "POST");
        EXPECT_EQ(s.rig.facadeRequests()[0].body,
                  R"({"dataset_id":"ds","model_ids":["m1"],"scoring_mode":"manual_only"})");
    }
}

// --- The run view ------------------------------------------------------------------------

TEST(EvalRunFilter, RawValuesNameTheFiltersExactly) {
    std::vector<std::string> raws;
    // Each filter must survive the trip to its text and back, which also means that no two filters
    // may share a text.
    for (EvalRunFilter f : evalrunfilter::allCases()) {
        raws.push_back(evalrunfilter::rawValue(f));
        EXPECT_EQ(evalrunfilter::fromRaw(raws.back()), f);
    }
    EXPECT_EQ(raws, (std::vector<std::string>{"All", "Failed Only", "Best per Test Case", "Low Score Only"}));
    // Text that differs in case, or by a trailing space, gives no filter instead of a nearest
    // match.
    EXPECT_FALSE(evalrunfilter::fromRaw("all"));
    EXPECT_FALSE(evalrunfilter::fromRaw("Failed Only "));
}

TEST(EvalRunFilter, EdgeCases) {
    // The low-score limit is exclusive: 4.9 is kept and 5.0 is not, while 0.0 counts as a score
    // and a missing score does not count as low. For best, a later result must be strictly higher
    // to win, so of 7, 9, 9 the first 9 is kept.
    struct Case {
        const char* name;
        EvalRunFilter filter;
        std::vector<EvaluationResultDTO> results;
        std::vector<std::string> kept;
    } cases[] = {
        {"failed is exact",
         EvalRunFilter::failed,
         {result("a", 1, "failed"), result("b", 1, "Failed"), result("c", 1, "error")},
         {"a"}},
        {"low score",
         EvalRunFilter::lowScore,
         {result("zero", 0.0), result("low", 4.9), result("five", 5.0), result("none", std::nullopt)},
         {"zero", "low"}},
        {"best: the first of a tie",
         EvalRunFilter::best,
         {result("7", 7), result("9a", 9), result("9b", 9)},
         {"9a"}},
        {"best: none scored gives the first",
         EvalRunFilter::best,
         {result("first", std::nullopt), result("second", std::nullopt)},
         {"first"}},
        {"best: 0.0 beats unscored",
         EvalRunFilter::best,
         {result("none", std::nullopt), result("zero", 0.0)},
         {"zero"}},
        {"best of nothing", EvalRunFilter::best, {}, {}},
        {"all", EvalRunFilter::all, {result("x", 1), result("y", std::nullopt)}, {"x", "y"}},
    };
    for (const Case& c : cases) {
        // The filter works on pointers and returns pointers into the same results, so the vector
        // they point to must outlive both lists and must not be resized meanwhile.
        std::vector<const EvaluationResultDTO*> in;
        for (const auto& r : c.results) {
            in.push_back(&r);
        }
        std::vector<std::string> got;
        for (const EvaluationResultDTO* r : evalrunfilter::apply(c.filter, in)) {
            got.push_back(r->id);
        }
        EXPECT_EQ(got, c.kept) << c.name;
    }
}

TEST(EvaluationRunModel, SectionsFollowTheTestCasesAndTheFilter) {
    RuntimeFacadeRig rig;
    rig.gateway.on(
        "GET", "/api/v2/evals/runs/run/results",
        FakeReply::json(Json::array({resultJson("r1", "c2", 3.0), resultJson("orphan", "gone", 1.0),
                                     resultJson("r2", "c1", 8.0, "failed"), resultJson("r3", "c2", 9.0)})));
    rig.gateway.on("GET", "/api/v2/evals/datasets/ds/cases",
                   FakeReply::json(Json::array({caseJson("c1"), caseJson("c2"), caseJson("c3")})));
    // The run's own id and its dataset_id, "run" and "ds", decide which two paths are loaded.
    EvaluationRunModel m(*rig.controller, run());
    runTask(m.loadData());
    EXPECT_FALSE(m.isLoading());
    // Writes each section as one line, such as "c2: r1 r3", so a single comparison covers the
    // order of cases, the order of results and the omission of empty sections. It asks the model
    // afresh at each call, so a filter change shows without another load.
    const auto sections = [&] {
        std::vector<std::string> out;
        for (const auto& s : m.sections()) {
            std::string line = s.testCase->id + ":";
            for (const auto* r : s.results) {
                line += " " + r->id;
            }
            out.push_back(line);
        }
        return out;
    };
    EXPECT_EQ(sections(), (std::vector<std::string>{"c1: r2", "c2: r1 r3"})) << "no orphan, no empty case";
    m.setSelectedFilter(EvalRunFilter::failed);
    EXPECT_EQ(sections(), (std::vector<std::string>{"c1: r2"}));
    // The best result is picked within each test case. r2 wins c1 as its sole result, although it
    // failed, and in c2 the 9.0 of r3 beats the 3.0 of r1.
    m.setSelectedFilter(EvalRunFilter::best);
    EXPECT_EQ(sections(), (std::vector<std::string>{"c1: r2", "c2: r3"}));
    m.setSelectedFilter(EvalRunFilter::lowScore);
    EXPECT_EQ(sections(), (std::vector<std::string>{"c2: r1"}));
    // The low-score filter is still on, and the orphan passes it with 1.0. It has no section
    // because no loaded test case has the id "gone".
    EXPECT_TRUE(m.filteredResults("gone").size() == 1) << "kept in the results, shown nowhere";
}

TEST(EvaluationRunModel, LoadFailures) {
    const struct {
        const char* name;
        bool resultsFail;
    } cases[] = {{"results fail", true}, {"cases fail after results", false}};
    for (const auto& c : cases) {
        RuntimeFacadeRig rig;
        rig.gateway.on("GET", "/api/v2/evals/runs/run/results",
                       FakeReply::json(Json::array({resultJson("old", "c1")})));
        rig.gateway.on("GET", "/api/v2/evals/datasets/ds/cases",
                       FakeReply::json(Json::array({caseJson("c1")})));
        EvaluationRunModel m(*rig.controller, run());
        // A complete first load gives the second, failing one something to keep or to replace.
        runTask(m.loadData());
        ASSERT_EQ(m.sections().size(), 1u);
        if (c.resultsFail) {
            rig.gateway.on("GET", "/api/v2/evals/runs/run/results", FakeReply::detail(500, "boom"));
        } else {
            rig.gateway.on("GET", "/api/v2/evals/runs/run/results",
                           FakeReply::json(Json::array({resultJson("new", "c1"), resultJson("new2", "c9")})));
            // The results answer arrives before the cases fail, so the new results are kept and
            // are shown against the test cases of the first load.
            rig.gateway.on("GET", "/api/v2/evals/datasets/ds/cases", FakeReply::detail(500, "boom"));
        }
        runTask(m.loadData());
        EXPECT_FALSE(m.isLoading()) << c.name;
        EXPECT_TRUE(m.showErrorAlert()) << c.name;
        EXPECT_EQ(m.errorMessage(), "Failed to fetch evaluation details: boom") << c.name;
        EXPECT_EQ(m.results().front().id, c.resultsFail ? "old" : "new") << c.name;
        ASSERT_EQ(m.testCases().size(), 1u) << c.name << ": the test cases stay";
        // "new2" belongs to c9, which is not among the kept test cases, so it adds no section.
        ASSERT_EQ(m.sections().size(), 1u) << c.name;
        EXPECT_EQ(m.sections()[0].results.front()->id, c.resultsFail ? "old" : "new") << c.name;
    }
}

TEST(EvaluationRunModel, NoOverlappingLoadsAndAHiddenViewDropsItsAnswers) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/evals/runs/run/results",
                   FakeReply::json(Json::array({resultJson("r", "c1")})).after(200ms));
    rig.gateway.on("GET", "/api/v2/evals/datasets/ds/cases", FakeReply::json(Json::array({caseJson("c1")})));
    EvaluationRunModel m(*rig.controller, run());
    // The load starts at the call and not when the task is run, so isLoading is already true on
    // the next line. The task is kept so that it can be finished after the view is hidden.
    auto first = m.loadData();
    EXPECT_TRUE(m.isLoading());
    runTask(m.loadData()); // ignored while the first runs
    EXPECT_TRUE(m.isLoading());
    // Hiding clears the loading state at once, although the delayed answer is still to come.
    m.viewHidden();
    EXPECT_FALSE(m.isLoading());
    runTask(std::move(first));
    EXPECT_TRUE(m.results().empty()) << "the answer of a hidden view is dropped";
    // A full load takes two requests, one for results and one for cases, so this count leaves no
    // room for the ignored call.
    EXPECT_EQ(rig.facadeRequests().size(), 2u);
    // Hiding does not disable the model for good: a later load is accepted and its answer kept.
    runTask(m.loadData());
    EXPECT_EQ(m.results().size(), 1u);
}

TEST(EvaluationCard, TextsUnderACommaLocale) {
    // Under a locale with a decimal comma, locale-aware formatting would give "7,3". The score
    // must keep its point.
    testsupport::CommaLocale comma;
    auto r = result("r", 7.26);
    EXPECT_EQ(evalcard::scoreText(r), "7.3");
    // Rounding to one decimal can carry into the whole number, and the ".0" is kept.
    r.scoreNormalized = 4.96;
    EXPECT_EQ(evalcard::scoreText(r), "5.0");
    r.scoreNormalized.reset();
    EXPECT_EQ(evalcard::scoreText(r), "No Score");
    EXPECT_TRUE(evalcard::metricLines(r).empty());
    // Metrics that are absent give no line, and the number has no thousands separator. Once
    // latency is set as well it comes first, whichever was filled in first.
    r.totalTokens = 12345;
    EXPECT_EQ(evalcard::metricLines(r), (std::vector<std::string>{"12345 tkns"}));
    r.latencyMs = 1500;
    EXPECT_EQ(evalcard::metricLines(r), (std::vector<std::string>{"1500ms", "12345 tkns"}));
    // The flag tells the card whether the text stands in for a missing output. The status is
    // "completed" throughout, so it follows from the output and not from the status.
    bool failure = false;
    EXPECT_EQ(evalcard::bodyText(r, &failure), "No output");
    EXPECT_TRUE(failure);
    r.error = "timeout";
    EXPECT_EQ(evalcard::bodyText(r, &failure), "timeout");
    EXPECT_TRUE(failure);
    // The error is still set here, so this also shows that an output, even an empty one, takes
    // precedence over an error.
    r.outputText = "";
    EXPECT_EQ(evalcard::bodyText(r, &failure), "");
    EXPECT_FALSE(failure) << "an empty output is an output";
    EXPECT_EQ(evalcard::badgeLetter("completed"), "C");
    // Upper-casing has to handle a whole character here: é takes two bytes in UTF-8, so raising
    // the first byte alone would not give É.
    EXPECT_EQ(evalcard::badgeLetter("éxito"), "É");
    EXPECT_EQ(evalcard::badgeLetter(""), "");
    EvaluationTestCaseDTO t;
    EXPECT_EQ(evalcard::variablesText(t), "");
    // Given as b then a, the variables come out sorted by name, one per line, with no line break
    // after the last.
    t.variables = {{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(evalcard::variablesText(t), "a: 1\nb: 2");
}
