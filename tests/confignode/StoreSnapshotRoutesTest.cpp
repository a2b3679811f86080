// The store-backed routes of a Master under many requests: deletes of ids
// nobody stored, deletes that arrive together, and GETs that arrive while
// the snapshot is being built.

#include "ConfigServerTestSupport.h"
#include "SyncStoreFixture.h"

#include "confignode/SnapshotSync.h"
#include "confignode/StoreSnapshotRoutes.h"

#include <gtest/gtest.h>

#include <functional>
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
        {"a tombstone listed",
         [&] {
             master.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs),
                                        master.tombstones() << upperText(uuid(99)));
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

} // namespace
