#pragma once

// The config server's routes over the object store: the Master's snapshot,
// the merge of a posted one, and the delete of one session. The snapshot
// work runs on the thread pool and an unchanged store costs next to nothing
// (SnapshotExchange), which also writes the records that change off the
// main thread.
// GETs that arrive while the snapshot is being built wait for that one
// answer and share it. Session deletes that arrive close together are
// carried out together: one write of the tombstone list and one save, the
// list flushed to the file off the window's thread before the save.

#include "confignode/ConfigRouter.h"

#include <QTimer>

#include <chrono>
#include <memory>

class ModelContext;
class Preferences;
class SnapshotExchange;

class StoreSnapshotRoutes : public SnapshotRoutes {
public:
    // Deletes are carried out at most once per `deleteInterval`; a delete
    // after a quiet spell goes at once.
    StoreSnapshotRoutes(ModelContext& context, Preferences& preferences,
                        std::chrono::milliseconds deleteInterval = std::chrono::milliseconds(50));
    ~StoreSnapshotRoutes() override;

    QCoro::Task<QByteArray> dumpDatabaseSnapshot() override;
    QCoro::Task<QByteArray> mergeDatabaseSnapshot(std::string body) override;
    QCoro::Task<QByteArray> deleteSyncedSession(QUuid id) override;

protected:
    // The framed answer to a GET; virtual so a test can build one that fails.
    virtual QCoro::Task<QByteArray> buildSnapshotAnswer();

private:
    struct Dump;
    struct DeleteBatch;
    void scheduleDeletes();
    void carryOutDeletes();
    QCoro::Task<void> deleteBatch(std::shared_ptr<DeleteBatch> batch);

    ModelContext& m_context;
    Preferences& m_preferences;
    std::unique_ptr<SnapshotExchange> m_exchange;
    QByteArray m_answered; // the snapshot text m_answer carries
    QByteArray m_answer;
    std::shared_ptr<Dump> m_dump; // the answer being built, if any

    std::chrono::milliseconds m_deleteInterval;
    std::shared_ptr<DeleteBatch> m_deletes; // waiting for the timer
    bool m_deleting = false;                // a batch is being carried out
    QTimer m_deleteTimer;
    std::chrono::steady_clock::time_point m_lastDeletes{};
    // Not a QObject: a coroutine that resumes after these routes are gone
    // finds this expired and touches nothing of them.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
