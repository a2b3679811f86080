#pragma once

// A reply decoded off the main thread when it is large: a list of thousands
// of documents held the window for tens of milliseconds.

#include "core/BackgroundFuture.h"
#include "gateway/GatewayCoding.h"

#include <QByteArray>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace gatewaycoding {

// Replies at least this large are decoded on the thread pool.
inline constexpr qsizetype kBackgroundDecodeBytes = 64 * 1024;

// decodeBody<T>, on the thread pool for a large reply and at once for a
// small one; a failure is thrown here as decodeBody throws it.
template <class T> QCoro::Task<T> decodeBodyOffThread(QByteArray body) {
    if (body.size() < kBackgroundDecodeBytes) {
        co_return decodeBody<T>(body);
    }
    struct Decoded {
        std::optional<T> value;
        std::exception_ptr failure;
    };
    Decoded decoded = co_await takeWhenDone(backgroundFuture([body] {
        Decoded d;
        try {
            d.value = decodeBody<T>(body);
        } catch (...) {
            d.failure = std::current_exception();
        }
        return d;
    }));
    if (decoded.failure) {
        std::rethrow_exception(decoded.failure);
    }
    co_return std::move(*decoded.value);
}

} // namespace gatewaycoding
