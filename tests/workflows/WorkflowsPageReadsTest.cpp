// The workflow pages left while the gateway holds its answers: the list's
// load and a running studio's poll end with their page, and the next
// section's read goes out at once.

#include "core/Clock.h"
#include "core/DetachedTask.h"
#include "workflows/WorkflowStudioView.h"
#include "workflows/WorkflowStudioViewModel.h"
#include "workflows/WorkflowsView.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "WorkflowTestData.h"
#include "support/PageReadsRelease.h"
#include "support/RuntimeFacadeRig.h"

using testsupport::FakeReply;

namespace {
const QByteArray kRun = "/api/v2/workflows/runs/run-1";

struct WorkflowPages {
    RuntimeFacadeRig rig;
    ManualClock clock;
};

std::unique_ptr<QObject> shown(QWidget* page) {
    page->resize(1000, 700);
    page->show();
    return std::unique_ptr<QObject>(page);
}

// A studio whose Run was pressed: saved and started at once, then polled.
std::unique_ptr<QObject> runningStudio(WorkflowPages& f) {
    const WorkflowDefinition local = workflowtest::definition({workflowtest::node("a")});
    f.rig.gateway.on("POST", "/api/v2/workflows", FakeReply::json(wire::toJson(local)));
    f.rig.gateway.on("POST", "/api/v2/workflows/wf-1/runs",
                     FakeReply::json(wire::toJson(workflowtest::run(WorkflowRunStatus::running))));
    auto* studio = new WorkflowStudioView(*f.rig.controller, local);
    auto owned = shown(studio);
    startDetached(studio->model().runWorkflow());
    // Polling, unless the host's connections are all held and its save waits.
    const bool going = testsupport::waitUntil([&] {
        return studio->model().runState().has_value() || testsupport::requestsWaitingAll(f.rig.client) > 0;
    });
    EXPECT_TRUE(going);
    return owned;
}

struct PageCase {
    const char* name;
    std::vector<QByteArray> loads;
    std::function<std::unique_ptr<QObject>(WorkflowPages&)> open;
};

const PageCase kPages[] = {
    {"WorkflowsList",
     {"/api/v2/workflows"},
     [](WorkflowPages& f) { return shown(new WorkflowsView(*f.rig.controller, f.clock)); }},
    {"StudioRunPoll", {kRun}, runningStudio},
};

class WorkflowsPageReads : public ::testing::TestWithParam<PageCase> {};
} // namespace

TEST_P(WorkflowsPageReads, APageLeftEndsItsReads) {
    WorkflowPages f;
    const PageCase& page = GetParam();
    testsupport::expectLeftPagesReleaseTheirReads(f.rig.client, f.rig.gateway, page.loads,
                                                  [&] { return page.open(f); });
}

INSTANTIATE_TEST_SUITE_P(Pages, WorkflowsPageReads, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                             return std::string(info.param.name);
                         });
