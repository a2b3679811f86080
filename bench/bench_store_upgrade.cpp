// The first start after an upgrade, on a store of about 243 MB: the time to
// the store being open (what the first window waits for), the peak of the
// store files' sizes while it opens, and their sizes once it is open and
// once it is closed again. Two stores: one of the schema before row ids were
// kept for good (the tables without AUTOINCREMENT), and one that an earlier
// build brought to that schema by rebuilding every table (twice the size,
// its old pages free, a long write-ahead log beside it).
//
// Beside them, two starts after ordinary use: the first store brought up to
// date, and the same after the user deleted a session of 200,000 events (a
// third of the file free then), which opens as fast (no copy of the store).
//
// Then the same stores under the real application (Xvfb): the time from
// its launch to its first window and to its main window, and the files
// meanwhile, once the main window is up and after a clean quit.
//
// Each round opens a fresh copy of the store, made outside the timing. The
// peak is sampled every millisecond by a thread of its own; SQLite's
// temporary files are unlinked at once, so the drop of the file system's
// free space is given too (other programs writing meanwhile make it noisy).
//
// Environment: CORVENAL_UPGRADE_STORE_MB (default 243).

#include "AppLaunch.h"
#include "BenchMain.h"

#include "core/Constants.h"

#include "store/ModelContainer.h"
#include "store/StoreSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

int storeMegabytes() {
    bool ok = false;
    const int mb = qEnvironmentVariableIntValue("CORVENAL_UPGRADE_STORE_MB", &ok);
    return ok && mb > 0 ? mb : 243;
}

StoreSchema earlierSchema() {
    StoreSchema schema;
    addCoreStoreRecords(schema);
    addProviderRecords(schema);
    addWorkspaceRecords(schema);
    return schema;
}

// Bytes on disk of the store files (database, log, shared memory).
std::int64_t filesSize(const QString& folder) {
    std::int64_t sum = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        struct stat st {};
        if (::stat(info.filePath().toLocal8Bit().constData(), &st) == 0) {
            sum += static_cast<std::int64_t>(st.st_blocks) * 512;
        }
    }
    return sum;
}

std::int64_t freeBytes(const QString& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.toLocal8Bit().constData(), &fs) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

std::int64_t databaseBytes(SQLite::Database& db) {
    return db.execAndGet("PRAGMA page_count").getInt64() * db.execAndGet("PRAGMA page_size").getInt64();
}

// Sessions with their stream events in Synced, cached gateway events in
// Local, about nine tenths and one tenth of `megabytes`.
void fill(const QString& folder, int megabytes) {
    { ModelContainer made(folder, earlierSchema()); }
    const std::string content(420, 'x');
    const std::int64_t total = static_cast<std::int64_t>(megabytes) * 1024 * 1024;
    {
        SQLite::Database db(QDir(folder).filePath(QStringLiteral("Synced.sqlite")).toStdString(),
                            SQLite::OPEN_READWRITE);
        db.exec("PRAGMA journal_mode = WAL");
        db.exec("INSERT INTO PallexAgent (id) VALUES ('agent')");
        int session = 0;
        while (databaseBytes(db) < total * 9 / 10) {
            SQLite::Transaction t(db);
            SQLite::Statement addSession(db,
                                         "INSERT INTO AgentSession (id, createdAt, agent) VALUES (?, 0, 1)");
            SQLite::Statement addEvent(
                db, "INSERT INTO PersistentStreamEvent (id, timestamp, session, sessionID, "
                    "eventType, content) VALUES (?, ?, ?, ?, 'output', ?)");
            for (int s = 0; s < 50; ++s, ++session) {
                const std::string sessionId = "session-" + std::to_string(session);
                addSession.bind(1, sessionId);
                addSession.exec();
                addSession.reset();
                const std::int64_t row = db.getLastInsertRowid();
                for (int e = 0; e < 100; ++e) {
                    addEvent.bind(1, sessionId + "-event-" + std::to_string(e));
                    addEvent.bind(2, static_cast<std::int64_t>(e));
                    addEvent.bind(3, row);
                    addEvent.bind(4, sessionId);
                    addEvent.bind(5, content);
                    addEvent.exec();
                    addEvent.reset();
                }
            }
            t.commit();
        }
    }
    {
        SQLite::Database db(QDir(folder).filePath(QStringLiteral("Local.sqlite")).toStdString(),
                            SQLite::OPEN_READWRITE);
        db.exec("PRAGMA journal_mode = WAL");
        int n = 0;
        while (databaseBytes(db) < total / 10) {
            SQLite::Transaction t(db);
            SQLite::Statement add(
                db, "INSERT INTO GatewayEventCache (id, sessionId, sequence, eventTypeRaw, "
                    "runtimeKindRaw, createdAt, text) VALUES (?, 's', ?, 'output', 'r', 'c', ?)");
            for (int i = 0; i < 5000; ++i, ++n) {
                add.bind(1, "cached-" + std::to_string(n));
                add.bind(2, n);
                add.bind(3, content);
                add.exec();
                add.reset();
            }
            t.commit();
        }
    }
}

