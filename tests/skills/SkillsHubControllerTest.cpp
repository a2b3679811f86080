// The skills hub's state and gateway work against the fake gateway and a real
// store in a temporary folder: loads, deletes, toggles, exports, the engine
// picker, the resource events and the skill folders sheet.

#include "skills/SkillsHubController.h"
#include "gateway/GatewayUuid.h"

#include "gateway/GatewayCoding.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"

#include <gtest/gtest.h>

#include "SkillsTestData.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using namespace skilltest;
using testsupport::FakeReply;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {
// Runs the hub against a fake gateway, an event bus and a store on disk. Tests register replies,
// start the hub's tasks, and compare its state with the recorded requests and the stored agents. A
// task that is kept in a variable leaves its request open, so the state before the answer can be
// checked, while runTask() takes it to its end. The members depend on their order: the hub uses
// the container's context and the container uses the folder, so they are destroyed hub first and
// folder last.
class SkillsHubControllerTest : public ::testing::Test {
protected:
    RuntimeFacadeRig rig;
    QTemporaryDir storeDir;
    ModelContainer container{storeDir.path()};
    SkillsHubController hub{*rig.controller, rig.bus, container.mainContext()};

    // Replaces the list answer for later loads. The hub's own list does not change until one of
    // them runs.
    void serve(const Json& list) { rig.gateway.on("GET", kSkills, FakeReply::json(list)); }
    // Keeps the order of the hub's list and any repeated ids, so the comparisons cover both.
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& s : hub.skills()) {
            out.push_back(s.id);
        }
        return out;
    }
    // Inserts the agent in the context the hub uses and saves it, so that it is also on disk for a
    // second container. The returned pointer is the live object, through which tests see what a
    // save did to it.
    std::shared_ptr<PallexAgent> addAgent(const std::string& name, PallexAgent::EngineType engine,
                                          std::optional<std::vector<std::string>> paths) {
        auto agent = std::make_shared<PallexAgent>();
        agent->setName(name);
        agent->setEngine(engine);
        agent->setSkillsPaths(paths);
        container.mainContext().insert(agent);
        container.mainContext().save();
        return agent;
    }
    // Answers with the agent's own id and name and the given folders. The other fields are fixed,
    // the engine too, whichever agent is passed. Encoding through the app's codec gives the answer
    // the form its DTO defines.
    static Json agentAnswer(const PallexAgent& agent, std::optional<std::vector<std::string>> paths) {
        AgentDTO d;
        d.id = gatewayUuidText(agent.id());
        d.name = agent.name();
        d.engine = "antigravity";
        d.modelId = "model-1";
        d.securityPolicy = "read_only";
        d.skillsPaths = std::move(paths);
        d.createdAt = "2026-01-01T00:00:00Z";
        d.updatedAt = "2026-01-01T00:00:00Z";
        return gatewaycoding::Codec<AgentDTO>::encode(d);
    }
    // Uses the same id text as agentAnswer(), so the path and the body name the agent alike.
    static QByteArray agentPath(const PallexAgent& agent) {
        return "/api/v2/agents/" + QByteArray::fromStdString(gatewayUuidText(agent.id()));
    }
};
} // namespace

TEST_F(SkillsHubControllerTest, LoadKeepsTheGatewaysOrderAndAFailedLoadKeepsTheList) {
    serve(sampleSkills());
    runTask(hub.loadSkills());
    EXPECT_EQ(ids(), (std::vector<std::string>{"k-1", "k-2", "k-3", "k-4", "k-5"}));
    EXPECT_FALSE(hub.isLoading());
    EXPECT_FALSE(hub.errorMessage());

    rig.gateway.on("GET", kSkills, FakeReply::detail(500, "skills offline"));
    runTask(hub.loadSkills());
    ASSERT_TRUE(hub.errorMessage());
    EXPECT_NE(hub.errorMessage()->find("skills offline"), std::string::npos) << *hub.errorMessage();
    // rfind with position 0 can only match at the very start, so this checks that the message does
    // not begin with "Failed".
    EXPECT_EQ(hub.errorMessage()->rfind("Failed", 0), std::string::npos); // no prefix
    EXPECT_EQ(hub.skills().size(), 5u);
    // A failed load sets the message without raising an alert, unlike the failed actions tested
    // below.
    EXPECT_FALSE(hub.showErrorAlert());

    // A good load clears the message and replaces the whole list, so five entries become one.
    serve(Json::array({skillJson("k-9", "only")}));
    runTask(hub.loadSkills());
    EXPECT_FALSE(hub.errorMessage());
    EXPECT_EQ(ids(), (std::vector<std::string>{"k-9"}));
}

