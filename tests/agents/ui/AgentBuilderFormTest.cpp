// The single-page agent form: its widget-free model (first fill, runtime by
// engine mode, runtime options, enabling, saved values, runtime change, tool
// list, preview, layout width), its save through the agent repository against
// the fake gateway and a real store (refused save, double press), and the
// view offscreen, opened from the Agents hub, with a screenshot.

#include "agents/ui/AgentBuilderFormModel.h"
#include "agents/ui/AgentBuilderView.h"
#include "agents/ui/AgentsHubView.h"
#include "core/PreferenceKeys.h"
#include "gateway/GatewayUuid.h"
#include "widgets/AppearanceController.h"
#include "widgets/ThemeColors.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "AgentWizardTestSupport.h"

using namespace std::chrono_literals;
using agentwizardtest::WizardRig;
using testsupport::FakeReply;
using testsupport::runTask;
using testsupport::waitUntil;
using Runtime = AgentRuntimeKind;
using Policy = PallexAgent::SecurityPolicy;
using Form = AgentBuilderFormModel;

namespace {

// The id in the fake gateway's answer to a create. The double press test finds the one stored row
// under this same id, so the local record takes the id the gateway issued.
const char* const kCreatedId = "6f1c2a3b-0000-4000-8000-0000000000f1";

// Adds to the wizard's rig what the form needs: a tool list served without a gateway request, a
// count of how often it was asked for, and a builder for stored agents. The forms it builds call
// back into it, so the rig has to outlive them; each test declares it first, which destroys it
// last.
struct FormRig : WizardRig {
    std::vector<std::string> tools;
    // Goes up at the start of a discovery, so a test can take the value before an action and
    // expect exactly one more after it.
    int discoveries = 0;

    // A null agent gives a create form, any other agent an edit form for that record. The
    // discovery captures the rig by pointer and reads `tools` when it runs, so a test may fill the
    // list after the form was built.
    std::unique_ptr<Form> form(std::shared_ptr<PallexAgent> agent = nullptr) {
        auto f = std::make_unique<Form>(*controller, context(), prefs, std::move(agent));
        f->setToolDiscovery([this]() -> QCoro::Task<std::vector<std::string>> {
            ++discoveries;
            co_return tools;
        });
        return f;
    }
    // Puts a record into the local store without any gateway request. The model text
    // "openai/gpt-4o" splits into provider and model when a form loads it; the skill id and the
    // workspace path are there so the refused save can show that both come back in the PUT body.
    std::shared_ptr<PallexAgent> stored(const std::string& name) {
        auto agent = std::make_shared<PallexAgent>();
        agent->setName(name);
        agent->setEngineRawValue("claude_agent_sdk");
        agent->setModelRawValue("openai/gpt-4o");
        agent->setSkillIDs({"s1"});
        agent->setWorkspacePath(std::string("/ws"));
        context().insert(agent);
        context().save();
        return agent;
    }
    // Answers are registered under this path, so it must be the same text the repository sends;
    // both the prefix and the form of the id count.
    std::string agentPath(const PallexAgent& agent) const {
        return "/api/v2/agents/" + gatewayUuidText(agent.id());
    }
    // Counts creates and updates only. Reads of agents, servers or models leave the number alone,
    // so a test can wait for it to reach 1 or check that it stayed there.
    int agentWrites() const {
        int n = 0;
        for (const auto& r : facadeRequests()) {
            // The conditional operator binds weaker than &&, so the whole test, method and path
            // together, decides between 1 and 0.
            n += (r.method == "POST" || r.method == "PUT") && r.path().startsWith("/api/v2/agents") ? 1 : 0;
        }
        return n;
    }
};

// The "allowed_tools" key is the one the form's own discovery collects tool names from.
Json serverWithTools(const std::string& id, std::vector<std::string> tools) {
    Json j = agentwizardtest::server(id, id);
    j["allowed_tools"] = tools;
    return j;
}

// Turns a model back into gateway JSON, so that a reload through the fake gateway yields the same
// models a test put in directly. An unset tool support becomes false and unset runtimes become an
// empty list.
Json modelJson(const ModelDTO& m) {
    Json j{{"id", m.id},
           {"provider_id", m.providerId},
           {"provider_kind", m.providerKind},
           {"model_id", m.modelId},
           {"display_name", m.displayName},
           {"supports_tools", m.supportsTools.value_or(false)},
           {"compatible_runtimes", m.compatibleRuntimes.value_or(std::vector<std::string>{})}};
    // An unset family or reason map leaves its key out, instead of sending a null.
    if (m.family) {
        j["family"] = *m.family;
    }
    if (m.incompatibilityReasons) {
        j["incompatibility_reasons"] = *m.incompatibilityReasons;
    }
    return j;
}

} // namespace

