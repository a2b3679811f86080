#pragma once

// How long other connections hold a store file's writer lock, for the
// benchmarks.

#include "support/WriterLockProbe.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

// Samples every millisecond, from a thread of its own while this lives,
// whether another connection holds the writer lock, and keeps two figures:
//   - stop(): the longest stretch the lock was found taken, sample after
//     sample. Holds that follow each other with no sample between them (a
//     part, the window's save it let in, the next part) read as one.
//   - longestSingle(): the same stretches cut wherever a commit landed
//     between two samples (the file's data version changed): a commit ends
//     the hold that made it, so each piece holds at most one hold that ends
//     in a commit. A hold that commits nothing (a checkpoint that starts the
//     log over, a part that gave way) reads together with the hold that
//     follows it. A piece runs from the sample before its first hold began
//     to the sample after its last ended, so it may read longer than its
//     holds, never shorter.
class LockHoldMeter {
public:
    explicit LockHoldMeter(const QString& file)
        : m_thread([this, file] {
              using Clock = std::chrono::steady_clock;
              testsupport::WriterLockProbe probe(file);
              auto since = Clock::time_point{};
              auto pieceSince = Clock::time_point{};
              auto lastSample = Clock::time_point{};
              std::int64_t lastVersion = 0;
              while (!m_stop.load()) {
                  const bool held = probe.heldByAnother();
                  const auto now = Clock::now();
                  if (held) {
                      const std::int64_t version = probe.dataVersion().value_or(lastVersion);
                      if (since == Clock::time_point{}) {
                          since = now;
                          // The hold began after the try before this one.
                          pieceSince = lastSample == Clock::time_point{} ? now : lastSample;
                      } else if (version != lastVersion) {
                          m_longestSingle = std::max(m_longestSingle, now - pieceSince);
                          pieceSince = lastSample;
                      }
                      lastVersion = version;
                      m_longest = std::max(m_longest, now - since);
                      m_longestSingle = std::max(m_longestSingle, now - pieceSince);
                  } else if (since != Clock::time_point{}) {
                      // The last hold ended after the try before this one.
                      m_longestSingle = std::max(m_longestSingle, now - pieceSince);
                      since = {};
                  }
                  lastSample = now;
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
    // After stop().
    double longestSingle() const { return std::chrono::duration<double, std::milli>(m_longestSingle).count(); }

private:
    std::atomic<bool> m_stop{false};
    std::chrono::steady_clock::duration m_longest{};
    std::chrono::steady_clock::duration m_longestSingle{};
    std::thread m_thread;
};
