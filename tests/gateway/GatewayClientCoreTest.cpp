#include "gateway/GatewayClient.h"
#include "gateway/SessionDocuments.h"

#include "GatewayTestFixture.h"
#include "support/HostileJson.h"

#include <QPointer>
#include <QTcpServer>
#include <QWidget>

#include <algorithm>
#include <vector>

using namespace gatewaytest;
using testsupport::FakeReply;

namespace {

struct BaseCase {
    const char* name;
    std::optional<const char*> role;
    std::optional<const char*> endpoint;
    const char* base;
};

std::optional<QString> opt(std::optional<const char*> s) {
    return s ? std::optional<QString>(QString::fromUtf8(*s)) : std::nullopt;
}

} // namespace

TEST(GatewayClientAddress, ResolvesBaseUrlByRoleAndEndpoint) {
    const BaseCase cases[] = {
        {"master without endpoint", "master", std::nullopt, "http://127.0.0.1:8001/api/v2"},
        {"master empty endpoint", "master", "", "http://127.0.0.1:8001/api/v2"},
        {"master takes only the port", "master", "http://10.0.0.5:8005", "http://127.0.0.1:8005/api/v2"},
        {"master bare number", "master", "8002", "http://127.0.0.1:8002/api/v2"},
        {"master host without port", "master", "gateway.local", "http://127.0.0.1:8001/api/v2"},
        {"master blank before port", "master", "10.0.0.5: 8005", "http://127.0.0.1:8001/api/v2"},
        {"master last piece not a number", "master", "10.0.0.5:80x5", "http://127.0.0.1:8001/api/v2"},
        {"master leading zero", "master", "10.0.0.5:08005", "http://127.0.0.1:8005/api/v2"},
        {"master plus sign", "master", "10.0.0.5:+8005", "http://127.0.0.1:8005/api/v2"},
        // A port outside 1..65535 cannot be reached; the default serves.
        {"master port too large", "master", "10.0.0.5:99999", "http://127.0.0.1:8001/api/v2"},
        {"master port zero", "master", "10.0.0.5:0", "http://127.0.0.1:8001/api/v2"},
        {"master negative port", "master", "10.0.0.5:-5", "http://127.0.0.1:8001/api/v2"},
        // A trailing slash or /api/v2 does not hide the port.
        {"master trailing slash", "master", "10.0.0.5:8005/", "http://127.0.0.1:8005/api/v2"},
        {"master with api suffix", "master", "http://10.0.0.5:8005/api/v2", "http://127.0.0.1:8005/api/v2"},
        {"capital Master is a client", "Master", "10.0.0.5:8001", "http://10.0.0.5:8001/api/v2"},
        {"missing role is a client", std::nullopt, "10.0.0.5:8001", "http://10.0.0.5:8001/api/v2"},
        {"unset is a client", "unset", "10.0.0.5:8001", "http://10.0.0.5:8001/api/v2"},
        {"client trims", "client", "  10.0.0.5:8001 \n", "http://10.0.0.5:8001/api/v2"},
        {"client https kept, no port added", "client", "https://10.0.0.5", "https://10.0.0.5/api/v2"},
        {"client empty is the placeholder", "client", "", "http://unconfigured.invalid/api/v2"},
        {"client blank is the placeholder", "client", " \t\n", "http://unconfigured.invalid/api/v2"},
        {"client missing is the placeholder", "client", std::nullopt, "http://unconfigured.invalid/api/v2"},
        // One clean base URL whatever the decoration.
        {"client trailing slash", "client", "10.0.0.5:8001/", "http://10.0.0.5:8001/api/v2"},
        {"client existing api suffix", "client", "http://10.0.0.5:8001/api/v2",
         "http://10.0.0.5:8001/api/v2"},
        {"client api suffix and slash", "client", "http://10.0.0.5:8001/api/v2/",
         "http://10.0.0.5:8001/api/v2"},
        {"client upper-case scheme", "client", "HTTP://gw.example.ts.net:8001",
         "http://gw.example.ts.net:8001/api/v2"},
        {"client host starting with http", "client", "httpbin.local:8001",
         "http://httpbin.local:8001/api/v2"},
        {"client path kept", "client", "http://10.0.0.5:8001/gw", "http://10.0.0.5:8001/gw/api/v2"},
    };
    for (const auto& c : cases) {
        const QString base = GatewayClient::baseURLStringFor(opt(c.role), opt(c.endpoint));
        EXPECT_EQ(base.toStdString(), c.base) << c.name;
        EXPECT_EQ(GatewayClient::rootURLStringFor(base).toStdString() + "/api/v2", c.base) << c.name;
    }
}

