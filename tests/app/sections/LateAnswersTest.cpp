// Every section of the real main window against a gateway that answers every
// request late: the section's loads and main actions start, the user moves
// to another section at once (the section is destroyed), and then every
// answer arrives. The process lives on and no answer reaches a page that is
// gone; under the sanitizer build a late call into a freed page is a report.

#include "core/AppLogger.h"
#include "core/DetachedTask.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "app/MainAppView.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "widgets/AppearanceController.h"
#include "widgets/DetailNavigationStack.h"
#include "agents/ui/AgentsHubView.h"
#include "artifacts/ArtifactsView.h"
#include "diagnostics/DashboardCards.h"
#include "diagnostics/DiagnosticsView.h"
#include "diagnostics/GatewayDashboardView.h"
#include "evaluation/EvaluationStudioView.h"
#include "knowledge/KnowledgeHubView.h"
#include "knowledge/MemoryHubView.h"
#include "modelstudio/AddEditProviderView.h"
#include "modelstudio/ModelStudioView.h"
#include "prompts/PromptStudioView.h"
#include "skills/MCPHubView.h"
#include "skills/SkillsHubView.h"
#include "workflows/WorkflowsView.h"
#include "workspaces/ui/SessionsHubView.h"
#include "workspaces/ui/SessionsView.h"
#include "workspaces/ui/WorkspaceHubView.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "knowledge/KnowledgeTestData.h"
#include "support/FakeGateway.h"
#include "support/SectionWindow.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {

constexpr std::chrono::milliseconds kLate{200};

template <class Page> Page* find(MainWindow& window) {
    return window.findChild<Page*>();
}

Json providerJson(const std::string& id, const std::string& kind) {
    return Json{{"id", id},           {"name", "Provider " + id}, {"kind", kind},
                {"is_enabled", true}, {"is_local_only", false},   {"is_healthy", true},
                {"model_count", 0}};
}

Json artifactJson(const std::string& id) {
    return Json{{"id", id},
                {"session_id", "0f8e2a4c-1b3d-4e5f-8a9b-0c1d2e3f4a5b"},
                {"created_at", "2026-12-01T09:00:00Z"},
                {"file_name", id + ".py"},
                {"artifact_type", "code"},
                {"runtime_kind", "claude_agent_sdk"},
                {"size_bytes", 8}};
}

// What the sections read; anything else gets the (late) 404 fallback.
void serveSections(testsupport::FakeGateway& gateway) {
    gateway.on("GET", "/api/v2/resource-events/latest-sequence", FakeReply::json(Json{{"sequence", 1}}));
    gateway.on("GET", "/api/v2/providers",
               FakeReply::json(Json::array({providerJson("p-openai", "openai")})));
    gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", Json::array()}}));
    gateway.on("POST", "/api/v2/providers", FakeReply::json(providerJson("p-new", "openai")));
    gateway.on("POST", "/api/v2/providers/p-openai/healthcheck",
               FakeReply::json(Json{{"provider_id", "p-openai"}, {"status", "ok"}}));
    gateway.on("GET", "/api/v2/artifacts",
               FakeReply::json(Json{{"artifacts", Json::array({artifactJson("a1")})}, {"total", 1}}));
    Json detail = artifactJson("a1");
    detail["content"] = "print(1)";
    gateway.on("GET", "/api/v2/artifacts/a1", FakeReply::json(detail));
    gateway.on("DELETE", "/api/v2/artifacts/a1", FakeReply::json(Json{{"status", "deleted"}}));
    gateway.on("GET", "/api/v2/knowledge", FakeReply::json(Json::array({knowledgetest::document("d1")})));
    gateway.on("GET", "/api/v2/memory", FakeReply::json(Json::array({knowledgetest::record("m1")})));
    gateway.on("DELETE", "/api/v2/memory/m1", FakeReply::empty());
}

// A section's main actions, started once its loads have answered.
using Actions = std::function<void(MainWindow&)>;

struct SectionCase {
    AppTab tab;
    Actions act;
};

