#include "gateway/WireJson.h"

#include <cmath>

namespace wire {

TextMap asTextMap(const Json& json, const sjson::Path& path) {
    const Json& obj = sjson::asObject(json, path);
    TextMap out;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        out.emplace(it.key(), sjson::asString(it.value(), sjson::Path(path, it.key())));
    }
    return out;
}

std::vector<std::string> asTextList(const Json& json, const sjson::Path& path) {
    return sjson::Reader::listOf<std::string>(json, path, sjson::asString);
}

double finite(double value, const char* key) {
    if (!std::isfinite(value)) {
        throw JsonEncodeError(std::string(key) + ": a number that is not finite cannot be written as JSON");
    }
    return value;
}

void putOptionalFinite(Json& obj, const char* key, const std::optional<double>& value) {
    if (value) {
        obj[key] = finite(*value, key);
    }
}

} // namespace wire
