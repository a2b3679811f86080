#pragma once

// The Master's five local endpoint rows, in display order, and the engine
// modes in which a row is disabled. Widget-free.

#include "settings/EndpointRowSpec.h"

#include <QString>

#include <vector>

class Preferences;

namespace LocalEndpointRows {

// Gateway, Claude gateway (empty title: the row works its title out),
// model server, proxy, config server.
std::vector<EndpointRowSpec> specs();

// The gateway row is disabled under "Claude Agent SDK Only", the Claude
// gateway row under "Antigravity Only"; a text that is no engine mode reads
// as the settings page's default "Hybrid (Both)", which disables nothing.
bool isDisabled(const QString& serviceId, const QString& gatewayModeText);
bool isDisabled(const QString& serviceId, const Preferences& preferences);

} // namespace LocalEndpointRows
