#include "workspaces/ui/SessionConsole.h"

#include "console/ConsoleServices.h"
#include "console/GatewayConsoleView.h"

namespace SessionConsole {

QWidget* create(const std::string& sessionId) {
    return new GatewayConsoleView(sessionId, sharedConsoleEventCache(), sharedConsoleGatewayApi());
}

} // namespace SessionConsole
