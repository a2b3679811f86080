// Work on the thread pool, its result taken by the coroutine that waits.

#include "core/BackgroundFuture.h"
#include "support/TestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

#include <string>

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

} // namespace
