/*
 * Checks how gateway events become inspector timeline rows and how token counts are printed. The
 * first test runs a table of events through timelineRowText and compares the first line, tint,
 * risk badge and command box of each result. The second passes a mixed event list to
 * timelineEvents, reads back the sequence numbers to see which events remain and in what order,
 * and then checks tokenCountText.
 */
#include "console/InspectorTimeline.h"
#include "ConsoleTestSupport.h"

#include <gtest/gtest.h>

using namespace consoletest;
using T = GatewayEventType;

TEST(InspectorTimeline, RowTextPerEventType) {
    // Arguments go by position: tool, status, risk, command. An empty {} leaves that field unset,
    // which is how the fallback texts are reached.
    auto payload = [](std::optional<std::string> tool, std::optional<std::string> status,
                      std::optional<std::string> risk, std::optional<std::string> command) {
        GatewayEventPayload p;
        p.toolName = std::move(tool);
        p.status = std::move(status);
        p.risk = std::move(risk);
        p.originalCommand = std::move(command);
        return p;
    };
    // The defaults describe a plain row: primary tint, no badge and no command box, so a case
    // spells out just what differs from that.
    auto row = [](const char* first, TimelineTint tint = TimelineTint::textPrimary,
                  std::optional<QString> badge = {}, std::optional<QString> command = {}) {
        TimelineRowText r;
        r.firstLine = QString::fromUtf8(first);
        r.tint = tint;
        r.riskBadge = std::move(badge);
        r.commandBox = std::move(command);
        return r;
    };
    struct Case {
        const char* name;
        GatewayEvent event;
        TimelineRowText expected;
    };
    // Status matching is case-sensitive: "error" gives a failed row, while "Error" counts as
    // success. Risk "none" yields no badge, and other risk text keeps its case, so "hIGh" shows as
    // "Risk: hIGh". A command event without text still expects a box holding an empty string,
    // which is not equal to an absent box.
    const Case cases[] = {
        {"call without risk", event(T::toolCall, 1, payload("bash", {}, {}, {})), row("Tool Call: bash")},
        {"call with risk none", event(T::toolCall, 1, payload("bash", {}, "none", {})),
         row("Tool Call: bash")},
        {"call with risk as received", event(T::toolCall, 1, payload({}, {}, "hIGh", {})),
         row("Tool Call: Unknown", TimelineTint::textPrimary, QStringLiteral("Risk: hIGh"))},
        {"failed result", event(T::toolResult, 1, payload("rm", "error", {}, {})),
         row("Tool Failed: rm", TimelineTint::error)},
        {"other status", event(T::toolResult, 1, payload("rm", "Error", {}, {})),
         row("Result: rm", TimelineTint::success)},
        {"no status", event(T::toolResult, 1, payload({}, {}, {}, {})),
         row("Result: Unknown", TimelineTint::success)},
        {"command", event(T::commandUsage, 1, payload({}, {}, {}, "ls -la")),
         row("Command Executed", TimelineTint::textPrimary, {}, QStringLiteral("ls -la"))},
        {"command without text", event(T::commandUsage, 1, payload({}, {}, {}, {})),
         row("Command Executed", TimelineTint::textPrimary, {}, QString())},
        {"approval outcome", event(T::approvalResolved, 1, payload({}, "approved once", {}, {})),
         row("Approval: Approved Once", TimelineTint::warning)},
        {"approval without status", event(T::approvalResolved, 1, payload({}, {}, {}, {})),
         row("Approval: Resolved", TimelineTint::warning)},
        {"other type", event(T::userMessage, 1, payload("x", {}, {}, {})), row("")},
    };
    for (const Case& c : cases) {
        const TimelineRowText got = timelineRowText(c.event);
        EXPECT_EQ(got.firstLine, c.expected.firstLine) << c.name;
        EXPECT_EQ(got.tint, c.expected.tint) << c.name;
        EXPECT_EQ(got.riskBadge, c.expected.riskBadge) << c.name;
        EXPECT_EQ(got.commandBox, c.expected.commandBox) << c.name;
    }
}

TEST(InspectorTimeline, ListsToolActivityInOrderAndCountsAsPlainDigits) {
    const std::vector<GatewayEvent> events = {event(T::userMessage, 1),      event(T::toolCall, 2),
                                              event(T::approvalResolved, 3), event(T::commandUsage, 4),
                                              event(T::toolResult, 5),       event(T::assistantMessage, 6)};
    std::vector<std::int64_t> listed;
    for (const GatewayEvent* e : timelineEvents(events)) {
        listed.push_back(e->sequence);
    }
    // Sequence 3 is left out although timelineRowText has wording for approvalResolved, so having
    // row text does not put an event in the list.
    EXPECT_EQ(listed, (std::vector<std::int64_t>{2, 4, 5}));
    EXPECT_EQ(tokenCountText(std::nullopt), QStringLiteral("0"));
    // The value exceeds the 32-bit range and must print without grouping separators.
    EXPECT_EQ(tokenCountText(12345678901LL), QStringLiteral("12345678901"));
}
