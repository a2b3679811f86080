// The store-backed routes of a Master under many requests: deletes of ids
// nobody stored, deletes that arrive together, deletes whose tombstone write
// hangs, and GETs that arrive while the snapshot is being built.

#include "ConfigServerTestSupport.h"
#include "SyncStoreFixture.h"

#include "confignode/ConfigServer.h"
#include "confignode/SnapshotSync.h"
#include "confignode/StoreSnapshotRoutes.h"
#include "core/AppLogger.h"
#include "core/BackgroundFuture.h"
#include "support/PreferencesOutOfReach.h"
#include "support/PreferencesWriteHeld.h"

#include <QFile>
#include <QPromise>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using namespace synctest;

namespace {

QString upperText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Counts the writes of the tombstone list (each one rewrites and syncs the
// settings file).
struct TombstoneWrites {
    explicit TombstoneWrites(Preferences& prefs) {
        QObject::connect(&prefs, &Preferences::changed, &guard, [this](const QString& key) {
            count += key == QLatin1String(PrefKey::deletedSessionIDs);
        });
    }
    QObject guard;
    int count = 0;
};

// Starts every call before any of them can finish, then runs them all out.
template <class Call> std::vector<QByteArray> together(int n, Call call) {
    std::vector<std::optional<QByteArray>> answers(static_cast<std::size_t>(n));
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < n; ++i) {
        running.push_back([](QCoro::Task<QByteArray> task, std::optional<QByteArray>& out) -> QCoro::Task<void> {
            out = co_await std::move(task);
        }(call(i), answers[static_cast<std::size_t>(i)]));
    }
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a.has_value(); }); },
        60s));
    std::vector<QByteArray> out;
    for (const auto& a : answers) {
        out.push_back(a.value_or(QByteArray()));
    }
    return out;
}

const QByteArray kDeleted = cstest::answer(200, "OK", R"({"status":"deleted"})");
const QByteArray kNotFound = cstest::answer(404, "Not Found", R"({"error":"Session not found"})");

TEST(StoreSnapshotRoutes, IdsNobodyStoredGetNoTombstoneUnderAFloodOfDeletes) {
    Node master;
    master.addSession(uuid(1), "2025-03-01T09:00:00Z");
    master.addSession(uuid(2), "2025-03-01T09:00:00Z");
    master.context().save();
    // Batches close together, so the waves below run quickly.
    StoreSnapshotRoutes routes(master.context(), master.prefs(), 1ms);
    ASSERT_EQ(together(1, [&](int) { return routes.deleteSyncedSession(uuid(1)); }), std::vector{kDeleted});
    const QStringList real = master.tombstones();
    ASSERT_EQ(real, QStringList{upperText(uuid(1))});

    // 10,000 deletes of ids that were never stored, from any allowed peer,
    // in waves as concurrent connections bring them.
    TombstoneWrites writes(master.prefs());
    int notFound = 0;
    for (int wave = 0; wave < 100; ++wave) {
        for (const QByteArray& answer : together(100, [&](int) { return routes.deleteSyncedSession(QUuid::createUuid()); })) {
            notFound += answer == kNotFound;
        }
    }
    EXPECT_EQ(notFound, 10000);
    EXPECT_EQ(writes.count, 0);
    // The real tombstone is still there to keep the deleted session out.
    EXPECT_EQ(master.tombstones(), real);
    // One the store held is still deleted and tombstoned; a second delete of
    // it finds nothing and lists it once.
    EXPECT_EQ(together(2, [&](int) { return routes.deleteSyncedSession(uuid(2)); }), (std::vector{kDeleted, kDeleted}));
    EXPECT_EQ(together(1, [&](int) { return routes.deleteSyncedSession(uuid(2)); }), std::vector{kNotFound});
    EXPECT_EQ(master.tombstones(), (QStringList{upperText(uuid(1)), upperText(uuid(2))}));
    EXPECT_EQ(master.count("AgentSession"), 0);
}

