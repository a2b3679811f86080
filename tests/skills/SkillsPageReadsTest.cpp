// The tool server and skill pages left while the gateway holds its answers:
// the reads each page started end with it, and the next section's read goes
// out at once.

#include "core/DetachedTask.h"
#include "skills/MCPHubView.h"
#include "skills/MCPSettingsView.h"
#include "skills/SkillEditView.h"
#include "skills/SkillsHubView.h"
#include "skills/SkillsSettingsView.h"
#include "store/ModelContainer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "MCPHubTestData.h"
#include "SkillsTestData.h"
#include "support/PageReadsRelease.h"
#include "support/RuntimeFacadeRig.h"

using testsupport::FakeReply;

namespace {
const QByteArray kExport = "/api/v2/skills/k-1/export";

struct SkillsPages {
    RuntimeFacadeRig rig;
    QTemporaryDir storeDir;
    ModelContainer container{storeDir.path()};
};

SkillDefinition listedSkill() {
    SkillDefinition s;
    s.id = "k-1";
    s.name = "web-research";
    s.path = "/skills/web-research/SKILL.md";
    s.runtimeKind = RuntimeKind::antigravitySdk;
    s.isEnabled = true;
    return s;
}

std::unique_ptr<QObject> shown(QWidget* page) {
    page->resize(1000, 700);
    page->show();
    return std::unique_ptr<QObject>(page);
}

std::unique_ptr<QObject> editor(SkillsPages& f, std::optional<SkillDefinition> editing) {
    return shown(new SkillEditView(
        *f.rig.controller, std::move(editing), RuntimeKind::claudeAgentSdk, [](const SkillDefinition&) {},
        [] {}));
}

// The list answered (so only the exports hold connections), unless the
// exports already hold them all and the list waits for one.
void listedOrHostFull(SkillsPages& f, const std::function<bool()>& listed) {
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return listed() || testsupport::requestsWaitingAll(f.rig.client) > 0; }));
}

struct PageCase {
    const char* name;
    std::vector<QByteArray> loads;
    std::function<std::unique_ptr<QObject>(SkillsPages&)> open;
};

const PageCase kPages[] = {
    {"McpHub",
     {mcptest::kServers},
     [](SkillsPages& f) { return shown(new MCPHubView(*f.rig.controller, f.rig.bus)); }},
    {"McpSettings",
     {mcptest::kServers},
     [](SkillsPages& f) { return shown(new MCPSettingsView(*f.rig.controller)); }},
    {"SkillsHub",
     {skilltest::kSkills},
     [](SkillsPages& f) {
         return shown(new SkillsHubView(*f.rig.controller, f.rig.bus, f.container.mainContext()));
     }},
    {"SkillsSettings",
     {skilltest::kSkills},
     [](SkillsPages& f) { return shown(new SkillsSettingsView(*f.rig.controller, f.rig.bus)); }},
    // The export a row's menu asks for, while the list itself is answered.
    {"SkillsHubExport",
     {kExport},
     [](SkillsPages& f) {
         f.rig.gateway.on("GET", skilltest::kSkills, FakeReply::json(Json::array()));
         auto* page = new SkillsHubView(*f.rig.controller, f.rig.bus, f.container.mainContext());
         auto owned = shown(page);
         listedOrHostFull(f, [page] { return !page->hub().isLoading(); });
         startDetached(page->hub().exportSkill(listedSkill()));
         return owned;
     }},
    {"SkillsSettingsExport",
     {kExport},
     [](SkillsPages& f) {
         f.rig.gateway.on("GET", skilltest::kSkills, FakeReply::json(Json::array()));
         auto* page = new SkillsSettingsView(*f.rig.controller, f.rig.bus);
         auto owned = shown(page);
         listedOrHostFull(f, [page] { return !page->section().isLoading(); });
         startDetached(page->section().exportSkill(listedSkill()));
         return owned;
     }},
    {"SkillEditorOfASkill", {kExport}, [](SkillsPages& f) { return editor(f, listedSkill()); }},
    {"SkillEditorOfANewSkill",
     {"/api/v2/workspaces"},
     [](SkillsPages& f) { return editor(f, std::nullopt); }},
};

class SkillsPageReads : public ::testing::TestWithParam<PageCase> {};
} // namespace

TEST_P(SkillsPageReads, APageLeftEndsItsReads) {
    SkillsPages f;
    const PageCase& page = GetParam();
    testsupport::expectLeftPagesReleaseTheirReads(f.rig.client, f.rig.gateway, page.loads,
                                                  [&] { return page.open(f); });
}

INSTANTIATE_TEST_SUITE_P(Pages, SkillsPageReads, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                             return std::string(info.param.name);
                         });
