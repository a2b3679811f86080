// The runtime model picker: its widget-free rules (search, chips, judging,
// order, section titles, family colours, selection, content), its load into
// the shared provider state against the fake gateway, and the sheet offscreen
// (a choice writes and keeps the sheet open, "Done" closes it), with a
// screenshot of the list.

#include "modelstudio/RuntimeModelPickerModel.h"
#include "modelstudio/RuntimeModelPickerView.h"

#include "core/PreferenceKeys.h"
#include "widgets/AppearanceController.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ThemeColors.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/ListKeyboardCheck.h"
#include "support/RuntimeFacadeRig.h"
#include "support/SectionWindow.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
namespace Rules = RuntimeModelPickerRules;
using Runtime = AgentRuntimeKind;

namespace {

// Builds a model from the few fields a test cares about. Without a provider id it becomes the kind
// plus "-1", so `model("ollama", "llama3", ...)` gets the provider "ollama-1" and the id
// "ollama-1:llama3", and models of one kind share a provider. By default both runtimes are
// supported. Passing `{}` or `std::nullopt` for `runtimes` leaves the list unset, which counts as
// compatible with neither runtime.
ModelDTO model(const std::string& kind, const std::string& modelId, const std::string& name,
               std::optional<std::vector<std::string>> runtimes =
                   std::vector<std::string>{"antigravity_sdk", "claude_agent_sdk"},
               std::optional<std::string> family = std::nullopt, std::string providerId = {}) {
    ModelDTO m;
    m.providerId = providerId.empty() ? kind + "-1" : providerId;
    m.providerKind = kind;
    m.modelId = modelId;
    m.id = m.providerId + ":" + modelId;
    m.displayName = name;
    m.family = std::move(family);
    m.compatibleRuntimes = std::move(runtimes);
    return m;
}

// The gateway's wire form of a model. Optional fields are written only when set, so an unset
// runtime list stays absent instead of turning into an empty one. The load test compares the
// decoded models with the originals by `==`, so a field that a test sets there must be written
// here too.
Json modelJson(const ModelDTO& m) {
    Json j{{"id", m.id},
           {"provider_id", m.providerId},
           {"provider_kind", m.providerKind},
           {"model_id", m.modelId},
           {"display_name", m.displayName}};
    if (m.compatibleRuntimes) {
        j["compatible_runtimes"] = *m.compatibleRuntimes;
    }
    if (m.family) {
        j["family"] = *m.family;
    }
    if (m.capabilities) {
        j["capabilities"] = *m.capabilities;
    }
    if (m.incompatibilityReasons) {
        j["incompatibility_reasons"] = *m.incompatibilityReasons;
    }
    if (m.supportsTools) {
        j["supports_tools"] = *m.supportsTools;
    }
    if (m.contextWindow) {
        j["context_window"] = *m.contextWindow;
    }
    return j;
}

// Turns indexes back into display names so that expectations stay readable. The indexes must come
// from the same `models` vector, as nothing checks their range. Order and repeats are kept, so
// comparing the result also checks the order.
std::vector<std::string> names(const std::vector<ModelDTO>& models, const std::vector<std::size_t>& indexes) {
    std::vector<std::string> out;
    for (std::size_t i : indexes) {
        out.push_back(models[i].displayName);
    }
    return out;
}

} // namespace

// --- Rules ---------------------------------------------------------------------------------

TEST(RuntimeModelPickerRules, SearchTable) {
    // "Meta Three" has no runtime list and is still found: the search does not look at
    // compatibility. "With Blank" has the model id "gpt 4", with a blank, so that the query
    // "GPT-4" must pass it over.
    const std::vector<ModelDTO> models{
        model("openai", "gpt-4o", "GPT-4o"),
        model("deepseek", "meta/l3", "Meta Three", {}, std::string("llama")),
        model("groq", "x", "Llama Fast"),
        model("ollama", "qwen2", "Qwen 2"),
        model("litellm_proxy", "router-a", "Router A"),
        model("openai", "gpt 4", "With Blank"),
    };
    const struct {
        QString query;
        std::vector<std::string> expected;
    } cases[] = {
        {QString(), {"GPT-4o", "Meta Three", "Llama Fast", "Qwen 2", "Router A", "With Blank"}},
        {QStringLiteral("LLAMA"), {"Meta Three", "Llama Fast", "Qwen 2"}}, // family, name, kind "ollama"
        {QStringLiteral("ollama"), {"Qwen 2"}},                            // by the kind's wire value
        {QStringLiteral("litellm_"), {"Router A"}},                        // wire value, not "LiteLLM Router"
        {QStringLiteral("Router"), {"Router A"}},
        {QStringLiteral("GPT-4"), {"GPT-4o"}}, // by model id and name, once
        {QStringLiteral(" "),
         {"Meta Three", "Llama Fast", "Qwen 2", "Router A", "With Blank"}}, // a blank is a query
        {QStringLiteral("nothing"), {}},
    };
    for (const auto& c : cases) {
        // Compares whole lists, so a match in two fields must still give one index, and the hits
        // must keep the order of `models`.
        EXPECT_EQ(names(models, Rules::filterModels(models, c.query)), c.expected) << c.query.toStdString();
    }
}

