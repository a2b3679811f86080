#include "ConfigServerTestSupport.h"

#include "core/AppLogger.h"
#include "core/Clock.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "confignode/ConfigServer.h"
#include "confignode/PeerPolicy.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using cstest::answer;
using cstest::exchange;

namespace {

const QByteArray kId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
const QByteArray kJson = "Content-Type: application/json\r\n";

// Stands in for the store-backed routes: records what reached it.
class RecordingSnapshotRoutes : public SnapshotRoutes {
public:
    QCoro::Task<QByteArray> dumpDatabaseSnapshot() override {
        ++dumps;
        if (dumpDelay > 0ms) {
            // As the real route does: the answer comes from another thread.
            co_await QCoro::sleepFor(dumpDelay);
        }
        co_return cstest::answer(200, "OK", dumpBody);
    }
    QCoro::Task<QByteArray> mergeDatabaseSnapshot(std::string body) override {
        if (whileMerging) {
            whileMerging();
        }
        merged.push_back(body);
        co_return cstest::answer(200, "OK", R"({"status":"merged"})");
    }
    QCoro::Task<QByteArray> deleteSyncedSession(QUuid id) override {
        deleted.push_back(id);
        co_return cstest::answer(200, "OK", R"({"status":"deleted"})");
    }
    int dumps = 0;
    std::chrono::milliseconds dumpDelay{0};
    // Runs on the main thread inside the merge, as a large merge's work does.
    std::function<void()> whileMerging;
    QByteArray dumpBody = "{}";
    std::vector<std::string> merged;
    std::vector<QUuid> deleted;
};

class ConfigServerFixture : public ::testing::Test {
protected:
    void startServer(ConfigServer::Options options = {}) {
        options.bindAddress = QHostAddress(QHostAddress::LocalHost);
        if (options.homePath.isEmpty()) {
            options.homePath = home.path();
        }
        port = testsupport::freeLoopbackPort();
        server = std::make_unique<ConfigServer>(prefs, options);
        server->router().setSnapshotRoutes(&routes);
        server->start(port);
        ASSERT_TRUE(server->isRunning());
    }

    testsupport::TempHome home;
    Preferences prefs{home.file(QStringLiteral("prefs.ini"))};
    RecordingSnapshotRoutes routes;
    // A test's clock for the server: declared before it, so a connection the
    // server still reads from while the test ends never reaches a clock that
    // is gone.
    ManualClock clock;
    std::unique_ptr<ConfigServer> server;
    quint16 port = 0;
};

QByteArray health(quint16 port) {
    return answer(200, "OK",
                  R"({"status":"ok","server":"BrisvelConfigServer","port":)" + QByteArray::number(port) +
                      "}");
}

struct RouteCase {
    const char* name;
    QByteArray request;
    int status;
    const char* reason;
    QByteArray body; // "<health>" for the health body
};

class ConfigServerRoutes : public ConfigServerFixture, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ConfigServerRoutes, AnswersExactBytes) {
    startServer();
    const RouteCase& c = GetParam();
    const QByteArray expected = c.body == "<health>" ? health(port) : answer(c.status, c.reason, c.body);
    EXPECT_EQ(exchange(port, c.request).toStdString(), expected.toStdString());
}

