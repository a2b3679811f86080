#pragma once

// The gateway's own replies that the client core reads: its health, the
// latest resource-event sequence, and the error body of a failed request.

#include "gateway/WireJson.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>

// One status text per back-end service.
struct GatewayHealthServices {
    std::optional<std::string> gateway;
    std::optional<std::string> ollama;
    std::optional<std::string> litellm;
    std::optional<std::string> workspaceWritable;
    std::optional<std::string> lancedb;
    bool operator==(const GatewayHealthServices&) const = default;
};

// GET system/health.
struct GatewayHealthResponse {
    std::string status;
    std::optional<std::string> version;
    std::optional<GatewayHealthServices> services;
    bool operator==(const GatewayHealthResponse&) const = default;
};

// GET resource-events/latest-sequence.
struct LatestResourceEventSequence {
    std::int64_t sequence = 0;
    bool operator==(const LatestResourceEventSequence&) const = default;
};

WIRE_DECLARE_CODEC(GatewayHealthServices);
WIRE_DECLARE_CODEC(GatewayHealthResponse);
WIRE_DECLARE_CODEC(LatestResourceEventSequence);

// The detail text of a failed request's body: present only when the body is a
// JSON object whose "detail" is a string (FastAPI's validation errors carry a
// list there, which does not count).
std::optional<std::string> fastApiErrorDetail(const QByteArray& body);
