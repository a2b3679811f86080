// The editor's promotion, export and deletion and the playground's run
// against the fake gateway.

#include "prompts/AgentPlaygroundModel.h"
#include "prompts/PromptEditorModel.h"

#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::runTask;

namespace {
Json promptJson(const std::string& id, std::int64_t latest = 4, const Json& defaultModel = nullptr) {
    return Json{{"id", id},
                {"name", "Prompt " + id},
                {"description", nullptr},
                {"tags", Json::array()},
                {"is_favorite", false},
                {"default_model_id", defaultModel},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"},
                {"version_count", 1},
                {"latest_version", latest}};
}

Json versionJson(std::int64_t version) {
    return Json{{"id", "p1-v" + std::to_string(version)},
                {"prompt_id", "p1"},
                {"version", version},
                {"content", "text " + std::to_string(version)},
                {"author", nullptr},
                {"created_at", "2026-12-01T10:00:00Z"}};
}

Json runAnswer(const std::string& output) {
    return Json{{"expanded_preview", "Hello Ada"},
                {"response_text", output},
                {"latency_ms", 1234},
                {"input_tokens", 10},
                {"output_tokens", 20},
                {"total_tokens", 30},
                {"tool_calls", 0},
                {"memory_hits", 0},
                {"knowledge_hits", 0},
                {"model_id", "llama3"},
                {"provider_id", "ollama-1"},
                {"provider_kind", "ollama"},
                {"runtime_kind", "direct"},
                {"temperature", 0.7},
                {"context_window", 8192},
                {"cost", 0.0012},
                {"agent_id", nullptr},
                {"session_id", nullptr},
                {"trace_id", "t-1"}};
}

const QByteArray kLatest = "/api/v2/evals/prompts/p1/latest";
const QByteArray kPromote = "/api/v2/prompts/p1/promote";

std::vector<testsupport::RecordedRequest> requestsTo(const RuntimeFacadeRig& rig, const QByteArray& path) {
    std::vector<testsupport::RecordedRequest> out;
    for (const auto& r : rig.facadeRequests()) {
        if (r.rawPath == path) {
            out.push_back(r);
        }
    }
    return out;
}

class PromptActionsTest : public ::testing::Test {
protected:
    RuntimeFacadeRig rig;
    int updates = 0;
    PromptEditorModel model{*rig.controller, wire::fromJson<PromptDTO>(promptJson("p1")),
                            [this] { ++updates; }};

    void servePromote() { rig.gateway.on("POST", kPromote, FakeReply::json(promptJson("p1"))); }
};
} // namespace

TEST_F(PromptActionsTest, PromotionGoesAheadOnlyForAnEvaluatedScoreAtTheThreshold) {
    struct Case {
        const char* name;
        FakeReply latest;
        bool promoted;
        QString warning; // when not promoted
    };
    const QString noEval =
        QStringLiteral("There is no recent evaluation for this prompt version. It is highly "
                       "recommended to run an evaluation before promoting.");
    const auto scored = [](const char* score) {
        return QStringLiteral("The latest evaluation score is ") + QLatin1String(score) +
               QStringLiteral(
                   ". This might be lower than the current promoted version. Do you want to proceed?");
    };
    const std::vector<Case> cases = {
        {"exactly 3.0", FakeReply::json(Json{{"has_eval", true}, {"avg_score", 3.0}}), true, {}},
        {"2.96 shows as 3.0", FakeReply::json(Json{{"has_eval", true}, {"avg_score", 2.96}}), false,
         scored("3.0")},
        {"no score", FakeReply::json(Json{{"has_eval", true}}), false, scored("0.0")},
        {"no evaluation with a score", FakeReply::json(Json{{"has_eval", false}, {"avg_score", 4.5}}), false,
         noEval},
        {"404", FakeReply::detail(404, "No evaluation"), false, noEval},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeFacadeRig r;
        int n = 0;
        PromptEditorModel m(*r.controller, wire::fromJson<PromptDTO>(promptJson("p1")), [&n] { ++n; });
        r.gateway.on("GET", kLatest, c.latest);
        r.gateway.on("POST", kPromote, FakeReply::json(promptJson("p1")));
        runTask(m.checkEvaluationAndPromote());
        EXPECT_EQ(requestsTo(r, kPromote).size(), c.promoted ? 1u : 0u);
        EXPECT_EQ(n, c.promoted ? 1 : 0);
        EXPECT_EQ(m.showPromoteWarning(), !c.promoted);
        EXPECT_FALSE(m.showErrorAlert());
        if (!c.promoted) {
            EXPECT_EQ(m.promotionWarningMessage(), c.warning);
        }
    }
}

