#pragma once

// One read-only WebSocket connection to the gateway. Each connection is its
// own object: closing it detaches every signal first, so a late close or a
// late frame of an old connection never reaches whoever follows a newer one.
// The object exists before the socket opens, so frames the gateway sends right
// after the handshake (the catch-up after a sequence) are never lost.

#include <QObject>
#include <QUrl>
#include <QWebSocket>

#include <optional>

class WebSocketStream : public QObject {
    Q_OBJECT
public:
    explicit WebSocketStream(QUrl url, QObject* parent = nullptr);
    ~WebSocketStream() override;

    const QUrl& url() const { return m_url; }
    void open();
    // Ends the connection (close code 1001, going away) without emitting
    // anything more.
    void close();
    bool isClosed() const { return m_closed; }

    // The stream URL under the gateway root: `path` is appended to the root
    // ("/" joined once), "?after_sequence=" and the sequence follow; http
    // becomes ws and https wss. No value when the URL is unusable: no scheme,
    // no host, or the placeholder host of an unconfigured gateway.
    static std::optional<QUrl> streamUrl(const QString& baseURL, const QString& path, qint64 afterSequence);

signals:
    void opened();
    void textReceived(const QString& text);
    void binaryReceived(const QByteArray& data);
    // The peer closed the socket or the connection failed. Emitted once, and
    // never after close().
    void ended(const QString& reason);

private:
    void finish(const QString& reason);

    QUrl m_url;
    QWebSocket m_socket;
    bool m_closed = false;
    bool m_opened = false;
    bool m_ended = false;
};
