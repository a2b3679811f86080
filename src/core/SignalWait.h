#pragma once

// Waiting in a coroutine for a signal, with a time limit.
//
// QCoro's own timed wait (qCoro(sender, &Signal, limit)) connects the signal
// queued and resumes the coroutine from its timer: an emission already queued
// when the timer fires is still delivered afterwards, into the wait's freed
// state, and resumes the coroutine wherever it has got to by then (seen as a
// crash of the install run on the Master setup page). Here the emission, the
// timer and the sender's end only settle a state the waiter shares, and the
// coroutine resumes once, through a future; whatever arrives later finds the
// state settled and does nothing.

#include "core/BackgroundFuture.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace signalwait {

namespace detail {
struct Outcome {
    QPromise<bool> promise;
    std::atomic_bool settled{false};
    void settle(bool emitted) {
        if (!settled.exchange(true)) {
            promise.addResult(emitted);
            promise.finish();
        }
    }
};
} // namespace detail

// True when `sender` emitted `signal` within `limit`; false when the limit
// passed first or the sender went away (or was null).
template <class Sender, class Signal>
QCoro::Task<bool> emittedWithin(Sender* sender, Signal signal, std::chrono::milliseconds limit) {
    if (!sender) {
        co_return false;
    }
    auto outcome = std::make_shared<detail::Outcome>();
    outcome->promise.start();
    QFuture<bool> settled = outcome->promise.future();
    const QMetaObject::Connection emitted =
        QObject::connect(sender, signal, sender, [outcome](auto&&...) { outcome->settle(true); });
    const QMetaObject::Connection gone =
        QObject::connect(sender, &QObject::destroyed, [outcome]() { outcome->settle(false); });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [outcome]() { outcome->settle(false); });
    timer.start(limit);
    const bool result = co_await whenDone(settled);
    QObject::disconnect(emitted);
    QObject::disconnect(gone);
    co_return result;
}

} // namespace signalwait
