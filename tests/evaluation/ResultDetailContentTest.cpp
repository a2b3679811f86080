// The result detail's texts, headless: the details box and the performance
// strip with each optional field present and absent (under a comma-decimal
// locale), the output and judge sections, the status badge, the slider's
// halves, the promotion's question and the prompt record it writes back.

#include "evaluation/EvaluationResultDetailContent.h"
#include "evaluation/EvaluationStatusColor.h"
#include "gateway/PromptDocuments.h"

#include <QLocale>
#include <gtest/gtest.h>

#include "ResultDetailTestData.h"

#include <clocale>
#include <cmath>
#include <limits>

using namespace resultdata;
using ResultDetailContent::Row;

namespace {
// Formats under a locale whose decimal separator is a comma, then restores.
class CommaLocale {
public:
    CommaLocale() : m_saved(std::setlocale(LC_ALL, nullptr) ? std::setlocale(LC_ALL, nullptr) : "C") {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name)) {
                break;
            }
        }
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, m_saved.c_str());
        QLocale::setDefault(m_qt);
    }

private:
    std::string m_saved;
    QLocale m_qt;
};

QString valueOf(const std::vector<Row>& rows, const QString& label) {
    for (const auto& row : rows) {
        if (row.label == label) {
            return row.value;
        }
    }
    return QStringLiteral("<left out>");
}
} // namespace

TEST(ResultDetailContent, DetailRowsOfAFullRecordInOrder) {
    const CommaLocale comma;
    const auto rows = ResultDetailContent::detailRows(record(with(fullResultJson(), "error", "HTTP 500")));
    const std::vector<Row> expected{
        {"Model ID", "llama3.1:8b"},      {"Provider ID", "ollama-local"},
        {"Prompt Version", "3"},          {"Score (AI)", "4.5"},
        {"Score (Manual)", "3.5"},        {"Score (Normalized)", "0.8"},
        {"Error / Trace ID", "HTTP 500"},
    };
    EXPECT_EQ(rows, expected);
}

TEST(ResultDetailContent, EachAbsentDetailFieldHasItsOwnText) {
    struct Case {
        const char* key;
        const char* label;
        const char* absent;
    };
    const Case cases[] = {
        {"provider_id", "Provider ID", "Unknown"},
        {"prompt_version_id", "Prompt Version", "None"},
        {"score_ai", "Score (AI)", "None"},
        {"score_manual", "Score (Manual)", "None"},
        {"score_normalized", "Score (Normalized)", "None"},
        {"error", "Error / Trace ID", "<left out>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto rows = ResultDetailContent::detailRows(record(without(fullResultJson(), {c.key})));
        EXPECT_EQ(valueOf(rows, QString::fromLatin1(c.label)), QString::fromLatin1(c.absent));
        // A null reads as absent too.
        const auto nulled = ResultDetailContent::detailRows(record(with(fullResultJson(), c.key, nullptr)));
        EXPECT_EQ(valueOf(nulled, QString::fromLatin1(c.label)), QString::fromLatin1(c.absent));
    }
}

TEST(ResultDetailContent, ScoresAreRoundedToOneDecimalAsSent) {
    const CommaLocale comma;
    Json json = fullResultJson();
    json["score_ai"] = 4.25; // binary 4.25 rounds to even, as "%.1f" does
    json["score_manual"] = 3.7;
    json["score_normalized"] = 0;
    const auto rows = ResultDetailContent::detailRows(record(json));
    EXPECT_EQ(valueOf(rows, "Score (AI)"), "4.2");
    EXPECT_EQ(valueOf(rows, "Score (Manual)"), "3.7");
    EXPECT_EQ(valueOf(rows, "Score (Normalized)"), "0.0");
}

TEST(ResultDetailContent, PerformanceStripUnderACommaDecimalLocale) {
    const CommaLocale comma;
    const std::vector<Row> expected{
        {"Tokens/sec", "42.0"},  {"TTFT", "153ms"},    {"Latency", "1200ms"},
        {"Total Tokens", "512"}, {"Cost", "$0.00012"},
    };
    EXPECT_EQ(ResultDetailContent::performanceCards(record(fullResultJson())), expected);
}

TEST(ResultDetailContent, EachAbsentFigureShowsADash) {
    for (const char* key : {"tokens_per_second", "ttft_ms", "latency_ms", "total_tokens", "cost"}) {
        SCOPED_TRACE(key);
        const auto cards = ResultDetailContent::performanceCards(record(without(fullResultJson(), {key})));
        int dashes = 0;
        for (const auto& card : cards) {
            dashes += card.value == "-" ? 1 : 0;
        }
        EXPECT_EQ(dashes, 1);
    }
    const auto none = ResultDetailContent::performanceCards(record(
        without(fullResultJson(), {"tokens_per_second", "ttft_ms", "latency_ms", "total_tokens", "cost"})));
    ASSERT_EQ(none.size(), 5u);
    for (const auto& card : none) {
        EXPECT_EQ(card.value, "-") << card.label.toStdString();
    }
}

TEST(ResultDetailContent, TtftIsCutTowardZeroAndDashedOutsideInt64) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> ms;
        const char* text;
    };
    const Case cases[] = {
        {153.9, "153ms"},
        {0.99, "0ms"},
        {-0.5, "0ms"},
        {-2.7, "-2ms"},
        {1e12, "1000000000000ms"},
        {-0x1p63, "-9223372036854775808ms"},
        {0x1p63, "-"},
        {1e300, "-"},
        {-1e19, "-"},
        {inf, "-"},
        {-inf, "-"},
        {std::nan(""), "-"},
        {std::nullopt, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ResultDetailContent::ttftText(c.ms), QString::fromLatin1(c.text));
    }
}