std::vector<SectionCase> sectionCases() {
    return {
        {AppTab::dashboard, [](MainWindow& w) { find<GatewayDashboardView>(w)->refreshButton()->click(); }},
        {AppTab::agents, [](MainWindow& w) { find<AgentsHubView>(w)->model().startLoad(); }},
        {AppTab::sessions,
         [](MainWindow& w) {
             SessionsListModel& sessions = find<SessionsHubView>(w)->view()->model();
             sessions.startFetch();
             sessions.requestDelete("s-1");
             sessions.confirmDelete();
         }},
        {AppTab::workspaces,
         [](MainWindow& w) {
             WorkspaceHubModel& hub = find<WorkspaceHubView>(w)->model();
             WorkspaceDTO workspace;
             workspace.id = "w-1";
             workspace.name = "Home";
             workspace.rootPath = "/srv/home";
             hub.runValidation(workspace);
             hub.requestRemove(workspace);
             hub.confirmRemove();
         }},
        {AppTab::knowledge,
         [](MainWindow& w) {
             KnowledgeHubModel& knowledge = find<KnowledgeHubView>(w)->model();
             knowledge.startReindex("d1");
             knowledge.requestDelete("d1");
             knowledge.confirmDelete();
         }},
        {AppTab::memory,
         [](MainWindow& w) {
             MemoryHubModel& memory = find<MemoryHubView>(w)->model();
             memory.requestDelete("m1");
             memory.confirmDelete();
         }},
        {AppTab::mcpHub,
         [](MainWindow& w) {
             MCPHubController& hub = find<MCPHubView>(w)->hub();
             MCPServerConfig server;
             server.id = "srv-1";
             server.name = "files";
             server.transport = "stdio";
             startDetached(hub.testServer(server));
             startDetached(hub.deleteServer(server));
         }},
        {AppTab::skillsHub,
         [](MainWindow& w) {
             SkillsHubController& hub = find<SkillsHubView>(w)->hub();
             SkillDefinition skill;
             skill.id = "sk-1";
             skill.name = "review";
             skill.path = "/srv/skills/review";
             startDetached(hub.toggleSkill(skill, false));
             startDetached(hub.exportSkill(skill));
         }},
        {AppTab::workflows,
         [](MainWindow& w) {
             WorkflowsListModel& workflows = find<WorkflowsView>(w)->model();
             workflows.setNewWorkflowName("Late");
             startDetached(workflows.createWorkflow());
         }},
        {AppTab::artifacts,
         [](MainWindow& w) {
             ArtifactsView* page = find<ArtifactsView>(w);
             ASSERT_TRUE(testsupport::waitUntil([&] { return !page->model().artifacts().empty(); }));
             page->model().selection().select(page->model().artifacts().front());
             // The detail loads the artifact first; its delete is the action. The
             // detail comes with the plugin the page loads, so it is reached by
             // its class name.
             QObject* detail = nullptr;
             ASSERT_TRUE(testsupport::waitUntil([&] {
                 for (QObject* o : w.findChildren<QObject*>()) {
                     if (QLatin1String(o->metaObject()->className()) == QLatin1String("ArtifactDetailModel")) {
                         detail = o;
                     }
                 }
                 return detail != nullptr;
             }));
             ASSERT_TRUE(QMetaObject::invokeMethod(detail, "deleteArtifact"));
         }},
        {AppTab::prompts,
         [](MainWindow& w) {
             PromptStudioModel& prompts = find<PromptStudioView>(w)->model();
             prompts.setNewPromptName("Late");
             prompts.setNewPromptContent("Hello {{name}}");
             startDetached(prompts.createPrompt());
             startDetached(prompts.deletePrompt("pr-1"));
         }},
        {AppTab::providers,
         [](MainWindow& w) {
             ModelStudioView* page = find<ModelStudioView>(w);
             page->model().startTest("p-openai");
             ASSERT_TRUE(testsupport::waitUntil([&] { return page->addProviderButton()->isEnabled(); }));
             page->addProviderButton()->click();
             auto* form = qobject_cast<AddEditProviderView*>(page->providerFormDialog());
             ASSERT_NE(form, nullptr);
             QTest::keyClicks(form->nameField(), QStringLiteral("Late"));
             form->saveButton()->click();
         }},
        {AppTab::evals,
         [](MainWindow& w) {
             EvaluationStudioModel& evals = find<EvaluationStudioView>(w)->model();
             evals.setNewDatasetName("Late");
             startDetached(evals.createDataset());
         }},
        {AppTab::diagnostics, [](MainWindow& w) { find<DiagnosticsView>(w)->loader().refresh(); }},
        {AppTab::settings,
         [](MainWindow& w) {
             for (const char* name : {"autoDetectPorts", "autoConfigure"}) {
                 if (auto* button = w.findChild<QPushButton*>(QString::fromLatin1(name))) {
                     button->click();
                 }
             }
         }},
    };
}

} // namespace

