#pragma once

// Every temporary folder of a test process lives under one root folder of
// its own, which the process removes when it ends. Children inherit the root
// through TMPDIR, so the folders of a child killed on purpose (and the fake
// daemons' files in them) go with it. A process that never gets to remove
// its root (killed by a time-out, crashed) leaves it named with its pid; the
// next test process that starts beside it removes it once that pid is gone.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    // Empty when no root could be made; the process then uses the usual folder.
    QString path() const;

    // Removes the roots in `parent` whose process is gone; returns how many.
    static int removeAbandoned(const QString& parent);

private:
    QByteArray m_savedTmpDir;
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace testsupport