TEST(ResultDetailContent, OutputShowsTheTextElseTheErrorElseNoOutput) {
    using Kind = ResultDetailContent::Output::Kind;
    using Output = ResultDetailContent::Output;
    const Json both = with(fullResultJson(), "error", "rate limited");
    struct Case {
        Json json;
        Output output;
        bool errorRow;
    };
    const Case cases[] = {
        {both, {Kind::text, "def reverse(head):\n    ..."}, true},
        {without(both, {"output_text"}), {Kind::error, "rate limited"}, true},
        {without(both, {"output_text", "error"}), {Kind::none, "No output"}, false},
        // An empty output is still an output.
        {with(both, "output_text", ""), {Kind::text, ""}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.dump());
        const auto result = record(c.json);
        EXPECT_EQ(ResultDetailContent::output(result), c.output);
        EXPECT_EQ(valueOf(ResultDetailContent::detailRows(result), "Error / Trace ID") != "<left out>",
                  c.errorRow);
    }
}

TEST(ResultDetailContent, JudgeSectionOnlyWithFeedbackAndItsScoreOnlyWhenScored) {
    const CommaLocale comma;
    using Judge = ResultDetailContent::Judge;
    const QString feedback = "Correct and idiomatic; misses the empty-list case.";
    EXPECT_EQ(ResultDetailContent::judge(record(fullResultJson())), (Judge{feedback, QString("4.5 / 5.0")}));
    EXPECT_EQ(ResultDetailContent::judge(record(without(fullResultJson(), {"score_ai"}))),
              (Judge{feedback, std::nullopt}));
    EXPECT_EQ(ResultDetailContent::judge(record(without(fullResultJson(), {"feedback_ai"}))), std::nullopt);
}

TEST(ResultDetailContent, StatusBadgeCapitalisesAndColoursTheRawStatus) {
    struct Case {
        const char* status;
        const char* text;
        AdaptiveColor color;
    };
    const Case cases[] = {
        {"scored", "Scored", ThemeColors::success},
        {"completed", "Completed", ThemeColors::success},
        {"running", "Running", ThemeColors::accent},
        {"failed", "Failed", ThemeColors::error},
        // The colour compares the raw text exactly.
        {"Completed", "Completed", ThemeColors::textTertiary},
        {"needs review", "Needs Review", ThemeColors::textTertiary},
        {"", "", ThemeColors::textTertiary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const auto badge = ResultDetailContent::statusBadge(c.status);
        EXPECT_EQ(badge.text, QString::fromLatin1(c.text));
        EXPECT_EQ(badge.color.light(), c.color.light());
        EXPECT_EQ(badge.color.dark(), c.color.dark());
    }
    // "scored" in the success green of both appearances.
    EXPECT_EQ(evaluationStatusColor("scored").light(), QColor(0x34, 0xC7, 0x59));
    EXPECT_EQ(evaluationStatusColor("scored").dark(), QColor(0x10, 0xB9, 0x81));
}

TEST(ResultDetailContent, SliderShowsTheNearestHalf) {
    struct Case {
        double score;
        int position;
    };
    const Case cases[] = {{0, 0},    {0.5, 1}, {3.5, 7},  {3.7, 7}, {3.8, 8},
                          {4.74, 9}, {5, 10},  {7.3, 10}, {-1, 0},  {std::nan(""), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        EXPECT_EQ(ResultDetailContent::sliderPosition(c.score), c.position);
    }
    EXPECT_EQ(ResultDetailContent::scoreAtSliderPosition(7), 3.5);
    EXPECT_EQ(ResultDetailContent::scoreAtSliderPosition(0), 0.0);
}

TEST(ResultDetailContent, PromoteMessageNamesVersionZeroWithoutAVersion) {
    EXPECT_EQ(ResultDetailContent::promoteMessage(record(fullResultJson())),
              "This will mark Prompt v3 + llama3.1:8b as the recommended configuration. Continue?");
    EXPECT_EQ(ResultDetailContent::promoteMessage(record(without(fullResultJson(), {"prompt_version_id"}))),
              "This will mark Prompt v0 + llama3.1:8b as the recommended configuration. Continue?");
}

TEST(ResultDetailContent, PromotedPromptReplacesExactlyTheFourFields) {
    PromptDTO fetched;
    fetched.id = "prompt-1";
    fetched.name = "Reverse";
    fetched.description = "Linked lists";
    fetched.tags = {"code", "py"};
    fetched.isFavorite = true;
    fetched.defaultModelId = "gpt-4o";
    fetched.recommendedModelId = "old-model";
    fetched.recommendedProviderId = "old-provider";
    fetched.recommendedPromptVersionId = 1;
    fetched.lastEvaluationWinnerId = "old-result";
    fetched.createdAt = "2026-11-01T00:00:00Z";
    fetched.updatedAt = "2026-11-02T00:00:00Z";
    fetched.versionCount = 4;
    fetched.latestVersion = 4;

    PromptDTO expected = fetched;
    expected.recommendedModelId = "llama3.1:8b";
    expected.recommendedProviderId = "ollama-local";
    expected.recommendedPromptVersionId = 3;
    expected.lastEvaluationWinnerId = "res-1";
    EXPECT_EQ(ResultDetailContent::promotedPrompt(fetched, record(fullResultJson())), expected);

    // A value the result lacks is left out, never kept from the fetched record.
    expected.recommendedProviderId.reset();
    expected.recommendedPromptVersionId.reset();
    EXPECT_EQ(ResultDetailContent::promotedPrompt(
                  fetched, record(without(fullResultJson(), {"provider_id", "prompt_version_id"}))),
              expected);
}
