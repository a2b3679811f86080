#include "gateway/GatewayClient.h"

#include "core/BackgroundFuture.h"
#include "core/Constants.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/ReplyBody.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kApiSuffix = "/api/v2";
constexpr int kMaxRawErrorCharacters = 300;

bool isBlank(const QString& s) {
    return s.trimmed().isEmpty();
}

// "+8005" and "08005" are 8005; anything else that is not a port gives none.
std::optional<int> portFromText(const QString& piece) {
    QString digits = piece;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        if (digits.startsWith(QLatin1Char('-'))) {
            return std::nullopt;
        }
        digits.remove(0, 1);
    }
    if (digits.isEmpty() || digits.size() > 18) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    const qint64 value = digits.toLongLong();
    if (value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Trailing slashes and one trailing "/api/v2" go, so that "host/", "host/api/v2"
// and "host" all give the same base URL.
QString withoutApiSuffix(QString text) {
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1String(kApiSuffix), Qt::CaseInsensitive)) {
        text.chop(int(qstrlen(kApiSuffix)));
        while (text.endsWith(QLatin1Char('/'))) {
            text.chop(1);
        }
    }
    return text;
}

bool segmentIsUnsafe(const QString& segment) {
    return segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..");
}

// Query text with every character outside the unreserved set percent-encoded,
// so "+" reaches the gateway as %2B and never as a blank.
QString encodedQuery(const GatewayQuery& query) {
    QStringList parts;
    for (const auto& [name, value] : query) {
        parts << QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return parts.join(QLatin1Char('&'));
}

bool hasNonFiniteNumber(const Json& j) {
    if (j.is_number_float()) {
        return !std::isfinite(j.get<double>());
    }
    if (j.is_structured()) {
        for (const auto& v : j) {
            if (hasNonFiniteNumber(v)) {
                return true;
            }
        }
    }
    return false;
}

AppError gatewayError(std::string message, bool retryable, std::optional<std::string> suggestedAction = {}) {
    return AppError::make(GatewayClient::kErrorSource, std::move(message), ErrorSeverity::error, retryable,
                          std::move(suggestedAction));
}

} // namespace

struct GatewayClient::LaneTicket {
    enum class State { waiting, holding, done };
    State state = State::waiting;
    // Settled once: true hands a connection's place over, false cancels.
    QPromise<bool> promise;
    LaneTicket() { promise.start(); }
    void settle(bool go) {
        promise.addResult(go);
        promise.finish();
    }
};

// --- Requests that belong to a page -------------------------------------------------

namespace {
// Main thread only, like the client.
const QObject* g_requestOwner = nullptr;
} // namespace

GatewayRequestOwner::GatewayRequestOwner(const QObject* owner) : m_previous(g_requestOwner) {
    g_requestOwner = owner;
}

GatewayRequestOwner::~GatewayRequestOwner() {
    g_requestOwner = m_previous;
}

const QObject* GatewayRequestOwner::current() {
    return g_requestOwner;
}

GatewayClient& GatewayClient::shared() {
    static GatewayClient* instance = new GatewayClient(Preferences::shared());
    return *instance;
}