TEST(StoreSnapshotRoutes, DeletesArrivingTogetherWriteTheListOnceAndSaveOnce) {
    Node master;
    constexpr int kSessions = 40;
    for (int i = 1; i <= kSessions; ++i) {
        auto s = master.addSession(uuid(i), "2025-03-01T09:00:00Z");
        master.addEvent(uuid(1000 + i), s);
    }
    master.context().save();
    StoreSnapshotRoutes routes(master.context(), master.prefs());
    TombstoneWrites writes(master.prefs());
    int saves = 0;
    QObject::connect(&master.context(), &ModelContext::didSaveRows, &writes.guard, [&] { ++saves; });

    const std::vector<QByteArray> answers = together(kSessions + 1, [&](int i) {
        // One id nobody stored rides along and is answered 404.
        return routes.deleteSyncedSession(i < kSessions ? uuid(i + 1) : uuid(999));
    });
    for (int i = 0; i < kSessions; ++i) {
        EXPECT_EQ(answers[static_cast<std::size_t>(i)], kDeleted) << i;
    }
    EXPECT_EQ(answers.back(), kNotFound);
    EXPECT_EQ(writes.count, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(master.tombstones().size(), kSessions);
    EXPECT_FALSE(master.tombstones().contains(upperText(uuid(999))));
    EXPECT_EQ(master.count("AgentSession"), 0);
    EXPECT_EQ(master.count("PersistentStreamEvent"), 0);
}

// A batch of DELETEs whose deletion fails part way answers each by what
// became of its own session: 200 for one the parts deleted before the
// failure and for one the window held unsaved (it went with a save of its
// own before the parts), the failure for the one it stopped in and one it
// never reached.
TEST(StoreSnapshotRoutes, ABatchThatFailsPartWayAnswersTheSessionsItDeletedAsDeleted) {
    Node master;
    auto first = master.addSession(uuid(1), "2025-03-01T09:00:00Z");
    master.addEvent(uuid(11), first);
    auto longer = master.addSession(uuid(2), "2025-03-01T09:00:00Z");
    master.addSession(uuid(3), "2025-03-01T09:00:00Z");
    master.context().save();
    {
        SQLite::Database db(master.syncedFile().toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        db.exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
            INSERT INTO "PersistentStreamEvent" ("id", "timestamp", "session", "eventType")
            SELECT printf('event %d', i), i, )" + std::to_string(longer->rowId()) + R"(, 'message' FROM n)");
    }
    master.refuseEventDeletesPast(5000);
    first.reset();
    longer.reset();
    master.addSession(uuid(4), "2025-03-01T09:00:00Z");
    StoreSnapshotRoutes routes(master.context(), master.prefs());
    const std::vector<QByteArray> answers =
        together(4, [&](int i) { return routes.deleteSyncedSession(uuid(i + 1)); });
    EXPECT_EQ(answers[0], kDeleted);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(cstest::statusLineOf(answers[i]), "HTTP/1.1 500 Internal Server Error") << answers[i].toStdString();
        EXPECT_TRUE(cstest::bodyOf(answers[i]).contains("refused by the test")) << answers[i].toStdString();
    }
    EXPECT_EQ(answers[3], kDeleted);
    EXPECT_FALSE(master.session(uuid(1)));
    EXPECT_TRUE(master.session(uuid(2)));
    EXPECT_TRUE(master.session(uuid(3)));
    EXPECT_FALSE(master.session(uuid(4)));
    master.context().save();
    EXPECT_EQ(master.count("AgentSession"), 2) << "the unsaved session came back with a later save";
}

