/*
 * Maps the evaluation documents to their JSON keys: datasets, test cases, runs, results,
 * schedules, analytics and the requests that create or change them. Each struct has a Schema, a
 * constexpr tuple of key and member pointer, and one WIRE_SCHEMA_CODEC line. Requests have types
 * of their own that list fewer keys than the stored documents, leaving out ids and timestamps. The
 * last part defines hashes for the three analytics item types, which share one helper for scores.
 */
#include "gateway/EvaluationDocuments.h"

#include "gateway/WireSchema.h"

template <> struct wire::Schema<EvaluationDatasetDTO> {
    using T = EvaluationDatasetDTO;
    // Of these keys, only name, description and tags appear in CreateDatasetRequest; the id and
    // the two timestamps are found in this document alone.
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("description", &T::description),
        field("tags", &T::tags), field("created_at", &T::createdAt), field("updated_at", &T::updatedAt));
};

template <> struct wire::Schema<EvaluationTestCaseDTO> {
    using T = EvaluationTestCaseDTO;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("dataset_id", &T::datasetId), field("variables", &T::variables),
        field("expected_output", &T::expectedOutput), field("rubric", &T::rubric),
        field("created_at", &T::createdAt), field("updated_at", &T::updatedAt));
};

template <> struct wire::Schema<EvaluationRunDTO> {
    using T = EvaluationRunDTO;
    // Six of the fourteen keys, from dataset_id to scoring_mode, are the ones that
    // CreateEvaluationRunRequest sends. The rest, such as status, started_at and error, describe
    // the run itself.
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("dataset_id", &T::datasetId), field("prompt_id", &T::promptId),
        field("model_ids", &T::modelIds), field("judge_model_id", &T::judgeModelId),
        field("judge_provider_id", &T::judgeProviderId), field("scoring_mode", &T::scoringMode),
        field("status", &T::status), field("triggered_by", &T::triggeredBy),
        field("started_at", &T::startedAt), field("completed_at", &T::completedAt), field("error", &T::error),
        field("created_at", &T::createdAt), field("updated_at", &T::updatedAt));
};

template <> struct wire::Schema<EvaluationResultDTO> {
    using T = EvaluationResultDTO;
    // The manual, AI and normalised scores are three separate values; nothing here works one out
    // from another. Several neighbours are alike in name, such as prompt_id and prompt_version_id,
    // so check the member pointer when adding or moving an entry.
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("run_id", &T::runId), field("test_case_id", &T::testCaseId),
        field("prompt_id", &T::promptId), field("prompt_version_id", &T::promptVersionId),
        field("model_id", &T::modelId), field("provider_id", &T::providerId),
        field("runtime_kind", &T::runtimeKind), field("output_text", &T::outputText),
        field("ttft_ms", &T::ttftMs), field("tokens_per_second", &T::tokensPerSecond),
        field("latency_ms", &T::latencyMs), field("cost", &T::cost), field("total_tokens", &T::totalTokens),
        field("score_manual", &T::scoreManual), field("score_ai", &T::scoreAi),
        field("score_normalized", &T::scoreNormalized), field("feedback_ai", &T::feedbackAi),
        field("status", &T::status), field("error", &T::error), field("trace_id", &T::traceId),
        field("created_at", &T::createdAt), field("updated_at", &T::updatedAt));
};

template <> struct wire::Schema<ScheduledEvalDTO> {
    using T = ScheduledEvalDTO;
    // Holds the eight keys of CreateScheduledEvalRequest and six more: the id, is_active, the next
    // and last run times and the two timestamps. Both cron_expression and interval_minutes are
    // listed, and no rule here makes them exclude each other.
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("dataset_id", &T::datasetId), field("prompt_id", &T::promptId),
        field("model_ids", &T::modelIds), field("judge_model_id", &T::judgeModelId),
        field("judge_provider_id", &T::judgeProviderId), field("scoring_mode", &T::scoringMode),
        field("cron_expression", &T::cronExpression), field("interval_minutes", &T::intervalMinutes),
        field("is_active", &T::isActive), field("next_run_at", &T::nextRunAt),
        field("last_run_at", &T::lastRunAt), field("created_at", &T::createdAt),
        field("updated_at", &T::updatedAt));
};

