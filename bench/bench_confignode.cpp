// Snapshot encode/decode, building and merging a large store, and the HTTP
// exchange of a whole snapshot, with the longest stretch the main thread was
// blocked during the exchange (longest_block_ms: BlockMeter; the cycle-cost
// cases, whose CPU time counts, use a 1 ms timer instead).
// Every exchange is checked to have succeeded before its time counts.
//
// BM_HealthDuringLargeMerge is the slowest /health answer while an empty
// Master merges a Client's whole snapshot.
//
// BM_WindowSaveDuringLargeMerge saves a held session from the window while a
// merge of the whole snapshot holds the store's writer lock: the save's own
// time, the longest main-thread block over the whole merge, and how often the
// merge's parts gave way and were written again.
//
// BM_MergeWhileTheWindowSaves/<scale>/<period ms> merges the whole snapshot
// (scale 1: 10,000 sessions and 100,000 events, a text of about 62 MB; scale
// 4: four times that) into an empty store while the window saves a session
// title every period (0: a quiet store): the merge's time, its parts and the
// parts written again, the window's saves, the longest save and the longest
// main-thread block (the moments the window takes in what the merge wrote
// included).
//
// BM_SyncCycleCost is one whole Client cycle against a Master over loopback
// (10,000 sessions, 100,000 events on both), with nothing changed and with
// 1 % of the sessions and events changed (half on each side), reporting the CPU
// time of the cycle (both sides: they share this process), the longest
// main-thread block and the slowest /health answer while it runs (asked from
// a thread of its own every 10 ms).

#include "confignode/ConfigServer.h"
#include "confignode/DatabaseSyncManager.h"
#include "confignode/SnapshotExchange.h"
#include "confignode/SnapshotStoreReader.h"
#include "confignode/SnapshotSync.h"
#include "confignode/StoreSnapshotRoutes.h"
#include "core/AppLogger.h"
#include "core/MemoryRelease.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "settings/AgentDataDeletion.h"
#include "store/AgentSession.h"
#include "store/ModelContainer.h"
#include "store/PartRunner.h"
#include "store/PersistentStreamEvent.h"
#include "support/TestSupport.h"
#include "support/WriterLockProbe.h"

#include "BlockMeter.h"
#include "LockHoldMeter.h"
#include "PeerExchange.h"
#include "SmapsRollup.h"
#include "RandomIds.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

constexpr int kSessions = 10000;
constexpr int kEventsPerSession = 10;

DatabaseSnapshotDTO largeSnapshot(int sessions = kSessions) {
    std::mt19937_64 random(20261213);
    DatabaseSnapshotDTO doc;
    doc.deletedSessionIDs.emplace();
    const QDateTime t = QDateTime::fromString(QStringLiteral("2025-03-01T09:00:00Z"), Qt::ISODate);
    doc.sessions.reserve(sessions);
    doc.streamEvents.reserve(sessions * kEventsPerSession);
    for (int i = 0; i < sessions; ++i) {
        SyncAgentSessionDTO s;
        s.id = randomVersion4Id(random);
        s.createdAt = t;
        s.updatedAt = t;
        s.title = "Session " + std::to_string(i);
        s.totalTokens = 1234;
        doc.sessions.push_back(s);
        for (int e = 0; e < kEventsPerSession; ++e) {
            SyncPersistentStreamEventDTO ev;
            ev.id = randomVersion4Id(random);
            ev.timestamp = t;
            ev.sessionID = s.id;
            ev.eventType = "message";
            ev.content =
                "Some assistant output of a typical length, with a few words in it. " + std::to_string(e);
            doc.streamEvents.push_back(ev);
        }
    }
    return doc;
}

std::unique_ptr<const DatabaseSnapshotDTO>& sharedSlot() {
    static std::unique_ptr<const DatabaseSnapshotDTO> doc;
    return doc;
}

const DatabaseSnapshotDTO& shared() {
    auto& doc = sharedSlot();
    if (!doc) {
        doc = std::make_unique<const DatabaseSnapshotDTO>(largeSnapshot());
    }
    return *doc;
}

// The ids of the shared snapshot's records, all that the changes below need.
struct SharedIds {
    std::vector<QUuid> sessions;
    std::vector<QUuid> events;
};

const SharedIds& sharedIds() {
    static const SharedIds ids = [] {
        SharedIds made;
        for (const auto& s : shared().sessions) {
            made.sessions.push_back(s.id);
        }
        for (const auto& e : shared().streamEvents) {
            made.events.push_back(e.id);
        }
        return made;
    }();
    return ids;
}

// A node process whose memory is measured holds no copy of the document it
// was filled from.
void releaseShared() {
    sharedIds();
    sharedSlot().reset();
}

// A cycle reports only through the log: it succeeded when it says so.
bool cycleSucceeded(ScopedLogCapture& log, benchmark::State& state) {
    const auto messages = log.sink().messages("DatabaseSyncManager");
    if (messages != std::vector<std::string>{"Successfully synced database from Master"}) {
        state.SkipWithError(
            ("the cycle failed: " + (messages.empty() ? std::string("no message") : messages.front()))
                .c_str());
        return false;
    }
    return true;
}

struct NodeUnderTest {
    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> container =
        std::make_unique<ModelContainer>(dir.filePath(QStringLiteral("store")));
    Preferences prefs{dir.filePath(QStringLiteral("prefs.ini"))};
};

// A Master: `node` filled with the shared snapshot, behind a config server on
// a free loopback port.
struct ServingMaster {
    explicit ServingMaster(NodeUnderTest& master)
        : server(master.prefs, loopback()), routes(fill(master).container->mainContext(), master.prefs) {
        server.router().setSnapshotRoutes(&routes);
        server.start(testsupport::freeLoopbackPort());
    }
    static ConfigServer::Options loopback() {
        ConfigServer::Options options;
        options.bindAddress = QHostAddress(QHostAddress::LocalHost);
        return options;
    }
    static NodeUnderTest& fill(NodeUnderTest& node) {
        mergeSnapshot(shared(), node.container->mainContext(), node.prefs, MergeOrder::client);
        return node;
    }
    ConfigServer server;
    StoreSnapshotRoutes routes;
};

