#pragma once

// Small helpers shared by the test areas.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace testsupport {

// Runs a coroutine to its end on the main thread's event loop.
template <class T> T runTask(QCoro::Task<T>&& task) { return QCoro::waitFor(std::move(task)); }
inline void runTask(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

// Processes events until `done` holds or the deadline passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Processes events for `duration`.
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

} // namespace testsupport
