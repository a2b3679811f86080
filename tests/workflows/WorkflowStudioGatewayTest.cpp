// The editor model's gateway work against the fake gateway: save (and the
// race with edits in flight), run and poll on a scaled second, failures, and
// a studio closed while work is in flight.

#include "workflows/WorkflowStudioViewModel.h"

#include <gtest/gtest.h>

#include "WorkflowTestData.h"
#include "support/RuntimeFacadeRig.h"

#include <QElapsedTimer>

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::runTask;
using testsupport::spin;
using testsupport::waitUntil;
using workflowtest::definition;
using workflowtest::node;

namespace {

constexpr std::chrono::milliseconds kInterval{150};
const QByteArray kSave = "/api/v2/workflows";
const QByteArray kRuns = "/api/v2/workflows/wf-1/runs";
const QByteArray kRun = "/api/v2/workflows/runs/run-1";

bool startsWith(const std::optional<std::string>& text, const std::string& prefix) {
    return text && text->starts_with(prefix);
}

class WorkflowStudioGatewayTest : public ::testing::Test {
protected:
    RuntimeFacadeRig rig;
    WorkflowDefinition local = definition({node("a"), node("b", {"a"})});
    // The gateway's answer to a save: the same workflow, stamped anew.
    WorkflowDefinition stored = [this] {
        WorkflowDefinition d = local;
        d.updatedAt = "2026-12-13T09:00:00Z";
        return d;
    }();
    std::unique_ptr<WorkflowStudioViewModel> model =
        std::make_unique<WorkflowStudioViewModel>(*rig.controller, local, nullptr, kInterval);

    void serveSave(std::chrono::milliseconds delay = 0ms) {
        rig.gateway.on("POST", kSave, FakeReply::json(wire::toJson(stored)).after(delay));
    }
    void serveRunStart() {
        rig.gateway.on("POST", kRuns,
                       FakeReply::json(wire::toJson(workflowtest::run(WorkflowRunStatus::created))));
    }
    void serveRun(WorkflowRunStatus status) {
        rig.gateway.on("GET", kRun, FakeReply::json(wire::toJson(workflowtest::run(status))));
    }
};

} // namespace

TEST_F(WorkflowStudioGatewayTest, ScriptedRunIsSavedStartedAndPolledOncePerIntervalUntilCompleted) {
    // Fetches answer running, running, completed; each reply is set when the
    // previous run document arrives.
    const std::vector<WorkflowRunStatus> fetches = {WorkflowRunStatus::running, WorkflowRunStatus::running,
                                                    WorkflowRunStatus::completed};
    std::vector<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(model.get(), &WorkflowStudioViewModel::runStateChanged, [&] {
        arrivals.push_back(clock.elapsed());
        serveRun(fetches[std::min(arrivals.size() - 1, fetches.size() - 1)]);
    });
    serveSave();
    serveRunStart();
    model->addNode(AgentRole::planner); // an edit the run's own save sends
    const WorkflowDefinition sent = model->definition();
    const auto longBefore = rig.client.requestsSent(GatewayClient::Session::longLived);

    runTask(model->runWorkflow());
    EXPECT_TRUE(model->isRunning());
    ASSERT_TRUE(waitUntil([&] { return !model->isRunning(); }, 30s));
    spin(kInterval * 3); // nothing more is fetched after the end

    const auto requests = rig.facadeRequests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].rawPath, kSave);
    EXPECT_EQ(requests[0].json(), wire::toJson(sent)); // the whole definition
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].rawPath, kRuns);
    EXPECT_EQ(requests[1].json(), Json::object());
    EXPECT_EQ(rig.client.requestsSent(GatewayClient::Session::longLived) - longBefore, 1u);
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].rawPath, kRun);
    }
    // created (run start), then one fetch right away and one per interval.
    ASSERT_EQ(arrivals.size(), 4u);
    for (std::size_t i = 2; i < arrivals.size(); ++i) {
        const qint64 gap = arrivals[i] - arrivals[i - 1];
        EXPECT_GE(gap, kInterval.count() * 9 / 10) << i;
        EXPECT_LT(gap, kInterval.count() + 900) << i;
    }
    ASSERT_TRUE(model->runState());
    EXPECT_EQ(model->runState()->status, WorkflowRunStatus::completed);
    EXPECT_FALSE(model->errorMessage());
    // The run's save counts as saved, and its answer is not taken.
    EXPECT_EQ(model->definition(), sent);
    EXPECT_FALSE(model->hasUnsavedChanges());
}

