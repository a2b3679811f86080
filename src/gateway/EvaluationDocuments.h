/*
 * Carries evaluation data between the gateway's JSON and the rest of the program as plain values,
 * with no behaviour beyond equality, a few derived ids and hashes. Records do not contain one
 * another but point by text id, a result to its run and test case and a run to its dataset, so
 * following a link takes a separate lookup. The analytics summary is the exception and holds its
 * items directly. An optional field keeps "no value" apart from zero or empty text, and equality
 * respects that difference. The codecs declared at the end join each type to its JSON form.
 */
#pragma once

// Evaluation datasets, test cases, runs across models, per-model results,
// schedules and analytics, and the request bodies that create and change them.

#include "gateway/WireJson.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct EvaluationDatasetDTO {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::vector<std::string> tags;
    std::string createdAt;
    std::string updatedAt;
    bool operator==(const EvaluationDatasetDTO&) const = default;
};

struct EvaluationTestCaseDTO {
    std::string id;
    std::string datasetId;
    TextMap variables;
    std::optional<std::string> expectedOutput;
    std::optional<std::string> rubric;
    std::string createdAt;
    std::string updatedAt;
    bool operator==(const EvaluationTestCaseDTO&) const = default;
};

struct EvaluationRunDTO {
    std::string id;
    std::string datasetId;
    std::optional<std::string> promptId; // absent: the raw test-case variables are evaluated
    // Order counts in equality: {"a", "b"} and {"b", "a"} make two runs unequal even though they
    // name the same models.
    std::vector<std::string> modelIds;
    std::optional<std::string> judgeModelId;
    std::optional<std::string> judgeProviderId;
    std::string scoringMode; // "ai_judge" or "manual_only"
    std::string status;      // carried as received
    std::optional<std::string> triggeredBy;
    std::optional<std::string> startedAt;
    std::optional<std::string> completedAt;
    std::optional<std::string> error;
    std::string createdAt;
    std::string updatedAt;
    bool operator==(const EvaluationRunDTO&) const = default;
};

struct EvaluationResultDTO {
    std::string id;
    std::string runId;
    std::string testCaseId;
    std::optional<std::string> promptId;
    // A number, unlike the other ids here, so it must not be swapped with promptId.
    std::optional<std::int64_t> promptVersionId;
    std::string modelId;
    std::optional<std::string> providerId;
    std::optional<std::string> runtimeKind; // plain text here
    std::optional<std::string> outputText;
    std::optional<double> ttftMs;
    std::optional<double> tokensPerSecond;
    std::optional<std::int64_t> latencyMs;
    std::optional<double> cost;
    std::optional<std::int64_t> totalTokens;
    // The three scores are independent and each may be absent. Test for presence, not for zero: an
    // empty score and a score of 0.0 are different values, and operator== treats them as unequal.
    std::optional<double> scoreManual;
    std::optional<double> scoreAi;
    std::optional<double> scoreNormalized;
    std::optional<std::string> feedbackAi;
    std::string status;
    std::optional<std::string> error;
    std::optional<std::string> traceId;
    std::string createdAt;
    std::string updatedAt;
    bool operator==(const EvaluationResultDTO&) const = default;
};

// Dates stay the text received, like every other gateway timestamp.
struct ScheduledEvalDTO {
    std::string id;
    std::string datasetId;
    std::optional<std::string> promptId;
    std::vector<std::string> modelIds;
    std::optional<std::string> judgeModelId;
    std::optional<std::string> judgeProviderId;
    std::string scoringMode;
    // The type allows a cron expression, an interval, both or neither, so code reading a schedule
    // must handle each combination.
    std::optional<std::string> cronExpression;
    std::optional<std::int64_t> intervalMinutes;
    bool isActive = false;
    std::optional<std::string> nextRunAt;
    std::optional<std::string> lastRunAt;
    std::string createdAt;
    std::string updatedAt;
    bool operator==(const ScheduledEvalDTO&) const = default;
};

struct LatestEvalDTO {
    // A default-constructed value reads as "no evaluation yet": false here and the three optionals
    // empty. Nothing ties the flag to them, so check each optional before reading it.
    bool hasEval = false;
    std::optional<std::string> runId;
    std::optional<double> avgScore;
    std::optional<std::string> createdAt;
    bool operator==(const LatestEvalDTO&) const = default;
};

struct LeaderboardItemDTO {
    std::string modelId;
    double avgScore = 0;
    // Returns a reference into the item, so it must not outlive the item or be taken from a
    // temporary.
    const std::string& id() const { return modelId; }
    bool operator==(const LeaderboardItemDTO&) const = default;
};

struct ScoreTrendItemDTO {
    std::string runId;
    std::string createdAt;
    double avgScore = 0;
    const std::string& id() const { return runId; }
    bool operator==(const ScoreTrendItemDTO&) const = default;
};

struct FailedTestCaseDTO {
    std::string testCaseId;
    std::string modelId;
    std::string outputText;
    double score = 0;
    // Built on each call from both parts, since one test case can fail under several models: "t1"
    // with "m2" gives "t1m2". It returns by value because no member holds the joined text.
    std::string id() const { return testCaseId + modelId; }
    bool operator==(const FailedTestCaseDTO&) const = default;
};

