// The endpoint row without widgets: its rules as tables, and its probes
// against loopback servers.

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "settings/ConfigServerEndpointFollower.h"
#include "settings/EndpointProber.h"
#include "settings/EndpointRowModel.h"
#include "settings/LocalEndpointRows.h"
#include "settings/ServiceLogTexts.h"
#include "support/FakeGateway.h"
#include "support/RuntimeFacadeRig.h"
#include "support/TestSupport.h"
#include "support/TricklingServer.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::FakeReply;
using Kind = EndpointHealthState::Kind;

namespace {

// Each rig gets its own temporary directory, so a test starts with no keys stored. The directory
// must be declared before the preferences: the file path is built from it, and destruction in
// reverse order closes the preferences before the directory is removed.
struct PrefsRig {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("p.ini"))};
};

// Relies on the gateway being the first entry of the spec list; RowsDisabledPerEngineMode pins
// that order, so reordering the list has to change both places.
EndpointRowSpec gatewaySpec() {
    return LocalEndpointRows::specs()[0];
}

// An id that is not in the list yields a default-constructed spec instead of failing, so a
// mistyped id shows up only later as a row with an empty service id.
EndpointRowSpec specOf(const char* serviceId) {
    for (const EndpointRowSpec& s : LocalEndpointRows::specs()) {
        if (s.serviceId == QLatin1String(serviceId)) {
            return s;
        }
    }
    return {};
}

// Leaving healthy as nullopt models a record without is_healthy, which the rules treat differently
// from false. The id is derived from the kind, so two records of one kind share an id, and
// "ollama" becomes "p-ollama", the id the provider test serves from its fake gateway.
ProviderDTO provider(const char* kind, std::optional<bool> healthy, std::optional<std::string> lastError = {},
                     std::optional<std::string> state = {}, std::optional<std::string> baseUrl = {}) {
    ProviderDTO p;
    p.id = std::string("p-") + kind;
    p.kind = kind;
    p.isHealthy = healthy;
    p.lastError = std::move(lastError);
    p.state = std::move(state);
    p.baseUrl = std::move(baseUrl);
    return p;
}

EndpointProber::EndpointResult probeEndpoint(EndpointProber& prober, const QString& url) {
    return testsupport::runTask(prober.probeEndpoint(QUrl(url)));
}

bool probeLocal(EndpointProber& prober, const QString& url) {
    return testsupport::runTask(prober.probeLocalReachability(QUrl(url)));
}

// Runs a whole probe round to its end before returning, so the caller can check final states.
// Tests that need to look at a round still in flight call probe() on the row instead.
void runProbe(EndpointRowModel& model) {
    testsupport::runTask(model.probeEndpointHealth());
}

} // namespace

// ---- the rules ----

