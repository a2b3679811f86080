#include "runtime/WebSocketStream.h"

#include "core/Constants.h"

WebSocketStream::WebSocketStream(QUrl url, QObject* parent) : QObject(parent), m_url(std::move(url)) {
    connect(&m_socket, &QWebSocket::connected, this, [this] {
        m_opened = true;
        if (!m_closed) {
            emit opened();
        }
    });
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        if (!m_closed) {
            emit textReceived(text);
        }
    });
    connect(&m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
        if (!m_closed) {
            emit binaryReceived(data);
        }
    });
    // Qt 6.4 names this signal error(); later versions errorOccurred().
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) { finish(m_socket.errorString()); });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        const QString reason = m_socket.closeReason().isEmpty()
                                   ? QStringLiteral("The gateway closed the stream (code %1).")
                                         .arg(static_cast<int>(m_socket.closeCode()))
                                   : m_socket.closeReason();
        if (m_opened) {
            finish(reason);
            return;
        }
        // A connection that never opened (refused, unreachable, a handshake
        // turned down) reports its error right after this: that is the reason.
        QMetaObject::invokeMethod(this, [this, reason] { finish(reason); }, Qt::QueuedConnection);
    });
}

WebSocketStream::~WebSocketStream() {
    m_closed = true;
    m_socket.disconnect(this);
    m_socket.abort();
}

void WebSocketStream::open() { m_socket.open(m_url); }

void WebSocketStream::close() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_socket.disconnect(this);
    m_socket.close(QWebSocketProtocol::CloseCodeGoingAway);
}

void WebSocketStream::finish(const QString& reason) {
    if (m_closed || m_ended) {
        return;
    }
    m_ended = true;
    emit ended(reason);
}

std::optional<QUrl> WebSocketStream::streamUrl(const QString& baseURL, const QString& path, qint64 afterSequence) {
    QString text = baseURL.trimmed();
    // The root itself must name a host: "http://" plus a path must not turn
    // the path's first segment into one.
    const QUrl root(text, QUrl::StrictMode);
    if (!root.isValid() || root.host().isEmpty()) {
        return std::nullopt;
    }
    QString tail = path;
    if (text.endsWith(QLatin1Char('/')) && tail.startsWith(QLatin1Char('/'))) {
        tail.remove(0, 1);
    } else if (!text.endsWith(QLatin1Char('/')) && !tail.startsWith(QLatin1Char('/'))) {
        tail.prepend(QLatin1Char('/'));
    }
    text += tail + QStringLiteral("?after_sequence=") + QString::number(afterSequence);
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return std::nullopt;
    }
    if (url.scheme() == QLatin1String("http")) {
        url.setScheme(QStringLiteral("ws"));
    } else if (url.scheme() == QLatin1String("https")) {
        url.setScheme(QStringLiteral("wss"));
    }
    if (url.host().compare(QLatin1String(Constants::kUnconfiguredHost), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    return url;
}
