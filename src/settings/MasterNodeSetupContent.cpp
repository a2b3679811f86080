#include "settings/MasterNodeSetupContent.h"

#include "core/Constants.h"

#include <QPointer>
#include <QStringList>
#include "core/SignalWait.h"
#include <qcoro/qcorotask.h>

using Kind = GatewayState::Kind;
using Engine = LocalGatewayManager::Engine;

namespace MasterNodeSetupContent {

QString meshNamePlaceholder() {
    return QStringLiteral("e.g. gateway-host.") + QString::fromLatin1(Constants::kPlaceholderMeshDomain);
}

SetupStatus status(const GatewayState& state) {
    switch (state.kind()) {
    case Kind::checking:
        return {QStringLiteral("Checking\u2026"), SetupTone::grey};
    case Kind::notInstalled:
        return {QStringLiteral("Missing"), SetupTone::red};
    case Kind::installing:
        return {QStringLiteral("Installing\u2026"), SetupTone::orange};
    case Kind::ready:
    case Kind::running:
        return {QStringLiteral("Installed"), SetupTone::green};
    case Kind::starting:
        return {QStringLiteral("Starting\u2026"), SetupTone::orange};
    case Kind::stopping:
        return {QStringLiteral("Stopping\u2026"), SetupTone::orange};
    case Kind::error:
        return {QStringLiteral("Error"), SetupTone::red};
    }
    return {};
}

std::vector<SetupRowContent> rows(const EngineStates& s) {
    return {{QStringLiteral("Antigravity SDK:"), status(s.antigravity)},
            {QStringLiteral("ChromaDB Memory:"), status(s.chromadb)},
            {QStringLiteral("Claude Agent SDK:"), status(s.claude)},
            {QStringLiteral("Local Ollama:"), status(s.ollama)},
            {QStringLiteral("LiteLLM Proxy:"), status(s.litellm)}};
}

SetupAction action(const GatewayState& antigravity, bool installerCanRun) {
    switch (antigravity.kind()) {
    case Kind::checking:
        return SetupAction::checkingProgress;
    case Kind::notInstalled:
    case Kind::error:
        return installerCanRun ? SetupAction::installButton : SetupAction::nothing;
    default:
        return SetupAction::nothing;
    }
}

QString advice(const LocalGatewayManager::GatewayLookup& lookup, const GatewayState& antigravity,
               bool installerCanRun) {
    QStringList parts;
    const MissingGatewayContent missing = OrchestratorContent::missingGateway(lookup, true);
    if (missing.shown) {
        parts << missing.title + QLatin1Char('\n') + missing.places + QLatin1Char('\n') + missing.howTo;
    }
    if (!installerCanRun && (antigravity.is(Kind::notInstalled) || antigravity.is(Kind::error))) {
        const InstallSectionContent needs =
            OrchestratorContent::installSection(Engine::antigravity, GatewayState::notInstalled(), false);
        parts << needs.text + QLatin1Char('\n') + needs.message;
    }
    return parts.join(QStringLiteral("\n\n"));
}

std::vector<Engine> installOrder() {
    return {Engine::antigravity, Engine::chromadb, Engine::litellm, Engine::claude};
}

} // namespace MasterNodeSetupContent

namespace {
void runInstaller(LocalGatewayManager& m, Engine engine) {
    switch (engine) {
    case Engine::antigravity:
        m.installAntigravitySDK();
        return;
    case Engine::chromadb:
        m.installChromaDB();
        return;
    case Engine::litellm:
        m.installLiteLLM();
        return;
    case Engine::claude:
        m.installClaudeAgentSDK();
        return;
    case Engine::ollama:
        m.installOllama();
        return;
    }
}
} // namespace

namespace MasterNodeSetupContent {

namespace {
bool g_installersRunning = false; // main thread only
} // namespace

bool installersRunning() { return g_installersRunning; }

QCoro::Task<void> runInstallers(QPointer<LocalGatewayManager> manager) {
    if (g_installersRunning) {
        co_return;
    }
    g_installersRunning = true;
    const struct RunEnds {
        ~RunEnds() { g_installersRunning = false; }
    } runEnds;
    for (Engine engine : installOrder()) {
        if (!manager) {
            co_return;
        }
        runInstaller(*manager, engine);
        while (manager && manager->state(engine).is(Kind::installing)) {
            // Bounded waits, so a supervisor that goes away never strands this task.
            co_await signalwait::emittedWithin(manager.data(), &LocalGatewayManager::engineStateChanged,
                                               std::chrono::seconds(1));
        }
    }
}

} // namespace MasterNodeSetupContent