// What the preferences file holds on disk: what a crash now would leave.
QByteArray preferencesOnDisk(Preferences& prefs) {
    QFile file(prefs.filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A DELETE whose tombstone write hangs (the settings file's lock left behind,
// a stalled network home) holds only its own answer: the window's thread goes
// on, and the same server answers /health meanwhile. The session stays until
// its tombstone is on disk, and the DELETE is answered only after that.
TEST(StoreSnapshotRoutes, AHangingTombstoneWriteHoldsOnlyItsOwnAnswer) {
    Node master;
    master.addSession(uuid(1), "2025-03-01T09:00:00Z");
    master.addSession(uuid(2), "2025-03-01T09:00:00Z");
    master.context().save();
    ASSERT_TRUE(master.prefs().flush());
    StoreSnapshotRoutes routes(master.context(), master.prefs(), 1ms);
    testsupport::TempHome home;
    ConfigServer::Options options;
    options.bindAddress = QHostAddress(QHostAddress::LocalHost);
    options.homePath = home.path();
    const quint16 port = testsupport::freeLoopbackPort();
    ConfigServer server(master.prefs(), options);
    server.router().setSnapshotRoutes(&routes);
    server.start(port);
    ASSERT_TRUE(server.isRunning());
    const QByteArray tombstone = upperText(uuid(1)).toLatin1();

    testsupport::PreferencesWriteHeld held(master.prefs().filePath());
    ASSERT_TRUE(held.ok());
    QTcpSocket peer;
    QByteArray answer;
    QObject::connect(&peer, &QTcpSocket::readyRead, &peer, [&] { answer += peer.readAll(); });
    peer.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.state() == QAbstractSocket::ConnectedState; }, 30s));
    peer.write("DELETE /api/v2/database/session/" + tombstone + " HTTP/1.1\r\n\r\n");
    // Listed (in memory) just before its write to the file was asked for.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return master.tombstones().contains(upperText(uuid(1))); }, 30s));

    bool queuedCallRan = false;
    QTimer::singleShot(0, &peer, [&] { queuedCallRan = true; });
    EXPECT_TRUE(testsupport::waitUntil([&] { return queuedCallRan; }, 30s));
    const QByteArray health = cstest::exchange(port, "GET /health HTTP/1.1\r\n\r\n", 30s);
    EXPECT_EQ(cstest::statusLineOf(health), "HTTP/1.1 200 OK") << health.toStdString();
    EXPECT_TRUE(cstest::bodyOf(health).contains(R"("status":"ok")")) << health.toStdString();
    EXPECT_TRUE(answer.isEmpty()) << answer.toStdString();
    EXPECT_EQ(master.count("AgentSession"), 2);
    EXPECT_FALSE(preferencesOnDisk(master.prefs()).contains(tombstone));
    EXPECT_FALSE(held.releasedByLimit()) << "the window's thread waited for the write";

    held.release();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return peer.state() == QAbstractSocket::UnconnectedState; }, 60s));
    answer += peer.readAll();
    EXPECT_EQ(answer, kDeleted);
    EXPECT_TRUE(preferencesOnDisk(master.prefs()).contains(tombstone));
    EXPECT_EQ(master.count("AgentSession"), 1);
    EXPECT_FALSE(master.session(uuid(1)));
}

// A session the window deletes while a peer's DELETE of it waits for its
// tombstone's write (listed already, not yet in the file) goes only once the
// tombstone is on disk: the window's deletion waits for the file as well.
TEST(StoreSnapshotRoutes, AWindowDeletionOfASessionListedByAWaitingDeleteWaitsForTheFile) {
    Node master;
    master.addSession(uuid(1), "2025-03-01T09:00:00Z");
    master.context().save();
    ASSERT_TRUE(master.prefs().flush());
    const QByteArray tombstone = upperText(uuid(1)).toLatin1();
    std::optional<SessionsDeletion> routeDeletion;
    {
        // Let go by its limit while the window's thread waits for the file.
        testsupport::PreferencesWriteHeld held(master.prefs().filePath(), std::chrono::seconds(3));
        ASSERT_TRUE(held.ok());
        auto waiting = [](Node& node, std::optional<SessionsDeletion>& out) -> QCoro::Task<void> {
            out = co_await deleteSessionsRecordingTombstonesInBackground(node.context(), node.prefs(), {uuid(1)});
        }(master, routeDeletion);
        // Listed (off the window's thread), and held from the file.
        ASSERT_TRUE(testsupport::waitUntil([&] { return master.tombstones().contains(upperText(uuid(1))); }, 60s));
        ASSERT_FALSE(preferencesOnDisk(master.prefs()).contains(tombstone));

        EXPECT_TRUE(deleteSessionRecordingTombstone(master.context(), master.prefs(), uuid(1)));
        EXPECT_TRUE(preferencesOnDisk(master.prefs()).contains(tombstone))
            << "the session went before its tombstone reached the file";
        EXPECT_FALSE(master.session(uuid(1)));
        ASSERT_TRUE(testsupport::waitUntil([&] { return routeDeletion.has_value(); }, 60s));
    }
    EXPECT_TRUE(routeDeletion->error.empty()) << routeDeletion->error;
    EXPECT_TRUE(master.tombstones().contains(upperText(uuid(1))));
}

