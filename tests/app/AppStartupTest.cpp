/*
 * Runs AppStartup against recorded services and a real preferences file in a temporary directory,
 * then checks which services were called, in what order, and what was left in the preferences. A
 * Recorder builds the StartupServices, and their callbacks append names to its call list, so it
 * must outlive the AppStartup that holds them. Tests enter through the launch, a role or gateway
 * change, the main window appearing, or the main startup task. Role and URL changes are observed
 * only after run() has settled the launch values, and many tests clear the call list between steps
 * so that a comparison covers one step alone.
 */
#include "app/AppStartup.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "daemons/GatewayState.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Every seam records its name; the order of the names is the order of the calls.
struct Recorder {
    // Synchronous and coroutine services share this one list, so their relative order can be
    // compared.
    std::vector<std::string> calls;
    int purgeRuns = 0;
    // Read when the purge runs, not when services() is called, so a test may set it at any time
    // before run().
    bool purgeFails = false;

    // The callbacks capture this recorder's address. It must stay in place, neither moved nor
    // destroyed, while an AppStartup still uses them.
    StartupServices services() {
        StartupServices s;
        // The name is captured by value because the parameter is gone by the time the callback
        // runs.
        auto rec = [this](std::string name) { return [this, name] { calls.push_back(name); }; };
        // A QCoro task starts running when it is called, so the name is recorded at the call and
        // not at a later await. These bodies never suspend, which lets tests check results right
        // after run() without turning the event loop.
        auto recAsync = [this](std::string name) {
            return [this, name]() -> QCoro::Task<void> {
                calls.push_back(name);
                co_return;
            };
        };
        s.createAssistant = rec("assistant");
        s.openSettingsMirror = rec("settingsMirror");
        s.startUpdater = rec("updater");
        s.createSupervisor = rec("supervisor");
        s.requestNotificationPermission = rec("notifications");
        s.startConfigServer = rec("configServer.start");
        s.stopConfigServer = rec("configServer.stop");
        s.startBootstrap = rec("bootstrap");
        s.stopDaemons = rec("daemons.stop");
        s.startSync = rec("sync.start");
        s.stopSync = rec("sync.stop");
        // The run is recorded before the possible throw, so a failed purge still counts as one
        // attempt.
        s.purgeProviderKeys = [this]() -> QCoro::Task<void> {
            calls.push_back("purge");
            ++purgeRuns;
            if (purgeFails) {
                // Thrown inside a coroutine, the exception is kept in the task and reaches whoever
                // awaits it, not the plain call.
                throw std::runtime_error("keyring locked");
            }
            co_return;
        };
        s.deduplicate = rec("deduplicate");
        s.attachSessionTracker = rec("sessionTracker");
        s.runMigrations = recAsync("migrations");
        s.startDaemonsIfNeeded = recAsync("daemons.startIfNeeded");
        s.syncSystemProviders = recAsync("systemProviders");
        s.refreshProviders = recAsync("provider.refreshAll");
        return s;
    }

    bool has(const std::string& name) const {
        return std::find(calls.begin(), calls.end(), name) != calls.end();
    }
    long count(const std::string& name) const { return std::count(calls.begin(), calls.end(), name); }
    // A name that was never called gives calls.size(), which is larger than any real index. An
    // order check with "less than" therefore needs a separate check that the later name was
    // recorded at all.
    long indexOf(const std::string& name) const {
        return std::find(calls.begin(), calls.end(), name) - calls.begin();
    }
};

class AppStartupTest : public ::testing::Test {
protected:
    // Declared before prefs, whose file lies inside it: the directory exists before the file is
    // opened and is removed after prefs is gone.
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("preferences.ini"))};
    Recorder rec;
};

// One launch: what the preferences hold beforehand, and the role and branch expected afterwards.
struct StartupCase {
    const char* name;
    bool onboarded;
    // No value leaves the key out of the file, while "" writes an empty role. The two differ: an
    // onboarded user without the key becomes a master, but one with an empty role keeps it.
    std::optional<const char*> storedRole;
    std::optional<const char*> roleAfter; // none: the key stays missing
    // True when the launch should take the Master's branch. False covers client, unset, empty and
    // absent roles alike, which all go the sync way.
    bool master;
};