TEST(RuntimeModelPickerRules, CountTexts) {
    EXPECT_EQ(Rules::modelCountText(0), "0 models");
    EXPECT_EQ(Rules::modelCountText(1), "1 model");
    EXPECT_EQ(Rules::modelCountText(2), "2 models");
}

// An empty filter stands for the "All" chip. The table gives the filter before the press, the chip
// pressed and the filter after it.
TEST(RuntimeModelPickerRules, ChipsChangeTheJudgedRuntimeOnly) {
    using Filter = std::optional<Runtime>;
    const struct {
        Filter current;
        Filter pressed;
        Filter expected;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},                       // "All" while chosen: nothing
        {std::nullopt, Runtime::claudeAgentSDK, Runtime::claudeAgentSDK}, // a chip
        {Runtime::claudeAgentSDK, Runtime::claudeAgentSDK, std::nullopt}, // pressed twice: "All"
        {Runtime::claudeAgentSDK, Runtime::antigravitySDK, Runtime::antigravitySDK},
        {Runtime::antigravitySDK, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rules::pressChip(c.current, c.pressed), c.expected);
    }
    // With no filter the models are judged for the agent's own runtime; a chosen chip takes
    // precedence over it.
    EXPECT_EQ(Rules::judgedRuntime(std::nullopt, Runtime::antigravitySDK), Runtime::antigravitySDK);
    EXPECT_EQ(Rules::judgedRuntime(Runtime::claudeAgentSDK, Runtime::antigravitySDK),
              Runtime::claudeAgentSDK);
}

TEST(RuntimeModelPickerRules, CompatibilityAndReasons) {
    // No runtime list at all means compatible with nothing, so a reason can show under either
    // runtime.
    ModelDTO none = model("openai", "a", "No List", std::nullopt);
    none.incompatibilityReasons =
        TextMap{{"antigravity_sdk", "No tools"}, {"claude_agent_sdk", "Not Anthropic"}};
    // Listed for one runtime with a reason for the other, so the same model gives a line under one
    // judged runtime and none under the other.
    ModelDTO claudeOnly = model("anthropic", "c", "Claude", std::vector<std::string>{"claude_agent_sdk"});
    claudeOnly.incompatibilityReasons = TextMap{{"antigravity_sdk", "Claude only"}};
    EXPECT_FALSE(none.isCompatible(Runtime::antigravitySDK));
    EXPECT_FALSE(none.isCompatible(Runtime::claudeAgentSDK));
    EXPECT_EQ(Rules::reasonLine(none, Runtime::antigravitySDK), std::optional<std::string>("No tools"));
    EXPECT_EQ(Rules::reasonLine(none, Runtime::claudeAgentSDK), std::optional<std::string>("Not Anthropic"));
    // Only under the judged runtime, and never under a compatible model.
    EXPECT_EQ(Rules::reasonLine(claudeOnly, Runtime::antigravitySDK),
              std::optional<std::string>("Claude only"));
    EXPECT_EQ(Rules::reasonLine(claudeOnly, Runtime::claudeAgentSDK), std::nullopt);
    // Runtime names are matched exactly, case included, unlike the search and the family colours.
    ModelDTO wrongCase = model("x", "w", "W", std::vector<std::string>{"Claude_Agent_SDK"});
    EXPECT_FALSE(wrongCase.isCompatible(Runtime::claudeAgentSDK));
}

