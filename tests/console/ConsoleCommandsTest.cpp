#include "ConsoleTestSupport.h"
#include "console/ChatBubbleContent.h"
#include "console/ConsoleTimeline.h"
#include "console/GatewayConsoleViewModel.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace consoletest;
using namespace std::chrono_literals;
using testsupport::FakeReply;
using T = GatewayEventType;

namespace {

class ConsoleCommands : public ::testing::Test {
protected:
    void SetUp() override {
        loop.gateway.on("POST", "/api/v2/sessions/s-1/messages", FakeReply::json({{"status", "accepted"}}));
        loop.gateway.on("POST", "/api/v2/sessions/s-1/authorize", FakeReply::json({{"status", "ok"}}));
        loop.gateway.on("POST", "/api/v2/sessions/s-1/answer", FakeReply::json({{"status", "ok"}}));
        loop.gateway.on("POST", "/api/v2/sessions/s-1/interrupt", FakeReply::empty(200));
        vm = std::make_unique<GatewayConsoleViewModel>("s-1", cache, *loop.api);
    }

    // The JSON bodies of the requests sent to `path`, in order.
    std::vector<Json> bodiesTo(const QString& path) const {
        std::vector<Json> out;
        for (const auto& r : loop.gateway.requests()) {
            if (r.path() == path) {
                out.push_back(r.body.isEmpty() ? Json() : r.json());
            }
        }
        return out;
    }

    GatewayEventPayload approval(const std::optional<std::string>& toolCallId = "call-7") {
        GatewayEventPayload p;
        p.toolCallId = toolCallId;
        p.toolName = "bash";
        p.risk = "shell";
        return p;
    }

    GatewayEventPayload question() {
        GatewayEventPayload p;
        p.promptId = "q-1";
        p.questions = std::vector<InteractiveQuestion>{{"Which?", {{"a", "A"}}, false}};
        return p;
    }

    LoopbackGateway loop;
    InMemoryConsoleEventCache cache;
    std::unique_ptr<GatewayConsoleViewModel> vm;
};

} // namespace

TEST_F(ConsoleCommands, SendPostsTheMessageAndAFailureIsShownUntilTheNextSuccess) {
    vm->submitMessage("hello\nworld");
    EXPECT_TRUE(vm->isStreaming());
    ASSERT_TRUE(loop.gateway.waitForRequests(1));
    EXPECT_EQ(bodiesTo("/api/v2/sessions/s-1/messages").at(0), Json({{"message", "hello\nworld"}}));
    testsupport::spin(20ms);
    EXPECT_TRUE(vm->isStreaming());

    loop.gateway.on("POST", "/api/v2/sessions/s-1/messages", FakeReply::detail(500, "agent crashed"));
    vm->submitMessage("again");
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm->errorMessage().has_value(); }));
    EXPECT_EQ(*vm->errorMessage(), QStringLiteral("agent crashed"));
    EXPECT_FALSE(vm->isStreaming());
    EXPECT_TRUE(vm->events().empty());

    loop.gateway.on("POST", "/api/v2/sessions/s-1/messages", FakeReply::json({{"status", "accepted"}}));
    vm->submitMessage("third");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm->errorMessage().has_value(); }));
}

TEST_F(ConsoleCommands, ApproveAndRejectPostTheirBodiesAndTheCardWaitsForTheResolution) {
    vm->applyLiveEvent(event(T::approvalRequired, 1, approval()));
    vm->submitApproval("approve", "");
    EXPECT_TRUE(vm->isSubmittingApproval());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm->isSubmittingApproval(); }));
    EXPECT_TRUE(vm->approvalRequest());
    vm->submitApproval("reject", "Denied by user");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm->isSubmittingApproval(); }));
    const auto bodies = bodiesTo("/api/v2/sessions/s-1/authorize");
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], Json({{"tool_call_id", "call-7"}, {"action", "approve"}, {"feedback", ""}}));
    EXPECT_EQ(bodies[1],
              Json({{"tool_call_id", "call-7"}, {"action", "reject"}, {"feedback", "Denied by user"}}));
    vm->applyLiveEvent(event(T::approvalResolved, 2));
    EXPECT_FALSE(vm->approvalRequest());
}

