// The node settings card and the endpoints card, offscreen: the pairing road
// of a Client from "Client Node" to "Auto-Configure" against the fake
// gateway, the prompt's Escape, and screenshots of both cards. With
// CORVENAL_SCREENSHOT_DIR set the pictures are kept there
// (scripts/screenshots.sh does this); otherwise they go to a temporary folder.

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "widgets/AppearanceController.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "settings/AdvancedEndpointRowView.h"
#include "settings/ClientGatewayPrompt.h"
#include "settings/EndpointBookkeeper.h"
#include "settings/EndpointProber.h"
#include "settings/EndpointRowModel.h"
#include "settings/EndpointRowPlaceholder.h"
#include "settings/EndpointsCard.h"
#include "settings/NodeRoleCard.h"
#include "settings/SettingsCard.h"
#include "support/FakeGateway.h"
#include "support/RuntimeFacadeRig.h"
#include "support/TestSupport.h"
#include "support/ListKeyboardCheck.h"
#include "support/ScreenshotSupport.h"
#include "support/SectionWindow.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {

const QString kGateway = QString::fromLatin1(PrefKey::antigravityEndpoint);
const QString kClaude = QString::fromLatin1(PrefKey::claudeEndpoint);
const QString kConfig = QString::fromLatin1(PrefKey::configServerEndpoint);
const QString kRole = QString::fromLatin1(PrefKey::macOSNodeType);

// The two cards as the settings page stacks them, over one bookkeeper whose
// port detection finds nothing and whose mesh name is fixed.
struct CardsWindow {
    explicit CardsWindow(Preferences& prefs, std::optional<QString> meshName = std::nullopt)
        : bookkeeper(prefs, services(std::move(meshName))) {
        window.resize(860, 760);
        ThemeManager::setBackgroundRole(&window, "background");
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(20);
        nodeCard = new NodeRoleCard(prefs, bookkeeper);
        endpointsCard = new EndpointsCard(prefs, bookkeeper, nullptr);
        column->addWidget(nodeCard);
        column->addWidget(endpointsCard);
        column->addStretch(1);
    }

    static EndpointBookkeeper::Services services(std::optional<QString> meshName) {
        EndpointBookkeeper::Services s;
        s.detectDaemonPorts = []() -> QCoro::Task<EndpointBookkeeper::PortMap> { co_return {}; };
        s.detectTailscaleDNSName = [meshName]() -> QCoro::Task<std::optional<QString>> {
            co_return meshName;
        };
        return s;
    }

    template <class T = QPushButton> T* find(const char* name) const {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    QString endpointsTitle() const { return endpointsCard->card()->title(); }

    EndpointBookkeeper bookkeeper;
    QWidget window;
    NodeRoleCard* nodeCard = nullptr;
    EndpointsCard* endpointsCard = nullptr;
};

class NodeRoleCards : public ::testing::Test {
protected:
    NodeRoleCards() : prefs(dir.filePath(QStringLiteral("preferences.ini"))) {}
    QString text(const QString& key) const { return prefs.textOr(key, QStringLiteral("<none>")); }
    // Rows of the endpoints card: a real gateway row (in `gatewayRow` once
    // the card made it), labels for the others.
    EndpointsCard::Rows withRealGatewayRow(AdvancedEndpointRowView*& gatewayRow) {
        EndpointsCard::Rows rows;
        rows.makeEndpointRow = [this, &gatewayRow](const EndpointRowSpec& spec) -> QWidget* {
            if (spec.title == QLatin1String("Gateway URL")) {
                gatewayRow = new AdvancedEndpointRowView(spec, nullptr, prefs, nullptr, nullptr,
                                                         EndpointProber::Timeouts{5s, 5s});
                return gatewayRow;
            }
            return new QLabel(spec.title);
        };
        return rows;
    }

