#pragma once

// What the Master node setup page shows, worked out from the supervisor's
// five engine states: the engine rows with their status texts and colours,
// and what stands under them (a progress row, the install button or nothing).
// No widget includes, so the tables run headless; MasterNodeSetupView draws
// these values.

#include "settings/OrchestratorContent.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <vector>

// The desktop's plain status colours; the view resolves them.
enum class SetupTone { grey, red, orange, green };

struct SetupStatus {
    QString text;
    SetupTone tone = SetupTone::grey;
    bool operator==(const SetupStatus&) const = default;
};

struct SetupRowContent {
    QString label;
    SetupStatus status;
    bool operator==(const SetupRowContent&) const = default;
};

// What stands under the engine card, decided by the gateway engine alone.
enum class SetupAction { nothing, checkingProgress, installButton };

namespace MasterNodeSetupContent {

inline const QString title = QStringLiteral("Master Node Setup");
inline const QString intro =
    QStringLiteral("Ensure the daemons are installed so clients can connect to this Gateway.");
inline const QString checkingPrerequisites = QStringLiteral("Checking prerequisites...");
inline const QString installMissingDaemons = QStringLiteral("Install Missing Daemons");
inline const QString meshNameTitle = QStringLiteral("Gateway Magic DNS");
inline const QString meshNameCaption =
    QStringLiteral("Client devices will use this DNS to discover your gateway automatically.");

// "e.g. " and an example mesh host name under the placeholder mesh domain.
QString meshNamePlaceholder();

// The status text and colour of an engine row (the error's message is not shown).
SetupStatus status(const GatewayState& state);
// The five rows, top to bottom: Antigravity, ChromaDB, Claude, Ollama, LiteLLM.
std::vector<SetupRowContent> rows(const EngineStates& states);
// An installer that cannot run here (no Python 3) offers no button; one that
// can is offered also after an error.
SetupAction action(const GatewayState& antigravity, bool installerCanRun = true);
// What the page says under the engines when something is missing: where the
// gateway is looked for and how to install it, and what the gateway's
// installer needs when it cannot run here. Empty when nothing is missing.
QString advice(const LocalGatewayManager::GatewayLookup& lookup, const GatewayState& antigravity,
               bool installerCanRun);
// The installers "Install Missing Daemons" runs, one after the other: the
// gateway's first, since the other three install into its Python environment.
std::vector<LocalGatewayManager::Engine> installOrder();

} // namespace MasterNodeSetupContent

namespace MasterNodeSetupContent {
// "Install Missing Daemons": each installer of installOrder(), called whatever
// the rows show and awaited until its engine has left `installing`, so the
// later three find the environment the first one made. A failure does not
// stop the ones after it. One run at a time: while one runs, another ends at
// once (it would start pip again in the same environment beside the first).
QCoro::Task<void> runInstallers(QPointer<LocalGatewayManager> manager);
// Whether a run of runInstallers is under way.
bool installersRunning();
} // namespace MasterNodeSetupContent
