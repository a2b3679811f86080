#include "core/AppError.h"
#include "core/AppLogger.h"
#include "core/AsyncOperationManager.h"
#include "core/MetricsTracker.h"
#include "support/TestSupport.h"

#include <qcoro/qcorotimer.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Status = AsyncOperationManager::Status;

namespace {
QCoro::Task<void> sleepCooperatively(CancelToken token, std::chrono::milliseconds total) {
    for (auto waited = 0ms; waited < total; waited += 10ms) {
        token.throwIfCancelled();
        co_await QCoro::sleepFor(10ms);
    }
}

// Runs, whatever its token says, until `*release` is set.
QCoro::Task<void> ignoresCancellation(const bool* release) {
    while (!*release) {
        co_await QCoro::sleepFor(5ms);
    }
}

QCoro::Task<void> twoCallers(AsyncOperationManager& ops, int& runs, int& otherRuns) {
    auto first = ops.run(QStringLiteral("provider.refreshAll"), [&]() -> QCoro::Task<void> {
        ++runs;
        co_await QCoro::sleepFor(50ms);
    });
    auto second = ops.run(QStringLiteral("provider.refreshAll"), [&]() -> QCoro::Task<void> {
        ++otherRuns;
        co_return;
    });
    co_await first;
    co_await second;
}
} // namespace

TEST(AsyncOperationManager, SecondCallerJoinsTheRunningRun) {
    ScopedLogCapture capture;
    AsyncOperationManager ops;
    int runs = 0;
    int otherRuns = 0;
    testsupport::runTask(twoCallers(ops, runs, otherRuns));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(otherRuns, 0);
    EXPECT_EQ(capture.sink().count(
                  "Operation provider.refreshAll is already running. Awaiting existing task instead of skipping."),
              1u);
    ASSERT_TRUE(ops.state(QStringLiteral("provider.refreshAll")));
    EXPECT_EQ(ops.state(QStringLiteral("provider.refreshAll"))->status, Status::success);
    EXPECT_FALSE(ops.isRunning(QStringLiteral("provider.refreshAll")));
}

TEST(AsyncOperationManager, FailureBecomesStateAndLogLineNeverTheCaller) {
    ScopedLogCapture capture;
    AsyncOperationManager ops;
    const QString key = QStringLiteral("dashboard.refreshAll");
    const auto before = MetricsTracker::shared().samples("operation.dashboard.refreshAll.failure_duration").size();
    EXPECT_NO_THROW(testsupport::runTask(ops.run(key, []() -> QCoro::Task<void> {
        throw AppError::make("GatewayClient", "Cannot connect to the local daemon.");
        co_return;
    })));
    const auto state = ops.state(key);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, Status::failure);
    EXPECT_EQ(state->errorDescription, "Cannot connect to the local daemon.");
    EXPECT_EQ(capture.sink().count("Operation dashboard.refreshAll failed: Cannot connect to the local daemon."), 1u);
    EXPECT_EQ(MetricsTracker::shared().samples("operation.dashboard.refreshAll.failure_duration").size(), before + 1);
}

TEST(AsyncOperationManager, TimeOutCancelsCooperativeOperationWithoutErrorLine) {
    ScopedLogCapture capture;
    AsyncOperationManager ops;
    const QString key = QStringLiteral("telemetry.poll");
    const auto started = std::chrono::steady_clock::now();
    // A minute of steps unless cancelled: ended within half of it, however
    // slowly a busy machine runs them, it was the 0.1 s time-out that ended it.
    testsupport::runTask(ops.runCancellable(key, 0.1, [](CancelToken token) {
        return sleepCooperatively(token, 60000ms);
    }));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_LT(elapsed, 30000ms);
    EXPECT_EQ(ops.state(key)->status, Status::cancelled);
    EXPECT_EQ(capture.sink().count("failed"), 0u);
    const auto samples = MetricsTracker::shared().samples("operation.telemetry.poll.failure_duration");
    ASSERT_FALSE(samples.empty());
    EXPECT_GE(samples.back(), 0.09);
}

TEST(AsyncOperationManager, OperationIgnoringTimeOutHoldsTheKeyUntilItEnds) {
    AsyncOperationManager ops;
    const QString key = QStringLiteral("diagnostics.refresh");
    bool release = false;
    CancelToken given;
    auto task = ops.runCancellable(key, 0.02, [&](CancelToken token) {
        given = token;
        return ignoresCancellation(&release);
    });
    // The time-out has cancelled the token; the operation goes on.
    const bool timedOut = testsupport::waitUntil([&] { return given.isCancelled(); });
    const bool runningAfterTimeout = ops.isRunning(key);
    release = true;
    testsupport::runTask(std::move(task));
    EXPECT_TRUE(timedOut);
    EXPECT_TRUE(runningAfterTimeout);
    EXPECT_FALSE(ops.isRunning(key));
    EXPECT_EQ(ops.state(key)->status, Status::cancelled);
}

TEST(AsyncOperationManager, CancelOfIdleKeyChangesNothingAndCancelledKeyRunsAnew) {
    AsyncOperationManager ops;
    const QString key = QStringLiteral("sessions.refresh");
    ops.cancel(key);
    EXPECT_FALSE(ops.state(key));

    auto slow = ops.runCancellable(key, std::nullopt, [](CancelToken) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(100ms); // ignores the cancel
    });
    EXPECT_TRUE(ops.isRunning(key));
    ops.cancel(key);
    EXPECT_FALSE(ops.isRunning(key));
    EXPECT_EQ(ops.state(key)->status, Status::cancelled);

    int newRuns = 0;
    // The newer run lasts until released: a busy machine that stalls past
    // both waits must not end it together with the cancelled one.
    bool release = false;
    auto fresh = ops.run(key, [&]() -> QCoro::Task<void> {
        ++newRuns;
        return ignoresCancellation(&release);
    });
    EXPECT_EQ(newRuns, 1);
    EXPECT_TRUE(ops.isRunning(key));
    // The cancelled run ends first; it must not clear the newer run's entry.
    testsupport::runTask(std::move(slow));
    EXPECT_TRUE(ops.isRunning(key));
    EXPECT_EQ(ops.state(key)->status, Status::running);
    release = true;
    testsupport::runTask(std::move(fresh));
    EXPECT_EQ(ops.state(key)->status, Status::success);
}

TEST(AsyncOperationManager, SynchronousOperationEndsAtOnce) {
    AsyncOperationManager ops;
    int runs = 0;
    testsupport::runTask(ops.run(QStringLiteral("x.y"), [&]() -> QCoro::Task<void> {
        ++runs;
        co_return;
    }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ops.state(QStringLiteral("x.y"))->status, Status::success);
}