TEST_F(PromptActionsTest, PromoteAnywaySendsTheFirstListedVersion) {
    servePromote();
    // No versions: the prompt's latest version.
    runTask(model.promoteVersion());
    rig.gateway.on("GET", "/api/v2/prompts/p1/versions",
                   FakeReply::json(Json::array({versionJson(7), versionJson(6)})));
    runTask(model.loadVersions());
    model.selectVersion(model.versions()[1]); // an older one tapped
    runTask(model.promoteVersion());
    const auto sent = requestsTo(rig, kPromote);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].json(), Json({{"version", 4}}));
    EXPECT_EQ(sent[1].json(), Json({{"version", 7}}));
    EXPECT_EQ(updates, 2);

    rig.gateway.on("POST", kPromote, FakeReply::detail(409, "version missing"));
    runTask(model.promoteVersion());
    EXPECT_EQ(updates, 2);
    ASSERT_TRUE(model.showErrorAlert());
    EXPECT_EQ(model.errorMessage().rfind("Promotion failed: ", 0), 0u);
    EXPECT_NE(model.errorMessage().find("version missing"), std::string::npos);
}

TEST_F(PromptActionsTest, ALaterFailedCheckForgetsTheEvaluation) {
    rig.gateway.on("GET", kLatest, FakeReply::json(Json{{"has_eval", true}, {"avg_score", 1.25}}));
    runTask(model.checkEvaluationAndPromote());
    ASSERT_TRUE(model.latestEval());
    rig.gateway.on("GET", kLatest, FakeReply::detail(500, "x"));
    runTask(model.checkEvaluationAndPromote());
    EXPECT_FALSE(model.latestEval());
    EXPECT_EQ(model.promotionWarningMessage().left(22), QStringLiteral("There is no recent eva"));
}

TEST_F(PromptActionsTest, ExportShowsTheDocumentOrTheFailureInItsOwnAlert) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::string text; // exact, or the prefix of a failure
        bool failure;
    };
    const std::vector<Case> cases = {
        {"yaml", FakeReply::raw("name: Review\nversions:\n  - 1\n", 200, "application/x-yaml"),
         "Exported to YAML:\n\nname: Review\nversions:\n  - 1\n", false},
        {"empty body", FakeReply::raw("", 200), "Exported to YAML:\n\n", false},
        {"invalid UTF-8", FakeReply::raw("name: \xff\xfe", 200), "Export failed: ", true},
        {"500", FakeReply::detail(500, "exporter crashed"), "Export failed: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.gateway.clearRequests();
        rig.gateway.on("GET", "/api/v2/prompts/p1/export", c.reply);
        runTask(model.exportYAML());
        const auto sent = requestsTo(rig, "/api/v2/prompts/p1/export");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].rawQuery, "format=yaml");
        EXPECT_TRUE(model.showExportAlert());
        EXPECT_FALSE(model.showErrorAlert());
        if (c.failure) {
            EXPECT_EQ(model.exportText().rfind(c.text, 0), 0u) << model.exportText();
            EXPECT_GT(model.exportText().size(), c.text.size());
        } else {
            EXPECT_EQ(model.exportText(), c.text);
        }
        model.dismissExportAlert();
    }
    EXPECT_NE(model.exportText().find("exporter crashed"), std::string::npos);
}

TEST_F(PromptActionsTest, DeleteReportsSuccessToTheStudioAndAFailureInTheEditor) {
    rig.gateway.on("DELETE", "/api/v2/prompts/p1", FakeReply::empty(204));
    runTask(model.deletePrompt());
    EXPECT_EQ(requestsTo(rig, "/api/v2/prompts/p1").size(), 1u);
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(model.showErrorAlert());

    rig.gateway.on("DELETE", "/api/v2/prompts/p1", FakeReply::detail(500, "locked"));
    runTask(model.deletePrompt());
    EXPECT_EQ(updates, 1);
    ASSERT_TRUE(model.showErrorAlert());
    EXPECT_EQ(model.errorMessage().rfind("Failed to delete: ", 0), 0u);
    EXPECT_NE(model.errorMessage().find("locked"), std::string::npos);
}

