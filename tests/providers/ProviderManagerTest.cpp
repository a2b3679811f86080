#include "providers/ModelListSync.h"
#include "providers/ProviderManager.h"

#include "store/AvailableModel.h"
#include "core/Clock.h"
#include "core/EventBus.h"
#include "core/PreferenceKeys.h"
#include "store/ModelContainer.h"
#include "support/GatewayClientFixture.h"

#include <QTemporaryDir>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using testsupport::FakeReply;
using testsupport::runTask;

namespace {

Json provider(const std::string& id, const std::string& kind, std::optional<std::string> state = {},
              bool enabled = true) {
    Json j{{"id", id},           {"name", "Name " + id}, {"kind", kind},
           {"base_url", "http://h"}, {"is_enabled", enabled}, {"is_local_only", false}};
    if (state) {
        j["state"] = *state;
    }
    return j;
}

Json model(const std::string& providerId, const std::string& modelId, const std::string& display) {
    return Json{{"id", modelId},          {"provider_id", providerId}, {"provider_kind", "openai"},
                {"model_id", modelId},    {"display_name", display},   {"supports_tools", true}};
}

class ProviderManagerTest : public testsupport::GatewayClientFixture {
protected:
    void SetUp() override {
        GatewayClientFixture::SetUp();
        asMaster();
        container = std::make_unique<ModelContainer>(storeDir.path());
        // Limits no stall of a busy machine reaches: a request timed out while
        // the fake answered it would be sent again and counted twice.
        ProviderClientTimings timings;
        timings.retryDelay = 1ms;
        timings.plainGet = {30s, 30s};
        timings.built = {30s, 30s};
        ProviderManagerServices services;
        manager = std::make_unique<ProviderManager>(
            *client, *prefs, bus, clock, services, timings,
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        subscription = bus.subscribe([this](const AppRuntimeEvent& e) { events.push_back(e); });
        QObject::connect(manager.get(), &ProviderManager::progressChanged,
                         [this](const QString& t) { progress.push_back(t.toStdString()); });
    }

    std::size_t count(const QByteArray& method, const QByteArray& rawPathPrefix) const {
        std::size_t n = 0;
        for (const auto& r : gateway.requests()) {
            n += (r.method == method && r.rawPath.startsWith(rawPathPrefix)) ? 1 : 0;
        }
        return n;
    }

    // The stored rows as their column values, for "nothing changed" checks.
    std::vector<std::vector<StoreValue>> storedRows() {
        ModelContext fresh(*container);
        std::vector<std::vector<StoreValue>> out;
        for (const auto& row : fresh.fetch<AvailableModel>()) {
            out.push_back(row->storedValues());
        }
        return out;
    }

    QTemporaryDir storeDir;
    std::unique_ptr<ModelContainer> container;
    EventBus bus;
    ManualClock clock;
    std::unique_ptr<ProviderManager> manager;
    EventBus::Subscription subscription;
    std::vector<AppRuntimeEvent> events;
    std::vector<std::string> progress;
};

} // namespace

TEST_F(ProviderManagerTest, RefreshRegistersSystemProvidersOnceChecksHealthAndMirrorsModels) {
    gateway.on("GET", "/api/v2/providers",
               FakeReply::json(Json{{"providers", Json::array({provider("p1", "openai", "Healthy"),
                                                               provider("p2", "groq", {}, false),
                                                               provider("p3", "mistral")})}}));
    gateway.on("POST", "/api/v2/providers", FakeReply::json(provider("new", "ollama")));
    gateway.on("POST", "/api/v2/providers/p1/healthcheck", FakeReply::json(Json{{"provider_id", "p1"}, {"status", "ok"}}));
    gateway.on("POST", "/api/v2/providers/p3/healthcheck", FakeReply::json(Json{{"provider_id", "p3"}, {"status", "OK"}}));
    gateway.on("POST", "/api/v2/providers/p1/refresh-models", FakeReply::json(Json{{"models", Json::array()}}));
    gateway.on("GET", "/api/v2/models",
               FakeReply::json(Json{{"models", Json::array({model("p1", "m1", "One"), model("p1", "m2", "Two")})}}));

    runTask(manager->refreshAll(container.get()));

    EXPECT_EQ(progress, (std::vector<std::string>{"Syncing system providers...", "Fetching providers...",
                                                  "Checking health: Name p1...", "Refreshing models: Name p1...",
                                                  "Checking health: Name p3...", "Fetching all models...",
                                                  "Finished"}));
    EXPECT_FALSE(manager->state().isRefreshingProviders);
    EXPECT_EQ(manager->state().providerRefreshProgress, "Finished");

    // One registration per system provider, with the loopback defaults.
    std::vector<Json> registrations;
    for (const auto& r : gateway.requests()) {
        if (r.method == "POST" && r.rawPath == "/api/v2/providers") {
            registrations.push_back(r.json());
        }
    }
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_EQ(registrations[0]["name"], "Local Ollama");
    EXPECT_EQ(registrations[0]["kind"], "ollama");
    EXPECT_EQ(registrations[0]["base_url"], "http://127.0.0.1:11434");
    EXPECT_EQ(registrations[1]["name"], "Local LiteLLM");
    EXPECT_EQ(registrations[1]["kind"], "litellm_proxy");
    EXPECT_EQ(registrations[1]["base_url"], "http://127.0.0.1:4001");
    for (const Json& r : registrations) {
        EXPECT_EQ(r["is_system_managed"], true);
        EXPECT_EQ(r["is_local_only"], true);
        EXPECT_EQ(r["advanced_override"], false);
        EXPECT_FALSE(r.contains("api_key"));
        const std::string id = r["id"];
        EXPECT_EQ(id.size(), 36u);
        EXPECT_EQ(QString::fromStdString(id), QString::fromStdString(id).toLower());
    }
    EXPECT_EQ(count("POST", "/api/v2/providers/p2"), 0u); // disabled: never checked
    EXPECT_EQ(count("POST", "/api/v2/providers/p3/refresh-models"), 0u); // "OK" is not "ok"

    ASSERT_EQ(manager->state().availableModels.size(), 2u);
    const auto rows = ModelContext(*container).fetch<AvailableModel>();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->id(), "p1:m1");
    EXPECT_EQ(rows[0]->capabilitiesJSON(), std::optional<std::string>(R"(["tools"])"));

