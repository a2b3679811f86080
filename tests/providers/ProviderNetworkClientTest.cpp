/*
 * Drives a provider client against a fake gateway that runs on the test's own thread, and checks
 * both the requests that arrive and the results or failures that come back. A test scripts the
 * fake's answers, builds a client with short retry waits, runs the call to its end and then reads
 * the recorded requests and the captured log. Lists are fetched with retries, and on a master node
 * a fetched provider list also pushes changed keys to the gateway. The last tests destroy the
 * client, the gateway client or the requesting page while a listing is still pending.
 */
#include "providers/ProviderNetworkClient.h"

#include "core/AppLogger.h"
#include "store/SecureKeyStore.h"
#include "support/GatewayClientFixture.h"

#include <QElapsedTimer>

#include <functional>
#include <map>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using testsupport::errorOf;
using testsupport::failureOf;
using testsupport::FakeReply;
using testsupport::runTask;

namespace {

// Has no is_system_managed entry; the key push test relies on that when it checks that the pushed
// body lacks the field.
Json providerJson(const std::string& id, const std::string& kind = "openai", bool enabled = true) {
    return Json{{"id", id},           {"name", "Provider " + id}, {"kind", kind},
                {"base_url", "http://h"}, {"is_enabled", enabled},    {"is_local_only", false}};
}

Json modelJson(const std::string& provider, const std::string& model) {
    return Json{{"id", model},        {"provider_id", provider}, {"provider_kind", "ollama"},
                {"model_id", model},  {"display_name", model}};
}

const Json kProviders = Json{{"providers", Json::array({providerJson("p1")})}, {"models", Json::array()}};
const Json kModels = Json{{"models", Json::array({modelJson("p1", "m1")})}};
// The slash in the id makes the escaping visible: it must travel as a%2Fb, or it would split the
// path into two segments.
const Json kProvider = providerJson("a/b");
const Json kHealth = Json{{"provider_id", "a/b"}, {"status", "ok"}};

// Adds an in-memory key store to the gateway fixture, so that a test can decide which provider
// keys exist without touching a real keyring.
class ProviderClientTest : public testsupport::GatewayClientFixture {
protected:
    // The key loader captures the fixture and reads its map at the time of the call, so a key
    // changed between two fetches is seen by the next one. The client must not outlive the
    // fixture.
    ProviderNetworkClient makeClient(ProviderClientTimings timings = quick()) {
        return ProviderNetworkClient(*client, *prefs, [this](QString account) { return loadKey(account); }, timings);
    }
    // Quick retries, and limits no stall of a busy machine reaches: the fake
    // answers on this thread, and a request timed out while it was being
    // answered would be sent again and counted twice. A case about a
    // time-out sets its own short limit.
    static ProviderClientTimings quick() {
        // maxAttempts is left at its default of ten, so a test that expects a single request would
        // notice an unwanted retry.
        ProviderClientTimings t;
        t.plainGet = {30s, 30s};
        t.built = {30s, 30s};
        t.retryDelay = 5ms;
        return t;
    }
    // Takes the account by value so that the coroutine keeps its own copy across suspensions. A
    // missing account gives nullopt, while an account stored with an empty string gives that empty
    // string; the push must skip both.
    QCoro::Task<std::optional<QString>> loadKey(QString account) {
        const auto it = keys.find(account);
        co_return it == keys.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    // Counts the key pushes among the requests recorded since the last clearRequests(), leaving
    // out the list fetches around them.
    std::size_t putCount() const {
        std::size_t n = 0;
        for (const auto& r : gateway.requests()) {
            n += r.method == "PUT" ? 1 : 0;
        }
        return n;
    }

    std::map<QString, QString> keys;
};

// One row of the route table: the call to make, the answer the fake gives and the request it must
// have received. The method and raw path serve twice, to register the answer and to check the
// request.
struct Route {
    const char* name;
    QByteArray method;
    QByteArray rawPath;
    QByteArray rawQuery;
    // A null value stands for an empty 204 answer instead of a JSON document.
    Json reply;
    std::vector<std::string> bodyKeys; // empty: no body and no content type
    // True for the list requests, which run under the plainGet limits; the rest run under the
    // built limits.
    bool plainGet;
    // The returned task refers to the client and may use values captured in this function object,
    // so both must stay alive until the task has finished.
    std::function<QCoro::Task<void>(ProviderNetworkClient&)> call;
};

// Builds the table anew for each test. The update and registration requests are captured by value,
// and a lambda coroutine reads its captures from the lambda object, not from its own frame. The
// callers' loops keep the returned vector alive, and each finishes a task before moving to the
// next row.
std::vector<Route> routes() {
    UpdateProviderRequest update;
    // Two fields are set, and the expected body holds just those two keys: an unset field must be
    // left out, not sent as null.
    update.baseUrl = "http://x";
    update.isSystemManaged = true;
    RegisterProviderRequest reg;
    reg.id = "r1";
    reg.name = "R";
    reg.kind = "ollama";
    reg.baseUrl = "http://127.0.0.1:1";
    return {
        {"fetchProviders", "GET", "/api/v2/providers", "", kProviders, {}, true,
         [](ProviderNetworkClient& c) -> QCoro::Task<void> { co_await c.fetchProviders(); }},
        {"updateProvider", "PUT", "/api/v2/providers/a%2Fb", "", kProvider, {"base_url", "is_system_managed"}, false,
         [update](ProviderNetworkClient& c) -> QCoro::Task<void> { co_await c.updateProvider("a/b", update); }},
        {"registerProvider", "POST", "/api/v2/providers", "", kProvider,
         {"base_url", "id", "is_enabled", "is_local_only", "kind", "name"}, false,
         [reg](ProviderNetworkClient& c) -> QCoro::Task<void> { co_await c.registerProvider(reg); }},
        {"healthcheck", "POST", "/api/v2/providers/a%2Fb/healthcheck", "", kHealth, {}, false,
         [](ProviderNetworkClient& c) -> QCoro::Task<void> { co_await c.healthcheck("a/b"); }},
        {"refreshModels", "POST", "/api/v2/providers/a%2Fb/refresh-models", "", kModels, {}, false,
         [](ProviderNetworkClient& c) -> QCoro::Task<void> { co_await c.refreshModels("a/b"); }},
        {"fetchModels unfiltered", "GET", "/api/v2/models", "", kModels, {}, true,
         [](ProviderNetworkClient& c) -> QCoro::Task<void> { co_await c.fetchModels(); }},
        {"fetchModels filtered", "GET", "/api/v2/models", "runtime=claude_agent_sdk&provider=x%2By", kModels, {}, true,
         [](ProviderNetworkClient& c) -> QCoro::Task<void> {
             // The plus sign must arrive as %2B, because a bare plus in a query is often read as a
             // space. The next row passes an empty provider, which still sends "provider=",
             // whereas an unset one sends no query at all.
             co_await c.fetchModels(AgentRuntimeKind::claudeAgentSDK, std::string("x+y"));
         }},
        {"fetchModels empty provider", "GET", "/api/v2/models", "provider=", kModels, {}, true,
         [](ProviderNetworkClient& c) -> QCoro::Task<void> { co_await c.fetchModels({}, std::string()); }},
        {"deleteProvider", "DELETE", "/api/v2/providers/a%2Fb", "", Json(), {}, false,
         [](ProviderNetworkClient& c) -> QCoro::Task<void> { co_await c.deleteProvider("a/b"); }},
    };
}

// Returns the keys in the order the JSON object yields them, which is sorted. The comparison
// depends on order, so the key lists in the route table have to be alphabetical.
std::vector<std::string> keysOf(const Json& j) {
    std::vector<std::string> out;
    for (const auto& [k, v] : j.items()) {
        out.push_back(k);
    }
    return out;
}

} // namespace

TEST_F(ProviderClientTest, EveryRouteSendsItsMethodPathAndBody) {
    auto c = makeClient();
    for (const Route& r : routes()) {
        SCOPED_TRACE(r.name);
        // Without this the count of one below would include the requests of earlier rows.
        gateway.clearRequests();
        gateway.on(r.method, r.rawPath, r.reply.is_null() ? FakeReply::empty(204) : FakeReply::json(r.reply));
        runTask(r.call(c));
        ASSERT_EQ(gateway.requests().size(), 1u);
        const auto& req = gateway.lastRequest();
        EXPECT_EQ(req.method, r.method);
        EXPECT_EQ(req.rawPath, r.rawPath);
        EXPECT_EQ(req.rawQuery, r.rawQuery);
        // Checks the presence of a query apart from its text, since an empty text alone would not
        // tell a missing query from an empty one.
        EXPECT_EQ(req.hasQuery, !r.rawQuery.isEmpty());
        if (r.bodyKeys.empty()) {
            EXPECT_TRUE(req.body.isEmpty());
            // A request without a body must not announce a content type either.
            EXPECT_FALSE(req.header("content-type").has_value());
        } else {
            EXPECT_EQ(req.header("content-type").value_or(""), "application/json");
            EXPECT_EQ(keysOf(req.json()), r.bodyKeys);
        }
    }
}

// A reply 300 ms late outlives the list requests' short limit but not the
// other requests' longer one. The fake starts its 300 ms only once it read
// the request, after the client started its 100 ms: a stall makes both
// later, never the answer first.
TEST_F(ProviderClientTest, ListRequestsUseTheShortTimeOutAndOthersTheLongOne) {
    auto timings = quick();
    timings.plainGet = {100ms, 100ms};
    // With one attempt the time-out comes straight back as the failure; further attempts would
    // only repeat the same late answer.
    timings.maxAttempts = 1;
    auto c = makeClient(timings);
    for (const Route& r : routes()) {
        SCOPED_TRACE(r.name);
        gateway.on(r.method, r.rawPath,
                   (r.reply.is_null() ? FakeReply::empty(204) : FakeReply::json(r.reply)).after(300ms));
        const auto failure = failureOf(r.call(c));
        if (r.plainGet) {
            const auto e = errorOf<GatewayTransportError>(failure);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code(), GatewayTransportError::Code::timedOut);
        } else {
            // These requests have 30 s from quick(), so an answer after 300 ms is well in time.
            EXPECT_FALSE(failure);
        }
    }
}