namespace {
ModelDTO liveModel(const std::string& modelId, const std::string& name, const std::string& kind,
                   std::optional<bool> available = true) {
    ModelDTO m;
    m.id = "row-" + modelId;
    m.providerId = kind + "-1";
    m.providerKind = kind;
    m.modelId = modelId;
    m.displayName = name;
    m.isAvailable = available;
    return m;
}

class PlaygroundRunTest : public ::testing::Test {
protected:
    RuntimeFacadeRig rig;
    const QByteArray kRun = "/api/v2/prompts/p1/run";

    void publish(std::vector<ModelDTO> models) {
        rig.controller->updateState([&](RuntimeState& s) { s.provider.availableModels = std::move(models); });
    }
    PromptDTO prompt(const Json& defaultModel = nullptr) {
        return wire::fromJson<PromptDTO>(promptJson("p1", 4, defaultModel));
    }
};
} // namespace

TEST_F(PlaygroundRunTest, TheRequestCarriesEveryNameTheModelAndNoVersion) {
    publish({liveModel("llama3", "Llama 3", "ollama")});
    AgentPlaygroundModel m(*rig.controller, prompt(), "Hi {{ name }}, {{topic}} and {{name}}");
    m.preparePlayground();
    m.setVariable("name", "Ada");
    rig.gateway.on("POST", kRun, FakeReply::json(runAnswer("first")));
    runTask(m.runPlaygroundPrompt());
    const auto sent = requestsTo(rig, kRun);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        sent[0].json(),
        Json({{"prompt_id", "p1"}, {"variables", {{"name", "Ada"}, {"topic", ""}}}, {"model_id", "llama3"}}));
    ASSERT_TRUE(m.runResponse());
    EXPECT_EQ(m.runResponse()->responseText, "first");
    EXPECT_FALSE(m.isRunning());

    rig.gateway.on("POST", kRun, FakeReply::json(runAnswer("second")));
    runTask(m.runPlaygroundPrompt());
    EXPECT_EQ(m.runResponse()->responseText, "second");

    rig.gateway.on("POST", kRun, FakeReply::detail(502, "model crashed"));
    runTask(m.runPlaygroundPrompt());
    EXPECT_FALSE(m.runResponse());
    ASSERT_TRUE(m.showErrorAlert());
    EXPECT_EQ(m.errorMessage().rfind("Failed to run prompt: ", 0), 0u);
    EXPECT_NE(m.errorMessage().find("model crashed"), std::string::npos);
    // The values and the choice survive for another try.
    EXPECT_EQ(m.variables().at("name"), "Ada");
    EXPECT_EQ(m.selectedModel(), "llama3");
}

TEST_F(PlaygroundRunTest, NothingSelectedSendsNothing) {
    publish({liveModel("gone", "Gone", "ollama", false)});
    AgentPlaygroundModel m(*rig.controller, prompt(), "no tokens");
    m.preparePlayground();
    EXPECT_FALSE(m.canRun());
    runTask(m.runPlaygroundPrompt());
    EXPECT_TRUE(requestsTo(rig, kRun).empty());
    EXPECT_EQ(m.errorMessage(), "Select a model before running the prompt.");
}

TEST_F(PlaygroundRunTest, ARunStillInFlightWhenClosedCompletesUnseen) {
    publish({liveModel("llama3", "Llama 3", "ollama")});
    auto m = std::make_unique<AgentPlaygroundModel>(*rig.controller, prompt(), "x");
    m->preparePlayground();
    rig.gateway.on("POST", kRun, FakeReply::json(runAnswer("late")).after(200ms));
    auto task = m->runPlaygroundPrompt();
    ASSERT_TRUE(rig.gateway.waitForRequests(1));
    m.reset();
    runTask(std::move(task));
    EXPECT_EQ(requestsTo(rig, kRun).size(), 1u);
}