const QByteArray kOther = R"({"error":"Only GET, POST, and DELETE supported"})";
const QByteArray kNotFound = R"({"error":"Not found."})";
const QByteArray kAgents =
    QStringLiteral(
        R"({"agents":[],"source":"claude-agent-sdk","note":"Agent listing via Claude Agent SDK — not yet implemented"})")
        .toUtf8();

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigServerRoutes,
    ::testing::Values(
        RouteCase{"GetHealth", "GET /health HTTP/1.1\r\nHost: m\r\n\r\n", 200, "OK", "<health>"},
        RouteCase{"PostHealth", "POST /health HTTP/1.1\r\n" + kJson + "Content-Length: 2\r\n\r\n{}", 200,
                  "OK", "<health>"},
        RouteCase{"DeleteHealthWithQuery", "DELETE /health?x=1 HTTP/1.1\r\n\r\n", 200, "OK", "<health>"},
        RouteCase{"OptionsIsOtherMethod", "OPTIONS /health HTTP/1.1\r\n\r\n", 405, "Method Not Allowed",
                  kOther},
        RouteCase{"LowerCaseMethod", "get /health HTTP/1.1\r\n\r\n", 405, "Method Not Allowed", kOther},
        RouteCase{"GetxMethod", "GETX /health HTTP/1.1\r\n\r\n", 405, "Method Not Allowed", kOther},
        RouteCase{"Agents", "GET /agents HTTP/1.1\r\n\r\n", 200, "OK", kAgents},
        RouteCase{"DeleteAgents", "DELETE /agents HTTP/1.1\r\n\r\n", 200, "OK", kAgents},
        RouteCase{"DeleteSync", "DELETE /api/v2/database/sync HTTP/1.1\r\n\r\n", 405, "Method Not Allowed",
                  R"({"error":"Only GET and POST supported"})"},
        RouteCase{"PostConfig", "POST /api/v2/config HTTP/1.1\r\n" + kJson + "\r\n", 405,
                  "Method Not Allowed", R"({"error":"Only GET supported"})"},
        RouteCase{"DeleteConfig", "DELETE /api/v2/config HTTP/1.1\r\n\r\n", 405, "Method Not Allowed",
                  R"({"error":"Only GET supported"})"},
        RouteCase{"GetSessionPath", "GET /api/v2/database/session/" + kId + " HTTP/1.1\r\n\r\n", 404,
                  "Not Found", kNotFound},
        RouteCase{"DeleteSessionNotUuid", "DELETE /api/v2/database/session/not-a-uuid HTTP/1.1\r\n\r\n", 404,
                  "Not Found", kNotFound},
        RouteCase{"DeleteSessionTrailingSlash",
                  "DELETE /api/v2/database/session/" + kId + "/ HTTP/1.1\r\n\r\n", 404, "Not Found",
                  kNotFound},
        RouteCase{"HealthTrailingSlash", "GET /health/ HTTP/1.1\r\n\r\n", 404, "Not Found", kNotFound},
        RouteCase{"UnknownPath", "GET /nope HTTP/1.1\r\n\r\n", 404, "Not Found", kNotFound},
        RouteCase{"OriginRefused", "GET /health HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n", 403,
                  "Forbidden", R"({"error":"Cross-origin requests are not allowed"})"},
        RouteCase{"OriginRefusedOnDelete",
                  "DELETE /api/v2/database/session/" + kId + " HTTP/1.1\r\norigin: null\r\n\r\n", 403,
                  "Forbidden", R"({"error":"Cross-origin requests are not allowed"})"},
        RouteCase{"PostNeedsJson",
                  "POST /health HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}", 415,
                  "Unsupported Media Type", R"({"error":"Content-Type must be application/json"})"},
        RouteCase{"PostWithoutType", "POST /api/v2/database/sync HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}",
                  415, "Unsupported Media Type", R"({"error":"Content-Type must be application/json"})"},
        RouteCase{"Chunked",
                  "POST /api/v2/database/sync HTTP/1.1\r\n" + kJson +
                      "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
                  411, "Length Required",
                  R"({"error":"Chunked or encoded bodies are not accepted; send Content-Length"})"},
        RouteCase{"TwoLengths",
                  "POST /api/v2/database/sync HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
                  400, "Bad Request", R"({"error":"More than one Content-Length"})"},
        RouteCase{"NegativeLength", "POST /x HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400, "Bad Request",
                  R"({"error":"Invalid Content-Length"})"},
        RouteCase{"HugeLength", "POST /x HTTP/1.1\r\nContent-Length: 300000000\r\n\r\n", 413,
                  "Payload Too Large", R"({"error":"Request body too large"})"},
        RouteCase{"HeadTooLarge", "GET / HTTP/1.1\r\nX: " + QByteArray(17000, 'a') + "\r\n\r\n", 431,
                  "Request Header Fields Too Large", R"({"error":"Request header too large"})"},
        RouteCase{"InvalidUtf8Body",
                  "POST /api/v2/database/sync HTTP/1.1\r\n" + kJson + "Content-Length: 2\r\n\r\n\xc3\x28",
                  400, "Bad Request", R"({"error":"Request body is not valid UTF-8"})"},
        RouteCase{"MalformedRequestLine", "GET  /health HTTP/1.1\r\n\r\n", 400, "Bad Request",
                  R"({"error":"Malformed request line"})"}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigServerFixture, PostBodyIsExactlyContentLengthBytes) {
    startServer();
    const QByteArray request =
        "POST /api/v2/database/sync HTTP/1.1\r\ncontent-type: Application/JSON; charset=utf-8\r\n"
        "Content-Length: 5\r\n\r\n{\"a\":GET /health HTTP/1.1\r\n\r\n";
    EXPECT_EQ(exchange(port, request), answer(200, "OK", R"({"status":"merged"})"));
    ASSERT_EQ(routes.merged.size(), 1u);
    EXPECT_EQ(routes.merged[0], "{\"a\":");
}

TEST_F(ConfigServerFixture, BodySplitOverManyReadsIsReassembled) {
    startServer();
    std::string body = "[";
    for (int i = 0; i < 40000; ++i) {
        body += "\"\xe2\x82\xac\",";
    }
    body += "0]";
    const QByteArray request = "POST /api/v2/database/sync HTTP/1.1\r\n" + kJson +
                               "Content-Length: " + QByteArray::number(qsizetype(body.size())) + "\r\n\r\n" +
                               QByteArray::fromStdString(body);
    EXPECT_EQ(cstest::statusLineOf(exchange(port, request)), "HTTP/1.1 200 OK");
    ASSERT_EQ(routes.merged.size(), 1u);
    EXPECT_EQ(routes.merged[0], body);
}

TEST_F(ConfigServerFixture, DeleteReachesTheStoreRouteWithItsId) {
    startServer();
    const QByteArray lower = kId.toLower();
    EXPECT_EQ(exchange(port, "DELETE /api/v2/database/session/" + lower + " HTTP/1.1\r\n\r\n"),
              answer(200, "OK", R"({"status":"deleted"})"));
    ASSERT_EQ(routes.deleted.size(), 1u);
    EXPECT_EQ(routes.deleted[0], QUuid::fromString(QString::fromLatin1(kId)));
}

TEST_F(ConfigServerFixture, TruncatedRequestIsNeverCarriedOut) {
    startServer();
    for (const QByteArray& cut :
         {QByteArray("DELETE /api/v2/database/session/" + kId + " HTTP/1.1\r\nHost: m\r\n"),
          QByteArray("POST /api/v2/database/sync HTTP/1.1\r\n" + kJson +
                     "Content-Length: 10\r\n\r\n{\"a\":1")}) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(socket.waitForConnected(30000));
        socket.write(cut);
        ASSERT_TRUE(socket.waitForBytesWritten(30000));
        int closedBefore = 0;
        QObject::connect(server.get(), &ConfigServer::connectionClosed, [&] { ++closedBefore; });
        testsupport::spin(50ms);
        socket.abort();
        ASSERT_TRUE(testsupport::waitUntil([&] { return server->activeConnections() == 0; }));
    }
    EXPECT_TRUE(routes.deleted.empty());
    EXPECT_TRUE(routes.merged.empty());
}

