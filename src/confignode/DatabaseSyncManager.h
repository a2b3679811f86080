#pragma once

// A Client's periodic exchange with its Master: post the local snapshot to
// the Master's config server, fetch the Master's, merge it. One cycle at a
// time; nothing is retried within a cycle (but the send of a kept text that
// its file no longer holds), the next firing starts afresh.
// Messages go to the system log under the category "DatabaseSyncManager".
// An unchanged store is cheap to exchange: see SnapshotExchange. Nothing is
// built while the Master takes no connection, and the store's image and the
// sent text are released after each cycle.

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class ModelContext;
class Preferences;
class QNetworkAccessManager;
class SnapshotExchange;
struct DatabaseSnapshotDTO;

class DatabaseSyncManager : public QObject {
    Q_OBJECT
public:
    static DatabaseSyncManager& shared();

    DatabaseSyncManager(Preferences& preferences, ModelContext& context, QObject* parent = nullptr);
    ~DatabaseSyncManager() override;

    // (Re)starts the timer and runs one cycle at once.
    void startSync(std::chrono::milliseconds interval);
    void stopSync();
    bool isTimerRunning() const { return m_timer.isActive(); }
    bool isSyncing() const { return m_isSyncing; }

    // One cycle; reports through the log only.
    QCoro::Task<void> syncNow();
    // Merges a Master's snapshot into the local store in the Client's order.
    // Throws StoreError.
    void applySnapshot(const DatabaseSnapshotDTO& snapshot);

    // The sync address for a stored endpoint: "http://" unless it starts with
    // "http", then "/api/v2/database/sync"; none when it does not parse.
    static std::optional<QUrl> syncAddress(const QString& endpoint);

    // Per request; 10 s by default.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    const SnapshotExchange& exchange() const { return *m_exchange; }

signals:
    // After every cycle that got past the role check, whatever its outcome.
    void cycleFinished();

private:
    QCoro::Task<void> runCycle();
    // Empty when the Master's address takes a connection; else why not.
    QCoro::Task<QString> masterUnreachable(const QUrl& url);

    Preferences& m_preferences;
    ModelContext& m_context;
    QNetworkAccessManager* m_network;
    SnapshotExchange* m_exchange;
    QTimer m_timer;
    bool m_isSyncing = false;
    std::chrono::milliseconds m_requestTimeout{10000};
};
