// The deletion of one long session through every path that deletes one, each
// through the entry point its screen or peer uses, in a store that also holds
// 10,000 other sessions (three events each, in both files) and 20 agents.
//
//   BM_WorkspaceDetailDelete/<events>  the workspace detail's confirmed delete
//                                      (Synced: the session and its events)
//   BM_SessionsListDelete/<events>     the Sessions section's confirmed delete
//                                      of a cached session (Local: the cached
//                                      session and its cached events; the
//                                      gateway's DELETE goes to a fake)
//   BM_AgentsHubDelete/<events>        the Agents page's delete of an agent
//                                      whose one session is the long one (the
//                                      gateway answers its DELETE with 200)
//   BM_PeerSessionDelete/<events>      a peer's DELETE of the session, sent
//                                      over loopback to a real config server
//   BM_CrowdedWorkspaceDetailDelete    the workspace detail's delete in a
//                                      store whose workspace holds 40,010
//                                      other sessions, the page open or not
//
// The agent picker deletes only the session it has just stored when the
// gateway refuses to start it: a new session that has no events yet (the
// console that writes them opens only once the start succeeded), so it has
// no case here.
//
// Each case measures, from the call to the moment the session's row and all
// of its events are gone from the file (read from a connection of its own):
//   - the time itself (the case's time, and total_ms);
//   - longest_block_ms: the longest stretch the window's event loop did not
//     turn (BlockMeter);
//   - part_hold_ms: the longest a part of work done in parts held the writer
//     lock (PartRunner::longestHold(), 0 when nothing ran in parts);
//   - parts: the parts that landed (PartRunner::partsLanded());
//   - probe_hold_ms: the longest stretch a probe on a thread of its own found
//     the writer lock of the file the deletion writes taken, trying
//     BEGIN IMMEDIATE every millisecond (holds that follow each other with
//     no try between them read as one), and probe_single_hold_ms: the same
//     stretches cut at every commit landing between two tries, so that
//     holds that end in a commit read apart (LockHoldMeter);
//   - saves, saves_failed, longest_save_ms: the window changing a record of
//     that same file and saving every 10 ms meanwhile (the second argument,
//     saving, is 1; with 0 nothing else writes);
//   - log_peak_mb: the largest the file's write-ahead log grew, and
//     log_restarts: how often it was started over (LogPeakMeter);
//   - anon_before_mb, anon_after_mb: the process's anonymous memory (its
//     proportional share, from /proc/self/smaps_rollup) before the deletion
//     and once it is over and its part runners have closed;
//     after_block_ms: the window's longest block while they close.
//
//   BM_OneTransactionDelete/<events>/<file> is what the deletions are held
//   against: the same rows (file 0: the Synced session and its events; 1: the
//   cached session and its cached events) deleted with SQL in one transaction
//   over the window's connection, nothing else writing.
//   BM_PlainSQLiteDelete/<events>/<file>/<tuned> deletes them as plain SQLite
//   does: over a connection of its own with SQLite's own file system, its
//   defaults (tuned 0) or the store's settings (1), and SQLite's own
//   checkpoint folding the log at the commit (commit_ms).
//
//   BM_NearlyFullDiskDelete/<MB free> deletes the long session from the
//   workspace detail, the window saving, on a disk that has that much room
//   beyond the store (a filler file takes the rest), and then lets two starts
//   finish it as the application's start does. It fills the disk it runs on,
//   so it runs only where CORVENAL_BENCH_SMALL_VOLUME names the temporary
//   folder (TMPDIR) as a small volume of its own, a loop-mounted image say.
//   free_min_mb: the least room the disk had (statvfs, every millisecond);
//   failed: 1 when the deletion reported a failure; relisted_ms: from its
//   alert until the page listed the session again; start<n>_free_min_mb and
//   start<n>_failed, start<n>_events_left: each start's.
//
// The store is built once with SQL and copied for each case; the long
// session is added to the copy. Run inside scripts/with-test-session.sh.

#include "BenchMain.h"
#include "BlockMeter.h"
#include "LockHoldMeter.h"
#include "LogPeakMeter.h"
#include "PeerExchange.h"
#include "RandomIds.h"
#include "SmapsRollup.h"

#include "agents/ui/AgentsHubModel.h"
#include "confignode/ConfigServer.h"
#include "confignode/SnapshotSync.h"
#include "confignode/StoreSnapshotRoutes.h"
#include "core/PreferenceKeys.h"
#include "store/AgentSession.h"
#include "store/FetchDescriptor.h"
#include "store/GatewayCacheStore.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/ModelProviderConfig.h"
#include "store/PallexAgent.h"
#include "store/PartRunner.h"
#include "store/StoreValue.h"
#include "workspaces/ui/SessionsListModel.h"
#include "workspaces/ui/WorkspaceDetailModel.h"
#include "workspaces/ui/WorkspaceDetailView.h"

