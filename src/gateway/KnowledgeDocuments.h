#pragma once

// A workspace's knowledge documents and memory records, and their counts.
//
// Both records carry a free JSON object under "metadata_json" that travels as
// JSON text, and each reads it by its own lenient rule (see the .cpp).

#include "gateway/WireJson.h"

#include <cstdint>
#include <optional>
#include <string>

struct KnowledgeDocument {
    std::string id;
    std::string baseId; // empty when the gateway sends none; always written
    std::string sourceType;
    std::string sourceUri;
    std::optional<Json> metadataJson; // always a JSON object when present
    std::string status;
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;
    bool operator==(const KnowledgeDocument&) const = default;
};

struct MemoryRecord {
    std::string id;
    std::string scope;
    std::string scopeId;
    std::string content;
    std::optional<Json> metadataJson; // always a JSON object when present
    std::optional<std::string> createdAt;
    std::optional<std::string> updatedAt;
    bool operator==(const MemoryRecord&) const = default;
};

struct KnowledgeSummary {
    std::int64_t total = 0;
    std::int64_t indexed = 0;
    std::int64_t failed = 0;
    bool operator==(const KnowledgeSummary&) const = default;
};

struct MemorySummary {
    std::int64_t total = 0;
    std::int64_t agents = 0;
    std::int64_t sessions = 0;
    bool operator==(const MemorySummary&) const = default;
};

WIRE_DECLARE_CODEC(KnowledgeDocument);
WIRE_DECLARE_CODEC(MemoryRecord);
WIRE_DECLARE_CODEC(KnowledgeSummary);
WIRE_DECLARE_CODEC(MemorySummary);