TEST_F(SkillsHubControllerTest, DeleteRemovesEveryEntryWithTheIdWithoutAReload) {
    // Two entries share the id k-1. Removing by position, or stopping at the first match, would
    // leave one of them behind.
    serve(Json::array({skillJson("k-1", "a"), skillJson("k-2", "b"), skillJson("k-1", "a again")}));
    runTask(hub.loadSkills());
    rig.gateway.on("DELETE", kSkills + "/k-1", FakeReply::empty());
    runTask(hub.deleteSkill()); // no candidate: nothing sent
    EXPECT_EQ(rig.countOf("DELETE", kSkills + "/k-1"), 0u);

    // Only marks the candidate and gives the title its name. The request goes out with
    // deleteSkill().
    hub.requestDelete(hub.skills().front());
    EXPECT_EQ(hub.deleteTitle(), "Delete a?");
    runTask(hub.deleteSkill());
    EXPECT_EQ(rig.countOf("DELETE", kSkills + "/k-1"), 1u);
    EXPECT_EQ(ids(), (std::vector<std::string>{"k-2"}));
    EXPECT_FALSE(hub.deleteCandidate());
    // This one GET is the load at the start, so the entries were taken out of the list held in the
    // hub.
    EXPECT_EQ(rig.countOf("GET", kSkills), 1u);
    // With the candidate cleared the title falls back to its general wording.
    EXPECT_EQ(hub.deleteTitle(), "Delete this skill?");
}

TEST_F(SkillsHubControllerTest, FailedActionsAlertAndShowTheErrorBehind) {
    serve(sampleSkills());
    runTask(hub.loadSkills());
    struct Case {
        QByteArray method, path;
        std::function<void()> run;
        std::string prefix;
    };
    // A copy, so it stays valid whatever happens to the hub's list. The closures below hold it by
    // reference and run only within this test.
    const SkillDefinition first = hub.skills().front();
    const std::vector<Case> cases = {
        {"DELETE", kSkills + "/k-1",
         [&] {
             hub.requestDelete(first);
             runTask(hub.deleteSkill());
         },
         "Failed to delete skill: "},
        {"GET", kSkills + "/k-1/export", [&] { runTask(hub.exportSkill(first)); },
         "Failed to export skill: "},
        {"POST", kSkills + "/k-1/toggle", [&] { runTask(hub.toggleSkill(first, false)); },
         "Failed to toggle skill: "},
    };
    // Each failure must raise the serial above its last value, so two alerts in a row can be told
    // apart even when their text is the same.
    std::uint64_t serial = hub.alertSerial();
    for (const auto& c : cases) {
        rig.gateway.on(c.method, c.path, FakeReply::detail(500, "refused here"));
        c.run();
        EXPECT_TRUE(hub.showErrorAlert()) << c.prefix;
        // The alert and the message behind it hold the same text, the action's prefix followed by
        // the gateway's detail.
        EXPECT_EQ(hub.alertMessage(), c.prefix + "refused here");
        EXPECT_EQ(hub.errorMessage(), c.prefix + "refused here");
        EXPECT_GT(hub.alertSerial(), serial);
        serial = hub.alertSerial();
        // A refused action leaves the list as it was, with five entries and the first still
        // enabled. The delete candidate is gone, so deleting again needs a new request.
        EXPECT_EQ(hub.skills().size(), 5u);
        EXPECT_TRUE(hub.skills().front().isEnabled);
        EXPECT_FALSE(hub.deleteCandidate());
        hub.dismissErrorAlert();
        EXPECT_TRUE(hub.errorMessage()); // kept until the next load
    }
    // The list answer from the start still stands, so this load succeeds and clears the message.
    runTask(hub.loadSkills());
    EXPECT_FALSE(hub.errorMessage());
}

