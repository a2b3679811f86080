#include "ConsoleTestSupport.h"
#include "console/ConsoleMessageListModel.h"
#include "console/ConsoleMessageListView.h"
#include "console/ConsoleTimeline.h"
#include "console/GatewayConsoleView.h"
#include "console/GatewayConsoleViewModel.h"
#include "console/InspectorPanelView.h"
#include "console/InspectorTimeline.h"
#include "console/InspectorWidgets.h"
#include "store/GatewayCacheStore.h"
#include "store/ModelContainer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

using namespace consoletest;
using T = GatewayEventType;

namespace {

// More than three chunks: the replay of a store's history spans several turns.
const int kHistory = static_cast<int>(kConsoleReplayChunk) * 3 + 17;

// A store file holding user messages 1 to `count` of session "s-1".
struct StoredSession {
    QTemporaryDir dir;
    ModelContainer container{dir.path()};
    GatewayCacheStore store{container.mainContext()};
    StoreConsoleEventCache cache{store};

    explicit StoredSession(int count) {
        std::vector<GatewayEvent> history;
        for (int s = 1; s <= count; ++s) {
            history.push_back(event(T::userMessage, s, textPayload("m" + std::to_string(s))));
        }
        store.cacheEvents(history);
    }
};

std::vector<std::int64_t> sequencesOf(const std::vector<GatewayEvent>& events) {
    std::vector<std::int64_t> out;
    for (const GatewayEvent& e : events) {
        out.push_back(e.sequence);
    }
    return out;
}

std::vector<std::int64_t> oneTo(int last) {
    std::vector<std::int64_t> out(static_cast<std::size_t>(last));
    std::iota(out.begin(), out.end(), 1);
    return out;
}

} // namespace

// The history is read off the window's thread and lands a chunk per turn, in
// order, into a list made before any of it came; a stream asked for at once
// opens only after it, resuming after its last sequence.
TEST(ConsoleStoreReplay, LandsInOrderOverTurnsAndTheStreamOpensAfterIt) {
    StoredSession stored(kHistory);
    LoopbackGateway loop;
    GatewayConsoleViewModel vm("s-1", stored.cache, *loop.api);
    EXPECT_TRUE(vm.isReplaying());
    EXPECT_LE(vm.events().size(), kConsoleReplayChunk);
    ConsoleMessageListModel model(vm);
    std::vector<int> appended;
    QObject::connect(&vm, &GatewayConsoleViewModel::eventAppended,
                     [&](int index) { appended.push_back(index); });
    std::size_t socketsAtFinish = 99;
    int finishes = 0;
    QObject::connect(&vm, &GatewayConsoleViewModel::replayFinished, [&] {
        ++finishes;
        socketsAtFinish = loop.gateway.webSocketQueries().size();
    });
    const std::size_t before = vm.events().size();
    vm.connectStream();

    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm.isReplaying(); }, std::chrono::seconds(30)));
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(sequencesOf(vm.events()), oneTo(kHistory));
    EXPECT_EQ(vm.events().back().payload.text, "m" + std::to_string(kHistory));
    std::vector<int> expected(static_cast<std::size_t>(kHistory) - before);
    std::iota(expected.begin(), expected.end(), static_cast<int>(before));
    EXPECT_EQ(appended, expected);
    EXPECT_EQ(model.rowCount(), kHistory);
    EXPECT_EQ(vm.lastSequence(), kHistory);

    EXPECT_EQ(socketsAtFinish, 0u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm.isConnected(); }));
    EXPECT_EQ(loop.gateway.webSocketQueries(),
              (std::vector<QByteArray>{"/api/v1/ws/s-1?after_sequence=" + QByteArray::number(kHistory)}));
    vm.disconnectStream();
}

// A list on screen while the history lands over many turns: once the replay
// settles it holds every row in order and stands at its bottom, the last
// message in view.
TEST(ConsoleStoreReplay, TheListOnScreenEndsCompleteInOrderAndAtItsBottom) {
    StoredSession stored(kHistory);
    RecordingApi api;
    GatewayConsoleViewModel vm("s-1", stored.cache, api);
    ConsoleMessageListModel model(vm);
    ConsoleMessageListView list(model);
    list.resize(600, 400);
    list.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm.isReplaying(); }, std::chrono::seconds(30)));
    ASSERT_EQ(model.rowCount(), kHistory);
    for (int row = 0; row < kHistory; ++row) {
        ASSERT_EQ(model.data(model.index(row), Qt::DisplayRole).toString(),
                  QStringLiteral("m%1").arg(row + 1));
    }
    QScrollBar* bar = list.verticalScrollBar();
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    const QRect last = list.visualRect(model.index(kHistory - 1));
    EXPECT_TRUE(list.viewport()->rect().intersects(last));
}