TEST_F(GatewayFixture, ReadsRoleAndEndpointOnEveryCall) {
    EXPECT_TRUE(client->isClientNode());
    EXPECT_EQ(client->baseURL().toString(), gateway.baseUrl());
    EXPECT_EQ(client->rootURL().toString(), gateway.rootUrl());

    prefs->setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("master"));
    setEndpoint(QStringLiteral("10.0.0.5:8123"));
    EXPECT_FALSE(client->isClientNode());
    EXPECT_EQ(client->baseURL().toString(), QStringLiteral("http://127.0.0.1:8123/api/v2"));
    EXPECT_EQ(client->rootURL().toString(), QStringLiteral("http://127.0.0.1:8123"));

    // A text that does not parse falls back to the placeholder addresses.
    prefs->setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("client"));
    for (const QString& endpoint :
         {QStringLiteral("exa mple:99"), QStringLiteral("http://"), QStringLiteral("gw.ts.net:8001?x=1"),
          QStringLiteral("gw.ts.net:8001#top")}) {
        setEndpoint(endpoint);
        EXPECT_EQ(client->baseURL().toString(), QStringLiteral("http://unconfigured.invalid/api/v2"))
            << endpoint.toStdString();
        EXPECT_EQ(client->rootURL().toString(), QStringLiteral("http://unconfigured.invalid"));
    }
}

TEST(GatewayClientErrors, MessageOfFailedResponse) {
    const QString combining = QStringLiteral("e\u0301"); // one character, two code points
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        std::string message;
    } cases[] = {
        {"detail text", R"({"detail":"Session not found"})", 404, "Session not found"},
        {"detail kept untrimmed", R"({"detail":"  spaced  "})", 400, "  spaced  "},
        {"empty detail", R"({"detail":""})", 400, ""},
        {"detail list is raw", R"({"detail":[{"loc":["body"],"msg":"x"}]})", 422,
         R"(Gateway returned an error (422): {"detail":[{"loc":["body"],"msg":"x"}]})"},
        {"null detail is raw", R"({"detail":null})", 500,
         R"(Gateway returned an error (500): {"detail":null})"},
        {"plain text", "upstream exploded\n", 502, "Gateway returned an error (502): upstream exploded\n"},
        {"empty body", "", 500, "Gateway returned an unexpected error (status 500)."},
        {"blank body", " \r\n\t", 503, "Gateway returned an unexpected error (status 503)."},
        {"not UTF-8", QByteArray("\xff\xfe\x80", 3), 500,
         "Gateway returned an unexpected error (status 500)."},
        {"300 characters whole", QByteArray(300, 'a'), 500,
         "Gateway returned an error (500): " + std::string(300, 'a')},
        {"301 characters cut", QByteArray(301, 'a'), 500,
         "Gateway returned an error (500): " + std::string(300, 'a') + "\u2026"},
        {"cut counts characters, not code points", combining.repeated(301).toUtf8(), 500,
         "Gateway returned an error (500): " + combining.repeated(300).toStdString() + "\u2026"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GatewayClient::gatewayErrorMessage(c.body, c.status), c.message) << c.name;
    }
}

TEST(GatewayClientErrors, ResponseCheckAcceptsOnly2xx) {
    for (int status : {200, 201, 204, 299}) {
        EXPECT_NO_THROW(GatewayClient::validateResponse(status, "{}")) << status;
    }
    for (int status : {100, 199, 300, 304, 400, 404, 499, 500, 503}) {
        try {
            GatewayClient::validateResponse(status, R"({"detail":"no"})");
            ADD_FAILURE() << status << " passed";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message, "no");
            EXPECT_EQ(e.retryable, status >= 500) << status;
            EXPECT_EQ(e.source, "GatewayClient");
            EXPECT_EQ(e.severity, ErrorSeverity::error);
            EXPECT_TRUE(e.recoverable);
            EXPECT_FALSE(e.suggestedAction.has_value());
        }
    }
}