// A peer is shown only tombstones on disk. A GET of the snapshot while a
// DELETE (or a merge) waits for its tombstone's write lists no tombstone of
// it; once the write goes, the next GET lists it (also when nothing else
// changed since the GET before), and when the write fails, none ever does.
TEST(StoreSnapshotRoutes, ASnapshotListsOnlyTombstonesOnDisk) {
    struct Case {
        const char* name;
        bool writeFails;
        QUuid tombstone;
        std::function<QCoro::Task<QByteArray>(StoreSnapshotRoutes&)> call;
    };
    const Case cases[] = {
        {"a DELETE whose write goes", false, uuid(1),
         [](StoreSnapshotRoutes& routes) { return routes.deleteSyncedSession(uuid(1)); }},
        {"a DELETE whose write fails", true, uuid(1),
         [](StoreSnapshotRoutes& routes) { return routes.deleteSyncedSession(uuid(1)); }},
        {"a merge's tombstone of a session not stored here", false, uuid(9),
         [](StoreSnapshotRoutes& routes) {
             DatabaseSnapshotDTO pushed;
             pushed.deletedSessionIDs = std::vector<std::string>{upperText(uuid(9)).toStdString()};
             return routes.mergeDatabaseSnapshot(encodeSnapshot(pushed));
         }},
    };
    for (const Case& c : cases) {
        Node master;
        master.addSession(uuid(1), "2025-03-01T09:00:00Z");
        master.addSession(uuid(2), "2025-03-01T09:00:00Z");
        master.context().save();
        ASSERT_TRUE(master.prefs().flush());
        StoreSnapshotRoutes routes(master.context(), master.prefs(), 1ms);
        const auto snapshot = [&] {
            const QByteArray answer = testsupport::runTask(routes.dumpDatabaseSnapshot());
            EXPECT_EQ(cstest::statusLineOf(answer), "HTTP/1.1 200 OK") << c.name;
            return decodeSnapshot(cstest::bodyOf(answer).toStdString());
        };
        const auto lists = [&](const DatabaseSnapshotDTO& doc) {
            const std::vector<std::string> ids = doc.deletedSessionIDs.value_or(std::vector<std::string>{});
            return std::find(ids.begin(), ids.end(), upperText(c.tombstone).toStdString()) != ids.end();
        };
        const auto holds = [&](const DatabaseSnapshotDTO& doc, const QUuid& id) {
            return std::any_of(doc.sessions.begin(), doc.sessions.end(),
                               [&](const SyncAgentSessionDTO& s) { return s.id == id; });
        };
        ASSERT_FALSE(lists(snapshot())) << c.name;

        auto held = std::make_unique<testsupport::PreferencesWriteHeld>(master.prefs().filePath());
        ASSERT_TRUE(held->ok()) << c.name;
        std::optional<QByteArray> answer;
        QCoro::Task<void> asking = [](QCoro::Task<QByteArray> task,
                                      std::optional<QByteArray>& out) -> QCoro::Task<void> {
            out = co_await std::move(task);
        }(c.call(routes), answer);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return master.tombstones().contains(upperText(c.tombstone)); }, 30s))
            << c.name;
        const DatabaseSnapshotDTO during = snapshot();
        EXPECT_FALSE(answer) << c.name;
        EXPECT_FALSE(lists(during)) << c.name << ": a tombstone not on disk was shown";
        EXPECT_TRUE(holds(during, uuid(1))) << c.name;

        std::optional<testsupport::PreferencesOutOfReach> outOfReach;
        if (c.writeFails) {
            outOfReach.emplace(master.prefs().filePath());
            ASSERT_TRUE(outOfReach->ok()) << c.name;
        }
        EXPECT_FALSE(held->releasedByLimit()) << c.name;
        held.reset();
        ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }, 60s)) << c.name;
        EXPECT_EQ(cstest::statusLineOf(*answer),
                  c.writeFails ? "HTTP/1.1 500 Internal Server Error" : "HTTP/1.1 200 OK")
            << c.name << ": " << answer->toStdString();
        const DatabaseSnapshotDTO after = snapshot();
        EXPECT_EQ(lists(after), !c.writeFails) << c.name;
        EXPECT_EQ(holds(after, uuid(1)), c.writeFails || c.tombstone != uuid(1)) << c.name;
    }
}