// What an earlier build left: each table rebuilt beside the old one, under
// one transaction, with the log as long as the copy.
void rebuildAsAnEarlierBuildDid(const QString& folder) {
    for (const auto& [file, version] : {std::pair{"Synced.sqlite", 4}, std::pair{"Local.sqlite", 3}}) {
        SQLite::Database db(QDir(folder).filePath(QString::fromLatin1(file)).toStdString(),
                            SQLite::OPEN_READWRITE);
        db.exec("PRAGMA journal_mode = WAL");
        db.exec("PRAGMA foreign_keys = OFF");
        std::vector<std::pair<std::string, std::string>> tables;
        {
            SQLite::Statement q(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND sql LIKE "
                                    "'%\"pk\" INTEGER PRIMARY KEY,%'");
            while (q.executeStep()) {
                tables.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());
            }
        }
        SQLite::Transaction t(db);
        for (auto [name, sql] : tables) {
            const std::string key = "\"pk\" INTEGER PRIMARY KEY,";
            sql.replace(sql.find(key), key.size(), "\"pk\" INTEGER PRIMARY KEY AUTOINCREMENT,");
            const std::string quoted = "\"" + name + "\"";
            sql.replace(sql.find(quoted), quoted.size(), "\"" + name + "_rebuilt\"");
            std::vector<std::string> indexes;
            {
                SQLite::Statement q(db,
                                    "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND "
                                    "sql IS NOT NULL");
                q.bind(1, name);
                while (q.executeStep()) {
                    indexes.push_back(q.getColumn(0).getString());
                }
            }
            db.exec(sql);
            db.exec("INSERT INTO \"" + name + "_rebuilt\" SELECT * FROM " + quoted);
            db.exec("DROP TABLE " + quoted);
            db.exec("ALTER TABLE \"" + name + "_rebuilt\" RENAME TO " + quoted);
            for (const std::string& index : indexes) {
                db.exec(index);
            }
        }
        db.exec("INSERT INTO StoreSchemaSteps (version, description) VALUES (" + std::to_string(version) +
                ", 'row ids are never given again')");
        db.exec("PRAGMA user_version = " + std::to_string(version));
        t.commit();
        // An earlier build's process ended without closing its connections.
        db.exec("PRAGMA wal_checkpoint(PASSIVE)");
    }
}

bool copyFolder(const QString& from, const QString& to) {
    for (const QFileInfo& info : QDir(from).entryInfoList(QDir::Files)) {
        if (!QFile::copy(info.filePath(), QDir(to).filePath(info.fileName()))) {
            return false;
        }
    }
    return true;
}

