#pragma once

// Runs a blocking keyring call on the keyring's own worker thread and resumes
// the awaiting coroutine on the thread that awaited it (the main thread), so a
// slow or prompting Secret Service never stalls the event loop.
// One worker thread: calls run in the order they were made, so a save that a
// caller awaited is always seen by the load it awaits next.

#include "core/BackgroundFuture.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace keyringjob {

QThreadPool& pool();

template <class R> struct Outcome {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
};

template <class R> QCoro::Task<R> awaitOutcome(QFuture<void> done, std::shared_ptr<Outcome<R>> outcome) {
    co_await whenDone(done);
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*outcome->value);
    }
}

// Not a coroutine on purpose: GCC 12 miscompiles lambdas that capture a
// coroutine's parameters (the captured copies are freed twice), so the job is
// made here and only the waiting is a coroutine. Callers likewise build the
// `work` lambda outside any coroutine.
template <class F> QCoro::Task<std::invoke_result_t<F>> run(F work) {
    using R = std::invoke_result_t<F>;
    auto outcome = std::make_shared<Outcome<R>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    pool().start([work = std::move(work), outcome, promise]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
            } else {
                outcome->value.emplace(work());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        promise->finish();
    });
    return awaitOutcome<R>(std::move(done), std::move(outcome));
}

} // namespace keyringjob
