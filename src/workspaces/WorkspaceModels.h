#pragma once

// The gateway's workspace documents: registered workspaces, the result of a
// validation and the listing of a folder on the gateway's machine.

#include "gateway/WireJson.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct WorkspaceDTO {
    std::string id;
    std::string name;
    std::string rootPath;
    std::optional<std::string> description;
    bool isActive = false;
    std::string createdAt; // as received
    std::optional<std::string> lastAccessedAt;
    std::int64_t maxDepth = 0;
    std::optional<std::vector<std::string>> deniedPatterns;
    bool operator==(const WorkspaceDTO&) const = default;
};

struct WorkspacesResponse {
    std::vector<WorkspaceDTO> workspaces;
    bool operator==(const WorkspacesResponse&) const = default;
};

// Keys are camelCase on the wire.
struct WorkspaceValidation {
    std::string workspaceId;
    bool isValid = false;
    bool exists = false;
    bool isReadable = false;
    bool isWritable = false;
    std::optional<std::int64_t> totalSizeBytes;
    std::optional<std::int64_t> freeSpaceBytes;
    std::optional<std::int64_t> fileCount;
    std::vector<std::string> warnings;
    bool operator==(const WorkspaceValidation&) const = default;
};

struct FileBrowserItemDTO {
    std::string name;
    std::string path; // the entry's full path; its identity
    bool isDir = false;
    bool operator==(const FileBrowserItemDTO&) const = default;
};

struct FileBrowserResponseDTO {
    std::string currentPath;
    std::optional<std::string> parentPath; // absent at the top of the tree
    std::vector<FileBrowserItemDTO> items;
    bool operator==(const FileBrowserResponseDTO&) const = default;
};

WIRE_DECLARE_CODEC(WorkspaceDTO);
WIRE_DECLARE_CODEC(WorkspacesResponse);
WIRE_DECLARE_CODEC(WorkspaceValidation);
WIRE_DECLARE_CODEC(FileBrowserItemDTO);
WIRE_DECLARE_CODEC(FileBrowserResponseDTO);

namespace wire {
// GET workspaces in either of the gateway's shapes: {"workspaces": [...]} or a bare list.
std::vector<WorkspaceDTO> workspaceListFromJson(const Json& json);
}
