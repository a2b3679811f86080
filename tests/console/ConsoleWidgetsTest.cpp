/*
 * Drives the console's widgets as a user and a gateway would: clicks and key presses go in through
 * QTest, events go in through a filled cache or applyLiveEvent, and the checks read widget
 * accessors, recorded requests or rendered pixels. Tests that need HTTP or a live stream run
 * against a LoopbackGateway, the others against a RecordingApi. Replies, downloads and reconnects
 * arrive through the event loop, so the tests wait for them with waitUntil before they look at the
 * result. The link, artifact and folder hooks are replaced with lambdas or a catcher object, and
 * those that are process-wide are put back before the test ends. The moc file is included last
 * because a QObject class is declared in this source file.
 */
#include "ConsoleTestSupport.h"
#include "console/ApprovalCardView.h"
#include "console/ChatBubbleDelegate.h"
#include "console/ConsoleColors.h"
#include "console/ConsoleComposer.h"
#include "console/ConsoleComposerLogic.h"
#include "console/ConsoleMessageListModel.h"
#include "console/ConsoleMessageListView.h"
#include "console/GatewayConsoleView.h"
#include "console/GatewayConsoleViewModel.h"
#include "console/InspectorPanelView.h"
#include "console/InspectorWidgets.h"
#include "console/InteractivePromptCardView.h"
#include "support/ScreenshotSupport.h"
#include "support/TestSupport.h"
#include "widgets/FolderReveal.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace consoletest;
using namespace std::chrono_literals;
using testsupport::FakeReply;
using T = GatewayEventType;

namespace {

// The values that come back in the checks: the id must return as tool_call_id in the posted body,
// the name ends up in the card's accessible name, and the risk is set in bold in the explanation.
GatewayEventPayload approvalPayload() {
    GatewayEventPayload p;
    p.toolCallId = "call-1";
    p.toolName = "rm";
    p.risk = "destructive";
    return p;
}

// Parses the body of each request whose path equals the given one, in the order the gateway lists
// them. The HTTP method is not compared, so a GET on the same path would count too.
std::vector<Json> bodiesTo(const testsupport::FakeGateway& gateway, const QString& path) {
    std::vector<Json> out;
    for (const auto& r : gateway.requests()) {
        if (r.path() == path) {
            out.push_back(r.json());
        }
    }
    return out;
}

// The id doubles as the name, so names here are "1", "2" and "3". A filter that looked at names
// instead of the slash text would find nothing for "/r".
SlashCommand command(const char* id, const char* text, bool generated = false) {
    SlashCommand c;
    c.id = id;
    c.name = id;
    c.slashCommand = text;
    c.generated = generated;
    return c;
}

} // namespace

TEST(ApprovalCard, ApproveAndRejectPostTheirBodiesThroughTheConsole) {
    LoopbackGateway loop;
    // The authorize route needs an answer, because the test relies on the first request finishing
    // before it presses the second button.
    loop.gateway.on("POST", "/api/v2/sessions/s-1/authorize", FakeReply::json({{"ok", "1"}}));
    InMemoryConsoleEventCache cache;
    GatewayConsoleView view("s-1", cache, *loop.api);
    // The card is made from the event alone; the view is not shown and no stream is connected.
    view.viewModel().applyLiveEvent(event(T::approvalRequired, 1, approvalPayload()));
    ASSERT_NE(view.approvalCard(), nullptr);
    EXPECT_EQ(view.approvalCard()->accessibleName(), QStringLiteral("Approval Required: rm"));
    EXPECT_TRUE(
        view.approvalCard()->explanationLabel()->text().contains(QStringLiteral("<b>destructive</b>")));

    QTest::mouseClick(view.approvalCard()->approveButton(), Qt::LeftButton);
    // These checks run before any reply can be handled, so they see the state set by the click
    // itself: the pressed button changes its text and the other one keeps its own.
    EXPECT_FALSE(view.approvalCard()->approveButton()->isEnabled());
    EXPECT_EQ(view.approvalCard()->approveButton()->text(), QStringLiteral("Submitting..."));
    EXPECT_EQ(view.approvalCard()->rejectButton()->text(), QStringLiteral("\u2715 Reject"));
    // The reply unlocks the buttons but leaves the card in place, since only the approvalResolved
    // event further down takes it away. That is what lets one card post both answers here.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.approvalCard()->rejectButton()->isEnabled(); }));
    QTest::mouseClick(view.approvalCard()->rejectButton(), Qt::LeftButton);
    ASSERT_TRUE(loop.gateway.waitForRequests(2));
    const auto bodies = bodiesTo(loop.gateway, QStringLiteral("/api/v2/sessions/s-1/authorize"));
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], Json({{"tool_call_id", "call-1"}, {"action", "approve"}, {"feedback", ""}}));
    // Approving sends empty feedback, while rejecting sends a fixed sentence.
    EXPECT_EQ(bodies[1],
              Json({{"tool_call_id", "call-1"}, {"action", "reject"}, {"feedback", "Denied by user"}}));

    // The resolving event carries no payload, so no call id is needed to clear the pending card.
    view.viewModel().applyLiveEvent(event(T::approvalResolved, 2));
    EXPECT_EQ(view.approvalCard(), nullptr);
}

TEST(ApprovalCard, MissingFieldsAndUnconfirmedRequestsDisableNothingButTheButtons) {
    // With no tool name and no risk the card falls back to "Unknown tool" and "unknown", while the
    // tool label stays empty.
    GatewayEventPayload bare;
    QString last;
    ApprovalCardView card(bare, [&](const QString& a) { last = a; });
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Approval Required: Unknown tool"));
    EXPECT_TRUE(card.explanationLabel()->text().contains(QStringLiteral("<b>unknown</b>")));
    EXPECT_TRUE(card.toolLabel()->text().isEmpty());
    // The explanation is rich text, so the risk has to be escaped before it is put between the
    // bold tags. Without that, "<img src=x>" would be taken as an element instead of being shown
    // as typed.
    GatewayEventPayload hostile;
    hostile.risk = "<img src=x>";
    ApprovalCardView escaped(hostile, [](const QString&) {});
    EXPECT_TRUE(escaped.explanationLabel()->text().contains(QStringLiteral("&lt;img")));
    // Taking the confirmation away disables the button, and giving it back must make it work
    // again: the click that follows has to reach the callback with "approve".
    card.setConfirmed(false);
    EXPECT_FALSE(card.approveButton()->isEnabled());
    card.setConfirmed(true);
    QTest::mouseClick(card.approveButton(), Qt::LeftButton);
    EXPECT_EQ(last, QStringLiteral("approve"));
}

