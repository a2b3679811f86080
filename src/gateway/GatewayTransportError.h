#pragma once

// A failure as the provider, agent and workspace clients report it: the
// transfer's own failure (no connection, time-out, cancel) or an answer whose
// status the operation does not accept. Requests that ask for it through
// GatewayClient::Call::failures get this instead of an AppError.

#include <QByteArray>

#include <stdexcept>
#include <string>

class GatewayTransportError : public std::runtime_error {
public:
    enum class Code {
        timedOut,
        cannotConnectToHost, // refused, host not found, closed before an answer
        cancelled,           // aborted on request (GatewayClient::cancelAll)
        networkFailure,      // any other failure of the transfer
        badServerResponse,   // a status the operation does not accept
    };

    GatewayTransportError(Code code, const std::string& description, int statusCode = -1,
                          bool gatewaysOwnAnswer = false)
        : std::runtime_error(description), m_code(code), m_statusCode(statusCode),
          m_gatewaysOwnAnswer(gatewaysOwnAnswer) {}

    Code code() const { return m_code; }
    // The answer's status with badServerResponse; -1 otherwise.
    int statusCode() const { return m_statusCode; }
    std::string description() const { return what(); }
    // With badServerResponse: the body was the gateway's own error document
    // (an object with a "detail" text), not a page of whatever else answered
    // at that address (a proxy, another server).
    bool isGatewaysOwnAnswer() const { return m_gatewaysOwnAnswer; }

    // The gateway's "detail" text when the body is an object whose "detail"
    // is a text (an empty one too), else "Request failed with status <code>".
    static std::string statusMessage(const QByteArray& body, int statusCode);
    static GatewayTransportError badServerResponse(const QByteArray& body, int statusCode);

private:
    Code m_code;
    int m_statusCode;
    bool m_gatewaysOwnAnswer;
};