// Onboarding done or not, crossed with each stored role.
const StartupCase kStartupCases[] = {
    {"NewInstallation", false, std::nullopt, std::nullopt, false},
    {"OnboardedWithoutRoleBecomesMaster", true, std::nullopt, "master", true},
    {"NotOnboardedMaster", false, "master", "master", true},
    {"OnboardedMaster", true, "master", "master", true},
    {"NotOnboardedClient", false, "client", "client", false},
    {"OnboardedClient", true, "client", "client", false},
    {"NotOnboardedUnset", false, "unset", "unset", false},
    {"OnboardedUnset", true, "unset", "unset", false},
    {"NotOnboardedEmptyRole", false, "", "", false},
    {"OnboardedEmptyRoleStaysEmpty", true, "", "", false},
};

// GoogleTest builds a new fixture for each row, so each starts with its own empty preferences and
// recorder.
class AppStartupTable : public AppStartupTest, public ::testing::WithParamInterface<StartupCase> {};

} // namespace

TEST_P(AppStartupTable, SettlesRoleAndStartsItsServices) {
    const StartupCase& c = GetParam();
    prefs.setBoolean(PrefKey::hasCompletedOnboarding, c.onboarded);
    // For a row without a stored role nothing is written, so that run() meets a key that really is
    // absent.
    if (c.storedRole) {
        prefs.setText(PrefKey::macOSNodeType, QString::fromLatin1(*c.storedRole));
    }
    // Set for Master rows as well, so that the absence of derived endpoints there comes from the
    // role and not from the lack of a URL.
    prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://mac-mini.local:8001"));

    AppStartup startup(prefs, rec.services());
    startup.run();
    startup.run(); // a second call changes nothing

    // The role written (or left alone).
    if (c.roleAfter) {
        EXPECT_EQ(prefs.text(PrefKey::macOSNodeType), QString::fromLatin1(*c.roleAfter));
    } else {
        EXPECT_FALSE(prefs.contains(PrefKey::macOSNodeType));
    }

    // The shared parts first, in their order.
    ASSERT_GE(rec.calls.size(), 5u);
    // The size check above is an ASSERT because begin() + 5 would be invalid on a shorter list.
    const std::vector<std::string> head(rec.calls.begin(), rec.calls.begin() + 5);
    EXPECT_EQ(head, (std::vector<std::string>{"assistant", "settingsMirror", "updater", "supervisor",
                                              "notifications"}));

    if (c.master) {
        // Exactly one, although run() was called twice. The counts in the other branch rest on the
        // same rule.
        EXPECT_EQ(rec.count("configServer.start"), 1);
        EXPECT_EQ(rec.count("bootstrap"), 1);
        EXPECT_FALSE(rec.has("sync.start"));
        EXPECT_FALSE(rec.has("purge"));
        // A Master migrates in the main view's task only.
        EXPECT_FALSE(rec.has("migrations"));
        EXPECT_FALSE(prefs.contains(PrefKey::claudeEndpoint));
        EXPECT_FALSE(prefs.contains(PrefKey::configServerEndpoint));
        EXPECT_FALSE(prefs.boolean(PrefKey::clientProviderKeysPurged));
    } else {
        // A launch that is not a Master's must not start local services. It derives its endpoints
        // from the gateway URL, purges the provider keys once and starts the sync.
        EXPECT_FALSE(rec.has("configServer.start"));
        EXPECT_FALSE(rec.has("bootstrap"));
        EXPECT_EQ(rec.count("sync.start"), 1);
        EXPECT_EQ(rec.purgeRuns, 1);
        // The migration may write a legacy key into the keyring: it runs
        // first, so the purge takes that key too.
        EXPECT_EQ(rec.count("migrations"), 1);
        // The purge count checked above makes this comparison meaningful, since an absent purge
        // would also sort last.
        EXPECT_LT(rec.indexOf("migrations"), rec.indexOf("purge"));
        EXPECT_TRUE(prefs.boolean(PrefKey::clientProviderKeysPurged));
        EXPECT_EQ(prefs.text(PrefKey::claudeEndpoint), QStringLiteral("http://mac-mini.local:18789"));
        EXPECT_EQ(prefs.text(PrefKey::configServerEndpoint), QStringLiteral("mac-mini.local:8080"));
    }

    // The next launch never purges again.
    Recorder next;
    // A new AppStartup over the same preferences has no memory of the first run, so for the
    // non-Master rows only the stored purge flag can hold the purge back. The migrations stay away
    // too, since at launch they run only ahead of a purge.
    AppStartup again(prefs, next.services());
    again.run();
    EXPECT_EQ(next.purgeRuns, 0);
    EXPECT_FALSE(next.has("migrations"));
}

