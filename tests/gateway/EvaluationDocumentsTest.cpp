// Conformance of evaluation datasets, cases, runs, results, schedules,
// analytics and their request bodies.

#include "WireCases.h"

#include "gateway/EvaluationDocuments.h"

#include <cmath>
#include <limits>
#include <unordered_set>

using wiretest::Case;
using wiretest::Expect;
using wiretest::reencode;
using wiretest::reencodeList;

namespace {

#define DATASET                                                                                              \
    R"({"id":"ds-1","name":"Support replies","tags":["support"],"created_at":"c","updated_at":"u"})"
#define RESULT_HEAD R"({"id":"res-1","run_id":"run-1","test_case_id":"tc-1","model_id":"llama3.2:3b",)"
#define RESULT_TAIL R"("status":"completed","created_at":"c","updated_at":"u"})"

const Case kEvaluationCases[] = {
    {"DatasetRoundTrips", reencode<EvaluationDatasetDTO>, DATASET},
    {"DatasetNullDescriptionLeftOut", reencode<EvaluationDatasetDTO>,
     R"({"id":"ds-1","name":"Support replies","description":null,"tags":["support"],"created_at":"c",
         "updated_at":"u"})",
     Expect::writes, DATASET},
    {"DatasetWithEmptyTagsRoundTrips", reencode<EvaluationDatasetDTO>,
     R"({"id":"ds-1","name":"n","description":"d","tags":[],"created_at":"c","updated_at":"u"})"},
    {"DatasetWithoutTagsFails", reencode<EvaluationDatasetDTO>,
     R"({"id":"ds-1","name":"n","created_at":"c","updated_at":"u"})", Expect::fails, nullptr, "$.tags"},
    {"DatasetListWithoutCreatedAtFails", reencodeList<EvaluationDatasetDTO>,
     "[" DATASET "," DATASET R"(,{"id":"ds-3","name":"n","tags":[],"updated_at":"u"}])", Expect::fails,
     nullptr, "$[2].created_at"},
    {"TestCaseRoundTrips", reencode<EvaluationTestCaseDTO>,
     R"({"id":"tc-1","dataset_id":"ds-1","variables":{"question":"Where is my order?"},
         "expected_output":"Tracking link","rubric":"Polite","created_at":"c","updated_at":"u"})"},
    {"TestCaseWithEmptyVariablesRoundTrips", reencode<EvaluationTestCaseDTO>,
     R"({"id":"tc-1","dataset_id":"ds-1","variables":{},"created_at":"c","updated_at":"u"})"},
    {"TestCaseWithNumericVariableFails", reencode<EvaluationTestCaseDTO>,
     R"({"id":"tc-1","dataset_id":"ds-1","variables":{"n":1},"created_at":"c","updated_at":"u"})",
     Expect::fails, nullptr, "$.variables.n"},
    {"RunRoundTrips", reencode<EvaluationRunDTO>,
     R"({"id":"run-1","dataset_id":"ds-1","prompt_id":"pr-1","model_ids":["m1","m2"],"judge_model_id":"j",
         "judge_provider_id":"jp","scoring_mode":"ai_judge","status":"scored","triggered_by":"schedule",
         "started_at":"s","completed_at":"e","created_at":"c","updated_at":"u"})"},
    {"RunWithoutOptionalsRoundTrips", reencode<EvaluationRunDTO>,
     R"({"id":"run-1","dataset_id":"ds-1","model_ids":[],"scoring_mode":"manual_only","status":"running",
         "created_at":"c","updated_at":"u"})"},
    {"RunWithNullStatusFails", reencode<EvaluationRunDTO>,
     R"({"id":"run-1","dataset_id":"ds-1","model_ids":[],"scoring_mode":"manual_only","status":null,
         "created_at":"c","updated_at":"u"})",
     Expect::fails, nullptr, "$.status"},
    {"ResultRoundTrips", reencode<EvaluationResultDTO>,
     RESULT_HEAD
     R"("prompt_id":"pr-1","prompt_version_id":3,"provider_id":"ollama","runtime_kind":"claude_agent_sdk",
        "output_text":"Here is your link","ttft_ms":150.5,"tokens_per_second":41.2,"latency_ms":1200,"cost":0.0,
        "total_tokens":98,"score_manual":4.5,"score_ai":0.8,"score_normalized":0.85,"feedback_ai":"Good",
        "error":"","trace_id":"tr",)" RESULT_TAIL},
    {"ResultWithTextScoreFails", reencode<EvaluationResultDTO>,
     RESULT_HEAD R"("score_ai":"0.8",)" RESULT_TAIL, Expect::fails, nullptr, "$.score_ai"},
    {"ResultWithFractionalLatencyFails", reencode<EvaluationResultDTO>,
     RESULT_HEAD R"("latency_ms":12.5,)" RESULT_TAIL, Expect::fails, nullptr, "$.latency_ms"},
    {"ScheduleRoundTrips", reencode<ScheduledEvalDTO>,
     R"({"id":"sch-1","dataset_id":"ds-1","model_ids":["m1"],"scoring_mode":"ai_judge","cron_expression":"0 3 * * *",
         "interval_minutes":1440,"is_active":true,"next_run_at":"2026-12-14T03:00:00Z",
         "last_run_at":"2026-12-13T03:00:00.5+01:00","created_at":"c","updated_at":"u"})"},
    {"ScheduleWithoutIsActiveFails", reencode<ScheduledEvalDTO>,
     R"({"id":"sch-1","dataset_id":"ds-1","model_ids":[],"scoring_mode":"ai_judge","created_at":"c",
         "updated_at":"u"})",
     Expect::fails, nullptr, "$.is_active"},
    {"LatestEvalWithoutRunRoundTrips", reencode<LatestEvalDTO>, R"({"has_eval":false})"},
    {"LatestEvalRoundTrips", reencode<LatestEvalDTO>,
     R"({"has_eval":true,"run_id":"run-1","avg_score":0.72,"created_at":"c"})"},
    {"AnalyticsRoundTrip", reencode<AnalyticsSummaryDTO>,
     R"({"leaderboard":[{"model_id":"m1","avg_score":0.9}],"score_trends":[{"run_id":"r1","created_at":"c",
         "avg_score":0.8}],"failed_test_cases":[{"test_case_id":"tc-1","model_id":"m2","output_text":"?",
         "score":0.1}]})"},
    {"AnalyticsWithEmptyLeaderboardRoundTrips", reencode<AnalyticsSummaryDTO>,
     R"({"leaderboard":[],"score_trends":[],"failed_test_cases":[]})"},
    {"AnalyticsWithoutFailedCasesFails", reencode<AnalyticsSummaryDTO>,
     R"({"leaderboard":[],"score_trends":[]})", Expect::fails, nullptr, "$.failed_test_cases"},
    {"CreateDatasetWithNameOnly", reencode<CreateDatasetRequest>, R"({"name":"Support"})"},
    {"CreateDatasetWithEmptyTags", reencode<CreateDatasetRequest>, R"({"name":"Support","tags":[]})"},
    {"CreateTestCaseRoundTrips", reencode<CreateTestCaseRequest>,
     R"({"variables":{"q":"Hi"},"expected_output":"Hello"})"},
    {"UpdateTestCaseWithRubricOnly", reencode<UpdateTestCaseRequest>, R"({"rubric":"Be brief"})"},
    {"CreateRunRoundTrips", reencode<CreateEvaluationRunRequest>,
     R"({"dataset_id":"ds-1","model_ids":["m1","m2"],"scoring_mode":"manual_only"})"},
    {"CreateScheduleRoundTrips", reencode<CreateScheduledEvalRequest>,
     R"({"dataset_id":"ds-1","prompt_id":"pr-1","model_ids":["m1"],"judge_model_id":"j","judge_provider_id":"p",
         "scoring_mode":"ai_judge","interval_minutes":60})"},
    {"ImportRoundTrips", reencode<ImportTestCasesRequest>, R"({"format":"csv","data":"question\nHi\n"})"},
    {"ManualScoreRoundTrips", reencode<UpdateManualScoreRequest>, R"({"score_manual":3.5})"},
};
WIRE_CONFORMANCE_SUITE(EvaluationConformance, kEvaluationCases);

} // namespace

