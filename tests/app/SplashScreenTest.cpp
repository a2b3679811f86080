/*
 * Drives a launch from the setup step through the timed splash to the main view, and checks the
 * provider refreshes which the main view sets off. splashContent picks the stage from two flags,
 * setup completed and splash over; the fixture's tests reach the same stages through stored
 * preferences, clicks and short durations. The view is shown as soon as it is made, so preferences
 * that decide its first stage are set beforehand. Refreshes run through the process-wide
 * ProviderRefreshHook and are tracked under one key in AsyncOperationManager, so a function
 * installed by a test has to be removed after it.
 */
#include "core/AsyncOperationManager.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/ProviderRefreshHook.h"
#include "app/MainAppView.h"
#include "app/SectionPages.h"
#include "app/SetupWizardView.h"
#include "app/SplashScreenView.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <qcoro/qcorotimer.h>

#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {
const QString kSetup = QString::fromLatin1(PrefKey::hasCompletedSetup);

// SetUp stores a finished onboarding on a master node but leaves the setup flag unset, so a test
// starts at the setup step unless it sets kSetup itself. The splash is a local of each test and is
// gone before prefs and pages.
class SplashScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
        prefs.setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("master"));
    }
    // The installed functions capture locals of the test by reference, and the hook outlives the
    // test. Left in place, one could run in a later test and touch variables that no longer exist.
    void TearDown() override { ProviderRefreshHook::shared().install(nullptr); }

    std::unique_ptr<SplashScreenView> makeSplash(std::chrono::milliseconds duration) {
        auto splash = std::make_unique<SplashScreenView>(prefs, pages, duration);
        splash->resize(900, 600);
        splash->show();
        return splash;
    }

    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("prefs.ini"))};
    SectionPages pages;
};
} // namespace

TEST(SplashGate, SetupFirstThenSplashThenMainView) {
    EXPECT_EQ(splashContent(false, false), SplashContent::setupWizard);
    // Unfinished setup wins even when the splash time has already passed.
    EXPECT_EQ(splashContent(false, true), SplashContent::setupWizard);
    EXPECT_EQ(splashContent(true, false), SplashContent::splash);
    EXPECT_EQ(splashContent(true, true), SplashContent::mainView);
}

TEST_F(SplashScreenTest, FirstLaunchShowsSetupThenTheSplashThenTheMainView) {
    auto splash = makeSplash(150ms);
    ASSERT_EQ(splash->content(), SplashContent::setupWizard);
    ASSERT_NE(splash->setupWizard(), nullptr);
    // The setup step stays until it is completed, however long it takes.
    testsupport::spin(250ms);
    EXPECT_EQ(splash->content(), SplashContent::setupWizard);

    QTest::mouseClick(splash->setupWizard()->continueButton(), Qt::LeftButton);
    EXPECT_TRUE(prefs.boolean(kSetup));
    // The 250 ms spent above already exceed the 150 ms duration. Still seeing the splash here
    // shows that its time does not run during the setup step.
    EXPECT_EQ(splash->content(), SplashContent::splash);
    // The main view is not created in advance; it exists only from the switch on.
    EXPECT_EQ(splash->mainView(), nullptr);
    EXPECT_TRUE(testsupport::waitUntil([&] { return splash->content() == SplashContent::mainView; }, 30s));
    ASSERT_NE(splash->mainView(), nullptr);
    EXPECT_TRUE(splash->mainView()->isVisible());
}

TEST_F(SplashScreenTest, CompletedSetupShowsTheSplashForItsDurationOnly) {
    prefs.setBoolean(kSetup, true);
    // Still the splash 150 ms in, though the busy machine's thread may stall
    // meanwhile: the duration is 1.5 s.
    auto splash = makeSplash(1500ms);
    EXPECT_EQ(splash->setupWizard(), nullptr);
    EXPECT_EQ(splash->content(), SplashContent::splash);
    testsupport::spin(150ms);
    EXPECT_EQ(splash->content(), SplashContent::splash);
    EXPECT_TRUE(testsupport::waitUntil([&] { return splash->isActive(); }, 30s));
    EXPECT_EQ(splash->content(), SplashContent::mainView);
}

