// Giving freed memory back after large work: a trim that waits for quiet runs
// at once when more work begins, and only then.

#include "core/MemoryRelease.h"
#include "support/TestSupport.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>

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

} // namespace