TEST(RuntimeModelPickerRules, SectionsByRawKindAndOrderInside) {
    const std::vector<std::string> agy{"antigravity_sdk"};
    // The list is out of order on purpose. "Aardvark" is first by name but does not run on the
    // first judged runtime. The three "same" names stand in the exact reverse of code-point order,
    // so a sort that looked at case would turn them round.
    const std::vector<ModelDTO> models{
        model("openai_compatible", "1", "Zed"),
        model("openai", "2", "beta", agy),
        model("openai", "3", "Aardvark", std::vector<std::string>{"claude_agent_sdk"}),
        model("openai", "4", "Alpha", agy),
        model("ollama", "5", "same"),
        model("ollama", "6", "Same"),
        model("ollama", "7", "SAME"),
        model("anthropic", "8", "Claude"),
        model("custom_http", "9", "Custom"),
    };
    // Grouping takes the indexes that the filter returned, and the sections hold indexes into the
    // same `models` vector, not models.
    const auto sections =
        Rules::groupModels(models, Rules::filterModels(models, QString()), Runtime::antigravitySDK);
    std::vector<std::string> kinds;
    for (const auto& s : sections) {
        kinds.push_back(s.providerKind);
    }
    // Sections follow the raw kind, not the title. "openai" is a prefix of "openai_compatible" and
    // so comes first.
    EXPECT_EQ(kinds, (std::vector<std::string>{"anthropic", "custom_http", "ollama", "openai",
                                               "openai_compatible"}));
    // Compatible models come first, then names decide. For `antigravity_sdk` that gives "Alpha"
    // and "beta", with "Aardvark" last because it lists only `claude_agent_sdk`.
    EXPECT_EQ(names(models, sections[3].models), (std::vector<std::string>{"Alpha", "beta", "Aardvark"}));
    // Names equal but for case keep their list order.
    EXPECT_EQ(names(models, sections[2].models), (std::vector<std::string>{"same", "Same", "SAME"}));
    // Another judged runtime reorders the section.
    const auto claude =
        Rules::groupModels(models, Rules::filterModels(models, QString()), Runtime::claudeAgentSDK);
    // Now "Aardvark" is the one compatible model and leads; "Alpha" and "beta" follow by name
    // among the incompatible ones.
    EXPECT_EQ(names(models, claude[3].models), (std::vector<std::string>{"Aardvark", "Alpha", "beta"}));
    // Upper case sorts before lower case in code-point order, whatever the display names say.
    const std::vector<ModelDTO> mixed{model("b", "1", "x"), model("B", "2", "y"), model("a", "3", "z")};
    const auto m = Rules::groupModels(mixed, {0, 1, 2}, Runtime::antigravitySDK);
    // Stops the test here on a wrong count, since the next lines index into the sections.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].providerKind, "B");
    EXPECT_EQ(m[1].providerKind, "a");
}

TEST(RuntimeModelPickerRules, SectionTitles) {
    // This kind has a title of its own. The general rule would have made it "Litellm_Proxy".
    EXPECT_EQ(Rules::sectionTitle("litellm_proxy"), "LiteLLM Router");
    EXPECT_EQ(Rules::sectionTitle("ollama"), "Ollama");
    EXPECT_EQ(Rules::sectionTitle("openrouter"), "Openrouter");
    // The general rule puts the first letter of each word in upper case and the rest in lower
    // case, so "KIND" becomes "Kind". An underscore starts a new word as a blank does but stays in
    // the title, as the next case shows.
    EXPECT_EQ(Rules::sectionTitle("my custom KIND"), "My Custom Kind");
    EXPECT_EQ(Rules::sectionTitle("local_llm"), "Local_Llm");
}

TEST(RuntimeModelPickerRules, FamilyColours) {
    EXPECT_EQ(Rules::familyColor("Mistral"), QColor(0xFF, 0x70, 0x00));
    EXPECT_EQ(Rules::familyColor("MISTRAL"), QColor(0xFF, 0x70, 0x00));
    // The whole family name has to match, ignoring case. A longer name that merely begins with a
    // known family has no colour of its own, and the function says so with an empty result.
    EXPECT_EQ(Rules::familyColor("mistral-large"), std::nullopt); // the accent colour
    EXPECT_EQ(Rules::familyColor("claude"), QColor(0xD9, 0x77, 0x57));
    EXPECT_EQ(Rules::familyColor("qwen"), QColor(0x63, 0x66, 0xF1));
    EXPECT_EQ(Rules::capitalised(QStringLiteral("mistral")), "Mistral");
}

TEST(RuntimeModelPickerRules, SelectionByModelAndProviderIdOnly) {
    // This model has no runtime list, so it is compatible with nothing and still counts as
    // selected: a stored choice is recognised by its two ids, whatever runtime is judged.
    const ModelDTO m = model("openai", "gpt-4o", "GPT", {}, std::nullopt, "p1");
    EXPECT_TRUE(Rules::isSelected(m, "gpt-4o", "p1"));
    EXPECT_FALSE(Rules::isSelected(m, "gpt-4o", "p2")); // same id, another provider
    EXPECT_FALSE(Rules::isSelected(m, "gpt-4", "p1"));
}

