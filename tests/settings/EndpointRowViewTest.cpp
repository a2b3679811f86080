// The endpoint row and the Master's list on screen (offscreen): typing, the
// lock and the reset, the warning and caption lines, the log popover over a
// real supervisor's captured output, the greying per engine mode, and the
// screenshots.

#include "core/EventBus.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "widgets/AppearanceController.h"
#include "widgets/ThemeColors.h"
#include "daemons/LocalGatewayManager.h"
#include "settings/AdvancedEndpointRowView.h"
#include "settings/EndpointRowModel.h"
#include "settings/LocalEndpointRows.h"
#include "settings/LocalEndpointRowsView.h"
#include "settings/ServiceLogPopover.h"
#include "settings/SettingsCard.h"
#include "support/FakeGateway.h"
#include "support/ListKeyboardCheck.h"
#include "support/ScreenshotSupport.h"
#include "support/SectionWindow.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {

// The rows' probes reach the fake on this thread or fail at once; their
// limits are beyond any stall of a busy machine, so a probe the fake answers
// never reads as unreachable.
const EndpointProber::Timeouts kProbeLimits{30s, 30s};

// Finds a row's spec by service id in the table behind LocalEndpointRows and returns a copy. An id
// that matches no entry yields a value-initialised spec instead of a failure, so a mistyped id
// would only show in the checks that follow.
EndpointRowSpec specOf(const char* serviceId) {
    for (const EndpointRowSpec& s : LocalEndpointRows::specs()) {
        if (s.serviceId == QLatin1String(serviceId)) {
            return s;
        }
    }
    return {};
}

// Hands the supervisor a fixed proxy master key. The log popover test prints this same text from a
// shell script and expects [REDACTED] in its place, so the two literals have to stay equal.
class KeySecrets : public DaemonSecrets {
public:
    QCoro::Task<QString> proxyMasterKey() override { co_return QStringLiteral("sk-proxy-master-5150"); }
};

// A supervisor over a temporary home, whose output capture the tests feed
// with short shell commands.
struct SupervisorRig {
    // The order of these members matters: prefs lives in a file under home, and the manager is
    // built from prefs and bus. Destruction runs in reverse, so the manager goes before the things
    // it was given, and the temporary directory goes last.
    testsupport::TempHome home;
    Preferences prefs{home.file(QStringLiteral("prefs.ini"))};
    EventBus bus;
    std::unique_ptr<LocalGatewayManager> manager;

    SupervisorRig() {
        // One attempt and a 200 ms limit keep a provider fetch from holding a test up. The venv
        // path names a directory that the rig never creates and the packaged gateway path is
        // emptied, so neither offers a program to start.
        DaemonConfig c = DaemonConfig::forHome(home.path());
        c.providerFetchAttempts = 1;
        c.providerFetchTimeout = 200ms;
        c.outputPoll = 50ms;
        c.venvPath = home.file(QStringLiteral("no-venv"));
        c.packagedGatewayPath.clear();
        DaemonHooks hooks;
        hooks.secrets = std::make_shared<KeySecrets>();
        manager = std::make_unique<LocalGatewayManager>(c, prefs, bus, hooks);
    }
    // Runs before any member is destroyed, so the manager still has its preferences, bus and home
    // directory while it stands down.
    ~SupervisorRig() { manager->standDown(); }

    // Runs `script` under the service's id, its output captured.
    void run(const QString& serviceId, const QString& script) {
        // The script is a single argument to sh -c, so the quotes, semicolons and redirections
        // inside it are the shell's to interpret. The service id passed along is the key under
        // which the output tails are looked up below.
        const auto d = testsupport::runTask(manager->spawnInProcessGroup(
            {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script}, {}, QString(), serviceId, 0));
        // A failed ASSERT returns from this helper only: the test is marked as failed, but its
        // body carries on after run().
        ASSERT_TRUE(d);
        // Each pass asks the supervisor to read the output again instead of waiting for its 50 ms
        // poll. The wait ends as soon as either stream has text, so a script must print something
        // on at least one of them, and a test that needs a particular text still has to wait for
        // that text itself.
        testsupport::waitUntil([&] {
            manager->refreshOutputTails();
            return !manager->lastStdoutTail().value(serviceId).isEmpty() ||
                   !manager->lastStderrTail().value(serviceId).isEmpty();
        });
    }
    // The proxy launch hands the master key over (its program is missing, so
    // nothing starts).
    void handOverProxyKey() { testsupport::runTask(manager->launchLiteLLM()); }
};

} // namespace

