#include "confignode/ConfigServer.h"

#include "core/AppLogger.h"
#include "core/BackgroundFuture.h"
#include "core/Clock.h"
#include "core/Constants.h"
#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "confignode/HttpMessages.h"
#include "confignode/PeerPolicy.h"
#include "confignode/StoreSnapshotRoutes.h"
#include "store/ModelContainer.h"

#include <QPromise>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QThread>
#include <qcoro/qcorofuture.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>

namespace {

const std::string kCategory = "ConfigServer";
constexpr qint64 kReadChunk = 65536;
// An answer is handed to the socket this much at a time, as it drains, so a
// large one is never copied whole in one turn of the event loop.
constexpr qint64 kWriteSlice = 256 * 1024;
// A refused or turned-away peer is logged once per this many seconds.
constexpr double kRefusalLogInterval = 60.0;

QHostAddress peerOf(qintptr descriptor) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return {};
    }
    return QHostAddress(reinterpret_cast<const sockaddr*>(&storage));
}

// An IPv4 peer on a dual-stack socket shows up as ::ffff:a.b.c.d; one
// address is one peer either way.
QHostAddress normalized(const QHostAddress& peer) {
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : peer;
}

// Answers a connection the server has no room for without giving it one:
// the 503 fits the socket buffer, and what the peer already sent is read
// away first so the close does not reset the answer away.
void refuseBusy(int descriptor, const QByteArray& answer) {
    (void)::send(descriptor, answer.constData(), static_cast<std::size_t>(answer.size()),
                 MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(descriptor, SHUT_WR);
    char scratch[4096];
    for (int i = 0; i < 16 && ::recv(descriptor, scratch, sizeof(scratch), MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(descriptor);
}

// The cheapest way out: a reset, no answer, nothing left in TIME_WAIT.
void dropAtOnce(int descriptor) {
    const linger reset{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    ::close(descriptor);
}

quint16 effectivePort(qint64 requested) {
    return (requested >= 1 && requested <= 65535) ? static_cast<quint16>(requested)
                                                  : quint16(Constants::kConfigServerPort);
}

} // namespace

// The server's own thread: the accepting notifier, the refusal log's timer
// and every connection live here.
class ConfigServerIo : public QObject {
public:
    explicit ConfigServerIo(ConfigServer& server) : m_server(server), m_refusalFlush(this) {
        m_refusalFlush.setSingleShot(true);
        connect(&m_refusalFlush, &QTimer::timeout, this, [this] { m_server.writeRefusalCounts(); });
    }

    void listen(int descriptor) {
        m_listening = descriptor;
        m_accept = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(m_accept, &QSocketNotifier::activated, this, [this] { m_server.acceptPending(); });
    }

    void stopListening() {
        delete m_accept;
        m_accept = nullptr;
        m_listening = -1;
    }

    // Out of descriptors: the queue stays readable, so waiting beats
    // spinning; the connections wait in the backlog.
    void pauseAccepting() {
        if (!m_accept) {
            return;
        }
        m_accept->setEnabled(false);
        QTimer::singleShot(100, m_accept, [notifier = QPointer<QSocketNotifier>(m_accept)] {
            if (notifier) {
                notifier->setEnabled(true);
            }
        });
    }

    int listening() const { return m_listening; }
    QTimer& refusalFlush() { return m_refusalFlush; }

private:
    ConfigServer& m_server;
    QSocketNotifier* m_accept = nullptr;
    int m_listening = -1;
    QTimer m_refusalFlush;
};

// One exchange: read one request within the time limits, answer it, close.
// Works on the descriptor itself: a peer that closes its sending side after
// a complete request still gets the answer (a socket object would take that
// end of stream for the end of the connection).
class ConfigConnection : public QObject {
public:
    ConfigConnection(ConfigServer& server, int descriptor, QString peer)
        : QObject(server.m_io), m_server(server), m_fd(descriptor), m_peer(std::move(peer)),
          m_parser(server.m_options.limits), m_readable(descriptor, QSocketNotifier::Read),
          m_writable(descriptor, QSocketNotifier::Write) {
        m_writable.setEnabled(false);
        m_deadline.setSingleShot(true);
        m_headDeadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &ConfigConnection::onDeadline);
        connect(&m_headDeadline, &QTimer::timeout, this, &ConfigConnection::onDeadline);
        connect(&m_readable, &QSocketNotifier::activated, this, &ConfigConnection::onReadable);
        connect(&m_writable, &QSocketNotifier::activated, this, &ConfigConnection::writeMore);
        m_deadline.start(server.m_options.requestTimeout);
        m_headDeadline.start(server.m_options.headTimeout);
    }

    ~ConfigConnection() override {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

private:
    enum class Phase { reading, routing, writing, lingering, done };

    // One read per notification: other connections get their turn between.
    void onReadable() {
        if (m_phase == Phase::lingering) {
            linger();
            return;
        }
        if (m_phase != Phase::reading) {
            m_readable.setEnabled(false);
            return;
        }
        const ssize_t got = ::recv(m_fd, m_readBuffer.data(), m_readBuffer.size(), 0);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                return;
            }
            finish(); // reset: nobody to answer
            return;
        }
        if (got == 0) {
            // End of stream. Whatever arrived is judged; a request cut off stays undone.
            m_peerSentAll = true;
            m_readable.setEnabled(false);
            if (m_parser.state() == HttpRequestParser::State::needMore) {
                const bool nothing = m_parser.bytesSeen() == 0;
                m_parser.finish();
                if (m_parser.state() == HttpRequestParser::State::failed || nothing) {
                    if (!nothing) {
                        m_server.noteRefusal(QStringLiteral("Dropped an incomplete request from"), m_peer);
                    }
                    finish();
                    return;
                }
            }
            settle();
            return;
        }
        m_parser.feed(std::string_view(m_readBuffer.data(), static_cast<std::size_t>(got)));
        if (m_parser.headComplete()) {
            m_headDeadline.stop();
        }
        if (!reserveBody()) {
            return;
        }
        settle();
    }

    // Holds against the shared budget what the body takes now, so a length
    // that is only announced holds nothing.
    bool reserveBody() {
        const std::uint64_t held = m_parser.state() == HttpRequestParser::State::failed
                                       ? 0
                                       : static_cast<std::uint64_t>(m_parser.request().body.capacity());
        if (held <= m_reservedBody) {
            return true;
        }
        if (!m_server.reserveBodyBytes(held - m_reservedBody)) {
            m_server.noteRefusal(QStringLiteral("Turned away a request body (too many in flight) from"),
                                 m_peer);
            send(m_server.busyAnswer("Too many request bodies in flight; try again later"));
            return false;
        }
        m_reservedBody = held;
        return true;
    }

    void settle() {
        if (m_phase != Phase::reading) {
            return;
        }
        switch (m_parser.state()) {
        case HttpRequestParser::State::needMore:
            return;
        case HttpRequestParser::State::failed: {
            const HttpParseError& e = m_parser.error();
            send(confignode::jsonResponse(e.status, QString::fromStdString(e.reason),
                                          confignode::errorBody(e.message)));
            return;
        }
        case HttpRequestParser::State::complete:
            if (m_parser.request().isEmpty()) {
                finish();
                return;
            }
            m_deadline.stop();
            m_headDeadline.stop();
            // Nothing more is read until the answer is out.
            m_readable.setEnabled(false);
            m_phase = Phase::routing;
            serve(m_parser.takeRequest());
            return;
        }
    }

    // Started and left running; QCoro 0.8's then()/connect() on a temporary
    // task reads the task after it is gone once the route suspends.
    // A route that fails is answered with its reason and the server goes on:
    // nothing else would ever answer the peer, and nothing may end the process.
    QCoro::Task<void> serve(HttpRequest request) {
        QPointer<ConfigConnection> self(this);
        QByteArray answer;
        std::exception_ptr failure;
        try {
            answer = ConfigRouter::answersWithoutMainThread(request)
                         ? co_await m_server.m_router.routeConfigRequest(std::move(request))
                         : co_await m_server.routeOnMainThread(std::move(request));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || m_phase != Phase::routing) {
            co_return;
        }
        if (failure) {
            const std::string reason = "The request failed: " + describeError(failure);
            AppLogger::shared().error(reason, kCategory);
            answer = confignode::jsonResponse(500, QStringLiteral("Internal Server Error"),
                                              confignode::errorBody(reason));
        }
        send(answer);
    }

    void send(const QByteArray& answer) {
        m_headDeadline.stop();
        m_readable.setEnabled(false);
        m_phase = Phase::writing;
        // A peer that stops reading cannot hold the slot for ever.
        m_deadline.start(m_server.m_options.requestTimeout);
        m_answer = answer;
        m_answerSent = 0;
        writeMore();
    }

    // A slice at a time as the socket drains, so a large answer is never
    // copied whole in one turn of the event loop.
    void writeMore() {
        if (m_phase != Phase::writing) {
            m_writable.setEnabled(false);
            return;
        }
        while (m_answerSent < m_answer.size()) {
            const qint64 slice = std::min(kWriteSlice, m_answer.size() - m_answerSent);
            const ssize_t written = ::send(m_fd, m_answer.constData() + m_answerSent,
                                           static_cast<std::size_t>(slice), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (written < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                    m_writable.setEnabled(true);
                    return;
                }
                finish(); // the peer is gone
                return;
            }
            m_answerSent += written;
            if (written < slice) {
                m_writable.setEnabled(true);
                return;
            }
        }
        m_writable.setEnabled(false);
        m_answer.clear();
        ::shutdown(m_fd, SHUT_WR);
        if (m_peerSentAll || m_server.m_lingering >= m_server.m_options.maxConnections) {
            finish();
            return;
        }
        // What the peer still sends is read away until it closes, so the
        // answer is not reset away; briefly. The exchange is over: its slot
        // and body budget go back now, for the peer's next request.
        m_phase = Phase::lingering;
        release();
        ++m_server.m_lingering;
        m_deadline.start(m_server.m_options.lingerTimeout);
        m_readable.setEnabled(true);
    }

    void release() {
        if (!m_released) {
            m_released = true;
            m_server.connectionFinished(m_peer, m_reservedBody);
        }
    }

    void linger() {
        for (int i = 0; i < 4; ++i) {
            const ssize_t got = ::recv(m_fd, m_readBuffer.data(), m_readBuffer.size(), 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                return;
            }
            if (got <= 0) {
                finish();
                return;
            }
        }
    }

    void onDeadline() {
        switch (m_phase) {
        case Phase::reading:
            send(confignode::jsonResponse(408, QStringLiteral("Request Timeout"),
                                          confignode::errorBody("Request timeout")));
            return;
        case Phase::routing:
            return;
        case Phase::writing:
            dropAtOnce(std::exchange(m_fd, -1));
            finish();
            return;
        case Phase::lingering:
        case Phase::done:
            finish();
            return;
        }
    }

    void finish() {
        if (m_phase == Phase::done) {
            return;
        }
        if (m_phase == Phase::lingering) {
            --m_server.m_lingering;
        }
        m_phase = Phase::done;
        m_deadline.stop();
        m_headDeadline.stop();
        m_readable.setEnabled(false);
        m_writable.setEnabled(false);
        if (m_fd >= 0) {
            ::close(std::exchange(m_fd, -1));
        }
        release();
        deleteLater();
    }

    ConfigServer& m_server;
    int m_fd;
    const QString m_peer;
    HttpRequestParser m_parser;
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    QTimer m_deadline;
    QTimer m_headDeadline;
    Phase m_phase = Phase::reading;
    std::uint64_t m_reservedBody = 0;
    bool m_peerSentAll = false;
    bool m_released = false;
    QByteArray m_answer;
    qint64 m_answerSent = 0;
    std::array<char, kReadChunk> m_readBuffer{};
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

ConfigServer::ConfigServer(Preferences& preferences, QObject* parent)
    : ConfigServer(preferences, Options(), parent) {}

ConfigServer::ConfigServer(Preferences& preferences, Options options, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_options(std::move(options)),
      m_router(
          ConfigRouter::Dependencies{&preferences, m_options.homePath, [this]() { return m_port.load(); }, nullptr}),
      m_refusals(kRefusalLogInterval) {
    m_retryTimer.setSingleShot(true);
    m_restartTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this]() { start(m_port.load()); });
    connect(&m_restartTimer, &QTimer::timeout, this, [this]() { start(m_pendingPort); });
    m_ioThread = new QThread(this);
    m_ioThread->setObjectName(QStringLiteral("ConfigServer"));
    m_io = new ConfigServerIo(*this);
    m_io->moveToThread(m_ioThread);
    m_ioThread->start();
    // Read here, where the preferences live, and handed over: once, and
    // again when they change, not for every connection.
    connect(&m_preferences, &Preferences::changed, this, [this](const QString& key) {
        if (key == QLatin1String(PrefKey::configServerAllowedNetworks)) {
            QMetaObject::invokeMethod(m_io, [this, policy = currentPolicy()] { m_policy = policy; });
        }
    });
    QMetaObject::invokeMethod(m_io, [this, policy = currentPolicy()] { m_policy = policy; });
}

ConfigServer::~ConfigServer() {
    // The connections go on their own thread, before it ends.
    QMetaObject::invokeMethod(
        m_io, [this] { delete std::exchange(m_io, nullptr); }, Qt::BlockingQueuedConnection);
    m_ioThread->quit();
    m_ioThread->wait();
}

PeerPolicy ConfigServer::currentPolicy() const {
    return PeerPolicy::withDefaults(m_preferences.textList(QLatin1String(PrefKey::configServerAllowedNetworks)));
}

void ConfigServer::noteClosed() {
    QMetaObject::invokeMethod(this, [this] { emit connectionClosed(); }, Qt::QueuedConnection);
}

QCoro::Task<QByteArray> ConfigServer::routeOnMainThread(HttpRequest request) {
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    QFuture<QByteArray> answer = promise->future();
    QMetaObject::invokeMethod(
        this,
        [this, promise, request = std::move(request)]() mutable {
            startDetached([](ConfigRouter& router, HttpRequest r,
                             std::shared_ptr<QPromise<QByteArray>> p) -> QCoro::Task<void> {
                // What the route throws goes to the waiting connection, which
                // answers it; the promise ends either way.
                try {
                    p->addResult(co_await router.routeConfigRequest(std::move(r)));
                } catch (...) {
                    p->setException(std::current_exception());
                }
                p->finish();
            }(m_router, std::move(request), promise));
        },
        Qt::QueuedConnection);
    const QByteArray result = co_await takeWhenDone(answer);
    co_return result;
}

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

    auto* listener = new QTcpServer(this);
    listener->setListenBacklogSize(m_options.listenBacklog);
    if (!listener->listen(m_options.bindAddress, m_port)) {
        const QString description = listener->errorString();
        const QAbstractSocket::SocketError error = listener->serverError();
        delete listener;
        setState({StateKind::failed, description});
        if (error == QAbstractSocket::AddressInUseError || error == QAbstractSocket::SocketResourceError) {
            // The port is taken or the system is short of sockets for now: retried.
            report(QStringLiteral("ConfigServer: Failed — ") + description);
            m_retryTimer.start(m_options.retryDelay);
        } else {
            // This address or port cannot be had at all; a retry would fail alike.
            report(QStringLiteral("ConfigServer: Failed to create listener — ") + description);
        }
        return;
    }
    // Accepted on the server's thread, a few per turn, and each handed over
    // before anything wraps it in a socket, so a refused peer never has a
    // byte read.
    listener->pauseAccepting();
    const int descriptor = static_cast<int>(listener->socketDescriptor());
    QMetaObject::invokeMethod(
        m_io, [this, descriptor] { m_io->listen(descriptor); }, Qt::BlockingQueuedConnection);
    m_listener = listener;
    setState({StateKind::running, {}});
    report(QStringLiteral("ConfigServer: Listening on port ") + QString::number(m_port));
}