// The routes, the store, or both go while a DELETE waits for its tombstone
// write: nothing of them is touched again (the sanitizer build checks), and
// the peer is still answered: deleted while the store is there, else an error
// with nothing deleted and the tombstone taken back.
TEST(StoreSnapshotRoutes, ADeleteOutlivingItsRoutesOrStoreTouchesNothingOfThem) {
    const struct {
        const char* gone;
        bool routes;
        bool store;
    } cases[] = {
        {"the routes", true, false},
        {"the store", false, true},
        {"the routes and the store", true, true},
    };
    for (const auto& c : cases) {
        Node master;
        master.addSession(uuid(1), "2025-03-01T09:00:00Z");
        master.addSession(uuid(2), "2025-03-01T09:00:00Z");
        master.context().save();
        ASSERT_TRUE(master.prefs().flush());
        auto routes = std::make_unique<StoreSnapshotRoutes>(master.context(), master.prefs(), 1ms);
        auto held = std::make_unique<testsupport::PreferencesWriteHeld>(master.prefs().filePath());
        ASSERT_TRUE(held->ok()) << c.gone;
        std::optional<QByteArray> answer;
        QCoro::Task<void> asking = [](QCoro::Task<QByteArray> task,
                                      std::optional<QByteArray>& out) -> QCoro::Task<void> {
            out = co_await std::move(task);
        }(routes->deleteSyncedSession(uuid(1)), answer);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return master.tombstones().contains(upperText(uuid(1))); }, 30s))
            << c.gone;
        EXPECT_FALSE(answer) << c.gone;
        if (c.routes) {
            routes.reset();
        }
        if (c.store) {
            master.reopen();
        }
        EXPECT_FALSE(held->releasedByLimit()) << c.gone;
        held.reset();
        ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }, 60s)) << c.gone;
        if (c.store) {
            EXPECT_EQ(cstest::statusLineOf(*answer), "HTTP/1.1 500 Internal Server Error") << c.gone;
            EXPECT_EQ(master.count("AgentSession"), 2) << c.gone;
            EXPECT_FALSE(master.tombstones().contains(upperText(uuid(1)))) << c.gone;
        } else {
            EXPECT_EQ(*answer, kDeleted) << c.gone;
            EXPECT_EQ(master.count("AgentSession"), 1) << c.gone;
            EXPECT_TRUE(master.tombstones().contains(upperText(uuid(1)))) << c.gone;
        }
    }
}

// A DELETE still waiting for its turn when the routes go is answered (an
// error, nothing of it deleted or listed), not left waiting: one whose batch
// had not begun, and one queued behind a batch whose tombstone write hangs
// (that one still ends as it would have).
TEST(StoreSnapshotRoutes, ADeleteStillQueuedWhenTheRoutesGoIsAnswered) {
    const struct {
        const char* name;
        bool behindAHangingBatch;
    } cases[] = {{"its batch not begun", false}, {"queued behind a batch whose write hangs", true}};
    const auto ask = [](QCoro::Task<QByteArray> task, std::optional<QByteArray>& out) -> QCoro::Task<void> {
        out = co_await std::move(task);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node master;
        master.addSession(uuid(1), "2025-03-01T09:00:00Z");
        master.addSession(uuid(2), "2025-03-01T09:00:00Z");
        master.context().save();
        ASSERT_TRUE(master.prefs().flush());
        auto routes = std::make_unique<StoreSnapshotRoutes>(master.context(), master.prefs(), 1ms);
        std::unique_ptr<testsupport::PreferencesWriteHeld> held;
        std::optional<QByteArray> first;
        QCoro::Task<void> askingFirst = [] () -> QCoro::Task<void> { co_return; }();
        if (c.behindAHangingBatch) {
            held = std::make_unique<testsupport::PreferencesWriteHeld>(master.prefs().filePath());
            ASSERT_TRUE(held->ok());
            askingFirst = ask(routes->deleteSyncedSession(uuid(1)), first);
            ASSERT_TRUE(
                testsupport::waitUntil([&] { return master.tombstones().contains(upperText(uuid(1))); }, 30s));
        }
        std::optional<QByteArray> queued;
        QCoro::Task<void> asking = ask(routes->deleteSyncedSession(uuid(2)), queued);
        routes.reset();
        ASSERT_TRUE(testsupport::waitUntil([&] { return queued.has_value(); }, 60s))
            << "a DELETE queued when the routes went was never answered";
        EXPECT_EQ(cstest::statusLineOf(*queued), "HTTP/1.1 500 Internal Server Error") << queued->toStdString();
        EXPECT_TRUE(cstest::bodyOf(*queued).contains("The config server stopped before the sessions could be deleted"))
            << queued->toStdString();
        if (held) {
            EXPECT_FALSE(held->releasedByLimit());
            held.reset();
            ASSERT_TRUE(testsupport::waitUntil([&] { return first.has_value(); }, 60s));
            EXPECT_EQ(*first, kDeleted);
            EXPECT_FALSE(master.session(uuid(1)));
        }
        EXPECT_TRUE(master.session(uuid(2)));
        EXPECT_EQ(master.count("AgentSession"), c.behindAHangingBatch ? 1 : 2);
        EXPECT_FALSE(master.tombstones().contains(upperText(uuid(2))));
    }
}

