#pragma once

// The agent runtime a gateway document belongs to; its wire text also serves
// as the "runtime_kind" query value of the slash-command listing.

#include "gateway/WireJson.h"

enum class RuntimeKind { claudeAgentSdk, antigravitySdk };

template <> struct wire::EnumTexts<RuntimeKind> {
    static constexpr std::pair<RuntimeKind, const char*> table[] = {
        {RuntimeKind::claudeAgentSdk, "claude_agent_sdk"},
        {RuntimeKind::antigravitySdk, "antigravity_sdk"},
    };
};

inline const char* rawText(RuntimeKind kind) {
    return wire::text(kind);
}
inline std::optional<RuntimeKind> runtimeKindFromText(std::string_view text) {
    return wire::enumFrom<RuntimeKind>(text);
}
