#include "core/WebEngineEnvironment.h"

#include <gtest/gtest.h>

TEST(WebEngineEnvironment, OnlyRootTurnsTheSandboxOff) {
    const struct {
        unsigned uid;
        const char* value;
        bool disable;
    } cases[] = {
        {0, "", true},      // root, as started by hand or from a menu
        {0, "0", true},     // Chromium would still refuse its sandbox
        {0, "1", false},    // already off (the scripts)
        {1000, "", false},  // a user keeps the sandbox
        {1000, "1", false}, // and what the environment says
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webSandboxMustBeDisabled(c.uid, QByteArray(c.value)), c.disable) << c.uid << " " << c.value;
    }
}

// Without the sandbox the renderers need no zygote, whose start the engine's
// own start would wait for on the window's thread.
TEST(WebEngineEnvironment, WithoutTheSandboxTheEngineStartsNoZygote) {
    const struct {
        const char* flags;
        const char* expected;
    } cases[] = {
        {"", "--no-zygote"},
        {"--disable-gpu", "--disable-gpu --no-zygote"},
        {"--no-zygote", "--no-zygote"},
        {"--disable-gpu --no-zygote", "--disable-gpu --no-zygote"},
        {"--no-zygote-sandbox", "--no-zygote-sandbox --no-zygote"}, // another switch
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webEngineFlagsWithoutSandbox(QByteArray(c.flags)), QByteArray(c.expected)) << c.flags;
    }
}

// What main() writes, from the user and the two variables as they came.
TEST(WebEngineEnvironment, BothVariablesFollowOneDecision) {
    const struct {
        unsigned uid;
        const char* disable;
        const char* flags;
        std::optional<QByteArray> newDisable;
        std::optional<QByteArray> newFlags;
    } cases[] = {
        {0, "", "", "1", "--no-zygote"},
        {0, "0", "--disable-gpu", "1", "--disable-gpu --no-zygote"},
        {0, "1", "", std::nullopt, "--no-zygote"},                 // the scripts turned it off
        {0, "1", "--no-zygote", std::nullopt, std::nullopt},       // nothing left to write
        {1000, "", "--disable-gpu", std::nullopt, std::nullopt},   // a user keeps the sandbox
        {1000, "1", "", std::nullopt, "--no-zygote"},              // a user who turned it off
        {1000, "0", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const WebEngineVariables v = webEngineVariables(c.uid, QByteArray(c.disable), QByteArray(c.flags));
        EXPECT_EQ(v.disableSandbox, c.newDisable) << c.uid << " '" << c.disable << "' '" << c.flags << "'";
        EXPECT_EQ(v.chromiumFlags, c.newFlags) << c.uid << " '" << c.disable << "' '" << c.flags << "'";
    }
}

TEST(WebEngineEnvironment, ApplyingWritesTheDecisionAndSaysWhetherItTurnedTheSandboxOff) {
    const char* names[] = {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS"};
    std::optional<QByteArray> before[2];
    for (int i = 0; i < 2; ++i) {
        if (qEnvironmentVariableIsSet(names[i])) {
            before[i] = qgetenv(names[i]);
        }
        qunsetenv(names[i]);
    }

    EXPECT_FALSE(applyWebEngineEnvironment(1000));
    EXPECT_FALSE(qEnvironmentVariableIsSet(names[0]));
    EXPECT_FALSE(qEnvironmentVariableIsSet(names[1]));
    EXPECT_TRUE(applyWebEngineEnvironment(0));
    EXPECT_EQ(qgetenv(names[0]), QByteArray("1"));
    EXPECT_EQ(qgetenv(names[1]), QByteArray("--no-zygote"));
    // Once decided, a second run has nothing to change.
    EXPECT_FALSE(applyWebEngineEnvironment(0));
    EXPECT_EQ(qgetenv(names[1]), QByteArray("--no-zygote"));

    for (int i = 0; i < 2; ++i) {
        if (before[i]) {
            qputenv(names[i], *before[i]);
        } else {
            qunsetenv(names[i]);
        }
    }
}