TEST(QuestionCard, OptionsAndFreeTextBuildOneResponsePerQuestion) {
    // One question for each path: a single choice, a multiple choice, free text without options,
    // and one that is left untouched. The last value of each entry says whether several options
    // may be chosen.
    std::vector<InteractiveQuestion> questions = {
        {"Pick one", {{"a", "A"}, {"b", "B"}}, false},
        {"Pick some", {{"x", "X"}, {"y", "Y"}}, true},
        {"Say something", {}, false},
        {"Skip me", {}, false},
    };
    std::vector<InteractivePromptResponseItem> submitted;
    int cancels = 0;
    InteractivePromptCardView card(
        questions, [&](const auto& r) { submitted = r; }, [&] { ++cancels; });
    // The hint depends on the options: question 2 has none, so its field is the answer itself,
    // while in question 0 the text is an optional addition to a choice.
    EXPECT_EQ(card.freeformField(2)->placeholderText(), QStringLiteral("Type your answer..."));
    EXPECT_EQ(card.freeformField(0)->placeholderText(), QStringLiteral("Or add a comment (optional)..."));

    QTest::mouseClick(card.optionButton(0, 0), Qt::LeftButton);
    QTest::mouseClick(card.optionButton(0, 1), Qt::LeftButton); // single select: B replaces A
    QTest::mouseClick(card.optionButton(1, 0), Qt::LeftButton);
    QTest::mouseClick(card.optionButton(1, 1), Qt::LeftButton);
    QTest::mouseClick(card.optionButton(1, 0), Qt::LeftButton); // multi: X off again
    QTest::keyClicks(card.freeformField(0), QStringLiteral("note"));
    QTest::keyClicks(card.freeformField(2), QStringLiteral("  "));
    QTest::mouseClick(card.submitButton(), Qt::LeftButton);

    // There is one item per question, in the order of the questions, and an untouched question
    // still gets its item. The indexes below therefore match those of the questions.
    ASSERT_EQ(submitted.size(), 4u);
    // A choice and a comment travel together: "b" replaced "a", and the typed note is kept beside
    // it.
    EXPECT_EQ(submitted[0].selectedOptionIds, std::vector<std::string>{"b"});
    EXPECT_EQ(submitted[0].freeformResponse, "note");
    EXPECT_FALSE(submitted[0].skipped);
    EXPECT_EQ(submitted[1].selectedOptionIds, std::vector<std::string>{"y"});
    // With nothing chosen the list of ids is absent, not empty.
    EXPECT_FALSE(submitted[2].selectedOptionIds);
    EXPECT_EQ(submitted[2].freeformResponse, "  "); // blanks are an answer
    EXPECT_FALSE(submitted[2].skipped);
    // An item counts as skipped when it has neither a chosen option nor any text. Question 2 is
    // not skipped, because its two blanks are text.
    EXPECT_TRUE(submitted[3].skipped);

    // Choosing the chosen option again clears it.
    QTest::mouseClick(card.optionButton(0, 1), Qt::LeftButton);
    // Read from the card's state and not from the submitted items, since nothing has been
    // submitted again after this click.
    EXPECT_FALSE(card.state().responseItem(0).selectedOptionIds);

    // While submitting, options, text fields and the cancel button are all locked. The cancel
    // click below then proves the unlocking, because a disabled button ignores clicks and the
    // counter would stay at 0.
    card.setSubmitting(true);
    EXPECT_FALSE(card.optionButton(0, 0)->isEnabled());
    EXPECT_FALSE(card.freeformField(2)->isEnabled());
    EXPECT_FALSE(card.cancelButton()->isEnabled());
    EXPECT_EQ(card.submitButton()->text(), QStringLiteral("Submitting..."));
    card.setSubmitting(false);
    QTest::mouseClick(card.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

// Gives each test a composer on a view model that is not connected, backed by a RecordingApi. A
// test that needs a live stream calls connect(), which swaps in a new view model and a new
// composer on a loopback gateway; text typed before that is gone with the old composer.
class ComposerTest : public ::testing::Test {
protected:
    void SetUp() override {
        vm = std::make_unique<GatewayConsoleViewModel>("s-1", cache, api);
        composer = std::make_unique<ConsoleComposer>(*vm);
    }
    // Connected as the live stream would report it.
    void connect() {
        loop = std::make_unique<LoopbackGateway>();
        vm = std::make_unique<GatewayConsoleViewModel>("s-1", cache, *loop->api);
        composer = std::make_unique<ConsoleComposer>(*vm);
        // The message route is registered before connecting, so a message sent as soon as the
        // composer is enabled gets an answer.
        loop->gateway.on("POST", "/api/v2/sessions/s-1/messages", FakeReply::json({{"ok", "1"}}));
        vm->connectStream();
        // The handshake completes through the event loop, and the composer sends nothing before
        // isConnected() is true.
        ASSERT_TRUE(testsupport::waitUntil([&] { return vm->isConnected(); }));
    }
    // The order of the members matters. They are destroyed from last to first, so the composer
    // goes before the view model it was built on, and the view model before the gateway, the api
    // and the cache it was built on.
    InMemoryConsoleEventCache cache;
    RecordingApi api;
    std::unique_ptr<LoopbackGateway> loop;
    std::unique_ptr<GatewayConsoleViewModel> vm;
    std::unique_ptr<ConsoleComposer> composer;
};

TEST_F(ComposerTest, ReturnSendsTrimmedTextOnlyWhenConnected) {
    QTest::keyClicks(composer->field(), QStringLiteral("hello"));
    EXPECT_FALSE(composer->sendButton()->isEnabled()); // disconnected
    // Return while disconnected neither sends nor clears: the text stays in the field and the api
    // records no call.
    QTest::keyClick(composer->field(), Qt::Key_Return);
    EXPECT_EQ(composer->inputPrompt(), QStringLiteral("hello"));
    EXPECT_TRUE(api.calls.empty());

    connect();
    // Text made of blanks and line breaks trims to nothing, so Return sends no message and the
    // console does not start streaming.
    composer->setInputPrompt(QStringLiteral("  \n "));
    QTest::keyClick(composer->field(), Qt::Key_Return);
    EXPECT_FALSE(vm->isStreaming());
    // The field ends up as a line break, two spaces, "line one", a line break and "line two" with
    // two spaces. Shift+Return adds the inner break instead of sending. Trimming removes only the
    // outer blanks, which gives the body "line one\nline two" checked below. This works because
    // setInputPrompt leaves the cursor at the end of the text.
    composer->setInputPrompt(QStringLiteral("\n  line one"));
    QTest::keyClick(composer->field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(composer->field(), QStringLiteral("line two  "));
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    QTest::keyClick(composer->field(), Qt::Key_Return);
    // Clearing the field and switching to streaming happen in the key press itself. The request
    // arrives later, so it is waited for separately.
    EXPECT_TRUE(composer->inputPrompt().isEmpty());
    EXPECT_TRUE(vm->isStreaming());
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return bodiesTo(loop->gateway, QStringLiteral("/api/v2/sessions/s-1/messages")).size() == 1;
    }));
    const auto bodies = bodiesTo(loop->gateway, QStringLiteral("/api/v2/sessions/s-1/messages"));
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], Json({{"message", "line one\nline two"}}));

    // While the agent works the button stops it, even with an empty field.
    EXPECT_EQ(composer->sendButton()->accessibleName(), QStringLiteral("Stop"));
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    loop->gateway.on("POST", "/api/v2/sessions/s-1/interrupt", FakeReply::empty(200));
    // A draft written while the agent works must survive the Stop click: the click ends the
    // streaming state and neither sends nor clears the text.
    composer->setInputPrompt(QStringLiteral("not sent"));
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    EXPECT_FALSE(vm->isStreaming());
    EXPECT_EQ(composer->inputPrompt(), QStringLiteral("not sent"));
    // Ends the stream while the gateway and the view model are still alive, before the fixture is
    // torn down.
    vm->disconnectStream();
}

