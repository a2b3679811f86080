#pragma once

// What the provider registry, the agent editors and the model screens choose
// between: the kind of a model provider, the two agent runtimes, and the
// engine mode of the gateway.

#include "gateway/WireJson.h"
// The two enumerations and their wire texts are defined once, beside the
// store records that keep them.
#include "store/ProviderKinds.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace providerkind {
const std::vector<ModelProviderKind>& allCases();
std::optional<ModelProviderKind> fromRaw(std::string_view raw); // exact match
const char* rawValue(ModelProviderKind kind);
const char* displayName(ModelProviderKind kind);
bool isLocal(ModelProviderKind kind);
// "http://<host>:<port>" for the local kinds (loopback when no host is given),
// the public API URL for the hosted ones, the empty text for the open kinds.
std::string defaultBaseURL(ModelProviderKind kind, const std::optional<std::string>& host, int ollamaPort,
                           int liteLLMPort);
bool supportsClaudeAgentSDK(ModelProviderKind kind);
} // namespace providerkind

namespace runtimekind {
const std::vector<AgentRuntimeKind>& allCases();
std::optional<AgentRuntimeKind> fromRaw(std::string_view raw); // exact match
const char* rawValue(AgentRuntimeKind kind);
const char* displayName(AgentRuntimeKind kind);
const char* shortLabel(AgentRuntimeKind kind);
const char* symbolName(AgentRuntimeKind kind);
const char* colorHex(AgentRuntimeKind kind);
bool isClaudeAgentSDK(AgentRuntimeKind kind);
// Lenient reading of stored engine texts; never fails.
AgentRuntimeKind parse(std::string_view text);
} // namespace runtimekind

namespace providerkind {
std::vector<AgentRuntimeKind> compatibleRuntimes(ModelProviderKind kind);
}

enum class GatewayModeV2 { antigravityOnly, claudeOnly, dualRuntime };

template <> struct wire::EnumTexts<GatewayModeV2> {
    using T = GatewayModeV2;
    static constexpr std::pair<T, const char*> table[] = {
        {T::antigravityOnly, "Antigravity Only"},
        {T::claudeOnly, "Claude Agent SDK Only"},
        {T::dualRuntime, "Dual Runtime (Both)"},
    };
};

namespace gatewaymode {
std::optional<GatewayModeV2> fromRaw(std::string_view raw); // exact match
// Reads the texts of either engine-mode generation; never fails.
GatewayModeV2 fromLegacy(std::string_view text);
bool includesAntigravity(GatewayModeV2 mode);
bool includesClaude(GatewayModeV2 mode);
} // namespace gatewaymode
