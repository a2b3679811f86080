// The endpoint bookkeeping of the node role and gateway connection cards, one
// table per operation over preferences in a temporary folder; auto-configure
// against the fake gateway on loopback.

#include "settings/EndpointBookkeeper.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "support/FakeGateway.h"
#include "support/HostileJson.h"
#include "support/TestSupport.h"
#include "support/TricklingServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {

// Runs a task without waiting for it: it ends by itself (or the test fails
// waiting for its signal).
void startDetachedTask(QCoro::Task<void>&& task) {
    // The task goes in as a parameter and not as a capture: a coroutine keeps its parameters in
    // its own frame until it ends, while the lambda object is a temporary that is gone after this
    // statement. A captured task would be destroyed while still running.
    [](QCoro::Task<void> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task));
}

// Runs the hooks a write queued, and the ones those queue in turn.
void settle() {
    // A hook that writes a preference can queue another hook, so one pass may not reach the end of
    // the chain. Ten passes is a fixed bound, not a check that the queue is empty, and nothing
    // here waits for work that is not due yet, such as a reply from the network.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
}

// The constants use the tests' words, not the keys': the gateway URL is stored under
// antigravityEndpoint and the role under macOSNodeType.
const QString kGateway = QString::fromLatin1(PrefKey::antigravityEndpoint);
const QString kClaude = QString::fromLatin1(PrefKey::claudeEndpoint);
const QString kConfig = QString::fromLatin1(PrefKey::configServerEndpoint);
const QString kRole = QString::fromLatin1(PrefKey::macOSNodeType);

// The three endpoints as stored; "<none>" for a key never written.
struct Endpoints {
    // The tables fill these by position, and all three have the same type, so a changed order
    // would compile and silently swap the expectations.
    QString gateway;
    QString claude;
    QString config;
    bool operator==(const Endpoints&) const = default;
};

