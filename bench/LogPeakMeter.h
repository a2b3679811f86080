#pragma once

// The largest a store file's write-ahead log grew, for the benchmarks: a
// thread of its own looks at the log's size every 2 ms while this lives, and
// at its header's checkpoint sequence, which SQLite counts up each time a
// writer starts the log over from its beginning.

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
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
                  noteSequence(log);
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

    // How often the log was started over while this looked (call after
    // stopMb(); a start-over between two looks that left the log's size as
    // it was still shows in the sequence).
    int restarts() const { return m_restarts; }

private:
    void noteSequence(const std::string& log) {
        const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        unsigned char header[16];
        if (::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header)) {
            // Big-endian, at byte 12 of the header.
            const std::uint32_t sequence = std::uint32_t(header[12]) << 24 | std::uint32_t(header[13]) << 16 |
                                           std::uint32_t(header[14]) << 8 | std::uint32_t(header[15]);
            if (m_sequence && sequence != *m_sequence) {
                // A log made anew (its file deleted meanwhile) counts again from 0.
                m_restarts += sequence > *m_sequence ? int(sequence - *m_sequence) : 1;
            }
            m_sequence = sequence;
        }
        ::close(fd);
    }

    std::atomic<bool> m_stop{false};
    std::optional<std::uint32_t> m_sequence;
    int m_restarts = 0;
    std::int64_t m_peak = 0;
    std::thread m_thread;
};
