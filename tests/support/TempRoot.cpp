#include "support/TempRoot.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace testsupport {

namespace {

// Followed by the owner's pid, a dash and QTemporaryDir's random part.
const QString kRootPrefix = QStringLiteral("com.brisvel.Corvenal.tests-run");

bool processExists(qint64 pid) {
    // EPERM: there, but someone else's.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

TempRoot::TempRoot() {
    const QString parent = QDir::tempPath();
    removeAbandoned(parent);
    auto dir = std::make_unique<QTemporaryDir>(parent + QLatin1Char('/') + kRootPrefix +
                                               QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
    if (!dir->isValid()) {
        return;
    }
    m_savedTmpDir = qgetenv("TMPDIR");
    m_dir = std::move(dir);
    qputenv("TMPDIR", m_dir->path().toUtf8());
}

TempRoot::~TempRoot() {
    if (!m_dir) {
        return;
    }
    if (m_savedTmpDir.isNull()) {
        qunsetenv("TMPDIR");
    } else {
        qputenv("TMPDIR", m_savedTmpDir);
    }
    m_dir.reset();
}

QString TempRoot::path() const {
    return m_dir ? m_dir->path() : QString();
}

int TempRoot::removeAbandoned(const QString& parent) {
    int removed = 0;
    const QDir dir(parent);
    const QStringList names =
        dir.entryList({kRootPrefix + QLatin1Char('*')},
                      QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QString& name : names) {
        bool ok = false;
        const qint64 pid = name.mid(kRootPrefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
        const QFileInfo info(dir.filePath(name));
        // Only this user's roots, and only once their process is gone; a pid
        // in use again keeps its root until a later run.
        if (!ok || pid <= 1 || info.ownerId() != ::getuid() || processExists(pid)) {
            continue;
        }
        if (QDir(info.filePath()).removeRecursively()) {
            ++removed;
        }
    }
    return removed;
}

} // namespace testsupport
