// The knowledge page model against the fake gateway: what each load, reindex,
// delete and import sends, the body-state choice, the status colours and the
// rule that only the newest load's answer lands.

#include "knowledge/KnowledgeHubModel.h"
#include "core/PreferenceKeys.h"

#include <gtest/gtest.h>

#include "KnowledgeTestData.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using knowledgetest::document;
using testsupport::FakeReply;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {
struct KnowledgeHubModelTest : ::testing::Test {
    RuntimeFacadeRig rig;
    KnowledgeHubModel model{*rig.controller, rig.prefs};

    void answerList(const Json& rows) { rig.gateway.on("GET", "/api/v2/knowledge", FakeReply::json(rows)); }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& d : model.documents()) {
            out.push_back(d.id);
        }
        return out;
    }
};
} // namespace

TEST_F(KnowledgeHubModelTest, LoadSendsWorkspacePathAndTheSearchAsTyped) {
    struct Case {
        const char* search;
        std::vector<std::pair<QString, QString>> query;
    };
    const Case cases[] = {
        {"", {{"workspace_path", "."}}},
        {"notes", {{"workspace_path", "."}, {"query", "notes"}}},
        {"  ", {{"workspace_path", "."}, {"query", "  "}}},
    };
    answerList(Json::array({document("d1")}));
    for (const Case& c : cases) {
        rig.gateway.clearRequests();
        model.setSearchQuery(QString::fromLatin1(c.search));
        runTask(model.loadDocuments());
        const auto requests = rig.facadeRequests();
        ASSERT_FALSE(requests.empty()) << c.search;
        EXPECT_EQ(requests.back().path(), QStringLiteral("/api/v2/knowledge"));
        EXPECT_EQ(requests.back().query, c.query) << c.search;
    }
}

TEST_F(KnowledgeHubModelTest, EachSearchChangeStartsOneLoad) {
    answerList(Json::array());
    rig.gateway.clearRequests();
    for (const char* text : {"n", "no", "not"}) {
        model.setSearchQuery(QString::fromLatin1(text));
    }
    ASSERT_TRUE(waitUntil([&] { return rig.facadeRequests().size() == 3 && !model.isLoading(); }));
    EXPECT_EQ(rig.facadeRequests()[2].queryValue("query"), QStringLiteral("not"));
}

TEST_F(KnowledgeHubModelTest, WorkspacePathIsReadAtEachCallAndSentUntrimmed) {
    answerList(Json::array());
    rig.prefs.setText(PrefKey::defaultWorkspacePath, QStringLiteral(" /srv/w "));
    runTask(model.loadDocuments());
    EXPECT_EQ(rig.facadeRequests().back().queryValue("workspace_path"), QStringLiteral(" /srv/w "));
}

TEST_F(KnowledgeHubModelTest, SlowOlderSearchAnsweredLastDoesNotWin) {
    answerList(Json::array());
    runTask(model.loadDocuments());
    rig.gateway.on("GET", "/api/v2/knowledge",
                   FakeReply::json(Json::array({document("stale")})).after(300ms));
    model.setSearchQuery(QStringLiteral("no"));
    ASSERT_TRUE(rig.gateway.waitForRequests(rig.gateway.requests().size()));
    ASSERT_TRUE(waitUntil([&] { return rig.facadeRequests().size() == 2; }));
    answerList(Json::array({document("fresh")}));
    model.setSearchQuery(QStringLiteral("notes"));
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(ids(), std::vector<std::string>{"fresh"});
    // The stale answer arrives and is dropped.
    ASSERT_TRUE(rig.gateway.waitForReplies());
    testsupport::spin(500ms);
    EXPECT_EQ(ids(), std::vector<std::string>{"fresh"});
    EXPECT_FALSE(model.isLoading());
}