TEST_F(ConfigServerFixture, SlowHeadersTimeOutWith408) {
    ConfigServer::Options options;
    options.requestTimeout = 300ms;
    startServer(options);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(socket.waitForConnected(30000));
    socket.write("GET /health HTTP/1.1\r\nHo");
    QByteArray got;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        got += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_EQ(got, answer(408, "Request Timeout", R"({"error":"Request timeout"})"));
    EXPECT_EQ(server->activeConnections(), 0);
}

QByteArray busy(const char* message) {
    const QByteArray body = QByteArray(R"({"error":")") + message + R"("})";
    return QByteArray("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; "
                      "charset=utf-8\r\nContent-Length: ") +
           QByteArray::number(body.size()) + "\r\nRetry-After: 5\r\nConnection: close\r\n\r\n" + body;
}

const QByteArray kTooManyConnections = busy("Too many connections; try again later");
const QByteArray kTooManyBodies = busy("Too many request bodies in flight; try again later");

const QHostAddress kPeerA(QStringLiteral("127.0.0.1"));
const QHostAddress kPeerB(QStringLiteral("127.0.0.2"));
const QHostAddress kPeerC(QStringLiteral("127.0.0.3"));
const QHostAddress kPeerD(QStringLiteral("127.0.0.4"));

// A connection from `from` that sends `bytes` and then waits. The event
// loop runs meanwhile, so the server accepts as a real one would.
std::unique_ptr<QTcpSocket> openFrom(const QHostAddress& from, quint16 port, const QByteArray& bytes = {}) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(from, 0);
    socket->connectToHost(QHostAddress::LocalHost, port);
    testsupport::waitUntil([&] {
        return socket->state() == QAbstractSocket::ConnectedState ||
               socket->state() == QAbstractSocket::UnconnectedState;
    });
    if (socket->state() == QAbstractSocket::ConnectedState && !bytes.isEmpty()) {
        socket->write(bytes);
    }
    return socket;
}

// Loopback is this machine, whichever of 127.0.0.0/8 a process picks; a
// mesh peer is another machine. Tests have only loopback, so an address the
// server is told is a peer of its own stands in for the mesh peer.
const QHostAddress kMeshStandIn(QStringLiteral("127.0.0.250"));

QString meshStandInOrDefault(const QHostAddress& peer) {
    return peer == kMeshStandIn ? QStringLiteral("mesh peer") : ConfigServer::defaultPeerName(peer);
}

QHostAddress loopback(int n) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(n)); }

// A plain client, as a hostile one would be: connected from `from`, sends
// `bytes`, and then only reads.
struct RawPeer {
    RawPeer(const QHostAddress& from, quint16 port, const QByteArray& bytes) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from.toIPv4Address());
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Completed by the kernel: the server accepts it later, on its turn.
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
        error = connected ? 0 : errno;
        // On a loaded machine the server may accept and turn the connection
        // away before connect() returns here: made, and already ended.
        if (!connected && error == ECONNRESET) {
            connected = true;
            ended = true;
        }
        if (connected && !ended) {
            ::send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL);
        }
    }
    ~RawPeer() { ::close(fd); }
    // Reads what is there; true once the server has closed (or reset) it.
    bool closed() {
        if (ended) {
            return true;
        }
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            if (n > 0) {
                got.append(chunk, n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ended = true;
            }
            return ended;
        }
    }
    int fd = -1;
    bool connected = false;
    int error = 0; // of a failed connect
    bool ended = false;
    QByteArray got;
};

TEST_F(ConfigServerFixture, SlowConnectionsOfOnePeerLeaveAnotherPeerServed) {
    ConfigServer::Options options;
    options.peerName = meshStandInOrDefault;
    // The slow heads hold their slots for a minute: the other peer's answer,
    // allowed half that, comes from a slot of its own, not from one they left.
    options.headTimeout = 60s;
    startServer(options);
    std::vector<std::unique_ptr<RawPeer>> slow;
    for (int i = 0; i < 64; ++i) {
        slow.push_back(std::make_unique<RawPeer>(kPeerA, port, "GET /health HTTP/1.1\r\nHo"));
    }
    const auto closed = [&] {
        return std::count_if(slow.begin(), slow.end(), [](const auto& p) { return p->closed(); });
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return closed() == 56 && server->activeConnections() == 8; }));
    for (const auto& peer : slow) {
        if (peer->ended && !peer->got.isEmpty()) {
            EXPECT_EQ(peer->got, kTooManyConnections);
        }
    }
    // The other peer is answered at once, well inside the head time limit.
    EXPECT_EQ(exchange(port, "GET /health HTTP/1.1\r\n\r\n", 30s, kMeshStandIn), health(port));
}