// The stored model text is cut at its first "/" only: "ollama/llama3/8b" gives provider "ollama"
// and model "llama3/8b", the second slash staying in the model. Without a slash the whole text is
// the model. The part before the slash fills both the provider id and the provider kind, since the
// record holds nothing that tells them apart.
TEST(AgentBuilderForm, InitialFillOfAnEditedAgent) {
    FormRig rig;
    const struct {
        std::string stored;
        std::string modelId;
        std::string provider;
    } cases[] = {
        {"ollama/llama3/8b", "llama3/8b", "ollama"},
        {"/llama3", "llama3", ""}, // a leading "/": an empty provider
        {"gemini-3.5-flash", "gemini-3.5-flash", ""},
    };
    for (const auto& c : cases) {
        auto agent = std::make_shared<PallexAgent>();
        agent->setName("Planner");
        // One of the known engine texts; it loads as the Claude runtime.
        agent->setEngineRawValue("openclaw");
        agent->setModelRawValue(c.stored);
        // No policy has this text, so the form falls back to Read-Only, as checked below.
        agent->setSecurityPolicyRawValue("Sometimes");
        agent->setMcpAllowedTools(std::vector<std::string>{"a", "b"});
        // The form holds attached tools as a set, so the repeated "t" counts once.
        agent->setAttachedTools({"t", "t", "u"});
        auto form = rig.form(agent);
        form->loadInitialState();
        EXPECT_EQ(form->selectedModelID(), c.modelId) << c.stored;
        EXPECT_EQ(form->selectedProviderID(), c.provider) << c.stored;
        EXPECT_EQ(form->selectedProviderKind(), c.provider) << c.stored;
        // The fill's runtime is no runtime change: the model stays.
        EXPECT_EQ(form->selectedRuntime(), Runtime::claudeAgentSDK);
        EXPECT_EQ(form->securityPolicy(), Policy::readOnly);
        // The agent has no emoji set, so the form fills in its default.
        EXPECT_EQ(form->identityEmoji(), "\xF0\x9F\xA4\x96");
        EXPECT_EQ(form->mcpAllowedToolsText(), "a, b");
        EXPECT_EQ(form->attachedTools(), (std::set<std::string>{"t", "u"}));
        EXPECT_EQ(form->title(), "Edit Agent");
        EXPECT_EQ(form->confirmTitle(), "Save");
    }
    // An unknown engine text lands on Antigravity, the opposite of a new form, which starts on
    // Claude unless the mode says otherwise.
    auto engine = std::make_shared<PallexAgent>();
    engine->setEngineRawValue("claude"); // none of the three engine texts
    auto form = rig.form(engine);
    form->loadInitialState();
    EXPECT_EQ(form->selectedRuntime(), Runtime::antigravitySDK);
}

// Only the exact text "Antigravity Only" starts a new form on Antigravity. The comparison is
// case-sensitive, so the lower-case spelling counts as any other text and gives Claude.
TEST(AgentBuilderForm, ANewFormsRuntimeFollowsTheEngineMode) {
    const struct {
        std::optional<QString> mode;
        Runtime expected;
    } cases[] = {
        {std::nullopt, Runtime::claudeAgentSDK},
        {QStringLiteral("Antigravity Only"), Runtime::antigravitySDK},
        {QStringLiteral("antigravity only"), Runtime::claudeAgentSDK},
        {QStringLiteral("Hybrid (Both)"), Runtime::claudeAgentSDK},
        {QString(), Runtime::claudeAgentSDK},
    };
    for (const auto& c : cases) {
        // A rig for each case, so that a mode stored by one case cannot reach the next; the first
        // case depends on having nothing stored.
        FormRig rig;
        if (c.mode) {
            rig.prefs.setText(PrefKey::gatewayMode, *c.mode);
        }
        auto form = rig.form();
        // With no stored mode the form reports the dual mode's text. This is readable before the
        // first fill.
        EXPECT_EQ(form->gatewayMode(), c.mode.value_or(QStringLiteral("Dual Runtime (Both)")));
        form->loadInitialState();
        EXPECT_EQ(form->selectedRuntime(), c.expected) << c.mode.value_or("<none>").toStdString();
        EXPECT_EQ(form->title(), "New Agent");
        EXPECT_EQ(form->confirmTitle(), "Create");
    }
}

// The three "Only" texts give a single runtime, and both "OpenClaw Only" and "Claude Agent SDK
// Only" mean Claude. Every other text tried here, an unknown one included, offers both, Claude
// first. The order matters to the picker, whose index 1 is Antigravity.
TEST(AgentBuilderForm, RuntimeOptionsByMode) {
    const std::vector<Runtime> both{Runtime::claudeAgentSDK, Runtime::antigravitySDK};
    EXPECT_EQ(Form::runtimeOptions(QStringLiteral("Antigravity Only")),
              std::vector<Runtime>{Runtime::antigravitySDK});
    EXPECT_EQ(Form::runtimeOptions(QStringLiteral("OpenClaw Only")),
              std::vector<Runtime>{Runtime::claudeAgentSDK});
    EXPECT_EQ(Form::runtimeOptions(QStringLiteral("Claude Agent SDK Only")),
              std::vector<Runtime>{Runtime::claudeAgentSDK});
    for (const char* mode : {"Dual Runtime (Both)", "Hybrid (Both)", "", "anything"}) {
        EXPECT_EQ(Form::runtimeOptions(QString::fromUtf8(mode)), both) << mode;
    }
}

