#pragma once

// Runs a blocking function on the global thread pool and returns its future;
// a coroutine awaits it (takeWhenDone, whenDone) and resumes on its own
// thread with the result. The function reports failure in its result; one
// that throws anyway has its exception rethrown to the awaiting coroutine.

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

template <class Work>
QFuture<std::invoke_result_t<Work>> backgroundFuture(Work work) {
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// The end of a future, awaited so that the coroutine is resumed once. A
// watcher set on a future that finishes on another thread while it is being
// set can report the end twice (Qt 6.4), and an awaiter that resumes on each
// report resumes the second time a coroutine whose frame is gone.
template <class T> struct FutureEnd {
    QFuture<T> future;

    // Finished, not only cancelled: a promise given an exception is
    // cancelled a moment before it finishes.
    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> awaiting) {
        auto* watcher = new QFutureWatcher<T>();
        QObject::connect(
            watcher, &QFutureWatcherBase::finished, watcher,
            [watcher, awaiting]() mutable {
                watcher->deleteLater();
                awaiting.resume();
            },
            Qt::SingleShotConnection);
        watcher->setFuture(future);
    }
    void await_resume() const {}
};

// A future that ended without its result: the promise was dropped before it
// finished (the work threw, or whatever held it was destroyed).
struct FutureBroken : std::runtime_error {
    FutureBroken() : std::runtime_error("the work ended without a result") {}
};

namespace backgroundfuture {
// Rethrows what the work threw, and throws FutureBroken when there is no
// result to read: reading it anyway reads memory that is not there.
template <class T> void expectResult(QFuture<T>& future) {
    if (!future.isFinished()) {
        throw FutureBroken();
    }
    future.waitForFinished(); // done: only rethrows what the work threw
    if constexpr (std::is_void_v<T>) {
        if (future.isCanceled()) {
            throw FutureBroken();
        }
    } else {
        if (!future.isValid() || future.resultCount() < 1) {
            throw FutureBroken();
        }
    }
}
} // namespace backgroundfuture

// The result of a future once it is done, copied (a future that others may
// await too keeps it); of a QFuture<void>, its end. Every await of a future
// goes through FutureEnd: QCoro's own awaiter resumes on each report.
template <class T> QCoro::Task<T> whenDone(QFuture<T> future) {
    co_await FutureEnd<T>{future};
    backgroundfuture::expectResult(future);
    co_return future.result();
}
inline QCoro::Task<void> whenDone(QFuture<void> future) {
    co_await FutureEnd<void>{future};
    backgroundfuture::expectResult(future);
}

// The result of a pool task, moved out of its future once done. Awaiting the
// future itself hands back a copy, made on the awaiting thread: a decoded
// document's strings or a store's image take a while to copy, and the
// future's own copy would be freed there as well with its last watcher.
template <class T> QCoro::Task<T> takeWhenDone(QFuture<T> future) {
    co_await FutureEnd<T>{future};
    backgroundfuture::expectResult(future);
    co_return future.takeResult();
}
