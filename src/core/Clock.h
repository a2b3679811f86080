#pragma once

// Time as services see it. Production code uses SystemClock; tests inject a
// ManualClock and move time forward without sleeping.

#include <QDateTime>
#include <QObject>

#include <atomic>

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Seconds on a monotonic scale (only differences matter).
    virtual double monotonicSeconds() const = 0;

    static Clock& system();
};

class SystemClock : public Clock {
public:
    QDateTime now() const override;
    double monotonicSeconds() const override;
};

// Atomic: a test moves it forward while a service's own thread reads it.
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC))
        : m_start(std::move(start)) {}
    QDateTime now() const override { return m_start.addMSecs(m_elapsedMs.load()); }
    double monotonicSeconds() const override { return m_seconds.load(); }
    void advance(double seconds) {
        m_seconds.fetch_add(seconds);
        m_elapsedMs.fetch_add(static_cast<qint64>(seconds * 1000.0));
    }

private:
    const QDateTime m_start;
    std::atomic<double> m_seconds{0};
    std::atomic<qint64> m_elapsedMs{0};
};