// Live events that come while the history is read or applied follow it: a
// sequence the history holds, or one that comes twice, is applied once, and
// each new one is cached when it comes.
TEST(ConsoleStoreReplay, LiveEventsDuringTheReplayFollowItOnceEach) {
    StoredSession stored(kHistory);
    RecordingApi api;
    GatewayConsoleViewModel vm("s-1", stored.cache, api);
    ASSERT_TRUE(vm.isReplaying());
    vm.applyLiveEvent(event(T::userMessage, 5, textPayload("again")));
    vm.applyLiveEvent(event(T::userMessage, kHistory + 1, textPayload("live 1")));
    vm.applyLiveEvent(event(T::userMessage, kHistory + 1, textPayload("live 1 again")));
    // One more in the middle of the replay, between two of its events.
    bool sentMidway = false;
    QObject::connect(&vm, &GatewayConsoleViewModel::eventAppended, [&](int index) {
        if (index == static_cast<int>(kConsoleReplayChunk) + 10) {
            sentMidway = true;
            vm.applyLiveEvent(event(T::userMessage, kHistory + 2, textPayload("live 2")));
            vm.applyLiveEvent(event(T::userMessage, 7, textPayload("again")));
        }
    });
    for (const GatewayEvent& e : vm.events()) {
        EXPECT_LE(e.sequence, kHistory); // none before the history
    }

    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm.isReplaying(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(sentMidway);
    EXPECT_EQ(sequencesOf(vm.events()), oneTo(kHistory + 2));
    EXPECT_EQ(vm.events()[4].payload.text, "m5");
    EXPECT_EQ(vm.events()[static_cast<std::size_t>(kHistory)].payload.text, "live 1");
    EXPECT_EQ(vm.lastSequence(), kHistory + 2);

    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm.hasUnsavedEvents(); }));
    EXPECT_EQ(sequencesOf(stored.store.fetchCachedEvents("s-1")), oneTo(kHistory + 2));
}

// A console closed before its history is read, or between two chunks of it,
// hears nothing of the rest; a live event it took meanwhile is still cached.
TEST(ConsoleStoreReplay, AConsoleClosedMidReplayHearsNothingLate) {
    for (const bool afterFirstChunk : {false, true}) {
        SCOPED_TRACE(afterFirstChunk ? "between two chunks" : "before the read lands");
        StoredSession stored(kHistory);
        RecordingApi api;
        auto vm = std::make_unique<GatewayConsoleViewModel>("s-1", stored.cache, api);
        vm->applyLiveEvent(event(T::userMessage, kHistory + 1, textPayload("live")));
        QObject probe;
        int appendedAfterClose = 0;
        bool closed = false;
        QObject::connect(vm.get(), &GatewayConsoleViewModel::eventAppended, &probe,
                         [&] { appendedAfterClose += closed ? 1 : 0; });
        if (afterFirstChunk) {
            // Queued from within the first chunk: runs before the next one.
            bool queued = false;
            QObject::connect(vm.get(), &GatewayConsoleViewModel::eventAppended, &probe, [&] {
                if (!queued) {
                    queued = true;
                    QMetaObject::invokeMethod(
                        &probe,
                        [&] {
                            EXPECT_TRUE(vm->isReplaying());
                            EXPECT_EQ(vm->events().size() % kConsoleReplayChunk, 0u);
                            vm.reset();
                            closed = true;
                        },
                        Qt::QueuedConnection);
                }
            });
            ASSERT_TRUE(testsupport::waitUntil([&] { return closed; }, std::chrono::seconds(30)));
        } else {
            ASSERT_TRUE(vm->isReplaying());
            vm.reset();
            closed = true;
        }
        // Reads end in the order asked: once the next console's replay is in,
        // the closed one's read has ended too.
        GatewayConsoleViewModel next("s-1", stored.cache, api);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !next.isReplaying(); }, std::chrono::seconds(30)));
        testsupport::spin(std::chrono::milliseconds(50));
        EXPECT_EQ(appendedAfterClose, 0);
        EXPECT_EQ(sequencesOf(next.events()), oneTo(kHistory + 1));
    }
}

// Before the history is read the console does not claim the session is
// empty; an empty session then says "Ready to chat.", one with history shows
// its list.
TEST(ConsoleStoreReplay, TheViewSaysReadyToChatOnlyOnceTheReplaySaysSo) {
    for (const int count : {0, kHistory}) {
        SCOPED_TRACE(count);
        StoredSession stored(count);
        RecordingApi api;
        GatewayConsoleView view("s-1", stored.cache, api);
        if (view.viewModel().isReplaying()) { // nearly always: the read takes a while
            EXPECT_EQ(view.emptyState()->text(), QString());
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return !view.viewModel().isReplaying(); },
                                           std::chrono::seconds(30)));
        EXPECT_EQ(view.emptyState()->isVisibleTo(&view), count == 0);
        EXPECT_EQ(view.messageModel()->rowCount(), count);
        if (count == 0) {
            EXPECT_EQ(view.emptyState()->text(), QStringLiteral("\u2728\nReady to chat."));
        }
    }
}