TEST_F(ComposerTest, SlashSuggestionsFilterByTheFirstWordAndReplaceTheText) {
    // The capital R in "/Review" shows that matching ignores case, and the generated flag on the
    // first command alone lets the list's tag be checked further down.
    const std::vector<SlashCommand> commands = {command("1", "/Review", true), command("2", "/run"),
                                                command("3", "/test")};
    // A lone slash matches all three commands. In "/RE more words" only "/RE" is compared, which
    // leaves "/Review".
    EXPECT_EQ(composer::filteredCommands(commands, QStringLiteral("/")).size(), 3u);
    EXPECT_EQ(composer::filteredCommands(commands, QStringLiteral("/RE more words")).size(), 1u);
    EXPECT_TRUE(composer::filteredCommands(commands, QStringLiteral("/x")).empty());
    // Suggestions need the slash as the very first character, so a leading space is enough to hide
    // them. They also need the second argument to be true.
    EXPECT_FALSE(composer::showsSuggestions(QStringLiteral(" /r"), true));
    EXPECT_FALSE(composer::showsSuggestions(QStringLiteral("/r"), false));

    // The list appears once the session's commands are known.
    loop = std::make_unique<LoopbackGateway>();
    SessionContext context;
    context.sessionId = "s-1";
    context.workspacePath = "/w";
    // The smallest session reply the test needs: an active session with a context and an empty
    // history.
    Json details = {{"session",
                     {{"id", "s-1"},
                      {"status", "active"},
                      {"created_at", "x"},
                      {"updated_at", "x"},
                      {"context", wire::toJson(context)}}},
                    {"history", Json::array()}};
    loop->gateway.on("GET", "/api/v2/sessions/s-1", FakeReply::json(details));
    Json list = Json::array();
    for (const auto& c : commands) {
        list.push_back(wire::toJson(c));
    }
    loop->gateway.on("GET", "/api/v2/slash-commands", FakeReply::json(list));
    // The view model is built again on the gateway that serves these routes; the one from SetUp is
    // tied to the recording api.
    vm = std::make_unique<GatewayConsoleViewModel>("s-1", cache, *loop->api);
    composer = std::make_unique<ConsoleComposer>(*vm);
    // A child widget counts as visible only when its window is shown, so without this the
    // isVisible() check below would fail even with suggestions in the list.
    composer->show();
    testsupport::runTask(vm->fetchSessionAndCommands());
    ASSERT_EQ(vm->slashCommands().size(), 3u);
    QTest::keyClicks(composer->field(), QStringLiteral("/r"));
    ASSERT_TRUE(composer->suggestions()->isVisible());
    // "/r" leaves "/Review" and "/run", in the order of the command list, so item 0 is the
    // generated one.
    ASSERT_EQ(composer->suggestions()->count(), 2);
    EXPECT_TRUE(composer->suggestions()->item(0)->text().contains(QStringLiteral("Generated")));
    // The field now reads "/ru extra". Its first word no longer fits "/Review", so one command is
    // left although a second word has begun.
    QTest::keyClicks(composer->field(), QStringLiteral("u extra"));
    ASSERT_EQ(composer->suggestions()->count(), 1);
    QListWidgetItem* item = composer->suggestions()->item(0);
    // Item views take their mouse events on the viewport, and visualItemRect is given in the
    // viewport's coordinates, so the click has to go there and not to the list widget itself.
    QTest::mouseClick(composer->suggestions()->viewport(), Qt::LeftButton, {},
                      composer->suggestions()->visualItemRect(item).center());
    // Choosing a command replaces the whole text, "extra" included, and adds a space so that
    // arguments can follow.
    EXPECT_EQ(composer->inputPrompt(), QStringLiteral("/run "));
}

