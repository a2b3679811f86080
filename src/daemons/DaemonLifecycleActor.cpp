#include "daemons/DaemonLifecycleActor.h"

#include <qcoro/qcorotimer.h>

QCoro::Task<void> DaemonLifecycleActor::runExclusive(std::function<QCoro::Task<void>()> operation) {
    const std::weak_ptr<const bool> alive = m_alive;
    while (m_busy) {
        co_await QCoro::sleepFor(m_poll);
        if (alive.expired()) {
            co_return;
        }
    }
    m_busy = true;
    struct Release {
        std::weak_ptr<const bool> alive;
        bool& flag;
        ~Release() {
            if (!alive.expired()) {
                flag = false;
            }
        }
    } release{alive, m_busy};
    co_await operation();
}