INSTANTIATE_TEST_SUITE_P(Roles, AppStartupTable, ::testing::ValuesIn(kStartupCases),
                         [](const ::testing::TestParamInfo<StartupCase>& info) {
                             return std::string(info.param.name);
                         });

// The flag records that the purge was attempted, not that it succeeded: a locked keyring neither
// brings another purge at the next launch nor keeps the sync from starting. With no role stored
// and onboarding not done, this launch takes the non-Master branch.
TEST_F(AppStartupTest, FailedPurgeStillSetsTheFlagAndTheSyncStillRuns) {
    rec.purgeFails = true;
    AppStartup startup(prefs, rec.services());
    startup.run();
    EXPECT_EQ(rec.purgeRuns, 1);
    EXPECT_TRUE(prefs.boolean(PrefKey::clientProviderKeysPurged));
    EXPECT_TRUE(rec.has("sync.start"));
}

TEST_F(AppStartupTest, BlankOrHostlessEndpointLeavesDerivedEndpointsAlone) {
    // Three ways to have no host: only whitespace, only a port, and only a scheme.
    for (const char* endpoint : {"   \n", ":8001", "http://"}) {
        // Hashing the endpoint gives each input its own file name, so no value carries over from
        // the previous round.
        Preferences local(dir.filePath(QStringLiteral("p-%1.ini").arg(qHash(QLatin1String(endpoint)))));
        local.setText(PrefKey::antigravityEndpoint, QString::fromLatin1(endpoint));
        // A value already in place shows that a failed derivation does not overwrite it. The
        // config server key is left absent to show that nothing is written there either, not even
        // an empty text.
        local.setText(PrefKey::claudeEndpoint, QStringLiteral("kept:18789"));
        Recorder r;
        AppStartup startup(local, r.services());
        startup.run();
        EXPECT_EQ(local.text(PrefKey::claudeEndpoint), QStringLiteral("kept:18789")) << endpoint;
        EXPECT_FALSE(local.contains(PrefKey::configServerEndpoint)) << endpoint;
        // The sync does not depend on a successful derivation.
        EXPECT_TRUE(r.has("sync.start")) << endpoint;
    }
}

