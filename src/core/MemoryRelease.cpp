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
    // glibc raises its trim mark with every large block it frees (up to 64
    // MB), and malloc_trim never shrinks the top of a pool thread's arena:
    // after the snapshot texts were let go there, up to 20 MB of free pages
    // stayed resident however long the node idled. Fixed marks: blocks from
    // 32 MB on are mapped on their own (as the moving mark would reach after
    // the first large text), and an arena's top past 8 MB goes back at once.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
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
