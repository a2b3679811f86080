#include "confignode/StoreSnapshotRoutes.h"

#include "confignode/HttpMessages.h"
#include "confignode/SnapshotExchange.h"
#include "confignode/SnapshotSync.h"
#include "core/AppLogger.h"
#include "core/BackgroundFuture.h"
#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "core/MemoryRelease.h"
#include "store/ModelContainer.h"

#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using confignode::errorBody;
using confignode::jsonResponse;

void printLine(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    AppLogger::shared().error(line, "ConfigServer");
}

const char* const kStoreInMemoryText =
    "This Master's store could not be read when it started and runs in memory: it has no snapshot to serve "
    "until it is restarted with its store readable";

QByteArray serverError(const QByteArray& body) { return jsonResponse(500, QStringLiteral("Internal Server Error"), body); }

} // namespace

struct StoreSnapshotRoutes::Dump {
    QPromise<QByteArray> answer;
    std::uint64_t generation = 0;
};

struct StoreSnapshotRoutes::DeleteBatch {
    std::vector<QUuid> ids;
    std::vector<QUuid> deleted;
    std::string error;
    QPromise<void> done;
};

StoreSnapshotRoutes::StoreSnapshotRoutes(ModelContext& context, Preferences& preferences,
                                         std::chrono::milliseconds deleteInterval)
    : m_context(context), m_preferences(preferences),
      m_exchange(std::make_unique<SnapshotExchange>(context, preferences)), m_deleteInterval(deleteInterval) {
    m_deleteTimer.setSingleShot(true);
    QObject::connect(&m_deleteTimer, &QTimer::timeout, &m_deleteTimer, [this]() { carryOutDeletes(); });
}

StoreSnapshotRoutes::~StoreSnapshotRoutes() {
    // Deletes still waiting for their turn are answered, not left waiting.
    if (m_deletes) {
        m_deletes->error =
            "The config server stopped before the sessions could be deleted; nothing was deleted";
        m_deletes->done.finish();
    }
}

QCoro::Task<QByteArray> StoreSnapshotRoutes::dumpDatabaseSnapshot() {
    // A store in memory holds what this launch saved, not the records of the
    // file it could not read: a peer would take that for the whole store.
    if (m_context.container().runsInMemory(StoreConfiguration::synced)) {
        const std::string reason = kStoreInMemoryText;
        printLine("ConfigServer Sync GET Error: " + reason);
        co_return jsonResponse(503, QStringLiteral("Service Unavailable"), errorBody(reason));
    }
    // Built once for every GET that comes while it is built, as long as the
    // store has not changed since it was begun.
    if (m_dump && m_dump->generation == m_exchange->generation()) {
        QFuture<QByteArray> shared = m_dump->answer.future();
        const QByteArray answer = co_await whenDone(shared);
        co_return answer;
    }
    auto dump = std::make_shared<Dump>();
    dump->generation = m_exchange->generation();
    dump->answer.start();
    m_dump = dump;
    const std::weak_ptr<const bool> alive = m_alive;
    QByteArray answer;
    try {
        answer = co_await buildSnapshotAnswer();
    } catch (...) {
        // Every GET waiting for this one is answered with the failure, and
        // the next GET builds again.
        const std::string reason = "Failed to dump database: " + describeError(std::current_exception());
        printLine("ConfigServer Sync GET Error: " + reason);
        answer = serverError(errorBody(reason));
    }
    dump->answer.addResult(answer);
    dump->answer.finish();
    if (alive.expired()) {
        co_return answer;
    }
    if (m_dump == dump) {
        m_dump.reset();
    }
    co_return answer;
}

