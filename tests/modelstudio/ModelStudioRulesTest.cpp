/*
 * Checks the rules that turn provider and model records into the texts, tones, symbols and
 * visibility flags of the model studio screen. The rules are called as plain functions on records
 * built by two small helpers, with no widgets or gateway, so the tests share no state and can run
 * in any order. Most are tables whose rows fix which condition wins when several apply and what an
 * absent value yields. Locale and time zone are passed in or set by the test, which keeps the
 * expected texts the same on any machine.
 */
#include "modelstudio/ModelStudioRules.h"

#include "support/CommaLocale.h"

#include <gtest/gtest.h>

namespace R = ModelStudioRules;

namespace {
// The defaults describe an enabled provider with unknown health and no error. Health is optional
// on purpose: absent and false lead to different status words.
ProviderDTO provider(std::string kind = "openai", bool enabled = true,
                     std::optional<bool> healthy = std::nullopt,
                     std::optional<std::string> error = std::nullopt) {
    ProviderDTO p;
    p.id = "p1";
    p.name = "Provider";
    p.kind = std::move(kind);
    p.isEnabled = enabled;
    p.isHealthy = healthy;
    p.lastError = std::move(error);
    return p;
}

ModelDTO model(std::string providerId, std::string kind = "ollama") {
    ModelDTO m;
    // The id is built before providerId is moved from; the other order would read a moved-from
    // string. Two models of one provider share an id, for example b-m, so the grouping test tells
    // them apart by position.
    m.id = providerId + "-m";
    m.providerId = std::move(providerId);
    m.providerKind = std::move(kind);
    m.modelId = "llama3";
    m.displayName = "Llama 3";
    return m;
}
} // namespace