    bool discovered = false;
    for (const auto& e : events) {
        if (const auto* d = std::get_if<AppRuntimeEvent::ModelDiscoveryCompleted>(&e.payload)) {
            discovered = d->count == 2;
        }
    }
    EXPECT_TRUE(discovered);

    // The gateway now fails to list anything: nothing is registered again
    // and no stored row changes.
    const auto before = storedRows();
    gateway.clearRequests();
    progress.clear();
    gateway.on("GET", "/api/v2/providers", FakeReply::detail(500, "down"));
    gateway.on("GET", "/api/v2/models", FakeReply::detail(500, "down"));
    runTask(manager->refreshAll(container.get()));
    EXPECT_EQ(count("POST", "/api/v2/providers"), 0u);
    EXPECT_EQ(count("PUT", "/api/v2/providers"), 0u);
    EXPECT_EQ(storedRows(), before);
    EXPECT_TRUE(manager->state().providers.empty());
    EXPECT_TRUE(manager->state().availableModels.empty());
    EXPECT_EQ(progress.back(), "Finished");

    // And with the gateway gone altogether.
    setEndpoint(u"http://127.0.0.1:%1"_s.arg(testsupport::freeLoopbackPort()));
    runTask(manager->refreshAll(container.get()));
    EXPECT_EQ(storedRows(), before);
    EXPECT_EQ(manager->state().providerRefreshProgress, "Finished");
}

TEST_F(ProviderManagerTest, ClientRefreshSkipsTheSystemProviders) {
    prefs->setText(QString::fromLatin1(PrefKey::macOSNodeType), u"client"_s);
    gateway.on("GET", "/api/v2/providers", FakeReply::json(Json{{"providers", Json::array()}}));
    gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", Json::array()}}));
    runTask(manager->refreshAll(nullptr));
    EXPECT_EQ(progress, (std::vector<std::string>{"Fetching providers...", "Fetching all models...", "Finished"}));
    EXPECT_EQ(count("POST", "/api/v2/providers"), 0u);
}

