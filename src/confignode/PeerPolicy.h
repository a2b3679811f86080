#pragma once

// Which peers the config server serves: loopback and the mesh network's
// ranges (100.64.0.0/10, fd7a:115c:a1e0::/48), plus any networks the user
// adds for nodes that meet on a LAN. Everyone else is dropped unread.

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QStringList>

class PeerPolicy {
public:
    using Subnet = QPair<QHostAddress, int>;

    // Loopback and the mesh ranges, plus `extraNetworks` ("192.168.1.0/24",
    // "10.0.0.7", ...). Entries that do not parse are skipped and returned
    // through `rejected` when given.
    static PeerPolicy withDefaults(const QStringList& extraNetworks, QStringList* rejected = nullptr);
    // Nothing but the given networks (tests, and a user who wants less).
    static PeerPolicy only(const QList<Subnet>& networks, bool allowLoopback);

    bool allows(const QHostAddress& peer) const;

private:
    QList<Subnet> m_networks;
    bool m_allowLoopback = true;
};