namespace {

struct FailureCase {
    const char* name;
    FakeReply reply;
    std::string message;
    bool retryable;
    std::optional<std::string> suggestedAction;
};

} // namespace

TEST_F(GatewayFixture, MapsRejectedAnswersAndTransferFailures) {
    const std::optional<std::string> none;
    const std::string timeoutAction = "Check if the daemon is running properly or restart it.";
    const std::string connectAction = "Ensure the backend services are running.";
    const FailureCase cases[] = {
        {"404 with detail", FakeReply::detail(404, "Session not found"), "Session not found", false, none},
        {"422 with list detail", FakeReply::json(Json{{"detail", Json::array({"bad"})}}, 422),
         R"(Gateway returned an error (422): {"detail":["bad"]})", false, none},
        {"500 with list detail", FakeReply::json(Json{{"detail", Json::array({"boom"})}}, 500),
         R"(Gateway returned an error (500): {"detail":["boom"]})", true, none},
        {"empty 500", FakeReply::empty(500), "Gateway returned an unexpected error (status 500).", true,
         none},
        {"304", FakeReply::empty(304), "Gateway returned an unexpected error (status 304).", false, none},
        {"time-out", FakeReply::hang(), "Connection to local daemon timed out.", true, timeoutAction},
        {"dropped connection", FakeReply::dropped(), "Cannot connect to the local daemon.", true,
         connectAction},
    };
    for (const auto& c : cases) {
        // Only the unanswered request meets a short limit: an answer late
        // on a busy machine must not read as a time-out.
        client->setTimeouts(c.reply.delay >= FakeReply::hang().delay ? GatewayTimeouts{500ms, 500ms, 500ms, 500ms}
                                                                       : patientTimeouts());
        gateway.on("GET", "/api/v2/system/health", c.reply);
        const AppError e = appErrorOf(failureOf(client->fetchSystemHealth()));
        EXPECT_EQ(e.message, c.message) << c.name;
        EXPECT_EQ(e.retryable, c.retryable) << c.name;
        EXPECT_EQ(e.suggestedAction, c.suggestedAction) << c.name;
        EXPECT_EQ(e.source, "GatewayClient") << c.name;
        EXPECT_EQ(e.severity, ErrorSeverity::error) << c.name;
        EXPECT_TRUE(e.recoverable) << c.name;
    }
}

TEST_F(GatewayFixture, RefusedPortAndUnknownHostCannotConnect) {
    const quint16 closed = testsupport::freeLoopbackPort();
    for (const QString& endpoint :
         {QStringLiteral("127.0.0.1:%1").arg(closed), QStringLiteral("gw.unconfigured.invalid")}) {
        setEndpoint(endpoint);
        const AppError e = appErrorOf(failureOf(client->fetchSystemHealth()));
        EXPECT_EQ(e.message, "Cannot connect to the local daemon.") << endpoint.toStdString();
        EXPECT_TRUE(e.retryable);
        EXPECT_EQ(e.suggestedAction, std::optional<std::string>("Ensure the backend services are running."));
    }
}

TEST_F(GatewayFixture, CancelAskedForIsNotATimeOut) {
    gateway.on("GET", "/api/v2/telemetry", FakeReply::hang());
    auto task = client->get<Json>({QStringLiteral("telemetry")});
    ASSERT_TRUE(gateway.waitForRequests(1));
    client->cancelAll();
    const AppError e = appErrorOf(failureOf(std::move(task)));
    EXPECT_EQ(e.message.rfind("Network error: ", 0), 0u) << e.message;
    EXPECT_TRUE(e.retryable);
    EXPECT_FALSE(e.suggestedAction.has_value());
}

