#pragma once

// One frame of the gateway's global resource-change stream.

#include "gateway/WireJson.h"

#include <cstdint>
#include <optional>
#include <string>

struct ResourceEvent {
    std::string resourceType; // free text, compared with the names of followed resources
    std::string action;
    std::string resourceId;
    std::optional<std::string> workspaceId;
    std::optional<std::string> sessionId;
    std::int64_t sequence = 0;
    std::string createdAt; // exactly as received

    bool operator==(const ResourceEvent&) const = default;
};

namespace wire {
template <> ResourceEvent fromJson<ResourceEvent>(const Json& json, const sjson::Path& path);
template <> Json toJson<ResourceEvent>(const ResourceEvent& value);
} // namespace wire