#include "support/RuntimeFacadeRig.h"
#include "support/StoreConnection.h"
#include "support/TestSupport.h"
#include "support/WriterLockProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kOtherSessions = 10000;
constexpr int kCrowdedSessions = 40010;
constexpr int kEventsPerOther = 3;
constexpr int kAgents = 20;
constexpr std::int64_t kStart = 1764576000000; // ms since the epoch
constexpr auto kSavePeriod = 10ms;
constexpr auto kCaseLimit = std::chrono::minutes(5);
const char* const kWorkspace = "bench-workspace";
const char* const kProvider = "bench-provider";

// The process's proportional share of anonymous memory, in MiB.
double anonymousMiB() { return smapsRollupKiB("Pss_Anon:").value_or(0) / 1024.0; }

std::string text(const QUuid& id) {
    return storevalue::uuidText(id);
}

std::string payloadOf(const std::string& sessionId, std::int64_t sequence) {
    return R"({"type":"message_delta","session_id":")" + sessionId + R"(","sequence":)" +
           std::to_string(sequence) +
           R"(,"text":"Some streamed output of a typical frame, a few words long."})";
}

// Statements that add rows to a store file, prepared once per file.
class SyncedRows {
public:
    explicit SyncedRows(SQLite::Database& db)
        : m_db(db), m_agent(db, R"(INSERT INTO "PallexAgent" ("id", "name") VALUES (?, ?))"),
          m_session(db, R"(INSERT INTO "AgentSession" ("id", "createdAt", "agent", "isOpen", "title",
              "workspaceId", "workspaceName") VALUES (?, ?, ?, 1, ?, ?, ?))"),
          m_event(db, R"(INSERT INTO "PersistentStreamEvent" ("id", "timestamp", "session", "sessionID",
              "eventType", "content") VALUES (?, ?, ?, ?, 'output', ?))") {}

    std::int64_t agent(const QUuid& id, const std::string& name) {
        m_agent.bind(1, text(id));
        m_agent.bind(2, name);
        return insert(m_agent);
    }
    std::int64_t session(const QUuid& id, std::int64_t agentRow, const std::string& title,
                         const std::string& workspace) {
        m_session.bind(1, text(id));
        m_session.bind(2, kStart);
        m_session.bind(3, agentRow);
        m_session.bind(4, title);
        m_session.bind(5, workspace);
        m_session.bind(6, workspace);
        return insert(m_session);
    }
    void events(std::mt19937_64& random, std::int64_t sessionRow, const QUuid& session, int count) {
        const std::string sessionText = text(session);
        for (int e = 0; e < count; ++e) {
            m_event.bind(1, text(randomVersion4Id(random)));
            m_event.bind(2, kStart + e);
            m_event.bind(3, sessionRow);
            m_event.bind(4, sessionText);
            m_event.bind(5, "Some assistant output of a typical frame, event " + std::to_string(e));
            insert(m_event);
        }
    }

private:
    std::int64_t insert(SQLite::Statement& statement) {
        statement.exec();
        statement.reset();
        return m_db.getLastInsertRowid();
    }
    SQLite::Database& m_db;
    SQLite::Statement m_agent;
    SQLite::Statement m_session;
    SQLite::Statement m_event;
};

class LocalRows {
public:
    explicit LocalRows(SQLite::Database& db)
        : m_session(db, R"(INSERT INTO "GatewaySessionCache" ("id", "agentId", "workspaceId", "status",
              "createdAt", "updatedAt", "title") VALUES (?, ?, ?, 'idle', ?, ?, ?))"),
          m_event(db, R"(INSERT INTO "GatewayEventCache" ("id", "sessionId", "sequence", "eventTypeRaw",
              "runtimeKindRaw", "createdAt", "text", "payloadJson")
              VALUES (?, ?, ?, 'message_delta', 'antigravity', '2025-12-01T09:00:00Z', ?, ?))") {}

    void session(const QUuid& id, const QUuid& agent, const std::string& workspace, const std::string& title,
                 int order) {
        const std::string created = "2025-12-01T09:" + std::to_string(10 + order % 50) + ":00Z";
        m_session.bind(1, text(id));
        m_session.bind(2, text(agent));
        m_session.bind(3, workspace);
        m_session.bind(4, created);
        m_session.bind(5, created);
        m_session.bind(6, title);
        m_session.exec();
        m_session.reset();
    }
    void events(std::mt19937_64& random, const QUuid& session, int count) {
        const std::string sessionText = text(session);
        for (int e = 0; e < count; ++e) {
            m_event.bind(1, text(randomVersion4Id(random)));
            m_event.bind(2, sessionText);
            m_event.bind(3, std::int64_t(e + 1));
            m_event.bind(4, "Some streamed output of a typical frame, event " + std::to_string(e));
            m_event.bind(5, payloadOf(sessionText, e + 1));
            m_event.exec();
            m_event.reset();
        }
    }

private:
    SQLite::Statement m_session;
    SQLite::Statement m_event;
};

QString fileIn(const QString& folder, StoreConfiguration configuration) {
    return QDir(folder).filePath(ModelContainer::fileName(configuration));
}

