// Conformance of the agent-configuration documents, whose enumerations read
// unknown texts as `unknown` and whose tool-server keys are the field names.

#include "WireCases.h"

#include "gateway/AgentConfigDocuments.h"

#include <unordered_set>

using wiretest::Case;
using wiretest::Expect;
using wiretest::reencode;

namespace {

// Decodes agent-configuration JSON and writes it again, comparing the result or the path of the
// failure; the tests below the table check equality, hashes and enumeration texts. A row with
// nothing after its input expects the same document back, a "writes" row gives the changed one,
// and a "fails" row gives the path of the offending value. Null shows the difference between
// fields: a null gpu_usage_percent is left out on writing, a null session_count fails. An unknown
// enumeration text is written back as "unknown", so the received text is lost, but a number in its
// place fails.
const Case kAgentConfigCases[] = {
    {"TokenUsageRoundTrips", reencode<TokenUsageSummary>,
     R"({"model_name":"claude-sonnet-4","total_input_tokens":12000,"total_output_tokens":3400,"total_tokens":15400,
         "estimated_cost_usd":0.087,"session_count":6})"},
    {"TokenUsageNullSessionCountFails", reencode<TokenUsageSummary>,
     R"({"model_name":"m","total_input_tokens":1,"total_output_tokens":1,"total_tokens":2,
         "estimated_cost_usd":0,"session_count":null})",
     Expect::fails, nullptr, "$.session_count"},
    {"TelemetryNullGpuLeftOut", reencode<SystemTelemetry>,
     R"({"cpu_usage_percent":12.5,"memory_used_gb":9.2,"memory_total_gb":32,"gpu_usage_percent":null,
         "thermal_state":"fair","uptime_seconds":86400})",
     Expect::writes,
     R"({"cpu_usage_percent":12.5,"memory_used_gb":9.2,"memory_total_gb":32,"thermal_state":"fair",
         "uptime_seconds":86400})"},
    {"ThermalStateInCapitalsReadsUnknown", reencode<SystemTelemetry>,
     R"({"cpu_usage_percent":1,"memory_used_gb":1,"memory_total_gb":1,"thermal_state":"SERIOUS",
         "uptime_seconds":1,"active_model_name":"m","ollama_running":true})",
     Expect::writes,
     R"({"cpu_usage_percent":1,"memory_used_gb":1,"memory_total_gb":1,"thermal_state":"unknown",
         "uptime_seconds":1,"active_model_name":"m","ollama_running":true})"},
    {"ThermalStateNumberFails", reencode<SystemTelemetry>,
     R"({"cpu_usage_percent":1,"memory_used_gb":1,"memory_total_gb":1,"thermal_state":2,"uptime_seconds":1})",
     Expect::fails, nullptr, "$.thermal_state"},
    {"SkillUnknownCategoryWrittenUnknown", reencode<Skill>,
     R"({"id":"s","name":"n","description":"d","category":"quantum","is_enabled":true})", Expect::writes,
     R"({"id":"s","name":"n","description":"d","category":"unknown","is_enabled":true})"},
    {"SkillWithEmptyParametersRoundTrips", reencode<Skill>,
     R"({"id":"s","name":"n","description":"d","category":"code_exec","parameters":[],"is_enabled":false})"},
    {"SkillWithParametersRoundTrips", reencode<Skill>,
     R"({"id":"s","name":"n","description":"d","category":"file_io","is_enabled":true,"parameters":[
         {"name":"path","type":"string","description":"File","is_required":true},
         {"name":"n","type":"int","is_required":false}]})"},
    {"SkillWithBadParameterFails", reencode<Skill>,
     R"({"id":"s","name":"n","description":"d","category":"mcp","is_enabled":true,"parameters":[{"name":"p"}]})",
     Expect::fails, nullptr, "$.parameters[0].type"},
    {"SkillsConfigRoundTrips", reencode<SkillsConfigPayload>, R"({"skills":{"lint":true,"deploy":false}})"},
    {"SkillsConfigTextFlagFails", reencode<SkillsConfigPayload>, R"({"skills":{"lint":"yes"}})",
     Expect::fails, nullptr, "$.skills.lint"},
    {"McpConfigRoundTrips", reencode<McpConfigRequest>,
     R"({"mcpServers":{"fs":{"command":"npx","args":["-y","server-fs"],"env":{"HOME":"/h"},"disabled":false,
         "disabledTools":["write_file"]},"remote":{"url":"https://mcp.example.test","type":"http",
         "headers":{"X-Team":"core"},"authProviderType":"oauth","serverUrl":"https://auth.example.test",
         "oauth":{"clientId":"cid","callbackPort":7777,"authServerMetadataUrl":"https://auth.example.test/.well"}},
         "empty":{}}})"},
    {"McpConfigWithTextArgsFails", reencode<McpConfigRequest>,
     R"({"mcpServers":{"ok":{"args":[]},"bad":{"args":"-y server"}}})", Expect::fails, nullptr,
     "$.mcpServers.bad.args"},
    {"McpConfigWithoutServersFails", reencode<McpConfigRequest>, R"({})", Expect::fails, nullptr,
     "$.mcpServers"},
};
WIRE_CONFORMANCE_SUITE(AgentConfigConformance, kAgentConfigCases);

} // namespace

