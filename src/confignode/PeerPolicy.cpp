/*
 * Turns network texts into a list of subnets and answers whether a peer address lies in one of
 * them. The two factories fill a policy, and allows() only reads it: it brings the peer to plain
 * IPv4 where that is possible, then tries loopback and each subnet in turn.
 */
#include "confignode/PeerPolicy.h"

namespace {

QList<PeerPolicy::Subnet> meshRanges() {
    return {QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
            QHostAddress::parseSubnet(QStringLiteral("fd7a:115c:a1e0::/48"))};
}

} // namespace

PeerPolicy PeerPolicy::withDefaults(const QStringList& extraNetworks, QStringList* rejected) {
    PeerPolicy policy;
    policy.m_networks = meshRanges();
    for (const QString& entry : extraNetworks) {
        const QString text = entry.trimmed();
        if (text.isEmpty()) {
            continue;
        }
        Subnet subnet = QHostAddress::parseSubnet(text);
        if (subnet.first.isNull() && !text.contains(QLatin1Char('/'))) {
            // A lone address: a network of one.
            const QHostAddress single(text);
            if (!single.isNull()) {
                subnet = {single, single.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
            }
        }
        if (subnet.first.isNull()) {
            // The entry is handed back as given, before trimming; blank entries are passed over
            // above and not reported.
            if (rejected) {
                rejected->append(entry);
            }
            continue;
        }
        policy.m_networks.append(subnet);
    }
    return policy;
}

PeerPolicy PeerPolicy::only(const QList<Subnet>& networks, bool allowLoopback) {
    PeerPolicy policy;
    policy.m_networks = networks;
    policy.m_allowLoopback = allowLoopback;
    return policy;
}

bool PeerPolicy::allows(const QHostAddress& peer) const {
    if (peer.isNull()) {
        return false;
    }
    // An IPv4 peer on a dual-stack socket shows up as ::ffff:a.b.c.d.
    QHostAddress address = peer;
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    if (isV4) {
        address = QHostAddress(v4);
    }
    if (m_allowLoopback && address.isLoopback()) {
        return true;
    }
    for (const Subnet& net : m_networks) {
        if (address.isInSubnet(net)) {
            return true;
        }
    }
    return false;
}
