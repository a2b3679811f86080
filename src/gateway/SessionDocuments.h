#pragma once

// The gateway's sessions and the artifacts (files) they produce.

#include "gateway/GatewayEvent.h"
#include "gateway/RuntimeKind.h"
#include "gateway/SessionContext.h"
#include "gateway/WireJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct GatewaySessionDTO {
    std::string id;
    std::optional<std::string> agentId;
    std::optional<std::string> workspaceId;
    std::string status; // free text
    std::string createdAt;
    std::string updatedAt;
    std::optional<SessionContext> context;
    std::optional<std::string> title;
    bool operator==(const GatewaySessionDTO&) const = default;
};

struct SessionDetails {
    GatewaySessionDTO session;
    // Events of a type this client does not know are left out (see fromJson).
    std::vector<GatewayEvent> history;
    bool operator==(const SessionDetails&) const = default;
};

struct GatewayArtifact {
    std::string id;
    std::string sessionId;
    std::optional<std::string> workspaceId;
    std::optional<RuntimeKind> runtimeKind;
    std::optional<std::string> fileName;
    std::optional<std::string> filePath;
    std::optional<std::string> absolutePath;
    std::optional<std::string> relativePath;
    std::optional<std::string> mimeType;
    std::optional<std::string> artifactType; // free text
    std::optional<std::int64_t> sizeBytes;
    std::optional<std::string> toolName;
    std::string createdAt;
    std::optional<std::string> updatedAt;
    std::optional<std::string> sourceToolCallId;
    std::optional<std::int64_t> sourceEventSequence;
    std::optional<std::string> content;
    std::optional<std::string> contentBase64;
    bool operator==(const GatewayArtifact&) const = default;
};

struct GatewayArtifactListResponse {
    std::vector<GatewayArtifact> artifacts;
    std::int64_t total = 0; // as the gateway reports it
    bool operator==(const GatewayArtifactListResponse&) const = default;
};

struct ArtifactDeleteResponse {
    std::string status;
    std::optional<bool> deleteFile;
    bool operator==(const ArtifactDeleteResponse&) const = default;
};

namespace wire {
template <> GatewaySessionDTO fromJson<GatewaySessionDTO>(const Json& json, const sjson::Path& path);
template <> Json toJson<GatewaySessionDTO>(const GatewaySessionDTO& value);
// A history element whose "event_type" is unknown is skipped and logged once
// per history; any other bad element fails the whole document.
template <> SessionDetails fromJson<SessionDetails>(const Json& json, const sjson::Path& path);
template <> Json toJson<SessionDetails>(const SessionDetails& value);
template <> GatewayArtifact fromJson<GatewayArtifact>(const Json& json, const sjson::Path& path);
template <> Json toJson<GatewayArtifact>(const GatewayArtifact& value);
template <>
GatewayArtifactListResponse fromJson<GatewayArtifactListResponse>(const Json& json, const sjson::Path& path);
template <> Json toJson<GatewayArtifactListResponse>(const GatewayArtifactListResponse& value);
template <>
ArtifactDeleteResponse fromJson<ArtifactDeleteResponse>(const Json& json, const sjson::Path& path);
template <> Json toJson<ArtifactDeleteResponse>(const ArtifactDeleteResponse& value);

// Reads a list of events, skipping those of an unknown type; the skipped
// type texts go to `skippedTypes` when given.
std::vector<GatewayEvent> eventHistoryFromJson(const Json& json, const sjson::Path& path,
                                               std::vector<std::string>* skippedTypes = nullptr);
} // namespace wire
