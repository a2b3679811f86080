// Work on the thread pool, its result taken by the coroutine that waits.

#include "core/BackgroundFuture.h"
#include "support/TestSupport.h"

#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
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

} // namespace
