// The console with long sessions: replaying 10,000 cached events into the
// view model and the message list (read from a store file through the cache
// seam the application uses, so the read is the store's, off the window's
// thread), streaming 5,000 text deltas into it, and streaming one long answer
// into one bubble, each with the longest stretch the window's thread spent
// without returning to its event loop (longest_block_ms).

#include "BenchMain.h"
#include "BlockMeter.h"
#include "ConsoleBenchGateway.h"

#include "core/AppLogger.h"
#include "console/ChatBubbleDelegate.h"
#include "console/ConsoleMessageListModel.h"
#include "console/ConsoleMessageListView.h"
#include "console/ConsoleServices.h"
#include "console/GatewayConsoleViewModel.h"
#include "store/GatewayCacheStore.h"
#include "store/ModelContainer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

GatewayEvent makeEvent(GatewayEventType type, std::int64_t sequence, std::string text) {
    GatewayEvent e;
    e.sessionId = "s-bench";
    e.eventType = type;
    e.sequence = sequence;
    e.createdAt = "2026-01-01T00:00:00Z";
    e.payload.text = std::move(text);
    return e;
}

// A chat-like history: user messages, answers with some Markdown, tool calls and results.
void fillHistory(ConsoleEventCache& cache, int count) {
    std::vector<GatewayEvent> events;
    events.reserve(static_cast<std::size_t>(count));
    for (int s = 1; s <= count; ++s) {
        switch (s % 4) {
        case 0:
            events.push_back(
                makeEvent(GatewayEventType::userMessage, s, "Please look at file " + std::to_string(s)));
            break;
        case 1:
            events.push_back(makeEvent(GatewayEventType::assistantMessage, s,
                                       "Here is **the** answer with `code` and a block:\n```cpp\nint x = " +
                                           std::to_string(s) + ";\n```\nDone."));
            break;
        case 2: {
            GatewayEvent e = makeEvent(GatewayEventType::toolCall, s, "");
            e.payload.toolName = "bash";
            e.payload.risk = "shell";
            events.push_back(std::move(e));
            break;
        }
        default: {
            GatewayEvent e = makeEvent(GatewayEventType::toolResult, s, "");
            e.payload.toolName = "bash";
            e.payload.result = "ok";
            events.push_back(std::move(e));
            break;
        }
        }
    }
    cache.cacheEvents(events);
}

// The history in a store file, opened as the application opens its cache:
// a console's replay reads it on the store's reader, away from the window's
// thread. (An in-memory cache answers at once, on the window's thread: a path
// the application never takes.)
struct StoredHistory {
    explicit StoredHistory(int count) {
        {
            ModelContainer writer(dir.path());
            GatewayCacheStore store(writer.mainContext());
            StoreConsoleEventCache cache(store);
            fillHistory(cache, count);
        }
        container = std::make_unique<ModelContainer>(dir.path());
        store = std::make_unique<GatewayCacheStore>(container->mainContext());
        cache = std::make_unique<StoreConsoleEventCache>(*store);
    }
    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<GatewayCacheStore> store;
    std::unique_ptr<StoreConsoleEventCache> cache;
};

long peakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

} // namespace

