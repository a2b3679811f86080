#pragma once

// The one strict reader of JSON documents. nlohmann's get<>() converts
// silently ("3" stays a text, 12.5 becomes 12, true becomes 1), so every wire
// document is read through this instead:
//  - a required key must be present and not null;
//  - an optional key that is missing or null is absent;
//  - a value of the wrong type fails the whole document;
//  - an integer is a whole JSON number within int64 (12.5, true, "3" fail);
//  - booleans are only true and false;
//  - unknown keys are ignored.
// Failures throw JsonDecodeError naming the path of the offending value.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using Json = nlohmann::json;

class JsonDecodeError : public std::runtime_error {
public:
    JsonDecodeError(const std::string& path, const std::string& problem)
        : std::runtime_error(path + ": " + problem), m_path(path), m_problem(problem) {}
    const std::string& path() const { return m_path; }
    const std::string& problem() const { return m_problem; }

private:
    std::string m_path;
    std::string m_problem;
};

namespace sjson {

// Parses text; a syntax error becomes a JsonDecodeError at "$".
Json parse(std::string_view text);

std::string typeName(const Json& v);

// Scalar readers of one value; `path` names it in errors.
std::string asString(const Json& v, const std::string& path);
std::int64_t asInt(const Json& v, const std::string& path);
double asDouble(const Json& v, const std::string& path);
bool asBool(const Json& v, const std::string& path);
const Json& asObject(const Json& v, const std::string& path);
const Json& asArray(const Json& v, const std::string& path);

// Reads the value of one object, key by key.
class Reader {
public:
    // Fails unless `v` is an object.
    explicit Reader(const Json& v, std::string path = "$");

    const Json& json() const { return *m_v; }
    const std::string& path() const { return m_path; }
    std::string pathOf(std::string_view key) const;

    bool has(std::string_view key) const; // present and not null
    // The raw value: required fails when missing or null; optional gives nullptr.
    const Json& value(std::string_view key) const;
    const Json* optionalValue(std::string_view key) const;

    std::string string(std::string_view key) const;
    std::optional<std::string> optString(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    std::optional<std::int64_t> optInteger(std::string_view key) const;
    double number(std::string_view key) const;
    std::optional<double> optNumber(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> optBoolean(std::string_view key) const;
    Reader object(std::string_view key) const;
    std::optional<Reader> optObject(std::string_view key) const;

    // A value decoded by `decode(const Json&, path)`.
    template <class T, class F> T field(std::string_view key, F decode) const {
        return decode(value(key), pathOf(key));
    }
    template <class T, class F> std::optional<T> optField(std::string_view key, F decode) const {
        const Json* v = optionalValue(key);
        if (!v) {
            return std::nullopt;
        }
        return decode(*v, pathOf(key));
    }

    // A list whose every element decodes, else the whole list fails.
    template <class T, class F> std::vector<T> list(std::string_view key, F decodeElement) const {
        return listOf<T>(value(key), pathOf(key), decodeElement);
    }
    template <class T, class F> std::optional<std::vector<T>> optList(std::string_view key, F decodeElement) const {
        const Json* v = optionalValue(key);
        if (!v) {
            return std::nullopt;
        }
        return listOf<T>(*v, pathOf(key), decodeElement);
    }

    std::vector<std::string> stringList(std::string_view key) const;
    std::optional<std::vector<std::string>> optStringList(std::string_view key) const;

    template <class T, class F>
    static std::vector<T> listOf(const Json& v, const std::string& path, F decodeElement) {
        const Json& arr = asArray(v, path);
        std::vector<T> out;
        out.reserve(arr.size());
        for (std::size_t i = 0; i < arr.size(); ++i) {
            out.push_back(decodeElement(arr[i], path + "[" + std::to_string(i) + "]"));
        }
        return out;
    }

private:
    const Json* m_v;
    std::string m_path;
};

// An enumeration read from its exact wire text.
template <class E, std::size_t N>
E enumFromText(const Json& v, const std::string& path, const std::pair<E, const char*> (&table)[N]) {
    const std::string s = asString(v, path);
    for (const auto& [value, text] : table) {
        if (s == text) {
            return value;
        }
    }
    throw JsonDecodeError(path, "unknown value \"" + s + "\"");
}

template <class E, std::size_t N>
std::optional<E> enumFromTextOpt(std::string_view s, const std::pair<E, const char*> (&table)[N]) {
    for (const auto& [value, text] : table) {
        if (s == text) {
            return value;
        }
    }
    return std::nullopt;
}

template <class E, std::size_t N> const char* enumText(E e, const std::pair<E, const char*> (&table)[N]) {
    for (const auto& [value, text] : table) {
        if (value == e) {
            return text;
        }
    }
    return "";
}

// Writing: an absent optional leaves its key out.
template <class T> void putOptional(Json& obj, const char* key, const std::optional<T>& v) {
    if (v) {
        obj[key] = *v;
    }
}

} // namespace sjson