GatewayClient::GatewayClient(Preferences& preferences, GatewayTimeouts timeouts, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_timeouts(timeouts),
      m_short(std::make_unique<QNetworkAccessManager>()), m_long(std::make_unique<QNetworkAccessManager>()) {
    // The gateway is on this machine or on the mesh network: a proxy from the
    // environment would only stand in the way (or see the traffic).
    m_short->setProxy(QNetworkProxy::NoProxy);
    m_long->setProxy(QNetworkProxy::NoProxy);
}

GatewayClient::~GatewayClient() {
    // Requests still in flight end now, while every member is alive, so no
    // awaiting task resumes into a half-destroyed client.
    cancelAll();
}

// --- Node role and addresses ---------------------------------------------------------

bool GatewayClient::isClientNode() const {
    return !m_preferences.isMaster();
}

QString GatewayClient::placeholderRootURLString() {
    return QStringLiteral("http://") + QLatin1String(Constants::kUnconfiguredHost);
}

QString GatewayClient::placeholderBaseURLString() {
    return placeholderRootURLString() + QLatin1String(kApiSuffix);
}

QString GatewayClient::baseURLStringFor(const std::optional<QString>& nodeType,
                                        const std::optional<QString>& endpoint) {
    const QString stored = endpoint.value_or(QString());
    if (nodeType && *nodeType == QLatin1String("master")) {
        // A Master serves its own gateway; only the port of the endpoint counts.
        const QString cleaned = withoutApiSuffix(stored.trimmed());
        const QString lastPiece = cleaned.section(QLatin1Char(':'), -1);
        const int port = portFromText(lastPiece).value_or(Constants::kDefaultGatewayPort);
        return QStringLiteral("http://127.0.0.1:%1").arg(port) + QLatin1String(kApiSuffix);
    }
    QString text = stored.trimmed();
    if (text.isEmpty()) {
        return placeholderBaseURLString();
    }
    static const QLatin1String schemes[] = {QLatin1String("http://"), QLatin1String("https://")};
    bool hasScheme = false;
    for (const QLatin1String& scheme : schemes) {
        if (text.startsWith(scheme, Qt::CaseInsensitive)) {
            text.replace(0, scheme.size(), scheme);
            hasScheme = true;
        }
    }
    if (!hasScheme) {
        text.prepend(QStringLiteral("http://"));
    }
    return withoutApiSuffix(text) + QLatin1String(kApiSuffix);
}

QString GatewayClient::rootURLStringFor(const QString& baseURLString) {
    QString root = baseURLString;
    if (root.endsWith(QLatin1String(kApiSuffix))) {
        root.chop(int(qstrlen(kApiSuffix)));
    }
    return root;
}

QString GatewayClient::baseURLString() const {
    return baseURLStringFor(m_preferences.text(QString::fromLatin1(PrefKey::macOSNodeType)),
                            m_preferences.text(QString::fromLatin1(PrefKey::antigravityEndpoint)));
}

// Usable as the base of every request: a host, and no query or fragment that
// the appended path would end up inside of.
static bool isUsableBase(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

QUrl GatewayClient::baseURL() const {
    const QUrl url(baseURLString(), QUrl::StrictMode);
    if (!isUsableBase(url)) {
        return QUrl(placeholderBaseURLString());
    }
    return url;
}

QUrl GatewayClient::rootURL() const {
    const QUrl url(rootURLStringFor(baseURLString()), QUrl::StrictMode);
    if (!isUsableBase(url)) {
        return QUrl(placeholderRootURLString());
    }
    return url;
}

void GatewayClient::validateClientEndpoint() const {
    if (!isClientNode()) {
        return;
    }
    const QString endpoint =
        m_preferences.textOr(QString::fromLatin1(PrefKey::antigravityEndpoint), QString());
    if (isBlank(endpoint)) {
        throw GatewayUrlError(GatewayUrlError::Code::badURL,
                              "Client node requires a valid MagicDNS endpoint.");
    }
}

// --- Failures ------------------------------------------------------------------------

std::string GatewayClient::gatewayErrorMessage(const QByteArray& body, int statusCode) {
    if (auto detail = fastApiErrorDetail(body)) {
        return *detail;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError() || isBlank(text)) {
        return "Gateway returned an unexpected error (status " + std::to_string(statusCode) + ").";
    }
    QString shown = text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype cut = -1;
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == kMaxRawErrorCharacters) {
            cut = graphemes.position();
            break;
        }
    }
    if (cut >= 0 && cut < text.size()) {
        shown = text.left(cut) + QChar(0x2026);
    }
    return "Gateway returned an error (" + std::to_string(statusCode) + "): " + shown.toStdString();
}

void GatewayClient::validateResponse(int statusCode, const QByteArray& body) {
    if (statusCode >= 200 && statusCode <= 299) {
        return;
    }
    throw gatewayError(gatewayErrorMessage(body, statusCode), statusCode >= 500);
}