TEST(RuntimeModelPickerRules, ContentChoice) {
    using C = Rules::Content;
    // The first two flags together give the loading page, and they win even when the third, the
    // failure, is set, as the fourth case shows. With the first flag alone the list is shown.
    // Without loading, a failure comes before the list.
    EXPECT_EQ(Rules::content(true, true, false, true), C::loading);
    EXPECT_EQ(Rules::content(true, false, false, false), C::list); // a refresh filled the list already
    EXPECT_EQ(Rules::content(false, false, true, false), C::failed);
    EXPECT_EQ(Rules::content(true, true, true, true), C::loading);
    EXPECT_EQ(Rules::content(false, true, false, true), C::noResults);
}

// --- State and load against the fake gateway --------------------------------------------------

TEST(RuntimeModelPicker, AChipJudgesWhileTheAgentsRuntimeStays) {
    RuntimeFacadeRig rig;
    const ModelDTO claudeOnly =
        model("anthropic", "c", "Claude", std::vector<std::string>{"claude_agent_sdk"});
    // Fills the shared state directly. The test never calls `appear()`, so no request takes part
    // in it.
    rig.providers.replaceModels({claudeOnly, model("openai", "g", "GPT")});
    RuntimeModelPickerModel picker(*rig.controller, {}, Runtime::antigravitySDK);
    QSignalSpy chosen(&picker, &RuntimeModelPickerModel::chosen);
    EXPECT_FALSE(picker.choose(claudeOnly)); // dimmed under "All"
    picker.pressChip(Runtime::claudeAgentSDK);
    EXPECT_EQ(picker.countText(), "2 models"); // chips remove no model
    // The model refused a moment ago is accepted now, because `choose()` checks the judged
    // runtime, which the chip has just changed.
    EXPECT_TRUE(picker.choose(claudeOnly));
    // A choice holds the model id, the provider id and the provider kind, in that order;
    // "anthropic-1" is the provider id that `model()` made up.
    EXPECT_EQ(picker.selection(), (ModelPickerChoice{"c", "anthropic-1", "anthropic"}));
    EXPECT_EQ(picker.selectedRuntime(), Runtime::antigravitySDK);
    // One signal for two calls to `choose()`: the refused one sent nothing.
    ASSERT_EQ(chosen.count(), 1);
    // The second press of the same chip goes back to "All", so the agent's own runtime is judged
    // again.
    picker.pressChip(Runtime::claudeAgentSDK);
    EXPECT_EQ(picker.filterRuntime(), std::nullopt);
}

TEST(RuntimeModelPicker, ShowsDiscoveringThenReplacesTheSharedListWithoutADiscoveryEvent) {
    RuntimeFacadeRig rig;
    const std::vector<ModelDTO> fresh{model("ollama", "qwen", "Qwen"), model("openai", "gpt", "GPT")};
    // The delayed answer leaves time to see the loading state and to call `appear()` a second time
    // while the request is still running.
    rig.gateway.on("GET", "/api/v2/models",
                   FakeReply::json(Json{{"models", Json::array({modelJson(fresh[0]), modelJson(fresh[1])})}})
                       .after(300ms));
    int discoveries = 0;
    // `as<>()` gives null for other kinds of event, so the comparison adds 1 for a discovery event
    // and 0 for the rest.
    auto subscription = rig.bus.subscribe([&](const AppRuntimeEvent& e) {
        discoveries += e.as<AppRuntimeEvent::ModelDiscoveryCompleted>() != nullptr;
    });
    RuntimeModelPickerModel picker(*rig.controller, {}, Runtime::antigravitySDK);
    EXPECT_TRUE(picker.isInitialLoad());
    picker.appear();
    // Checked without running the event loop in between: `appear()` has to set the loading state
    // before it returns.
    EXPECT_TRUE(picker.isLoading());
    EXPECT_EQ(picker.content(), Rules::Content::loading);
    picker.appear(); // shown again while loading: still one request
    ASSERT_TRUE(testsupport::waitUntil([&] { return !picker.isLoading(); }));
    EXPECT_FALSE(picker.isInitialLoad());
    // Full equality, order included, so the shared list is what the gateway sent and in its order.
    // The picker's error is printed on a mismatch, since a failed load would leave the list empty.
    EXPECT_EQ(rig.controller->state().provider.availableModels, fresh)
        << picker.lastError().value_or(QString()).toStdString();
    EXPECT_EQ(picker.content(), Rules::Content::list);
    // Requests are picked out by path, so others that the rig may have recorded do not change the
    // count.
    std::size_t modelRequests = 0;
    for (const auto& r : rig.facadeRequests()) {
        modelRequests += r.rawPath == "/api/v2/models";
        if (r.rawPath == "/api/v2/models") {
            EXPECT_FALSE(r.hasQuery); // no runtime, no provider
        }
    }
    EXPECT_EQ(modelRequests, 1u);
    // Lets events that are still queued arrive first; a count of 0 read too early would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(discoveries, 0);
    picker.appear(); // the first load ended: no second one
    EXPECT_FALSE(picker.isLoading());

    // An empty answer empties the shared list too.
    rig.gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", Json::array()}}));
    RuntimeModelPickerModel second(*rig.controller, {}, Runtime::antigravitySDK);
    testsupport::runTask(second.loadModels());
    EXPECT_TRUE(rig.controller->state().provider.availableModels.empty());
    // With the load over, an empty list shows "no results" and not the loading page.
    EXPECT_EQ(second.content(), Rules::Content::noResults);
    EXPECT_EQ(second.countText(), "0 models");
}

