/*
 * Finds out over HTTP which services answer, on this machine or on a mesh host, and on which port.
 * Requests go through get(), which holds the reply in m_active while it runs, so that cancelAll()
 * can abort it, and hands back a plain Response for the health, detection and reachability checks
 * to judge. These coroutines can outlive the probe, so a method that needs members after a
 * co_await first tests a QPointer to it. Once cancelAll() has run, get() refuses new requests.
 */
#include "daemons/ServiceProbe.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "daemons/DaemonLog.h"
#include "daemons/LocalDaemonDescriptor.h"
#include "daemons/ProcessControl.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace {

// The pattern is stricter than toLongLong, which tolerates blanks in front: "+8080" gives 8080,
// while " 80", "80a" and an empty text give none. A number too long for 64 bits passes the pattern
// but fails the conversion, and gives none as well.
std::optional<qint64> parseDecimal(const QString& text) {
    static const QRegularExpression form(QStringLiteral(R"(^[+-]?\d+$)"));
    if (!form.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

QUrl loopbackUrl(int port, const QString& path) {
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port) + path, QUrl::StrictMode);
}

// Settles when the reply finishes or is destroyed (it goes with the probe's
// network manager), so a probe destroyed mid-request ends the wait instead of
// leaving it suspended. The waiter resumes through the future, later on the
// event loop, never inside the destructor that took the reply away.
QFuture<void> finishedOrGone(QNetworkReply* reply) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> settled = promise->future();
    auto settle = [promise] {
        // An ordinary reply triggers this twice, at finished and again when it is deleted; the
        // second call must find nothing left to do.
        if (!promise->future().isFinished()) {
            promise->finish();
        }
    };
    QObject::connect(reply, &QNetworkReply::finished, reply, settle);
    QObject::connect(reply, &QObject::destroyed, settle);
    return settled;
}

} // namespace

ServiceProbe::ServiceProbe(const DaemonConfig& config, Preferences& preferences, QObject* parent)
    : QObject(parent), m_config(config), m_prefs(preferences) {
    // Local and mesh services are reached directly, never through a proxy
    // that the environment might name.
    m_nam.setProxy(QNetworkProxy::NoProxy);
}

QCoro::Task<ServiceProbe::Response> ServiceProbe::get(QUrl url, std::chrono::milliseconds timeout) {
    Response r;
    // A refused request is neither sent nor counted.
    if (m_cancelled || !url.isValid() || url.host().isEmpty()) {
        r.error = QNetworkReply::ProtocolInvalidOperationError;
        co_return r;
    }
    QNetworkRequest request(url);
    // Qt's transfer timeout aborts a transfer that makes no progress for this long, and the reply
    // then ends with OperationCanceledError.
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    // A redirect is not followed: a 302 comes back as status 302, which the callers count as an
    // answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    ++m_requests;
    const QPointer self(this);
    QNetworkReply* reply = m_nam.get(request);
    m_active.insert(reply);
    // Connected before control returns to the event loop, so the finished signal cannot be missed.
    const QFuture<void> settled = finishedOrGone(reply);
    co_await whenDone(settled);
    if (!self) {
        // The reply went with the probe.
        r.error = QNetworkReply::OperationCanceledError;
        co_return r;
    }
    m_active.remove(reply);
    // The attribute is invalid when no HTTP response arrived, and the status is then 0. An answer
    // such as 404 sets error() too, so callers look at isHttp before they look at the error.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    r.isHttp = status.isValid();
    r.status = status.toInt();
    r.error = reply->error();
    r.body = reply->readAll();
    reply->deleteLater();
    co_return r;
}

void ServiceProbe::cancelAll() {
    // Set before the aborts, so a coroutine woken by one of them cannot start another request.
    m_cancelled = true;
    // abort() emits finished from inside the loop; walking a copy keeps the iteration valid
    // whatever that does to m_active.
    const QSet<QNetworkReply*> active = m_active;
    for (QNetworkReply* reply : active) {
        reply->abort();
    }
}