TEST_F(KnowledgeHubModelTest, BodyStateFollowsRowsLoadingAndSearch) {
    EXPECT_EQ(model.bodyState(), KnowledgeBodyState::introduction);
    rig.gateway.on("GET", "/api/v2/knowledge", FakeReply::json(Json::array({document("d1")})).after(300ms));
    model.startLoad();
    EXPECT_EQ(model.bodyState(), KnowledgeBodyState::loading);
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(model.bodyState(), KnowledgeBodyState::list);
    // A reload with rows shown keeps the list.
    model.startLoad();
    EXPECT_TRUE(model.isLoading());
    EXPECT_EQ(model.bodyState(), KnowledgeBodyState::list);
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    // A search that finds nothing is the list state with no rows.
    answerList(Json::array());
    model.setSearchQuery(QStringLiteral("zzz"));
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading() && model.documents().empty(); }));
    EXPECT_EQ(model.bodyState(), KnowledgeBodyState::list);
    model.setSearchQuery(QString());
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(model.bodyState(), KnowledgeBodyState::introduction);
}

TEST_F(KnowledgeHubModelTest, FailedFirstLoadShowsTheBannerNotTheIntroduction) {
    rig.gateway.on("GET", "/api/v2/knowledge", FakeReply::detail(500, "down"));
    runTask(model.loadDocuments());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Failed to load documents: down"));
    EXPECT_EQ(model.bodyState(), KnowledgeBodyState::list);
    answerList(Json::array());
    runTask(model.loadDocuments());
    EXPECT_EQ(model.bodyState(), KnowledgeBodyState::introduction);
}

TEST(KnowledgeStatus, ToneAndUpperCaseLabel) {
    struct Case {
        const char* status;
        StatusTone tone;
        const char* label;
    };
    const Case cases[] = {
        {"Indexed", StatusTone::success, "INDEXED"},
        {"INDEXED", StatusTone::success, "INDEXED"},
        {"indexed", StatusTone::success, "INDEXED"},
        {"source_missing", StatusTone::error, "SOURCE_MISSING"},
        {"failed", StatusTone::error, "FAILED"},
        {"Pending", StatusTone::warning, "PENDING"},
        {"indexing", StatusTone::warning, "INDEXING"},
        {"queued", StatusTone::neutral, "QUEUED"},
        {"", StatusTone::neutral, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KnowledgeHubModel::statusTone(c.status), c.tone) << c.status;
        EXPECT_EQ(KnowledgeHubModel::statusLabel(c.status), QString::fromLatin1(c.label)) << c.status;
    }
}

TEST_F(KnowledgeHubModelTest, ReindexPostsAnEmptyObjectThenReloads) {
    answerList(Json::array({document("d 1", "pending")}));
    rig.gateway.on("POST", "/api/v2/knowledge/d%201/reindex", FakeReply::json(Json{{"status", "ok"}}));
    runTask(model.loadDocuments());
    answerList(Json::array({document("d 1", "indexed")}));
    rig.gateway.clearRequests();
    runTask(model.reindexDocument("d 1"));
    const auto requests = rig.facadeRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_EQ(requests[0].json(), Json::object());
    EXPECT_EQ(requests[0].queryValue("workspace_path"), QStringLiteral("."));
    EXPECT_EQ(requests[1].method, QByteArray("GET"));
    EXPECT_EQ(model.documents().at(0).status, "indexed");
}

TEST_F(KnowledgeHubModelTest, FailuresSetTheBannerAndKeepTheRows) {
    answerList(Json::array({document("d1")}));
    runTask(model.loadDocuments());
    rig.gateway.on("POST", "/api/v2/knowledge/d1/reindex", FakeReply::detail(500, "boom"));
    rig.gateway.on("DELETE", "/api/v2/knowledge/d1", FakeReply::detail(404, "gone"));
    runTask(model.reindexDocument("d1"));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Failed to reindex document: boom"));
    runTask(model.deleteDocument("d1"));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Failed to delete document: gone"));
    answerList(Json::array()); // would empty the list if it were reloaded
    rig.gateway.on("GET", "/api/v2/knowledge", FakeReply::detail(503, "down"));
    runTask(model.loadDocuments());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Failed to load documents: down"));
    EXPECT_EQ(ids(), std::vector<std::string>{"d1"});
    EXPECT_FALSE(model.isLoading());
}

