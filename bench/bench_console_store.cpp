// Opening a console over the real store: a store file in a temporary folder
// holds 10,000 cached events of one session, and the console's view model,
// message list and list view open over it through the cache seam the
// application uses (StoreConsoleEventCache over GatewayCacheStore). Reports
// the time until the list shows every bubble and the longest stretch the
// window's thread spent without returning to its event loop
// (longest_block_ms).

#include "BenchMain.h"
#include "BlockMeter.h"
#include "ConsoleBenchGateway.h"

#include "console/ConsoleMessageListModel.h"
#include "console/ConsoleMessageListView.h"
#include "console/ConsoleServices.h"
#include "console/ConsoleTimeline.h"
#include "console/GatewayConsoleView.h"
#include "console/GatewayConsoleViewModel.h"
#include "store/GatewayCacheStore.h"
#include "store/ModelContainer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kEvents = 10000;
const std::string kSession = "s-bench";

GatewayEvent makeEvent(GatewayEventType type, std::int64_t sequence, std::string text) {
    GatewayEvent e;
    e.sessionId = kSession;
    e.eventType = type;
    e.runtimeKind = RuntimeKind::claudeAgentSdk;
    e.sequence = sequence;
    e.createdAt = "2026-01-01T00:00:00Z";
    e.payload.text = std::move(text);
    return e;
}

// A chat-like history, as the live stream would have cached it: user
// messages, answers with some Markdown, tool calls with arguments and results.
std::vector<GatewayEvent> history(int count) {
    std::vector<GatewayEvent> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int s = 1; s <= count; ++s) {
        switch (s % 4) {
        case 0:
            out.push_back(
                makeEvent(GatewayEventType::userMessage, s, "Please look at file " + std::to_string(s)));
            break;
        case 1:
            out.push_back(makeEvent(GatewayEventType::assistantMessage, s,
                                    "Here is **the** answer with `code` and a block:\n```cpp\nint x = " +
                                        std::to_string(s) + ";\n```\nDone."));
            break;
        case 2: {
            GatewayEvent e = makeEvent(GatewayEventType::toolCall, s, "");
            e.payload.toolCallId = "call-" + std::to_string(s);
            e.payload.toolName = "bash";
            e.payload.risk = "shell";
            e.payload.status = "completed";
            e.payload.arguments =
                std::map<std::string, std::string>{{"command", "ls -la src/" + std::to_string(s)}};
            out.push_back(std::move(e));
            break;
        }
        default: {
            GatewayEvent e = makeEvent(GatewayEventType::toolResult, s, "");
            e.payload.toolCallId = "call-" + std::to_string(s - 1);
            e.payload.toolName = "bash";
            e.payload.result = "total 12\ndrwxr-xr-x 2 user user 4096 .\n-rw-r--r-- 1 user user 120 main.cpp";
            out.push_back(std::move(e));
            break;
        }
        }
    }
    return out;
}

// The store file, written once for every case of the run.
struct StoreFile {
    QTemporaryDir dir;
    std::vector<GatewayEvent> events = history(kEvents);
    std::size_t rows = 0; // bubbles the list shows once every event is in

    StoreFile() {
        ModelContainer container(dir.path());
        GatewayCacheStore store(container.mainContext());
        store.cacheEvents(events);
        for (const GatewayEvent& e : events) {
            rows += consoleShowsRow(e) ? 1 : 0;
        }
    }
};

StoreFile& storeFile() {
    static StoreFile* file = new StoreFile();
    return *file;
}

// The store file opened as the application opens it, with the console's
// cache over it and a gateway that answers nothing.
struct OpenedStore {
    explicit OpenedStore(const QString& folder) : container(folder), store(container.mainContext()), cache(store) {}
    ModelContainer container;
    GatewayCacheStore store;
    StoreConsoleEventCache cache;
    NoGateway api;
};

} // namespace

// From creating the view model over the store to the list laid out at its
// bottom with every bubble in it.
static void OpenTenThousandFromStoreIntoListView(benchmark::State& state) {
    StoreFile& file = storeFile();
    OpenedStore opened(file.dir.path());
    double longest = 0;
    double untilShown = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        BlockMeter meter;
        GatewayConsoleViewModel vm(kSession, opened.cache, opened.api);
        ConsoleMessageListModel model(vm);
        ConsoleMessageListView view(model);
        view.resize(900, 700);
        view.show();
        QApplication::processEvents();
        while (static_cast<std::size_t>(model.rowCount()) < file.rows) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        view.scrollToBottom();
        QApplication::processEvents();
        benchmark::DoNotOptimize(view.verticalScrollBar()->maximum());
        untilShown = std::max(untilShown, double(clock.nsecsElapsed()) / 1e6);
        longest = std::max(longest, meter.longestMs());
        if (vm.events().size() != file.events.size() || vm.lastSequence() != file.events.back().sequence) {
            state.SkipWithError("the replay is incomplete");
            break;
        }
    }
    state.counters["until_shown_ms"] = untilShown;
    state.counters["longest_block_ms"] = longest;
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(OpenTenThousandFromStoreIntoListView)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole console as the application opens it from a session list: header,
// message list, composer and the inspector with its timeline of tool calls.
static void OpenTenThousandFromStoreIntoConsoleView(benchmark::State& state) {
    StoreFile& file = storeFile();
    OpenedStore opened(file.dir.path());
    double longest = 0;
    double untilShown = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        BlockMeter meter;
        GatewayConsoleView view(kSession, opened.cache, opened.api);
        view.resize(1300, 800);
        view.show();
        QApplication::processEvents();
        while (static_cast<std::size_t>(view.messageModel()->rowCount()) < file.rows) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        QApplication::processEvents();
        benchmark::DoNotOptimize(view.messageList()->verticalScrollBar()->maximum());
        untilShown = std::max(untilShown, double(clock.nsecsElapsed()) / 1e6);
        longest = std::max(longest, meter.longestMs());
        view.viewModel().disconnectStream();
    }
    state.counters["until_shown_ms"] = untilShown;
    state.counters["longest_block_ms"] = longest;
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(OpenTenThousandFromStoreIntoConsoleView)->Unit(benchmark::kMillisecond)->Iterations(3);

// The store's fetch alone, as the replay asks for it (one read of the
// session's rows, each decoded back into an event).
static void FetchTenThousandFromStore(benchmark::State& state) {
    StoreFile& file = storeFile();
    ModelContainer container(file.dir.path());
    GatewayCacheStore store(container.mainContext());
    for (auto _ : state) {
        const std::vector<GatewayEvent> events = store.fetchCachedEvents(kSession);
        benchmark::DoNotOptimize(events.size());
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(FetchTenThousandFromStore)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    return runBenchmarksOffscreen(argc, argv);
}
