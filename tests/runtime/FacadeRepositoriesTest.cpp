// The repositories' own routes and the provider repository's request shapes.

#include "runtime/GatewayRepositories.h"
#include "runtime/ProviderRepository.h"
#include "support/GatewayClientFixture.h"

#include <gtest/gtest.h>

#include <set>

using testsupport::FakeReply;
using testsupport::runTask;

namespace {
class FacadeRepositoriesTest : public testsupport::GatewayClientFixture {};

Json providerDoc(const std::string& id) {
    return Json{{"id", id}, {"name", "P"}, {"kind", "openai"}, {"is_enabled", true}, {"is_local_only", false}};
}
} // namespace

TEST_F(FacadeRepositoriesTest, AddMemoryRecordSendsAnEmptyWorkspacePath) {
    MemoryRepository memory(*client);
    gateway.on("POST", "/api/v2/memory", FakeReply::json(Json{{"status", "ok"}, {"id", "r9"}}));
    const auto created = runTask(memory.addRecord("", "agent", "a1", "remember", TextMap{{"k", "v"}}));
    EXPECT_EQ(created.id, "r9");
    const auto& r = gateway.lastRequest();
    EXPECT_EQ(r.rawQuery, QByteArray("workspace_path="));
    EXPECT_EQ(r.json().at("scope"), "agent");
    EXPECT_EQ(r.json().at("content"), "remember");
}

TEST_F(FacadeRepositoriesTest, KnowledgeDeleteDropsTheStatusReply) {
    KnowledgeRepository knowledge(*client);
    gateway.on("DELETE", "/api/v2/knowledge/d1", FakeReply::json(Json{{"status", "whatever"}}));
    runTask(knowledge.deleteDocument("d1", "/ws"));
    EXPECT_EQ(gateway.lastRequest().queryValue(QStringLiteral("workspace_path")), QStringLiteral("/ws"));
}

TEST_F(FacadeRepositoriesTest, InterruptFailsWithTheClientsErrorOnConflict) {
    SessionRepository sessions(*client);
    gateway.on("POST", "/api/v2/sessions/s1/interrupt", FakeReply::detail(409, "not running"));
    try {
        runTask(sessions.interruptSession("s1"));
        ADD_FAILURE() << "interrupted";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message, "not running");
        EXPECT_FALSE(e.retryable);
    }
}

TEST_F(FacadeRepositoriesTest, ProviderRequestsCarryOnlyWhatWasGiven) {
    ProviderNetworkClient providerClient(*client, *prefs,
                                         [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    ProviderRepository providers(providerClient);

    gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", Json::array()}}));
    runTask(providers.fetchModels());
    EXPECT_FALSE(gateway.lastRequest().hasQuery);

    gateway.on("PUT", "/api/v2/providers/p1", FakeReply::json(providerDoc("p1")));
    runTask(providers.updateProvider("p1", std::nullopt, std::nullopt, std::nullopt, false));
    EXPECT_EQ(gateway.lastRequest().json(), (Json{{"is_enabled", false}}));

    std::set<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        gateway.on("POST", "/api/v2/providers", FakeReply::json(providerDoc("x")));
        runTask(providers.registerProvider("Same", "openai", std::nullopt, std::nullopt, std::nullopt, true, false));
        const std::string id = gateway.lastRequest().json().at("id").get<std::string>();
        EXPECT_EQ(id, QString::fromStdString(id).toLower().toStdString());
        EXPECT_EQ(id.size(), 36u);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 2u);
}
