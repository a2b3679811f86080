// Work on the thread pool, its result taken by the coroutine that waits.

#include "core/BackgroundFuture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFutureInterface>
#include <QPromise>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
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

// A promise dropped before it finished (a route that threw, an owner
// destroyed) leaves its future finished without a result: the waiter resumes
// with an error, before or after it began to wait, instead of reading a
// result that is not there. A pool task that throws hands its exception over.
TEST(BackgroundFuture, AnEndWithoutAResultResumesTheWaiterWithAnError) {
    using Await = std::function<QCoro::Task<void>(QFuture<int>)>;
    const struct {
        const char* name;
        Await await;
    } awaits[] = {
        {"whenDone", [](QFuture<int> f) -> QCoro::Task<void> { (void)co_await whenDone(f); }},
        {"takeWhenDone", [](QFuture<int> f) -> QCoro::Task<void> { (void)co_await takeWhenDone(f); }},
        {"whenDone of void",
         [](QFuture<int> f) -> QCoro::Task<void> { co_await whenDone(QFuture<void>(f)); }},
    };
    const auto failureOf = [](QCoro::Task<void> task) -> QCoro::Task<std::string> {
        try {
            co_await std::move(task);
        } catch (const std::exception& e) {
            co_return e.what();
        }
        co_return "no failure";
    };
    for (const auto& a : awaits) {
        for (const bool dropFirst : {true, false}) {
            auto promise = std::make_unique<QPromise<int>>();
            promise->start();
            const QFuture<int> future = promise->future();
            if (dropFirst) {
                promise.reset();
            }
            std::optional<std::string> failure;
            QCoro::Task<void> waiting = [](QCoro::Task<std::string> t,
                                           std::optional<std::string>& out) -> QCoro::Task<void> {
                out = co_await std::move(t);
            }(failureOf(a.await(future)), failure);
            promise.reset();
            ASSERT_TRUE(testsupport::waitUntil([&] { return failure.has_value(); }, 60s)) << a.name;
            EXPECT_EQ(*failure, "the work ended without a result")
                << a.name << " dropped first: " << dropFirst;
            testsupport::runTask(std::move(waiting));
        }
    }
    const auto thrown = [](QFuture<int> f) -> QCoro::Task<std::string> {
        try {
            (void)co_await takeWhenDone(f);
        } catch (const std::runtime_error& e) {
            co_return e.what();
        }
        co_return "no failure";
    };
    EXPECT_EQ(testsupport::runTask(
                  thrown(backgroundFuture([]() -> int { throw std::runtime_error("disk full"); }))),
              "disk full");
}

} // namespace
