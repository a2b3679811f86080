#pragma once

// POSIX process control for the supervisor: spawning in a process group of
// its own, running short commands, reading processes and sockets from /proc,
// and signalling only processes whose identity was recorded at launch.
// Everything here blocks at most briefly, except runChild, which waits for
// its child: call it through offMainThread.

#include "core/BackgroundFuture.h"

#include <QByteArray>
#include <QMap>
#include <QPromise>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <sys/types.h>

namespace proc {

// The pool for blocking work (child waits, /proc scans); kept apart from the
// global pool so long installs never starve other users of it.
QThreadPool& blockingPool();

// Runs `work` on the blocking pool; await the future on the main thread
// (takeWhenDone, whenDone).
// Deliberately no coroutine: a closure handed to a coroutine by value is
// destroyed twice by GCC 12 when it is a temporary.
template <class F> auto offMainThread(F work) -> QFuture<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    blockingPool().start([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<T>) {
            work();
        } else {
            promise->addResult(work());
        }
        promise->finish();
    });
    return future;
}

// The application's environment with PATH replaced by `prefix` + the
// application's PATH (or + `fallback` when it has none), then `extra` on top.
QStringList launchEnvironment(const QString& prefix, const QString& fallback, const QMap<QString, QString>& extra = {});

struct SpawnResult {
    pid_t pid = 0;  // 0 on failure
    int error = 0;  // errno of the failure
};

enum class Output { inherit, discard };

// posix_spawn of args[0] (no PATH search) with `env`, in `workDir` when not
// empty, as leader of a new process group; standard streams inherited (or
// sent to /dev/null). Descriptors above 2 are closed in the child.
SpawnResult spawnDaemon(const QStringList& args, const QStringList& env, const QString& workDir,
                        Output output = Output::inherit);

// Files that take a daemon's standard output and error: created (or
// truncated) at the spawn, private to the user (0600), written in append
// mode. A file outlives the application, so a daemon that keeps running
// after it never writes into a closed pipe.
struct OutputFiles {
    QString out;
    QString err;
};
// As above, standard input from /dev/null and the two streams into `files`.
// Fails (with the errno) when a file cannot be opened; nothing is spawned then.
SpawnResult spawnDaemon(const QStringList& args, const QStringList& env, const QString& workDir,
                        const OutputFiles& files);

struct ChildResult {
    bool launched = false;
    QString launchError;             // description when not launched
    std::optional<int> exitStatus;   // exit code, or minus the signal; none when the wait failed
    QByteArray out;                  // captured standard output
    QByteArray err;                  // captured standard error (its last 256 KiB)
};

struct ChildOptions {
    QStringList env;                 // empty: the application's own environment
    QString workDir;
    bool captureOut = false;         // else /dev/null
    bool captureErr = false;         // else /dev/null
    bool inheritOutput = false;      // leave both streams as the application's
};

// Runs a command to its end, reading both pipes as they fill so that a
// chatty child never blocks. Blocks the calling thread.
ChildResult runChild(const QString& program, const QStringList& args, const ChildOptions& options);

// Exit code of a wait status, or minus the signal that ended the process.
int decodeWaitStatus(int status);

struct ProcStat {
    char state = '?';
    pid_t pgrp = 0;
    qint64 startTime = 0;   // clock ticks after boot
    uid_t uid = 0;
};
std::optional<ProcStat> readStat(pid_t pid);

// Signal 0 succeeds and the process is not a zombie.
bool isAlive(pid_t pid);

// The process's command line, arguments joined with blanks and trimmed;
// none when the process is gone or the line is empty.
std::optional<QString> commandLine(pid_t pid);

// True when `pid` is still the process that was recorded: pid and group
// above 1, the group led by the pid, the same user as this application and
// the same start time.
bool isRecordedProcess(pid_t pid, pid_t pgid, qint64 startTime);

// Sends `sig` to the recorded process group, only when isRecordedProcess
// holds. Returns whether the signal went out.
bool signalRecorded(pid_t pid, pid_t pgid, qint64 startTime, int sig);

// TCP sockets of this network namespace (IPv4 and IPv6), from /proc/net.
struct TcpSocket {
    quint16 localPort = 0;
    quint16 remotePort = 0;
    int state = 0;          // 0x0A is LISTEN
    quint64 inode = 0;      // 0 for sockets no process holds (TIME_WAIT)
};
std::vector<TcpSocket> tcpSockets();
// The processes holding each socket inode (only those this user may inspect).
std::multimap<quint64, pid_t> socketOwners();

// The pid of the first process listening on the port, as text; empty when none.
QString listeningPID(int port);
// The pids of all processes with a TCP socket on the port (local or remote),
// one per line; empty when none.
QString pidsUsingPort(int port);
// True when a process holds a TCP socket bound to the port (listening or
// accepted), also one whose holder this user may not inspect.
bool isPortInUse(int port);

struct ListeningProcess {
    quint16 port;
    pid_t pid;
    QString name; // the process name (/proc/<pid>/comm), not its arguments
};
// Every listening socket with its holder, ordered by pid then port.
std::vector<ListeningProcess> listeningProcesses();

// Writes `data` to `path` through a temporary file in the same folder and a
// rename, with the given mode; readers see the old or the whole new file.
bool writeFileAtomically(const QString& path, const QByteArray& data, mode_t mode, QString* error = nullptr);

} // namespace proc
