#pragma once

// Followers of the gateway's two read-only WebSocket streams: the events of
// one chat session, and the global resource changes. Each open() makes a new
// connection object and drops the previous one, so nothing of an old
// connection reaches the consumer once a newer one exists. An unusable URL is
// logged and reported as an ended stream (asynchronously), so consumers retry
// it with their backoff like any other failure.

#include "gateway/GatewayEvent.h"
#include "gateway/ResourceEvent.h"
#include "runtime/WebSocketStream.h"

#include <QObject>

#include <memory>
#include <set>
#include <string>

class EventStreamClient : public QObject {
    Q_OBJECT
public:
    // `category` names the writer in the log; `linePrefix` starts its lines.
    EventStreamClient(QString category, QString linePrefix, QObject* parent = nullptr);
    ~EventStreamClient() override;

    // Ends the current connection, if any; nothing more is emitted for it.
    void close();
    bool hasConnection() const { return m_stream != nullptr; }
    // The URL of the current connection (empty when none).
    QUrl currentUrl() const;

signals:
    void opened();
    // The current connection failed, was closed by the gateway, or was refused.
    void ended(const QString& reason);

protected:
    void openUrl(const std::optional<QUrl>& url, const QString& refusedLine);
    virtual void handleFrame(const QByteArray& bytes, bool isText) = 0;
    void logLine(const std::string& line) const;

    QString m_category;
    QString m_linePrefix;

private:
    std::unique_ptr<WebSocketStream> m_stream;
    quint64 m_generation = 0;
};

// Follows /api/v1/ws/{sessionId}?after_sequence=n under the gateway root.
class GatewayWebSocketClient : public EventStreamClient {
    Q_OBJECT
public:
    explicit GatewayWebSocketClient(QObject* parent = nullptr);
    // Named open() rather than connect(): QObject already has connect().
    void open(const QString& sessionId, const QString& baseURL, qint64 afterSequence);

signals:
    void eventReceived(const GatewayEvent& event);

protected:
    void handleFrame(const QByteArray& bytes, bool isText) override;

private:
    std::set<std::string> m_unknownTypesLogged;
};

// Follows /api/v1/ws/resources?after_sequence=n under the gateway root.
class GlobalResourceEventClient : public EventStreamClient {
    Q_OBJECT
public:
    explicit GlobalResourceEventClient(QObject* parent = nullptr);
    void open(const QString& baseURL, qint64 afterSequence);

signals:
    void eventReceived(const ResourceEvent& event);

protected:
    void handleFrame(const QByteArray& bytes, bool isText) override;
};
