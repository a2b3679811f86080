// "Delete Everything" on real SQLite files: what goes, what stays, the
// tombstones it records, and a save that fails.

#include "settings/AgentDataDeletion.h"
#include "confignode/SnapshotExchange.h"
#include "confignode/SnapshotSync.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "store/AgentSession.h"
#include "store/AvailableModel.h"
#include "store/CloudSettings.h"
#include "store/GatewayEventCache.h"
#include "store/GatewaySessionCache.h"
#include "store/ModelContainer.h"
#include "store/ModelProviderConfig.h"
#include "store/PallexAgent.h"
#include "store/PartRunner.h"
#include "store/PersistentStreamEvent.h"
#include "store/SessionDeletionRecord.h"
#include "store/StoreValue.h"
#include "workspaces/Workspace.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <optional>
#include <iostream>
#include <thread>
#include <set>

#include "core/AppLogger.h"
#include "support/PreferencesOutOfReach.h"
#include "support/StoreConnection.h"
#include "support/TestSupport.h"
#include "support/WriterLockProbe.h"
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

namespace {

QUuid uuid(int n) {
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}
QString tombstoneText(int n) {
    return uuid(n).toString(QUuid::WithoutBraces).toUpper();
}

// A node's store and preferences in a temporary folder: two agents, three
// sessions (one without an agent), their events, and one record of every
// kind that must stay.
class Store {
public:
    Store() {
        reopen();
        auto agent1 = addAgent(900);
        auto agent2 = addAgent(901);
        addEvent(11, addSession(1, agent1));
        addEvent(12, addSession(2, agent2));
        addEvent(13, addSession(3, nullptr));
        context().insert(std::make_shared<Workspace>());
        context().insert(std::make_shared<ModelProviderConfig>());
        context().insert(std::make_shared<AvailableModel>());
        context().insert(std::make_shared<CloudSettings>());
        context().insert(std::make_shared<GatewaySessionCache>());
        context().insert(std::make_shared<GatewayEventCache>());
        context().save();
    }

    void reopen() {
        m_container.reset();
        m_container = std::make_unique<ModelContainer>(m_dir.filePath(QStringLiteral("store")));
    }
    ModelContext& context() { return m_container->mainContext(); }
    ModelContainer& container() { return *m_container; }
    Preferences& prefs() { return m_prefs; }

    std::int64_t count(const char* table) {
        const bool local = std::string(table) == "GatewaySessionCache" ||
                           std::string(table) == "GatewayEventCache" ||
                           std::string(table) == "ModelProviderConfig";
        const QString file =
            m_container->filePath(local ? StoreConfiguration::local : StoreConfiguration::synced);
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        return db.execAndGet(std::string("SELECT count(*) FROM \"") + table + "\"").getInt64();
    }
    // Every delete from `table`, or those `when` holds for (of `old`).
    void refuse(const char* table, const std::string& when = "1") {
        SQLite::Database db(m_container->filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        db.exec(std::string("CREATE TRIGGER refuse BEFORE DELETE ON \"") + table + "\" WHEN " + when +
                " BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    }
    void allow() {
        SQLite::Database db(m_container->filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        db.exec("DROP TRIGGER refuse");
    }
    // The events session `n` holds on disk; -1 once its row is gone.
    std::int64_t eventsOf(int n) {
        SQLite::Database db(m_container->filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        SQLite::Statement q(db, R"(SELECT (SELECT count(*) FROM "PersistentStreamEvent" WHERE "session" = s."pk")
                                   FROM "AgentSession" s WHERE s."id" = ?)");
        q.bind(1, storevalue::uuidText(uuid(n)));
        return q.executeStep() ? q.getColumn(0).getInt64() : -1;
    }
    QStringList tombstones() { return m_prefs.textList(QLatin1String(PrefKey::deletedSessionIDs)); }
    // The tombstones as the preferences file holds them now.
    QStringList tombstonesOnDisk() const {
        const QSettings file(m_prefs.filePath(), QSettings::IniFormat);
        return file.value(QLatin1String(PrefKey::deletedSessionIDs)).toStringList();
    }
    void saveSession(int n) {
        addSession(n, nullptr);
        context().save();
    }
    std::shared_ptr<AgentSession> insertSession(int n) { return addSession(n, nullptr); }
    // Sessions 1000 on (of the two agents and of none) with `eventsEach`
    // events, written with SQL on the synced file.
    void fillOnDisk(int sessions, int eventsEach) {
        SQLite::Database db(m_container->filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        SQLite::Transaction transaction(db);
        SQLite::Statement session(db, R"(INSERT INTO "AgentSession" ("id", "createdAt", "agent", "isOpen")
                   VALUES (?, 1764576000000, (SELECT "pk" FROM "PallexAgent" ORDER BY "pk" LIMIT 1 OFFSET ?), 1))");
        SQLite::Statement events(
            db, R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
                   INSERT INTO "PersistentStreamEvent" ("id", "timestamp", "session", "eventType", "content")
                   SELECT printf('event %d of %d', i, ?), i, ?, 'output', 'x' FROM n)");
        for (int i = 0; i < sessions; ++i) {
            session.bind(1, storevalue::uuidText(uuid(1000 + i)));
            session.bind(2, i % 3); // the third has no agent
            session.exec();
            session.reset();
            events.bind(1, eventsEach);
            events.bind(2, i);
            events.bind(3, db.getLastInsertRowid());
            events.exec();
            events.reset();
        }
        transaction.commit();
    }
    // The stored sessions' ids by row.
    std::map<std::int64_t, QUuid> sessionsOnDisk() {
        SQLite::Database db(m_container->filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        SQLite::Statement q(db, R"(SELECT "pk", "id" FROM "AgentSession")");
        std::map<std::int64_t, QUuid> out;
        while (q.executeStep()) {
            out[q.getColumn(0).getInt64()] = storevalue::toUuid(q.getColumn(1).getString());
        }
        return out;
    }
    void closeStore() { m_container.reset(); }
    QString syncedFile() const { return m_container->filePath(StoreConfiguration::synced); }

private:
    std::shared_ptr<PallexAgent> addAgent(int n) {
        auto a = std::make_shared<PallexAgent>();
        a->setId(uuid(n));
        context().insert(a);
        return a;
    }
    std::shared_ptr<AgentSession> addSession(int n, const std::shared_ptr<PallexAgent>& agent) {
        auto s = AgentSession::create(uuid(n), QDateTime::currentDateTimeUtc(), std::nullopt, agent,
                                      std::nullopt, std::nullopt, std::nullopt, true, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        context().insert(s);
        return s;
    }
    void addEvent(int n, const std::shared_ptr<AgentSession>& session) {
        context().insert(PersistentStreamEvent::create(uuid(n), QDateTime::currentDateTimeUtc(), session,
                                                       std::nullopt, session->id(), "message", "hello",
                                                       std::nullopt, std::nullopt, std::nullopt));
    }

    QTemporaryDir m_dir;
    Preferences m_prefs{m_dir.filePath(QStringLiteral("prefs.ini"))};
    std::unique_ptr<ModelContainer> m_container;
};

const char* const kKept[] = {"Workspace",     "ModelProviderConfig", "AvailableModel",
                             "CloudSettings", "GatewaySessionCache", "GatewayEventCache"};

TEST(AgentDataDeletion, DeletesAgentsSessionsAndEventsAndKeepsTheRest) {
    Store store;
    store.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs), {tombstoneText(77)});

    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.agentsDeleted, 2);
    EXPECT_EQ(result.sessionsDeleted, 3);

    store.reopen();
    EXPECT_EQ(store.count("PallexAgent"), 0);
    EXPECT_EQ(store.count("AgentSession"), 0);
    EXPECT_EQ(store.count("PersistentStreamEvent"), 0);
    for (const char* table : kKept) {
        EXPECT_EQ(store.count(table), 1) << table;
    }
    // Every deleted session is tombstoned (the one without an agent too), after the earlier ones.
    EXPECT_EQ(store.tombstones(),
              (QStringList{tombstoneText(77), tombstoneText(1), tombstoneText(2), tombstoneText(3)}));
}

// The tombstone list is built off the window's thread: a tombstone another
// part of the application records meanwhile stays, and the list reaches the
// file.
TEST(AgentDataDeletion, TombstonesRecordedMeanwhileStayAndTheListReachesTheFile) {
    Store store;
    store.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs), {tombstoneText(77)});
    bool recorded = false;
    QObject::connect(&store.context(), &ModelContext::didSave, &store.prefs(), [&] {
        QTimer::singleShot(0, &store.prefs(), [&] {
            TombstoneList list = TombstoneList::read(store.prefs());
            list.keep(uuid(99));
            list.write(store.prefs());
            recorded = true;
        });
    });

    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
    ASSERT_FALSE(result.error);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorded; }, std::chrono::seconds(30)));
    QStringList all = store.tombstones();
    all.sort();
    QStringList expected{tombstoneText(77), tombstoneText(1), tombstoneText(2), tombstoneText(3), tombstoneText(99)};
    expected.sort();
    EXPECT_EQ(all, expected);