TEST_F(ProviderManagerTest, SystemProviderUpsertFollowsTheExistingEntry) {
    struct Case {
        const char* name;
        Json existing; // the "ollama" entry the gateway lists
        bool expectPut;
    } cases[] = {
        {"user-registered", provider("o", "ollama"), false},
        {"override on", [] { auto j = provider("o", "ollama"); j["is_system_managed"] = true;
                              j["advanced_override"] = true; j["base_url"] = "http://x"; return j; }(), false},
        {"same URL", [] { auto j = provider("o", "ollama"); j["is_system_managed"] = true;
                          j["base_url"] = "http://127.0.0.1:11434"; return j; }(), false},
        {"other URL", [] { auto j = provider("o", "ollama"); j["is_system_managed"] = true;
                           j["base_url"] = "http://127.0.0.1:1"; return j; }(), true},
        {"no URL", [] { auto j = provider("o/1", "ollama"); j["is_system_managed"] = true;
                        j.erase("base_url"); return j; }(), true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gateway.clearRequests();
        const Json litellm = [] { auto j = provider("l", "litellm_proxy"); j["is_system_managed"] = true;
                                  j["base_url"] = "http://127.0.0.1:4001"; return j; }();
        // A second entry of the same kind is never considered.
        gateway.on("GET", "/api/v2/providers",
                   FakeReply::json(Json::array({k.existing, litellm, provider("o2", "ollama")})));
        gateway.setFallback(FakeReply::json(provider("o", "ollama")));
        runTask(manager->syncSystemProviders());
        EXPECT_EQ(count("POST", "/api/v2/providers"), 0u);
        const auto puts = count("PUT", "/api/v2/providers/");
        EXPECT_EQ(puts, k.expectPut ? 1u : 0u);
        if (k.expectPut && puts == 1) {
            const auto& reqs = gateway.requests();
            const auto& put = *std::find_if(reqs.begin(), reqs.end(),
                                            [](const testsupport::RecordedRequest& r) { return r.method == "PUT"; });
            EXPECT_EQ(put.segments.last(), QString::fromStdString(k.existing["id"].get<std::string>()));
            EXPECT_EQ(put.json(), (Json{{"base_url", "http://127.0.0.1:11434"}, {"is_system_managed", true}}));
        }
    }
}

TEST_F(ProviderManagerTest, SystemProviderPortsComeFromDetectionThenPreferencesThenDefaults) {
    prefs->setText(QString::fromLatin1(PrefKey::masterTailscaleDNS), u"mesh.example.ts.net"_s);
    prefs->setInteger(PrefKey::detectedPortKey(u"litellm"_s), 4555);
    ProviderManagerServices services;
    services.detectDaemonPorts = []() -> QCoro::Task<std::map<QString, int>> {
        co_return std::map<QString, int>{{u"ollama"_s, 11500}};
    };
    services.reachableOnMesh = [](QString id, QString, int) -> QCoro::Task<bool> { co_return id == u"ollama"_s; };
    manager->setServices(services);
    gateway.on("GET", "/api/v2/providers", FakeReply::json(Json::array()));
    gateway.on("POST", "/api/v2/providers", FakeReply::json(provider("n", "ollama")));
    runTask(manager->syncSystemProviders());
    std::vector<std::string> urls;
    for (const auto& r : gateway.requests()) {
        if (r.method == "POST") {
            urls.push_back(r.json()["base_url"]);
        }
    }
    EXPECT_EQ(urls, (std::vector<std::string>{"http://mesh.example.ts.net:11500", "http://127.0.0.1:4555"}));
}

TEST_F(ProviderManagerTest, PublishingSendsHealthAndDiscoveryEventsOnlyForChanges) {
    ProviderDTO a;
    a.id = "a";
    a.state = "Healthy";
    ProviderDTO b;
    b.id = "b";
    manager->publishProviders({a, b});
    ASSERT_EQ(events.size(), 1u); // b: absent to absent is no change
    a.state.reset();
    manager->publishProviders({a, b});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<AppRuntimeEvent::ProviderHealthUpdated>(events[1].payload),
              (AppRuntimeEvent::ProviderHealthUpdated{"a", "Unknown"}));

    ModelDTO m;
    m.providerId = "a";
    m.modelId = "m";
    manager->publishModels({m});
    manager->publishModels({m});
    manager->publishModels({});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(std::get<AppRuntimeEvent::ModelDiscoveryCompleted>(events[3].payload).count, 0);
}

// --- Health polling ----------------------------------------------------------------------