// Name and model must each hold something other than whitespace. The trimming serves this check
// alone: " Ammended" spaces are not removed from the value, as the saved name " Spaced " shows
// further down.
TEST(AgentBuilderForm, ConfirmEnabling) {
    FormRig rig;
    auto form = rig.form();
    const struct {
        std::string name;
        std::string model;
        bool enabled;
    } cases[] = {
        {"", "m", false},        {"  \n", "m", false},   {"Agent", "", false},
        {"Agent", " \t", false}, {" Agent ", "m", true},
    };
    for (const auto& c : cases) {
        form->setAgentName(c.name);
        // Provider id and kind stay blank throughout, so the last case shows that neither is
        // needed to save.
        form->chooseModel(c.model, "", "");
        EXPECT_EQ(form->canSave(), c.enabled) << "'" << c.name << "' '" << c.model << "'";
    }
}

// Checks the body of the create request, not the record. Each case runs on its own form, but all
// of them get the same answer from the gateway.
TEST(AgentBuilderForm, SavedValues) {
    FormRig rig;
    rig.gateway.on("POST", "/api/v2/agents",
                   FakeReply::json(agentwizardtest::agentDocument(kCreatedId, "Created"), 201));
    // Inputs first, then the JSON expected for them. The provider kind decides the model text:
    // "openai" and "ollama" are put in front as "openai/m-1", while "gemini" or no kind leaves a
    // bare "m-1". The provider id "prov" does not appear in it.
    struct Case {
        std::string kind;
        Runtime runtime;
        bool memory;
        std::string path;
        std::string patterns;
        Json model;
        Json memoryPath;
        Json tools;
    };
    // Memory path: null when memory is off, even with a path typed; the runtime's default when the
    // typed path is blank; otherwise the typed text, spaces kept. Tool patterns: blank text gives
    // null, text with nothing but commas and spaces gives an empty array, and the last case is
    // split at its commas, trimmed and freed of the blank piece after the final comma, which
    // leaves two patterns.
    const Case cases[] = {
        {"gemini", Runtime::claudeAgentSDK, true, "", "", "m-1", "~/.claude/memory.db", nullptr},
        {"openai", Runtime::antigravitySDK, true, " \n", "  ", "openai/m-1",
         "~/.gemini/antigravity/pallex_vertex_memory", nullptr},
        {"", Runtime::claudeAgentSDK, true, " /typed ", ",, ,", "m-1", " /typed ", Json::array()},
        {"ollama", Runtime::antigravitySDK, false, "/typed",
         "  mcp__github__* ,  mcp__filesystem__read_file ,", "ollama/m-1", nullptr,
         Json::array({"mcp__github__*", "mcp__filesystem__read_file"})},
    };
    for (const Case& c : cases) {
        auto form = rig.form();
        form->loadInitialState();
        // Has to come before chooseModel(): a real runtime change clears the model, and the save
        // would then have none.
        form->changeRuntime(c.runtime);
        form->setAgentName(" Spaced ");
        form->chooseModel("m-1", "prov", c.kind);
        form->setEnableMemory(c.memory);
        form->setMemoryPath(c.path);
        form->setMcpAllowedToolsText(c.patterns);
        form->setAllowMCP(false); // hidden sections still save their values
        const auto saved = runTask(form->saveAgentFromBuilder());
        ASSERT_NE(saved, nullptr) << form->saveError().value_or("");
        // Relies on the create being the last request; the rig's discovery sends none of its own
        // that could follow it.
        const Json body = rig.facadeRequests().back().json();
        EXPECT_EQ(body.at("name"), " Spaced ");
        EXPECT_EQ(body.at("model_id"), c.model) << c.kind;
        EXPECT_EQ(body.at("memory_path"), c.memoryPath) << c.kind;
        EXPECT_EQ(body.at("mcp_allowed_tools"), c.tools) << c.kind;
        EXPECT_EQ(body.at("engine"),
                  c.runtime == Runtime::claudeAgentSDK ? "claude_agent_sdk" : "antigravity");
        EXPECT_EQ(body.at("security_policy"), "Read-Only");
        EXPECT_EQ(body.at("allow_mcp"), false);
        EXPECT_EQ(body.at("allow_skills"), true); // the wizard's Claude rule is not applied
        EXPECT_EQ(body.at("workspace_path"), nullptr);
        EXPECT_EQ(body.at("identity_emoji"), "\xF0\x9F\xA4\x96");
    }
    EXPECT_EQ(Form::engineText(Runtime::antigravitySDK), std::string("antigravity"));
}

