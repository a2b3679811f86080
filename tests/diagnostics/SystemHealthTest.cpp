// The system-health panel: its local checks with HOME in a temporary folder,
// the ports check against loopback listeners, the services text from the
// fake gateway's health document, the colours and the tabs.

#include "core/PreferenceKeys.h"
#include "diagnostics/DiagnosticsWidgets.h"
#include "diagnostics/SystemHealthChecks.h"
#include "diagnostics/SystemHealthContent.h"
#include "diagnostics/SystemHealthDiagnostics.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/ListKeyboardCheck.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {
// HOME points at a fresh folder for the time of one test.
class TemporaryHome {
public:
    // The environment belongs to the whole process, so this object must exist before the code
    // under test reads HOME, and two of them must not overlap in different threads.
    TemporaryHome() {
        if (const char* old = std::getenv("HOME")) {
            // The text is copied because setenv may invalidate the pointer that getenv returned.
            m_old = old;
        }
        setenv("HOME", m_dir.path().toLocal8Bit().constData(), 1);
    }
    // The destructor body runs before the members are destroyed, so HOME is restored while the
    // temporary folder still exists.
    ~TemporaryHome() {
        if (m_old) {
            setenv("HOME", m_old->c_str(), 1);
        } else {
            // HOME was not set before, so it is removed again; an empty value would not be the
            // same state.
            unsetenv("HOME");
        }
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const { return QDir(m_dir.path()).filePath(relative); }
    // Creates an empty file and the folders leading to it. A failed ASSERT leaves only this
    // function: the failure is recorded, but the calling test goes on.
    void touch(const QString& relative) const {
        const QString path = file(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

private:
    QTemporaryDir m_dir;
    // Empty when HOME was not set at construction, which the destructor must tell apart from a
    // HOME set to an empty text.
    std::optional<std::string> m_old;
};

// A port on 127.0.0.1 that nothing listens on (just released).
int closedPort() {
    QTcpServer server;
    // Port 0 lets the system pick a free port, so no fixed number can clash with a service on the
    // machine.
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // Must be read before close(), after which the server reports port 0.
    const int port = server.serverPort();
    server.close();
    return port;
}

// Pastes the services text unescaped into the document, so it has to be valid JSON. For example
// "{}" gives {"status":"ok","services":{}}, while null leaves the block out and gives
// {"status":"ok"}.
Json healthJson(const char* services) {
    return Json::parse(std::string(R"({"status":"ok")") +
                       (services ? std::string(R"(,"services":)") + services : "") + "}");
}
} // namespace

TEST(SystemHealth, DefaultPlacesAreTheHomeFolderAndTheSupervisorsUvList) {
    TemporaryHome home;
    const auto places = SystemHealthChecks::defaultPlaces();
    EXPECT_EQ(places.home, home.path());
    // Guards the three index accesses below. The list may be longer, but these entries must come
    // first and in this order.
    ASSERT_GE(places.uvCandidates.size(), 3);
    EXPECT_EQ(places.uvCandidates[0], home.file(QStringLiteral(".local/bin/uv")));
    EXPECT_EQ(places.uvCandidates[1], QStringLiteral("/usr/local/bin/uv"));
    EXPECT_EQ(places.uvCandidates[2], QStringLiteral("/usr/bin/uv"));
}

TEST(SystemHealth, LocalFileChecks) {
    TemporaryHome home;
    // The fresh home folder is empty, so nothing of the real user's setup can influence the
    // result.
    EXPECT_EQ(SystemHealthContent::pythonStatus(home.path()), QStringLiteral("Missing venv"));
    // The folder without the interpreter is not enough.
    QDir().mkpath(home.file(QStringLiteral(".brisvel_gateway_venv/bin")));
    EXPECT_EQ(SystemHealthContent::pythonStatus(home.path()), QStringLiteral("Missing venv"));
    home.touch(QStringLiteral(".brisvel_gateway_venv/bin/python3"));
    // The file made by touch() is empty and not executable, so the check is about the file being
    // there, not about a working interpreter.
    EXPECT_EQ(SystemHealthContent::pythonStatus(home.path()), QStringLiteral("OK (Found venv)"));

    // As root every existing path is writable; the read-only case is a missing one.
    EXPECT_EQ(SystemHealthContent::permissionsStatus(home.path()),
              QStringLiteral("Error (Read-only or Missing)"));
    home.touch(QStringLiteral(".gemini/antigravity/litellm_tailscale.yaml"));
    EXPECT_EQ(SystemHealthContent::permissionsStatus(home.path()), QStringLiteral("OK (Writable)"));
}

TEST(SystemHealth, UvIsFoundInEachPlaceOfTheListAndMissingWhenInNone) {
    // The candidates all lie below a temporary root, so a uv installed on the machine cannot make
    // the test pass.
    QTemporaryDir root;
    const QStringList places = {root.filePath(QStringLiteral("home/.local/bin/uv")),
                                root.filePath(QStringLiteral("usr/local/bin/uv")),
                                root.filePath(QStringLiteral("usr/bin/uv")),
                                root.filePath(QStringLiteral("path/uv"))};
    EXPECT_EQ(SystemHealthContent::uvStatus(places), QStringLiteral("Missing uv"));
    // An empty list is allowed and reads the same as a list in which nothing is found.
    EXPECT_EQ(SystemHealthContent::uvStatus({}), QStringLiteral("Missing uv"));
    // One candidate exists at a time. A hit in each round therefore proves that this very place is
    // looked at, whatever its position in the list.
    for (const QString& place : places) {
        QDir().mkpath(QFileInfo(place).absolutePath());
        QFile f(place);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        EXPECT_EQ(SystemHealthContent::uvStatus(places), QStringLiteral("OK (Found uv)"))
            << place.toStdString();
        // Without the removal, the next round would succeed through this file. The folders stay
        // behind, so the last check also shows that an empty bin folder is not enough.
        QFile::remove(place);
    }
    EXPECT_EQ(SystemHealthContent::uvStatus(places), QStringLiteral("Missing uv"));
}

TEST(SystemHealth, ServicesTextFromTheHealthDocument) {
    struct Case {
        const char* services; // null: no services block
        const char* text;
    };
    // Only the exact lower-case "ok" counts: "OK", "running" and "down" all read "Failed", and so
    // does a service that is not listed. The two services are judged separately.
    const Case cases[] = {
        {R"({"ollama":"ok","litellm":"ok"})", "Ollama: OK | LiteLLM: OK"},
        {R"({"ollama":"ok","litellm":"down"})", "Ollama: OK | LiteLLM: Failed"},
        {R"({"ollama":"OK","litellm":"ok"})", "Ollama: Failed | LiteLLM: OK"},
        {R"({"ollama":"running"})", "Ollama: Failed | LiteLLM: Failed"},
        {R"({})", "Ollama: Failed | LiteLLM: Failed"},
        {nullptr, "Ollama: Failed | LiteLLM: Failed"},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so no answer or preference is carried over from the one before.
        RuntimeFacadeRig rig;
        rig.gateway.on("GET", "/api/v2/system/health", FakeReply::json(healthJson(c.services)));
        // A home that does not exist and an empty uv list keep the local checks independent of the
        // machine; only the services text matters here.
        SystemHealthChecks checks(*rig.controller, {QStringLiteral("/nonexistent"), {}});
        testsupport::runTask(checks.run());
        EXPECT_EQ(checks.statuses().services, QString::fromLatin1(c.text))
            << (c.services ? c.services : "none");
    }
    // Any failure of the request reads "Gateway Offline".
    for (FakeReply failure :
         {FakeReply::detail(500, "boom"), FakeReply::raw("not json"), FakeReply::dropped()}) {
        RuntimeFacadeRig rig;
        // The three failures come at different stages: an HTTP error status, a body that is not
        // JSON, and a connection that breaks off without an answer.
        rig.gateway.on("GET", "/api/v2/system/health", failure);
        SystemHealthChecks checks(*rig.controller, {QStringLiteral("/nonexistent"), {}});
        testsupport::runTask(checks.run());
        EXPECT_EQ(checks.statuses().services, QStringLiteral("Gateway Offline"));
    }
}

TEST(SystemHealth, APassWritesTheLocalStatusesBeforeTheHealthAnswer) {
    TemporaryHome home;
    home.touch(QStringLiteral(".brisvel_gateway_venv/bin/python3"));
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/system/health",
                   FakeReply::json(healthJson(R"({"ollama":"ok","litellm":"ok"})")).after(300ms));
    // The home holds the interpreter but not the settings file, and the uv list is empty, so the
    // three local checks have one success and two failures to report.
    SystemHealthChecks checks(*rig.controller, SystemHealthChecks::Places{home.path(), {}});
    auto pass = checks.run();
    // Once the request has been seen, the pass is waiting for the delayed answer. The local
    // statuses must already be written then, and the 300 ms leave time to read them.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.facadeRequests().empty(); }));
    EXPECT_EQ(checks.statuses().python, QStringLiteral("OK (Found venv)"));
    EXPECT_EQ(checks.statuses().uv, QStringLiteral("Missing uv"));
    EXPECT_EQ(checks.statuses().permissions, QStringLiteral("Error (Read-only or Missing)"));
    EXPECT_EQ(checks.statuses().network, QStringLiteral("Not checked")); // a Client
    EXPECT_EQ(checks.statuses().services, QStringLiteral("Checking..."));
    // Only now is the pass run to its end; until here the test looked at it half done.
    testsupport::runTask(std::move(pass));
    EXPECT_EQ(checks.statuses().services, QStringLiteral("Ollama: OK | LiteLLM: OK"));

    // A pass the panel cancelled writes nothing more.
    auto late = checks.run();
    // Cancelled before the answer can arrive. The task is still run to its end below, so a late
    // write would show.
    checks.cancel();
    testsupport::runTask(std::move(late));
    // The first pass left "Ollama: OK | LiteLLM: OK" here. "Checking..." shows that the second
    // pass reset the text and that its answer was then dropped.
    EXPECT_EQ(checks.statuses().services, QStringLiteral("Checking..."));
}

TEST(SystemHealth, PortsCheckOnAMasterConnectsToTheDetectedPorts) {
    // Plays the proxy for all cases. It accepts nothing explicitly; a listening socket is enough
    // for a connection to succeed.
    QTcpServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost, 0));
    struct Case {
        const char* name;
        bool gatewayListens;
        bool proxyListens;
    };
    for (const Case c :
         {Case{"both", true, true}, Case{"no proxy", true, false}, Case{"no gateway", false, true}}) {
        RuntimeFacadeRig rig;
        rig.gateway.on("GET", "/api/v2/system/health", FakeReply::json(healthJson(nullptr)));
        // The ports are checked on a master; the previous test, which leaves this preference
        // alone, gets "Not checked".
        rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
        const int fakePort = QUrl(rig.gateway.rootUrl()).port();
        // Only the stored port number changes. In the "no gateway" case the fake gateway itself
        // keeps listening on its own port.
        const int gateway = c.gatewayListens ? fakePort : closedPort();
        const int litellm = c.proxyListens ? int(proxy.serverPort()) : closedPort();
        // The checks take both ports from these preferences, so they have to be stored before
        // run().
        rig.prefs.setInteger(PrefKey::detectedPortKey(QString::fromLatin1(ServiceId::gateway)), gateway);
        rig.prefs.setInteger(PrefKey::detectedPortKey(QString::fromLatin1(ServiceId::litellm)), litellm);
        SystemHealthChecks checks(*rig.controller, {QStringLiteral("/nonexistent"), {}});
        testsupport::runTask(checks.run());
        // The message names the port that failed. In the "no gateway" case the proxy is reachable,
        // yet the result is still a failure with the gateway's port.
        const QString expected = !c.gatewayListens ? QStringLiteral("Failed (port %1)").arg(gateway)
                                 : !c.proxyListens ? QStringLiteral("Failed (port %1)").arg(litellm)
                                                   : QStringLiteral("OK (Ports verified)");
        EXPECT_EQ(checks.statuses().network, expected) << c.name;
    }
    // A port that refuses, and one that is no port at all.
    EXPECT_EQ(testsupport::runTask(SystemHealthContent::portsStatus({closedPort()}, 200ms)).left(13),
              QStringLiteral("Failed (port "));
    // Port 0 cannot be connected to, and it is reported in the same form as a port that refuses.
    EXPECT_EQ(testsupport::runTask(SystemHealthContent::portsStatus({0})), QStringLiteral("Failed (port 0)"));
}

