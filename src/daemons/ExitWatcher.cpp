#include "daemons/ExitWatcher.h"

#include "daemons/ProcessControl.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <thread>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ExitWatcher {

namespace {

void deliver(QPointer<QObject> context, const Callback& onExit, pid_t pid, std::optional<int> status) {
    if (context) {
        onExit(pid, status);
    }
}

} // namespace

void watch(pid_t pid, QObject* context, Callback onExit) {
    QPointer<QObject> guard(context);
#ifdef SYS_pidfd_open
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, pid, guard, onExit] {
            int status = 0;
            pid_t r;
            do {
                r = ::waitpid(pid, &status, WNOHANG);
            } while (r < 0 && errno == EINTR);
            if (r == 0) {
                return; // not yet reapable; the pidfd fires again
            }
            notifier->setEnabled(false);
            notifier->deleteLater();
            ::close(fd);
            deliver(guard, onExit, pid, r == pid ? std::optional<int>(proc::decodeWaitStatus(status)) : std::nullopt);
        });
        return;
    }
#endif
    std::thread([pid, guard, onExit] {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        const std::optional<int> result = r == pid ? std::optional<int>(proc::decodeWaitStatus(status)) : std::nullopt;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [guard, onExit, pid, result] { deliver(guard, onExit, pid, result); },
            Qt::QueuedConnection);
    }).detach();
}

} // namespace ExitWatcher