AppError GatewayClient::mapNetworkError(QNetworkReply::NetworkError code, const QString& description,
                                        bool ownTimeout) {
    if (ownTimeout || code == QNetworkReply::TimeoutError) {
        return gatewayError("Connection to local daemon timed out.", true,
                            "Check if the daemon is running properly or restart it.");
    }
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return gatewayError("Cannot connect to the local daemon.", true,
                            "Ensure the backend services are running.");
    default:
        return gatewayError("Network error: " + description.toStdString(), true);
    }
}

GatewayTransportError GatewayClient::transportError(QNetworkReply::NetworkError code, const QString& description,
                                                    bool ownTimeout) {
    using C = GatewayTransportError::Code;
    const std::string text = description.toStdString();
    if (ownTimeout || code == QNetworkReply::TimeoutError) {
        return {C::timedOut, "The request timed out."};
    }
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
        return {C::cannotConnectToHost, text};
    case QNetworkReply::OperationCanceledError:
        return {C::cancelled, text};
    case QNetworkReply::NoError:
        return {C::networkFailure, "The gateway sent no valid HTTP answer."};
    default:
        return {C::networkFailure, text};
    }
}

// --- The pipeline --------------------------------------------------------------------

QUrl GatewayClient::urlFor(const QStringList& segments, const GatewayQuery& query) const {
    QUrl url = baseURL();
    QString path = url.path(QUrl::FullyEncoded);
    for (const QString& segment : segments) {
        if (segmentIsUnsafe(segment)) {
            throw GatewayUrlError::badUrl();
        }
        path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    }
    url.setPath(path, QUrl::StrictMode);
    if (!query.empty()) {
        url.setQuery(encodedQuery(query), QUrl::StrictMode);
    }
    if (!url.isValid()) {
        throw GatewayUrlError::badUrl();
    }
    return url;
}

QNetworkAccessManager& GatewayClient::sessionFor(Session session) {
    return session == Session::longLived ? *m_long : *m_short;
}

QByteArray GatewayClient::encodeBody(const Json& body) const {
    if (hasNonFiniteNumber(body)) {
        throw JsonEncodeError("The request body holds a number that is not finite.");
    }
    return QByteArray::fromStdString(body.dump());
}