TEST_F(KnowledgeHubModelTest, DeleteOnlyAfterConfirmation) {
    answerList(Json::array({document("d1"), document("d2")}));
    rig.gateway.on("DELETE", "/api/v2/knowledge/d1", FakeReply::json(Json{{"status", "deleted"}}));
    runTask(model.loadDocuments());
    rig.gateway.clearRequests();
    model.requestDelete("d1");
    EXPECT_TRUE(model.showDeleteConfirmation());
    model.cancelDelete();
    EXPECT_EQ(model.docToDelete(), std::nullopt);
    model.confirmDelete(); // nothing pending: nothing happens
    testsupport::spin(100ms);
    EXPECT_TRUE(rig.facadeRequests().empty());

    model.tapRow(model.documents()[0]);
    ASSERT_TRUE(model.selectedDocument());
    answerList(Json::array({document("d2")}));
    model.requestDelete("d1");
    model.confirmDelete();
    ASSERT_TRUE(waitUntil([&] { return !model.docToDelete() && !model.isLoading() && ids().size() == 1; }));
    EXPECT_EQ(rig.facadeRequests().front().method, QByteArray("DELETE"));
    EXPECT_EQ(model.selectedDocument(), std::nullopt);
}

TEST_F(KnowledgeHubModelTest, DeletingAnotherDocumentKeepsTheSelection) {
    answerList(Json::array({document("d1"), document("d2")}));
    rig.gateway.on("DELETE", "/api/v2/knowledge/d2", FakeReply::json(Json{{"status", "deleted"}}));
    runTask(model.loadDocuments());
    model.tapRow(model.documents()[0]);
    runTask(model.deleteDocument("d2"));
    ASSERT_TRUE(model.selectedDocument());
    EXPECT_EQ(model.selectedDocument()->id, "d1");
}

TEST_F(KnowledgeHubModelTest, RowTapTogglesAndSwitches) {
    answerList(Json::array({document("d1"), document("d2")}));
    runTask(model.loadDocuments());
    model.tapRow(model.documents()[0]);
    EXPECT_EQ(model.selectedDocument()->id, "d1");
    model.tapRow(model.documents()[1]);
    EXPECT_EQ(model.selectedDocument()->id, "d2");
    model.tapRow(model.documents()[1]);
    EXPECT_EQ(model.selectedDocument(), std::nullopt);
}

TEST_F(KnowledgeHubModelTest, ImportSendsTheFieldAsTypedThenClosesAndReloadsOnce) {
    answerList(Json::array());
    rig.gateway.on("POST", "/api/v2/knowledge/import", FakeReply::json(document("new")));
    model.openImportSheet();
    EXPECT_TRUE(model.isImportDisabled());
    model.setImportFilePath(QStringLiteral("  "));
    EXPECT_FALSE(model.isImportDisabled());
    model.setImportFilePath(QStringLiteral("https://example.org/doc "));
    rig.gateway.clearRequests();
    answerList(Json::array({document("new")}));
    runTask(model.importDocument());
    const auto requests = rig.facadeRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].json(), (Json{{"file_path", "https://example.org/doc "}, {"workspace_path", "."}}));
    EXPECT_EQ(requests[1].path(), QStringLiteral("/api/v2/knowledge"));
    EXPECT_FALSE(model.showImportSheet());
    EXPECT_TRUE(model.importFilePath().isEmpty());
    EXPECT_EQ(ids(), std::vector<std::string>{"new"});
}

TEST_F(KnowledgeHubModelTest, FailedImportKeepsTheTextAndShowsTheErrorInTheSheet) {
    rig.gateway.on("POST", "/api/v2/knowledge/import", FakeReply::detail(400, "unreadable"));
    model.openImportSheet();
    model.setImportFilePath(QStringLiteral("/srv/a.pdf"));
    runTask(model.importDocument());
    EXPECT_TRUE(model.showImportSheet());
    EXPECT_EQ(model.importFilePath(), QStringLiteral("/srv/a.pdf"));
    EXPECT_FALSE(model.isImporting());
    EXPECT_EQ(model.importError(), QStringLiteral("Import failed: unreadable"));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Import failed: unreadable"));
    rig.gateway.clearRequests();
    runTask(model.importDocument());
    EXPECT_EQ(rig.facadeRequests().at(0).json().at("file_path"), "/srv/a.pdf");
    model.cancelImport();
    EXPECT_TRUE(model.importFilePath().isEmpty());
    model.openImportSheet();
    EXPECT_EQ(model.importError(), std::nullopt);
}
