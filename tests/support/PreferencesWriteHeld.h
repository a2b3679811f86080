#pragma once

// A preferences file whose writes hang: the lock file QSettings takes beside
// it is held, as a crashed process or a home on a stalled network share
// leaves it, so every save of the file waits until release(). Held by a
// thread of its own, which also lets go by itself after `limit`: code that
// waits for the write on the window's thread then comes back and the test
// fails (releasedByLimit()) instead of hanging. The limit stays under
// QLockFile's 30 s, after which QSettings would take the lock as stale.

#include <QLockFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace testsupport {

class PreferencesWriteHeld {
public:
    // `waitForEarlier`: how long to wait for a write under way now (one of
    // the window's earlier writes, still going on another thread) to let go
    // of the lock first.
    explicit PreferencesWriteHeld(const QString& iniPath,
                                  std::chrono::seconds limit = std::chrono::seconds(20),
                                  std::chrono::milliseconds waitForEarlier = std::chrono::milliseconds(0)) {
        std::promise<bool> locked;
        std::future<bool> lockedFuture = locked.get_future();
        m_holder = std::thread([this, path = iniPath + QStringLiteral(".lock"), limit, waitForEarlier, &locked] {
            QLockFile lock(path);
            locked.set_value(lock.tryLock(static_cast<int>(waitForEarlier.count())));
            std::unique_lock guard(m_mutex);
            if (!m_wake.wait_for(guard, limit, [this] { return m_released; })) {
                m_releasedByLimit = true;
            }
            lock.unlock();
        });
        m_ok = lockedFuture.get();
    }
    ~PreferencesWriteHeld() {
        release();
        m_holder.join();
    }
    PreferencesWriteHeld(const PreferencesWriteHeld&) = delete;
    PreferencesWriteHeld& operator=(const PreferencesWriteHeld&) = delete;

    bool ok() const { return m_ok; }
    // Lets the writes go on (from any thread).
    void release() {
        {
            std::lock_guard guard(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
    }
    // Whether the limit ran out before release().
    bool releasedByLimit() {
        std::lock_guard guard(m_mutex);
        return m_releasedByLimit;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    bool m_releasedByLimit = false;
    bool m_ok = false;
    std::thread m_holder;
};

} // namespace testsupport