// Choosing the runtime already selected does nothing. A real change clears the model and the
// provider id and fetches the tools once more, but the provider kind stays until the next choice
// of a model overwrites it.
TEST(AgentBuilderForm, RuntimeChangeClearsModelAndProviderIdButNotKind) {
    FormRig rig;
    auto form = rig.form();
    form->loadInitialState(); // Claude: no stored mode
    // Lets the fetch begun by the first fill finish, so that the count taken next is settled and
    // the one extra discovery can only come from the runtime change.
    ASSERT_TRUE(waitUntil([&] { return !form->isFetchingTools(); }));
    const int before = rig.discoveries;
    form->chooseModel("gpt-4o", "p-openai", "openai");
    form->changeRuntime(Runtime::claudeAgentSDK); // no change
    EXPECT_EQ(form->selectedModelID(), "gpt-4o");
    form->changeRuntime(Runtime::antigravitySDK);
    EXPECT_EQ(form->selectedModelID(), "");
    EXPECT_EQ(form->selectedProviderID(), "");
    EXPECT_EQ(form->selectedProviderKind(), "openai");
    ASSERT_TRUE(waitUntil([&] { return rig.discoveries == before + 1; }));
    EXPECT_EQ(Form::runtimeTexts(Runtime::antigravitySDK).memoryHeader, std::string("Pallex Memory"));
    EXPECT_EQ(Form::runtimeTexts(Runtime::claudeAgentSDK).identityHeader, std::string("System Identity"));
}

// The counter reads attached over available and has no value while no tools are available.
// Attached names need not be in the available list: with "x" and "a" attached and five tools
// listed it shows "2/5".
TEST(AgentBuilderForm, ToolCounterAndListStates) {
    FormRig rig;
    auto form = rig.form();
    form->setToolAttached("x", true);
    EXPECT_EQ(form->toolCounter(), std::nullopt); // no tools available
    EXPECT_EQ(form->toolListState(), Form::ToolListState::empty);
    rig.tools = {"a", "b", "c", "d", "e"};
    runTask(form->fetchAvailableTools());
    form->setToolAttached("a", true);
    EXPECT_EQ(form->toolCounter(), std::optional<QString>("2/5")); // "x" counts though it has no toggle
    // Repeated switching leaves no trace: the last call for "a" decides, and "x" is untouched by
    // it.
    form->setToolAttached("a", false);
    form->setToolAttached("a", true);
    form->setToolAttached("a", false);
    EXPECT_EQ(form->attachedTools(), std::set<std::string>{"x"});
    EXPECT_EQ(form->toolListState(), Form::ToolListState::tools);

    // Fetching wins over an error, which wins over the list.
    form->setToolDiscovery([]() -> QCoro::Task<std::vector<std::string>> {
        // The pause makes the failure arrive after the call has returned, which gives the checks
        // behind retryTools() a stretch in which the fetch is still running.
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        throw std::runtime_error("Gateway unreachable");
    });
    runTask(form->fetchAvailableTools());
    EXPECT_EQ(form->toolFetchError(), std::optional<std::string>("Gateway unreachable"));
    EXPECT_EQ(form->toolListState(), Form::ToolListState::error);
    form->retryTools();
    // Already true when retryTools() returns, without a turn of the event loop.
    EXPECT_TRUE(form->isFetchingTools());
    EXPECT_EQ(form->toolFetchError(), std::nullopt); // cleared as the retry starts
    EXPECT_EQ(form->toolListState(), Form::ToolListState::fetching);
    ASSERT_TRUE(waitUntil([&] { return !form->isFetchingTools(); }));
    EXPECT_EQ(form->availableTools().size(), 5u); // a failure keeps the last list
}

// Two fetches overlap and the first one answers last. The form must take the answer of the newest
// fetch, whatever order they finish in.
TEST(AgentBuilderForm, AnOlderToolListIsDropped) {
    FormRig rig;
    auto form = rig.form();
    int call = 0;
    form->setToolDiscovery([&call]() -> QCoro::Task<std::vector<std::string>> {
        // Taken before the pause. Read after it, the shared counter would be 2 for both calls, and
        // both would answer "new".
        const int mine = ++call;
        co_await QCoro::sleepFor(std::chrono::milliseconds(mine == 1 ? 200 : 20));
        co_return std::vector<std::string>{mine == 1 ? "old" : "new"};
    });
    form->retryTools();
    form->retryTools();
    // The fetching state ends with the second call, after about 20 ms, while the first is still
    // asleep.
    ASSERT_TRUE(waitUntil([&] { return !form->isFetchingTools(); }));
    EXPECT_EQ(form->availableTools(), std::vector<std::string>{"new"});
    // Longer than the first call's 200 ms, so its late answer has come in by now and can be seen
    // to change nothing.
    QTest::qWait(300);
    EXPECT_EQ(form->availableTools(), std::vector<std::string>{"new"});
    EXPECT_FALSE(form->isFetchingTools());
}

TEST(AgentBuilderForm, ToolsComeFromTheGatewaysServersInOrderOnce) {
    FormRig rig;
    rig.gateway.on("GET", "/api/v2/mcp-servers",
                   FakeReply::json(Json::array({serverWithTools("m1", {"mcp__gh__a", "mcp__gh__b"}),
                                                serverWithTools("m2", {"mcp__fs__read", "mcp__gh__a"})})));
    // Built directly and not through the rig, so that the form's own discovery runs against the
    // gateway.
    Form form(*rig.controller, rig.context(), rig.prefs, nullptr);
    runTask(form.fetchAvailableTools());
    // Server order, then the order within a server, each name at its first place: the second
    // server's "mcp__gh__a" is dropped because the first one already gave it.
    EXPECT_EQ(form.availableTools(), (std::vector<std::string>{"mcp__gh__a", "mcp__gh__b", "mcp__fs__read"}));
    // From here on the same route fails. The gateway's detail has to appear somewhere in the
    // error, though not as its whole text.
    rig.gateway.on("GET", "/api/v2/mcp-servers", FakeReply::detail(500, "Registry down"));
    runTask(form.fetchAvailableTools());
    ASSERT_TRUE(form.toolFetchError().has_value());
    EXPECT_NE(form.toolFetchError()->find("Registry down"), std::string::npos) << *form.toolFetchError();
}

