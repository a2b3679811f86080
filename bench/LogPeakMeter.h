#pragma once

// The largest a store file's write-ahead log grew, for the benchmarks: a
// thread of its own looks at the log's size every 2 ms while this lives.

#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

class LogPeakMeter {
public:
    explicit LogPeakMeter(const QString& file)
        : m_thread([this, log = file.toStdString() + "-wal"] {
              while (!m_stop.load()) {
                  struct stat seen {};
                  if (::stat(log.c_str(), &seen) == 0) {
                      m_peak = std::max<std::int64_t>(m_peak, seen.st_size);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~LogPeakMeter() { stopMb(); }
    LogPeakMeter(const LogPeakMeter&) = delete;
    LogPeakMeter& operator=(const LogPeakMeter&) = delete;

    // Stops looking; the peak in MB (2^20 bytes).
    double stopMb() {
        if (m_thread.joinable()) {
            m_stop.store(true);
            m_thread.join();
        }
        return double(m_peak) / (1024.0 * 1024.0);
    }

private:
    std::atomic<bool> m_stop{false};
    std::int64_t m_peak = 0;
    std::thread m_thread;
};