TEST_F(ConsoleCommands, ApprovalWithoutARequestOrToolCallIdSendsNothing) {
    vm->submitApproval("approve", "");
    vm->applyLiveEvent(event(T::approvalRequired, 1, approval(std::nullopt)));
    vm->submitApproval("approve", "");
    EXPECT_FALSE(vm->isSubmittingApproval());
    testsupport::spin(30ms);
    EXPECT_TRUE(loop.gateway.requests().empty());
}

TEST_F(ConsoleCommands, FailedAuthorizeReportsAndClearsTheSubmittingFlag) {
    loop.gateway.on("POST", "/api/v2/sessions/s-1/authorize", FakeReply::detail(409, "already decided"));
    vm->applyLiveEvent(event(T::approvalRequired, 1, approval()));
    vm->submitApproval("approve", "");
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm->errorMessage().has_value(); }));
    EXPECT_EQ(*vm->errorMessage(), QStringLiteral("already decided"));
    EXPECT_FALSE(vm->isSubmittingApproval());
    vm->dismissError();
    EXPECT_FALSE(vm->errorMessage());
}

TEST_F(ConsoleCommands, ReplayedApprovalPostsNothingUntilTheGatewayConfirmsIt) {
    cache.cacheEvent(event(T::approvalRequired, 1, approval()));
    GatewayConsoleViewModel reopened("s-1", cache, *loop.api);
    ASSERT_TRUE(reopened.approvalRequest());
    EXPECT_FALSE(reopened.isApprovalConfirmed());
    reopened.submitApproval("approve", "");
    testsupport::spin(30ms);
    EXPECT_TRUE(bodiesTo("/api/v2/sessions/s-1/authorize").empty());

    Json details = {
        {"session", {{"id", "s-1"}, {"status", "active"}, {"created_at", "x"}, {"updated_at", "x"}}},
        {"history", Json::array({wire::toJson(event(T::approvalRequired, 1, approval()))})}};
    loop.gateway.on("GET", "/api/v2/sessions/s-1", FakeReply::json(details));
    testsupport::runTask(reopened.fetchSessionAndCommands());
    EXPECT_TRUE(reopened.isApprovalConfirmed());
    reopened.submitApproval("approve", "");
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return bodiesTo("/api/v2/sessions/s-1/authorize").size() == 1; }));
}

TEST_F(ConsoleCommands, ReplayedApprovalThatTheGatewaySettledIsDropped) {
    cache.cacheEvent(event(T::approvalRequired, 1, approval()));
    GatewayConsoleViewModel reopened("s-1", cache, *loop.api);
    Json details = {
        {"session", {{"id", "s-1"}, {"status", "active"}, {"created_at", "x"}, {"updated_at", "x"}}},
        {"history", Json::array({wire::toJson(event(T::approvalRequired, 1, approval())),
                                 wire::toJson(event(T::approvalResolved, 2))})}};
    loop.gateway.on("GET", "/api/v2/sessions/s-1", FakeReply::json(details));
    testsupport::runTask(reopened.fetchSessionAndCommands());
    EXPECT_FALSE(reopened.approvalRequest());
}

TEST_F(ConsoleCommands, AnswersAndCancellationsPostTheirBodies) {
    vm->applyLiveEvent(event(T::interactivePrompt, 1, question()));
    InteractivePromptResponseItem chosen{std::vector<std::string>{"a"}, "because", false};
    InteractivePromptResponseItem skipped{std::nullopt, "", true};
    vm->submitPromptAnswer({chosen, skipped}, false);
    EXPECT_TRUE(vm->isSubmittingPromptAnswer());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm->isSubmittingPromptAnswer(); }));
    vm->submitPromptAnswer({}, true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return bodiesTo("/api/v2/sessions/s-1/answer").size() == 2; }));
    const auto bodies = bodiesTo("/api/v2/sessions/s-1/answer");
    EXPECT_EQ(bodies[0], Json::parse(R"({"prompt_id":"q-1","cancelled":false,"responses":[
        {"selected_option_ids":["a"],"freeform_response":"because","skipped":false},
        {"freeform_response":"","skipped":true}]})"));
    EXPECT_EQ(bodies[1], Json::parse(R"({"prompt_id":"q-1","responses":[],"cancelled":true})"));
    EXPECT_TRUE(vm->interactivePromptRequest());
}