// Five switches count as capabilities: MCP, skills, standard tools, terminal commands and
// filesystem access. The zero below also depends on the last two being off in a new form, because
// the test does not switch them off itself.
TEST(AgentBuilderForm, PreviewAndLayout) {
    FormRig rig;
    auto form = rig.form();
    EXPECT_EQ(form->previewName(), "Untitled Agent");
    form->setAgentName(" ");
    EXPECT_EQ(form->previewName(), " "); // not trimmed
    EXPECT_EQ(form->previewModel(), "No Model Selected");
    form->setAllowMCP(false);
    form->setAllowSkills(false);
    form->setAllowStandardTools(false);
    form->setEnableMemory(true); // does not count
    EXPECT_EQ(form->previewCapabilities(), "0 Capabilities Enabled");
    form->setAllowMCP(true);
    form->setAllowSkills(true);
    form->setAllowStandardTools(true);
    form->setAllowTerminalCommands(true);
    form->setAllowFilesystemAccess(true);
    EXPECT_EQ(form->previewCapabilities(), "5 Capabilities Enabled");
    form->setSecurityPolicy(Policy::humanInTheLoop);
    EXPECT_EQ(form->previewSecurity(), "HITL Approved");
    // The limit itself is still narrow: 800 is not wide, 801 is.
    EXPECT_FALSE(Form::isWideLayout(800));
    EXPECT_TRUE(Form::isWideLayout(801));
    EXPECT_EQ(Form::emojiOptions().size(), 16u);
    EXPECT_EQ(Form::emojiOptions()[9], "\xE2\x9A\xA1\xEF\xB8\x8F");      // U+26A1 U+FE0F
    EXPECT_EQ(Form::emojiOptions()[11], "\xF0\x9F\x9B\xA1\xEF\xB8\x8F"); // U+1F6E1 U+FE0F
}

// A refused save returns null, puts the gateway's detail behind a fixed prefix and ends the saving
// state. The record changes only once the gateway has agreed, so the edit lives in the form alone.
TEST(AgentBuilderForm, ARefusedSaveKeepsTheRecordAsItWas) {
    FormRig rig;
    auto agent = rig.stored("Original");
    rig.gateway.on("PUT", QByteArray::fromStdString(rig.agentPath(*agent)),
                   FakeReply::detail(409, "Agent is busy"));
    auto form = rig.form(agent);
    form->loadInitialState();
    form->setAgentName("Edited");
    form->setEnableMemory(true);
    EXPECT_EQ(runTask(form->saveAgentFromBuilder()), nullptr);
    EXPECT_EQ(form->saveError(), std::optional<std::string>("Failed to save agent: Agent is busy"));
    EXPECT_FALSE(form->isSaving());
    EXPECT_EQ(rig.facadeRequests().back().json().at("skill_ids"),
              Json::array({"s1"})); // kept from the record
    EXPECT_EQ(rig.facadeRequests().back().json().at("workspace_path"), "/ws");
    EXPECT_EQ(agent->name(), "Original");
    EXPECT_FALSE(agent->enableMemory());
    // Had the save left a pending change on the record, this would store it; the name is checked
    // again for that reason.
    rig.context().save();
    EXPECT_EQ(agent->name(), "Original");
    EXPECT_EQ(form->agentName(), "Edited"); // the form keeps what was typed
}

// A save of the shared context while the gateway decides (on a Client the
// snapshot merge, a hub sync) stores nothing of an edit it then refuses.
TEST(AgentBuilderForm, ARefusedEditStoresNothingThroughAContextSaveMeanwhile) {
    FormRig rig;
    auto agent = rig.stored("Original");
    // The delay holds the answer back long enough for a context save to fall between request and
    // refusal.
    rig.gateway.on("PUT", QByteArray::fromStdString(rig.agentPath(*agent)),
                   FakeReply::detail(409, "Agent is busy").after(200ms));
    auto form = rig.form(agent);
    form->loadInitialState();
    form->setAgentName("Edited");
    // The task starts at once and is kept, not awaited, so the test can act while it is under way.
    auto save = form->saveAgentFromBuilder();
    // The PUT has reached the gateway and its answer is still pending, which is the moment the
    // test is about.
    ASSERT_TRUE(waitUntil([&] { return rig.agentWrites() == 1; }));
    EXPECT_EQ(agent->name(), "Original"); // the record waits for the gateway
    rig.context().save();
    EXPECT_EQ(runTask(std::move(save)), nullptr);
    EXPECT_EQ(agent->name(), "Original");
    // Opens the store again from its folder, so the fetch below shows what was written to disk and
    // not the objects in memory.
    rig.container = std::make_unique<ModelContainer>(rig.storeDir.path());
    const auto stored = rig.context().fetch<PallexAgent>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->name(), "Original");
}