// Tries the paths in order and stops at the first good answer; an empty list gives false.
QCoro::Task<bool> ServiceProbe::probeHealthEndpoints(int port, QStringList paths) {
    const QPointer self(this);
    for (const QString& path : paths) {
        const QUrl url = loopbackUrl(port, path);
        if (!url.isValid()) {
            continue;
        }
        const Response r = co_await get(url, m_config.healthRequestTimeout);
        if (!self) {
            co_return false;
        }
        // A 401 counts as healthy, since a service that asks for credentials is running. A 404 or
        // 500 moves on to the next path.
        if (r.isHttp && ((r.status >= 200 && r.status <= 399) || r.status == 401)) {
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<bool> ServiceProbe::waitForHealthy(int port, QStringList paths, int timeoutSeconds) {
    const QPointer self(this);
    // The limit is a number of tries, not a clock: 5 seconds give 10 tries, each lasting as long
    // as its requests plus healthPause. Zero or a negative timeout gives no try and the result
    // false.
    const int attempts = 2 * std::max(0, timeoutSeconds);
    for (int i = 0; i < attempts && !m_cancelled; ++i) {
        const bool healthy = co_await probeHealthEndpoints(port, paths);
        if (!self) {
            co_return false;
        }
        if (healthy) {
            co_return true;
        }
        co_await QCoro::sleepFor(m_config.healthPause);
        if (!self) {
            co_return false;
        }
    }
    co_return false;
}

QCoro::Task<bool> ServiceProbe::isPortInUse(int port) {
    const QFuture<bool> query = proc::offMainThread([port] { return proc::isPortInUse(port); });
    const bool inUse = co_await takeWhenDone(query);
    co_return inUse;
}

// The listing is ordered by pid and then port, so the lowest matching pid wins and the order of
// the hints does not matter. The comparison ignores case.
QCoro::Task<std::optional<int>> ServiceProbe::detectPortViaLsof(QStringList hints) {
    const QFuture<std::vector<proc::ListeningProcess>> query = proc::offMainThread([] { return proc::listeningProcesses(); });
    const std::vector<proc::ListeningProcess> listing = co_await takeWhenDone(query);
    // By the process name only: arguments hold words like "config" too (the
    // proxy's own --config), which would hand another service's port out.
    for (const auto& entry : listing) {
        const QString lower = entry.name.toLower();
        for (const QString& hint : hints) {
            if (lower.contains(hint.toLower())) {
                co_return static_cast<int>(entry.port);
            }
        }
    }
    co_return std::nullopt;
}

// Looks for each daemon in three steps: its configured port, its candidate ports, then the
// listening processes by name. The first hit ends the search, and a daemon without one is left out
// of the map.
QCoro::Task<std::map<QString, int>> ServiceProbe::detectDaemonPorts() {
    const QPointer self(this);
    std::map<QString, int> found;
    for (const LocalDaemonDescriptor& d : localDaemonDescriptors()) {
        int configured = d.defaultPort;
        if (const auto text = m_prefs.text(PrefKey::portKey(d.id))) {
            if (const auto v = parseDecimal(*text)) {
                configured = static_cast<int>(*v);
            }
        }
        // A stored "0" or "70000" falls back to the default port, as does text that is no number.
        if (configured < 1 || configured > 65535) {
            configured = d.defaultPort;
        }
        const bool configuredAnswers = co_await probeHealthEndpoints(configured, d.healthPaths);
        if (!self) {
            co_return std::map<QString, int>{};
        }
        if (configuredAnswers) {
            found[d.id] = configured;
            continue;
        }
        bool matched = false;
        // Without health paths no port can prove itself, so such a daemon goes straight to the
        // search by name.
        if (!d.healthPaths.isEmpty()) {
            for (int candidate : candidatePorts(d)) {
                const bool candidateAnswers = co_await probeHealthEndpoints(candidate, d.healthPaths);
                if (!self) {
                    co_return std::map<QString, int>{};
                }
                if (candidateAnswers) {
                    found[d.id] = candidate;
                    matched = true;
                    break;
                }
            }
        }
        if (matched) {
            continue;
        }
        // A port found this way is accepted on the process name alone, with no health request.
        const std::optional<int> listed = co_await detectPortViaLsof(d.processNameHints);
        if (!self) {
            co_return std::map<QString, int>{};
        }
        if (listed) {
            found[d.id] = *listed;
        }
    }
    const QString gateway = QLatin1String(ServiceId::gateway);
    const QString claude = QLatin1String(ServiceId::claudeGateway);
    // One process may serve both ids. When only the gateway was found, its port is asked for the
    // unified health path, and a good answer enters the same port under the second id.
    if (!found.empty() && found.count(gateway) && !found.count(claude)) {
        const int port = found[gateway];
        const QStringList unifiedPath{QStringLiteral("/api/v2/system/health")};
        const bool unified = co_await probeHealthEndpoints(port, unifiedPath);
        if (!self) {
            co_return std::map<QString, int>{};
        }
        if (unified) {
            found[claude] = port;
            daemonlog::line(QStringLiteral("[PortDetect] Claude Gateway auto-mapped to unified Gateway on port ") +
                            QString::number(port));
        }
    }
    co_return found;
}

// Checks loopback first, then the mesh host. The local result stands whatever the mesh does, and
// errorMessage speaks of the mesh side only.
QCoro::Task<ServiceReachability> ServiceProbe::checkServiceReachability(QString serviceId, QString meshHost, int port) {
    const QPointer self(this);
    ServiceReachability out;
    out.serviceId = serviceId;
    QString path = QStringLiteral("/health");
    if (const auto* d = findLocalDaemonDescriptor(serviceId); d && !d->healthPaths.isEmpty()) {
        path = d->healthPaths.first();
    }
    const QUrl localUrl = loopbackUrl(port, path);
    const Response local = co_await get(localUrl, m_config.reachabilityLocalTimeout);
    if (!self) {
        co_return out;
    }
    out.localOnline = local.isHttp && local.status >= 200 && local.status <= 399;
    if (out.localOnline) {
        out.detectedPort = port;
    }
    const QString host = meshHost.trimmed();
    if (host.isEmpty()) {
        out.errorMessage = QStringLiteral("Host empty");
        co_return out;
    }
    const QString text = (host.startsWith(QLatin1String("http")) ? host : QStringLiteral("http://") + host) +
                         QLatin1Char(':') + QString::number(port) + path;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        out.errorMessage = QStringLiteral("Invalid URL");
        co_return out;
    }
    QElapsedTimer timer;
    timer.start();
    // Only locals are used after this wait, so the probe need not be tested again.
    const Response mesh = co_await get(url, m_config.reachabilityMeshTimeout);
    if (mesh.isHttp) {
        if (mesh.status >= 200 && mesh.status <= 399) {
            out.magicDNSOnline = true;
            // Nanoseconds divided by 1e9 are seconds: an answer after 250 ms is stored as 0.25.
            out.latencyMs = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        } else {
            out.errorMessage = QStringLiteral("HTTP ") + QString::number(mesh.status);
        }
        co_return out;
    }
    // Reached only when no HTTP status came back. An expired transfer timeout and an aborted
    // request both arrive as OperationCanceledError, so both read "Timeout"; a request that get()
    // refused reads "Failed".
    switch (mesh.error) {
    case QNetworkReply::HostNotFoundError: out.errorMessage = QStringLiteral("DNS Failed"); break;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: out.errorMessage = QStringLiteral("Timeout"); break;
    case QNetworkReply::ConnectionRefusedError: out.errorMessage = QStringLiteral("Refused"); break;
    case QNetworkReply::NoError: out.errorMessage = QStringLiteral("No Response"); break;
    default: out.errorMessage = QStringLiteral("Failed"); break;
    }
    co_return out;
}