    ASSERT_TRUE(store.prefs().flush());
    QFile file(store.prefs().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    for (const QString& id : expected) {
        EXPECT_TRUE(text.contains(id.toLatin1())) << id.toStdString();
    }
}

TEST(AgentDataDeletion, TombstonesKeepOutTheDeletedSessionsInASnapshotMerge) {
    Store store;
    testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));

    // A peer still holding session 3 sends it back: the merge skips it.
    SyncAgentSessionDTO session;
    session.id = uuid(3);
    session.createdAt = QDateTime::currentDateTimeUtc();
    session.isOpen = true;
    DatabaseSnapshotDTO snapshot;
    snapshot.sessions = {session};
    const MergeSummary summary = mergeSnapshot(snapshot, store.context(), store.prefs(), MergeOrder::client);
    EXPECT_EQ(summary.sessionsSkipped, 1);
    EXPECT_EQ(store.count("AgentSession"), 0);
}

// A part that fails ends the deletion. Parts landed before it (a part ends
// at its time bound, so even three sessions may take two) keep what they
// deleted: every session is then whole without a new tombstone, or gone or
// begun with its tombstone, never half there without one.
TEST(AgentDataDeletion, AFailedSaveLeavesEverySessionWholeOrTombstoned) {
    for (const char* refused : {"PallexAgent", "AgentSession", "PersistentStreamEvent"}) {
        SCOPED_TRACE(refused);
        Store store;
        store.refuse(refused);
        store.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs), {tombstoneText(77)});

        const AgentDataDeletionResult result =
            testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
        ASSERT_TRUE(result.error);
        EXPECT_TRUE(result.error->contains(QStringLiteral("refused by test")));
        QStringList expected{tombstoneText(77)};
        for (int n : {1, 2, 3}) {
            if (store.eventsOf(n) != 1) {
                expected.push_back(tombstoneText(n));
            }
        }
        if (std::string(refused) == "PersistentStreamEvent") {
            EXPECT_EQ(expected.size(), 1); // nothing could go
        }
        QStringList tombstones = store.tombstones();
        tombstones.sort();
        expected.sort();
        EXPECT_EQ(tombstones, expected);
        ASSERT_TRUE(store.prefs().flush());
        QStringList onDisk = store.tombstonesOnDisk();
        onDisk.sort();
        EXPECT_EQ(onDisk, expected);

        // No delete waits for a later save of the same context.
        EXPECT_FALSE(store.context().hasChanges());
        const std::int64_t sessions = store.count("AgentSession");
        const std::int64_t events = store.count("PersistentStreamEvent");
        EXPECT_EQ(store.context().fetchCount<AgentSession>(), sessions);
        store.context().save();
        store.reopen();
        EXPECT_EQ(store.count("PallexAgent"), 2);
        EXPECT_EQ(store.count("AgentSession"), sessions);
        EXPECT_EQ(store.count("PersistentStreamEvent"), events);
    }
}