// A gateway that issues lower-case ids and compares them as text takes the edit.
TEST(AgentBuilderForm, AnEditReachesALowerCaseGateway) {
    FormRig rig;
    rig.gateway.setLowerCaseIds(true);
    auto agent = rig.stored("Original");
    Json answer = agentwizardtest::agentDocument(gatewayUuidText(agent->id()), "Edited");
    rig.gateway.on("PUT", QByteArray::fromStdString(rig.agentPath(*agent)), FakeReply::json(answer));
    // A precondition of the emoji check at the end: the value in the PUT must come from the form,
    // not from the record.
    ASSERT_EQ(agent->identityEmoji(), std::nullopt);
    auto form = rig.form(agent);
    form->loadInitialState();
    form->setAgentName("Edited");
    // The same object comes back, so an accepted edit updates the stored record in place.
    EXPECT_EQ(runTask(form->saveAgentFromBuilder()), agent);
    EXPECT_EQ(form->saveError(), std::nullopt);
    EXPECT_EQ(agent->name(), "Edited");
    // An agent without an emoji shows the robot face and is saved with it.
    std::vector<Json> puts;
    // Picks out the PUTs, so that other requests around the save do not matter.
    for (const auto& r : rig.facadeRequests()) {
        if (r.method == "PUT") {
            puts.push_back(r.json());
        }
    }
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].at("identity_emoji"), "\xF0\x9F\xA4\x96");
}

// The delayed answer keeps the first create running while two more presses arrive. One request and
// one stored row must be the result.
TEST(AgentBuilderForm, ADoublePressOnCreateSendsOneRequest) {
    FormRig rig;
    rig.gateway.on("POST", "/api/v2/agents",
                   FakeReply::json(agentwizardtest::agentDocument(kCreatedId, "Created"), 201).after(300ms));
    AgentBuilderView view(*rig.controller, rig.context(), rig.prefs, nullptr);
    view.model().setToolDiscovery([]() -> QCoro::Task<std::vector<std::string>> { co_return {}; });
    QSignalSpy saved(&view, &AgentBuilderView::saved);
    view.show();
    view.model().setAgentName("Builder");
    view.model().chooseModel("gpt-4o", "p-openai", "openai");
    ASSERT_TRUE(view.confirmButton()->isEnabled());
    view.confirmButton()->click();
    EXPECT_FALSE(view.confirmButton()->isEnabled()); // while the request runs
    // The two presses test different guards. pressConfirm() does not go through the button, so the
    // view or its model has to refuse it; click() on a disabled button does nothing in Qt.
    view.pressConfirm();
    view.confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    EXPECT_EQ(rig.agentWrites(), 1);
    EXPECT_FALSE(view.isVisible()); // closed after the save
    std::vector<std::shared_ptr<PallexAgent>> rows = rig.context().fetch<PallexAgent>();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->id(), QUuid::fromString(QString::fromLatin1(kCreatedId)));
}

TEST(AgentBuilderForm, AFailedSaveShowsSaveFailedAndStaysOpen) {
    FormRig rig;
    auto agent = rig.stored("Original");
    rig.gateway.on("PUT", QByteArray::fromStdString(rig.agentPath(*agent)),
                   FakeReply::detail(409, "Agent is busy"));
    AgentBuilderView view(*rig.controller, rig.context(), rig.prefs, agent);
    view.model().setToolDiscovery([]() -> QCoro::Task<std::vector<std::string>> { co_return {}; });
    view.show();
    EXPECT_EQ(view.confirmButton()->text(), "Save");
    view.nameField()->setText(QString());
    // insert() enters the text as typing would, while setText() does not emit textEdited. The next
    // line checks that the name arrived in the model.
    view.nameField()->insert(QStringLiteral("Edited"));
    EXPECT_EQ(view.model().agentName(), "Edited");
    view.pressConfirm();
    // The alert appears once the refusal is in, and it does not block, so the test can read it and
    // close it.
    ASSERT_TRUE(waitUntil([&] { return view.saveFailedAlert() != nullptr; }));
    auto* box = qobject_cast<QMessageBox*>(view.saveFailedAlert());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Save Failed");
    EXPECT_EQ(box->text(), "Failed to save agent: Agent is busy");
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(agent->name(), "Original");
    // Dismissing the alert also clears the model's error, which may take a turn of the event loop.
    box->accept();
    ASSERT_TRUE(waitUntil([&] { return !view.model().saveError().has_value(); }));
}

// --- The view, offscreen, from the hub ----------------------------------------------------------------

