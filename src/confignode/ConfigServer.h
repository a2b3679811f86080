#pragma once

// The HTTP/1.1 server a Master runs for the other nodes: one request per
// connection, answered and closed. Peers are checked before a byte is read;
// every limit a peer could stretch (head, body, time, connections, memory)
// is bounded, and one peer cannot take the slots another one needs. Every
// loopback address is one peer: any local process can pick from all of
// 127.0.0.0/8. Turning a connection away is cheap and, per peer, answered
// only at a bounded rate; past it the connection is just closed.
// Connections live on a thread of their own: /health and the other routes
// that touch neither the store nor the preferences are answered there, even
// while the main thread merges a large snapshot; the rest are carried to
// the main thread and their answers back.

#include "confignode/ConfigRouter.h"
#include "confignode/HttpRequestParser.h"
#include "confignode/PeerPolicy.h"
#include "confignode/RefusalLog.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class Preferences;
class ConfigServerIo;
class QSocketNotifier;
class QTcpServer;
class QThread;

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
        // One peer never holds more; and a peer that already holds one never
        // takes the last free slot, which stays for a peer holding none.
        int maxConnectionsPerPeer = 8;
        // Request bodies of all connections together, reserved as their
        // bytes arrive (an announced length alone holds nothing). Never
        // below limits.maxBodyBytes, so one document of the largest size is
        // always possible.
        std::uint64_t maxBodyBytesInFlight = 512ull * 1024 * 1024;
        // Turned-away connections of one peer answered with a 503: this many
        // at once, refilled at this rate; the rest are closed unanswered.
        int refusalAnswerBurst = 16;
        double refusalAnswersPerSecond = 8;
        // Accepted per turn of the event loop, so a flood of connections
        // never starves the requests already admitted.
        int maxAcceptsPerTurn = 16;
        // Connections the kernel queues before they are accepted; a full
        // queue drops new ones and their sender waits a second to retry.
        int listenBacklog = 1024;
        // After the answer: how long the server reads away what a peer still
        // sends before closing, so the close does not reset the answer away.
        std::chrono::milliseconds lingerTimeout{2000};
        // What the 503 of a server at one of its limits asks the peer to wait.
        std::chrono::seconds retryAfter{5};
        std::chrono::milliseconds retryDelay{5000};
        std::chrono::milliseconds restartDelay{200};
        QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
        // Whether a peer is served at all; defaultPeerCheck when empty.
        std::function<bool(const QHostAddress&)> peerCheck;
        // The peer an address belongs to, for the per-peer limits;
        // defaultPeerName when empty.
        std::function<QString(const QHostAddress&)> peerName;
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
    // "loopback" for every loopback address, else the address itself.
    static QString defaultPeerName(const QHostAddress& peer);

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
    int activeConnections() const { return m_activeConnections.load(); }
    // Request body bytes held against the shared budget right now.
    std::uint64_t bodyBytesInFlight() const { return m_bodyBytesInFlight.load(); }

    ConfigRouter& router() { return m_router; }

signals:
    void stateChanged(const ConfigServer::ServerState& state);
    // A connection ended (answered, refused, timed out or dropped); for tests.
    void connectionClosed();

private:
    friend class ConfigConnection;
    friend class ConfigServerIo;
    // The route's answer from the main thread, awaited on the server's.
    QCoro::Task<QByteArray> routeOnMainThread(HttpRequest request);
    // Emits connectionClosed on the main thread.
    void noteClosed();
    PeerPolicy currentPolicy() const;
    void setState(ServerState state);
    void acceptPending();
    void acceptDescriptor(int descriptor);
    bool peerAllowed(const QHostAddress& peer);
    bool hasRoomFor(const QString& peer) const;
    struct PeerState {
        int connections = 0;
        double refusalAllowance = 0;
        double refilledAt = 0;
    };
    PeerState& peerState(const QString& peer);
    // Takes one answer from the peer's refusal allowance; false when spent.
    bool mayAnswerRefusal(const QString& peer);
    double now() const;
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
    std::atomic<quint16> m_port{8080};
    QTcpServer* m_listener = nullptr;
    // Everything below the listener lives on this thread.
    QThread* m_ioThread = nullptr;
    ConfigServerIo* m_io = nullptr;
    QTimer m_retryTimer;
    QTimer m_restartTimer;
    std::optional<qint64> m_pendingPort;
    std::atomic<int> m_activeConnections{0};
    // Answered connections still reading away what their peer sends; they
    // hold no slot, and at most maxConnections of them are kept.
    int m_lingering = 0;
    QHash<QString, PeerState> m_peers;
    // The allowed networks as last read; cleared when they change.
    std::optional<PeerPolicy> m_policy;
    std::atomic<std::uint64_t> m_bodyBytesInFlight{0};
    RefusalLog m_refusals;
    double m_lastRefusalSweep = 0;
};
