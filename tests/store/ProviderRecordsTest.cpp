// The provider configuration and available-model records: derived values,
// JSON views, construction rules and what reaches the file.

#include "StoreFixture.h"

#include "store/AvailableModel.h"
#include "store/ModelProviderConfig.h"

#include <QRegularExpression>

namespace {

using Kind = ModelProviderKind;
using Runtime = AgentRuntimeKind;

// The raw text is kept as given and the kind is worked out from it on each read, so text that
// matches no known kind reads as ollama without being replaced. Only a write through setKind
// changes the text.
TEST(ModelProviderConfigRecord, KindReadsOllamaForUnknownTextUntilWritten) {
    ModelProviderConfig row("p", Kind::openai);
    EXPECT_EQ(row.kindRaw(), "openai");
    // Matching is exact: "OpenAI" fails on case, and "gemini" fails although it is the
    // enumerator's name, because the text stored for that kind is "google_gemini".
    for (const char* raw : {"", "OpenAI", "gemini", "custom"}) {
        row.setKindRaw(raw);
        EXPECT_EQ(row.kind(), Kind::ollama) << raw;
        EXPECT_EQ(row.kindRaw(), raw);
    }
    row.setKind(Kind::gemini);
    EXPECT_EQ(row.kindRaw(), "google_gemini");
    EXPECT_EQ(row.kind(), Kind::gemini);
}

// The order of precedence is disabled, then error, then never checked, then healthy. A disabled
// row with the error "boom" still reads "Disabled". An error that is present but empty counts as
// an error, so it gives "Error: " rather than "Not Checked".
TEST(ModelProviderConfigRecord, StatusTextFirstMatchWins) {
    struct Case {
        bool enabled;
        std::optional<std::string> error;
        bool checked;
        const char* expected;
        bool noError;
    } cases[] = {
        {false, "boom", true, "Disabled", false},         {false, std::nullopt, false, "Disabled", true},
        {true, "boom", true, "Error: boom", false},       {true, "", false, "Error: ", false},
        {true, std::nullopt, false, "Not Checked", true}, {true, std::nullopt, true, "Healthy", true},
    };
    for (const Case& c : cases) {
        ModelProviderConfig row("p", Kind::ollama);
        row.setIsEnabled(c.enabled);
        row.setLastError(c.error);
        // Set in every case, so the "Not Checked" row shows that a model refresh does not count as
        // a health check.
        row.setLastModelRefreshAt(QDateTime::currentDateTimeUtc());
        if (c.checked) {
            row.setLastHealthCheckAt(QDateTime::currentDateTimeUtc());
        }
        EXPECT_EQ(row.statusText(), c.expected);
        // This depends on the error alone, not on the status: a disabled row without an error
        // still has no error.
        EXPECT_EQ(row.hasNoError(), c.noError) << c.expected;
    }
}

// Absent and empty are different results: "{}" decodes to an empty map, while absent text,
// malformed text or an array gives no map. One value that is not text, such as 1 or null, discards
// the whole object instead of just that entry.
TEST(ModelProviderConfigRecord, CustomHeadersDecodeOnlyObjectsOfTexts) {
    struct Case {
        std::optional<std::string> json;
        std::optional<std::map<std::string, std::string>> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {R"({"X-Api-Key":"k","Accept":"json"})",
         std::map<std::string, std::string>{{"X-Api-Key", "k"}, {"Accept", "json"}}},
        {"{}", std::map<std::string, std::string>{}},
        {R"(["a"])", std::nullopt},
        {R"({"n":1})", std::nullopt},
        {R"({"n":null})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases) {
        ModelProviderConfig row("p", Kind::customHttp);
        row.setCustomHeadersJSON(c.json);
        EXPECT_EQ(row.customHeaders(), c.expected) << c.json.value_or("(absent)");
    }
}

TEST(ModelProviderConfigRecord, MinimalRowHasFreshUpperCaseIdAndDefaults) {
    ModelProviderConfig a("a", Kind::ollama);
    ModelProviderConfig b("b", Kind::ollama);
    // The pattern is anchored at both ends, so lower-case digits or the braces that
    // QUuid::toString adds by default would fail.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(QString::fromStdString(a.id()))
                    .hasMatch())
        << a.id();
    EXPECT_NE(a.id(), b.id());
    EXPECT_TRUE(a.isEnabled());
    EXPECT_FALSE(a.isLocalOnly());
    EXPECT_FALSE(a.isSystemManaged());
    // These are tested for presence, so a field holding empty text would fail here: unset fields
    // must be absent, not blank.
    EXPECT_FALSE(a.baseURL() || a.apiKeyKeychainRef() || a.customHeadersJSON() || a.hostMachineId() ||
                 a.lastModelRefreshAt() || a.lastHealthCheckAt() || a.lastError());
}

// The id is put together once, at construction, as "ollama" + ":" + "llama3:8b", and a later
// setModelId does not touch it. Since a model id may contain a colon itself, the id cannot be
// split at its last colon.
TEST(AvailableModelRecord, IdJoinsProviderAndModelAndStaysFixed) {
    AvailableModel m("ollama", Kind::ollama, "llama3:8b", "Llama 3", std::nullopt, std::nullopt, std::nullopt,
                     false, false, false, false, false, true, std::nullopt, {Runtime::antigravitySDK},
                     std::nullopt);
    EXPECT_EQ(m.id(), "ollama:llama3:8b");
    m.setModelId("other");
    EXPECT_EQ(m.id(), "ollama:llama3:8b");
    EXPECT_TRUE(m.isAvailable());
    // No time was passed to the constructor, so the record has to fill this in itself.
    EXPECT_TRUE(m.lastSeenAt().isValid());
}

// Provider "p" and model "m" are fixed, so every record built here has the same id; the tests vary
// only the flags, lists, reasons and context window.
std::shared_ptr<AvailableModel>
modelWith(std::optional<std::vector<std::string>> capabilities, bool tools, bool vision, bool embeddings,
          bool reasoning, std::vector<Runtime> runtimes = {Runtime::antigravitySDK},
          std::optional<std::map<Runtime, std::string>> reasons = std::nullopt,
          std::optional<std::int64_t> contextWindow = std::nullopt) {
    return std::make_shared<AvailableModel>("p", Kind::openai, "m", "M", std::nullopt, contextWindow,
                                            std::nullopt, tools, vision, embeddings, reasoning, false, true,
                                            capabilities, runtimes, reasons);
}

// A list with entries wins outright: "chat" and "json" are stored alone even with the tools and
// vision flags set. An empty list counts as none given, so the tags come from the flags in a fixed
// order, and with no flag set nothing is stored, not even "[]".
TEST(AvailableModelRecord, CapabilitiesComeFromTheListOrElseTheFlags) {
    struct Case {
        std::optional<std::vector<std::string>> given;
        bool tools, vision, embeddings, reasoning;
        std::optional<std::string> stored;
    } cases[] = {
        {std::nullopt, false, false, false, false, std::nullopt},
        {std::vector<std::string>{}, true, false, true, false, R"(["tools","embedding"])"},
        {std::nullopt, true, true, true, true, R"(["tools","vision","embedding","reasoning"])"},
        {std::vector<std::string>{"chat", "json"}, true, true, false, false, R"(["chat","json"])"},
    };
    for (const Case& c : cases) {
        const auto m = modelWith(c.given, c.tools, c.vision, c.embeddings, c.reasoning);
        EXPECT_EQ(m->capabilitiesJSON(), c.stored);
    }
    // Reasoning is stored as a tag, and the badges then show it.
    EXPECT_EQ(modelWith(std::nullopt, false, false, false, true)->capabilityBadges(),
              std::vector<std::string>{"reasoning"});
}

TEST(AvailableModelRecord, RuntimeAndReasonViews) {
    // Unlike capabilities, an empty runtime list and an empty reason map are stored as "[]" and
    // "{}".
    const auto none =
        modelWith(std::nullopt, false, false, false, false, {}, std::map<Runtime, std::string>{});
    EXPECT_EQ(none->compatibleRuntimeRawValuesJSON(), "[]");
    EXPECT_EQ(none->incompatibilityReasonsJSON(), "{}");
    EXPECT_FALSE(none->isCompatible(Runtime::antigravitySDK));
    EXPECT_FALSE(none->isCompatible(Runtime::claudeAgentSDK));
    EXPECT_TRUE(none->incompatibilityReasons().empty());

    // The runtime list is stored as given, repeats included.
    const auto m = modelWith(std::nullopt, false, false, false, false,
                             {Runtime::claudeAgentSDK, Runtime::claudeAgentSDK},
                             std::map<Runtime, std::string>{{Runtime::antigravitySDK, "no tools"}});
    EXPECT_EQ(m->compatibleRuntimeRawValuesJSON(), R"(["claude_agent_sdk","claude_agent_sdk"])");
    EXPECT_EQ(m->incompatibilityReason(Runtime::antigravitySDK), "no tools");
    EXPECT_EQ(m->incompatibilityReason(Runtime::claudeAgentSDK), std::nullopt);

    // An unknown name is skipped and its neighbours keep their order.
    m->setCompatibleRuntimeRawValuesJSON(R"(["antigravity_sdk","bogus","claude_agent_sdk"])");
    EXPECT_EQ(m->compatibleRuntimes(),
              (std::vector<Runtime>{Runtime::antigravitySDK, Runtime::claudeAgentSDK}));
    // Here the whole list is lost: in the last text the valid first entry goes too, because the 1
    // after it is not text.
    for (const char* bad : {"not json", R"({"a":1})", R"(["antigravity_sdk",1])"}) {
        m->setCompatibleRuntimeRawValuesJSON(bad);
        EXPECT_TRUE(m->compatibleRuntimes().empty()) << bad;
        EXPECT_FALSE(m->isCompatible(Runtime::antigravitySDK));
    }
    m->setIncompatibilityReasonsJSON(R"({"claude_agent_sdk":3})");
    EXPECT_TRUE(m->incompatibilityReasons().empty());
    m->setProviderKindRaw("nope");
    EXPECT_EQ(m->providerKind(), Kind::ollama);
}

// Sizes are divided by 1000 or 1000000 and rounded down, never up: 131072 gives 131K, 999999 stays
// at 999K and 1500000 gives 1M. Below 1000, zero and negative sizes included, there is no badge.
TEST(AvailableModelRecord, ContextBadges) {
    struct Case {
        std::optional<std::int64_t> window;
        std::optional<std::string> badge;
    } cases[] = {
        {std::nullopt, std::nullopt}, {0, std::nullopt},   {-5, std::nullopt},
        {999, std::nullopt},          {1000, "1K ctx"},    {131072, "131K ctx"},
        {999999, "999K ctx"},         {1000000, "1M ctx"}, {1500000, "1M ctx"},
    };
    for (const Case& c : cases) {
        const auto badges = modelWith(std::nullopt, true, false, false, false, {Runtime::antigravitySDK},
                                      std::nullopt, c.window)
                                ->capabilityBadges();
        // The whole list is compared, so the context badge must come after the capability badges.
        std::vector<std::string> expected{"tools"};
        if (c.badge) {
            expected.push_back(*c.badge);
        }
        EXPECT_EQ(badges, expected) << c.window.value_or(-1);
    }
    // Flags fall back without reasoning when the stored list is unreadable.
    const auto m = modelWith(std::nullopt, true, true, true, true);
    // Construction stored all four tags; overwriting them leaves the flags as the only source.
    m->setCapabilitiesJSON("garbage");
    EXPECT_EQ(m->capabilityBadges(), (std::vector<std::string>{"tools", "vision", "embedding"}));
}

class ProviderRecordsStore : public StoreFixture {};

TEST_F(ProviderRecordsStore, RowsWithOneIdAreDistinctAndRoundTripThroughTheFile) {
    auto a = std::make_shared<ModelProviderConfig>("A", Kind::groq, "https://x", std::nullopt, false, true,
                                                   "host", true, std::string("SAME"));
    a->setCustomHeadersJSON(R"({"k":"v"})");
    // The odd 123 milliseconds make the round trip fail if times are cut to whole seconds.
    a->setLastHealthCheckAt(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC));
    a->setLastError("e");
    auto b = std::make_shared<ModelProviderConfig>("B", Kind::ollama, std::nullopt, std::nullopt, true, false,
                                                   std::nullopt, false, std::string("SAME"));
    auto m = modelWith(std::nullopt, true, false, false, false, {}, std::nullopt, 8192);
    m->setSizeBytes(42);
    m->setQuantization("Q4");
    context().insert(a);
    context().insert(b);
    context().insert(m);
    // Equality must not rest on the id, which both rows share.
    EXPECT_FALSE(*a == *b);
    context().save();
    open();

    // Sorting by name puts "A" before "B", which the indexed comparisons below rely on.
    const auto rows = context().fetch(
        FetchDescriptor<ModelProviderConfig>(Predicate::equal("id", std::string("SAME")), {{"name", true}}));
    // An ASSERT, because indexing a shorter result would read out of range.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->storedValues(), a->storedValues());
    EXPECT_EQ(rows[1]->storedValues(), b->storedValues());
    const auto models = context().fetch<AvailableModel>();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0]->storedValues(), m->storedValues());
    // The two record types live in different store files: provider configurations in the local
    // one, models in the synced one.
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "ModelProviderConfig"), 2);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "AvailableModel"), 1);
}

} // namespace
