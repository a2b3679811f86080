#pragma once

// The gate that lets one start or stop run in at a time. Waiters look every
// `poll`; the look and the claim happen in one turn of the main thread, so
// two waiters never both pass. No queue: whoever looks first after the flag
// clears goes next.

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class DaemonLifecycleActor {
public:
    explicit DaemonLifecycleActor(std::chrono::milliseconds poll = std::chrono::milliseconds(100)) : m_poll(poll) {}
    DaemonLifecycleActor(const DaemonLifecycleActor&) = delete;
    DaemonLifecycleActor& operator=(const DaemonLifecycleActor&) = delete;

    bool isOperationInProgress() const { return m_busy; }
    // Returns without running `operation` when the gate is destroyed while
    // the call waits at it.
    QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> operation);

private:
    std::chrono::milliseconds m_poll;
    bool m_busy = false;
    // Held weakly by every call in progress: a gate destroyed under a waiter
    // or a running operation is never touched again.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
