// The Master node setup page's rows and its button rule, headless.

#include "settings/MasterNodeSetupContent.h"

#include <gtest/gtest.h>

using Engine = LocalGatewayManager::Engine;
namespace MC = MasterNodeSetupContent;

namespace {

TEST(MasterNodeSetupContent, RowTextOfEveryState) {
    struct Case {
        GatewayState state;
        const char* text;
        SetupTone tone;
    };
    const Case cases[] = {
        {GatewayState::checking(), "Checking\u2026", SetupTone::grey},
        {GatewayState::notInstalled(), "Missing", SetupTone::red},
        {GatewayState::installing(), "Installing\u2026", SetupTone::orange},
        {GatewayState::ready(), "Installed", SetupTone::green},
        {GatewayState::running(), "Installed", SetupTone::green},
        {GatewayState::starting(), "Starting\u2026", SetupTone::orange},
        {GatewayState::stopping(), "Stopping\u2026", SetupTone::orange},
        // The message is not shown here.
        {GatewayState::error(QStringLiteral("pip install chromadb failed. Exit code: 1")), "Error",
         SetupTone::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MC::status(c.state), (SetupStatus{QString::fromUtf8(c.text), c.tone}));
        EXPECT_FALSE(MC::status(c.state).text.contains(QLatin1String("...")));
    }
}

TEST(MasterNodeSetupContent, RowsInThePagesOrder) {
    const EngineStates s{GatewayState::ready(), GatewayState::error(QStringLiteral("x")),
                         GatewayState::installing(), GatewayState::running(), GatewayState::notInstalled()};
    const auto rows = MC::rows(s);
    ASSERT_EQ(rows.size(), 5u);
    const std::pair<const char*, const char*> want[] = {{"Antigravity SDK:", "Installed"},
                                                        {"ChromaDB Memory:", "Error"},
                                                        {"Claude Agent SDK:", "Installed"},
                                                        {"Local Ollama:", "Missing"},
                                                        {"LiteLLM Proxy:", "Installing\u2026"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, QString::fromUtf8(want[i].first));
        EXPECT_EQ(rows[i].status.text, QString::fromUtf8(want[i].second));
    }
}

TEST(MasterNodeSetupContent, OnlyTheGatewayEngineDecidesWhatStandsBelow) {
    struct Case {
        GatewayState state;
        SetupAction action;
    };
    const Case cases[] = {
        {GatewayState::checking(), SetupAction::checkingProgress},
        {GatewayState::notInstalled(), SetupAction::installButton},
        {GatewayState::installing(), SetupAction::nothing},
        {GatewayState::ready(), SetupAction::nothing},
        {GatewayState::running(), SetupAction::nothing},
        {GatewayState::starting(), SetupAction::nothing},
        {GatewayState::stopping(), SetupAction::nothing},
        {GatewayState::error(QStringLiteral("x")), SetupAction::nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.text().toStdString());
        EXPECT_EQ(MC::action(c.state), c.action);
    }
    EXPECT_EQ(MC::checkingPrerequisites, QStringLiteral("Checking prerequisites..."));
    EXPECT_EQ(MC::installOrder(),
              (std::vector<Engine>{Engine::antigravity, Engine::chromadb, Engine::litellm, Engine::claude}));
    EXPECT_TRUE(MC::meshNamePlaceholder().startsWith(QLatin1String("e.g. ")));
}

} // namespace