// A Client: `client` filled with the shared snapshot and paired with the
// Master on `port`, after the first exchange (whatever either side keeps is
// made there); none when that exchange failed.
std::unique_ptr<DatabaseSyncManager> pairedClient(NodeUnderTest& client, quint16 port,
                                                  benchmark::State& state) {
    mergeSnapshot(shared(), client.container->mainContext(), client.prefs, MergeOrder::client);
    client.prefs.setText(QLatin1String(PrefKey::configServerEndpoint),
                         QStringLiteral("127.0.0.1:%1").arg(port));
    auto sync = std::make_unique<DatabaseSyncManager>(client.prefs, client.container->mainContext());
    sync->setRequestTimeout(std::chrono::minutes(5));
    ScopedLogCapture log;
    testsupport::runTask(sync->syncNow());
    return cycleSucceeded(log, state) ? std::move(sync) : nullptr;
}

// The longest gap between ticks of a 1 ms main-thread timer.
class MainThreadWatch {
public:
    MainThreadWatch() {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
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

// The same document read the strict way alone, through the JSON tree.
void BM_SnapshotDecodeThroughTree(benchmark::State& state) {
    const std::string text = encodeSnapshot(shared());
    for (auto _ : state) {
        benchmark::DoNotOptimize(databaseSnapshotFrom(sjson::parse(text)));
    }
}
BENCHMARK(BM_SnapshotDecodeThroughTree)->Unit(benchmark::kMillisecond);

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

// The steps of one changed cycle, each alone, over the same stored data: the
// reading of a store, its encoding, and finding what a received document
// changes here.
void BM_ReadStoreImage(benchmark::State& state) {
    NodeUnderTest node;
    mergeSnapshot(shared(), node.container->mainContext(), node.prefs, MergeOrder::client);
    const QString file = node.container->filePath(StoreConfiguration::synced);
    for (auto _ : state) {
        benchmark::DoNotOptimize(readStoreImage(file));
    }
}
BENCHMARK(BM_ReadStoreImage)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EncodeStoreImage(benchmark::State& state) {
    NodeUnderTest node;
    mergeSnapshot(shared(), node.container->mainContext(), node.prefs, MergeOrder::client);
    const StoreImage image = readStoreImage(node.container->filePath(StoreConfiguration::synced));
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeStoreImage(image, {}));
    }
}
BENCHMARK(BM_EncodeStoreImage)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChangesToMerge(benchmark::State& state) {
    NodeUnderTest node;
    mergeSnapshot(shared(), node.container->mainContext(), node.prefs, MergeOrder::client);
    const StoreImage image = readStoreImage(node.container->filePath(StoreConfiguration::synced));
    const TombstoneList tombstones = TombstoneList::read(node.prefs);
    for (auto _ : state) {
        benchmark::DoNotOptimize(changesToMerge(shared(), image, tombstones));
    }
}
BENCHMARK(BM_ChangesToMerge)->Unit(benchmark::kMillisecond)->Iterations(3);

// One whole Client cycle against a Master over loopback: the Client posts
// its snapshot (merged by the Master), fetches the Master's and merges it.
// Both stores hold the same 10,000 sessions and 100,000 events.
void BM_SyncCycleRoundTrip(benchmark::State& state) {
    NodeUnderTest master;
    NodeUnderTest client;
    ServingMaster serving(master);
    mergeSnapshot(shared(), client.container->mainContext(), client.prefs, MergeOrder::client);
    client.prefs.setText(QLatin1String(PrefKey::configServerEndpoint),
                         QStringLiteral("127.0.0.1:%1").arg(serving.server.port()));
    DatabaseSyncManager sync(client.prefs, client.container->mainContext());
    sync.setRequestTimeout(std::chrono::minutes(5));
    double longest = 0;
    for (auto _ : state) {
        BlockMeter meter;
        ScopedLogCapture log;
        testsupport::runTask(sync.syncNow());
        longest = std::max(longest, meter.longestMs());
        if (!cycleSucceeded(log, state)) {
            return;
        }
    }
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_SyncCycleRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(2);

// The Master's GET answer alone, as a Client would fetch it.
void BM_SnapshotGetRoundTrip(benchmark::State& state) {
    NodeUnderTest master;
    ServingMaster serving(master);
    releaseShared();
    ConfigServer& server = serving.server;
    double longest = 0;
    for (auto _ : state) {
        BlockMeter meter;
        PeerExchange peer(server.port(), "GET /api/v2/database/sync HTTP/1.1\r\n\r\n");
        testsupport::waitUntil([&] { return peer.done(); }, std::chrono::minutes(5));
        longest = std::max(longest, meter.longestMs());
        const QByteArray& received = peer.answer();
        const qsizetype head = received.indexOf("\r\n\r\n");
        if (!received.startsWith("HTTP/1.1 200 ") || head < 0 ||
            decodeSnapshot(
                std::string_view(received.constData() + head + 4, std::size_t(received.size() - head - 4)))
                    .sessions.size() != std::size_t(kSessions)) {
            state.SkipWithError("the GET did not answer the whole snapshot");
            return;
        }
    }
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_SnapshotGetRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);

// Asks /health every 10 ms from a thread of its own; keeps the slowest answer.
class HealthProbe {
public:
    explicit HealthProbe(quint16 port) : m_port(port), m_thread([this] { run(); }) {}
    ~HealthProbe() {
        m_stop = true;
        m_thread.join();
    }
    double worstMs() const { return m_worstUs.load() / 1000.0; }
    int answered() const { return m_answered.load(); }
    int failed() const { return m_failed.load(); }

private:
    void run() {
        while (!m_stop) {
            const auto start = std::chrono::steady_clock::now();
            const bool ok = ask();
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            if (ok) {
                ++m_answered;
                m_worstUs = std::max<long long>(m_worstUs.load(), us);
            } else {
                ++m_failed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool ask() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            return false;
        }
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const char request[] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1)) {
                char buffer[1024];
                ssize_t n = 0;
                while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
                    answer.append(buffer, std::size_t(n));
                }
            }
        }
        ::close(fd);
        return answer.rfind("HTTP/1.1 200 ", 0) == 0 && answer.find("\"status\":\"ok\"") != std::string::npos;
    }

    quint16 m_port;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_worstUs{0};
    std::atomic<int> m_answered{0};
    std::atomic<int> m_failed{0};
    std::thread m_thread;
};

