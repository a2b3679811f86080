// The prompt studio's pure rules: the list filters, the tag menu, the
// validation summary and the diff line styles.

#include "prompts/PromptEditorModel.h"
#include "prompts/PromptStudioModel.h"

#include <gtest/gtest.h>

namespace {
// Sets the id, name, favourite flag and tags, and leaves every other field as PromptDTO's own
// defaults have it.
PromptDTO prompt(const std::string& id, bool favorite, std::vector<std::string> tags) {
    PromptDTO p;
    p.id = id;
    p.name = "Prompt " + id;
    p.isFavorite = favorite;
    p.tags = std::move(tags);
    return p;
}

// Reduces a result to its ids in the order received, so one comparison checks both which prompts
// passed and their order: {"b", "c"} would fail against {"c", "b"}.
std::vector<std::string> ids(const std::vector<PromptDTO>& prompts) {
    std::vector<std::string> out;
    for (const auto& p : prompts) {
        out.push_back(p.id);
    }
    return out;
}

// "é" composed (U+00E9) and decomposed (e + U+0301).
const std::string kComposed = "caf\xC3\xA9";
// The two spellings look alike but differ as bytes, five against six, so a plain std::string
// comparison would call them different tags.
const std::string kDecomposed = "cafe\xCC\x81";
} // namespace

TEST(PromptStudioRules, FilteredPromptsKeepTheGatewaysOrder) {
    // The ids are out of alphabetical order on purpose of the check: a filter that sorted its
    // result would give a, b, c, d and fail the first case.
    const std::vector<PromptDTO> prompts = {prompt("c", true, {"code", "Review"}),
                                            prompt("a", false, {"code"}), prompt("b", true, {"chat"}),
                                            prompt("d", false, {kDecomposed})};
    struct Case {
        const char* name;
        bool favorites;
        std::optional<std::string> tag;
        std::vector<std::string> expected;
    };
    // An empty optional means no tag filter. When both filters are set a prompt must pass both:
    // "code" matches c and a, but only c is also a favourite. The composed spelling has to find d,
    // which carries the decomposed one.
    const std::vector<Case> cases = {
        {"no filter", false, std::nullopt, {"c", "a", "b", "d"}},
        {"favourites", true, std::nullopt, {"c", "b"}},
        {"a tag", false, "code", {"c", "a"}},
        {"a tag is case-sensitive", false, "review", {}},
        {"favourites and a tag", true, "code", {"c"}},
        {"canonically equal tag", false, kComposed, {"d"}},
        {"a tag nobody carries", false, "gone", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(PromptStudioModel::filteredPrompts(prompts, c.favorites, c.tag)), c.expected) << c.name;
    }
}

TEST(PromptStudioRules, AllTagsOnceByCodePoint) {
    struct Case {
        const char* name;
        std::vector<PromptDTO> prompts;
        std::vector<std::string> expected;
    };
    // "Z" (0x5A) sorts before "a" (0x61), hence "Zeta" first. Where two spellings are canonically
    // equal, the expected entry is the one met first, compared byte for byte.
    const std::vector<Case> cases = {
        {"duplicates once", {prompt("a", false, {"x", "y"}), prompt("b", false, {"y", "x"})}, {"x", "y"}},
        {"capitals before small letters", {prompt("a", false, {"alpha", "Zeta"})}, {"Zeta", "alpha"}},
        {"canonically equal once",
         {prompt("a", false, {kComposed}), prompt("b", false, {kDecomposed})},
         {kComposed}},
        {"none", {prompt("a", false, {})}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PromptStudioModel::allTags(c.prompts), c.expected) << c.name;
    }
}

TEST(PromptEditorRules, ValidationSummaryDependsOnOkAndWarningsOnly) {
    using Tone = ValidationSummary::Tone;
    struct Case {
        const char* name;
        PromptValidationResponseDTO result;
        QString text;
        Tone tone;
    };
    // The braces fill the response by position: the first value is ok, the fourth the warnings and
    // the fifth the errors. Errors alone don't change the summary while ok is true, and a false ok
    // outranks warnings.
    const std::vector<Case> cases = {
        {"not ok without errors", {false, {}, {}, {}, {}}, "Errors found", Tone::error},
        {"ok with errors, no warnings",
         {true, {}, {}, {}, {"missing include"}},
         "Looks good!",
         Tone::success},
        {"warnings", {true, {}, {}, {"unused variable"}, {}}, "Warnings found", Tone::warning},
        {"not ok with warnings", {false, {}, {}, {"w"}, {"e"}}, "Errors found", Tone::error},
    };
    for (const Case& c : cases) {
        const ValidationSummary s = PromptEditorModel::validationSummary(c.result);
        EXPECT_EQ(s.text, c.text) << c.name;
        EXPECT_EQ(s.tone, c.tone) << c.name;
    }
}

TEST(PromptEditorRules, DiffColoursCompareTheTypeExactly) {
    using Kind = DiffLineStyle::Kind;
    struct Case {
        std::string type;
        Kind kind;
        double opacity;
    };
    // Only the exact lower-case words get a colour. "Added" and the empty type fall back to
    // unchanged with a fully transparent background.
    const std::vector<Case> cases = {
        {"added", Kind::added, 0.1},         {"removed", Kind::removed, 0.1}, {"Added", Kind::unchanged, 0.0},
        {"unchanged", Kind::unchanged, 0.0}, {"", Kind::unchanged, 0.0},
    };
    for (const Case& c : cases) {
        const DiffLineStyle s = PromptEditorModel::diffLineStyle(c.type);
        EXPECT_EQ(s.kind, c.kind) << c.type;
        EXPECT_DOUBLE_EQ(s.backgroundOpacity, c.opacity) << c.type;
    }
}

TEST(PromptEditorRules, VersionNumbersArePlainDigits) {
    // Numbers of four and five digits would show a thousands separator if the label used locale
    // formatting, as in "v12,345".
    EXPECT_EQ(PromptEditorModel::versionLabel(12345), QStringLiteral("v12345"));
    EXPECT_EQ(PromptEditorModel::compareTitle(1000), QStringLiteral("Compare with v1000"));
}