// Follows the lock and the stored endpoint separately: typing alone sets the lock, Return alone
// writes the value, and a later write to the preference replaces the text without touching the
// lock.
TEST(AdvancedEndpointRowView, TypingStoresWhenTheEditEndsAndSetsTheLock) {
    SupervisorRig rig;
    AdvancedEndpointRowView row(specOf("gateway"), nullptr, rig.prefs, rig.manager.get(), nullptr, kProbeLimits);
    row.show();
    auto* field = row.findChild<QLineEdit*>(QStringLiteral("endpointField"));
    auto* lock = row.findChild<QToolButton*>(QStringLiteral("lockButton"));
    ASSERT_TRUE(field && lock);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("http://host:port"));
    EXPECT_EQ(lock->toolTip(), QStringLiteral("Auto-detect can update this."));
    field->setFocus();
    // Collects every changed key, not just the endpoint's, because other preferences may change
    // during the edit; the check below therefore counts one key instead of the list's length.
    QStringList written;
    QObject::connect(&rig.prefs, &Preferences::changed, &row, [&](const QString& key) { written << key; });
    // After each of the eight characters the key must be missing altogether, which is stricter
    // than holding an empty text: a write of a partial address such as "mac:80" would be caught at
    // once.
    for (const QChar c : QStringLiteral("mac:8001")) {
        QTest::keyClick(field, c.toLatin1());
        EXPECT_FALSE(rig.prefs.contains(QLatin1String(PrefKey::antigravityEndpoint)));
    }
    EXPECT_TRUE(row.model().isLocked());
    // Return ends the edit: one write of the whole text.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(rig.prefs.textOr(PrefKey::antigravityEndpoint, {}), QStringLiteral("mac:8001"));
    // Counted before the write from elsewhere further down, so the one entry can only come from
    // the typing and Return.
    EXPECT_EQ(written.count(QLatin1String(PrefKey::antigravityEndpoint)), 1);
    EXPECT_EQ(lock->toolTip(), QStringLiteral("Manual Override Active. Auto-detect will not change this."));
    // A write from elsewhere shows in the field and leaves the lock.
    rig.prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://other:8001"));
    EXPECT_EQ(field->text(), QStringLiteral("http://other:8001"));
    // The button toggles. Typing had locked the row, so a single click unlocks it.
    lock->click();
    EXPECT_FALSE(row.model().isLocked());
}

TEST(AdvancedEndpointRowView, ResetButtonOnlyWhenLockedWithADetectedPort) {
    SupervisorRig rig;
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master")); // a Master's own row
    rig.prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://host:8000"));
    // Stored before the row is built, so the row starts out locked without any typing.
    rig.prefs.setBoolean(QStringLiteral("gateway_ManualOverride"), true);
    AdvancedEndpointRowView row(specOf("gateway"), nullptr, rig.prefs, rig.manager.get(), nullptr, kProbeLimits);
    // A child of a hidden window reports isVisible() as false whatever its own state, so without
    // this the checks for a hidden button would prove nothing.
    row.show();
    auto* reset = row.findChild<QToolButton*>(QStringLiteral("resetButton"));
    ASSERT_TRUE(reset);
    EXPECT_FALSE(reset->isVisible());
    rig.prefs.setInteger(QStringLiteral("detected_gatewayPort"), 8001);
    EXPECT_TRUE(reset->isVisible());
    EXPECT_EQ(reset->toolTip(), QStringLiteral("Reset to Detected Port (8001)"));
    reset->click();
    EXPECT_EQ(rig.prefs.textOr(PrefKey::antigravityEndpoint, {}), QStringLiteral("http://host:8001"));
    EXPECT_FALSE(row.model().isLocked());
    EXPECT_FALSE(reset->isVisible());

    // The supervisor's port detection reaches the unlocked row.
    emit rig.manager->daemonPortsDetected(
        {{QStringLiteral("ports"), QVariantMap{{QStringLiteral("gateway"), 8005}}}});
    // The reset above left the row unlocked, which is what lets the detection rewrite it: the host
    // stays and the port goes from 8001 to 8005.
    EXPECT_EQ(row.findChild<QLineEdit*>(QStringLiteral("endpointField"))->text(),
              QStringLiteral("http://host:8005"));

    // Read-only rows have neither lock nor reset.
    AdvancedEndpointRowView ollama(specOf("ollama"), nullptr, rig.prefs, nullptr, nullptr, kProbeLimits);
    // A null result means that the widgets are not created at all for such a row, which is more
    // than being hidden; findChild would still return a hidden one.
    EXPECT_EQ(ollama.findChild<QToolButton*>(QStringLiteral("lockButton")), nullptr);
    EXPECT_EQ(ollama.findChild<QLineEdit*>(QStringLiteral("endpointField")), nullptr);
}