TEST_F(ConsoleCommands, InterruptClearsStreamingAndItsFailureIsShown) {
    vm->submitMessage("go");
    vm->interruptStreaming();
    EXPECT_FALSE(vm->isStreaming());
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return bodiesTo("/api/v2/sessions/s-1/interrupt").size() == 1; }));
    EXPECT_EQ(bodiesTo("/api/v2/sessions/s-1/interrupt")[0], Json());
    vm->requestResume(); // unrouted: 404
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm->errorMessage().has_value(); }));
}

TEST_F(ConsoleCommands, InterruptEndsTheTurnsCardsAndSaysSo) {
    GatewayEventPayload approval;
    approval.toolCallId = "c-1";
    approval.toolName = "bash";
    vm->applyLiveEvent(event(T::approvalRequired, 1, approval));
    GatewayEventPayload question;
    question.promptId = "q-1";
    question.questions = std::vector<InteractiveQuestion>{{"Proceed?", {{"y", "Yes"}}, false}};
    vm->applyLiveEvent(event(T::interactivePrompt, 2, question));
    ASSERT_TRUE(vm->approvalRequest());
    ASSERT_TRUE(vm->interactivePromptRequest());
    vm->submitMessage("go");
    vm->interruptStreaming();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm->approvalRequest(); }));
    EXPECT_FALSE(vm->interactivePromptRequest());
    ASSERT_FALSE(vm->events().empty());
    EXPECT_EQ(vm->events().back().eventType, T::status);
    EXPECT_TRUE(consoleShowsRow(vm->events().back()));
    const BubbleContent note = bubbleContent(vm->events().back(), false, {}, false);
    EXPECT_EQ(note.accessibleText, QStringLiteral("Turn interrupted"));
}

// A turn waiting on a decision is running whoever started it: a message the
// gateway refuses meanwhile ("Session is busy") ends nothing, and a console
// opened on it again knows it runs once the gateway confirms the approval.
TEST_F(ConsoleCommands, ATurnWaitingOnAnApprovalKeepsRunning) {
    vm->applyLiveEvent(event(T::approvalRequired, 1, approval()));
    EXPECT_TRUE(vm->isStreaming());
    loop.gateway.on("POST", "/api/v2/sessions/s-1/messages",
                    FakeReply::detail(409, "Session is busy. Wait for the current turn to finish."));
    QSignalSpy notSent(vm.get(), &GatewayConsoleViewModel::messageNotSent);
    vm->submitMessage("and then?");
    ASSERT_TRUE(testsupport::waitUntil([&] { return notSent.count() == 1; }));
    EXPECT_EQ(*vm->errorMessage(), QStringLiteral("Session is busy. Wait for the current turn to finish."));
    EXPECT_TRUE(vm->isStreaming());

    // Reopened (another launch): the approval from the cache counts once the
    // gateway's history still has it pending.
    vm->flushCache();
    GatewayConsoleViewModel reopened("s-1", cache, *loop.api);
    ASSERT_TRUE(reopened.approvalRequest());
    EXPECT_FALSE(reopened.isStreaming());
    Json details = {
        {"session", {{"id", "s-1"}, {"status", "active"}, {"created_at", "x"}, {"updated_at", "x"}}},
        {"history", Json::array({wire::toJson(event(T::approvalRequired, 1, approval()))})}};
    loop.gateway.on("GET", "/api/v2/sessions/s-1", FakeReply::json(details));
    testsupport::runTask(reopened.fetchSessionAndCommands());
    EXPECT_TRUE(reopened.isStreaming());
    reopened.submitMessage("still there?");
    ASSERT_TRUE(testsupport::waitUntil([&] { return reopened.errorMessage().has_value(); }));
    EXPECT_TRUE(reopened.isStreaming());

    // A message refused with no turn running gives the send control back.
    GatewayConsoleViewModel idle("s-2", cache, *loop.api);
    loop.gateway.on("POST", "/api/v2/sessions/s-2/messages", FakeReply::detail(500, "agent crashed"));
    idle.submitMessage("hello");
    ASSERT_TRUE(testsupport::waitUntil([&] { return idle.errorMessage().has_value(); }));
    EXPECT_FALSE(idle.isStreaming());
}

