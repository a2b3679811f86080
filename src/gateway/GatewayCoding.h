#pragma once

// How the typed request routines write bodies and read answers: a document
// through its own to_json/from_json (found by argument-dependent lookup), a
// list as a JSON array whose every element must decode, and a text map as a
// JSON object whose every value must be a string.

#include "app/core/StrictJson.h"

#include <qcoro/qcorotask.h>

#include <map>
#include <string>
#include <vector>

using TextMap = std::map<std::string, std::string>;

namespace gatewaycoding {

template <class T> struct Codec {
    static T decode(const Json& j) {
        T out;
        from_json(j, out);
        return out;
    }
    static Json encode(const T& v) {
        Json j;
        to_json(j, v);
        return j;
    }
};

template <> struct Codec<Json> {
    static Json decode(const Json& j) { return j; }
    static Json encode(const Json& j) { return j; }
};

template <> struct Codec<TextMap> {
    static TextMap decode(const Json& j) {
        const Json& obj = sjson::asObject(j, "$");
        TextMap out;
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            out.emplace(it.key(), sjson::asString(it.value(), "$." + it.key()));
        }
        return out;
    }
    static Json encode(const TextMap& m) {
        Json j = Json::object();
        for (const auto& [k, v] : m) {
            j[k] = v;
        }
        return j;
    }
};

template <class T> struct Codec<std::vector<T>> {
    static std::vector<T> decode(const Json& j) {
        return sjson::Reader::listOf<T>(j, "$", [](const Json& element, const std::string& path) {
            try {
                return Codec<T>::decode(element);
            } catch (const JsonDecodeError& e) {
                // Name the element: "$[3].id" rather than "$.id".
                std::string inner = e.path();
                if (inner.rfind("$", 0) == 0) {
                    inner.erase(0, 1);
                }
                throw JsonDecodeError(path + inner, e.problem());
            }
        });
    }
    static Json encode(const std::vector<T>& v) {
        Json j = Json::array();
        for (const auto& e : v) {
            j.push_back(Codec<T>::encode(e));
        }
        return j;
    }
};

// The result of `task` passed through `f`. Operations use it instead of a
// coroutine body of their own: GCC 12 miscompiles braced lists of Qt strings
// inside coroutines ("array used as initializer").
template <class T, class F> auto then(QCoro::Task<T> task, F f) -> QCoro::Task<decltype(f(std::declval<T>()))> {
    co_return f(co_await std::move(task));
}

} // namespace gatewaycoding