TEST(EvaluationDocuments, WholeNumberFloatingFieldsReadAsDoubles) {
    const auto r =
        wire::decodeText<EvaluationResultDTO>(RESULT_HEAD R"("ttft_ms":150,"latency_ms":1200,)" RESULT_TAIL);
    EXPECT_DOUBLE_EQ(*r.ttftMs, 150.0);
    EXPECT_EQ(*r.latencyMs, 1200);
}

TEST(EvaluationDocuments, NumbersJsonCannotCarryFailTheWrite) {
    EXPECT_THROW(wire::toJson(UpdateManualScoreRequest{std::numeric_limits<double>::quiet_NaN()}),
                 JsonEncodeError);
    EXPECT_THROW(wire::toJson(LeaderboardItemDTO{"m", std::numeric_limits<double>::infinity()}),
                 JsonEncodeError);
    EvaluationResultDTO result;
    result.scoreAi = std::nan("");
    EXPECT_THROW(wire::toJson(result), JsonEncodeError);
}

TEST(EvaluationDocuments, AnalyticsItemsCompareAndHashByEveryField) {
    const LeaderboardItemDTO plusZero{"m", 0.0};
    const LeaderboardItemDTO minusZero{"m", -0.0};
    EXPECT_EQ(plusZero, minusZero);
    EXPECT_EQ(std::hash<LeaderboardItemDTO>{}(plusZero), std::hash<LeaderboardItemDTO>{}(minusZero));
    EXPECT_NE(plusZero, (LeaderboardItemDTO{"m", 0.5}));

    const ScoreTrendItemDTO t1{"r", "c", 0.5};
    EXPECT_EQ(t1, (ScoreTrendItemDTO{"r", "c", 0.5}));
    EXPECT_NE(t1, (ScoreTrendItemDTO{"r", "c2", 0.5}));
    EXPECT_EQ(t1.id(), "r");

    const FailedTestCaseDTO a{"ab", "c", "out", 0.1};
    const FailedTestCaseDTO b{"a", "bc", "out", 0.1};
    EXPECT_EQ(a.id(), "abc");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    std::unordered_set<FailedTestCaseDTO> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}