TEST(StoreSnapshotRoutes, ConcurrentGetsOfAnUnchangedStoreShareOneAnswer) {
    Node master;
    for (int i = 1; i <= 200; ++i) {
        auto s = master.addSession(uuid(i), "2025-03-01T09:00:00Z", std::nullopt, "session");
        master.addEvent(uuid(10000 + i), s, std::string(512, 'x'));
    }
    master.context().save();
    StoreSnapshotRoutes routes(master.context(), master.prefs());

    const std::vector<QByteArray> answers = together(16, [&](int) { return routes.dumpDatabaseSnapshot(); });
    ASSERT_EQ(cstest::statusLineOf(answers[0]), "HTTP/1.1 200 OK");
    EXPECT_GT(answers[0].size(), 200 * 512);
    for (const QByteArray& answer : answers) {
        // The same bytes, not a copy of them: one answer in memory however many wait.
        EXPECT_EQ(answer.constData(), answers[0].constData());
    }
    // A store that changed is built again, not served from the shared answer.
    master.addSession(uuid(201), "2025-03-01T09:00:00Z");
    master.context().save();
    const std::vector<QByteArray> after = together(2, [&](int) { return routes.dumpDatabaseSnapshot(); });
    EXPECT_NE(after[0].constData(), answers[0].constData());
    EXPECT_TRUE(after[0].contains(upperText(uuid(201)).toLatin1()) ||
                after[0].contains(uuid(201).toString(QUuid::WithoutBraces).toLatin1()));
    EXPECT_EQ(after[1].constData(), after[0].constData());
}

TEST(StoreSnapshotRoutes, GetsOneAfterAnotherOfAnUnchangedStoreShareTheKeptAnswer) {
    Node master;
    for (int i = 1; i <= 50; ++i) {
        auto s = master.addSession(uuid(i), "2025-03-01T09:00:00Z", std::nullopt, "session");
        master.addEvent(uuid(10000 + i), s, std::string(512, 'x'));
    }
    master.context().save();
    StoreSnapshotRoutes routes(master.context(), master.prefs());
    const auto get = [&] { return testsupport::runTask(routes.dumpDatabaseSnapshot()); };
    const auto post = [&](const QByteArray& answer) {
        const qsizetype body = answer.indexOf("\r\n\r\n") + 4;
        return cstest::statusLineOf(testsupport::runTask(
            routes.mergeDatabaseSnapshot(std::string(answer.constData() + body, std::size_t(answer.size() - body)))));
    };

    const QByteArray first = get();
    ASSERT_EQ(cstest::statusLineOf(first), "HTTP/1.1 200 OK");
    // Each GET of the unchanged store (an unchanged push between them too) is
    // the answer kept from the first, not one framed again.
    const QByteArray second = get();
    EXPECT_EQ(second.constData(), first.constData());
    EXPECT_EQ(post(first), "HTTP/1.1 200 OK");
    const QByteArray third = get();
    EXPECT_EQ(third.constData(), first.constData());

    // A change, of the records or of the tombstones alone, is answered with
    // the next GET, and that answer is then kept.
    const struct {
        const char* what;
        std::function<void()> change;
        QUuid carried;
    } changes[] = {
        {"a session saved",
         [&] {
             master.addSession(uuid(51), "2025-03-01T09:00:00Z");
             master.context().save();
         },
         uuid(51)},
        {"a tombstone listed and written to the file",
         [&] {
             master.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs),
                                        master.tombstones() << upperText(uuid(99)));
             ASSERT_TRUE(master.prefs().flush());
         },
         uuid(99)},
    };
    QByteArray before = first;
    for (const auto& c : changes) {
        c.change();
        const QByteArray changed = get();
        EXPECT_NE(changed, before) << c.what;
        EXPECT_TRUE(changed.contains(upperText(c.carried).toLatin1()) ||
                    changed.contains(c.carried.toString(QUuid::WithoutBraces).toLatin1()))
            << c.what;
        EXPECT_EQ(get().constData(), changed.constData()) << c.what;
        before = changed;
    }
}

