// Renders the main window on the Model Studio section offscreen, with
// providers and installed models from a fake gateway, in the light and the
// dark appearance, and the pull and benchmark sheets in their working
// states. With CORVENAL_SCREENSHOT_DIR set the pictures are kept there
// (scripts/screenshots.sh does this); otherwise they go to a temporary folder.

#include "core/PreferenceKeys.h"
#include "app/MainAppView.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "app/SplashScreenView.h"
#include "widgets/AppearanceController.h"
#include "widgets/ThemeColors.h"
#include "modelstudio/ModelStudioView.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"
#include "support/ScreenshotSupport.h"
#include "support/SectionWindow.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {
// Draws the provider page through the whole application window and saves it as pictures, with
// canned gateway answers instead of a live server. The two JSON builders feed the rig's gateway,
// the controller loads them when the page opens, and the test waits for the resulting groups
// before it grabs anything. Theme and refresh state are then changed through the preferences and
// the controller, and the sheets are driven by their own buttons. The order matters, because each
// picture inherits the appearance and the state that the step before it left behind.
Json providers() {
    return Json::array({
        Json{{"id", "p-ollama"},
             {"name", "Local Ollama"},
             {"kind", "ollama"},
             {"is_enabled", true},
             {"is_local_only", true},
             {"is_system_managed", true},
             {"is_healthy", true},
             {"model_count", 3},
             {"last_refresh_at", "2026-12-13T09:30:05.123456Z"}},
        Json{{"id", "p-openai"},
             {"name", "OpenAI"},
             {"kind", "openai"},
             {"is_enabled", true},
             {"is_local_only", false},
             {"is_healthy", true},
             {"model_count", 2},
             {"last_refresh_at", "2026-12-12T18:02:00Z"}},
        Json{{"id", "p-claude"},
             {"name", "Anthropic Claude"},
             {"kind", "anthropic"},
             {"is_enabled", true},
             {"is_local_only", false},
             {"is_healthy", false},
             {"last_error",
              "HTTP 429: Rate limit exceeded for this organisation, please retry after 20 seconds; "
              "the gateway keeps the provider in back-off until then"},
             {"model_count", 1}},
        Json{{"id", "p-proxy"},
             {"name", "LiteLLM Router"},
             {"kind", "litellm_proxy"},
             {"is_enabled", true},
             {"is_local_only", true},
             {"is_system_managed", true},
             {"advanced_override", true},
             {"last_error", "Circuit open after 5 failures"}},
    });
}

// The provider ids decide how many groups the page shows: three models under p-ollama, one under
// p-openai and one under "orphan", which matches no provider. That makes the three groups the test
// waits for, so adding a model under a further id means changing that number too. Several entries
// leave out size, family or context window, so the cards are also drawn with gaps in their data.
Json models() {
    return Json::array({
        Json{{"id", "m1"},
             {"provider_id", "p-ollama"},
             {"provider_kind", "ollama"},
             {"model_id", "qwen2.5-coder:7b"},
             {"display_name", "Qwen 2.5 Coder 7B"},
             {"family", "qwen2"},
             {"size_bytes", 4700000000},
             {"quantization", "Q4_K_M"},
             {"supports_tools", true},
             {"context_window", 32768}},
        Json{{"id", "m2"},
             {"provider_id", "p-ollama"},
             {"provider_kind", "ollama"},
             {"model_id", "llama3.2:3b"},
             {"display_name", "Llama 3.2 3B"},
             {"family", "llama"},
             {"size_bytes", 2019393189},
             {"capabilities", Json::array({"completion", "tools"})},
             {"context_window", 131072}},
        Json{{"id", "m3"},
             {"provider_id", "p-ollama"},
             {"provider_kind", "ollama"},
             {"model_id", "nomic-embed-text"},
             {"display_name", "Nomic Embed Text"},
             {"size_bytes", 274302450},
             {"supports_embeddings", true},
             {"is_available", false}},
        Json{{"id", "m4"},
             {"provider_id", "p-openai"},
             {"provider_kind", "openai"},
             {"model_id", "gpt-4o"},
             {"display_name", "GPT-4o"},
             {"supports_tools", true},
             {"supports_vision", true},
             {"supports_structured_output", true},
             {"context_window", 128000}},
        Json{{"id", "m5"},
             {"provider_id", "orphan"},
             {"provider_kind", "openai_compatible"},
             {"model_id", "mystery"},
             {"display_name", "Mystery Model"}},
    });
}
} // namespace