class ProviderPollingTest : public ProviderManagerTest {
protected:
    // One pass at the clock's time; the ids that were checked.
    std::vector<std::string> pass() {
        gateway.clearRequests();
        runTask(manager->pollProviderHealth(nullptr));
        std::vector<std::string> checked;
        for (const auto& r : gateway.requests()) {
            if (r.method == "POST" && r.segments.last() == u"healthcheck"_s) {
                checked.push_back(r.segments[r.segments.size() - 2].toStdString());
            }
        }
        return checked;
    }
    void listProviders(const Json& list) { gateway.on("GET", "/api/v2/providers", FakeReply::json(list)); }
    void answerHealth(const std::string& id, const std::string& status) {
        gateway.on("POST", QByteArray::fromStdString("/api/v2/providers/" + id + "/healthcheck"),
                   FakeReply::json(Json{{"provider_id", id}, {"status", status}}));
    }
    // Seconds after the last check when the provider is first due again.
    double dueAfter(const std::string& id, double step = 1) {
        for (double t = step; t <= 8000; t += step) {
            clock.advance(step);
            const auto checked = pass();
            if (std::find(checked.begin(), checked.end(), id) != checked.end()) {
                return t;
            }
        }
        return -1;
    }
};

TEST_F(ProviderPollingTest, IntervalsFollowTheGatewayState) {
    EXPECT_EQ(ProviderManager::checkIntervalSeconds("Healthy", 1), 900);
    EXPECT_EQ(ProviderManager::checkIntervalSeconds(std::nullopt, 8), 900);
    EXPECT_EQ(ProviderManager::checkIntervalSeconds("Degraded", 8), 300);
    EXPECT_EQ(ProviderManager::checkIntervalSeconds("healthy", 8), 900);
    EXPECT_EQ(ProviderManager::checkIntervalSeconds("Failed", 1), 60);
    EXPECT_EQ(ProviderManager::checkIntervalSeconds("Circuit Open", 16), 960);
    EXPECT_EQ(ProviderManager::checkIntervalSeconds("Failed", 64), 3600);
    EXPECT_EQ(ProviderManager::checkIntervalSeconds("Failed", 128), 3600);
}

TEST_F(ProviderPollingTest, HealthyDegradedAndUnknownStatesAreCheckedOnTheirSchedule) {
    struct Case {
        const char* state;
        double interval;
    } cases[] = {{"Healthy", 900}, {"Degraded", 300}, {"Paused", 900}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.state);
        const std::string id = std::string("p-") + k.state;
        listProviders(Json::array({provider(id, "openai", std::string(k.state))}));
        answerHealth(id, "error");
        EXPECT_EQ(pass(), std::vector<std::string>{id}); // never checked: due at once
        EXPECT_EQ(dueAfter(id, 30), k.interval);
    }
}

TEST_F(ProviderPollingTest, FailingProviderBacksOffDoublingUpToAnHour) {
    listProviders(Json::array({provider("f", "openai", std::string("Failed")), provider("off", "openai", std::string("Failed"), false)}));
    answerHealth("f", "error");
    ASSERT_EQ(pass(), std::vector<std::string>{"f"});
    EXPECT_EQ(manager->backoffMultipliers().at("f"), 2);
    std::vector<double> intervals;
    for (int i = 0; i < 7; ++i) {
        intervals.push_back(dueAfter("f", 60));
    }
    EXPECT_EQ(intervals, (std::vector<double>{120, 240, 480, 960, 1920, 3600, 3600}));
    EXPECT_EQ(manager->backoffMultipliers().at("f"), 256);
    EXPECT_EQ(manager->lastPollAttempts().count("off"), 0u); // disabled: never checked

    // A healthy answer resets the multiplier: 60 s while the gateway still says "Failed".
    answerHealth("f", "ok");
    gateway.on("POST", "/api/v2/providers/f/refresh-models", FakeReply::detail(500, "no"));
    gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", Json::array()}}));
    EXPECT_EQ(dueAfter("f", 60), 3600);
    EXPECT_EQ(manager->backoffMultipliers().at("f"), 1);
    EXPECT_EQ(dueAfter("f", 10), 60);
}

TEST_F(ProviderPollingTest, PassWithoutHealthyCheckFetchesProvidersOnceAndNoModels) {
    listProviders(Json::array({provider("f", "openai", std::string("Failed"))}));
    answerHealth("f", "down");
    pass();
    EXPECT_EQ(count("GET", "/api/v2/providers"), 1u);
    EXPECT_EQ(count("GET", "/api/v2/models"), 0u);

    answerHealth("f", "ok");
    gateway.on("POST", "/api/v2/providers/f/refresh-models", FakeReply::json(Json{{"models", Json::array()}}));
    gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", Json::array()}}));
    clock.advance(3600);
    pass();
    EXPECT_EQ(count("GET", "/api/v2/providers"), 2u);
    EXPECT_EQ(count("GET", "/api/v2/models"), 1u);
}

