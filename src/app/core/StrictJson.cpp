#include "app/core/StrictJson.h"

#include <cmath>
#include <limits>

namespace sjson {

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        throw JsonDecodeError("$", std::string("malformed JSON: ") + e.what());
    }
}

std::string typeName(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "object";
    case Json::value_t::array:
        return "array";
    case Json::value_t::string:
        return "string";
    case Json::value_t::boolean:
        return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer";
    case Json::value_t::number_float:
        return "number";
    default:
        return "value";
    }
}

static JsonDecodeError wrongType(const Json& v, const std::string& path, const char* wanted) {
    return JsonDecodeError(path, std::string("expected ") + wanted + ", found " + typeName(v));
}

std::string asString(const Json& v, const std::string& path) {
    if (!v.is_string()) {
        throw wrongType(v, path, "string");
    }
    return v.get_ref<const std::string&>();
}

std::int64_t asInt(const Json& v, const std::string& path) {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        return v.get<std::int64_t>();
    }
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JsonDecodeError(path, "integer out of range");
        }
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 3.0 is a whole number written with a fraction; 12.5 is not an integer.
        if (std::isfinite(d) && std::floor(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) {
            return static_cast<std::int64_t>(d);
        }
        throw JsonDecodeError(path, "expected integer, found fractional or out-of-range number");
    }
    throw wrongType(v, path, "integer");
}

double asDouble(const Json& v, const std::string& path) {
    if (!v.is_number()) {
        throw wrongType(v, path, "number");
    }
    return v.get<double>();
}

bool asBool(const Json& v, const std::string& path) {
    if (!v.is_boolean()) {
        throw wrongType(v, path, "boolean");
    }
    return v.get<bool>();
}

const Json& asObject(const Json& v, const std::string& path) {
    if (!v.is_object()) {
        throw wrongType(v, path, "object");
    }
    return v;
}

const Json& asArray(const Json& v, const std::string& path) {
    if (!v.is_array()) {
        throw wrongType(v, path, "array");
    }
    return v;
}

Reader::Reader(const Json& v, std::string path)
    : m_v(&asObject(v, path)), m_path(std::move(path)) {}

std::string Reader::pathOf(std::string_view key) const {
    std::string p = m_path;
    p += '.';
    p += key;
    return p;
}

bool Reader::has(std::string_view key) const { return optionalValue(key) != nullptr; }

const Json* Reader::optionalValue(std::string_view key) const {
    const auto it = m_v->find(key);
    if (it == m_v->end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

const Json& Reader::value(std::string_view key) const {
    const auto it = m_v->find(key);
    if (it == m_v->end()) {
        throw JsonDecodeError(pathOf(key), "required key is missing");
    }
    if (it->is_null()) {
        throw JsonDecodeError(pathOf(key), "required key is null");
    }
    return *it;
}

std::string Reader::string(std::string_view key) const { return asString(value(key), pathOf(key)); }
std::optional<std::string> Reader::optString(std::string_view key) const {
    const Json* v = optionalValue(key);
    return v ? std::optional(asString(*v, pathOf(key))) : std::nullopt;
}
std::int64_t Reader::integer(std::string_view key) const { return asInt(value(key), pathOf(key)); }
std::optional<std::int64_t> Reader::optInteger(std::string_view key) const {
    const Json* v = optionalValue(key);
    return v ? std::optional(asInt(*v, pathOf(key))) : std::nullopt;
}
double Reader::number(std::string_view key) const { return asDouble(value(key), pathOf(key)); }
std::optional<double> Reader::optNumber(std::string_view key) const {
    const Json* v = optionalValue(key);
    return v ? std::optional(asDouble(*v, pathOf(key))) : std::nullopt;
}
bool Reader::boolean(std::string_view key) const { return asBool(value(key), pathOf(key)); }
std::optional<bool> Reader::optBoolean(std::string_view key) const {
    const Json* v = optionalValue(key);
    return v ? std::optional(asBool(*v, pathOf(key))) : std::nullopt;
}
Reader Reader::object(std::string_view key) const { return Reader(value(key), pathOf(key)); }
std::optional<Reader> Reader::optObject(std::string_view key) const {
    const Json* v = optionalValue(key);
    return v ? std::optional(Reader(*v, pathOf(key))) : std::nullopt;
}

std::vector<std::string> Reader::stringList(std::string_view key) const {
    return list<std::string>(key, asString);
}
std::optional<std::vector<std::string>> Reader::optStringList(std::string_view key) const {
    return optList<std::string>(key, asString);
}

} // namespace sjson
