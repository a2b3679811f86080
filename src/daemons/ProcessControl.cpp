/*
 * Starts child processes, recognises and signals them through /proc, finds out who holds a TCP
 * port, and replaces files in one step. Daemons are spawned as leaders of their own process group
 * and left to the caller to reap, while runChild collects the output of a short command and waits
 * for its end. Signalling a daemon later depends on that group and on the start time recorded with
 * the PID. Port questions join two tables: the kernel's socket lists give inodes, and the
 * descriptors of the running processes tell who owns them. The thread pool is the only state kept
 * between calls.
 */
#include "daemons/ProcessControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace proc {

// Never destroyed: the destructor of QThreadPool waits for running tasks, so one blocked call
// could hold up the exit of the program. At most eight tasks run at once and further ones queue;
// idle threads end after 30 seconds.
QThreadPool& blockingPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(8);
        p->setExpiryTimeout(30'000);
        return p;
    }();
    return *pool;
}

// Builds the child's environment from ours. The prefix is joined to PATH as it stands, so it must
// bring its own trailing colon: "/opt/bin:" and "/usr/bin" give "/opt/bin:/usr/bin". The fallback
// counts only if PATH is absent, not if it is empty. The extra variables go in last and replace
// inherited ones, PATH included.
QStringList launchEnvironment(const QString& prefix, const QString& fallback, const QMap<QString, QString>& extra) {
    QMap<QString, QString> vars;
    for (char** e = environ; e && *e; ++e) {
        const QString entry = QString::fromLocal8Bit(*e);
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // Only the first equals sign separates: "A=b=c" is the name A with the value "b=c".
        // Entries without a name are dropped.
        if (eq > 0) {
            vars.insert(entry.left(eq), entry.mid(eq + 1));
        }
    }
    const auto path = vars.constFind(QStringLiteral("PATH"));
    vars.insert(QStringLiteral("PATH"), prefix + (path != vars.cend() ? *path : fallback));
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        vars.insert(it.key(), it.value());
    }
    QStringList out;
    out.reserve(vars.size());
    for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
        out.append(it.key() + QLatin1Char('=') + it.value());
    }
    return out;
}

namespace {

// Owns the argv/envp arrays of one spawn.
struct CStrings {
    // The pointers lead into these buffers, so the strings must stay unchanged and the object
    // alive until posix_spawn has returned. A copy of the struct would still point into the
    // original.
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;
    explicit CStrings(const QStringList& list) {
        storage.reserve(list.size());
        for (const QString& s : list) {
            storage.push_back(s.toLocal8Bit());
        }
        // A second loop, so that addresses are taken only when all strings are in their final
        // place.
        for (QByteArray& b : storage) {
            pointers.push_back(b.data());
        }
        // The exec family finds the end of both arrays by this null pointer.
        pointers.push_back(nullptr);
    }
    char** data() { return pointers.data(); }
};

// Ties the init and destroy calls together, so every early return releases both objects. Not meant
// to be copied: two destructors would then destroy the same attributes.
struct SpawnAttrs {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnAttrs() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttrs() {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    // A child starts with default signal handling and nothing blocked, whatever
    // the spawning thread had.
    void resetSignals(short extraFlags) {
        // Ignored signals and the blocked mask survive an exec, so without this a child could be
        // deaf to SIGTERM. The flags call replaces the whole set, which is why extra flags come in
        // as a parameter instead of through a second call.
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extraFlags));
    }
};

} // namespace

