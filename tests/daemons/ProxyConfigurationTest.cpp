#include "daemons/DaemonHooks.h"
#include "daemons/ProxyConfiguration.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(ProxyConfiguration, ModelServerAddress) {
    EXPECT_EQ(proxyconfig::modelServerAddress(std::nullopt), "http://localhost:11434");
    EXPECT_EQ(proxyconfig::modelServerAddress(QString()), "http://localhost:11434");
    EXPECT_EQ(proxyconfig::modelServerAddress(QStringLiteral("192.168.1.20:11434")), "http://192.168.1.20:11434");
    EXPECT_EQ(proxyconfig::modelServerAddress(QStringLiteral("https://models.example:443")), "https://models.example:443");
}

TEST(ProxyConfiguration, FileHasThirtyLinesAndNoFinalLineFeed) {
    const QString key = DaemonSecrets::defaultProxyMasterKey();
    EXPECT_EQ(key.size(), 20);
    EXPECT_TRUE(key.startsWith(QLatin1String("sk-")));
    const QString text = proxyconfig::configurationText(QStringLiteral("http://localhost:11434"), key);
    EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 30);
    EXPECT_EQ(lines[0], "model_list:");
    EXPECT_EQ(lines[1], "  - model_name: \"ollama/*\"");
    EXPECT_EQ(lines[2], "    litellm_params:");
    EXPECT_EQ(lines[3], "      model: \"ollama/*\"");
    EXPECT_EQ(lines[4], "      api_base: \"http://localhost:11434\"");
    EXPECT_EQ(lines[5], "      api_key: \"ollama\"");
    EXPECT_EQ(lines[6], "  - model_name: \"ollama---*\"");
    EXPECT_EQ(lines[9], "      api_base: \"http://localhost:11434\"");
    EXPECT_EQ(lines[11], "  - model_name: \"anthropic---*\"");
    EXPECT_EQ(lines[14], "      api_key: \"os.environ/ANTHROPIC_API_KEY\"");
    EXPECT_EQ(lines[23], "  - model_name: \"openai_compatible---*\"");
    EXPECT_EQ(lines[25], "      model: \"openai/*\"");
    EXPECT_EQ(lines[26], "      api_key: \"os.environ/OPENAI_API_KEY\"");
    EXPECT_EQ(lines[27], "");
    EXPECT_EQ(lines[28], "general_settings:");
    EXPECT_EQ(lines[29], "  master_key: \"" + key + "\"");
}

TEST(ProxyConfiguration, StoredTextCannotBreakTheFile) {
    // An address crafted to end the scalar and add keys stays one quoted value.
    const QString hostile = QStringLiteral("http://x\"\n      api_key: \"stolen\\");
    const QString text = proxyconfig::configurationText(hostile, QStringLiteral("k\"ey"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 30);
    EXPECT_EQ(lines[4], "      api_base: \"http://x\\\"\\n      api_key: \\\"stolen\\\\\"");
    EXPECT_EQ(lines[29], "  master_key: \"k\\\"ey\"");
    EXPECT_EQ(proxyconfig::yamlQuoted(QStringLiteral("a\tb\x01")), "\"a\\tb\\u0001\"");
}
