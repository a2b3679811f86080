#pragma once

// Runs a blocking function on the global thread pool; co_await the future to
// resume on the awaiting thread with the result. The function must not throw:
// it reports failure in its result. A plain function on purpose: GCC 12
// destroys a temporary passed by value to a coroutine twice.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <type_traits>

namespace confignode {

template <class F> auto runInBackground(F fn) -> QFuture<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, fn = std::move(fn)]() mutable {
        promise->addResult(fn());
        promise->finish();
    });
    return future;
}

} // namespace confignode
