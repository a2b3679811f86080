// The MCP hub's state and gateway work against the fake gateway: loads,
// saves, deletes, approvals, revocations, tests, the sheet, the resource
// events and the node role.

#include "skills/MCPHubController.h"

#include "core/AppLogger.h"

#include <gtest/gtest.h>

#include "MCPHubTestData.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using namespace mcptest;
using testsupport::FakeReply;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {
// Each test gets a fresh fixture, so routes, recorded requests and controller state do not carry
// over. A test scripts the gateway's replies, drives the hub, mostly through runTask, and then
// checks two things: the state the hub exposes and how many requests of each kind reached the
// gateway.
class MCPHubControllerTest : public ::testing::Test {
protected:
    RuntimeFacadeRig rig;
    // Must stay declared after rig. The hub is built from references into the rig, and members are
    // destroyed in reverse order, so the hub goes first.
    MCPHubController hub{*rig.controller, rig.bus};

    // Tests call this again midway to change what the next load receives; the later reply for the
    // route takes over from the earlier one.
    void serve(const Json& list) { rig.gateway.on("GET", kServers, FakeReply::json(list)); }
    // at() throws on an index past the end, so a list that is too short fails the test instead of
    // reading out of bounds.
    const MCPServerConfig& server(size_t i) const { return hub.servers().at(i); }
};
} // namespace

TEST_F(MCPHubControllerTest, LoadKeepsTheGatewaysOrder) {
    serve(sampleServers());
    runTask(hub.loadServers());
    ASSERT_EQ(hub.servers().size(), 3u);
    EXPECT_EQ(server(0).id, "s-1");
    EXPECT_EQ(server(2).id, "s-3");
    EXPECT_FALSE(hub.isLoading());
    EXPECT_FALSE(hub.error());
}

TEST_F(MCPHubControllerTest, FailedReloadShowsTheErrorUntilTheNextGoodLoad) {
    serve(sampleServers());
    runTask(hub.loadServers());
    // The first load succeeded, so this failure happens with three servers already held.
    rig.gateway.on("GET", kServers, FakeReply::detail(500, "registry offline"));
    runTask(hub.loadServers());
    ASSERT_TRUE(hub.error());
    EXPECT_NE(hub.error()->find("registry offline"), std::string::npos) << *hub.error();
    EXPECT_EQ(hub.servers().size(), 3u); // kept, but the error view covers them
    // Load failures are reported through error(), while the alert is kept for failed actions such
    // as save or delete.
    EXPECT_FALSE(hub.showActionErrorAlert());
    serve(Json::array({serverJson("s-9", "only", "sse", true)}));
    runTask(hub.loadServers());
    EXPECT_FALSE(hub.error());
    ASSERT_EQ(hub.servers().size(), 1u);
}

TEST_F(MCPHubControllerTest, AnEmptyIdCreatesAnyOtherUpdates) {
    serve(sampleServers());
    rig.gateway.on("POST", kServers, FakeReply::json(serverJson("s-new", "new", "stdio", true), 201));
    rig.gateway.on("PUT", kServers + "/s-3", FakeReply::json(serverJson("s-3", "docs", "sse", true)));
    runTask(hub.loadServers());

    hub.beginAddServer();
    hub.formFields().name = " new ";
    hub.formFields().command = "uvx";
    runTask(hub.save());
    EXPECT_EQ(rig.countOf("POST", kServers), 1u);
    // The POST is not the last request, because a successful save ends by fetching the list again.
    EXPECT_EQ(rig.lastFacadeRequest().method, "GET"); // reloaded after the save

    hub.beginEditServer(server(2));
    runTask(hub.save());
    EXPECT_EQ(rig.countOf("PUT", kServers + "/s-3"), 1u);
    // The reload that follows the save makes a GET the last request, so the PUT has to be searched
    // for among all recorded ones.
    const Json body = [&] {
        for (const auto& r : rig.facadeRequests()) {
            if (r.method == "PUT") {
                return r.json();
            }
        }
        // Without a PUT this null value makes the at() calls below throw, which fails the test.
        return Json();
    }();
    EXPECT_EQ(body.at("id"), "s-3");
    // An sse server needs no approval: the form sends it approved.
    EXPECT_EQ(body.at("is_approved"), true);
    EXPECT_EQ(body.at("url"), "https://mcp.example.com/docs/sse");
    // One explicit load, one reload after the create and one after the update.
    EXPECT_EQ(rig.countOf("GET", kServers), 3u);
}

