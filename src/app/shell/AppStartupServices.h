#pragma once

// The start-up seams filled with the process-wide services, and the signals
// of those services connected to the start-up's handlers.

#include "app/shell/AppStartup.h"

class LocalGatewayManager;

StartupServices realStartupServices();

// The gateway daemon reaching running runs the keyed provider refresh.
void observeGatewayState(AppStartup& startup, LocalGatewayManager& supervisor);
