// Renders a console with a reasoning summary, a streamed answer, a tool call
// waiting for approval and an agent question, offscreen. With
// CORVENAL_SCREENSHOT_DIR set the picture is kept there; otherwise it goes to
// a temporary folder.

#include "ConsoleTestSupport.h"
#include "console/ApprovalCardView.h"
#include "console/GatewayConsoleView.h"
#include "console/GatewayConsoleViewModel.h"
#include "console/InteractivePromptCardView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace consoletest;
using T = GatewayEventType;

TEST(ConsoleScreenshot, ReasoningApprovalAndQuestion) {
    QTemporaryDir temp;
    const QString wanted = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
    const QString outDir = wanted.isEmpty() ? temp.path() : wanted;
    QDir().mkpath(outDir);

    InMemoryConsoleEventCache cache;
    RecordingApi api;
    GatewayConsoleView view("s-1", cache, api);
    auto& vm = view.viewModel();
    vm.applyLiveEvent(event(T::userMessage, 1, textPayload("Clean the build folder and run the tests.")));
    vm.applyLiveEvent(event(T::reasoningSummaryDelta, 2, textPayload("The user wants a clean build; ")));
    vm.applyLiveEvent(event(T::reasoningSummaryDelta, 3, textPayload("removing build/ needs approval.")));
    vm.applyLiveEvent(
        event(T::textDelta, 4,
              textPayload("I will remove `build/` and run:\n```sh\nctest --output-on-failure\n```\n")));
    GatewayEventPayload call;
    call.toolCallId = "call-1";
    call.toolName = "bash";
    call.risk = "destructive";
    call.status = "approval_required";
    call.arguments = TextMap{{"command", "rm -rf build"}};
    vm.applyLiveEvent(event(T::toolCall, 5, call));
    GatewayEventPayload question;
    question.promptId = "q-1";
    question.questions = std::vector<InteractiveQuestion>{
        {"Which test suites should run?", {{"all", "All suites"}, {"console", "Only console"}}, false}};
    vm.applyLiveEvent(event(T::interactivePrompt, 6, question));
    GatewayEventPayload tokens;
    tokens.promptTokens = 1834;
    tokens.completionTokens = 412;
    vm.applyLiveEvent(event(T::telemetryUpdate, 7, tokens));

    view.resize(1280, 900);
    view.show();
    QApplication::processEvents();
    ASSERT_NE(view.approvalCard(), nullptr);
    ASSERT_NE(view.promptCard(), nullptr);
    const QImage image = view.grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QDir(outDir).filePath(QStringLiteral("console.png"))));
    view.hide();
}