// A Client's first push into an empty Master: the whole snapshot (10,000
// sessions, 100,000 events) is merged, while /health is asked every 10 ms
// from a thread of its own; the slowest answer and the longest stretch the
// main thread was blocked (the merge's own work) are reported.
void BM_HealthDuringLargeMerge(benchmark::State& state) {
    const QByteArray body = QByteArray::fromStdString(encodeSnapshot(shared()));
    // Made once, before any meter runs: building the request is not the server's work.
    const QByteArray request = "POST /api/v2/database/sync HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    double health = 0;
    double longest = 0;
    int probes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NodeUnderTest master;
        ConfigServer server(master.prefs, ServingMaster::loopback());
        StoreSnapshotRoutes routes(master.container->mainContext(), master.prefs);
        server.router().setSnapshotRoutes(&routes);
        server.start(testsupport::freeLoopbackPort());
        state.ResumeTiming();
        HealthProbe probe(server.port());
        BlockMeter meter;
        PeerExchange peer(server.port(), request);
        testsupport::waitUntil([&] { return peer.done(); }, std::chrono::minutes(5));
        longest = std::max(longest, meter.longestMs());
        const QByteArray& received = peer.answer();
        health = std::max(health, probe.worstMs());
        probes += probe.answered();
        if (!received.startsWith("HTTP/1.1 200 ") || probe.failed() > 0) {
            state.SkipWithError("the merge or a /health probe failed");
            return;
        }
    }
    state.counters["health_worst_ms"] = health;
    state.counters["health_answers"] = probes;
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_HealthDuringLargeMerge)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// A session saved in `context`, for the window to save again.
std::shared_ptr<AgentSession> savedSession(ModelContext& context) {
    auto held = AgentSession::create(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), std::nullopt, nullptr,
                                     std::nullopt, std::nullopt, std::nullopt, true, std::string("held"),
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    context.insert(held);
    context.save();
    return held;
}

// A merge of `text` started now and run by the event loop; `out` once it ends.
QCoro::Task<void> mergeInto(SnapshotExchange& exchange, std::shared_ptr<const std::string> text, MergeOrder order,
                            std::optional<SnapshotExchange::Incoming>& out) {
    out = co_await exchange.mergeEncoded(std::move(text), order);
}

void BM_WindowSaveDuringLargeMerge(benchmark::State& state) {
    const auto text = std::make_shared<const std::string>(encodeSnapshot(shared()));
    double longest = 0;
    double saveMs = 0;
    int retries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NodeUnderTest node;
        ModelContext& context = node.container->mainContext();
        const auto held = savedSession(context);
        SnapshotExchange exchange(context, node.prefs);
        testsupport::WriterLockProbe probe(node.container->filePath(StoreConfiguration::synced));
        state.ResumeTiming();
        BlockMeter meter;
        std::optional<SnapshotExchange::Incoming> merged;
        auto merging = mergeInto(exchange, text, MergeOrder::master, merged);
        testsupport::waitUntil([&] { return merged.has_value() || probe.heldByAnother(); },
                               std::chrono::minutes(5));
        if (merged) {
            state.SkipWithError("the merge ended before it was seen writing");
            return;
        }
        held->setTitle(std::string("saved during the merge"));
        QElapsedTimer saving;
        saving.start();
        try {
            context.save();
        } catch (const std::exception& e) {
            state.SkipWithError(("the window's save failed: " + std::string(e.what())).c_str());
            return;
        }
        saveMs = std::max(saveMs, double(saving.nsecsElapsed()) / 1e6);
        testsupport::waitUntil([&] { return merged.has_value(); }, std::chrono::minutes(5));
        longest = std::max(longest, meter.longestMs());
        if (!merged || !merged->ok || !merged->writtenElsewhere) {
            state.SkipWithError(("the merge failed or ran on the main thread: " +
                                 (merged ? merged->error : std::string("not done")))
                                    .c_str());
            return;
        }
        retries += exchange.mergeRetries();
    }
    state.counters["save_ms"] = saveMs;
    state.counters["parts_again"] = retries;
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_WindowSaveDuringLargeMerge)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

const std::string& encodedAtScale(int scale) {
    static std::map<int, std::string> texts;
    auto it = texts.find(scale);
    if (it == texts.end()) {
        it = texts
                 .emplace(scale, scale == 1 ? encodeSnapshot(shared())
                                            : encodeSnapshot(largeSnapshot(kSessions * scale)))
                 .first;
    }
    return it->second;
}

// The window saving a session title every `period` (none at 0) while
// started: how many saves landed, the first that failed, and the longest.
class WindowSaves {
public:
    WindowSaves(ModelContext& context, std::shared_ptr<AgentSession> held, std::chrono::milliseconds period)
        : m_context(context), m_held(std::move(held)), m_period(period) {
        m_timer.setInterval(period);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { save(); });
    }
    void start() {
        if (m_period.count() > 0) {
            m_timer.start();
        }
    }
    void stop() { m_timer.stop(); }
    int saves() const { return m_saves; }
    const std::string& failure() const { return m_failure; }
    double longestMs() const { return m_longestMs; }

