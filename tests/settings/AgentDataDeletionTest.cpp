// "Delete Everything" on real SQLite files: what goes, what stays, the
// tombstones it records, and a save that fails.

#include "settings/AgentDataDeletion.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "confignode/SnapshotSync.h"
#include "store/AgentSession.h"
#include "store/AvailableModel.h"
#include "store/CloudSettings.h"
#include "store/GatewayEventCache.h"
#include "store/GatewaySessionCache.h"
#include "store/ModelContainer.h"
#include "store/ModelProviderConfig.h"
#include "store/PallexAgent.h"
#include "store/PersistentStreamEvent.h"
#include "workspaces/Workspace.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include "core/AppLogger.h"
#include "support/PreferencesOutOfReach.h"
#include "support/TestSupport.h"
#include "support/WriterLockProbe.h"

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
    Preferences& prefs() { return m_prefs; }

    std::int64_t count(const char* table) {
        const bool local = std::string(table) == "GatewaySessionCache" ||
                           std::string(table) == "GatewayEventCache" ||
                           std::string(table) == "ModelProviderConfig";
        const QString file =
            m_container->filePath(local ? StoreConfiguration::local : StoreConfiguration::synced);
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
        return db.execAndGet(std::string("SELECT count(*) FROM \"") + table + "\"").getInt64();
    }
    void refuse(const char* table) {
        SQLite::Database db(m_container->filePath(StoreConfiguration::synced).toStdString(),
                            SQLite::OPEN_READWRITE);
        db.exec(std::string("CREATE TRIGGER refuse BEFORE DELETE ON \"") + table +
                "\" BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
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
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorded; }, std::chrono::seconds(10)));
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

TEST(AgentDataDeletion, AFailedSaveLeavesStoreAndTombstonesAsTheyWere) {
    for (const char* refused : {"PallexAgent", "AgentSession", "PersistentStreamEvent"}) {
        Store store;
        store.refuse(refused);
        store.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs), {tombstoneText(77)});

        const AgentDataDeletionResult result =
            testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
        ASSERT_TRUE(result.error) << refused;
        EXPECT_TRUE(result.error->contains(QStringLiteral("refused by test"))) << refused;
        EXPECT_EQ(store.tombstones(), QStringList{tombstoneText(77)}) << refused;

        // No delete waits for a later save of the same context.
        EXPECT_FALSE(store.context().hasChanges()) << refused;
        EXPECT_EQ(store.context().fetchCount<AgentSession>(), 3) << refused;
        store.context().save();
        store.reopen();
        EXPECT_EQ(store.count("PallexAgent"), 2) << refused;
        EXPECT_EQ(store.count("AgentSession"), 3) << refused;
        EXPECT_EQ(store.count("PersistentStreamEvent"), 3) << refused;
    }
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
// tombstone is on disk: the deletion lists it first, then deletes it too.
TEST(AgentDataDeletion, ASessionSavedMeanwhileIsDeletedOnlyOnceItsTombstoneIsOnDisk) {
    Store store;
    QObject guard;
    bool savedMeanwhile = false;
    // Once the first ids are listed, the window saves another session.
    QObject::connect(&store.prefs(), &Preferences::changed, &guard, [&](const QString& key) {
        if (key == QLatin1String(PrefKey::deletedSessionIDs) && !savedMeanwhile) {
            savedMeanwhile = true;
            store.saveSession(4);
        }
    });
    std::optional<QStringList> onDiskAtTheDeletion;
    QObject::connect(&store.context(), &ModelContext::didSaveRows, &guard, [&](const ModelContext::SavedRows& rows) {
        if (rows.deleted.count("AgentSession") > 0 && !onDiskAtTheDeletion) {
            onDiskAtTheDeletion = store.tombstonesOnDisk();
        }
    });

    const AgentDataDeletionResult result =
        testsupport::runTask(deleteAllAgentsAndSessions(store.context(), store.prefs()));
    ASSERT_FALSE(result.error) << result.error->toStdString();
    ASSERT_TRUE(savedMeanwhile);
    EXPECT_EQ(result.sessionsDeleted, 4);
    EXPECT_EQ(store.count("AgentSession"), 0);
    ASSERT_TRUE(onDiskAtTheDeletion);
    for (const int n : {1, 2, 3, 4}) {
        EXPECT_TRUE(onDiskAtTheDeletion->contains(tombstoneText(n))) << n;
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
    EXPECT_EQ(store.count("AgentSession"), 2);
    EXPECT_TRUE(store.tombstones().contains(tombstoneText(2)));
    ASSERT_TRUE(store.prefs().flush());
    EXPECT_TRUE(store.tombstonesOnDisk().contains(tombstoneText(2)));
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
// the deletion gives way and deletes again after it, so neither waits for
// the other nor fails. Everything still goes: a session the save wrote too,
// once its tombstone is on disk, and a held session whose queued delete the
// save carried out is reported once.
TEST(AgentDataDeletion, AWindowSaveDuringTheDeletionLandsAndTheDeletionCompletes) {
    struct Case {
        const char* name;
        bool heldChange;   // session 1 has an unsaved change: the deletion queues its delete
        bool savesAnother; // the window's save writes session 4
    };
    const Case cases[] = {
        {"a held session's queued delete", true, false},
        {"a session saved meanwhile", false, true},
    };
    constexpr int kEvents = 200000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        ModelContext& context = store.context();
        const QString file = context.container().filePath(StoreConfiguration::synced);
        {
            SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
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
        // lock: the deletion, in its write transaction.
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
        EXPECT_EQ(result->agentsDeleted, 2);
        EXPECT_EQ(result->sessionsDeleted, c.savesAnother ? 4 : 3);
        if (held) {
            EXPECT_TRUE(held->isDeleted());
        }
        EXPECT_FALSE(context.hasChanges());
        EXPECT_EQ(store.count("PallexAgent"), 0);
        EXPECT_EQ(store.count("AgentSession"), 0) << "the deletion ran again after the save";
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