TEST_F(SkillsHubControllerTest, ToggleTakesTheAnswerOnlyAfterItArrives) {
    serve(sampleSkills());
    runTask(hub.loadSkills());
    // The answer is disabled and carries no description, so both fields show whether it was taken
    // over.
    rig.gateway.on("POST", kSkills + "/k-1/toggle",
                   FakeReply::json(skillJson("k-1", "web-research", "antigravity_sdk", "web search", false))
                       .after(500ms));
    // Kept unfinished, so that the list can be read between the request and its answer.
    auto task = hub.toggleSkill(hub.skills().front(), false);
    // Asked, not yet answered: a fixed wait could outlast the answer's delay.
    ASSERT_TRUE(waitUntil([&] { return rig.countOf("POST", kSkills + "/k-1/toggle") == 1u; }));
    EXPECT_TRUE(hub.skills().front().isEnabled); // unchanged until the answer
    runTask(std::move(task));
    EXPECT_FALSE(hub.skills().front().isEnabled);
    EXPECT_EQ(hub.skills().front().description, std::nullopt); // the answer replaces the whole entry
    // The toggle is still the last request, so no reload followed it. Its body holds the wanted
    // state and nothing else.
    ASSERT_EQ(rig.facadeRequests().back().json(), (Json{{"is_enabled", false}}));
}

TEST_F(SkillsHubControllerTest, AToggleOfASkillThatLeftTheListChangesNothing) {
    serve(sampleSkills());
    runTask(hub.loadSkills());
    const SkillDefinition first = hub.skills().front();
    // The delay lets the reload below overtake this answer.
    rig.gateway.on(
        "POST", kSkills + "/k-1/toggle",
        FakeReply::json(skillJson("k-1", "web-research", "antigravity_sdk", "web", false)).after(150ms));
    auto task = hub.toggleSkill(first, false);
    // The new list no longer has k-1. When the late answer for it arrives there is no entry to
    // replace, and it must not be added again.
    serve(Json::array({skillJson("k-2", "b")}));
    runTask(hub.loadSkills());
    runTask(std::move(task));
    EXPECT_EQ(ids(), (std::vector<std::string>{"k-2"}));
    // The toggle itself succeeded, so a missing entry is no reason for an alert.
    EXPECT_FALSE(hub.showErrorAlert());
}

TEST_F(SkillsHubControllerTest, ExportPresentsThePreview) {
    serve(sampleSkills());
    runTask(hub.loadSkills());
    rig.gateway.on(
        "GET", kSkills + "/k-2/export",
        FakeReply::json(Json{{"skill", skillJson("k-2", "pdf-reader")}, {"content", "---\nname: x\n"}}));
    // Index 1 is k-2, the skill whose export answer was registered above.
    runTask(hub.exportSkill(hub.skills().at(1)));
    ASSERT_TRUE(hub.exportedSkillContent());
    EXPECT_EQ(hub.exportedSkillContent()->skill.name, "pdf-reader");
    EXPECT_EQ(hub.exportedSkillContent()->content, "---\nname: x\n");
    hub.dismissExport();
    EXPECT_FALSE(hub.exportedSkillContent());
}