// A part that fails inside a long session, after parts deleted part of its
// events, leaves that session its tombstone; the sessions not begun lose
// theirs, and the next start ends the begun one.
TEST(AgentDataDeletion, AFailureInsideALongSessionKeepsItsTombstoneForTheNextStart) {
    Store store;
    store.fillOnDisk(2, 10'000); // sessions 1000 and 1001, after 1-3
    // Past the most rows one part takes, so parts landed before it fails.
    store.refuse("PersistentStreamEvent", "old.\"id\" = 'event 5000 of 0'");

    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->contains(QStringLiteral("refused by test")));
    EXPECT_GE(result.parts, 1); // landed before the one that failed
    const std::int64_t left = store.eventsOf(1000);
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 10'000);
    EXPECT_EQ(store.eventsOf(1001), 10'000);
    ASSERT_TRUE(store.prefs().flush());
    const QStringList onDisk = store.tombstonesOnDisk();
    for (int n : {1, 2, 3, 1000}) {
        EXPECT_TRUE(onDisk.contains(tombstoneText(n))) << n;
    }
    EXPECT_FALSE(onDisk.contains(tombstoneText(1001)));

    store.allow();
    const SessionsDeletion finished =
        testsupport::runTask(finishBegunDeletions(store.context(), store.prefs()));
    EXPECT_EQ(finished.error, "");
    EXPECT_EQ(store.eventsOf(1000), -1);
    EXPECT_EQ(store.eventsOf(1001), 10'000);
    EXPECT_EQ(store.count("PallexAgent"), 2);
}

// A failed "Delete Everything" is taken back on disk before it is reported:
// the tombstones and the record of the deletion of the sessions it did not
// begin are out of the file when the failure arrives, so neither a peer nor
// the next start deletes what the user was told stays. When the file cannot
// be written, the failure says so.
TEST(AgentDataDeletion, AFailedDeleteEverythingIsTakenBackOnDiskBeforeItIsReported) {
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable);
        Store store;
        store.fillOnDisk(3, 10'000); // sessions 1000-1002, after 1-3
        store.refuse("PersistentStreamEvent", "old.\"id\" = 'event 5000 of 0'");
        const QString recordKey = deletionrecord::key(DeletionFile::synced);
        std::optional<testsupport::PreferencesOutOfReach> outOfReach;
        // The file goes out of reach once the first list is in it.
        QObject receiver;
        QObject::connect(&store.prefs(), &Preferences::changed, &receiver, [&](const QString&) {
            if (!writable && !outOfReach && store.prefs().textListInFile(recordKey).size() > 0) {
                outOfReach.emplace(store.prefs().filePath());
            }
        });
        const AgentDataDeletionResult result =
            testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
        ASSERT_TRUE(result.error);
        EXPECT_TRUE(result.error->contains(QStringLiteral("refused by test"))) << result.error->toStdString();
        if (!writable) {
            ASSERT_TRUE(outOfReach && outOfReach->ok());
            EXPECT_TRUE(result.error->contains(QStringLiteral("could not be written to the preferences file")))
                << result.error->toStdString();
            continue;
        }
        // As the file holds them when the failure arrives, with no flush since.
        const QSettings file(store.prefs().filePath(), QSettings::IniFormat);
        const QStringList tombstones = file.value(QLatin1String(PrefKey::deletedSessionIDs)).toStringList();
        const QStringList recorded = file.value(recordKey).toStringList();
        for (int n : {1001, 1002}) {
            EXPECT_FALSE(tombstones.contains(tombstoneText(n))) << n;
            EXPECT_FALSE(recorded.contains(tombstoneText(n))) << n;
        }
        EXPECT_TRUE(recorded.contains(tombstoneText(1000))) << "the session a part began goes at the next start";

        // The next start, over the files as they are.
        store.allow();
        store.reopen();
        const SessionsDeletion finished =
            testsupport::runTask(finishBegunDeletions(store.context(), store.prefs()));
        EXPECT_EQ(finished.error, "");
        EXPECT_EQ(store.eventsOf(1000), -1);
        EXPECT_EQ(store.eventsOf(1001), 10'000);
        EXPECT_EQ(store.eventsOf(1002), 10'000);
    }
}

// A store that keeps gaining sessions while everything is deleted ends the
// deletion at its bound (two minutes; here none) with an error, instead of
// deleting for as long as sessions come.
TEST(AgentDataDeletion, AStoreThatKeepsGainingSessionsEndsTheDeletionAtItsBound) {
    Store store;
    QObject guard;
    int saved = 0;
    // The window saves a session each time a round has listed the stored
    // ones (their tombstones reach the preferences), so every round finds a
    // new one, however fast or slow the build; a deletion without its bound
    // ends once the window stops, after 50 rounds. Not on a timer: saves
    // back to back kept parts from the writer lock, and saves every
    // millisecond made a part of a sanitizer build give way past its redos.
    QObject::connect(&store.prefs(), &Preferences::changed, &guard, [&](const QString& key) {
        if (key == QLatin1String(PrefKey::deletedSessionIDs) && saved < 50) {
            store.saveSession(5000 + saved++);
        }
    });
    AgentDataDeletionBounds bounds;
    bounds.gainingSessionsFor = std::chrono::milliseconds(0);
    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs(), bounds));
    ASSERT_TRUE(result.error) << "deleted " << result.sessionsDeleted << " in " << result.rounds << " rounds";
    EXPECT_TRUE(result.error->contains(QStringLiteral("kept gaining sessions"))) << result.error->toStdString();
}

// A failed delete takes back only its own deletes: a change another part of
// the application left pending in the shared context is still there to save.
TEST(AgentDataDeletion, AFailedDeleteKeepsOtherPendingChanges) {
    Store store;
    store.refuse("AgentSession");
    const auto workspace = store.context().fetch<Workspace>().front();
    workspace->setName("Renamed elsewhere");

    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(store.context().hasChanges());
    EXPECT_EQ(workspace->name(), "Renamed elsewhere");
    EXPECT_EQ(store.context().fetchCount<AgentSession>(), 3);
    store.context().save();
    store.reopen();
    EXPECT_EQ(store.context().fetch<Workspace>().front()->name(), "Renamed elsewhere");
    EXPECT_EQ(store.count("AgentSession"), 3);
    EXPECT_EQ(store.count("PallexAgent"), 2);
}

// When the tombstones cannot reach the preferences file, nothing is deleted:
// the failure is reported and logged, and the list is as it was.
TEST(AgentDataDeletion, TombstonesThatCannotBeWrittenStopTheDeletion) {
    Store store;
    store.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs), {tombstoneText(77)});
    ASSERT_TRUE(store.prefs().flush());
    testsupport::PreferencesOutOfReach outOfReach(store.prefs().filePath());
    ASSERT_TRUE(outOfReach.ok());
    const QByteArray onDisk = outOfReach.onDisk();
    ScopedLogCapture log;

    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->toStdString(), kTombstonesNotWritten);
    EXPECT_EQ(log.sink().count(kTombstonesNotWritten), 1u);
    EXPECT_EQ(result.sessionsDeleted, 0);
    EXPECT_EQ(store.tombstones(), QStringList{tombstoneText(77)});
    EXPECT_EQ(outOfReach.onDisk(), onDisk);
    EXPECT_FALSE(store.context().hasChanges());
    EXPECT_EQ(store.count("PallexAgent"), 2);
    EXPECT_EQ(store.count("AgentSession"), 3);
    EXPECT_EQ(store.count("PersistentStreamEvent"), 3);
}

