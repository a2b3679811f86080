// The orchestrator card and the Master node setup page offscreen, over a real
// supervisor on a temporary home whose programs the fake daemon plays.

#include "OrchestratorRig.h"

#include "core/DetachedTask.h"
#include "core/PreferenceKeys.h"
#include "settings/LocalGatewayOrchestratorView.h"
#include "settings/MasterNodeSetupView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace orchestratortest;
using Engine = LocalGatewayManager::Engine;
using daemontest::FakeHome;

namespace {

const QString kKey = QStringLiteral("sk-test-4f9a8b7c6d5e");

LogRedactor hideKey() {
    return [](const QString& text) { return QString(text).replace(kKey, QStringLiteral("[redacted]")); };
}

TEST(OrchestratorView, InstallChromaDBGoesInstallingThenReady) {
    FakeHome home;
    OrchestratorRig rig(home, OrchestratorRig::Launch::nothingInstalled);
    rig.createVenv();
    rig.check();
    LocalGatewayOrchestratorView view(*rig.h.manager, rig.h.prefs);
    view.show();
    EXPECT_EQ(statusOf(view, "ChromaDB Memory:"), QStringLiteral("Not Installed"));

    QStringList seen;
    QObject::connect(rig.h.manager.get(), &LocalGatewayManager::engineStateChanged, &view, [&](Engine e) {
        if (e == Engine::chromadb) {
            seen << statusOf(view, "ChromaDB Memory:");
            if (QPushButton* b = visibleButton(view, "Install ChromaDB Memory")) {
                seen << b->text();
            }
            if (visibleLabel(view, "Installing ChromaDB via pip...")) {
                seen << QStringLiteral("progress row");
            }
        }
    });
    QPushButton* install = visibleButton(view, "Install ChromaDB Memory");
    ASSERT_NE(install, nullptr);
    QTest::mouseClick(install, Qt::LeftButton);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return rig.h.manager->chromadbState().is(GatewayState::Kind::ready); }));
    EXPECT_EQ(seen, (QStringList{"Installing...", "progress row", "Ready (Offline)"}));
    EXPECT_EQ(visibleButton(view, "Install ChromaDB Memory"), nullptr);
    EXPECT_TRUE(home.runs(QStringLiteral("pip"))
                    .back()
                    .argv.last()
                    .endsWith(QLatin1String("chromadb-requirements.txt")));
}

TEST(OrchestratorView, FailingPipShowsTheErrorRowAndRetryRunsAgain) {
    FakeHome home;
    OrchestratorRig rig(home, OrchestratorRig::Launch::nothingInstalled);
    rig.createVenv();
    rig.check();
    LocalGatewayOrchestratorView view(*rig.h.manager, rig.h.prefs);
    view.show();
    home.setConf(QStringLiteral("pip"), QStringLiteral("exit_code=3\n"));
    const size_t pipRuns = home.runs(QStringLiteral("pip")).size();

    QTest::mouseClick(visibleButton(view, "Install ChromaDB Memory"), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.h.manager->chromadbState().isError(); }));
    const QString message = QStringLiteral("pip install chromadb failed. Exit code: 3");
    EXPECT_NE(visibleLabel(view, "ChromaDB Error"), nullptr);
    EXPECT_NE(visibleLabel(view, message), nullptr);
    EXPECT_EQ(statusOf(view, "ChromaDB Memory:"), QStringLiteral("Error: ") + message);
    EXPECT_EQ(home.runs(QStringLiteral("pip")).size(), pipRuns + 1);

    home.setConf(QStringLiteral("pip"), QString());
    QPushButton* retry = visibleButton(view, "Retry Install");
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return rig.h.manager->chromadbState().is(GatewayState::Kind::ready); }));
    EXPECT_EQ(home.runs(QStringLiteral("pip")).size(), pipRuns + 2);
    EXPECT_EQ(visibleLabel(view, "ChromaDB Error"), nullptr);
}