// The store routes behind a real config server on 127.0.0.1.
struct Served {
    Served(Preferences& prefs, SnapshotRoutes& routes) {
        ConfigServer::Options options;
        options.bindAddress = QHostAddress(QHostAddress::LocalHost);
        options.homePath = home.path();
        port = testsupport::freeLoopbackPort();
        server = std::make_unique<ConfigServer>(prefs, options);
        server->router().setSnapshotRoutes(&routes);
        server->start(port);
    }
    QByteArray get() { return cstest::exchange(port, "GET /api/v2/database/sync HTTP/1.1\r\n\r\n", 60s); }
    testsupport::TempHome home;
    quint16 port = 0;
    std::unique_ptr<ConfigServer> server;
};

// A request sent now whose answer is read as it comes.
struct Sent {
    Sent(quint16 port, const QByteArray& request) {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { answer += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::connected, &socket,
                         [this, request] { socket.write(request); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool answered() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    QTcpSocket socket;
    QByteArray answer;
};

// The real routes, whose build of the snapshot throws once it is let go
// while it fails: as one that meets a failure nothing in it catches.
class FailingBuildRoutes : public StoreSnapshotRoutes {
public:
    using StoreSnapshotRoutes::StoreSnapshotRoutes;
    QCoro::Task<QByteArray> dumpDatabaseSnapshot() override {
        ++arrived;
        co_return co_await StoreSnapshotRoutes::dumpDatabaseSnapshot();
    }
    int arrived = 0;
    bool fails = true;
    QPromise<void> gate;

protected:
    QCoro::Task<QByteArray> buildSnapshotAnswer() override {
        if (!fails) {
            co_return co_await StoreSnapshotRoutes::buildSnapshotAnswer();
        }
        co_await whenDone(gate.future());
        throw StoreError("the snapshot could not be read");
    }
};

// A snapshot build that throws answers every GET that waits for it 500 with
// its reason, and the next GET builds again: none of them waits for ever,
// and the server goes on.
TEST(StoreSnapshotRoutes, ABuildThatThrowsAnswersEveryWaitingGetWithItsReason) {
    Node master;
    master.addSession(uuid(1), "2025-03-01T09:00:00Z");
    master.context().save();
    FailingBuildRoutes routes(master.context(), master.prefs());
    routes.gate.start();
    Served served(master.prefs(), routes);
    ASSERT_TRUE(served.server->isRunning());

    std::vector<std::unique_ptr<Sent>> gets;
    for (int i = 0; i < 3; ++i) {
        gets.push_back(std::make_unique<Sent>(served.port, "GET /api/v2/database/sync HTTP/1.1\r\n\r\n"));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return routes.arrived == 3; }, 60s));
    routes.gate.finish();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return std::all_of(gets.begin(), gets.end(), [](const auto& g) { return g->answered(); }); },
        60s));
    for (const auto& g : gets) {
        g->answer += g->socket.readAll();
        EXPECT_EQ(g->answer,
                  cstest::answer(500, "Internal Server Error",
                                 R"({"error":"Failed to dump database: the snapshot could not be read"})"));
    }

    routes.fails = false;
    const QByteArray next = served.get();
    EXPECT_EQ(cstest::statusLineOf(next), "HTTP/1.1 200 OK") << next.toStdString();
    EXPECT_TRUE(next.contains(upperText(uuid(1)).toLatin1()) ||
                next.contains(uuid(1).toString(QUuid::WithoutBraces).toLatin1()));
}