// A session saved after the stored ids were read is not deleted before its
// tombstone is on disk: the deletion lists it first (in another round), then
// deletes it too. Each session's tombstone is on disk when its row goes. Also
// when the window deleted one of the listed sessions meanwhile (its row,
// the highest before, is never given to the new session).
TEST(AgentDataDeletion, ASessionSavedMeanwhileIsDeletedOnlyOnceItsTombstoneIsOnDisk) {
    struct Case {
        const char* name;
        bool windowDeletes; // the window deletes session 3 (the last row) first
    };
    const Case cases[] = {{"a new session", false}, {"a new session after one the window deleted", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        QObject guard;
        std::map<std::int64_t, QUuid> idOfRow = store.sessionsOnDisk();
        const std::int64_t highestBefore = idOfRow.rbegin()->first;
        bool savedMeanwhile = false;
        // Once the first ids are listed, the window saves another session.
        QObject::connect(&store.prefs(), &Preferences::changed, &guard, [&](const QString& key) {
            if (key == QLatin1String(PrefKey::deletedSessionIDs) && !savedMeanwhile) {
                savedMeanwhile = true;
                if (c.windowDeletes) {
                    EXPECT_TRUE(deleteSessionRecordingTombstone(store.context(), store.prefs(), uuid(3)));
                }
                store.saveSession(4);
                idOfRow = store.sessionsOnDisk();
            }
        });
        std::map<int, bool> onDiskAtTheDeletion; // by session
        QObject::connect(&store.context(), &ModelContext::didSaveRows, &guard,
                         [&](const ModelContext::SavedRows& rows) {
                             const auto it = rows.deleted.find("AgentSession");
                             if (it == rows.deleted.end()) {
                                 return;
                             }
                             const QStringList onDisk = store.tombstonesOnDisk();
                             for (const std::int64_t row : it->second) {
                                 for (const int n : {1, 2, 3, 4}) {
                                     if (idOfRow[row] == uuid(n)) {
                                         onDiskAtTheDeletion[n] = onDisk.contains(tombstoneText(n));
                                     }
                                 }
                             }
                         });

        const AgentDataDeletionResult result =
            testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
        ASSERT_FALSE(result.error) << result.error->toStdString();
        ASSERT_TRUE(savedMeanwhile);
        if (c.windowDeletes) {
            ASSERT_EQ(idOfRow.size(), 3u);
            ASSERT_EQ(idOfRow.rbegin()->second, uuid(4));
            EXPECT_GT(idOfRow.rbegin()->first, highestBefore) << "session 4 took the row of session 3";
        }
        EXPECT_EQ(result.sessionsDeleted, c.windowDeletes ? 3 : 4);
        EXPECT_EQ(result.rounds, 2);
        EXPECT_EQ(store.count("AgentSession"), 0);
        EXPECT_TRUE(store.tombstonesOnDisk().contains(tombstoneText(4)));
        for (const int n : {1, 2, 3, 4}) {
            ASSERT_EQ(onDiskAtTheDeletion.count(n), 1u) << n;
            EXPECT_TRUE(onDiskAtTheDeletion[n]) << n;
        }
    }
}

// A user who keeps starting sessions while everything is deleted costs the
// deletion a round each time, however many rounds that makes (a fixed count
// of them failed on a loaded machine): it ends once a round meets no new
// session, and every session goes with its tombstone on disk.
TEST(AgentDataDeletion, SessionsStartedThroughoutTheDeletionGoToo) {
    constexpr int kStarted = 30;
    Store store;
    QObject guard;
    int started = 0;
    QObject::connect(&store.prefs(), &Preferences::changed, &guard, [&](const QString& key) {
        if (key == QLatin1String(PrefKey::deletedSessionIDs) && started < kStarted) {
            ++started;
            store.saveSession(100 + started);
        }
    });
    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
    ASSERT_FALSE(result.error) << result.error->toStdString();
    EXPECT_EQ(started, kStarted);
    EXPECT_GT(result.rounds, kStarted);
    EXPECT_EQ(store.count("AgentSession"), 0);
    EXPECT_EQ(store.count("PallexAgent"), 0);
    const QStringList onDisk = store.tombstonesOnDisk();
    for (int n = 101; n <= 100 + kStarted; ++n) {
        EXPECT_TRUE(onDisk.contains(tombstoneText(n))) << n;
    }
}

// A part ends once its writes took their time, whatever its row bound: rows
// made slow (a trigger that works for each deleted event) go in many parts,
// where the bound in rows alone would take them in one and hold the writer
// lock for as long as they all take.
TEST(AgentDataDeletion, APartOfSlowRowsEndsAtItsTimeBound) {
    Store store;
    store.fillOnDisk(1, 1000);
    {
        SQLite::Database db(store.container().filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        // About a millisecond of work for each deleted event.
        db.exec(R"(CREATE TRIGGER "slow" AFTER DELETE ON "PersistentStreamEvent" BEGIN
            SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
                                  SELECT i FROM n);
            END)");
    }
    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
    ASSERT_FALSE(result.error) << result.error->toStdString();
    EXPECT_EQ(store.count("PersistentStreamEvent"), 0);
    // Batches of 256 rows, each past the time bound: four parts at least.
    EXPECT_GE(result.parts, 4);
}

// The deletion's parts let a save of the window that has waited only briefly
// go after them (the grace), rather than giving way at once: with saves
// waiting for a millisecond or two all the time, the parts land without
// giving way once, where parts that gave way at every waiting save would be
// written again and again. The grace here is a minute, which a stall of a
// busy machine never makes the waiting thread's claims reach, so the check
// holds on any machine.
TEST(AgentDataDeletion, PartsLetABrieflyWaitingSaveGoAfterThem) {
    Store store;
    store.fillOnDisk(40, 200);
    const std::shared_ptr<WriteClaims> claims = store.container().syncedWriteClaims();
    std::atomic<bool> stop{false};
    std::thread waiting([&] {
        while (!stop.load()) {
            claims->fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            claims->fetch_sub(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    AgentDataDeletionBounds bounds;
    bounds.parts.grace = std::chrono::minutes(1);
    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs(), bounds));
    stop = true;
    waiting.join();
    ASSERT_FALSE(result.error) << result.error->toStdString();
    EXPECT_EQ(store.count("AgentSession"), 0);
    EXPECT_GT(result.parts, 1);
    EXPECT_EQ(result.redoneParts, 0) << "a part gave way to a save that waited less than the grace";
}

// More agents than one part deletes: the parts go on until none is left,
// and only then is the deletion reported done.
TEST(AgentDataDeletion, MoreAgentsThanAPartTakesAllGo) {
    constexpr int kAgents = 3 * 4096 + 912;
    Store store;
    {
        SQLite::Database db(store.syncedFile().toStdString(), SQLite::OPEN_READWRITE,
                            testsupport::kStoreBusyMs);
        SQLite::Transaction transaction(db);
        SQLite::Statement agent(db, R"(INSERT INTO "PallexAgent" ("id") VALUES (?))");
        for (int i = 0; i < kAgents; ++i) {
            agent.bind(1, storevalue::uuidText(uuid(100000 + i)));
            agent.exec();
            agent.reset();
        }
        transaction.commit();
    }
    ASSERT_EQ(store.count("PallexAgent"), 2 + kAgents);

    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
    ASSERT_FALSE(result.error) << result.error->toStdString();
    EXPECT_EQ(store.count("PallexAgent"), 0) << "success was reported with agents left";
    EXPECT_EQ(result.agentsDeleted, 2 + kAgents);
    EXPECT_GT(result.parts, 3);
    EXPECT_EQ(store.count("AgentSession"), 0);
    for (const char* table : kKept) {
        EXPECT_EQ(store.count(table), 1) << table;
    }
}

// A failed deletion takes back the tombstones it added, but not once a merge
// has deleted a session meanwhile: that merge relied on them, and a peer
// would otherwise bring the session back.
TEST(AgentDataDeletion, AFailureKeepsTheTombstonesAMergeReliedOnMeanwhile) {
    Store store;
    store.refuse("PallexAgent");
    QObject guard;
    bool merged = false;
    QObject::connect(&store.prefs(), &Preferences::changed, &guard, [&](const QString& key) {
        if (key != QLatin1String(PrefKey::deletedSessionIDs) || merged) {
            return;
        }
        merged = true;
        QTimer::singleShot(0, &guard, [&] {
            // A peer's document that deletes session 2.
            DatabaseSnapshotDTO peer;
            peer.deletedSessionIDs = std::vector<std::string>{tombstoneText(2).toStdString()};
            EXPECT_EQ(mergeSnapshot(peer, store.context(), store.prefs(), MergeOrder::client).sessionsDeleted, 1);
        });
    });

    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
    ASSERT_TRUE(result.error);
    ASSERT_TRUE(merged);
    EXPECT_EQ(store.eventsOf(2), -1);
    EXPECT_TRUE(store.tombstones().contains(tombstoneText(2)));
    ASSERT_TRUE(store.prefs().flush());
    EXPECT_TRUE(store.tombstonesOnDisk().contains(tombstoneText(2)));
}

// A session saved after the ids were read and edited since (its change
// pending in the window's context) is never deleted by a save of the window
// before its tombstone is on disk: the window's saves delete nothing for the
// deletion, and the deletion lists it in another round first.
TEST(AgentDataDeletion, AnEditedSessionSavedMeanwhileGoesOnlyOnceItsTombstoneIsOnDisk) {
    Store store;
    store.fillOnDisk(300, 100);
    ModelContext& context = store.context();
    QObject guard;
    std::shared_ptr<AgentSession> late;
    std::int64_t lateRow = 0;
    QObject::connect(&store.prefs(), &Preferences::changed, &guard, [&](const QString& key) {
        if (key == QLatin1String(PrefKey::deletedSessionIDs) && !late) {
            late = store.insertSession(4);
            context.save();
            lateRow = late->persistentModelID().rowId;
            late->setTitle(std::string("edited after its save"));
        }
    });
    std::optional<QStringList> onDiskWhenItWent;
    QObject::connect(&context, &ModelContext::didSaveRows, &guard, [&](const ModelContext::SavedRows& rows) {
        const auto it = rows.deleted.find("AgentSession");
        if (lateRow != 0 && !onDiskWhenItWent && it != rows.deleted.end() &&
            std::find(it->second.begin(), it->second.end(), lateRow) != it->second.end()) {
            onDiskWhenItWent = store.tombstonesOnDisk();
        }
    });
    // The window keeps saving while the deletion runs.
    const auto workspace = context.fetch<Workspace>().front();
    int saves = 0;
    QTimer saving;
    saving.setInterval(2);
    QObject::connect(&saving, &QTimer::timeout, &guard, [&] {
        workspace->setName("saved " + std::to_string(++saves));
        EXPECT_NO_THROW(context.save());
    });
    saving.start();

    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(context, store.prefs()));
    saving.stop();
    ASSERT_TRUE(late);
    ASSERT_TRUE(onDiskWhenItWent) << "the edited session was not deleted";
    EXPECT_TRUE(onDiskWhenItWent->contains(tombstoneText(4)));
    EXPECT_FALSE(result.error) << result.error->toStdString();
    EXPECT_TRUE(late->isDeleted());
    EXPECT_EQ(store.count("AgentSession"), 0);
    EXPECT_EQ(store.count("PersistentStreamEvent"), 0);
}

// A failure takes back only the tombstones it added whose sessions the store
// still holds: a session deleted meanwhile by a connection of its own (a
// merge on the pool, by a tombstone this deletion wrote) keeps its
// tombstone, and so does every id the list held before.
TEST(AgentDataDeletion, AFailureTakesBackOnlyTheTombstonesOfSessionsStillStored) {
    Store store;
    store.refuse("PallexAgent");
    store.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs),
                              {tombstoneText(77), tombstoneText(3)});
    const QString file = store.context().container().filePath(StoreConfiguration::synced);
    QObject guard;
    bool merged = false;
    QObject::connect(&store.prefs(), &Preferences::changed, &guard, [&](const QString& key) {
        if (key != QLatin1String(PrefKey::deletedSessionIDs) || merged) {
            return;
        }
        merged = true;
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        db.exec("PRAGMA foreign_keys = ON");
        SQLite::Statement wipe(db, R"(DELETE FROM "AgentSession" WHERE "id" = ?)");
        wipe.bind(1, storevalue::uuidText(uuid(2)));
        EXPECT_EQ(wipe.exec(), 1);
    });

    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
    ASSERT_TRUE(result.error);
    ASSERT_TRUE(merged);
    EXPECT_EQ(store.eventsOf(2), -1);
    ASSERT_TRUE(store.prefs().flush());
    QStringList tombstones = store.tombstonesOnDisk();
    tombstones.sort();
    // Session 1 stays whole unless a part that landed began or deleted it.
    QStringList expected{tombstoneText(77), tombstoneText(3), tombstoneText(2)};
    if (store.eventsOf(1) != 1) {
        expected.push_back(tombstoneText(1));
    }
    expected.sort();
    EXPECT_EQ(tombstones, expected);
}

