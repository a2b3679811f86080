#include "store/StoreReads.h"

#include "store/ModelContainer.h"
#include "store/StoreFileAccess.h"

#include <QThreadPool>

#include <SQLiteCpp/Database.h>

QThreadPool& storeReadPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("store reads"));
        return p;
    }();
    return *pool;
}

namespace storereads {

void inReadTransaction(const QString& file, const std::function<void(SQLite::Database&)>& read) {
    // The connection never leaves the reading thread: no locking per call.
    const auto connection =
        storefile::openConnection(file.toStdString(), storefile::Use::read, SQLite::OPEN_NOMUTEX);
    SQLite::Database& db = *connection;
    db.setBusyTimeout(5000);
    storefile::beginRead(db);
    read(db);
    db.exec("COMMIT");
}

QString fileOf(ModelContainer& container, StoreConfiguration configuration) {
    const QString file = container.filePath(configuration);
    return file == QLatin1String(":memory:") ? QString() : file;
}

SQLite::Database& connectionOf(ModelContainer& container, StoreConfiguration configuration) {
    return container.database(configuration);
}

void startOnReadPool(std::function<void()> work) {
    storeReadPool().start(std::move(work));
}

} // namespace storereads
