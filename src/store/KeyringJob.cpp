#include "store/KeyringJob.h"

namespace keyringjob {

QThreadPool& pool() {
    // Never destroyed: a job may still be finishing while the process exits.
    static QThreadPool* p = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        created->setObjectName(QStringLiteral("KeyringWorker"));
        return created;
    }();
    return *p;
}

} // namespace keyringjob
