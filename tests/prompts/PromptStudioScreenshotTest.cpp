// Renders the main window on the Prompt Studio section offscreen, in the light
// and the dark appearance: a list of prompts from a fake gateway, one opened
// with its versions and a comparison in the "Diff" tab. With
// CORVENAL_SCREENSHOT_DIR set the pictures are kept there
// (scripts/screenshots.sh does this); otherwise they go to a temporary folder.

#include "core/PreferenceKeys.h"
#include "app/MainAppView.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "app/SplashScreenView.h"
#include "widgets/AppearanceController.h"
#include "widgets/ThemeColors.h"
#include "prompts/AgentPlaygroundView.h"
#include "prompts/PromptEditorView.h"
#include "prompts/PromptStudioView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"
#include "support/ScreenshotSupport.h"
#include "support/SectionWindow.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {
// A null description becomes JSON null, while "" stays an empty string, so the list can be drawn
// with both. The version count and latest version are 3 for every prompt, whatever version list a
// test serves.
Json promptJson(const char* id, const char* name, const char* description, std::vector<std::string> tags,
                bool favorite) {
    return Json{{"id", id},
                {"name", name},
                {"description", description ? Json(description) : Json(nullptr)},
                {"tags", tags},
                {"is_favorite", favorite},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-10T08:00:00Z"},
                {"version_count", 3},
                {"latest_version", 3}};
}

// The prompt id is fixed to "rev", so these versions fit only that prompt. Version 3 gets the id
// "rev-v3".
Json versionJson(std::int64_t version, const char* created, const std::string& content) {
    return Json{{"id", "rev-v" + std::to_string(version)},
                {"prompt_id", "rev"},
                {"version", version},
                {"content", content},
                {"author", nullptr},
                {"created_at", created}};
}
} // namespace