// A session started with an agent that "Delete Everything" removes, while
// its sessions go or once the agents went, is never left pending: every
// later save of the window lands.
TEST(AgentDataDeletion, ASessionStartedWithAnAgentItRemovesNeverHoldsBackLaterSaves) {
    for (const char* moment : {"AgentSession", "PallexAgent"}) {
        SCOPED_TRACE(moment);
        Store store;
        QObject guard;
        const auto agents = store.context().fetch<PallexAgent>();
        ASSERT_FALSE(agents.empty());
        const std::shared_ptr<PallexAgent> agent = agents.front();
        std::shared_ptr<AgentSession> started;
        bool insertRefused = false;
        QObject::connect(&store.context(), &ModelContext::didSaveRows, &guard,
                         [&](const ModelContext::SavedRows& rows) {
                             if (started || !rows.deleted.count(moment)) {
                                 return;
                             }
                             started = AgentSession::create(uuid(77), QDateTime::currentDateTimeUtc(), std::nullopt,
                                                            agent, std::nullopt, std::nullopt, std::nullopt, true,
                                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                            std::nullopt);
                             try {
                                 store.context().insert(started);
                             } catch (const StoreError&) {
                                 insertRefused = true;
                             }
                         });
        const AgentDataDeletionResult result =
            testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
        ASSERT_FALSE(result.error) << result.error->toStdString();
        ASSERT_TRUE(started);
        ASSERT_TRUE(agent->isDeleted());

        // The started session is refused at its insert (its agent went in
        // the same part) or at this save (a later part took the agent);
        // nothing else is, and it is not kept pending.
        try {
            store.context().save();
        } catch (const StoreRefused& refused) {
            EXPECT_FALSE(insertRefused);
            ASSERT_EQ(refused.records().size(), 1u);
            EXPECT_EQ(refused.records().front(), started);
        }
        EXPECT_TRUE(insertRefused || store.context().refusal(*started));
        EXPECT_FALSE(store.context().hasChanges());
        // Later saves land.
        auto later = std::make_shared<PallexAgent>();
        store.context().insert(later);
        ASSERT_NO_THROW(store.context().save());
        store.context().insert(std::make_shared<Workspace>());
        ASSERT_NO_THROW(store.context().save());
        EXPECT_EQ(store.count("AgentSession"), 0);
        EXPECT_EQ(store.count("PallexAgent"), 1);
        EXPECT_EQ(store.count("Workspace"), 2);
    }
}

