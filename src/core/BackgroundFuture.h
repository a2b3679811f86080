#pragma once

// Runs a blocking function on the global thread pool and returns its future;
// a coroutine co_awaits it (qcoro/qcorofuture.h) and resumes on its own
// thread with the result. The function must not throw: it reports failure in
// its result.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <type_traits>
#include <utility>

template <class Work>
QFuture<std::invoke_result_t<Work>> backgroundFuture(Work work) {
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// The result of a pool task, moved out of its future once done. Awaiting the
// future itself hands back a copy, made on the awaiting thread: a decoded
// document's strings or a store's image take a while to copy, and the
// future's own copy would be freed there as well with its last watcher.
template <class T> QCoro::Task<T> takeWhenDone(QFuture<T> future) {
    co_await QFuture<void>(future);
    co_return future.takeResult();
}