TEST_F(ProviderClientTest, DefaultTimingsAreTenAttemptsOneSecondApart) {
    // Built directly, because quick() replaces most of these values for the other tests.
    const ProviderClientTimings t;
    EXPECT_EQ(t.maxAttempts, 10);
    EXPECT_EQ(t.retryDelay, 1000ms);
    EXPECT_EQ(t.plainGet.idle, 15s);
    EXPECT_EQ(t.plainGet.total, 30s);
    EXPECT_EQ(t.built.idle, 60s);
}

TEST_F(ProviderClientTest, ListRequestRetriesAFailedTransferUntilItSucceeds) {
    // Timed-out attempts: a dropped connection would be resent by Qt itself.
    // The first three hang and the fourth is answered, as queued on the
    // fake: switching the route after the third arrived could let a fourth
    // attempt of a stalled thread meet the hang too.
    auto timings = quick();
    timings.plainGet = {200ms, 200ms};
    timings.retryDelay = 40ms;
    auto c = makeClient(timings);
    gateway.on("GET", "/api/v2/providers", FakeReply::json(kProviders));
    // The queued answers are used before the standing one: requests one to three hang, and the
    // fourth gets the provider list.
    gateway.onFirst("GET", "/api/v2/providers", {FakeReply::hang(), FakeReply::hang(), FakeReply::hang()});
    ScopedLogCapture capture;
    QElapsedTimer clock;
    clock.start();
    const auto providers = runTask(c.fetchProviders());
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers[0].id, "p1");
    EXPECT_EQ(gateway.requests().size(), 4u);
    // Three failed attempts are followed by a wait of 40 ms each, so at least 120 ms pass. The
    // time-outs come on top, which keeps this lower bound valid on a slow machine.
    EXPECT_GE(clock.elapsed(), 3 * 40); // three waits
    // A listing that recovers in the end leaves nothing in the log; the network error is reported
    // only after the last attempt.
    EXPECT_TRUE(capture.sink().messages().empty());
}