TEST_F(ConfigServerFixture, EveryLoopbackAddressIsOnePeerAndItsRefusalsAreRateBounded) {
    ConfigServer::Options options;
    options.clock = &clock;
    options.peerName = meshStandInOrDefault;
    startServer(options);
    // 200 slow connections from 40 loopback addresses: together one peer.
    std::vector<std::unique_ptr<RawPeer>> slow;
    for (int i = 0; i < 200; ++i) {
        slow.push_back(std::make_unique<RawPeer>(loopback(2 + i % 40), port, "GET /health HTTP/1.1\r\nHo"));
        ASSERT_TRUE(slow.back()->connected) << i << ": " << std::strerror(slow.back()->error);
    }
    const auto count = [&](const auto& test) {
        return std::count_if(slow.begin(), slow.end(), [&](const auto& peer) { return test(*peer); });
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return count([](RawPeer& p) { return p.closed(); }) == 192; }));
    EXPECT_EQ(server->activeConnections(), 8);
    // Only a burst of the turned-away connections is answered; the rest are
    // closed unanswered, which costs the server next to nothing.
    EXPECT_EQ(count([](RawPeer& p) { return p.got == kTooManyConnections; }), 16);
    EXPECT_EQ(count([](RawPeer& p) { return p.ended && p.got.isEmpty(); }), 192 - 16);
    // The allowance comes back with time: 8 answers a second.
    clock.advance(1);
    std::vector<std::unique_ptr<RawPeer>> later;
    for (int i = 0; i < 12; ++i) {
        later.push_back(std::make_unique<RawPeer>(loopback(100 + i), port, "GET /health HTTP/1.1\r\n\r\n"));
    }
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return std::all_of(later.begin(), later.end(), [](const auto& p) { return p->closed(); }); }));
    EXPECT_EQ(std::count_if(later.begin(), later.end(), [](const auto& p) { return p->got == kTooManyConnections; }),
              8);
    // The mesh peer still finds its slots and is served.
    EXPECT_EQ(exchange(port, "GET /health HTTP/1.1\r\n\r\n", 30s, kMeshStandIn), health(port));
}

TEST_F(ConfigServerFixture, ConnectionLimitsAnswer503WithRetryAfter) {
    ConfigServer::Options options;
    options.maxConnections = 4;
    options.maxConnectionsPerPeer = 2;
    // Each address stands in for a mesh peer of its own.
    options.peerName = [](const QHostAddress& peer) { return peer.toString(); };
    startServer(options);
    const QByteArray request = "GET /health HTTP/1.1\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    auto hold = [&](const QHostAddress& from) {
        idle.push_back(openFrom(from, port));
        const int expected = static_cast<int>(idle.size());
        return testsupport::waitUntil([&] { return server->activeConnections() == expected; });
    };
    ASSERT_TRUE(hold(kPeerA));
    ASSERT_TRUE(hold(kPeerA));
    // A's share is used up.
    EXPECT_EQ(exchange(port, request, 30s, kPeerA), kTooManyConnections);
    ASSERT_TRUE(hold(kPeerB));
    // B holds one; the last free slot stays for a peer that holds none.
    EXPECT_EQ(exchange(port, request, 30s, kPeerB), kTooManyConnections);
    EXPECT_EQ(exchange(port, request, 30s, kPeerC), health(port));
    ASSERT_TRUE(hold(kPeerC));
    // Every slot taken.
    EXPECT_EQ(exchange(port, request, 30s, kPeerD), kTooManyConnections);
    idle.clear();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->activeConnections() == 0; }));
    EXPECT_EQ(exchange(port, request, 30s, kPeerA), health(port));
}

TEST_F(ConfigServerFixture, HeadHasItsOwnShorterTimeLimit) {
    ConfigServer::Options options;
    // Long enough that a stall of the server's thread on a busy machine does
    // not pass it while a complete head is still being read.
    options.headTimeout = 2s;
    startServer(options);
    // Headers that never end are answered long before the request limit.
    auto trickling = openFrom(kPeerA, port, "GET /health HTTP/1.1\r\nHo");
    QByteArray got;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            got += trickling->readAll();
            return trickling->state() == QAbstractSocket::UnconnectedState;
        },
        30s));
    EXPECT_EQ(got, answer(408, "Request Timeout", R"({"error":"Request timeout"})"));

    // A complete head is past that limit: a slow body still gets through.
    auto slowBody = openFrom(
        kPeerA, port, "POST /api/v2/database/sync HTTP/1.1\r\n" + kJson + "Content-Length: 4\r\n\r\n{\"");
    testsupport::spin(3s); // past the head limit
    ASSERT_EQ(slowBody->state(), QAbstractSocket::ConnectedState);
    slowBody->write("\"}");
    got.clear();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        got += slowBody->readAll();
        return slowBody->state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_EQ(got, answer(200, "OK", R"({"status":"merged"})"));
}

TEST_F(ConfigServerFixture, BodiesInFlightShareOneBudget) {
    ConfigServer::Options options;
    options.limits.maxBodyBytes = 1000;
    options.maxBodyBytesInFlight = 1500;
    startServer(options);
    auto post = [](int length, const QByteArray& body) {
        return "POST /api/v2/database/sync HTTP/1.1\r\n" + kJson +
               "Content-Length: " + QByteArray::number(length) + "\r\n\r\n" + body;
    };
    const QByteArray merged = answer(200, "OK", R"({"status":"merged"})");
    // A announces 1000 bytes, sends 990 of them and waits.
    auto large = openFrom(kPeerA, port, post(1000, QByteArray(990, 'a')));
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->bodyBytesInFlight() >= 990; }));
    // 600 more would pass the budget; 400 more fit.
    EXPECT_EQ(exchange(port, post(600, QByteArray(600, 'b')), 30s, kPeerB), kTooManyBodies);
    EXPECT_EQ(exchange(port, post(400, QByteArray(400, 'c')), 30s, kPeerB), merged);
    large->write(QByteArray(10, 'a'));
    QByteArray got;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        got += large->readAll();
        return large->state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_EQ(got, merged);
    // Its bytes are given back once it is done.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->activeConnections() == 0; }));
    EXPECT_EQ(exchange(port, post(600, QByteArray(600, 'b')), 30s, kPeerB), merged);
    ASSERT_EQ(routes.merged.size(), 3u);
    EXPECT_EQ(routes.merged[1], std::string(1000, 'a'));
}

