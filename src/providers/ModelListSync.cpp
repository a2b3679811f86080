#include "providers/ModelListSync.h"

namespace modelsync {

std::vector<std::string> capabilityTags(bool tools, bool vision, bool embeddings, bool reasoning) {
    std::vector<std::string> tags;
    if (tools) {
        tags.emplace_back("tools");
    }
    if (vision) {
        tags.emplace_back("vision");
    }
    if (embeddings) {
        tags.emplace_back("embedding");
    }
    if (reasoning) {
        tags.emplace_back("reasoning");
    }
    return tags;
}

std::string textListJson(const std::vector<std::string>& list) {
    return Json(list).dump();
}

std::string modelKey(const ModelDTO& model) {
    return model.providerId + ":" + model.modelId;
}

void logDuplicate(const std::string& id) {
    AppLogger::shared().info("[ModelSync] ⚠️ Deleted duplicate AvailableModel: " + id, "providers");
}

void logStoreFailure(const char* what, const std::string& description) {
    AppLogger::shared().error(std::string("[ModelSync] Could not ") + what + " the model rows: " + description,
                              "providers");
}

} // namespace modelsync
