#include "gateway/GatewayTransportError.h"

#include "gateway/GatewayHealth.h"

std::string GatewayTransportError::statusMessage(const QByteArray& body, int statusCode) {
    if (auto detail = fastApiErrorDetail(body)) {
        return *detail;
    }
    return "Request failed with status " + std::to_string(statusCode);
}

GatewayTransportError GatewayTransportError::badServerResponse(const QByteArray& body, int statusCode) {
    return {Code::badServerResponse, statusMessage(body, statusCode), statusCode,
            fastApiErrorDetail(body).has_value()};
}
