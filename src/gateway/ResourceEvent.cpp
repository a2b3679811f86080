#include "gateway/ResourceEvent.h"

namespace wire {

template <> ResourceEvent fromJson<ResourceEvent>(const Json& json, const sjson::Path& path) {
    const sjson::Reader r(json, path);
    ResourceEvent e;
    e.resourceType = r.string("resource_type");
    e.action = r.string("action");
    e.resourceId = r.string("resource_id");
    e.workspaceId = r.optString("workspace_id");
    e.sessionId = r.optString("session_id");
    e.sequence = r.integer("sequence");
    e.createdAt = r.string("created_at");
    return e;
}

template <> Json toJson<ResourceEvent>(const ResourceEvent& e) {
    Json j{{"resource_type", e.resourceType}, {"action", e.action}, {"resource_id", e.resourceId}};
    sjson::putOptional(j, "workspace_id", e.workspaceId);
    sjson::putOptional(j, "session_id", e.sessionId);
    j["sequence"] = e.sequence;
    j["created_at"] = e.createdAt;
    return j;
}

} // namespace wire