TEST(RuntimeModelPicker, AFailedLoadKeepsTheListAndTheErrorForGood) {
    RuntimeFacadeRig rig;
    const std::vector<ModelDTO> shared{model("openai", "gpt", "GPT")};
    rig.providers.replaceModels(shared);
    // The status is 200 and only the body is unreadable, so the failure comes from decoding and
    // not from the HTTP status.
    rig.gateway.on("GET", "/api/v2/models", FakeReply::raw("not json", 200, "application/json"));
    RuntimeModelPickerModel picker(*rig.controller, {}, Runtime::antigravitySDK);
    testsupport::runTask(picker.loadModels());
    // Must hold before the lines below, which read the text through the optional.
    ASSERT_TRUE(picker.lastError().has_value());
    EXPECT_TRUE(picker.lastError()->startsWith(QStringLiteral("Failed to load models: ")))
        << picker.lastError()->toStdString();
    // A failed load ends the initial phase as well, otherwise the picker would go on showing that
    // it loads.
    EXPECT_FALSE(picker.isInitialLoad());
    EXPECT_EQ(rig.controller->state().provider.availableModels, shared);
    // The failure page hides a list that still has a model in it: the stored error decides, not
    // whether the list is empty.
    EXPECT_EQ(picker.content(), Rules::Content::failed);
    // A refresh that fills the list later does not lift it.
    rig.providers.publishModels({model("ollama", "q", "Q"), model("openai", "g", "G")});
    EXPECT_EQ(picker.content(), Rules::Content::failed);
}

TEST(RuntimeModelPicker, ALoadThatEndsAfterThePickerClosedStillReplacesTheList) {
    RuntimeFacadeRig rig;
    const ModelDTO fresh = model("ollama", "qwen", "Qwen");
    // The delay opens a gap between sending the request and its answer, in which the picker is
    // destroyed.
    rig.gateway.on("GET", "/api/v2/models",
                   FakeReply::json(Json{{"models", Json::array({modelJson(fresh)})}}).after(200ms));
    auto picker = std::make_unique<RuntimeModelPickerModel>(*rig.controller, ModelPickerChoice{},
                                                            Runtime::antigravitySDK);
    picker->appear();
    // Waits until the request has reached the gateway. Destroying the picker earlier would test a
    // load that never started.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.facadeRequests().empty(); }));
    // From here the load has to finish without the picker. The result goes to the controller's
    // state, which outlives it; that list was empty before, so a size of 1 can only be the fetched
    // model.
    picker.reset();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return rig.controller->state().provider.availableModels.size() == 1; }));
}

// --- Sheet, offscreen -----------------------------------------------------------------------------