TEST(OrchestratorView, RunPreflightAgainChecksThenStartsWhateverAutoStartHolds) {
    FakeHome home;
    OrchestratorRig rig(home);
    rig.h.prefs.setBoolean(QString::fromLatin1(PrefKey::autoStartDaemons), false);
    rig.check();
    rig.h.manager->setState(Engine::antigravity,
                            GatewayState::error(QStringLiteral("Failed to launch gateway process")));
    LocalGatewayOrchestratorView view(*rig.h.manager, rig.h.prefs);
    view.show();
    QWidget* panel = view.findChild<QWidget*>(QStringLiteral("gatewayErrorPanel"));
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(statusOf(view, "Gateway API:"), QStringLiteral("Offline"));
    rig.h.published.clear();

    QTest::mouseClick(visibleButton(view, "Run Preflight Again"), Qt::LeftButton);
    // Before anything else runs.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(statusOf(view, "Gateway API:"), QStringLiteral("Checking..."));
    EXPECT_EQ(statusOf(view, "Antigravity SDK Runtime:"), QStringLiteral("Checking..."));

    ASSERT_TRUE(rig.waitSettled());
    EXPECT_EQ(rig.h.events("Antigravity"), (QStringList{"checking", "ready", "starting", "running"}));
    EXPECT_EQ(rig.h.manager->antigravityState(), GatewayState::running());
    EXPECT_EQ(statusOf(view, "Gateway API:"), QStringLiteral("Online"));
    EXPECT_EQ(home.runs(QStringLiteral("gateway")).size(), 1u);
}

TEST(OrchestratorView, StartDaemonsIsDisabledWhileAStartRuns) {
    FakeHome home;
    OrchestratorRig rig(home);
    rig.check();
    LocalGatewayOrchestratorView view(*rig.h.manager, rig.h.prefs);
    view.show();
    QWidget* controls = view.findChild<QWidget*>(QStringLiteral("daemonControlsRow"));
    ASSERT_TRUE(controls->isVisible());
    QPushButton* start = visibleButton(view, "Start Daemons");
    QPushButton* stop = visibleButton(view, "Stop Daemons");
    ASSERT_TRUE(start && stop);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());

    int enabledWhileStarting = 0;
    int startingSeen = 0;
    QObject::connect(rig.h.manager.get(), &LocalGatewayManager::engineStateChanged, &view, [&](Engine) {
        if (OrchestratorContent::anyDaemonInTransition(EngineStates::of(*rig.h.manager))) {
            ++startingSeen;
            enabledWhileStarting += start->isEnabled() ? 1 : 0;
        }
    });
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return rig.h.manager->antigravityState().is(GatewayState::Kind::starting); }));
    EXPECT_FALSE(start->isEnabled());
    // A second press cannot queue another pipeline.
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(rig.waitSettled());
    EXPECT_GT(startingSeen, 0);
    EXPECT_EQ(enabledWhileStarting, 0);
    EXPECT_EQ(home.runs(QStringLiteral("gateway")).size(), 1u);
    EXPECT_TRUE(OrchestratorContent::allDaemonsRunning(EngineStates::of(*rig.h.manager)));
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());

    // Stop leaves the model server running, so the button stays enabled.
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return rig.h.manager->antigravityState().is(GatewayState::Kind::ready); }, 30s));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return !rig.h.manager->lifecycleActor().isOperationInProgress(); }));
    EXPECT_EQ(rig.h.manager->ollamaState(), GatewayState::running());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());

    // On a Client the row is gone.
    rig.h.prefs.setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("client"));
    EXPECT_FALSE(controls->isVisible());
}

