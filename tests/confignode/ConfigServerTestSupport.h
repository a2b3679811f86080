#pragma once

// Raw exchanges with a config server over loopback, as curl would make them.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

#include <chrono>
#include <string>

namespace cstest {

// Sends `request` (and closes the writing side when `close` is set by
// dropping the connection), then reads until the server closes.
// `from` picks the local address, so 127.0.0.2 and 127.0.0.3 act as peers
// other than 127.0.0.1.
inline QByteArray exchange(quint16 port, const QByteArray& request,
                           std::chrono::milliseconds limit = std::chrono::seconds(5),
                           const QHostAddress& from = QHostAddress()) {
    QTcpSocket socket;
    if (!from.isNull()) {
        socket.bind(from, 0);
    }
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A refused peer sees the connection made and closed at once.
    testsupport::waitUntil(
        [&] {
            return socket.state() == QAbstractSocket::ConnectedState ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        },
        limit);
    if (socket.state() != QAbstractSocket::ConnectedState) {
        return socket.readAll();
    }
    socket.write(request);
    QByteArray got;
    testsupport::waitUntil(
        [&] {
            got += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        limit);
    got += socket.readAll();
    return got;
}

inline QByteArray answer(int status, const char* reason, const QByteArray& body) {
    return QByteArray("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

inline QByteArray bodyOf(const QByteArray& response) {
    const qsizetype at = response.indexOf("\r\n\r\n");
    return at < 0 ? QByteArray() : response.mid(at + 4);
}

inline QByteArray statusLineOf(const QByteArray& response) {
    return response.left(response.indexOf("\r\n"));
}

} // namespace cstest
