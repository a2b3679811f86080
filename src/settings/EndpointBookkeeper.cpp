#include "settings/EndpointBookkeeper.h"

#include "core/Constants.h"
#include "core/NetworkDeadline.h"
#include "core/NodeRoleEndpoints.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "settings/EndpointText.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <qcoro/qcoronetworkreply.h>

#include <utility>

namespace {

const QString kHttp = QStringLiteral("http");
const QString kHttpScheme = QStringLiteral("http://");

QString portSuffix(int port) {
    return QLatin1Char(':') + QString::number(port);
}

// The port of one ports document member, when it is an object whose "port"
// is an integer that names a port.
std::optional<int> memberPort(const Json& answer, const char* member) {
    const auto it = answer.find(member);
    if (it == answer.end() || !it->is_object()) {
        return std::nullopt;
    }
    const auto port = it->find("port");
    if (port == it->end()) {
        return std::nullopt;
    }
    try {
        const std::int64_t value = sjson::asInt(*port, sjson::Path("$.port"));
        // Any other number could not be listened on or connected to.
        if (value < 1 || value > 65535) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

} // namespace

EndpointBookkeeper::EndpointBookkeeper(Preferences& preferences, Services services, QObject* parent)
    : QObject(parent), m_prefs(preferences), m_services(std::move(services)) {
    // The gateway is reached directly on its mesh or loopback address, never
    // through a proxy the environment might name (as the endpoint probes do).
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_lastGateway = stored(PrefKey::antigravityEndpoint);
    m_lastRole = stored(PrefKey::macOSNodeType);
    connect(&m_prefs, &Preferences::changed, this, &EndpointBookkeeper::inputChanged);
}

void EndpointBookkeeper::inputChanged(const QString& key) {
    QString* last = nullptr;
    if (key == QLatin1String(PrefKey::antigravityEndpoint)) {
        last = &m_lastGateway;
    } else if (key == QLatin1String(PrefKey::macOSNodeType)) {
        last = &m_lastRole;
    } else {
        return;
    }
    const QString value = m_prefs.textOr(key, QString());
    if (value == *last) {
        return;
    }
    *last = value;
    if (!m_writingOwn) {
        ++m_inputsGeneration;
    }
}

bool EndpointBookkeeper::isMaster() const {
    return m_prefs.isMaster();
}

QString EndpointBookkeeper::stored(const char* key) const {
    return m_prefs.textOr(QLatin1String(key), QString());
}

void EndpointBookkeeper::store(const char* key, const QString& value) {
    if (stored(key) != value) {
        writeOwn(key, value);
    }
}

void EndpointBookkeeper::writeOwn(const char* key, const QString& value) {
    const bool outer = !std::exchange(m_writingOwn, true);
    m_prefs.setText(QLatin1String(key), value);
    if (outer) {
        m_writingOwn = false;
    }
}

void EndpointBookkeeper::applyNodeTypeChange(const QString& role) {
    // Each role has its own endpoints: the Master's loopback ones (or what it
    // had), the Client's URL back in the prompt. The application's role
    // handling has usually switched them already; a second switch is a no-op.
    NodeRoleEndpoints::switchTo(m_prefs, role);
    if (role != QLatin1String("master")) {
        emit clientPromptRequested();
    }
}

void EndpointBookkeeper::saveClientGatewayURL() {
    // Back from Master with the Client's own URL: its endpoints came back
    // with it (Auto-Configure's ports included) and stay.
    if (NodeRoleEndpoints::isRestoredSet(m_prefs)) {
        return;
    }
    QString text = stored(PrefKey::antigravityEndpoint);
    if (!text.startsWith(kHttp)) {
        text.prepend(kHttpScheme);
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return;
    }
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':'))) {
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 address keeps its brackets
    }
    store(PrefKey::claudeEndpoint, kHttpScheme + host + portSuffix(Constants::kDefaultGatewayPort));
    store(PrefKey::configServerEndpoint, kHttpScheme + host + portSuffix(Constants::kConfigServerPort));
    // The URL was committed just before (the field's edit ended): its hook,
    // still to run, leaves these two as "Save" wrote them.
    m_ownGatewayWrite = stored(PrefKey::antigravityEndpoint);
    reportFollowedEndpoints();
}

