#pragma once

// Start-up waits for the store, opened ahead on a thread of its own. Opening
// takes milliseconds, and the wait only waits; when the opening reports a
// long task (a store being compacted once), the events run and a small
// window says within 300 ms of the opening's start what the store does and
// how far it is, and goes once the store is open.

#include "store/ModelContainer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QProgressBar;

// The small window: the task, and a bar with how far it is (busy while the
// opening cannot say).
class StoreOpeningSplash : public QWidget {
    Q_OBJECT
public:
    explicit StoreOpeningSplash(QWidget* parent = nullptr);

    void showProgress(const StoreOpeningProgress& now);
    QString task() const;
    // -1 while the bar is busy.
    int percent() const;
    // The task the window showed when it was last painted; empty before.
    QString paintedTask() const { return m_paintedTask; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_task = nullptr;
    QProgressBar* m_bar = nullptr;
    QString m_paintedTask;
};

// Watches an opening that runs on another thread, looking every 50 ms: once
// `showAfter` has passed since `started` and it is still not open, the window
// shows what it reports. Ends (and the window goes) when it is open.
class StoreOpeningWait : public QObject {
    Q_OBJECT
public:
    struct Opening {
        std::function<bool()> isOpen;
        std::function<StoreOpeningProgress()> progress;
    };

    StoreOpeningWait(Opening opening, QElapsedTimer started, std::chrono::milliseconds showAfter,
                     QObject* parent = nullptr);
    ~StoreOpeningWait() override;

    bool finished() const { return m_finished; }
    // The window while it shows; null before and after.
    StoreOpeningSplash* splash() const { return m_splash; }
    // Whether the window showed at all.
    bool shown() const { return m_shown; }

signals:
    void ended();

private:
    void look();

    Opening m_opening;
    QElapsedTimer m_started;
    std::chrono::milliseconds m_showAfter;
    QTimer m_tick;
    QPointer<StoreOpeningSplash> m_splash;
    bool m_finished = false;
    bool m_shown = false;
};

namespace storeopening {

// Waits for the opening begun by openSharedModelContainerAhead() at
// `started`: with the events of this thread running (and the window) only
// once the opening reports a long task.
void waitShowingProgress(const QElapsedTimer& started);

} // namespace storeopening