TEST(EndpointProber, FailureTexts) {
    using E = QNetworkReply::NetworkError;
    // The flag matters because an aborted reply reports OperationCanceledError, which alone does
    // not say that a time limit caused it. With the flag set it reads the same as Qt's own
    // TimeoutError. NoError stands for a request that ended without an error and yet without an
    // answer, hence "No Response".
    struct Case {
        E error;
        bool timedOut;
        const char* text;
    } cases[] = {
        {E::HostNotFoundError, false, "MagicDNS failed"},
        {E::OperationCanceledError, true, "Port blocked or service unreachable"},
        {E::TimeoutError, false, "Port blocked or service unreachable"},
        {E::ConnectionRefusedError, false, "Refused"},
        {E::RemoteHostClosedError, false, "No Response"},
        {E::NoError, false, "No Response"},
        {E::NetworkSessionFailedError, false, "Failed"},
        {E::SslHandshakeFailedError, false, "Failed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EndpointProber::failureText(c.error, c.timedOut), QString::fromUtf8(c.text))
            << int(c.error);
    }
}

TEST(EndpointProber, ProbeUrls) {
    const QString path = QStringLiteral("/health");
    struct Case {
        const char* endpoint;
        const char* local;       // "" for none
        const char* endpointUrl; // "" for none
    } cases[] = {
        {"", "http://127.0.0.1:8001/health", ""},
        {"   ", "http://127.0.0.1:8001/health", ""},
        {"host:8001", "http://127.0.0.1:8001/health", "http://host:8001/health"},
        {" https://mac.tail.ts.net:8443 ", "http://127.0.0.1:8443/health",
         "https://mac.tail.ts.net:8443/health"},
        {"http://host", "http://127.0.0.1:8001/health", "http://host/health"},
        {"http://host:99999", "", ""}, // no valid URL on either side
    };
    for (const Case& c : cases) {
        const auto local = EndpointProber::localUrl(QString::fromUtf8(c.endpoint), path);
        const auto remote = EndpointProber::endpointUrl(QString::fromUtf8(c.endpoint), path);
        // A missing URL is mapped to an empty string, so the table can write "" for it and one
        // comparison covers both outcomes.
        EXPECT_EQ(local ? local->toString() : QString(), QString::fromUtf8(c.local)) << c.endpoint;
        EXPECT_EQ(remote ? remote->toString() : QString(), QString::fromUtf8(c.endpointUrl)) << c.endpoint;
    }
}

TEST(EndpointRowRules, ApplyDetectedPort) {
    struct Case {
        const char* endpoint;
        qint64 port;
        const char* expected; // nullptr: nothing written
    } cases[] = {
        {"http://host:8000", 8001, "http://host:8001"},
        {"http://host", 8001, "http://host:8001"},
        {"host:", 8001, "host:8001"},
        {":8000", 8001, ":8000:8001"},
        {"  http://host:8000  ", 8002, "http://host:8002"},
        {"host:8000", 8001, "host:8001"},
        // A path after the port stays after it.
        {"http://host:8000/", 8001, "http://host:8001/"},
        {"http://host:8000/api/v2", 4001, "http://host:4001/api/v2"},
        {"", 8001, nullptr},
        {" \n", 8001, nullptr},
    };
    for (const Case& c : cases) {
        const auto got = EndpointRowModel::applyDetectedPort(QString::fromUtf8(c.endpoint), c.port);
        if (!c.expected) {
            EXPECT_FALSE(got) << c.endpoint;
        } else {
            EXPECT_EQ(got.value_or(QStringLiteral("<none>")), QString::fromUtf8(c.expected)) << c.endpoint;
        }
    }
}

TEST(EndpointRowRules, DisplayedLocalHealth) {
    // This is the result of the row's own probe. Its text occurs in no record below, so it can
    // only come out where the row has no record and falls back to its own state.
    const EndpointHealthState own = EndpointHealthState::offline(QStringLiteral("Local Failed"));
    // The cases fix the precedence: a record beats the row's own probe, a missing is_healthy gives
    // unknown rather than offline, and for an unhealthy record last_error comes before state,
    // which comes before the fixed word. "connection reset" with "degraded" therefore shows
    // "connection reset".
    struct Case {
        const char* name;
        std::optional<ProviderDTO> record;
        EndpointHealthState expected;
    } cases[] = {
        {"no record", std::nullopt, own},
        {"is_healthy missing", provider("ollama", std::nullopt), EndpointHealthState::unknown()},
        {"healthy", provider("ollama", true), EndpointHealthState::online()},
        {"unhealthy with last_error", provider("ollama", false, "connection reset", "degraded"),
         EndpointHealthState::offline(QStringLiteral("connection reset"))},
        {"unhealthy with state", provider("ollama", false, std::nullopt, "degraded"),
         EndpointHealthState::offline(QStringLiteral("degraded"))},
        {"unhealthy, neither", provider("ollama", false),
         EndpointHealthState::offline(QStringLiteral("Unhealthy"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EndpointRowModel::displayedLocalHealth(c.record ? &*c.record : nullptr, own), c.expected)
            << c.name;
    }
    // The record is the first of the row's kind.
    const std::vector<ProviderDTO> list{provider("openai", true), provider("litellm_proxy", false),
                                        provider("ollama", true), provider("ollama", false)};
    // Addresses are compared, not contents: the result points into the caller's list, so it is
    // valid only while that list lives unchanged. Of the two ollama records at indexes 2 and 3 the
    // healthy one wins purely by position.
    EXPECT_EQ(EndpointRowModel::matchingProvider(list, QStringLiteral("ollama")), &list[2]);
    // The row id and the record kind differ here: "litellm" has to find a record of kind
    // "litellm_proxy", so a plain string comparison would miss it.
    EXPECT_EQ(EndpointRowModel::matchingProvider(list, QStringLiteral("litellm")), &list[1]);
    EXPECT_EQ(EndpointRowModel::matchingProvider(list, QStringLiteral("gateway")), nullptr);
}

TEST(EndpointRowRules, DetectedUrls) {
    PrefsRig rig;
    const std::vector<ProviderDTO> none;
    const std::vector<ProviderDTO> records{provider("ollama", true, {}, {}, "http://10.0.0.2:11434"),
                                           provider("litellm_proxy", true)};
    EXPECT_EQ(EndpointRowModel::detectedOllamaURL(none, rig.prefs), QStringLiteral("http://127.0.0.1:11434"));
    EXPECT_EQ(EndpointRowModel::detectedLiteLLMURL(none, rig.prefs), QStringLiteral("http://127.0.0.1:4001"));
    // A stored port replaces the default, but zero counts as not detected: ollama moves from 11434
    // to 11500, while LiteLLM stays on 4001.
    rig.prefs.setInteger(QStringLiteral("detected_ollamaPort"), 11500);
    rig.prefs.setInteger(QStringLiteral("detected_litellmPort"), 0);
    EXPECT_EQ(EndpointRowModel::detectedOllamaURL(none, rig.prefs), QStringLiteral("http://127.0.0.1:11500"));
    EXPECT_EQ(EndpointRowModel::detectedLiteLLMURL(none, rig.prefs), QStringLiteral("http://127.0.0.1:4001"));
    // A record's base_url wins; a record without one falls back to the port.
    EXPECT_EQ(EndpointRowModel::detectedOllamaURL(records, rig.prefs),
              QStringLiteral("http://10.0.0.2:11434"));
    EXPECT_EQ(EndpointRowModel::detectedLiteLLMURL(records, rig.prefs),
              QStringLiteral("http://127.0.0.1:4001"));
}

TEST(EndpointRowRules, ClaudeGatewayRowTitle) {
    // The second title line appears only when both endpoints come to the same port. Nothing stored
    // counts as 8001 for both, and a missing scheme makes no difference. With 8001 against 18789,
    // or a gateway without a port against 8002, the title stays a single line.
    struct Case {
        const char* gateway; // nullptr: not stored
        const char* claude;
        const char* title;
    } cases[] = {
        {nullptr, nullptr, "Claude Agent SDK Gateway\nDetected via unified Gateway API on port 8001"},
        {"http://mac.ts.net:8001", "mac.ts.net:8001",
         "Claude Agent SDK Gateway\nDetected via unified Gateway API on port 8001"},
        {"http://mac.ts.net:9000", "http://mac.ts.net:9000",
         "Claude Agent SDK Gateway\nDetected via unified Gateway API on port 9000"},
        {"http://mac.ts.net:8001", "http://mac.ts.net:18789", "Claude Agent SDK Gateway"},
        {"http://mac.ts.net", "http://mac.ts.net:8002", "Claude Agent SDK Gateway"},
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps nullptr meaning "not stored"; with a shared one, the
        // values of an earlier case would still be there.
        PrefsRig rig;
        if (c.gateway) {
            rig.prefs.setText(PrefKey::antigravityEndpoint, QString::fromUtf8(c.gateway));
        }
        if (c.claude) {
            rig.prefs.setText(PrefKey::claudeEndpoint, QString::fromUtf8(c.claude));
        }
        EXPECT_EQ(EndpointRowModel::claudeGatewayRowTitle(rig.prefs), QString::fromUtf8(c.title)) << c.claude;
    }
    // A spec without a title for the Claude gateway shows it.
    PrefsRig rig;
    // The title is worked out when asked for: the same row object changes its title after the
    // preference write below, without being rebuilt. The gateway stays unset, so it counts as 8001
    // and no longer matches 18789.
    EndpointRowModel row(specOf("claudeGateway"), rig.prefs, nullptr, nullptr);
    EXPECT_EQ(row.title(), EndpointRowModel::claudeGatewayRowTitle(rig.prefs));
    rig.prefs.setText(PrefKey::claudeEndpoint, QStringLiteral("http://x:18789"));
    EXPECT_EQ(row.title(), QStringLiteral("Claude Agent SDK Gateway"));
}

TEST(EndpointRowRules, RowsDisabledPerEngineMode) {
    // True means disabled. A mode that runs one engine disables the row of the other one, and both
    // spellings of the two-engine mode, as well as an empty mode, leave both rows enabled.
    struct Case {
        const char* mode;
        bool gateway;
        bool claude;
    } cases[] = {
        {"Claude Agent SDK Only", true, false},
        {"Antigravity Only", false, true},
        {"Hybrid (Both)", false, false},
        {"Dual Runtime (Both)", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const QString mode = QString::fromUtf8(c.mode);
        EXPECT_EQ(LocalEndpointRows::isDisabled(QStringLiteral("gateway"), mode), c.gateway) << c.mode;
        EXPECT_EQ(LocalEndpointRows::isDisabled(QStringLiteral("claudeGateway"), mode), c.claude) << c.mode;
        for (const char* other : {"ollama", "litellm", "configServer"}) {
            EXPECT_FALSE(LocalEndpointRows::isDisabled(QLatin1String(other), mode)) << c.mode << other;
        }
    }
    const auto specs = LocalEndpointRows::specs();
    ASSERT_EQ(specs.size(), 5u);
    QStringList ids;
    for (const auto& s : specs) {
        ids << s.serviceId;
    }
    EXPECT_EQ(ids, (QStringList{"gateway", "claudeGateway", "ollama", "litellm", "configServer"}));
}

TEST(ConfigServerEndpointFollower, PortOfEndpoint) {
    struct Case {
        const char* text;
        std::optional<qint64> port;
    } cases[] = {
        {"http://host:8080", 8080},     {"host:9090", 9090},
        {"http://host:+8080", 8080},    {"http://host", std::nullopt},
        {"http://host:", std::nullopt}, {"http://host:18792/", std::nullopt},
        {"host:70000", std::nullopt},   {"host:-1", std::nullopt},
        {"host:0", std::nullopt},       {"host:65535", 65535},
        {"8080", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConfigServerEndpointFollower::portOf(QString::fromUtf8(c.text)), c.port) << c.text;
    }
}

TEST(ConfigServerEndpointFollower, TypedValueAppliesWhenTheEditEndsOtherWritesAtOnce) {
    PrefsRig rig;
    std::vector<qint64> restarts;
    // The callback writes into restarts, so the vector must be declared first and outlive the
    // follower, which can still call back while it is being destroyed, as the last block of this
    // test shows.
    ConfigServerEndpointFollower follower(rig.prefs, [&](qint64 port) { restarts.push_back(port); });
    EndpointRowModel row(specOf("configServer"), rig.prefs, nullptr, nullptr);
    // Typed text is not in the preferences until the edit ends, so the follower has to know the
    // row to tell that a change is waiting.
    follower.followRow(&row);

    // The page's own write (or the synced-settings mirror) applies at once.
    rig.prefs.setText(PrefKey::configServerEndpoint, QStringLiteral("mac.ts.net:9090"));
    EXPECT_EQ(restarts, (std::vector<qint64>{9090}));
    EXPECT_EQ(rig.prefs.integer(PrefKey::configServerPort), 9090);
    // 70000 is no valid port, so the endpoint text is stored but the follower neither restarts nor
    // touches the stored port, which is still 9090 further down.
    rig.prefs.setText(PrefKey::configServerEndpoint, QStringLiteral("mac.ts.net:70000"));
    EXPECT_EQ(restarts.size(), 1u);

    // Typing 8080 key by key rebinds once, when the edit ends.
    for (const char* text : {"mac.ts.net:8", "mac.ts.net:80", "mac.ts.net:808", "mac.ts.net:8080"}) {
        row.typeEndpoint(QString::fromUtf8(text));
    }
    EXPECT_EQ(restarts.size(), 1u);
    EXPECT_EQ(rig.prefs.integer(PrefKey::configServerPort), 9090);
    row.endEdit();
    EXPECT_EQ(restarts, (std::vector<qint64>{9090, 8080}));
    EXPECT_EQ(rig.prefs.integer(PrefKey::configServerPort), 8080);

    // A typed value still waiting applies when the follower goes.
    {
        std::vector<qint64> late;
        // Held by pointer so that it can be destroyed at a chosen moment while the row it follows
        // is still alive. It collects into its own vector because the first follower is still
        // watching the same preferences.
        auto other =
            std::make_unique<ConfigServerEndpointFollower>(rig.prefs, [&](qint64 p) { late.push_back(p); });
        EndpointRowModel second(specOf("configServer"), rig.prefs, nullptr, nullptr);
        other->followRow(&second);
        second.typeEndpoint(QStringLiteral("mac.ts.net:7070"));
        EXPECT_TRUE(other->hasPendingChange());
        // Destruction must flush the waiting change through the callback; otherwise a port typed
        // just before the follower goes would be lost.
        other.reset();
        EXPECT_EQ(late, (std::vector<qint64>{7070}));
    }
}

// The config server restarts only for a port it does not listen on yet: the
// reset button writing the endpoint it already has, the same port under
// another host, or the listening port itself restart nothing, so a paired
// Client's sync is not cut.
TEST(ConfigServerEndpointFollower, RestartsOnlyForANewPort) {
    PrefsRig rig;
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    // Stored before the follower exists, so it is a starting value and not a change. With no port
    // stored, the server counts as listening on 8080, which is why the first two steps restart
    // nothing.
    rig.prefs.setText(PrefKey::configServerEndpoint, QStringLiteral("http://127.0.0.1:8080"));
    std::vector<qint64> restarts;
    ConfigServerEndpointFollower follower(rig.prefs, [&](qint64 port) { restarts.push_back(port); });
    EndpointRowModel row(specOf("configServer"), rig.prefs, nullptr, nullptr);
    follower.followRow(&row);

    // The steps run in order on one set of preferences, and restarts is the whole list so far, not
    // what the step adds. The repeated {9090} therefore means that no further restart happened.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<qint64> restarts;
    };
    const Step steps[] = {
        {"the listening port (8080, nothing stored)",
         [&] { rig.prefs.setText(PrefKey::configServerEndpoint, QStringLiteral("http://127.0.0.1:8080")); }, {}},
        {"the same port under the mesh name",
         [&] { rig.prefs.setText(PrefKey::configServerEndpoint, QStringLiteral("mac.ts.net:8080")); }, {}},
        {"a new port", [&] { rig.prefs.setText(PrefKey::configServerEndpoint, QStringLiteral("mac.ts.net:9090")); },
         {9090}},
        {"the reset button on the detected port it already has",
         [&] {
             // The lock and a detected port are the conditions under which a row offers the reset.
             // The detected 9090 equals the port already in the endpoint, so the reset has nothing
             // new to bind.
             rig.prefs.setBoolean(QStringLiteral("configServer_ManualOverride"), true);
             rig.prefs.setInteger(QStringLiteral("detected_configServerPort"), 9090);
             row.resetToDetectedPort();
         },
         {9090}},
        {"typed, then the same text committed",
         [&] {
             // The shorter text ends in 909, itself a valid port, so a follower that reacted to
             // keystrokes would restart twice here, once away from 9090 and once back.
             row.typeEndpoint(QStringLiteral("mac.ts.net:909"));
             row.typeEndpoint(QStringLiteral("mac.ts.net:9090"));
             row.endEdit();
         },
         {9090}},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(restarts, step.restarts) << step.what;
    }
    EXPECT_EQ(rig.prefs.integer(PrefKey::configServerPort), 9090);
}

// Typing into an endpoint field stores nothing until the edit ends: no
// preferences write per keystroke (so no sync of the file, no mirror save, no
// resource stream restart toward a half-typed host), then one write of the
// whole text; an unchanged text is not written at all.
TEST(EndpointRowModel, TypingIsCommittedOnceWhenTheEditEnds) {
    RuntimeFacadeRig rig;
    // Counts the sequence requests that reached the fake gateway. The resource stream sends one
    // when it starts, so the number stands for the number of starts. The prefix match lets a query
    // string follow the path.
    const auto sequenceRequests = [&rig] {
        int n = 0;
        for (const auto& r : rig.gateway.requests()) {
            n += r.rawPath.startsWith("/api/v2/resource-events/latest-sequence") ? 1 : 0;
        }
        return n;
    };
    // The first start has to be seen before anything is typed; a late one would otherwise be
    // counted as a restart caused by the edit.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sequenceRequests() == 1; }, 30s));
    // The last field makes the row editable. The read-only spec in the next test differs in just
    // that flag and its title, and its row takes no writes.
    const EndpointRowSpec clientGateway{QStringLiteral("gateway"), QStringLiteral("Gateway URL"),
                                        EndpointSource::preference,
                                        QLatin1String(PrefKey::antigravityEndpoint),
                                        QStringLiteral("/api/v2/system/health"), true};
    EndpointRowModel row(clientGateway, rig.prefs, rig.controller.get(), nullptr,
                         EndpointProber::Timeouts{30s, 30s});
    QStringList written;
    // Records the key of every change signal, so counting a key gives the number of writes to it.
    // Reading the value back could not tell one write from several.
    QObject::connect(&rig.prefs, &Preferences::changed, &row, [&](const QString& key) { written << key; });
    const auto writesOf = [&written](const char* key) { return written.count(QLatin1String(key)); };

    // The same URL typed again, key by key.
    const QString url = rig.gateway.rootUrl();
    // Starts at one character and includes the full length, so the last keystroke leaves exactly
    // the stored URL. That makes the end of this edit the unchanged case.
    for (qsizetype i = 1; i <= url.size(); ++i) {
        row.typeEndpoint(url.left(i));
    }
    EXPECT_EQ(writesOf(PrefKey::antigravityEndpoint), 0);
    // Taking the lock at the first keystroke keeps a port detection from overwriting the endpoint
    // while the user is still typing.
    EXPECT_EQ(writesOf("gateway_ManualOverride"), 1) << "the lock, once, when the edit starts";
    EXPECT_TRUE(row.isEditing());
    row.endEdit();
    EXPECT_EQ(writesOf(PrefKey::antigravityEndpoint), 0) << "the text it already had";
    // Lets the event loop run long enough for an unwanted restart to reach the gateway; checking
    // the count straight away would pass even if one were under way.
    testsupport::spin(200ms);
    EXPECT_EQ(sequenceRequests(), 1) << "the resource stream was not restarted";

    // A new URL: one write when the edit ends.
    for (const char* text : {"h", "ht", "http://m", "http://mac.example:8001"}) {
        row.typeEndpoint(QString::fromLatin1(text));
    }
    EXPECT_EQ(writesOf(PrefKey::antigravityEndpoint), 0);
    EXPECT_EQ(rig.prefs.textOr(PrefKey::antigravityEndpoint, {}), url);
    row.endEdit();
    EXPECT_EQ(writesOf(PrefKey::antigravityEndpoint), 1);
    EXPECT_EQ(rig.prefs.textOr(PrefKey::antigravityEndpoint, {}), QStringLiteral("http://mac.example:8001"));
    // The same endpoint written again (a mirror, the page's normalisation)
    // leaves the stream alone.
    const int afterCommit = sequenceRequests();
    // The commit above pointed the stream at another host, so going back to the fake gateway is a
    // real change and brings exactly one new request. The second write of the same text must bring
    // none.
    rig.prefs.setText(PrefKey::antigravityEndpoint, rig.gateway.rootUrl());
    ASSERT_TRUE(testsupport::waitUntil([&] { return sequenceRequests() == afterCommit + 1; }, 30s));
    rig.prefs.setText(PrefKey::antigravityEndpoint, rig.gateway.rootUrl());
    testsupport::spin(200ms);
    EXPECT_EQ(sequenceRequests(), afterCommit + 1);
}

// A read-only row shows an endpoint that others keep: it takes no write, and
// no row of a Client follows this machine's port detection (a start pipeline
// that ends after a switch from Master must not point the Client at a local
// port).
TEST(EndpointRowModel, ReadOnlyRowsAndClientRowsKeepTheirEndpoint) {
    PrefsRig rig;
    const QString key = QLatin1String(PrefKey::antigravityEndpoint);
    rig.prefs.setText(key, QStringLiteral("http://master.example.ts.net:8001"));
    const EndpointRowSpec readOnly{QStringLiteral("gateway"), QStringLiteral("Antigravity SDK"),
                                   EndpointSource::preference, key, QStringLiteral("/api/v2/system/health"), false};
    const EndpointRowSpec editable{QStringLiteral("gateway"), QStringLiteral("Gateway URL"),
                                   EndpointSource::preference, key, QStringLiteral("/api/v2/system/health"), true};
    // Both rows share one key and one service id, so the stored text shows at once whether either
    // of them wrote.
    EndpointRowModel shown(readOnly, rig.prefs, nullptr, nullptr);
    EndpointRowModel typed(editable, rig.prefs, nullptr, nullptr);
    // The shape of a detection message: a map under "ports" from service id to port number. The
    // row picks the entry with its own id.
    const QVariantMap ports{{QStringLiteral("ports"), QVariantMap{{QStringLiteral("gateway"), 42291}}}};

    // Detection is applied only for the role "master", so an unset or empty role is treated like a
    // client. The editable row is checked as well, because there the role alone holds detection
    // back.
    for (const char* role : {"client", "unset", ""}) {
        rig.prefs.setText(PrefKey::macOSNodeType, QString::fromLatin1(role));
        shown.writeEndpoint(QStringLiteral("http://elsewhere:1"));
        shown.typeEndpoint(QStringLiteral("http://elsewhere:2"));
        shown.endEdit();
        shown.handleDaemonPortsDetected(ports);
        typed.handleDaemonPortsDetected(ports);
        EXPECT_EQ(rig.prefs.textOr(key, {}), QStringLiteral("http://master.example.ts.net:8001")) << role;
    }
    // The user's own edit and a Master's detection still write.
    typed.typeEndpoint(QStringLiteral("http://other.example.ts.net:8001"));
    typed.endEdit();
    EXPECT_EQ(rig.prefs.textOr(key, {}), QStringLiteral("http://other.example.ts.net:8001"));
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    // The edit just above locked the row, and a locked row ignores detection even on a Master.
    // Clearing the lock leaves the role as the condition under test; the host is kept and only
    // 8001 becomes 42291.
    rig.prefs.setBoolean(QStringLiteral("gateway_ManualOverride"), false);
    typed.handleDaemonPortsDetected(ports);
    EXPECT_EQ(rig.prefs.textOr(key, {}), QStringLiteral("http://other.example.ts.net:42291"));
}

TEST(ServiceLogTexts, FallbacksEmptyEntriesAndRedaction) {
    const QMap<QString, QString> out{{"gateway", "started"}, {"litellm", ""}};
    const QMap<QString, QString> err{{"litellm", "key sk-secret-1"}};
    // Works on a copy because QString::replace changes the string in place and the argument is
    // const.
    const auto redact = [](const QString& t) { return QString(t).replace("sk-secret-1", "[REDACTED]"); };
    // A service without an entry gets the fallback text, while an entry that exists but is empty
    // stays empty, as for the litellm stdout. Redaction has to reach the stored text before it is
    // returned.
    struct Case {
        const char* id;
        const char* out;
        const char* err;
    } cases[] = {
        {"configServer", "No stdout logs", "No stderr logs"},
        {"gateway", "started", "No stderr logs"},
        {"litellm", "", "key [REDACTED]"},
    };
    for (const Case& c : cases) {
        const ServiceLogTexts t = ServiceLogTexts::of(out, err, QString::fromUtf8(c.id), redact);
        EXPECT_EQ(t.out, QString::fromUtf8(c.out)) << c.id;
        EXPECT_EQ(t.err, QString::fromUtf8(c.err)) << c.id;
    }
}

// ---- probes on loopback ----

TEST(EndpointProber, AnyHttpAnswerIsOnlineFailuresSayHow) {
    testsupport::FakeGateway server;
    server.on("GET", "/broken", FakeReply::detail(500, "boom"));
    server.on("GET", "/missing", FakeReply::detail(404, "Not Found"));
    server.on("GET", "/silent", FakeReply::hang());
    // Tens of seconds for every answer that must arrive (a name lookup or a
    // stall of this thread on a busy machine can outlast a few seconds); the
    // short limits only where the time-out is the answer.
    EndpointProber prober(EndpointProber::Timeouts{30s, 30s});
    EndpointProber quick(EndpointProber::Timeouts{300ms, 300ms});

    for (const char* path : {"/broken", "/missing"}) {
        const auto r = probeEndpoint(prober, server.rootUrl() + QLatin1String(path));
        EXPECT_EQ(r.state, EndpointHealthState::online()) << path;
        ASSERT_TRUE(r.latency) << path;
        EXPECT_GT(*r.latency, 0.0);
        // The latency is in seconds, as the 0.0123 that latencyText turns into "12ms" shows; an
        // answer from loopback in milliseconds would break this bound.
        EXPECT_LT(*r.latency, 2.0);
        EXPECT_TRUE(probeLocal(prober, server.rootUrl() + QLatin1String(path))) << path;
    }
    // Nothing listens on a free port, so the system refuses the connection at once. This gives a
    // failure that does not depend on the probe's limit.
    const QString refused = QStringLiteral("http://127.0.0.1:%1/health").arg(testsupport::freeLoopbackPort());
    EXPECT_EQ(probeEndpoint(prober, refused).state, EndpointHealthState::offline(QStringLiteral("Refused")));
    EXPECT_FALSE(probeEndpoint(prober, refused).latency);
    EXPECT_FALSE(probeLocal(prober, refused));

    const auto silent = probeEndpoint(quick, server.rootUrl() + QStringLiteral("/silent"));
    EXPECT_EQ(silent.state,
              EndpointHealthState::offline(QStringLiteral("Port blocked or service unreachable")));
    EXPECT_FALSE(probeLocal(quick, server.rootUrl() + QStringLiteral("/silent")));

    // The top-level name "invalid" is reserved and never resolves, so the lookup fails on a
    // machine with or without a network.
    EXPECT_EQ(probeEndpoint(prober, QStringLiteral("http://mac.unconfigured.invalid:8001/health")).state,
              EndpointHealthState::offline(QStringLiteral("MagicDNS failed")));
    // No redirect is followed: the 307 is the answer.
    server.on("GET", "/moved",
              FakeReply{307, {}, {{"Location", "http://mac.unconfigured.invalid/"}}, 0ms, false});
    // The target of the redirect is a name that cannot resolve, so a probe that followed it would
    // report "MagicDNS failed" instead of online.
    EXPECT_EQ(probeEndpoint(prober, server.rootUrl() + QStringLiteral("/moved")).state,
              EndpointHealthState::online());
}

// A server that trickles a byte every 100 ms never lets an idle time-out
// fire: both probes end at their limit all the same. Headers that never end
// are no answer; a body that never ends follows an answer.
TEST(EndpointProber, ATricklingServerEndsAtTheProbesLimit) {
    // The first start stops inside a header, so the headers never complete and no status is
    // reported. The second completes them and then owes 99999 more bytes, which at one per 100 ms
    // takes close to 10000 seconds; the probe must take the headers as the answer and not wait for
    // the body.
    struct Case {
        QByteArray start;
        EndpointHealthState endpoint;
        bool local;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nX-Slow: ", EndpointHealthState::offline(QStringLiteral("Port blocked or service unreachable")),
         false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{", EndpointHealthState::online(), true},
    };
    for (const Case& c : cases) {
        testsupport::TricklingServer server(c.start, 100ms);
        // 1.5 s: the answer's first bytes, which go out at once, reach the
        // probe within it however long a busy machine stalls this thread.
        EndpointProber prober(EndpointProber::Timeouts{1500ms, 1500ms});
        bool ended = false;
        std::optional<EndpointProber::EndpointResult> result;
        // The lambda captures nothing and takes all it needs as parameters, because a coroutine's
        // captures live in the lambda object, which is gone after this statement. The references
        // are to locals that outlive the wait below.
        auto probe = [](EndpointProber& p, QUrl url, bool& done,
                        std::optional<EndpointProber::EndpointResult>& out) -> QCoro::Task<void> {
            out = co_await p.probeEndpoint(std::move(url));
            done = true;
        }(prober, QUrl(server.rootUrl() + QStringLiteral("/health")), ended, result);
        // Waiting on the flag with its own limit turns a probe that never ends into a failed
        // assertion instead of a hanging test run.
        ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }, 30s)) << c.start.constData();
        EXPECT_EQ(result->state, c.endpoint) << c.start.constData();
        bool localEnded = false;
        // Starts as the opposite of the expected value, so the check below cannot pass unless the
        // probe really stored its result.
        bool reachable = !c.local;
        auto local = [](EndpointProber& p, QUrl url, bool& done, bool& out) -> QCoro::Task<void> {
            out = co_await p.probeLocalReachability(std::move(url));
            done = true;
        }(prober, QUrl(server.rootUrl() + QStringLiteral("/health")), localEnded, reachable);
        ASSERT_TRUE(testsupport::waitUntil([&] { return localEnded; }, 30s)) << c.start.constData();
        EXPECT_EQ(reachable, c.local) << c.start.constData();
    }
}

TEST(EndpointRowModel, EmptyEndpointIsUnknownWithoutARequestLocalSideAsksPort8001) {
    PrefsRig rig;
    EndpointRowModel row(gatewaySpec(), rig.prefs, nullptr, nullptr, EndpointProber::Timeouts{30s, 30s});
    runProbe(row);
    EXPECT_EQ(row.magicHealth(), EndpointHealthState::unknown());
    EXPECT_FALSE(row.magicLatency());
    ASSERT_EQ(row.prober().requestedUrls().size(), 1);
    EXPECT_EQ(row.prober().requestedUrls()[0].toString(),
              QStringLiteral("http://127.0.0.1:8001/api/v2/system/health"));
    // Whether something listens on port 8001 depends on the machine running the test, so only the
    // end of the checking state can be required here, not online or offline.
    EXPECT_NE(row.localHealth().kind, Kind::checking);
}

TEST(EndpointRowModel, OnlineOnBothSidesWithTheLatency) {
    PrefsRig rig;
    testsupport::FakeGateway server;
    server.on("GET", "/health", FakeReply::detail(404, "Not Found"));
    // With the loopback address as the endpoint, the local URL and the endpoint URL lead to the
    // same fake server. The missing scheme is filled in, and the 404 it answers still counts as
    // online.
    rig.prefs.setText(PrefKey::configServerEndpoint, QStringLiteral("127.0.0.1:%1").arg(server.port()));
    // Not the product's 2 and 3 s: the fake answers on this thread.
    EndpointRowModel row(specOf("configServer"), rig.prefs, nullptr, nullptr, EndpointProber::Timeouts{30s, 30s});
    runProbe(row);
    EXPECT_EQ(row.localHealth(), EndpointHealthState::online());
    EXPECT_EQ(row.magicHealth(), EndpointHealthState::online());
    ASSERT_TRUE(row.magicLatency());
    EXPECT_TRUE(row.detailText().endsWith(QLatin1String("ms")));
    EXPECT_EQ(EndpointRowModel::latencyText(0.0123), QStringLiteral("12ms"));
}

TEST(EndpointRowModel, ASlowProbeEndingAfterAFastOneDoesNotWin) {
    PrefsRig rig;
    testsupport::FakeGateway slow;
    slow.on("GET", "/api/v2/system/health", FakeReply::json(Json::object()).after(600ms));
    rig.prefs.setText(PrefKey::antigravityEndpoint, slow.rootUrl());
    EndpointRowModel row(gatewaySpec(), rig.prefs, nullptr, nullptr);
    row.probe(); // slow, online on both sides

    // The endpoint changes; the newer probe meets a refusing port at once.
    rig.prefs.setText(PrefKey::antigravityEndpoint,
                      QStringLiteral("http://127.0.0.1:%1").arg(testsupport::freeLoopbackPort()));
    row.probe();
    // The row stops probing as soon as the newer round has ended, although the slow reply of the
    // first round may still be outstanding.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !row.isProbing(); }));
    EXPECT_EQ(row.magicHealth(), EndpointHealthState::offline(QStringLiteral("Refused")));
    EXPECT_EQ(row.localHealth(), EndpointHealthState::offline(QStringLiteral("Local Failed")));
    EXPECT_FALSE(row.magicLatency());
    // Longer than the 600 ms delay of the slow server, so the outdated online answer falls due
    // within this wait. The check is then repeated to show that it did not replace the newer
    // result.
    testsupport::spin(700ms);
    EXPECT_EQ(row.magicHealth(), EndpointHealthState::offline(QStringLiteral("Refused")));
}

TEST(EndpointRowModel, ATickIsSkippedWhileTheProbeStillRuns) {
    PrefsRig rig;
    testsupport::FakeGateway slow;
    slow.on("GET", "/api/v2/system/health", FakeReply::json(Json::object()).after(400ms));
    rig.prefs.setText(PrefKey::antigravityEndpoint, slow.rootUrl());
    EndpointRowModel row(gatewaySpec(), rig.prefs, nullptr, nullptr);
    row.probe();
    EXPECT_TRUE(row.isProbing());
    // Both sides switch to checking within the call to probe() itself, before the event loop has
    // delivered any answer.
    EXPECT_EQ(row.magicHealth(), EndpointHealthState::checking());
    EXPECT_EQ(row.localHealth(), EndpointHealthState::checking());
    row.tick();
    row.tick();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !row.isProbing(); }));
    // Had the two ticks started rounds of their own there would be six requests. The tick that
    // follows does start one, so ticks are skipped only while a round is running.
    EXPECT_EQ(row.prober().requestedUrls().size(), 2); // one local, one endpoint request
    row.tick();
    EXPECT_TRUE(row.isProbing());
}

