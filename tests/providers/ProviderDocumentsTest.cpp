#include "providers/ProviderModels.h"

#include <gtest/gtest.h>

namespace {
Json provider() {
    return Json::parse(R"({"id":"p1","name":"Local","kind":"ollama","base_url":"http://127.0.0.1:11434",
        "is_enabled":true,"is_local_only":true,"is_system_managed":true,"model_count":3,
        "custom_headers":{"X-Org":"acme"},"average_latency":12.5,"state":"healthy","extra":"ignored"})");
}
Json model() {
    return Json::parse(R"({"id":"p1:llama3","provider_id":"p1","provider_kind":"ollama","model_id":"llama3",
        "display_name":"Llama 3","context_window":128000,"supports_tools":true,
        "compatible_runtimes":["antigravity_sdk"],"incompatibility_reasons":{"claude_agent_sdk":"no tools API"}})");
}
} // namespace

TEST(ProviderKinds, WireValuesNamesAndDefaults) {
    EXPECT_EQ(providerkind::allCases().size(), 10u);
    EXPECT_EQ(providerkind::fromRaw("google_gemini"), ModelProviderKind::gemini);
    EXPECT_FALSE(providerkind::fromRaw("gemini"));
    EXPECT_FALSE(providerkind::fromRaw("Ollama"));
    EXPECT_STREQ(providerkind::displayName(ModelProviderKind::liteLLMProxy), "LiteLLM Router");
    EXPECT_TRUE(providerkind::isLocal(ModelProviderKind::ollama));
    EXPECT_FALSE(providerkind::isLocal(ModelProviderKind::groq));
    EXPECT_EQ(providerkind::defaultBaseURL(ModelProviderKind::ollama, std::string(), 11434, 4001),
              "http://127.0.0.1:11434");
    EXPECT_EQ(providerkind::defaultBaseURL(ModelProviderKind::ollama, std::nullopt, 11434, 4001),
              "http://127.0.0.1:11434");
    EXPECT_EQ(providerkind::defaultBaseURL(ModelProviderKind::liteLLMProxy, std::string("mac.ts.net"), 1, 4001),
              "http://mac.ts.net:4001");
    EXPECT_EQ(providerkind::defaultBaseURL(ModelProviderKind::ollama, std::string("http://h"), 11434, 1),
              "http://http://h:11434");
    EXPECT_EQ(providerkind::defaultBaseURL(ModelProviderKind::anthropic, std::string("h"), 1, 1),
              "https://api.anthropic.com");
    EXPECT_EQ(providerkind::defaultBaseURL(ModelProviderKind::customHttp, std::string("h"), 1, 1), "");
    EXPECT_EQ(providerkind::compatibleRuntimes(ModelProviderKind::ollama),
              std::vector<AgentRuntimeKind>{AgentRuntimeKind::antigravitySDK});
    EXPECT_EQ(providerkind::compatibleRuntimes(ModelProviderKind::openai).size(), 2u);
}

TEST(ProviderKinds, LenientRuntimeAndModeReadings) {
    const std::pair<const char*, AgentRuntimeKind> runtimes[] = {
        {" Claude_Agent_SDK\n", AgentRuntimeKind::claudeAgentSDK}, {"OPEN_CLAW", AgentRuntimeKind::claudeAgentSDK},
        {"openclaw_only", AgentRuntimeKind::claudeAgentSDK},       {"claude", AgentRuntimeKind::antigravitySDK},
        {"", AgentRuntimeKind::antigravitySDK},                    {"antigravity", AgentRuntimeKind::antigravitySDK},
    };
    for (const auto& [text, expected] : runtimes) {
        EXPECT_EQ(runtimekind::parse(text), expected) << text;
    }
    const std::pair<const char*, GatewayModeV2> modes[] = {
        {"Antigravity Only", GatewayModeV2::antigravityOnly}, {"antigravity only", GatewayModeV2::dualRuntime},
        {"OpenClaw Only", GatewayModeV2::claudeOnly},         {"Claude Agent SDK Only", GatewayModeV2::claudeOnly},
        {"Hybrid (Both)", GatewayModeV2::dualRuntime},        {"Dual Runtime (Both)", GatewayModeV2::dualRuntime},
        {"", GatewayModeV2::dualRuntime},
    };
    for (const auto& [text, expected] : modes) {
        EXPECT_EQ(gatewaymode::fromLegacy(text), expected) << text;
    }
    EXPECT_FALSE(gatewaymode::fromRaw("Hybrid (Both)"));
    EXPECT_THROW(wire::readEnum<GatewayModeV2>(Json("Hybrid (Both)"), "$"), JsonDecodeError);
    EXPECT_EQ(wire::readEnum<AgentRuntimeKind>(Json("claude_agent_sdk"), "$"), AgentRuntimeKind::claudeAgentSDK);
}

