#pragma once

// Refuses every request of the artifact pages that leaves the application's
// own scheme (and data: URLs), and records what it refused.

#include <QList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class ArtifactRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit ArtifactRequestInterceptor(QObject* parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    static bool isAllowed(const QUrl& url);
    // The refused URLs, oldest first (the last 100).
    QList<QUrl> blocked() const { return m_blocked; }

signals:
    void requestBlocked(const QUrl& url);

private:
    QList<QUrl> m_blocked;
};