TEST_F(ConfigServerFixture, AnIdleAnnouncementOfALargeBodyBlocksNobody) {
    startServer();
    // Two requests announce the largest body there is and send nothing.
    const QByteArray announce = "POST /api/v2/database/sync HTTP/1.1\r\n" + kJson + "Content-Length: " +
                                QByteArray::number(qulonglong(HttpRequestParser::Limits().maxBodyBytes)) +
                                "\r\n\r\n{";
    auto first = openFrom(kPeerA, port, announce);
    auto second = openFrom(kPeerB, port, announce);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->activeConnections() == 2; }));
    // Both have been read: what they hold is all they will ever hold.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->bodyBytesInFlight() >= 2; }));
    // A Client's push still goes through.
    const QByteArray push = "POST /api/v2/database/sync HTTP/1.1\r\n" + kJson + "Content-Length: 2\r\n\r\n{}";
    EXPECT_EQ(exchange(port, push, 30s, kPeerC), answer(200, "OK", R"({"status":"merged"})"));
    EXPECT_EQ(first->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(second->state(), QAbstractSocket::ConnectedState);
}

// One request from a thread of its own with a plain blocking socket; what
// came back before the close (or the 10 s limit).
QByteArray blockingExchange(quint16 port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char chunk[4096];
        for (ssize_t n = 0; (n = ::recv(fd, chunk, sizeof(chunk), 0)) > 0;) {
            got.append(chunk, n);
        }
    }
    ::close(fd);
    return got;
}

// A large merge holds the main thread; /health does not wait for it.
TEST_F(ConfigServerFixture, HealthIsAnsweredWhileTheMainThreadMerges) {
    startServer();
    std::atomic<bool> answered{false};
    QByteArray got;
    routes.whileMerging = [&] {
        std::thread probe([&] {
            got = blockingExchange(port, "GET /health HTTP/1.1\r\n\r\n");
            answered = true;
        });
        // The main thread stays busy until the probe has its answer (or gives up).
        const auto giveUp = std::chrono::steady_clock::now() + 15s;
        while (!answered && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(1ms);
        }
        probe.join();
    };
    EXPECT_EQ(exchange(port, "POST /api/v2/database/sync HTTP/1.1\r\n" + kJson + "Content-Length: 2\r\n\r\n{}", 30s),
              answer(200, "OK", R"({"status":"merged"})"));
    EXPECT_TRUE(answered);
    EXPECT_EQ(got, health(port));
}

// A route that throws on the main thread is answered 500 with its reason,
// and the server goes on: the failure reaches the connection that waits for
// the answer, which neither waits for ever nor reads an answer never given.
TEST_F(ConfigServerFixture, ARouteThatThrowsIsAnsweredWithItsReasonAndTheServerGoesOn) {
    startServer();
    const QByteArray post = "POST /api/v2/database/sync HTTP/1.1\r\n" + kJson + "Content-Length: 2\r\n\r\n{}";
    routes.whileMerging = [] { throw std::runtime_error("the store went away"); };
    EXPECT_EQ(exchange(port, post, 30s),
              answer(500, "Internal Server Error", R"({"error":"The request failed: the store went away"})"));
    routes.whileMerging = nullptr;
    EXPECT_EQ(exchange(port, "GET /health HTTP/1.1\r\n\r\n", 30s), health(port));
    EXPECT_EQ(exchange(port, post, 30s), answer(200, "OK", R"({"status":"merged"})"));
}

// A peer that closes its sending side once the request is out (as `curl`
// may, or a shell's `printf ... | nc -N`) still reads the whole answer.
TEST_F(ConfigServerFixture, HalfClosedPeerStillGetsItsAnswer) {
    startServer();
    routes.dumpDelay = 100ms;
    QDir(home.path()).mkpath(QStringLiteral("work"));
    const struct {
        const char* request;
        const char* statusLine;
    } cases[] = {
        {"GET /health HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /api/v2/database/sync HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /browse HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"POST /api/v2/database/sync HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
         "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
        const std::string request = c.request;
        ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        ::shutdown(fd, SHUT_WR);
        QByteArray got;
        testsupport::waitUntil(
            [&] {
                char chunk[4096];
                const ssize_t n = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
                if (n > 0) {
                    got.append(chunk, n);
                }
                return n == 0;
            },
            30s);
        ::close(fd);
        EXPECT_EQ(cstest::statusLineOf(got), c.statusLine) << c.request;
        EXPECT_EQ(cstest::bodyOf(got).size(), got.mid(got.indexOf("Content-Length: ") + 16).split('\r').front().toInt())
            << c.request;
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return server->activeConnections() == 0; }));
}

TEST(ConfigServerBudget, OneDocumentOfTheLargestSizeAlwaysFits) {
    testsupport::TempHome home;
    Preferences prefs(home.file(QStringLiteral("prefs.ini")));
    ConfigServer::Options options;
    options.bindAddress = QHostAddress(QHostAddress::LocalHost);
    options.limits.maxBodyBytes = 1000;
    options.maxBodyBytesInFlight = 100;
    ConfigServer server(prefs, options);
    RecordingSnapshotRoutes routes;
    server.router().setSnapshotRoutes(&routes);
    const quint16 port = testsupport::freeLoopbackPort();
    server.start(port);
    ASSERT_TRUE(server.isRunning());
    EXPECT_EQ(exchange(port, "POST /api/v2/database/sync HTTP/1.1\r\n" + kJson +
                                 "Content-Length: 1000\r\n\r\n" + QByteArray(1000, 'x')),
              answer(200, "OK", R"({"status":"merged"})"));
}