// The ids every case's store holds besides the long session.
struct OtherIds {
    std::vector<QUuid> agents;
    QUuid heldSession; // the session whose title the window saves
};

// The store without the long session, built once: the schema as the
// container makes it, then the rows with SQL.
class BaseStore {
public:
    // 10,000 other sessions, one in ten of them in the benchmarked workspace.
    static const BaseStore& shared() {
        static const BaseStore base(kOtherSessions, 10);
        return base;
    }
    // 40,010 other sessions, every one in the benchmarked workspace.
    static const BaseStore& crowded() {
        static const BaseStore base(kCrowdedSessions, 1);
        return base;
    }
    const QString& folder() const { return m_folder; }
    const OtherIds& ids() const { return m_ids; }

private:
    BaseStore(int sessions, int everyNthInWorkspace) {
        m_folder = m_dir.path();
        { ModelContainer schemaOnly(m_folder); }
        std::mt19937_64 random(20261213);
        {
            SQLite::Database db(fileIn(m_folder, StoreConfiguration::synced).toStdString(),
                                SQLite::OPEN_READWRITE);
            SQLite::Transaction transaction(db);
            SyncedRows rows(db);
            std::vector<std::int64_t> agentRows;
            for (int a = 0; a < kAgents; ++a) {
                m_ids.agents.push_back(randomVersion4Id(random));
                agentRows.push_back(rows.agent(m_ids.agents.back(), "Agent " + std::to_string(a)));
            }
            for (int i = 0; i < sessions; ++i) {
                const QUuid id = randomVersion4Id(random);
                if (i == 0) {
                    m_ids.heldSession = id;
                }
                const std::string workspace = i % everyNthInWorkspace == 0
                                                  ? std::string(kWorkspace)
                                                  : "workspace-" + std::to_string(i % 50);
                const std::int64_t row = rows.session(id, agentRows[std::size_t(i % kAgents)],
                                                      "Session " + std::to_string(i), workspace);
                rows.events(random, row, id, kEventsPerOther);
            }
            transaction.commit();
        }
        {
            SQLite::Database db(fileIn(m_folder, StoreConfiguration::local).toStdString(),
                                SQLite::OPEN_READWRITE);
            SQLite::Transaction transaction(db);
            LocalRows rows(db);
            for (int i = 0; i < kOtherSessions; ++i) {
                const QUuid id = randomVersion4Id(random);
                rows.session(id, m_ids.agents[std::size_t(i % kAgents)],
                             "workspace-" + std::to_string(i % 50), "Cached session " + std::to_string(i), i);
                rows.events(random, id, kEventsPerOther);
            }
            SQLite::Statement provider(
                db, R"(INSERT INTO "ModelProviderConfig" ("id", "name") VALUES (?, 'Bench'))");
            provider.bind(1, kProvider);
            provider.exec();
            transaction.commit();
        }
    }

    QTemporaryDir m_dir;
    QString m_folder;
    OtherIds m_ids;
};

// A copy of the base store with the long session of `events` events: in the
// Synced file (with an agent of its own, in the benchmarked workspace) or in
// the Local file (a cached session with its cached events).
struct LongSession {
    QUuid id = QUuid::createUuid();
    QUuid agent = QUuid::createUuid();
};