private:
    void save() {
        m_held->setTitle("save " + std::to_string(m_saves + 1));
        QElapsedTimer saving;
        saving.start();
        try {
            m_context.save();
            ++m_saves;
        } catch (const std::exception& e) {
            m_failure = e.what();
        }
        m_longestMs = std::max(m_longestMs, double(saving.nsecsElapsed()) / 1e6);
    }

    ModelContext& m_context;
    std::shared_ptr<AgentSession> m_held;
    std::chrono::milliseconds m_period;
    QTimer m_timer;
    int m_saves = 0;
    std::string m_failure;
    double m_longestMs = 0;
};

void BM_MergeWhileTheWindowSaves(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const auto period = std::chrono::milliseconds(state.range(1));
    const auto text = std::make_shared<const std::string>(encodedAtScale(scale));
    double mergeSeconds = 0;
    double longest = 0;
    double longestSave = 0;
    int saves = 0;
    int parts = 0;
    int again = 0;
    double longestEnd = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NodeUnderTest node;
        ModelContext& context = node.container->mainContext();
        SnapshotExchange exchange(context, node.prefs);
        WindowSaves window(context, savedSession(context), period);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        BlockMeter meter;
        std::optional<SnapshotExchange::Incoming> merged;
        // The turn of the event loop in which the merge ended: its last
        // rows taken in and what it held let go.
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        std::optional<double> endBlock;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            if (merged && !endBlock) {
                endBlock = double(sinceTurn.nsecsElapsed()) / 1e6;
            }
            sinceTurn.restart();
        });
        turns.start();
        auto merging = mergeInto(exchange, text, MergeOrder::client, merged);
        window.start();
        testsupport::waitUntil([&] { return merged.has_value() && endBlock.has_value(); },
                               std::chrono::minutes(30));
        window.stop();
        turns.stop();
        saves += window.saves();
        longestSave = std::max(longestSave, window.longestMs());
        longestEnd = std::max(longestEnd, endBlock.value_or(0));
        mergeSeconds = std::max(mergeSeconds, double(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, meter.longestMs());
        if (!merged || !merged->ok || !window.failure().empty()) {
            state.SkipWithError(("the merge or a save failed: " +
                                 (merged ? merged->error : std::string("not done")) + window.failure())
                                    .c_str());
            return;
        }
        parts += exchange.mergeParts();
        again += exchange.mergeRetries();
    }
    state.counters["merge_s"] = mergeSeconds;
    state.counters["parts"] = parts;
    state.counters["parts_again"] = again;
    state.counters["saves"] = saves;
    state.counters["longest_save_ms"] = longestSave;
    state.counters["longest_block_ms"] = longest;
    state.counters["end_block_ms"] = longestEnd;
}
BENCHMARK(BM_MergeWhileTheWindowSaves)
    ->ArgNames({"scale", "period_ms"})
    ->Args({1, 0})
    ->Args({1, 10})
    ->Args({1, 200})
    ->Args({1, 10000})
    ->Args({4, 0})
    ->Args({4, 10})
    ->Args({4, 200})
    ->Args({4, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// BM_MergeIntoALongTombstoneList/<ids>: the scale-1 snapshot merged into an
// empty store whose tombstone list holds <ids> ids of sessions it no longer
// has (as "Delete Everything" leaves it: up to the cap, and past it while
// peers may still hold them): the merge's time, its parts, the longest
// main-thread block and the ids of stored lists parsed on the main thread.
void BM_MergeIntoALongTombstoneList(benchmark::State& state) {
    const int ids = static_cast<int>(state.range(0));
    const auto text = std::make_shared<const std::string>(encodedAtScale(1));
    QStringList tombstones;
    std::mt19937_64 random(20260107);
    for (int i = 0; i < ids; ++i) {
        tombstones.push_back(randomVersion4Id(random).toString(QUuid::WithoutBraces).toUpper());
    }
    double mergeSeconds = 0;
    double longest = 0;
    int parts = 0;
    std::uint64_t parsedHere = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NodeUnderTest node;
        ModelContext& context = node.container->mainContext();
        node.prefs.setTextList(QLatin1String(PrefKey::deletedSessionIDs), tombstones);
        node.prefs.flush();
        SnapshotExchange exchange(context, node.prefs);
        state.ResumeTiming();
        const std::uint64_t parsedBefore = TombstoneList::idsParsedOnThisThread();
        QElapsedTimer clock;
        clock.start();
        BlockMeter meter;
        std::optional<SnapshotExchange::Incoming> merged;
        auto merging = mergeInto(exchange, text, MergeOrder::client, merged);
        testsupport::waitUntil([&] { return merged.has_value(); }, std::chrono::minutes(30));
        longest = std::max(longest, meter.longestMs());
        mergeSeconds = std::max(mergeSeconds, double(clock.nsecsElapsed()) / 1e9);
        parsedHere += TombstoneList::idsParsedOnThisThread() - parsedBefore;
        if (!merged || !merged->ok) {
            state.SkipWithError(("the merge failed: " + (merged ? merged->error : std::string("not done"))).c_str());
            return;
        }
        parts += exchange.mergeParts();
    }
    state.counters["merge_s"] = mergeSeconds;
    state.counters["parts"] = parts;
    state.counters["longest_block_ms"] = longest;
    state.counters["ids_parsed_here"] = double(parsedHere);
}
BENCHMARK(BM_MergeIntoALongTombstoneList)
    ->ArgNames({"ids"})
    ->Arg(10000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// One session of `events` events, stored with SQL; its id.
QUuid storeLongSession(ModelContainer& container, int events) {
    SQLite::Database& db = container.database(StoreConfiguration::synced);
    SQLite::Transaction transaction(db);
    const QUuid id = QUuid::createUuid();
    SQLite::Statement session(db, R"(INSERT INTO "AgentSession" ("id", "createdAt", "isOpen") VALUES (?, ?, 1))");
    session.bind(1, storevalue::uuidText(id));
    session.bind(2, std::int64_t(1764576000000));
    session.exec();
    const std::int64_t row = db.getLastInsertRowid();
    SQLite::Statement event(db, R"(INSERT INTO "PersistentStreamEvent" ("id", "timestamp", "session",
        "eventType", "content") VALUES (?, ?, ?, 'output', ?))");
    for (int e = 0; e < events; ++e) {
        event.bind(1, storevalue::uuidText(QUuid::createUuid()));
        event.bind(2, std::int64_t(1764576000000) + e);
        event.bind(3, row);
        event.bind(4, "You: event " + std::to_string(e) + " of a long session about the release");
        event.exec();
        event.reset();
    }
    transaction.commit();
    return id;
}

// BM_MergeTombstoningALongSession/<period ms>/<delete all>: a received
// tombstone of a session of 200,000 events here, merged while the window
// saves a session title every period (0: a quiet store), and with "Delete
// Everything" started beside it (1): the merge's time, the longest stretch a
// connection held the writer lock as a probe reads it every millisecond
// (parts that follow each other, the merge's and the deletion's, read as one
// hold), the same stretches cut at every commit between two of its reads
// (longest_single_hold_ms: holds that end in a commit read apart, LockHoldMeter),
// the longest a single part held it (timed by the part, from its
// transaction's start to its commit), the window's longest save and block,
// and the deletion's time. A failed save, merge or deletion fails the case.
void BM_MergeTombstoningALongSession(benchmark::State& state) {
    constexpr int kLongEvents = 200000;
    const auto period = std::chrono::milliseconds(state.range(0));
    const bool deleteAll = state.range(1) != 0;
    double mergeSeconds = 0;
    double deleteSeconds = 0;
    double longestHold = 0;
    double longestSingleHold = 0;
    double longestPartHold = 0;
    double longestSave = 0;
    double longest = 0;
    int saves = 0;
    int parts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NodeUnderTest node;
        ModelContext& context = node.container->mainContext();
        WindowSaves window(context, savedSession(context), period);
        const QUuid longId = storeLongSession(*node.container, kLongEvents);
        DatabaseSnapshotDTO doc;
        doc.deletedSessionIDs = std::vector<std::string>{storevalue::uuidText(longId)};
        const auto text = std::make_shared<const std::string>(encodeSnapshot(doc));
        SnapshotExchange exchange(context, node.prefs);
        state.ResumeTiming();
        PartRunner::resetLongestHold();
        LockHoldMeter holds(node.container->filePath(StoreConfiguration::synced));
        BlockMeter meter;
        QElapsedTimer clock;
        clock.start();
        std::optional<SnapshotExchange::Incoming> merged;
        std::optional<AgentDataDeletionResult> deleted;
        double mergeEnd = 0;
        double deleteEnd = 0;
        auto merging = mergeInto(exchange, text, MergeOrder::client, merged);
        auto deleting = [](ModelContext& context, Preferences& prefs,
                           std::optional<AgentDataDeletionResult>& out) -> QCoro::Task<void> {
            out = co_await deleteAllAgentsAndSessions(context, prefs);
        };
        std::optional<QCoro::Task<void>> deletion;
        if (deleteAll) {
            deletion.emplace(deleting(context, node.prefs, deleted));
        }
        window.start();
        testsupport::waitUntil(
            [&] {
                if (merged && mergeEnd == 0) {
                    mergeEnd = double(clock.nsecsElapsed()) / 1e9;
                }
                if (deleted && deleteEnd == 0) {
                    deleteEnd = double(clock.nsecsElapsed()) / 1e9;
                }
                return merged.has_value() && (!deleteAll || deleted.has_value());
            },
            std::chrono::minutes(30));
        window.stop();
        saves += window.saves();
        longestSave = std::max(longestSave, window.longestMs());
        const std::string& failure = window.failure();
        longestHold = std::max(longestHold, holds.stop());
        longestSingleHold = std::max(longestSingleHold, holds.longestSingle());
        longestPartHold = std::max(longestPartHold, double(PartRunner::longestHold().count()) / 1e3);
        longest = std::max(longest, meter.longestMs());
        mergeSeconds = std::max(mergeSeconds, mergeEnd);
        deleteSeconds = std::max(deleteSeconds, deleteEnd);
        if (!merged || !merged->ok || !failure.empty() || (deleteAll && (!deleted || deleted->error))) {
            state.SkipWithError(("the merge, a save or the deletion failed: " +
                                 (merged ? merged->error : std::string("not done")) + " / " + failure + " / " +
                                 (deleted && deleted->error ? deleted->error->toStdString() : std::string()))
                                    .c_str());
            return;
        }
        parts += exchange.mergeParts();
    }
    state.counters["merge_s"] = mergeSeconds;
    state.counters["delete_all_s"] = deleteSeconds;
    state.counters["parts"] = parts;
    state.counters["saves"] = saves;
    state.counters["longest_hold_ms"] = longestHold;
    state.counters["longest_single_hold_ms"] = longestSingleHold;
    state.counters["longest_part_hold_ms"] = longestPartHold;
    state.counters["longest_save_ms"] = longestSave;
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(BM_MergeTombstoningALongSession)
    ->ArgNames({"period_ms", "delete_all"})
    ->Args({0, 0})
    ->Args({10, 0})
    ->Args({1000, 0})
    ->Args({10, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

template <class T> std::shared_ptr<T> byId(ModelContext& context, const QUuid& id) {
    const auto found = context.fetch<T>(FetchDescriptor<T>(Predicate::equal("id", storevalue::fromUuid(id))));
    if (found.empty()) {
        throw std::runtime_error("a benchmark record is missing");
    }
    return found.front();
}

// 1 % of the store changes per cycle, half on each side: the Client edits
// 50 sessions (a later time, a new title) and 500 events; the Master updates
// 50 other sessions and adds 500 events to them. (Stream events are added,
// not edited, where they are made; an event edited on the Master would be
// overwritten by the Client's copy, which is posted first.)
constexpr int kChangedSessions = kSessions / 200;
constexpr int kChangedEvents = kSessions * kEventsPerSession / 200;

void changeHalfAPercent(ModelContext& context, int first, int round, const std::string& side, bool addEvents) {
    const SharedIds& ids = sharedIds();
    const QDateTime later =
        QDateTime::fromString(QStringLiteral("2025-03-02T09:00:00Z"), Qt::ISODate).addSecs(round);
    for (int i = first; i < first + kChangedSessions; ++i) {
        auto session = byId<AgentSession>(context, ids.sessions[std::size_t(i)]);
        session->setTitle(side + " round " + std::to_string(round) + " #" + std::to_string(i));
        session->setUpdatedAt(later);
        if (addEvents) {
            for (int e = 0; e < kChangedEvents / kChangedSessions; ++e) {
                context.insert(PersistentStreamEvent::create(
                    QUuid::createUuid(), later, session, std::nullopt, session->id(), "message",
                    side + " event", std::nullopt, std::nullopt, std::nullopt));
            }
        }
    }
    if (!addEvents) {
        for (int i = first * kEventsPerSession; i < first * kEventsPerSession + kChangedEvents; ++i) {
            byId<PersistentStreamEvent>(context, ids.events[std::size_t(i)])
                ->setContent(side + " round " + std::to_string(round));
        }
    }
    context.save();
}

bool hasTitle(NodeUnderTest& node, int index, const std::string& title) {
    const auto session =
        byId<AgentSession>(node.container->mainContext(), sharedIds().sessions[std::size_t(index)]);
    return session->title() == title;
}

void BM_SyncCycleCost(benchmark::State& state) {
    const bool changing = state.range(0) != 0;
    NodeUnderTest master;
    NodeUnderTest client;
    ServingMaster serving(master);
    const auto paired = pairedClient(client, serving.server.port(), state);
    if (!paired) {
        return;
    }
    DatabaseSyncManager& sync = *paired;
    double cpu = 0;
    double worstCpu = 0;
    qint64 longest = 0;
    double health = 0;
    int probes = 0;
    int round = 0;
    for (auto _ : state) {
        if (changing) {
            state.PauseTiming();
            ++round;
            changeHalfAPercent(client.container->mainContext(), 100, round, "client", false);
            changeHalfAPercent(master.container->mainContext(), 5000, round, "master", true);
            state.ResumeTiming();
        }
        HealthProbe probe(serving.server.port());
        MainThreadWatch watch;
        ScopedLogCapture log;
        const double before = processCpuSeconds();
        testsupport::runTask(sync.syncNow());
        const double used = processCpuSeconds() - before;
        state.PauseTiming();
        testsupport::spin(std::chrono::milliseconds(30)); // a last probe after the cycle
        cpu += used;
        worstCpu = std::max(worstCpu, used);
        longest = std::max(longest, watch.longestMs());
        health = std::max(health, probe.worstMs());
        probes += probe.answered();
        const bool ok = cycleSucceeded(log, state);
        if (ok && probe.failed() > 0) {
            state.SkipWithError("a /health probe got no answer");
        }
        if (!ok || probe.failed() > 0) {
            state.ResumeTiming();
            return;
        }
        if (changing && (!hasTitle(master, 100, "client round " + std::to_string(round) + " #100") ||
                         !hasTitle(client, 5000, "master round " + std::to_string(round) + " #5000") ||
                         client.container->mainContext().fetchCount<PersistentStreamEvent>() !=
                             master.container->mainContext().fetchCount<PersistentStreamEvent>())) {
            state.SkipWithError("a change did not travel");
            state.ResumeTiming();
            return;
        }
        state.ResumeTiming();
    }
    state.counters["cpu_s_per_cycle"] = cpu / double(state.iterations());
    state.counters["cpu_s_worst_cycle"] = worstCpu;
    state.counters["longest_main_block_ms"] = double(longest);
    state.counters["health_worst_ms"] = health;
    state.counters["health_answers"] = probes;
}
BENCHMARK(BM_SyncCycleCost)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"changed_1pct"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The same cycles with the Master in a process of its own, so each side's
// CPU time is its own: the Master's is read from the child before and after
// the cycle, the Client's from this process.
class MasterProcess {
public:
    MasterProcess() {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--master-node")});
        const QString ready = ask(QString());
        m_port = ready.startsWith(QLatin1String("port ")) ? ready.mid(5).toUShort() : 0;
    }
    ~MasterProcess() {
        m_process.write("quit\n");
        m_process.waitForFinished(10000);
    }
    quint16 port() const { return m_port; }
    // Sends a line (none: only waits) and returns the answer, the next line
    // marked "@@ " (the server's own log lines go to the same output).
    QString ask(const QString& line) {
        if (!line.isEmpty()) {
            m_process.write((line + QLatin1Char('\n')).toUtf8());
        }
        for (;;) {
            while (!m_process.canReadLine()) {
                if (!m_process.waitForReadyRead(120000)) {
                    return QString();
                }
            }
            const QString answer = QString::fromUtf8(m_process.readLine()).trimmed();
            if (answer.startsWith(QLatin1String("@@ "))) {
                return answer.mid(3);
            }
        }
    }
    double cpuSeconds() { return ask(QStringLiteral("cpu")).toDouble(); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

void BM_SyncCycleCostPerSide(benchmark::State& state) {
    const bool changing = state.range(0) != 0;
    MasterProcess master;
    if (master.port() == 0) {
        state.SkipWithError("the Master process did not start");
        return;
    }
    NodeUnderTest client;
    const auto paired = pairedClient(client, master.port(), state);
    if (!paired) {
        return;
    }
    DatabaseSyncManager& sync = *paired;
    double clientCpu = 0;
    double masterCpu = 0;
    double worstClient = 0;
    double worstMaster = 0;
    int round = 0;
    for (auto _ : state) {
        if (changing) {
            state.PauseTiming();
            ++round;
            changeHalfAPercent(client.container->mainContext(), 100, round, "client", false);
            if (master.ask(QStringLiteral("change %1").arg(round)) != QLatin1String("ok")) {
                state.SkipWithError("the Master did not change its store");
                return;
            }
            state.ResumeTiming();
        }
        ScopedLogCapture log;
        const double masterBefore = master.cpuSeconds();
        const double before = processCpuSeconds();
        testsupport::runTask(sync.syncNow());
        const double usedHere = processCpuSeconds() - before;
        const double usedThere = master.cpuSeconds() - masterBefore;
        state.PauseTiming();
        clientCpu += usedHere;
        masterCpu += usedThere;
        worstClient = std::max(worstClient, usedHere);
        worstMaster = std::max(worstMaster, usedThere);
        if (!cycleSucceeded(log, state)) {
            return;
        }
        if (changing && !hasTitle(client, 5000, "master round " + std::to_string(round) + " #5000")) {
            state.SkipWithError("the Master's change did not travel");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["client_cpu_s"] = clientCpu / double(state.iterations());
    state.counters["master_cpu_s"] = masterCpu / double(state.iterations());
    state.counters["client_worst_s"] = worstClient;
    state.counters["master_worst_s"] = worstMaster;
}
BENCHMARK(BM_SyncCycleCostPerSide)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"changed_1pct"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// A Client's store and settings in `dir`: the shared snapshot, paired with
// the Master on `port`, for a Client node in a process of its own.
void fillClientFolder(const QTemporaryDir& dir, quint16 port) {
    NodeUnderTest filled;
    mergeSnapshot(shared(), filled.container->mainContext(), filled.prefs, MergeOrder::client);
    filled.prefs.setText(QLatin1String(PrefKey::configServerEndpoint), QStringLiteral("127.0.0.1:%1").arg(port));
    filled.container.reset();
    filled.prefs.flush();
    for (const QString& name : QDir(filled.dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile::rename(filled.dir.filePath(name), dir.filePath(name));
    }
}

// The proportional memory of a paired Client over the same store, in a
// process of its own (this one holds the benchmark's document): after each
// unchanged cycle and the highest seen while they run, read from
// /proc/self/smaps_rollup every 5 ms.
void BM_PairedClientMemory(benchmark::State& state) {
    MasterProcess master;
    if (master.port() == 0) {
        state.SkipWithError("the Master process did not start");
        return;
    }
    QTemporaryDir dir;
    fillClientFolder(dir, master.port());
    double steady = 0;
    double peak = 0;
    for (auto _ : state) {
        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--client-node"), dir.path()});
        if (!client.waitForFinished(600000) || client.exitCode() != 0) {
            state.SkipWithError("the Client process failed");
            return;
        }
        const QStringList out = QString::fromUtf8(client.readAllStandardOutput()).split(QLatin1Char('\n'));
        const auto said = std::find_if(out.begin(), out.end(), [](const QString& l) { return l.startsWith(QLatin1String("@@ ")); });
        const QStringList fields = said == out.end() ? QStringList() : said->mid(3).split(QLatin1Char(' '));
        if (fields.size() != 2) {
            state.SkipWithError("the Client process said nothing");
            return;
        }
        steady = std::max(steady, fields[0].toDouble());
        peak = std::max(peak, fields[1].toDouble());
    }
    state.counters["pss_mib_after_cycle"] = steady;
    state.counters["pss_mib_peak"] = peak;
}
BENCHMARK(BM_PairedClientMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A field of /proc/self/smaps_rollup ("Pss:", "Rss:") in MiB.
double rollupMiB(const char* field) { return smapsRollupKiB(field).value_or(0) / 1024.0; }

double pssMiB() { return rollupMiB("Pss:"); }

// The resident and proportional memory of both nodes after many changed
// cycles (1 % of the store changed on each side every cycle, each side's
// changes merged on the other), once they have been idle for a moment, and
// the highest the Client reached while they ran. The Client runs in a
// process of its own (see runChangingClientNode) and is told when to go on,
// so the Master's change comes between two of its cycles.
constexpr int kChangedCycles = 16;

void BM_MemoryAfterChangedCycles(benchmark::State& state) {
    MasterProcess master;
    if (master.port() == 0) {
        state.SkipWithError("the Master process did not start");
        return;
    }
    QTemporaryDir dir;
    fillClientFolder(dir, master.port());
    QStringList clientSaid;
    for (auto _ : state) {
        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--changing-client-node"), dir.path()});
        for (int round = 1;; ++round) {
            while (!client.canReadLine()) {
                if (!client.waitForReadyRead(600000)) {
                    state.SkipWithError("the Client process said nothing");
                    return;
                }
            }
            const QString line = QString::fromUtf8(client.readLine()).trimmed();
            if (!line.startsWith(QLatin1String("@@ "))) {
                --round;
                continue;
            }
            if (line == QLatin1String("@@ next")) {
                if (master.ask(QStringLiteral("change %1").arg(round)) != QLatin1String("ok")) {
                    state.SkipWithError("the Master did not change its store");
                    return;
                }
                client.write("go\n");
                continue;
            }
            clientSaid = line.mid(3).split(QLatin1Char(' '));
            break;
        }
        client.write("quit\n");
        if (!client.waitForFinished(60000) || client.exitCode() != 0 || clientSaid.size() != 4) {
            state.SkipWithError("the Client process failed");
            return;
        }
    }
    const QStringList masterSaid = master.ask(QStringLiteral("memory")).split(QLatin1Char(' '));
    state.counters["client_rss_mib_idle"] = clientSaid[0].toDouble();
    state.counters["client_pss_mib_idle"] = clientSaid[1].toDouble();
    state.counters["client_rss_mib_peak"] = clientSaid[2].toDouble();
    state.counters["client_pss_mib_peak"] = clientSaid[3].toDouble();
    if (masterSaid.size() == 2) {
        state.counters["master_rss_mib_idle"] = masterSaid[0].toDouble();
        state.counters["master_pss_mib_idle"] = masterSaid[1].toDouble();
    }
}
BENCHMARK(BM_MemoryAfterChangedCycles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The highest of a rollup field, read every 5 ms on a thread of its own.
class PeakSampler {
public:
    explicit PeakSampler(const char* field) : m_field(field), m_thread([this] { run(); }) {}
    ~PeakSampler() {
        m_stop = true;
        m_thread.join();
    }
    void reset() { m_peakKiB = 0; }
    double peakMiB() const { return double(m_peakKiB.load()) / 1024.0; }

private:
    void run() {
        while (!m_stop) {
            const auto now = static_cast<long long>(rollupMiB(m_field) * 1024);
            long long seen = m_peakKiB.load();
            while (now > seen && !m_peakKiB.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const char* m_field;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_peakKiB{0};
    std::thread m_thread;
};

// Waits until `quiet` has passed with the event loop running (the
// application's own clean-up after a large cycle runs on its timers).
void idleFor(std::chrono::milliseconds quiet) {
    QThreadPool::globalInstance()->waitForDone();
    testsupport::spin(quiet);
    QThreadPool::globalInstance()->waitForDone();
}

// The Client of BM_MemoryAfterChangedCycles: the store and settings in
// `folder`, one cycle to pair, then kChangedCycles cycles, each after a
// change of its own and after "go" on standard input (it says "@@ next" when
// it waits: the Master changes meanwhile). Then it idles for a moment and
// says "@@ <rss idle> <pss idle> <rss peak> <pss peak>" in MiB, the peaks of
// the changed cycles, and waits for a line to end.
int runChangingClientNode(const QString& folder) {
    releaseShared();
    ModelContainer container(folder + QStringLiteral("/store"));
    Preferences prefs(folder + QStringLiteral("/prefs.ini"));
    DatabaseSyncManager sync(prefs, container.mainContext());
    sync.setRequestTimeout(std::chrono::minutes(5));
    auto readLine = [] {
        std::string line;
        for (char c; ::read(STDIN_FILENO, &c, 1) == 1 && c != '\n';) {
            line.push_back(c);
        }
        return line;
    };
    testsupport::runTask(sync.syncNow());
    QThreadPool::globalInstance()->waitForDone();
    PeakSampler rss("Rss:");
    PeakSampler pss("Pss:");
    for (int round = 1; round <= kChangedCycles; ++round) {
        std::fprintf(stdout, "@@ next\n");
        std::fflush(stdout);
        if (readLine() != "go") {
            return 1;
        }
        changeHalfAPercent(container.mainContext(), 100, round, "client", false);
        testsupport::runTask(sync.syncNow());
    }
    const double rssPeak = rss.peakMiB();
    const double pssPeak = pss.peakMiB();
    idleFor(memoryrelease::kQuiet + std::chrono::seconds(1));
    std::fprintf(stdout, "@@ %.1f %.1f %.1f %.1f\n", rollupMiB("Rss:"), pssMiB(), rssPeak, pssPeak);
    std::fflush(stdout);
    readLine();
    return 0;
}

// The Client of BM_PairedClientMemory: the store and settings in `folder`,
// one cycle to pair, then five unchanged ones; says "@@ <after> <peak>" in MiB,
// both of the unchanged cycles.
int runClientNode(const QString& folder) {
    ModelContainer container(folder + QStringLiteral("/store"));
    Preferences prefs(folder + QStringLiteral("/prefs.ini"));
    DatabaseSyncManager sync(prefs, container.mainContext());
    sync.setRequestTimeout(std::chrono::minutes(5));
    PeakSampler pss("Pss:");
    double after = 0;
    for (int i = 0; i < 6; ++i) {
        testsupport::runTask(sync.syncNow());
        QThreadPool::globalInstance()->waitForDone();
        if (i == 0) {
            pss.reset(); // the pairing cycle merges the whole store: not an unchanged one
        } else {
            after = std::max(after, pssMiB());
        }
    }
    std::fprintf(stdout, "@@ %.1f %.1f\n", after, pss.peakMiB());
    std::fflush(stdout);
    return 0;
}

// The Master of BM_SyncCycleCostPerSide: a store with the shared snapshot
// behind a config server on a free loopback port ("port N" once listening),
// driven through standard input: "change N" changes half a percent of it
// ("ok"), "cpu" answers this process's CPU seconds, "quit" ends it.
int runMasterNode() {
    NodeUnderTest master;
    ServingMaster serving(master);
    releaseShared();
    ConfigServer& server = serving.server;
    auto say = [](const std::string& line) {
        std::fprintf(stdout, "@@ %s\n", line.c_str());
        std::fflush(stdout);
    };
    say("port " + std::to_string(server.port()));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, std::size_t(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.rfind("change ", 0) == 0) {
                changeHalfAPercent(master.container->mainContext(), 5000, std::stoi(line.substr(7)), "master", true);
                say("ok");
            } else if (line == "cpu") {
                say(std::to_string(processCpuSeconds()));
            } else if (line == "memory") {
                idleFor(memoryrelease::kQuiet + std::chrono::seconds(1));
                say(std::to_string(rollupMiB("Rss:")) + " " + std::to_string(pssMiB()));
            } else {
                QCoreApplication::quit();
            }
        }
    });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    // As the application does.
    memoryrelease::boundArenas();
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "--master-node") {
        return runMasterNode();
    }
    if (argc > 2 && std::string_view(argv[1]) == "--client-node") {
        return runClientNode(QString::fromLocal8Bit(argv[2]));
    }
    if (argc > 2 && std::string_view(argv[1]) == "--changing-client-node") {
        return runChangingClientNode(QString::fromLocal8Bit(argv[2]));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
