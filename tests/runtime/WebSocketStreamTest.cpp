#include "runtime/WebSocketStream.h"
#include "support/TestSupport.h"

#include <QWebSocketServer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(WebSocketStream, BuildsStreamUrlsUnderTheGatewayRoot) {
    struct Case {
        const char* base;
        const char* path;
        qint64 after;
        const char* expected; // nullptr: refused
    };
    const Case cases[] = {
        {"http://127.0.0.1:8001", "/api/v1/ws/abc", 17, "ws://127.0.0.1:8001/api/v1/ws/abc?after_sequence=17"},
        {"https://127.0.0.1:8443/", "/api/v1/ws/abc", -1, "wss://127.0.0.1:8443/api/v1/ws/abc?after_sequence=-1"},
        {"http://127.0.0.1:8001", "/api/v1/ws/resources", 42,
         "ws://127.0.0.1:8001/api/v1/ws/resources?after_sequence=42"},
        {"http://mac.your-tailnet.ts.net:8001", "/api/v1/ws/resources", 0,
         "ws://mac.your-tailnet.ts.net:8001/api/v1/ws/resources?after_sequence=0"},
        {"ws://host:9", "/api/v1/ws/x", 1, "ws://host:9/api/v1/ws/x?after_sequence=1"},
        {"http://unconfigured.invalid", "/api/v1/ws/resources", 1, nullptr},
        {"127.0.0.1:8001", "/api/v1/ws/resources", 1, nullptr},
        {"", "/api/v1/ws/resources", 1, nullptr},
        {"http://", "/api/v1/ws/resources", 1, nullptr},
    };
    for (const Case& c : cases) {
        const auto url = WebSocketStream::streamUrl(QString::fromUtf8(c.base), QString::fromUtf8(c.path), c.after);
        if (c.expected) {
            ASSERT_TRUE(url.has_value()) << c.base;
            EXPECT_EQ(url->toString().toStdString(), c.expected) << c.base;
        } else {
            EXPECT_FALSE(url.has_value()) << c.base << " -> " << (url ? url->toString().toStdString() : "");
        }
    }
}

namespace {
// A WebSocket server on loopback that greets each client with `greeting`.
struct LoopbackServer {
    QWebSocketServer server{QStringLiteral("test"), QWebSocketServer::NonSecureMode};
    QList<QWebSocket*> clients;
    QStringList greeting;
    LoopbackServer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            QWebSocket* s = server.nextPendingConnection();
            clients.append(s);
            for (const QString& g : greeting) {
                s->sendTextMessage(g);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/ws/s").arg(server.serverPort())); }
};
} // namespace

TEST(WebSocketStream, DeliversFramesSentRightAfterTheHandshake) {
    LoopbackServer server;
    server.greeting = {QStringLiteral("one"), QStringLiteral("two")};
    WebSocketStream stream(server.url());
    QStringList got;
    bool opened = false;
    QObject::connect(&stream, &WebSocketStream::opened, [&] { opened = true; });
    QObject::connect(&stream, &WebSocketStream::textReceived, [&](const QString& t) { got << t; });
    stream.open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return got.size() == 2; }));
    EXPECT_TRUE(opened);
    EXPECT_EQ(got, server.greeting);
}

TEST(WebSocketStream, PeerCloseEndsTheStreamOnce) {
    LoopbackServer server;
    WebSocketStream stream(server.url());
    int ended = 0;
    QObject::connect(&stream, &WebSocketStream::ended, [&](const QString&) { ++ended; });
    stream.open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !server.clients.isEmpty(); }));
    server.clients.first()->close();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended > 0; }));
    testsupport::spin(30ms);
    EXPECT_EQ(ended, 1);
}

TEST(WebSocketStream, RefusedPortEndsTheStream) {
    const quint16 port = testsupport::freeLoopbackPort();
    WebSocketStream stream(QUrl(QStringLiteral("ws://127.0.0.1:%1/x").arg(port)));
    QString reason;
    QObject::connect(&stream, &WebSocketStream::ended, [&](const QString& r) { reason = r; });
    stream.open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reason.isEmpty(); }));
    // The socket's own error, not a close the gateway never sent.
    EXPECT_TRUE(reason.contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << reason.toStdString();
}

TEST(WebSocketStream, ClosedConnectionNeverSpeaksAgainWhileANewerOneReceives) {
    LoopbackServer server;
    server.greeting = {QStringLiteral("hello")};
    WebSocketStream older(server.url());
    WebSocketStream newer(server.url());
    int olderSignals = 0;
    QStringList newerFrames;
    QObject::connect(&older, &WebSocketStream::textReceived, [&] { ++olderSignals; });
    QObject::connect(&older, &WebSocketStream::ended, [&] { ++olderSignals; });
    QObject::connect(&newer, &WebSocketStream::textReceived, [&](const QString& t) { newerFrames << t; });
    older.open();
    ASSERT_TRUE(testsupport::waitUntil([&] { return olderSignals == 1; }));
    newer.open();
    older.close(); // the close of the old one lands after the new one opened
    ASSERT_TRUE(testsupport::waitUntil([&] { return newerFrames.size() == 1; }));
    for (QWebSocket* c : server.clients) {
        c->sendTextMessage(QStringLiteral("later"));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return newerFrames.size() == 2; }));
    testsupport::spin(30ms);
    EXPECT_EQ(olderSignals, 1);
}