TEST(ModelStudioPictures, PageWithBothGridsAndTheSheets) {
    const testsupport::ScreenshotDir shots;

    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/providers", FakeReply::json(providers()));
    rig.gateway.on("GET", "/api/v2/models", FakeReply::json(Json{{"models", models()}}));
    // The job id in this answer has to match the one in the status path registered next, since the
    // sheet polls the job that the pull request returned.
    rig.gateway.on("POST", "/api/v2/providers/ollama/pull",
                   FakeReply::json(Json{{"job_id", "job-1"}, {"status", "started"}}));
    // With completed false in every answer the pull never finishes, so the progress picture cannot
    // slip into the success state however many polls run before it is taken.
    rig.gateway.on("GET", "/api/v2/providers/ollama/pull/job-1/status",
                   FakeReply::json(Json{{"job_id", "job-1"},
                                        {"model", "qwen2.5-coder:7b"},
                                        {"status", "downloading"},
                                        {"progress", 42},
                                        {"message", "pulling 6a0746a1ec1a"},
                                        {"completed", false}}));
    rig.gateway.on("POST", "/api/v2/providers/benchmark",
                   FakeReply::json(Json{{"model_id", "gpt-4o"},
                                        {"provider_id", "p-openai"},
                                        {"ttft_ms", 250},
                                        {"tokens_per_second", 12.345},
                                        {"total_tokens", 1234},
                                        {"duration_ms", 4180},
                                        {"ok", true}}));
    Preferences& prefs = rig.prefs;
    // The node type is set before the page exists, because the pull action used further down
    // belongs to a master node.
    prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    testsupport::skipFirstRun(prefs);

    SectionPages pages;
    // The factory captures the rig by reference and runs only when the window asks for the page,
    // so the rig has to outlive the window.
    pages.registerPage(AppTab::providers, [&] { return new ModelStudioView(*rig.controller, nullptr); });
    AppearanceController appearance(prefs, false);
    {
        // The window lives in this inner block so that it is gone before the appearance is reset
        // at the end, and before the pages and preferences it refers to.
        MainWindow window(prefs, appearance, pages, 0ms);
        window.resize(1280, 1500);
        window.show();
        // The splash content gives way to the main view in its own time, and the lookup of
        // MainAppView below depends on that having happened.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return window.splash()->content() == SplashContent::mainView; }, 30s));
        auto* main = window.findChild<MainAppView*>();
        ASSERT_NE(main, nullptr);
        main->model().setSelectedTab(AppTab::providers);
        // Filled in by the wait below, since the page can only be found once the tab has been
        // selected. The predicate repeats the lookup on each try, and the pointer is used for the
        // rest of the block.
        ModelStudioView* studio = nullptr;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                studio = window.findChild<ModelStudioView*>();
                // Both conditions are needed: three groups show that the models have arrived, and
                // the cleared flag shows that the refresh is over, so no progress display gets
                // into the first pictures.
                return studio && studio->groups().size() == 3 &&
                       !rig.controller->state().provider.isRefreshingProviders;
            },
            30s));

        struct Shot {
            const char* theme;
            const char* suffix;
        };
        // Light comes first and dark last, so the window is still dark for the refreshing picture
        // that follows, as its file name says.
        for (const Shot& shot : {Shot{"Light", "light"}, Shot{"Dark", "dark"}}) {
            prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(shot.theme));
            // Lets the queued style and repaint events run, so the grab shows the new theme rather
            // than the previous one.
            QCoreApplication::processEvents();
            EXPECT_TRUE(window.grab().toImage().save(
                shots.filePath(QStringLiteral("modelstudio-%1.png").arg(QLatin1String(shot.suffix)))));
        }

        // A refresh in progress, as the header shows it.
        rig.controller->updateState([](RuntimeState& s) {
            // Only the published state is changed here and no request is behind it, so nothing
            // ends this refresh until the flag is cleared again after the picture.
            s.provider.isRefreshingProviders = true;
            s.provider.providerRefreshProgress = QStringLiteral("Checking health: OpenAI...");
        });
        QCoreApplication::processEvents();
        EXPECT_TRUE(shots.save(window, QStringLiteral("modelstudio-refreshing-dark.png")));
        rig.controller->updateState([](RuntimeState& s) { s.provider.isRefreshingProviders = false; });

        // The sheets, in the light appearance.
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
        QCoreApplication::processEvents();
        // Shortens the wait for the first status answer. It is set before the pull sheet is
        // opened.
        studio->setPullInterval(50ms);
        // Row 0 is the Ollama provider, as the cards keep the order of the published list.
        studio->triggerProviderAction(0, QStringLiteral("pull"));
        ASSERT_NE(studio->pullSheet(), nullptr);
        EXPECT_TRUE(shots.save(*studio->pullDialog(), QStringLiteral("modelstudio-pull-form-light.png")));
        studio->pullSheet()->nameField()->setText(QStringLiteral("qwen2.5-coder:7b"));
        studio->pullSheet()->pullButton()->click();
        // A status exists only after the first poll has been answered, so from here on the sheet
        // shows the 42 percent and the message of the canned answer.
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return studio->pullSheet()->model().status().has_value(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(shots.save(*studio->pullDialog(), QStringLiteral("modelstudio-pull-progress-light.png")));
        studio->pullSheet()->closeButton()->click();
        // The dialog goes away some time after the click, so the test waits for it before it opens
        // the next sheet.
        ASSERT_TRUE(testsupport::waitUntil([&] { return studio->pullDialog() == nullptr; }));

        // Groups are ordered by title, here Local Ollama, OpenAI, orphan. Group 1, row 0 is
        // therefore GPT-4o, the model that the canned benchmark answer names.
        studio->triggerModelAction(1, 0, QStringLiteral("benchmark"));
        ASSERT_NE(studio->benchmarkSheet(), nullptr);
        studio->benchmarkSheet()->runButton()->click();
        // The picture needs the measured values, so the test waits for the result itself and not
        // merely for the click to be handled.
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return studio->benchmarkSheet()->model().result().has_value(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(
            shots.save(*studio->benchmarkDialog(), QStringLiteral("modelstudio-benchmark-light.png")));
        studio->benchmarkSheet()->dismissButton()->click();
        QCoreApplication::processEvents();
    }
    // Runs after the window is destroyed, so the dark and light changes made above do not carry
    // over into tests that run later in the same process.
    testsupport::resetAppearance();
}