TEST(EndpointRowModel, ARowDestroyedMidProbeIsLeftAlone) {
    PrefsRig rig;
    testsupport::FakeGateway slow;
    slow.on("GET", "/api/v2/system/health", FakeReply::json(Json::object()).after(300ms));
    rig.prefs.setText(PrefKey::antigravityEndpoint, slow.rootUrl());
    auto row = std::make_unique<EndpointRowModel>(gatewaySpec(), rig.prefs, nullptr, nullptr);
    row->probe();
    // The reply is due 300 ms after the request, so it falls inside the wait below, when the row
    // no longer exists. The test has no expectation to check: it passes by not crashing.
    row.reset();
    testsupport::spin(500ms); // nothing touches the gone row
}

TEST(EndpointRowModel, PortsDetectedFollowTheLock) {
    PrefsRig rig;
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master")); // a Master's own rows
    const QString key = QLatin1String(PrefKey::antigravityEndpoint);
    rig.prefs.setText(key, QStringLiteral("http://mac.ts.net:8000"));
    EndpointRowModel row(gatewaySpec(), rig.prefs, nullptr, nullptr);
    const auto ports = [](QVariantMap map) { return QVariantMap{{QStringLiteral("ports"), map}}; };

    // Without the row's id, or without the map, nothing changes.
    row.handleDaemonPortsDetected(ports({{QStringLiteral("ollama"), 11434}}));
    row.handleDaemonPortsDetected({});
    row.handleDaemonPortsDetected({{QStringLiteral("ports"), QStringLiteral("8001")}});
    EXPECT_EQ(rig.prefs.textOr(key, {}), QStringLiteral("http://mac.ts.net:8000"));

    // Unlocked: the port is applied and the row stays unlocked.
    row.handleDaemonPortsDetected(ports({{QStringLiteral("gateway"), 8001}}));
    EXPECT_EQ(rig.prefs.textOr(key, {}), QStringLiteral("http://mac.ts.net:8001"));
    EXPECT_FALSE(row.isLocked());
    // The same port again writes nothing.
    QSignalSpy writes(&rig.prefs, &Preferences::changed);
    row.handleDaemonPortsDetected(ports({{QStringLiteral("gateway"), 8001}}));
    EXPECT_EQ(writes.count(), 0);
    row.handleDaemonPortsDetected(ports({{QStringLiteral("gateway"), 8002}}));
    EXPECT_EQ(rig.prefs.textOr(key, {}), QStringLiteral("http://mac.ts.net:8002"));

    // Locked: left alone.
    row.toggleManualOverride();
    ASSERT_TRUE(row.isLocked());
    row.handleDaemonPortsDetected(ports({{QStringLiteral("gateway"), 9000}}));
    EXPECT_EQ(rig.prefs.textOr(key, {}), QStringLiteral("http://mac.ts.net:8002"));
}