// Largest sum of the folder's file sizes, and largest drop of the file
// system's free space, while it runs.
class DiskPeak {
public:
    explicit DiskPeak(QString folder)
        : m_folder(std::move(folder)), m_freeBefore(freeBytes(m_folder)), m_thread([this] { run(); }) {}
    ~DiskPeak() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    std::int64_t files() const { return m_files; }
    std::int64_t drop() const { return m_drop; }

private:
    void run() {
        while (!m_stop) {
            m_files = std::max(m_files.load(), filesSize(m_folder));
            m_drop = std::max(m_drop.load(), m_freeBefore - freeBytes(m_folder));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    QString m_folder;
    std::int64_t m_freeBefore;
    std::atomic<std::int64_t> m_files{0};
    std::atomic<std::int64_t> m_drop{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

const QString& earlierStore() {
    static QTemporaryDir dir;
    static const QString path = [] {
        fill(dir.path(), storeMegabytes());
        return dir.path();
    }();
    return path;
}

const QString& rebuiltStore() {
    static QTemporaryDir dir;
    static const QString path = [] {
        copyFolder(earlierStore(), dir.path());
        rebuildAsAnEarlierBuildDid(dir.path());
        return dir.path();
    }();
    return path;
}

// The earlier store brought up to date by this build: a store after ordinary
// use, nothing deleted.
const QString& currentStore() {
    static QTemporaryDir dir;
    static const QString path = [] {
        copyFolder(earlierStore(), dir.path());
        ModelContainer upgraded(dir.path());
        return dir.path();
    }();
    return path;
}

// The same store after the user deleted a session of 200,000 events: the
// session written and then deleted by the statements the deletion's parts
// run, which leave the same pages free (about a third of the file).
const QString& storeAfterALongDeletion() {
    static QTemporaryDir dir;
    static const QString path = [] {
        copyFolder(currentStore(), dir.path());
        SQLite::Database db(QDir(dir.path()).filePath(QStringLiteral("Synced.sqlite")).toStdString(),
                            SQLite::OPEN_READWRITE);
        db.exec("PRAGMA journal_mode = WAL");
        const std::string content(420, 'x');
        {
            SQLite::Transaction t(db);
            db.exec("INSERT INTO AgentSession (id, createdAt, agent) VALUES ('long-session', 0, 1)");
            const std::int64_t row = db.getLastInsertRowid();
            SQLite::Statement addEvent(
                db, "INSERT INTO PersistentStreamEvent (id, timestamp, session, sessionID, "
                    "eventType, content) VALUES (?, ?, ?, 'long-session', 'output', ?)");
            for (int e = 0; e < 200000; ++e) {
                addEvent.bind(1, "long-session-event-" + std::to_string(e));
                addEvent.bind(2, static_cast<std::int64_t>(e));
                addEvent.bind(3, row);
                addEvent.bind(4, content);
                addEvent.exec();
                addEvent.reset();
            }
            t.commit();
        }
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        db.exec("DELETE FROM PersistentStreamEvent WHERE session = (SELECT pk FROM AgentSession WHERE id = "
                "'long-session')");
        db.exec("DELETE FROM AgentSession WHERE id = 'long-session'");
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        return dir.path();
    }();
    return path;
}

constexpr double kMB = 1024.0 * 1024.0;

// What the files of one run's copy came to, in MB.
struct CopySizes {
    double peak = 0;   // of the files while the step ran
    double drop = 0;   // of the free disk while the step ran
    double closed = 0; // of the files once the step's connections closed
};

// Each iteration copies `source` (untimed), times `step` on the copy while
// the disk is sampled, then hands the copy to `settle` (untimed), which
// closes what the step left open. An error of either ends the case.
template <class Step, class Settle>
std::optional<CopySizes> runOnCopies(benchmark::State& state, const QString& source, Step step, Settle settle) {
    CopySizes most;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        if (!copyFolder(source, dir.path())) {
            state.SkipWithError("the store could not be copied");
            return std::nullopt;
        }
        // The copy's write-back is not the step's.
        ::sync();
        DiskPeak sampler(dir.path());
        state.ResumeTiming();
        auto opened = step(dir.path());
        state.PauseTiming();
        sampler.stop();
        if (const std::optional<std::string> error = settle(opened, dir.path())) {
            state.SkipWithError(error->c_str());
            return std::nullopt;
        }
        most.closed = static_cast<double>(filesSize(dir.path())) / kMB;
        most.peak = std::max(most.peak, static_cast<double>(sampler.files()) / kMB);
        most.drop = std::max(most.drop, static_cast<double>(sampler.drop()) / kMB);
        state.ResumeTiming();
    }
    return most;
}

void firstStart(benchmark::State& state, const QString& (*store)()) {
    const QString& source = store();
    double open = 0;
    const std::optional<CopySizes> sizes = runOnCopies(
        state, source, [](const QString& folder) { return std::make_unique<ModelContainer>(folder); },
        [&](std::unique_ptr<ModelContainer>& container, const QString& folder) -> std::optional<std::string> {
            if (!container->recoveryNotices().empty()) {
                return container->recoveryNotices().front().message.toStdString();
            }
            open = static_cast<double>(filesSize(folder)) / kMB;
            container.reset();
            return std::nullopt;
        });
    if (!sizes) {
        return;
    }
    state.counters["MB_before"] = static_cast<double>(filesSize(source)) / kMB;
    state.counters["MB_peak"] = sizes->peak;
    state.counters["MB_fs_drop_peak"] = sizes->drop;
    state.counters["MB_open"] = open;
    state.counters["MB_after_close"] = sizes->closed;
}

// For comparison: the step as the earlier build took it (every table rebuilt
// in one transaction), on the same store, its connections then closed.
void BM_EarlierBuildsRebuildingStep(benchmark::State& state) {
    const QString& source = earlierStore();
    const std::optional<CopySizes> sizes = runOnCopies(
        state, source,
        [](const QString& folder) {
            rebuildAsAnEarlierBuildDid(folder);
            return 0;
        },
        [](int, const QString&) -> std::optional<std::string> { return std::nullopt; });
    if (!sizes) {
        return;
    }
    state.counters["MB_before"] = static_cast<double>(filesSize(source)) / kMB;
    state.counters["MB_peak"] = sizes->peak;
    state.counters["MB_after"] = sizes->closed;
}

void BM_StartWithNothingDeleted(benchmark::State& state) {
    firstStart(state, &currentStore);
}
void BM_StartAfterDeletingA200000EventSession(benchmark::State& state) {
    firstStart(state, &storeAfterALongDeletion);
}

void BM_FirstStartOfAnEarlierSchema(benchmark::State& state) {
    firstStart(state, &earlierStore);
}
void BM_FirstStartAfterAnEarlierRebuild(benchmark::State& state) {
    firstStart(state, &rebuiltStore);
}

// The real application's first start on a copy of `store` in a home of its
// own, under Xvfb: the time from the launch to its first window (the
// opening's window, if a compaction shows one) and to its main window, the
// store files meanwhile, once the main window is up, and after a clean quit
// (SIGTERM, as a logout sends). Skipped without Xvfb.
void firstWindow(benchmark::State& state, const QString& (*store)()) {
    static applaunch::VirtualScreen screen;
    static const bool started = !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() && screen.start();
    if (!started) {
        state.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    const QString& source = store();
    // The application's store folder and preferences are found by its name.
    const QString benchName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QString::fromLatin1(Constants::kAppIdentifier));
    double first = 0;
    double main = 0;
    double open = 0;
    double closed = 0;
    CopySizes most;
    std::string failure;
    for (auto _ : state) {
        applaunch::Home home;
        home.enter();
        home.writeClientPreferences();
        const QString folder = defaultStoreFolder();
        if (!QDir().mkpath(folder) || !copyFolder(source, folder)) {
            failure = "the store could not be copied";
            break;
        }
        // The copy's write-back is not the start's.
        ::sync();
        DiskPeak sampler(folder);
        QProcess app;
        app.setProcessEnvironment(home.environment(screen));
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        app.start(QStringLiteral(CORVENAL_EXECUTABLE), {});
        if (!app.waitForStarted(10000)) {
            failure = "the application did not start";
            break;
        }
        first = main = -1;
        while (clock.elapsed() < 120000 && app.state() == QProcess::Running && main < 0) {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            if (first < 0 && screen.hasMappedWindow(app.processId())) {
                first = now;
            }
            if (screen.hasMappedWindow(app.processId(), applaunch::VirtualScreen::Kind::notSplash)) {
                main = now;
                // Mapped between the two looks: the main window came first.
                first = first < 0 ? now : first;
            }
            QThread::usleep(1000);
        }
        open = static_cast<double>(filesSize(folder)) / kMB;
        app.terminate();
        const bool ended = app.waitForFinished(60000);
        sampler.stop();
        if (main < 0 || !ended) {
            app.kill();
            app.waitForFinished();
            failure = main < 0 ? "no main window came" : "the application did not quit";
            break;
        }
        state.SetIterationTime(main / 1e3);
        closed = static_cast<double>(filesSize(folder)) / kMB;
        most.peak = std::max(most.peak, static_cast<double>(sampler.files()) / kMB);
        most.drop = std::max(most.drop, static_cast<double>(sampler.drop()) / kMB);
    }
    QCoreApplication::setApplicationName(benchName);
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    state.counters["first_window_ms"] = first;
    state.counters["main_window_ms"] = main;
    state.counters["MB_before"] = static_cast<double>(filesSize(source)) / kMB;
    state.counters["MB_peak"] = most.peak;
    state.counters["MB_fs_drop_peak"] = most.drop;
    state.counters["MB_main_window"] = open;
    state.counters["MB_after_quit"] = closed;
}

void BM_FirstWindowWithNothingDeleted(benchmark::State& state) {
    firstWindow(state, &currentStore);
}
void BM_FirstWindowAfterDeletingA200000EventSession(benchmark::State& state) {
    firstWindow(state, &storeAfterALongDeletion);
}

void BM_FirstWindowOfAnEarlierSchema(benchmark::State& state) {
    firstWindow(state, &earlierStore);
}
void BM_FirstWindowAfterAnEarlierRebuild(benchmark::State& state) {
    firstWindow(state, &rebuiltStore);
}

BENCHMARK(BM_EarlierBuildsRebuildingStep)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FirstStartOfAnEarlierSchema)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstStartAfterAnEarlierRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartWithNothingDeleted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartAfterDeletingA200000EventSession)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstWindowWithNothingDeleted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FirstWindowAfterDeletingA200000EventSession)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_FirstWindowOfAnEarlierSchema)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FirstWindowAfterAnEarlierRebuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarksOffscreen(argc, argv);
}