TEST_F(ProviderClientTest, ListRequestGivesUpAfterTheLastAttempt) {
    auto timings = quick();
    // Each attempt must reach the fake before it times out: the fake reads
    // on this thread, so a limit shorter than a stall of a busy machine lets
    // an attempt end before it was ever seen. Three attempts of 2 s each
    // (the default ten are held by DefaultTimingsAreTenAttemptsOneSecondApart).
    timings.plainGet = {2s, 2s};
    timings.retryDelay = 10ms;
    timings.maxAttempts = 3;
    auto c = makeClient(timings);
    // Both listings have their own route and log name but must follow the same retry rule, so they
    // share one client and one set of checks.
    for (const bool models : {false, true}) {
        SCOPED_TRACE(models ? "fetchModels" : "fetchProviders");
        gateway.clearRequests();
        gateway.on("GET", models ? "/api/v2/models" : "/api/v2/providers", FakeReply::hang());
        ScopedLogCapture capture;
        QElapsedTimer clock;
        clock.start();
        const auto failure = models ? failureOf(c.fetchModels()) : failureOf(c.fetchProviders());
        const auto e = errorOf<GatewayTransportError>(failure);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), GatewayTransportError::Code::timedOut);
        // Gives the fake the chance to read the third request before the exact count is taken.
        EXPECT_TRUE(gateway.waitForRequests(3));
        EXPECT_EQ(gateway.requests().size(), 3u);
        // Three attempts have two gaps between them, hence 2 * 10 = 20 ms; no wait follows the
        // last attempt.
        EXPECT_GE(clock.elapsed(), 2 * 10); // two waits
        // One message for the whole listing, not one per attempt, and it names the number of
        // attempts made.
        EXPECT_EQ(capture.sink().count(std::string("⚠️ Network error in ") +
                                       (models ? "fetchModels" : "fetchProviders") + " after 3 attempts: "),
                  1u);
    }
}