struct AnalyticsSummaryDTO {
    std::vector<LeaderboardItemDTO> leaderboard;
    std::vector<ScoreTrendItemDTO> scoreTrends;
    std::vector<FailedTestCaseDTO> failedTestCases;
    bool operator==(const AnalyticsSummaryDTO&) const = default;
};

struct CreateDatasetRequest {
    std::string name;
    std::optional<std::string> description;
    // Unset and an empty list are distinct here, whereas the dataset that comes back always has a
    // list.
    std::optional<std::vector<std::string>> tags;
    bool operator==(const CreateDatasetRequest&) const = default;
};

// Holds no dataset id, so the body alone does not say which dataset the case belongs to.
struct CreateTestCaseRequest {
    TextMap variables;
    std::optional<std::string> expectedOutput;
    std::optional<std::string> rubric;
    bool operator==(const CreateTestCaseRequest&) const = default;
};

// Only the fields that are set are sent.
struct UpdateTestCaseRequest {
    // A map that is set but empty still counts as set, which is not the same as leaving it out.
    std::optional<TextMap> variables;
    std::optional<std::string> expectedOutput;
    std::optional<std::string> rubric;
    bool operator==(const UpdateTestCaseRequest&) const = default;
};

// Carries the choices a caller makes for a run; the id, status, error and timestamps appear only
// in EvaluationRunDTO.
struct CreateEvaluationRunRequest {
    std::string datasetId;
    std::optional<std::string> promptId;
    std::vector<std::string> modelIds;
    std::optional<std::string> judgeModelId;
    std::optional<std::string> judgeProviderId;
    std::string scoringMode;
    bool operator==(const CreateEvaluationRunRequest&) const = default;
};

// Has no isActive field, so a caller cannot ask for an inactive schedule through this body.
struct CreateScheduledEvalRequest {
    std::string datasetId;
    std::optional<std::string> promptId;
    std::vector<std::string> modelIds;
    std::optional<std::string> judgeModelId;
    std::optional<std::string> judgeProviderId;
    std::string scoringMode;
    std::optional<std::string> cronExpression;
    std::optional<std::int64_t> intervalMinutes;
    bool operator==(const CreateScheduledEvalRequest&) const = default;
};

struct ImportTestCasesRequest {
    std::string format; // "json" or "csv"
    // The whole import as one string: even with format "json" the cases travel as text inside a
    // string, not as nested JSON.
    std::string data;
    bool operator==(const ImportTestCasesRequest&) const = default;
};

struct UpdateManualScoreRequest {
    // Starts at 0, which is also a real score, so a forgotten assignment cannot be told from a
    // deliberate zero.
    double scoreManual = 0;
    bool operator==(const UpdateManualScoreRequest&) const = default;
};

// Equal items hash alike: a zero score hashes the same whatever its sign.
template <> struct std::hash<LeaderboardItemDTO> {
    // Must use only fields that operator== compares, or equal items could land in different
    // buckets. The specialisation also has to be visible before anything instantiates std::hash
    // for the type.
    std::size_t operator()(const LeaderboardItemDTO& item) const noexcept;
};
template <> struct std::hash<ScoreTrendItemDTO> {
    std::size_t operator()(const ScoreTrendItemDTO& item) const noexcept;
};
template <> struct std::hash<FailedTestCaseDTO> {
    std::size_t operator()(const FailedTestCaseDTO& item) const noexcept;
};

// Writing any of these fails with JsonEncodeError on a score or figure that
// JSON cannot carry (NaN, infinity), before anything is sent.
WIRE_DECLARE_CODEC(EvaluationDatasetDTO);
WIRE_DECLARE_CODEC(EvaluationTestCaseDTO);
WIRE_DECLARE_CODEC(EvaluationRunDTO);
WIRE_DECLARE_CODEC(EvaluationResultDTO);
WIRE_DECLARE_CODEC(ScheduledEvalDTO);
WIRE_DECLARE_CODEC(LatestEvalDTO);
WIRE_DECLARE_CODEC(LeaderboardItemDTO);
WIRE_DECLARE_CODEC(ScoreTrendItemDTO);
WIRE_DECLARE_CODEC(FailedTestCaseDTO);
WIRE_DECLARE_CODEC(AnalyticsSummaryDTO);
WIRE_DECLARE_CODEC(CreateDatasetRequest);
WIRE_DECLARE_CODEC(CreateTestCaseRequest);
WIRE_DECLARE_CODEC(UpdateTestCaseRequest);
WIRE_DECLARE_CODEC(CreateEvaluationRunRequest);
WIRE_DECLARE_CODEC(CreateScheduledEvalRequest);
WIRE_DECLARE_CODEC(ImportTestCasesRequest);
// A body passed to GatewayClient as Json is checked again for non-finite numbers in encodeBody,
// before the request takes a place in its lane.
WIRE_DECLARE_CODEC(UpdateManualScoreRequest);
