#pragma once

// The gateway's own replies that the client core reads: its health, the
// latest resource-event sequence, and the error body of a failed request.

#include "app/core/StrictJson.h"

#include <cstdint>
#include <optional>
#include <string>

struct GatewayHealthServices {
    std::optional<std::string> gateway;
    std::optional<std::string> ollama;
    std::optional<std::string> litellm;
    std::optional<std::string> workspace_writable;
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
};

void from_json(const Json& j, GatewayHealthServices& out);
void to_json(Json& j, const GatewayHealthServices& v);
void from_json(const Json& j, GatewayHealthResponse& out);
void to_json(Json& j, const GatewayHealthResponse& v);
void from_json(const Json& j, LatestResourceEventSequence& out);
void to_json(Json& j, const LatestResourceEventSequence& v);

// The detail text of a failed request's body: present only when the body is a
// JSON object whose "detail" is a string (FastAPI's validation errors carry a
// list there, which does not count).
std::optional<std::string> fastApiErrorDetail(const QByteArray& body);
