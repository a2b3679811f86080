/*
 * Pins down how message text is cut into prose and fenced code, turned into HTML and shown in chat
 * bubbles. Table-driven tests cover parseSegments, link handling and lastFenceEnd, while direct
 * checks cover escaping, labels and the completion line. The bubble tests build a GatewayEvent,
 * pass it to bubbleContent and inspect the resulting HTML, accessible text, style or placement.
 */
#include "console/MarkdownContent.h"
#include "console/ChatBubbleContent.h"

#include <gtest/gtest.h>

namespace {

MarkdownSegment prose(const char* s) {
    return {MarkdownSegment::Kind::text, QString::fromUtf8(s), std::nullopt};
}
// Leaving out lang expects no language at all, which differs from an empty language string when
// segments are compared.
MarkdownSegment code(const char* s, std::optional<const char*> lang = std::nullopt) {
    return {MarkdownSegment::Kind::code, QString::fromUtf8(s),
            lang ? std::optional<QString>(QString::fromUtf8(*lang)) : std::nullopt};
}

struct SegmentCase {
    const char* name;
    const char* text;
    std::vector<MarkdownSegment> expected;
};

// A fence's language ends at the first character it cannot contain: "x#y" gives language "x" and
// code "#y", while plus, minus and digits are accepted. Code loses its outer line breaks but keeps
// spaces and tabs, whereas prose keeps its line breaks, as in "\nDone". Whitespace alone between
// two blocks produces no segment, yet an empty fence still produces an empty code segment. Without
// a closing fence the whole text stays prose.
const SegmentCase kSegmentCases[] = {
    {"NoFence", "a `b` c", {prose("a `b` c")}},
    {"ProseCodeProse",
     "Intro\n```py\nx = 1\n```\nDone",
     {prose("Intro\n"), code("x = 1", "py"), prose("\nDone")}},
    {"CodeOnTheFenceLine", "```python print(1)```", {code(" print(1)", "python")}},
    {"LanguageWithSigns", "```foo+bar-2\nx```", {code("x", "foo+bar-2")}},
    {"LanguageStopsAtOtherSigns", "```x#y\n```", {code("#y", "x")}},
    {"EmptyFence", "``````", {code("")}},
    {"BlankBetweenBlocksIsDropped", "```a\n1```  \n\n```b\n2```", {code("1", "a"), code("2", "b")}},
    {"UnclosedFenceStaysProse", "see ```py\nx = 1", {prose("see ```py\nx = 1")}},
    {"OnlyLineBreaksTrimmedFromCode", "```\n\n  x\t\n\n```", {code("  x\t")}},
};

} // namespace

TEST(MarkdownContent, SplitsProseAndFencedCode) {
    for (const auto& c : kSegmentCases) {
        EXPECT_EQ(markdown::parseSegments(QString::fromUtf8(c.text)), c.expected) << c.name;
    }
}

TEST(MarkdownContent, EscapesAgentTextBeforeAnyMarkup) {
    // Escaping has to come before the markup is added, otherwise the generated b and code tags
    // would be escaped as well. The backticked tag must also be escaped just once, giving
    // &lt;b&gt; inside the code element.
    const QString html = markdown::inlineHtml(QStringLiteral("<img src=x onerror=alert(1)> **bold** `<b>`"));
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;img")));
    EXPECT_TRUE(html.contains(QStringLiteral("<b>bold</b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<code>&lt;b&gt;</code>")));
    // Code blocks and user text are escaped too.
    GatewayEvent e;
    e.eventType = GatewayEventType::assistantMessage;
    e.payload.text = "```html\n<script>x</script>\n```";
    EXPECT_FALSE(bubbleContent(e, false).html.contains(QStringLiteral("<script>")));
    e.eventType = GatewayEventType::userMessage;
    e.payload.text = "<a href='javascript:x'>y</a>";
    EXPECT_FALSE(bubbleContent(e, false).html.contains(QStringLiteral("<a ")));
}

TEST(MarkdownContent, LinksBecomeAnchorsOnlyForWebAndMail) {
    struct Case {
        const char* markdown;
        bool anchor;
    } cases[] = {
        {"[site](https://example.org/a?b=1&c=2)", true},
        {"[site](http://example.org)", true},
        {"[mail](mailto:me@example.org)", true},
        {"[x](javascript:alert(1))", false},
        {"[x](file:///etc/passwd)", false},
        {"[x](data:text/html,hi)", false},
    };
    for (const auto& c : cases) {
        const QString html = markdown::inlineHtml(QString::fromUtf8(c.markdown));
        // Comparing with the flag tests both directions: http, https and mailto targets must
        // produce an anchor, and the other schemes must not.
        EXPECT_EQ(html.contains(QStringLiteral("<a href=")), c.anchor) << c.markdown;
    }
    // The ampersand between query parameters has to appear as an entity in the generated HTML.
    EXPECT_TRUE(markdown::inlineHtml(QStringLiteral("[a](https://e.org/?q=1&r=2)"))
                    .contains(QStringLiteral("&amp;r=2")));
    // A quote in the target cannot close the attribute.
    EXPECT_FALSE(markdown::inlineHtml(QStringLiteral("[a](https://e.org/\"onmouseover=x)"))
                     .contains(QStringLiteral("\"onmouseover")));
}