template <> struct wire::Schema<LatestEvalDTO> {
    using T = LatestEvalDTO;
    // has_eval is a key of its own, so a reader can ask whether there is an evaluation without
    // judging by the run id or the score.
    static constexpr auto fields =
        std::make_tuple(field("has_eval", &T::hasEval), field("run_id", &T::runId),
                        field("avg_score", &T::avgScore), field("created_at", &T::createdAt));
};

template <> struct wire::Schema<LeaderboardItemDTO> {
    using T = LeaderboardItemDTO;
    static constexpr auto fields =
        std::make_tuple(field("model_id", &T::modelId), field("avg_score", &T::avgScore));
};

template <> struct wire::Schema<ScoreTrendItemDTO> {
    using T = ScoreTrendItemDTO;
    // The average travels as "avg_score", as it does in the leaderboard and the latest evaluation.
    static constexpr auto fields = std::make_tuple(
        field("run_id", &T::runId), field("created_at", &T::createdAt), field("avg_score", &T::avgScore));
};

template <> struct wire::Schema<FailedTestCaseDTO> {
    using T = FailedTestCaseDTO;
    // The key is "score" here and not "avg_score", because the entry is about one output of one
    // model for one test case.
    static constexpr auto fields =
        std::make_tuple(field("test_case_id", &T::testCaseId), field("model_id", &T::modelId),
                        field("output_text", &T::outputText), field("score", &T::score));
};

template <> struct wire::Schema<AnalyticsSummaryDTO> {
    using T = AnalyticsSummaryDTO;
    // Fixes only the three outer keys. The layout inside them comes from the codecs of the member
    // types, so changing an item's schema changes this document as well.
    static constexpr auto fields =
        std::make_tuple(field("leaderboard", &T::leaderboard), field("score_trends", &T::scoreTrends),
                        field("failed_test_cases", &T::failedTestCases));
};

template <> struct wire::Schema<CreateDatasetRequest> {
    using T = CreateDatasetRequest;
    static constexpr auto fields = std::make_tuple(
        field("name", &T::name), field("description", &T::description), field("tags", &T::tags));
};

template <> struct wire::Schema<CreateTestCaseRequest> {
    using T = CreateTestCaseRequest;
    // There is no dataset_id among the keys, so the body alone does not tell which dataset the new
    // test case belongs to.
    static constexpr auto fields =
        std::make_tuple(field("variables", &T::variables), field("expected_output", &T::expectedOutput),
                        field("rubric", &T::rubric));
};

template <> struct wire::Schema<UpdateTestCaseRequest> {
    using T = UpdateTestCaseRequest;
    // Lists the same keys as CreateTestCaseRequest but through its own member pointers. A key
    // added to one is not added to the other.
    static constexpr auto fields =
        std::make_tuple(field("variables", &T::variables), field("expected_output", &T::expectedOutput),
                        field("rubric", &T::rubric));
};

template <> struct wire::Schema<CreateEvaluationRunRequest> {
    using T = CreateEvaluationRunRequest;
    // The judge is given by two keys, model and provider, next to the list of models under test.
    // The order of entries matches the run document, which makes the two easy to compare.
    static constexpr auto fields = std::make_tuple(
        field("dataset_id", &T::datasetId), field("prompt_id", &T::promptId),
        field("model_ids", &T::modelIds), field("judge_model_id", &T::judgeModelId),
        field("judge_provider_id", &T::judgeProviderId), field("scoring_mode", &T::scoringMode));
};

template <> struct wire::Schema<CreateScheduledEvalRequest> {
    using T = CreateScheduledEvalRequest;
    // Repeats the six keys of CreateEvaluationRunRequest and adds the two timing keys. The tuples
    // are independent, so a new run setting has to be entered in both.
    static constexpr auto fields = std::make_tuple(
        field("dataset_id", &T::datasetId), field("prompt_id", &T::promptId),
        field("model_ids", &T::modelIds), field("judge_model_id", &T::judgeModelId),
        field("judge_provider_id", &T::judgeProviderId), field("scoring_mode", &T::scoringMode),
        field("cron_expression", &T::cronExpression), field("interval_minutes", &T::intervalMinutes));
};