TEST_F(MCPHubControllerTest, SuccessfulSaveReloadsAndThenClosesTheSheet) {
    serve(Json::array());
    rig.gateway.on("POST", kServers, FakeReply::json(serverJson("n", "n", "stdio", true), 201));
    hub.beginAddServer();
    hub.formFields().name = "n";
    hub.formFields().command = "node";
    hub.addEnvPair();
    // The sheet closes only once the reload has answered.
    serve(Json::array({serverJson("n", "n", "stdio", true)}));
    bool sheetOpenWhenListed = false;
    // Once runTask returns, both the reload and the closing are over and their order can no longer
    // be seen. Sampling on every change signal catches the state in between: the list was never
    // loaded before, so a non-empty list while the sheet is still open proves that the reload came
    // first.
    QObject::connect(&hub, &MCPHubController::changed, [&] {
        if (!hub.servers().empty() && hub.showAddServer()) {
            sheetOpenWhenListed = true;
        }
    });
    runTask(hub.save());
    EXPECT_TRUE(sheetOpenWhenListed);
    EXPECT_FALSE(hub.showAddServer());
    EXPECT_EQ(hub.form(), mcp::ServerFormFields{});
    EXPECT_FALSE(hub.editingServer());
    // Opening the sheet again must also start from a blank form, with nothing left from the saved
    // server.
    hub.beginAddServer();
    EXPECT_EQ(hub.form(), mcp::ServerFormFields{});
}

TEST_F(MCPHubControllerTest, FailedSaveKeepsTheSheetAsTyped) {
    rig.gateway.on("POST", kServers, FakeReply::detail(422, "name already used"));
    hub.beginAddServer();
    hub.formFields().name = "dup";
    hub.formFields().command = "npx";
    hub.formFields().args = "a,b";
    runTask(hub.save());
    EXPECT_TRUE(hub.showAddServer());
    EXPECT_EQ(hub.form().name, "dup");
    EXPECT_EQ(hub.form().args, "a,b");
    ASSERT_TRUE(hub.showActionErrorAlert());
    // rfind with position 0 can only match at the very start, so a result of 0 means the message
    // begins with this prefix.
    EXPECT_EQ(hub.alertMessage().rfind("Failed to save server: ", 0), 0u) << hub.alertMessage();
    EXPECT_NE(hub.alertMessage().find("name already used"), std::string::npos);
    EXPECT_EQ(rig.countOf("GET", kServers), 0u);
    // The failed attempt must release the saving state, so the user can correct the form and press
    // save again.
    EXPECT_TRUE(hub.canSave());
    hub.dismissActionErrorAlert();
    EXPECT_FALSE(hub.showActionErrorAlert());
}

TEST_F(MCPHubControllerTest, DoublePressOnSaveSendsOneCreate) {
    serve(Json::array());
    // The delay keeps the first save in flight while the second press arrives.
    rig.gateway.on("POST", kServers, FakeReply::json(serverJson("n", "n", "stdio", true), 201).after(150ms));
    hub.beginAddServer();
    hub.formFields().name = "n";
    hub.formFields().command = "npx";
    // A QCoro task starts running at the call and goes on until it first suspends, so the saving
    // state is visible before anything awaits the task.
    auto first = hub.save();
    EXPECT_TRUE(hub.isSaving());
    EXPECT_FALSE(hub.canSave());
    // The second call still returns a task that completes, but it sends no request of its own.
    runTask(hub.save());
    runTask(std::move(first));
    EXPECT_EQ(rig.countOf("POST", kServers), 1u);
    EXPECT_FALSE(hub.isSaving());
}

TEST_F(MCPHubControllerTest, ASaveClosesOnlyTheSheetItCameFrom) {
    serve(Json::array());
    rig.gateway.on("POST", kServers, FakeReply::json(serverJson("n", "n", "stdio", true), 201).after(150ms));
    hub.beginAddServer();
    hub.formFields().name = "n";
    hub.formFields().command = "npx";
    auto running = hub.save();
    hub.dismissSheet(); // cancelled while the save runs, then opened again
    hub.beginAddServer();
    hub.formFields().name = "typing";
    runTask(std::move(running));
    // The late success belongs to the cancelled sheet, so it must neither close the new one nor
    // wipe what was typed there.
    EXPECT_TRUE(hub.showAddServer());
    EXPECT_EQ(hub.form().name, "typing");
}