// Live events go to the store; a console opened later on a reopened store
// replays them, whole payloads included, and resumes after the last one.
TEST(ConsoleStoreCache, ReopenedConsoleReplaysWhatTheLiveOneCached) {
    QTemporaryDir dir;
    RecordingApi api;
    GatewayEventPayload question;
    question.promptId = "q-1";
    question.questions = std::vector<InteractiveQuestion>{{"Which?", {{"a", "A"}}, false}};
    {
        ModelContainer container(dir.path());
        GatewayCacheStore store(container.mainContext());
        StoreConsoleEventCache cache(store);
        GatewayConsoleViewModel vm("s-1", cache, api);
        vm.applyLiveEvent(event(T::userMessage, 1, textPayload("hi")));
        vm.applyLiveEvent(event(T::textDelta, 2, textPayload("A")));
        vm.applyLiveEvent(event(T::textDelta, 3, textPayload("B")));
        vm.applyLiveEvent(event(T::interactivePrompt, 4, question));
    }
    ModelContainer container(dir.path());
    GatewayCacheStore store(container.mainContext());
    StoreConsoleEventCache cache(store);
    GatewayConsoleViewModel reopened("s-1", cache, api);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reopened.isReplaying(); }));
    ASSERT_EQ(reopened.events().size(), 2u);
    EXPECT_EQ(reopened.events()[1].payload.text, "AB");
    EXPECT_EQ(reopened.lastSequence(), 4);
    ASSERT_TRUE(reopened.interactivePromptRequest());
    EXPECT_FALSE(reopened.isPromptConfirmed());
}

// The application quits within a frame while the console is still alive (its
// window is destroyed later, or never): the frame's events are written all the
// same, once.
TEST(ConsoleStoreCache, QuitWithinAFrameLosesNoEvent) {
    QTemporaryDir dir;
    RecordingApi api;
    ModelContainer container(dir.path());
    GatewayCacheStore store(container.mainContext());
    StoreConsoleEventCache cache(store);
    GatewayConsoleViewModel vm("s-1", cache, api);
    vm.applyLiveEvent(event(T::userMessage, 1, textPayload("hi")));
    vm.applyLiveEvent(event(T::textDelta, 2, textPayload("A")));
    vm.applyLiveEvent(event(T::textDelta, 3, textPayload("B")));
    ASSERT_TRUE(vm.hasUnsavedEvents());
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    QCoreApplication::exec();
    EXPECT_FALSE(vm.hasUnsavedEvents());

    ModelContainer reopened(dir.path());
    GatewayCacheStore reread(reopened.mainContext());
    std::vector<std::int64_t> sequences;
    for (const GatewayEvent& e : reread.fetchCachedEvents("s-1")) {
        sequences.push_back(e.sequence);
    }
    EXPECT_EQ(sequences, (std::vector<std::int64_t>{1, 2, 3}));
}

// A shown console's inspector takes a replayed history's tool calls in, each
// once and in order, and shows them when the replay is in.
TEST(ConsoleStoreReplay, TheInspectorTracesEveryReplayedToolCallOnce) {
    QTemporaryDir dir;
    ModelContainer container(dir.path());
    GatewayCacheStore store(container.mainContext());
    StoreConsoleEventCache cache(store);
    std::vector<GatewayEvent> history;
    QStringList tools;
    for (int s = 1; s <= kHistory; ++s) {
        if (s % 2 == 0) {
            GatewayEventPayload call;
            call.toolCallId = "c-" + std::to_string(s);
            call.toolName = "tool_" + std::to_string(s);
            call.status = "completed";
            history.push_back(event(T::toolCall, s, call));
            tools << QString::fromStdString(*call.toolName);
        } else {
            history.push_back(event(T::userMessage, s, textPayload("m")));
        }
    }
    store.cacheEvents(history);
    RecordingApi api;
    GatewayConsoleView view("s-1", cache, api);
    view.resize(1200, 700);
    view.show();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return !view.viewModel().isReplaying(); }, std::chrono::seconds(30)));
    QCoreApplication::processEvents();
    const QStringList lines = view.inspector()->traceLines();
    ASSERT_EQ(lines.size(), tools.size());
    for (int i = 0; i < tools.size(); ++i) {
        EXPECT_TRUE(lines[i].contains(tools[i])) << lines[i].toStdString();
    }
    // The list is shown and lays out through its last row.
    QListView* list = view.inspector()->timelineList();
    EXPECT_TRUE(list->isVisible());
    const QModelIndex last = view.inspector()->timelineModel()->index(static_cast<int>(tools.size()) - 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !list->visualRect(last).isEmpty(); }));
    view.viewModel().disconnectStream();
}