TEST(MessageList, OneRowPerShownElementAndDeltasReLayOutOnlyTheLastRow) {
    InMemoryConsoleEventCache cache;
    // Odd sequence numbers are user messages and even ones are assistant messages, so neighbouring
    // rows differ in kind and each event keeps a row of its own: 200 in all.
    for (int s = 1; s <= 200; ++s) {
        cache.cacheEvent(event(s % 2 ? T::userMessage : T::assistantMessage, s,
                               textPayload("message " + std::to_string(s))));
    }
    // A tool call that waits for approval is left out of the list, as is the heartbeat after it.
    GatewayEventPayload waiting;
    waiting.status = "approval_required";
    cache.cacheEvent(event(T::toolCall, 201, waiting));
    cache.cacheEvent(event(T::heartbeat, 202));
    RecordingApi api;
    GatewayConsoleViewModel vm("s-1", cache, api);
    ConsoleMessageListModel model(vm);
    EXPECT_EQ(model.rowCount(), 200); // the waiting call and the heartbeat get no row
    ConsoleMessageListView view(model);
    view.resize(600, 400);
    view.show();
    view.scrollToBottom();
    QApplication::processEvents();
    // Only what came on screen was laid out, and the list sits at its bottom.
    EXPECT_LT(view.bubbleDelegate()->layoutsBuilt(), 60);
    EXPECT_TRUE(view.isNearBottom());

    // The first delta opens a streaming bubble, one new row. The 60 deltas that follow are added
    // to that row, so the count stays at 201.
    vm.applyLiveEvent(event(T::textDelta, 203, textPayload("Hel")));
    EXPECT_EQ(model.rowCount(), 201);
    QApplication::processEvents();
    // The layout counter only grows, so its value is taken here and the loop is judged by the
    // difference. The limit is 2 * 60 + 4 = 124 layouts, whereas laying out all 201 rows for each
    // of the 60 deltas would take 12060.
    const int built = view.bubbleDelegate()->layoutsBuilt();
    for (int s = 204; s < 264; ++s) {
        vm.applyLiveEvent(event(T::textDelta, s, textPayload("lo ")));
        // Events are handled after each delta so that each one gets its own frame. Handling them
        // once after the loop would merge the work and hide a costly update.
        QApplication::processEvents();
    }
    EXPECT_EQ(model.rowCount(), 201);
    // Each delta lays out the streaming bubble (at most at two widths), never the history.
    EXPECT_LE(view.bubbleDelegate()->layoutsBuilt() - built, 2 * 60 + 4);
    EXPECT_TRUE(view.isNearBottom());
    EXPECT_FALSE(view.hasUnseenMessages());

    // Scrolled away, a new message shows the button instead of moving the list.
    view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    QApplication::processEvents();
    vm.applyLiveEvent(event(T::userMessage, 300, textPayload("new")));
    QApplication::processEvents();
    // The value 0 is the top of the list: the new message must not have moved what the reader is
    // looking at.
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    EXPECT_TRUE(view.hasUnseenMessages());
    // The button does two things, going to the bottom and clearing the unseen mark.
    QTest::mouseClick(view.scrollToLatestButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(view.hasUnseenMessages());
    EXPECT_TRUE(view.isNearBottom());
}

// A streamed frame that keeps its row's height only repaints it; one that
// adds a line lays the list out again. Either way every row sits where its
// size puts it, and the newest lines of a bubble taller than the list are drawn.
TEST(MessageList, StreamedRowsKeepTheirPlaceAndTheirNewestLinesShow) {
    InMemoryConsoleEventCache cache;
    // Fifty rows are more than the 300 pixel view can show, so the list really scrolls while the
    // last row grows.
    for (int s = 1; s <= 50; ++s) {
        cache.cacheEvent(event(s % 2 ? T::userMessage : T::assistantMessage, s,
                               textPayload("message " + std::to_string(s))));
    }
    RecordingApi api;
    GatewayConsoleViewModel vm("s-1", cache, api);
    ConsoleMessageListModel model(vm);
    ConsoleMessageListView view(model);
    view.resize(600, 300);
    view.show();
    view.scrollToBottom();
    QApplication::processEvents();

    // The delegate is asked how tall the row should be at the viewport's width. The rectangle's
    // height stays 0 because the height is what is being asked for.
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, view.viewport()->width(), 0);
    int heights = 0; // distinct heights the streaming row went through
    int previous = -1;
    // Two hundred deltas, of which those numbered 60, 70 and so on up to 250 start a paragraph: 20
    // in all. The later check for at least 10 height changes leaves room below that.
    for (int s = 51; s < 251; ++s) {
        // Mostly tokens within a line; every tenth one starts a paragraph.
        vm.applyLiveEvent(event(T::textDelta, s, textPayload(s % 10 == 0 ? "\n\nnext " : "tok ")));
        // The delta has to reach the row, and the view has to handle its events, before any
        // geometry is read. The checks run after each delta because a row may be misplaced for a
        // single frame and be right again at the end.
        model.flushMerges();
        QApplication::processEvents();
        const int last = model.rowCount() - 1;
        const QRect row = view.visualRect(model.index(last));
        const int exact = view.bubbleDelegate()->exactSizeHint(option, model.index(last)).height();
        // The height the view gave the row must equal the height its content needs now. A stale
        // one would cut the text off or leave a gap below it.
        ASSERT_EQ(row.height(), exact) << "after delta " << s;
        // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1: the next
        // row has to begin directly below, with neither gap nor overlap.
        ASSERT_EQ(view.visualRect(model.index(last - 1)).bottom() + 1, row.top()) << "after delta " << s;
        // Counts changes from one delta to the next. As previous starts at -1, the first delta
        // counts as a change too.
        heights += row.height() != previous ? 1 : 0;
        previous = row.height();
    }
    EXPECT_GE(heights, 10); // the row did grow, paragraph by paragraph
    EXPECT_TRUE(view.isNearBottom());

    // The bubble is taller than the list now: its last paragraphs, at the
    // bottom of the list, are drawn. Inside the bubble, away from its edges,
    // a bare fill is one shade; text gives many.
    ASSERT_GT(previous, view.viewport()->height());
    const QImage shot = view.viewport()->grab().toImage();
    QSet<QRgb> shades;
    // Samples the band from 120 to 40 pixels above the bottom edge, 60 pixels in from either side,
    // where the last paragraphs should be.
    for (int y = shot.height() - 120; y < shot.height() - 40; ++y) {
        for (int x = 60; x < shot.width() - 60; ++x) {
            shades.insert(shot.pixel(x, y));
        }
    }
    EXPECT_GT(shades.size(), 10);
}

TEST(ConsoleView, HeaderShowsTheConnectionStateAndTheInspectorToggles) {
    LoopbackGateway loop;
    // An empty endpoint stands for a gateway that cannot be reached, so the view goes from
    // disconnected to reconnecting and never becomes connected.
    loop.setEndpoint(QString());
    InMemoryConsoleEventCache cache;
    GatewayConsoleView view("s-1", cache, *loop.api);
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Disconnected"));
    view.show(); // connects; the placeholder endpoint is refused
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.viewModel().isReconnecting(); }));
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Reconnecting…"));
    // The console is not connected and no agent is working, so there is nothing to stop.
    EXPECT_FALSE(view.stopButton()->isEnabled());
    EXPECT_TRUE(view.isInspectorVisible());
    QTest::mouseClick(view.inspectorToggle(), Qt::LeftButton);
    EXPECT_FALSE(view.isInspectorVisible());
    // The accessible name tells what the next click will do, so with the inspector hidden it
    // offers to show it.
    EXPECT_EQ(view.inspectorToggle()->accessibleName(), QStringLiteral("Show Inspector"));
    view.close(); // closing the console ends its stream (hiding it does not)
    EXPECT_FALSE(view.viewModel().isReconnecting());

    // A failed command is shown until dismissed.
    view.viewModel().submitMessage("x");
    // The message cannot reach a gateway, and the failure is reported asynchronously, so the error
    // has to be waited for.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.viewModel().errorMessage().has_value(); }));
    EXPECT_FALSE(view.errorLabel()->text().isEmpty());
    view.viewModel().dismissError();
    EXPECT_TRUE(view.errorLabel()->text().isEmpty());
}