// The unsaved records a failed deletion took are given back with their
// values: the window's next save writes them.
TEST(AgentDataDeletion, AFailedDeletionGivesBackTheUnsavedRecordsItTook) {
    for (const char* refused : {"PallexAgent", "AgentSession", "PersistentStreamEvent"}) {
        SCOPED_TRACE(refused);
        Store store;
        store.refuse(refused);
        const auto unsaved = store.insertSession(5);
        unsaved->setTitle(std::string("not saved yet"));

        const AgentDataDeletionResult result =
            testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
        ASSERT_TRUE(result.error);
        EXPECT_EQ(unsaved->modelContext(), &store.context());
        EXPECT_FALSE(unsaved->isDeleted());
        EXPECT_TRUE(store.context().hasChanges());
        // Parts that landed before the failure keep what they deleted.
        const std::int64_t stored = store.count("AgentSession");
        EXPECT_EQ(store.context().fetchCount<AgentSession>(), stored + 1);
        store.context().save();
        EXPECT_EQ(store.count("AgentSession"), stored + 1);
        EXPECT_FALSE(store.tombstones().contains(tombstoneText(5)));
        store.reopen();
        std::optional<std::string> title;
        for (const auto& session : store.context().fetch<AgentSession>()) {
            if (session->id() == uuid(5)) {
                title = session->title();
            }
        }
        EXPECT_EQ(title, std::optional<std::string>("not saved yet"));
    }
}

// The store closed while a part is written ends the deletion with an error,
// and nothing touches the closed context after. What the store holds then is
// whole: every foreign key holds, and every session gone has its tombstone
// on disk.
TEST(AgentDataDeletion, AStoreClosedDuringTheDeletionEndsItWithoutTouchingTheStore) {
    Store store;
    store.fillOnDisk(200, 500);
    const std::map<std::int64_t, QUuid> before = store.sessionsOnDisk();
    ModelContext& context = store.context();
    testsupport::WriterLockProbe probe(context.container().filePath(StoreConfiguration::synced));
    bool partDone = false;
    QObject::connect(&context, &ModelContext::didSaveRows, [&](const ModelContext::SavedRows& rows) {
        partDone = partDone || !rows.deleted.empty();
    });
    std::optional<AgentDataDeletionResult> result;
    auto deleting = [](ModelContext& context, Preferences& prefs,
                       std::optional<AgentDataDeletionResult>& out) -> QCoro::Task<void> {
        out = co_await deleteAllAgentsAndSessions(context, prefs);
    }(context, store.prefs(), result);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return result.has_value() || partDone || probe.heldByAnother(); }, std::chrono::minutes(2)));
    ASSERT_FALSE(result.has_value()) << "the deletion ended before it was seen writing";
    store.closeStore();

    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }, std::chrono::minutes(2)));
    ASSERT_TRUE(result->error);
    EXPECT_TRUE(result->error->contains(QStringLiteral("closed"))) << result->error->toStdString();

    store.reopen();
    {
        SQLite::Database db(store.context().container().filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        SQLite::Statement check(db, "PRAGMA foreign_key_check");
        EXPECT_FALSE(check.executeStep()) << "a foreign key does not hold";
    }
    const std::map<std::int64_t, QUuid> after = store.sessionsOnDisk();
    ASSERT_TRUE(store.prefs().flush());
    const QStringList tombstones = store.tombstonesOnDisk();
    for (const auto& [row, id] : before) {
        if (after.count(row) == 0) {
            EXPECT_TRUE(tombstones.contains(id.toString(QUuid::WithoutBraces).toUpper())) << row;
        }
    }
}

// "Delete Everything" lands while the window saves a new session every
// 0.3 s and another record every 10 ms: each save costs the deletion a part
// at most. Everything stored when it started goes, each session with its
// tombstone on disk before its row; sessions the window saved meanwhile go
// too, listed by another round, and whatever the window saved after the
// deletion's last round stays. Every save of the window lands.
TEST(AgentDataDeletion, TheDeletionLandsWhileTheWindowKeepsSaving) {
    Store store;
    store.fillOnDisk(1500, 60);
    ModelContext& context = store.context();
    std::map<std::int64_t, QUuid> idOfRow = store.sessionsOnDisk();
    const std::map<std::int64_t, QUuid> atTheStart = idOfRow;
    QObject guard;
    std::vector<std::string> wentWithoutTombstone;
    QObject::connect(&context, &ModelContext::didSaveRows, &guard, [&](const ModelContext::SavedRows& rows) {
        const auto it = rows.deleted.find("AgentSession");
        if (it == rows.deleted.end()) {
            return;
        }
        const QStringList onDisk = store.tombstonesOnDisk();
        for (const std::int64_t row : it->second) {
            const auto id = idOfRow.find(row);
            if (id == idOfRow.end() ||
                !onDisk.contains(id->second.toString(QUuid::WithoutBraces).toUpper())) {
                wentWithoutTombstone.push_back(std::to_string(row));
            }
        }
    });
    const auto workspace = context.fetch<Workspace>().front();
    std::string lastName;
    int saveFailures = 0;
    std::vector<QUuid> savedSessions;
    int next = 0;
    QTimer sessions;
    sessions.setInterval(300);
    QObject::connect(&sessions, &QTimer::timeout, &guard, [&] {
        const auto session = store.insertSession(50000 + next++);
        try {
            context.save();
            idOfRow[session->persistentModelID().rowId] = session->id();
            savedSessions.push_back(session->id());
        } catch (const std::exception& e) {
            ++saveFailures;
            ADD_FAILURE() << e.what();
        }
    });
    QTimer records;
    records.setInterval(10);
    QObject::connect(&records, &QTimer::timeout, &guard, [&] {
        const std::string name = "saved " + std::to_string(next) + "." + std::to_string(std::rand());
        workspace->setName(name);
        try {
            context.save();
            lastName = name;
        } catch (const std::exception& e) {
            ++saveFailures;
            ADD_FAILURE() << e.what();
        }
    });
    sessions.start();
    records.start();

    std::optional<AgentDataDeletionResult> result;
    auto deleting = [](ModelContext& context, Preferences& prefs,
                       std::optional<AgentDataDeletionResult>& out) -> QCoro::Task<void> {
        out = co_await deleteAllAgentsAndSessions(context, prefs);
    }(context, store.prefs(), result);
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }, std::chrono::minutes(10)));
    sessions.stop();
    records.stop();

    ASSERT_FALSE(result->error) << result->error->toStdString();
    std::cout << "deleted " << result->sessionsDeleted << " sessions in " << result->rounds << " rounds, "
              << result->parts << " parts, " << result->redoneParts << " redone; the window saved "
              << savedSessions.size() << " sessions meanwhile\n";
    EXPECT_GT(result->parts, 1);
    EXPECT_EQ(saveFailures, 0);
    EXPECT_TRUE(wentWithoutTombstone.empty())
        << wentWithoutTombstone.size() << " sessions, the first row " << wentWithoutTombstone.front();
    const std::map<std::int64_t, QUuid> left = store.sessionsOnDisk();
    std::set<QUuid> leftIds;
    for (const auto& [row, id] : left) {
        leftIds.insert(id);
    }
    // By id: a session the window saves once the table is empty takes row 1 again.
    for (const auto& [row, id] : atTheStart) {
        EXPECT_EQ(leftIds.count(id), 0u) << row;
    }
    EXPECT_EQ(store.count("PallexAgent"), 0);
    EXPECT_EQ(store.count("PersistentStreamEvent"), 0);
    ASSERT_TRUE(store.prefs().flush());
    const QStringList tombstones = store.tombstonesOnDisk();
    std::set<QUuid> stays;
    for (const auto& [row, id] : left) {
        stays.insert(id);
    }
    for (const QUuid& id : savedSessions) {
        EXPECT_TRUE(stays.count(id) > 0 || tombstones.contains(id.toString(QUuid::WithoutBraces).toUpper()))
            << "a session the window saved is gone without its tombstone";
    }
    store.reopen();
    EXPECT_EQ(store.context().fetch<Workspace>().front()->name(), lastName);
}