// Checks the parsing alone, without preferences or services. The input is trimmed, its port and
// path are dropped, and a scheme is kept for the first endpoint only when one was given:
// "host:8001" gives "host:18789" and "host:8080".
TEST(EndpointDerivation, ParsesTheGatewayUrl) {
    struct Case {
        const char* input;
        // The Claude endpoint first, then the config server endpoint. No value means that the
        // input has no host and nothing may be derived.
        std::optional<std::pair<const char*, const char*>> expected;
    };
    const Case cases[] = {
        {"http://host:8001", {{"http://host:18789", "host:8080"}}},
        {"host", {{"host:18789", "host:8080"}}},
        {"host:8001", {{"host:18789", "host:8080"}}},
        {"  https://gw.example.ts.net:8001 \n",
         {{"https://gw.example.ts.net:18789", "gw.example.ts.net:8080"}}},
        {"http://host", {{"http://host:18789", "host:8080"}}},
        // A path, an IPv6 literal and a bare "host:" no longer leak into the endpoints.
        {"http://host:8001/api/v1", {{"http://host:18789", "host:8080"}}},
        {"http://[fd7a:115c::1]:8001", {{"http://[fd7a:115c::1]:18789", "[fd7a:115c::1]:8080"}}},
        {"host:", {{"host:18789", "host:8080"}}},
        {"100.64.0.7:8001", {{"100.64.0.7:18789", "100.64.0.7:8080"}}},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {":8001", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = AppStartup::deriveEndpoints(QString::fromUtf8(c.input));
        if (!c.expected) {
            EXPECT_FALSE(got.has_value()) << c.input;
            continue;
        }
        // An ASSERT, because the lines below dereference the result.
        ASSERT_TRUE(got.has_value()) << c.input;
        EXPECT_EQ(got->claudeEndpoint, QString::fromLatin1(c.expected->first)) << c.input;
        EXPECT_EQ(got->configServerEndpoint, QString::fromLatin1(c.expected->second)) << c.input;
    }
}

TEST_F(AppStartupTest, RoleChangesStartAndStopTheServices) {
    struct RoleCase {
        const char* role;
        // The complete list in order, so an extra call fails the case as well as a missing one. In
        // each row the stops come before the starts.
        std::vector<std::string> calls;
        const char* claudeAfter; // the role's own endpoint, never a derived one
    };
    // The match is exact: "Master" with a capital is not the master role and stops everything, as
    // "unset" and the empty role do.
    const RoleCase cases[] = {
        {"master", {"sync.stop", "configServer.start", "bootstrap"}, "http://127.0.0.1:8001"},
        {"client", {"configServer.stop", "daemons.stop", "sync.start"}, ""},
        {"unset", {"configServer.stop", "daemons.stop", "sync.stop"}, ""},
        {"", {"configServer.stop", "daemons.stop", "sync.stop"}, ""},
        {"Master", {"configServer.stop", "daemons.stop", "sync.stop"}, ""},
    };
    // The preferences are shared by all rows, so the order matters. The master row leaves a
    // loopback endpoint behind, and the client row after it must see that replaced by its own,
    // still empty, value.
    for (const RoleCase& c : cases) {
        Recorder r;
        AppStartup startup(prefs, r.services());
        startup.handleNodeTypeChange(QString::fromLatin1(c.role));
        EXPECT_EQ(r.calls, c.calls) << c.role;
        // A role change brings the role's own endpoints, never derives them, never purges.
        EXPECT_EQ(prefs.textOr(PrefKey::claudeEndpoint, QString()), QString::fromLatin1(c.claudeAfter)) << c.role;
        EXPECT_EQ(r.purgeRuns, 0);
    }
}

TEST_F(AppStartupTest, ObservedRoleChangesReachTheHandlerButNotTheLaunchValue) {
    // With onboarding done and no role stored, run() itself writes "master". Observation starts
    // after that write.
    prefs.setBoolean(PrefKey::hasCompletedOnboarding, true);
    AppStartup startup(prefs, rec.services());
    startup.run();
    startup.observeRoleChanges();
    EXPECT_FALSE(rec.has("sync.stop")); // the bootstrap's "master" is no change

    rec.calls.clear();
    prefs.setText(PrefKey::macOSNodeType, QStringLiteral("client"));
    // Checked without turning the event loop: the handler runs within the write to the
    // preferences.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"configServer.stop", "daemons.stop", "sync.start"}));

    rec.calls.clear();
    prefs.setText(PrefKey::macOSNodeType, QStringLiteral("client")); // the same value again
    EXPECT_TRUE(rec.calls.empty());

    rec.calls.clear();
    prefs.remove(PrefKey::macOSNodeType); // read as "unset"
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"configServer.stop", "daemons.stop", "sync.stop"}));

    // A committed gateway URL on a non-Master derives and syncs at once.
    rec.calls.clear();
    // The role was removed just above, so this also shows that an absent role counts as non-Master
    // when a URL is committed.
    prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://x:8001"));
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"sync.start"}));
    EXPECT_EQ(prefs.text(PrefKey::configServerEndpoint), QStringLiteral("x:8080"));
}

