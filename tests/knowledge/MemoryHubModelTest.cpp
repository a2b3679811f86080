// The memory page model against the fake gateway: the query items per scope
// and search, the body-state choice, deletion and its failures, the
// selection that outlives its record, and the newest load winning.

#include "knowledge/MemoryHubModel.h"
#include "core/PreferenceKeys.h"

#include <gtest/gtest.h>

#include "KnowledgeTestData.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using knowledgetest::record;
using testsupport::FakeReply;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {
struct MemoryHubModelTest : ::testing::Test {
    RuntimeFacadeRig rig;
    MemoryHubModel model{*rig.controller, rig.prefs};

    void answerList(const Json& rows) { rig.gateway.on("GET", "/api/v2/memory", FakeReply::json(rows)); }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& r : model.records()) {
            out.push_back(r.id);
        }
        return out;
    }
};
} // namespace

TEST_F(MemoryHubModelTest, QueryItemsPerScopeAndSearchNeverAScopeId) {
    struct Case {
        const char* scope;
        const char* search;
        std::vector<std::pair<QString, QString>> query;
    };
    const Case cases[] = {
        {"All", "", {{"workspace_path", "."}}},
        {"All", "notes", {{"workspace_path", "."}, {"query", "notes"}}},
        {"agent", "", {{"workspace_path", "."}, {"scope", "agent"}}},
        {"agent", "notes", {{"workspace_path", "."}, {"query", "notes"}, {"scope", "agent"}}},
        {"workflow", " ", {{"workspace_path", "."}, {"query", " "}, {"scope", "workflow"}}},
    };
    answerList(Json::array());
    for (const Case& c : cases) {
        model.setSelectedScope(QString::fromLatin1(c.scope));
        model.setSearchQuery(QString::fromLatin1(c.search));
        ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
        rig.gateway.clearRequests();
        runTask(model.loadRecords());
        const auto requests = rig.facadeRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path(), QStringLiteral("/api/v2/memory"));
        EXPECT_EQ(requests[0].query, c.query) << c.scope << "/" << c.search;
        EXPECT_FALSE(requests[0].queryValue(QStringLiteral("scope_id")));
    }
}

TEST_F(MemoryHubModelTest, EmptyWorkspacePathIsStillSent) {
    answerList(Json::array());
    rig.prefs.setText(PrefKey::defaultWorkspacePath, QString());
    runTask(model.loadRecords());
    EXPECT_EQ(rig.facadeRequests().back().query,
              (std::vector<std::pair<QString, QString>>{{QStringLiteral("workspace_path"), QString()}}));
}

TEST_F(MemoryHubModelTest, ScopesAndTheirTitles) {
    EXPECT_EQ(MemoryHubModel::scopes(),
              (QStringList{"All", "user", "agent", "workspace", "session", "workflow"}));
    QStringList titles;
    for (const QString& s : MemoryHubModel::scopes()) {
        titles << MemoryHubModel::scopeTitle(s);
    }
    EXPECT_EQ(titles, (QStringList{"All", "User", "Agent", "Workspace", "Session", "Workflow"}));
}

TEST_F(MemoryHubModelTest, BodyStateAndAFailedFirstLoad) {
    EXPECT_EQ(model.bodyState(), MemoryBodyState::empty);
    rig.gateway.on("GET", "/api/v2/memory", FakeReply::detail(500, "down").after(200ms));
    model.startLoad();
    EXPECT_EQ(model.bodyState(), MemoryBodyState::loading);
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Failed to load memory records: down"));
    // The list page with its banner and Refresh, never the empty state.
    EXPECT_EQ(model.bodyState(), MemoryBodyState::list);
    answerList(Json::array());
    model.setSearchQuery(QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(model.bodyState(), MemoryBodyState::list);
    answerList(Json::array({record("m1")}));
    model.setSearchQuery(QString());
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(model.bodyState(), MemoryBodyState::list);
}

TEST_F(MemoryHubModelTest, DeletingTheShownRecordReloadsAndKeepsTheInspector) {
    answerList(Json::array({record("m1"), record("m2")}));
    rig.gateway.on("DELETE", "/api/v2/memory/m1", FakeReply::empty());
    runTask(model.loadRecords());
    model.tapRow(model.records()[0]);
    model.requestDelete("m1");
    model.cancelDelete();
    EXPECT_EQ(model.recordToDelete(), std::nullopt);
    answerList(Json::array({record("m2")}));
    model.requestDelete("m1");
    rig.gateway.clearRequests();
    model.confirmDelete();
    ASSERT_TRUE(waitUntil([&] { return ids() == std::vector<std::string>{"m2"} && !model.isLoading(); }));
    EXPECT_EQ(rig.facadeRequests().front().method, QByteArray("DELETE"));
    ASSERT_TRUE(model.selectedRecord());
    EXPECT_EQ(model.selectedRecord()->id, "m1");
}

TEST_F(MemoryHubModelTest, FailedDeleteKeepsTheRowsAndDoesNotReload) {
    answerList(Json::array({record("m1")}));
    rig.gateway.on("DELETE", "/api/v2/memory/m1", FakeReply::detail(500, "locked"));
    runTask(model.loadRecords());
    rig.gateway.clearRequests();
    runTask(model.deleteRecord("m1"));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Failed to delete record: locked"));
    EXPECT_EQ(rig.facadeRequests().size(), 1u);
    EXPECT_EQ(ids(), std::vector<std::string>{"m1"});
}

TEST_F(MemoryHubModelTest, SlowOlderSearchAnsweredLastDoesNotWin) {
    rig.gateway.on("GET", "/api/v2/memory", FakeReply::json(Json::array({record("stale")})).after(300ms));
    model.setSearchQuery(QStringLiteral("no"));
    ASSERT_TRUE(waitUntil([&] { return rig.facadeRequests().size() == 1; }));
    answerList(Json::array({record("fresh")}));
    model.setSearchQuery(QStringLiteral("notes"));
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    // The stale answer arrives and is dropped.
    ASSERT_TRUE(rig.gateway.waitForReplies());
    testsupport::spin(500ms);
    EXPECT_EQ(ids(), std::vector<std::string>{"fresh"});
}
