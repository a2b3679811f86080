// Work on the thread pool, its result taken by the coroutine that waits.

#include "core/BackgroundFuture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFutureInterface>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

// Counts the copies made of it; moves are free.
struct Counted {
    std::string text;
    int* copies = nullptr;
    Counted(std::string t, int* c) : text(std::move(t)), copies(c) {}
    Counted(const Counted& other) : text(other.text), copies(other.copies) { ++*copies; }
    Counted(Counted&&) noexcept = default;
    Counted& operator=(const Counted& other) {
        text = other.text;
        copies = other.copies;
        ++*copies;
        return *this;
    }
    Counted& operator=(Counted&&) noexcept = default;
};

// A large result is handed over, never copied on the waiting thread: copying
// a decoded document's megabytes there held the window for tens of ms.
TEST(BackgroundFuture, TheResultIsMovedToTheWaiterNotCopied) {
    int copies = 0;
    QThread* worker = nullptr;
    const Counted taken = testsupport::runTask(takeWhenDone(backgroundFuture([&copies, &worker] {
        worker = QThread::currentThread();
        return Counted(std::string(1 << 20, 'x'), &copies);
    })));
    EXPECT_EQ(taken.text.size(), std::size_t{1} << 20);
    EXPECT_EQ(copies, 0);
    EXPECT_NE(worker, QThread::currentThread());
}

// Waiting for the result never blocks the waiting thread: its event loop
// keeps running while the work is pending. The work here ends only once an
// event on the waiting thread has run.
TEST(BackgroundFuture, TheWaitingThreadKeepsRunningItsEventsWhileTheWorkIsPending) {
    QSemaphore released;
    std::optional<bool> taken;
    const auto wait = [](QSemaphore& gate, std::optional<bool>& out) -> QCoro::Task<void> {
        out = co_await takeWhenDone(backgroundFuture([&gate] { return gate.tryAcquire(1, 30'000); }));
    };
    QCoro::Task<void> waiting = wait(released, taken);
    EXPECT_FALSE(taken.has_value());
    QTimer::singleShot(0, [&released] { released.release(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return taken.has_value(); }, 60s));
    EXPECT_TRUE(*taken); // released by the waiting thread's event, not at the work's own limit
    testsupport::runTask(std::move(waiting));
}

// A future whose end its watcher hears twice (Qt 6.4 reports it again when
// the future ends on another thread while the watcher is being set; here the
// same future is ended, reset and ended again before either report is
// handled) resumes the coroutine that awaits it once: a second resume would
// run it on from wherever it waits next, or after its frame is gone.
TEST(BackgroundFuture, AnAwaitResumesOnceWhenTheEndIsReportedTwice) {
    // reset() is protected: it lets the same future end a second time.
    struct EndedTwice : QFutureInterface<int> {
        using QFutureInterfaceBase::reset;
    };
    EndedTwice ends;
    ends.reportStarted();
    const QFuture<int> future = ends.future();
    // What the coroutine waits for after the future: only released here.
    struct Gate {
        std::coroutine_handle<> waiting;
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> h) { waiting = h; }
        void await_resume() const {}
    };
    Gate gate;
    int resumed = 0;
    bool passedTheGate = false;
    auto awaiting = [](QFuture<int> future, Gate& gate, int& resumed, bool& passed) -> QCoro::Task<void> {
        co_await FutureEnd<int>{future};
        ++resumed;
        co_await gate;
        passed = true;
    }(future, gate, resumed, passedTheGate);
    EXPECT_EQ(resumed, 0);

    ends.reportResult(1);
    ends.reportFinished();
    ends.reset();
    ends.reportStarted();
    ends.reportFinished();
    ASSERT_TRUE(testsupport::waitUntil([&] { return resumed > 0; }, 30s));
    // Every report queued so far is handled, and the watcher is gone.
    bool queuedCallRan = false;
    QTimer::singleShot(0, [&queuedCallRan] { queuedCallRan = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return queuedCallRan; }, 30s));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(resumed, 1);
    EXPECT_FALSE(passedTheGate) << "a second report of the end resumed the coroutine again";
    if (!passedTheGate) {
        gate.waiting.resume();
        EXPECT_TRUE(passedTheGate);
        testsupport::runTask(std::move(awaiting));
    }
}

} // namespace