TEST(PromptStudioPictures, LightAndDarkWithVersionsAndADiff) {
    const testsupport::ScreenshotDir shots;

    RuntimeFacadeRig rig;
    // The four rows differ in what they make the list draw: a favourite with three tags, a
    // description long enough to need cutting or wrapping, a null description, and an empty one
    // without tags.
    rig.gateway.on("GET", "/api/v2/prompts",
                   FakeReply::json(Json::array(
                       {promptJson("rev", "Code Reviewer", "Reviews a diff for bugs, style and missing tests",
                                   {"code", "review", "Team"}, true),
                        promptJson("sum", "Meeting Summary",
                                   "Turns a meeting transcript into the decisions taken, the open questions "
                                   "and the actions with their owners",
                                   {"writing"}, false),
                        promptJson("sql", "SQL Helper", nullptr, {"code", "data"}, true),
                        promptJson("tri", "Support Triage", "", {}, false)})));
    // Versions 3 and 2 share this text and only version 1 differs, so the comparison has to start
    // from version 1 to have changes to show.
    const std::string v3 = "You are a careful code reviewer.\nReview the diff below for {{language}}.\n"
                           "List bugs first, then style issues.\nSuggest missing tests.\n\n{{diff}}\n";
    const std::string v1 = "You are a code reviewer.\nReview the diff below.\n\n{{diff}}\n";
    // The newest version comes first, which puts version 1 at index 2 of the model's list.
    rig.gateway.on("GET", "/api/v2/prompts/rev/versions",
                   FakeReply::json(Json::array({versionJson(3, "2026-12-10T08:00:00Z", v3),
                                                versionJson(2, "2026-12-05T14:12:09Z", v3),
                                                versionJson(1, "2026-12-01T10:00:00Z", v1)})));
    // The path names the chosen version first and the newest second. The answer is fixed rather
    // than computed from the two texts: two removed, four added and two unchanged lines, which
    // make the 8 rows awaited below.
    rig.gateway.on("GET", "/api/v2/prompts/rev/versions/1/diff/3",
                   FakeReply::json(Json::array({
                       Json{{"type", "removed"}, {"text", "You are a code reviewer."}},
                       Json{{"type", "added"}, {"text", "You are a careful code reviewer."}},
                       Json{{"type", "removed"}, {"text", "Review the diff below."}},
                       Json{{"type", "added"}, {"text", "Review the diff below for {{language}}."}},
                       Json{{"type", "added"}, {"text", "List bugs first, then style issues."}},
                       Json{{"type", "added"}, {"text", "Suggest missing tests."}},
                       Json{{"type", "unchanged"}, {"text", ""}},
                       Json{{"type", "unchanged"}, {"text", "{{diff}}"}},
                   })));
    Preferences& prefs = rig.prefs;
    testsupport::skipFirstRun(prefs);

    SectionPages pages;
    // The factory holds a reference to the rig, so the rig has to outlive each page made here.
    // Being declared first, it is destroyed last.
    pages.registerPage(AppTab::prompts, [&] { return new PromptStudioView(*rig.controller); });
    AppearanceController appearance(prefs, false);
    {
        // The inner block destroys the window before resetAppearance runs, so no widget of this
        // test is left to be restyled by the reset.
        MainWindow window(prefs, appearance, pages, 0ms);
        window.resize(1400, 900);
        window.show();
        // Starting the window may take much longer than a later step, hence the limit of 30
        // seconds in place of the default one.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return window.splash()->content() == SplashContent::mainView; }, 30s));
        auto* main = window.findChild<MainAppView*>();
        ASSERT_NE(main, nullptr);
        main->navigateTab(AppTab::prompts);
        PromptStudioView* page = nullptr;
        // The page is looked up again in each round because it may not exist at first. Waiting for
        // both the rows and the end of loading keeps the selection below from running into a list
        // that is still changing.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            page = window.findChild<PromptStudioView*>();
            return page && page->promptList()->count() == 4 && !page->model().isLoading();
        }));
        // The prompt is selected through the model. Its editor has to exist as soon as the call
        // returns, while the versions arrive later and are waited for.
        page->model().selectPrompt("rev");
        PromptEditorView* editor = page->editor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(testsupport::waitUntil([&] { return editor->versionList()->count() == 3; }));
        // Index 2 is version 1, so the comparison asks for versions/1/diff/3, the one diff route
        // served above. Another index would request a path with no prepared answer.
        editor->model().selectVersion(editor->model().versions()[2]);
        editor->modeButton(QStringLiteral("Diff"))->click();
        editor->compareButton()->click();
        // Waiting for all 8 rows keeps the pictures from being taken before the diff's answer is
        // drawn.
        ASSERT_TRUE(testsupport::waitUntil([&] { return editor->diffList()->count() == 8; }));

        // Light is listed first and Dark last. The editor picture taken afterwards is named as a
        // dark one, so it counts on Dark still being in force.
        EXPECT_TRUE(shots.saveInThemes(prefs, window,
                                       {{"Light", "prompts-light.png"}, {"Dark", "prompts-dark.png"}}));
        // The editor tab of the same prompt.
        editor->modeButton(QStringLiteral("Editor"))->click();
        // The click only changes the state; pending layout and paint events have to run before the
        // window is captured.
        QCoreApplication::processEvents();
        EXPECT_TRUE(shots.save(window, QStringLiteral("prompts-dark-editor.png")));
    }
    testsupport::resetAppearance();
}

