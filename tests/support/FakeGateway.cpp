#include "support/FakeGateway.h"

#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <algorithm>

namespace testsupport {

namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QString decoded(const QByteArray& piece) {
    return QUrl::fromPercentEncoding(piece);
}

// Query pieces decode "+" as a blank, as form-encoded servers (FastAPI) do:
// a client must send a literal plus as %2B.
QString decodedQueryPiece(QByteArray piece) {
    piece.replace('+', ' ');
    return QUrl::fromPercentEncoding(piece);
}

} // namespace

// --- FakeReply ------------------------------------------------------------------------

FakeReply FakeReply::json(const Json& body, int status) {
    FakeReply r;
    r.status = status;
    r.body = QByteArray::fromStdString(body.dump());
    return r;
}

FakeReply FakeReply::raw(QByteArray body, int status, QByteArray contentType) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(contentType));
    return r;
}

FakeReply FakeReply::empty(int status) {
    FakeReply r;
    r.status = status;
    return r;
}

FakeReply FakeReply::detail(int status, const std::string& text) {
    return json(Json{{"detail", text}}, status);
}

FakeReply FakeReply::dropped() {
    FakeReply r;
    r.dropConnection = true;
    return r;
}

FakeReply FakeReply::hang() {
    FakeReply r;
    r.delay = std::chrono::hours(1);
    return r;
}

// --- RecordedRequest ------------------------------------------------------------------

QString RecordedRequest::path() const {
    return QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

Json RecordedRequest::json() const {
    return sjson::parse(body.toStdString());
}

std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const {
    const auto it = headers.find(name.toLower());
    if (it == headers.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<QString> RecordedRequest::queryValue(const QString& name) const {
    for (const auto& [n, v] : query) {
        if (n == name) {
            return v;
        }
    }
    return std::nullopt;
}

QStringList RecordedRequest::queryNames() const {
    QStringList names;
    for (const auto& item : query) {
        names << item.first;
    }
    return names;
}

// --- FakeGateway ----------------------------------------------------------------------

namespace {
const char* const kClosedByFake = "closedByFakeGateway";
}

struct FakeGateway::Connection {
    QPointer<QTcpSocket> socket;
    bool busy = false; // a reply is pending (delay); later requests wait
    bool handedOver = false;
};

FakeGateway::FakeGateway()
    : m_server(std::make_unique<QTcpServer>()),
      m_wsServer(
          std::make_unique<QWebSocketServer>(QStringLiteral("FakeGateway"), QWebSocketServer::NonSecureMode)),
      m_fallback(FakeReply::detail(404, "Not Found")) {
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        ADD_FAILURE() << "FakeGateway could not listen: " << m_server->errorString().toStdString();
    }
    connect(m_server.get(), &QTcpServer::newConnection, this, &FakeGateway::onNewConnection);
    connect(m_wsServer.get(), &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* ws = m_wsServer->nextPendingConnection()) {
            ws->setParent(this);
            m_webSockets.push_back({ws, ws->requestUrl().path()});
            connect(ws, &QWebSocket::textMessageReceived, this,
                    [this](const QString& message) { m_wsReceived << message; });
            // Emitted when a close frame arrives (or this side sends one), not
            // when the connection merely drops.
            // Qt may announce one close more than once: the first counts.
            connect(ws, &QWebSocket::aboutToClose, this, [this, ws] {
                if (!ws->property(kClosedByFake).toBool()) {
                    ws->setProperty(kClosedByFake, true);
                    m_wsClientCloseCodes.push_back(static_cast<int>(ws->closeCode()));
                }
            });
            connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
        }
    });
}

FakeGateway::~FakeGateway() {
    for (auto& open : m_webSockets) {
        if (open.socket) {
            open.socket->abort();
        }
    }
    for (auto& c : m_connections) {
        if (c->socket && !c->handedOver) {
            c->socket->abort();
        }
    }
}

quint16 FakeGateway::port() const {
    return m_server->serverPort();
}

