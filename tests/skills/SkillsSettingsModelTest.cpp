// The "Skills & Commands" settings section without widgets, against the fake
// gateway: the first display, loads, events, toggles, exports, deletes and
// the create and edit sheets.

#include "skills/SkillsSettingsModel.h"

#include "gateway/GatewayCoding.h"

#include <gtest/gtest.h>

#include "SkillsTestData.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using namespace skilltest;
using testsupport::FakeReply;
using testsupport::runTask;
using testsupport::waitUntil;
using Content = SkillsSettingsModel::Content;

namespace {
class SkillsSettingsModelTest : public ::testing::Test {
protected:
    RuntimeFacadeRig rig;
    SkillsSettingsModel section{*rig.controller, rig.bus};

    void serve(const Json& list) { rig.gateway.on("GET", kSkills, FakeReply::json(list)); }
    void loaded(const Json& list) {
        serve(list);
        runTask(section.loadSkills());
        ASSERT_EQ(section.skills().size(), list.size());
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& s : section.skills()) {
            out.push_back(s.id);
        }
        return out;
    }
    static SkillDefinition decode(const Json& j) { return gatewaycoding::Codec<SkillDefinition>::decode(j); }
};
} // namespace

TEST_F(SkillsSettingsModelTest, FirstDisplayIsLoadingAndTheEmptyListOnlyAfterASuccessfulLoad) {
    EXPECT_EQ(section.content(), Content::loading);
    EXPECT_TRUE(section.isLoading());

    rig.gateway.on("GET", kSkills, FakeReply::detail(500, "workspace offline"));
    runTask(section.loadSkills());
    EXPECT_EQ(section.content(), Content::error); // never the empty text
    EXPECT_EQ(section.errorMessage(), "workspace offline");
    EXPECT_FALSE(section.showErrorAlert()); // a load failure has no alert

    serve(Json::array());
    runTask(section.loadSkills()); // "Retry"
    EXPECT_EQ(section.content(), Content::list);
    EXPECT_TRUE(section.skills().empty());
    EXPECT_FALSE(section.errorMessage());
}

TEST_F(SkillsSettingsModelTest, AFailedLoadKeepsTheListBehindTheErrorView) {
    loaded(sampleSkills());
    rig.gateway.on("GET", kSkills, FakeReply::detail(500, "gone"));
    runTask(section.loadSkills());
    EXPECT_EQ(section.content(), Content::error);
    EXPECT_EQ(ids(), (std::vector<std::string>{"k-1", "k-2", "k-3", "k-4", "k-5"}));
}

TEST_F(SkillsSettingsModelTest, OnlySkillEventsReloadWhileShown) {
    serve(sampleSkills());
    section.appeared();
    ASSERT_TRUE(waitUntil([&] { return section.skills().size() == 5u && !section.isLoading(); }));
    const size_t loads = rig.countOf("GET", kSkills);
    rig.bus.publish(AppRuntimeEvent::resourceChanged("mcp_server", "updated", "x"));
    rig.bus.publish(AppRuntimeEvent::resourceChanged("agent", "created", "x"));
    rig.bus.publish(AppRuntimeEvent::resourceChanged("skills", "updated", "x"));
    testsupport::spin(100ms);
    EXPECT_EQ(rig.countOf("GET", kSkills), loads);
    for (const char* action : {"created", "deleted", "anything"}) {
        const size_t before = rig.countOf("GET", kSkills);
        rig.bus.publish(AppRuntimeEvent::resourceChanged("skill", action, ""));
        ASSERT_TRUE(waitUntil([&] { return rig.countOf("GET", kSkills) == before + 1; })) << action;
    }
    ASSERT_TRUE(waitUntil([&] { return !section.isLoading(); }));

    section.disappeared();
    const size_t after = rig.countOf("GET", kSkills);
    rig.bus.publish(AppRuntimeEvent::resourceChanged("skill", "created", "k-9"));
    testsupport::spin(100ms);
    EXPECT_EQ(rig.countOf("GET", kSkills), after);
}

