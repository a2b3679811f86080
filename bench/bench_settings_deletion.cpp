// "Delete Everything" over a store of 10,000 sessions (ten agents) and
// 100,000 events: the whole deletion until its result, tombstones included,
// with the longest stretch the main thread was busy without returning to its
// event loop.
//
// DeleteEverythingWhileTheWindowSaves saves a session from the window while
// the deletion holds the store's writer lock: the save's own time (the
// deletion gives way to it) and the longest main-thread block over the whole
// deletion.

#include "BenchMain.h"
#include "BlockMeter.h"
#include "LogPeakMeter.h"

#include "core/Preferences.h"
#include "settings/AgentDataDeletion.h"
#include "store/AgentSession.h"
#include "store/CloudSettings.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreValue.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

#include "support/TestSupport.h"
#include "support/WriterLockProbe.h"

namespace {
constexpr int kSessions = 10000;
constexpr int kEventsPerSession = 10;

// Written with SQL: what is measured is the deletion.
void fill(ModelContainer& container, int eventsPerSession) {
    SQLite::Database& db = container.database(StoreConfiguration::synced);
    SQLite::Transaction transaction(db);
    SQLite::Statement agent(db, R"(INSERT INTO "PallexAgent" ("id", "name") VALUES (?, ?))");
    for (int i = 0; i < 10; ++i) {
        agent.bind(1, storevalue::uuidText(storevalue::randomUuid()));
        agent.bind(2, "Agent " + std::to_string(i));
        agent.exec();
        agent.reset();
    }
    SQLite::Statement session(
        db, R"(INSERT INTO "AgentSession" ("id", "createdAt", "agent", "isOpen") VALUES (?, ?, ?, 1))");
    SQLite::Statement event(db, R"(INSERT INTO "PersistentStreamEvent" ("id", "timestamp", "session",
        "eventType", "content") VALUES (?, ?, ?, 'output', ?))");
    for (int s = 0; s < kSessions; ++s) {
        session.bind(1, storevalue::uuidText(storevalue::randomUuid()));
        session.bind(2, std::int64_t(1764576000000) + s);
        if (s % 5 == 0) {
            session.bind(3); // a session of no agent
        } else {
            session.bind(3, std::int64_t(1 + s % 10));
        }
        session.exec();
        session.reset();
        const std::int64_t row = db.getLastInsertRowid();
        for (int e = 0; e < eventsPerSession; ++e) {
            event.bind(1, storevalue::uuidText(storevalue::randomUuid()));
            event.bind(2, std::int64_t(1764576000000) + s * 100 + e);
            event.bind(3, row);
            event.bind(4, "You: event " + std::to_string(e) + " of a session about the release");
            event.exec();
            event.reset();
        }
    }
    transaction.commit();
}

QString filledAt(const QString& folder, int eventsPerSession) {
    ModelContainer filling(folder);
    fill(filling, eventsPerSession);
    return folder;
}

// The filled store, opened again as a launch opens it, with its preferences.
struct FilledStore {
    explicit FilledStore(int eventsPerSession = kEventsPerSession)
        : container(filledAt(dir.path(), eventsPerSession)) {}
    QTemporaryDir dir;
    ModelContainer container;
    Preferences prefs{dir.filePath(QStringLiteral("prefs.ini"))};
};
} // namespace

static void DeleteEverythingOverTenThousandSessions(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FilledStore store;
        state.ResumeTiming();
        BlockMeter meter;
        QElapsedTimer clock;
        clock.start();
        const AgentDataDeletionResult result =
            testsupport::runTask(deleteAllAgentsAndSessions(store.container.mainContext(), store.prefs));
        state.counters["deletion_ms"] = double(clock.nsecsElapsed()) / 1e6;
        state.counters["longest_block_ms"] = meter.longestMs();
        if (result.error || result.sessionsDeleted != kSessions) {
            state.SkipWithError("the deletion failed");
        }
    }
}
BENCHMARK(DeleteEverythingOverTenThousandSessions)->Unit(benchmark::kMillisecond)->Iterations(3);