TEST_F(SplashScreenTest, LogoGrowsAndFadesInBeforeTheSwitch) {
    prefs.setBoolean(kSetup, true);
    // This test takes the real duration, as the appearance needs room to finish before the switch.
    auto splash = makeSplash(SplashScreenView::kSplashDuration);
    EXPECT_DOUBLE_EQ(splash->logoScale(), 0.8);
    EXPECT_DOUBLE_EQ(splash->logoOpacity(), 0.5);
    // The 1.2 s appearance ends well before the 2 s switch; waited for, as a
    // busy machine delays the animation's frames.
    const auto settled = [&] {
        return std::abs(splash->logoScale() - 1.1) < 1e-9 && std::abs(splash->logoOpacity() - 1.0) < 1e-9;
    };
    // The wait also ends when the splash is left, so a switch that comes too early fails at the
    // checks below at once instead of after 30 s.
    EXPECT_TRUE(testsupport::waitUntil([&] { return settled() || splash->content() != SplashContent::splash; }, 30s));
    EXPECT_NEAR(splash->logoScale(), 1.1, 1e-9);
    EXPECT_NEAR(splash->logoOpacity(), 1.0, 1e-9);
    EXPECT_EQ(splash->content(), SplashContent::splash);
}

TEST_F(SplashScreenTest, MainViewJoinsARefreshAlreadyRunningInsteadOfStartingOne) {
    // Counts how often a refresh is really started; a caller that joins a running one leaves it
    // unchanged.
    int runs = 0;
    // The first refresh runs until the main view is up, however late a busy
    // machine brings it: a refresh over by then could not be joined.
    bool released = false;
    // The outer lambda is an ordinary function, so the count rises at the call itself and not when
    // the task is awaited.
    ProviderRefreshHook::shared().install([&runs, &released] {
        ++runs;
        // The flag is passed as a parameter because parameters are copied into the coroutine's
        // frame. A capture would live in this temporary lambda object, which is gone by the time
        // the coroutine resumes after its first sleep.
        return [](const bool* released) -> QCoro::Task<void> {
            while (!*released) {
                co_await QCoro::sleepFor(10ms);
            }
        }(&released);
    });
    const QString key = QString::fromLatin1(ProviderRefreshHook::kOperationKey);
    // Another trigger (the gateway coming up) is refreshing already.
    QCoro::Task<void> other = ProviderRefreshHook::shared().refreshProvidersKeyed();
    ASSERT_TRUE(AsyncOperationManager::shared().isRunning(key));

    prefs.setBoolean(kSetup, true);
    auto splash = makeSplash(10ms);
    ASSERT_TRUE(testsupport::waitUntil([&] { return splash->content() == SplashContent::mainView; }, 30s));
    // Released only once the main view is up, so its request met the refresh still running. The
    // first task is then run to its end, which also frees the key for the next refresh.
    released = true;
    testsupport::runTask(std::move(other));
    EXPECT_EQ(runs, 1);

    // Coming into view again later starts a fresh refresh.
    splash->mainView()->hide();
    // released is still true, so this second refresh skips the sleep loop and ends at once.
    splash->mainView()->show();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !AsyncOperationManager::shared().isRunning(key); }, 30s));
    EXPECT_EQ(runs, 2);
}

// Uses a manager and a hook of its own, apart from the shared ones. With nothing installed the run
// is still recorded under its key as a success, so a caller need not check for a registry first.
TEST(ProviderRefreshHook, WithoutARegistryTheKeyedRunSucceedsDoingNothing) {
    AsyncOperationManager operations;
    ProviderRefreshHook hook(operations);
    EXPECT_FALSE(hook.isInstalled());
    testsupport::runTask(hook.refreshProvidersKeyed());
    const auto state = operations.state(QString::fromLatin1(ProviderRefreshHook::kOperationKey));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->status, AsyncOperationManager::Status::success);
}

// The launch that finishes a Client's onboarding fetches, once the gateway's
// address is committed, what the next launch would fetch at its start.
TEST_F(SplashScreenTest, FinishingOnboardingFetchesWhatTheNextLaunchWould) {
    const QString endpointKey = QString::fromLatin1(PrefKey::antigravityEndpoint);
    // Undoes what SetUp stored, so that the main view comes up with a client's onboarding.
    prefs.remove(QString::fromLatin1(PrefKey::hasCompletedOnboarding));
    prefs.setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("client"));
    QStringList seen; // the gateway address each refresh ran with
    ProviderRefreshHook::shared().install([&]() -> QCoro::Task<void> {
        seen << prefs.textOr(endpointKey, QString());
        co_return;
    });
    prefs.setBoolean(kSetup, true);
    auto splash = makeSplash(10ms);
    ASSERT_TRUE(testsupport::waitUntil([&] { return splash->content() == SplashContent::mainView; }, 30s));
    // This first refresh comes from the main view appearing, while the onboarding is still open
    // and no address is stored.
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_TRUE(splash->mainView()->isShowingOnboarding());

    // The address has to be stored before the flag: setting the flag ends the onboarding and sets
    // off the second refresh, which must already find the address.
    prefs.setText(endpointKey, QStringLiteral("http://10.1.2.3:8001"));
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
    EXPECT_FALSE(splash->mainView()->isShowingOnboarding());
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), QStringLiteral("http://10.1.2.3:8001"));
}
