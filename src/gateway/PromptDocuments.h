#pragma once

// Prompt templates, their numbered versions, runs, validation and diffs.

#include "gateway/WireJson.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct PromptDTO {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::vector<std::string> tags;
    bool isFavorite = false;
    std::optional<std::string> defaultModelId;
    std::optional<std::string> recommendedModelId;
    std::optional<std::string> recommendedProviderId;
    std::optional<std::int64_t> recommendedPromptVersionId; // a version number, not text
    std::optional<std::string> lastEvaluationWinnerId;
    std::string createdAt;
    std::string updatedAt;
    std::int64_t versionCount = 0;
    std::int64_t latestVersion = 0;
    bool operator==(const PromptDTO&) const = default;
};

struct PromptCreateRequestDTO {
    std::string name;
    std::optional<std::string> description;
    std::vector<std::string> tags;
    bool isFavorite = false;
    std::optional<std::string> defaultModelId;
    std::optional<std::string> initialContent;
    bool operator==(const PromptCreateRequestDTO&) const = default;
};

struct PromptVersionDTO {
    std::string id;
    std::string promptId;
    std::int64_t version = 0;
    std::string content;
    std::optional<std::string> author;
    std::string createdAt;
    bool operator==(const PromptVersionDTO&) const = default;
};

struct PromptRunRequestDTO {
    std::string promptId;
    std::optional<std::int64_t> version;
    TextMap variables; // written as {} when empty
    std::optional<std::string> agentId;
    std::optional<std::string> modelId;
    bool operator==(const PromptRunRequestDTO&) const = default;
};

struct PromptRunResponseDTO {
    std::string expandedPreview;
    std::string responseText;
    std::int64_t latencyMs = 0;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t totalTokens = 0;
    std::int64_t toolCalls = 0;
    std::int64_t memoryHits = 0;
    std::int64_t knowledgeHits = 0;
    std::string modelId;
    std::string providerId;
    std::string providerKind;
    std::string runtimeKind; // plain text here
    double temperature = 0;
    std::int64_t contextWindow = 0;
    double cost = 0;
    std::optional<std::string> agentId;
    std::optional<std::string> sessionId;
    std::string traceId;
    bool operator==(const PromptRunResponseDTO&) const = default;
};

struct PromptValidationResponseDTO {
    bool ok = false;
    std::vector<std::string> variables;
    std::vector<std::string> includes;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    bool operator==(const PromptValidationResponseDTO&) const = default;
};

struct DiffLineDTO {
    std::string type; // "added" or "removed" mark changes; anything else is an unchanged line
    std::string text;
    bool operator==(const DiffLineDTO&) const = default;
};

template <> struct std::hash<DiffLineDTO> { std::size_t operator()(const DiffLineDTO& line) const noexcept; };

WIRE_DECLARE_CODEC(PromptDTO);
WIRE_DECLARE_CODEC(PromptCreateRequestDTO);
WIRE_DECLARE_CODEC(PromptVersionDTO);
WIRE_DECLARE_CODEC(PromptRunRequestDTO);
WIRE_DECLARE_CODEC(PromptRunResponseDTO);
WIRE_DECLARE_CODEC(PromptValidationResponseDTO);
WIRE_DECLARE_CODEC(DiffLineDTO);
