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

// One timer for the application, restarted by each large piece of work.
QTimer* quietTimer() {
    static QPointer<QTimer> timer;
    if (!timer) {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        t->setInterval(kQuiet);
        QObject::connect(t, &QTimer::timeout, [] {
            QThreadPool::globalInstance()->start([] {
#if defined(__GLIBC__)
                malloc_trim(0);
#endif
                g_trims.fetch_add(1);
            });
        });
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
    quietTimer()->start();
}

int trimsRun() { return g_trims.load(); }

} // namespace memoryrelease