TEST(MarkdownContent, CodeLabelAndCompletionLine) {
    EXPECT_EQ(markdown::codeLanguageLabel(QStringLiteral("foo+bar-2")), QStringLiteral("FOO+BAR-2"));
    // A block without a language falls back to a fixed label; a named one is upper-cased with its
    // signs kept.
    EXPECT_EQ(markdown::codeLanguageLabel(std::nullopt), QStringLiteral("CODE"));
    GatewayEventPayload p;
    EXPECT_EQ(completionLine(p), QStringLiteral("Response complete"));
    p.isError = true;
    p.totalCostUsd = 0.5;
    // The cost is printed with four decimals, so 0.5 becomes $0.5000. With no cost set, as in the
    // check above, the parentheses are left out too.
    EXPECT_EQ(completionLine(p), QStringLiteral("Session ended with errors ($0.5000)"));
}

TEST(ChatBubbleContent, StatusLinesAndToolBubblesFollowTheirFields) {
    // The payload is taken by value, so moving it into the event leaves the caller's object
    // intact, and call and result can be changed and passed again.
    auto make = [](GatewayEventType t, GatewayEventPayload p) {
        GatewayEvent e;
        e.eventType = t;
        e.payload = std::move(p);
        return bubbleContent(e, true);
    };
    GatewayEventPayload textOnly;
    textOnly.text = "boom";
    // Text alone does not supply the error message: "boom" is ignored and the fallback wording
    // appears.
    EXPECT_EQ(make(GatewayEventType::error, textOnly).accessibleText, QStringLiteral("Error: Unknown error"));
    GatewayEventPayload approve;
    // The decision wording here comes from action, with "Resolved" as the fallback when it is
    // unset.
    approve.action = "approve";
    EXPECT_EQ(make(GatewayEventType::approvalResolved, approve).accessibleText,
              QStringLiteral("Decision: Approve"));
    EXPECT_EQ(make(GatewayEventType::approvalResolved, {}).accessibleText,
              QStringLiteral("Decision: Resolved"));

    GatewayEventPayload call;
    call.risk = "shell";
    // Keys are given as b, A, a and must be rendered as A, a, b. The two that differ only in case
    // remain separate entries.
    call.arguments = TextMap{{"b", "1"}, {"A", "2"}, {"a", "3"}};
    const QString html = make(GatewayEventType::toolCall, call).html;
    EXPECT_TRUE(html.contains(QStringLiteral("Tool: Unknown")));
    EXPECT_TRUE(html.contains(QStringLiteral(">Shell<")));
    EXPECT_LT(html.indexOf(QStringLiteral("<b>A:</b>")), html.indexOf(QStringLiteral("<b>a:</b>")));
    EXPECT_LT(html.indexOf(QStringLiteral("<b>a:</b>")), html.indexOf(QStringLiteral("<b>b:</b>")));
    call.risk = "none";
    EXPECT_FALSE(make(GatewayEventType::toolCall, call).html.contains(QStringLiteral("None")));

    GatewayEventPayload result;
    // Only the exact lower-case "error" marks a failure. It does so even when isError is
    // explicitly false, so status outranks that flag.
    result.status = "Error";
    EXPECT_EQ(make(GatewayEventType::toolResult, result).style, BubbleStyle::toolResultOk);
    result.status = "error";
    result.isError = false;
    EXPECT_EQ(make(GatewayEventType::toolResult, result).style, BubbleStyle::toolResultFailed);
    // Heartbeats get no place in the chat.
    EXPECT_EQ(make(GatewayEventType::heartbeat, {}).placement, BubblePlacement::none);
}

TEST(MarkdownContent, LastFenceEndIsWhereTheTextAfterTheLastClosedBlockBegins) {
    // The end is an offset just past the closing fence, or 0 when no block is closed. In "a
    // ```x``` b" the block starts at 2 and takes seven characters, giving 9. A later unclosed
    // fence does not move the result, so "```a``` ```unclosed" stays at 7. Four backticks are one
    // opening fence plus a spare character, hence 0, while six form a closed empty block.
    const struct {
        const char* text;
        qsizetype end;
    } cases[] = {
        {"no code at all", 0},   {"open ```py\nx = 1", 0},        {"````", 0},
        {"a ```x``` b", 9},      {"```a``` then ```b``` c", 20}, {"```a``` ```unclosed", 7},
        {"``````", 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(markdown::lastFenceEnd(QString::fromUtf8(c.text)), c.end) << c.text;
    }
}