template <> struct wire::Schema<ImportTestCasesRequest> {
    using T = ImportTestCasesRequest;
    static constexpr auto fields = std::make_tuple(field("format", &T::format), field("data", &T::data));
};

template <> struct wire::Schema<UpdateManualScoreRequest> {
    // Sends the manual score alone, under the same key that EvaluationResultDTO uses for it.
    static constexpr auto fields =
        std::make_tuple(field("score_manual", &UpdateManualScoreRequest::scoreManual));
};

// One line for each Schema above; a new document needs both.
WIRE_SCHEMA_CODEC(EvaluationDatasetDTO)
WIRE_SCHEMA_CODEC(EvaluationTestCaseDTO)
WIRE_SCHEMA_CODEC(EvaluationRunDTO)
WIRE_SCHEMA_CODEC(EvaluationResultDTO)
WIRE_SCHEMA_CODEC(ScheduledEvalDTO)
WIRE_SCHEMA_CODEC(LatestEvalDTO)
WIRE_SCHEMA_CODEC(LeaderboardItemDTO)
WIRE_SCHEMA_CODEC(ScoreTrendItemDTO)
WIRE_SCHEMA_CODEC(FailedTestCaseDTO)
WIRE_SCHEMA_CODEC(AnalyticsSummaryDTO)
WIRE_SCHEMA_CODEC(CreateDatasetRequest)
WIRE_SCHEMA_CODEC(CreateTestCaseRequest)
WIRE_SCHEMA_CODEC(UpdateTestCaseRequest)
WIRE_SCHEMA_CODEC(CreateEvaluationRunRequest)
WIRE_SCHEMA_CODEC(CreateScheduledEvalRequest)
WIRE_SCHEMA_CODEC(ImportTestCasesRequest)
WIRE_SCHEMA_CODEC(UpdateManualScoreRequest)

namespace {
std::size_t hashScore(double value) {
    // For -0.0 the comparison is true and the literal 0.0 is hashed, so both zeros give one hash,
    // as equal keys in an unordered container must. A score of 2.5 passes through unchanged, and
    // so does NaN, which compares unequal to 0.0.
    return std::hash<double>{}(value == 0.0 ? 0.0 : value); // -0.0 equals 0.0
}
} // namespace

// Starts from the model's hash and folds in the score, so the same model with a new average counts
// as a changed item.
std::size_t std::hash<LeaderboardItemDTO>::operator()(const LeaderboardItemDTO& item) const noexcept {
    std::size_t seed = std::hash<std::string>{}(item.modelId);
    wire::hashCombine(seed, hashScore(item.avgScore));
    return seed;
}

std::size_t std::hash<ScoreTrendItemDTO>::operator()(const ScoreTrendItemDTO& item) const noexcept {
    std::size_t seed = std::hash<std::string>{}(item.runId);
    // The time is hashed as text, so two spellings of the same moment give different keys.
    wire::hashCombine(seed, std::hash<std::string>{}(item.createdAt));
    wire::hashCombine(seed, hashScore(item.avgScore));
    return seed;
}

// Both ids take part because one test case can fail for several models. The whole output text is
// hashed as well, so the cost grows with its length.
std::size_t std::hash<FailedTestCaseDTO>::operator()(const FailedTestCaseDTO& item) const noexcept {
    std::size_t seed = std::hash<std::string>{}(item.testCaseId);
    wire::hashCombine(seed, std::hash<std::string>{}(item.modelId));
    wire::hashCombine(seed, std::hash<std::string>{}(item.outputText));
    // Uses the helper and not std::hash directly, in line with the other two items; a new score
    // member should go the same way.
    wire::hashCombine(seed, hashScore(item.score));
    return seed;
}
