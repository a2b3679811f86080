#include "providers/ProviderKinds.h"

#include <algorithm>
#include <cctype>

namespace providerkind {

const std::vector<ModelProviderKind>& allCases() {
    static const std::vector<ModelProviderKind> all = [] {
        std::vector<ModelProviderKind> v;
        for (const auto& [kind, text] : wire::EnumTexts<ModelProviderKind>::table) {
            v.push_back(kind);
        }
        return v;
    }();
    return all;
}

std::optional<ModelProviderKind> fromRaw(std::string_view raw) { return wire::enumFrom<ModelProviderKind>(raw); }
const char* rawValue(ModelProviderKind kind) { return wire::text(kind); }

const char* displayName(ModelProviderKind kind) {
    switch (kind) {
    case ModelProviderKind::ollama:
        return "Ollama";
    case ModelProviderKind::liteLLMProxy:
        return "LiteLLM Router";
    case ModelProviderKind::openai:
        return "OpenAI";
    case ModelProviderKind::anthropic:
        return "Anthropic";
    case ModelProviderKind::gemini:
        return "Google Gemini";
    case ModelProviderKind::openaiCompatible:
        return "OpenAI-Compatible";
    case ModelProviderKind::groq:
        return "Groq";
    case ModelProviderKind::mistral:
        return "Mistral";
    case ModelProviderKind::deepseek:
        return "DeepSeek";
    case ModelProviderKind::customHttp:
        return "Custom HTTP";
    }
    return "";
}

bool isLocal(ModelProviderKind kind) {
    return kind == ModelProviderKind::ollama || kind == ModelProviderKind::liteLLMProxy;
}

std::string defaultBaseURL(ModelProviderKind kind, const std::optional<std::string>& host, int ollamaPort,
                           int liteLLMPort) {
    switch (kind) {
    case ModelProviderKind::ollama:
    case ModelProviderKind::liteLLMProxy: {
        const int port = kind == ModelProviderKind::ollama ? ollamaPort : liteLLMPort;
        if (host && !host->empty()) {
            return "http://" + *host + ":" + std::to_string(port);
        }
        return "http://127.0.0.1:" + std::to_string(port);
    }
    case ModelProviderKind::openai:
        return "https://api.openai.com/v1";
    case ModelProviderKind::anthropic:
        return "https://api.anthropic.com";
    case ModelProviderKind::gemini:
        return "https://generativelanguage.googleapis.com/v1beta";
    case ModelProviderKind::groq:
        return "https://api.groq.com/openai/v1";
    case ModelProviderKind::mistral:
        return "https://api.mistral.ai/v1";
    case ModelProviderKind::deepseek:
        return "https://api.deepseek.com/v1";
    case ModelProviderKind::openaiCompatible:
    case ModelProviderKind::customHttp:
        return "";
    }
    return "";
}

bool supportsClaudeAgentSDK(ModelProviderKind kind) { return kind != ModelProviderKind::ollama; }

std::vector<AgentRuntimeKind> compatibleRuntimes(ModelProviderKind kind) {
    if (kind == ModelProviderKind::ollama) {
        return {AgentRuntimeKind::antigravitySDK};
    }
    return {AgentRuntimeKind::antigravitySDK, AgentRuntimeKind::claudeAgentSDK};
}

} // namespace providerkind

namespace runtimekind {

const std::vector<AgentRuntimeKind>& allCases() {
    static const std::vector<AgentRuntimeKind> all = {AgentRuntimeKind::antigravitySDK,
                                                      AgentRuntimeKind::claudeAgentSDK};
    return all;
}

std::optional<AgentRuntimeKind> fromRaw(std::string_view raw) { return wire::enumFrom<AgentRuntimeKind>(raw); }
const char* rawValue(AgentRuntimeKind kind) { return wire::text(kind); }

const char* displayName(AgentRuntimeKind kind) {
    return kind == AgentRuntimeKind::antigravitySDK ? "Antigravity SDK" : "Claude Agent SDK";
}
const char* shortLabel(AgentRuntimeKind kind) { return kind == AgentRuntimeKind::antigravitySDK ? "AGY" : "Claude"; }
const char* symbolName(AgentRuntimeKind kind) {
    return kind == AgentRuntimeKind::antigravitySDK ? "arrow.trianglehead.counterclockwise.rotate.90"
                                                    : "brain.head.profile.fill";
}
const char* colorHex(AgentRuntimeKind kind) { return kind == AgentRuntimeKind::antigravitySDK ? "#4285F4" : "#D97757"; }
bool isClaudeAgentSDK(AgentRuntimeKind kind) { return kind == AgentRuntimeKind::claudeAgentSDK; }

AgentRuntimeKind parse(std::string_view text) {
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    if (s == "openclaw" || s == "open_claw" || s == "openclaw_only" || s == "claude_agent_sdk") {
        return AgentRuntimeKind::claudeAgentSDK;
    }
    return AgentRuntimeKind::antigravitySDK;
}

} // namespace runtimekind

namespace gatewaymode {

std::optional<GatewayModeV2> fromRaw(std::string_view raw) { return wire::enumFrom<GatewayModeV2>(raw); }

GatewayModeV2 fromLegacy(std::string_view text) {
    if (text == "Antigravity Only") {
        return GatewayModeV2::antigravityOnly;
    }
    // "Claude Agent SDK Only" is this mode's own text, which the settings page
    // stores; reading it as both runtimes would ignore the user's choice.
    if (text == "OpenClaw Only" || text == "Claude Agent SDK Only") {
        return GatewayModeV2::claudeOnly;
    }
    return GatewayModeV2::dualRuntime;
}

bool includesAntigravity(GatewayModeV2 mode) { return mode != GatewayModeV2::claudeOnly; }
bool includesClaude(GatewayModeV2 mode) { return mode != GatewayModeV2::antigravityOnly; }

} // namespace gatewaymode
