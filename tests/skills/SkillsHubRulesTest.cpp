// The skills hub's pure rules: category labels and symbols, the filter, the
// agent whose folders the page edits, the folder draft, the editor's requests
// and the row's badges and chips.

#include "skills/SkillsHubRules.h"

#include <gtest/gtest.h>

using namespace skills;

namespace {
// Builds the skills that the tables below feed to the rules. The rules are plain functions of
// their arguments, so no gateway or store is needed, and each test pairs inputs with expected
// results. The name also serves as the id, and a category or description left out stays nullopt,
// which the rules have to treat like empty text in some places and not in others.
SkillDefinition skill(std::string name, RuntimeKind kind, std::optional<std::string> category,
                      std::optional<std::string> description = std::nullopt,
                      std::optional<std::string> slash = std::nullopt) {
    SkillDefinition s;
    // The id is copied before the name is moved from. In the other order it would be taken from a
    // string already emptied by the move.
    s.id = name;
    s.name = std::move(name);
    s.runtimeKind = kind;
    s.category = std::move(category);
    s.description = std::move(description);
    s.slashCommand = std::move(slash);
    return s;
}
constexpr auto AG = RuntimeKind::antigravitySdk;
constexpr auto CL = RuntimeKind::claudeAgentSdk;

// Not put into any store. The tests compare the returned pointers, so two agents of the same
// engine can still be told apart.
std::shared_ptr<PallexAgent> agent(const std::string& name, PallexAgent::EngineType engine) {
    auto a = std::make_shared<PallexAgent>();
    a->setName(name);
    a->setEngine(engine);
    return a;
}
} // namespace