LongSession copyWithLongSession(const BaseStore& base, const QString& into, StoreConfiguration where,
                                int events) {
    for (const QString& name : QDir(base.folder()).entryList(QDir::Files)) {
        QFile::copy(QDir(base.folder()).filePath(name), QDir(into).filePath(name));
    }
    LongSession made;
    std::mt19937_64 random(std::random_device{}());
    SQLite::Database db(fileIn(into, where).toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    if (where == StoreConfiguration::synced) {
        SyncedRows rows(db);
        const std::int64_t agentRow = rows.agent(made.agent, "Long agent");
        const std::int64_t row = rows.session(made.id, agentRow, "Long session", kWorkspace);
        rows.events(random, row, made.id, events);
    } else {
        LocalRows rows(db);
        rows.session(made.id, made.agent, kWorkspace, "Long session", 0);
        rows.events(random, made.id, events);
    }
    transaction.commit();
    return made;
}

// Whether the long session and every one of its events are gone from the
// file, read from a connection of its own (looked at most every 2 ms: the
// window's thread polls it).
class GoneFromFile {
public:
    GoneFromFile(const QString& file, StoreConfiguration where, const QUuid& id)
        : m_db(file.toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs),
          m_session(m_db, where == StoreConfiguration::synced
                              ? R"(SELECT "pk" FROM "AgentSession" WHERE "id" = ?)"
                              : R"(SELECT "pk" FROM "GatewaySessionCache" WHERE "id" = ?)"),
          m_events(m_db, where == StoreConfiguration::synced
                             ? R"(SELECT 1 FROM "PersistentStreamEvent" WHERE "session" = ? LIMIT 1)"
                             : R"(SELECT 1 FROM "GatewayEventCache" WHERE "sessionId" = ? LIMIT 1)"),
          m_where(where), m_id(text(id)) {
        m_session.bind(1, m_id);
        if (m_session.executeStep()) {
            m_row = m_session.getColumn(0).getInt64();
        }
        m_session.reset();
        m_clock.start();
    }

    bool operator()() {
        if (m_gone) {
            return true;
        }
        if (m_clock.isValid() && m_clock.nsecsElapsed() < 2000000) {
            return false;
        }
        m_clock.restart();
        m_session.bind(1, m_id);
        const bool sessionThere = m_session.executeStep();
        m_session.reset();
        if (m_where == StoreConfiguration::synced) {
            m_events.bind(1, m_row);
        } else {
            m_events.bind(1, m_id);
        }
        const bool eventThere = m_events.executeStep();
        m_events.reset();
        m_gone = !sessionThere && !eventThere;
        return m_gone;
    }

    // Whether the session was there to begin with.
    bool found() const { return m_row != 0; }

private:
    SQLite::Database m_db;
    SQLite::Statement m_session;
    SQLite::Statement m_events;
    StoreConfiguration m_where;
    std::string m_id;
    std::int64_t m_row = 0;
    QElapsedTimer m_clock;
    bool m_gone = false;
};

// The window changing a record with `change` and saving the main context
// every period while started: how many saves landed and failed, the longest.
class WindowSaves {
public:
    WindowSaves(ModelContext& context, std::function<void(int)> change)
        : m_context(context), m_change(std::move(change)) {
        m_timer.setInterval(kSavePeriod);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { save(); });
    }
    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    int saves() const { return m_saves; }
    int failures() const { return m_failures; }
    double longestMs() const { return m_longestMs; }

private:
    void save() {
        QElapsedTimer saving;
        saving.start();
        try {
            m_change(m_saves + m_failures + 1);
            m_context.save();
            ++m_saves;
        } catch (const std::exception&) {
            ++m_failures;
        }
        m_longestMs = std::max(m_longestMs, double(saving.nsecsElapsed()) / 1e6);
    }

    ModelContext& m_context;
    std::function<void(int)> m_change;
    QTimer m_timer;
    int m_saves = 0;
    int m_failures = 0;
    double m_longestMs = 0;
};

// One case's store, runtime facade over a fake gateway, and the window's
// saves, for a long session in `where`.
struct DeletionRig : RuntimeFacadeRig {
    QTemporaryDir storeDir;
    StoreConfiguration where;
    const BaseStore& base;
    LongSession longSession;
    std::unique_ptr<ModelContainer> container;

    DeletionRig(StoreConfiguration in, int events, const BaseStore& from = BaseStore::shared())
        : where(in), base(from), longSession(copyWithLongSession(from, storeDir.path(), in, events)),
          container(std::make_unique<ModelContainer>(storeDir.path())) {
        // The config server's notice of a window's delete goes to the fake
        // too, never to whatever listens on the usual port here.
        prefs.setText(PrefKey::configServerEndpoint, gateway.rootUrl());
        const testsupport::FakeReply deleted = testsupport::FakeReply::json(Json{{"status", "deleted"}});
        gateway.on("DELETE", "/api/v2/sessions/" + QByteArray::fromStdString(text(longSession.id)), deleted);
        gateway.on("DELETE", "/api/v2/agents/" + QByteArray::fromStdString(text(longSession.agent)), deleted);
        // The copy of the store (hundreds of MB) and the files the previous
        // case removed reach the disk now: their write-back and discards
        // would otherwise fall into this case's measurement, which is the
        // deletion's own disk work beside the window's saves.
        ::sync();
    }
    // The case's part runners close their connections before the container
    // closes its own: the last connection of a file folds its log in,
    // deletes it and frees its blocks, disk work that would otherwise fall
    // into the next case's measurement.
    ~DeletionRig() {
        if (!testsupport::waitUntil([] { return PartRunner::openRunners() == 0; }, 60s)) {
            std::fprintf(stderr, "A part runner of the case is still open\n");
        }
        container.reset();
    }

    ModelContext& context() { return container->mainContext(); }
    QString file() const { return container->filePath(where); }

    // What the window saves: a title of another session in the Synced file,
    // the provider's name in the Local file.
    std::function<void(int)> windowChange() {
        if (where == StoreConfiguration::synced) {
            auto held = context().fetch<AgentSession>(FetchDescriptor<AgentSession>(
                Predicate::equal("id", storevalue::fromUuid(base.ids().heldSession))));
            if (held.empty()) {
                throw std::runtime_error("the held session is missing");
            }
            return [session = held.front()](int n) { session->setTitle("save " + std::to_string(n)); };
        }
        auto held = context().fetch<ModelProviderConfig>(
            FetchDescriptor<ModelProviderConfig>(Predicate::equal("id", std::string(kProvider))));
        if (held.empty()) {
            throw std::runtime_error("the provider is missing");
        }
        return [config = held.front()](int n) { config->setName("save " + std::to_string(n)); };
    }
};

