#pragma once

// The documents of the gateway's provider and model endpoints, as the
// provider client, the provider manager and the model screens use them.

#include "gateway/WireJson.h"
#include "providers/ProviderKinds.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

struct ProviderDTO {
    std::string id;
    std::string name;
    std::string kind; // a ModelProviderKind raw value, kept as text when unknown
    std::optional<std::string> baseUrl;
    bool isEnabled = false;
    bool isLocalOnly = false;
    std::optional<bool> isSystemManaged;
    std::optional<bool> advancedOverride;
    std::optional<bool> isHealthy;
    std::optional<std::string> lastError;
    std::optional<std::int64_t> modelCount;
    std::optional<std::string> lastRefreshAt;
    std::optional<TextMap> customHeaders;
    std::optional<std::string> state;
    std::optional<std::int64_t> failureCount;
    std::optional<std::string> lastFailure;
    std::optional<double> averageLatency;
    std::optional<double> successRate;
    std::optional<std::string> lastSuccessfulSync;

    std::optional<ModelProviderKind> providerKind() const { return providerkind::fromRaw(kind); }
    bool operator==(const ProviderDTO&) const = default;
};

struct ModelDTO {
    std::string id;
    std::string providerId;
    std::string providerKind;
    std::string modelId;
    std::string displayName;
    std::optional<std::string> family;
    std::optional<std::int64_t> contextWindow;
    std::optional<std::int64_t> maxOutputTokens;
    std::optional<bool> supportsTools;
    std::optional<bool> supportsVision;
    std::optional<bool> supportsEmbeddings;
    std::optional<bool> supportsStreaming;
    std::optional<bool> supportsStructuredOutput;
    std::optional<bool> supportsReasoning;
    std::optional<double> pricingInputPer1m;
    std::optional<double> pricingOutputPer1m;
    std::optional<std::int64_t> sizeBytes;
    std::optional<std::string> quantization;
    std::optional<std::vector<std::string>> capabilities;
    std::optional<std::vector<std::string>> compatibleRuntimes;
    std::optional<TextMap> incompatibilityReasons;
    std::optional<bool> isAvailable;

    std::optional<ModelProviderKind> kind() const { return providerkind::fromRaw(providerKind); }
    bool isCompatible(AgentRuntimeKind runtime) const;
    std::optional<std::string> incompatibilityReason(AgentRuntimeKind runtime) const;
    // Short texts for model cards and pickers: the capability tags, else one
    // per support flag; then the context size ("128K ctx", "1M ctx").
    std::vector<std::string> capabilityBadges() const;
    bool operator==(const ModelDTO&) const = default;
};

struct RegisterProviderRequest {
    std::string id;
    std::string name;
    std::string kind;
    std::optional<std::string> baseUrl;
    std::optional<std::string> apiKey;
    std::optional<TextMap> customHeaders;
    bool isEnabled = true;
    bool isLocalOnly = false;
    std::optional<bool> isSystemManaged;
    std::optional<bool> advancedOverride;
    bool operator==(const RegisterProviderRequest&) const = default;
};

// Only the fields being changed are sent.
struct UpdateProviderRequest {
    std::optional<std::string> name;
    std::optional<std::string> baseUrl;
    std::optional<std::string> apiKey;
    std::optional<bool> isEnabled;
    std::optional<bool> isSystemManaged;
    std::optional<bool> advancedOverride;
    bool operator==(const UpdateProviderRequest&) const = default;
};

struct HealthcheckResult {
    std::string providerId;
    std::optional<std::string> providerKind;
    std::string status;
    std::optional<std::string> detail;
    bool isHealthy() const { return status == "ok"; }
    bool operator==(const HealthcheckResult&) const = default;
};

struct ProvidersResponse {
    std::vector<ProviderDTO> providers;
    bool operator==(const ProvidersResponse&) const = default;
};

struct ModelsResponse {
    std::vector<ModelDTO> models;
    bool operator==(const ModelsResponse&) const = default;
};

// The provider client's own failures.
class ProviderNetworkError : public std::exception {
public:
    enum class Kind { deleteFailed, invalidResponse };
    explicit ProviderNetworkError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    const char* what() const noexcept override {
        return m_kind == Kind::deleteFailed ? "Failed to delete provider" : "Invalid response from daemon";
    }
    bool operator==(const ProviderNetworkError& other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

WIRE_DECLARE_CODEC(ProviderDTO);
WIRE_DECLARE_CODEC(ModelDTO);
WIRE_DECLARE_CODEC(RegisterProviderRequest);
WIRE_DECLARE_CODEC(UpdateProviderRequest);
WIRE_DECLARE_CODEC(HealthcheckResult);
WIRE_DECLARE_CODEC(ProvidersResponse);
WIRE_DECLARE_CODEC(ModelsResponse);