void EndpointBookkeeper::refreshEndpointsOnAppear() {
    normalizeStoredEndpoints();
    if (isMaster()) {
        const QString flag = QLatin1String(PrefKey::tailscaleAutoConfigured);
        if (!m_prefs.boolean(flag)) {
            QCoro::Task<void> detection = autoDetectPorts();
            // Set at once: the automatic run happens once, whatever its outcome.
            m_prefs.setBoolean(flag, true);
        }
        return;
    }
    deriveClientEndpoints(stored(PrefKey::antigravityEndpoint));
    QCoro::Task<void> configuration = autoConfigureFromGateway();
}

void EndpointBookkeeper::normalizeStoredEndpoints() {
    const QString gatewayPort = QString::number(Constants::kDefaultGatewayPort);
    store(PrefKey::antigravityEndpoint, endpointWithPort(stored(PrefKey::antigravityEndpoint), gatewayPort));
    if (isMaster()) {
        store(PrefKey::claudeEndpoint, stored(PrefKey::antigravityEndpoint));
    }
    store(PrefKey::configServerEndpoint, endpointWithPort(stored(PrefKey::configServerEndpoint),
                                                          QString::number(Constants::kConfigServerPort)));
    if (!isMaster()) {
        deriveClientEndpoints(stored(PrefKey::antigravityEndpoint));
    }
}

void EndpointBookkeeper::handleGatewayEndpointChange(const QString& text) {
    if (isMaster()) {
        store(PrefKey::claudeEndpoint, text);
    } else {
        deriveClientEndpoints(text);
    }
}

void EndpointBookkeeper::deriveClientEndpoints(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        store(PrefKey::claudeEndpoint, QString());
        store(PrefKey::configServerEndpoint, QString());
        return;
    }
    QString base = trimmed;
    if (EndpointText::portText(trimmed)) {
        base = trimmed.left(trimmed.lastIndexOf(QLatin1Char(':')));
    }
    // Until Auto-Configure hears the gateway's own ports, the Claude runtime
    // is looked for behind the Master's model-routing proxy.
    store(PrefKey::claudeEndpoint, base + portSuffix(Constants::kDefaultLiteLLMPort));
    QString bare = base;
    bare.remove(kHttpScheme);
    bare.remove(QStringLiteral("https://"));
    store(PrefKey::configServerEndpoint, kHttpScheme + bare + portSuffix(Constants::kConfigServerPort));
}

std::optional<QString> EndpointBookkeeper::gatewayHostText(const QString& endpoint) {
    const QString trimmed = endpoint.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        return trimmed;
    }
    // With a scheme, a colon among the first seven characters is the scheme's.
    const bool cut = trimmed.startsWith(kHttp) ? colon > 6 : colon != 0;
    return cut ? trimmed.left(colon) : trimmed;
}

