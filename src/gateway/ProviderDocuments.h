#pragma once

// The gateway's providers and models, the local model server's state, model
// pulls and benchmarks. Provider kinds and runtimes are plain texts here, not
// the provider registry's enumerations.

#include "gateway/WireJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct GatewayProvider {
    std::string id;
    std::string displayName;
    std::string providerKind;
    bool operator==(const GatewayProvider&) const = default;
};

struct GatewayModelInfo {
    std::string id;
    std::string displayName;
    std::string providerId;
    std::string providerKind;
    std::vector<std::string> compatibleRuntimes; // texts; unknown runtimes are kept
    std::optional<std::int64_t> sizeBytes;
    std::optional<std::string> quantization;
    std::optional<std::vector<std::string>> capabilities;
    bool operator==(const GatewayModelInfo&) const = default;
};

struct GatewayProvidersResponse {
    std::vector<GatewayProvider> providers;
    std::vector<GatewayModelInfo> models;
    bool operator==(const GatewayProvidersResponse&) const = default;
};

struct OllamaStatusDTO {
    bool isHealthy = false;
    std::optional<std::vector<GatewayModelInfo>> runningModels; // absent differs from empty
    std::int64_t diskUsageBytes = 0;
    bool operator==(const OllamaStatusDTO&) const = default;
};

struct OllamaPullRequestDTO {
    std::string name;
    bool operator==(const OllamaPullRequestDTO&) const = default;
};

struct OllamaPullResponseDTO {
    std::string jobId;
    std::string status;
    bool operator==(const OllamaPullResponseDTO&) const = default;
};

struct OllamaPullStatusDTO {
    std::string jobId;
    std::string model;
    std::string status;
    std::optional<std::int64_t> progress;
    std::optional<std::string> message;
    bool completed = false;
    std::optional<std::string> error;
    bool operator==(const OllamaPullStatusDTO&) const = default;
};

struct BenchmarkRequestDTO {
    std::string providerId;
    std::string modelId;
    std::string prompt;
    bool operator==(const BenchmarkRequestDTO&) const = default;
};

struct BenchmarkResponseDTO {
    std::string modelId;
    std::string providerId;
    std::int64_t ttftMs = 0;
    double tokensPerSecond = 0;
    std::int64_t totalTokens = 0;
    std::int64_t durationMs = 0;
    bool ok = false;
    std::optional<std::string> error;
    bool operator==(const BenchmarkResponseDTO&) const = default;
};

WIRE_DECLARE_CODEC(GatewayProvider);
WIRE_DECLARE_CODEC(GatewayModelInfo);
WIRE_DECLARE_CODEC(GatewayProvidersResponse);
WIRE_DECLARE_CODEC(OllamaStatusDTO);
WIRE_DECLARE_CODEC(OllamaPullRequestDTO);
WIRE_DECLARE_CODEC(OllamaPullResponseDTO);
WIRE_DECLARE_CODEC(OllamaPullStatusDTO);
WIRE_DECLARE_CODEC(BenchmarkRequestDTO);
WIRE_DECLARE_CODEC(BenchmarkResponseDTO);

namespace wire {
// The reply of GET providers in either of the gateway's shapes: the
// {"providers", "models"} object, or a bare array of providers (no models).
GatewayProvidersResponse providersReplyFromJson(const Json& json, const sjson::Path& path = "$");
} // namespace wire