TEST_F(ProviderPollingTest, ClientOnlyMirrorsTheModelList) {
    prefs->setText(QString::fromLatin1(PrefKey::macOSNodeType), u"client"_s);
    listProviders(Json::array({provider("p", "openai")}));
    gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", Json::array({model("p", "m", "M")})}}));
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(count("GET", "/api/v2/providers"), 1u);
    EXPECT_EQ(count("GET", "/api/v2/models"), 1u);
    EXPECT_EQ(manager->state().availableModels.size(), 1u);
}

TEST_F(ProviderPollingTest, TimerRunsPassesUntilStopped) {
    prefs->setText(QString::fromLatin1(PrefKey::macOSNodeType), u"client"_s);
    listProviders(Json::array());
    gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", Json::array()}}));
    manager->setPollInterval(20ms);
    manager->startPolling(nullptr);
    EXPECT_FALSE(manager->isPolling());
    manager->startPolling(container.get());
    EXPECT_TRUE(manager->isPolling());
    EXPECT_TRUE(testsupport::waitUntil([&] { return count("GET", "/api/v2/models") >= 2; }));
    manager->stopPolling();
    EXPECT_FALSE(manager->isPolling());
    // Passes already under way still end: each asks for the providers, then
    // for the models. Ended: every request the client sent reached the fake
    // (none on its way, as a busy machine may keep one a while) and each
    // listing was followed by its models.
    const auto passesEnded = [&] {
        using S = GatewayClient::Session;
        const std::uint64_t sent = client->requestsSent(S::shortLived) + client->requestsSent(S::longLived);
        return client->requestsWaiting(S::shortLived) == 0 && client->requestsWaiting(S::longLived) == 0 &&
               sent == gateway.requests().size() &&
               count("GET", "/api/v2/providers") == count("GET", "/api/v2/models");
    };
    ASSERT_TRUE(testsupport::waitUntil(passesEnded));
    const auto settled = gateway.requests().size();
    testsupport::spin(80ms);
    EXPECT_EQ(gateway.requests().size(), settled);
}

// The registry goes in the middle of a full refresh: while its provider
// listing waits to retry, or while a health check is unanswered. The refresh
// ends without touching it (the sanitizer run sees any use) and sends
// nothing more.
TEST_F(ProviderManagerTest, RefreshWhoseRegistryGoesWhileItWaitsEndsUntouched) {
    struct Case {
        const char* name;
        bool listingRetries; // else a health check is pending
    };
    prefs->setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("client"));
    for (const Case c : {Case{"listing waits to retry", true}, Case{"health check pending", false}}) {
        SCOPED_TRACE(c.name);
        gateway.clearRequests();
        if (c.listingRetries) {
            gateway.on("GET", "/api/v2/providers", FakeReply::hang());
        } else {
            gateway.on("GET", "/api/v2/providers",
                       FakeReply::json(Json{{"providers", Json::array({provider("p1", "openai")})}}));
            gateway.on("POST", "/api/v2/providers/p1/healthcheck", FakeReply::hang());
        }
        ProviderClientTimings timings;
        timings.retryDelay = 300ms;
        timings.plainGet = {30s, 30s};
        timings.built = {30s, 30s};
        auto registry = std::make_unique<ProviderManager>(
            *client, *prefs, bus, clock, ProviderManagerServices{}, timings,
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        QCoro::Task<void> refresh = registry->refreshAll(container.get());
        const QByteArray pending = c.listingRetries ? "/api/v2/providers" : "/api/v2/providers/p1/healthcheck";
        ASSERT_TRUE(testsupport::waitUntil([&] { return count(c.listingRetries ? "GET" : "POST", pending) == 1; }));
        if (c.listingRetries) {
            // The attempt ends at once and the retry's wait begins; then the registry goes.
            client->cancelAll();
            registry.reset();
        } else {
            // The registry goes; then the health check ends and resumes the refresh.
            registry.reset();
            client->cancelAll();
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return refresh.isReady(); }, 30s));
        const std::size_t sent = gateway.requests().size();
        testsupport::spin(400ms); // past the retry delay
        EXPECT_EQ(gateway.requests().size(), sent);
    }
}
