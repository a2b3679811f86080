#pragma once

// The HTTP/1.1 server a Master runs for the other nodes: one request per
// connection, answered and closed. Peers are checked before a byte is read;
// every limit a peer could stretch (head, body, time, connections, memory)
// is bounded, and one peer cannot take the slots another one needs.

#include "confignode/ConfigRouter.h"
#include "confignode/HttpRequestParser.h"
#include "confignode/RefusalLog.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class Preferences;
class QTcpServer;

class ConfigServer : public QObject {
    Q_OBJECT
public:
    enum class StateKind { failed, stopped, starting, running };
    struct ServerState {
        StateKind kind = StateKind::stopped;
        // The failure's description; empty unless failed.
        QString failure;
        bool operator==(const ServerState&) const = default;
    };

    struct Options {
        // From accept to a complete head: a peer that trickles its headers
        // gives its slot back soon.
        std::chrono::milliseconds headTimeout{10000};
        // From accept to a complete request, and again for sending the answer.
        std::chrono::milliseconds requestTimeout{30000};
        int maxConnections = 32;
        // One address never holds more; and a peer that already holds one
        // never takes the last free slot, which stays for a peer holding none.
        int maxConnectionsPerPeer = 8;
        // Request bodies of all connections together, reserved from each
        // head's Content-Length. Never below limits.maxBodyBytes, so one
        // document of the largest size is always possible.
        std::uint64_t maxBodyBytesInFlight = 512ull * 1024 * 1024;
        // What the 503 of a server at one of its limits asks the peer to wait.
        std::chrono::seconds retryAfter{5};
        std::chrono::milliseconds retryDelay{5000};
        std::chrono::milliseconds restartDelay{200};
        QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
        // Whether a peer is served at all; defaultPeerCheck when empty.
        std::function<bool(const QHostAddress&)> peerCheck;
        HttpRequestParser::Limits limits;
        // The /browse root; the home folder when empty.
        QString homePath;
        // Time for the refusal log; the system clock when none.
        const Clock* clock = nullptr;
    };

    // Loopback, the mesh ranges and the networks stored under
    // configServerAllowedNetworks, read on each call so a new network
    // applies without a restart.
    static bool defaultPeerCheck(const Preferences& preferences, const QHostAddress& peer);

    static ConfigServer& shared();

    explicit ConfigServer(Preferences& preferences, QObject* parent = nullptr);
    ConfigServer(Preferences& preferences, Options options, QObject* parent = nullptr);
    ~ConfigServer() override;

    // Without a port: the stored configServerPort. 0, a missing value, or
    // anything outside 1..65535 listens on 8080.
    void start(std::optional<qint64> port = std::nullopt);
    void stop();
    // stop(), then start(port) after a short pause.
    void restart(qint64 port);

    ServerState state() const { return m_state; }
    bool isRunning() const { return m_state.kind == StateKind::running; }
    quint16 port() const { return m_port; }
    int activeConnections() const { return m_activeConnections; }

    ConfigRouter& router() { return m_router; }

signals:
    void stateChanged(const ConfigServer::ServerState& state);
    // A connection ended (answered, refused, timed out or dropped); for tests.
    void connectionClosed();

private:
    friend class ConfigConnection;
    void setState(ServerState state);
    void acceptDescriptor(qintptr descriptor);
    bool peerAllowed(const QHostAddress& peer) const;
    bool hasRoomFor(const QString& peer) const;
    // Reserves `bytes` of the shared body budget; false when it would overflow.
    bool reserveBodyBytes(std::uint64_t bytes);
    void connectionFinished(const QString& peer, std::uint64_t reservedBodyBytes);
    QByteArray busyAnswer(const std::string& message) const;
    void noteRefusal(const QString& reason, const QString& peer);
    void writeRefusalCounts();
    void report(const QString& line) const;

    Preferences& m_preferences;
    Options m_options;
    ConfigRouter m_router;
    ServerState m_state;
    quint16 m_port = 8080;
    QTcpServer* m_listener = nullptr;
    QTimer m_retryTimer;
    QTimer m_restartTimer;
    std::optional<qint64> m_pendingPort;
    int m_activeConnections = 0;
    QHash<QString, int> m_connectionsByPeer;
    std::uint64_t m_bodyBytesInFlight = 0;
    RefusalLog m_refusals;
    QTimer m_refusalFlush;
    double m_lastRefusalSweep = 0;
};
