#pragma once

// The database snapshot two nodes exchange: every agent session, stored
// stream event and registered workspace of one node, with its list of deleted
// session ids. Keys are the field names as written here. Dates are
// "yyyy-MM-ddTHH:mm:ssZ" (a fraction of a second is dropped on the way out
// and refused on the way in); UUIDs go out in upper case and are read in
// either. An optional field without a value is left out.
//
// Plain values, safe to encode and decode on any thread. Secrets have no
// field here, so none can travel.

#include "core/StrictJson.h"
#include "core/UuidText.h"

#include <QDateTime>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SyncAgentSessionDTO {
    QUuid id;
    QDateTime createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<QUuid> agentID;
    std::optional<std::int64_t> totalTokens;
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    bool isOpen = true;
    std::optional<std::string> title;
    std::optional<std::string> workspaceId;
    std::optional<std::string> workspaceName;
    std::optional<std::string> workspacePath;
    std::optional<std::string> memorySessionTag;
    bool operator==(const SyncAgentSessionDTO&) const = default;
};

struct SyncPersistentStreamEventDTO {
    QUuid id;
    QDateTime timestamp;
    std::optional<QUuid> sessionID;
    std::optional<QUuid> agentID;
    std::string eventType;
    std::optional<std::string> content;
    std::optional<std::string> toolName;
    std::optional<std::string> toolPayload;
    std::optional<std::string> subagentID;
    bool operator==(const SyncPersistentStreamEventDTO&) const = default;
};

struct SyncWorkspaceDTO {
    std::string id;
    std::string name;
    std::string rootPath;
    std::optional<std::string> descriptionText;
    bool isActive = true;
    QDateTime createdAt;
    std::optional<QDateTime> lastAccessedAt;
    std::int64_t maxDepth = 10;
    std::string deniedPatternsJSON;
    std::optional<std::string> metadataJSON;
    bool operator==(const SyncWorkspaceDTO&) const = default;
};

struct DatabaseSnapshotDTO {
    std::vector<SyncAgentSessionDTO> sessions;
    std::vector<SyncPersistentStreamEventDTO> streamEvents;
    std::vector<SyncWorkspaceDTO> workspaces;
    // Absent only in a document whose sender left the key out.
    std::optional<std::vector<std::string>> deletedSessionIDs;
    bool operator==(const DatabaseSnapshotDTO&) const = default;
};

namespace snapshot {

// Whole seconds, UTC, "Z".
std::string formatDate(const QDateTime& t);
// Refuses a fraction, an offset other than "Z" and any other form.
QDateTime dateFrom(const Json& v, const std::string& path);
// The same test of a text; none where dateFrom() would refuse it.
std::optional<QDateTime> parseDate(std::string_view text);
// 8-4-4-4-12 hexadecimal digits, either case, nothing else.
inline std::optional<QUuid> parseUuid(std::string_view text) { return uuidtext::parse(text); }
QUuid uuidFrom(const Json& v, const std::string& path);
// Upper case, no braces.
inline std::string uuidText(const QUuid& id) { return uuidtext::upper(id); }

} // namespace snapshot

void to_json(Json& j, const SyncAgentSessionDTO& v);
void to_json(Json& j, const SyncPersistentStreamEventDTO& v);
void to_json(Json& j, const SyncWorkspaceDTO& v);
void to_json(Json& j, const DatabaseSnapshotDTO& v);

SyncAgentSessionDTO syncSessionFrom(const Json& j, const std::string& path);
SyncPersistentStreamEventDTO syncStreamEventFrom(const Json& j, const std::string& path);
SyncWorkspaceDTO syncWorkspaceFrom(const Json& j, const std::string& path);
// Tombstones are read element by element: a non-text element is skipped
// instead of emptying the list.
DatabaseSnapshotDTO databaseSnapshotFrom(const Json& j);

// Whole documents; decoding throws JsonDecodeError and accepts nothing partial.
std::string encodeSnapshot(const DatabaseSnapshotDTO& snapshot);
DatabaseSnapshotDTO decodeSnapshot(std::string_view text);
// The document of these records as encodeSnapshot() writes it, without
// gathering them into one first; an event's "sessionID" is eventSessions[i]
// where that holds a value. Dates are written in whole seconds whatever they
// hold.
std::string encodeSnapshotOf(const std::vector<SyncAgentSessionDTO>& sessions,
                             const std::vector<SyncPersistentStreamEventDTO>& events,
                             const std::vector<std::optional<QUuid>>& eventSessions,
                             const std::vector<SyncWorkspaceDTO>& workspaces,
                             const std::optional<std::vector<std::string>>& deletedSessionIDs);
