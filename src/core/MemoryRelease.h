#pragma once

// After a large sync the allocator keeps what the snapshot texts, store
// images and answers freed: they are built and let go on pool threads, and
// each thread's arena holds its freed pages for the next allocation, so a
// paired node's resident memory climbs by hundreds of MB over a few changed
// cycles without leaking a byte. Work that handled that much data says so
// here; once it has been quiet for a moment, the free pages of every arena
// go back to the system, off the window's thread. Small work, and cycles in
// which nothing changed, never call it: a trim after each of them would cost
// the unchanged cycle more than the cycle itself.

#include <chrono>
#include <cstddef>

namespace memoryrelease {

// Below this, what a piece of work frees is reused soon enough.
inline constexpr std::size_t kLargeWork = std::size_t(4) << 20;
// How long after the last large piece of work the trim runs: its buffers are
// released on pool threads after it returns.
inline constexpr std::chrono::milliseconds kQuiet{2000};

// At start, before any other thread: two arenas for the whole process
// instead of eight a core. The pool threads that build and let go of the
// large texts then share the pages they free, and fewer arenas hold pages
// between two syncs; their per-thread caches keep small allocations fast.
// Also fixes the marks past which a block is mapped on its own and an
// arena's free top goes back, so no arena keeps tens of MB after a trim.
void boundArenas();

// Main thread only. `bytes` is what the work handled (a snapshot text, an
// answer); below kLargeWork nothing is done.
void afterLargeWork(std::size_t bytes);

// Main thread only. A trim that waits for quiet after large work runs now
// (on the pool), before more work begins: where large pieces of work follow
// each other closely the quiet never comes, and each would begin on top of
// the free pages the last one left. Nothing when no trim waits.
void trimPending();

// How many trims have run (for tests and benchmarks).
int trimsRun();

// How many pieces of large work have asked for a trim (main thread; for
// tests: unlike trimsRun, it is counted before the call returns).
int trimsRequested();

} // namespace memoryrelease