TEST_F(ConfigServerFixture, PeerThatNeverReadsLosesItsSlotAtTheSendDeadline) {
    ConfigServer::Options options;
    options.requestTimeout = 500ms;
    startServer(options);
    // Far more than the socket buffers on both ends hold.
    routes.dumpBody = QByteArray(64 * 1024 * 1024, ' ');
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    const char request[] = "GET /api/v2/database/sync HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(fd, request, sizeof(request) - 1, 0), static_cast<ssize_t>(sizeof(request) - 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return routes.dumps == 1; }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return server->activeConnections() == 0; }, 30s));
    ::close(fd);
}

TEST_F(ConfigServerFixture, LargeAnswerReachesASlowReaderWhole) {
    startServer();
    // Handed to the socket a slice at a time as it drains: every byte, in order.
    QByteArray body(6 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>('a' + i % 23);
    }
    routes.dumpBody = body;
    QTcpSocket socket;
    socket.setReadBufferSize(4096);
    socket.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(socket.waitForConnected(30000));
    socket.write("GET /api/v2/database/sync HTTP/1.1\r\n\r\n");
    QByteArray got;
    testsupport::waitUntil(
        [&] {
            got += socket.read(4096);
            return socket.state() == QAbstractSocket::UnconnectedState && socket.bytesAvailable() == 0;
        },
        30s);
    got += socket.readAll();
    EXPECT_EQ(got.size(), answer(200, "OK", body).size());
    EXPECT_TRUE(got == answer(200, "OK", body));
    EXPECT_TRUE(testsupport::waitUntil([&] { return server->activeConnections() == 0; }, 30s));
}

TEST_F(ConfigServerFixture, RefusedPeerIsDroppedUnreadWithOneLogLine) {
    ConfigServer::Options options;
    std::vector<QHostAddress> asked;
    options.peerCheck = [&](const QHostAddress& peer) {
        asked.push_back(peer);
        return false;
    };
    ScopedLogCapture capture;
    startServer(options);
    EXPECT_EQ(exchange(port, "DELETE /api/v2/database/session/" + kId + " HTTP/1.1\r\n\r\n"), QByteArray());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QHostAddress(QHostAddress::LocalHost));
    EXPECT_TRUE(routes.deleted.empty());
    EXPECT_EQ(capture.sink().count("ConfigServer: Refused connection from 127.0.0.1"), 1u);
}

TEST_F(ConfigServerFixture, DefaultPolicyReadsExtraNetworksFromPreferences) {
    const QString key = QLatin1String(PrefKey::configServerAllowedNetworks);
    prefs.setTextList(key, {QStringLiteral("192.168.1.0/24")});
    const QHostAddress lanPeer(QStringLiteral("192.168.1.77"));
    const QHostAddress otherLanPeer(QStringLiteral("192.168.2.1"));
    EXPECT_TRUE(ConfigServer::defaultPeerCheck(prefs, lanPeer));
    EXPECT_FALSE(ConfigServer::defaultPeerCheck(prefs, otherLanPeer));
    EXPECT_FALSE(ConfigServer::defaultPeerCheck(prefs, QHostAddress(QStringLiteral("::ffff:192.168.2.1"))));
    // Read on every check: a network added later applies at once.
    prefs.setTextList(key, {QStringLiteral("192.168.1.0/24"), QStringLiteral("192.168.2.1")});
    EXPECT_TRUE(ConfigServer::defaultPeerCheck(prefs, otherLanPeer));
    prefs.remove(key);
    EXPECT_FALSE(ConfigServer::defaultPeerCheck(prefs, lanPeer));
    // And the server without a check of its own uses it: loopback is served.
    startServer();
    EXPECT_EQ(exchange(port, "GET /health HTTP/1.1\r\n\r\n"), health(port));
}

TEST_F(ConfigServerFixture, RefusedPeersAreLoggedOncePerMinuteWithACount) {
    ConfigServer::Options options;
    options.clock = &clock;
    options.peerCheck = [](const QHostAddress&) { return false; };
    ScopedLogCapture capture;
    startServer(options);
    const QByteArray request = "GET /health HTTP/1.1\r\n\r\n";
    auto refuse = [&](const QHostAddress& from, int times) {
        for (int i = 0; i < times; ++i) {
            EXPECT_EQ(exchange(port, request, 2s, from), QByteArray());
        }
    };
    refuse(kPeerA, 5);
    refuse(kPeerB, 3);
    clock.advance(30);
    refuse(kPeerA, 2);
    EXPECT_EQ(capture.sink().count("ConfigServer: Refused connection from 127.0.0.1"), 1u);
    EXPECT_EQ(capture.sink().count("ConfigServer: Refused connection from 127.0.0.2"), 1u);
    // A minute on: the next refusal writes the count since the last line, and
    // a peer that went quiet gets its count written too.
    clock.advance(31);
    refuse(kPeerA, 1);
    EXPECT_EQ(capture.sink().count(
                  "ConfigServer: Refused connection from 127.0.0.1 (7 times since the last report)"),
              1u);
    EXPECT_EQ(capture.sink().count(
                  "ConfigServer: Refused connection from 127.0.0.2 (2 times since the last report)"),
              1u);
    EXPECT_EQ(capture.sink().count("ConfigServer: Refused connection from"), 4u);
}

TEST(ConfigServerLifecycle, ListenerThatCannotBeCreatedFailsWithoutRetrying) {
    testsupport::TempHome home;
    Preferences prefs(home.file(QStringLiteral("prefs.ini")));
    ConfigServer::Options options;
    // An address this host does not have (TEST-NET-1): binding fails at once.
    options.bindAddress = QHostAddress(QStringLiteral("192.0.2.1"));
    options.retryDelay = 50ms;
    ConfigServer server(prefs, options);
    ScopedLogCapture capture;
    int starts = 0;
    QObject::connect(&server, &ConfigServer::stateChanged, [&](const ConfigServer::ServerState& s) {
        starts += s.kind == ConfigServer::StateKind::starting;
    });
    server.start(testsupport::freeLoopbackPort());
    EXPECT_EQ(server.state().kind, ConfigServer::StateKind::failed);
    EXPECT_EQ(capture.sink().count("ConfigServer: Failed to create listener — " +
                                   server.state().failure.toStdString()),
              1u);
    testsupport::spin(300ms);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(capture.sink().count("ConfigServer: Failed — "), 0u);
}

