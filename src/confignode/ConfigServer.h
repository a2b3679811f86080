#pragma once

// The HTTP/1.1 server a Master runs for the other nodes: one request per
// connection, answered and closed. Peers are checked before a byte is read;
// every limit a peer could stretch (head, body, time, connections) is bounded.

#include "confignode/ConfigRouter.h"
#include "confignode/HttpRequestParser.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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
        // From accept to a complete request, and again for sending the answer.
        std::chrono::milliseconds requestTimeout{30000};
        int maxConnections = 32;
        std::chrono::milliseconds retryDelay{5000};
        std::chrono::milliseconds restartDelay{200};
        QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
        // Whether a peer is served at all; by default loopback, the mesh
        // ranges and the networks stored under configServerAllowedNetworks.
        std::function<bool(const QHostAddress&)> peerCheck;
        HttpRequestParser::Limits limits;
        // The /browse root; the home folder when empty.
        QString homePath;
    };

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
    void connectionFinished();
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
};
