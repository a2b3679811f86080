#pragma once

// An in-process stand-in for the agent gateway: an HTTP/1.1 server on
// 127.0.0.1 (a free port) with canned replies per route, a record of every
// request, and WebSocket upgrades on the same port with frames pushed on
// command. See tests/support/README.md.

#include "core/StrictJson.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWebSocketProtocol>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace testsupport {

// What the fake answers to one route.
struct FakeReply {
    int status = 200;
    QByteArray body;
    // Sent as given; "Content-Type: application/json" is added when the body
    // is not empty and no Content-Type is listed.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // Wait this long before answering (the request is recorded at once).
    std::chrono::milliseconds delay{0};
    // Close the connection without any answer (after `delay`).
    bool dropConnection = false;
    // Answered only when the test calls FakeGateway::release() on its route.
    bool held = false;

    static FakeReply json(const Json& body, int status = 200);
    static FakeReply raw(QByteArray body, int status = 200, QByteArray contentType = "text/plain");
    static FakeReply empty(int status = 204);
    // FastAPI's error form: {"detail": text}.
    static FakeReply detail(int status, const std::string& text);
    static FakeReply dropped();
    // Never answers within any test's patience (one hour).
    static FakeReply hang();

    FakeReply& after(std::chrono::milliseconds wait) {
        delay = wait;
        return *this;
    }
    // Held until FakeGateway::release(): a test decides which of two answers
    // comes first, whatever the machine's load.
    FakeReply& untilReleased() {
        held = true;
        return *this;
    }
};

// One request as the fake received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray rawPath;                             // as sent: percent-encoded, without the query
    QStringList segments;                           // rawPath split at "/" and each piece decoded
    QByteArray rawQuery;                            // as sent, without "?"; empty when none
    bool hasQuery = false;                          // a "?" was sent (an empty query counts)
    std::vector<std::pair<QString, QString>> query; // decoded, in order
    std::map<QByteArray, QByteArray> headers;       // names in lower case
    QByteArray body;
    bool webSocket = false; // an upgrade request

    QString path() const; // the decoded segments joined by "/", with a leading "/"
    Json json() const;    // the body as JSON (throws JsonDecodeError)
    std::optional<QByteArray> header(const QByteArray& name) const;
    std::optional<QString> queryValue(const QString& name) const;
    QStringList queryNames() const;
};

class FakeGateway : public QObject {
    Q_OBJECT
public:
    FakeGateway();
    ~FakeGateway() override;

    quint16 port() const;
    QString rootUrl() const; // "http://127.0.0.1:<port>"
    QString baseUrl() const; // rootUrl() + "/api/v2"

    // The reply to `method` on `rawPath` (percent-encoded as sent, no query),
    // replacing an earlier one. Unrouted requests get the fallback: 404 with
    // {"detail": "Not Found"} unless set otherwise.
    void on(const QByteArray& method, const QByteArray& rawPath, FakeReply reply);
    // The next requests on the route get `replies`, one each in order, before
    // its own reply answers the rest: a count of attempts holds however late
    // the test's thread looks. `on` or `clearRoutes` drops what is left.
    void onFirst(const QByteArray& method, const QByteArray& rawPath, std::vector<FakeReply> replies);
    void setFallback(FakeReply reply);
    void clearRoutes();
    // Every reply (routed or the fallback) waits at least `delay`, so a test
    // can act while all of its requests are still open.
    void setMinimumDelay(std::chrono::milliseconds delay) { m_minimumDelay = delay; }
    // Replies still waiting for their delay; waitForReplies() waits until none is.
    int pendingReplies() const { return m_pendingReplies; }
    bool waitForReplies(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Answers at once every request held (untilReleased) on `method` `rawPath`
    // with the reply it was held with (its delay left out); returns how many.
    int release(const QByteArray& method, const QByteArray& rawPath);

    // Lower-case-id mode: the fake acts like a gateway that issues its UUIDs
    // in lower case and compares ids as text. A request that carries a UUID
    // with an upper-case digit anywhere (path, query or body) is answered 404
    // {"detail": "Not found: <that id>"} instead of its route's reply, and is
    // recorded as usual.
    void setLowerCaseIds(bool on) { m_lowerCaseIds = on; }
    // The first UUID with an upper-case digit in the request; empty when none.
    static QString upperCaseId(const RecordedRequest& r);

    const std::vector<RecordedRequest>& requests() const { return m_requests; }
    const RecordedRequest& lastRequest() const; // fails the test when none
    void clearRequests() { m_requests.clear(); }
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Path and query ("path?query") of each WebSocket upgrade request, in order.
    std::vector<QByteArray> webSocketQueries() const;

    // WebSockets: any GET with "Upgrade: websocket" is accepted, unless a
    // route for GET on its path exists, whose reply then refuses the handshake.
    int openWebSocketCount() const;
    bool waitForWebSockets(int count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Sends a text frame to every open WebSocket whose path (decoded, without
    // query) starts with `pathPrefix`; returns how many received it.
    int pushText(const QString& frame, const QString& pathPrefix = {});
    int pushJson(const Json& frame, const QString& pathPrefix = {});
    // Closes every open WebSocket with `code`.
    void closeWebSockets(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);
    // Text frames the clients sent, in order of arrival.
    const QStringList& receivedWebSocketMessages() const { return m_wsReceived; }
    // The codes of the close frames the clients sent, in order of arrival; a
    // connection dropped without a close frame adds nothing.
    const std::vector<int>& clientCloseCodes() const { return m_wsClientCloseCodes; }

private:
    struct Connection;
    void onNewConnection();
    void onReadable(Connection* c);
    void answer(Connection* c, const FakeReply& reply);
    const FakeReply& replyFor(const RecordedRequest& r) const;

    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QWebSocketServer> m_wsServer;
    std::map<std::pair<QByteArray, QByteArray>, FakeReply> m_routes;
    std::map<std::pair<QByteArray, QByteArray>, std::deque<FakeReply>> m_firstReplies;
    FakeReply m_fallback;
    bool m_lowerCaseIds = false;
    std::chrono::milliseconds m_minimumDelay{0};
    int m_pendingReplies = 0;
    struct HeldReply {
        Connection* connection;
        QByteArray method;
        QByteArray rawPath;
        FakeReply reply;
    };
    std::vector<HeldReply> m_held;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::unique_ptr<Connection>> m_connections;
    struct OpenSocket {
        QPointer<QWebSocket> socket;
        QString path;
    };
    std::vector<OpenSocket> m_webSockets;
    QStringList m_wsReceived;
    std::vector<int> m_wsClientCloseCodes;
};

} // namespace testsupport