TEST_F(SkillsHubControllerTest, EngineChangeResetsTheCategoryKeepsTheSearchAndSendsNothing) {
    serve(sampleSkills());
    runTask(hub.loadSkills());
    // These are the labels of the engine the hub starts with. k-4 belongs to the other engine, so
    // its category is not among them.
    EXPECT_EQ(hub.categories(), (std::vector<std::string>{"Code_exec", "Uncategorized", "Web Search"}));
    hub.setSelectedCategory("Uncategorized");
    EXPECT_EQ(hub.filteredSkills().size(), 2u); // missing and empty category
    hub.setSearchText("re");
    // The category is dropped because it came from the other engine's labels. The search text
    // stays and applies to the new engine at once, which leaves k-4.
    hub.setSelectedEngine(RuntimeKind::claudeAgentSdk);
    EXPECT_FALSE(hub.selectedCategory());
    EXPECT_EQ(hub.searchText(), "re");
    ASSERT_EQ(hub.filteredSkills().size(), 1u);
    EXPECT_EQ(hub.filteredSkills().front().id, "k-4");
    // That something is not sent cannot be waited for, so the event loop gets a little time in
    // which a stray request would show.
    testsupport::spin(50ms);
    EXPECT_EQ(rig.countOf("GET", kSkills), 1u);
}

TEST_F(SkillsHubControllerTest, EditedAndCreatedSkillsChangeTheListLocally) {
    serve(sampleSkills());
    runTask(hub.loadSkills());
    hub.beginEditSkill(hub.skills().at(2));
    SkillDefinition edited = hub.skills().at(2);
    edited.description = "changed";
    // The entry with the same id is replaced where it stands, at index 2, and the editor closes.
    hub.skillEdited(edited);
    EXPECT_EQ(hub.skills().at(2).description, "changed");
    EXPECT_FALSE(hub.editingSkill());
    hub.beginCreateSkill();
    SkillDefinition created = edited;
    // A new id makes this another skill, which is added at the end of the list.
    created.id = "k-new";
    hub.skillCreated(created);
    EXPECT_EQ(hub.skills().back().id, "k-new");
    EXPECT_FALSE(hub.showCreateSkill());
}

TEST_F(SkillsHubControllerTest, ReloadsOnlyOnSkillEventsWhileShown) {
    serve(sampleSkills());
    // Showing the page starts a load by itself, as the test never calls loadSkills().
    hub.pageShown();
    ASSERT_TRUE(waitUntil([&] { return hub.skills().size() == 5u && !hub.isLoading(); }));
    // Taken once the first load is over, so the counts below measure reloads alone.
    const size_t loads = rig.countOf("GET", kSkills);
    // Three near misses, a plural, a capital letter and another resource. None may cause a load,
    // so the kind must be exactly "skill".
    rig.bus.publish(AppRuntimeEvent::resourceChanged("skills", "updated", "x"));
    rig.bus.publish(AppRuntimeEvent::resourceChanged("Skill", "updated", "x"));
    rig.bus.publish(AppRuntimeEvent::resourceChanged("mcp_server", "updated", "x"));
    testsupport::spin(100ms);
    EXPECT_EQ(rig.countOf("GET", kSkills), loads);
    // The empty last argument does not matter, and the event still leads to exactly one more load.
    rig.bus.publish(AppRuntimeEvent::resourceChanged("skill", "deleted", ""));
    ASSERT_TRUE(waitUntil([&] { return rig.countOf("GET", kSkills) == loads + 1; }));

    hub.pageHidden();
    // The same kind of event as the one that caused a reload, but the hidden page must ignore it.
    rig.bus.publish(AppRuntimeEvent::resourceChanged("skill", "created", "k-9"));
    testsupport::spin(100ms);
    EXPECT_EQ(rig.countOf("GET", kSkills), loads + 1);
}