// Runs one deletion started by `start` and reports it. `failure` names a
// failure the entry point reported (empty while there is none); `settled` is
// what must also hold before the case ends (answers that follow the deletion);
// `ended`, when given, adds the case's own counters the moment the session is
// gone.
void measureDeletion(
    benchmark::State& state, DeletionRig& rig, bool saving, const std::function<void()>& start,
    const std::function<std::string()>& failure, const std::function<bool()>& settled = [] { return true; },
    const std::function<void()>& ended = {}) {
    GoneFromFile gone(rig.file(), rig.where, rig.longSession.id);
    if (!gone.found()) {
        state.SkipWithError("the long session is not in the store");
        return;
    }
    WindowSaves window(rig.context(), rig.windowChange());
    const double anonBefore = anonymousMiB();
    PartRunner::resetLongestHold();
    const std::uint64_t partsBefore = PartRunner::partsLanded();
    LockHoldMeter holds(rig.file());
    LogPeakMeter log(rig.file());
    BlockMeter meter;
    QElapsedTimer clock;
    clock.start();
    if (saving) {
        window.start();
    }
    start();
    std::string failed;
    const bool done = testsupport::waitUntil(
        [&] {
            failed = failure();
            return !failed.empty() || gone();
        },
        kCaseLimit);
    const double totalMs = double(clock.nsecsElapsed()) / 1e6;
    const double longestBlock = meter.longestMs();
    window.stop();
    if (ended) {
        ended();
    }
    const double probeHold = holds.stop();
    const double probeSingleHold = holds.longestSingle();
    const double logPeak = log.stopMb();
    const double partHold = double(PartRunner::longestHold().count()) / 1e3;
    const double parts = double(PartRunner::partsLanded() - partsBefore);
    if (!failed.empty()) {
        state.SkipWithError(("the deletion failed: " + failed).c_str());
        return;
    }
    if (!done) {
        state.SkipWithError("the session was not deleted in time");
        return;
    }
    if (!testsupport::waitUntil(settled, 60s)) {
        state.SkipWithError("the deletion's answers did not come");
        return;
    }
    // What the deletion leaves held: its runners close on the pool, which
    // then gives back what their threads kept (the window's loop turning
    // meanwhile).
    BlockMeter afterMeter;
    testsupport::waitUntil(
        [] { return PartRunner::openRunners() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0; },
        60s);
    state.counters["after_block_ms"] = afterMeter.longestMs();
    state.counters["anon_before_mb"] = anonBefore;
    state.counters["anon_after_mb"] = anonymousMiB();
    state.SetIterationTime(totalMs / 1e3);
    state.counters["total_ms"] = totalMs;
    state.counters["longest_block_ms"] = longestBlock;
    state.counters["part_hold_ms"] = partHold;
    state.counters["parts"] = parts;
    state.counters["probe_hold_ms"] = probeHold;
    state.counters["probe_single_hold_ms"] = probeSingleHold;
    state.counters["saves"] = window.saves();
    state.counters["saves_failed"] = window.failures();
    state.counters["longest_save_ms"] = window.longestMs();
    state.counters["log_peak_mb"] = logPeak;
    state.counters["log_restarts"] = log.restarts();
}

// Every request the fake gateway got has been answered.
bool gatewayAnswered(const DeletionRig& rig, const QByteArray& method, const QByteArray& rawPath) {
    return rig.countOf(method, rawPath) > 0 && rig.gateway.pendingReplies() == 0;
}

void BM_WorkspaceDetailDelete(benchmark::State& state) {
    for (auto _ : state) {
        DeletionRig rig(StoreConfiguration::synced, int(state.range(0)));
        WorkspaceDTO workspace;
        workspace.id = kWorkspace;
        workspace.name = kWorkspace;
        workspace.rootPath = "/srv/bench";
        WorkspaceDetailModel model(workspace, *rig.controller, rig.context(), rig.prefs);
        if (!testsupport::waitUntil([&] { return model.isLoaded(); }, 60s)) {
            state.SkipWithError("the workspace's sessions were not read");
            return;
        }
        const QByteArray path = "/api/v2/sessions/" + QByteArray::fromStdString(text(rig.longSession.id));
        measureDeletion(
            state, rig, state.range(1) != 0,
            [&] {
                model.requestDelete(rig.longSession.id);
                model.confirmDelete();
            },
            [&] { return model.showErrorAlert() ? model.errorMessage().toStdString() : std::string(); },
            [&] { return gatewayAnswered(rig, "DELETE", path); });
    }
}

