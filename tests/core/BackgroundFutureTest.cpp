// Work on the thread pool, its result taken by the coroutine that waits.

#include "core/BackgroundFuture.h"
#include "support/TestSupport.h"

#include <QPromise>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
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