TEST_F(ProviderClientTest, ListRequestDoesNotRetryAnUndecodableAnswerOrAnErrorStatus) {
    auto c = makeClient();
    // Two kinds of answer that arrived intact but are no use: a 200 whose content cannot be
    // decoded, such as an id that is a number, and an error status. They end in different error
    // types, which decodeError selects.
    struct Case {
        const char* name;
        FakeReply reply;
        bool decodeError;
    } cases[] = {
        {"not JSON", FakeReply::raw("<html>oops</html>", 200), true},
        {"wrong shape", FakeReply::json(Json{{"providers", Json::array({Json{{"id", 3}}})}}), true},
        {"error page", FakeReply::raw("<html>Internal Server Error</html>", 500), false},
        {"error document", FakeReply::detail(503, "busy"), false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gateway.clearRequests();
        gateway.on("GET", "/api/v2/providers", k.reply);
        ScopedLogCapture capture;
        const auto failure = failureOf(c.fetchProviders());
        if (k.decodeError) {
            EXPECT_TRUE(errorOf<JsonDecodeError>(failure));
            EXPECT_EQ(capture.sink().count("❌ JSON decoding error in fetchProviders: "), 1u);
        } else {
            const auto e = errorOf<GatewayTransportError>(failure);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code(), GatewayTransportError::Code::badServerResponse);
        }
        // A retry would have come after 5 ms and before the task ended, so a count of one proves
        // that none was made.
        EXPECT_EQ(gateway.requests().size(), 1u);
    }
}

TEST_F(ProviderClientTest, ProviderListAcceptsABareList) {
    auto c = makeClient();
    // The other tests mostly answer with an object holding "providers"; here the array itself is
    // the whole document.
    gateway.on("GET", "/api/v2/providers", FakeReply::json(Json::array({providerJson("x"), providerJson("y")})));
    const auto list = runTask(c.fetchProviders());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id, "y");
}

TEST_F(ProviderClientTest, DeleteSucceedsOn200Or204Only) {
    auto c = makeClient();
    // A 201 is a success in HTTP terms but still counts as a failed deletion, so the check is on
    // the exact codes 200 and 204.
    struct Case {
        FakeReply reply;
        bool ok;
    } cases[] = {{FakeReply::empty(204), true},
                 {FakeReply::json(Json::object(), 200), true},
                 {FakeReply::json(Json::object(), 201), false},
                 {FakeReply::detail(404, "Not Found"), false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reply.status);
        gateway.on("DELETE", "/api/v2/providers/p1", k.reply);
        const auto failure = failureOf(c.deleteProvider("p1"));
        if (k.ok) {
            EXPECT_FALSE(failure);
        } else {
            // A refused deletion surfaces as the provider client's own error with a fixed text,
            // not as the transport error that the list requests give for a bad status.
            const auto e = errorOf<ProviderNetworkError>(failure);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->kind(), ProviderNetworkError::Kind::deleteFailed);
            EXPECT_STREQ(e->what(), "Failed to delete provider");
        }
    }
}