// The local probe comes back online in both cases, so the kind of remote failure alone decides
// about the warning. Names under .invalid are reserved and never resolve, which gives the name
// lookup failure; the other address resolves and is refused.
TEST(AdvancedEndpointRowView, WarningLineOnlyForLocalOnlineAndRefused) {
    testsupport::FakeGateway server;
    server.on("GET", "/health", FakeReply::json(Json{{"status", "ok"}}));
    struct Case {
        QString endpoint;
        const char* magic;
        bool warning;
    } cases[] = {
        // The service answers on 127.0.0.1 only: through another address it refuses.
        {QStringLiteral("http://127.0.0.2:%1").arg(server.port()), "Refused", true},
        {QStringLiteral("http://mac.unconfigured.invalid:%1").arg(server.port()), "MagicDNS failed", false},
    };
    for (const Case& c : cases) {
        // A fresh supervisor and preferences file for each case, so that no endpoint or detected
        // port carries over from the one before.
        SupervisorRig rig;
        rig.prefs.setText(PrefKey::configServerEndpoint, c.endpoint);
        // The fake answers the local probe on this thread: its time-out outlasts
        // a stall of the thread (the first show under the sanitizer on a busy
        // machine). The other two fail at once.
        AdvancedEndpointRowView row(specOf("configServer"), nullptr, rig.prefs, nullptr, nullptr,
                                    kProbeLimits);
        row.show();
        // Showing the row starts its probes, and the two health values are settled only once
        // probing has ended. An ASSERT is used because the checks after it would otherwise read a
        // state still in motion.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !row.model().isProbing(); }, 30s));
        EXPECT_EQ(row.model().localHealth(), EndpointHealthState::online());
        EXPECT_EQ(row.model().magicHealth(), EndpointHealthState::offline(QString::fromUtf8(c.magic)));
        EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("tailscaleWarning"))->isVisible(), c.warning)
            << c.magic;
        // The failure text appears in both cases, also in the one that brings no warning line.
        EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("endpointDetail"))->text(),
                  QString::fromUtf8(c.magic));
    }
}

// Moves the detected port to 8001 and then away to 8000 on a row that is already shown, so the
// caption has to follow the preference in both directions and not merely appear once.
TEST(AdvancedEndpointRowView, UnifiedGatewayCaptionOnlyForPort8001) {
    SupervisorRig rig;
    AdvancedEndpointRowView row(specOf("claudeGateway"), nullptr, rig.prefs, nullptr, nullptr, kProbeLimits);
    row.show();
    auto* caption = row.findChild<QLabel*>(QStringLiteral("unifiedGatewayCaption"));
    EXPECT_FALSE(caption->isVisible());
    rig.prefs.setInteger(QStringLiteral("detected_claudeGatewayPort"), 8001);
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->text(), QStringLiteral("Detected via unified Gateway API on port 8001"));
    rig.prefs.setInteger(QStringLiteral("detected_claudeGatewayPort"), 8000);
    EXPECT_FALSE(caption->isVisible());
    // The gateway row never shows it.
    AdvancedEndpointRowView gateway(specOf("gateway"), nullptr, rig.prefs, nullptr, nullptr, kProbeLimits);
    // Gives the gateway row the very port that brings the caption up in the Claude row, so that
    // only the difference in service can keep it hidden.
    rig.prefs.setInteger(QStringLiteral("detected_gatewayPort"), 8001);
    gateway.show();
    EXPECT_FALSE(gateway.findChild<QLabel*>(QStringLiteral("unifiedGatewayCaption"))->isVisible());
}

