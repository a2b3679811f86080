// The gateway event cache: 100,000 live events cached one call at a time (one
// fetch and one save each), as the console now writes them (one run per
// frame of the stream, one fetch and one save per run) and replayed, beside a
// bulk insert of the same rows with plain SQLite in one transaction, and a
// variant that saves once per 100 events. The writes return to the event loop
// between calls, frames or saves, as on the window's thread; each reports the
// longest of them (longest_block_ms).

#include "BlockMeter.h"

#include "core/MemoryRelease.h"
#include "store/GatewayCacheStore.h"
#include "store/GatewayEventCache.h"
#include "store/ModelContainer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kEvents = 100'000;
const std::string kSession = "sess-bench";

const std::vector<GatewayEvent>& events() {
    static const std::vector<GatewayEvent> list = [] {
        std::vector<GatewayEvent> out;
        out.reserve(kEvents);
        for (int i = 0; i < kEvents; ++i) {
            GatewayEvent e;
            e.sessionId = kSession;
            e.eventType = i % 10 == 0 ? GatewayEventType::toolCall : GatewayEventType::textDelta;
            e.runtimeKind = RuntimeKind::claudeAgentSdk;
            e.sequence = i + 1;
            e.createdAt = "2026-05-01T10:00:00." + std::to_string(100000 + i % 900000) + "Z";
            e.payload.text = "chunk " + std::to_string(i) + " of the assistant's streamed answer";
            if (i % 10 == 0) {
                e.payload.toolCallId = "call-" + std::to_string(i);
                e.payload.toolName = "bash";
                e.payload.arguments = TextMap{{"command", "ls -la /tmp"}};
            }
            out.push_back(std::move(e));
        }
        return out;
    }();
    return list;
}

void BM_CacheEventPerCall(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto container = std::make_unique<ModelContainer>(dir.path());
        GatewayCacheStore store(container->mainContext());
        state.ResumeTiming();
        BlockMeter meter;
        for (const GatewayEvent& e : events()) {
            store.cacheEvent(e);
            QCoreApplication::processEvents();
        }
        state.PauseTiming();
        state.counters["longest_block_ms"] = meter.longestMs();
        container.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// The console's way: the live events of one frame (33 ms) written as one run.
// The argument is how many events a frame holds; a stream that outruns the
// cache fills frames with thousands.
void BM_CacheEventsPerFrame(benchmark::State& state) {
    const auto perFrame = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto container = std::make_unique<ModelContainer>(dir.path());
        GatewayCacheStore store(container->mainContext());
        std::vector<GatewayEvent> frame;
        frame.reserve(perFrame);
        state.ResumeTiming();
        BlockMeter meter;
        for (const GatewayEvent& e : events()) {
            frame.push_back(e);
            if (frame.size() == perFrame) {
                store.cacheEvents(frame);
                frame.clear();
                QCoreApplication::processEvents();
            }
        }
        store.cacheEvents(frame);
        state.PauseTiming();
        state.counters["longest_block_ms"] = meter.longestMs();
        if (store.lastCachedSequence(kSession) != kEvents) {
            state.SkipWithError("events missing");
        }
        container.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// What batching would give: the same rows, one save per 100 events.
void BM_CacheEventSaveEvery100(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto container = std::make_unique<ModelContainer>(dir.path());
        auto& context = container->mainContext();
        state.ResumeTiming();
        BlockMeter meter;
        int pending = 0;
        for (const GatewayEvent& e : events()) {
            context.insert(GatewayEventCache::fromEvent(e));
            if (++pending == 100) {
                context.save();
                pending = 0;
                QCoreApplication::processEvents();
            }
        }
        context.save();
        state.PauseTiming();
        state.counters["longest_block_ms"] = meter.longestMs();
        container.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_PlainSqliteBulkInsert(benchmark::State& state) {
    std::vector<std::vector<StoreValue>> rows;
    rows.reserve(kEvents);
    for (const GatewayEvent& e : events()) {
        rows.push_back(GatewayEventCache::fromEvent(e)->storedValues());
    }
    const auto& columns = GatewayEventCache::entityDescription().columns;
    std::string sql = "INSERT INTO GatewayEventCache (";
    std::string marks;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sql += (i ? ", \"" : "\"") + columns[i] + "\"";
        marks += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ")";
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto container = std::make_unique<ModelContainer>(dir.path());
        auto& db = container->database(StoreConfiguration::local);
        state.ResumeTiming();
        {
            SQLite::Transaction t(db);
            SQLite::Statement insert(db, sql);
            for (const auto& row : rows) {
                for (std::size_t i = 0; i < row.size(); ++i) {
                    const int index = static_cast<int>(i) + 1;
                    std::visit(
                        [&](const auto& v) {
                            using V = std::decay_t<decltype(v)>;
                            if constexpr (std::is_same_v<V, std::monostate>) {
                                insert.bind(index);
                            } else {
                                insert.bind(index, v);
                            }
                        },
                        row[i]);
                }
                insert.exec();
                insert.reset();
            }
            t.commit();
        }
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// Reopening a console: every cached event replayed, then the resume point.
void BM_ReplayCachedEvents(benchmark::State& state) {
    QTemporaryDir dir;
    {
        ModelContainer seed(dir.path());
        for (const GatewayEvent& e : events()) {
            seed.mainContext().insert(GatewayEventCache::fromEvent(e));
        }
        seed.mainContext().save();
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto container = std::make_unique<ModelContainer>(dir.path());
        GatewayCacheStore store(container->mainContext());
        state.ResumeTiming();
        BlockMeter meter;
        const auto replayed = store.fetchCachedEvents(kSession);
        const auto last = store.lastCachedSequence(kSession);
        if (replayed.size() != kEvents || last != kEvents) {
            state.SkipWithError("wrong replay");
        }
        benchmark::DoNotOptimize(replayed.data());
        state.PauseTiming();
        state.counters["longest_block_ms"] = meter.longestMs();
        container.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

} // namespace

BENCHMARK(BM_CacheEventPerCall)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CacheEventsPerFrame)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(2500)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CacheEventSaveEvery100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainSqliteBulkInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReplayCachedEvents)->Unit(benchmark::kMillisecond)->Iterations(3);

// The console's store runs on the Qt main thread; the shared main() of the
// benchmarks is Google Benchmark's own, so a QCoreApplication is made here.
int main(int argc, char** argv) {
    // As the application does.
    memoryrelease::boundArenas();
    QCoreApplication app(argc, argv);
    events(); // made once, outside every timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
