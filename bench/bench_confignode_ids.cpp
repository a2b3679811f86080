// Merging a large snapshot whose ids differ only in their last group, chosen
// so that a hash folding an id's fields with XOR cancels what differs, against
// the same snapshot with random ids (10,000 sessions x 10 events, into an
// empty store). The two must take about the same time: a peer's ids must not
// make the merge's hash tables walk long chains.

#include "confignode/SnapshotStoreReader.h"
#include "confignode/SnapshotSync.h"
#include "core/MemoryRelease.h"
#include "core/Preferences.h"
#include "store/ModelContainer.h"

#include "RandomIds.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

constexpr int kSessions = 10000;
constexpr int kEventsPerSession = 10;

// The n-th id of one prefix: the last group is kkkk-jjjj-kkkk (k the low 16
// bits of n, j the rest), so XOR-folding leaves only j, in the high bits.
QUuid collidingId(int n) {
    const QString k = QStringLiteral("%1").arg(n & 0xFFFF, 4, 16, QLatin1Char('0'));
    const QString j = QStringLiteral("%1").arg(n >> 16, 4, 16, QLatin1Char('0'));
    return QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-41d2-883f-") + k + j + k);
}

DatabaseSnapshotDTO snapshot(bool colliding) {
    std::mt19937_64 random(20261214);
    int next = 0;
    const auto id = [&] { return colliding ? collidingId(next++) : randomVersion4Id(random); };
    DatabaseSnapshotDTO doc;
    doc.deletedSessionIDs.emplace();
    const QDateTime t = QDateTime::fromString(QStringLiteral("2025-03-01T09:00:00Z"), Qt::ISODate);
    for (int i = 0; i < kSessions; ++i) {
        SyncAgentSessionDTO s;
        s.id = id();
        s.createdAt = t;
        s.updatedAt = t;
        s.title = "Session " + std::to_string(i);
        doc.sessions.push_back(s);
        for (int e = 0; e < kEventsPerSession; ++e) {
            SyncPersistentStreamEventDTO ev;
            ev.id = id();
            ev.timestamp = t;
            ev.sessionID = s.id;
            ev.eventType = "message";
            ev.content = "Some assistant output of a typical length. " + std::to_string(e);
            doc.streamEvents.push_back(ev);
        }
    }
    return doc;
}

struct Node {
    QTemporaryDir dir;
    ModelContainer container{dir.filePath(QStringLiteral("store"))};
    Preferences prefs{dir.filePath(QStringLiteral("prefs.ini"))};
};

void BM_MergeIdsThatDifferInTheirLastGroup(benchmark::State& state) {
    const DatabaseSnapshotDTO doc = snapshot(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        auto node = std::make_unique<Node>();
        state.ResumeTiming();
        const MergeSummary summary =
            mergeSnapshot(doc, node->container.mainContext(), node->prefs, MergeOrder::client);
        state.PauseTiming();
        if (summary.sessionsWritten != kSessions || summary.eventsWritten != kSessions * kEventsPerSession) {
            state.SkipWithError("the merge did not write every record");
        }
        node.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeIdsThatDifferInTheirLastGroup)
    ->ArgName("colliding")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// What the exchange does first with a received snapshot: find what it changes
// in the store's image (here the same snapshot, so nothing).
void BM_ChangesToMergeIdsThatDifferInTheirLastGroup(benchmark::State& state) {
    const DatabaseSnapshotDTO doc = snapshot(state.range(0) != 0);
    Node node;
    mergeSnapshot(doc, node.container.mainContext(), node.prefs, MergeOrder::client);
    const StoreImage image = readStoreImage(node.container.filePath(StoreConfiguration::synced));
    const TombstoneList tombstones;
    for (auto _ : state) {
        const DatabaseSnapshotDTO changes = changesToMerge(doc, image, tombstones);
        if (!changes.sessions.empty() || !changes.streamEvents.empty()) {
            state.SkipWithError("an unchanged snapshot has changes");
        }
    }
}
BENCHMARK(BM_ChangesToMergeIdsThatDifferInTheirLastGroup)
    ->ArgName("colliding")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // As the application does.
    memoryrelease::boundArenas();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