static void DeleteEverythingWhileTheWindowSaves(benchmark::State& state) {
    double longest = 0;
    double saveMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FilledStore store;
        ModelContext& context = store.container.mainContext();
        testsupport::WriterLockProbe probe(store.container.filePath(StoreConfiguration::synced));
        state.ResumeTiming();
        BlockMeter meter;
        std::optional<AgentDataDeletionResult> result;
        auto deleting = [](ModelContext& context, Preferences& prefs,
                           std::optional<AgentDataDeletionResult>& out) -> QCoro::Task<void> {
            out = co_await deleteAllAgentsAndSessions(context, prefs);
        }(context, store.prefs, result);
        testsupport::waitUntil([&] { return result.has_value() || probe.heldByAnother(); },
                               std::chrono::minutes(5));
        if (result) {
            state.SkipWithError("the deletion ended before it was seen writing");
            return;
        }
        context.insert(AgentSession::create(storevalue::randomUuid(), QDateTime::currentDateTimeUtc(),
                                            std::nullopt, nullptr, std::nullopt, std::nullopt, std::nullopt,
                                            true, std::string("saved during the deletion"), std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt));
        QElapsedTimer saving;
        saving.start();
        try {
            context.save();
        } catch (const std::exception& e) {
            state.SkipWithError(("the window's save failed: " + std::string(e.what())).c_str());
            return;
        }
        saveMs = std::max(saveMs, double(saving.nsecsElapsed()) / 1e6);
        testsupport::waitUntil([&] { return result.has_value(); }, std::chrono::minutes(5));
        longest = std::max(longest, meter.longestMs());
        // The session saved meanwhile goes too, once its tombstone is on disk.
        if (!result || result->error || result->sessionsDeleted != kSessions + 1) {
            state.SkipWithError("the deletion failed");
            return;
        }
    }
    state.counters["save_ms"] = saveMs;
    state.counters["longest_block_ms"] = longest;
}
BENCHMARK(DeleteEverythingWhileTheWindowSaves)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// "Delete Everything" of 10,000 sessions and 200,000 events while the window
// saves a changed synced record every `range(0)` ms (0: a quiet store): the
// deletion's time, its parts and the parts written again after giving way,
// the longest main-thread block and window save, and the largest the
// write-ahead log grew (log_peak_mb).
static void DeleteEverythingWhileTheWindowSavesEvery(benchmark::State& state) {
    const int every = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        FilledStore store(20);
        ModelContext& context = store.container.mainContext();
        auto settings = std::make_shared<CloudSettings>();
        context.insert(settings);
        context.save();
        state.ResumeTiming();
        BlockMeter meter;
        int saves = 0;
        double longestSave = 0;
        bool saveFailed = false;
        QTimer window;
        window.setInterval(every);
        QObject::connect(&window, &QTimer::timeout, [&] {
            settings->setAppTheme("theme " + std::to_string(++saves));
            QElapsedTimer saving;
            saving.start();
            try {
                context.save();
            } catch (const std::exception&) {
                saveFailed = true;
            }
            longestSave = std::max(longestSave, double(saving.nsecsElapsed()) / 1e6);
        });
        if (every > 0) {
            window.start();
        }
        LogPeakMeter log(store.container.filePath(StoreConfiguration::synced));
        QElapsedTimer clock;
        clock.start();
        std::optional<AgentDataDeletionResult> result;
        auto deleting = [](ModelContext& context, Preferences& prefs,
                           std::optional<AgentDataDeletionResult>& out) -> QCoro::Task<void> {
            out = co_await deleteAllAgentsAndSessions(context, prefs);
        }(context, store.prefs, result);
        testsupport::waitUntil([&] { return result.has_value(); }, std::chrono::minutes(10));
        window.stop();
        state.counters["deletion_ms"] = double(clock.nsecsElapsed()) / 1e6;
        state.counters["log_peak_mb"] = log.stopMb();
        state.counters["longest_block_ms"] = meter.longestMs();
        state.counters["longest_save_ms"] = longestSave;
        state.counters["window_saves"] = saves;
        if (!result || result->error || saveFailed || result->sessionsDeleted != kSessions) {
            state.SkipWithError("the deletion or a save of the window failed");
            return;
        }
        state.counters["rounds"] = result->rounds;
        state.counters["parts"] = result->parts;
        state.counters["redone_parts"] = result->redoneParts;
    }
}
BENCHMARK(DeleteEverythingWhileTheWindowSavesEvery)
    ->Arg(0)
    ->Arg(10)
    ->Arg(200)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Deletes every event, session and agent of `store` in one transaction over
// `db`, with `events` the statement that deletes the events, and reports the
// time and the log's peak.
static void deleteEverythingInOneTransaction(benchmark::State& state, FilledStore& store, SQLite::Database& db,
                                             const char* events) {
    LogPeakMeter log(store.container.filePath(StoreConfiguration::synced));
    QElapsedTimer clock;
    clock.start();
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    db.exec(events);
    const int sessions = db.exec(R"(DELETE FROM "AgentSession")");
    db.exec(R"(DELETE FROM "PallexAgent")");
    transaction.commit();
    state.counters["deletion_ms"] = double(clock.nsecsElapsed()) / 1e6;
    state.counters["log_peak_mb"] = log.stopMb();
    if (sessions != kSessions) {
        state.SkipWithError("the sessions were not all deleted");
    }
}

// What the deletions above are held against: the same rows (the store of
// DeleteEverythingWhileTheWindowSavesEvery) deleted with SQL in one
// transaction over the window's connection, nothing else writing.
static void DeleteEverythingInOneTransaction(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FilledStore store(20);
        state.ResumeTiming();
        deleteEverythingInOneTransaction(state, store, store.container.database(StoreConfiguration::synced),
                                         R"(DELETE FROM "PersistentStreamEvent")");
    }
}
BENCHMARK(DeleteEverythingInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same rows deleted as plain SQLite does: one transaction over a
// connection of its own, with SQLite's own file system and defaults (argument
// 0: as a script's sqlite3 module opens it, full sync, a 2 MB page cache,
// foreign keys off) or with the store's settings (1), so that its commit also
// folds the log it wrote (SQLite's own checkpoint), as the parts fold theirs.
// The events' DELETE names every session: without a WHERE, and with foreign
// keys off, SQLite would drop the table's pages whole instead of the rows.
static void DeleteEverythingInPlainSQLite(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FilledStore store(20);
        const std::string file = store.container.filePath(StoreConfiguration::synced).toStdString();
        SQLite::Database db(file, SQLite::OPEN_READWRITE, 5000, "unix");
        if (state.range(0) != 0) {
            db.exec("PRAGMA cache_size = -16384");
            db.exec("PRAGMA synchronous = NORMAL");
            db.exec("PRAGMA foreign_keys = ON");
        }
        state.ResumeTiming();
        deleteEverythingInOneTransaction(
            state, store, db,
            R"(DELETE FROM "PersistentStreamEvent" WHERE "session" IN (SELECT "pk" FROM "AgentSession"))");
    }
}
BENCHMARK(DeleteEverythingInPlainSQLite)
    ->ArgName("tuned")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

int main(int argc, char** argv) {
    return runBenchmarksOffscreen(argc, argv);
}
