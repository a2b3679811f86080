// The config server among many peers, over loopback only and bounded in
// count and time.
//
// BM_HealthUnderFlood: 200 hostile connections from 40 loopback addresses
// (127.0.0.2 to 127.0.0.41) send half a head and, once closed, connect again
// at once, for the whole run; meanwhile a fresh peer asks GET /health every
// 20 ms. Loopback is one peer to the server, so the fresh peer stands for a
// mesh peer: the server is told that 127.0.0.250 is a peer of its own (tests
// and benchmarks have no address outside 127.0.0.0/8). Reports the fresh
// peer's answer times (median, p99, worst), its failures, and how many
// hostile connections the server went through.
//
// BM_Throughput/health and BM_Throughput/snapshot: wrk-style, 32 connections
// (32 threads, each connecting, asking and reading to the close, again and
// again) for a fixed time; each thread binds its own loopback address and
// the server counts every address as a peer of its own, as it would 32 mesh
// Clients. The snapshot is a store of 1,000 sessions with 10 events each.

#include "core/MemoryRelease.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "confignode/ConfigServer.h"
#include "confignode/StoreSnapshotRoutes.h"
#include "store/AgentSession.h"
#include "store/ModelContainer.h"
#include "store/PersistentStreamEvent.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopbackAddress(int lastOctet, quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl((127u << 24) | static_cast<std::uint32_t>(lastOctet));
    return address;
}

// A socket bound to 127.0.0.<from>, connecting to the server; -1 on failure.
int connectFrom(int from, quint16 port, bool nonBlocking) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) {
        return -1;
    }
    const sockaddr_in local = loopbackAddress(from, 0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    const sockaddr_in to = loopbackAddress(1, port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a fresh blocking connection, read to the close; the bytes
// received, or -1 when no whole status line came back.
long long askOnce(int from, quint16 port, const std::string& request) {
    const int fd = connectFrom(from, port, false);
    if (fd < 0) {
        return -1;
    }
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    long long total = 0;
    bool ok = false;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            if (total == 0) {
                ok = std::string_view(buffer, std::size_t(n)).starts_with("HTTP/1.1 200 ");
            }
            total += n;
        }
    }
    ::close(fd);
    return ok ? total : -1;
}

// Keeps `count` slow connections open from `addresses` loopback addresses,
// reconnecting each as soon as the server closes it, until stopped.
class HostileFlood {
public:
    HostileFlood(quint16 port, int count, int addresses, int threads) {
        for (int t = 0; t < threads; ++t) {
            m_threads.emplace_back([=, this] { run(port, t, count / threads, addresses); });
        }
    }
    ~HostileFlood() {
        m_stop = true;
        for (std::thread& t : m_threads) {
            t.join();
        }
    }
    long long connections() const { return m_connections.load(); }

private:
    void run(quint16 port, int thread, int count, int addresses) {
        static const char partial[] = "GET /health HTTP/1.1\r\nHo";
        std::vector<pollfd> fds(static_cast<std::size_t>(count));
        std::vector<int> from(static_cast<std::size_t>(count));
        const auto open = [&](std::size_t i) {
            fds[i].fd = connectFrom(from[i], port, true);
            fds[i].events = POLLOUT;
            ++m_connections;
        };
        for (std::size_t i = 0; i < fds.size(); ++i) {
            from[i] = 2 + static_cast<int>((static_cast<std::size_t>(thread * count) + i) % addresses);
            open(i);
        }
        char scratch[4096];
        while (!m_stop) {
            ::poll(fds.data(), fds.size(), 50);
            for (std::size_t i = 0; i < fds.size(); ++i) {
                pollfd& p = fds[i];
                if (p.fd < 0) {
                    open(i);
                    continue;
                }
                if (p.revents & POLLOUT) {
                    ::send(p.fd, partial, sizeof partial - 1, MSG_NOSIGNAL);
                    p.events = POLLIN;
                } else if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(p.fd, scratch, sizeof scratch, MSG_DONTWAIT);
                    if (n <= 0) {
                        ::close(p.fd);
                        open(i); // at once, as a hostile client would
                    }
                }
            }
        }
        for (pollfd& p : fds) {
            if (p.fd >= 0) {
                ::close(p.fd);
            }
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_connections{0};
    std::vector<std::thread> m_threads;
};

// Runs the event loop (the server's thread) until `done` turns true.
void serveUntil(const std::atomic<bool>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done) {
            loop.quit();
        }
    });
    check.start(5);
    loop.exec();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

constexpr int kMeshStandIn = 250;

