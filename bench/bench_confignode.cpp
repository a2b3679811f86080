// Snapshot encode/decode, building and merging a large store, and the HTTP
// exchange of a whole snapshot, with the longest stretch the main thread was
// blocked during the exchange (a 1 ms timer on the main thread measures it).

#include "app/core/PreferenceKeys.h"
#include "app/core/Preferences.h"
#include "confignode/ConfigServer.h"
#include "confignode/DatabaseSyncManager.h"
#include "confignode/SnapshotSync.h"
#include "confignode/StoreSnapshotRoutes.h"
#include "store/ModelContainer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kSessions = 10000;
constexpr int kEventsPerSession = 10;

DatabaseSnapshotDTO largeSnapshot() {
    DatabaseSnapshotDTO doc;
    doc.deletedSessionIDs.emplace();
    const QDateTime t = QDateTime::fromString(QStringLiteral("2025-03-01T09:00:00Z"), Qt::ISODate);
    doc.sessions.reserve(kSessions);
    doc.streamEvents.reserve(kSessions * kEventsPerSession);
    for (int i = 0; i < kSessions; ++i) {
        SyncAgentSessionDTO s;
        s.id = QUuid::createUuid();
        s.createdAt = t;
        s.updatedAt = t;
        s.title = "Session " + std::to_string(i);
        s.totalTokens = 1234;
        doc.sessions.push_back(s);
        for (int e = 0; e < kEventsPerSession; ++e) {
            SyncPersistentStreamEventDTO ev;
            ev.id = QUuid::createUuid();
            ev.timestamp = t;
            ev.sessionID = s.id;
            ev.eventType = "message";
            ev.content = "Some assistant output of a typical length, with a few words in it. " + std::to_string(e);
            doc.streamEvents.push_back(ev);
        }
    }
    return doc;
}

const DatabaseSnapshotDTO& shared() {
    static const DatabaseSnapshotDTO doc = largeSnapshot();
    return doc;
}

struct NodeUnderTest {
    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> container = std::make_unique<ModelContainer>(dir.filePath(QStringLiteral("store")));
    Preferences prefs{dir.filePath(QStringLiteral("prefs.ini"))};
};

// The longest gap between ticks of a 1 ms main-thread timer.
class MainThreadWatch {
public:
    MainThreadWatch() {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

void BM_SnapshotEncode(benchmark::State& state) {
    const auto& doc = shared();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = encodeSnapshot(doc);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["MiB"] = double(bytes) / (1024 * 1024);
}
BENCHMARK(BM_SnapshotEncode)->Unit(benchmark::kMillisecond);

void BM_SnapshotDecode(benchmark::State& state) {
    const std::string text = encodeSnapshot(shared());
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeSnapshot(text));
    }
}
BENCHMARK(BM_SnapshotDecode)->Unit(benchmark::kMillisecond);

void BM_MergeIntoEmptyStore(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto node = std::make_unique<NodeUnderTest>();
        state.ResumeTiming();
        mergeSnapshot(shared(), node->container->mainContext(), node->prefs, MergeOrder::client);
        state.PauseTiming();
        node.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeIntoEmptyStore)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MergeSameSnapshotAgain(benchmark::State& state) {
    NodeUnderTest node;
    mergeSnapshot(shared(), node.container->mainContext(), node.prefs, MergeOrder::client);
    for (auto _ : state) {
        mergeSnapshot(shared(), node.container->mainContext(), node.prefs, MergeOrder::client);
    }
}
BENCHMARK(BM_MergeSameSnapshotAgain)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BuildSnapshot(benchmark::State& state) {
    NodeUnderTest node;
    mergeSnapshot(shared(), node.container->mainContext(), node.prefs, MergeOrder::client);
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildSnapshot(node.container->mainContext(), node.prefs));
    }
}
BENCHMARK(BM_BuildSnapshot)->Unit(benchmark::kMillisecond)->Iterations(3);

// One whole Client cycle against a Master over loopback: the Client posts
// its snapshot (merged by the Master), fetches the Master's and merges it.
// Both stores hold the same 10,000 sessions and 100,000 events.
void BM_SyncCycleRoundTrip(benchmark::State& state) {
    NodeUnderTest master;
    NodeUnderTest client;
    mergeSnapshot(shared(), master.container->mainContext(), master.prefs, MergeOrder::client);
    mergeSnapshot(shared(), client.container->mainContext(), client.prefs, MergeOrder::client);
    ConfigServer::Options options;
    options.bindAddress = QHostAddress(QHostAddress::LocalHost);
    ConfigServer server(master.prefs, options);
    StoreSnapshotRoutes routes(master.container->mainContext(), master.prefs);
    server.router().setSnapshotRoutes(&routes);
    server.start(testsupport::freeLoopbackPort());
    client.prefs.setText(QLatin1String(PrefKey::configServerEndpoint), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    DatabaseSyncManager sync(client.prefs, client.container->mainContext());
    sync.setRequestTimeout(std::chrono::minutes(5));
    qint64 longest = 0;
    for (auto _ : state) {
        MainThreadWatch watch;
        testsupport::runTask(sync.syncNow());
        longest = std::max(longest, watch.longestMs());
    }
    state.counters["longest_main_block_ms"] = double(longest);
}
BENCHMARK(BM_SyncCycleRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(2);

// The Master's GET answer alone, as a Client would fetch it.
void BM_SnapshotGetRoundTrip(benchmark::State& state) {
    NodeUnderTest master;
    mergeSnapshot(shared(), master.container->mainContext(), master.prefs, MergeOrder::client);
    ConfigServer::Options options;
    options.bindAddress = QHostAddress(QHostAddress::LocalHost);
    ConfigServer server(master.prefs, options);
    StoreSnapshotRoutes routes(master.container->mainContext(), master.prefs);
    server.router().setSnapshotRoutes(&routes);
    server.start(testsupport::freeLoopbackPort());
    qint64 longest = 0;
    for (auto _ : state) {
        MainThreadWatch watch;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        socket.write("GET /api/v2/database/sync HTTP/1.1\r\n\r\n");
        qint64 received = 0;
        testsupport::waitUntil(
            [&] {
                received += socket.readAll().size();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            std::chrono::minutes(5));
        benchmark::DoNotOptimize(received);
        longest = std::max(longest, watch.longestMs());
    }
    state.counters["longest_main_block_ms"] = double(longest);
}
BENCHMARK(BM_SnapshotGetRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