void ConfigServer::stop() {
    // A pending retry or restart must not bring a stopped server back.
    m_retryTimer.stop();
    m_restartTimer.stop();
    if (m_listener) {
        // Off the descriptor before it closes (a port given up is free at once).
        QMetaObject::invokeMethod(m_io, [this] { m_io->stopListening(); }, Qt::BlockingQueuedConnection);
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

bool ConfigServer::defaultPeerCheck(const Preferences& preferences, const QHostAddress& peer) {
    const QStringList extra = preferences.textList(QLatin1String(PrefKey::configServerAllowedNetworks));
    return PeerPolicy::withDefaults(extra).allows(peer);
}

QString ConfigServer::defaultPeerName(const QHostAddress& peer) {
    return peer.isLoopback() ? QStringLiteral("loopback") : peer.toString();
}

bool ConfigServer::peerAllowed(const QHostAddress& peer) {
    if (m_options.peerCheck) {
        return m_options.peerCheck(peer);
    }
    return m_policy && m_policy->allows(peer);
}

bool ConfigServer::hasRoomFor(const QString& peer) const {
    const auto it = m_peers.constFind(peer);
    const int held = it == m_peers.constEnd() ? 0 : it->connections;
    if (m_activeConnections >= m_options.maxConnections || held >= m_options.maxConnectionsPerPeer) {
        return false;
    }
    // The last free slot is kept for a peer that holds none.
    return held == 0 || m_activeConnections < m_options.maxConnections - 1;
}

double ConfigServer::now() const {
    return (m_options.clock ? *m_options.clock : Clock::system()).monotonicSeconds();
}

ConfigServer::PeerState& ConfigServer::peerState(const QString& peer) {
    auto it = m_peers.find(peer);
    if (it == m_peers.end()) {
        // Forget quiet peers before the table grows with every address seen.
        if (m_peers.size() >= 4096) {
            for (auto p = m_peers.begin(); p != m_peers.end();) {
                p = p->connections == 0 ? m_peers.erase(p) : std::next(p);
            }
        }
        it = m_peers.insert(peer, PeerState{0, double(std::max(1, m_options.refusalAnswerBurst)), now()});
    }
    return it.value();
}

bool ConfigServer::mayAnswerRefusal(const QString& peer) {
    const double at = now();
    PeerState& state = peerState(peer);
    state.refusalAllowance =
        std::min(double(std::max(1, m_options.refusalAnswerBurst)),
                 state.refusalAllowance + (at - state.refilledAt) * m_options.refusalAnswersPerSecond);
    state.refilledAt = at;
    if (state.refusalAllowance < 1) {
        return false;
    }
    state.refusalAllowance -= 1;
    return true;
}

bool ConfigServer::reserveBodyBytes(std::uint64_t bytes) {
    const std::uint64_t budget = std::max(m_options.maxBodyBytesInFlight, m_options.limits.maxBodyBytes);
    if (bytes > budget - m_bodyBytesInFlight.load()) {
        return false;
    }
    m_bodyBytesInFlight += bytes;
    return true;
}

QByteArray ConfigServer::busyAnswer(const std::string& message) const {
    return confignode::serviceUnavailable(static_cast<int>(m_options.retryAfter.count()), message);
}

void ConfigServer::noteRefusal(const QString& reason, const QString& peer) {
    const double at = now();
    const QString line = m_refusals.note(reason, peer, at);
    if (!line.isEmpty()) {
        report(line);
    } else if (!m_io->refusalFlush().isActive()) {
        // A flood that stops still gets its count written.
        m_io->refusalFlush().start(std::chrono::seconds(static_cast<int>(kRefusalLogInterval)));
    }
    if (at - m_lastRefusalSweep >= kRefusalLogInterval) {
        writeRefusalCounts();
    }
}

void ConfigServer::writeRefusalCounts() {
    const double now = (m_options.clock ? *m_options.clock : Clock::system()).monotonicSeconds();
    m_lastRefusalSweep = now;
    for (const QString& line : m_refusals.sweep(now)) {
        report(line);
    }
}

void ConfigServer::acceptPending() {
    const int listening = m_io->listening();
    if (listening < 0) {
        return;
    }
    // The rest wait for the next turn, behind the reads of admitted peers.
    for (int i = 0; i < m_options.maxAcceptsPerTurn; ++i) {
        const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                m_io->pauseAccepting();
            }
            return;
        }
        acceptDescriptor(descriptor);
    }
}