std::optional<QUrl> EndpointBookkeeper::portsRequestUrl(const QString& endpoint) {
    const std::optional<QString> host = gatewayHostText(endpoint);
    if (!host) {
        return std::nullopt;
    }
    const QString base = host->startsWith(kHttp) ? *host : kHttpScheme + *host;
    const QUrl url(base + QLatin1Char(':') + portTextOfEndpoint(endpoint) +
                       QStringLiteral("/api/v2/system/ports"),
                   QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

QCoro::Task<void> EndpointBookkeeper::autoConfigureFromGateway() {
    const quint64 run = ++m_autoConfigureRun;
    const quint64 inputs = m_inputsGeneration;
    const quint64 portsWritten = m_gatewayPortsWritten;
    const QString endpoint = stored(PrefKey::antigravityEndpoint);
    const std::optional<QUrl> url = portsRequestUrl(endpoint);
    if (!url) {
        m_autoConfigureReport = endpoint.trimmed().isEmpty()
                                    ? QStringLiteral("Enter the gateway URL first.")
                                    : QStringLiteral("Could not ask the gateway for its ports: the gateway URL "
                                                     "is not an address. Nothing was written.");
        emit autoConfigureFinished();
        co_return;
    }
    const QString host = *gatewayHostText(endpoint);
    QPointer<EndpointBookkeeper> self(this);

    std::optional<Json> document;
    QString failure;
    // A URL without a host (the text was only a scheme) cannot be asked.
    if (url->host().isEmpty()) {
        failure = QStringLiteral("the gateway URL names no host");
    } else {
        QNetworkRequest request(*url);
        request.setTransferTimeout(static_cast<int>(m_services.portsTimeout.count()));
        QNetworkReply* reply = m_network.get(request);
        // The limit holds for the whole answer, also one that trickles in.
        NetworkDeadline::apply(reply, m_services.portsTimeout);
        co_await reply;
        if (!self) {
            co_return; // the reply went with its manager
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
        reply->deleteLater();
        // The answer is the asked URL's, for a Client: after a switch to
        // Master or a URL the user gave since it would write another node's
        // endpoints. Our own rewrites of the URL (its port completed, the
        // gateway's port written) leave it the same gateway.
        if (isMaster() || m_inputsGeneration != inputs) {
            if (run == m_autoConfigureRun) {
                m_autoConfigureReport =
                    QStringLiteral("The role or the gateway URL changed while the gateway was "
                                   "asked for its ports. Nothing was written.");
            }
            emit autoConfigureFinished();
            co_return;
        }
        if (NetworkDeadline::expired(reply) || reply->error() == QNetworkReply::OperationCanceledError) {
            failure = QStringLiteral("no answer within %1 s")
                          .arg(QString::number(double(m_services.portsTimeout.count()) / 1000.0));
        } else if (!status.isValid()) {
            failure = reply->errorString();
        } else if (status.toInt() != 200) {
            failure = QStringLiteral("it answered with status %1").arg(status.toInt());
        } else {
            try {
                Json parsed =
                    sjson::parse(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
                if (parsed.is_object()) {
                    document = std::move(parsed);
                }
            } catch (const JsonDecodeError&) {
                // Not JSON: the derivation below.
            }
            if (!document) {
                failure = QStringLiteral("its answer is not a ports document");
            }
        }
    }
    // Every run for the current URL and role writes what it heard, in the
    // order the answers come; the report is the newest run's.
    QString report;
    if (document) {
        const QStringList written = applyGatewayPorts(*document, host);
        if (!written.isEmpty()) {
            ++m_gatewayPortsWritten;
        }
        report = written.isEmpty()
                     ? QStringLiteral("The gateway named none of its ports. Nothing was written.")
                     : QStringLiteral("Wrote the ports the gateway named: ") +
                           written.join(QStringLiteral(", ")) + QLatin1Char('.');
    } else if (m_gatewayPortsWritten != portsWritten) {
        // Another run of this URL and role heard the gateway's ports while
        // this one waited: they are newer than this failure, and a guess from
        // the URL must not replace them.
        report =
            QStringLiteral("Could not read the gateway's ports (") + failure +
            QStringLiteral("). The ports the gateway named to an earlier request stay: Claude gateway ") +
            stored(PrefKey::claudeEndpoint) + QStringLiteral(", config server ") +
            stored(PrefKey::configServerEndpoint) + QLatin1Char('.');
    } else {
        deriveClientEndpoints(stored(PrefKey::antigravityEndpoint));
        report = QStringLiteral("Could not read the gateway's ports (") + failure + QStringLiteral("). ") +
                 followedEndpointsText();
    }
    if (run == m_autoConfigureRun) {
        m_autoConfigureReport = std::move(report);
    }
    emit autoConfigureFinished();
}

QStringList EndpointBookkeeper::applyGatewayPorts(const Json& answer, const QString& host) {
    QStringList written;
    if (!answer.is_object()) {
        return written;
    }
    if (const auto port = memberPort(answer, "gateway")) {
        written << QStringLiteral("gateway ") + QString::number(*port);
        const QString value = host + portSuffix(*port);
        if (value != stored(PrefKey::antigravityEndpoint)) {
            // The document's other ports stand: the gateway hook lets this
            // write pass without deriving them again.
            m_ownGatewayWrite = value;
            writeOwn(PrefKey::antigravityEndpoint, value);
        }
    }
    if (const auto port = memberPort(answer, "claudeGateway")) {
        written << QStringLiteral("Claude gateway ") + QString::number(*port);
        store(PrefKey::claudeEndpoint, host + portSuffix(*port));
    }
    if (const auto port = memberPort(answer, "configServer")) {
        written << QStringLiteral("config server ") + QString::number(*port);
        store(PrefKey::configServerEndpoint, host + portSuffix(*port));
    }
    return written;
}

QCoro::Task<void> EndpointBookkeeper::autoDetectPorts() {
    QPointer<EndpointBookkeeper> self(this);
    PortMap ports;
    if (m_services.detectDaemonPorts) {
        ports = co_await m_services.detectDaemonPorts();
        if (!self) {
            co_return;
        }
    }
    std::optional<QString> meshName;
    if (m_services.detectTailscaleDNSName) {
        meshName = co_await m_services.detectTailscaleDNSName();
        if (!self) {
            co_return;
        }
    }
    const QString host =
        meshName && !meshName->trimmed().isEmpty() ? meshName->trimmed() : QStringLiteral("localhost");
    const auto found = [&ports](const char* id) -> std::optional<int> {
        const auto it = ports.find(QLatin1String(id));
        return it == ports.end() ? std::nullopt : std::optional<int>(it->second);
    };
    const auto locked = [this](const char* id) {
        return m_prefs.boolean(PrefKey::manualOverrideKey(QLatin1String(id)));
    };
    const auto write = [this, &host](const char* endpointKey, const char* id, int port) {
        store(endpointKey, host + portSuffix(port));
        m_prefs.setInteger(PrefKey::detectedPortKey(QLatin1String(id)), port);
    };

    if (!locked(ServiceId::gateway)) {
        write(PrefKey::antigravityEndpoint, ServiceId::gateway,
              found(ServiceId::gateway).value_or(Constants::kDefaultGatewayPort));
    }
    if (!locked(ServiceId::configServer)) {
        write(PrefKey::configServerEndpoint, ServiceId::configServer,
              found(ServiceId::configServer).value_or(Constants::kConfigServerPort));
    }
    if (!locked(ServiceId::claudeGateway)) {
        const int port =
            found(ServiceId::claudeGateway)
                .value_or(found(ServiceId::gateway).value_or(Constants::kDefaultClaudeGatewayPort));
        write(PrefKey::claudeEndpoint, ServiceId::claudeGateway, port);
    }
    emit autoDetectFinished();
}

void EndpointBookkeeper::gatewayEndpointChanged(const QString& text) {
    const std::optional<QString> own = std::exchange(m_ownGatewayWrite, std::nullopt);
    if (own && *own == text) {
        return;
    }
    // The set a role switch brought back is already whole.
    if (!NodeRoleEndpoints::isRestoredSet(m_prefs)) {
        handleGatewayEndpointChange(text);
    }
    if (!isMaster()) {
        reportFollowedEndpoints();
    }
}

QString EndpointBookkeeper::followedEndpointsText() const {
    return QStringLiteral("The endpoints follow the gateway URL: Claude gateway ") +
           stored(PrefKey::claudeEndpoint) + QStringLiteral(", config server ") +
           stored(PrefKey::configServerEndpoint) + QLatin1Char('.');
}

void EndpointBookkeeper::reportFollowedEndpoints() {
    // The line under the gateway URL names the ports the endpoint rows show:
    // the last run's ports went with the URL they were asked of. No report
    // yet means no line to bring up to date.
    if (m_autoConfigureReport.isEmpty()) {
        return;
    }
    // A cleared URL leaves no endpoints to name: what a run would say then.
    const QString text = stored(PrefKey::antigravityEndpoint).trimmed().isEmpty()
                             ? QStringLiteral("Enter the gateway URL first.")
                             : followedEndpointsText();
    if (text != m_autoConfigureReport) {
        m_autoConfigureReport = text;
        emit autoConfigureReportChanged();
    }
}

void EndpointBookkeeper::attachRoleHook(QObject* owner) {
    new PreferenceHook(
        m_prefs, QLatin1String(PrefKey::macOSNodeType),
        [self = QPointer<EndpointBookkeeper>(this)](const QString& role) {
            if (self) {
                self->applyNodeTypeChange(role);
            }
        },
        owner);
}

void EndpointBookkeeper::attachGatewayHook(QObject* owner) {
    new PreferenceHook(
        m_prefs, QLatin1String(PrefKey::antigravityEndpoint),
        [self = QPointer<EndpointBookkeeper>(this)](const QString& text) {
            if (self) {
                self->gatewayEndpointChanged(text);
            }
        },
        owner);
}

PreferenceHook::PreferenceHook(Preferences& preferences, QString key,
                               std::function<void(const QString&)> onChange, QObject* parent)
    : QObject(parent), m_prefs(preferences), m_key(std::move(key)), m_onChange(std::move(onChange)),
      m_lastSeen(preferences.textOr(m_key, QString())) {
    connect(&m_prefs, &Preferences::changed, this, [this](const QString& key) {
        if (key != m_key || m_checkQueued) {
            return;
        }
        m_checkQueued = true;
        QMetaObject::invokeMethod(this, &PreferenceHook::check, Qt::QueuedConnection);
    });
}

void PreferenceHook::check() {
    m_checkQueued = false;
    const QString value = m_prefs.textOr(m_key, QString());
    if (value == m_lastSeen) {
        return;
    }
    m_lastSeen = value;
    m_onChange(value);
}
