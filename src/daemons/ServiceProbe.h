#pragma once

// Health probes, the health wait, the port-in-use test, the port detection
// and the reachability probe of the local services. They hold no state of the
// supervisor and change none; requests go one after the other through one
// network manager on the main thread, so nothing here blocks it.

#include "daemons/DaemonConfig.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <optional>

class Preferences;

struct ServiceReachability {
    QString serviceId;
    bool localOnline = false;
    bool magicDNSOnline = false;
    std::optional<int> detectedPort;
    // Seconds from the start of the mesh request to its healthy answer.
    std::optional<double> latencyMs;
    std::optional<QString> errorMessage;
};

class ServiceProbe : public QObject {
    Q_OBJECT
public:
    ServiceProbe(const DaemonConfig& config, Preferences& preferences, QObject* parent = nullptr);

    // True when one path answers 200..399 or 401 on 127.0.0.1:port.
    QCoro::Task<bool> probeHealthEndpoints(int port, QStringList paths);
    // Up to 2 x timeoutSeconds probes with the configured pause after each failed one.
    QCoro::Task<bool> waitForHealthy(int port, QStringList paths, int timeoutSeconds);
    QCoro::Task<bool> isPortInUse(int port);
    // Service id -> port of every service found.
    QCoro::Task<std::map<QString, int>> detectDaemonPorts();
    // The first listening port of a process whose name holds a hint (any case).
    QCoro::Task<std::optional<int>> detectPortViaLsof(QStringList hints);
    QCoro::Task<ServiceReachability> checkServiceReachability(QString serviceId, QString meshHost, int port);

    // Counts requests sent, for tests that check how many probes went out.
    int requestCount() const { return m_requests; }
    // Requests sent and not answered yet.
    int requestsInFlight() const { return static_cast<int>(m_active.size()); }
    // Aborts the requests in flight and answers every later probe at once
    // with "not healthy"; for a supervisor that stands down.
    void cancelAll();

    struct Response {
        bool isHttp = false;
        int status = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray body;
    };
    // One GET without redirects, proxies or caching beyond the protocol's.
    QCoro::Task<Response> get(QUrl url, std::chrono::milliseconds timeout);

private:
    const DaemonConfig& m_config;
    Preferences& m_prefs;
    QNetworkAccessManager m_nam;
    int m_requests = 0;
    bool m_cancelled = false;
    QSet<QNetworkReply*> m_active;
};