TEST_F(ProviderClientTest, ModelRefreshFailsOnAnUndecodableAnswerWithOneMessage) {
    auto c = makeClient();
    // Valid JSON, but with the key "model" where the answer needs "models", so decoding fails
    // after a successful transfer.
    gateway.on("POST", "/api/v2/providers/p1/refresh-models", FakeReply::json(Json{{"model", 1}}));
    ScopedLogCapture capture;
    EXPECT_TRUE(errorOf<JsonDecodeError>(failureOf(c.refreshModels("p1"))));
    EXPECT_EQ(capture.sink().count("❌ Decoding error in refreshModels: "), 1u);
}

TEST_F(ProviderClientTest, UnformableURLFailsBeforeAnythingIsSent) {
    auto c = makeClient();
    // A ".." segment would be resolved away and turn the path into /api/v2/healthcheck, a
    // different address.
    EXPECT_TRUE(failureOf(c.healthcheck("..")));
    // An empty id would leave the path of the whole provider collection, which a DELETE must not
    // reach.
    EXPECT_TRUE(failureOf(c.deleteProvider("")));
    EXPECT_TRUE(gateway.requests().empty());
}

// --- Key push ------------------------------------------------------------------------------

TEST_F(ProviderClientTest, MasterPushesStoredKeysInListOrderOnlyWhenChanged) {
    // Keys are pushed only in the master role; ClientNodePushesNoKeys runs the same fetch without
    // this call.
    asMaster();
    auto c = makeClient();
    Json list = Json::array();
    for (const char* id : {"p1", "p2", "p3", "p4", "p5"}) {
        list.push_back(providerJson(id));
    }
    gateway.on("GET", "/api/v2/providers", FakeReply::json(list));
    for (const char* id : {"p2", "p4"}) {
        gateway.on("PUT", QByteArray("/api/v2/providers/") + id, FakeReply::json(providerJson(id)));
    }
    // Stored before the key of p2, yet pushed after it, since the pushes follow the fetched list.
    keys[u"provider_p4_api_key"_s] = u"sk-four-SECRET"_s;
    keys[u"provider_p2_api_key"_s] = u"sk-two-SECRET"_s;
    keys[u"provider_p3_api_key"_s] = QString(); // empty: nothing to push

    ScopedLogCapture capture;
    // The pushes are part of the awaited listing, so their requests are already recorded when this
    // returns.
    runTask(c.fetchProviders());
    const auto& reqs = gateway.requests();
    // One GET and two PUTs: p1 and p5 have no key, and the key of p3 is empty.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[1].rawPath, "/api/v2/providers/p2");
    EXPECT_EQ(reqs[2].rawPath, "/api/v2/providers/p4");
    const Json body = reqs[1].json();
    EXPECT_EQ(body["api_key"], "sk-two-SECRET");
    // The push sends the name, base URL and enabled flag from the list entry along with the key.
    EXPECT_EQ(body["name"], "Provider p2");
    EXPECT_EQ(body["base_url"], "http://h");
    EXPECT_EQ(body["is_enabled"], true);
    EXPECT_FALSE(body.contains("is_system_managed"));

    // Unchanged keys are not sent again; a changed one is.
    gateway.clearRequests();
    runTask(c.fetchProviders());
    EXPECT_EQ(putCount(), 0u);
    keys[u"provider_p4_api_key"_s] = u"sk-four-NEW-SECRET"_s;
    runTask(c.fetchProviders());
    // Covers both listings since the last clear: the first pushed nothing, and the second sent the
    // changed key of p4 but not the unchanged one of p2.
    ASSERT_EQ(putCount(), 1u);
    EXPECT_EQ(gateway.lastRequest().rawPath, "/api/v2/providers/p4");

    // Each test key contains this marker word, so finding it in a message would mean that a key
    // was logged.
    for (const auto& m : capture.sink().messages()) {
        EXPECT_EQ(m.find("SECRET"), std::string::npos) << m;
    }
    // Looks at path and query alone, because the body is where the key has to be.
    for (const auto& r : gateway.requests()) {
        EXPECT_FALSE(r.rawPath.contains("SECRET"));
        EXPECT_FALSE(r.rawQuery.contains("SECRET"));
    }
}