TEST_F(SkillsSettingsModelTest, ToggleReplacesTheEntryOnlyWithTheAnswer) {
    loaded(sampleSkills());
    rig.gateway.on(
        "POST", kSkills + "/k-1/toggle",
        FakeReply::json(skillJson("k-1", "web-research", "antigravity_sdk", "web", false)).after(500ms));
    auto task = section.toggleSkill(section.skills().front(), false);
    // Asked, not yet answered: a fixed wait could outlast the answer's delay.
    ASSERT_TRUE(waitUntil([&] { return rig.countOf("POST", kSkills + "/k-1/toggle") == 1u; }));
    EXPECT_TRUE(section.skills().front().isEnabled);
    runTask(std::move(task));
    EXPECT_FALSE(section.skills().front().isEnabled);
    EXPECT_EQ(section.skills().front().description, std::nullopt); // the whole entry replaced
    EXPECT_EQ(rig.facadeRequests().back().json(), (Json{{"is_enabled", false}}));
}

TEST_F(SkillsSettingsModelTest, AToggleAnswerForASkillThatLeftTheListIsDropped) {
    loaded(sampleSkills());
    const SkillDefinition first = section.skills().front();
    rig.gateway.on(
        "POST", kSkills + "/k-1/toggle",
        FakeReply::json(skillJson("k-1", "web-research", "antigravity_sdk", "web", false)).after(150ms));
    auto task = section.toggleSkill(first, false);
    loaded(Json::array({skillJson("k-2", "b")}));
    runTask(std::move(task));
    EXPECT_EQ(ids(), (std::vector<std::string>{"k-2"}));
    EXPECT_FALSE(section.showErrorAlert());
    EXPECT_EQ(section.content(), Content::list);
}

TEST_F(SkillsSettingsModelTest, FailedActionsAlertAndShowTheErrorViewUntilRetry) {
    loaded(sampleSkills());
    const SkillDefinition first = section.skills().front();
    struct Case {
        QByteArray method, path;
        std::function<void()> run;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"POST", kSkills + "/k-1/toggle", [&] { runTask(section.toggleSkill(first, false)); },
         "Failed to toggle skill: "},
        {"GET", kSkills + "/k-1/export", [&] { runTask(section.exportSkill(first)); },
         "Failed to export skill: "},
        {"DELETE", kSkills + "/k-1",
         [&] {
             section.requestDelete(first);
             runTask(section.confirmDelete());
         },
         "Failed to delete skill: "},
    };
    for (const auto& c : cases) {
        const std::uint64_t serial = section.alertSerial();
        rig.gateway.on(c.method, c.path, FakeReply::detail(500, "refused here"));
        c.run();
        EXPECT_TRUE(section.showErrorAlert()) << c.prefix;
        EXPECT_EQ(section.alertMessage(), c.prefix + "refused here");
        EXPECT_GT(section.alertSerial(), serial);
        EXPECT_EQ(section.content(), Content::error); // behind the alert
        EXPECT_EQ(section.skills().size(), 5u);
        EXPECT_TRUE(section.skills().front().isEnabled);
        EXPECT_FALSE(section.deleteCandidate());
        EXPECT_FALSE(section.exportedSkillContent());
        section.dismissErrorAlert();
        EXPECT_FALSE(section.showErrorAlert());
        EXPECT_EQ(section.content(), Content::error); // until the next load
    }
    runTask(section.loadSkills());
    EXPECT_EQ(section.content(), Content::list);
}

TEST_F(SkillsSettingsModelTest, ExportOpensThePreview) {
    loaded(sampleSkills());
    rig.gateway.on(
        "GET", kSkills + "/k-2/export",
        FakeReply::json(Json{{"skill", skillJson("k-2", "pdf-reader")}, {"content", "---\nname: x\n"}}));
    runTask(section.exportSkill(section.skills().at(1)));
    ASSERT_TRUE(section.exportedSkillContent());
    EXPECT_EQ(section.exportedSkillContent()->content, "---\nname: x\n");
    section.dismissExport();
    EXPECT_FALSE(section.exportedSkillContent());
}

