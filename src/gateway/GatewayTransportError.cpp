#include "gateway/GatewayTransportError.h"

#include "gateway/GatewayHealth.h"

std::string GatewayTransportError::statusMessage(const QByteArray& body, int statusCode) {
    if (auto detail = fastApiErrorDetail(body)) {
        return *detail;
    }
    return "Request failed with status " + std::to_string(statusCode);
}