TEST(RuntimeModelPickerScreenshot, SheetChoosesKeepsOpenAndDoneCloses) {
    RuntimeFacadeRig rig;
    // One model that no runtime lists and one for Claude only, each with a reason, give the
    // screenshots dimmed rows with a text under them.
    ModelDTO noList = model("openai", "legacy", "Legacy Model", std::nullopt, std::string("gpt"));
    noList.incompatibilityReasons =
        TextMap{{"antigravity_sdk", "Needs tool support, which this model lacks."}};
    ModelDTO claudeOnly = model("anthropic", "claude-sonnet", "Claude Sonnet",
                                std::vector<std::string>{"claude_agent_sdk"}, std::string("claude"));
    claudeOnly.incompatibilityReasons = TextMap{{"antigravity_sdk", "Served for the Claude Agent SDK only."}};
    claudeOnly.capabilities = std::vector<std::string>{"chat", "tools", "vision"};
    ModelDTO llama =
        model("ollama", "llama3", "Llama 3 8B",
              std::vector<std::string>{"antigravity_sdk", "claude_agent_sdk"}, std::string("llama"));
    llama.supportsTools = true;
    llama.contextWindow = 128000;
    const std::vector<ModelDTO> models{
        claudeOnly,
        model("openai", "gpt-4o", "GPT-4o", std::vector<std::string>{"antigravity_sdk"}, std::string("gpt")),
        noList, llama,
        model("ollama", "mistral", "Mistral 7B", std::vector<std::string>{"antigravity_sdk"},
              std::string("Mistral"))};
    Json list = Json::array();
    for (const auto& m : models) {
        list.push_back(modelJson(m));
    }
    rig.gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", list}}));
    // Opens with a choice already made. "ollama-1" is the provider id `model()` gives to "llama3",
    // so the ids match a row in the fetched list.
    RuntimeModelPickerSheet sheet(*rig.controller, {"llama3", "ollama-1", "ollama"}, Runtime::antigravitySDK);
    EXPECT_EQ(sheet.windowTitle(), "Select Model");
    EXPECT_GE(sheet.minimumWidth(), 400);
    EXPECT_GE(sheet.minimumHeight(), 400);
    QSignalSpy chosen(&sheet, &RuntimeModelPickerSheet::chosen);
    sheet.show();
    RuntimeModelPickerView* view = sheet.picker();
    EXPECT_EQ(view->currentContent(), view->loadingContent()); // the shared list is empty
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->model().isLoading(); }));
    // Loaded before the fetch answered? Then the fetched list is published.
    ASSERT_EQ(rig.controller->state().provider.availableModels.size(), models.size());
    EXPECT_EQ(view->currentContent(), view->listView());
    EXPECT_EQ(view->countLabel()->text(), "5 models");
    EXPECT_FALSE(view->clearButton()->isVisible());

    // Rows: anthropic, ollama, openai; the header of each first.
    auto& rows = view->rows();
    // Three section headers and five models. Headers count as rows, so row 0 is the "Anthropic"
    // header and row 1 its single model, "Claude Sonnet".
    ASSERT_EQ(rows.rowCount(), 3 + 5);
    EXPECT_EQ(rows.title(0), "Anthropic");
    EXPECT_FALSE(rows.flags(rows.index(1)) & Qt::ItemIsEnabled); // Claude only, judged as AGY
    // The refusal is checked twice, by the return value and by the signal count, as a caller may
    // rely on either.
    EXPECT_FALSE(view->chooseRow(1));
    EXPECT_EQ(chosen.count(), 0);

    // With the variable set, the screenshots stay in that directory. Otherwise they go to a
    // temporary one that is removed when the test ends.
    const QString dir = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
    QTemporaryDir temp;
    const QString out = dir.isEmpty() ? temp.path() : dir;
    QDir().mkpath(out);
    EXPECT_TRUE(sheet.grab().toImage().save(QDir(out).filePath(QStringLiteral("modelpicker-light.png"))));

    view->chips()[0]->click(); // "All" while chosen: stays chosen
    EXPECT_TRUE(view->chips()[0]->isChecked());
    EXPECT_EQ(view->model().filterRuntime(), std::nullopt);
    view->chips()[2]->click(); // "Claude"
    EXPECT_TRUE(view->chips()[2]->isChecked());
    // The same row as before the chip: the "Anthropic" section has one model, so the new judged
    // runtime cannot move it, only enable it.
    EXPECT_TRUE(view->chooseRow(1));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<ModelPickerChoice>(),
              (ModelPickerChoice{"claude-sonnet", "anthropic-1", "anthropic"}));
    EXPECT_TRUE(sheet.isVisible()); // a choice keeps the sheet open
    EXPECT_TRUE(
        sheet.grab().toImage().save(QDir(out).filePath(QStringLiteral("modelpicker-claude-chip.png"))));

    // A query that matches nothing brings up the "no results" page and the clear button. Clearing
    // has to empty the field and bring the list back by itself.
    view->searchField()->setText(QStringLiteral("nothing here"));
    EXPECT_EQ(view->currentContent(), view->noResultsContent());
    EXPECT_TRUE(view->clearButton()->isVisible());
    view->clearButton()->click();
    EXPECT_EQ(view->searchField()->text(), "");
    EXPECT_EQ(view->currentContent(), view->listView());

    sheet.doneButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(chosen.count(), 1); // "Done" writes nothing
}