TEST(EndpointRowModel, ResetWritesTheDetectedPortAndUnlocks) {
    PrefsRig rig;
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master")); // a Master's own rows
    const QString key = QLatin1String(PrefKey::antigravityEndpoint);
    rig.prefs.setText(key, QStringLiteral("http://host:8000"));
    EndpointRowModel row(gatewaySpec(), rig.prefs, nullptr, nullptr);
    // Typing locks the row even when the text equals the stored one, and the lock is the first
    // condition for the reset button. The edit is never ended here, so the reset below happens
    // with it still open.
    row.typeEndpoint(QStringLiteral("http://host:8000"));
    ASSERT_TRUE(row.isLocked());
    EXPECT_FALSE(row.showsResetButton()) << "no detected port stored";
    // Zero is treated like no stored port, the same rule the detected URLs follow, so the button
    // appears only once 8001 is stored.
    rig.prefs.setInteger(QStringLiteral("detected_gatewayPort"), 0);
    EXPECT_FALSE(row.showsResetButton());
    rig.prefs.setInteger(QStringLiteral("detected_gatewayPort"), 8001);
    EXPECT_TRUE(row.showsResetButton());
    EXPECT_EQ(row.resetToolTip(), QStringLiteral("Reset to Detected Port (8001)"));
    row.resetToDetectedPort();
    EXPECT_EQ(rig.prefs.textOr(key, {}), QStringLiteral("http://host:8001"));
    EXPECT_FALSE(row.isLocked());
    EXPECT_FALSE(row.showsResetButton());
    // Unlocked again, the next detection updates it.
    row.handleDaemonPortsDetected(
        {{QStringLiteral("ports"), QVariantMap{{QStringLiteral("gateway"), 8003}}}});
    EXPECT_EQ(rig.prefs.textOr(key, {}), QStringLiteral("http://host:8003"));
    // Read-only rows ignore writes and have no reset.
    EndpointRowModel ollama(specOf("ollama"), rig.prefs, nullptr, nullptr);
    rig.prefs.setBoolean(QStringLiteral("ollama_ManualOverride"), true);
    rig.prefs.setInteger(QStringLiteral("detected_ollamaPort"), 11500);
    // The row is locked and has a detected port, the two conditions that were enough for the
    // gateway row, so it is the read-only spec that withholds the button.
    EXPECT_FALSE(ollama.showsResetButton());
    ollama.writeEndpoint(QStringLiteral("http://elsewhere:1"));
    // This endpoint is derived and not stored: without a provider record it is built from the
    // detected port, which is why the ignored write leaves no trace.
    EXPECT_EQ(ollama.endpoint(), QStringLiteral("http://127.0.0.1:11500"));
}