    QTemporaryDir dir;
    Preferences prefs;
};

TEST_F(NodeRoleCards, PairingRoadFromClientNodeToAutoConfigure) {
    testsupport::FakeGateway gateway;
    gateway.on("GET", "/api/v2/system/ports",
               FakeReply::json(Json{{"gateway", {{"port", gateway.port()}}},
                                    {"claudeGateway", {{"port", 8002}}},
                                    {"configServer", {{"port", 18792}}}}));
    prefs.setText(kRole, QStringLiteral("master"));
    prefs.setBoolean(QString::fromLatin1(PrefKey::tailscaleAutoConfigured), true);
    prefs.setText(kGateway, QStringLiteral("http://127.0.0.1:8001"));
    CardsWindow w(prefs);
    w.window.show();
    EXPECT_TRUE(w.endpointsCard->showsMeshCard());
    EXPECT_EQ(w.endpointsTitle(), "Tailscale Magic DNS");
    EXPECT_NE(w.find("autoDetectPorts"), nullptr);
    EXPECT_TRUE(w.find("nodeType_master")->isChecked());

    // (1) "Client Node": the role is written, the prompt opens, the endpoints
    // keep their values and the gateway connection card replaces the mesh card.
    QTest::mouseClick(w.find("nodeType_client"), Qt::LeftButton);
    EXPECT_EQ(text(kRole), "client");
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return w.nodeCard->prompt() && w.nodeCard->prompt()->isVisible(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !w.endpointsCard->showsMeshCard(); }));
    EXPECT_EQ(w.endpointsTitle(), "Gateway Connection");
    EXPECT_EQ(text(kGateway), "http://127.0.0.1:8001");
    EXPECT_TRUE(w.find("nodeType_client")->isChecked());
    EXPECT_FALSE(w.find("nodeType_master")->isChecked());

    // (2) Typing stores nothing and derives nothing: a half-typed host never
    // reaches the endpoints.
    ClientGatewayPrompt* prompt = w.nodeCard->prompt();
    QLineEdit* field = prompt->field();
    const QString gatewayBefore = text(kGateway);
    const QString claudeBefore = text(kClaude);
    const QString configBefore = text(kConfig);
    field->selectAll();
    const QString typed = QStringLiteral("127.0.0.1:%1").arg(gateway.port());
    QTest::keyClicks(field, typed);
    testsupport::spin(30ms);
    EXPECT_EQ(text(kGateway), gatewayBefore);
    EXPECT_EQ(text(kClaude), claudeBefore);
    EXPECT_EQ(text(kConfig), configBefore);
    // "Save" stores the URL, writes both on the entered host and closes the
    // prompt; the gateway hook that follows leaves them as "Save" wrote them.
    QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("saveGatewayUrl")), Qt::LeftButton);
    EXPECT_EQ(text(kGateway), typed);
    EXPECT_EQ(text(kClaude), "http://127.0.0.1:8001");
    EXPECT_EQ(text(kConfig), "http://127.0.0.1:8080");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !w.nodeCard->prompt(); }));
    testsupport::spin(30ms);
    EXPECT_EQ(text(kGateway), typed);
    EXPECT_EQ(text(kClaude), "http://127.0.0.1:8001");
    EXPECT_EQ(text(kConfig), "http://127.0.0.1:8080");

    // (3) "Auto-Configure" asks the gateway and writes what it reported.
    QSignalSpy finished(&w.bookkeeper, &EndpointBookkeeper::autoConfigureFinished);
    QTest::mouseClick(w.find("autoConfigure"), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; }));
    testsupport::spin(30ms);
    // Asked of the gateway (its health probes may have come after).
    EXPECT_TRUE(std::any_of(gateway.requests().begin(), gateway.requests().end(),
                            [](const auto& r) { return r.path() == "/api/v2/system/ports"; }));
    EXPECT_EQ(text(kGateway), typed);
    EXPECT_EQ(text(kClaude), "127.0.0.1:8002");
    EXPECT_EQ(text(kConfig), "127.0.0.1:18792");
    // The Daemons Status rows show them.
    QStringList shown;
    for (auto* row : w.endpointsCard->card()->findChildren<EndpointRowPlaceholder*>()) {
        shown << row->endpointText();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("127.0.0.1:8002"))) << shown.join(", ").toStdString();
}