// The workspace detail's confirmed delete in a workspace of 40,011 sessions,
// the page shown while the session goes (open 1; 0 closes it right after the
// confirmation): what the page's reads of its sessions cost the deletion, the
// log and the window. `reads` counts the page's reads of the store while the
// session went.
void BM_CrowdedWorkspaceDetailDelete(benchmark::State& state) {
    for (auto _ : state) {
        DeletionRig rig(StoreConfiguration::synced, int(state.range(0)), BaseStore::crowded());
        WorkspaceDTO workspace;
        workspace.id = kWorkspace;
        workspace.name = kWorkspace;
        workspace.rootPath = "/srv/bench";
        auto view =
            std::make_unique<WorkspaceDetailView>(workspace, *rig.controller, rig.context(), rig.prefs);
        view->resize(1200, 900);
        view->show();
        if (!testsupport::waitUntil(
                [&] { return view->listModel().rowCount() == kCrowdedSessions + 1; }, 60s)) {
            state.SkipWithError("the workspace's sessions were not shown");
            return;
        }
        const bool open = state.range(2) != 0;
        const int readsBefore = view->model().readCount();
        const QByteArray path = "/api/v2/sessions/" + QByteArray::fromStdString(text(rig.longSession.id));
        const auto failure = [&] {
            return view && view->model().showErrorAlert() ? view->model().errorMessage().toStdString()
                                                          : std::string();
        };
        measureDeletion(
            state, rig, state.range(1) != 0,
            [&] {
                view->model().requestDelete(rig.longSession.id);
                view->model().confirmDelete();
                if (!open) {
                    view.reset();
                }
            },
            failure, [&] { return gatewayAnswered(rig, "DELETE", path); },
            [&] { state.counters["reads"] = view ? view->model().readCount() - readsBefore : 0; });
        if (view && view->listModel().rowCount() != kCrowdedSessions) {
            state.SkipWithError("the page still lists the deleted session");
            return;
        }
    }
}

void BM_SessionsListDelete(benchmark::State& state) {
    for (auto _ : state) {
        DeletionRig rig(StoreConfiguration::local, int(state.range(0)));
        GatewayCacheStore cache(rig.context());
        SessionsListModel model(*rig.controller, rig.context(), cache, rig.bus);
        const std::string id = text(rig.longSession.id);
        if (!testsupport::waitUntil(
                [&] { return model.sessions().size() == std::size_t(kOtherSessions + 1); }, 60s)) {
            state.SkipWithError("the cached sessions were not read");
            return;
        }
        const QByteArray path = "/api/v2/sessions/" + QByteArray::fromStdString(id);
        measureDeletion(
            state, rig, state.range(1) != 0,
            [&] {
                model.requestDelete(id);
                model.confirmDelete();
            },
            [&] { return model.error() ? model.error()->message : std::string(); },
            [&] { return gatewayAnswered(rig, "DELETE", path); });
    }
}

void BM_AgentsHubDelete(benchmark::State& state) {
    for (auto _ : state) {
        DeletionRig rig(StoreConfiguration::synced, int(state.range(0)));
        AgentsHubModel model(*rig.controller, rig.context(), rig.prefs);
        const auto& agents = model.agents();
        const auto agent = std::find_if(agents.begin(), agents.end(),
                                        [&](const auto& a) { return a->id() == rig.longSession.agent; });
        if (agent == agents.end()) {
            state.SkipWithError("the long session's agent is not listed");
            return;
        }
        const std::shared_ptr<PallexAgent> chosen = *agent;
        measureDeletion(
            state, rig, state.range(1) != 0, [&] { model.startDelete(chosen); },
            [&] { return model.error() ? model.error()->message : std::string(); });
    }
}

void BM_PeerSessionDelete(benchmark::State& state) {
    for (auto _ : state) {
        DeletionRig rig(StoreConfiguration::synced, int(state.range(0)));
        // Joined after the server has gone, which closes its connection.
        std::optional<PeerExchange> peer;
        ConfigServer::Options options;
        options.bindAddress = QHostAddress(QHostAddress::LocalHost);
        ConfigServer server(rig.prefs, options);
        StoreSnapshotRoutes routes(rig.context(), rig.prefs);
        server.router().setSnapshotRoutes(&routes);
        server.start(testsupport::freeLoopbackPort());
        if (!testsupport::waitUntil([&] { return server.isRunning(); }, 10s)) {
            state.SkipWithError("the config server did not start");
            return;
        }
        const QByteArray request = "DELETE /api/v2/database/session/" +
                                   QByteArray::fromStdString(text(rig.longSession.id)) +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        const auto refused = [&] {
            return peer && peer->done() && !peer->answer().startsWith("HTTP/1.1 200 ")
                       ? "the DELETE was answered " + peer->answer().left(120).toStdString()
                       : std::string();
        };
        measureDeletion(
            state, rig, state.range(1) != 0, [&] { peer.emplace(server.port(), request); }, refused,
            [&] { return peer->done(); });
        if (!refused().empty()) {
            state.SkipWithError(refused().c_str());
            return;
        }
    }
}

