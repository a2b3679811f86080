// Conformance of skill and slash-command documents.

#include "WireCases.h"

#include "gateway/SkillDocuments.h"

using wiretest::Case;
using wiretest::Expect;
using wiretest::reencode;
using wiretest::reencodeList;

namespace {

#define SKILL                                                                                                \
    R"({"id":"sk-1","name":"lint","path":"/ws/.claude/skills/lint","status":"valid",)"                       \
    R"("runtime_kind":"claude_agent_sdk","is_enabled":true})"

const Case kSkillCases[] = {
    {"MinimalSkillRoundTrips", reencode<SkillDefinition>, SKILL},
    {"FullSkillRoundTrips", reencode<SkillDefinition>,
     R"({"id":"sk-2","name":"deploy","description":"Ships it","path":"/p","status":"invalid_frontmatter",
         "category":"ops","runtime_kind":"antigravity_sdk","slash_command":"/deploy","is_enabled":false})"},
    {"NullCategoryAndUnknownKeyLeftOut", reencode<SkillDefinition>,
     R"({"id":"sk-1","name":"lint","path":"/ws/.claude/skills/lint","status":"valid","category":null,
         "runtime_kind":"claude_agent_sdk","is_enabled":true,"version":3})",
     Expect::writes, SKILL},
    {"UnknownStatusFails", reencode<SkillDefinition>,
     R"({"id":"s","name":"n","path":"/p","status":"broken","runtime_kind":"claude_agent_sdk","is_enabled":true})",
     Expect::fails, nullptr, "$.status"},
    {"ListWithUnknownStatusFails", reencodeList<SkillDefinition>,
     "[" SKILL R"(,{"id":"s","name":"n","path":"/p","status":"Valid","runtime_kind":"claude_agent_sdk",
        "is_enabled":true}])",
     Expect::fails, nullptr, "$[1].status"},
    {"MissingIsEnabledFails", reencode<SkillDefinition>,
     R"({"id":"s","name":"n","path":"/p","status":"valid","runtime_kind":"claude_agent_sdk"})", Expect::fails,
     nullptr, "$.is_enabled"},
    {"NullPathFails", reencode<SkillDefinition>,
     R"({"id":"s","name":"n","path":null,"status":"valid","runtime_kind":"claude_agent_sdk","is_enabled":true})",
     Expect::fails, nullptr, "$.path"},
    {"ExportRoundTrips", reencode<SkillExportResponse>,
     R"({"skill":)" SKILL R"(,"content":"---\nname: lint\n---"})"},
    {"ExportWithBadSkillFails", reencode<SkillExportResponse>,
     R"({"skill":{"id":"s","name":"n","path":"/p","status":"valid","runtime_kind":"gpt","is_enabled":true},
         "content":""})",
     Expect::fails, nullptr, "$.skill.runtime_kind"},
    {"ToggleOffRoundTrips", reencode<SkillToggleRequest>, R"({"is_enabled":false})"},
    {"UpdateWithOnlyEnabledRoundTrips", reencode<SkillUpdateRequest>, R"({"is_enabled":true})"},
    {"EmptyUpdateRoundTrips", reencode<SkillUpdateRequest>, R"({})"},
    {"CreateWithoutOptionalsRoundTrips", reencode<SkillCreateRequest>,
     R"({"workspace_path":"/ws","runtime_kind":"claude_agent_sdk","name":"lint","body":""})"},
    {"CreateWithOptionalsRoundTrips", reencode<SkillCreateRequest>,
     R"({"workspace_path":"/ws","runtime_kind":"claude_agent_sdk","name":"lint","description":"d","body":"# Lint",
         "slash_command":"/lint"})"},
    {"ImportWithoutNameRoundTrips", reencode<SkillImportRequest>,
     R"({"workspace_path":"/ws","runtime_kind":"antigravity_sdk","source_path":"/src/skills/lint"})"},
    {"SlashCommandRoundTrips", reencode<SlashCommand>,
     R"({"id":"c-1","name":"review","description":"Review the diff","generated":true,"slash_command":"/review",
         "runtime_kind":"claude_agent_sdk"})"},
    {"SlashCommandListWithoutGeneratedFails", reencodeList<SlashCommand>,
     R"([{"id":"c-1","name":"review","slash_command":"/review","runtime_kind":"claude_agent_sdk"}])",
     Expect::fails, nullptr, "$[0].generated"},
    {"SlashCommandGeneratedAsNumberFails", reencode<SlashCommand>,
     R"({"id":"c-1","name":"r","generated":1,"slash_command":"/r","runtime_kind":"claude_agent_sdk"})",
     Expect::fails, nullptr, "$.generated"},
};
WIRE_CONFORMANCE_SUITE(SkillConformance, kSkillCases);

} // namespace

TEST(SkillDocuments, StatusTextsReadBack) {
    for (const auto& [status, text] : wire::EnumTexts<SkillStatus>::table) {
        EXPECT_EQ(skillStatusFromText(text), status);
        EXPECT_STREQ(rawText(status), text);
    }
    EXPECT_EQ(skillStatusFromText("missing"), std::nullopt);
}