TEST(OrchestratorView, LongGatewayStderrShowsItsEndAndCopiesAllRedacted) {
    FakeHome home;
    // 1,999 characters and the newline: a key early on and one in the last 500.
    QString text = QStringLiteral("Traceback (most recent call last): token=") + kKey;
    text += QString(1999 - text.size() - 300 - kKey.size(), QLatin1Char('x'));
    text += QStringLiteral(" api_key=") + kKey;
    text += QString(1999 - text.size(), QLatin1Char('y'));
    ASSERT_EQ(text.size(), 1999);
    home.setConf(QStringLiteral("preflight"),
                 QStringLiteral("exit_code=1\nstderr=") + text + QLatin1Char('\n'));
    OrchestratorRig rig(home, OrchestratorRig::Launch::fromSourceFolder);
    rig.check();
    LocalGatewayOrchestratorView view(*rig.h.manager, rig.h.prefs, hideKey());
    view.show();
    QTest::mouseClick(visibleButton(view, "Start Daemons"), Qt::LeftButton);
    ASSERT_TRUE(rig.waitSettled());
    // The reason goes with the state, not only into the log.
    ASSERT_EQ(rig.h.manager->antigravityState(),
              GatewayState::error(
                  QStringLiteral("Failed to launch gateway process: its import check failed (see the log below)")));
    const QString stored = rig.h.manager->lastStderrTail().value(QStringLiteral("gateway"));
    ASSERT_EQ(stored.size(), 2000);
    ASSERT_TRUE(stored.contains(kKey));

    auto* log = view.findChild<QPlainTextEdit*>(QStringLiteral("gatewayErrorLog"));
    ASSERT_TRUE(log && log->isVisible());
    const QString redacted = hideKey()(stored);
    EXPECT_EQ(log->toPlainText(), redacted.right(500));
    EXPECT_FALSE(log->toPlainText().contains(kKey));
    EXPECT_TRUE(log->toPlainText().contains(QLatin1String("api_key=[redacted]")));
    EXPECT_TRUE(log->textInteractionFlags() & Qt::TextSelectableByMouse);

    QPushButton* copy = visibleButton(view, "Copy Logs");
    ASSERT_NE(copy, nullptr);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(copy, Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, redacted);
    EXPECT_EQ(copied.size(), 2000 - 2 * kKey.size() + 2 * QStringLiteral("[redacted]").size());
    EXPECT_FALSE(copied.contains(kKey));
}

TEST(OrchestratorView, NoStderrNoLogAndNoCopy) {
    FakeHome home;
    OrchestratorRig rig(home);
    rig.check();
    rig.h.manager->setState(Engine::antigravity,
                            GatewayState::error(QStringLiteral("Python module import failed")));
    LocalGatewayOrchestratorView view(*rig.h.manager, rig.h.prefs);
    view.show();
    EXPECT_EQ(statusOf(view, "Gateway API:"), QStringLiteral("Import Error (API may be stale)"));
    EXPECT_NE(visibleLabel(view, "Python module import failed"), nullptr);
    EXPECT_NE(visibleButton(view, "Run Preflight Again"), nullptr);
    EXPECT_EQ(visibleButton(view, "Copy Logs"), nullptr);
    EXPECT_FALSE(view.findChild<QPlainTextEdit*>(QStringLiteral("gatewayErrorLog"))->isVisible());
    // No install button for the gateway in error.
    EXPECT_EQ(visibleButton(view, "Install Antigravity SDK"), nullptr);
}

TEST(OrchestratorView, RefreshLeavesSettledEnginesAlone) {
    FakeHome home;
    OrchestratorRig rig(home);
    rig.check();
    rig.h.manager->setState(Engine::claude, GatewayState::running());
    LocalGatewayOrchestratorView view(*rig.h.manager, rig.h.prefs);
    view.show();
    const EngineStates before = EngineStates::of(*rig.h.manager);
    int changes = 0;
    QObject::connect(rig.h.manager.get(), &LocalGatewayManager::engineStateChanged, &view,
                     [&] { ++changes; });
    QPushButton* refresh = visibleButton(view, "Refresh");
    ASSERT_NE(refresh, nullptr);
    QTest::mouseClick(refresh, Qt::LeftButton);
    testsupport::spin(50ms);
    EXPECT_EQ(changes, 0);
    const EngineStates after = EngineStates::of(*rig.h.manager);
    EXPECT_TRUE(after.antigravity == before.antigravity && after.claude == before.claude &&
                after.ollama == before.ollama && after.litellm == before.litellm &&
                after.chromadb == before.chromadb);

    // Only an engine still checking is decided.
    rig.h.manager->setState(Engine::litellm, GatewayState::checking());
    EXPECT_EQ(statusOf(view, "LiteLLM Proxy:"), QStringLiteral("Checking..."));
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return statusOf(view, "LiteLLM Proxy:") == "Ready (Offline)"; }));
    EXPECT_EQ(statusOf(view, "Claude Agent SDK:"), QStringLiteral("Configured & Online"));
}