// A probe's answer (the failure text, the warning line) or a detected port
// (the caption) never changes a row's height: the page below stays put.
TEST(AdvancedEndpointRowView, AnUpdateKeepsTheRowsHeight) {
    testsupport::FakeGateway server;
    server.on("GET", "/health", FakeReply::json(Json{{"status", "ok"}}));
    server.on("GET", "/api/v2/system/health", FakeReply::json(Json{{"status", "ok"}}));
    struct Case {
        const char* service;
        QString endpoint;
        const char* shows; // the line the update brings
    } cases[] = {
        {"configServer", QStringLiteral("http://127.0.0.2:%1").arg(server.port()), "tailscaleWarning"},
        {"configServer", QStringLiteral("http://mac.unconfigured.invalid:%1").arg(server.port()),
         "endpointDetail"},
        {"claudeGateway", QStringLiteral("http://127.0.0.2:%1").arg(server.port()), "unifiedGatewayCaption"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        SupervisorRig rig;
        const EndpointRowSpec spec = specOf(c.service);
        // The preference key comes from the spec, so one loop can set the endpoint of either
        // service.
        rig.prefs.setText(spec.endpointKey, c.endpoint);
        // The row shares the column with a stretch that takes up the spare height. The row
        // therefore keeps the height it asks for, and any extra need would show as growth instead
        // of vanishing into free space. Row and layout belong to the host and go with it at the
        // end of the pass.
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* row = new AdvancedEndpointRowView(spec, nullptr, rig.prefs, nullptr, &host, kProbeLimits);
        column->addWidget(row);
        column->addStretch(1);
        host.resize(640, 600);
        // Forces the layout while the host is still hidden. Probes start when the row is shown, so
        // the height is measured before any answer or detected port could have changed it.
        column->activate();
        const int before = row->height();
        auto* line = row->findChild<QLabel*>(QLatin1String(c.shows));
        ASSERT_NE(line, nullptr);
        host.show();
        // Set in every case for simplicity; only the claudeGateway case waits for the caption that
        // it brings.
        rig.prefs.setInteger(QStringLiteral("detected_claudeGatewayPort"), 8001);
        // Waits for the line itself as well as for the end of the probes. If the line never came,
        // the height would stay the same for the wrong reason and the comparison would mean
        // nothing.
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return !row->model().isProbing() && line->isVisible(); }, 30s));
        // Layout requests travel as posted events. Delivering them and activating the column again
        // makes sure that the height read next already includes the new line.
        QCoreApplication::processEvents();
        column->activate();
        EXPECT_EQ(row->height(), before);
    }
}

// A gateway row that the engine mode turns off draws in the theme's grey,
// whatever colours its texts have while enabled.
TEST(LocalEndpointRowsView, ADisabledGatewayRowTakesTheDisabledTextColour) {
    SupervisorRig rig;
    AppearanceController appearance(rig.prefs, false);
    for (const auto& [theme, scheme] :
         {std::pair{"Light", ColorScheme::light}, std::pair{"Dark", ColorScheme::dark}}) {
        SCOPED_TRACE(theme);
        rig.prefs.setText(PrefKey::appTheme, QLatin1String(theme));
        // Set before the list is built, so the gateway row is already off when it first appears
        // and the list has to read the mode at construction.
        rig.prefs.setText(PrefKey::gatewayMode, QStringLiteral("Claude Agent SDK Only"));
        QCoreApplication::processEvents();
        LocalEndpointRowsView list(nullptr, rig.prefs, rig.manager.get(), {}, nullptr, kProbeLimits);
        list.show();
        QCoreApplication::processEvents();
        // Resolved for the scheme of this pass by name, so the expected colour does not depend on
        // whether the application has really switched.
        const QColor grey = ThemeColors::textTertiary.resolve(scheme);
        AdvancedEndpointRowView* row = list.row(QStringLiteral("gateway"));
        ASSERT_FALSE(row->isEnabled());
        auto* title = row->findChild<QLabel*>(QStringLiteral("endpointTitle"));
        auto* field = row->findChild<QLineEdit*>(QStringLiteral("endpointField"));
        auto* logs = row->findChild<QPushButton*>(QStringLiteral("viewLogsButton"));
        ASSERT_TRUE(title && field && logs);
        // Each kind of widget draws its text with a different palette role: WindowText for the
        // label, Text for the line edit, ButtonText for the button. All three must turn grey, and
        // the wait allows for a style sheet that polishes them later. On failure the three actual
        // colours are printed.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                return title->palette().color(QPalette::Disabled, QPalette::WindowText) == grey &&
                       field->palette().color(QPalette::Disabled, QPalette::Text) == grey &&
                       logs->palette().color(QPalette::Disabled, QPalette::ButtonText) == grey;
            },
            30s))
            << title->palette().color(QPalette::Disabled, QPalette::WindowText).name().toStdString() << " "
            << field->palette().color(QPalette::Disabled, QPalette::Text).name().toStdString() << " "
            << logs->palette().color(QPalette::Disabled, QPalette::ButtonText).name().toStdString();
        // The enabled Claude row keeps its own colour.
        auto* claudeTitle =
            list.row(QStringLiteral("claudeGateway"))->findChild<QLabel*>(QStringLiteral("endpointTitle"));
        // The counterpart to the grey row: it shows that the disabled colour is tied to the row
        // and does not spread over the whole list.
        EXPECT_EQ(claudeTitle->palette().color(QPalette::Active, QPalette::WindowText),
                  ThemeColors::textSecondary.resolve(scheme));
    }
    // The style and palette belong to the whole application, so they are put back for the tests
    // that run afterwards in the same process.
    testsupport::resetAppearance();
}

