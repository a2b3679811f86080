// Timed waits for a signal from a coroutine.

#include "core/SignalWait.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

class Beacon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void flashed(int n);
};

TEST(SignalWait, EmissionLimitAndTheSendersEnd) {
    Beacon beacon;
    QTimer::singleShot(0, &beacon, [&] { emit beacon.flashed(1); });
    EXPECT_TRUE(testsupport::runTask(signalwait::emittedWithin(&beacon, &Beacon::flashed, 10s)));

    EXPECT_FALSE(testsupport::runTask(signalwait::emittedWithin(&beacon, &Beacon::flashed, 20ms)));

    auto* doomed = new Beacon;
    QTimer::singleShot(0, doomed, [doomed] { delete doomed; });
    EXPECT_FALSE(testsupport::runTask(signalwait::emittedWithin(doomed, &Beacon::flashed, 10s)));
    EXPECT_FALSE(testsupport::runTask(signalwait::emittedWithin(static_cast<Beacon*>(nullptr), &Beacon::flashed, 10s)));
}

// Emissions from another thread arrive queued; some come in after the wait
// has already ended at its limit and the coroutine has moved on to the next
// wait, or ended. Each wait resumes its coroutine once and nothing touches a
// wait that is over (the sanitizer run sees any use after its end).
TEST(SignalWait, LateQueuedEmissionsTouchNoEndedWait) {
    Beacon beacon;
    std::atomic_bool stop{false};
    std::thread emitter([&] {
        int n = 0;
        while (!stop.load()) {
            emit beacon.flashed(++n);
            std::this_thread::sleep_for(50us);
        }
    });
    int resumed = 0;
    const auto waits = [&]() -> QCoro::Task<void> {
        for (int i = 0; i < 300; ++i) {
            co_await signalwait::emittedWithin(&beacon, &Beacon::flashed, std::chrono::milliseconds(i % 2));
            ++resumed;
        }
    };
    testsupport::runTask(waits());
    stop = true;
    emitter.join();
    // Whatever was still queued is delivered now, to waits long over.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(resumed, 300);
}

} // namespace

#include "SignalWaitTest.moc"
