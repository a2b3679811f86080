// Giving freed memory back after large work: a trim that waits for quiet runs
// at once when more work begins, and only then; the allocator's marks are
// fixed, so a large block a pool thread frees goes back to the system.

#include "core/MemoryRelease.h"
#include "support/TestSupport.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Every trim started so far has run.
int trimsOnceDone() {
    QThreadPool::globalInstance()->waitForDone();
    return memoryrelease::trimsRun();
}

TEST(MemoryRelease, APendingTrimRunsWhenMoreWorkBeginsAndNotAgainAfterQuiet) {
    struct Case {
        const char* name;
        std::size_t workBytes; // none: no work before
        int trimsAtOnce;
    };
    const Case cases[] = {
        {"after large work", memoryrelease::kLargeWork, 1},
        {"after small work", memoryrelease::kLargeWork - 1, 0},
        {"after nothing", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = trimsOnceDone();
        if (c.workBytes > 0) {
            memoryrelease::afterLargeWork(c.workBytes);
        }
        memoryrelease::trimPending();
        memoryrelease::trimPending();
        EXPECT_EQ(trimsOnceDone(), before + c.trimsAtOnce);
        if (c.trimsAtOnce > 0) {
            // The trim that waited for quiet has run already: none follows.
            testsupport::spin(memoryrelease::kQuiet + 500ms);
            EXPECT_EQ(trimsOnceDone(), before + c.trimsAtOnce);
        }
    }
}

// Without more work the trim waits for quiet, as before.
TEST(MemoryRelease, LargeWorkIsTrimmedAfterQuiet) {
    const int before = trimsOnceDone();
    memoryrelease::afterLargeWork(memoryrelease::kLargeWork);
    EXPECT_EQ(trimsOnceDone(), before) << "not before the quiet";
    ASSERT_TRUE(testsupport::waitUntil([&] { return memoryrelease::trimsRun() == before + 1; }, 30s));
}

// The process's resident memory in KB (/proc/self/statm).
long residentKb() {
    long size = 0;
    long resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) {
        return -1;
    }
    const int read = std::fscanf(statm, "%ld %ld", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// A block of `bytes`, every page touched, then freed; volatile so that the
// pair is not optimised away.
void touchAndFree(std::size_t bytes) {
    auto* volatile block = static_cast<char*>(std::malloc(bytes));
    if (block) {
        std::memset(block, 1, bytes);
    }
    std::free(block);
}

// With glibc's own marks a large freed block raises them: the first 30 MB
// block is mapped on its own and unmapped, but the 24 MB block after it
// comes from the thread's arena and stays resident once freed (the trim mark
// is twice the last block). With the marks boundArenas fixes, it goes back
// at once. Run in a child process of its own: the marks are process-wide, and
// this process's arenas hold whatever earlier tests left in them.
TEST(MemoryRelease, ALargeBlockFreedOnAPoolThreadGoesBackToTheSystem) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator replaces glibc's, whose marks this is about";
#endif
#endif
    constexpr std::size_t kBlock = std::size_t(24) << 20;
    int figures[2];
    ASSERT_EQ(pipe(figures), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(figures[0]);
        memoryrelease::boundArenas();
        long kb[3] = {-1, -1, -1}; // before the block, holding it, after it was freed
        std::thread pool([&] {
            touchAndFree(std::size_t(30) << 20);
            kb[0] = residentKb();
            auto* volatile block = static_cast<char*>(std::malloc(kBlock));
            if (block) {
                std::memset(block, 1, kBlock);
            }
            kb[1] = residentKb();
            std::free(block);
            kb[2] = residentKb();
        });
        pool.join();
        const bool sent = write(figures[1], kb, sizeof kb) == static_cast<ssize_t>(sizeof kb);
        _exit(sent ? 0 : 1);
    }
    close(figures[1]);
    long kb[3] = {-1, -1, -1};
    const ssize_t got = read(figures[0], kb, sizeof kb);
    close(figures[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof kb));
    const long blockKb = static_cast<long>(kBlock / 1024);
    ASSERT_GE(kb[1] - kb[0], blockKb * 9 / 10) << "the block was never resident: " << kb[0] << " -> " << kb[1];
    EXPECT_LT(kb[2] - kb[0], blockKb / 4) << "the freed block stayed resident: " << kb[0] << " KB before it, "
                                          << kb[1] << " KB holding it, " << kb[2] << " KB after it was freed";
}

} // namespace