// Switching the appearance while the rows are shown: the style sheet's
// re-polish must not bring back the colours of the appearance left behind.
TEST(AdvancedEndpointRowView, TextsTakeTheAppearanceSwitchedTo) {
    SupervisorRig rig;
    AppearanceController appearance(rig.prefs, false);
    struct Switch {
        const char* from;
        const char* to;
        ColorScheme scheme;
    };
    // Both directions are tried, because colours left behind by Light and by Dark are different
    // mistakes and one direction would not reveal the other.
    for (const Switch& c : {Switch{"Light", "Dark", ColorScheme::dark}, Switch{"Dark", "Light", ColorScheme::light}}) {
        const char* from = c.from;
        const char* to = c.to;
        const ColorScheme scheme = c.scheme;
        SCOPED_TRACE(to);
        rig.prefs.setText(PrefKey::appTheme, QLatin1String(from));
        QCoreApplication::processEvents();
        // Built and shown under the first theme, with events processed, so that its labels really
        // carry the old colours before the switch.
        AdvancedEndpointRowView row(specOf("ollama"), nullptr, rig.prefs, nullptr, nullptr, kProbeLimits);
        row.show();
        QCoreApplication::processEvents();
        rig.prefs.setText(PrefKey::appTheme, QLatin1String(to));
        auto* text = row.findChild<QLabel*>(QStringLiteral("endpointText"));
        auto* title = row.findChild<QLabel*>(QStringLiteral("endpointTitle"));
        ASSERT_NE(text, nullptr);
        ASSERT_NE(title, nullptr);
        // The address and the title use different theme colours, primary and secondary, so both
        // are compared. The wait runs the event loop, which lets a late re-polish happen before
        // the result counts.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return text->palette().color(QPalette::WindowText) == ThemeColors::textPrimary.resolve(scheme) &&
                   title->palette().color(QPalette::WindowText) == ThemeColors::textSecondary.resolve(scheme);
        }, 30s)) << text->palette().color(QPalette::WindowText).name().toStdString();
    }
    testsupport::resetAppearance();
}

// The model's shown flag follows the widget's show and hide. No events are processed between
// show() and the probing check, so the first probe has to start within show() itself and not at
// some later tick.
TEST(AdvancedEndpointRowView, TimerRunsOnlyWhileShown) {
    SupervisorRig rig;
    AdvancedEndpointRowView row(specOf("gateway"), nullptr, rig.prefs, nullptr, nullptr, kProbeLimits);
    EXPECT_FALSE(row.model().isShown());
    row.show();
    EXPECT_TRUE(row.model().isShown());
    EXPECT_TRUE(row.model().isProbing()) << "coming on screen probes";
    row.hide();
    EXPECT_FALSE(row.model().isShown());
}

