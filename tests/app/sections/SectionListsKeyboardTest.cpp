// The lists of the real main window's sections from the keyboard: from the
// sidebar, Tab reaches the section's list (or its first row, where each row
// takes the focus), as a user who never touches the pointer goes on from the
// sidebar to the page.

#include "app/MainAppView.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "evaluation/EvaluationStudioView.h"
#include "knowledge/KnowledgeHubView.h"
#include "modelstudio/ModelStudioView.h"
#include "skills/MCPHubView.h"
#include "widgets/AppearanceController.h"
#include "widgets/DetailNavigationStack.h"
#include "workflows/WorkflowsView.h"
#include "workspaces/ui/SessionsHubView.h"
#include "workspaces/ui/SessionsView.h"
#include "workspaces/ui/WorkspaceHubView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include "knowledge/KnowledgeTestData.h"
#include "skills/MCPHubTestData.h"
#include "support/FakeGateway.h"
#include "support/SectionWindow.h"
#include "support/TestSupport.h"
#include "workspaces/ui/WorkspaceUiTestData.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {

template <class Page> Page* find(MainWindow& window) {
    return window.findChild<Page*>();
}

Json sessionJson(const std::string& id, const std::string& createdAt) {
    return Json{{"id", id},
                {"status", "running"},
                {"agent_id", "agent-1"},
                {"created_at", createdAt},
                {"updated_at", createdAt}};
}

Json datasetJson(const std::string& id, const std::string& name) {
    return Json{{"id", id},
                {"name", name},
                {"description", nullptr},
                {"tags", Json::array()},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

Json workflowJson(const std::string& id, const std::string& name) {
    return Json{{"id", id},
                {"name", name},
                {"nodes", Json::array()},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

Json providerJson(const std::string& id, const std::string& name) {
    return Json{{"id", id},           {"name", name},           {"kind", "openai"},
                {"is_enabled", true}, {"is_local_only", false}, {"is_healthy", true},
                {"model_count", 0}};
}

// Two rows in every list these cases open.
void serveLists(testsupport::FakeGateway& gateway) {
    gateway.on("GET", "/api/v2/resource-events/latest-sequence", FakeReply::json(Json{{"sequence", 1}}));
    gateway.on("GET", "/api/v2/sessions",
               FakeReply::json(Json::array({sessionJson("s-1", "2026-12-01T10:00:00Z"),
                                            sessionJson("s-2", "2026-12-02T10:00:00Z")})));
    gateway.on("GET", "/api/v2/workspaces",
               FakeReply::json(Json::array({workspacetest::workspace("w-1", "App", "/srv/app"),
                                            workspacetest::workspace("w-2", "Docs", "/srv/docs")})));
    gateway.on("GET", "/api/v2/knowledge",
               FakeReply::json(Json::array({knowledgetest::document("d1"), knowledgetest::document("d2")})));
    gateway.on("GET", mcptest::kServers,
               FakeReply::json(Json::array({mcptest::serverJson("s-1", "github", "stdio", true),
                                            mcptest::serverJson("s-2", "docs", "sse", false)})));
    gateway.on("GET", "/api/v2/evals/datasets",
               FakeReply::json(Json::array({datasetJson("ds-1", "Code"), datasetJson("ds-2", "Support")})));
    // Tab onto the datasets selects the first, whose editor loads these.
    for (const char* id : {"ds-1", "ds-2"}) {
        gateway.on("GET", "/api/v2/evals/datasets/" + QByteArray(id) + "/cases",
                   FakeReply::json(Json::array()));
    }
    gateway.on("GET", "/api/v2/evals/runs", FakeReply::json(Json::array()));
    gateway.on("GET", "/api/v2/workflows",
               FakeReply::json(
                   Json::array({workflowJson("wf-1", "Release notes"), workflowJson("wf-2", "Triage")})));
    gateway.on("GET", "/api/v2/providers",
               FakeReply::json(Json::array({providerJson("p-1", "OpenAI"), providerJson("p-2", "Backup")})));
    gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", Json::array()}}));
}

int rowsOf(QAbstractItemView* list) {
    return list && list->model() ? list->model()->rowCount(list->rootIndex()) : 0;
}

struct ListCase {
    AppTab tab;
    // The widget that Tab must reach once the list holds two rows; null until then.
    std::function<QWidget*(MainWindow&)> target;
};

QWidget* filledList(QAbstractItemView* list) {
    return rowsOf(list) >= 2 && list->isVisible() ? list : nullptr;
}

std::vector<ListCase> listCases() {
    return {
        {AppTab::sessions,
         [](MainWindow& w) { return filledList(find<SessionsHubView>(w)->view()->listView()); }},
        {AppTab::workspaces,
         [](MainWindow& w) {
             WorkspaceHubView* hub = find<WorkspaceHubView>(w);
             return hub->grid()->isVisible() ? filledList(hub->grid()) : filledList(hub->rows());
         }},
        {AppTab::knowledge, [](MainWindow& w) { return filledList(find<KnowledgeHubView>(w)->listView()); }},
        {AppTab::mcpHub, [](MainWindow& w) { return filledList(find<MCPHubView>(w)->serverList()); }},
        {AppTab::evals,
         [](MainWindow& w) { return filledList(find<EvaluationStudioView>(w)->datasetList()); }},
        {AppTab::workflows,
         [](MainWindow& w) -> QWidget* {
             const auto& rows = find<WorkflowsView>(w)->rows();
             return rows.size() >= 2 && rows[0]->isVisible() ? rows[0] : nullptr;
         }},
        {AppTab::providers,
         [](MainWindow& w) { return filledList(find<ModelStudioView>(w)->providerGrid()); }},
    };
}

// Tab from the sidebar until the focus is on `target` or has come round.
bool tabFromSidebarReaches(QListWidget* sidebar, QWidget* target) {
    sidebar->setFocus(Qt::TabFocusReason);
    if (!testsupport::waitUntil([&] { return sidebar->hasFocus(); })) {
        return false;
    }
    for (int presses = 0; presses < 200; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        if (focused == target) {
            return true;
        }
        if (focused == nullptr || focused == sidebar) {
            return false;
        }
    }
    return false;
}

} // namespace

TEST(SectionListsFromTheKeyboard, TabFromTheSidebarReachesEachSectionsList) {
    REQUIRE_TEST_KEYRING();
    static testsupport::TempHome home;
    testsupport::FakeGateway gateway;
    serveLists(gateway);
    Preferences& prefs = Preferences::shared();
    testsupport::skipFirstRun(prefs);
    prefs.setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("client"));
    prefs.setText(QString::fromLatin1(PrefKey::antigravityEndpoint), gateway.rootUrl());

    MainWindow window(prefs, AppearanceController::shared(), SectionPages::shared(), 0ms);
    ASSERT_TRUE(testsupport::openSection(window, AppTab::settings));
    auto* main = window.findChild<MainAppView*>();
    ASSERT_NE(main, nullptr);
    window.activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isActiveWindow(); }));
    for (const ListCase& c : listCases()) {
        SCOPED_TRACE(AppTabs::title(c.tab).toStdString());
        main->navigateTab(c.tab);
        QWidget* target = nullptr;
        if (!testsupport::waitUntil([&] {
                target = c.target(window);
                return target != nullptr;
            })) {
            ADD_FAILURE() << "the list never showed two rows";
            continue;
        }
        ASSERT_EQ(QApplication::activeModalWidget(), nullptr) << "no alert in the way";
        EXPECT_TRUE(tabFromSidebarReaches(main->sidebar(), target))
            << "the focus went from the sidebar to "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
    }
}