TEST_F(NodeRoleCards, EscapeClosesThePromptAndKeepsWhatWasTyped) {
    prefs.setText(kRole, QStringLiteral("master"));
    prefs.setBoolean(QString::fromLatin1(PrefKey::tailscaleAutoConfigured), true);
    CardsWindow w(prefs);
    w.window.show();
    w.find("nodeType_client")->click();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return w.nodeCard->prompt() && w.nodeCard->prompt()->isVisible(); }));
    QLineEdit* field = w.nodeCard->prompt()->field();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("mesh-host:9000"));
    QTest::keyClick(w.nodeCard->prompt(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !w.nodeCard->prompt(); }));
    testsupport::spin(30ms);
    EXPECT_EQ(text(kGateway), "mesh-host:9000");
    EXPECT_EQ(text(kClaude), "mesh-host:4001") << "derived from the kept URL; no \"Save\"";
    EXPECT_EQ(text(kConfig), "http://mesh-host:8080");
}

TEST_F(NodeRoleCards, MasterNodeWritesTheLoopbackEndpointsAndShowsTheMeshCard) {
    prefs.setText(kRole, QStringLiteral("client"));
    // A host that never resolves: the appearance's auto-configure fails at once.
    prefs.setText(kGateway, QStringLiteral("mesh-host.invalid:9000"));
    CardsWindow w(prefs, QStringLiteral("node.example.ts.net"));
    w.window.show();
    EXPECT_EQ(w.endpointsTitle(), "Gateway Connection");
    // A stored value that is neither role selects no segment.
    prefs.setText(kRole, QStringLiteral("unset"));
    EXPECT_FALSE(w.find("nodeType_master")->isChecked());
    EXPECT_FALSE(w.find("nodeType_client")->isChecked());
    testsupport::spin(30ms);
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.nodeCard->prompt() != nullptr; }));
    w.nodeCard->prompt()->reject();

    QTest::mouseClick(w.find("nodeType_master"), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.endpointsCard->showsMeshCard(); }));
    EXPECT_EQ(text(kGateway), "http://127.0.0.1:8001");
    EXPECT_EQ(text(kClaude), "http://127.0.0.1:8001");
    EXPECT_EQ(text(kConfig), "http://127.0.0.1:8080");
    EXPECT_EQ(w.endpointsCard->card()->findChildren<EndpointRowPlaceholder*>().size(), 5);

    // "Auto-Detect Ports" on the mesh name; the hook then copies the new
    // gateway endpoint into the Claude endpoint.
    QSignalSpy finished(&w.bookkeeper, &EndpointBookkeeper::autoDetectFinished);
    QTest::mouseClick(w.find("autoDetectPorts"), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; }));
    testsupport::spin(30ms);
    EXPECT_EQ(text(kGateway), "node.example.ts.net:8001");
    EXPECT_EQ(text(kClaude), "node.example.ts.net:8001");
    EXPECT_EQ(text(kConfig), "node.example.ts.net:8080");
}

TEST_F(NodeRoleCards, RowFactoriesReplaceThePlaceholders) {
    prefs.setText(kRole, QStringLiteral("client"));
    EndpointBookkeeper bookkeeper(prefs, CardsWindow::services(std::nullopt));
    QList<EndpointRowSpec> asked;
    EndpointsCard::Rows rows;
    rows.makeEndpointRow = [&](const EndpointRowSpec& spec) {
        asked << spec;
        return new QLabel(spec.title);
    };
    rows.makeLocalEndpointRows = [] { return new QLabel(QStringLiteral("local rows")); };
    EndpointsCard card(prefs, bookkeeper, nullptr, rows);
    ASSERT_EQ(asked.size(), 5);
    EXPECT_EQ(asked[0].title, "Gateway URL");
    EXPECT_TRUE(asked[0].isEditable);
    EXPECT_EQ(asked[1].title, "Antigravity SDK");
    EXPECT_TRUE(asked[2].title.isEmpty()) << "the Claude row titles itself";
    EXPECT_EQ(asked[2].endpointKey, kClaude);
    EXPECT_EQ(asked[3].source, EndpointSource::detectedOllamaURL);
    EXPECT_EQ(asked[4].source, EndpointSource::detectedLiteLLMURL);
    for (qsizetype i = 1; i < asked.size(); ++i) {
        EXPECT_FALSE(asked[i].isEditable);
    }
    EXPECT_TRUE(card.findChildren<EndpointRowPlaceholder*>().isEmpty());

    prefs.setText(kRole, QStringLiteral("master"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return card.showsMeshCard(); }));
    EXPECT_NE(card.findChild<QLabel*>(), nullptr);
    bool found = false;
    for (auto* label : card.findChildren<QLabel*>()) {
        found = found || label->text() == QLatin1String("local rows");
    }
    EXPECT_TRUE(found);
}

