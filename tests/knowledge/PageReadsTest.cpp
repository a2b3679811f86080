// The knowledge and memory pages left while the gateway is slow: their
// loads end with them and hold none of the host's connections.

#include "knowledge/KnowledgeHubModel.h"
#include "knowledge/MemoryHubModel.h"

#include <gtest/gtest.h>

#include "KnowledgeTestData.h"
#include "support/PageReadsRelease.h"

using testsupport::PageReadsCase;

namespace {
const PageReadsCase kPages[] = {
    {.name = "Knowledge",
     .reads = {{"/api/v2/knowledge", Json::array({knowledgetest::document("d1")})}},
     .open =
         [](RuntimeFacadeRig& rig) {
             auto* model = new KnowledgeHubModel(*rig.controller, rig.prefs);
             model->startLoad();
             return model;
         },
     .loaded =
         [](QObject& page) {
             auto& model = static_cast<KnowledgeHubModel&>(page);
             return !model.isLoading() && model.documents().size() == 1;
         }},
    {.name = "Memory",
     .reads = {{"/api/v2/memory", Json::array({knowledgetest::record("m1")})}},
     .open =
         [](RuntimeFacadeRig& rig) {
             auto* model = new MemoryHubModel(*rig.controller, rig.prefs);
             model->startLoad();
             return model;
         },
     .loaded =
         [](QObject& page) {
             auto& model = static_cast<MemoryHubModel&>(page);
             return !model.isLoading() && model.records().size() == 1;
         }},
};

class KnowledgePageReads : public ::testing::TestWithParam<PageReadsCase> {};
} // namespace

TEST_P(KnowledgePageReads, EndWithTheirPageAndFreeTheConnections) {
    RuntimeFacadeRig rig;
    testsupport::expectLeftPagesReleaseTheirReads(rig, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pages, KnowledgePageReads, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageReadsCase>& info) { return info.param.name; });