// Creation of the view model (replay) plus the first layout of the list at the
// bottom. The first console list of the process also pays for its first text
// layout and paint (about the same with 100 events): longest_block_after_first_ms
// leaves that iteration out.
static void ReplayTenThousandIntoListView(benchmark::State& state) {
    StoredHistory history(10000);
    NoGateway api;
    double longest = 0;
    double longestAfterFirst = 0;
    bool first = true;
    for (auto _ : state) {
        BlockMeter meter;
        GatewayConsoleViewModel vm("s-bench", *history.cache, api);
        ConsoleMessageListModel model(vm);
        ConsoleMessageListView view(model);
        view.resize(900, 700);
        view.show();
        while (vm.isReplaying()) { // the history lands a chunk per turn
            QApplication::processEvents();
        }
        view.scrollToBottom();
        QApplication::processEvents();
        benchmark::DoNotOptimize(view.verticalScrollBar()->maximum());
        longest = std::max(longest, meter.longestMs());
        if (!first) {
            longestAfterFirst = std::max(longestAfterFirst, meter.longestMs());
        }
        first = false;
        if (vm.events().size() != 10000) {
            state.SkipWithError("the replay is incomplete");
            break;
        }
    }
    state.counters["longest_block_ms"] = longest;
    state.counters["longest_block_after_first_ms"] = longestAfterFirst;
    state.counters["peak_rss_MB"] = static_cast<double>(peakRssKb()) / 1024.0;
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(ReplayTenThousandIntoListView)->Unit(benchmark::kMillisecond)->Iterations(3);

// Replay into the view model alone.
static void ReplayTenThousandIntoViewModel(benchmark::State& state) {
    StoredHistory history(10000);
    NoGateway api;
    double longest = 0;
    for (auto _ : state) {
        BlockMeter meter;
        GatewayConsoleViewModel vm("s-bench", *history.cache, api);
        while (vm.isReplaying()) {
            QApplication::processEvents();
        }
        benchmark::DoNotOptimize(vm.events().size());
        longest = std::max(longest, meter.longestMs());
    }
    state.counters["longest_block_ms"] = longest;
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(ReplayTenThousandIntoViewModel)->Unit(benchmark::kMillisecond);

// 5,000 deltas streamed into a console that already shows 10,000 events,
// each one applied, cached and painted, as the live stream would deliver it.
// state.range(0) == 1: every delta in a frame of its own (republished and
// painted each time), the worst case of a slow stream; 0: as fast as they come,
// coalesced to one republish per frame.
static void StreamFiveThousandDeltas(benchmark::State& state) {
    const bool eachPainted = state.range(0) == 1;
    NoGateway api;
    for (auto _ : state) {
        state.PauseTiming();
        InMemoryConsoleEventCache cache;
        fillHistory(cache, 10000);
        GatewayConsoleViewModel vm("s-bench", cache, api);
        ConsoleMessageListModel model(vm);
        ConsoleMessageListView view(model);
        view.resize(900, 700);
        view.show();
        while (vm.isReplaying()) {
            QApplication::processEvents();
        }
        view.scrollToBottom();
        QApplication::processEvents();
        state.ResumeTiming();
        BlockMeter meter;
        for (int i = 0; i < 5000; ++i) {
            vm.applyLiveEvent(
                makeEvent(GatewayEventType::textDelta, 10001 + i, "tok" + std::to_string(i % 10) + " "));
            if (eachPainted) {
                model.flushMerges();
                view.viewport()->repaint();
            }
            QApplication::processEvents();
        }
        state.counters["layouts_built"] = view.bubbleDelegate()->layoutsBuilt();
        state.counters["longest_block_ms"] = meter.longestMs();
    }
    state.counters["peak_rss_MB"] = static_cast<double>(peakRssKb()) / 1024.0;
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(StreamFiveThousandDeltas)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// One long answer streamed into one bubble: 5,000 deltas of about 40
// characters (some 200 KB), each republished and painted, into a list that
// shows it at its bottom. Reports the time per delta over the first and the
// last 500 deltas: flat when a delta's cost does not grow with the answer.
// state.range(0) == 1: a short fenced code block every 1,000 deltas (its
// closing fence lays the whole bubble out again).
static void StreamLongAnswerIntoOneBubble(benchmark::State& state) {
    const bool withCode = state.range(0) == 1;
    constexpr int kDeltas = 5000;
    constexpr int kWindow = 500;
    NoGateway api;
    for (auto _ : state) {
        state.PauseTiming();
        InMemoryConsoleEventCache cache;
        fillHistory(cache, 100);
        GatewayConsoleViewModel vm("s-bench", cache, api);
        ConsoleMessageListModel model(vm);
        ConsoleMessageListView view(model);
        view.resize(900, 700);
        view.show();
        view.scrollToBottom();
        QApplication::processEvents();
        state.ResumeTiming();
        BlockMeter meter;
        QElapsedTimer clock;
        qint64 firstNs = 0;
        qint64 lastNs = 0;
        std::size_t characters = 0;
        for (int i = 0; i < kDeltas; ++i) {
            std::string delta;
            if (withCode && i % 1000 == 500) {
                delta = "\n```cpp\nint x = " + std::to_string(i) + ";\n";
            } else if (withCode && i % 1000 == 510) {
                delta = "return x;\n```\n";
            } else if (i % 12 == 11) {
                delta = "and the paragraph ends **here**.\n\n";
            } else if (i % 60 == 30) {
                delta = "- a list item with `code` in it\n";
            } else {
                delta = "word" + std::to_string(i % 97) + " another *word* and more ";
            }
            characters += delta.size();
            clock.start();
            vm.applyLiveEvent(makeEvent(GatewayEventType::textDelta, 101 + i, std::move(delta)));
            model.flushMerges();
            view.viewport()->repaint();
            QApplication::processEvents();
            const qint64 ns = clock.nsecsElapsed();
            if (i < kWindow) {
                firstNs += ns;
            } else if (i >= kDeltas - kWindow) {
                lastNs += ns;
            }
        }
        state.counters["first_500_us_per_delta"] = double(firstNs) / kWindow / 1e3;
        state.counters["last_500_us_per_delta"] = double(lastNs) / kWindow / 1e3;
        state.counters["answer_KB"] = double(characters) / 1e3;
        state.counters["layouts_built"] = view.bubbleDelegate()->layoutsBuilt();
        state.counters["layouts_extended"] = view.bubbleDelegate()->layoutsExtended();
        state.counters["longest_block_ms"] = meter.longestMs();
    }
    state.SetItemsProcessed(state.iterations() * kDeltas);
}
BENCHMARK(StreamLongAnswerIntoOneBubble)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    return runBenchmarksOffscreen(argc, argv);
}