// A long session's tool activity becomes rows of one painted list: the
// inspector holds as many widgets with 2,500 tool events as with one.
TEST(ConsoleStoreReplay, ThousandsOfToolEventsMakeRowsNotWidgets) {
    QTemporaryDir dir;
    ModelContainer container(dir.path());
    GatewayCacheStore store(container.mainContext());
    StoreConsoleEventCache cache(store);
    constexpr int kEvents = 10000;
    std::vector<GatewayEvent> history;
    for (int s = 1; s <= kEvents; ++s) {
        if (s % 4 == 0) {
            GatewayEventPayload call;
            call.toolName = "tool_" + std::to_string(s);
            call.risk = "high";
            history.push_back(event(T::toolCall, s, call));
        } else {
            history.push_back(event(T::userMessage, s, textPayload("m")));
        }
    }
    GatewayEventPayload one;
    one.toolName = "only";
    one.risk = "high";
    history.push_back(event(T::toolCall, 1, one, "s-2"));
    store.cacheEvents(history);
    RecordingApi api;
    auto widgetsOf = [&](const std::string& session, int rows) {
        GatewayConsoleView view(session, cache, api);
        view.resize(1200, 700);
        view.show();
        EXPECT_TRUE(testsupport::waitUntil([&] { return !view.viewModel().isReplaying(); },
                                           std::chrono::seconds(60)));
        QCoreApplication::processEvents();
        const InspectorPanelView& panel = *view.inspector();
        EXPECT_EQ(panel.timelineModel()->rowCount(), rows);
        EXPECT_EQ(panel.traceLines().size(), rows);
        EXPECT_EQ(panel.traceLines().back(),
                  QStringLiteral("Tool Call: ") +
                      (rows == 1 ? QStringLiteral("only") : QStringLiteral("tool_%1").arg(kEvents)));
        const auto count = panel.findChildren<QWidget*>().size();
        view.viewModel().disconnectStream();
        return count;
    };
    const auto withOneRow = widgetsOf("s-2", 1);
    EXPECT_EQ(widgetsOf("s-1", kEvents / 4), withOneRow);
}

// Stop ends the turn for good: the note that says so is written with the
// session's events, beside the event whose sequence it takes, so the console
// opened again (after a relaunch) shows it after that turn, and the tool call
// it cut short is no longer the last, live-looking mark of the trace.
TEST(ConsoleStoreCache, AStoppedTurnStaysStoppedWhenReopened) {
    QTemporaryDir dir;
    RecordingApi api;
    GatewayEventPayload call;
    call.toolCallId = "c-1";
    call.toolName = "bash";
    {
        ModelContainer container(dir.path());
        GatewayCacheStore store(container.mainContext());
        StoreConsoleEventCache cache(store);
        GatewayConsoleViewModel vm("s-1", cache, api);
        vm.applyLiveEvent(event(T::userMessage, 1, textPayload("go")));
        vm.applyLiveEvent(event(T::toolCall, 2, call));
        vm.interruptStreaming();
        ASSERT_TRUE(testsupport::waitUntil([&] { return vm.events().size() == 3; }));
        // The gateway's own event of that sequence, seen again, is still applied once.
        vm.applyLiveEvent(event(T::toolCall, 2, call));
        EXPECT_EQ(vm.events().size(), 3u);
    }
    for (int open = 0; open < 2; ++open) {
        ModelContainer container(dir.path());
        GatewayCacheStore store(container.mainContext());
        StoreConsoleEventCache cache(store);
        GatewayConsoleViewModel reopened("s-1", cache, api);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !reopened.isReplaying(); }));
        ASSERT_EQ(reopened.events().size(), 3u) << open;
        EXPECT_EQ(reopened.events()[1].eventType, T::toolCall);
        const GatewayEvent& note = reopened.events()[2];
        EXPECT_TRUE(consoleShowsRow(note));
        EXPECT_EQ(note.payload.text, std::optional<std::string>("Turn interrupted"));
        EXPECT_EQ(reopened.lastSequence(), 2);
        EXPECT_FALSE(reopened.isStreaming());
        const auto traced = timelineEvents(reopened.events());
        ASSERT_EQ(traced.size(), 2u);
        const TimelineRowText end = timelineRowText(*traced.back());
        EXPECT_EQ(end.firstLine, QStringLiteral("Turn interrupted"));
        EXPECT_EQ(end.tint, TimelineTint::warning);
        // Written once: a second console on the same session adds nothing.
        reopened.flushCache();
        EXPECT_EQ(cache.fetchCachedEvents("s-1").size(), 3u);
    }
}
