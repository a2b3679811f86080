#pragma once

// How the typed request routines write bodies and read answers: a document
// through its wire codec, a list as a JSON array whose every element must
// decode, a text map as a JSON object whose every value must be a string.

#include "gateway/WireJson.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

#include <string>
#include <vector>

namespace gatewaycoding {

template <class T> struct Codec {
    static T decode(const Json& j) { return wire::fromJson<T>(j); }
    static Json encode(const T& v) { return wire::toJson(v); }
};

template <> struct Codec<Json> {
    static Json decode(const Json& j) { return j; }
    static Json encode(const Json& j) { return j; }
};

template <> struct Codec<TextMap> {
    static TextMap decode(const Json& j) { return wire::asTextMap(j, "$"); }
    static Json encode(const TextMap& m) { return Json(m); }
};

template <class T> struct Codec<std::vector<T>> {
    static std::vector<T> decode(const Json& j) { return wire::listFromJson<T>(j); }
    static Json encode(const std::vector<T>& v) { return wire::listToJson(v); }
};

// A reply body parsed and decoded as T.
template <class T> T decodeBody(const QByteArray& body) {
    return Codec<T>::decode(sjson::parse(std::string_view(body.constData(), std::size_t(body.size()))));
}

// The result of `task` passed through `f`. Operations use it instead of a
// coroutine body of their own: GCC 12 miscompiles braced lists of Qt strings
// inside coroutines ("array used as initializer").
template <class T, class F>
auto then(QCoro::Task<T> task, F f) -> QCoro::Task<decltype(f(std::declval<T>()))> {
    co_return f(co_await std::move(task));
}

} // namespace gatewaycoding
