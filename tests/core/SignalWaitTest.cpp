// Timed waits for a signal from a coroutine.

#include "core/SignalWait.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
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

// The wait ends when its sender is destroyed, not at its limit: a limit of
// an hour would hold the test far past its own time-out otherwise.
TEST(SignalWait, EndsWhenTheSenderIsDestroyedNotAtItsLimit) {
    auto* doomed = new Beacon;
    std::optional<bool> outcome;
    const auto wait = [](Beacon* sender, std::optional<bool>& out) -> QCoro::Task<void> {
        out = co_await signalwait::emittedWithin(sender, &Beacon::flashed, std::chrono::hours(1));
    };
    QCoro::Task<void> waiting = wait(doomed, outcome);
    QCoreApplication::processEvents();
    ASSERT_FALSE(outcome.has_value());
    delete doomed;
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.has_value(); }, 30s));
    EXPECT_FALSE(*outcome);
    testsupport::runTask(std::move(waiting));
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