TEST(ConfigServerPeers, ServesLoopbackMeshAndConfiguredNetworksOnly) {
    QStringList rejected;
    const PeerPolicy policy = PeerPolicy::withDefaults({"192.168.1.0/24", "10.9.8.7", "bogus"}, &rejected);
    EXPECT_EQ(rejected, QStringList{"bogus"});
    const std::vector<std::pair<const char*, bool>> cases = {
        {"127.0.0.1", true},          {"127.8.9.10", true},        {"::1", true},
        {"100.64.0.1", true},         {"100.127.255.254", true},   {"100.128.0.1", false},
        {"100.63.255.255", false},    {"::ffff:100.64.3.4", true}, {"fd7a:115c:a1e0::1", true},
        {"fd7a:115c:a1e1::1", false}, {"192.168.1.77", true},      {"192.168.2.1", false},
        {"10.9.8.7", true},           {"10.9.8.8", false},         {"8.8.8.8", false},
        {"::ffff:8.8.8.8", false},
    };
    for (const auto& [address, allowed] : cases) {
        EXPECT_EQ(policy.allows(QHostAddress(QString::fromLatin1(address))), allowed) << address;
    }
    EXPECT_FALSE(policy.allows(QHostAddress()));
    EXPECT_FALSE(PeerPolicy::only({}, false).allows(QHostAddress(QHostAddress::LocalHost)));
}

TEST_F(ConfigServerFixture, EndpointDocumentFromMeshHostName) {
    startServer();
    struct Case {
        std::optional<QString> stored;
        std::string base;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("mac.tail1234.ts.net/"), "http://mac.tail1234.ts.net"},
        {QStringLiteral("https://mac.ts.net"), "https://mac.ts.net"},
        {QString(), "http://master.your-tailnet.ts.net"},
        {std::nullopt, "http://master.your-tailnet.ts.net"},
    };
    for (const Case& c : cases) {
        if (c.stored) {
            prefs.setText(QLatin1String(PrefKey::masterTailscaleDNS), *c.stored);
        } else {
            prefs.remove(QLatin1String(PrefKey::masterTailscaleDNS));
        }
        const QByteArray response = exchange(port, "GET /api/v2/config HTTP/1.1\r\n\r\n");
        ASSERT_EQ(cstest::statusLineOf(response), "HTTP/1.1 200 OK");
        const nlohmann::json doc = nlohmann::json::parse(cstest::bodyOf(response).toStdString());
        EXPECT_EQ(doc, nlohmann::json({{"antigravityEndpoint", c.base + ":8001"},
                                       {"claudeEndpoint", c.base + ":8001"},
                                       {"ollamaEndpoint", c.base + ":11434"},
                                       {"liteLLMEndpoint", c.base + ":4001"}}));
        EXPECT_NE(cstest::bodyOf(response).indexOf("\n"), -1) << "pretty-printed";
    }
}

TEST_F(ConfigServerFixture, BrowseListsFoldersFirstWithoutHiddenNamesInsideHomeOnly) {
    startServer();
    QDir root(home.path());
    const QString canonicalHome = QFileInfo(home.path()).canonicalFilePath();
    ASSERT_TRUE(root.mkpath(QStringLiteral("work/beta")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("work/Alpha dir")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("work/.hidden")));
    for (const char* name : {"work/zeta.txt", "work/Apple.md", "work/.env"}) {
        QFile f(root.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), root.filePath(QStringLiteral("work/escape"))));
    ASSERT_TRUE(
        QFile::link(root.filePath(QStringLiteral("work/beta")), root.filePath(QStringLiteral("work/inner"))));

    const QByteArray response = exchange(
        port, "GET /browse?path=" + QUrl::toPercentEncoding(canonicalHome + "/work") + " HTTP/1.1\r\n\r\n");
    ASSERT_EQ(cstest::statusLineOf(response), "HTTP/1.1 200 OK");
    const nlohmann::json doc = nlohmann::json::parse(cstest::bodyOf(response).toStdString());
    const std::string work = (canonicalHome + "/work").toStdString();
    EXPECT_EQ(doc["path"], work);
    EXPECT_EQ(doc["parent"], canonicalHome.toStdString());
    std::vector<std::pair<std::string, bool>> names;
    for (const auto& e : doc["entries"]) {
        names.emplace_back(e["name"], e["isDirectory"]);
        EXPECT_EQ(e["path"], work + "/" + std::string(e["name"]));
    }
    const std::vector<std::pair<std::string, bool>> expected = {{"Alpha dir", true}, {"beta", true},
                                                                {"inner", true},     {"Apple.md", false},
                                                                {"escape", false},   {"zeta.txt", false}};
    EXPECT_EQ(names, expected);

    // Named as asked, through the link and with its trailing slash, not by where the link leads.
    QFile note(root.filePath(QStringLiteral("work/beta/note.txt")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    const QByteArray viaLink =
        exchange(port, "GET /browse?path=" + QUrl::toPercentEncoding(canonicalHome + "/work/inner/") +
                           " HTTP/1.1\r\n\r\n");
    const nlohmann::json linked = nlohmann::json::parse(cstest::bodyOf(viaLink).toStdString());
    EXPECT_EQ(linked["path"], work + "/inner/");
    EXPECT_EQ(linked["parent"], work);
    EXPECT_EQ(linked["entries"], nlohmann::json::parse(R"([{"name":"note.txt","path":")" + work +
                                                       R"(/inner/note.txt","isDirectory":false}])"));

    // Hidden folders stay hidden when named: directly, below, or through a link.
    ASSERT_TRUE(root.mkpath(QStringLiteral(".ssh/keys")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("work/.hidden/inside")));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral(".ssh")), root.filePath(QStringLiteral("work/keys"))));
    const QByteArray missing = answer(404, "Not Found", R"({"error":"Directory not found"})");
    for (const QString& path :
         {QStringLiteral("/"), QStringLiteral("/etc"), canonicalHome + "/work/escape", canonicalHome + "/work/zeta.txt",
          canonicalHome + "/../", QStringLiteral("work"), canonicalHome + "/nothing", canonicalHome + "/.ssh",
          canonicalHome + "/.ssh/", canonicalHome + "/.ssh/keys", canonicalHome + "/work/.hidden",
          canonicalHome + "/work/.hidden/inside", canonicalHome + "/work/keys", home.path() + "/.ssh",
          canonicalHome + "/work/.hidden/.."}) {
        EXPECT_EQ(exchange(port, "GET /browse?path=" + QUrl::toPercentEncoding(path) + " HTTP/1.1\r\n\r\n"),
                  missing)
            << path.toStdString();
    }
}

