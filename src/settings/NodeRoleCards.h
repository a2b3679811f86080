#pragma once

// The settings page's two node-role cards over the application's own
// services: the shared preferences, the daemon supervisor's port detection
// and the runtime controller. The page builds each card through its factory.

#include "settings/EndpointsCard.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class EndpointBookkeeper;
class QWidget;

struct NodeRoleCardInputs {
    // This machine's mesh host name; none: "localhost".
    std::function<QCoro::Task<std::optional<QString>>()> detectTailscaleDNSName;
    // The endpoint rows; the plain read-only rows stand in while none is given.
    EndpointsCard::Rows rows;
};

struct NodeRoleCardFactories {
    std::function<QWidget*()> nodeRoleCard;
    std::function<QWidget*()> endpointsCard;
    // The bookkeeper both cards share. It lives as long as the application,
    // so a detection or auto-configuration started on the page ends its run
    // after the page has gone.
    EndpointBookkeeper* bookkeeper = nullptr;
};

// The first call makes the application's bookkeeper with its mesh-name
// detection; later calls (one per visit of the page) share it.
NodeRoleCardFactories nodeRoleCardFactories(NodeRoleCardInputs inputs);