TEST_F(ConsoleCommands, SessionWithoutContextAsksForNoSlashCommands) {
    Json details = {
        {"session", {{"id", "s-1"}, {"status", "active"}, {"created_at", "x"}, {"updated_at", "x"}}},
        {"history", Json::array()}};
    loop.gateway.on("GET", "/api/v2/sessions/s-1", FakeReply::json(details));
    testsupport::runTask(vm->fetchSessionAndCommands());
    EXPECT_EQ(loop.gateway.requests().size(), 1u);
    EXPECT_TRUE(vm->slashCommands().empty());
}

TEST_F(ConsoleCommands, FailedArtifactLoadKeepsTheArtifactsAlreadyKnown) {
    GatewayEventPayload p;
    p.artifactId = "a";
    p.filePath = "/w/a.txt";
    p.relativePath = "a.txt";
    vm->applyLiveEvent(event(T::artifactCreated, 1, p));
    loop.gateway.on("GET", "/api/v2/sessions/s-1/artifacts", FakeReply::detail(500, "boom"));
    testsupport::runTask(vm->fetchArtifacts());
    EXPECT_EQ(vm->artifacts().size(), 1u);
    EXPECT_FALSE(vm->errorMessage());
}

TEST_F(ConsoleCommands, AnOlderRequestSucceedingLateKeepsANewerFailure) {
    loop.gateway.on("POST", "/api/v2/sessions/s-1/messages",
                    FakeReply::json({{"status", "accepted"}}).after(std::chrono::milliseconds(150)));
    vm->submitMessage("slow");
    vm->requestResume(); // unrouted: fails at once
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm->errorMessage().has_value(); }));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return bodiesTo("/api/v2/sessions/s-1/messages").size() == 1; }));
    // The late success goes out, then has time to land.
    ASSERT_TRUE(loop.gateway.waitForReplies());
    testsupport::spin(250ms);
    EXPECT_TRUE(vm->errorMessage());
}

// What counts as done is the facade's: any 2xx, whatever the body holds.
TEST_F(ConsoleCommands, A2xxReplyOfAnyShapeCountsAsDone) {
    struct Case {
        const char* name;
        FakeReply reply;
    };
    const Case cases[] = {
        {"object with a number", FakeReply::json({{"status", "queued"}, {"position", 3}})},
        {"array", FakeReply::json(Json::array({1, 2}))},
        {"no content", FakeReply::empty(204)},
        {"plain text", FakeReply::raw("ok")},
    };
    vm->applyLiveEvent(event(T::approvalRequired, 1, approval()));
    vm->applyLiveEvent(event(T::interactivePrompt, 2, question()));
    for (const Case& c : cases) {
        loop.gateway.on("POST", "/api/v2/sessions/s-1/messages", c.reply);
        loop.gateway.on("POST", "/api/v2/sessions/s-1/authorize", c.reply);
        loop.gateway.on("POST", "/api/v2/sessions/s-1/answer", c.reply);
        // A failure on screen first: only the send's own success clears it,
        // which marks its reply as landed.
        vm->requestResume(); // unrouted: fails
        ASSERT_TRUE(testsupport::waitUntil([&] { return vm->errorMessage().has_value(); })) << c.name;
        loop.gateway.clearRequests();
        vm->submitMessage("hello");
        ASSERT_TRUE(testsupport::waitUntil([&] { return !vm->errorMessage().has_value(); })) << c.name;
        EXPECT_TRUE(vm->isStreaming()) << c.name;
        vm->submitApproval("approve", "");
        vm->submitPromptAnswer({}, false);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return loop.gateway.requests().size() == 3 && !vm->isSubmittingApproval() &&
                   !vm->isSubmittingPromptAnswer();
        })) << c.name;
        EXPECT_FALSE(vm->errorMessage())
            << c.name << ": " << vm->errorMessage().value_or(QString()).toStdString();
        EXPECT_TRUE(vm->isStreaming()) << c.name;
    }
}

