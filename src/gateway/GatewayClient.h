#pragma once

// The one client of the gateway's REST interface. Every operation runs through
// one pipeline (send): the Client-endpoint check, the URL built from path
// segments (each percent-encoded as one segment) and query items ("+"
// encoded), the transfer on the short or the long session, the mapping of a
// transfer failure to AppError, the status check, then the caller decodes.
//
// The node role and the endpoint are read from the preferences on every
// request, so a change takes effect with the next call. Main thread only:
// operations are QCoro tasks over QNetworkAccessManager.

#include "app/core/AppError.h"
#include "app/core/StrictJson.h"
#include "gateway/GatewayCoding.h"
#include "gateway/GatewayHealth.h"
#include "gateway/GatewayUrlError.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Preferences;
class QNetworkAccessManager;

// Idle: no byte moved for that long; total: the whole exchange.
struct GatewayTimeouts {
    std::chrono::milliseconds shortIdle{5000};
    std::chrono::milliseconds shortTotal{10000};
    std::chrono::milliseconds longIdle{60000};
    std::chrono::milliseconds longTotal{300000};
};

// Query items in the order they are sent; names and values are plain text.
using GatewayQuery = std::vector<std::pair<QString, QString>>;

class GatewayClient : public QObject {
    Q_OBJECT
public:
    enum class Session { shortLived, longLived };

    // One request as the pipeline takes it.
    struct Call {
        QByteArray method = "GET";
        QStringList segments; // under the base URL, each one path segment
        GatewayQuery query;
        std::optional<Json> body; // written as JSON with Content-Type application/json
        Session session = Session::shortLived;
    };

    static constexpr const char* kErrorSource = "GatewayClient";

    static GatewayClient& shared();

    explicit GatewayClient(Preferences& preferences, GatewayTimeouts timeouts = {}, QObject* parent = nullptr);
    ~GatewayClient() override;

    // --- Node role and addresses -------------------------------------------------
    bool isClientNode() const;
    // Always ends in "/api/v2".
    QString baseURLString() const;
    // The placeholder base URL when the text does not parse.
    QUrl baseURL() const;
    // The base URL without "/api/v2": where the WebSocket streams live.
    QUrl rootURL() const;
    // Throws GatewayUrlError (badURL) on a Client node without an endpoint.
    void validateClientEndpoint() const;

    // The pure forms of the above, for a given role and endpoint preference.
    static QString baseURLStringFor(const std::optional<QString>& nodeType, const std::optional<QString>& endpoint);
    static QString rootURLStringFor(const QString& baseURLString);
    static QString placeholderBaseURLString();
    static QString placeholderRootURLString();

    // --- Failures ------------------------------------------------------------------
    // The message for a failed response: the "detail" text, else the body
    // (cut at 300 characters), else a text naming the status.
    static std::string gatewayErrorMessage(const QByteArray& body, int statusCode);
    // Throws the AppError of a status outside 200..299; nothing otherwise.
    static void validateResponse(int statusCode, const QByteArray& body);
    // The AppError for a transfer that failed with `code`. `ownTimeout` marks
    // an abort this client made because a time-out passed: Qt reports those
    // as OperationCanceledError, like a cancel asked for.
    static AppError mapNetworkError(QNetworkReply::NetworkError code, const QString& description,
                                    bool ownTimeout = false);

    // --- The pipeline --------------------------------------------------------------
    // The absolute URL of `segments` and `query` under the base URL. Throws
    // GatewayUrlError (badURL) when it cannot be formed, or for a segment that
    // is empty, "." or "..": those would name another resource.
    QUrl urlFor(const QStringList& segments, const GatewayQuery& query = {}) const;

    // Sends one request and returns the body of a 2xx answer.
    QCoro::Task<QByteArray> send(Call call);
    // The same, with the body parsed as JSON (JsonDecodeError when it is not).
    QCoro::Task<Json> sendForJson(Call call);

    // Aborts every request under way; they fail as cancelled ("Network error: ").
    void cancelAll();
    // Requests handed to each session so far.
    std::uint64_t requestsSent(Session session) const;

    // --- Core operations -----------------------------------------------------------
    QCoro::Task<GatewayHealthResponse> fetchSystemHealth();
    QCoro::Task<Json> fetchTelemetryJson();
    QCoro::Task<std::int64_t> fetchLatestResourceEventSequence();

    // The typed routines: JSON in, a decoded document out.
    template <class T> QCoro::Task<T> get(QStringList segments, GatewayQuery query = {}, bool longRunning = false);
    template <class T, class B>
    QCoro::Task<T> post(QStringList segments, const B& body, bool longRunning = false, GatewayQuery query = {});
    QCoro::Task<void> postNoContent(QStringList segments, bool longRunning = false);
    QCoro::Task<void> deleteNoContent(QStringList segments, bool longRunning = false, GatewayQuery query = {});

private:
    QNetworkAccessManager& sessionFor(Session session);
    QByteArray encodeBody(const Json& body) const;

    Preferences& m_preferences;
    GatewayTimeouts m_timeouts;
    std::unique_ptr<QNetworkAccessManager> m_short;
    std::unique_ptr<QNetworkAccessManager> m_long;
    std::uint64_t m_sentShort = 0;
    std::uint64_t m_sentLong = 0;
    std::set<QNetworkReply*> m_inFlight;
};

template <class T> QCoro::Task<T> GatewayClient::get(QStringList segments, GatewayQuery query, bool longRunning) {
    Call call;
    call.segments = std::move(segments);
    call.query = std::move(query);
    call.session = longRunning ? Session::longLived : Session::shortLived;
    const Json j = co_await sendForJson(std::move(call));
    co_return gatewaycoding::Codec<T>::decode(j);
}

template <class T, class B>
QCoro::Task<T> GatewayClient::post(QStringList segments, const B& body, bool longRunning, GatewayQuery query) {
    Call call;
    call.method = "POST";
    call.segments = std::move(segments);
    call.query = std::move(query);
    call.body = gatewaycoding::Codec<B>::encode(body);
    call.session = longRunning ? Session::longLived : Session::shortLived;
    const Json j = co_await sendForJson(std::move(call));
    co_return gatewaycoding::Codec<T>::decode(j);
}