TEST_F(SkillsHubControllerTest, FolderSheetFillsTheDraftFromTheEnginesAgent) {
    using E = PallexAgent::EngineType;
    hub.openSkillPathsEditor(); // no agent at all
    EXPECT_EQ(hub.skillPathDraft(), "");
    EXPECT_TRUE(hub.showSkillPathsEditor());
    hub.setSkillPathDraft("typed");
    hub.dismissSkillPathsEditor();
    EXPECT_EQ(hub.skillPathDraft(), "typed"); // cancel keeps the draft

    // Stored first, so it is the fallback when no agent fits the engine. The antigravity agent
    // comes second, which shows that the first choice goes by engine and not by position.
    addAgent("open", E::openclaw, std::vector<std::string>{"/open"});
    addAgent("anti", E::antigravity, std::vector<std::string>{"/a", "/b"});
    // Opening fills the draft anew, so the text kept from the cancelled sheet is replaced by the
    // agent's folders, one on each line.
    hub.openSkillPathsEditor();
    EXPECT_EQ(hub.skillPathDraft(), "/a\n/b");
    hub.setSelectedEngine(RuntimeKind::claudeAgentSdk);
    hub.openSkillPathsEditor(); // no Claude agent: the first stored one
    EXPECT_EQ(hub.skillPathDraft(), "/open");
}

TEST_F(SkillsHubControllerTest, FolderSaveUpdatesTheAgentAndStoresOnlyAfterTheAnswer) {
    serve(sampleSkills());
    const auto agent =
        addAgent("anti", PallexAgent::EngineType::antigravity, std::vector<std::string>{"/old"});
    hub.openSkillPathsEditor();
    // Blanks around a line are cut and the empty line is dropped, which leaves the two folders in
    // wanted.
    hub.setSkillPathDraft("  /a/skills  \n\n/b/skills");
    const std::vector<std::string> wanted{"/a/skills", "/b/skills"};
    // The delay leaves room for the second press and for the look at the store before the answer.
    rig.gateway.on("PUT", agentPath(*agent), FakeReply::json(agentAnswer(*agent, wanted)).after(150ms));
    auto task = hub.saveSkillPaths();
    // The flag must be up as soon as the call returns, since it is what turns away the second
    // press.
    EXPECT_TRUE(hub.isSavingSkillPaths());
    runTask(hub.saveSkillPaths()); // a second press while saving sends nothing
    {
        // Before the answer the store still holds the old folders.
        ModelContainer before(storeDir.path());
        // A container of its own reads the files on disk, not the live objects that the hub works
        // with.
        const auto stored = before.mainContext().fetch<PallexAgent>();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.front()->skillsPaths(), std::vector<std::string>{"/old"});
    }
    runTask(std::move(task));
    // One PUT in all, although saveSkillPaths() was called twice.
    ASSERT_EQ(rig.countOf("PUT", agentPath(*agent)), 1u);
    Json sent;
    for (const auto& r : rig.facadeRequests()) {
        if (r.method == "PUT") {
            sent = r.json();
        }
    }
    EXPECT_EQ(sent.at("skills_paths"), Json(wanted));
    EXPECT_FALSE(hub.showSkillPathsEditor());
    EXPECT_FALSE(hub.isSavingSkillPaths());
    // The test never loads the list itself, so this GET comes from the save.
    EXPECT_EQ(rig.countOf("GET", kSkills), 1u); // reloaded

    // What the store holds, read through a second container on the same files.
    ModelContainer reread(storeDir.path());
    const auto stored = reread.mainContext().fetch<PallexAgent>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->skillsPaths(), wanted);
}

TEST_F(SkillsHubControllerTest, ARefusedFolderSaveKeepsTheStoredFolders) {
    const auto agent =
        addAgent("anti", PallexAgent::EngineType::antigravity, std::vector<std::string>{"/old"});
    hub.openSkillPathsEditor();
    hub.setSkillPathDraft("/new");
    rig.gateway.on("PUT", agentPath(*agent), FakeReply::detail(500, "agent locked"));
    runTask(hub.saveSkillPaths());
    // Checked on the live object, which must keep its old folders just as the store does.
    EXPECT_EQ(agent->skillsPaths(), std::vector<std::string>{"/old"});
    // The failure shows in the sheet; no alert behind it, and the list stays.
    EXPECT_FALSE(hub.showErrorAlert());
    EXPECT_EQ(hub.errorMessage(), std::nullopt);
    EXPECT_EQ(hub.skillPathsError(), "Failed to save skill folders: agent locked");
    EXPECT_TRUE(hub.showSkillPathsEditor());
    EXPECT_EQ(hub.skillPathDraft(), "/new");
    // Closing and opening again starts the sheet without the old error.
    hub.dismissSkillPathsEditor();
    hub.openSkillPathsEditor();
    EXPECT_EQ(hub.skillPathsError(), std::nullopt);
}