// Starting, stopping and error are passed first, so that the single refresh at the end can only
// come from the running state.
TEST_F(AppStartupTest, OnlyTheGatewayReachingRunningRefreshesProviders) {
    AppStartup startup(prefs, rec.services());
    startup.handleGatewayStateChange(GatewayState::starting());
    startup.handleGatewayStateChange(GatewayState::stopping());
    startup.handleGatewayStateChange(GatewayState::error(QStringLiteral("x")));
    EXPECT_FALSE(rec.has("provider.refreshAll"));
    startup.handleGatewayStateChange(GatewayState::running());
    EXPECT_EQ(rec.count("provider.refreshAll"), 1);
}

TEST_F(AppStartupTest, WindowShownAndMainStartupTaskRunInOrderEachTime) {
    // run() is not called first: the window and the main task work without the launch sequence.
    // Showing the window has no once-only guard, so its two steps repeat in the same order.
    AppStartup startup(prefs, rec.services());
    startup.onMainWindowAppear();
    startup.onMainWindowAppear();
    // The session tracker gets the context once duplicates are gone.
    EXPECT_EQ(rec.calls,
              (std::vector<std::string>{"deduplicate", "sessionTracker", "deduplicate", "sessionTracker"}));

    rec.calls.clear();
    // runTask waits for the task to end, so the list below is complete when it is compared.
    testsupport::runTask(startup.runMainStartupTask());
    EXPECT_EQ(rec.calls,
              (std::vector<std::string>{"migrations", "daemons.startIfNeeded", "systemProviders"}));
}

TEST_F(AppStartupTest, FailingStepDoesNotStopTheStartupTask) {
    StartupServices s = rec.services();
    // Replaces the recording service, so "migrations" does not appear in the expected list. The
    // co_return is never reached, but it makes the lambda a coroutine, so the error arrives
    // through the task.
    s.runMigrations = []() -> QCoro::Task<void> {
        throw std::runtime_error("store locked");
        co_return;
    };
    AppStartup startup(prefs, std::move(s));
    testsupport::runTask(startup.runMainStartupTask());
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"daemons.startIfNeeded", "systemProviders"}));
}

TEST_F(AppStartupTest, PurgeWaitsForMigrationsTheMainViewAlreadyStarted) {
    StartupServices s = rec.services();
    int migrationRuns = 0;
    // The replacement suspends, unlike the recorded services, and notes its name only when it
    // ends. That opens a span in which the launch can find the migrations already under way.
    s.runMigrations = [this, &migrationRuns]() -> QCoro::Task<void> {
        ++migrationRuns;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        rec.calls.push_back("migrations.done");
    };
    AppStartup startup(prefs, std::move(s));
    // The main view comes into view while the Client's start-up is running.
    QCoro::Task<void> mainTask = startup.runMainStartupTask();
    // The main task has already started the migrations and is suspended in the 100 ms sleep. run()
    // must join that run instead of starting a second one, and hold the purge back until it ends.
    startup.run();
    EXPECT_FALSE(rec.has("purge"));
    // The flag is set after the purge was attempted, so waiting for it also waits for the
    // migrations and the purge.
    ASSERT_TRUE(testsupport::waitUntil([&] { return prefs.boolean(PrefKey::clientProviderKeysPurged); }));
    // The main task is driven to its end before the locals its coroutine refers to go out of
    // scope.
    testsupport::runTask(std::move(mainTask));
    EXPECT_EQ(migrationRuns, 1);
    EXPECT_LT(rec.indexOf("migrations.done"), rec.indexOf("purge"));
    EXPECT_EQ(rec.purgeRuns, 1);
}