TEST(ModelStudioRules, HealthStatusWordAndColour) {
    struct Case {
        const char* name;
        ProviderDTO provider;
        const char* text;
        R::Tone tone;
    };
    // The rows fix the order of precedence: disabled, then rate limit, then circuit open, then
    // health with any other error. So "circuit open; rate limit" reads Rate Limited, and a
    // disabled provider stays Disabled whatever its error says. An unrecognised error does not
    // override a healthy result, as the "ratelimit" row shows.
    const Case cases[] = {
        {"disabled with a rate limit", provider("openai", false, true, "Rate limit exceeded"), "Disabled",
         R::Tone::secondaryText},
        {"rate limit, any case, beats health", provider("openai", true, true, "HTTP 429: RATE LIMITED"),
         "Rate Limited", R::Tone::warning},
        {"rate limit inside a longer word", provider("openai", true, false, "hit the rate limits"),
         "Rate Limited", R::Tone::warning},
        {"circuit open, mixed case", provider("openai", true, true, "Circuit Open after 5 failures"),
         "Circuit Open", R::Tone::warning},
        {"both phrases: rate limit wins", provider("openai", true, true, "circuit open; rate limit"),
         "Rate Limited", R::Tone::warning},
        {"ratelimit is no phrase", provider("openai", true, true, "ratelimit"), "Healthy", R::Tone::success},
        {"other error with an unhealthy result", provider("openai", true, false, "timeout"), "Error",
         R::Tone::danger},
        {"empty error counts as none", provider("openai", true, std::nullopt, ""), "Unknown",
         R::Tone::secondaryText},
        {"absent is_healthy", provider("openai", true), "Unknown", R::Tone::secondaryText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(R::healthStatusText(c.provider), QString::fromLatin1(c.text));
        EXPECT_EQ(R::healthStatusTone(c.provider), c.tone);
    }
    // The error line shows whatever the status says, but never for an empty text.
    EXPECT_EQ(R::errorLine(provider("openai", false, true, "Rate limit exceeded")),
              QStringLiteral("Rate limit exceeded"));
    // An empty error gives no line at all, so the caller does not reserve space for a blank one.
    EXPECT_FALSE(R::errorLine(provider("openai", true, true, "")).has_value());
}

TEST(ModelStudioRules, EndpointRowByKind) {
    struct Case {
        const char* kind;
        std::optional<std::string> baseUrl;
        std::optional<QString> row;
    };
    // An empty base URL counts the same as an absent one. Only the two local kinds have a default
    // to show, and the kind is matched by exact case, so "Ollama" gets no row. A URL that is set
    // is shown as it is, without the suffix.
    const Case cases[] = {
        {"ollama", std::string(), QStringLiteral("http://127.0.0.1:11434 (Default)")},
        {"ollama", std::nullopt, QStringLiteral("http://127.0.0.1:11434 (Default)")},
        {"litellm_proxy", std::nullopt, QStringLiteral("http://127.0.0.1:4002 (Default)")},
        {"openai", std::nullopt, std::nullopt},
        {"Ollama", std::nullopt, std::nullopt},
        {"something_new", std::nullopt, std::nullopt},
        {"openai", std::string("https://api.example/v1"), QStringLiteral("https://api.example/v1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ProviderDTO p = provider(c.kind);
        p.baseUrl = c.baseUrl;
        EXPECT_EQ(R::endpointText(p), c.row);
    }
}

TEST(ModelStudioRules, KindTextFallsBackToTheWireValue) {
    EXPECT_EQ(R::kindText("litellm_proxy"), QStringLiteral("LiteLLM Router"));
    // An unknown kind is shown unchanged, so a kind added on the server still has a readable text
    // here and in the accessible label below.
    EXPECT_EQ(R::kindText("brand_new"), QStringLiteral("brand_new"));
    ProviderDTO p = provider("brand_new", true, true);
    p.name = "X";
    EXPECT_EQ(R::providerAccessibleLabel(p), QStringLiteral("X provider, kind: brand_new, status: Healthy"));
}

TEST(ModelStudioRules, IconTileFollowsTheName) {
    struct Case {
        const char* name;
        const char* letter;
        const char* symbol;
        R::TileStyle style;
    };
    // Names are matched by substring in any case, and the order of the checks matters: "Claude via
    // OpenAI" contains both words and gets the O, so OpenAI is tried before Claude. Each tile has
    // either a letter or a symbol, and the other one is empty.
    const Case cases[] = {
        {"Claude via OpenAI", "O", "", R::TileStyle::inverse},
        {"My CLAUDE", "C", "", R::TileStyle::inverse},
        {"Anthropic", "C", "", R::TileStyle::inverse},
        {"gemini-pro", "", "sparkles", R::TileStyle::accent},
        {"Google", "", "sparkles", R::TileStyle::accent},
        {"Local Ollama", "", "brain.head.profile", R::TileStyle::inverse},
        {"LiteLLM Router", "", "bolt.fill", R::TileStyle::warning},
        {"Home server", "", "network", R::TileStyle::neutral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const R::IconTile tile = R::iconTile(QString::fromLatin1(c.name));
        EXPECT_EQ(tile.letter, QString::fromLatin1(c.letter));
        EXPECT_EQ(tile.symbol, QString::fromLatin1(c.symbol));
        EXPECT_EQ(tile.style, c.style);
    }
    // The serif flag is not part of the table, so it is checked separately for the Claude tile.
    EXPECT_TRUE(R::iconTile(QStringLiteral("claude")).serif);
}

TEST(ModelStudioRules, SyncDateWithAndWithoutFractionAndGarbage) {
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QTimeZone utc = QTimeZone::utc();
    const QDateTime at(QDate(2026, 12, 13), QTime(9, 30, 5), utc);
    // The expected text is formatted by the same locale instead of being written out, because
    // short date formats can differ between Qt versions.
    const QString expected = locale.toString(at, QLocale::ShortFormat);
    EXPECT_EQ(R::formatSyncDate(QStringLiteral("2026-12-13T09:30:05.123456Z"), locale, utc), expected);
    EXPECT_EQ(R::formatSyncDate(QStringLiteral("2026-12-13T09:30:05Z"), locale, utc), expected);
    // An offset is converted to the requested zone: 10:30:05 at +01:00 is 09:30:05 in UTC, the
    // same instant as the rows above.
    EXPECT_EQ(R::formatSyncDate(QStringLiteral("2026-12-13T10:30:05+01:00"), locale, utc), expected);
    // Text that is not a full timestamp comes back unchanged instead of as an empty or invalid
    // date. That includes a date without a time, a time without a zone, and month 13.
    for (const char* garbage :
         {"yesterday", "", "2026-12-13", "2026-12-13T09:30:05", "2026-13-40T99:00:00Z"}) {
        SCOPED_TRACE(garbage);
        EXPECT_EQ(R::formatSyncDate(QString::fromLatin1(garbage), locale, utc), QString::fromLatin1(garbage));
    }
}

TEST(ModelStudioRules, ModelCountReadsZeroWhenAbsent) {
    ProviderDTO p = provider();
    EXPECT_EQ(R::modelCountText(p), QStringLiteral("0 Models synced"));
    p.modelCount = 1;
    // The noun does not change for one, and 12345 below has no thousands separator.
    EXPECT_EQ(R::modelCountText(p), QStringLiteral("1 Models synced"));
    p.modelCount = 12345;
    EXPECT_EQ(R::modelCountText(p), QStringLiteral("12345 Models synced"));
}

TEST(ModelStudioRules, SizesUnderACommaDecimalLocale) {
    // Created first so that the calls below run under it; number formatting that followed the
    // locale would give "4,7 GB".
    testsupport::CommaLocale comma;
    // Sizes use decimal gigabytes: 4,700,000,000 / 1,000,000,000 = 4.7, where a division by 1024
    // three times would give 4.4. Zero is a real size and is shown, while an absent one gives no
    // text.
    EXPECT_EQ(R::sizeText(4'700'000'000), QStringLiteral("4.7 GB"));
    EXPECT_EQ(R::sizeText(0), QStringLiteral("0.0 GB"));
    EXPECT_EQ(R::sizeText(std::nullopt), std::nullopt);
    EXPECT_EQ(R::tokensPerSecondText(12.345), QStringLiteral("12.3 TPS"));
    EXPECT_EQ(R::tokensPerSecondText(0), QStringLiteral("0.0 TPS"));
    EXPECT_EQ(R::millisecondsText(250), QStringLiteral("250 ms"));
    EXPECT_EQ(R::millisecondsText(-5), QStringLiteral("-5 ms"));

    ModelDTO m = model("p");
    // Absent family and size leave their places empty but keep the separators, hence the two
    // commas in a row.
    EXPECT_EQ(R::modelAccessibleLabel(m), QStringLiteral("Llama 3, , size "));
    m.family = "llama";
    m.sizeBytes = 4'700'000'000;
    m.quantization = "Q4_K_M";
    EXPECT_EQ(R::modelAccessibleLabel(m), QStringLiteral("Llama 3, llama, size 4.7 GB"));
    // Chips come in a fixed order: family, size, quantization.
    EXPECT_EQ(R::factChips(m), (std::vector<QString>{QStringLiteral("llama"), QStringLiteral("4.7 GB"),
                                                     QStringLiteral("Q4_K_M")}));
}

TEST(ModelStudioRules, DeleteAndPullVisibilityByKindAndRole) {
    struct Case {
        const char* kind;
        std::optional<bool> managed;
        RuntimeNodeRole role;
        bool providerDelete;
        bool pull;
        bool modelDelete;
    };
    // Deleting a provider depends only on its managed flag, where absent counts as not managed.
    // Pulling and deleting models ignore that flag and need both the exact kind "ollama" and the
    // master role, so the managed ollama row still offers both.
    const Case cases[] = {
        {"ollama", std::nullopt, RuntimeNodeRole::master, true, true, true},
        {"ollama", false, RuntimeNodeRole::client, true, false, false},
        {"ollama", true, RuntimeNodeRole::master, false, true, true},
        {"Ollama", std::nullopt, RuntimeNodeRole::master, true, false, false},
        {"openai", true, RuntimeNodeRole::master, false, false, false},
        {"openai", std::nullopt, RuntimeNodeRole::client, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.role == RuntimeNodeRole::master ? " master" : " client"));
        ProviderDTO p = provider(c.kind);
        p.isSystemManaged = c.managed;
        EXPECT_EQ(R::showsProviderDelete(p), c.providerDelete);
        EXPECT_EQ(R::offersPull(p, c.role), c.pull);
        const ModelDTO m = model("p", c.kind);
        EXPECT_EQ(R::showsModelDelete(m, c.role), c.modelDelete);
        // The symbol follows the kind and not the role: the ollama client row cannot delete models
        // and still expects the cpu symbol.
        EXPECT_EQ(R::modelKindSymbol(m), c.modelDelete || (std::string(c.kind) == "ollama")
                                             ? QStringLiteral("cpu")
                                             : QStringLiteral("network"));
    }
}

TEST(ModelStudioRules, ManagedBadge) {
    ProviderDTO p = provider();
    EXPECT_FALSE(R::managedBadge(p).has_value());
    p.isSystemManaged = true;
    EXPECT_EQ(R::managedBadge(p)->text, QStringLiteral("Managed"));
    EXPECT_EQ(R::managedBadge(p)->tone, R::Tone::secondaryText);
    // The override changes text, symbol and tone together, here on top of the managed flag set
    // above.
    p.advancedOverride = true;
    EXPECT_EQ(R::managedBadge(p)->text, QStringLiteral("Managed (Override)"));
    EXPECT_EQ(R::managedBadge(p)->symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(R::managedBadge(p)->tone, R::Tone::warning);
}

TEST(ModelStudioRules, GroupsInCodePointOrderTitledByFirstProvider) {
    // The order is mixed and "b" appears twice, so sorting and collecting are both exercised. "A"
    // and "ghost" match no provider and must fall back to their own id as title.
    const std::vector<ModelDTO> models = {model("b"), model("A"), model("a"), model("b"), model("ghost")};
    ProviderDTO a1 = provider();
    a1.id = "a";
    a1.name = "First a";
    ProviderDTO a2 = a1;
    a2.name = "Second a";
    ProviderDTO b = provider();
    b.id = "b";
    b.name = "Bee";
    // a1 and a2 share the id "a"; the one listed first gives the title.
    const auto groups = R::groupModels(models, {a1, b, a2});
    ASSERT_EQ(groups.size(), 4u);
    // "A" is U+0041 and "a" is U+0061, so the capital sorts first and the two stay separate
    // groups. A comparison that ignored case would merge them.
    EXPECT_EQ(groups[0].providerId, "A");
    EXPECT_EQ(groups[1].providerId, "a");
    EXPECT_EQ(groups[2].providerId, "b");
    EXPECT_EQ(groups[3].providerId, "ghost");
    EXPECT_EQ(groups[0].title, QStringLiteral("A"));
    EXPECT_EQ(groups[1].title, QStringLiteral("First a"));
    EXPECT_EQ(groups[2].title, QStringLiteral("Bee"));
    EXPECT_EQ(groups[3].title, QStringLiteral("ghost"));
    // Groups hold positions in the input vector, in input order: the two "b" models are at 0 and
    // 3. They are valid only for that same vector.
    EXPECT_EQ(groups[2].models, (std::vector<std::size_t>{0, 3}));
    // A provider without models does not get a group.
    EXPECT_TRUE(R::groupModels({}, {a1}).empty());
}

TEST(ModelStudioRules, GroupKeysCompareAfterCanonicalComposition) {
    // A decomposed "é" (e + U+0301) sorts as the composed U+00E9, after "z";
    // by raw code points it would come before "f".
    const std::string decomposed = "e\xCC\x81";
    const auto groups = R::groupModels({model("f"), model(decomposed), model("z")}, {});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].providerId, "f");
    EXPECT_EQ(groups[1].providerId, "z");
    // Composition is used for comparing only; the group keeps the original bytes, so its id still
    // equals the one in the models.
    EXPECT_EQ(groups[2].providerId, decomposed);
}

TEST(ModelStudioRules, PullProgressAndMessage) {
    EXPECT_EQ(R::pullProgress(std::nullopt), 0);
    EXPECT_EQ(R::pullMessage(std::nullopt), QStringLiteral("Starting pull..."));
    OllamaPullStatusDTO s;
    // A status with no fields set reads the same as no status at all.
    EXPECT_EQ(R::pullProgress(s), 0);
    EXPECT_EQ(R::pullMessage(s), QStringLiteral("Starting pull..."));
    s.progress = 42;
    s.message = "";
    EXPECT_EQ(R::pullProgress(s), 42);
    // A message that is present but empty is shown empty; only an absent one falls back to the
    // starting text. QString compares null and empty as equal, so either result passes.
    EXPECT_EQ(R::pullMessage(s), QString());
}
