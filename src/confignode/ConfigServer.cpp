#include "confignode/ConfigServer.h"

#include "app/core/AppLogger.h"
#include "app/core/Constants.h"
#include "app/core/PreferenceKeys.h"
#include "app/core/Preferences.h"
#include "confignode/HttpMessages.h"
#include "confignode/PeerPolicy.h"
#include "confignode/StoreSnapshotRoutes.h"
#include "store/ModelContainer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

const std::string kCategory = "ConfigServer";
constexpr qint64 kReadChunk = 65536;

QHostAddress peerOf(qintptr descriptor) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return {};
    }
    return QHostAddress(reinterpret_cast<const sockaddr*>(&storage));
}

// Hands each accepted descriptor over before Qt wraps it in a socket, so a
// refused peer never has a byte read.
class Listener : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override {
        if (onIncoming) {
            onIncoming(descriptor);
        } else {
            ::close(static_cast<int>(descriptor));
        }
    }
};

quint16 effectivePort(qint64 requested) {
    return (requested >= 1 && requested <= 65535) ? static_cast<quint16>(requested) : quint16(Constants::kConfigServerPort);
}

} // namespace

// One exchange: read one request within the time limit, answer it, close.
class ConfigConnection : public QObject {
public:
    ConfigConnection(ConfigServer& server, QTcpSocket* socket)
        : QObject(&server), m_server(server), m_socket(socket), m_parser(server.m_options.limits) {
        m_socket->setParent(this);
        m_socket->setReadBufferSize(kReadChunk);
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &ConfigConnection::onDeadline);
        connect(m_socket, &QTcpSocket::readyRead, this, &ConfigConnection::onReadable);
        connect(m_socket, &QTcpSocket::disconnected, this, &ConfigConnection::onDisconnected);
        m_deadline.start(server.m_options.requestTimeout);
        // Bytes may already wait in the socket.
        QMetaObject::invokeMethod(this, &ConfigConnection::onReadable, Qt::QueuedConnection);
    }

private:
    void onReadable() {
        while (m_parser.state() == HttpRequestParser::State::needMore && m_socket->bytesAvailable() > 0) {
            const QByteArray chunk = m_socket->read(kReadChunk);
            m_parser.feed(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())));
        }
        settle();
    }

    void onDisconnected() {
        m_peerGone = true;
        if (m_parser.state() == HttpRequestParser::State::needMore) {
            // Whatever arrived is read first; a request cut off stays undone.
            while (m_socket->bytesAvailable() > 0 && m_parser.state() == HttpRequestParser::State::needMore) {
                const QByteArray chunk = m_socket->read(kReadChunk);
                m_parser.feed(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())));
            }
            if (m_parser.state() == HttpRequestParser::State::needMore) {
                m_parser.finish();
                if (m_parser.state() == HttpRequestParser::State::failed) {
                    m_server.report(QStringLiteral("ConfigServer: Dropped an incomplete request from ") + m_socket->peerAddress().toString());
                }
                finish();
                return;
            }
            settle();
            return;
        }
        if (!m_routing) {
            finish();
        }
    }

    void settle() {
        if (m_dispatched) {
            return;
        }
        switch (m_parser.state()) {
        case HttpRequestParser::State::needMore:
            return;
        case HttpRequestParser::State::failed: {
            m_dispatched = true;
            const HttpParseError& e = m_parser.error();
            send(confignode::jsonResponse(e.status, QString::fromStdString(e.reason), confignode::errorBody(e.message)));
            return;
        }
        case HttpRequestParser::State::complete:
            m_dispatched = true;
            if (m_parser.request().isEmpty()) {
                finish();
                return;
            }
            m_deadline.stop();
            m_routing = true;
            disconnect(m_socket, &QTcpSocket::readyRead, this, &ConfigConnection::onReadable);
            serve(m_parser.takeRequest());
            return;
        }
    }

    // Started and left running; QCoro 0.8's then()/connect() on a temporary
    // task reads the task after it is gone once the route suspends.
    QCoro::Task<void> serve(HttpRequest request) {
        QPointer<ConfigConnection> self(this);
        const QByteArray answer = co_await m_server.m_router.routeConfigRequest(std::move(request));
        if (!self) {
            co_return;
        }
        m_routing = false;
        if (m_peerGone) {
            finish();
            co_return;
        }
        send(answer);
    }

    void send(const QByteArray& answer) {
        if (m_peerGone || m_socket->state() != QAbstractSocket::ConnectedState) {
            finish();
            return;
        }
        // A peer that stops reading cannot hold the slot for ever.
        m_deadline.start(m_server.m_options.requestTimeout);
        m_answerSent = true;
        m_socket->write(answer);
        m_socket->disconnectFromHost();
        if (m_socket->state() == QAbstractSocket::UnconnectedState) {
            finish();
        }
    }

    void onDeadline() {
        if (!m_dispatched) {
            m_dispatched = true;
            send(confignode::jsonResponse(408, QStringLiteral("Request Timeout"), confignode::errorBody("Request timeout")));
            return;
        }
        if (m_routing) {
            return;
        }
        m_socket->abort();
        finish();
    }

    void finish() {
        if (m_finished) {
            return;
        }
        m_finished = true;
        m_deadline.stop();
        m_socket->disconnect(this);
        m_socket->abort();
        m_server.connectionFinished();
        deleteLater();
    }

    ConfigServer& m_server;
    QTcpSocket* m_socket;
    HttpRequestParser m_parser;
    QTimer m_deadline;
    bool m_dispatched = false;
    bool m_routing = false;
    bool m_peerGone = false;
    bool m_answerSent = false;
    bool m_finished = false;
};

