#pragma once

// The config server's routes over the object store: the Master's snapshot,
// the merge of a posted one, and the delete of one session. Store work runs
// on the main thread in one go; the text is encoded and decoded on the thread
// pool so a large store does not stall the window.

#include "confignode/ConfigRouter.h"

class ModelContext;
class Preferences;

class StoreSnapshotRoutes : public SnapshotRoutes {
public:
    StoreSnapshotRoutes(ModelContext& context, Preferences& preferences);

    QCoro::Task<QByteArray> dumpDatabaseSnapshot() override;
    QCoro::Task<QByteArray> mergeDatabaseSnapshot(std::string body) override;
    QCoro::Task<QByteArray> deleteSyncedSession(QUuid id) override;

private:
    ModelContext& m_context;
    Preferences& m_preferences;
};