TEST_F(GatewayFixture, WaitingForAConnectionDoesNotCountAgainstTheLimits) {
    // Three waves on one host's connections: the last request goes out after
    // about 3 s and is answered 1.5 s later, beyond both limits counted from
    // the call; each is answered 1.5 s after it went, 2.5 s inside them.
    client = std::make_unique<GatewayClient>(*prefs, GatewayTimeouts{4s, 4s, 8s, 8s});
    gateway.on("GET", "/api/v2/telemetry", FakeReply::json(Json{{"ok", true}}).after(1500ms));
    constexpr int kRequests = 2 * GatewayClient::kConnectionsPerHost + 1;
    std::vector<QCoro::Task<Json>> tasks;
    for (int i = 0; i < kRequests; ++i) {
        tasks.push_back(client->get<Json>({QStringLiteral("telemetry")}));
    }
    // The first wave went out; the rest wait inside the client, not in Qt.
    ASSERT_TRUE(gateway.waitForRequests(GatewayClient::kConnectionsPerHost));
    EXPECT_EQ(client->requestsWaiting(GatewayClient::Session::shortLived),
              kRequests - GatewayClient::kConnectionsPerHost);
    for (int i = 0; i < kRequests; ++i) {
        const std::exception_ptr failure = failureOf(std::move(tasks[std::size_t(i)]));
        EXPECT_EQ(failure, nullptr) << "request " << i << ": " << appErrorOf(failure).message;
    }
    EXPECT_EQ(gateway.requests().size(), std::size_t(kRequests));
    EXPECT_EQ(client->requestsWaiting(GatewayClient::Session::shortLived), 0);
}

TEST_F(GatewayFixture, CancelEndsRequestsStillWaitingForAConnection) {
    gateway.on("GET", "/api/v2/telemetry", FakeReply::hang());
    constexpr int kRequests = GatewayClient::kConnectionsPerHost + 3;
    std::vector<QCoro::Task<Json>> tasks;
    for (int i = 0; i < kRequests; ++i) {
        tasks.push_back(client->get<Json>({QStringLiteral("telemetry")}));
    }
    ASSERT_TRUE(gateway.waitForRequests(GatewayClient::kConnectionsPerHost));
    client->cancelAll();
    for (int i = 0; i < kRequests; ++i) {
        const AppError e = appErrorOf(failureOf(std::move(tasks[std::size_t(i)])));
        EXPECT_EQ(e.message.rfind("Network error: ", 0), 0u) << "request " << i << ": " << e.message;
    }
    // The waiting ones never went out, and nothing is left queued.
    EXPECT_EQ(gateway.requests().size(), std::size_t(GatewayClient::kConnectionsPerHost));
    EXPECT_EQ(client->requestsWaiting(GatewayClient::Session::shortLived), 0);
    gateway.clearRoutes();
    gateway.on("GET", "/api/v2/telemetry", FakeReply::json(Json{{"ok", true}}));
    EXPECT_EQ(testsupport::runTask(client->get<Json>({QStringLiteral("telemetry")})), (Json{{"ok", true}}));
}

TEST_F(GatewayFixture, ReadsOfAGoneOwnerAreDroppedAndItsWritesGoOn) {
    gateway.on("GET", "/api/v2/telemetry", FakeReply::hang());
    gateway.on("POST", "/api/v2/sessions/s-1/messages", FakeReply::hang());
    auto page = std::make_unique<QObject>();
    std::vector<QCoro::Task<Json>> reads;
    QCoro::Task<QByteArray> write = [&] {
        const GatewayRequestOwner owned(page.get());
        // Fills the host's connections: the last reads wait for one.
        for (int i = 0; i < GatewayClient::kConnectionsPerHost + 1; ++i) {
            reads.push_back(client->get<Json>({QStringLiteral("telemetry")}));
        }
        GatewayClient::Call post;
        post.method = "POST";
        post.segments = {QStringLiteral("sessions"), QStringLiteral("s-1"), QStringLiteral("messages")};
        post.body = Json{{"content", "hello"}};
        return client->send(std::move(post));
    }();
    EXPECT_EQ(GatewayRequestOwner::current(), nullptr);
    // Started outside the scope: nobody's.
    auto unowned = client->get<Json>({QStringLiteral("telemetry")});
    ASSERT_TRUE(gateway.waitForRequests(GatewayClient::kConnectionsPerHost));
    EXPECT_EQ(client->requestsWaiting(GatewayClient::Session::shortLived), 3);

    page.reset();
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const AppError e = appErrorOf(failureOf(std::move(reads[i])));
        EXPECT_EQ(e.message.rfind("Network error: ", 0), 0u) << "read " << i << ": " << e.message;
    }
    // The write and the unowned read took the freed places and went out;
    // they are still open.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return gateway.requests().size() == std::size_t(GatewayClient::kConnectionsPerHost + 2);
    }));
    const auto& sent = gateway.requests();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto& r) { return r.method == "POST"; }), 1);
    EXPECT_FALSE(write.isReady());
    EXPECT_FALSE(unowned.isReady());
    client->cancelAll();
    EXPECT_NE(failureOf(std::move(write)), nullptr);
    EXPECT_NE(failureOf(std::move(unowned)), nullptr);
}