TEST(ServiceLogPopover, ShowsTheCapturedOutputRedactedWithItsFallbacks) {
    SupervisorRig rig;
    // Makes the master key known to the supervisor before a script prints it; the popover is
    // expected to show the line with the key replaced.
    rig.handOverProxyKey();
    // Writes to stderr only, so that stdout ends up with nothing in it.
    rig.run(QStringLiteral("litellm"), QStringLiteral("printf 'master_key: sk-proxy-master-5150\\n' >&2"));
    // The entry for stdout must exist although it is empty. That separates this case, shown as an
    // empty text, from a service without any entry, which gets the fallback text at the end of the
    // test.
    ASSERT_TRUE(rig.manager->lastStdoutTail().contains(QStringLiteral("litellm")));

    AdvancedEndpointRowView proxy(specOf("litellm"), nullptr, rig.prefs, rig.manager.get(), nullptr, kProbeLimits);
    // Leaves room around the popover's 500 by 400 scroll area, so that it can lie wholly inside
    // the window as checked below.
    proxy.resize(900, 700);
    proxy.show();
    auto* button = proxy.findChild<QPushButton*>(QStringLiteral("viewLogsButton"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("View Logs"));
    EXPECT_TRUE(testsupport::showsAFocusFrame(button)) << "its style sheet leaves only a faint mark";
    button->click();
    ServiceLogPopover* popover = proxy.logPopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    // A popup is a top-level window, so its geometry is in screen coordinates like that of the
    // row's window, and the two rectangles can be compared directly.
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(popover->stdoutText(), QString()) << "an empty entry is shown empty";
    EXPECT_EQ(popover->stderrText(), QStringLiteral("master_key: [REDACTED]\n"));
    auto* scroll = popover->findChild<QWidget*>(QStringLiteral("serviceLogScroll"));
    EXPECT_EQ(scroll->size(), QSize(500, 400));
    // Inside the row's window, which is large enough for it.
    EXPECT_TRUE(proxy.window()->geometry().contains(popover->geometry()))
        << popover->geometry().x() << "," << popover->geometry().y();

    // While open it follows the supervisor.
    rig.run(QStringLiteral("litellm"), QStringLiteral("printf 'second launch\\n'"));
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return popover->stdoutText() == QStringLiteral("second launch\n"); }));
    // The first launch had left text here. Its disappearance shows that a new launch replaces the
    // captured output of both streams instead of adding to it.
    EXPECT_EQ(popover->stderrText(), QString());
    // A long line without spaces is not cut: it scrolls sideways.
    rig.run(QStringLiteral("litellm"), QStringLiteral("printf '%0300d\\n' 7"));
    // The format pads 7 with zeros to 300 characters and adds a newline, 301 in all, so a size
    // above 300 means that the complete line has arrived.
    ASSERT_TRUE(testsupport::waitUntil([&] { return popover->stdoutText().size() > 300; }));
    auto* area = popover->findChild<QScrollArea*>(QStringLiteral("serviceLogScroll"));
    ASSERT_TRUE(area);
    // A maximum above zero means that the content is wider than the viewport; wrapped text would
    // leave it at zero.
    ASSERT_TRUE(testsupport::waitUntil([&] { return area->horizontalScrollBar()->maximum() > 0; }));

    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());

    // A service with nothing recorded shows both fallbacks.
    AdvancedEndpointRowView config(specOf("configServer"), nullptr, rig.prefs, rig.manager.get(), nullptr,
                                   kProbeLimits);
    config.show();
    // Opens the popover without the button. This rig never ran anything under configServer, so
    // neither stream has an entry for it.
    config.showLogs();
    EXPECT_EQ(config.logPopover()->stdoutText(), QStringLiteral("No stdout logs"));
    EXPECT_EQ(config.logPopover()->stderrText(), QStringLiteral("No stderr logs"));
    config.logPopover()->close();
}