// GoogleTest finds this through the namespace of Endpoints and prints readable values when a
// comparison fails. It has to stay in the same namespace as the struct.
std::ostream& operator<<(std::ostream& os, const Endpoints& e) {
    return os << "{" << e.gateway.toStdString() << ", " << e.claude.toStdString() << ", "
              << e.config.toStdString() << "}";
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and
// preferences. The rows of a table inside one test share them, which is why each loop writes the
// values it depends on before it acts.
class Bookkeeping : public ::testing::Test {
protected:
    // The file path comes from the temporary folder, so the folder has to be declared, and thereby
    // constructed, before the preferences.
    Bookkeeping() : prefs(dir.filePath(QStringLiteral("preferences.ini"))) {}

    // Replaces the bookkeeper but keeps the preferences, so a new one works on what the test has
    // stored so far. The previous object is destroyed here, and references to it from an earlier
    // call end with it.
    EndpointBookkeeper& make(EndpointBookkeeper::Services services = {}) {
        bookkeeper = std::make_unique<EndpointBookkeeper>(prefs, std::move(services));
        return *bookkeeper;
    }

    // An ordinary preference write: a role hook that is attached reacts to it, and without one
    // only the stored text changes.
    void setRole(const char* role) { prefs.setText(kRole, QString::fromUtf8(role)); }
    void setEndpoints(const Endpoints& e) {
        // Removing the key is the only way to get back to "never written" in preferences that
        // earlier rows have used; storing an empty text would leave the key present.
        const auto put = [this](const QString& key, const QString& value) {
            if (value == QLatin1String("<none>")) {
                prefs.remove(key);
            } else {
                prefs.setText(key, value);
            }
        };
        put(kGateway, e.gateway);
        put(kClaude, e.claude);
        put(kConfig, e.config);
    }
    Endpoints endpoints() const {
        // The counterpart of the writing side: the fallback applies to a missing key only, so a
        // stored empty text comes back as an empty text.
        const auto get = [this](const QString& key) {
            return prefs.text(key).value_or(QStringLiteral("<none>"));
        };
        return {get(kGateway), get(kClaude), get(kConfig)};
    }

    // The order matters at both ends. Destruction runs backwards, so the bookkeeper goes before
    // the preferences it refers to, and the folder with the file goes last.
    QTemporaryDir dir;
    Preferences prefs;
    std::unique_ptr<EndpointBookkeeper> bookkeeper;
};

TEST_F(Bookkeeping, ApplyNodeTypeChange) {
    // Only the exact text "master" sets the loopback endpoints, with the Claude endpoint on the
    // gateway's port 8001. Any other text, "Master" with a capital included, leaves what was typed
    // and asks for the prompt. The role is passed in directly and no hook is attached, so the
    // result is this one call's.
    const struct {
        const char* role;
        Endpoints expected;
        bool prompt;
    } cases[] = {
        {"master", {"http://127.0.0.1:8001", "http://127.0.0.1:8001", "http://127.0.0.1:8080"}, false},
        {"client", {"typed:9000", "typed-claude", "typed-config"}, true},
        {"unset", {"typed:9000", "typed-claude", "typed-config"}, true},
        {"Master", {"typed:9000", "typed-claude", "typed-config"}, true},
    };
    for (const auto& c : cases) {
        // Needed for each row: the master row replaces all three, and the rows after it expect the
        // typed values again.
        setEndpoints({"typed:9000", "typed-claude", "typed-config"}); // entered by hand
        EndpointBookkeeper& b = make();
        QSignalSpy prompts(&b, &EndpointBookkeeper::clientPromptRequested);
        b.applyNodeTypeChange(QString::fromUtf8(c.role));
        EXPECT_EQ(endpoints(), c.expected) << c.role;
        EXPECT_EQ(prompts.count(), c.prompt ? 1 : 0) << c.role;
    }
}

TEST_F(Bookkeeping, RoleHookRunsForANewRoleOnlyAndAfterTheUpdate) {
    // The role is stored before the hook is attached, so Client is the starting point and the next
    // write of "client" is no change.
    setRole("client");
    setEndpoints({"typed:9000", "typed-claude", "typed-config"});
    EndpointBookkeeper& b = make();
    QObject owner;
    b.attachRoleHook(&owner);
    QSignalSpy prompts(&b, &EndpointBookkeeper::clientPromptRequested);

    // The same segment again: the preferences signal the write, nothing runs.
    setRole("client");
    // Without running the event loop the check below would pass even if a hook had been queued.
    testsupport::spin(20ms);
    EXPECT_EQ(prompts.count(), 0);

    setRole("master");
    // Nothing has run the event loop since the write, so the typed gateway has to be there still.
    // The hook thus finds the Client's endpoints in place and can remember them before it writes
    // the Master's.
    EXPECT_EQ(endpoints().gateway, "typed:9000") << "the hook runs after the update, not inside it";
    testsupport::spin(20ms);
    // This Master role has no endpoints of its own yet, so it gets the loopback ones.
    EXPECT_EQ(endpoints(),
              (Endpoints{"http://127.0.0.1:8001", "http://127.0.0.1:8001", "http://127.0.0.1:8080"}));

    // Entered by hand afterwards, then "Master Node" once more: nothing.
    setEndpoints({"hand:1", "hand:2", "hand:3"});
    setRole("master");
    testsupport::spin(20ms);
    EXPECT_EQ(endpoints(), (Endpoints{"hand:1", "hand:2", "hand:3"}));

    // Back to Client: the Client's own endpoints return, the prompt shows
    // its URL.
    setRole("client");
    testsupport::spin(20ms);
    // The spy counts from the start of the test, so this also shows that the switch to Master
    // asked for no prompt.
    EXPECT_EQ(prompts.count(), 1);
    EXPECT_EQ(endpoints(), (Endpoints{"typed:9000", "typed-claude", "typed-config"}));

    // And the Master's, as it left them.
    setRole("master");
    testsupport::spin(20ms);
    EXPECT_EQ(endpoints(), (Endpoints{"hand:1", "hand:2", "hand:3"}));
}

// The settings page with both hooks, as the cards attach them: a role round
// trip brings back each role's endpoints without deriving them again (the
// Client's ports from Auto-Configure stay), and the next committed gateway
// URL derives as always.
TEST_F(Bookkeeping, RoleRoundTripKeepsBothRolesEndpoints) {
    setRole("client");
    // Ports 8002 and 8090 are chosen because a derivation from this URL gives 4001 and 8080. If a
    // role change derived again, the comparison would show it.
    const Endpoints client{"http://master.example.ts.net:8001", "http://master.example.ts.net:8002",
                           "http://master.example.ts.net:8090"};
    setEndpoints(client);
    EndpointBookkeeper& b = make();
    QObject owner;
    b.attachRoleHook(&owner);
    // Bringing back a role's gateway endpoint is itself a write that this hook watches. With both
    // hooks attached, the test covers the case where a restored URL could be taken for a newly
    // entered one.
    b.attachGatewayHook(&owner);

    setRole("master");
    // The role hook writes the gateway endpoint, which can queue the gateway hook in turn; the
    // check is only meaningful after both have had their chance.
    settle();
    const Endpoints loopback{"http://127.0.0.1:8001", "http://127.0.0.1:8001", "http://127.0.0.1:8080"};
    EXPECT_EQ(endpoints(), loopback);
    setRole("client");
    settle();
    EXPECT_EQ(endpoints(), client);
    setRole("master");
    settle();
    EXPECT_EQ(endpoints(), loopback);
    setRole("client");
    settle();
    EXPECT_EQ(endpoints(), client);
    // "Save" in the prompt on the URL that came back keeps what came with it.
    b.saveClientGatewayURL();
    settle();
    // For a newly typed URL the save would write this host with ports 8001 and 8080, and so
    // replace 8002 and 8090.
    EXPECT_EQ(endpoints(), client);

    // A URL that belongs to neither role's remembered endpoints. It gets the usual derivation:
    // port 8001 becomes 4001 for the Claude endpoint, and the config server gets http and 8080.
    prefs.setText(kGateway, QStringLiteral("http://other.example.ts.net:8001"));
    settle();
    EXPECT_EQ(endpoints(), (Endpoints{"http://other.example.ts.net:8001", "http://other.example.ts.net:4001",
                                      "http://other.example.ts.net:8080"}));
}

TEST_F(Bookkeeping, SaveClientGatewayURL) {
    const struct {
        const char* entered;
        // The rows leave the gateway empty as a placeholder, and the loop fills in the typed text
        // before it compares.
        Endpoints expected; // the gateway endpoint stays as typed
    } cases[] = {
        {"http://mesh-host.example.ts.net:8001",
         {"", "http://mesh-host.example.ts.net:8001", "http://mesh-host.example.ts.net:8080"}},
        {"mesh-host:9000", {"", "http://mesh-host:8001", "http://mesh-host:8080"}},
        {"https://gw.example:443/api", {"", "http://gw.example:8001", "http://gw.example:8080"}},
        {"10.0.0.7", {"", "http://10.0.0.7:8001", "http://10.0.0.7:8080"}},
        {"[fd7a::5]:9000", {"", "http://[fd7a::5]:8001", "http://[fd7a::5]:8080"}},
        // No host: nothing is written.
        {"", {"", "old-claude", "old-config"}},
        {"http://", {"", "old-claude", "old-config"}},
        {"http:///path", {"", "old-claude", "old-config"}},
        {"bad host:9000", {"", "old-claude", "old-config"}},
    };
    for (const auto& c : cases) {
        // The old values serve as markers: a text without a usable host has to leave both of them
        // untouched, not clear them.
        setEndpoints({QString::fromUtf8(c.entered), "old-claude", "old-config"});
        make().saveClientGatewayURL();
        Endpoints expected = c.expected;
        expected.gateway = QString::fromUtf8(c.entered);
        EXPECT_EQ(endpoints(), expected) << c.entered;
    }
}

TEST_F(Bookkeeping, NormalizeStoredEndpoints) {
    const struct {
        const char* role;
        Endpoints before;
        Endpoints after;
    } cases[] = {
        // Master: the gateway completed, copied into the Claude endpoint.
        {"master",
         {"http://mesh", "http://other:9", "http://mesh"},
         {"http://mesh:8001", "http://mesh:8001", "http://mesh:8080"}},
        {"master", {" mesh:8005 \n", "x", "http://c:18792"}, {"mesh:8005", "mesh:8005", "http://c:18792"}},
        {"master", {"", "x", ""}, {"", "", ""}},
        // Missing keys stay missing: an empty text is what a reader sees anyway.
        {"master", {"<none>", "<none>", "<none>"}, {"<none>", "<none>", "<none>"}},
        // Client: completed, then derived from the gateway endpoint.
        {"client", {"mesh:9000", "x", "cfg"}, {"mesh:9000", "mesh:4001", "http://mesh:8080"}},
        {"client",
         {"https://mesh", "x", "cfg"},
         {"https://mesh:8001", "https://mesh:4001", "http://mesh:8080"}},
        {"unset", {"", "x", "cfg"}, {"", "", ""}},
    };
    for (const auto& c : cases) {
        // The role decides which of the two ways is taken, so it has to be stored before the call;
        // the method gets no argument to tell it.
        setRole(c.role);
        setEndpoints(c.before);
        make().normalizeStoredEndpoints();
        EXPECT_EQ(endpoints(), c.after) << c.role << " " << c.before;
    }
}

TEST_F(Bookkeeping, HandleGatewayEndpointChange) {
    // A Master copies the text into the Claude endpoint and leaves the config server alone. A
    // Client derives both, and blank text clears both.
    const struct {
        const char* role;
        const char* text;
        Endpoints after; // the gateway endpoint itself is the hook's input, not written
    } cases[] = {
        {"master", "mesh:8005", {"g", "mesh:8005", "cfg"}},
        {"master", "", {"g", "", "cfg"}},
        {"client", "http://mesh:8001", {"g", "http://mesh:4001", "http://mesh:8080"}},
        {"client", "  ", {"g", "", ""}},
    };
    for (const auto& c : cases) {
        setRole(c.role);
        // The stored gateway "g" differs from every text passed in, so a result built from the
        // stored value and not from the argument would be noticed.
        setEndpoints({"g", "claude", "cfg"});
        make().handleGatewayEndpointChange(QString::fromUtf8(c.text));
        EXPECT_EQ(endpoints(), c.after) << c.role << " " << c.text;
    }
}

TEST_F(Bookkeeping, DeriveClientEndpoints) {
    // The text is trimmed, a numeric port at its end is cut off, and the new port is added: " \n
    // mesh:9000 \t" gives mesh and then "mesh:4001". The config server also loses the scheme and
    // gets http in its place. Text that is blank after trimming clears both endpoints, so no bare
    // ":4001" is stored.
    const struct {
        const char* text;
        const char* claude;
        const char* config;
    } cases[] = {
        // The scheme stays on the Claude endpoint; the config server's is http.
        {"https://mesh.example.ts.net:8001", "https://mesh.example.ts.net:4001",
         "http://mesh.example.ts.net:8080"},
        {"http://mesh:9000", "http://mesh:4001", "http://mesh:8080"},
        {"mesh.example.ts.net", "mesh.example.ts.net:4001", "http://mesh.example.ts.net:8080"},
        {" \n mesh:9000 \t", "mesh:4001", "http://mesh:8080"},
        {"http://mesh:abc", "http://mesh:abc:4001",
         "http://mesh:abc:8080"}, // no port: appended to the whole text
        {"", "", ""},
        {" \n ", "", ""},
    };
    for (const auto& c : cases) {
        setEndpoints({"g", "claude", "cfg"});
        make().deriveClientEndpoints(QString::fromUtf8(c.text));
        EXPECT_EQ(endpoints(), (Endpoints{"g", QString::fromUtf8(c.claude), QString::fromUtf8(c.config)}))
            << c.text;
    }
}

// A plain TEST, as both functions are static and work on the text alone, without preferences.
TEST(GatewayPortsRequest, HostCutAndRequestUrl) {
    const struct {
        const char* endpoint;
        const char* host; // "<none>": blank
        const char* url;  // "<none>": no request
    } cases[] = {
        {"http://mesh:8001", "http://mesh", "http://mesh:8001/api/v2/system/ports"},
        {"https://mesh:9443", "https://mesh", "https://mesh:9443/api/v2/system/ports"},
        {"mesh:9000", "mesh", "http://mesh:9000/api/v2/system/ports"},
        {"  mesh  ", "mesh", "http://mesh:8001/api/v2/system/ports"},
        {"http://mesh", "http://mesh", "http://mesh:8001/api/v2/system/ports"},
        // Whatever follows the last colon goes, digits or not.
        {"http://mesh:abc", "http://mesh", "http://mesh:8001/api/v2/system/ports"},
        // A colon within the first seven characters of an "http" text is the scheme's.
        {"https:", "https:", "<none>"},
        {"http:", "http:", "<none>"},
        {":9000", ":9000", "<none>"},
        {"", "<none>", "<none>"},
        {" \n", "<none>", "<none>"},
    };
    for (const auto& c : cases) {
        const QString endpoint = QString::fromUtf8(c.endpoint);
        EXPECT_EQ(EndpointBookkeeper::gatewayHostText(endpoint).value_or(QStringLiteral("<none>")),
                  QString::fromUtf8(c.host))
            << c.endpoint;
        const auto url = EndpointBookkeeper::portsRequestUrl(endpoint);
        // A missing URL and one without a host both count as no request, so the table does not say
        // which of the two the function returns.
        const QString usable = url && !url->host().isEmpty() ? url->toString() : QStringLiteral("<none>");
        EXPECT_EQ(usable, QString::fromUtf8(c.url)) << c.endpoint;
    }
}

TEST_F(Bookkeeping, ApplyGatewayPorts) {
    // Each service is judged by itself: one bad or missing port does not keep the others from
    // being written. A port counts if it is a whole number from 1 to 65535, so 8005.0 passes while
    // 8005.5, "8005", true, 0 and 65536 do not. Services without an endpoint here, such as ollama,
    // are ignored.
    const struct {
        const char* document;
        Endpoints after;
    } cases[] = {
        {R"({"gateway":{"port":8005},"claudeGateway":{"port":8006},"configServer":{"port":8090},"ollama":{"port":1}})",
         {"http://mesh:8005", "http://mesh:8006", "http://mesh:8090"}},
        {R"({"gateway":{"port":8005}})", {"http://mesh:8005", "claude", "cfg"}},
        {R"({"configServer":{"port":8090,"host":"x"}})", {"g", "claude", "http://mesh:8090"}},
        {R"({"gateway":{"port":8005.0}})", {"http://mesh:8005", "claude", "cfg"}}, // a whole number
        {R"([{"gateway":{"port":8005}}])", {"g", "claude", "cfg"}},
        {R"("gateway")", {"g", "claude", "cfg"}},
        {R"({"gateway":8005,"claudeGateway":null,"configServer":[8090]})", {"g", "claude", "cfg"}},
        {R"({"gateway":{"port":"8005"}})", {"g", "claude", "cfg"}},
        {R"({"gateway":{"port":8005.5}})", {"g", "claude", "cfg"}},
        {R"({"gateway":{"port":true}})", {"g", "claude", "cfg"}},
        {R"({"gateway":{"port":null}})", {"g", "claude", "cfg"}},
        {R"({"gateway":{}})", {"g", "claude", "cfg"}},
        {R"({"gateway":{"port":0},"claudeGateway":{"port":65536},"configServer":{"port":-8080}})",
         {"g", "claude", "cfg"}},
        {R"({"gateway":{"port":65535},"claudeGateway":{"port":1}})",
         {"http://mesh:65535", "http://mesh:1", "cfg"}},
    };
    for (const auto& c : cases) {
        setEndpoints({"g", "claude", "cfg"});
        // The rows are all well-formed JSON, so this is about shapes and values only; broken text
        // is covered by the auto-configure failures below. The host comes in with its scheme and
        // is put before the port as it stands.
        make().applyGatewayPorts(Json::parse(c.document), QStringLiteral("http://mesh"));
        EXPECT_EQ(endpoints(), c.after) << c.document;
    }
}

// The supervisor's detection and the mesh name, as fakes that count their runs.
struct Detection {
    EndpointBookkeeper::PortMap ports;
    std::optional<QString> meshName;
    // Raised by the port detection only; the lookup of the mesh name is not counted.
    int runs = 0;

    // The lambdas hold a pointer to this object, so it must stay alive and in place for as long as
    // a bookkeeper may call them. That is also how a test sees the count rise in its own variable.
    EndpointBookkeeper::Services services() {
        EndpointBookkeeper::Services s;
        s.detectDaemonPorts = [this]() -> QCoro::Task<EndpointBookkeeper::PortMap> {
            ++runs;
            co_return ports;
        };
        s.detectTailscaleDNSName = [this]() -> QCoro::Task<std::optional<QString>> { co_return meshName; };
        return s;
    }
};

TEST_F(Bookkeeping, AutoDetectPorts) {
    using Ports = EndpointBookkeeper::PortMap;
    // A Claude gateway that was not found takes the gateway's port if that one was found, and 8002
    // if neither was: {gateway: 8005} gives 8005 twice. Gateway and config server fall back to
    // 8001 and 8080. A missing or an empty mesh name gives localhost.
    const struct {
        const char* name;
        Ports ports;
        std::optional<QString> meshName;
        // A locked service keeps its endpoint, and no detected port is recorded for it. Its port
        // still counts for the others: with the gateway locked and found on 8005, the Claude
        // endpoint becomes "n:8005".
        const char* lockedService; // nullptr: none
        Endpoints after;
        // The order differs from that of Endpoints, where the Claude gateway comes second.
        std::array<qint64, 3> detected; // gateway, configServer, claudeGateway
    } cases[] = {
        {"all found",
         {{"gateway", 8005}, {"claudeGateway", 8006}, {"configServer", 8090}, {"ollama", 11434}},
         QStringLiteral("node.example.ts.net"),
         nullptr,
         {"node.example.ts.net:8005", "node.example.ts.net:8006", "node.example.ts.net:8090"},
         {8005, 8090, 8006}},
        {"claude on the gateway's port",
         {{"gateway", 8005}},
         QStringLiteral("node.example.ts.net"),
         nullptr,
         {"node.example.ts.net:8005", "node.example.ts.net:8005", "node.example.ts.net:8080"},
         {8005, 8080, 8005}},
        {"none found",
         {},
         QStringLiteral("node.example.ts.net"),
         nullptr,
         {"node.example.ts.net:8001", "node.example.ts.net:8002", "node.example.ts.net:8080"},
         {8001, 8080, 8002}},
        {"no mesh name",
         {{"gateway", 8005}},
         std::nullopt,
         nullptr,
         {"localhost:8005", "localhost:8005", "localhost:8080"},
         {8005, 8080, 8005}},
        {"empty mesh name",
         {},
         QString(),
         nullptr,
         {"localhost:8001", "localhost:8002", "localhost:8080"},
         {8001, 8080, 8002}},
        {"gateway locked",
         {{"gateway", 8005}},
         QStringLiteral("n"),
         "gateway",
         {"g", "n:8005", "n:8080"},
         {0, 8080, 8005}},
        {"claude locked",
         {{"gateway", 8005}},
         QStringLiteral("n"),
         "claudeGateway",
         {"n:8005", "claude", "n:8080"},
         {8005, 8080, 0}},
        {"config server locked",
         {{"configServer", 8090}},
         QStringLiteral("n"),
         "configServer",
         {"n:8001", "n:8002", "cfg"},
         {8001, 0, 8002}},
    };
    for (const auto& c : cases) {
        // Detected ports and overrides are stored as preferences too. Without the clearing, a lock
        // from one row would hold in the next, and an old detected port would hide that none was
        // recorded.
        prefs.clear();
        setRole("master");
        setEndpoints({"g", "claude", "cfg"});
        if (c.lockedService) {
            prefs.setBoolean(PrefKey::manualOverrideKey(QString::fromUtf8(c.lockedService)), true);
        }
        // The run count is left at its default of zero, so each row counts from the start.
        Detection detection{c.ports, c.meshName};
        EndpointBookkeeper& b = make(detection.services());
        QSignalSpy finished(&b, &EndpointBookkeeper::autoDetectFinished);
        testsupport::runTask(b.autoDetectPorts());
        EXPECT_EQ(detection.runs, 1) << c.name;
        EXPECT_EQ(finished.count(), 1) << c.name;
        EXPECT_EQ(endpoints(), c.after) << c.name;
        const auto detected = [this](const char* id) {
            // Zero stands for a port that was not recorded. It cannot be confused with a result,
            // as no port in the table is zero.
            return prefs.contains(PrefKey::detectedPortKey(QString::fromLatin1(id)))
                       ? prefs.integer(PrefKey::detectedPortKey(QString::fromLatin1(id)))
                       : 0;
        };
        EXPECT_EQ(detected("gateway"), c.detected[0]) << c.name;
        EXPECT_EQ(detected("configServer"), c.detected[1]) << c.name;
        EXPECT_EQ(detected("claudeGateway"), c.detected[2]) << c.name;
    }
}

TEST_F(Bookkeeping, FirstAppearanceOnAMasterDetectsOncePerInstallation) {
    setRole("master");
    // Values that both steps would change: the detection replaces the hand-entered Claude
    // endpoint, and the gateway and config server have no port yet.
    setEndpoints({"http://127.0.0.1", "hand-entered", "http://127.0.0.1"});
    // No ports on purpose: a detection that finds nothing still has to count as the one for this
    // installation.
    Detection detection{{}, QStringLiteral("node.example.ts.net")};
    EndpointBookkeeper& b = make(detection.services());
    QSignalSpy finished(&b, &EndpointBookkeeper::autoDetectFinished);

    b.refreshEndpointsOnAppear();
    EXPECT_TRUE(prefs.boolean(QString::fromLatin1(PrefKey::tailscaleAutoConfigured)))
        << "set without waiting";
    // The appearance starts the detection without giving the test a task to wait for, so the
    // signal is what tells that the endpoints are written.
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(detection.runs, 1);
    EXPECT_EQ(endpoints(), (Endpoints{"node.example.ts.net:8001", "node.example.ts.net:8002",
                                      "node.example.ts.net:8080"}));

    // Later appearances only normalise: the gateway endpoint copied into the
    // Claude endpoint, no detection, even though the first one found nothing.
    b.refreshEndpointsOnAppear();
    // Leaves time for a second detection to start, so that the unchanged count below means
    // something.
    testsupport::spin(30ms);
    EXPECT_EQ(detection.runs, 1);
    EXPECT_EQ(endpoints(), (Endpoints{"node.example.ts.net:8001", "node.example.ts.net:8001",
                                      "node.example.ts.net:8080"}));
}

// Auto-configure against the fake gateway, with the page's gateway hook on.
class AutoConfigure : public Bookkeeping {
protected:
    // Half a minute unless a case is about the limit: the fake answers on
    // this thread, which a busy machine may stall for seconds.
    EndpointBookkeeper& start(const QString& gatewayEndpoint, std::chrono::milliseconds timeout = 30s) {
        // Role and endpoints are stored before the new bookkeeper exists and before its hook is
        // attached, so the setup is not taken for a gateway change to derive from. "claude" and
        // "cfg" are texts no derivation produces: if they are still there afterwards, nothing was
        // written.
        setRole("client");
        prefs.setText(kGateway, gatewayEndpoint);
        prefs.setText(kClaude, QStringLiteral("claude"));
        prefs.setText(kConfig, QStringLiteral("cfg"));
        EndpointBookkeeper::Services services;
        services.portsTimeout = timeout;
        EndpointBookkeeper& b = make(services);
        // The owner is a member of the fixture, so the hook stays attached for the whole test and
        // not just for this call.
        b.attachGatewayHook(&hookOwner);
        return b;
    }
    // Both waits are needed. The first ends with the task, when the endpoints are written; the
    // second lets the gateway hook react to that write. Without it, a derivation that replaces the
    // document's ports would come after the check and go unnoticed.
    void run(EndpointBookkeeper& b) {
        testsupport::runTask(b.autoConfigureFromGateway());
        testsupport::spin(30ms); // the hook runs after the update
    }
    QString root() const { return gateway.rootUrl(); }
    // Same scheme and host as the fake's own URL, so this also gives what a derivation from that
    // URL writes, for example onPort(4001).
    QString onPort(int port) const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    // One fake for the whole test: its answers and the requests it recorded carry over from row to
    // row unless a test replaces or clears them.
    testsupport::FakeGateway gateway;
    QObject hookOwner;
};

TEST_F(AutoConfigure, SameGatewayPortKeepsTheDocumentsPorts) {
    // The document names the port the request went to, so the gateway endpoint is written with the
    // text it already had. 8002 and 18792 are not the derived 4001 and 8080, so it is clear which
    // of the two won.
    gateway.on("GET", "/api/v2/system/ports",
               FakeReply::json(Json{{"gateway", {{"port", gateway.port()}}},
                                    {"claudeGateway", {{"port", 8002}}},
                                    {"configServer", {{"port", 18792}}}}));
    EndpointBookkeeper& b = start(root());
    run(b);
    ASSERT_EQ(gateway.requests().size(), 1u);
    EXPECT_EQ(gateway.lastRequest().method, "GET");
    EXPECT_EQ(gateway.lastRequest().path(), "/api/v2/system/ports");
    EXPECT_EQ(endpoints(), (Endpoints{root(), onPort(8002), onPort(18792)}));
}

TEST_F(AutoConfigure, ANewGatewayPortKeepsTheDocumentsPortsToo) {
    gateway.on("GET", "/api/v2/system/ports",
               FakeReply::json(Json{{"gateway", {{"port", 8005}}},
                                    {"claudeGateway", {{"port", 8006}}},
                                    {"configServer", {{"port", 8090}}}}));
    // Without a scheme: the document's endpoints carry none either.
    EndpointBookkeeper& b = start(QStringLiteral("127.0.0.1:%1").arg(gateway.port()));
    run(b);
    EXPECT_EQ(endpoints(), (Endpoints{"127.0.0.1:8005", "127.0.0.1:8006", "127.0.0.1:8090"}));

    // A later edit of the gateway endpoint derives again, as always.
    prefs.setText(kGateway, QStringLiteral("127.0.0.1:8007"));
    testsupport::spin(30ms);
    EXPECT_EQ(endpoints(), (Endpoints{"127.0.0.1:8007", "127.0.0.1:4001", "http://127.0.0.1:8080"}));
}

TEST_F(AutoConfigure, FailuresFallBackToTheDerivation) {
    // Status and content type are those of a good answer, so the body alone is what makes these
    // rows fail.
    const auto ports = [](const std::string& body) {
        return FakeReply::raw(QByteArray::fromStdString(body), 200, "application/json");
    };
    // The status is decided before the body: the row with 500 carries a usable port, which has to
    // be ignored. The same holds for a document that breaks late, so a port read before the broken
    // place must not be written.
    const struct {
        const char* name;
        FakeReply reply;
    } cases[] = {
        {"404", FakeReply::detail(404, "Not Found")},
        {"500 with a document", FakeReply::json(Json{{"gateway", {{"port", 8005}}}}, 500)},
        {"not JSON", FakeReply::raw("gateway=8005")},
        {"a JSON array", FakeReply::json(Json::array({8005}))},
        {"dropped", FakeReply::dropped()},
        // Unreadable as a whole, however readable the gateway's port is.
        {"1e400", ports(R"({"gateway":{"port":8005},"claudeGateway":{"port":1e400}})")},
        {"-1e400", ports(R"({"gateway":{"port":8005},"claudeGateway":{"port":-1e400}})")},
        {"deep nesting",
         ports(R"({"gateway":{"port":8005},"extra":)" + testsupport::deeplyNested(200000) + "}")},
        {"invalid UTF-8", ports("{\"gateway\":{\"port\":8005},\"note\":\"\xff\xfe\"}")},
        {"truncated", ports(R"({"gateway":{"port":8005},"claudeGate)")},
    };
    for (const auto& c : cases) {
        gateway.on("GET", "/api/v2/system/ports", c.reply);
        EndpointBookkeeper& b = start(root());
        run(b);
        // Gateway unchanged, the other two derived. A stored 8005 would mean that part of a failed
        // answer was used, and "claude" or "cfg" would mean that the fallback did not run.
        EXPECT_EQ(endpoints(), (Endpoints{root(), onPort(4001), onPort(8080)})) << c.name;
    }
}

TEST_F(AutoConfigure, AStalledAnswerTimesOutIntoTheDerivation) {
    gateway.on("GET", "/api/v2/system/ports", FakeReply::hang());
    EndpointBookkeeper& b = start(root(), 250ms);
    QElapsedTimer elapsed;
    elapsed.start();
    run(b);
    // Far above the 250 ms limit so that a slow machine does not fail the test, and still well
    // below the default of the fixture.
    EXPECT_LT(elapsed.elapsed(), 15000); // its own limit, not the 30 s one
    // A timeout is final: the request is not sent a second time.
    EXPECT_EQ(gateway.requests().size(), 1u);
    EXPECT_EQ(endpoints(), (Endpoints{root(), onPort(4001), onPort(8080)}));
}

TEST_F(AutoConfigure, AnEmptyEndpointSendsNothing) {
    // Any request, to whatever path, would get a usable port, so a request sent by mistake would
    // show in the stored gateway as well as in the request list.
    gateway.setFallback(FakeReply::json(Json{{"gateway", {{"port", 8005}}}}));
    for (const char* endpoint : {"", "  \n"}) {
        EndpointBookkeeper& b = start(QString::fromUtf8(endpoint));
        prefs.setText(kClaude, QStringLiteral("claude"));
        prefs.setText(kConfig, QStringLiteral("cfg"));
        QSignalSpy finished(&b, &EndpointBookkeeper::autoConfigureFinished);
        run(b);
        // The end is signalled even if nothing was sent, so whoever waits for the signal is not
        // left waiting.
        EXPECT_EQ(finished.count(), 1);
        // The blank text is kept as it was typed, spaces and line break included. Unlike a failed
        // request, an empty URL does not clear or derive the other two.
        EXPECT_EQ(endpoints(), (Endpoints{QString::fromUtf8(endpoint), "claude", "cfg"})) << endpoint;
    }
    EXPECT_TRUE(gateway.requests().empty());
}

// The ports request's limit holds for the whole answer: a gateway that
// trickles a byte every 100 ms ends in the derivation at the limit.
TEST_F(AutoConfigure, ATricklingAnswerEndsAtTheLimitInTheDerivation) {
    // The header promises 100000 bytes, which at ten a second take almost three hours. The gaps of
    // 100 ms are shorter than the 500 ms limit, so a limit that starts again with each byte would
    // not end this request; only one on the whole answer does.
    testsupport::TricklingServer slow(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{", 100ms);
    EndpointBookkeeper& b = start(slow.rootUrl(), 500ms);
    QSignalSpy finished(&b, &EndpointBookkeeper::autoConfigureFinished);
    startDetachedTask(b.autoConfigureFromGateway());
    // The 30 s only bound the test itself; what ends the run is the 500 ms limit passed in above.
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; }, 30s));
    testsupport::spin(30ms);
    EXPECT_EQ(slow.connections(), 1);
    EXPECT_EQ(endpoints(), (Endpoints{slow.rootUrl(), onPort(4001), onPort(8080)}));
    // The limit appears in seconds, 500 ms as "0.5 s", and the report names the derived endpoints
    // so that the user sees what replaced the old ones.
    EXPECT_EQ(b.autoConfigureReport(),
              QStringLiteral("Could not read the gateway's ports (no answer within 0.5 s). The endpoints follow the "
                             "gateway URL: Claude gateway ") +
                  onPort(4001) + QStringLiteral(", config server ") + onPort(8080) + QLatin1Char('.'));
}

// Auto-Configure says what it did: the ports it wrote, or why it could not.
TEST_F(AutoConfigure, ReportsWhatItDid) {
    // The Claude gateway is left out on purpose: the report below lists just the ports that were
    // written.
    gateway.on("GET", "/api/v2/system/ports",
               FakeReply::json(Json{{"gateway", {{"port", gateway.port()}}}, {"configServer", {{"port", 8090}}}}));
    EndpointBookkeeper& b = start(root());
    run(b);
    EXPECT_EQ(b.autoConfigureReport(), QStringLiteral("Wrote the ports the gateway named: gateway %1, config server "
                                                      "8090.")
                                           .arg(gateway.port()));
    // A readable document without any port is not a failure: nothing is derived, unlike the 404
    // that follows.
    gateway.on("GET", "/api/v2/system/ports", FakeReply::json(Json::object()));
    run(b);
    EXPECT_EQ(b.autoConfigureReport(), QStringLiteral("The gateway named none of its ports. Nothing was written."));
    gateway.on("GET", "/api/v2/system/ports", FakeReply::detail(404, "Not Found"));
    run(b);
    // Only the beginning is compared, up to where the derived endpoints follow.
    EXPECT_TRUE(b.autoConfigureReport().startsWith(
        QStringLiteral("Could not read the gateway's ports (it answered with status 404). The endpoints follow the "
                       "gateway URL: Claude gateway ")))
        << b.autoConfigureReport().toStdString();
    // The same bookkeeper goes on, so this also shows that the report of the run before does not
    // stay when a run ends without a request.
    prefs.setText(kGateway, QString());
    run(b);
    EXPECT_EQ(b.autoConfigureReport(), QStringLiteral("Enter the gateway URL first."));
}

// An answer that comes after the node became a Master (also for a moment),
// or after another URL was saved, is the old URL's: it writes nothing, a
// success or a failure.
TEST_F(AutoConfigure, AnAnswerForAnEarlierRoleOrUrlWritesNothing) {
    // What happens while the request is under way.
    enum class Then { master, masterAndBack, anotherUrl };
    const struct {
        const char* name;
        FakeReply reply;
        Then then;
    } cases[] = {
        {"ports, then Master", FakeReply::json(Json{{"gateway", {{"port", 8005}}}, {"configServer", {{"port", 8090}}}}),
         Then::master},
        {"failure, then Master", FakeReply::detail(404, "Not Found"), Then::master},
        // The same URL again, but the role changed in between.
        {"ports, then Master and back to Client", FakeReply::json(Json{{"configServer", {{"port", 8090}}}}),
         Then::masterAndBack},
        {"ports, then another URL", FakeReply::json(Json{{"gateway", {{"port", 8005}}}}), Then::anotherUrl},
    };
    for (const auto& c : cases) {
        FakeReply reply = c.reply;
        // Long enough for the change below to come after the request has arrived and before its
        // answer does.
        reply.delay = 300ms;
        gateway.on("GET", "/api/v2/system/ports", reply);
        EndpointBookkeeper& b = start(root());
        QSignalSpy finished(&b, &EndpointBookkeeper::autoConfigureFinished);
        startDetachedTask(b.autoConfigureFromGateway());
        // The change has to fall inside the request. Made earlier, it would come before the URL
        // was read, and the run would rightly use the new one.
        ASSERT_TRUE(testsupport::waitUntil([&] { return gateway.requests().size() == 1; })) << c.name;
        if (c.then == Then::master) {
            setRole("master");
            // Claude and gateway are equal here because the hook on a Master copies one into the
            // other. Its late run therefore changes nothing, and the snapshot taken below stays
            // valid.
            setEndpoints({"node.example.ts.net:8001", "node.example.ts.net:8001", "node.example.ts.net:8080"});
        } else if (c.then == Then::masterAndBack) {
            // Both writes happen before the event loop runs again, and role and URL end up as they
            // were at the start. Comparing them at the end alone would miss the change; it has to
            // be noticed as it happens.
            setRole("master");
            setRole("client");
        } else {
            // The page's hook derives the new URL's endpoints first.
            prefs.setText(kGateway, QStringLiteral("http://other-host:8001"));
            // The hook runs after the write. Without this wait the snapshot would be taken too
            // early, and the derivation itself would look like a write by the late answer.
            ASSERT_TRUE(testsupport::waitUntil([&] { return prefs.text(kConfig) == "http://other-host:8080"; }));
        }
        // Compared with a snapshot and not with fixed values, as the three kinds of change leave
        // different endpoints behind.
        const Endpoints before = endpoints();
        ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; })) << c.name;
        EXPECT_EQ(endpoints(), before) << c.name;
        EXPECT_EQ(b.autoConfigureReport().toStdString(),
                  "The role or the gateway URL changed while the gateway was asked for its ports. Nothing was written.")
            << c.name;
        // The next row waits for exactly one request; one left over would end that wait before the
        // new request has been sent.
        gateway.clearRequests();
    }
}