// The least room a disk had while this lived, read every millisecond.
class DiskRoomMeter {
public:
    explicit DiskRoomMeter(const QString& folder)
        : m_path(QFile::encodeName(folder).toStdString()), m_thread([this] {
              while (!m_stop.load()) {
                  look();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~DiskRoomMeter() { stopMb(); }
    double stopMb() {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            look();
        }
        return double(m_least) / (1024.0 * 1024.0);
    }

private:
    void look() {
        struct statvfs disk {};
        if (::statvfs(m_path.c_str(), &disk) == 0) {
            m_least = std::min<std::int64_t>(m_least, std::int64_t(disk.f_bavail) * std::int64_t(disk.f_frsize));
        }
    }

    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::int64_t m_least = std::numeric_limits<std::int64_t>::max();
    std::thread m_thread;
};

void BM_NearlyFullDiskDelete(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("CORVENAL_BENCH_SMALL_VOLUME")) {
        state.SkipWithError("set CORVENAL_BENCH_SMALL_VOLUME=1 with TMPDIR on a small volume of its own");
        return;
    }
    const std::int64_t spare = state.range(0) * 1024 * 1024;
    for (auto _ : state) {
        DeletionRig rig(StoreConfiguration::synced, 200000);
        const QString folder = rig.storeDir.path();
        // The rest of the disk goes to a filler, written out.
        {
            struct statvfs disk {};
            ::statvfs(QFile::encodeName(folder).constData(), &disk);
            const std::int64_t room = std::int64_t(disk.f_bavail) * std::int64_t(disk.f_frsize);
            QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
            if (room <= spare || !filler.open(QIODevice::WriteOnly) ||
                ::posix_fallocate(filler.handle(), 0, room - spare) != 0) {
                state.SkipWithError("the disk could not be filled");
                return;
            }
        }
        WorkspaceDTO workspace;
        workspace.id = kWorkspace;
        workspace.name = kWorkspace;
        workspace.rootPath = "/srv/bench";
        std::optional<WorkspaceDetailModel> model;
        model.emplace(workspace, *rig.controller, rig.context(), rig.prefs);
        if (!testsupport::waitUntil([&] { return model->isLoaded(); }, 60s)) {
            state.SkipWithError("the workspace's sessions were not read");
            return;
        }
        const auto listed = [&] {
            const auto& rows = model->sessions();
            return std::any_of(rows.begin(), rows.end(),
                               [&](const WorkspaceSessionRow& row) { return row.id == rig.longSession.id; });
        };
        GoneFromFile gone(rig.file(), rig.where, rig.longSession.id);
        {
            WindowSaves window(rig.context(), rig.windowChange());
            DiskRoomMeter room(folder);
            QElapsedTimer clock;
            clock.start();
            window.start();
            model->requestDelete(rig.longSession.id);
            model->confirmDelete();
            testsupport::waitUntil([&] { return model->showErrorAlert() || gone(); }, kCaseLimit);
            const double totalMs = double(clock.nsecsElapsed()) / 1e6;
            state.SetIterationTime(totalMs / 1e3);
            state.counters["total_ms"] = totalMs;
            const bool failed = model->showErrorAlert();
            state.counters["failed"] = failed ? 1 : 0;
            if (failed) {
                std::fprintf(stderr, "The deletion failed: %s\n", model->errorMessage().toUtf8().constData());
                QElapsedTimer alerted;
                alerted.start();
                const bool again = testsupport::waitUntil(listed, 60s);
                state.counters["relisted_ms"] = again ? double(alerted.nsecsElapsed()) / 1e6 : -1;
            }
            window.stop();
            state.counters["free_min_mb"] = room.stopMb();
        }
        model.reset();
        // Two starts over the files as the deletion left them.
        for (int start = 1; start <= 2; ++start) {
            const std::string name = "start" + std::to_string(start);
            rig.container.reset();
            rig.container = std::make_unique<ModelContainer>(folder);
            WindowSaves window(rig.context(), rig.windowChange());
            DiskRoomMeter room(folder);
            window.start();
            const SessionsDeletion finished =
                testsupport::runTask(finishBegunDeletions(rig.context(), rig.prefs));
            window.stop();
            state.counters[name + "_free_min_mb"] = room.stopMb();
            state.counters[name + "_failed"] = finished.error.empty() ? 0 : 1;
            if (!finished.error.empty()) {
                std::fprintf(stderr, "Start %d: %s\n", start, finished.error.c_str());
            }
            SQLite::Database db(rig.file().toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
            SQLite::Statement left(db, R"(SELECT count(*) FROM "PersistentStreamEvent" WHERE "sessionID" = ?)");
            left.bind(1, text(rig.longSession.id));
            left.executeStep();
            state.counters[name + "_events_left"] = double(left.getColumn(0).getInt64());
        }
    }
}

// Deletes the long session's rows with SQL in one transaction over `db`;
// the events deleted, and how long the commit took.
struct OneTransaction {
    int deleted = 0;
    double commitMs = 0;
};
OneTransaction deleteInOneTransaction(SQLite::Database& db, StoreConfiguration where, const std::string& id) {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement events(db, where == StoreConfiguration::synced
                                     ? R"(DELETE FROM "PersistentStreamEvent" WHERE "session" =
                                          (SELECT "pk" FROM "AgentSession" WHERE "id" = ?))"
                                     : R"(DELETE FROM "GatewayEventCache" WHERE "sessionId" = ?)");
    events.bind(1, id);
    OneTransaction out;
    out.deleted = events.exec();
    SQLite::Statement session(db, where == StoreConfiguration::synced
                                      ? R"(DELETE FROM "AgentSession" WHERE "id" = ?)"
                                      : R"(DELETE FROM "GatewaySessionCache" WHERE "id" = ?)");
    session.bind(1, id);
    session.exec();
    QElapsedTimer committing;
    committing.start();
    transaction.commit();
    out.commitMs = double(committing.nsecsElapsed()) / 1e6;
    return out;
}

// The same rows deleted with SQL in one transaction over the window's
// connection, nothing else writing: the time and the log's peak.
void BM_OneTransactionDelete(benchmark::State& state) {
    const StoreConfiguration where = state.range(1) == 0 ? StoreConfiguration::synced : StoreConfiguration::local;
    for (auto _ : state) {
        DeletionRig rig(where, int(state.range(0)));
        LogPeakMeter log(rig.file());
        QElapsedTimer clock;
        clock.start();
        const OneTransaction done =
            deleteInOneTransaction(rig.container->database(where), where, text(rig.longSession.id));
        const double totalMs = double(clock.nsecsElapsed()) / 1e6;
        if (done.deleted != state.range(0)) {
            state.SkipWithError("the long session's events were not all deleted");
            return;
        }
        state.SetIterationTime(totalMs / 1e3);
        state.counters["total_ms"] = totalMs;
        state.counters["log_peak_mb"] = log.stopMb();
    }
}

// The same rows deleted as plain SQLite does with this schema: one
// transaction over a connection of its own with SQLite's defaults (as a
// script's sqlite3 module opens it: full sync, a 2 MB page cache, foreign keys
// off, SQLite's own checkpoint once a commit leaves the log past 1,000 pages),
// so its commit also folds the log it wrote, as the parts fold theirs.
void BM_PlainSQLiteDelete(benchmark::State& state) {
    const StoreConfiguration where = state.range(1) == 0 ? StoreConfiguration::synced : StoreConfiguration::local;
    for (auto _ : state) {
        DeletionRig rig(where, int(state.range(0)));
        SQLite::Database db(rig.file().toStdString(), SQLite::OPEN_READWRITE, 5000, "unix");
        if (state.range(2) != 0) {
            db.exec("PRAGMA cache_size = -16384");
            db.exec("PRAGMA synchronous = NORMAL");
            db.exec("PRAGMA foreign_keys = ON");
        }
        LogPeakMeter log(rig.file());
        QElapsedTimer clock;
        clock.start();
        const OneTransaction done = deleteInOneTransaction(db, where, text(rig.longSession.id));
        const double totalMs = double(clock.nsecsElapsed()) / 1e6;
        if (done.deleted != state.range(0)) {
            state.SkipWithError("the long session's events were not all deleted");
            return;
        }
        state.SetIterationTime(totalMs / 1e3);
        state.counters["total_ms"] = totalMs;
        state.counters["commit_ms"] = done.commitMs;
        state.counters["log_peak_mb"] = log.stopMb();
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"events", "saving"});
    for (const int events : {1000, 10000, 100000, 200000}) {
        for (const int saving : {0, 1}) {
            b->Args({events, saving});
        }
    }
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}

