#include "OrchestratorRig.h"

#include "core/PreferenceKeys.h"

#include <QLabel>
#include <QPushButton>

namespace orchestratortest {

namespace {

DaemonConfig rigConfig(const daemontest::FakeHome& home, OrchestratorRig::Launch launch) {
    DaemonConfig c = home.config(0.01);
    c.defaultGatewayPort = testsupport::freeLoopbackPort();
    c.litellmPort = testsupport::freeLoopbackPort();
    c.ollamaPort = testsupport::freeLoopbackPort();
    // The fakes start in well under the (unscaled) probe count.
    c.healthPause = std::max(c.healthPause, std::chrono::milliseconds(25));
    if (launch != OrchestratorRig::Launch::packaged) {
        c.packagedGatewayPath = home.path() + QStringLiteral("/no-gateway");
    }
    if (launch == OrchestratorRig::Launch::fromSourceFolder) {
        c.gatewayFallbackDir = home.path();
    }
    if (launch == OrchestratorRig::Launch::nothingInstalled) {
        c.uvCandidates = {home.path() + QStringLiteral("/no-uv")};
    }
    return c;
}

} // namespace

OrchestratorRig::OrchestratorRig(daemontest::FakeHome& home, Launch launch)
    : h(home, rigConfig(home, launch)) {
    const DaemonConfig& c = h.manager->config();
    h.prefs.setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("master"));
    h.prefs.setText(QString::fromLatin1(PrefKey::antigravityEndpoint),
                    QStringLiteral("http://127.0.0.1:%1").arg(c.defaultGatewayPort));
    h.prefs.setInteger(QStringLiteral("gatewayPort"), c.defaultGatewayPort);
    h.prefs.setInteger(QStringLiteral("litellmPort"), c.litellmPort);
    h.prefs.setInteger(QStringLiteral("ollamaPort"), c.ollamaPort);
    QObject::connect(h.manager.get(), &LocalGatewayManager::daemonPortsDetected, h.manager.get(),
                     [this] { ++pipelinesDone; });
}

OrchestratorRig::~OrchestratorRig() {
    LocalGatewayManager& m = *h.manager;
    testsupport::waitUntil(
        [&m] {
            for (auto e : {LocalGatewayManager::Engine::antigravity, LocalGatewayManager::Engine::chromadb,
                           LocalGatewayManager::Engine::litellm, LocalGatewayManager::Engine::claude}) {
                if (m.isInstallerRunning(e)) {
                    return false;
                }
            }
            return !m.lifecycleActor().isOperationInProgress();
        },
        std::chrono::seconds(30));
    // Let posted presses and their first steps run out.
    testsupport::spin(std::chrono::milliseconds(20));
}

void OrchestratorRig::check() {
    testsupport::runTask(h.manager->checkInstallation());
}

void OrchestratorRig::createVenv() {
    h.manager->installAntigravitySDK();
    testsupport::waitUntil(
        [this] { return !h.manager->isInstallerRunning(LocalGatewayManager::Engine::antigravity); },
        std::chrono::seconds(30));
}

bool OrchestratorRig::waitPipelines(int count, std::chrono::milliseconds limit) {
    return testsupport::waitUntil(
        [this, count] {
            return pipelinesDone >= count && !h.manager->lifecycleActor().isOperationInProgress();
        },
        limit);
}

QString statusOf(QWidget& view, const char* label) {
    auto* l = view.findChild<QLabel*>(QStringLiteral("orchestratorStatus:") + QString::fromUtf8(label));
    return l ? l->text() : QStringLiteral("<no row>");
}

QString setupStatusOf(QWidget& page, const char* label) {
    auto* l = page.findChild<QLabel*>(QStringLiteral("setupStatus:") + QString::fromUtf8(label));
    return l ? l->text() : QStringLiteral("<no row>");
}

QPushButton* visibleButton(QWidget& root, const QString& text) {
    for (QPushButton* b : root.findChildren<QPushButton*>()) {
        if (b->text() == text && b->isVisible()) {
            return b;
        }
    }
    return nullptr;
}

QPushButton* visibleButton(QWidget& root, const char* text) {
    return visibleButton(root, QString::fromUtf8(text));
}

QLabel* visibleLabel(QWidget& root, const QString& text) {
    for (QLabel* l : root.findChildren<QLabel*>()) {
        if (l->text() == text && l->isVisible()) {
            return l;
        }
    }
    return nullptr;
}

QLabel* visibleLabel(QWidget& root, const char* text) {
    return visibleLabel(root, QString::fromUtf8(text));
}

bool visibleLabelIn(QWidget& root, const char* text) {
    return visibleLabel(root, text) != nullptr;
}

} // namespace orchestratortest