// However the stream goes down (the gateway no longer has the session and
// turns the handshake down, drops it, or the endpoint is refused), the header
// shows the console's own state and nothing of the socket's error text.
TEST(ConsoleView, AStreamThatGoesDownShowsOnlyTheConsolesOwnState) {
    // One way for a stream to go down. The fields are combined freely, and a case with neither a
    // handshake reply nor a flag set would simply stay connected.
    struct Case {
        const char* name;
        std::optional<FakeReply> handshake; // none: the handshake is accepted
        bool refusedEndpoint;
        bool closedByGateway;
    };
    const Case cases[] = {
        {"a session the gateway no longer has", FakeReply::detail(404, "Not Found"), false, false},
        {"a handshake dropped unanswered", FakeReply::dropped(), false, false},
        {"no endpoint to connect to", std::nullopt, true, false},
        {"an open stream closed by the gateway", std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackGateway loop;
        if (c.refusedEndpoint) {
            loop.setEndpoint(QString());
        }
        // The handshake route is replaced only when the case brings a reply, and this must be done
        // before show(), which starts the connection.
        if (c.handshake) {
            loop.gateway.on("GET", "/api/v1/ws/s-1", *c.handshake);
        }
        InMemoryConsoleEventCache cache;
        GatewayConsoleView view("s-1", cache, *loop.api);
        view.resize(900, 600);
        view.show();
        // The stream has to be open before the gateway closes it. Closing earlier would find no
        // socket, and the case would wait for a loss that does not come.
        if (c.closedByGateway) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return view.viewModel().isConnected(); }));
            loop.gateway.closeWebSockets(QWebSocketProtocol::CloseCodeAbnormalDisconnection);
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return view.viewModel().isReconnecting(); }));
        ASSERT_TRUE(view.viewModel().disconnectReason());
        const QString reason = *view.viewModel().disconnectReason();
        // The reason must not be empty, or the search below would say nothing: a QString contains
        // the empty string whatever its text is.
        ASSERT_FALSE(reason.isEmpty());
        EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Reconnecting…"));
        // All labels of the view are searched, not only the status label, so the socket's text
        // cannot turn up elsewhere. Hidden labels are passed over because the user does not see
        // them.
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            if (label->isVisible()) {
                EXPECT_FALSE(label->text().contains(reason)) << label->text().toStdString();
                EXPECT_FALSE(label->text().contains(QStringLiteral("QWebSocket")))
                    << label->text().toStdString();
            }
        }
        // The header as pictures (CORVENAL_SCREENSHOT_DIR), a refused handshake in each appearance.
        const testsupport::ScreenshotDir shots;
        // Pictures are taken for the 404 case alone, and only when a folder for them was
        // requested. An ordinary run skips this block.
        if (shots.requested() && c.handshake && c.handshake->status == 404) {
            // The palette belongs to the whole application, so it is kept here and set again after
            // the pictures. The following cases and tests would otherwise run in the dark
            // appearance.
            const QPalette light = QApplication::palette();
            for (const auto& [scheme, file] :
                 {std::pair{ColorScheme::light, "console-gone-session-light.png"},
                  std::pair{ColorScheme::dark, "console-gone-session-dark.png"}}) {
                // The active scheme and the palette are two separate sources of colour and have to
                // change together, or a picture would mix both appearances.
                ThemeColors::setActiveScheme(scheme);
                QApplication::setPalette(ThemeManager::palette(scheme));
                // The second round handles what the first one posted, such as repaints after the
                // change of palette, so the picture shows the settled state.
                QApplication::processEvents();
                QApplication::processEvents();
                EXPECT_TRUE(shots.save(view, QString::fromLatin1(file)));
            }
            ThemeColors::setActiveScheme(ColorScheme::light);
            QApplication::setPalette(light);
        }
        // Closing ends the reconnect attempts before the view and its gateway are destroyed at the
        // end of the round.
        view.close();
    }
}

TEST(Inspector, ShowsTokensArtifactsAndToolTrace) {
    InMemoryConsoleEventCache cache;
    RecordingApi api;
    GatewayConsoleViewModel vm("s-1", cache, api);
    InspectorPanelView panel(vm);
    EXPECT_FALSE(panel.showsTelemetry()); // the panel begins with the artifacts
    EXPECT_EQ(panel.artifactsHeading()->text(), QStringLiteral("Artifacts (0)"));
    // A user message is no tool activity: it adds no line to the trace, and the placeholder text
    // stays.
    vm.applyLiveEvent(event(T::userMessage, 1));
    EXPECT_TRUE(panel.traceLines().isEmpty());
    EXPECT_EQ(panel.emptyTimelineText(), QStringLiteral("No tools executed."));

    // A telemetry event without numbers is enough to bring up the token boxes, which then show 0
    // and not a blank.
    vm.applyLiveEvent(event(T::telemetryUpdate, 2, GatewayEventPayload{}));
    EXPECT_TRUE(panel.showsTelemetry());
    EXPECT_EQ(panel.promptBox()->title(), QStringLiteral("Prompt"));
    EXPECT_EQ(panel.completionBox()->title(), QStringLiteral("Completion"));
    EXPECT_EQ(panel.promptBox()->value(), QStringLiteral("0"));
    EXPECT_EQ(panel.completionBox()->value(), QStringLiteral("0"));
    GatewayEventPayload t;
    // Large enough to show that the digits are printed without thousands separators.
    t.promptTokens = 1234567;
    t.completionTokens = 89;
    vm.applyLiveEvent(event(T::telemetryUpdate, 3, t));
    EXPECT_EQ(panel.promptBox()->value(), QStringLiteral("1234567"));
    EXPECT_EQ(panel.completionBox()->value(), QStringLiteral("89"));

    GatewayEventPayload call;
    call.toolName = "bash";
    // The risk "none" is treated as no risk, so this row gets no badge. The second call, with a
    // risk that is no known level, gets one that repeats the word unchanged.
    call.risk = "none";
    vm.applyLiveEvent(event(T::toolCall, 4, call));
    const InspectorTimelineModel& rows = *panel.timelineModel();
    // The role tells the painter whether a row is the last one, and so whether a line leads on
    // from its marker to the next row.
    auto isLast = [&](int row) { return rows.index(row).data(InspectorTimelineModel::IsLastRole).toBool(); };
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_TRUE(isLast(0)); // a single row draws no line
    EXPECT_TRUE(panel.emptyTimelineText().isEmpty());
    call.risk = "Destructive-ish";
    vm.applyLiveEvent(event(T::toolCall, 5, call));
    GatewayEventPayload failed;
    // A result with the status "error" becomes a failed line in the error colour. It carries no
    // tool name, so the name falls back to "Unknown".
    failed.status = "error";
    vm.applyLiveEvent(event(T::toolResult, 6, failed));
    vm.applyLiveEvent(event(T::commandUsage, 7));
    // The trace follows the order of the events. The user message and the telemetry updates sent
    // before are not in it.
    EXPECT_EQ(panel.traceLines(),
              QStringList({QStringLiteral("Tool Call: bash"), QStringLiteral("Tool Call: bash"),
                           QStringLiteral("Tool Failed: Unknown"), QStringLiteral("Command Executed")}));
    ASSERT_EQ(rows.rowCount(), 4);
    // Each new row takes the mark over from the one before. A row that kept it would leave a break
    // in the line down the timeline.
    for (int i = 0; i < rows.rowCount(); ++i) {
        EXPECT_EQ(isLast(i), i == rows.rowCount() - 1) << i;
    }
    EXPECT_FALSE(rows.rowText(0).riskBadge.has_value());
    ASSERT_TRUE(rows.rowText(1).riskBadge.has_value());
    EXPECT_EQ(*rows.rowText(1).riskBadge, QStringLiteral("Risk: Destructive-ish"));
    EXPECT_EQ(rows.index(2).data(Qt::ForegroundRole).value<QColor>(), ConsoleColors::error().current());
    ASSERT_TRUE(rows.rowText(3).commandBox.has_value()); // the box shows, empty, without a command
    EXPECT_TRUE(rows.rowText(3).commandBox->isEmpty());
    // The painter gives each part its place: the badge under the first line, the empty command's box.
    const TimelineRowDelegate delegate(panel.timelineList());
    // The geometry is computed from a row's texts and a width, here 300, so the layout can be
    // checked without painting anything.
    const auto badged = delegate.geometry(rows.rowText(1), 300);
    EXPECT_GT(badged.badge.top(), badged.firstLine.bottom());
    EXPECT_TRUE(delegate.geometry(rows.rowText(0), 300).badge.isEmpty());
    const auto command = delegate.geometry(rows.rowText(3), 300);
    EXPECT_FALSE(command.command.isEmpty());
    // The box for an empty command still takes up space, which makes this row taller than one with
    // neither a badge nor a command.
    EXPECT_GT(command.height, delegate.geometry(rows.rowText(0), 300).height);
    // Screen readers read a row's texts.
    EXPECT_EQ(rows.index(1).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Tool Call: bash, Risk: Destructive-ish"));
    // The list is also asked through Qt's accessibility interface, the way a screen reader would
    // do it. It must offer one child for each of the four rows, with the same text as the model's
    // role.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(panel.timelineList());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 4);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name),
              QStringLiteral("Tool Call: bash, Risk: Destructive-ish"));

    // With a file name, a full path and a relative path all given, the title is the relative path.
    GatewayEventPayload art;
    art.artifactId = "a";
    art.fileName = "f.txt";
    art.filePath = "/w/f.txt";
    art.relativePath = "src/f.txt";
    vm.applyLiveEvent(event(T::artifactCreated, 8, art));
    EXPECT_EQ(panel.artifactTitles(), QStringList{QStringLiteral("src/f.txt")});
    EXPECT_EQ(panel.artifactsHeading()->text(), QStringLiteral("Artifacts (1)"));
}