TEST(SkillsHubRules, CapitalizesEachWordOfTheCategory) {
    // A word starts after a space, tab or line break but not after an underscore, so "code_exec"
    // becomes "Code_exec". The other letters are lowered, blanks stay as they are, and a letter
    // beyond ASCII such as "é" is raised too.
    const std::pair<const char*, const char*> cases[] = {
        {"web search", "Web Search"},
        {"code_exec", "Code_exec"},
        {"CODE EXECUTION", "Code Execution"},
        {"file\tio", "File\tIo"},
        {"a\nb", "A\nB"},
        {"  mcp", "  Mcp"},
        {"été fort", "Été Fort"},
        {"x", "X"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(capitalizedCategory(in), out) << in;
    }
}

TEST(SkillsHubRules, CategoriesOfTheEngineSortedWithoutDuplicates) {
    // Three spellings of web search end in one label, and the missing and the empty category share
    // "Uncategorized". The six skills of the first engine therefore give three labels.
    const std::vector<SkillDefinition> skills = {
        skill("a", AG, "web search"), skill("b", AG, std::nullopt), skill("c", AG, ""),
        skill("d", AG, "Web Search"), skill("e", AG, "code_exec"),  skill("f", CL, "mcp"),
        skill("g", AG, "WEB search"),
    };
    EXPECT_EQ(categories(skills, AG), (std::vector<std::string>{"Code_exec", "Uncategorized", "Web Search"}));
    EXPECT_EQ(categories(skills, CL), (std::vector<std::string>{"Mcp"}));
    EXPECT_TRUE(categories({}, AG).empty());
}

TEST(SkillsHubRules, FilterByEngineCategoryAndSearch) {
    const std::vector<SkillDefinition> skills = {
        skill("web", AG, "code_exec", "runs code", "/find"),
        skill("upper", AG, "CODE_EXEC"),
        skill("none", AG, std::nullopt, "two words"),
        skill("empty", AG, ""),
        skill("claude", CL, "code_exec"),
        skill("Spaced Name", AG, "web"),
    };
    struct Case {
        std::optional<std::string> category;
        std::string search;
        RuntimeKind engine;
        std::vector<std::string> names;
    };
    // A category matches whatever its case, so "code_EXEC" finds both spellings, but
    // "Uncategorized" must be written exactly so. The search is not trimmed: a single blank finds
    // "web" and "none" through their descriptions and "Spaced Name" through its name. Where a
    // category and a search are both given, a skill has to pass both.
    const Case cases[] = {
        {std::nullopt, "", AG, {"web", "upper", "none", "empty", "Spaced Name"}},
        {std::nullopt, "", CL, {"claude"}},
        {"Code_exec", "", AG, {"web", "upper"}},
        {"code_EXEC", "", AG, {"web", "upper"}},
        {"Uncategorized", "", AG, {"none", "empty"}},
        {"uncategorized", "", AG, {}},
        {std::nullopt, " ", AG, {"web", "none", "Spaced Name"}},
        {std::nullopt, "RUNS", AG, {"web"}},
        {std::nullopt, "find", AG, {}}, // the slash command is not searched
        {std::nullopt, "spaced", AG, {"Spaced Name"}},
        {"Code_exec", "up", AG, {"upper"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        // The names are compared as a list, so the filter must also keep the order of its input.
        for (const auto& s : filteredSkills(skills, Filter{c.engine, c.category, c.search})) {
            names.push_back(s.name);
        }
        EXPECT_EQ(names, c.names) << c.category.value_or("(all)") << " / '" << c.search << "'";
    }
}

TEST(SkillsHubRules, CategoryIconsMatchTheWholeLowerCasedText) {
    // No part of the text is enough and nothing is trimmed. "System Tools" and " system" both miss
    // "system" and get the star that stands for all unknown categories.
    const std::pair<const char*, const char*> cases[] = {
        {"System", "gearshape.fill"},
        {"Code Execution", "terminal.fill"},
        {"Code", "terminal.fill"},
        {"File Io", "folder.fill"},
        {"Filesystem", "folder.fill"},
        {"Web Search", "globe"},
        {"Web", "globe"},
        {"Mcp", "server.rack"},
        {"Uncategorized", "questionmark.folder.fill"},
        {"System Tools", "star.fill"},
        {"Data", "star.fill"},
        {" system", "star.fill"},
    };
    for (const auto& [category, symbol] : cases) {
        // Compares the characters, as comparing two C strings with EXPECT_EQ would compare their
        // addresses.
        EXPECT_STREQ(categoryIcon(category), symbol) << category;
    }
}

TEST(SkillsHubRules, AgentForTheEngineFallsBackToTheFirstAgent) {
    using E = PallexAgent::EngineType;
    const auto open = agent("open", E::openclaw);
    const auto claude = agent("claude", E::claudeAgentSDK);
    const auto anti = agent("anti", E::antigravity);
    const auto anti2 = agent("anti2", E::antigravity);
    // Two agents fit the engine, and the first of them in the list is taken, although agents of
    // other engines stand before it.
    EXPECT_EQ(agentForEngine({open, claude, anti, anti2}, AG), anti);
    EXPECT_EQ(agentForEngine({open, claude, anti}, CL), claude);
    // No agent of the engine: the first of any kind, openclaw included.
    EXPECT_EQ(agentForEngine({open, claude}, AG), open);
    EXPECT_EQ(agentForEngine({anti}, CL), anti);
    EXPECT_EQ(agentForEngine({}, AG), nullptr);
}

TEST(SkillsHubRules, FolderDraftRoundTrip) {
    // No folders and an empty list look the same in the draft, which is why a blank draft can be
    // read back as nullopt alone.
    EXPECT_EQ(skillPathDraft(std::nullopt), "");
    EXPECT_EQ(skillPathDraft(std::vector<std::string>{}), "");
    EXPECT_EQ(skillPathDraft(std::vector<std::string>{"/a", "/b"}), "/a\n/b");

    // Each line is trimmed at both ends, which also removes the "\r" of a Windows line end. Blanks
    // inside a path, a closing slash and repeated folders stay. A draft without any path gives
    // nullopt, not an empty list.
    const std::pair<const char*, std::optional<std::vector<std::string>>> cases[] = {
        {"  /a/skills  \n\n/b/skills", std::vector<std::string>{"/a/skills", "/b/skills"}},
        {"   \n \t\n\n", std::nullopt},
        {"", std::nullopt},
        {"/a\n/a\r\n", std::vector<std::string>{"/a", "/a"}},
        {"\t/with space/ \n", std::vector<std::string>{"/with space/"}},
    };
    for (const auto& [draft, paths] : cases) {
        EXPECT_EQ(parseSkillPathDraft(draft), paths) << draft;
    }
}

TEST(SkillsHubRules, CreateAndUpdateBodies) {
    // The name and the slash command are trimmed and an empty description is left out, while the
    // body keeps even its last line break.
    SkillDraft draft{"  my skill\t", "", "  /my-skill  ", "# Body\n"};
    const auto create = buildCreateRequest(draft, "/ws/root", CL);
    EXPECT_EQ(create.workspacePath, "/ws/root");
    EXPECT_EQ(create.runtimeKind, CL);
    EXPECT_EQ(create.name, "my skill");
    EXPECT_EQ(create.description, std::nullopt);
    EXPECT_EQ(create.slashCommand, "/my-skill");
    EXPECT_EQ(create.body, "# Body\n");

    draft = {"kept", "   ", "no-slash", ""};
    // The draft has the name "kept", yet the update leaves the name and the enabled state unset.
    // The slash command goes out as typed, without a slash being added.
    const auto update = buildUpdateRequest(draft);
    EXPECT_EQ(update.name, std::nullopt);
    EXPECT_EQ(update.isEnabled, std::nullopt);
    EXPECT_EQ(update.description, "   "); // blanks are sent as typed
    EXPECT_EQ(update.slashCommand, "no-slash");
    EXPECT_EQ(update.body, ""); // always present

    // Blanks alone count as no slash command, because it is trimmed before the check. The same
    // blanks in a description would be sent.
    draft = {"kept", "", " \t ", "b"};
    const auto cleared = buildUpdateRequest(draft);
    EXPECT_EQ(cleared.description, std::nullopt);
    EXPECT_EQ(cleared.slashCommand, std::nullopt);
}

TEST(SkillsHubRules, CanSaveNeedsANameAndForCreateAWorkspace) {
    // With the first flag true a name is enough. With it false the second flag must be true as
    // well. A name made of blanks fails even when both are set.
    EXPECT_FALSE(canSaveDraft({" \t ", "", "", ""}, true, true));
    EXPECT_TRUE(canSaveDraft({"x", "", "", ""}, true, false));
    EXPECT_FALSE(canSaveDraft({"x", "", "", ""}, false, false));
    EXPECT_TRUE(canSaveDraft({"x", "", "", ""}, false, true));
}

TEST(SkillsHubRules, RowBadgesAndChips) {
    // A disabled skill gets no badge either, so the badge marks only a skill whose file is missing
    // or cannot be read properly.
    EXPECT_FALSE(statusBadge(SkillStatus::valid));
    EXPECT_FALSE(statusBadge(SkillStatus::disabled));
    // Ends the test if there is no badge, as the next lines dereference it.
    ASSERT_TRUE(statusBadge(SkillStatus::missingSkillMd));
    EXPECT_EQ(statusBadge(SkillStatus::missingSkillMd)->text, "Missing SKILL.md");
    EXPECT_EQ(statusBadge(SkillStatus::missingSkillMd)->tone, BadgeTone::error);
    EXPECT_EQ(statusBadge(SkillStatus::invalidFrontmatter)->text, "Invalid Frontmatter");
    EXPECT_EQ(statusBadge(SkillStatus::invalidFrontmatter)->tone, BadgeTone::warning);
    EXPECT_STREQ(runtimeLabel(AG), "Antigravity SDK");
    EXPECT_STREQ(runtimeLabel(CL), "Claude Agent SDK");
}

TEST(SkillsHubRules, EmptyStateByListAndEngine) {
    // The first argument says that there are no skills at all, and then the engine picks the text.
    // When it is false the filters hide what exists, so the text speaks of them and neither the
    // folder button nor the engine hint is offered.
    EXPECT_EQ(emptyState(true, AG).description, "Add SKILL.md files to your skills folders.");
    EXPECT_TRUE(emptyState(true, AG).offersFolders);
    EXPECT_EQ(emptyState(true, CL).description,
              "Add SKILL.md files to .claude/skills/ in your project directories.");
    EXPECT_TRUE(emptyState(true, CL).showsEngineHint);
    EXPECT_EQ(emptyState(false, CL).description, "No skills match the selected filters.");
    EXPECT_FALSE(emptyState(false, AG).offersFolders);
    EXPECT_FALSE(emptyState(false, AG).showsEngineHint);
}