// A snapshot that cannot be read is answered 500 without its reason (a peer
// need not see where the store is or how it is laid out), and the reason
// goes to the log.
TEST(StoreSnapshotRoutes, AStoreThatCannotBeReadIsAnsweredPlainlyAndLogsWhy) {
    Node master;
    master.addSession(uuid(1), "2025-03-01T09:00:00Z");
    master.context().save();
    StoreSnapshotRoutes routes(master.context(), master.prefs());
    {
        SQLite::Database db(master.syncedFile().toStdString(), SQLite::OPEN_READWRITE,
                            testsupport::kStoreBusyMs);
        db.exec(R"(ALTER TABLE "PersistentStreamEvent" RENAME TO "MovedAside")");
    }
    ScopedLogCapture log;
    const QByteArray answer = testsupport::runTask(routes.dumpDatabaseSnapshot());
    EXPECT_EQ(answer, cstest::answer(500, "Internal Server Error", R"({"error":"Failed to dump database"})"));
    EXPECT_EQ(
        log.sink().count("Failed to dump database: Reading the store for the sync failed: no such table"), 1u)
        << ::testing::PrintToString(log.sink().messages());
}

// A merge whose window cannot read again a record it holds (the merge wrote
// its row) fails with that reason: the POST is answered 500 with it, and the
// server answers the next requests.
TEST(StoreSnapshotRoutes, AMergeThatThrowsWhileTheWindowTakesInItsRowsIsAnswered500) {
    Node peer;
    peer.addSession(uuid(1), "2025-03-01T09:00:00Z", at("2025-03-02T09:00:00Z"), "renamed by the peer");
    peer.context().save();
    StoreSnapshotRoutes peerRoutes(peer.context(), peer.prefs());
    const QByteArray dumped = testsupport::runTask(peerRoutes.dumpDatabaseSnapshot());
    ASSERT_EQ(cstest::statusLineOf(dumped), "HTTP/1.1 200 OK");
    const QByteArray body = cstest::bodyOf(dumped);

    Node master;
    master.addSession(uuid(1), "2025-03-01T09:00:00Z", at("2025-03-01T10:00:00Z"), "as first saved");
    master.context().save();
    const std::shared_ptr<AgentSession> held = master.session(uuid(1));
    ASSERT_TRUE(held);
    StoreSnapshotRoutes routes(master.context(), master.prefs());
    Served served(master.prefs(), routes);
    ASSERT_TRUE(served.server->isRunning());

    // Every read of the window's connection is interrupted while the merge runs.
    sqlite3* window = master.container().database(StoreConfiguration::synced).getHandle();
    sqlite3_progress_handler(
        window, 1, [](void*) { return 1; }, nullptr);
    const QByteArray merged = cstest::exchange(
        served.port,
        "POST /api/v2/database/sync HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body,
        60s);
    sqlite3_progress_handler(window, 0, nullptr, nullptr);
    EXPECT_EQ(cstest::statusLineOf(merged), "HTTP/1.1 500 Internal Server Error") << merged.toStdString();
    // The merge says so itself, or the server for it: either way with the reason.
    EXPECT_TRUE(cstest::bodyOf(merged).startsWith(R"({"error":")") &&
                cstest::bodyOf(merged).contains("Reading AgentSession again failed"))
        << merged.toStdString();

    const QByteArray health = cstest::exchange(served.port, "GET /health HTTP/1.1\r\n\r\n", 60s);
    EXPECT_EQ(cstest::statusLineOf(health), "HTTP/1.1 200 OK") << health.toStdString();
    const QByteArray next = served.get();
    EXPECT_EQ(cstest::statusLineOf(next), "HTTP/1.1 200 OK") << next.toStdString();
    EXPECT_TRUE(next.contains("renamed by the peer")) << "the part had landed before the window failed";
}

} // namespace
