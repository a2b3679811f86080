#pragma once

// Large reads of the store away from the main thread. The main context stays
// the main thread's; a read that would hold up the window runs instead on the
// store's reader thread, over a read-only connection of its own to the
// configuration's file, inside one read transaction (the tables as of one
// moment), and hands back plain values. What the main context holds unsaved
// is not seen: a screen reads again after the didSave that wrote it.
//
// A configuration that runs in memory has no file another connection could
// open: its read runs at once, on the calling thread, over the container's
// own connection.

#include "store/PersistentModel.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class ModelContainer;
class QThreadPool;

namespace SQLite {
class Database;
}

// One reader thread: reads end in the order they were asked for.
QThreadPool& storeReadPool();

template <class T> struct StoreRead {
    std::optional<T> value;
    std::string error; // what failed, when `value` is empty
};

namespace storereads {
// Opens `file` read-only and runs `read` inside one read transaction.
// Throws what `read` or SQLite throws.
void inReadTransaction(const QString& file, const std::function<void(SQLite::Database&)>& read);
// The file of `configuration`, or empty when it runs in memory.
QString fileOf(ModelContainer& container, StoreConfiguration configuration);
SQLite::Database& connectionOf(ModelContainer& container, StoreConfiguration configuration);
void startOnReadPool(std::function<void()> work);
} // namespace storereads

// Runs `read` (which may throw) as described above.
template <class T>
QFuture<StoreRead<T>> readStoreInBackground(ModelContainer& container, StoreConfiguration configuration,
                                            std::function<T(SQLite::Database&)> read) {
    auto promise = std::make_shared<QPromise<StoreRead<T>>>();
    QFuture<StoreRead<T>> future = promise->future();
    promise->start();
    auto run = [promise, read = std::move(read)](const QString& file, SQLite::Database* connection) {
        StoreRead<T> out;
        try {
            if (connection) {
                out.value = read(*connection);
            } else {
                storereads::inReadTransaction(file, [&](SQLite::Database& db) { out.value = read(db); });
            }
        } catch (const std::exception& e) {
            out.value.reset();
            out.error = e.what();
        } catch (...) {
            out.value.reset();
            out.error = "The store read failed";
        }
        promise->addResult(std::move(out));
        promise->finish();
    };
    const QString file = storereads::fileOf(container, configuration);
    if (file.isEmpty()) {
        run(QString(), &storereads::connectionOf(container, configuration));
    } else {
        storereads::startOnReadPool([run = std::move(run), file]() mutable { run(file, nullptr); });
    }
    return future;
}

// Calls `done` with the read's result on `receiver`'s thread, once, only
// while `receiver` lives: a read that outlives its page is dropped. A watcher
// set on a future that finishes meanwhile can report the end twice, and a
// read whose promise was dropped has no result to take: it reports an error.
template <class T, class Done>
void whenStoreRead(QFuture<StoreRead<T>> future, QObject* receiver, Done done) {
    auto* watcher = new QFutureWatcher<StoreRead<T>>(receiver);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, receiver,
        [watcher, done = std::move(done)]() mutable {
            watcher->deleteLater();
            QFuture<StoreRead<T>> ended = watcher->future();
            StoreRead<T> result;
            if (ended.isValid() && ended.resultCount() > 0) {
                result = ended.takeResult();
            } else {
                result.error = "The store read ended without a result";
            }
            done(std::move(result));
        },
        Qt::SingleShotConnection);
    watcher->setFuture(future);
}
