#pragma once

// Field tables for documents that map field by field onto their keys. One
// table drives both directions, so a key can never be read under one name and
// written under another:
//
//   template <> struct wire::Schema<PromptVersionDTO> {
//       using T = PromptVersionDTO;
//       static constexpr auto fields = std::make_tuple(wire::field("id", &T::id), ...);
//   };
//
// A std::optional member is an optional key (missing or null reads as absent,
// absent is left out when writing); any other member is required. Members are
// read in table order and the first failure ends the read.

#include "gateway/WireJson.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace wire {

template <class T, class M> struct Field {
    const char* key;
    M T::*member;
};
template <class T, class M> constexpr Field<T, M> field(const char* key, M T::*member) {
    return {key, member};
}

template <class T> struct Schema;

// How one value of a member type is read and written.
template <class M, class = void> struct Codec {
    // Nested documents.
    static M read(const Json& json, const sjson::Path& path) { return fromJson<M>(json, path); }
    static Json write(const M& value, const char*) { return toJson(value); }
};

template <class E> struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static E read(const Json& json, const sjson::Path& path) { return readEnum<E>(json, path); }
    static Json write(E value, const char*) { return text(value); }
};

template <> struct Codec<std::string> {
    static std::string read(const Json& json, const sjson::Path& path) { return sjson::asString(json, path); }
    static Json write(const std::string& value, const char*) { return value; }
};

template <> struct Codec<std::int64_t> {
    static std::int64_t read(const Json& json, const sjson::Path& path) { return sjson::asInt(json, path); }
    static Json write(std::int64_t value, const char*) { return value; }
};

template <> struct Codec<double> {
    static double read(const Json& json, const sjson::Path& path) { return sjson::asDouble(json, path); }
    static Json write(double value, const char* key) { return finite(value, key); }
};

template <> struct Codec<bool> {
    static bool read(const Json& json, const sjson::Path& path) { return sjson::asBool(json, path); }
    static Json write(bool value, const char*) { return value; }
};

template <> struct Codec<TextMap> {
    static TextMap read(const Json& json, const sjson::Path& path) { return asTextMap(json, path); }
    static Json write(const TextMap& value, const char*) { return Json(value); }
};

template <class X> struct Codec<std::vector<X>> {
    static std::vector<X> read(const Json& json, const sjson::Path& path) {
        return sjson::Reader::listOf<X>(json, path, &Codec<X>::read);
    }
    static Json write(const std::vector<X>& value, const char* key) {
        Json out = Json::array();
        for (const X& element : value) {
            out.push_back(Codec<X>::write(element, key));
        }
        return out;
    }
};

// A JSON object keyed by text (ids, names) whose values are all of one kind.
template <class X> struct Codec<std::map<std::string, X>> {
    static std::map<std::string, X> read(const Json& json, const sjson::Path& path) {
        const Json& obj = sjson::asObject(json, path);
        std::map<std::string, X> out;
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            out.emplace(it.key(), Codec<X>::read(it.value(), sjson::Path(path, it.key())));
        }
        return out;
    }
    static Json write(const std::map<std::string, X>& value, const char* key) {
        Json out = Json::object();
        for (const auto& [name, element] : value) {
            out[name] = Codec<X>::write(element, key);
        }
        return out;
    }
};

template <class M> struct IsOptional : std::false_type {};
template <class X> struct IsOptional<std::optional<X>> : std::true_type {};

template <class T, class M> void readField(const sjson::Reader& r, T& out, const Field<T, M>& f) {
    if constexpr (IsOptional<M>::value) {
        using X = typename M::value_type;
        const Json* v = r.optionalValue(f.key);
        out.*f.member = v ? std::optional<X>(Codec<X>::read(*v, r.keyPath(f.key))) : std::nullopt;
    } else {
        out.*f.member = Codec<M>::read(r.value(f.key), r.keyPath(f.key));
    }
}

template <class T, class M> void writeField(Json& j, const T& in, const Field<T, M>& f) {
    if constexpr (IsOptional<M>::value) {
        using X = typename M::value_type;
        if (const auto& v = in.*f.member) {
            j[f.key] = Codec<X>::write(*v, f.key);
        }
    } else {
        j[f.key] = Codec<M>::write(in.*f.member, f.key);
    }
}

template <class T> T decodeBySchema(const Json& json, const sjson::Path& path) {
    const sjson::Reader r(json, path);
    T out{};
    std::apply([&](const auto&... f) { (readField(r, out, f), ...); }, Schema<T>::fields);
    return out;
}

template <class T> Json encodeBySchema(const T& value) {
    Json j = Json::object();
    std::apply([&](const auto&... f) { (writeField(j, value, f), ...); }, Schema<T>::fields);
    return j;
}

} // namespace wire

// Defines fromJson<T> and toJson<T> from the document's field table (in a .cpp).
#define WIRE_SCHEMA_CODEC(T)                                                                                 \
    template <> T wire::fromJson<T>(const Json& json, const sjson::Path& path) {                             \
        return wire::decodeBySchema<T>(json, path);                                                          \
    }                                                                                                        \
    template <> Json wire::toJson<T>(const T& value) {                                                       \
        return wire::encodeBySchema(value);                                                                  \
    }
