#include "assistant/AppleIntelligenceManager.h"

#include "core/StrictJson.h"
#include "assistant/CancellableWait.h"
#include "gateway/GatewayTransportError.h"
#include "store/KeychainManager.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

#include <exception>
#include <memory>

const QString AppleIntelligenceManager::kSummaryInstruction = QStringLiteral(
    "You are a local summarizer. Compress the following autonomous agent thought stream into a single short "
    "sentence. Do not include markdown or conversational filler.");
const QString AppleIntelligenceManager::kEnhanceInstruction = QStringLiteral(
    "You are a prompt engineer. Rephrase the following user input into a perfect, concise, and highly "
    "effective "
    "instruction for an autonomous AI coding agent. Output ONLY the rephrased prompt without quotes or "
    "conversational filler.");

namespace {

GatewayTransportError transferError(QNetworkReply::NetworkError error) {
    using Code = GatewayTransportError::Code;
    switch (error) {
    case QNetworkReply::OperationCanceledError: // the transfer time-out (nothing else aborts it)
    case QNetworkReply::TimeoutError:
        return {Code::timedOut, "The request to the generative-language service timed out."};
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
        return {Code::cannotConnectToHost, "Could not connect to the generative-language service."};
    default:
        return {Code::networkFailure, "The request to the generative-language service failed."};
    }
}

// candidates[0].content.parts[0].text, or none when any step is missing or of
// another type.
std::optional<std::string> firstCandidateText(const Json& doc) {
    if (!doc.is_object()) {
        return std::nullopt;
    }
    const auto candidates = doc.find("candidates");
    if (candidates == doc.end() || !candidates->is_array() || candidates->empty() ||
        !(*candidates)[0].is_object()) {
        return std::nullopt;
    }
    const Json& candidate = (*candidates)[0];
    const auto content = candidate.find("content");
    if (content == candidate.end() || !content->is_object()) {
        return std::nullopt;
    }
    const auto parts = content->find("parts");
    if (parts == content->end() || !parts->is_array() || parts->empty() || !(*parts)[0].is_object()) {
        return std::nullopt;
    }
    const Json& part = (*parts)[0];
    const auto text = part.find("text");
    if (text == part.end() || !text->is_string()) {
        return std::nullopt;
    }
    return text->get<std::string>();
}

} // namespace

AppleIntelligenceManager::Services AppleIntelligenceManager::Services::real() {
    Services s;
    s.wait = cancellableWait;
    s.readKey = [] { return KeychainManager::shared().readAsync(QString::fromLatin1(kKeyAccount)); };
    s.origin = QString::fromLatin1(kDefaultOrigin);
    return s;
}

AppleIntelligenceManager& AppleIntelligenceManager::shared() {
    static AppleIntelligenceManager* instance = new AppleIntelligenceManager(Services::real());
    return *instance;
}

AppleIntelligenceManager::AppleIntelligenceManager(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    checkAvailability();
}

void AppleIntelligenceManager::checkAvailability() {
    setAvailable(true);
    setState(AIState::ready);
}

void AppleIntelligenceManager::setState(AIState state) {
    if (m_currentState != state) {
        m_currentState = state;
        emit currentStateChanged(state);
    }
}

void AppleIntelligenceManager::setAvailable(bool available) {
    if (m_isAppleIntelligenceAvailable != available) {
        m_isAppleIntelligenceAvailable = available;
        emit isAppleIntelligenceAvailableChanged(available);
    }
}

int AppleIntelligenceManager::countWords(const QString& text) {
    return static_cast<int>(text.split(QChar(u' '), Qt::SkipEmptyParts).size());
}

QCoro::Task<QString> AppleIntelligenceManager::summarizeThoughtStream(QString text, CancelToken token) {
    return run(
        text, kSummaryInstruction,
        [text] {
            return QStringLiteral("Local On-Device AI Summary: Processed ") +
                   QString::number(countWords(text)) + QStringLiteral(" words.");
        },
        std::move(token));
}

QCoro::Task<QString> AppleIntelligenceManager::enhancePrompt(QString prompt, CancelToken token) {
    return run(
        prompt, kEnhanceInstruction, [prompt] { return QStringLiteral("On-Device AI Enhanced: ") + prompt; },
        std::move(token));
}

QCoro::Task<QString> AppleIntelligenceManager::run(QString text, QString systemInstruction, LocalPath local,
                                                   CancelToken token) {
    setState(AIState::evaluating);
    QPointer<AppleIntelligenceManager> self(this);
    try {
        QString result;
        if (m_isAppleIntelligenceAvailable) {
            co_await m_services.wait(kLocalPause, token);
            result = local();
        } else {
            result = co_await callGeminiGenerateContent(text, systemInstruction);
        }
        if (self) {
            setState(AIState::ready);
        }
        co_return result;
    } catch (...) {
        if (self) {
            setState(AIState::ready);
        }
        throw;
    }
}

QCoro::Task<QString> AppleIntelligenceManager::callGeminiGenerateContent(QString text,
                                                                         QString systemInstruction) {
    const QPointer<AppleIntelligenceManager> self(this);
    const std::optional<QString> key = co_await m_services.readKey();
    if (!self || !key || key->isEmpty()) {
        co_return text;
    }

    // The key travels in a header, never in the URL, so it stays out of any
    // text that names the request.
    QString origin = m_services.origin;
    while (origin.endsWith(u'/')) {
        origin.chop(1);
    }
    const QUrl url(origin + QString::fromLatin1(kGenerateContentPath), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        throw GatewayTransportError(GatewayTransportError::Code::networkFailure,
                                    "The generative-language service address is not a valid URL.");
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(kRequestTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("x-goog-api-key"), key->toUtf8());

    const Json body = {
        {"system_instruction", {{"parts", Json::array({{{"text", systemInstruction.toStdString()}}})}}},
        {"contents", {{"parts", Json::array({{{"text", text.toStdString()}}})}}},
    };
    const std::string encoded = body.dump(); // throws the encoder's error

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        m_nam.post(request, QByteArray::fromStdString(encoded)), [](QNetworkReply* r) { r->deleteLater(); });
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        throw transferError(reply->error());
    }
    if (status.toInt() != 200) {
        throw GatewayTransportError(GatewayTransportError::Code::badServerResponse,
                                    "The generative-language service sent an unexpected response.",
                                    status.toInt());
    }
    const QByteArray answer = reply->readAll();
    const Json doc =
        sjson::parse(std::string_view(answer.constData(), static_cast<std::size_t>(answer.size())));
    const std::optional<std::string> found = firstCandidateText(doc);
    if (!found) {
        co_return text;
    }
    co_return QString::fromStdString(*found).trimmed();
}
