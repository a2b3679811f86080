#pragma once

// Small helpers shared by the test areas.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace testsupport {

// Runs a coroutine to its end on the main thread's event loop and rethrows
// what it threw. (QCoro's waitFor alone never returns from a task that throws:
// its loop is left running.)
template <class T> T runTask(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    auto caught = [](QCoro::Task<T> t, std::exception_ptr& err) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(t);
        } catch (...) {
            err = std::current_exception();
        }
        co_return std::nullopt;
    }(std::move(task), error);
    std::optional<T> result = QCoro::waitFor(std::move(caught));
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}
inline void runTask(QCoro::Task<void>&& task) {
    std::exception_ptr error;
    auto caught = [](QCoro::Task<void> t, std::exception_ptr& err) -> QCoro::Task<bool> {
        try {
            co_await std::move(t);
        } catch (...) {
            err = std::current_exception();
        }
        co_return true;
    }(std::move(task), error);
    QCoro::waitFor(std::move(caught));
    if (error) {
        std::rethrow_exception(error);
    }
}

// Processes events until `done` holds or the deadline passes; returns `done()`.
// The default is far beyond what a busy machine running a sanitizer build
// takes: a passing wait returns as soon as `done` holds, so only a failure
// costs the whole limit.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Processes events for `duration`, at least once.
void spin(std::chrono::milliseconds duration);

// A temporary folder that also serves as HOME and XDG base for the test's
// duration; the previous values come back afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    std::vector<std::pair<QByteArray, QByteArray>> m_saved;
};

// A free TCP port on 127.0.0.1 at the time of the call.
quint16 freeLoopbackPort();

// True inside scripts/with-test-session.sh (it exports CORVENAL_IN_TEST_SESSION),
// whose throw-away keyring is the only one a test may write to or purge.
bool inTestSession();

// InitGoogleTest, then RUN_ALL_TESTS. ctest passes --corvenal_skipped_exit_code=N
// (taken out of argv here): a run that failed nothing but skipped a test then
// ends with N, which ctest reports as skipped, so a skip is never hidden while
// a failure still fails.
int runAllTests(int& argc, char** argv);

} // namespace testsupport

// First statement of a test (or its SetUp) that writes to, reads from or
// purges the keyring, or starts the application (a Client purges at launch):
// run bare, it would reach the desktop's real keyring.
#define REQUIRE_TEST_KEYRING()                                                                               \
    if (!testsupport::inTestSession()) {                                                                     \
        GTEST_SKIP() << "touches the keyring: run it through scripts/with-test-session.sh, whose "           \
                        "throw-away keyring is the only one tests may use";                                  \
    }