QString FakeGateway::rootUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString FakeGateway::baseUrl() const {
    return rootUrl() + QStringLiteral("/api/v2");
}

void FakeGateway::on(const QByteArray& method, const QByteArray& rawPath, FakeReply reply) {
    m_routes[{method, rawPath}] = std::move(reply);
    m_firstReplies.erase({method, rawPath});
}

void FakeGateway::onFirst(const QByteArray& method, const QByteArray& rawPath, std::vector<FakeReply> replies) {
    auto& queued = m_firstReplies[{method, rawPath}];
    queued.insert(queued.end(), std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end()));
}

void FakeGateway::setFallback(FakeReply reply) {
    m_fallback = std::move(reply);
}

void FakeGateway::clearRoutes() {
    m_routes.clear();
    m_firstReplies.clear();
}

const RecordedRequest& FakeGateway::lastRequest() const {
    static const RecordedRequest none;
    if (m_requests.empty()) {
        ADD_FAILURE() << "FakeGateway received no request";
        return none;
    }
    return m_requests.back();
}

std::vector<QByteArray> FakeGateway::webSocketQueries() const {
    std::vector<QByteArray> out;
    for (const RecordedRequest& r : m_requests) {
        if (r.webSocket) {
            out.push_back(r.rawPath + "?" + r.rawQuery);
        }
    }
    return out;
}

bool FakeGateway::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    return waitUntil([&] { return m_requests.size() >= count; }, limit);
}

QString FakeGateway::upperCaseId(const RecordedRequest& r) {
    static const QRegularExpression uuid(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    QStringList texts{r.path(), QString::fromUtf8(r.body)};
    for (const auto& [name, value] : r.query) {
        texts << name << value;
    }
    for (const QString& text : texts) {
        auto it = uuid.globalMatch(text);
        while (it.hasNext()) {
            const QString id = it.next().captured();
            if (id != id.toLower()) {
                return id;
            }
        }
    }
    return {};
}

bool FakeGateway::waitForReplies(std::chrono::milliseconds limit) const {
    return waitUntil([&] { return m_pendingReplies == 0; }, limit);
}

int FakeGateway::release(const QByteArray& method, const QByteArray& rawPath) {
    std::vector<HeldReply> released;
    std::erase_if(m_held, [&](HeldReply& held) {
        if (held.method != method || held.rawPath != rawPath) {
            return false;
        }
        released.push_back(std::move(held));
        return true;
    });
    for (const HeldReply& held : released) {
        --m_pendingReplies;
        answer(held.connection, held.reply);
    }
    return static_cast<int>(released.size());
}

const FakeReply& FakeGateway::replyFor(const RecordedRequest& r) const {
    const auto it = m_routes.find({r.method, r.rawPath});
    return it == m_routes.end() ? m_fallback : it->second;
}

void FakeGateway::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection* c = connection.get();
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { onReadable(c); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Parses whole requests only: the bytes are peeked until a request is complete,
// so a WebSocket upgrade can be handed over with its handshake still unread.
void FakeGateway::onReadable(Connection* c) {
    while (c->socket && !c->busy && !c->handedOver) {
        const QByteArray pending = c->socket->peek(c->socket->bytesAvailable());
        const qsizetype headerEnd = pending.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (pending.size() > kMaxHeaderBytes) {
                c->socket->abort();
            }
            return;
        }
        const QList<QByteArray> lines = pending.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3) {
            c->socket->abort();
            return;
        }
        RecordedRequest r;
        r.method = requestLine[0];
        const QByteArray target = requestLine[1];
        const qsizetype q = target.indexOf('?');
        r.rawPath = q < 0 ? target : target.left(q);
        r.hasQuery = q >= 0;
        r.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
        for (const QByteArray& piece : r.rawPath.split('/').mid(1)) {
            r.segments << decoded(piece);
        }
        if (!r.rawQuery.isEmpty()) {
            for (const QByteArray& item : r.rawQuery.split('&')) {
                const qsizetype eq = item.indexOf('=');
                r.query.emplace_back(decodedQueryPiece(eq < 0 ? item : item.left(eq)),
                                     eq < 0 ? QString() : decodedQueryPiece(item.mid(eq + 1)));
            }
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                r.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
            }
        }
        const qsizetype length = r.header("content-length").value_or("0").toLongLong();
        const qsizetype total = headerEnd + 4 + length;
        if (pending.size() < total) {
            return; // the body is still on its way
        }
        r.webSocket = r.header("upgrade").value_or(QByteArray()).toLower() == "websocket";
        if (r.webSocket && !m_routes.count({r.method, r.rawPath})) {
            m_requests.push_back(std::move(r));
            c->handedOver = true;
            disconnect(c->socket, nullptr, this, nullptr);
            m_wsServer->handleConnection(c->socket);
            return;
        }
        c->socket->read(total);
        r.body = pending.mid(headerEnd + 4, length);
        m_requests.push_back(r);
        FakeReply reply = replyFor(r);
        if (const auto first = m_firstReplies.find({r.method, r.rawPath});
            first != m_firstReplies.end() && !first->second.empty()) {
            reply = std::move(first->second.front());
            first->second.pop_front();
        }
        if (m_lowerCaseIds) {
            if (const QString id = upperCaseId(r); !id.isEmpty()) {
                reply = FakeReply::detail(404, "Not found: " + id.toStdString());
            }
        }
        reply.delay = std::max(reply.delay, m_minimumDelay);
        c->busy = true;
        if (reply.held) {
            ++m_pendingReplies;
            reply.held = false;
            m_held.push_back({c, r.method, r.rawPath, std::move(reply)});
        } else if (reply.delay.count() > 0) {
            ++m_pendingReplies;
            QTimer::singleShot(reply.delay, this, [this, c, reply] {
                --m_pendingReplies;
                answer(c, reply);
            });
        } else {
            answer(c, reply);
        }
    }
}