// A Client's first start asks for the migrations twice (the key purge waits
// for them, and the main view runs them): they run once, whichever asks
// first, and the later ask, after they ended, runs nothing.
TEST_F(AppStartupTest, AClientsFirstStartRunsTheMigrationsOnce) {
    prefs.setText(PrefKey::macOSNodeType, QStringLiteral("client"));
    AppStartup startup(prefs, rec.services());
    startup.run();
    // Makes sure that the first request has finished, so that the two main tasks below ask for
    // migrations that have already ended.
    ASSERT_TRUE(testsupport::waitUntil([&] { return prefs.boolean(PrefKey::clientProviderKeysPurged); }));
    testsupport::runTask(startup.runMainStartupTask());
    testsupport::runTask(startup.runMainStartupTask());
    EXPECT_EQ(rec.count("migrations"), 1);
    // Only the migrations are limited to one run. The daemon step follows in each main task even
    // when the migrations are skipped.
    EXPECT_EQ(rec.count("daemons.startIfNeeded"), 2);
}

TEST_F(AppStartupTest, EachCommittedGatewayUrlDerivesEndpointsAndSyncs) {
    struct Case {
        const char* name;
        const char* launchEndpoint; // nullptr: missing
        const char* launchRole;     // nullptr: missing
        const char* roleAtWrite;
        // Whether a URL committed under the role at the time of writing must update the derived
        // endpoints. The launch role does not decide it, as the last row shows.
        bool derives;
    };
    const Case cases[] = {
        // Onboarding as a Client on a new installation.
        {"new installation picks Client", nullptr, nullptr, "client", true},
        {"blank URL at launch", "  ", "client", "client", true},
        {"URL already derived at launch", "http://old:8001", "client", "client", true},
        {"launched as Master", nullptr, "master", "master", false},
        {"became Master before the write", nullptr, nullptr, "master", false},
    };
    // Each row gets its own directory and file, because a nullptr must mean a key that was never
    // written.
    for (const Case& c : cases) {
        QTemporaryDir local;
        Preferences p(local.filePath(QStringLiteral("preferences.ini")));
        if (c.launchEndpoint) {
            p.setText(PrefKey::antigravityEndpoint, QString::fromLatin1(c.launchEndpoint));
        }
        if (c.launchRole) {
            p.setText(PrefKey::macOSNodeType, QString::fromLatin1(c.launchRole));
        }
        Recorder r;
        AppStartup startup(p, r.services());
        startup.run();
        startup.observeRoleChanges();
        // The role is written before the URL, as in the onboarding row. Where this changes the
        // role, its handler may swap endpoints and call services, so the old value is read and the
        // call list cleared only afterwards.
        p.setText(PrefKey::macOSNodeType, QString::fromLatin1(c.roleAtWrite));
        const QString oldClaude = p.textOr(PrefKey::claudeEndpoint, QString());
        r.calls.clear();

        p.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://mini.example:8001"));
        if (c.derives) {
            EXPECT_EQ(p.text(PrefKey::claudeEndpoint), QStringLiteral("http://mini.example:18789")) << c.name;
            EXPECT_EQ(p.text(PrefKey::configServerEndpoint), QStringLiteral("mini.example:8080")) << c.name;
            EXPECT_EQ(r.calls, (std::vector<std::string>{"sync.start"})) << c.name;
        } else {
            // A Master's gateway URL is its own setting: writing it moves no other endpoint and
            // starts no sync.
            EXPECT_EQ(p.textOr(PrefKey::claudeEndpoint, QString()), oldClaude) << c.name;
            EXPECT_TRUE(r.calls.empty()) << c.name;
        }

        // Every later committed URL derives again, at once; the same URL
        // written again changes nothing.
        r.calls.clear();
        p.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://other.example:8001"));
        if (c.derives) {
            EXPECT_EQ(p.text(PrefKey::configServerEndpoint), QStringLiteral("other.example:8080")) << c.name;
            EXPECT_EQ(p.text(PrefKey::claudeEndpoint), QStringLiteral("http://other.example:18789")) << c.name;
            EXPECT_EQ(r.calls, (std::vector<std::string>{"sync.start"})) << c.name;
            r.calls.clear();
            // The preference already holds this text, so no change is reported and no second sync
            // starts.
            p.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://other.example:8001"));
            EXPECT_TRUE(r.calls.empty()) << c.name;
        } else {
            EXPECT_NE(p.text(PrefKey::configServerEndpoint), QStringLiteral("other.example:8080")) << c.name;
            EXPECT_TRUE(r.calls.empty()) << c.name;
        }
    }
}

