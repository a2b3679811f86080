// "Delete Everything" on a paired Client, with more sessions than the
// tombstone list's cap: a Master (config server over its own store) and a
// Client (sync manager over another store) talking over loopback.

#include "SyncStoreFixture.h"

#include "confignode/ConfigServer.h"
#include "confignode/DatabaseSyncManager.h"
#include "confignode/SnapshotSync.h"
#include "confignode/StoreSnapshotRoutes.h"
#include "settings/AgentDataDeletion.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace synctest;

TEST(AgentDataDeletionSync, MoreSessionsThanTheCapNeverComeBackOnAPairedClient) {
    constexpr int kSessions = 12000;
    static_assert(kSessions > int(TombstoneList::kCapacity));
    Node master;
    Node client;
    ConfigServer::Options options;
    options.bindAddress = QHostAddress(QHostAddress::LocalHost);
    ConfigServer server(master.prefs(), options);
    StoreSnapshotRoutes routes(master.context(), master.prefs());
    server.router().setSnapshotRoutes(&routes);
    master.prefs().setText(QLatin1String(PrefKey::macOSNodeType), QStringLiteral("master"));
    server.start(testsupport::freeLoopbackPort());
    ASSERT_TRUE(server.isRunning());
    client.prefs().setText(QLatin1String(PrefKey::macOSNodeType), QStringLiteral("client"));
    client.prefs().setText(QLatin1String(PrefKey::configServerEndpoint),
                           QStringLiteral("127.0.0.1:%1").arg(server.port()));
    DatabaseSyncManager sync(client.prefs(), client.context());
    // The Master merges off its main thread: a large merge on a busy machine
    // takes longer than the default time-out.
    sync.setRequestTimeout(std::chrono::minutes(5));

    // Both nodes hold every session.
    for (int i = 1; i <= kSessions; ++i) {
        client.addSession(uuid(i), "2025-03-01T09:00:00Z", at("2025-03-01T09:00:00Z"));
    }
    client.context().save();
    testsupport::runTask(sync.syncNow());
    ASSERT_EQ(master.count("AgentSession"), kSessions);

    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(client.context(), client.prefs()));
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.sessionsDeleted, kSessions);
    EXPECT_EQ(client.tombstones().size(), kSessions) << "no tombstone pushed out before the sync carried it";

    for (int cycle = 0; cycle < 3; ++cycle) {
        // A snapshot lists only the tombstones in the preferences file: each
        // node's list (a trimmed one too) reaches it between two cycles, as
        // the 10 s between them leave time for.
        ASSERT_TRUE(client.prefs().flush());
        ASSERT_TRUE(master.prefs().flush());
        testsupport::runTask(sync.syncNow());
        EXPECT_EQ(client.count("AgentSession"), 0) << "cycle " << cycle;
        EXPECT_EQ(master.count("AgentSession"), 0) << "cycle " << cycle;
    }
    // Once no peer holds them, the lists are back within the cap.
    EXPECT_EQ(client.tombstones().size(), qsizetype(TombstoneList::kCapacity));
    EXPECT_EQ(master.tombstones().size(), qsizetype(TombstoneList::kCapacity));
}