// A tool's name shows as it is: "run_shell" keeps its underscore in the row's
// text and on screen, where the painted first line is not cut off below its
// baseline (the underscore lies lower than some fonts' descent).
TEST(Inspector, ToolNamesShowWithTheirUnderscores) {
    InMemoryConsoleEventCache cache;
    RecordingApi api;
    GatewayConsoleViewModel vm("s-1", cache, api);
    InspectorPanelView panel(vm);
    panel.resize(360, 700);
    panel.show();
    std::int64_t sequence = 0;
    // The last two differ by a trailing underscore only; none is the last row,
    // so each draws the same line below its marker.
    for (const char* name : {"run_shell", "run_", "run", "bash"}) {
        GatewayEventPayload call;
        call.toolName = name;
        vm.applyLiveEvent(event(T::toolCall, ++sequence, call));
    }
    const InspectorTimelineModel& rows = *panel.timelineModel();
    ASSERT_EQ(rows.rowCount(), 4);
    // An underscore could be lost if the name were read as markup or as a mnemonic, so both the
    // shown text and the accessible text are compared in full.
    EXPECT_EQ(rows.index(0).data(Qt::DisplayRole).toString(), QStringLiteral("Tool Call: run_shell"));
    EXPECT_EQ(rows.index(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Tool Call: run_shell"));

    // On screen: the row of "run_" paints more than the row of "run".
    auto* delegate = qobject_cast<TimelineRowDelegate*>(panel.timelineList()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    QStyleOptionViewItem option;
    // Takes font, palette and state from the viewport, so the delegate paints here as it does in
    // the list.
    option.initFrom(panel.timelineList()->viewport());
    const int width = panel.timelineList()->viewport()->width();
    // Both rows are painted at the larger of their two heights. The images then have the same
    // size, and a difference can only come from what was drawn.
    const int height = std::max(delegate->sizeHint(option, rows.index(1)).height(),
                                delegate->sizeHint(option, rows.index(2)).height());
    option.rect = QRect(0, 0, width, height);
    auto painted = [&](int row) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate->paint(&painter, option, rows.index(row));
        // The painter has to finish before the return: the image leaves the lambda before the
        // painter's destructor runs, and until then it would still be painted on.
        painter.end();
        return image;
    };
    // Rows 1 and 2 are "run_" and "run". Equal images would mean that the underscore was cut off.
    EXPECT_NE(painted(1), painted(2)) << "the underscore is not painted";
}

TEST(MessageList, LinksOpenOnlyForWebAndMailAfterConfirmation) {
    InMemoryConsoleEventCache cache;
    RecordingApi api;
    GatewayConsoleViewModel vm("s-1", cache, api);
    ConsoleMessageListModel model(vm);
    ConsoleMessageListView view(model);
    QStringList asked;
    QStringList opened;
    bool answer = false;
    // Both hooks are replaced so that no dialog appears and no browser starts. The first records
    // each question and gives the prepared answer, the second records what would have been opened.
    view.confirmLink = [&](const QUrl& url) {
        asked << url.toString();
        return answer;
    };
    view.openLink = [&](const QUrl& url) { opened << url.toString(); };
    // Other schemes are dropped before the user is asked, so even the question must not appear for
    // them.
    view.activateLink(QStringLiteral("javascript:alert(1)"));
    view.activateLink(QStringLiteral("file:///etc/passwd"));
    EXPECT_TRUE(asked.isEmpty());
    view.activateLink(QStringLiteral("https://example.org/"));
    // The user was asked and said no, so nothing is opened. With the answer changed to yes, the
    // mail link below passes both steps.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(opened.isEmpty());
    answer = true;
    view.activateLink(QStringLiteral("mailto:me@example.org"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("mailto:me@example.org")});
}

TEST(Artifacts, AClientDownloadsIntoThePrivateFolderUnderASafeName) {
    InMemoryConsoleEventCache cache;
    RecordingApi api; // not a Master: the gateway's paths are not ours
    GatewayConsoleViewModel vm("s-1", cache, api);
    // The id and the path both contain "..", and of the path only the last part, "report.txt", may
    // survive in the name of the saved file.
    const QString path = testsupport::runTask(
        vm.prepareArtifact("../../x", std::optional<std::string>("/etc/../etc/report.txt")));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/report.txt")));
    EXPECT_TRUE(QFile::exists(path));
    // The download stays on disk until it is removed, and a later run should not find it.
    QFile::remove(path);
}

// The gateway names the file, its kind and its bytes: the open button shows
// it in the application's artifact detail, or saves it and shows it in its
// folder; it never hands it to the desktop's handler to run.
TEST(Artifacts, OpenShowsTheDetailOrTheFileInItsFolderNeverRunsIt) {
    // Declared first and so destroyed last: it outlives the view and the download the view makes.
    testsupport::TempHome home;
    InMemoryConsoleEventCache cache;
    RecordingApi api; // a Client: every file is downloaded first
    GatewayArtifact markdown;
    markdown.id = "a-md";
    markdown.sessionId = "s-1";
    markdown.fileName = "notes.md";
    markdown.artifactType = "markdown";
    markdown.createdAt = "2026-12-01T10:00:00Z";
    // A copy of the first artifact with its own id, name, path and type. The type is what makes
    // the presenter below turn it down.
    GatewayArtifact launcher = markdown;
    launcher.id = "a-run";
    launcher.fileName = "run.desktop";
    launcher.filePath = "/work/out/run.desktop";
    launcher.artifactType = "application";
    api.artifacts = {markdown, launcher};
    // Content that a desktop would run if the file were launched. The test later compares the
    // saved bytes with it and looks at the file's permissions.
    api.exported = "[Desktop Entry]\nExec=sh -c 'touch /tmp/owned'\n";

    std::vector<std::string> presented;
    // The presenter is set for the class, not for one view. Its result says whether it has shown
    // the artifact: true ends the matter, false makes the console save the file and show its
    // folder.
    GatewayConsoleView::setArtifactPresenter([&](QWidget*, const GatewayArtifact& a) {
        presented.push_back(a.id);
        return a.artifactType == std::optional<std::string>("markdown");
    });
    QStringList revealed;
    // The previous opener is returned, so it can be set again at the end.
    const FolderReveal::ItemOpener before =
        FolderReveal::setItemOpener([&](const QString& file) { revealed << file; });

    GatewayConsoleView view("s-1", cache, api);
    view.viewModel().refreshArtifacts();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.viewModel().artifacts().size() == 2; }));
    // Searches the inspector anew at each call instead of keeping pointers, so it finds the
    // buttons that exist at that moment.
    const auto openButtons = [&] {
        QList<QToolButton*> out;
        for (QToolButton* b : view.inspector()->findChildren<QToolButton*>()) {
            if (b->accessibleName() == QStringLiteral("Open Artifact")) {
                out << b;
            }
        }
        return out;
    };
    // The view model may know the artifacts before the inspector has built their cards, so the
    // buttons are waited for separately.
    ASSERT_TRUE(testsupport::waitUntil([&] { return openButtons().size() == 2; }));

    openButtons()[0]->click();
    // The detail took the file, so there is no folder to show and no export was requested from the
    // api.
    EXPECT_EQ(presented, std::vector<std::string>{"a-md"});
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_EQ(std::count(api.calls.begin(), api.calls.end(), "export:a-md"), 0);

    // A kind the detail cannot show: saved, and shown in its folder only.
    openButtons()[1]->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !revealed.isEmpty(); }));
    // The presenter was asked about the second file too, and only its refusal led to the download.
    EXPECT_EQ(presented, (std::vector<std::string>{"a-md", "a-run"}));
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_TRUE(revealed[0].endsWith(QStringLiteral("/run.desktop"))) << revealed[0].toStdString();
    QFile saved(revealed[0]);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), api.exported);
    // Saved as data, not as a program.
    EXPECT_FALSE(saved.permissions() & (QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    saved.close();
    QFile::remove(revealed[0]);

    // Both hooks refer to variables of this test, so leaving them installed would let a later test
    // call into a stack frame that is gone.
    FolderReveal::setItemOpener(before);
    GatewayConsoleView::setArtifactPresenter({});
}

namespace {
// Stands for the desktop's handler of folders: it opens nothing.
class FolderUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, "open", through the meta-object system. It
    // therefore has to be a slot that takes one QUrl, and the class needs Q_OBJECT.
    void open(const QUrl& url) { urls << url; }
};
} // namespace