TEST(SystemHealth, StatusColours) {
    struct Case {
        const char* text;
        HealthTone tone;
    };
    // The words in the text decide the tone. "Failed", "Missing" and "Error" give danger, "OK"
    // gives accent, and texts that say nothing was found out yet are secondary. What fits none of
    // these, such as "Gateway Offline" or an empty text, is a warning.
    const Case cases[] = {
        {"OK (Found venv)", HealthTone::accent},
        {"OK (Ports verified)", HealthTone::accent},
        {"Ollama: OK | LiteLLM: OK", HealthTone::accent},
        // A failure word wins over the "ok" of the other service.
        {"Ollama: OK | LiteLLM: Failed", HealthTone::danger},
        {"Ollama: Failed | LiteLLM: OK", HealthTone::danger},
        {"Ollama: Failed | LiteLLM: Failed", HealthTone::danger},
        {"Failed (port 4001)", HealthTone::danger},
        {"Missing venv", HealthTone::danger},
        {"Missing uv", HealthTone::danger},
        {"Error (Read-only or Missing)", HealthTone::danger},
        {"Checking...", HealthTone::textSecondary},
        {"Not implemented", HealthTone::textSecondary},
        {"Not checked", HealthTone::textSecondary},
        {"Unavailable", HealthTone::textSecondary},
        {"Permission required", HealthTone::textSecondary},
        {"Gateway Offline", HealthTone::warning},
        {"", HealthTone::warning},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemHealthContent::statusTone(QString::fromLatin1(c.text)), c.tone) << c.text;
    }
}