// Client -> Master -> Client -> Master: each role gets its own endpoints back,
// and the Master's services start on the Master's own gateway port, never on
// the port of the Client's URL.
TEST_F(AppStartupTest, RoleRoundTripKeepsEachRolesEndpoints) {
    prefs.setText(PrefKey::macOSNodeType, QStringLiteral("client"));
    Recorder r;
    // Holds the gateway URL as it was at the moment each bootstrap began. Checking only after the
    // role change could not show whether the endpoints were swapped before the services started.
    std::vector<QString> gatewayAtBootstrap;
    StartupServices services = r.services();
    services.startBootstrap = [&] {
        gatewayAtBootstrap.push_back(prefs.textOr(PrefKey::antigravityEndpoint, QString()));
    };
    AppStartup startup(prefs, std::move(services));
    startup.run();
    startup.observeRoleChanges();
    // The unusual port 42291 sets this URL apart from the Master's, and it does not carry over
    // into the derived endpoints, which use 18789 and 8080.
    prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://master.example.ts.net:42291"));
    const auto endpoints = [this] {
        return std::vector<QString>{prefs.textOr(PrefKey::antigravityEndpoint, QString()),
                                    prefs.textOr(PrefKey::claudeEndpoint, QString()),
                                    prefs.textOr(PrefKey::configServerEndpoint, QString())};
    };
    const std::vector<QString> client{QStringLiteral("http://master.example.ts.net:42291"),
                                      QStringLiteral("http://master.example.ts.net:18789"),
                                      QStringLiteral("master.example.ts.net:8080")};
    ASSERT_EQ(endpoints(), client);

    prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    // The Master has no stored endpoints yet, so it gets the loopback defaults. Its config server
    // value has a scheme, unlike the derived one of a Client.
    const std::vector<QString> loopback{QStringLiteral("http://127.0.0.1:8001"), QStringLiteral("http://127.0.0.1:8001"),
                                        QStringLiteral("http://127.0.0.1:8080")};
    EXPECT_EQ(endpoints(), loopback);
    ASSERT_EQ(gatewayAtBootstrap.size(), 1u);
    EXPECT_EQ(gatewayAtBootstrap[0], QStringLiteral("http://127.0.0.1:8001"));
    // The Master's own edit.
    prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://127.0.0.1:8011"));

    prefs.setText(PrefKey::macOSNodeType, QStringLiteral("client"));
    // The Client's three values come back unchanged, although the Master's edit wrote to the same
    // gateway key in between.
    EXPECT_EQ(endpoints(), client);

    prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    // The Master's edited port 8011 returns instead of the default 8001, so the defaults serve
    // only for a role without saved endpoints.
    EXPECT_EQ(endpoints()[0], QStringLiteral("http://127.0.0.1:8011"));
    ASSERT_EQ(gatewayAtBootstrap.size(), 2u);
    EXPECT_EQ(gatewayAtBootstrap[1], QStringLiteral("http://127.0.0.1:8011"));

    // A new launch as Client after all this still has the Client's URL.
    prefs.setText(PrefKey::macOSNodeType, QStringLiteral("client"));
    Recorder next;
    AppStartup again(prefs, next.services());
    // The launch derives from the restored URL and reaches the same three values, so the round
    // trip also holds across a restart.
    again.run();
    EXPECT_EQ(endpoints(), client);
}