TEST_F(SkillsHubControllerTest, FolderSaveWithoutAnAgentOnlyClosesTheSheet) {
    hub.openSkillPathsEditor();
    runTask(hub.saveSkillPaths());
    EXPECT_FALSE(hub.showSkillPathsEditor());
    // Without an agent there is nothing to send, and not even the list is reloaded.
    EXPECT_TRUE(rig.facadeRequests().empty());
}

// A gateway that issues lower-case ids and compares them as text.
TEST_F(SkillsHubControllerTest, FolderSaveReachesALowerCaseGateway) {
    rig.gateway.setLowerCaseIds(true);
    serve(sampleSkills());
    const auto agent =
        addAgent("anti", PallexAgent::EngineType::antigravity, std::vector<std::string>{"/old"});
    hub.openSkillPathsEditor();
    hub.setSkillPathDraft("/new");
    // The path is built with the app's own id text. Ids are compared as text here, so a PUT whose
    // id differed in case would not reach this answer.
    rig.gateway.on("PUT", agentPath(*agent),
                   FakeReply::json(agentAnswer(*agent, std::vector<std::string>{"/new"})));
    runTask(hub.saveSkillPaths());
    EXPECT_FALSE(hub.showErrorAlert()) << hub.alertMessage();
    EXPECT_FALSE(hub.showSkillPathsEditor());
    EXPECT_EQ(agent->skillsPaths(), std::vector<std::string>{"/new"});
}

// The folders go to the agent whose folders filled the draft, although the
// engine picked since then names another.
TEST_F(SkillsHubControllerTest, FolderSaveGoesToTheAgentThatFilledTheDraft) {
    serve(sampleSkills());
    const auto anti = addAgent("anti", PallexAgent::EngineType::antigravity, std::vector<std::string>{"/a"});
    const auto claude =
        addAgent("claude", PallexAgent::EngineType::claudeAgentSDK, std::vector<std::string>{"/c"});
    hub.openSkillPathsEditor();
    ASSERT_EQ(hub.skillPathDraft(), "/a");
    hub.setSkillPathDraft("/a2");
    // The engine changes between filling the draft and saving it, which is the case under test.
    hub.setSelectedEngine(RuntimeKind::claudeAgentSdk);
    // Makes sure that the engine now leads to the other agent. Otherwise the counts below could
    // not tell the two choices apart.
    ASSERT_EQ(hub.agentForSelectedEngine(), claude);
    rig.gateway.on("PUT", agentPath(*anti),
                   FakeReply::json(agentAnswer(*anti, std::vector<std::string>{"/a2"})));
    runTask(hub.saveSkillPaths());
    EXPECT_EQ(rig.countOf("PUT", agentPath(*anti)), 1u);
    EXPECT_EQ(rig.countOf("PUT", agentPath(*claude)), 0u);
    // The live objects show the same result, with new folders on the agent that filled the draft
    // and the other one untouched.
    EXPECT_EQ(anti->skillsPaths(), std::vector<std::string>{"/a2"});
    EXPECT_EQ(claude->skillsPaths(), std::vector<std::string>{"/c"});
}