void FakeGateway::answer(Connection* c, const FakeReply& reply) {
    if (!c->socket || c->socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    if (reply.dropConnection) {
        c->socket->abort();
        return;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasContentType = false;
    for (const auto& [name, value] : reply.headers) {
        hasContentType = hasContentType || name.toLower() == "content-type";
        out += name + ": " + value + "\r\n";
    }
    if (!hasContentType && !reply.body.isEmpty()) {
        out += "Content-Type: application/json\r\n";
    }
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += reply.body;
    c->socket->write(out);
    c->busy = false;
    // A client may have sent its next request while this one waited.
    QTimer::singleShot(0, this, [this, c] { onReadable(c); });
}

int FakeGateway::openWebSocketCount() const {
    int n = 0;
    for (const auto& open : m_webSockets) {
        if (open.socket && open.socket->state() == QAbstractSocket::ConnectedState) {
            ++n;
        }
    }
    return n;
}

bool FakeGateway::waitForWebSockets(int count, std::chrono::milliseconds limit) const {
    return waitUntil([&] { return openWebSocketCount() >= count; }, limit);
}

int FakeGateway::pushText(const QString& frame, const QString& pathPrefix) {
    int n = 0;
    for (auto& open : m_webSockets) {
        if (open.socket && open.socket->state() == QAbstractSocket::ConnectedState &&
            open.path.startsWith(pathPrefix)) {
            open.socket->sendTextMessage(frame);
            ++n;
        }
    }
    return n;
}

int FakeGateway::pushJson(const Json& frame, const QString& pathPrefix) {
    return pushText(QString::fromStdString(frame.dump()), pathPrefix);
}

void FakeGateway::closeWebSockets(QWebSocketProtocol::CloseCode code) {
    for (auto& open : m_webSockets) {
        if (open.socket && open.socket->state() == QAbstractSocket::ConnectedState) {
            open.socket->setProperty(kClosedByFake, true);
            open.socket->close(code);
        }
    }
}

} // namespace testsupport