TEST_F(WorkflowStudioGatewayTest, FailedSaveInsideARunSendsNoRunRequest) {
    rig.gateway.on("POST", kSave, FakeReply::detail(500, "disk full"));
    serveRunStart();
    runTask(model->runWorkflow());
    EXPECT_TRUE(startsWith(model->errorMessage(), "Failed to run workflow: "))
        << model->errorMessage().value_or("");
    EXPECT_FALSE(model->isRunning());
    EXPECT_FALSE(model->runState());
    EXPECT_EQ(rig.countOf("POST", kRuns), 0u);
}

TEST_F(WorkflowStudioGatewayTest, FailedRunStartKeepsTheLastRun) {
    serveSave();
    rig.gateway.on("POST", kRuns, FakeReply::detail(409, "already running"));
    model->setRunState(workflowtest::run(WorkflowRunStatus::failed, "run-0"));
    runTask(model->runWorkflow());
    EXPECT_TRUE(startsWith(model->errorMessage(), "Failed to run workflow: "));
    EXPECT_FALSE(model->isRunning());
    EXPECT_EQ(model->runState()->id, "run-0");
}

TEST_F(WorkflowStudioGatewayTest, FailedFetchEndsPollingWithTheError) {
    serveSave();
    serveRunStart();
    rig.gateway.on("GET", kRun, FakeReply::detail(500, "run store offline"));
    runTask(model->runWorkflow());
    ASSERT_TRUE(waitUntil([&] { return !model->isRunning(); }, 30s));
    EXPECT_TRUE(startsWith(model->errorMessage(), "Failed to poll run status: "))
        << model->errorMessage().value_or("");
    ASSERT_TRUE(model->runState());
    EXPECT_EQ(model->runState()->status, WorkflowRunStatus::created);
    spin(kInterval * 2);
    EXPECT_EQ(rig.countOf("GET", kRun), 1u); // no retry
}