// A save of the shared context while the gateway decides (a snapshot merge, a
// sync) stores nothing of the refused folders.
TEST_F(SkillsHubControllerTest, ARefusedFolderSaveStoresNothingThroughAContextSaveMeanwhile) {
    const auto agent =
        addAgent("anti", PallexAgent::EngineType::antigravity, std::vector<std::string>{"/old"});
    hub.openSkillPathsEditor();
    hub.setSkillPathDraft("/new");
    // The delay opens the gap between request and refusal in which the other save takes place.
    rig.gateway.on("PUT", agentPath(*agent), FakeReply::detail(500, "agent locked").after(200ms));
    auto task = hub.saveSkillPaths();
    // Waits until the request is out but not answered, so that the save below falls into that gap.
    ASSERT_TRUE(waitUntil([&] { return rig.countOf("PUT", agentPath(*agent)) == 1u; }));
    // The new folders may not be set on the agent before the answer. If they were, the context
    // would have changes, and the next save() by any caller would write them to disk.
    EXPECT_FALSE(container.mainContext().hasChanges());
    container.mainContext().save();
    runTask(std::move(task));
    ASSERT_TRUE(hub.skillPathsError().has_value()); // shown inside the sheet
    EXPECT_EQ(agent->skillsPaths(), std::vector<std::string>{"/old"});
    // Read from the files again, since the live agent alone would not show what the save in
    // between had written.
    ModelContainer reread(storeDir.path());
    const auto stored = reread.mainContext().fetch<PallexAgent>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->skillsPaths(), std::vector<std::string>{"/old"});
}

// The categories are kept between changes (a keystroke does not make them
// again), so every change of the list or the engine must bring them up to date.
TEST_F(SkillsHubControllerTest, CategoriesFollowEveryChangeOfTheListAndTheEngine) {
    using Labels = std::vector<std::string>;
    serve(sampleSkills());
    runTask(hub.loadSkills());
    // The revision to compare with. The search must leave it alone, and the changes of the list
    // must raise it by the end.
    const std::uint64_t loaded = hub.skillsRevision();
    EXPECT_EQ(hub.categories(), (Labels{"Code_exec", "Uncategorized", "Web Search"}));
    // This search stays set for the rest of the test, yet the labels below are complete, so the
    // categories do not depend on the search text.
    hub.setSearchText("zzz");
    EXPECT_EQ(hub.skillsRevision(), loaded); // a filter leaves the list alone

    SkillDefinition created = hub.skills().front();
    created.id = "k-new";
    created.category = "mcp";
    hub.beginCreateSkill();
    hub.skillCreated(created);
    EXPECT_EQ(hub.categories(), (Labels{"Code_exec", "Mcp", "Uncategorized", "Web Search"}));

    SkillDefinition edited = hub.skills().at(2); // shell, code_exec
    // This was the only skill with code_exec, so "Code_exec" disappears as "System" comes in.
    edited.category = "system";
    hub.skillEdited(edited);
    EXPECT_EQ(hub.categories(), (Labels{"Mcp", "System", "Uncategorized", "Web Search"}));

    // Has the id of the skill created above, so it replaces that entry. "Mcp" goes and "Web" takes
    // its place.
    SkillDefinition kept = created;
    kept.category = "web";
    hub.keepSavedSkill(kept);
    EXPECT_EQ(hub.categories(), (Labels{"System", "Uncategorized", "Web", "Web Search"}));

    rig.gateway.on("DELETE", kSkills + "/k-1", FakeReply::empty());
    // The first entry is k-1, the last with "web search". Its label goes with it, while "Web"
    // stays because of k-new.
    hub.requestDelete(hub.skills().front());
    runTask(hub.deleteSkill());
    EXPECT_EQ(hub.categories(), (Labels{"System", "Uncategorized", "Web"}));

    rig.gateway.on("POST", kSkills + "/k-2/toggle",
                   FakeReply::json(skillJson("k-2", "pdf-reader", "antigravity_sdk", "file io")));
    // After the delete k-2 is the first entry. The answer gives it the category "file io", and
    // "Uncategorized" remains because of k-5, the other skill without one.
    runTask(hub.toggleSkill(hub.skills().front(), true));
    EXPECT_EQ(hub.categories(), (Labels{"File Io", "System", "Uncategorized", "Web"}));

    // No list change here, only the engine. The labels must be made again for its single skill,
    // k-4.
    hub.setSelectedEngine(RuntimeKind::claudeAgentSdk);
    EXPECT_EQ(hub.categories(), (Labels{"Code"}));
    EXPECT_GT(hub.skillsRevision(), loaded);
}
