// A read of the store handed to its screen: once, only while the screen
// lives, and never read when it has no result.

#include "store/StoreReads.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFutureInterface>
#include <QObject>
#include <QPromise>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs every event queued so far, deferred deletions included.
void runQueuedEvents() {
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ran; }, 30s));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// A read whose end its watcher hears twice (Qt 6.4 reports it again when the
// future ends on another thread while the watcher is being set; here the same
// future ends, is reset and ends again before either report is handled)
// reaches its screen once, with its value.
TEST(StoreReads, AReadReachesItsScreenOnceWhenItsEndIsReportedTwice) {
    struct EndedTwice : QFutureInterface<StoreRead<int>> {
        using QFutureInterfaceBase::reset;
    };
    EndedTwice ends;
    ends.reportStarted();
    QObject screen;
    std::vector<StoreRead<int>> reached;
    whenStoreRead(ends.future(), &screen,
                  [&reached](StoreRead<int> read) { reached.push_back(std::move(read)); });

    StoreRead<int> read;
    read.value = 42;
    ends.reportResult(read);
    ends.reportFinished();
    ends.reset();
    ends.reportStarted();
    ends.reportFinished();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reached.empty(); }, 30s));
    runQueuedEvents();
    ASSERT_EQ(reached.size(), 1u) << "a second report of the end reached the screen again";
    EXPECT_EQ(reached.front().value, 42);
    EXPECT_EQ(reached.front().error, "");
}

// A read whose promise was dropped before it finished (its work was torn
// down) has no result: the screen is told it failed, before or after the
// screen began to wait, and nothing is read from where the result would be.
// A screen gone before the read ends is not called.
TEST(StoreReads, AReadWithoutAResultReachesItsScreenAsAFailure) {
    for (const bool droppedFirst : {true, false}) {
        SCOPED_TRACE(droppedFirst ? "dropped before the screen waits" : "dropped while the screen waits");
        auto promise = std::make_unique<QPromise<StoreRead<int>>>();
        promise->start();
        const QFuture<StoreRead<int>> future = promise->future();
        if (droppedFirst) {
            promise.reset();
        }
        QObject screen;
        std::vector<StoreRead<int>> reached;
        whenStoreRead(future, &screen,
                      [&reached](StoreRead<int> read) { reached.push_back(std::move(read)); });
        promise.reset();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !reached.empty(); }, 30s));
        runQueuedEvents();
        ASSERT_EQ(reached.size(), 1u);
        EXPECT_FALSE(reached.front().value.has_value());
        EXPECT_EQ(reached.front().error, "The store read ended without a result");
    }

    auto promise = std::make_unique<QPromise<StoreRead<int>>>();
    promise->start();
    int reached = 0;
    {
        QObject screen;
        whenStoreRead(promise->future(), &screen, [&reached](StoreRead<int>) { ++reached; });
    }
    StoreRead<int> read;
    read.value = 1;
    promise->addResult(read);
    promise->finish();
    runQueuedEvents();
    EXPECT_EQ(reached, 0) << "a screen that is gone is not called";
}