void baselines(benchmark::internal::Benchmark* b) {
    b->ArgNames({"events", "file"});
    for (const int events : {1000, 10000, 100000, 200000}) {
        for (const int file : {0, 1}) {
            b->Args({events, file});
        }
    }
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}

BENCHMARK(BM_WorkspaceDetailDelete)->Apply(sizes);
BENCHMARK(BM_CrowdedWorkspaceDetailDelete)->Apply([](benchmark::internal::Benchmark* b) {
    b->ArgNames({"events", "saving", "open"});
    for (const int saving : {0, 1}) {
        for (const int open : {0, 1}) {
            b->Args({200000, saving, open});
        }
    }
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
});
BENCHMARK(BM_SessionsListDelete)->Apply(sizes);
BENCHMARK(BM_AgentsHubDelete)->Apply(sizes);
BENCHMARK(BM_PeerSessionDelete)->Apply(sizes);
BENCHMARK(BM_OneTransactionDelete)->Apply(baselines);
BENCHMARK(BM_NearlyFullDiskDelete)
    ->ArgName("mb_free")
    ->Arg(20)
    ->Arg(10)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_PlainSQLiteDelete)->Apply([](benchmark::internal::Benchmark* b) {
    b->ArgNames({"events", "file", "tuned"});
    for (const int events : {1000, 10000, 100000, 200000}) {
        for (const int file : {0, 1}) {
            for (const int tuned : {0, 1}) {
                b->Args({events, file, tuned});
            }
        }
    }
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
});

} // namespace

int main(int argc, char** argv) {
    return runBenchmarksOffscreen(argc, argv);
}
