#include "core/KeptFile.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    // The close's own result: a write may fail only there.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

void say(QString* why, const char* text) {
    if (why) {
        *why = QString::fromLatin1(text);
    }
}

} // namespace

int openKeptFile(const QString& path, qint64 size, QString* why) {
    if (why) {
        why->clear();
    }
    // Non-blocking, so a FIFO without a writer cannot hold the open; the file
    // is judged on the open descriptor, not on the name.
    Descriptor fd(::open(QFile::encodeName(path).constData(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ELOOP) {
            say(why, "a link");
        } else if (errno != ENOENT) {
            say(why, "a file that cannot be opened");
        }
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        say(why, "not a regular file");
        return -1;
    }
    if (st.st_uid != ::geteuid()) {
        say(why, "a file of another user");
        return -1;
    }
    if (st.st_size != size) {
        say(why, "a file of another size");
        return -1;
    }
    return fd.release();
}

std::optional<QByteArray> readKeptFile(const QString& path, qint64 size, QString* why) {
    Descriptor fd(openKeptFile(path, size, why));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 done = 0;
    // Never past the size written, should the file grow meanwhile.
    while (done < size) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            say(why, "a file that does not read back");
            return std::nullopt;
        }
        done += n;
    }
    return bytes;
}

bool writeKeptFile(const QString& path, QByteArrayView bytes) {
    static std::atomic<unsigned> counter{0};
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary =
        target + ".tmp-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(counter.fetch_add(1));
    // A new file of this user only: O_EXCL fails on anything already there,
    // a link included.
    Descriptor fd(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        return false;
    }
    bool ok = true;
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n =
            ::write(fd.get(), bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? n : 0;
    }
    ok = ok && ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    // The rename replaces whatever is at the path (a link, not its target).
    ok = ok && ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
    }
    return ok;
}

bool removeKeptFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) == 0) {
        return true;
    }
    // Linux says EISDIR for a folder; what a folder holds is not ours to remove.
    return (errno == EISDIR || errno == EPERM) && ::rmdir(name.constData()) == 0;
}

bool somethingAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

int removeKeptTemporaries(const QString& path) {
    const QByteArray target = QFile::encodeName(path);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : target.left(slash));
    const QByteArray prefix = target.mid(slash + 1) + ".tmp-";
    const QByteArray own = prefix + QByteArray::number(::getpid()) + '-';
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix) || name.startsWith(own)) {
            continue;
        }
        // A file or a link is unlinked, never followed; anything else stays.
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}