// The icon button beside the Client's gateway row probes that row again, like
// the button beside each of the Master's rows.
TEST_F(NodeRoleCards, ClientGatewayRowButtonProbesTheRowAgain) {
    prefs.setText(kRole, QStringLiteral("client"));
    prefs.setText(kGateway, QStringLiteral("http://127.0.0.1:9"));
    EndpointBookkeeper bookkeeper(prefs, CardsWindow::services(std::nullopt));
    AdvancedEndpointRowView* gatewayRow = nullptr;
    const EndpointsCard::Rows rows = withRealGatewayRow(gatewayRow);
    EndpointsCard card(prefs, bookkeeper, nullptr, rows);
    ASSERT_NE(gatewayRow, nullptr);
    auto* again = card.findChild<QPushButton*>(QStringLiteral("gatewayRowIconButton"));
    ASSERT_NE(again, nullptr);
    card.resize(900, 600);
    card.show();
    EXPECT_TRUE(testsupport::showsAFocusFrame(again)) << "flat, it shows no focus of its own";
    const qsizetype before = gatewayRow->model().prober().requestedUrls().size();
    QTest::mouseClick(again, Qt::LeftButton);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return gatewayRow->model().prober().requestedUrls().size() > before; }));
}

// The Client's "Gateway URL" row: Return stores the URL, and the Claude and
// config server endpoints are derived from it (the Claude runtime behind the
// proxy's port until Auto-Configure hears better); the same URL typed back
// changes nothing.
TEST_F(NodeRoleCards, ClientGatewayRowCommitDerivesFromTheCommittedUrl) {
    const struct {
        const char* name;
        const char* typed;
        const char* claude;
        const char* config;
    } cases[] = {
        {"another port", "http://127.0.0.1:18001", "http://127.0.0.1:4001", "http://127.0.0.1:8080"},
        {"another host without a port", "mesh-host.example.ts.net", "mesh-host.example.ts.net:4001",
         "http://mesh-host.example.ts.net:8080"},
        {"the same URL typed back", "http://127.0.0.1:9", "127.0.0.1:8002", "127.0.0.1:18792"},
    };
    for (const auto& c : cases) {
        prefs.setText(kRole, QStringLiteral("client"));
        prefs.setText(kGateway, QStringLiteral("http://127.0.0.1:9"));
        // As Auto-Configure left them.
        prefs.setText(kClaude, QStringLiteral("127.0.0.1:8002"));
        prefs.setText(kConfig, QStringLiteral("127.0.0.1:18792"));
        EndpointBookkeeper bookkeeper(prefs, CardsWindow::services(std::nullopt));
        AdvancedEndpointRowView* gatewayRow = nullptr;
        const EndpointsCard::Rows rows = withRealGatewayRow(gatewayRow);
        // Not shown: the page's on-appear bookkeeping stays out of the way.
        EndpointsCard card(prefs, bookkeeper, nullptr, rows);
        ASSERT_NE(gatewayRow, nullptr) << c.name;
        auto* field = gatewayRow->findChild<QLineEdit*>(QStringLiteral("endpointField"));
        ASSERT_NE(field, nullptr) << c.name;
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(text(kGateway), QString::fromLatin1(c.typed)) << c.name;
        if (text(kClaude) != QLatin1String(c.claude)) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return text(kClaude) == QLatin1String(c.claude); }))
                << c.name << ": " << text(kClaude).toStdString();
        }
        testsupport::spin(30ms);
        EXPECT_EQ(text(kClaude), QString::fromLatin1(c.claude)) << c.name;
        EXPECT_EQ(text(kConfig), QString::fromLatin1(c.config)) << c.name;
    }
}

