// The start's migrations end the deletions a killed process left half way,
// in both store files, reading the lists of what was begun off the window's
// thread.

#include "app/AppStartupServices.h"
#include "app/ShellHooks.h"
#include "confignode/SnapshotSync.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "store/AgentSession.h"
#include "store/GatewaySessionCache.h"
#include "store/ModelContainer.h"
#include "store/SessionDeletionRecord.h"
#include "store/StoreValue.h"
#include "support/StoreConnection.h"
#include "support/TestSupport.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

namespace {

std::int64_t rows(StoreConfiguration file, const std::string& sql) {
    SQLite::Database db(sharedModelContainer().filePath(file).toStdString(), SQLite::OPEN_READONLY,
                        testsupport::kStoreBusyMs);
    return db.execAndGet(sql).getInt64();
}

// A stored session of `id` with 500 events, written from a connection of
// its own as a killed deletion's process left it: the session's row number.
std::int64_t storeSessionWithEvents(const QUuid& id) {
    ModelContext& context = sharedModelContainer().mainContext();
    auto session = AgentSession::create(id, QDateTime::currentDateTimeUtc(), std::nullopt, nullptr, std::nullopt,
                                        std::nullopt, std::nullopt, true, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt);
    context.insert(session);
    context.save();
    SQLite::Database synced(sharedModelContainer().filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
    SQLite::Statement events(synced, R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
        INSERT INTO "PersistentStreamEvent" ("id", "timestamp", "session", "eventType")
        SELECT printf('event %d of ' || ?, i), i, ?, 'message' FROM n)");
    events.bind(1, id.toString(QUuid::WithoutBraces).toStdString());
    events.bind(2, session->rowId());
    events.exec();
    return session->rowId();
}

} // namespace

TEST(StartupDeletion, TheStartEndsTheDeletionsLeftHalfWayOffTheWindowsThread) {
    ModelContext& context = sharedModelContainer().mainContext();
    Preferences& prefs = Preferences::shared();
    const QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    // What a killed deletion left: part of the events of each.
    storeSessionWithEvents(id);
    context.insert(std::make_shared<GatewaySessionCache>("cached", "agent", "ws", "active", "2025-03-01T09:00:00Z",
                                                         "2025-03-01T09:00:00Z", std::nullopt));
    context.save();
    {
        SQLite::Database local(sharedModelContainer().filePath(StoreConfiguration::local).toStdString(),
                               SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        local.exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
            INSERT INTO "GatewayEventCache" ("id", "sessionId", "sequence", "eventTypeRaw", "runtimeKindRaw",
                "createdAt") SELECT printf('event %d', i), 'cached', i, 'message', 'gateway', '2025-03-01T09:00:00Z'
            FROM n)");
    }
    // The lists as that process wrote them: thousands of ids of sessions
    // gone long ago besides the one begun.
    QStringList begun;
    for (int n = 2; n < 3000; ++n) {
        begun.push_back(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
    }
    begun.push_back(id.toString(QUuid::WithoutBraces).toUpper());
    prefs.setTextList(QLatin1String(PrefKey::deletedSessionIDs), begun);
    prefs.setTextList(deletionrecord::key(DeletionFile::synced), begun);
    prefs.setTextList(deletionrecord::key(DeletionFile::local), {QStringLiteral("cached")});
    ASSERT_TRUE(prefs.flush());

    const std::uint64_t parsedHere = TombstoneList::idsParsedOnThisThread();
    const std::uint64_t parsed = TombstoneList::idsParsed();
    testsupport::runTask(realStartupServices().runMigrations());
    EXPECT_TRUE(testsupport::waitUntil(
        [] {
            return rows(StoreConfiguration::synced, R"(SELECT count(*) FROM "AgentSession")") == 0 &&
                   rows(StoreConfiguration::local, R"(SELECT count(*) FROM "GatewaySessionCache")") == 0;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(rows(StoreConfiguration::synced, R"(SELECT count(*) FROM "PersistentStreamEvent")"), 0);
    EXPECT_EQ(rows(StoreConfiguration::local, R"(SELECT count(*) FROM "GatewayEventCache")"), 0);
    EXPECT_GT(TombstoneList::idsParsed(), parsed) << "the list was not read at all";
    EXPECT_EQ(TombstoneList::idsParsedOnThisThread(), parsedHere) << "the list was parsed on the window's thread";
    // Ended: nothing is left for the start after this one.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return prefs.textList(deletionrecord::key(DeletionFile::synced)).isEmpty() &&
               prefs.textList(deletionrecord::key(DeletionFile::local)).isEmpty();
    }));
}

// A start with too little room on the disk to finish a deletion begun
// earlier writes none of it and says so on the screen, once; the deletion
// stays begun, and a start with room ends it.
TEST(StartupDeletion, AStartWithoutRoomToFinishADeletionSaysSoOnceAndLeavesItForTheNext) {
    Preferences& prefs = Preferences::shared();
    const QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000a1"));
    const std::int64_t row = storeSessionWithEvents(id);
    const QString idText = id.toString(QUuid::WithoutBraces).toUpper();
    prefs.setTextList(QLatin1String(PrefKey::deletedSessionIDs), {idText});
    prefs.setTextList(deletionrecord::key(DeletionFile::synced), {idText});
    ASSERT_TRUE(prefs.flush());
    const std::string eventsOfIt =
        R"(SELECT count(*) FROM "PersistentStreamEvent" WHERE "session" = )" + std::to_string(row);

    std::vector<QString> notices;
    ShellHooks::shared().showNotice = [&notices](const QString&, const QString& message) {
        notices.push_back(message);
    };
    ModelContainer::setDiskRoomForTesting([](const QString&) -> std::int64_t { return 1024 * 1024; });
    testsupport::runTask(realStartupServices().runMigrations());
    const bool told = testsupport::waitUntil([&] { return !notices.empty(); }, std::chrono::seconds(60));
    ModelContainer::setDiskRoomForTesting(nullptr);
    ASSERT_TRUE(told) << "the start said nothing";
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices.front().contains(QStringLiteral("nearly full"))) << notices.front().toStdString();
    EXPECT_EQ(rows(StoreConfiguration::synced, eventsOfIt), 500) << "events went with too little room";
    EXPECT_TRUE(prefs.textListInFile(deletionrecord::key(DeletionFile::synced)).contains(idText));

    // The next start, with room.
    testsupport::runTask(realStartupServices().runMigrations());
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return rows(StoreConfiguration::synced, eventsOfIt) == 0; }, std::chrono::seconds(60)));
    ShellHooks::shared().showNotice = nullptr;
    EXPECT_EQ(notices.size(), 1u);
}