TEST(OrchestratorView, AutoStartIsBoundToItsPreference) {
    FakeHome home;
    OrchestratorRig rig(home);
    rig.check();
    LocalGatewayOrchestratorView view(*rig.h.manager, rig.h.prefs);
    view.show();
    auto* toggle = view.findChild<QCheckBox*>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked()) << "registered default";
    toggle->click();
    EXPECT_FALSE(rig.h.prefs.boolean(QString::fromLatin1(PrefKey::autoStartDaemons)));
    rig.h.prefs.setBoolean(QString::fromLatin1(PrefKey::autoStartDaemons), true);
    EXPECT_TRUE(toggle->isChecked());
}

TEST(MasterNodeSetupView, InstallMissingDaemonsOnAFreshHomeReadiesAllFour) {
    FakeHome home;
    OrchestratorRig rig(home, OrchestratorRig::Launch::nothingInstalled);
    MasterNodeSetupView page(*rig.h.manager, rig.h.prefs);
    page.show();
    EXPECT_TRUE(visibleLabelIn(page, "Checking prerequisites..."));
    EXPECT_EQ(setupStatusOf(page, "Antigravity SDK:"), QStringLiteral("Checking\u2026"));
    // Shown: the installation check runs.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return visibleButton(page, "Install Missing Daemons") != nullptr; }));
    for (const char* row : {"Antigravity SDK:", "ChromaDB Memory:", "Claude Agent SDK:", "LiteLLM Proxy:"}) {
        EXPECT_EQ(setupStatusOf(page, row), QStringLiteral("Missing"));
    }

    QTest::mouseClick(visibleButton(page, "Install Missing Daemons"), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return rig.h.manager->antigravityState().is(GatewayState::Kind::installing); }));
    EXPECT_EQ(visibleButton(page, "Install Missing Daemons"), nullptr);
    EXPECT_EQ(setupStatusOf(page, "Antigravity SDK:"), QStringLiteral("Installing\u2026"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const EngineStates s = EngineStates::of(*rig.h.manager);
            return s.antigravity.is(GatewayState::Kind::ready) && s.chromadb.is(GatewayState::Kind::ready) &&
                   s.litellm.is(GatewayState::Kind::ready) && s.claude.is(GatewayState::Kind::ready);
        },
        30s));
    for (const char* row : {"Antigravity SDK:", "ChromaDB Memory:", "Claude Agent SDK:", "LiteLLM Proxy:"}) {
        EXPECT_EQ(setupStatusOf(page, row), QStringLiteral("Installed"));
    }
    // One after the other, the gateway's first.
    QStringList order;
    for (const auto& run : home.runs(QStringLiteral("pip"))) {
        order << QFileInfo(run.argv.last()).fileName();
    }
    EXPECT_EQ(order, (QStringList{"antigravity-requirements.txt", "chromadb-requirements.txt",
                                  "litellm-requirements.txt", "claude-requirements.txt"}));
    EXPECT_EQ(rig.h.events("Antigravity"), (QStringList{"notInstalled", "installing", "ready"}));
}

// The page keeps its height while the installers run: the progress row,
// the install button and the advice never push what is below them around.
TEST(MasterNodeSetupView, InstallingMovesNothingOnThePage) {
    FakeHome home;
    OrchestratorRig rig(home, OrchestratorRig::Launch::nothingInstalled);
    MasterNodeSetupView page(*rig.h.manager, rig.h.prefs);
    page.resize(560, page.sizeHint().height());
    page.show();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return visibleButton(page, "Install Missing Daemons") != nullptr; }));
    const auto height = [&] { return page.heightForWidth(page.width()); };
    const int before = height();
    // Taken after the page's own refresh of each state.
    std::vector<int> heights;
    QObject::connect(rig.h.manager.get(), &LocalGatewayManager::engineStateChanged, &page,
                     [&] { heights.push_back(height()); });
    QTest::mouseClick(visibleButton(page, "Install Missing Daemons"), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const EngineStates s = EngineStates::of(*rig.h.manager);
            return s.antigravity.is(GatewayState::Kind::ready) && s.chromadb.is(GatewayState::Kind::ready) &&
                   s.litellm.is(GatewayState::Kind::ready) && s.claude.is(GatewayState::Kind::ready);
        },
        30s));
    ASSERT_FALSE(heights.empty());
    for (const int h : heights) {
        EXPECT_EQ(h, before);
    }
}