TEST_F(MCPHubControllerTest, ActionFailuresRaiseTheAlertWithTheirPrefix) {
    serve(sampleServers());
    runTask(hub.loadServers());
    // Every case acts on s-1, the first server, and pairs the route that will fail with the call
    // that uses it and the alert text expected.
    const struct {
        const char* name;
        QByteArray method;
        QByteArray path;
        std::function<QCoro::Task<void>(MCPServerConfig)> run;
        std::string prefix;
    } cases[] = {
        {"delete", "DELETE", kServers + "/s-1", [&](MCPServerConfig s) { return hub.deleteServer(s); },
         "Failed to delete server: "},
        {"approve", "POST", kServers + "/s-1/approve",
         [&](MCPServerConfig s) { return hub.approveServer(s); }, "Failed to approve server: "},
        {"revoke", "POST", kServers + "/s-1/revoke", [&](MCPServerConfig s) { return hub.revokeServer(s); },
         "Failed to revoke approval: "},
    };
    for (const auto& c : cases) {
        // Clears the alert left by the previous case, so the assertion below proves that this case
        // raised its own.
        hub.dismissActionErrorAlert();
        rig.gateway.on(c.method, c.path, FakeReply::detail(409, "busy"));
        const size_t loads = rig.countOf("GET", kServers);
        runTask(c.run(server(0)));
        ASSERT_TRUE(hub.showActionErrorAlert()) << c.name;
        EXPECT_EQ(hub.alertMessage().rfind(c.prefix, 0), 0u) << c.name << ": " << hub.alertMessage();
        EXPECT_NE(hub.alertMessage().find("busy"), std::string::npos) << c.name;
        EXPECT_EQ(rig.countOf("GET", kServers), loads) << c.name << ": no reload after a failure";
        EXPECT_EQ(hub.servers().size(), 3u) << c.name;
    }
}

TEST_F(MCPHubControllerTest, SuccessfulActionsReloadTheList) {
    serve(sampleServers());
    runTask(hub.loadServers());
    Json approved = sampleServers();
    approved[0]["is_approved"] = true;
    rig.gateway.on("POST", kServers + "/s-1/approve", FakeReply::json(approved[0]));
    // The new list has to be in place before the action starts, because the reload happens inside
    // the same task.
    serve(approved);
    runTask(hub.approveServer(server(0)));
    EXPECT_TRUE(server(0).isApproved);
    EXPECT_EQ(hub.rowActions(server(0)).size(), 3u); // a Client: no Revoke either

    rig.gateway.on("DELETE", kServers + "/s-1", FakeReply::empty());
    serve(Json::array());
    runTask(hub.deleteServer(server(0)));
    EXPECT_TRUE(hub.servers().empty());
    // The first load plus one reload for each of the two successful actions.
    EXPECT_EQ(rig.countOf("GET", kServers), 3u);
}

TEST_F(MCPHubControllerTest, TestResultsAreStoredWithoutAlertOrReload) {
    serve(sampleServers());
    runTask(hub.loadServers());
    // Here the request itself succeeds and the reply reports a failed test, so its status is
    // stored as sent.
    rig.gateway.on(
        "POST", kServers + "/s-1/test",
        FakeReply::json(Json{{"ok", false}, {"status", "Handshake refused"}, {"error", "exit 1"}}));
    runTask(hub.testServer(server(0)));
    ASSERT_TRUE(hub.testResult("s-1"));
    EXPECT_FALSE(hub.testResult("s-1")->ok);
    EXPECT_EQ(hub.testResult("s-1")->status, "Handshake refused");

    // Now the request fails. The hub turns that into a result with the status "Error" and the
    // gateway's message, replacing the earlier result for s-1.
    rig.gateway.on("POST", kServers + "/s-1/test", FakeReply::detail(500, "gateway broke"));
    runTask(hub.testServer(server(0)));
    const auto failed = hub.testResult("s-1");
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->ok);
    EXPECT_EQ(failed->status, "Error");
    ASSERT_TRUE(failed->error);
    EXPECT_NE(failed->error->find("gateway broke"), std::string::npos);
    EXPECT_FALSE(hub.showActionErrorAlert());
    EXPECT_EQ(rig.countOf("GET", kServers), 1u);

    // Results survive a reload that no longer lists the server.
    serve(Json::array());
    runTask(hub.loadServers());
    EXPECT_TRUE(hub.testResult("s-1"));
}