QCoro::Task<QByteArray> StoreSnapshotRoutes::buildSnapshotAnswer() {
    const std::weak_ptr<const bool> alive = m_alive;
    const SnapshotExchange::Outgoing snapshot = co_await m_exchange->encodedSnapshot();
    if (alive.expired()) {
        co_return serverError(QByteArrayLiteral(R"({"error":"Failed to dump database"})"));
    }
    if (!snapshot.error.empty()) {
        // The reason goes to the log only: a peer need not see the store's path.
        printLine("ConfigServer Sync GET Error: Failed to dump database: " + snapshot.error);
        co_return serverError(QByteArrayLiteral(R"({"error":"Failed to dump database"})"));
    }
    // The whole answer is kept with the text it carries: putting the head in
    // front copies the text, which is work for the thread pool, once.
    if (m_answered.constData() != snapshot.text.constData() || m_answer.isEmpty()) {
        const QByteArray text = snapshot.text;
        QFuture<QByteArray> framing =
            backgroundFuture([text]() { return jsonResponse(200, QStringLiteral("OK"), text); });
        QByteArray framed = co_await takeWhenDone(framing);
        if (alive.expired()) {
            co_return framed;
        }
        m_answer = std::move(framed);
        m_answered = text;
        memoryrelease::afterLargeWork(static_cast<std::size_t>(text.size()));
    }
    // A copy: QCoro moves from a non-const lvalue it is handed, and the
    // answer kept for the next GET would be gone.
    co_return QByteArray(m_answer);
}

QCoro::Task<QByteArray> StoreSnapshotRoutes::mergeDatabaseSnapshot(std::string body) {
    const std::size_t bodySize = body.size();
    const SnapshotExchange::Incoming merged = co_await m_exchange->mergeEncoded(
        std::make_shared<const std::string>(std::move(body)), MergeOrder::master);
    if (merged.ok) {
        if (!merged.unchanged) {
            memoryrelease::afterLargeWork(bodySize);
        }
        co_return jsonResponse(200, QStringLiteral("OK"), QByteArrayLiteral(R"({"status":"merged"})"));
    }
    printLine("ConfigServer Sync POST Error: " + merged.error);
    co_return serverError(errorBody("Failed to merge database: " + merged.error));
}

QCoro::Task<QByteArray> StoreSnapshotRoutes::deleteSyncedSession(QUuid id) {
    if (!m_deletes) {
        m_deletes = std::make_shared<DeleteBatch>();
        m_deletes->done.start();
        if (!m_deleting) {
            scheduleDeletes();
        }
    }
    const std::shared_ptr<DeleteBatch> batch = m_deletes;
    batch->ids.push_back(id);
    QFuture<void> done = batch->done.future();
    co_await whenDone(done);
    // Only the batch is read from here on, never these routes: they may be
    // gone by now.
    const bool deleted = std::find(batch->deleted.begin(), batch->deleted.end(), id) != batch->deleted.end();
    // A batch that failed part way deleted some of its sessions: those are gone.
    if (!batch->error.empty() && !deleted) {
        co_return serverError(errorBody(batch->error));
    }
    if (!deleted) {
        co_return jsonResponse(404, QStringLiteral("Not Found"), QByteArrayLiteral(R"({"error":"Session not found"})"));
    }
    co_return jsonResponse(200, QStringLiteral("OK"), QByteArrayLiteral(R"({"status":"deleted"})"));
}

void StoreSnapshotRoutes::scheduleDeletes() {
    // Every tombstone write rewrites and syncs the settings file: at most
    // one batch per interval, the first after a quiet spell at once.
    const auto since = std::chrono::steady_clock::now() - m_lastDeletes;
    const auto wait =
        std::max(std::chrono::milliseconds(0),
                 m_deleteInterval - std::chrono::duration_cast<std::chrono::milliseconds>(since));
    m_deleteTimer.start(wait);
}

void StoreSnapshotRoutes::carryOutDeletes() {
    // One batch at a time: the next one starts when this one is answered.
    if (m_deleting || !m_deletes) {
        return;
    }
    m_deleting = true;
    startDetached(deleteBatch(std::exchange(m_deletes, nullptr)));
}

QCoro::Task<void> StoreSnapshotRoutes::deleteBatch(std::shared_ptr<DeleteBatch> batch) {
    const std::weak_ptr<const bool> alive = m_alive;
    // The tombstone list reaches the preferences file off the window's thread:
    // a write that hangs (a stale lock file, a home on a network share) holds
    // this batch, not every other route.
    SessionsDeletion result =
        co_await deleteSessionsRecordingTombstonesInBackground(m_context, m_preferences, batch->ids);
    batch->deleted = std::move(result.deleted);
    batch->error = std::move(result.error);
    if (!batch->error.empty()) {
        printLine("ConfigServer Sync DELETE Error: " + batch->error);
    }
    batch->done.finish();
    if (alive.expired()) {
        co_return;
    }
    m_deleting = false;
    m_lastDeletes = std::chrono::steady_clock::now();
    if (m_deletes) {
        scheduleDeletes();
    }
}