TEST(MasterNodeSetupView, MeshNameIsStoredOnEveryEdit) {
    FakeHome home;
    OrchestratorRig rig(home);
    rig.h.prefs.setText(QString::fromLatin1(PrefKey::masterTailscaleDNS), QStringLiteral("old"));
    MasterNodeSetupView page(*rig.h.manager, rig.h.prefs);
    page.show();
    auto* field = page.findChild<QLineEdit*>(QStringLiteral("masterTailscaleDNS"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("old"));
    EXPECT_TRUE(field->placeholderText().startsWith(QLatin1String("e.g. ")));
    QStringList stored;
    QObject::connect(&rig.h.prefs, &Preferences::changed, &page, [&](const QString& key) {
        if (key == QLatin1String(PrefKey::masterTailscaleDNS)) {
            stored << rig.h.prefs.textOr(key, QString());
        }
    });
    field->clear();
    QTest::keyClicks(field, QStringLiteral("gw "));
    EXPECT_EQ(stored, (QStringList{"g", "gw", "gw "})) << "unchanged and unchecked";
    EXPECT_EQ(rig.h.prefs.textOr(QString::fromLatin1(PrefKey::masterTailscaleDNS), QString()),
              QStringLiteral("gw "));
    testsupport::waitUntil(
        [&] { return !rig.h.manager->antigravityState().is(GatewayState::Kind::checking); });
}

// One run of the installers at a time. While a run lasts the button stays
// away, although the gateway's row reads "Error" again once its pip failed and
// the next engine installs; a second run started meanwhile ends at once
// (two would run pip side by side in one environment).
TEST(MasterNodeSetupView, OneInstallRunAtATime) {
    FakeHome home;
    OrchestratorRig rig(home, OrchestratorRig::Launch::nothingInstalled);
    MasterNodeSetupView page(*rig.h.manager, rig.h.prefs);
    page.show();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return visibleButton(page, "Install Missing Daemons") != nullptr; }));
    home.setConf(QStringLiteral("pip"), QStringLiteral("exit_code=3\n"));
    const auto installing = [&] {
        const EngineStates s = EngineStates::of(*rig.h.manager);
        return s.antigravity.is(GatewayState::Kind::installing) || s.chromadb.is(GatewayState::Kind::installing) ||
               s.litellm.is(GatewayState::Kind::installing) || s.claude.is(GatewayState::Kind::installing);
    };
    // Taken after the page's own refresh of each state.
    int shownWhileInstalling = 0;
    int installingStates = 0;
    QObject::connect(rig.h.manager.get(), &LocalGatewayManager::engineStateChanged, &page, [&] {
        if (installing()) {
            ++installingStates;
            shownWhileInstalling += visibleButton(page, "Install Missing Daemons") != nullptr ? 1 : 0;
        }
    });

    QTest::mouseClick(visibleButton(page, "Install Missing Daemons"), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return rig.h.manager->antigravityState().is(GatewayState::Kind::installing); }));
    startDetached(MasterNodeSetupContent::runInstallers(rig.h.manager.get()));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !installing() && visibleButton(page, "Install Missing Daemons") != nullptr; }, 30s));

    EXPECT_GT(installingStates, 3);
    EXPECT_EQ(shownWhileInstalling, 0);
    const EngineStates s = EngineStates::of(*rig.h.manager);
    for (const GatewayState& state : {s.antigravity, s.chromadb, s.litellm, s.claude}) {
        EXPECT_TRUE(state.isError());
    }
    EXPECT_EQ(home.runs(QStringLiteral("pip")).size(), 4u);
}

} // namespace