// A view that goes tells its watchers from its base's destructor, when its
// own parts are gone and pointers to it still read as alive: its reads give
// their places up at once, but fail only once the view is wholly gone, so no
// work of the view runs on its remains.
TEST_F(GatewayFixture, ReadsOfAGoneViewFailOnlyOnceTheViewIsWhollyGone) {
    gateway.on("GET", "/api/v2/telemetry", FakeReply::hang());
    auto* view = new QWidget();
    std::vector<QCoro::Task<void>> watches;
    int endedWithTheViewAlive = 0;
    int ended = 0;
    for (int i = 0; i < GatewayClient::kConnectionsPerHost; ++i) {
        auto reading = [&] {
            const GatewayRequestOwner owned(view);
            return client->get<Json>({QStringLiteral("telemetry")});
        }();
        watches.push_back([](QCoro::Task<Json> reading, QPointer<QWidget> view, int& alive,
                             int& ended) -> QCoro::Task<void> {
            try {
                co_await std::move(reading);
            } catch (...) {
            }
            alive += view ? 1 : 0;
            ++ended;
        }(std::move(reading), view, endedWithTheViewAlive, ended));
    }
    ASSERT_TRUE(gateway.waitForRequests(GatewayClient::kConnectionsPerHost));
    delete view;
    EXPECT_EQ(ended, 0);
    // The places are free: the next read goes out without waiting.
    auto next = client->get<Json>({QStringLiteral("telemetry")});
    EXPECT_EQ(client->requestsWaiting(GatewayClient::Session::shortLived), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended == GatewayClient::kConnectionsPerHost; }));
    EXPECT_EQ(endedWithTheViewAlive, 0);
    client->cancelAll();
    EXPECT_NE(failureOf(std::move(next)), nullptr);
}

TEST_F(GatewayFixture, TotalTimeOutEndsATrickleOfProgress) {
    // Idle is never reached (headers arrive at once), the total limit is.
    client = std::make_unique<GatewayClient>(*prefs, GatewayTimeouts{5s, 300ms, 5s, 5s});
    gateway.on("GET", "/api/v2/telemetry", FakeReply::json(Json::object()).after(800ms));
    const AppError e = appErrorOf(failureOf(client->get<Json>({QStringLiteral("telemetry")})));
    EXPECT_EQ(e.message, "Connection to local daemon timed out.");
}

TEST_F(GatewayFixture, LongSessionOutlastsTheShortOne) {
    client = std::make_unique<GatewayClient>(*prefs, shortIdleTimeouts());
    gateway.on("GET", "/api/v2/telemetry", FakeReply::json(Json{{"ok", true}}).after(700ms));
    // The short session's idle limit (400 ms) ends the call; the long one waits.
    const AppError e = appErrorOf(failureOf(client->get<Json>({QStringLiteral("telemetry")}, {}, false)));
    EXPECT_EQ(e.message, "Connection to local daemon timed out.");
    const Json j = testsupport::runTask(client->get<Json>({QStringLiteral("telemetry")}, {}, true));
    EXPECT_EQ(j, (Json{{"ok", true}}));
    EXPECT_EQ(client->requestsSent(GatewayClient::Session::shortLived), 1u);
    EXPECT_EQ(client->requestsSent(GatewayClient::Session::longLived), 1u);
}