// The line under the Client's gateway URL names the ports the endpoints use:
// after Auto-Configure wrote the gateway's own ports, a newly committed URL
// (Return in the gateway row, or the prompt's "Save") derives the endpoints
// again, and the line names the derived ones with them, not the old ports.
TEST_F(NodeRoleCards, ReportLineFollowsTheEndpointsDerivedFromACommittedUrl) {
    testsupport::FakeGateway gateway;
    gateway.on(
        "GET", "/api/v2/system/ports",
        FakeReply::json(Json{{"claudeGateway", {{"port", 8002}}}, {"configServer", {{"port", 18792}}}}));
    const struct {
        const char* name;
        bool byPrompt;
        const char* typed;
        const char* claude;
        const char* config;
    } cases[] = {
        {"Return in the gateway row", false, "http://127.0.0.1:18001", "http://127.0.0.1:4001",
         "http://127.0.0.1:8080"},
        {"the prompt's Save", true, "127.0.0.1:18001", "http://127.0.0.1:8001", "http://127.0.0.1:8080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prefs.setText(kRole, QStringLiteral("client"));
        prefs.setText(kGateway, QStringLiteral("http://127.0.0.1:%1").arg(gateway.port()));
        EndpointBookkeeper bookkeeper(prefs, CardsWindow::services(std::nullopt));
        AdvancedEndpointRowView* gatewayRow = nullptr;
        const EndpointsCard::Rows rows = withRealGatewayRow(gatewayRow);
        EndpointsCard card(prefs, bookkeeper, nullptr, rows);
        auto* report = card.findChild<QLabel*>(QStringLiteral("autoConfigureReport"));
        ASSERT_NE(report, nullptr);
        ASSERT_NE(gatewayRow, nullptr);

        QSignalSpy finished(&bookkeeper, &EndpointBookkeeper::autoConfigureFinished);
        QTest::mouseClick(card.findChild<QPushButton*>(QStringLiteral("autoConfigure")), Qt::LeftButton);
        ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() == 1; }));
        EXPECT_EQ(report->text(),
                  "Wrote the ports the gateway named: Claude gateway 8002, config server 18792.");
        EXPECT_EQ(text(kClaude), "http://127.0.0.1:8002");

        if (c.byPrompt) {
            ClientGatewayPrompt prompt(prefs, bookkeeper);
            prompt.show();
            prompt.field()->selectAll();
            QTest::keyClicks(prompt.field(), QString::fromLatin1(c.typed));
            QTest::mouseClick(prompt.findChild<QPushButton*>(QStringLiteral("saveGatewayUrl")),
                              Qt::LeftButton);
        } else {
            auto* field = gatewayRow->findChild<QLineEdit*>(QStringLiteral("endpointField"));
            ASSERT_NE(field, nullptr);
            field->selectAll();
            QTest::keyClicks(field, QString::fromLatin1(c.typed));
            QTest::keyClick(field, Qt::Key_Return);
        }
        EXPECT_EQ(text(kGateway), QString::fromLatin1(c.typed));
        const QString wanted =
            QStringLiteral("The endpoints follow the gateway URL: Claude gateway %1, config "
                           "server %2.")
                .arg(QLatin1String(c.claude), QLatin1String(c.config));
        EXPECT_TRUE(testsupport::waitUntil([&] { return report->text() == wanted; }))
            << report->text().toStdString();
        // The same ports as the rows show, and the line still shows.
        EXPECT_EQ(text(kClaude), QString::fromLatin1(c.claude));
        EXPECT_EQ(text(kConfig), QString::fromLatin1(c.config));
        EXPECT_FALSE(report->isHidden());
    }
}

// The Node Type picker's segments show a clear focus frame in both
// appearances, the chosen one (filled with the accent) in the colour that
// reads on the accent.
TEST_F(NodeRoleCards, NodeTypeSegmentsShowAClearFocusFrameInBothAppearances) {
    const testsupport::ScreenshotDir shots;
    prefs.setText(kRole, QStringLiteral("master"));
    prefs.setBoolean(QString::fromLatin1(PrefKey::tailscaleAutoConfigured), true);
    prefs.setText(kGateway, QStringLiteral("http://127.0.0.1:8001"));
    AppearanceController appearance(prefs, false);
    {
        CardsWindow w(prefs);
        w.window.show();
        for (const char* theme : {"Light", "Dark"}) {
            SCOPED_TRACE(theme);
            prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(theme));
            appearance.apply();
            QCoreApplication::processEvents();
            for (const char* name : {"nodeType_master", "nodeType_client"}) {
                SCOPED_TRACE(name);
                QPushButton* segment = w.find(name);
                ASSERT_NE(segment, nullptr);
                const QColor frame =
                    segment->isChecked() ? ThemeColors::onAccent() : ThemeColors::accent.current();
                const QRect band(2, 6, 3, segment->height() - 12);
                EXPECT_GE(testsupport::focusMarkPixelsOf(segment, frame, band), band.height());
                if (segment->isChecked()) {
                    EXPECT_TRUE(shots.save(*w.nodeCard, QStringLiteral("settings-node-type-focus-%1.png")
                                                            .arg(QString::fromLatin1(theme).toLower())));
                }
            }
        }
    }
    testsupport::resetAppearance();
}