TEST(ProviderDocuments, ProviderRoundTripAndStrictness) {
    const ProviderDTO p = wire::fromJson<ProviderDTO>(provider());
    EXPECT_EQ(p.providerKind(), ModelProviderKind::ollama);
    EXPECT_EQ(p.customHeaders->at("X-Org"), "acme");
    Json written = wire::toJson(p);
    Json expected = provider();
    expected.erase("extra");
    EXPECT_EQ(written, expected);

    struct Case {
        const char* key;
        Json value; // null: erase
        bool ok;
    };
    const Case cases[] = {
        {"is_local_only", nullptr, false}, {"base_url", Json(), true},         {"model_count", 2.5, false},
        {"is_enabled", "true", false},     {"custom_headers", Json::parse(R"({"a":1})"), false},
        {"kind", "not_a_kind", true},
    };
    for (const Case& c : cases) {
        Json j = provider();
        if (c.value.is_null() && std::string(c.key) == "is_local_only") {
            j.erase(c.key);
        } else {
            j[c.key] = c.value;
        }
        if (c.ok) {
            EXPECT_NO_THROW(wire::fromJson<ProviderDTO>(j)) << c.key;
        } else {
            EXPECT_THROW(wire::fromJson<ProviderDTO>(j), JsonDecodeError) << c.key;
        }
    }
    Json unknownKind = provider();
    unknownKind["kind"] = "not_a_kind";
    EXPECT_FALSE(wire::fromJson<ProviderDTO>(unknownKind).providerKind());
}

TEST(ProviderDocuments, ModelCompatibilityAndBadges) {
    ModelDTO m = wire::fromJson<ModelDTO>(model());
    EXPECT_TRUE(m.isCompatible(AgentRuntimeKind::antigravitySDK));
    EXPECT_FALSE(m.isCompatible(AgentRuntimeKind::claudeAgentSDK));
    EXPECT_EQ(m.incompatibilityReason(AgentRuntimeKind::claudeAgentSDK), "no tools API");
    EXPECT_FALSE(m.incompatibilityReason(AgentRuntimeKind::antigravitySDK));
    EXPECT_EQ(m.capabilityBadges(), (std::vector<std::string>{"Tools", "128K ctx"}));

    m.capabilities = std::vector<std::string>{"chat", "code"};
    EXPECT_EQ(m.capabilityBadges(), (std::vector<std::string>{"chat", "code", "128K ctx"}));

    ModelDTO bare = m;
    bare.capabilities.reset();
    bare.supportsTools.reset();
    bare.supportsStreaming = true;
    bare.supportsVision = true;
    bare.contextWindow = 999;
    EXPECT_EQ(bare.capabilityBadges(), std::vector<std::string>{"Vision"});
    const std::pair<std::int64_t, const char*> windows[] = {
        {1'048'576, "1M ctx"}, {32'768, "32K ctx"}, {1'999'999, "1M ctx"}, {1'000, "1K ctx"}};
    for (const auto& [window, label] : windows) {
        bare.contextWindow = window;
        EXPECT_EQ(bare.capabilityBadges().back(), label);
    }
    bare.compatibleRuntimes.reset();
    EXPECT_FALSE(bare.isCompatible(AgentRuntimeKind::antigravitySDK));
}

TEST(ProviderDocuments, RequestsWriteOnlyWhatIsSet) {
    UpdateProviderRequest keyOnly;
    keyOnly.apiKey = "sk-test";
    EXPECT_EQ(wire::toJson(keyOnly), Json::parse(R"({"api_key":"sk-test"})"));
    RegisterProviderRequest reg{"p", "P", "openai", std::nullopt, std::nullopt, std::nullopt, true, false,
                                std::nullopt, std::nullopt};
    EXPECT_EQ(wire::toJson(reg),
              Json::parse(R"({"id":"p","name":"P","kind":"openai","is_enabled":true,"is_local_only":false})"));
    EXPECT_FALSE(wire::fromJson<HealthcheckResult>(Json::parse(R"({"provider_id":"p","status":"OK"})")).isHealthy());
    EXPECT_TRUE(wire::fromJson<HealthcheckResult>(Json::parse(R"({"provider_id":"p","status":"ok"})")).isHealthy());
    EXPECT_THROW(wire::fromJson<ModelsResponse>(Json::object()), JsonDecodeError);
    EXPECT_EQ(wire::fromJson<ProvidersResponse>(Json::parse(R"({"providers":[]})")).providers.size(), 0u);
    EXPECT_STREQ(ProviderNetworkError(ProviderNetworkError::Kind::deleteFailed).what(), "Failed to delete provider");
}