TEST(RuntimeModelPicker, AChoiceAndStateChangesKeepTheScrollPositionAndCurrentRow) {
    RuntimeFacadeRig rig;
    std::vector<ModelDTO> models;
    Json list = Json::array();
    for (int i = 0; i < 60; ++i) {
        // Counting from 100 gives every name three digits, so the order by name is also the order
        // by number. With plain numbers "Model 10" would sort before "Model 2" and the rows would
        // no longer follow `i`.
        models.push_back(model("ollama", "m" + std::to_string(i), "Model " + std::to_string(100 + i)));
        list.push_back(modelJson(models.back()));
    }
    // The shared list and the gateway's answer hold the same models, so the load that `show()`
    // starts does not change the rows.
    rig.providers.replaceModels(models);
    rig.gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", list}}));
    RuntimeModelPickerView view(*rig.controller, {}, Runtime::antigravitySDK);
    view.resize(500, 400);
    view.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.model().isLoading(); }));
    QListView* listView = view.listView();
    listView->verticalScrollBar()->setValue(listView->verticalScrollBar()->maximum() / 2);
    const int scrolled = listView->verticalScrollBar()->value();
    // At position 0 the later comparisons would pass even if the list had jumped back to the top.
    ASSERT_GT(scrolled, 0);
    // One header and 60 models make 61 rows, and row 30 is the middle one. It is in view at half
    // the scroll range, so making it current does not itself scroll the list.
    listView->setCurrentIndex(view.rows().index(30));
    view.chooseRow(30);
    EXPECT_EQ(listView->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(listView->currentIndex().row(), 30);
    // A runtime-state publication (every few seconds) changes nothing either.
    rig.controller->updateState([](RuntimeState& s) { s.provider.isRefreshingProviders = true; });
    rig.controller->updateState([](RuntimeState& s) { s.provider.isRefreshingProviders = false; });
    EXPECT_EQ(listView->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(listView->currentIndex().row(), 30);
}

// The picker opened in one appearance and shown while the user switches: the
// search bar, its text and "Done" take the colours of the appearance switched
// to, not those it opened in.
TEST(RuntimeModelPicker, SearchBarAndDoneTakeTheAppearanceSwitchedTo) {
    RuntimeFacadeRig rig;
    AppearanceController appearance(rig.prefs, false);
    struct Switch {
        const char* from;
        const char* to;
        ColorScheme scheme;
    };
    // Both directions are run, since colours fixed when the sheet was built could pass by chance
    // in one of them.
    for (const Switch& c :
         {Switch{"Light", "Dark", ColorScheme::dark}, Switch{"Dark", "Light", ColorScheme::light}}) {
        SCOPED_TRACE(c.to);
        // The starting appearance is set and its events are handled before the sheet exists, so
        // the sheet really opens in the old colours.
        rig.prefs.setText(PrefKey::appTheme, QLatin1String(c.from));
        QCoreApplication::processEvents();
        RuntimeModelPickerSheet sheet(*rig.controller, {}, Runtime::antigravitySDK);
        sheet.show();
        QCoreApplication::processEvents();
        // Switched while the sheet is on screen; nothing after this line builds or shows it again.
        rig.prefs.setText(PrefKey::appTheme, QLatin1String(c.to));
        QLineEdit* search = sheet.picker()->searchField();
        QFrame* bar = sheet.picker()->searchBar();
        QPushButton* done = sheet.doneButton();
        // The search bar's fill, read from the drawn sheet beside the field.
        const auto barFill = [&] {
            // Four pixels in from the bar's right edge and half way down, to hit the fill and not
            // the text. The point is mapped to the sheet because the picture is of the whole
            // sheet.
            const QPoint at = bar->mapTo(&sheet, QPoint(bar->width() - 4, bar->height() / 2));
            return sheet.grab().toImage().pixelColor(at);
        };
        const bool dark = c.scheme == ColorScheme::dark;
        // The three colours may change at different moments, so the wait ends only when the text,
        // the button and the drawn fill all agree. Comparing `lightness() < 128` with `dark` lets
        // one condition serve both directions. The colours last seen are printed if the time runs
        // out.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                return search->palette().color(QPalette::Text) ==
                           ThemeColors::textPrimary.resolve(c.scheme) &&
                       done->palette().color(QPalette::ButtonText) == ThemeColors::accent.resolve(c.scheme) &&
                       (barFill().lightness() < 128) == dark;
            },
            30s))
            << search->palette().color(QPalette::Text).name().toStdString() << " "
            << done->palette().color(QPalette::ButtonText).name().toStdString() << " "
            << barFill().name().toStdString();
    }
    // Keeps the last switch from reaching the tests that follow. The checks above are `EXPECT`s,
    // which do not leave the test, so this is reached even when a colour was wrong.
    testsupport::resetAppearance();
}

