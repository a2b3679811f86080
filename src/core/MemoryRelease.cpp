#include "core/MemoryRelease.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <malloc.h>

namespace memoryrelease {

namespace {

std::atomic<int> g_trims{0};
int g_requested = 0;

void trimOnPool() {
    QThreadPool::globalInstance()->start([] {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        g_trims.fetch_add(1);
    });
}

QPointer<QTimer>& timerSlot() {
    static QPointer<QTimer> timer;
    return timer;
}

// One timer for the application, restarted by each large piece of work.
QTimer* quietTimer() {
    QPointer<QTimer>& timer = timerSlot();
    if (!timer) {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        t->setInterval(kQuiet);
        QObject::connect(t, &QTimer::timeout, [] { trimOnPool(); });
        timer = t;
    }
    return timer;
}

} // namespace

void boundArenas() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

void afterLargeWork(std::size_t bytes) {
    if (bytes < kLargeWork || !QCoreApplication::instance()) {
        return;
    }
    ++g_requested;
    quietTimer()->start();
}

void trimPending() {
    QTimer* timer = timerSlot();
    if (timer && timer->isActive()) {
        timer->stop();
        trimOnPool();
    }
}

int trimsRun() { return g_trims.load(); }

int trimsRequested() {
    return g_requested;
}

} // namespace memoryrelease
