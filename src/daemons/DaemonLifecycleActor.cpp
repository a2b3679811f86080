#include "daemons/DaemonLifecycleActor.h"

#include <qcoro/qcorotimer.h>

QCoro::Task<void> DaemonLifecycleActor::runExclusive(std::function<QCoro::Task<void>()> operation) {
    while (m_busy) {
        co_await QCoro::sleepFor(m_poll);
    }
    m_busy = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{m_busy};
    co_await operation();
}