TEST(AgentBuilderFormScreenshot, OpenedFromTheHubWithThePickerAndTheWideLayout) {
    FormRig rig;
    rig.gateway.on("GET", "/api/v2/agents", FakeReply::json(Json{{"agents", Json::array()}}));
    rig.gateway.on("GET", "/api/v2/mcp-servers",
                   FakeReply::json(Json::array({serverWithTools(
                       "m1", {"mcp__github__create_issue", "mcp__filesystem__read_file"})})));
    // Stands for the gateway's one model in the isSelected() checks. Its provider id has to equal
    // the one in the JSON below, since model and provider id together mark a row.
    ModelDTO gpt = agentwizardtest::model("openai", "gpt-4o", "GPT-4o");
    gpt.providerId = "p-openai";
    rig.gateway.on(
        "GET", "/api/v2/models",
        FakeReply::json(Json{{"models", Json::array({Json{{"id", "p-openai:gpt-4o"},
                                                          {"provider_id", "p-openai"},
                                                          {"provider_kind", "openai"},
                                                          {"model_id", "gpt-4o"},
                                                          {"display_name", "GPT-4o"},
                                                          {"family", "gpt"},
                                                          {"compatible_runtimes",
                                                           {"antigravity_sdk", "claude_agent_sdk"}}}})}}));
    auto agent = rig.stored("Planner");
    AgentsHubView page(*rig.controller, rig.context(), rig.prefs, rig.bus);
    page.resize(900, 700);
    page.show();

    // "New Agent in Form…" under the create button's arrow; the button itself opens the wizard.
    ASSERT_NE(page.createButton()->menu(), nullptr);
    EXPECT_EQ(page.createButton()->popupMode(), QToolButton::MenuButtonPopup);
    ASSERT_EQ(page.createButton()->menu()->actions().size(), 1);
    EXPECT_EQ(page.createButton()->menu()->actions()[0]->text(),
              QString::fromUtf8("New Agent in Form\u2026"));
    page.createButton()->menu()->actions()[0]->trigger();
    ASSERT_NE(page.form(), nullptr);
    EXPECT_EQ(page.form()->model().agentToEdit(), nullptr);
    EXPECT_EQ(page.form()->windowTitle(), "New Agent");
    page.form()->reject();
    // The page lets go of a closed form a little later. Waiting here makes sure the form read next
    // is the one opened for editing.
    ASSERT_TRUE(waitUntil([&] { return page.form() == nullptr; }));

    QMenu* menu = page.buildRowMenu(0);
    menu->actions().at(1)->trigger(); // "Edit in Form…"
    // The menu belongs to the caller. Its action has already run, so nothing needs it any more.
    delete menu;
    AgentBuilderView* form = page.form();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->model().agentToEdit(), agent);
    form->resize(AgentBuilderView::kIdealWidth, AgentBuilderView::kIdealHeight);
    // The minimum lies above the 800 limit of the narrow layout, so resizing the window cannot
    // reach that layout. The test calls applyLayout(800) for it at the end.
    EXPECT_GE(form->minimumWidth(), 850);
    // No discovery was set on this form, so the two tools come from the server list answered
    // above.
    ASSERT_TRUE(waitUntil([&] { return form->model().availableTools().size() == 2; }));
    EXPECT_EQ(form->nameField()->text(), "Planner");
    EXPECT_EQ(form->modelLabel()->text(), "gpt-4o");
    EXPECT_EQ(form->modelButton()->text(), "Change");
    EXPECT_TRUE(form->isWideLayout());
    EXPECT_FALSE(form->previewColumn()->isHidden());
    EXPECT_TRUE(form->narrowPreviewSection()->isHidden());
    EXPECT_TRUE(form->toolCounterLabel()->isVisibleTo(form));
    EXPECT_EQ(form->toolCounterLabel()->text(), "0/2");
    EXPECT_FALSE(form->mcpPermissionsSection()->isHidden()); // Claude with MCP on
    EXPECT_EQ(form->runtimePicker()->count(), 2);
    EXPECT_EQ(form->runtimePicker()->currentText(), "Claude Agent SDK");

    // With the variable set the pictures stay in that folder; without it they go to a temporary
    // one that is removed when the test ends.
    const QString dir = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
    QTemporaryDir temp;
    const QString out = dir.isEmpty() ? temp.path() : dir;
    QDir().mkpath(out);
    EXPECT_TRUE(form->grab().toImage().save(QDir(out).filePath(QStringLiteral("agent-form-wide-light.png"))));

    // The picker: a choice fills the model row, "Done" closes it.
    form->modelButton()->click();
    RuntimeModelPickerSheet* picker = form->modelPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !picker->picker()->model().isLoading(); }));
    // The single model makes two rows, and the model itself is row 1, the one chosen below.
    ASSERT_EQ(picker->picker()->rows().rowCount(), 2);
    EXPECT_TRUE(
        picker->grab().toImage().save(QDir(out).filePath(QStringLiteral("agent-form-picker-light.png"))));
    // A row is marked by its model and provider id; the stored "openai/gpt-4o"
    // gives the form the provider kind in the provider id's place, so the
    // agent's own model is not marked until it is chosen again.
    EXPECT_EQ(form->modelViaLabel()->text(), "via openai");
    EXPECT_FALSE(picker->picker()->model().isSelected(gpt));
    EXPECT_TRUE(picker->picker()->chooseRow(1));
    EXPECT_TRUE(picker->picker()->model().isSelected(gpt));
    EXPECT_EQ(form->model().selectedProviderID(), "p-openai");
    EXPECT_EQ(form->modelLabel()->text(), "gpt-4o");
    // The row under the model names the provider by the id the choice wrote.
    EXPECT_EQ(form->modelViaLabel()->text(), "via p-openai");
    picker->doneButton()->click();
    ASSERT_TRUE(waitUntil([&] { return form->modelPicker() == nullptr; }));
    EXPECT_FALSE(form->model().showingModelPicker());

    // A runtime change empties the model row.
    form->runtimePicker()->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the test
    // sends it by hand.
    emit form->runtimePicker()->activated(1);
    EXPECT_EQ(form->modelLabel()->text(), "No model selected");
    EXPECT_EQ(form->modelButton()->text(), "Select Model");
    EXPECT_TRUE(form->mcpPermissionsSection()->isHidden());
    // The runtime change took the model away, and without one the form cannot be saved.
    EXPECT_FALSE(form->confirmButton()->isEnabled());

    form->applyLayout(800);
    EXPECT_FALSE(form->isWideLayout());
    EXPECT_TRUE(form->previewColumn()->isHidden());
    EXPECT_FALSE(form->narrowPreviewSection()->isHidden());
    form->reject();
}