TEST_F(ProviderClientTest, FailedPushIsTriedAgainAndNeverFailsTheList) {
    asMaster();
    auto c = makeClient();
    gateway.on("GET", "/api/v2/providers", FakeReply::json(kProviders));
    // A push that failed must not be remembered as done. The key stays the same, so the second PUT
    // shows that the client still regards it as unsent.
    gateway.on("PUT", "/api/v2/providers/p1", FakeReply::detail(500, "no"));
    keys[u"provider_p1_api_key"_s] = u"k"_s;
    EXPECT_EQ(runTask(c.fetchProviders()).size(), 1u);
    EXPECT_EQ(runTask(c.fetchProviders()).size(), 1u);
    EXPECT_EQ(putCount(), 2u);
}

TEST_F(ProviderClientTest, ClientNodePushesNoKeys) {
    auto c = makeClient();
    gateway.on("GET", "/api/v2/providers", FakeReply::json(kProviders));
    // A key is available, so the absence of a PUT comes from the node's role and not from an empty
    // store.
    keys[u"provider_p1_api_key"_s] = u"k"_s;
    runTask(c.fetchProviders());
    EXPECT_EQ(putCount(), 0u);
}

TEST_F(ProviderClientTest, BaseURLWithTrailingSlashGivesOneSlashBeforeThePath) {
    // Set before the client is built. Joining this base and the path without care would give
    // /api/v2//providers.
    setEndpoint(gateway.rootUrl() + u"/api/v2/"_s);
    auto c = makeClient();
    gateway.on("GET", "/api/v2/providers", FakeReply::json(kProviders));
    runTask(c.fetchProviders());
    EXPECT_EQ(gateway.lastRequest().rawPath, "/api/v2/providers");
}

TEST_F(ProviderClientTest, KeyPushReadsTheSecretService) {
    REQUIRE_TEST_KEYRING();
    asMaster();
    const QString account = ProviderNetworkClient::keyAccount("p1");
    EXPECT_EQ(account, u"provider_p1_api_key"_s);
    SecureKeyStore::save(u"sk-from-keyring"_s, account);
    // Passes no timings either, so this client runs with the defaults.
    ProviderNetworkClient c(*client, *prefs); // the keyring loader
    gateway.on("GET", "/api/v2/providers", FakeReply::json(kProviders));
    gateway.on("PUT", "/api/v2/providers/p1", FakeReply::json(providerJson("p1")));
    runTask(c.fetchProviders());
    // Removed before the assertions, because a failing ASSERT leaves the test at once and would
    // leave the key in the keyring.
    SecureKeyStore::deleteKey(account);
    ASSERT_EQ(putCount(), 1u);
    EXPECT_EQ(gateway.lastRequest().json()["api_key"], "sk-from-keyring");
}

namespace {

// Gives both listings the same task type and drops their results, while failures still pass
// through to the awaiting test. The arguments are copied into the coroutine's frame, and the
// pointer is not used after the listing has ended.
QCoro::Task<void> listOnce(ProviderNetworkClient* client, bool models) {
    if (models) {
        co_await client->fetchModels();
    } else {
        co_await client->fetchProviders();
    }
}

struct GoneDuringRetry {
    const char* name;
    bool models;
    bool gatewayGoes; // the gateway client goes; otherwise the provider client
};

} // namespace

