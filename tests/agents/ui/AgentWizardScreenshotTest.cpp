// Renders the wizard's identity, capabilities and runtime-and-model steps
// offscreen with filled-in values, in the light and the dark appearance. With
// CORVENAL_SCREENSHOT_DIR set the pictures are kept there
// (scripts/screenshots.sh does this); otherwise they go to a temporary folder.

#include "agents/ui/AgentWizardCapabilitiesStep.h"
#include "agents/ui/AgentWizardIdentityStep.h"
#include "agents/ui/AgentWizardModelStep.h"
#include "app/core/PreferenceKeys.h"
#include "app/widgets/AppearanceController.h"
#include "app/widgets/ThemeColors.h"
#include "app/widgets/ThemedSurface.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "AgentWizardTestSupport.h"

using agentwizardtest::model;
using agentwizardtest::WizardRig;
using testsupport::FakeReply;

TEST(AgentWizardScreenshot, IdentityCapabilitiesAndModelSteps) {
    const QString wanted = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
    QTemporaryDir temp;
    const QString outDir = wanted.isEmpty() ? temp.path() : wanted;
    QDir().mkpath(outDir);

    WizardRig rig;
    rig.gateway.on("GET", "/api/v2/mcp-servers",
                   FakeReply::json(Json::array({agentwizardtest::server("github", "GitHub"),
                                                agentwizardtest::server("filesystem", "Filesystem")})));
    rig.gateway.on("GET", "/api/v2/skills",
                   FakeReply::json(Json::array({agentwizardtest::skill("lint", "Lint and Format"),
                                                agentwizardtest::skill("release-notes", "Release Notes")})));
    rig.gateway.on(
        "GET", "/api/v2/knowledge",
        FakeReply::json(Json::array({agentwizardtest::document("k1", "file:///srv/docs/architecture.md"),
                                     agentwizardtest::document("k2", "https://docs.example.org/api/")})));
    Json records = Json::array();
    for (int i = 0; i < 12; ++i) {
        records.push_back(Json{{"id", "r" + std::to_string(i)},
                               {"scope", "user"},
                               {"scope_id", "u"},
                               {"content", "fact"},
                               {"created_at", "2026-12-13T10:00:00Z"}});
    }
    rig.gateway.on("GET", "/api/v2/memory", FakeReply::json(records));
    rig.publish({model("anthropic", "claude-sonnet-4", "Claude Sonnet 4", {"claude_agent_sdk"}),
                 model("anthropic", "claude-opus-4", "Claude Opus 4", {"claude_agent_sdk"}),
                 model("openrouter", "anthropic/claude-3.5-haiku", "Claude 3.5 Haiku", {"claude_agent_sdk"}),
                 model("litellm_proxy", "claude-sonnet-4", "Claude Sonnet 4 (proxy)", {"claude_agent_sdk"}),
                 model("ollama", "qwen2.5-coder", "Qwen 2.5 Coder", {"antigravity_sdk"}),
                 model("ollama", "llama3.2", "Llama 3.2", {"antigravity_sdk"})});

    AgentBuilderViewModel vm(*rig.controller);
    vm.setAgentName("Code Reviewer");
    vm.setSystemIdentity(
        "You review pull requests for correctness and clarity.\nAsk before running any command.");
    vm.setSelectedKnowledgeSources({"k1"});
    vm.setSelectedMCPServerIDs({"github"});
    vm.setEnableMemory(true);
    vm.setSelectedProviderKind("anthropic");
    vm.setSelectedModelID("claude-sonnet-4");

    rig.prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
    AppearanceController appearance(rig.prefs, false);
    struct Shot {
        const char* theme;
        const char* suffix;
    };
    const Shot shots[] = {{"Light", "light"}, {"Dark", "dark"}};
    const auto render = [&](QWidget* step, const QString& name) {
        ThemedSurface frame(ThemeColors::backgroundSecondary);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(32, 32, 32, 32);
        layout->addWidget(step);
        frame.resize(900, 980);
        frame.show();
        ASSERT_TRUE(testsupport::waitUntil([&] {
            auto* caps = qobject_cast<AgentWizardCapabilitiesStep*>(step);
            return !caps ||
                   (!caps->isLoadingMemory() && !vm.isLoadingCapabilities() && !vm.availableSkills().empty());
        }));
        for (const Shot& shot : shots) {
            rig.prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(shot.theme));
            QCoreApplication::processEvents();
            frame.adjustSize();
            frame.resize(900, std::max(frame.sizeHint().height(), 600));
            QCoreApplication::processEvents();
            EXPECT_TRUE(frame.grab().toImage().save(QDir(outDir).filePath(
                QStringLiteral("agent-wizard-%1-%2.png").arg(name, QLatin1String(shot.suffix)))));
        }
    };
    render(new AgentWizardIdentityStep(vm), QStringLiteral("identity"));
    render(new AgentWizardCapabilitiesStep(vm, *rig.controller), QStringLiteral("capabilities"));
    render(new AgentWizardModelStep(vm, *rig.controller, nullptr), QStringLiteral("model"));
    vm.setSelectedRuntime(PallexAgent::EngineType::antigravity);
    vm.setNeedsVision(true);
    render(new AgentWizardModelStep(vm, *rig.controller, nullptr), QStringLiteral("model-empty"));

    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    ThemeColors::setActiveScheme(ColorScheme::light);
}