TEST(LocalEndpointRowsView, FiveRowsGreyedPerEngineModeConfigServerFollows) {
    SupervisorRig rig;
    std::vector<qint64> restarts;
    rig.prefs.setText(PrefKey::gatewayMode, QStringLiteral("Claude Agent SDK Only"));
    // Held by pointer so that the test can destroy the list halfway and watch what happens to an
    // unfinished edit. The rig and the vector are declared earlier and outlive it, which the
    // callback needs because it still fires during that destruction.
    auto list = std::make_unique<LocalEndpointRowsView>(
        nullptr, rig.prefs, rig.manager.get(), [&](qint64 p) { restarts.push_back(p); }, nullptr, kProbeLimits);
    list->show();
    ASSERT_EQ(list->rows().size(), 5);
    EXPECT_FALSE(list->entry(QStringLiteral("gateway"))->isEnabled());
    EXPECT_TRUE(list->entry(QStringLiteral("claudeGateway"))->isEnabled());
    // Changed while the list is on screen: the rows must follow the preference without being
    // rebuilt.
    rig.prefs.setText(PrefKey::gatewayMode, QStringLiteral("Antigravity Only"));
    EXPECT_TRUE(list->entry(QStringLiteral("gateway"))->isEnabled());
    EXPECT_FALSE(list->entry(QStringLiteral("claudeGateway"))->isEnabled());
    for (const char* id : {"ollama", "litellm", "configServer"}) {
        EXPECT_TRUE(list->entry(QLatin1String(id))->isEnabled()) << id;
    }

    // Typing in the config server row restarts once, when the edit ends; the
    // port it already listens on (8080) restarts nothing.
    auto* field =
        list->row(QStringLiteral("configServer"))->findChild<QLineEdit*>(QStringLiteral("endpointField"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("mac:8080"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(restarts.empty());
    // Selects the old address so that typing replaces it; otherwise the new text would be added to
    // it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("mac:9090"));
    EXPECT_TRUE(restarts.empty());
    QTest::keyClick(field, Qt::Key_Return);
    // One entry for the whole edit: the shorter ports passed through on the way, 9, 90 and 909,
    // must not cause restarts of their own.
    EXPECT_EQ(restarts, (std::vector<qint64>{9090}));
    // Typed and not ended: applies when the list goes.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QStringLiteral("1"));
    EXPECT_EQ(restarts.size(), 1u);
    // Destroying the list ends the open edit, so 9091 is both reported and stored. The field
    // belongs to the list and must not be used after this.
    list.reset();
    EXPECT_EQ(restarts, (std::vector<qint64>{9090, 9091}));
    EXPECT_EQ(rig.prefs.integer(PrefKey::configServerPort), 9091);
}

// Renders the rows in a settings card, with the log popover open over them.
TEST(EndpointRowsPictures, RowsAndAnOpenLogPopover) {
    // Without the variable the pictures go into the temporary directory and disappear with it, so
    // the test then only proves that they can be drawn and saved.
    const QString wanted = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
    QTemporaryDir temp;
    const QString outDir = wanted.isEmpty() ? temp.path() : wanted;
    QDir().mkpath(outDir);

    testsupport::FakeGateway server;
    server.on("GET", "/api/v2/system/health", FakeReply::json(Json{{"status", "ok"}}).after(15ms));
    server.on("GET", "/health", FakeReply::json(Json{{"status", "ok"}}));
    SupervisorRig rig;
    // Fills both streams with one script. arg() puts the port in before the shell sees the text;
    // any other percent sign added here would be taken by printf as a format.
    rig.run(
        QStringLiteral("gateway"),
        QStringLiteral("printf 'INFO:     Started server process [4242]\\nINFO:     Waiting for application "
                       "startup.\\nINFO:     Application startup complete.\\nINFO:     Uvicorn running on "
                       "http://0.0.0.0:%1 (Press CTRL+C to quit)\\n'; printf 'WARNING:  google.adk not "
                       "available, continuing without it\\n' >&2")
            .arg(server.port()));
    Preferences& prefs = rig.prefs;
    const QString endpoint = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    prefs.setText(PrefKey::antigravityEndpoint, endpoint);
    prefs.setText(PrefKey::claudeEndpoint, endpoint);
    prefs.setText(PrefKey::configServerEndpoint, QStringLiteral("127.0.0.2:%1").arg(server.port()));
    prefs.setBoolean(QStringLiteral("gateway_ManualOverride"), true);
    prefs.setInteger(QStringLiteral("detected_gatewayPort"), 8001);
    prefs.setInteger(QStringLiteral("detected_claudeGatewayPort"), 8001);
    // A port that was just free, so no service is expected to answer the Ollama row.
    prefs.setInteger(QStringLiteral("detected_ollamaPort"), testsupport::freeLoopbackPort());

    AppearanceController appearance(prefs, false);
    for (const char* theme : {"Light", "Dark"}) {
        prefs.setText(PrefKey::appTheme, QLatin1String(theme));
        QCoreApplication::processEvents();
        QWidget window;
        window.setObjectName(QStringLiteral("screenshotWindow"));
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        // Read after the events of the theme change have been processed, because current() depends
        // on the scheme active at that moment.
        pal.setColor(QPalette::Window, ThemeColors::background.current());
        window.setPalette(pal);
        auto* layout = new QVBoxLayout(&window);
        auto* list = new LocalEndpointRowsView(nullptr, prefs, rig.manager.get(), {}, nullptr);
        layout->addWidget(new SettingsCard(QStringLiteral("Tailscale Mesh Network"),
                                           QStringLiteral("Endpoints of the services on this Master."),
                                           QStringLiteral("network"), list));
        layout->addStretch(1);
        window.resize(900, 720);
        window.show();
        // The pictures should show settled rows, so none is taken while any row is still probing.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (AdvancedEndpointRowView* r : list->rows()) {
                if (r->model().isProbing()) {
                    return false;
                }
            }
            return true;
        }));
        QCoreApplication::processEvents();
        QImage rows = window.grab().toImage();
        EXPECT_TRUE(
            rows.save(QDir(outDir).filePath(QStringLiteral("endpoint-rows-%1.png").arg(theme).toLower())));

        AdvancedEndpointRowView* gateway = list->row(QStringLiteral("gateway"));
        gateway->showLogs();
        ServiceLogPopover* popover = gateway->logPopover();
        ASSERT_TRUE(popover && popover->isVisible());
        QCoreApplication::processEvents();
        // The popup is a window of its own: drawn into the window's picture
        // where it stands.
        QImage composed = rows;
        // Painting detaches the copy from the image it shares data with, so the picture of the
        // rows alone stays as it was.
        QPainter p(&composed);
        // Goes through screen coordinates, the only system that the two separate windows have in
        // common.
        const QPoint at = window.mapFromGlobal(popover->mapToGlobal(QPoint(0, 0)));
        p.drawImage(at, popover->grab().toImage());
        // The painter has to let go of the image before it is saved.
        p.end();
        EXPECT_TRUE(composed.save(
            QDir(outDir).filePath(QStringLiteral("endpoint-rows-log-popover-%1.png").arg(theme).toLower())));
        popover->close();
    }
    // Puts the application-wide state back: theme, style sheet, palette and active scheme. The
    // theme comes first because the controller is still alive and reacts to that preference; the
    // plain values set after it then have the last word.
    prefs.setText(PrefKey::appTheme, QStringLiteral("Light"));
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    ThemeColors::setActiveScheme(ColorScheme::light);
}