void BM_HealthUnderFlood(benchmark::State& state) {
    testsupport::TempHome home;
    Preferences prefs(home.file(QStringLiteral("prefs.ini")));
    ConfigServer::Options options;
    options.bindAddress = QHostAddress(QHostAddress::LocalHost);
    options.homePath = home.path();
    options.peerName = [](const QHostAddress& peer) {
        return peer == QHostAddress(QStringLiteral("127.0.0.250")) ? QStringLiteral("mesh peer")
                                                                   : ConfigServer::defaultPeerName(peer);
    };
    ConfigServer server(prefs, options);
    const quint16 port = testsupport::freeLoopbackPort();
    server.start(port);
    if (!server.isRunning()) {
        state.SkipWithError("the server did not start");
        return;
    }
    std::vector<double> ms;
    int failed = 0;
    long long hostile = 0;
    for (auto _ : state) {
        HostileFlood flood(port, 200, 40, 4);
        std::atomic<bool> done{false};
        std::thread probe([&] {
            // Let the flood reach its full size first.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            for (int i = 0; i < 100; ++i) {
                const auto start = Clock::now();
                const bool ok =
                    askOnce(kMeshStandIn, port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") > 0;
                const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                ok ? ms.push_back(took) : void(++failed);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            done = true;
        });
        serveUntil(done);
        probe.join();
        hostile += flood.connections();
    }
    state.counters["health_p50_ms"] = percentile(ms, 0.5);
    state.counters["health_p99_ms"] = percentile(ms, 0.99);
    state.counters["health_worst_ms"] = percentile(ms, 1.0);
    state.counters["health_answered"] = static_cast<double>(ms.size());
    state.counters["health_failed"] = failed;
    state.counters["hostile_connections"] = static_cast<double>(hostile);
}
BENCHMARK(BM_HealthUnderFlood)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Throughput(benchmark::State& state) {
    const bool snapshot = state.range(0) == 1;
    testsupport::TempHome home;
    Preferences prefs(home.file(QStringLiteral("prefs.ini")));
    ModelContainer container(home.path() + QStringLiteral("/store"));
    ModelContext& context = container.mainContext();
    const QDateTime t = QDateTime::fromString(QStringLiteral("2025-03-01T09:00:00Z"), Qt::ISODate);
    for (int i = 0; i < 1000; ++i) {
        auto session = AgentSession::create(QUuid::createUuid(), t, t, nullptr, 10, 5, 5, true,
                                            std::string("session ") + std::to_string(i), std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt);
        context.insert(session);
        for (int e = 0; e < 10; ++e) {
            context.insert(PersistentStreamEvent::create(QUuid::createUuid(), t, session, std::nullopt,
                                                         session->id(), "message",
                                                         std::string(200, 'x'), std::nullopt, std::nullopt,
                                                         std::nullopt));
        }
    }
    context.save();
    StoreSnapshotRoutes routes(context, prefs);
    ConfigServer::Options options;
    options.bindAddress = QHostAddress(QHostAddress::LocalHost);
    options.homePath = home.path();
    // 32 Clients, each a peer of its own.
    options.peerName = [](const QHostAddress& peer) { return peer.toString(); };
    ConfigServer server(prefs, options);
    server.router().setSnapshotRoutes(&routes);
    const quint16 port = testsupport::freeLoopbackPort();
    server.start(port);
    if (!server.isRunning()) {
        state.SkipWithError("the server did not start");
        return;
    }
    const std::string request = snapshot ? "GET /api/v2/database/sync HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                                         : "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    constexpr int kConnections = 32;
    const auto duration = std::chrono::seconds(3);
    long long answered = 0;
    long long failed = 0;
    long long bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::atomic<long long> ok{0}, bad{0}, received{0};
        std::atomic<int> running{kConnections};
        std::atomic<bool> done{false};
        const auto start = Clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < kConnections; ++c) {
            clients.emplace_back([&, c] {
                while (Clock::now() - start < duration) {
                    const long long got = askOnce(10 + c, port, request);
                    got > 0 ? (void(++ok), void(received += got)) : void(++bad);
                }
                if (--running == 0) {
                    done = true;
                }
            });
        }
        serveUntil(done);
        for (std::thread& t : clients) {
            t.join();
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        answered += ok;
        failed += bad;
        bytes += received;
    }
    state.counters["requests_per_s"] = static_cast<double>(answered) / seconds;
    state.counters["MiB_per_s"] = static_cast<double>(bytes) / seconds / (1024.0 * 1024.0);
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["answer_bytes"] = answered ? static_cast<double>(bytes / answered) : 0.0;
}
BENCHMARK(BM_Throughput)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("snapshot")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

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