TEST_F(MCPHubControllerTest, ReloadsOnlyOnMcpServerEventsWhileShown) {
    serve(sampleServers());
    hub.pageShown();
    // pageShown() gives no task to await, so the test polls. Waiting for isLoading() to clear as
    // well keeps the first load from disturbing the count taken next.
    ASSERT_TRUE(waitUntil([&] { return hub.servers().size() == 3u && !hub.isLoading(); }));
    const size_t loads = rig.countOf("GET", kServers);
    // Three events that must be ignored: another resource kind, the right kind in the wrong letter
    // case, and an event that is not a resource change.
    rig.bus.publish(AppRuntimeEvent::resourceChanged("skill", "updated", "x"));
    rig.bus.publish(AppRuntimeEvent::resourceChanged("MCP_SERVER", "updated", "x"));
    rig.bus.publish(AppRuntimeEvent::sessionCreated("x"));
    // A missing request cannot be waited for, so the event loop runs for a while to give an
    // unwanted reload time to show up.
    testsupport::spin(100ms);
    EXPECT_EQ(rig.countOf("GET", kServers), loads);
    rig.bus.publish(AppRuntimeEvent::resourceChanged("mcp_server", "deleted", "s-1"));
    ASSERT_TRUE(waitUntil([&] { return rig.countOf("GET", kServers) == loads + 1; }));

    hub.pageHidden();
    rig.bus.publish(AppRuntimeEvent::resourceChanged("mcp_server", "created", "s-4"));
    testsupport::spin(100ms);
    EXPECT_EQ(rig.countOf("GET", kServers), loads + 1);
}

TEST_F(MCPHubControllerTest, EngineChangeReloadsTheSameList) {
    serve(sampleServers());
    hub.setSelectedEngine(RuntimeKind::antigravitySdk); // the initial value: nothing
    testsupport::spin(50ms);
    EXPECT_EQ(rig.countOf("GET", kServers), 0u);
    // The page was never shown here, so the engine change alone triggers this load.
    hub.setSelectedEngine(RuntimeKind::claudeAgentSdk);
    ASSERT_TRUE(waitUntil([&] { return rig.countOf("GET", kServers) == 1u && !hub.isLoading(); }));
    EXPECT_EQ(hub.servers().size(), 3u);
}

TEST_F(MCPHubControllerTest, ApproveIsOfferedOnAMasterOnly) {
    serve(sampleServers());
    runTask(hub.loadServers());
    using A = mcp::RowAction;
    EXPECT_EQ(hub.rowActions(server(0)).front(), A::test);
    // The role changes after the load, and rowActions() reflects it on the next call without
    // fetching the list again.
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    EXPECT_EQ(hub.rowActions(server(0)).front(), A::approve);
    EXPECT_EQ(hub.rowActions(server(1)).front(), A::revoke);
    EXPECT_EQ(hub.rowActions(server(2)).front(), A::test); // "sse"
}

TEST_F(MCPHubControllerTest, ALoggedSaveHoldsNoEnvValue) {
    ScopedLogCapture capture;
    serve(Json::array());
    // The gateway's error text repeats both values, so the check covers text received from outside
    // as well as what the hub logs about the form.
    rig.gateway.on("POST", kServers,
                   FakeReply::detail(422, "bad value: ghp_live_secret and s3cr3t-pass for GITHUB_TOKEN"));
    hub.beginAddServer();
    hub.formFields().name = "github";
    hub.formFields().command = "npx";
    hub.formFields().envPairs = {{"GITHUB_TOKEN", "ghp_live_secret"}, {"DB_PASSWORD", "s3cr3t-pass"}};
    runTask(hub.save());
    ASSERT_TRUE(hub.showActionErrorAlert());
    const auto lines = capture.sink().messages();
    ASSERT_FALSE(lines.empty());
    // Guards against an empty success: the key name must appear in some line, which shows that the
    // failure was logged with its values left out.
    bool namedKey = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("ghp_live_secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("s3cr3t-pass"), std::string::npos) << line;
        namedKey = namedKey || line.find("GITHUB_TOKEN") != std::string::npos;
    }
    EXPECT_TRUE(namedKey);
}

TEST_F(MCPHubControllerTest, ADestroyedPageDropsLateAnswers) {
    rig.gateway.on("GET", kServers, FakeReply::json(sampleServers()).after(100ms));
    // A separate heap instance, because the fixture's hub cannot be destroyed in the middle of a
    // test.
    auto page = std::make_unique<MCPHubController>(*rig.controller, rig.bus);
    page->pageShown();
    page.reset();
    // Runs well past the 100 ms delay, so the answer would arrive after the page is gone.
    testsupport::spin(250ms);
    // No page is left to inspect; reaching this line without a crash is the result.
    SUCCEED();
}