TEST(SystemHealth, TabsAndTheirCards) {
    QStringList titles;
    for (DiagnosticTab tab : SystemHealthContent::tabs()) {
        titles << SystemHealthContent::tabTitle(tab);
        // Title and tab must convert both ways, so two tabs must not share a title.
        EXPECT_EQ(SystemHealthContent::tabFromTitle(SystemHealthContent::tabTitle(tab)), tab);
    }
    EXPECT_EQ(titles, QStringList({"Overview", "Networking", "Providers", "Gateway", "Python", "LiteLLM",
                                   "Ollama", "GPU", "On-Device AI", "Tailscale"}));
    // Titles are matched exactly: neither a different case nor a trailing space is forgiven, and
    // no match gives an empty optional instead of a default tab.
    EXPECT_EQ(SystemHealthContent::tabFromTitle(QStringLiteral("overview")), std::nullopt);
    EXPECT_EQ(SystemHealthContent::tabFromTitle(QStringLiteral("Overview ")), std::nullopt);
    EXPECT_EQ(SystemHealthContent::heading(DiagnosticTab::gpu), QStringLiteral("GPU Diagnostics"));

    // Only the Python text is set; the other fields keep the "Checking..." they start with, and it
    // shows up in the remaining four cards.
    SystemHealthStatuses s;
    s.python = QStringLiteral("OK (Found venv)");
    const auto overview = SystemHealthContent::cards(DiagnosticTab::overview, s);
    // Stops the test if the number differs, because the lines below index up to 4.
    ASSERT_EQ(overview.size(), 5u);
    EXPECT_EQ(overview[0], (HealthCardContent{"Python Environment", "OK (Found venv)", "terminal"}));
    EXPECT_EQ(overview[1], (HealthCardContent{"UV Package Manager", "Checking...", "shippingbox"}));
    EXPECT_EQ(overview[2], (HealthCardContent{"Permissions", "Checking...", "lock.shield"}));
    EXPECT_EQ(overview[3], (HealthCardContent{"Networking & Ports", "Checking...", "network"}));
    EXPECT_EQ(overview[4], (HealthCardContent{"Provider Checks", "Checking...", "brain"}));
    EXPECT_EQ(SystemHealthContent::cardAccessibleName(overview[0]),
              QStringLiteral("Python Environment is OK (Found venv)"));

    struct Fixed {
        DiagnosticTab tab;
        HealthCardContent card;
    };
    // These tabs have one card each with a constant text. They are given the same statuses as the
    // overview and must not pick up the "OK (Found venv)" from them.
    const Fixed fixed[] = {
        {DiagnosticTab::networking, {"Network Verification", "Not implemented", "network"}},
        {DiagnosticTab::providers, {"Provider Verification", "Not implemented", "brain"}},
        {DiagnosticTab::gateway, {"Gateway Verification", "Not implemented", "cpu"}},
        {DiagnosticTab::python, {"Python Verification", "Not implemented", "terminal"}},
        {DiagnosticTab::liteLLM, {"LiteLLM Verification", "Not implemented", "bolt.fill"}},
        {DiagnosticTab::ollama, {"Ollama Verification", "Not implemented", "brain.head.profile"}},
        {DiagnosticTab::gpu, {"GPU Verification", "Not checked", "memorychip"}},
        {DiagnosticTab::onDeviceAI, {"On-Device AI Verification", "Unavailable", "cpu"}},
        {DiagnosticTab::tailscale,
         {"Tailscale Verification", "Permission required", "point.3.filled.connected.trianglepath.dotted"}},
    };
    for (const Fixed& f : fixed) {
        EXPECT_EQ(SystemHealthContent::cards(f.tab, s), std::vector<HealthCardContent>{f.card})
            << f.card.title.toStdString();
        // A constant text must look neutral, neither like a success nor like a failure.
        EXPECT_EQ(SystemHealthContent::statusTone(f.card.value), HealthTone::textSecondary);
    }
}

