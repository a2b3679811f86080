/*
 * Drives StoreOpeningWait with a fake opening that the test steers by hand. The wait polls two
 * callbacks, one for whether the opening has ended and one for its progress, while
 * testsupport::waitUntil gives it time to run. One test uses a zero delay and follows the splash
 * through changing reports until it goes; the other uses an hour's delay and expects no splash at
 * all.
 */
#include "app/StoreOpeningSplash.h"

#include <gtest/gtest.h>

#include <mutex>

#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

// An opening on another thread, as the store's: what it reports and whether
// it has ended, written and read under a lock.
class ReportedOpening {
public:
    void report(StoreOpeningProgress now) {
        const std::lock_guard lock(m_mutex);
        m_progress = std::move(now);
    }
    void end() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
    }
    int looks() const {
        const std::lock_guard lock(m_mutex);
        return m_looks;
    }
    // Both callbacks capture this, so the object must outlive the wait that holds them; the tests
    // declare it first, so it is destroyed last. Only the first callback counts a look.
    StoreOpeningWait::Opening opening() {
        return {[this] {
                    const std::lock_guard lock(m_mutex);
                    ++m_looks;
                    return m_open;
                },
                [this] {
                    const std::lock_guard lock(m_mutex);
                    return m_progress;
                }};
    }

private:
    mutable std::mutex m_mutex;
    StoreOpeningProgress m_progress;
    bool m_open = false;
    int m_looks = 0;
};

QElapsedTimer startedNow() {
    QElapsedTimer started;
    started.start();
    return started;
}

} // namespace

TEST(StoreOpeningSplash, PaintsWhatTheOpeningReportsAndGoesOnceItIsOpen) {
    struct Case {
        StoreOpeningProgress reported;
        QString shown;
        int percent;
    };
    // A percent of -1 passes through unchanged, and an empty report falls back to a general text.
    const Case cases[] = {
        {{QStringLiteral("Compacting the Synced store"), 0},
         QStringLiteral("Compacting the Synced store"),
         0},
        {{QStringLiteral("Compacting the Synced store"), 42},
         QStringLiteral("Compacting the Synced store"),
         42},
        {{QStringLiteral("Compacting the Local store"), -1},
         QStringLiteral("Compacting the Local store"),
         -1},
        {{}, QStringLiteral("Opening the store"), -1},
    };
    ReportedOpening opening;
    StoreOpeningWait wait(opening.opening(), startedNow(), 0ms);
    for (const Case& c : cases) {
        opening.report(c.reported);
        // The splash may not exist yet, hence the null test before its text is compared.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return wait.splash() && wait.splash()->paintedTask() == c.shown;
        })) << c.shown.toStdString();
        EXPECT_TRUE(wait.splash()->isVisible());
        EXPECT_EQ(wait.splash()->task(), c.shown);
        // Percent needs its own wait: the first two cases share a text, so in the second the wait
        // above can pass at once while percent is still 0, not 42.
        EXPECT_TRUE(testsupport::waitUntil([&] { return wait.splash()->percent() == c.percent; }))
            << c.shown.toStdString() << ": " << wait.splash()->percent();
    }
    EXPECT_FALSE(wait.finished());

    bool ended = false;
    // Connected before the opening ends, so the signal cannot be missed.
    QObject::connect(&wait, &StoreOpeningWait::ended, [&ended] { ended = true; });
    opening.end();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }));
    EXPECT_TRUE(wait.finished());
    EXPECT_EQ(wait.splash(), nullptr);
}

TEST(StoreOpeningSplash, AnOpeningThatEndsInTimeShowsNothing) {
    ReportedOpening opening;
    opening.report({QStringLiteral("Compacting the Synced store"), 10});
    StoreOpeningWait wait(opening.opening(), startedNow(), 1h);
    // It looked several times while the opening ran.
    ASSERT_TRUE(testsupport::waitUntil([&] { return opening.looks() >= 3; }));
    opening.end();
    ASSERT_TRUE(testsupport::waitUntil([&] { return wait.finished(); }));
    EXPECT_FALSE(wait.shown());
    EXPECT_EQ(wait.splash(), nullptr);
}