TEST_F(ConfigServerFixture, BrowseWithoutPathPrefersAntigravityProjects) {
    startServer();
    QDir root(home.path());
    auto listedPath = [&] {
        return nlohmann::json::parse(
            cstest::bodyOf(exchange(port, "GET /browse HTTP/1.1\r\n\r\n")).toStdString())["path"];
    };
    EXPECT_EQ(listedPath(), home.path().toStdString());
    ASSERT_TRUE(root.mkpath(QStringLiteral("Antigravity Projects")));
    EXPECT_EQ(listedPath(), (home.path() + "/Antigravity Projects").toStdString());
}

TEST(ConfigServerLifecycle, PortFallsBackTo8080OutsideTheRange) {
    testsupport::TempHome home;
    Preferences prefs(home.file(QStringLiteral("prefs.ini")));
    ConfigServer::Options options;
    options.bindAddress = QHostAddress(QHostAddress::LocalHost);
    ConfigServer server(prefs, options);
    for (qint64 requested : {qint64(0), qint64(-1), qint64(70000)}) {
        server.start(requested);
        EXPECT_EQ(server.port(), 8080);
        server.stop();
    }
    prefs.setInteger(QLatin1String(PrefKey::configServerPort), 99999);
    server.start();
    EXPECT_EQ(server.port(), 8080);
    server.stop();
    const quint16 free = testsupport::freeLoopbackPort();
    prefs.setInteger(QLatin1String(PrefKey::configServerPort), free);
    server.start();
    EXPECT_EQ(server.port(), free);
    EXPECT_TRUE(server.isRunning());
    // A second start changes nothing.
    server.start(free + 1);
    EXPECT_EQ(server.port(), free);
    server.stop();
    EXPECT_EQ(server.state().kind, ConfigServer::StateKind::stopped);
}

TEST(ConfigServerLifecycle, TakenPortFailsRetriesAndStopCancelsTheRetry) {
    testsupport::TempHome home;
    Preferences prefs(home.file(QStringLiteral("prefs.ini")));
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    ConfigServer::Options options;
    options.bindAddress = QHostAddress(QHostAddress::LocalHost);
    options.retryDelay = 100ms;
    ConfigServer server(prefs, options);
    ScopedLogCapture capture;
    int starts = 0;
    QObject::connect(&server, &ConfigServer::stateChanged, [&](const ConfigServer::ServerState& s) {
        starts += s.kind == ConfigServer::StateKind::starting;
    });
    server.start(squatter.serverPort());
    EXPECT_EQ(server.state().kind, ConfigServer::StateKind::failed);
    EXPECT_FALSE(server.state().failure.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return starts >= 2; }, 30s));
    EXPECT_GE(capture.sink().count("ConfigServer: Failed — "), 2u);
    // Freed port: the next retry succeeds.
    const quint16 freed = squatter.serverPort();
    squatter.close();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.isRunning(); }, 30s));
    EXPECT_EQ(server.port(), freed);
    server.stop();

    // A stop during the wait keeps the server stopped.
    QTcpServer again;
    ASSERT_TRUE(again.listen(QHostAddress::LocalHost, freed));
    server.start(freed);
    ASSERT_EQ(server.state().kind, ConfigServer::StateKind::failed);
    server.stop();
    const int before = starts;
    testsupport::spin(300ms);
    EXPECT_EQ(starts, before);
    EXPECT_EQ(server.state().kind, ConfigServer::StateKind::stopped);
}

TEST(ConfigServerLifecycle, RestartListensOnTheNewPortAfterAPause) {
    testsupport::TempHome home;
    Preferences prefs(home.file(QStringLiteral("prefs.ini")));
    ConfigServer::Options options;
    options.bindAddress = QHostAddress(QHostAddress::LocalHost);
    options.restartDelay = 50ms;
    ConfigServer server(prefs, options);
    server.start(testsupport::freeLoopbackPort());
    const quint16 next = testsupport::freeLoopbackPort();
    server.restart(next);
    EXPECT_EQ(server.state().kind, ConfigServer::StateKind::stopped);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.isRunning(); }, 30s));
    EXPECT_EQ(server.port(), next);
    EXPECT_EQ(exchange(next, "GET /health HTTP/1.1\r\n\r\n"), health(next));
}

} // namespace