// Two runs for the same URL (the page's own on appearance and the button):
// each writes what the gateway told it as the answer comes, and the report is
// the newer one's, whichever answers first. A failure that comes after the
// other run wrote the gateway's ports leaves them: the derivation from the URL
// would replace what the gateway named. Runs whose URL the user changed
// meanwhile write nothing, however many.
TEST_F(AutoConfigure, OverlappingRunsEachWriteTheirAnswerAsItComesAndTheNewestReports) {
    // The first answer comes well before the second, so the state between
    // the two can be checked.
    constexpr auto kFirst = 1000ms;
    // The gap of two seconds is what allows the stored endpoints to be checked after one answer
    // and before the other.
    constexpr auto kSecond = 3000ms;
    // This document moves the gateway to 8005, so a run that ends later finds a URL other than the
    // one it asked. Since a run made that change and not the user, the later answer still counts.
    const Json earlierPorts{{"gateway", {{"port", 8005}}}, {"configServer", {{"port", 8091}}}};
    // Names neither gateway nor Claude, so what the other run wrote there has to remain.
    const Json newerPorts{{"configServer", {{"port", 8090}}}};
    const QString newerReport = QStringLiteral("Wrote the ports the gateway named: config server 8090.");
    const QString rewritten = QStringLiteral("http://127.0.0.1:8005");
    // The rows differ in which answer comes first and which one fails. A failure that comes first
    // derives, as no ports are known yet: 4001 and 8080 are stored, and the newer answer then
    // replaces only 8080 by 8090. A failure that comes second finds ports named by the gateway and
    // writes nothing.
    const struct {
        const char* name;
        FakeReply earlier;
        FakeReply newer;
        bool anotherUrlMeanwhile;
        // What is stored once the first answer is in, and at the end.
        Endpoints afterFirst;
        Endpoints atEnd;
        QString report;
    } cases[] = {
        {"the earlier's ports, then the newer's",
         FakeReply::json(earlierPorts).after(kFirst),
         FakeReply::json(newerPorts).after(kSecond),
         false,
         {rewritten, "claude", onPort(8091)},
         {rewritten, "claude", onPort(8090)},
         newerReport},
        {"the newer's ports, then the earlier's",
         FakeReply::json(earlierPorts).after(kSecond),
         FakeReply::json(newerPorts).after(kFirst),
         false,
         {root(), "claude", onPort(8090)},
         {rewritten, "claude", onPort(8091)},
         newerReport},
        {"the earlier's ports, then the newer fails",
         FakeReply::json(earlierPorts).after(kFirst),
         FakeReply::detail(404, "Not Found").after(kSecond),
         false,
         {rewritten, "claude", onPort(8091)},
         {rewritten, "claude", onPort(8091)},
         QStringLiteral(
             "Could not read the gateway's ports (it answered with status 404). The ports the gateway "
             "named to an earlier request stay: Claude gateway claude, config server ") +
             onPort(8091) + QLatin1Char('.')},
        {"the newer's ports, then the earlier fails",
         FakeReply::detail(404, "Not Found").after(kSecond),
         FakeReply::json(newerPorts).after(kFirst),
         false,
         {root(), "claude", onPort(8090)},
         {root(), "claude", onPort(8090)},
         newerReport},
        {"the earlier fails, then the newer's ports",
         FakeReply::detail(404, "Not Found").after(kFirst),
         FakeReply::json(newerPorts).after(kSecond),
         false,
         {root(), onPort(4001), onPort(8080)},
         {root(), onPort(4001), onPort(8090)},
         newerReport},
        {"another URL, then both answer ports",
         FakeReply::json(earlierPorts).after(kFirst),
         FakeReply::json(newerPorts).after(kSecond),
         true,
         {"http://other-host:8001", "http://other-host:4001", "http://other-host:8080"},
         {"http://other-host:8001", "http://other-host:4001", "http://other-host:8080"},
         QStringLiteral(
             "The role or the gateway URL changed while the gateway was asked for its ports. Nothing "
             "was written.")},
    };
    for (const auto& c : cases) {
        gateway.on("GET", "/api/v2/system/ports", c.earlier);
        EndpointBookkeeper& b = start(root());
        QSignalSpy finished(&b, &EndpointBookkeeper::autoConfigureFinished);
        startDetachedTask(b.autoConfigureFromGateway());
        // The answer for the path is replaced on the next line, so the first request has to have
        // arrived by then; otherwise both runs would get the newer one.
        ASSERT_TRUE(testsupport::waitUntil([&] { return gateway.requests().size() == 1; })) << c.name;
        gateway.on("GET", "/api/v2/system/ports", c.newer);
        startDetachedTask(b.autoConfigureFromGateway());
        ASSERT_TRUE(testsupport::waitUntil([&] { return gateway.requests().size() == 2; })) << c.name;
        if (c.anotherUrlMeanwhile) {
            // The page's hook derives the new URL's endpoints first.
            prefs.setText(kGateway, QStringLiteral("http://other-host:8001"));
            ASSERT_TRUE(testsupport::waitUntil([&] {
                return prefs.text(kConfig) == "http://other-host:8080";
            })) << c.name;
        }
        // Checks the setup, not the bookkeeper: on a very slow machine the first answer could come
        // before the second request, and the runs would no longer overlap.
        ASSERT_EQ(finished.count(), 0) << c.name << ": an answer came before both runs asked";
        ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; }, 30s)) << c.name;
        // The write of a run may have queued the gateway hook; a wrong derivation by it has to be
        // stored before the comparison to be seen.
        settle();
        EXPECT_EQ(endpoints(), c.afterFirst) << c.name;
        ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 2; }, 30s)) << c.name;
        settle();
        EXPECT_EQ(endpoints(), c.atEnd) << c.name;
        EXPECT_EQ(b.autoConfigureReport().toStdString(), c.report.toStdString()) << c.name;
        // The waits for the first and second request count from zero in the next row.
        gateway.clearRequests();
    }
}