// With no file manager on the session bus, the saved file's folder goes to
// the desktop, which may show nothing: the console says where the file is.
TEST(Artifacts, OpenWithNoFileManagerSaysWhereTheFileIs) {
    testsupport::TempHome home;
    InMemoryConsoleEventCache cache;
    RecordingApi api;
    GatewayArtifact dump;
    dump.id = "a-bin";
    dump.sessionId = "s-1";
    dump.fileName = "dump.bin";
    dump.artifactType = "application";
    dump.createdAt = "2026-12-01T10:00:00Z";
    api.artifacts = {dump};
    api.exported = "bytes";
    // Refusing every artifact sends the click down the path that saves the file and shows its
    // folder.
    GatewayConsoleView::setArtifactPresenter([](QWidget*, const GatewayArtifact&) { return false; });
    FolderUrlCatcher folders;
    // Takes over file URLs for the whole process, so no file manager starts on the machine that
    // runs the test. It has to be unset before the catcher is destroyed.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &folders, "open");

    GatewayConsoleView view("s-1", cache, api);
    view.viewModel().refreshArtifacts();
    QToolButton* open = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (QToolButton* b : view.inspector()->findChildren<QToolButton*>()) {
            if (b->accessibleName() == QStringLiteral("Open Artifact")) {
                open = b;
            }
        }
        return open != nullptr;
    }));
    open->click();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // The box appears only after the file has been saved and the folder handed on, so it is
        // looked up by its object name until it is there.
        box = view.findChild<QMessageBox*>(QStringLiteral("fileLocationBox"));
        return box != nullptr;
    }));
    // The message holds a file name chosen by the gateway. Plain text keeps markup in it from
    // being interpreted, and selectable text lets the user copy the path.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
    const QString text = box->text();
    // The path starts at the first slash and runs to the end of the message. The wording before it
    // must therefore hold no slash, and nothing may follow the path.
    const qsizetype at = text.indexOf(QLatin1Char('/'));
    ASSERT_GE(at, 0) << text.toStdString();
    // The saved file itself, named whole on its own line.
    const QString path = text.mid(at);
    // isFile() is false for a folder, so a message that named only the folder would fail here.
    EXPECT_TRUE(QFileInfo(path).isFile()) << text.toStdString();
    QFile::remove(path);

    box->close();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    GatewayConsoleView::setArtifactPresenter({});
}

TEST(MessageList, ClickingAReasoningHeaderOpensAndFoldsIt) {
    InMemoryConsoleEventCache cache;
    // Two lines of reasoning, so the unfolded row has more to show than its header and must become
    // taller.
    cache.cacheEvent(
        event(T::reasoningSummaryDelta, 1, textPayload("First I will read the file.\nThen edit it.")));
    RecordingApi api;
    GatewayConsoleViewModel vm("s-1", cache, api);
    ConsoleMessageListModel model(vm);
    ConsoleMessageListView view(model);
    view.resize(600, 400);
    view.show();
    QApplication::processEvents();
    const QRect row = view.visualRect(model.index(0));
    const int folded = row.height();
    // The point lies 30 pixels in and 20 down from the row's corner, on the header. The header
    // keeps its place when the row opens, so the same point folds it again.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(30, 20));
    QApplication::processEvents();
    EXPECT_TRUE(model.isExpanded(0));
    EXPECT_GT(view.visualRect(model.index(0)).height(), folded);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(30, 20));
    EXPECT_FALSE(model.isExpanded(0));
}

namespace {

// Where the row shows the link `href`, found by probing the row.
std::optional<QPoint> pointOfLink(ConsoleMessageListView& view, const QModelIndex& index,
                                  const QString& href) {
    // Tries a grid of points two pixels apart over the row, line by line from the top, and returns
    // the first one where the delegate reports the link. Links thinner than the grid could be
    // missed. The point is in viewport coordinates, ready for mouseClick; the result is empty when
    // the row does not show the link.
    QStyleOptionViewItem option;
    option.rect = view.visualRect(index);
    for (int y = option.rect.top(); y < option.rect.bottom(); y += 2) {
        for (int x = option.rect.left(); x < option.rect.right(); x += 2) {
            if (view.bubbleDelegate()->anchorAt(option, index, QPoint(x, y)) == href) {
                return QPoint(x, y);
            }
        }
    }
    return std::nullopt;
}

} // namespace