ConfigServer& ConfigServer::shared() {
    static ConfigServer* instance = [] {
        auto* server = new ConfigServer(Preferences::shared());
        static StoreSnapshotRoutes routes(sharedModelContainer().mainContext(), Preferences::shared());
        server->router().setSnapshotRoutes(&routes);
        return server;
    }();
    return *instance;
}

ConfigServer::ConfigServer(Preferences& preferences, QObject* parent) : ConfigServer(preferences, Options(), parent) {}

ConfigServer::ConfigServer(Preferences& preferences, Options options, QObject* parent)
    : QObject(parent),
      m_preferences(preferences),
      m_options(std::move(options)),
      m_router(ConfigRouter::Dependencies{&preferences, m_options.homePath, [this]() { return m_port; }, nullptr}) {
    m_retryTimer.setSingleShot(true);
    m_restartTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this]() { start(m_port); });
    connect(&m_restartTimer, &QTimer::timeout, this, [this]() { start(m_pendingPort); });
}

ConfigServer::~ConfigServer() = default;

void ConfigServer::report(const QString& line) const {
    const QByteArray text = line.toUtf8();
    std::fprintf(stdout, "%s\n", text.constData());
    std::fflush(stdout);
    AppLogger::shared().info(text.toStdString(), kCategory);
}

void ConfigServer::setState(ServerState state) {
    if (m_state == state) {
        return;
    }
    m_state = std::move(state);
    emit stateChanged(m_state);
}

void ConfigServer::start(std::optional<qint64> port) {
    if (m_state.kind == StateKind::starting || m_state.kind == StateKind::running) {
        return;
    }
    m_retryTimer.stop();
    setState({StateKind::starting, {}});
    const qint64 requested = port ? *port : m_preferences.integer(QLatin1String(PrefKey::configServerPort));
    m_port = effectivePort(requested);

    auto* listener = new Listener();
    listener->setParent(this);
    listener->onIncoming = [this](qintptr descriptor) { acceptDescriptor(descriptor); };
    if (!listener->listen(m_options.bindAddress, m_port)) {
        // Seen as a failure of the running listener (a taken port, say): retried.
        const QString description = listener->errorString();
        delete listener;
        setState({StateKind::failed, description});
        report(QStringLiteral("ConfigServer: Failed — ") + description);
        m_retryTimer.start(m_options.retryDelay);
        return;
    }
    m_listener = listener;
    setState({StateKind::running, {}});
    report(QStringLiteral("ConfigServer: Listening on port ") + QString::number(m_port));
}

void ConfigServer::stop() {
    // A pending retry or restart must not bring a stopped server back.
    m_retryTimer.stop();
    m_restartTimer.stop();
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    setState({StateKind::stopped, {}});
}

void ConfigServer::restart(qint64 port) {
    stop();
    m_pendingPort = port;
    m_restartTimer.start(m_options.restartDelay);
}

bool ConfigServer::peerAllowed(const QHostAddress& peer) const {
    if (m_options.peerCheck) {
        return m_options.peerCheck(peer);
    }
    // Read on every connection, so a new network applies without a restart.
    const QStringList extra = m_preferences.textList(QLatin1String(PrefKey::configServerAllowedNetworks));
    return PeerPolicy::withDefaults(extra).allows(peer);
}

void ConfigServer::acceptDescriptor(qintptr descriptor) {
    const QHostAddress peer = peerOf(descriptor);
    if (!peerAllowed(peer)) {
        ::close(static_cast<int>(descriptor));
        report(QStringLiteral("ConfigServer: Refused connection from ") + (peer.isNull() ? QStringLiteral("an unknown peer") : peer.toString()));
        emit connectionClosed();
        return;
    }
    if (m_activeConnections >= m_options.maxConnections) {
        ::close(static_cast<int>(descriptor));
        emit connectionClosed();
        return;
    }
    auto* socket = new QTcpSocket();
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(static_cast<int>(descriptor));
        delete socket;
        emit connectionClosed();
        return;
    }
    ++m_activeConnections;
    new ConfigConnection(*this, socket);
}

void ConfigServer::connectionFinished() {
    --m_activeConnections;
    emit connectionClosed();
}
