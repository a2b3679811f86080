#pragma once

// How long other connections hold a store file's writer lock, for the
// benchmarks.

#include "support/WriterLockProbe.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

// The longest stretch another connection held the writer lock, sampled
// every millisecond from a thread of its own while this lives.
class LockHoldMeter {
public:
    explicit LockHoldMeter(const QString& file)
        : m_thread([this, file] {
              testsupport::WriterLockProbe probe(file);
              auto since = std::chrono::steady_clock::time_point{};
              while (!m_stop.load()) {
                  const auto now = std::chrono::steady_clock::now();
                  if (probe.heldByAnother()) {
                      if (since == std::chrono::steady_clock::time_point{}) {
                          since = now;
                      }
                      m_longest = std::max(m_longest, now - since);
                  } else {
                      since = {};
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~LockHoldMeter() { stop(); }
    double stop() {
        if (m_thread.joinable()) {
            m_stop.store(true);
            m_thread.join();
        }
        return std::chrono::duration<double, std::milli>(m_longest).count();
    }

private:
    std::atomic<bool> m_stop{false};
    std::chrono::steady_clock::duration m_longest{};
    std::thread m_thread;
};