TEST_F(ConsoleCommands, AFailedSendGivesItsTextBack) {
    loop.gateway.on("POST", "/api/v2/sessions/s-1/messages", FakeReply::detail(503, "busy"));
    QSignalSpy notSent(vm.get(), &GatewayConsoleViewModel::messageNotSent);
    vm->submitMessage("keep me\nplease");
    ASSERT_TRUE(testsupport::waitUntil([&] { return notSent.count() == 1; }));
    EXPECT_EQ(notSent.at(0).at(0).toString(), QStringLiteral("keep me\nplease"));
    EXPECT_FALSE(vm->isStreaming());
}

// A message the gateway turns down after its console was left is not lost:
// the session's next console gives it back with the failure, whether it was
// opened before the answer landed or after.
TEST_F(ConsoleCommands, ARefusalLandingAfterTheConsoleWasLeftComesBackToTheSession) {
    struct Case {
        const char* name;
        bool reopenBeforeTheAnswer;
    };
    const Case cases[] = {{"reopened after the answer", false}, {"reopened while it is on its way", true}};
    const QString busy = QStringLiteral("Session is busy. Wait for the current turn to finish.");
    for (const Case& c : cases) {
        loop.gateway.on("POST", "/api/v2/sessions/s-3/messages",
                        FakeReply::detail(409, busy.toStdString()).after(1500ms));
        loop.gateway.clearRequests();
        // Waits for the send alone (the sender asks for nothing else).
        auto sender = std::make_unique<GatewayConsoleViewModel>("s-3", cache, *loop.api);
        sender->submitMessage("keep me\nplease");
        ASSERT_TRUE(loop.gateway.waitForRequests(1)) << c.name;
        sender.reset(); // left at once

        std::unique_ptr<GatewayConsoleViewModel> reopened;
        std::unique_ptr<QSignalSpy> notSent;
        const auto reopen = [&] {
            reopened = std::make_unique<GatewayConsoleViewModel>("s-3", cache, *loop.api);
            notSent = std::make_unique<QSignalSpy>(reopened.get(), &GatewayConsoleViewModel::messageNotSent);
        };
        if (c.reopenBeforeTheAnswer) {
            reopen();
        } else {
            ASSERT_TRUE(testsupport::waitUntil([&] { return cache.unsentMessages().holds("s-3"); })) << c.name;
            reopen();
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return notSent->count() == 1; })) << c.name;
        EXPECT_EQ(notSent->at(0).at(0).toString(), QStringLiteral("keep me\nplease")) << c.name;
        EXPECT_EQ(reopened->errorMessage().value_or(QString()), busy) << c.name;
        // Given back once: a later console of the session starts clean.
        EXPECT_FALSE(cache.unsentMessages().holds("s-3")) << c.name;
        GatewayConsoleViewModel later("s-3", cache, *loop.api);
        QSignalSpy laterNotSent(&later, &GatewayConsoleViewModel::messageNotSent);
        testsupport::spin(50ms);
        EXPECT_EQ(laterNotSent.count(), 0) << c.name;
        EXPECT_FALSE(later.errorMessage()) << c.name;
    }
}