// Every icon button of the endpoint rows (check again, beside and inside each
// row) shows the focus frame when the keyboard reaches it, in both
// appearances: the style sheet that keeps them flat clears their own mark.
// With CORVENAL_SCREENSHOT_DIR the list is kept as a picture per appearance,
// the first row's "check again" in focus.
TEST(LocalEndpointRowsView, ItsIconButtonsShowAFocusFrameInBothAppearances) {
    const testsupport::ScreenshotDir shots;
    SupervisorRig rig;
    AppearanceController appearance(rig.prefs, false);
    for (const char* theme : {"Light", "Dark"}) {
        SCOPED_TRACE(theme);
        rig.prefs.setText(PrefKey::appTheme, QLatin1String(theme));
        appearance.apply();
        QCoreApplication::processEvents();
        LocalEndpointRowsView list(nullptr, rig.prefs, rig.manager.get(), {}, nullptr, kProbeLimits);
        list.show();
        QCoreApplication::processEvents();
        // Records which buttons were really examined. Hidden and disabled ones are skipped, so
        // without the two checks after the loop a list with no usable buttons would pass
        // unnoticed.
        QSet<QString> checked;
        for (QToolButton* button : list.findChildren<QToolButton*>()) {
            if (!button->isVisibleTo(&list) || !button->isEnabled()) {
                continue;
            }
            SCOPED_TRACE(button->objectName().toStdString());
            EXPECT_TRUE(testsupport::showsAFocusFrame(button));
            checked.insert(button->objectName());
        }
        EXPECT_TRUE(checked.contains(QStringLiteral("entryReprobeButton")));
        EXPECT_TRUE(checked.contains(QStringLiteral("reprobeButton")));
        auto* first = list.findChild<QToolButton*>(QStringLiteral("entryReprobeButton"));
        ASSERT_NE(first, nullptr);
        // Checked a second time for its effect on the focus: the loop ended on another button, and
        // the picture needs this one focused.
        EXPECT_TRUE(testsupport::showsAFocusFrame(first));
        EXPECT_TRUE(shots.save(list, QStringLiteral("settings-endpoint-rows-focus-%1.png")
                                         .arg(QString::fromLatin1(theme).toLower())));
    }
    testsupport::resetAppearance();
}