TEST_F(GatewayFixture, ClientWithoutEndpointFailsBeforeSending) {
    for (const QString& endpoint : {QString(), QStringLiteral("  \n ")}) {
        setEndpoint(endpoint);
        const auto failure = failureOf(client->fetchSystemHealth());
        try {
            std::rethrow_exception(failure);
        } catch (const GatewayUrlError& e) {
            EXPECT_EQ(e.code(), GatewayUrlError::Code::badURL);
            EXPECT_STREQ(e.what(), "Client node requires a valid MagicDNS endpoint.");
        } catch (...) {
            ADD_FAILURE() << "expected the endpoint error";
        }
    }
    prefs->remove(QString::fromLatin1(PrefKey::antigravityEndpoint));
    EXPECT_TRUE(throwsType<GatewayUrlError>(failureOf(client->fetchLatestResourceEventSequence())));
    testsupport::spin(50ms);
    EXPECT_TRUE(gateway.requests().empty());
    EXPECT_EQ(client->requestsSent(GatewayClient::Session::shortLived), 0u);

    // A Master needs no endpoint.
    prefs->setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("master"));
    EXPECT_NO_THROW(client->validateClientEndpoint());
}

TEST_F(GatewayFixture, CoreOperationsDecodeTheirReplies) {
    gateway.on(
        "GET", "/api/v2/system/health",
        FakeReply::json(Json{{"status", "ok"}, {"version", "2.1"}, {"services", {{"gateway", "up"}}}}));
    gateway.on("GET", "/api/v2/resource-events/latest-sequence",
               FakeReply::json(Json{{"sequence", 9007199254740993LL}}));
    TelemetryDTO telemetry;
    telemetry.status = "ok";
    gateway.on("GET", "/api/v2/telemetry", FakeReply::json(wire::toJson(telemetry)));

    const GatewayHealthResponse health = testsupport::runTask(client->fetchSystemHealth());
    EXPECT_EQ(health.status, "ok");
    EXPECT_EQ(health.version, std::optional<std::string>("2.1"));
    ASSERT_TRUE(health.services.has_value());
    EXPECT_EQ(health.services->gateway, std::optional<std::string>("up"));
    EXPECT_FALSE(health.services->ollama.has_value());
    EXPECT_EQ(testsupport::runTask(client->fetchLatestResourceEventSequence()), 9007199254740993LL);
    EXPECT_EQ(testsupport::runTask(client->fetchTelemetry()), telemetry);

    const auto& r = gateway.lastRequest();
    EXPECT_EQ(r.method, "GET");
    EXPECT_FALSE(r.header("content-type").has_value());
    EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(GatewayFixture, UndecodableAnswersFailWithTheDecoderError) {
    const FakeReply replies[] = {
        FakeReply::raw("<html>oops</html>", 200, "text/html"), FakeReply::empty(204),
        FakeReply::json(Json{{"version", "2"}}),                                    // "status" missing
        FakeReply::json(Json{{"status", "ok"}, {"services", {{"gateway", true}}}}), // wrong type
    };
    for (const auto& reply : replies) {
        gateway.on("GET", "/api/v2/system/health", reply);
        EXPECT_TRUE(throwsType<JsonDecodeError>(failureOf(client->fetchSystemHealth())))
            << reply.body.toStdString();
    }
    gateway.on("GET", "/api/v2/resource-events/latest-sequence", FakeReply::json(Json{{"sequence", 12.5}}));
    EXPECT_TRUE(throwsType<JsonDecodeError>(failureOf(client->fetchLatestResourceEventSequence())));
}

// A large reply is read in parts, parsed and decoded off the main thread: it
// reads the same, and a broken, too deep or mistyped one fails the same, as a
// small one.
TEST_F(GatewayFixture, LargeRepliesReadAndFailAsSmallOnes) {
    GatewayArtifact artifact;
    artifact.id = "a-1";
    artifact.sessionId = "s-1";
    artifact.createdAt = "2026-12-13T09:30:05Z";
    // Several of the parts a reply is read in.
    const std::string large(3 * 1024 * 1024 + 7, 'x');
    struct Case {
        const char* name;
        std::string content;
        bool broken;
        bool deep;
        bool mistyped = false;
    } cases[] = {
        {"small", "small", false, false},
        {"large", large, false, false},
        {"large and cut short", large, true, false},
        {"large and too deep", large, false, true},
        {"small with a mistyped id", "small", false, false, true},
        {"large with a mistyped id", large, false, false, true},
    };
    for (const Case& c : cases) {
        artifact.content = c.content;
        QByteArray body = QByteArray::fromStdString(wire::toJson(artifact).dump());
        if (c.broken) {
            body.chop(2);
        }
        if (c.deep) {
            body.insert(body.size() - 1, ",\"extra\":" + QByteArray(10000, '[') + QByteArray(10000, ']'));
        }
        if (c.mistyped) {
            body.replace("\"a-1\"", "5");
        }
        gateway.on("GET", "/api/v2/artifacts/a-1", FakeReply::raw(body, 200, "application/json"));
        if (c.broken || c.deep || c.mistyped) {
            EXPECT_TRUE(throwsType<JsonDecodeError>(failureOf(client->getArtifact("a-1")))) << c.name;
        } else {
            EXPECT_EQ(testsupport::runTask(client->getArtifact("a-1")).content, c.content) << c.name;
        }
    }
}

TEST_F(GatewayFixture, EncodesEverySegmentAndQueryValue) {
    struct Case {
        QString id;
        QByteArray rawPath;
    } cases[] = {
        {QStringLiteral("a/b"), "/api/v2/things/a%2Fb/end"},
        {QStringLiteral("with space"), "/api/v2/things/with%20space/end"},
        {QStringLiteral("a+b"), "/api/v2/things/a%2Bb/end"},
        {QStringLiteral("../x"), "/api/v2/things/..%2Fx/end"},
        {QStringLiteral("?#%"), "/api/v2/things/%3F%23%25/end"},
        {QStringLiteral("é"), "/api/v2/things/%C3%A9/end"},
    };
    for (const auto& c : cases) {
        gateway.on("GET", c.rawPath, FakeReply::json(Json::object()));
        const GatewayQuery query{{QStringLiteral("q"), c.id},
                                 {QStringLiteral("plus"), QStringLiteral("1+1 = 2&x")}};
        testsupport::runTask(
            client->get<Json>({QStringLiteral("things"), c.id, QStringLiteral("end")}, query));
        const auto& r = gateway.lastRequest();
        EXPECT_EQ(r.rawPath, c.rawPath);
        EXPECT_EQ(r.segments.value(3), c.id);
        EXPECT_EQ(r.queryNames(), (QStringList{QStringLiteral("q"), QStringLiteral("plus")}));
        EXPECT_EQ(r.queryValue(QStringLiteral("q")), c.id);
        EXPECT_EQ(r.queryValue(QStringLiteral("plus")), QStringLiteral("1+1 = 2&x"));
        EXPECT_TRUE(r.rawQuery.contains("1%2B1")) << r.rawQuery.toStdString();
    }
}

TEST_F(GatewayFixture, RefusesSegmentsThatNameAnotherResource) {
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        const auto failure = failureOf(client->get<Json>({QStringLiteral("sessions"), id}));
        try {
            std::rethrow_exception(failure);
        } catch (const GatewayUrlError& e) {
            EXPECT_EQ(e.code(), GatewayUrlError::Code::badURL);
        } catch (...) {
            ADD_FAILURE() << "expected badURL for '" << id.toStdString() << "'";
        }
    }
    testsupport::spin(50ms);
    EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(GatewayFixture, BodyThatCannotBeWrittenIsNeverSent) {
    const Json body{{"score_manual", std::nan("")}};
    EXPECT_TRUE(throwsType<JsonEncodeError>(failureOf(client->post<Json>({QStringLiteral("x")}, body))));
    // On a Client without endpoint the endpoint check comes first.
    setEndpoint(QString());
    EXPECT_TRUE(throwsType<GatewayUrlError>(failureOf(client->post<Json>({QStringLiteral("x")}, body))));
    testsupport::spin(50ms);
    EXPECT_TRUE(gateway.requests().empty());
}

TEST_F(GatewayFixture, RoutinesSetOnlyTheirOwnHeaders) {
    gateway.setFallback(FakeReply::raw("not json", 200));
    testsupport::runTask(client->postNoContent({QStringLiteral("a")}));
    EXPECT_EQ(gateway.lastRequest().method, "POST");
    EXPECT_FALSE(gateway.lastRequest().header("content-type").has_value());
    EXPECT_TRUE(gateway.lastRequest().body.isEmpty());
    testsupport::runTask(client->deleteNoContent({QStringLiteral("b")}));
    EXPECT_EQ(gateway.lastRequest().method, "DELETE");
    EXPECT_FALSE(gateway.lastRequest().header("content-type").has_value());

    gateway.setFallback(FakeReply::json(Json{{"k", "v"}}));
    const TextMap reply = testsupport::runTask(client->post<TextMap>({QStringLiteral("c")}, TextMap{}));
    EXPECT_EQ(reply, (TextMap{{"k", "v"}}));
    EXPECT_EQ(gateway.lastRequest().header("content-type"), std::optional<QByteArray>("application/json"));
    EXPECT_EQ(gateway.lastRequest().body, "{}");

    // A map answer holding a value that is not text fails decoding.
    gateway.setFallback(FakeReply::json(Json{{"k", 1}}));
    EXPECT_TRUE(
        throwsType<JsonDecodeError>(failureOf(client->post<TextMap>({QStringLiteral("c")}, TextMap{}))));
}

TEST_F(GatewayFixture, HostileAnswersFailWithADecodeErrorAndTheNextAnswerReads) {
    using testsupport::DocumentBuilder;
    using testsupport::runTask;
    struct Decoder {
        const char* name;
        QByteArray path;
        DocumentBuilder document;
        std::function<QCoro::Task<void>(GatewayClient&)> run;
    };
    const Decoder decoders[] = {
        {"session history", "/api/v2/sessions/s-1",
         [](const std::string& number, const std::string& nested, const std::string& text) {
             return R"({"session":{"id":"s-1","status":"active","created_at":"c","updated_at":"u","title":")" +
                    text +
                    R"("},"history":[{"session_id":"s-1","event_type":"tool_call","runtime_kind":"antigravity_sdk",)"
                    R"("payload":{"tool_name":"Bash","arguments":{"command":)" +
                    nested + R"(}},"sequence":)" + number + R"(,"created_at":"t"}]})";
         },
         [](GatewayClient& c) -> QCoro::Task<void> {
             const SessionDetails details = co_await c.getSessionDetails("s-1");
             EXPECT_EQ(details.history.at(0).sequence, 7);
         }},
        {"latest resource sequence", "/api/v2/resource-events/latest-sequence",
         [](const std::string& number, const std::string& nested, const std::string& text) {
             return R"({"note":")" + text + R"(","extra":)" + nested + R"(,"sequence":)" + number + "}";
         },
         [](GatewayClient& c) -> QCoro::Task<void> {
             EXPECT_EQ(co_await c.fetchLatestResourceEventSequence(), 7);
         }},
    };
    for (const Decoder& decoder : decoders) {
        for (const auto& hostile : testsupport::hostileDocuments(decoder.document)) {
            SCOPED_TRACE(std::string(decoder.name) + ", " + hostile.name);
            gateway.on("GET", decoder.path,
                       FakeReply::raw(QByteArray::fromStdString(hostile.text), 200, "application/json"));
            EXPECT_TRUE(throwsType<JsonDecodeError>(failureOf(decoder.run(*client))));
            // The same text as an error answer is the gateway's error, not a decode failure.
            gateway.on("GET", decoder.path,
                       FakeReply::raw(QByteArray::fromStdString(hostile.text), 500, "application/json"));
            appErrorOf(failureOf(decoder.run(*client)));
            gateway.on("GET", decoder.path,
                       FakeReply::raw(QByteArray::fromStdString(testsupport::goodDocument(decoder.document)),
                                      200, "application/json"));
            runTask(decoder.run(*client));
        }
    }
}
