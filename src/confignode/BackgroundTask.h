#pragma once

// Runs a blocking function on the global thread pool and resumes the awaiting
// coroutine on its own thread with the result. The function must not throw:
// it reports failure in its result.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <type_traits>

namespace confignode {

template <class F> auto runInBackground(F fn) -> QCoro::Task<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, fn = std::move(fn)]() mutable {
        promise->addResult(fn());
        promise->finish();
    });
    co_return co_await future;
}

} // namespace confignode
