#pragma once

// One exit watcher per launched daemon: a pidfd watched by the main thread's
// event loop (no thread blocked, no polling), or, on kernels without pidfd,
// a thread blocked in waitpid. Either way the status reaches the callback on
// the main thread: the exit code, minus the signal that ended the process, or
// nothing when the wait itself failed.

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace ExitWatcher {

using Callback = std::function<void(pid_t pid, std::optional<int> status)>;

// Call on the main thread. `context` going away drops the callback; the child
// is reaped all the same.
void watch(pid_t pid, QObject* context, Callback onExit);

} // namespace ExitWatcher