TEST_F(SkillsSettingsModelTest, ConfirmedDeleteRemovesEveryEntryWithTheIdAndCancelNothing) {
    loaded(Json::array({skillJson("k-1", "a"), skillJson("k-2", "b"), skillJson("k-1", "a again")}));
    rig.gateway.on("DELETE", kSkills + "/k-1", FakeReply::empty());
    EXPECT_EQ(section.deleteTitle(), "Delete this skill?");
    runTask(section.confirmDelete()); // no candidate: nothing sent
    EXPECT_EQ(rig.countOf("DELETE", kSkills + "/k-1"), 0u);

    section.requestDelete(section.skills().front());
    EXPECT_EQ(section.deleteTitle(), "Delete a?");
    section.cancelDelete();
    EXPECT_FALSE(section.deleteCandidate());
    runTask(section.confirmDelete());
    EXPECT_EQ(rig.countOf("DELETE", kSkills + "/k-1"), 0u);
    EXPECT_EQ(section.skills().size(), 3u);

    section.requestDelete(section.skills().front());
    auto task = section.confirmDelete();
    EXPECT_FALSE(section.deleteCandidate()); // the confirmation closes at once
    runTask(std::move(task));
    EXPECT_EQ(rig.countOf("DELETE", kSkills + "/k-1"), 1u);
    EXPECT_EQ(ids(), (std::vector<std::string>{"k-2"}));
    EXPECT_EQ(rig.countOf("GET", kSkills), 1u); // no reload
}

TEST_F(SkillsSettingsModelTest, CreatedSkillsAreAppendedAndEditsReplaceOnlyAListedId) {
    loaded(
        Json::array({skillJson("k-1", "a", "claude_agent_sdk"), skillJson("k-2", "b", "claude_agent_sdk")}));
    EXPECT_EQ(SkillsSettingsModel::createRuntimeKind, RuntimeKind::antigravitySdk);
    section.beginCreateSkill();
    EXPECT_TRUE(section.showCreateSkill());
    section.skillCreated(decode(skillJson("k-1", "a twin")));
    EXPECT_FALSE(section.showCreateSkill());
    EXPECT_EQ(ids(), (std::vector<std::string>{"k-1", "k-2", "k-1"})); // no look for the same id
    section.beginCreateSkill();
    section.dismissCreateSkill();
    EXPECT_FALSE(section.showCreateSkill());

    section.beginEditSkill(section.skills().at(1));
    ASSERT_TRUE(section.editingSkill());
    section.skillEdited(decode(skillJson("k-9", "gone")));
    EXPECT_FALSE(section.editingSkill());
    EXPECT_EQ(ids(), (std::vector<std::string>{"k-1", "k-2", "k-1"}));

    section.beginEditSkill(section.skills().front());
    section.skillEdited(decode(skillJson("k-1", "renamed", "claude_agent_sdk")));
    EXPECT_EQ(section.skills().at(0).name, "renamed");
    EXPECT_EQ(section.skills().at(2).name, "a twin"); // only the first
    section.beginEditSkill(section.skills().front());
    section.dismissEditSkill();
    EXPECT_FALSE(section.editingSkill());
}

TEST_F(SkillsSettingsModelTest, LeavingTheScreenDropsTheAppearancesLoad) {
    loaded(Json::array({skillJson("k-1", "a")}));
    rig.gateway.on("GET", kSkills, FakeReply::json(Json::array()).after(150ms));
    section.appeared();
    section.disappeared();
    testsupport::spin(300ms);
    EXPECT_EQ(ids(), (std::vector<std::string>{"k-1"}));
}
