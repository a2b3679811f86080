#pragma once

// The two probes of an endpoint row: the service on this machine's loopback
// address, and the service through its endpoint text as written (normally
// the mesh host name). Any HTTP answer counts as online, whatever its status;
// requests go out with no proxy and no redirects. Widget-free.

#include "settings/EndpointHealthState.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class EndpointProber : public QObject {
    Q_OBJECT
public:
    struct Timeouts {
        std::chrono::milliseconds local{2000};
        std::chrono::milliseconds endpoint{3000};
    };

    struct EndpointResult {
        EndpointHealthState state;
        // Seconds from sending to the answer; only for online.
        std::optional<double> latency;
    };

    explicit EndpointProber(QObject* parent = nullptr) : EndpointProber(Timeouts{}, parent) {}
    explicit EndpointProber(Timeouts timeouts, QObject* parent = nullptr);
    // Aborts the requests in flight; their probes end as failures.
    ~EndpointProber() override;

    // "http://127.0.0.1:" + the endpoint's port text ("8001" when it names
    // none) + the health path; none when that is no valid URL.
    static std::optional<QUrl> localUrl(const QString& endpoint, const QString& healthPath);
    // The endpoint trimmed, "http://" put in front unless it begins with
    // "http", the health path appended; none when empty or no valid URL.
    static std::optional<QUrl> endpointUrl(const QString& endpoint, const QString& healthPath);
    // The text of a failed endpoint probe.
    static QString failureText(QNetworkReply::NetworkError error, bool timedOut);

    // True on any HTTP answer within the local time-out.
    QCoro::Task<bool> probeLocalReachability(QUrl url);
    // Online with the latency on any HTTP answer, else offline with the
    // failure's text.
    QCoro::Task<EndpointResult> probeEndpoint(QUrl url);

    // Every URL asked, in order; for tests.
    const QList<QUrl>& requestedUrls() const { return m_requested; }

private:
    struct Answer {
        bool isHttp = false;
        bool timedOut = false;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
    };
    QCoro::Task<Answer> get(QUrl url, std::chrono::milliseconds timeout);

    Timeouts m_timeouts;
    QNetworkAccessManager m_nam;
    QSet<QNetworkReply*> m_active;
    QList<QUrl> m_requested;
    bool m_aborting = false;
};
