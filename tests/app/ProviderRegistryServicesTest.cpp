#include "core/AsyncOperationManager.h"
#include "core/Clock.h"
#include "core/EventBus.h"
#include "core/PreferenceKeys.h"
#include "app/AppStartupServices.h"
#include "daemons/LocalGatewayManager.h"
#include "providers/ProviderManager.h"
#include "support/GatewayClientFixture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::FakeGateway;
using testsupport::FakeReply;
using testsupport::runTask;

TEST(ProviderRegistryServices, StartUpHandsTheSupervisorsProbesToTheSharedRegistry) {
    realStartupServices().createSupervisor();
    const ProviderManagerServices& services = ProviderManager::shared().services();
    ASSERT_TRUE(services.detectDaemonPorts);
    ASSERT_TRUE(services.reachableOnMesh);
    // They are the shared supervisor's own probes.
    ServiceProbe& probe = LocalGatewayManager::shared().probe();
    const int before = probe.requestCount();
    EXPECT_FALSE(runTask(
        services.reachableOnMesh(QStringLiteral("ollama"), QString(), testsupport::freeLoopbackPort())));
    EXPECT_EQ(probe.requestCount(), before + 1); // the local probe; an empty mesh host asks nothing more
}

class ProviderRegistryServicesTest : public testsupport::GatewayClientFixture {};

TEST_F(ProviderRegistryServicesTest, SystemProvidersGetTheDetectedPortAndTheMeshAddressWhenItAnswers) {
    testsupport::TempHome home;
    // The local model server, answering on a port of its own.
    FakeGateway ollama;
    ollama.on("GET", "/api/tags", FakeReply::json(Json{{"models", Json::array()}}));
    prefs->setInteger(PrefKey::portKey(QStringLiteral("ollama")), ollama.port());
    // A port an earlier launch stored, where nothing answers any more.
    prefs->setInteger(PrefKey::detectedPortKey(QStringLiteral("ollama")), testsupport::freeLoopbackPort());
    // The mesh name of this machine; it reaches the same loopback listener.
    prefs->setText(QString::fromLatin1(PrefKey::masterTailscaleDNS), QStringLiteral("localhost"));

    EventBus bus;
    AsyncOperationManager ops;
    ManualClock clock;
    DaemonConfig config = DaemonConfig::forHome(home.path());
    // Limits no stall of a busy machine reaches: the fakes answer on this
    // thread, and a probe timed out while one answered would read as no Ollama.
    config.healthRequestTimeout = 30s;
    LocalGatewayManager supervisor(config, *prefs, bus);
    ProviderClientTimings timings;
    timings.retryDelay = 1ms;
    timings.maxAttempts = 2;
    timings.plainGet = {30s, 30s};
    timings.built = {30s, 30s};
    ProviderManager manager(*client, *prefs, bus, clock, providerRegistryServices(supervisor), timings,
                            [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    gateway.on("GET", "/api/v2/providers", FakeReply::json(Json::array()));
    gateway.on("POST", "/api/v2/providers", FakeReply::detail(422, "later"));

    runTask(manager.syncSystemProviders());

    std::optional<Json> registration;
    for (const auto& r : gateway.requests()) {
        if (r.method == "POST" && r.rawPath == "/api/v2/providers" && r.json()["name"] == "Local Ollama") {
            registration = r.json();
        }
    }
    ASSERT_TRUE(registration);
    EXPECT_EQ((*registration)["base_url"], "http://localhost:" + std::to_string(ollama.port()));
    EXPECT_GT(supervisor.probe().requestCount(), 0);
}