namespace {

// Returns either a PID with error 0, or PID 0 with an errno value. The file actions run in the
// child in the order they are added, so the folder change comes first and the closing of
// descriptors last. posix_spawn does not search PATH, so the first argument has to be a path to
// the program.
SpawnResult spawnWith(const QStringList& args, const QStringList& env, const QString& workDir, Output output,
                      int outFd, int errFd) {
    if (args.isEmpty()) {
        return {0, EINVAL};
    }
    CStrings argv(args);
    CStrings envp(env);
    SpawnAttrs sa;
    sa.resetSignals(POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose ID is the child's PID. isRecordedProcess insists on that
    // equality, and signalRecorded uses it to reach the daemon's own children too.
    posix_spawnattr_setpgroup(&sa.attr, 0);
    // The child changes folder on its own; ours stays where it was.
    QByteArray dir = workDir.toLocal8Bit();
    if (!workDir.isEmpty()) {
        posix_spawn_file_actions_addchdir_np(&sa.actions, dir.constData());
    }
    if (output == Output::discard) {
        posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&sa.actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&sa.actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // The files are used only if both are given. The dup2 copies lose the close-on-exec flag of
    // their sources, so descriptors 1 and 2 stay open in the new program.
    if (outFd >= 0 && errFd >= 0) {
        posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&sa.actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&sa.actions, errFd, 2);
    }
    // Must follow the dup2 actions, whose sources lie in the range closed here. It keeps other
    // descriptors of ours, such as sockets, from living on in a daemon.
    posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv.storage[0].constData(), &sa.actions, &sa.attr, argv.data(), envp.data());
    if (rc != 0) {
        return {0, rc};
    }
    return {pid, 0};
}

// Opened close-on-exec: only the dup2 above hands it to the one child.
int openOutputFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // The output of the previous run is discarded. Append mode makes each write go to the current
    // end, so a file shortened while the daemon runs does not get a gap. A symbolic link as the
    // last path component makes the open fail.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The mode given to open counts only for a newly created file; this one also narrows a file
    // that already existed.
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        // close may overwrite errno, and the caller reports it.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

} // namespace

SpawnResult spawnDaemon(const QStringList& args, const QStringList& env, const QString& workDir,
                        Output output) {
    return spawnWith(args, env, workDir, output, -1, -1);
}

SpawnResult spawnDaemon(const QStringList& args, const QStringList& env, const QString& workDir,
                        const OutputFiles& files) {
    // Checked before the files are opened, so an empty command does not wipe the output of the
    // last run.
    if (args.isEmpty()) {
        return {0, EINVAL};
    }
    const int outFd = openOutputFile(files.out);
    if (outFd < 0) {
        return {0, errno};
    }
    const int errFd = openOutputFile(files.err);
    if (errFd < 0) {
        const int saved = errno;
        ::close(outFd);
        return {0, saved};
    }
    // Inherit stops spawnWith from adding the /dev/null actions; the two files are set up instead.
    // Our descriptors are closed whatever the result, because the child has its own copies.
    const SpawnResult r = spawnWith(args, env, workDir, Output::inherit, outFd, errFd);
    ::close(outFd);
    ::close(errFd);
    return r;
}