TEST_F(WorkflowStudioGatewayTest, RunWhileRunningSendsNothing) {
    model->setIsRunning(true);
    serveSave();
    serveRunStart();
    runTask(model->runWorkflow());
    spin(50ms);
    EXPECT_TRUE(rig.facadeRequests().empty());
    EXPECT_TRUE(model->isRunning());
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(WorkflowStudioGatewayTest, RunWaitingForApprovalIsFetchedUntilTheOwnerCloses) {
    serveSave();
    serveRunStart();
    serveRun(WorkflowRunStatus::waitingForApproval);
    runTask(model->runWorkflow());
    ASSERT_TRUE(waitUntil([&] { return rig.countOf("GET", kRun) >= 3; }, 30s));
    EXPECT_TRUE(model->isRunning());
    EXPECT_EQ(model->runState()->status, WorkflowRunStatus::waitingForApproval);

    model.reset(); // the studio closes
    spin(50ms);    // a fetch already sent is counted
    const auto fetched = rig.countOf("GET", kRun);
    spin(kInterval * 4);
    EXPECT_EQ(rig.countOf("GET", kRun), fetched);
    EXPECT_EQ(rig.countOf("POST", "/api/v2/workflows/runs/run-1/nodes/a/approve"), 0u);
}

// The studio closes while its run poll waits, between two fetches or for a
// fetch's answer: the poll ends without touching the closed studio (the
// sanitizer run sees any use) and fetches nothing more.
TEST_F(WorkflowStudioGatewayTest, StudioClosedWhileThePollWaitsEndsThePollUntouched) {
    struct Case {
        const char* name;
        std::chrono::milliseconds answerDelay; // zero: the wait between two fetches
    };
    for (const Case c : {Case{"between two fetches", 0ms}, Case{"for a fetch's answer", 300ms}}) {
        SCOPED_TRACE(c.name);
        // Long enough that no second fetch goes out before the studio closes.
        constexpr std::chrono::milliseconds interval{500};
        rig.gateway.clearRequests();
        model = std::make_unique<WorkflowStudioViewModel>(*rig.controller, local, nullptr, interval);
        serveSave();
        serveRunStart();
        rig.gateway.on("GET", kRun,
                       FakeReply::json(wire::toJson(workflowtest::run(WorkflowRunStatus::running))).after(c.answerDelay));
        runTask(model->runWorkflow());
        if (c.answerDelay > 0ms) {
            ASSERT_TRUE(waitUntil([&] { return rig.countOf("GET", kRun) == 1; }, 30s));
        } else {
            // The fetched run is shown in the same turn that starts the wait for the next fetch.
            ASSERT_TRUE(waitUntil(
                [&] { return model->runState() && model->runState()->status == WorkflowRunStatus::running; }, 30s));
        }
        model.reset();
        spin(interval * 2 + c.answerDelay);
        EXPECT_EQ(rig.countOf("GET", kRun), 1u);
    }
}

TEST_F(WorkflowStudioGatewayTest, ClearingIsRunningEndsThePoll) {
    serveSave();
    serveRunStart();
    serveRun(WorkflowRunStatus::running);
    runTask(model->runWorkflow());
    ASSERT_TRUE(waitUntil([&] { return rig.countOf("GET", kRun) >= 2; }, 30s));
    model->setIsRunning(false);
    const auto fetched = rig.countOf("GET", kRun);
    spin(kInterval * 4);
    EXPECT_LE(rig.countOf("GET", kRun), fetched + 1); // at most the one already under way
    EXPECT_FALSE(model->isRunning());
}

TEST_F(WorkflowStudioGatewayTest, StudioClosedMidSaveLetsTheSaveFinish) {
    serveSave(200ms);
    auto save = model->saveWorkflow();
    ASSERT_TRUE(rig.gateway.waitForRequests(1));
    model.reset();
    EXPECT_TRUE(testsupport::waitUntil([&] { return save.isReady(); }));
    ASSERT_EQ(rig.countOf("POST", kSave), 1u);
    EXPECT_EQ(rig.facadeRequests()[0].json(), wire::toJson(local));
}

// Run pressed, then the studio closed while the run's save was in flight:
// the run the user asked for starts once the save succeeded (nobody follows
// it here); after a refused save none starts.
TEST_F(WorkflowStudioGatewayTest, StudioClosedMidRunSaveStartsTheRunOnlyAfterASuccessfulSave) {
    struct Case {
        const char* name;
        bool saveSucceeds;
        std::size_t runs;
    };
    for (const Case c : {Case{"saved", true, 1u}, Case{"refused", false, 0u}}) {
        SCOPED_TRACE(c.name);
        rig.gateway.clearRequests();
        model = std::make_unique<WorkflowStudioViewModel>(*rig.controller, local, nullptr, kInterval);
        if (c.saveSucceeds) {
            serveSave(200ms);
        } else {
            rig.gateway.on("POST", kSave, FakeReply::detail(500, "no").after(200ms));
        }
        serveRunStart();
        serveRun(WorkflowRunStatus::running);
        auto run = model->runWorkflow();
        ASSERT_TRUE(waitUntil([&] { return rig.countOf("POST", kSave) == 1; }));
        model.reset();
        ASSERT_TRUE(waitUntil([&] { return run.isReady(); }));
        spin(2 * kInterval);
        EXPECT_EQ(rig.countOf("POST", kRuns), c.runs);
        EXPECT_EQ(rig.countOf("GET", kRun), 0u); // a closed studio polls nothing
    }
}

TEST_F(WorkflowStudioGatewayTest, NodeAddedDuringASaveSurvivesItsAnswer) {
    serveSave(200ms);
    auto save = model->saveWorkflow();
    EXPECT_TRUE(model->isLoading());
    model->addNode(AgentRole::reviewer);
    const WorkflowDefinition edited = model->definition();
    runTask(std::move(save));
    EXPECT_EQ(model->definition(), edited);
    EXPECT_EQ(model->definition().nodes.size(), 3u);
    EXPECT_TRUE(model->hasUnsavedChanges());
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(WorkflowStudioGatewayTest, SaveWithoutEditsTakesTheGatewaysDefinition) {
    serveSave();
    model->updateNodePosition("a", 10, 20);
    const WorkflowDefinition sent = model->definition();
    stored = sent;
    stored.updatedAt = "2026-12-13T09:30:00Z";
    serveSave();
    runTask(model->saveWorkflow());
    const auto requests = rig.facadeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].json(), wire::toJson(sent));
    EXPECT_EQ(model->definition(), stored);
    EXPECT_FALSE(model->hasUnsavedChanges());
    EXPECT_FALSE(model->isLoading());
}