// A merge and "Delete Everything" at the same time both complete: neither
// waits out the other's long transaction. Every session stored at the start
// goes, with its tombstone; every session the merge brought either stays or
// went with its tombstone (the deletion's later rounds take what landed
// before them); no event is left without its session.
TEST(AgentDataDeletion, AMergeAndTheDeletionAtTheSameTimeBothComplete) {
    Store store;
    store.fillOnDisk(1500, 20);
    ModelContext& context = store.context();
    const std::map<std::int64_t, QUuid> atTheStart = store.sessionsOnDisk();
    DatabaseSnapshotDTO doc;
    doc.deletedSessionIDs = std::vector<std::string>{};
    for (int i = 0; i < 10; ++i) {
        doc.deletedSessionIDs->push_back(tombstoneText(1000 + i).toStdString());
    }
    std::vector<QUuid> merged;
    for (int i = 0; i < 1500; ++i) {
        SyncAgentSessionDTO session;
        session.id = uuid(200000 + i);
        session.createdAt = QDateTime::currentDateTimeUtc();
        doc.sessions.push_back(session);
        merged.push_back(session.id);
        for (int e = 0; e < 10; ++e) {
            SyncPersistentStreamEventDTO event;
            event.id = uuid(400000 + i * 10 + e);
            event.timestamp = session.createdAt;
            event.sessionID = session.id;
            event.eventType = "message";
            doc.streamEvents.push_back(event);
        }
    }
    SnapshotExchange exchange(context, store.prefs());
    std::optional<SnapshotExchange::Incoming> mergeResult;
    auto merging = [](SnapshotExchange& exchange, std::shared_ptr<const std::string> text,
                      std::optional<SnapshotExchange::Incoming>& out) -> QCoro::Task<void> {
        out = co_await exchange.mergeEncoded(std::move(text), MergeOrder::client);
    }(exchange, std::make_shared<const std::string>(encodeSnapshot(doc)), mergeResult);
    std::optional<AgentDataDeletionResult> deletion;
    auto deleting = [](ModelContext& context, Preferences& prefs,
                       std::optional<AgentDataDeletionResult>& out) -> QCoro::Task<void> {
        out = co_await deleteAllAgentsAndSessions(context, prefs);
    }(context, store.prefs(), deletion);
    ASSERT_TRUE(testsupport::waitUntil([&] { return mergeResult.has_value() && deletion.has_value(); },
                                       std::chrono::minutes(10)));
    ASSERT_TRUE(mergeResult->ok) << mergeResult->error;
    ASSERT_FALSE(deletion->error) << deletion->error->toStdString();

    ASSERT_TRUE(store.prefs().flush());
    const QStringList tombstones = store.tombstonesOnDisk();
    std::set<QUuid> left;
    for (const auto& [row, id] : store.sessionsOnDisk()) {
        left.insert(id);
    }
    for (const auto& [row, id] : atTheStart) {
        EXPECT_EQ(left.count(id), 0u) << row;
        EXPECT_TRUE(tombstones.contains(id.toString(QUuid::WithoutBraces).toUpper())) << row;
    }
    for (const QUuid& id : merged) {
        EXPECT_TRUE(left.count(id) > 0 || tombstones.contains(id.toString(QUuid::WithoutBraces).toUpper()))
            << "a merged session is gone without its tombstone";
    }
    SQLite::Database db(context.container().filePath(StoreConfiguration::synced).toStdString(),
                        SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
    EXPECT_EQ(db.execAndGet(R"(SELECT count(*) FROM "PersistentStreamEvent" WHERE "session" IS NULL)").getInt64(),
              0);
    SQLite::Statement keys(db, "PRAGMA foreign_key_check");
    EXPECT_FALSE(keys.executeStep());
}

} // namespace