TEST(SectionsUnderLateAnswers, NoAnswerReachesASectionThatIsGone) {
    REQUIRE_TEST_KEYRING();
    // The artifact detail comes as a plugin, loaded from the build tree.
    qputenv("CORVENAL_PLUGIN_DIR", CORVENAL_PLUGIN_DIR);
    // The process-wide services read their folders at first use.
    static testsupport::TempHome home;
    testsupport::FakeGateway gateway;
    serveSections(gateway);
    gateway.setMinimumDelay(kLate);

    Preferences& prefs = Preferences::shared();
    testsupport::skipFirstRun(prefs);
    prefs.setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("client"));
    prefs.setText(QString::fromLatin1(PrefKey::antigravityEndpoint), gateway.rootUrl());

    // The requests of the sections' main actions.
    const std::pair<QByteArray, QByteArray> actionRequests[] = {
        {"DELETE", "/api/v2/artifacts/a1"},
        {"POST", "/api/v2/providers"},
        {"POST", "/api/v2/providers/p-openai/healthcheck"},
        {"POST", "/api/v2/knowledge/d1/reindex"},
        {"DELETE", "/api/v2/knowledge/d1"},
        {"DELETE", "/api/v2/memory/m1"},
        {"POST", "/api/v2/mcp-servers/srv-1/test"},
        {"DELETE", "/api/v2/mcp-servers/srv-1"},
        {"POST", "/api/v2/skills/sk-1/toggle"},
        {"POST", "/api/v2/workspaces/w-1/validate"},
        {"DELETE", "/api/v2/workspaces/w-1"},
        {"POST", "/api/v2/workflows"},
        {"POST", "/api/v2/prompts"},
        {"DELETE", "/api/v2/prompts/pr-1"},
        {"POST", "/api/v2/evals/datasets"},
    };
    const auto sent = [&](const std::pair<QByteArray, QByteArray>& wanted) {
        return std::any_of(gateway.requests().begin(), gateway.requests().end(), [&](const auto& r) {
            return r.method == wanted.first && r.rawPath == wanted.second;
        });
    };
    ScopedLogCapture log;
    {
        MainWindow window(prefs, AppearanceController::shared(), SectionPages::shared(), 0ms);
        ASSERT_TRUE(testsupport::openSection(window, AppTab::settings));
        auto* main = window.findChild<MainAppView*>();
        ASSERT_NE(main, nullptr);

        const std::vector<SectionCase> cases = sectionCases();
        ASSERT_EQ(cases.size(), AppTabs::allCases().size());
        // Opens `tab`, or moves on to the next section: the one shown goes,
        // as a click in the sidebar lets it go.
        const auto show = [&](AppTab tab) -> QPointer<QWidget> {
            main->navigateTab(tab);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return main->detail()->root();
        };
        const auto next = [](AppTab tab) {
            const auto& all = AppTabs::allCases();
            const auto at = std::find(all.begin(), all.end(), tab) - all.begin();
            return all[(at + 1) % all.size()];
        };
        // Every late answer out and taken in.
        const auto settle = [&] {
            testsupport::spin(kLate / 4); // the requests on their way arrive
            ASSERT_TRUE(gateway.waitForReplies(30s));
            testsupport::spin(kLate / 2);
        };

        for (const SectionCase& c : cases) {
            SCOPED_TRACE(AppTabs::title(c.tab).toStdString());
            // Its loads are in flight when it goes.
            QPointer<QWidget> loading = show(c.tab);
            ASSERT_NE(loading, nullptr);
            show(next(c.tab));
            EXPECT_TRUE(loading.isNull());
            settle();

            // Its main actions are in flight when it goes.
            QPointer<QWidget> acting = show(c.tab);
            settle();
            c.act(window);
            show(next(c.tab));
            EXPECT_TRUE(acting.isNull());
            settle();
        }
        main->navigateTab(AppTab::settings);
        // The last actions' requests may still be on their way.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return std::all_of(std::begin(actionRequests), std::end(actionRequests), sent); }));
        settle();
    }
    // The actions did reach the gateway: their answers were the late ones.
    for (const auto& wanted : actionRequests) {
        EXPECT_TRUE(sent(wanted)) << wanted.first.toStdString() << " " << wanted.second.toStdString();
    }
    EXPECT_EQ(log.sink().count("A background task failed"), 0u);
}