QCoro::Task<QByteArray> GatewayClient::send(Call call) {
    // Read before anything can suspend this frame: the owner is whoever
    // started the request.
    const QPointer<const QObject> owner(GatewayRequestOwner::current());
    const bool isRead = call.method == "GET";
    const bool ownedRead = owner && isRead;
    validateClientEndpoint();
    const QUrl url = urlFor(call.segments, call.query);
    QByteArray payload;
    QNetworkRequest request(url);
    if (call.body || call.rawBody) {
        payload = call.body ? encodeBody(*call.body) : *call.rawBody;
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }

    const bool isLong = call.session == Session::longLived;
    const auto idleLimit = call.limits ? call.limits->idle : isLong ? m_timeouts.longIdle : m_timeouts.shortIdle;
    const auto totalLimit = call.limits ? call.limits->total : isLong ? m_timeouts.longTotal : m_timeouts.shortTotal;

    // A request's clocks count its own exchange, never its wait for a
    // connection: it waits here, without them, until one is free for it.
    const QPointer<GatewayClient> self(this);
    const LaneKey laneKey{call.session, url.scheme() + QLatin1Char('/') + url.host() + QLatin1Char('/') +
                                            QString::number(url.port(url.scheme() == u"https"_s ? 443 : 80))};
    const auto ticket = std::make_shared<LaneTicket>();
    // Gives the place up on every way out of this frame, a dropped task included.
    struct LanePlace {
        QPointer<GatewayClient> client;
        LaneKey key;
        std::shared_ptr<LaneTicket> ticket;
        QMetaObject::Connection ownerGone;
        ~LanePlace() {
            QObject::disconnect(ownerGone);
            if (client) {
                client->leaveLane(key, *ticket);
            }
        }
    } place{self, laneKey, ticket, {}};
    if (!enterLane(laneKey, ticket)) {
        if (ownedRead) {
            // A read for a page that is gone never goes out.
            place.ownerGone = QObject::connect(owner.data(), &QObject::destroyed, this, [this, laneKey, ticket] {
                if (ticket->state == LaneTicket::State::waiting) {
                    leaveLane(laneKey, *ticket);
                    ticket->settle(false);
                }
            });
        }
        const bool go = co_await whenDone(ticket->promise.future());
        // A place handed over in the very turn its owner went is not used.
        const bool ownerGone = ownedRead && !owner;
        if (!go || !self || ownerGone) {
            const QString text = QStringLiteral("Operation canceled");
            if (call.failures == Failures::transport) {
                throw transportError(QNetworkReply::OperationCanceledError, text);
            }
            throw mapNetworkError(QNetworkReply::OperationCanceledError, text);
        }
    }
    (isLong ? m_sentLong : m_sentShort)++;

    QNetworkAccessManager& nam = sessionFor(call.session);
    QNetworkReply* raw =
        call.method != "GET" ? nam.sendCustomRequest(request, call.method, payload) : nam.get(request);
    // Forgets the reply on every way out of this frame, a dropped task included.
    struct InFlight {
        std::set<QNetworkReply*>& set;
        QNetworkReply* reply;
        ~InFlight() {
            set.erase(reply);
            reply->deleteLater();
        }
    } inFlight{m_inFlight, raw};
    m_inFlight.insert(raw);
    if (ownedRead) {
        // A read already out is dropped with its page: its place is free at
        // once for what the next page asks. A write goes on; the gateway may
        // already act on it. The transfer is aborted on the next turn, so its
        // failure reaches the page's work only once the page is wholly gone:
        // a widget announces its end while its own parts are already
        // destroyed and every pointer to it still reads as alive.
        QObject::disconnect(place.ownerGone);
        QObject::connect(owner.data(), &QObject::destroyed, raw, [this, laneKey, ticket, raw] {
            if (raw->isFinished()) {
                return;
            }
            leaveLane(laneKey, *ticket);
            QMetaObject::invokeMethod(
                raw,
                [raw] {
                    if (!raw->isFinished()) {
                        raw->abort();
                    }
                },
                Qt::QueuedConnection);
        });
    }

    // Our own clocks, so that a time-out is told apart from a cancel: Qt ends
    // both as OperationCanceledError.
    bool timedOut = false;
    QTimer idle;
    QTimer total;
    idle.setSingleShot(true);
    total.setSingleShot(true);
    const auto expire = [raw, &timedOut] {
        if (!raw->isFinished()) {
            timedOut = true;
            raw->abort();
        }
    };
    QObject::connect(&idle, &QTimer::timeout, raw, expire);
    QObject::connect(&total, &QTimer::timeout, raw, expire);
    const auto progressed = [&idle] { idle.start(); };
    QObject::connect(raw, &QNetworkReply::downloadProgress, &idle, progressed);
    QObject::connect(raw, &QNetworkReply::uploadProgress, &idle, progressed);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &idle, progressed);
    idle.start(idleLimit);
    total.start(totalLimit);
    // Taken as it arrives, a part a turn (a picture's megabytes reached this
    // thread in one turn otherwise).
    const std::shared_ptr<QByteArray> received = replybody::readAsItArrives(*raw);

    co_await raw;
    idle.stop();
    total.stop();

    const QNetworkReply::NetworkError error = raw->error();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Errors below 200 are the connection's (network and proxy layers): the
    // answer, if any began, is not whole. Above that Qt reports the status.
    const bool transferFailed =
        timedOut || (error != QNetworkReply::NoError && error < 200) || !status.isValid();
    const bool transportErrors = call.failures == Failures::transport;
    if (transferFailed && transportErrors) {
        throw transportError(error, raw->errorString(), timedOut);
    }
    if (transferFailed) {
        if (error == QNetworkReply::NoError && !timedOut) {
            throw gatewayError("Received an invalid response from the gateway.", true);
        }
        throw mapNetworkError(error, raw->errorString(), timedOut);
    }
    replybody::takeAvailable(*raw, *received);
    const QByteArray body = std::exchange(*received, QByteArray());
    const int code = status.toInt();
    const bool accepted = call.acceptedStatuses.empty()
                              ? (code >= 200 && code <= 299)
                              : std::find(call.acceptedStatuses.begin(), call.acceptedStatuses.end(), code) !=
                                    call.acceptedStatuses.end();
    if (!accepted) {
        if (transportErrors) {
            throw GatewayTransportError::badServerResponse(body, code);
        }
        validateResponse(code, body);
        throw gatewayError(gatewayErrorMessage(body, code), false);
    }
    co_return body;
}