TEST(SystemHealth, PanelRunsOnePassWhenShownAndSwitchingTabsStartsNone) {
    TemporaryHome home;
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/system/health",
                   FakeReply::json(healthJson(R"({"ollama":"ok","litellm":"no"})")).after(200ms));
    SystemHealthDiagnostics panel(*rig.controller, {home.path(), {}});
    panel.resize(900, 400);
    panel.show();
    // Waits for the request that show() causes. Its answer is held back for 200 ms, so the tab
    // changes below happen while the pass is still running.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.facadeRequests().size() == 1; }));
    panel.selectTab(DiagnosticTab::tailscale);
    // cards() is read again after each change of tab, because the set of cards depends on the
    // selected tab: one here, five on the overview.
    ASSERT_EQ(panel.cards().size(), 1u);
    EXPECT_EQ(panel.cards()[0]->content().value, QStringLiteral("Permission required"));
    panel.selectTab(DiagnosticTab::overview);
    // The answer must still reach the panel although the tab was changed twice in the meantime.
    // LiteLLM answers "no", which is not "ok" and so reads "Failed".
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return panel.checks().statuses().services == QStringLiteral("Ollama: OK | LiteLLM: Failed");
    }));
    ASSERT_EQ(panel.cards().size(), 5u);
    EXPECT_EQ(panel.cards()[4]->content().value, QStringLiteral("Ollama: OK | LiteLLM: Failed"));
    // Still the single request from show(), so neither change of tab started another pass.
    EXPECT_EQ(rig.facadeRequests().size(), 1u);
}