TEST_F(WorkflowStudioGatewayTest, FailedSaveKeepsTheDefinitionAndReportsIt) {
    rig.gateway.on("POST", kSave, FakeReply::detail(500, "disk full"));
    model->addNode(AgentRole::planner);
    const WorkflowDefinition edited = model->definition();
    runTask(model->saveWorkflow());
    EXPECT_EQ(model->definition(), edited);
    EXPECT_TRUE(startsWith(model->errorMessage(), "Failed to save workflow: "))
        << model->errorMessage().value_or("");
    EXPECT_FALSE(model->isLoading());
    EXPECT_TRUE(model->hasUnsavedChanges());
}

TEST_F(WorkflowStudioGatewayTest, FacadeWorkflowOperationsSendTheirRequests) {
    // Each of the facade's workflow operations: method, path, body and session.
    struct Case {
        const char* name;
        QByteArray method;
        QByteArray path;
        std::optional<Json> body;
        bool longSession;
        std::function<void()> call;
    };
    serveSave();
    serveRunStart();
    serveRun(WorkflowRunStatus::running);
    rig.gateway.on("GET", kSave, FakeReply::json(Json::array({wire::toJson(stored)})));
    rig.gateway.on("GET", "/api/v2/workflows/wf%2F1", FakeReply::json(wire::toJson(stored)));
    rig.gateway.on("POST", "/api/v2/workflows/runs/run-1/nodes/a/approve", FakeReply::empty());
    auto& c = *rig.controller;
    const std::vector<Case> cases = {
        {"save", "POST", kSave, wire::toJson(local), false, [&] { runTask(c.saveWorkflow(local)); }},
        {"run", "POST", kRuns, Json::object(), true, [&] { runTask(c.runWorkflow(std::string("wf-1"))); }},
        {"get run", "GET", kRun, std::nullopt, false,
         [&] { runTask(c.getWorkflowRun(std::string("run-1"))); }},
        {"list", "GET", kSave, std::nullopt, false,
         [&] { EXPECT_EQ(runTask(c.listWorkflows()).size(), 1u); }},
        {"get", "GET", "/api/v2/workflows/wf%2F1", std::nullopt, false,
         [&] { runTask(c.getWorkflow(std::string("wf/1"))); }},
        {"approve", "POST", "/api/v2/workflows/runs/run-1/nodes/a/approve", std::nullopt, false,
         [&] { runTask(c.approveWorkflowNode(std::string("run-1"), std::string("a"))); }},
    };
    for (const auto& k : cases) {
        rig.gateway.clearRequests();
        const auto longBefore = rig.client.requestsSent(GatewayClient::Session::longLived);
        k.call();
        const auto requests = rig.facadeRequests();
        ASSERT_EQ(requests.size(), 1u) << k.name;
        EXPECT_EQ(requests[0].method, k.method) << k.name;
        EXPECT_EQ(requests[0].rawPath, k.path) << k.name;
        if (k.body) {
            EXPECT_EQ(requests[0].json(), *k.body) << k.name;
        }
        EXPECT_EQ(rig.client.requestsSent(GatewayClient::Session::longLived) - longBefore,
                  k.longSession ? 1u : 0u)
            << k.name;
    }
}
