#include "workspaces/WorkspaceModels.h"

#include "gateway/WireSchema.h"

template <> struct wire::Schema<WorkspaceDTO> {
    using T = WorkspaceDTO;
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("root_path", &T::rootPath),
        field("description", &T::description), field("is_active", &T::isActive), field("created_at", &T::createdAt),
        field("last_accessed_at", &T::lastAccessedAt), field("max_depth", &T::maxDepth),
        field("denied_patterns", &T::deniedPatterns));
};

template <> struct wire::Schema<WorkspacesResponse> {
    static constexpr auto fields = std::make_tuple(field("workspaces", &WorkspacesResponse::workspaces));
};

template <> struct wire::Schema<WorkspaceValidation> {
    using T = WorkspaceValidation;
    static constexpr auto fields = std::make_tuple(
        field("workspaceId", &T::workspaceId), field("isValid", &T::isValid), field("exists", &T::exists),
        field("isReadable", &T::isReadable), field("isWritable", &T::isWritable),
        field("totalSizeBytes", &T::totalSizeBytes), field("freeSpaceBytes", &T::freeSpaceBytes),
        field("fileCount", &T::fileCount), field("warnings", &T::warnings));
};

template <> struct wire::Schema<FileBrowserItemDTO> {
    using T = FileBrowserItemDTO;
    static constexpr auto fields =
        std::make_tuple(field("name", &T::name), field("path", &T::path), field("is_dir", &T::isDir));
};

template <> struct wire::Schema<FileBrowserResponseDTO> {
    using T = FileBrowserResponseDTO;
    static constexpr auto fields = std::make_tuple(field("current_path", &T::currentPath),
                                                   field("parent_path", &T::parentPath), field("items", &T::items));
};

WIRE_SCHEMA_CODEC(WorkspaceDTO)
WIRE_SCHEMA_CODEC(WorkspacesResponse)
WIRE_SCHEMA_CODEC(WorkspaceValidation)
WIRE_SCHEMA_CODEC(FileBrowserItemDTO)
WIRE_SCHEMA_CODEC(FileBrowserResponseDTO)

std::vector<WorkspaceDTO> wire::workspaceListFromJson(const Json& json) {
    if (json.is_array()) {
        return wire::listFromJson<WorkspaceDTO>(json);
    }
    return wire::fromJson<WorkspacesResponse>(json).workspaces;
}