// A listing waiting out its retry delay when its client, or the gateway
// client it sends through, goes away ends with the failure it last saw once
// the wait is over: nothing after the wait touches what is gone (the
// sanitizer run sees any use), and nothing more is sent.
TEST_F(ProviderClientTest, ListingWhoseOwnerGoesDuringItsRetryWaitEndsWithTheLastFailure) {
    const GoneDuringRetry cases[] = {
        {"providers, the client goes", false, false},
        {"models, the client goes", true, false},
        {"providers, the gateway client goes", false, true},
        {"models, the gateway client goes", true, true},
    };
    for (const GoneDuringRetry& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases that drop the gateway client leave it null, so the fourth case needs a new one
        // after the third.
        if (!client) {
            client = std::make_unique<GatewayClient>(*prefs);
        }
        gateway.clearRequests();
        gateway.on("GET", c.models ? "/api/v2/models" : "/api/v2/providers", FakeReply::hang());
        auto timings = quick();
        // Long enough that the hanging request ends through cancelAll() and not through a
        // time-out, which would give another error code.
        timings.plainGet = {30s, 30s};
        // Leaves time to destroy the objects while the listing is still waiting.
        timings.retryDelay = 300ms;
        // Held by pointer so that it can be destroyed in the middle of a listing; makeClient()
        // returns an object that would live to the end of its scope.
        auto owner = std::make_unique<ProviderNetworkClient>(
            *client, *prefs, [this](QString account) { return loadKey(account); }, timings);
        // The task starts running as soon as it is created, so the request goes out without
        // anybody awaiting it yet.
        QCoro::Task<void> listing = listOnce(owner.get(), c.models);
        ASSERT_TRUE(gateway.waitForRequests(1));
        // The attempt ends at once, as a dropped transfer would: the retry's wait begins.
        client->cancelAll();
        if (c.gatewayGoes) {
            client.reset();
        } else {
            owner.reset();
        }
        const auto e = errorOf<GatewayTransportError>(failureOf(std::move(listing)));
        ASSERT_TRUE(e);
        // The failure is that of the cancelled attempt, kept across the wait, not a new one about
        // the missing object.
        EXPECT_EQ(e->code(), GatewayTransportError::Code::cancelled);
        // Nine attempts would still be allowed, and the wait is over by now, so a retry would have
        // been recorded.
        EXPECT_EQ(gateway.requests().size(), 1u);
    }
}

// A listing started for a page belongs to it on every attempt: once the page
// is gone, its cancelled attempt is not tried again, whether the page went
// while the attempt was out or while a retry waited.
TEST_F(ProviderClientTest, AListingOfAPageThatWentIsNotTriedAgain) {
    struct PageGoes {
        const char* name;
        bool models;
        bool duringRetryWait;
    };
    const PageGoes cases[] = {
        {"providers, while the attempt is out", false, false},
        {"models, while the attempt is out", true, false},
        {"providers, while a retry waits", false, true},
        {"models, while a retry waits", true, true},
    };
    auto timings = quick();
    timings.plainGet = {30s, 30s};
    timings.retryDelay = 300ms;
    // Shared by the cases, since the client and the gateway client stay alive here and the page
    // alone goes.
    auto c = makeClient(timings);
    for (const PageGoes& k : cases) {
        SCOPED_TRACE(k.name);
        gateway.clearRequests();
        gateway.on("GET", k.models ? "/api/v2/models" : "/api/v2/providers", FakeReply::hang());
        auto page = std::make_unique<QObject>();
        // Limits the ownership mark to the start of the listing. The mark is gone once the lambda
        // returns, so later attempts can know the page only if the listing itself carries it
        // along. The lambda is no coroutine, so its references are not needed after it returns.
        QCoro::Task<void> listing = [&] {
            const GatewayRequestOwner owned(page.get());
            return listOnce(&c, k.models);
        }();
        ASSERT_TRUE(gateway.waitForRequests(1));
        // In the other cases the attempt is still out, and the page's destruction is what has to
        // cancel it.
        if (k.duringRetryWait) {
            // The attempt ends at once, as a dropped transfer would: the retry's wait begins.
            client->cancelAll();
        }
        page.reset();
        // Waits for the listing to end by itself before its result is taken.
        ASSERT_TRUE(testsupport::waitUntil([&] { return listing.isReady(); }));
        const auto e = errorOf<GatewayTransportError>(failureOf(std::move(listing)));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), GatewayTransportError::Code::cancelled);
        // Past the retry delay, nothing more went out.
        testsupport::spin(2 * timings.retryDelay);
        EXPECT_EQ(gateway.requests().size(), 1u);
    }
}