// The playground with a result, and the promotion warning, in the light
// appearance.
TEST(PromptStudioPictures, PlaygroundResultAndPromotionWarning) {
    const testsupport::ScreenshotDir shots;

    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/prompts",
                   FakeReply::json(Json::array(
                       {promptJson("rev", "Code Reviewer", "Reviews a diff for bugs", {"code"}, true)})));
    const std::string v3 =
        "You are a careful code reviewer.\nReview the diff below for {{language}}.\n\n{{diff}}\n";
    // Just one version is served, although the prompt's own fields speak of three. The wait for
    // the version list below therefore expects 1.
    rig.gateway.on("GET", "/api/v2/prompts/rev/versions",
                   FakeReply::json(Json::array({versionJson(3, "2026-12-10T08:00:00Z", v3)})));
    // This evaluation result, an average of 2.96, is in place before "Promote" is clicked, and the
    // test then expects a warning rather than an immediate promotion.
    rig.gateway.on("GET", "/api/v2/evals/prompts/rev/latest",
                   FakeReply::json(Json{{"has_eval", true}, {"avg_score", 2.96}}));
    // The run's answer is fixed, so its expanded text already contains "C++" and a sample diff
    // although the test fills in the language alone. The token figures agree with each other: 412
    // + 96 = 508.
    rig.gateway.on("POST", "/api/v2/prompts/rev/run",
                   FakeReply::json(Json{
                       {"expanded_preview", "You are a careful code reviewer.\nReview the diff below for "
                                            "C++.\n\n- int x = 0;\n+ int x{};\n"},
                       {"response_text", "The change is sound: brace initialisation avoids narrowing. No "
                                         "bugs found; consider a test for the zero case."},
                       {"latency_ms", 1840},
                       {"input_tokens", 412},
                       {"output_tokens", 96},
                       {"total_tokens", 508},
                       {"tool_calls", 0},
                       {"memory_hits", 0},
                       {"knowledge_hits", 0},
                       {"model_id", "llama3.1:8b"},
                       {"provider_id", "ollama-local"},
                       {"provider_kind", "ollama"},
                       {"runtime_kind", "direct"},
                       {"temperature", 0.2},
                       {"context_window", 131072},
                       {"cost", 0.0},
                       {"trace_id", "t-1"}}));
    // Builds a model that is marked available, so the entries below differ only in id, display
    // name and provider kind.
    const auto model = [](const char* id, const char* name, const char* kind) {
        ModelDTO m;
        m.modelId = id;
        m.displayName = name;
        m.providerKind = kind;
        m.isAvailable = true;
        return m;
    };
    // The models are written straight into the runtime state, so the playground has them without
    // any gateway route for a model list.
    rig.controller->updateState([&](RuntimeState& s) {
        s.provider.availableModels = {model("llama3.1:8b", "Llama 3.1 8B", "ollama"),
                                      model("qwen2.5:7b", "Qwen 2.5 7B", "ollama"),
                                      model("gpt-4o-mini", "GPT-4o mini", "litellm")};
    });
    rig.prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedSetup), true);
    rig.prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
    SectionPages pages;
    pages.registerPage(AppTab::prompts, [&] { return new PromptStudioView(*rig.controller); });
    AppearanceController appearance(rig.prefs, false);
    // The theme is written after the appearance controller exists and before the window is built,
    // so the window is first shown in the light appearance.
    rig.prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
    {
        MainWindow window(rig.prefs, appearance, pages, 0ms);
        window.resize(1400, 900);
        window.show();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return window.splash()->content() == SplashContent::mainView; }, 30s));
        auto* main = window.findChild<MainAppView*>();
        ASSERT_NE(main, nullptr);
        main->navigateTab(AppTab::prompts);
        PromptStudioView* page = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            page = window.findChild<PromptStudioView*>();
            return page && page->promptList()->count() == 1 && !page->model().isLoading();
        }));
        page->model().selectPrompt("rev");
        PromptEditorView* editor = page->editor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(testsupport::waitUntil([&] { return editor->versionList()->count() == 1; }));

        editor->playgroundButton()->click();
        // The playground object has to exist right after the click, but it may become visible only
        // once events have run, so the two are checked separately.
        AgentPlaygroundView* playground = editor->playground();
        ASSERT_NE(playground, nullptr);
        ASSERT_TRUE(testsupport::waitUntil([&] { return playground->isVisible(); }));
        playground->variableField("language")->setText(QStringLiteral("C++"));
        // QLineEdit::setText emits textChanged but not textEdited, which is for typing by the
        // user. Setting the model as well makes sure the run has the value, whichever signal the
        // field is connected to.
        playground->model().setVariable("language", "C++");
        playground->runButton()->click();
        // The response in the model marks the end of the run. The processEvents call after it lets
        // the view draw the result before it is captured.
        ASSERT_TRUE(testsupport::waitUntil([&] { return playground->model().runResponse().has_value(); }));
        QCoreApplication::processEvents();
        // Captures the playground widget alone, not the main window behind it.
        EXPECT_TRUE(
            playground->grab().toImage().save(shots.filePath(QStringLiteral("prompts-playground.png"))));
        playground->closeButton()->click();
        // The editor has to let go of the playground before the promotion starts, so the two never
        // overlap in the pictures.
        ASSERT_TRUE(testsupport::waitUntil([&] { return editor->playground() == nullptr; }));

        editor->promoteButton()->click();
        // The warning is awaited rather than expected at once after the click.
        ASSERT_TRUE(testsupport::waitUntil([&] { return editor->promoteWarning() != nullptr; }));
        QCoreApplication::processEvents();
        // The warning and the window are saved as two pictures while the warning is still open.
        EXPECT_TRUE(shots.save(*editor->promoteWarning(), QStringLiteral("prompts-promotion-warning.png")));
        EXPECT_TRUE(shots.save(window, QStringLiteral("prompts-header.png")));
        // Rejecting closes the warning without promoting, before the window that it belongs to is
        // destroyed at the end of the block.
        editor->promoteWarning()->reject();
    }
    testsupport::resetAppearance();
}