TEST(NodeRoleCardsRuntime, LanceDBLineFollowsTheRuntimeState) {
    RuntimeFacadeRig rig;
    EndpointBookkeeper bookkeeper(rig.prefs, CardsWindow::services(std::nullopt));
    EndpointsCard card(rig.prefs, bookkeeper, rig.controller.get());
    auto* status = card.findChild<QLabel*>(QStringLiteral("lanceDBStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "Checking...");
    // The dot's colour, read from the pixels beside the status text.
    const auto dotColor = [&] {
        const QImage image = card.grab().toImage();
        const QPoint at = status->mapTo(&card, QPoint(-8, status->height() / 2));
        return QColor(image.pixel(at));
    };
    card.resize(700, 500);
    for (const char* text : {"Online", "Offline", "online"}) {
        RuntimeState state = rig.controller->state();
        state.gateway.lanceDBStatus = QString::fromLatin1(text);
        rig.controller->setState(state);
        EXPECT_EQ(status->text(), QString::fromLatin1(text));
        const QColor dot = dotColor();
        // Green only for exactly "Online", red otherwise.
        if (QLatin1String(text) == QLatin1String("Online")) {
            EXPECT_GT(dot.green(), dot.red()) << text;
        } else {
            EXPECT_GT(dot.red(), dot.green()) << text;
        }
    }
}

TEST(NodeRoleScreenshot, MasterAndClientCards) {
    const QString wanted = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
    QTemporaryDir temp;
    const QString outDir = wanted.isEmpty() ? temp.path() : wanted;
    QDir().mkpath(outDir);
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.ini")));
    prefs.setBoolean(QString::fromLatin1(PrefKey::tailscaleAutoConfigured), true);
    prefs.setText(kRole, QStringLiteral("master"));
    prefs.setText(kGateway, QStringLiteral("node.example.ts.net:8001"));
    prefs.setText(kConfig, QStringLiteral("node.example.ts.net:8080"));
    prefs.setInteger(QStringLiteral("detected_ollamaPort"), 11434);
    AppearanceController appearance(prefs, false);
    {
        CardsWindow w(prefs);
        for (const auto& [theme, role, file] :
             {std::tuple{"Light", "master", "settings-node-master-light.png"},
              std::tuple{"Dark", "master", "settings-node-master-dark.png"},
              std::tuple{"Light", "client", "settings-node-client-light.png"},
              std::tuple{"Dark", "client", "settings-node-client-dark.png"}}) {
            prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(theme));
            appearance.apply();
            prefs.setText(kRole, QString::fromLatin1(role));
            if (QString::fromLatin1(role) == QLatin1String("client")) {
                prefs.setText(kGateway, QStringLiteral("http://master-node.example.ts.net:8001"));
            }
            w.window.show();
            testsupport::spin(50ms);
            if (auto* prompt = w.nodeCard->prompt()) {
                prompt->reject();
                testsupport::spin(20ms);
            }
            ASSERT_EQ(w.endpointsCard->showsMeshCard(), QString::fromLatin1(role) == QLatin1String("master"));
            EXPECT_TRUE(w.window.grab().toImage().save(QDir(outDir).filePath(QString::fromLatin1(file))));
        }
        // The client prompt over the cards.
        prefs.setText(kRole, QStringLiteral("master"));
        testsupport::spin(30ms);
        w.find("nodeType_client")->click();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return w.nodeCard->prompt() && w.nodeCard->prompt()->isVisible(); }));
        EXPECT_TRUE(w.nodeCard->prompt()->grab().toImage().save(
            QDir(outDir).filePath(QStringLiteral("settings-node-client-prompt-dark.png"))));
        w.nodeCard->prompt()->reject();
    }
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    ThemeColors::setActiveScheme(ColorScheme::light);
}

} // namespace
