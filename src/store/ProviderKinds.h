/*
 * Pairs each enumerator with its stored text in one table per enum, which the wire templates read
 * for both directions: rawText() for writing, the FromText functions for reading. A new kind needs
 * an enumerator and a table entry.
 */
#pragma once

// The provider kinds and agent runtimes that the provider records store as
// their wire texts. Reading a text gives the value whose wire text equals it
// exactly, or none.

#include "gateway/WireJson.h"

#include <optional>
#include <string_view>

enum class ModelProviderKind {
    ollama,
    liteLLMProxy,
    openai,
    anthropic,
    gemini,
    openaiCompatible,
    groq,
    mistral,
    deepseek,
    customHttp,
};

// The texts are not derived from the enumerator names: gemini is stored as "google_gemini", so
// reading "gemini" gives none. Changing a text here leaves records already stored with the old one
// unreadable as a kind, while renaming an enumerator does not affect them.
template <> struct wire::EnumTexts<ModelProviderKind> {
    static constexpr std::pair<ModelProviderKind, const char*> table[] = {
        {ModelProviderKind::ollama, "ollama"},
        {ModelProviderKind::liteLLMProxy, "litellm_proxy"},
        {ModelProviderKind::openai, "openai"},
        {ModelProviderKind::anthropic, "anthropic"},
        {ModelProviderKind::gemini, "google_gemini"},
        {ModelProviderKind::openaiCompatible, "openai_compatible"},
        {ModelProviderKind::groq, "groq"},
        {ModelProviderKind::mistral, "mistral"},
        {ModelProviderKind::deepseek, "deepseek"},
        {ModelProviderKind::customHttp, "custom_http"},
    };
};

inline const char* rawText(ModelProviderKind kind) {
    return wire::text(kind);
}
inline std::optional<ModelProviderKind> modelProviderKindFromText(std::string_view text) {
    return wire::enumFrom<ModelProviderKind>(text);
}

enum class AgentRuntimeKind { antigravitySDK, claudeAgentSDK };

// Kept apart from the provider table, so a runtime's text such as "claude_agent_sdk" is never read
// as a provider kind.
template <> struct wire::EnumTexts<AgentRuntimeKind> {
    static constexpr std::pair<AgentRuntimeKind, const char*> table[] = {
        {AgentRuntimeKind::antigravitySDK, "antigravity_sdk"},
        {AgentRuntimeKind::claudeAgentSDK, "claude_agent_sdk"},
    };
};

inline const char* rawText(AgentRuntimeKind kind) {
    return wire::text(kind);
}
inline std::optional<AgentRuntimeKind> agentRuntimeKindFromText(std::string_view text) {
    return wire::enumFrom<AgentRuntimeKind>(text);
}