TEST(MessageList, ACodeBlockCopyButtonCopiesItsCodeAndShowsACheckMarkForAWhile) {
    InMemoryConsoleEventCache cache;
    // Two blocks, one with a language and one without. The second starts with spaces and holds
    // characters that HTML would escape, so a copy taken from the rendered text would differ from
    // the source.
    cache.cacheEvent(event(T::assistantMessage, 1,
                           textPayload("Intro\n```py\nx = 1\n```\nthen\n```\n  indented <b>&\n```\nDone")));
    RecordingApi api;
    GatewayConsoleViewModel vm("s-1", cache, api);
    ConsoleMessageListModel model(vm);
    ConsoleMessageListView view(model);
    view.resize(600, 500);
    view.show();
    QApplication::processEvents();
    ChatBubbleDelegate* delegate = view.bubbleDelegate();
    // A short interval keeps the test quick. The wait at the end allows far longer, so a slow
    // machine does not fail it.
    delegate->setCopyFeedbackInterval(150ms);
    int linksAsked = 0;
    view.confirmLink = [&](const QUrl&) {
        ++linksAsked;
        return false;
    };
    const QModelIndex row = model.index(0);
    // A known text in the clipboard makes sure that the copies seen below come from the clicks.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    // Blocks are numbered from 0, so this is the button of the second one. It is clicked first to
    // show that the number and not the order of clicks picks the code.
    const auto second = pointOfLink(view, row, codeCopyHref(1));
    ASSERT_TRUE(second.has_value());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, *second);
    // The code arrives as written: with its leading spaces, its markup not escaped, no fences and
    // no line break at the end.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("  indented <b>&"));
    EXPECT_TRUE(delegate->isCodeBlockCopied(0, 1));
    EXPECT_FALSE(delegate->isCodeBlockCopied(0, 0));
    QStyleOptionViewItem option;
    option.rect = view.visualRect(row);
    // The text of the whole message still holds the words outside the blocks, so copying a message
    // is not reduced to its code.
    EXPECT_TRUE(delegate->copyTextFor(row, option.rect.width()).contains(QStringLiteral("Intro")));

    // Searched for after the first click, because the row has been drawn with new content since
    // then.
    const auto first = pointOfLink(view, row, codeCopyHref(0));
    ASSERT_TRUE(first.has_value());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, *first);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("x = 1"));
    EXPECT_TRUE(delegate->isCodeBlockCopied(0, 0));
    EXPECT_EQ(linksAsked, 0); // a copy button is not a link to open
    // Each feedback ends by itself, and the copy icon is back.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !delegate->isCodeBlockCopied(0, 0) && !delegate->isCodeBlockCopied(0, 1); }, 30s));
    QApplication::processEvents();
    EXPECT_TRUE(pointOfLink(view, row, codeCopyHref(0)).has_value());
}

TEST(MessageList, CodeBlockContentCarriesTheCopyStateOfEachBlock) {
    const GatewayEvent e = event(T::assistantMessage, 1, textPayload("```sh\nls\n```\n```\npwd\n```"));
    // With no copied blocks given, the code is listed without fences or language name, and no
    // check mark is in the HTML.
    const BubbleContent plain = bubbleContent(e, false);
    EXPECT_EQ(plain.codeBlocks, QStringList({QStringLiteral("ls"), QStringLiteral("pwd")}));
    EXPECT_FALSE(plain.html.contains(QStringLiteral("\u2713")));
    // The last argument names the copied blocks by number. Only block 1 gets the check mark, so it
    // appears once although there are two buttons.
    const BubbleContent copied = bubbleContent(e, false, {1});
    EXPECT_EQ(copied.html.count(QStringLiteral("\u2713")), 1);
    EXPECT_TRUE(copied.html.contains(QStringLiteral("title=\"Copied\"")));
    // The two functions undo each other. Anything that is not a copy link with a number gives -1,
    // which cannot be a block's number.
    EXPECT_EQ(codeBlockOfHref(codeCopyHref(3)), 3);
    EXPECT_EQ(codeBlockOfHref(QStringLiteral("https://x/")), -1);
    EXPECT_EQ(codeBlockOfHref(QStringLiteral("copy-code:x")), -1);
}

TEST(ConsoleView, PendingCardsScrollWithTheMessagesAfterTheLastOne) {
    LoopbackGateway loop;
    loop.setEndpoint(QString());
    InMemoryConsoleEventCache cache;
    for (int s = 1; s <= 40; ++s) {
        cache.cacheEvent(event(s % 2 ? T::userMessage : T::assistantMessage, s,
                               textPayload("message " + std::to_string(s))));
    }
    GatewayConsoleView view("s-1", cache, *loop.api);
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();
    auto* list = view.findChild<ConsoleMessageListView*>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isNearBottom());
    // The scroll range of the messages alone, kept as the measure for how much the card adds and
    // later gives back.
    const int rowsOnly = list->verticalScrollBar()->maximum();

    // A tool call whose status is "approval_required" raises the card as well; no separate
    // approvalRequired event is sent here.
    view.viewModel().applyLiveEvent(event(T::toolCall, 41, [] {
        GatewayEventPayload p = approvalPayload();
        p.status = "approval_required";
        return p;
    }()));
    ASSERT_NE(view.approvalCard(), nullptr);
    // A scroll position beyond the old maximum shows that the range has grown and that the list,
    // which was at its bottom, has followed.
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->verticalScrollBar()->value() > rowsOnly; }));
    QApplication::processEvents();
    // Inside the scrolling content, right after the last message, and scrolled into view.
    EXPECT_TRUE(list->viewport()->isAncestorOf(view.approvalCard()));
    EXPECT_GE(list->verticalScrollBar()->maximum(), rowsOnly + view.approvalCard()->height());
    const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
    // The card's corner is translated into viewport coordinates, because visualRect uses those and
    // the two are compared below.
    const QRect card(view.approvalCard()->mapTo(list->viewport(), QPoint(0, 0)), view.approvalCard()->size());
    EXPECT_GE(card.top(), list->visualRect(last).bottom());
    // Up to 40 pixels between the last message and the card pass as normal spacing.
    EXPECT_LE(card.top() - list->visualRect(last).bottom(), 40);
    EXPECT_TRUE(list->viewport()->rect().contains(card));

    // Scrolled to the top, the card scrolls away with the messages.
    QApplication::processEvents();
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    QApplication::processEvents();
    // The card is a real widget and not a painted row, so it has to be moved along with the
    // scrolling. At the top of 40 messages none of it may be left in the viewport.
    const QRect moved(view.approvalCard()->mapTo(list->viewport(), QPoint(0, 0)),
                      view.approvalCard()->size());
    EXPECT_FALSE(list->viewport()->rect().intersects(moved));

    // Resolved: the card goes and the range is the rows' again.
    view.viewModel().applyLiveEvent(event(T::approvalResolved, 42, approvalPayload()));
    QApplication::processEvents();
    EXPECT_EQ(view.approvalCard(), nullptr);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return list->verticalScrollBar()->maximum() < rowsOnly + 100; }));
}

#include "ConsoleWidgetsTest.moc"
