// Model Studio's reads that belong to a page or sheet, left while the gateway
// is slow: they end with it and hold none of the host's connections. (The
// studio's provider refresh feeds the application-wide registry and is not
// one of them.)

#include "modelstudio/ModelPullModel.h"

#include <gtest/gtest.h>

#include "support/PageReadsRelease.h"

using testsupport::FakeReply;
using testsupport::PageReadsCase;

namespace {
const PageReadsCase kPages[] = {
    // The job starts at once; the sheet then asks for its status.
    {.name = "PullSheet",
     .reads = {{"/api/v2/providers/ollama/pull/job-1/status", Json{{"job_id", "job-1"},
                                                                   {"model", "llama3.2"},
                                                                   {"status", "success"},
                                                                   {"progress", 100},
                                                                   {"message", "done"},
                                                                   {"completed", true}}}},
     .open =
         [](RuntimeFacadeRig& rig) {
             rig.gateway.on("POST", "/api/v2/providers/ollama/pull",
                            FakeReply::json(Json{{"job_id", "job-1"}, {"status", "started"}}));
             auto* model = new ModelPullModel(*rig.controller);
             model->setModelName(QStringLiteral("llama3.2"));
             model->startPull();
             return model;
         },
     .loaded =
         [](QObject& page) {
             return static_cast<ModelPullModel&>(page).phase() == ModelPullModel::Phase::succeeded;
         }},
};

class ModelStudioPageReads : public ::testing::TestWithParam<PageReadsCase> {};
} // namespace

TEST_P(ModelStudioPageReads, EndWithTheirPageAndFreeTheConnections) {
    RuntimeFacadeRig rig;
    testsupport::expectLeftPagesReleaseTheirReads(rig, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pages, ModelStudioPageReads, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageReadsCase>& info) { return info.param.name; });
