// The Agents page over 2,000 stored agents: the time to its first paint, and a
// sync of 2,000 gateway agents (all already stored, so each is fetched and
// updated) with the longest block of the main thread while it runs
// (longest_block_ms): the decoding, the sync's store work and the list's
// refetch; the repository's sync alone reports its own.

#include "BenchMain.h"
#include "BlockMeter.h"

#include "agents/ui/AgentsHubView.h"
#include "core/AppLogger.h"
#include "gateway/GatewayCoding.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>

#include "support/RuntimeFacadeRig.h"

namespace {
constexpr int kAgents = 2000;

QUuid idFor(int i) {
    return QUuid::fromString(QStringLiteral("6f1c2a3b-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
}

struct HubBench : RuntimeFacadeRig {
    QTemporaryDir storeDir;
    ModelContainer container{storeDir.path()};
    HubBench() {
        ModelContext& context = container.mainContext();
        for (int i = 0; i < kAgents; ++i) {
            auto agent = std::make_shared<PallexAgent>();
            agent->setId(idFor(i));
            agent->setName("Agent " + std::to_string((i * 7919) % kAgents));
            agent->setModelRawValue("openai/gpt-4o");
            agent->setMcpServerIds({"github", "filesystem"});
            context.insert(agent);
        }
        context.save();
    }
    Json gatewayAgents() const {
        Json list = Json::array();
        for (int i = 0; i < kAgents; ++i) {
            AgentDTO d;
            d.id = idFor(i).toString(QUuid::WithoutBraces).toStdString();
            d.name = "Gateway agent " + std::to_string(i);
            d.engine = i % 2 ? "antigravity" : "claude_agent_sdk";
            d.modelId = "anthropic/claude-sonnet-4";
            d.securityPolicy = "Read-Only";
            d.mcpServerIds = {"github"};
            d.createdAt = d.updatedAt = "2026-12-13T10:00:00Z";
            list.push_back(gatewaycoding::Codec<AgentDTO>::encode(d));
        }
        return Json{{"agents", list}};
    }
};
} // namespace

static void OpenPageOverTwoThousandStoredAgents(benchmark::State& state) {
    HubBench rig;
    rig.gateway.on("GET", "/api/v2/agents", testsupport::FakeReply::hang());
    for (auto _ : state) {
        AgentsHubView page(*rig.controller, rig.container.mainContext(), rig.prefs, rig.bus);
        page.resize(1000, 800);
        page.show();
        page.listView()->viewport()->repaint();
        benchmark::DoNotOptimize(page.listModel().rowCount());
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(OpenPageOverTwoThousandStoredAgents)->Unit(benchmark::kMillisecond)->Iterations(5);

static void SyncTwoThousandGatewayAgents(benchmark::State& state) {
    HubBench rig;
    rig.gateway.on("GET", "/api/v2/agents", testsupport::FakeReply::hang());
    AgentsHubView page(*rig.controller, rig.container.mainContext(), rig.prefs, rig.bus);
    page.resize(1000, 800);
    page.show();
    QApplication::processEvents();
    rig.gateway.on("GET", "/api/v2/agents", testsupport::FakeReply::json(rig.gatewayAgents()));
    double longestMs = 0;
    for (auto _ : state) {
        BlockMeter meter;
        testsupport::runTask(page.model().loadAgents());
        QApplication::processEvents();
        longestMs = std::max(longestMs, meter.longestMs());
        benchmark::DoNotOptimize(page.listModel().rowCount());
    }
    state.counters["longest_block_ms"] = longestMs;
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(SyncTwoThousandGatewayAgents)->Unit(benchmark::kMillisecond)->Iterations(3);

// The request and the decoding alone, so that the sync's store time is the
// difference between the repository's sync and this.
static void ListTwoThousandGatewayAgents(benchmark::State& state) {
    HubBench rig;
    rig.gateway.on("GET", "/api/v2/agents", testsupport::FakeReply::json(rig.gatewayAgents()));
    AgentNetworkClient client(rig.client);
    for (auto _ : state) {
        benchmark::DoNotOptimize(testsupport::runTask(client.listAgents()).size());
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(ListTwoThousandGatewayAgents)->Unit(benchmark::kMillisecond)->Iterations(3);

static void RepositorySyncTwoThousandGatewayAgents(benchmark::State& state) {
    HubBench rig;
    rig.gateway.on("GET", "/api/v2/agents", testsupport::FakeReply::json(rig.gatewayAgents()));
    AgentNetworkClient client(rig.client);
    AgentRepository repository(client);
    double longestMs = 0;
    for (auto _ : state) {
        BlockMeter meter;
        benchmark::DoNotOptimize(
            testsupport::runTask(repository.syncAgents(rig.container.mainContext())).size());
        longestMs = std::max(longestMs, meter.longestMs());
    }
    state.counters["longest_block_ms"] = longestMs;
    state.SetItemsProcessed(state.iterations() * kAgents);
}
BENCHMARK(RepositorySyncTwoThousandGatewayAgents)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    return runBenchmarksOffscreen(argc, argv);
}