bool GatewayClient::enterLane(const LaneKey& key, const std::shared_ptr<LaneTicket>& ticket) {
    Lane& lane = m_lanes[key];
    if (lane.waiting.empty() && lane.running < kConnectionsPerHost) {
        ++lane.running;
        ticket->state = LaneTicket::State::holding;
        return true;
    }
    lane.waiting.push_back(ticket);
    return false;
}

void GatewayClient::leaveLane(const LaneKey& key, LaneTicket& ticket) {
    const auto found = m_lanes.find(key);
    const LaneTicket::State was = std::exchange(ticket.state, LaneTicket::State::done);
    if (found == m_lanes.end()) {
        return;
    }
    Lane& lane = found->second;
    if (was == LaneTicket::State::waiting) {
        std::erase_if(lane.waiting, [&ticket](const auto& t) { return t.get() == &ticket; });
    } else if (was == LaneTicket::State::holding) {
        if (lane.waiting.empty()) {
            --lane.running;
        } else {
            // The place passes straight to the next in line, so nothing
            // that arrives meanwhile can take it first.
            const std::shared_ptr<LaneTicket> next = lane.waiting.front();
            lane.waiting.pop_front();
            next->state = LaneTicket::State::holding;
            next->settle(true);
        }
    }
    if (lane.running == 0 && lane.waiting.empty()) {
        m_lanes.erase(found);
    }
}

int GatewayClient::requestsWaiting(Session session) const {
    int count = 0;
    for (const auto& [key, lane] : m_lanes) {
        if (key.first == session) {
            count += int(lane.waiting.size());
        }
    }
    return count;
}

void GatewayClient::cancelAll() {
    std::vector<std::shared_ptr<LaneTicket>> waiting;
    for (auto& [key, lane] : m_lanes) {
        for (auto& ticket : lane.waiting) {
            ticket->state = LaneTicket::State::done;
            waiting.push_back(std::move(ticket));
        }
        lane.waiting.clear();
    }
    std::erase_if(m_lanes, [](const auto& entry) { return entry.second.running == 0; });
    for (const auto& ticket : waiting) {
        ticket->settle(false);
    }
    const auto replies = m_inFlight;
    for (QNetworkReply* r : replies) {
        r->abort();
    }
}

std::uint64_t GatewayClient::requestsSent(Session session) const {
    return session == Session::longLived ? m_sentLong : m_sentShort;
}

QCoro::Task<void> GatewayClient::postNoContent(QStringList segments, bool longRunning) {
    Call call;
    call.method = "POST";
    call.segments = std::move(segments);
    call.session = longRunning ? Session::longLived : Session::shortLived;
    co_await send(std::move(call));
}

QCoro::Task<void> GatewayClient::deleteNoContent(QStringList segments, bool longRunning, GatewayQuery query) {
    Call call;
    call.method = "DELETE";
    call.segments = std::move(segments);
    call.query = std::move(query);
    call.session = longRunning ? Session::longLived : Session::shortLived;
    co_await send(std::move(call));
}

// --- Core operations -----------------------------------------------------------------

QCoro::Task<GatewayHealthResponse> GatewayClient::fetchSystemHealth() {
    return get<GatewayHealthResponse>({u"system"_s, u"health"_s});
}

QCoro::Task<TelemetryDTO> GatewayClient::fetchTelemetry() {
    return get<TelemetryDTO>({u"telemetry"_s});
}

QCoro::Task<std::int64_t> GatewayClient::fetchLatestResourceEventSequence() {
    return gatewaycoding::then(get<LatestResourceEventSequence>({u"resource-events"_s, u"latest-sequence"_s}),
                               [](const LatestResourceEventSequence& r) { return r.sequence; });
}
