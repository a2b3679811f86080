#pragma once

// The config server's routes over the object store: the Master's snapshot,
// the merge of a posted one, and the delete of one session. The snapshot
// work runs on the thread pool and an unchanged store costs next to nothing
// (SnapshotExchange); the main thread writes only the records that change.

#include "confignode/ConfigRouter.h"

#include <memory>

class ModelContext;
class Preferences;
class SnapshotExchange;

class StoreSnapshotRoutes : public SnapshotRoutes {
public:
    StoreSnapshotRoutes(ModelContext& context, Preferences& preferences);
    ~StoreSnapshotRoutes() override;

    QCoro::Task<QByteArray> dumpDatabaseSnapshot() override;
    QCoro::Task<QByteArray> mergeDatabaseSnapshot(std::string body) override;
    QCoro::Task<QByteArray> deleteSyncedSession(QUuid id) override;

private:
    ModelContext& m_context;
    Preferences& m_preferences;
    std::unique_ptr<SnapshotExchange> m_exchange;
    QByteArray m_answered; // the snapshot text m_answer carries
    QByteArray m_answer;
};