void ConfigServer::acceptDescriptor(int descriptor) {
    const QHostAddress peer = normalized(peerOf(descriptor));
    // A refusal is counted and logged before the peer sees its close, so
    // whoever watches the peer's side never finds the log behind it.
    if (!peerAllowed(peer)) {
        noteRefusal(QStringLiteral("Refused connection from"),
                    peer.isNull() ? QStringLiteral("an unknown peer") : peer.toString());
        ::close(descriptor);
        noteClosed();
        return;
    }
    const QString name = m_options.peerName ? m_options.peerName(peer) : defaultPeerName(peer);
    if (!hasRoomFor(name)) {
        noteRefusal(QStringLiteral("Turned away a connection (too many open) from"), peer.toString());
        if (mayAnswerRefusal(name)) {
            refuseBusy(descriptor, busyAnswer("Too many connections; try again later"));
        } else {
            dropAtOnce(descriptor);
        }
        noteClosed();
        return;
    }
    ++m_activeConnections;
    ++peerState(name).connections;
    new ConfigConnection(*this, descriptor, name);
}

void ConfigServer::connectionFinished(const QString& peer, std::uint64_t reservedBodyBytes) {
    --m_activeConnections;
    m_bodyBytesInFlight -= reservedBodyBytes;
    auto it = m_peers.find(peer);
    if (it != m_peers.end()) {
        --it->connections;
    }
    noteClosed();
}
