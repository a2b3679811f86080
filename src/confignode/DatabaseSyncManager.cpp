#include "confignode/DatabaseSyncManager.h"

#include "core/AppLogger.h"
#include "core/DetachedTask.h"
#include "core/MemoryRelease.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/ReplyBody.h"
#include "core/SignalWait.h"
#include "confignode/SnapshotExchange.h"
#include "confignode/SnapshotSync.h"
#include "store/ModelContainer.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QTcpSocket>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

const std::string kCategory = "DatabaseSyncManager";

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

bool isHttp200(QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() == 200;
}

bool isHttpAnswer(QNetworkReply& reply) { return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }

} // namespace

DatabaseSyncManager& DatabaseSyncManager::shared() {
    static DatabaseSyncManager* instance = new DatabaseSyncManager(Preferences::shared(), sharedModelContainer().mainContext());
    return *instance;
}

DatabaseSyncManager::DatabaseSyncManager(Preferences& preferences, ModelContext& context, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_context(context),
      m_network(new QNetworkAccessManager(this)),
      m_exchange(new SnapshotExchange(context, preferences, this)) {
    // Between cycles the sent text waits beside the store, not in memory.
    if (const QString store = context.container().filePath(StoreConfiguration::synced);
        store != QLatin1String(":memory:")) {
        m_exchange->setSentFile(QFileInfo(store).dir().filePath(QStringLiteral("SyncSent.json")));
    }
    connect(&m_timer, &QTimer::timeout, this, [this]() { startDetached(syncNow()); });
}

DatabaseSyncManager::~DatabaseSyncManager() = default;

void DatabaseSyncManager::startSync(std::chrono::milliseconds interval) {
    m_timer.stop();
    m_timer.start(interval);
    startDetached(syncNow());
}

void DatabaseSyncManager::stopSync() { m_timer.stop(); }

std::optional<QUrl> DatabaseSyncManager::syncAddress(const QString& endpoint) {
    const QString base = endpoint.startsWith(QLatin1String("http")) ? endpoint : QStringLiteral("http://") + endpoint;
    const QUrl url(base + QStringLiteral("/api/v2/database/sync"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        return std::nullopt;
    }
    return url;
}

QCoro::Task<void> DatabaseSyncManager::syncNow() {
    // Only a Client syncs; the role is read at this moment.
    if (m_isSyncing || m_preferences.isMaster()) {
        co_return;
    }
    m_isSyncing = true;
    // A cycle that builds its text (the store changed) is a large one: what
    // a large cycle just before it freed goes back first. An unchanged cycle
    // leaves that to the quiet (a trim costs more than such a cycle).
    if (!m_exchange->sendsKeptText()) {
        memoryrelease::trimPending();
    }
    QPointer<DatabaseSyncManager> self(this);
    co_await runCycle();
    if (self) {
        // Between cycles neither the store's image nor the sent text is held
        // (the text is read back from its file, so an unchanged store is not
        // read again).
        m_exchange->releaseImage();
        m_exchange->releaseSent();
        m_isSyncing = false;
        emit cycleFinished();
    }
}

void DatabaseSyncManager::applySnapshot(const DatabaseSnapshotDTO& snapshot) {
    mergeSnapshot(snapshot, m_context, m_preferences, MergeOrder::client);
}

QCoro::Task<QString> DatabaseSyncManager::masterUnreachable(const QUrl& url) {
    QTcpSocket socket;
    const quint16 port = static_cast<quint16>(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    socket.connectToHost(url.host(), port);
    // Until it connects or fails (a refused port fails at once), at most
    // the request time-out.
    const auto deadline = std::chrono::steady_clock::now() + m_requestTimeout;
    while (socket.state() != QAbstractSocket::ConnectedState &&
           socket.state() != QAbstractSocket::UnconnectedState) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero() ||
            !(co_await signalwait::emittedWithin(&socket, &QAbstractSocket::stateChanged, left))) {
            break;
        }
    }
    if (socket.state() == QAbstractSocket::ConnectedState) {
        socket.abort();
        co_return QString();
    }
    co_return socket.error() == QAbstractSocket::UnknownSocketError ? QStringLiteral("The Master did not answer")
                                                                    : socket.errorString();
}

QCoro::Task<void> DatabaseSyncManager::runCycle() {
    AppLogger& log = AppLogger::shared();
    const QString endpoint = m_preferences.text(QLatin1String(PrefKey::configServerEndpoint)).value_or(QString());
    if (endpoint.trimmed().isEmpty()) {
        log.error("No configServerEndpoint configured — skipping client sync", kCategory);
        co_return;
    }
    const std::optional<QUrl> url = syncAddress(endpoint);
    if (!url) {
        log.error("Invalid sync URL", kCategory);
        co_return;
    }

    QPointer<DatabaseSyncManager> self(this);
    // Nothing is built for a Master that does not answer: the snapshot of a
    // large store costs a whole reading and its text.
    const QString unreachable = co_await masterUnreachable(*url);
    if (!self) {
        co_return;
    }
    if (!unreachable.isEmpty()) {
        log.error("Sync error: " + unreachable.toStdString(), kCategory);
        co_return;
    }
    // The text is read from its file as the request goes (from memory only
    // where it has no file) and is gone before the answer comes: the two are
    // never held together. A kept text that turns out not to be in its file
    // any more is built and sent once more.
    // The size of a snapshot built for this cycle (none when the kept one went).
    std::size_t sentBuilt = 0;
    for (int attempt = 0;; ++attempt) {
        SnapshotExchange::Sending local = co_await m_exchange->snapshotToSend();
        if (!self) {
            co_return;
        }
        if (!local.error.empty()) {
            log.error("Sync error: " + local.error, kCategory);
            co_return;
        }
        sentBuilt = local.builtBytes;

        QNetworkRequest post(*url);
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        post.setTransferTimeout(static_cast<int>(m_requestTimeout.count()));
        QIODevice* file = local.file.get();
        ReplyPtr posted(file ? m_network->post(post, file)
                             : m_network->post(post, std::exchange(local.text, QByteArray())));
        if (file) {
            // Read until the request ends, and freed with it.
            local.file.release()->setParent(posted.get());
        }
        QNetworkReply* postReply = posted.get();
        co_await postReply;
        if (!self) {
            co_return;
        }
        if (file && m_exchange->sentFileFailed(*file) && attempt == 0) {
            continue;
        }
        if (!isHttpAnswer(*posted)) {
            log.error("Sync error: " + posted->errorString().toStdString(), kCategory);
            co_return;
        }
        if (!isHttp200(*posted)) {
            log.error("Sync POST failed with non-200 response", kCategory);
            co_return;
        }
        break;
    }

    QNetworkRequest get(*url);
    get.setTransferTimeout(static_cast<int>(m_requestTimeout.count()));
    ReplyPtr fetched(m_network->get(get));
    QNetworkReply* getReply = fetched.get();
    // Taken as it arrives, a bounded part a turn (the rest waits in the
    // socket), so no single read of the whole answer stalls the main thread.
    const std::shared_ptr<QByteArray> answer = replybody::readAsItArrives(*getReply);
    co_await getReply;
    if (!self) {
        co_return;
    }
    if (!isHttpAnswer(*fetched)) {
        log.error("Sync error: " + fetched->errorString().toStdString(), kCategory);
        co_return;
    }
    if (!isHttp200(*fetched)) {
        log.error("Sync GET failed with non-200 response", kCategory);
        co_return;
    }
    replybody::takeAvailable(*fetched, *answer);
    const auto answerSize = static_cast<std::size_t>(answer->size());
    const SnapshotExchange::Incoming merged = co_await m_exchange->mergeEncoded(
        QByteArrayList{std::exchange(*answer, QByteArray())}, MergeOrder::client);
    if (!self) {
        co_return;
    }
    if (!merged.ok) {
        log.error("Sync error: " + merged.error, kCategory);
        co_return;
    }
    if (!merged.unchanged || sentBuilt) {
        memoryrelease::afterLargeWork(std::max(answerSize, sentBuilt));
    }
    log.info("Successfully synced database from Master", kCategory);
}
