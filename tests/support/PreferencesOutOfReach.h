#pragma once

// A preferences file that can no longer be written, in a way that holds for
// root too (a mode or an immutable flag does not stop root, nor every file
// system): the file is set aside and a folder stands at its path, so a save
// can neither open it for writing nor rename a new file over it. The file as
// it was comes back when this ends.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <utility>

namespace testsupport {

class PreferencesOutOfReach {
public:
    explicit PreferencesOutOfReach(QString path)
        : m_path(std::move(path)), m_aside(m_path + QStringLiteral(".aside")) {
        m_ok = QFile::rename(m_path, m_aside) && QDir().mkdir(m_path);
    }
    ~PreferencesOutOfReach() { restore(); }
    PreferencesOutOfReach(const PreferencesOutOfReach&) = delete;
    PreferencesOutOfReach& operator=(const PreferencesOutOfReach&) = delete;

    bool ok() const { return m_ok; }
    // The file as it was set aside: what a crash now would leave.
    QByteArray onDisk() const {
        QFile file(m_restored ? m_path : m_aside);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void restore() {
        if (m_restored) {
            return;
        }
        m_restored = true;
        QDir().rmdir(m_path);
        QFile::rename(m_aside, m_path);
    }

private:
    QString m_path;
    QString m_aside;
    bool m_ok = false;
    bool m_restored = false;
};

} // namespace testsupport