// Folds both ways of ending into one number: exit code 3 gives 3, and death by SIGKILL gives -9.
// The status has to be that of a process that has ended.
int decodeWaitStatus(int status) {
    if (WIFSIGNALED(status)) {
        return -WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

// Blocks until the child has ended and its captured pipes are closed, with no time limit, so it
// does not belong on a thread that must stay responsive. The child stays in our process group,
// unlike a daemon. If launched is false, launchError holds the reason.
ChildResult runChild(const QString& program, const QStringList& args, const ChildOptions& options) {
    ChildResult result;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Close-on-exec keeps a child spawned at the same moment by another thread from inheriting a
    // write end, which would delay the end of file here.
    if ((options.captureOut && pipe2(outPipe, O_CLOEXEC) != 0) || (options.captureErr && pipe2(errPipe, O_CLOEXEC) != 0)) {
        result.launchError = QString::fromLocal8Bit(std::strerror(errno));
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return result;
    }
    QStringList argList{program};
    argList += args;
    CStrings argv(argList);
    // An empty list means our own environment, not an empty one.
    CStrings envp(options.env.isEmpty() ? QProcessEnvironment::systemEnvironment().toStringList() : options.env);
    SpawnAttrs sa;
    sa.resetSignals(0);
    QByteArray dir = options.workDir.toLocal8Bit();
    if (!options.workDir.isEmpty()) {
        posix_spawn_file_actions_addchdir_np(&sa.actions, dir.constData());
    }
    if (!options.inheritOutput) {
        posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
        if (options.captureOut) {
            posix_spawn_file_actions_adddup2(&sa.actions, outPipe[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&sa.actions, 1, "/dev/null", O_WRONLY, 0);
        }
        if (options.captureErr) {
            posix_spawn_file_actions_adddup2(&sa.actions, errPipe[1], 2);
        } else {
            posix_spawn_file_actions_addopen(&sa.actions, 2, "/dev/null", O_WRONLY, 0);
        }
    }
    posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv.storage[0].constData(), &sa.actions, &sa.attr, argv.data(), envp.data());
    // The write ends must be closed on our side before reading. As long as we hold one, the pipe
    // never reports its end and the loop below would not finish.
    for (int fd : {outPipe[1], errPipe[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (rc != 0) {
        result.launchError = QString::fromLocal8Bit(std::strerror(rc));
        for (int fd : {outPipe[0], errPipe[0]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return result;
    }
    result.launched = true;

    // Of stderr only the last 256 KiB are kept, while stdout is kept whole. Trimming waits until
    // 512 KiB are exceeded, so the copy happens once in a while and not on each read; the cut
    // after the loop brings the rest down to the limit.
    constexpr qsizetype kErrTail = 256 * 1024;
    std::vector<pollfd> fds;
    if (outPipe[0] >= 0) {
        fds.push_back({outPipe[0], POLLIN, 0});
    }
    if (errPipe[0] >= 0) {
        fds.push_back({errPipe[0], POLLIN, 0});
    }
    char buffer[16384];
    // Both pipes are served together. Reading one to its end first could block forever, with the
    // child stuck on the other pipe once that is full.
    while (!fds.empty()) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (auto it = fds.begin(); it != fds.end();) {
            // Any event leads to a read, a hang-up too: data still in the pipe comes out first,
            // then a read of 0 closes the descriptor and removes the entry.
            if (it->revents == 0) {
                ++it;
                continue;
            }
            const ssize_t n = ::read(it->fd, buffer, sizeof buffer);
            if (n > 0) {
                QByteArray& target = it->fd == outPipe[0] ? result.out : result.err;
                target.append(buffer, n);
                if (it->fd == errPipe[0] && target.size() > 2 * kErrTail) {
                    target = target.right(kErrTail);
                }
                ++it;
            } else if (n < 0 && errno == EINTR) {
                ++it;
            } else {
                ::close(it->fd);
                it = fds.erase(it);
            }
        }
    }
    if (result.err.size() > kErrTail) {
        result.err = result.err.right(kErrTail);
    }
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // If the wait fails, for instance because the child was already reaped elsewhere, exitStatus
    // keeps its initial value.
    if (waited == pid) {
        result.exitStatus = decodeWaitStatus(status);
    }
    return result;
}

std::optional<ProcStat> readStat(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const QByteArray base = "/proc/" + QByteArray::number(pid);
    QFile f(QString::fromLatin1(base + "/stat"));
    if (!f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray line = f.readAll();
    // The command name is in parentheses and may hold blanks; fields follow the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) {
        return std::nullopt;
    }
    // Skips the parenthesis and the blank after it, so fields[n] is field n + 3 of the line; index
    // 19 is the start time, and hence at least 20 entries are required.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // fields[0] is the state (field 3); pgrp is field 5; starttime field 22.
    if (fields.size() < 20) {
        return std::nullopt;
    }
    ProcStat st;
    st.state = fields[0].isEmpty() ? '?' : fields[0].at(0);
    st.pgrp = static_cast<pid_t>(fields[2].toLongLong());
    st.startTime = fields[19].toLongLong();
    struct stat info {};
    // The owner of the process directory gives the user. The process may vanish between the two
    // reads, in which case there is no result at all rather than half of one.
    if (::stat(base.constData(), &info) != 0) {
        return std::nullopt;
    }
    st.uid = info.st_uid;
    return st;
}

// Signal 0 only tests whether a signal could be sent, so a process we may not signal counts as not
// alive. A zombie passes that test, which is why its state is read as well. If the state cannot be
// read, the answer of kill stands.
bool isAlive(pid_t pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0) {
        return false;
    }
    const auto st = readStat(pid);
    return !st || (st->state != 'Z' && st->state != 'X');
}

std::optional<QString> commandLine(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray raw = f.readAll();
    // The kernel separates arguments with null bytes. After the replacement an argument with a
    // blank looks like two, so the text is for display and not for running again. Zombies and
    // kernel threads have an empty line and give no result.
    raw.replace('\0', ' ');
    const QString text = QString::fromUtf8(raw).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// A PID alone is not enough, because the kernel reuses numbers; the start time tells a newcomer
// from the recorded process. PIDs up to 1 are refused since a group signal to -1 would go to every
// process we may signal. A start time of 0 means it was not recorded and never matches.
bool isRecordedProcess(pid_t pid, pid_t pgid, qint64 startTime) {
    if (pid <= 1 || pgid <= 1 || pgid != pid || startTime <= 0) {
        return false;
    }
    const auto st = readStat(pid);
    return st && st->state != 'Z' && st->state != 'X' && st->pgrp == pid && st->uid == ::getuid() &&
           st->startTime == startTime;
}

bool signalRecorded(pid_t pid, pid_t pgid, qint64 startTime, int sig) {
    if (!isRecordedProcess(pid, pgid, startTime)) {
        return false;
    }
    // The negative number addresses the whole group, so helpers the daemon started in it get the
    // signal too.
    return ::kill(-pgid, sig) == 0;
}

namespace {

// Appends to the result, so the IPv4 and IPv6 tables can share one list. A table that cannot be
// opened adds nothing.
void parseTcpTable(const QString& path, std::vector<TcpSocket>& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return;
    }
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Starts at 1 because the first line holds the column titles.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].simplified().split(' ');
        // sl local rem st tx:rx tr:tm retrnsmt uid timeout inode
        if (cols.size() < 10) {
            continue;
        }
        const QByteArray& local = cols[1];
        const QByteArray& remote = cols[2];
        TcpSocket s;
        bool ok = false;
        // Ports are hexadecimal after the last colon: "0100007F:1F90" is port 8080. The inode
        // further down is decimal.
        s.localPort = static_cast<quint16>(local.mid(local.lastIndexOf(':') + 1).toUInt(&ok, 16));
        if (!ok) {
            continue;
        }
        s.remotePort = static_cast<quint16>(remote.mid(remote.lastIndexOf(':') + 1).toUInt(&ok, 16));
        s.state = cols[3].toInt(&ok, 16);
        s.inode = cols[9].toULongLong();
        out.push_back(s);
    }
}

} // namespace

// Both tables are needed: a socket bound to the IPv6 wildcard address is listed only in tcp6,
// though it may accept IPv4 connections too.
std::vector<TcpSocket> tcpSockets() {
    std::vector<TcpSocket> out;
    parseTcpTable(QStringLiteral("/proc/net/tcp"), out);
    parseTcpTable(QStringLiteral("/proc/net/tcp6"), out);
    return out;
}

// Maps socket inodes to processes by reading the descriptor links of every process. A multimap,
// because a socket inherited over a fork belongs to several processes at once.
std::multimap<quint64, pid_t> socketOwners() {
    std::multimap<quint64, pid_t> owners;
    DIR* procDir = ::opendir("/proc");
    if (!procDir) {
        return owners;
    }
    while (dirent* entry = ::readdir(procDir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Entries of /proc that are not plain numbers, such as "self", are no processes.
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        const std::string fdPath = std::string("/proc/") + entry->d_name + "/fd";
        // The descriptors of other users' processes are normally not readable, so their sockets
        // end up without an owner.
        DIR* fdDir = ::opendir(fdPath.c_str());
        if (!fdDir) {
            continue;
        }
        // One process may hold the same socket under several descriptors; it is listed once per
        // inode.
        std::set<quint64> seen;
        while (dirent* fd = ::readdir(fdDir)) {
            if (fd->d_name[0] == '.') {
                continue;
            }
            char target[128];
            const std::string link = fdPath + "/" + fd->d_name;
            // readlink does not terminate its result, so one byte is kept free for the null
            // written below.
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) {
                continue;
            }
            target[n] = '\0';
            if (std::strncmp(target, "socket:[", 8) == 0) {
                const quint64 inode = std::strtoull(target + 8, nullptr, 10);
                if (seen.insert(inode).second) {
                    owners.emplace(inode, static_cast<pid_t>(pid));
                }
            }
        }
        ::closedir(fdDir);
    }
    ::closedir(procDir);
    return owners;
}

namespace {
constexpr int kListen = 0x0A;

std::vector<pid_t> pidsOf(const std::set<quint64>& inodes) {
    std::set<pid_t> pids;
    // Saves the walk through all processes when no socket matched.
    if (inodes.empty()) {
        return {};
    }
    const auto owners = socketOwners();
    for (quint64 inode : inodes) {
        auto [a, b] = owners.equal_range(inode);
        for (auto it = a; it != b; ++it) {
            pids.insert(it->second);
        }
    }
    return {pids.begin(), pids.end()};
}
} // namespace

// If several processes share the listening socket, the lowest PID is returned, as pidsOf delivers
// them sorted. The text is empty when nobody listens, and also when the owner cannot be read.
QString listeningPID(int port) {
    std::set<quint64> inodes;
    for (const TcpSocket& s : tcpSockets()) {
        if (s.localPort == port && s.state == kListen && s.inode != 0) {
            inodes.insert(s.inode);
        }
    }
    const auto pids = pidsOf(inodes);
    return pids.empty() ? QString() : QString::number(pids.front());
}

// Wider than listeningPID: any state counts, and so do processes connected to that port number at
// the other end. The PIDs come in ascending order, one per line.
QString pidsUsingPort(int port) {
    std::set<quint64> inodes;
    for (const TcpSocket& s : tcpSockets()) {
        if ((s.localPort == port || s.remotePort == port) && s.inode != 0) {
            inodes.insert(s.inode);
        }
    }
    QStringList lines;
    for (pid_t p : pidsOf(inodes)) {
        lines.append(QString::number(p));
    }
    return lines.join(QLatin1Char('\n'));
}

// A closed connection in TIME_WAIT is listed with inode 0 and does not count as use.
bool isPortInUse(int port) {
    // Only sockets bound to the port keep a daemon from binding it; a client
    // connected to it (our own health probe, say) does not.
    for (const TcpSocket& s : tcpSockets()) {
        if (s.localPort == port && s.inode != 0) {
            return true;
        }
    }
    return false;
}

std::vector<ListeningProcess> listeningProcesses() {
    std::map<quint64, quint16> portOf;
    for (const TcpSocket& s : tcpSockets()) {
        if (s.state == kListen && s.inode != 0) {
            portOf.emplace(s.inode, s.localPort);
        }
    }
    std::vector<ListeningProcess> out;
    if (portOf.empty()) {
        return out;
    }
    // A program listening on the same port over IPv4 and IPv6 has two sockets but should appear
    // once.
    std::set<std::pair<pid_t, quint16>> seen;
    for (const auto& [inode, pid] : socketOwners()) {
        const auto it = portOf.find(inode);
        if (it == portOf.end() || !seen.insert({pid, it->second}).second) {
            continue;
        }
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QString name;
        // If the process has ended since the scan, the entry stays, with an empty name.
        if (comm.open(QIODevice::ReadOnly)) {
            name = QString::fromUtf8(comm.readAll()).trimmed();
        }
        out.push_back({it->second, pid, name});
    }
    std::sort(out.begin(), out.end(), [](const ListeningProcess& a, const ListeningProcess& b) {
        return a.pid != b.pid ? a.pid < b.pid : a.port < b.port;
    });
    return out;
}

// Readers see either the old file or the complete new one. The folder must already exist, and the
// error text is set only on failure.
bool writeFileAtomically(const QString& path, const QByteArray& data, mode_t mode, QString* error) {
    const QFileInfo info(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    // mkstemp writes the chosen name into this buffer, and the later steps use it.
    QByteArray tmpl = dir + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    auto fail = [&](int err) {
        if (error) {
            *error = QString::fromLocal8Bit(std::strerror(err));
        }
        return false;
    };
    if (fd < 0) {
        return fail(errno);
    }
    const char* p = data.constData();
    qsizetype left = data.size();
    // mkstemp creates the file for the user alone, and the requested mode is set before the first
    // byte is written, whatever the umask.
    bool ok = ::fchmod(fd, mode) == 0;
    // A write may take only part of the data, so the loop continues from where the last one
    // stopped.
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    int err = errno;
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an empty or partial file.
    ok = ok && ::fsync(fd) == 0;
    if (!ok) {
        err = errno;
    }
    ::close(fd);
    if (ok && ::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(tmpl.constData());
        return fail(err);
    }
    return true;
}

} // namespace proc