// The tab list from the keyboard: Tab reaches the first tab, which shows the
// focus; Up and Down walk the tabs (not past either end) and Return, Enter or
// Space chooses the focused one.
TEST(SystemHealth, TheTabListFromTheKeyboard) {
    TemporaryHome home;
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/system/health", FakeReply::json(healthJson(R"({"ollama":"ok"})")));
    SystemHealthDiagnostics panel(*rig.controller, {home.path(), {}});
    panel.resize(900, 600);
    panel.show();
    const std::vector<DiagnosticTab>& tabs = SystemHealthContent::tabs();
    // Finds a tab's button by its object name, for example "tab:GPU", and gives null if there is
    // no such button.
    const auto button = [&](DiagnosticTab tab) {
        return panel.findChild<DiagnosticTabButton*>(QStringLiteral("tab:") +
                                                     SystemHealthContent::tabTitle(tab));
    };
    ASSERT_NE(button(tabs[0]), nullptr);
    // Puts the focus on the first tab, which is where the key sequences below start.
    ASSERT_TRUE(testsupport::tabReaches(button(tabs[0])));
    EXPECT_TRUE(testsupport::showsItsFocus(button(tabs[0])));
    struct Case {
        std::vector<Qt::Key> keys;
        std::size_t focused; // index into the tabs
        bool chooses;
    };
    // Each case goes on from where the last one ended: Up stays at 0, two Downs reach 2 without
    // choosing it, Return chooses 2, Down and Enter choose 3, Up and Space choose 2.
    const Case cases[] = {
        {{Qt::Key_Up}, 0, false},
        {{Qt::Key_Down, Qt::Key_Down}, 2, false},
        {{Qt::Key_Return}, 2, true},
        {{Qt::Key_Down, Qt::Key_Enter}, 3, true},
        {{Qt::Key_Up, Qt::Key_Space}, 2, true},
    };
    for (const Case& c : cases) {
        // Taken before the keys are sent: a case that only moves the focus must leave this
        // selection unchanged.
        const DiagnosticTab before = panel.selectedTab();
        for (Qt::Key key : c.keys) {
            // The key goes to the widget that has the focus at that moment, since each arrow key
            // moves the focus to another button.
            QTest::keyClick(QApplication::focusWidget(), key);
        }
        EXPECT_EQ(QApplication::focusWidget(), button(tabs[c.focused]));
        EXPECT_EQ(panel.selectedTab(), c.chooses ? tabs[c.focused] : before);
    }
    // The focus is at index 2 of ten tabs. Seven of these nine presses reach the last tab, and the
    // other two try to go past it.
    for (std::size_t i = 0; i + 1 < tabs.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    }
    EXPECT_EQ(QApplication::focusWidget(), button(tabs.back())) << "stops at the last tab";
}