TEST(EndpointRowModel, ProviderRowsAskTheGatewayAndFollowTheRecord) {
    RuntimeFacadeRig rig;
    // The record the gateway will return differs from the one put into the state below: it has a
    // health value, a state and a base_url. Whatever shows these values must therefore have come
    // from the refreshed list.
    Json ollama{{"id", "p-ollama"},    {"name", "Ollama"},
                {"kind", "ollama"},    {"base_url", "http://127.0.0.1:1"},
                {"is_enabled", true},  {"is_local_only", true},
                {"is_healthy", false}, {"state", "degraded"}};
    rig.gateway.on("POST", "/api/v2/providers/p-ollama/healthcheck",
                   FakeReply::json(Json{{"provider_id", "p-ollama"}, {"healthy", false}}));
    rig.gateway.on("GET", "/api/v2/providers", FakeReply::json(Json{{"providers", Json::array({ollama})}}));
    rig.controller->updateState(
        [](RuntimeState& s) { s.provider.providers = {provider("ollama", std::nullopt)}; });
    EndpointRowModel row(specOf("ollama"), rig.prefs, rig.controller.get(), nullptr,
                         EndpointProber::Timeouts{30s, 30s});
    EXPECT_EQ(row.displayedLocalHealth(), EndpointHealthState::unknown());
    runProbe(row);
    bool askedHealth = false;
    // Scans the complete request log because the probe sends other requests too, and their order
    // is not part of the rule.
    for (const auto& r : rig.facadeRequests()) {
        askedHealth =
            askedHealth || (r.method == "POST" && r.rawPath == "/api/v2/providers/p-ollama/healthcheck");
    }
    EXPECT_TRUE(askedHealth);
    ASSERT_EQ(rig.controller->state().provider.providers.size(), 1u);
    // The refreshed record replaced the old one instead of being added to it. It is unhealthy and
    // has no last_error, so the state text is shown.
    EXPECT_EQ(row.displayedLocalHealth(), EndpointHealthState::offline(QStringLiteral("degraded")));
    EXPECT_EQ(row.endpoint(), QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(row.localHealth(), EndpointHealthState::unknown()) << "never written for provider rows";
    // The endpoint side probes the base_url of the refreshed record, where port 1 on loopback has
    // no listener and refuses. The health from the record and the health of the endpoint are thus
    // separate results.
    EXPECT_EQ(row.magicHealth(), EndpointHealthState::offline(QStringLiteral("Refused")));
}