// The list from the keyboard: Tab reaches it, the focus lands on the first
// model that can be chosen (headers and dimmed rows are passed over) and shows
// on it, the arrows walk the choosable rows, and Return, Space or Enter
// chooses the current one; no key opens a menu.
TEST(RuntimeModelPicker, RowsAreWalkedAndChosenFromTheKeyboard) {
    RuntimeFacadeRig rig;
    ModelDTO claudeOnly =
        model("anthropic", "claude-sonnet", "Claude Sonnet", std::vector<std::string>{"claude_agent_sdk"});
    const std::vector<ModelDTO> models{claudeOnly, model("ollama", "llama3", "Llama 3"),
                                       model("ollama", "mistral", "Mistral 7B"),
                                       model("openai", "gpt-4o", "GPT-4o")};
    Json list = Json::array();
    for (const auto& m : models) {
        list.push_back(modelJson(m));
    }
    rig.providers.replaceModels(models);
    rig.gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", list}}));
    RuntimeModelPickerSheet sheet(*rig.controller, {}, Runtime::antigravitySDK);
    QSignalSpy chosen(&sheet, &RuntimeModelPickerSheet::chosen);
    sheet.show();
    RuntimeModelPickerView* view = sheet.picker();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->model().isLoading(); }));
    ASSERT_EQ(view->currentContent(), view->listView());
    QListView* listView = view->listView();
    auto& rows = view->rows();
    // The rows are 0 header, 1 Claude Sonnet (dimmed), 2 header, 3 Llama 3, 4 Mistral 7B, 5 header
    // and 6 GPT-4o, so `choosable` becomes 3, 4, 6.
    std::vector<int> choosable;
    for (int row = 0; row < rows.rowCount(); ++row) {
        if (rows.flags(rows.index(row)) & Qt::ItemIsEnabled) {
            choosable.push_back(row);
        }
    }
    ASSERT_EQ(choosable.size(), 3u);
    ASSERT_TRUE(rows.isHeader(0));

    ASSERT_TRUE(testsupport::tabReaches(listView));
    EXPECT_EQ(listView->currentIndex().row(), choosable[0]) << "the first choosable row";
    EXPECT_TRUE(testsupport::paintsItsFocus(listView));

    struct Case {
        std::vector<Qt::Key> keys;
        int row; // index into choosable
    };
    // The cases build on each other: each starts at the row where the one before it ended. The
    // current row goes 3, 4, 6, and then two steps up lead back to 3, so their order matters.
    const Case cases[] = {
        {{Qt::Key_Return}, 0},
        {{Qt::Key_Down, Qt::Key_Space}, 1},
        {{Qt::Key_Down, Qt::Key_Enter}, 2}, // over the next section's header
        {{Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, 0},
    };
    for (const Case& c : cases) {
        const qsizetype before = chosen.count();
        for (Qt::Key key : c.keys) {
            QTest::keyClick(listView, key);
        }
        const int row = choosable[std::size_t(c.row)];
        EXPECT_EQ(listView->currentIndex().row(), row);
        // Exactly one more signal per case, although most cases press several keys: moving with
        // the arrows must not choose anything.
        ASSERT_EQ(chosen.count(), before + 1);
        EXPECT_EQ(chosen.last().at(0).value<ModelPickerChoice>().modelId, rows.modelAt(row)->modelId);
    }
    for (const testsupport::KeyPress& press : testsupport::rowMenuKeys()) {
        QTest::keyClick(listView, press.key, press.modifiers);
        EXPECT_EQ(testsupport::shownPopupMenu(), nullptr) << press.name().toStdString();
        // Closes a menu that did open, so that one failing key does not make the next ones fail
        // too.
        testsupport::closePopups();
    }
    EXPECT_TRUE(sheet.isVisible()) << "a choice keeps the sheet open";
    // The runtime chips before the list show the focus too.
    for (QToolButton* chip : view->chips()) {
        SCOPED_TRACE(chip->text().toStdString());
        EXPECT_TRUE(testsupport::showsItsFocus(chip));
    }
}