// Runs one after another are each a single run: a failure after an earlier
// run's ports falls back to the derivation, as it always has.
TEST_F(AutoConfigure, AFailureAfterAnEarlierRunEndedFallsBackToTheDerivation) {
    gateway.on(
        "GET", "/api/v2/system/ports",
        FakeReply::json(Json{{"claudeGateway", {{"port", 8002}}}, {"configServer", {{"port", 8091}}}}));
    EndpointBookkeeper& b = start(root());
    run(b);
    // An assertion that ends the test, as the second half proves nothing unless these ports were
    // stored first.
    ASSERT_EQ(endpoints(), (Endpoints{root(), onPort(8002), onPort(8091)}));
    gateway.on("GET", "/api/v2/system/ports", FakeReply::detail(404, "Not Found"));
    // The same bookkeeper, so ports remembered from the run before would still be at hand. They
    // protect the endpoints only while runs overlap; here 8002 and 8091 give way to the derived
    // 4001 and 8080.
    run(b);
    EXPECT_EQ(endpoints(), (Endpoints{root(), onPort(4001), onPort(8080)}));
    EXPECT_TRUE(b.autoConfigureReport().startsWith(
        QStringLiteral("Could not read the gateway's ports (it answered with status 404). The endpoints "
                       "follow the gateway URL")))
        << b.autoConfigureReport().toStdString();
}

TEST_F(AutoConfigure, AnUnusableRequestTextDerivesWithoutSending) {
    // Not blank, so it is not treated like an empty endpoint, but no host can be read from it and
    // no request can be built.
    EndpointBookkeeper& b = start(QStringLiteral("http:"));
    run(b);
    EXPECT_TRUE(gateway.requests().empty());
    EXPECT_EQ(endpoints(), (Endpoints{"http:", "http::4001", "http://http::8080"}));
}

} // namespace