// Thousands of rows go table by table: none is loaded as a record, every row
// is gone and tombstoned, the sync hears of each, and records other screens
// hold or left pending end as deleted ones do. An event of no session stays,
// as the record-by-record deletion left it.
TEST(AgentDataDeletion, ManyRowsGoWithoutLoadingAndLeaveNothingBehind) {
    constexpr int kSessions = 1000;
    constexpr int kEventsPerSession = 10;
    Store store;
    ModelContext& context = store.context();
    std::vector<std::shared_ptr<PallexAgent>> agents;
    for (int a = 0; a < 10; ++a) {
        agents.push_back(std::make_shared<PallexAgent>());
        context.insert(agents.back());
    }
    for (int s = 0; s < kSessions; ++s) {
        auto session = AgentSession::create(uuid(1000 + s), QDateTime::currentDateTimeUtc(), std::nullopt,
                                            s % 3 == 0 ? nullptr : agents[std::size_t(s) % agents.size()],
                                            std::nullopt, std::nullopt, std::nullopt, true, std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        context.insert(session);
        for (int e = 0; e < kEventsPerSession; ++e) {
            context.insert(PersistentStreamEvent::create(QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                                         session, std::nullopt, session->id(), "output", "x",
                                                         std::nullopt, std::nullopt, std::nullopt));
        }
    }
    auto orphan = PersistentStreamEvent::create(uuid(5), QDateTime::currentDateTimeUtc(), nullptr,
                                                std::nullopt, std::nullopt, "output", "kept", std::nullopt,
                                                std::nullopt, std::nullopt);
    context.insert(orphan);
    context.save();
    agents.clear();
    store.reopen();
    ModelContext& fresh = store.context();

    // What screens hold: a loaded agent, a session with an unsaved change,
    // and a new session not saved yet.
    const auto heldAgent = fresh.fetch<PallexAgent>().front();
    const auto changed = fresh.fetch(FetchDescriptor<AgentSession>({}, {}, 1)).front();
    changed->setTitle(std::string("edited"));
    auto unsaved = AgentSession::create(uuid(4), QDateTime::currentDateTimeUtc(), std::nullopt, nullptr,
                                        std::nullopt, std::nullopt, std::nullopt, true, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    fresh.insert(unsaved);
    const std::size_t registered = fresh.registeredCount();
    std::map<std::string, std::size_t> deletedRows;
    QObject::connect(&fresh, &ModelContext::didSaveRows, [&](const ModelContext::SavedRows& rows) {
        for (const auto& [name, keys] : rows.deleted) {
            deletedRows[name] += keys.size();
        }
    });

    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(fresh, store.prefs()));
    ASSERT_FALSE(result.error) << result.error->toStdString();
    EXPECT_EQ(result.agentsDeleted, 12);
    EXPECT_EQ(result.sessionsDeleted, 3 + kSessions + 1);
    EXPECT_LE(fresh.registeredCount(), registered) << "records were loaded to delete them";
    EXPECT_EQ(deletedRows["PallexAgent"], 12u);
    EXPECT_EQ(deletedRows["AgentSession"], std::size_t(3 + kSessions));
    EXPECT_EQ(deletedRows["PersistentStreamEvent"], std::size_t(3 + kSessions * kEventsPerSession));
    EXPECT_TRUE(heldAgent->isDeleted());
    EXPECT_EQ(heldAgent->modelContext(), nullptr);
    EXPECT_TRUE(changed->isDeleted());
    EXPECT_EQ(unsaved->modelContext(), nullptr);
    EXPECT_FALSE(fresh.hasChanges());
    EXPECT_TRUE(fresh.fetch<AgentSession>().empty());

    const QStringList tombstones = store.tombstones();
    EXPECT_EQ(tombstones.size(), 3 + kSessions + 1);
    for (int s = 0; s < kSessions; s += 97) {
        EXPECT_TRUE(tombstones.contains(tombstoneText(1000 + s))) << s;
    }
    EXPECT_TRUE(tombstones.contains(tombstoneText(4)));
    store.reopen();
    EXPECT_EQ(store.count("PallexAgent"), 0);
    EXPECT_EQ(store.count("AgentSession"), 0);
    EXPECT_EQ(store.count("PersistentStreamEvent"), 1);
    EXPECT_EQ(store.context().fetch<PersistentStreamEvent>().front()->id(), uuid(5));
}

// A save of the window while the deletion writes many rows lands at once:
// the part it meets ends at the batch it is in and lands first (or, slower
// than the grace, gives way and is written again after it), so neither
// waits for the other nor fails. Everything still goes: a session the save
// wrote too, once its tombstone is on disk, and a held session whose unsaved
// change the save wrote.
TEST(AgentDataDeletion, AWindowSaveDuringTheDeletionLandsAndTheDeletionCompletes) {
    struct Case {
        const char* name;
        bool heldChange;   // session 1 has an unsaved change, which the window's save writes
        bool savesAnother; // the window's save writes session 4
    };
    const Case cases[] = {
        {"a held session's change", true, false},
        {"a session saved meanwhile", false, true},
    };
    constexpr int kEvents = 200000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        ModelContext& context = store.context();
        const QString file = context.container().filePath(StoreConfiguration::synced);
        {
            SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
            db.exec(
                R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )" +
                std::to_string(kEvents) +
                R"() INSERT INTO "PersistentStreamEvent" ("id", "timestamp", "session", "eventType", "content")
                         SELECT printf('event %d', i), i, (SELECT min("pk") FROM "AgentSession"), 'output', 'x'
                         FROM n)");
        }
        std::shared_ptr<AgentSession> held;
        if (c.heldChange) {
            for (const auto& session : context.fetch<AgentSession>()) {
                if (session->id() == uuid(1)) {
                    held = session;
                }
            }
            ASSERT_TRUE(held);
            held->setTitle(std::string("edited"));
        }

        // Whether a connection other than the window's holds the writer
        // lock: the deletion, in a part's write transaction.
        testsupport::WriterLockProbe probe(file);
        std::optional<AgentDataDeletionResult> result;
        auto deleting = [](ModelContext& context, Preferences& prefs,
                           std::optional<AgentDataDeletionResult>& out) -> QCoro::Task<void> {
            out = co_await deleteAllAgentsAndSessions(context, prefs);
        }(context, store.prefs(), result);
        ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value() || probe.heldByAnother(); },
                                           std::chrono::minutes(2)));
        ASSERT_FALSE(result.has_value()) << "the deletion ended before it was seen writing";

        const auto workspace = context.fetch<Workspace>().front();
        workspace->setName("Renamed during the deletion");
        if (c.savesAnother) {
            EXPECT_NO_THROW(store.saveSession(4));
        } else {
            EXPECT_NO_THROW(context.save());
        }

        ASSERT_TRUE(testsupport::waitUntil([&] { return result.has_value(); }, std::chrono::minutes(2)));
        ASSERT_FALSE(result->error) << result->error->toStdString();
        EXPECT_GT(result->parts, 1);
        EXPECT_EQ(result->agentsDeleted, 2);
        EXPECT_EQ(result->sessionsDeleted, c.savesAnother ? 4 : 3);
        if (held) {
            EXPECT_TRUE(held->isDeleted());
        }
        EXPECT_FALSE(context.hasChanges());
        EXPECT_EQ(store.count("PallexAgent"), 0);
        EXPECT_EQ(store.count("AgentSession"), 0) << "the session saved meanwhile went in another round";
        EXPECT_EQ(store.count("PersistentStreamEvent"), 0);
        ASSERT_TRUE(store.prefs().flush());
        const QStringList tombstones = store.tombstonesOnDisk();
        for (const int n : {1, 2, 3}) {
            EXPECT_TRUE(tombstones.contains(tombstoneText(n))) << n;
        }
        EXPECT_EQ(tombstones.contains(tombstoneText(4)), c.savesAnother);
        store.reopen();
        EXPECT_EQ(store.context().fetch<Workspace>().front()->name(), "Renamed during the deletion");
    }
}