// Equal skills must also hash alike. Nothing is asked of the hashes of unequal ones, since those
// may collide.
TEST(AgentConfigDocuments, SkillEqualityFollowsParameterOrder) {
    const auto a = wire::decodeText<Skill>(
        R"({"id":"s","name":"n","description":"d","category":"custom","is_enabled":true,
            "parameters":[{"name":"a","type":"t","is_required":true},{"name":"b","type":"t","is_required":true}]})");
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Skill>{}(a), std::hash<Skill>{}(b));
    // Both parameters stay the same and only their places change, so a comparison that ignored
    // order would still call the skills equal. They need different names for the swap to show.
    std::swap((*b.parameters)[0], (*b.parameters)[1]);
    EXPECT_NE(a, b);
    auto c = a;
    // An absent list is a value of its own and differs from one that holds parameters.
    c.parameters.reset();
    EXPECT_NE(a, c);
}

// The two texts differ in the order of env and of the outer keys, and neither may count. Changing
// the value of B from 2 to 3 does.
TEST(AgentConfigDocuments, ServerEqualityIgnoresEnvOrder) {
    const auto a = wire::decodeText<McpServerConfig>(R"({"command":"x","env":{"A":"1","B":"2"}})");
    const auto b = wire::decodeText<McpServerConfig>(R"({"env":{"B":"2","A":"1"},"command":"x"})");
    EXPECT_EQ(a, b);
    // An unordered_set finds equal entries through their hash first, so a hash that depended on
    // env order could leave both a and b in the set below.
    EXPECT_EQ(std::hash<McpServerConfig>{}(a), std::hash<McpServerConfig>{}(b));
    const auto c = wire::decodeText<McpServerConfig>(R"({"command":"x","env":{"A":"1","B":"3"}})");
    EXPECT_NE(a, c);
    std::unordered_set<McpServerConfig> set{a, b, c};
    // Three servers go in and two stay: b is dropped as a duplicate of a, while c is kept.
    EXPECT_EQ(set.size(), 2u);
}

// The list includes unknown as its last entry, so code that walks it to offer choices meets that
// one too.
TEST(AgentConfigDocuments, CategoriesInOrderAndLenientTexts) {
    ASSERT_EQ(allSkillCategories.size(), 7u);
    EXPECT_EQ(allSkillCategories.front(), SkillCategory::system);
    EXPECT_EQ(allSkillCategories.back(), SkillCategory::unknown);
    EXPECT_EQ(skillCategoryFromText("web_search"), SkillCategory::webSearch);
    // Texts are matched with their case, so "Web_Search" does not find webSearch and falls back to
    // unknown instead of failing.
    EXPECT_EQ(skillCategoryFromText("Web_Search"), SkillCategory::unknown);
    EXPECT_EQ(thermalStateFromText("critical"), ThermalState::critical);
    // The empty text takes the same fallback as one that is not recognised.
    EXPECT_EQ(thermalStateFromText(""), ThermalState::unknown);
}