// Takes the form and its picker in the dark scheme, with one model open to both runtimes and one
// that carries a reason against Antigravity.
TEST(AgentBuilderFormPictures, DarkAppearance) {
    FormRig rig;
    rig.gateway.on("GET", "/api/v2/mcp-servers", FakeReply::json(Json::array()));
    ModelDTO gpt = agentwizardtest::model("openai", "gpt-4o", "GPT-4o");
    gpt.family = "gpt";
    ModelDTO sonnet =
        agentwizardtest::model("anthropic", "claude-sonnet-4", "Claude Sonnet 4", {"claude_agent_sdk"});
    sonnet.family = "claude";
    sonnet.incompatibilityReasons = TextMap{{"antigravity_sdk", "Served for the Claude Agent SDK only."}};
    // The picker's load answers with the same list; a load still running when
    // the rig goes would retry against a client that is gone.
    rig.providers.replaceModels({gpt, sonnet});
    rig.gateway.on("GET", "/api/v2/models",
                   FakeReply::json(Json{{"models", Json::array({modelJson(gpt), modelJson(sonnet)})}}));
    // Starts from Light, so that setting Dark below is a real change the controller has to notice
    // while it is running.
    rig.prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
    {
        // Lives in a block of its own, so that controller and form are gone before the
        // application's look is put back.
        AppearanceController appearance(rig.prefs, false);
        rig.prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Dark"));
        QCoreApplication::processEvents();
        ASSERT_EQ(ThemeColors::activeScheme(), ColorScheme::dark);
        auto agent = rig.stored("Reviewer");
        agent->setEnableMemory(true);
        agent->setSecurityPolicyRawValue("God Mode");
        AgentBuilderView form(*rig.controller, rig.context(), rig.prefs, agent);
        form.resize(AgentBuilderView::kIdealWidth, AgentBuilderView::kIdealHeight);
        form.show();
        // The picture is taken with the tool list settled, and no fetch is left running.
        ASSERT_TRUE(waitUntil([&] { return !form.model().isFetchingTools(); }));
        const QString dir = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
        QTemporaryDir temp;
        const QString out = dir.isEmpty() ? temp.path() : dir;
        QDir().mkpath(out);
        EXPECT_TRUE(
            form.grab().toImage().save(QDir(out).filePath(QStringLiteral("agent-form-wide-dark.png"))));
        form.modelButton()->click();
        ASSERT_NE(form.modelPicker(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return !form.modelPicker()->picker()->model().isLoading(); }));
        EXPECT_EQ(form.modelPicker()->picker()->model().lastError(), std::nullopt);
        EXPECT_TRUE(form.modelPicker()->grab().toImage().save(
            QDir(out).filePath(QStringLiteral("agent-form-picker-dark.png"))));
        form.modelPicker()->doneButton()->click();
    }
    // Style sheet, palette and active scheme belong to the whole process; left dark, they would
    // carry over into tests that run later.
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    ThemeColors::setActiveScheme(ColorScheme::light);
}

TEST(AgentBuilderForm, SectionHeadersAreShownAsWrittenNotInCapitals) {
    FormRig rig;
    AgentBuilderView view(*rig.controller, rig.context(), rig.prefs, nullptr);
    view.model().setToolDiscovery([]() -> QCoro::Task<std::vector<std::string>> { co_return {}; });
    view.show();
    QStringList texts;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        texts << label->text();
    }
    // Checked first because the loop below would also pass on an empty list; this shows that the
    // headers were really collected.
    EXPECT_TRUE(texts.contains("Agent Profile")) << texts.join("|").toStdString();
    for (const char* capitals : {"AGENT PROFILE", "MCP SERVERS", "IDENTITY", "MEMORY"}) {
        EXPECT_FALSE(texts.contains(QString::fromLatin1(capitals))) << capitals;
    }
}
