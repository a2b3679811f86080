// How tool results, risk classes and tool arguments read, in the bubble and
// in the inspector's trace alike.

#include "console/ConsoleTimeline.h"
#include "ConsoleTestSupport.h"
#include "console/ChatBubbleContent.h"
#include "console/InspectorTimeline.h"

#include <gtest/gtest.h>

using namespace consoletest;
using T = GatewayEventType;

namespace {

// Both optionals go through untouched, so a case can tell an absent flag from a false one. The
// tool name is fixed because the trace row spells it out.
GatewayEventPayload resultPayload(std::optional<std::string> status, std::optional<bool> isError) {
    GatewayEventPayload p;
    p.toolName = "bash";
    p.status = std::move(status);
    p.isError = isError;
    return p;
}

} // namespace

TEST(ToolResultFailure, StatusDecidesAndTheErrorFlagStandsInWhenThereIsNone) {
    struct Case {
        const char* name;
        std::optional<std::string> status;
        std::optional<bool> isError;
        bool failed;
    };
    // A status that is present settles the outcome: "error" fails with the flag false, "success"
    // passes with it true. The match is case-sensitive, so "Error" without a flag counts as a
    // success.
    const Case cases[] = {
        {"status error", "error", std::nullopt, true},  {"status error, flag false", "error", false, true},
        {"flag only", std::nullopt, true, true},        {"flag false only", std::nullopt, false, false},
        {"neither", std::nullopt, std::nullopt, false}, {"status success, flag set", "success", true, false},
        {"status Error", "Error", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const GatewayEvent e = event(T::toolResult, 1, resultPayload(c.status, c.isError));
        EXPECT_EQ(toolResultFailed(e.payload), c.failed) << c.name;
        EXPECT_EQ(bubbleContent(e, false).style,
                  c.failed ? BubbleStyle::toolResultFailed : BubbleStyle::toolResultOk)
            << c.name;
        const TimelineRowText row = timelineRowText(e);
        EXPECT_EQ(row.firstLine,
                  c.failed ? QStringLiteral("Tool Failed: bash") : QStringLiteral("Result: bash"))
            << c.name;
        EXPECT_EQ(row.tint, c.failed ? TimelineTint::error : TimelineTint::success) << c.name;
    }
}

TEST(RiskBadge, ReadsAsWordsAndOnlyNonReadingClassesWarn) {
    struct Case {
        std::optional<std::string> risk;
        std::optional<std::string> badge;
        // Read for rows that have a badge; in the last two rows, where none is expected, its value
        // has no effect.
        bool safe;
    };
    // Underscores become spaces and each word gets one capital: "safe_read" gives "Safe Read" and
    // "hIGh" gives "High". The word "none" is treated like an absent risk.
    const Case cases[] = {
        {"safe_read", "Safe Read", true},
        {"write", "Write", false},
        {"shell", "Shell", false},
        {"network", "Network", false},
        {"secret", "Secret", false},
        {"destructive", "Destructive", false},
        {"hIGh", "High", false},
        {"none", std::nullopt, false},
        {std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.risk.value_or("(absent)");
        EXPECT_EQ(riskBadgeText(c.risk), c.badge) << name;
        GatewayEventPayload p;
        p.toolName = "read_file";
        p.risk = c.risk;
        const QString html = bubbleContent(event(T::toolCall, 1, p), false).html;
        if (c.badge) {
            // Searching with the angle brackets makes the badge the whole text of an element, so
            // the word turning up inside other text does not pass.
            EXPECT_TRUE(
                html.contains(QStringLiteral(">") + QString::fromStdString(*c.badge) + QStringLiteral("<")))
                << name << ": " << html.toStdString();
            // The warning colour marks the classes that change something; a
            // reading one keeps the header's colour.
            EXPECT_EQ(html.contains(QStringLiteral("color:")), !c.safe) << name;
            const TimelineRowText row = timelineRowText(event(T::toolCall, 1, p));
            ASSERT_TRUE(row.riskBadge) << name;
            // The trace keeps the raw spelling, so "hIGh" reads "Risk: hIGh" here while the bubble
            // says "High".
            EXPECT_EQ(*row.riskBadge, QStringLiteral("Risk: ") + QString::fromStdString(*c.risk)) << name;
            EXPECT_EQ(row.riskIsSafe, c.safe) << name;
        } else {
            // The check covers the whole bubble: adding a span to a plain tool call for another
            // purpose would break it.
            EXPECT_FALSE(html.contains(QStringLiteral("<span"))) << name;
        }
    }
}

TEST(ToolArguments, OneLinePerArgumentInCodePointOrder) {
    GatewayEventPayload p;
    EXPECT_EQ(toolArgumentsText(p), "");
    p.arguments = TextMap{};
    EXPECT_EQ(toolArgumentsText(p), "");
    // Code point order puts capitals first: 'M' is 77, 'c' is 99 and 'p' is 112. A line break
    // inside a value is kept, so one argument may cover several lines.
    p.arguments = TextMap{{"path", "/tmp/x"}, {"Mode", "w"}, {"content", "line 1\nline 2"}};
    EXPECT_EQ(toolArgumentsText(p), "Mode: w\ncontent: line 1\nline 2\npath: /tmp/x");
}
