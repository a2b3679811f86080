// The evaluation studio's pages and sheets left while the gateway is slow:
// their loads end with them and hold none of the host's connections.

#include "core/DetachedTask.h"
#include "evaluation/CreateEvaluationRunModel.h"
#include "evaluation/DatasetEditorModel.h"
#include "evaluation/EvaluationAnalyticsModel.h"
#include "evaluation/EvaluationRunModel.h"
#include "evaluation/EvaluationSchedulesModel.h"
#include "evaluation/EvaluationStudioModel.h"

#include <gtest/gtest.h>

#include "support/PageReadsRelease.h"

using testsupport::PageReadsCase;

namespace {
Json stamped(Json body) {
    body["created_at"] = "2026-12-01T10:00:00Z";
    body["updated_at"] = "2026-12-01T10:00:00Z";
    return body;
}

Json runJson() {
    return stamped(Json{{"id", "r1"},
                        {"dataset_id", "ds"},
                        {"model_ids", Json::array({"m"})},
                        {"scoring_mode", "manual_only"},
                        {"status", "completed"}});
}

const Json kDatasets = Json::array({stamped(Json{{"id", "ds"}, {"name", "Set"}, {"tags", Json::array()}})});
const Json kCases =
    Json::array({stamped(Json{{"id", "c1"}, {"dataset_id", "ds"}, {"variables", Json{{"topic", "x"}}}})});
const Json kRuns = Json::array({runJson()});
const Json kResults = Json::array({stamped(Json{
    {"id", "res1"}, {"run_id", "r1"}, {"test_case_id", "c1"}, {"model_id", "m"}, {"status", "completed"}})});
const Json kAnalytics = Json{
    {"leaderboard", Json::array()}, {"score_trends", Json::array()}, {"failed_test_cases", Json::array()}};
const Json kSchedules = Json::array({stamped(Json{{"id", "s1"},
                                                  {"dataset_id", "ds"},
                                                  {"model_ids", Json::array({"m"})},
                                                  {"scoring_mode", "ai_judge"},
                                                  {"is_active", true},
                                                  {"interval_minutes", 30},
                                                  {"next_run_at", "2026-12-13T18:00:00Z"}})});
const Json kModels = Json{{"models", Json::array({Json{{"id", "a/m"},
                                                       {"provider_id", "a"},
                                                       {"provider_kind", "a-kind"},
                                                       {"model_id", "m"},
                                                       {"display_name", "Model m"}}})}};
const Json kPrompts = Json::array({stamped(Json{{"id", "p1"},
                                                {"name", "Prompt p1"},
                                                {"tags", Json::array()},
                                                {"is_favorite", false},
                                                {"version_count", 1},
                                                {"latest_version", 1}})});

EvaluationDatasetDTO dataset() {
    return wire::fromJson<EvaluationDatasetDTO>(kDatasets[0]);
}

const PageReadsCase kPages[] = {
    {.name = "Studio",
     .reads = {{"/api/v2/evals/datasets", kDatasets}},
     .open =
         [](RuntimeFacadeRig& rig) {
             auto* model = new EvaluationStudioModel(*rig.controller);
             model->pageShown();
             return model;
         },
     .loaded =
         [](QObject& page) {
             auto& model = static_cast<EvaluationStudioModel&>(page);
             return !model.isLoading() && model.datasets().size() == 1;
         }},
    // The test cases and the runs are asked for at once.
    {.name = "DatasetEditor",
     .reads = {{"/api/v2/evals/datasets/ds/cases", kCases}, {"/api/v2/evals/runs", kRuns}},
     .open =
         [](RuntimeFacadeRig& rig) {
             auto* model = new DatasetEditorModel(*rig.controller, dataset());
             startDetached(model->loadDatasetContent());
             return model;
         },
     .loaded =
         [](QObject& page) {
             auto& model = static_cast<DatasetEditorModel&>(page);
             return !model.isLoadingContent() && model.testCases().size() == 1 && model.runs().size() == 1;
         }},
    {.name = "Run",
     .reads = {{"/api/v2/evals/runs/r1/results", kResults}, {"/api/v2/evals/datasets/ds/cases", kCases}},
     .open =
         [](RuntimeFacadeRig& rig) {
             auto* model =
                 new EvaluationRunModel(*rig.controller, wire::fromJson<EvaluationRunDTO>(runJson()));
             startDetached(model->loadData());
             return model;
         },
     .loaded =
         [](QObject& page) {
             auto& model = static_cast<EvaluationRunModel&>(page);
             return !model.isLoading() && model.results().size() == 1;
         }},
    {.name = "Analytics",
     .reads = {{"/api/v2/evals/datasets/ds/analytics", kAnalytics}},
     .open =
         [](RuntimeFacadeRig& rig) {
             auto* model = new EvaluationAnalyticsModel(*rig.controller, "ds");
             startDetached(model->loadAnalytics());
             return model;
         },
     .loaded =
         [](QObject& page) {
             auto& model = static_cast<EvaluationAnalyticsModel&>(page);
             return !model.isLoading() && model.summary().has_value();
         }},
    {.name = "Schedules",
     .reads = {{"/api/v2/evals/schedules", kSchedules}},
     .open =
         [](RuntimeFacadeRig& rig) {
             auto* model = new EvaluationSchedulesModel(*rig.controller, "ds");
             startDetached(model->loadSchedules());
             return model;
         },
     .loaded =
         [](QObject& page) {
             auto& model = static_cast<EvaluationSchedulesModel&>(page);
             return !model.isLoading() && model.schedules().size() == 1;
         }},
    // The models come through the provider client's listing, which tries a
    // failed attempt again; the prompts only after them.
    {.name = "NewRunSheet",
     .reads = {{"/api/v2/models", kModels}},
     .later = {{"/api/v2/prompts", kPrompts}},
     .open =
         [](RuntimeFacadeRig& rig) {
             auto* model = new CreateEvaluationRunModel(*rig.controller, "ds", nullptr);
             startDetached(model->loadModelsAndPrompts());
             return model;
         },
     .loaded =
         [](QObject& page) {
             auto& model = static_cast<CreateEvaluationRunModel&>(page);
             return !model.isLoadingModels() && model.models().size() == 1 && model.prompts().size() == 1;
         }},
};

class EvaluationPageReads : public ::testing::TestWithParam<PageReadsCase> {};
} // namespace

TEST_P(EvaluationPageReads, EndWithTheirPageAndFreeTheConnections) {
    RuntimeFacadeRig rig;
    testsupport::expectLeftPagesReleaseTheirReads(rig, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pages, EvaluationPageReads, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageReadsCase>& info) { return info.param.name; });