// A refused send ends streaming unless a turn runs: only "Session is busy"
// while one runs leaves Stop up (that turn goes on); with none running, a
// refusal, like any failure, gives the send control back.
TEST_F(ConsoleCommands, ARefusedSendLeavesStreamingOnlyWhileATurnRuns) {
    const struct {
        const char* name;
        int status;
        bool turnRunning;
        bool streamingAfter;
    } cases[] = {
        {"409 with no turn", 409, false, false},
        {"400 with no turn", 400, false, false},
        {"500 with no turn", 500, false, false},
        {"409 during a turn", 409, true, true},
        {"500 during a turn", 500, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string session = "r-" + std::to_string(++n);
        const QByteArray base = QByteArray("/api/v2/sessions/") + QByteArray::fromStdString(session);
        loop.gateway.on("POST", base + "/messages", FakeReply::detail(c.status, "Session is busy."));
        GatewayConsoleViewModel console(session, cache, *loop.api);
        if (c.turnRunning) {
            console.applyLiveEvent(event(T::approvalRequired, 1, approval(), session));
            ASSERT_TRUE(console.isStreaming()) << c.name;
        }
        QSignalSpy notSent(&console, &GatewayConsoleViewModel::messageNotSent);
        console.submitMessage("hello");
        EXPECT_TRUE(console.isStreaming()) << c.name;
        ASSERT_TRUE(testsupport::waitUntil([&] { return notSent.count() == 1; })) << c.name;
        EXPECT_EQ(console.isStreaming(), c.streamingAfter) << c.name;
    }
}

// A question the agent waits on means its turn runs: a live one at once, one
// restored from the cache once the gateway's history still has it pending,
// and one the history settled not at all (its card goes).
TEST_F(ConsoleCommands, AQuestionMarksTheTurnRunningWhenLiveOrConfirmed) {
    GatewayEventPayload resolved;
    resolved.promptId = "q-1";
    const struct {
        const char* name;
        bool live;
        std::vector<GatewayEvent> history;
        bool running;
        bool cardShown;
    } cases[] = {
        {"live", true, {}, true, true},
        {"cached, still pending", false, {event(T::interactivePrompt, 1, question())}, true, true},
        {"cached, answered since",
         false,
         {event(T::interactivePrompt, 1, question()), event(T::interactivePromptResolved, 2, resolved)},
         false,
         false},
    };
    for (const auto& c : cases) {
        InMemoryConsoleEventCache questions;
        std::optional<GatewayConsoleViewModel> console;
        if (c.live) {
            console.emplace("s-1", questions, *loop.api);
            console->applyLiveEvent(event(T::interactivePrompt, 1, question()));
        } else {
            questions.cacheEvent(event(T::interactivePrompt, 1, question()));
            console.emplace("s-1", questions, *loop.api);
            ASSERT_TRUE(console->interactivePromptRequest()) << c.name;
            EXPECT_FALSE(console->isStreaming()) << c.name << ": not before the gateway confirms it";
            Json history = Json::array();
            for (const GatewayEvent& e : c.history) {
                history.push_back(wire::toJson(e));
            }
            loop.gateway.on(
                "GET", "/api/v2/sessions/s-1",
                FakeReply::json(
                    {{"session", {{"id", "s-1"}, {"status", "active"}, {"created_at", "x"}, {"updated_at", "x"}}},
                     {"history", history}}));
            testsupport::runTask(console->fetchSessionAndCommands());
        }
        EXPECT_EQ(console->isStreaming(), c.running) << c.name;
        EXPECT_EQ(console->interactivePromptRequest().has_value(), c.cardShown) << c.name;
    }
}

// Stop's note, replayed from the cache after the turn's pending approval or
// question, ends that card: the turn it closed is over.
TEST_F(ConsoleCommands, AReplayedInterruptionNoteEndsThatTurnsPendingCards) {
    const struct {
        const char* name;
        GatewayEvent pending;
    } cases[] = {
        {"approval", event(T::approvalRequired, 3, approval())},
        {"question", event(T::interactivePrompt, 3, question())},
    };
    for (const auto& c : cases) {
        InMemoryConsoleEventCache stopped;
        stopped.cacheEvent(event(T::userMessage, 1, textPayload("go")));
        stopped.cacheEvent(c.pending);
        stopped.cacheEvent(interruptionNote("s-1", 3));
        GatewayConsoleViewModel reopened("s-1", stopped, *loop.api);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !reopened.isReplaying(); })) << c.name;
        EXPECT_FALSE(reopened.approvalRequest()) << c.name;
        EXPECT_FALSE(reopened.interactivePromptRequest()) << c.name;
        EXPECT_FALSE(reopened.isStreaming()) << c.name;
        // The card itself draws no row: the message, then the note.
        ASSERT_EQ(reopened.events().size(), 2u) << c.name;
        EXPECT_EQ(reopened.events().back().payload.text, std::optional<std::string>("Turn interrupted")) << c.name;

        // Without the note the same card stays, waiting for the gateway's word.
        InMemoryConsoleEventCache pending;
        pending.cacheEvent(c.pending);
        GatewayConsoleViewModel open("s-1", pending, *loop.api);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !open.isReplaying(); })) << c.name;
        EXPECT_TRUE(open.approvalRequest() || open.interactivePromptRequest()) << c.name;
    }
}
