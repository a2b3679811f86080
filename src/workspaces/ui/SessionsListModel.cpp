#include "workspaces/ui/SessionsListModel.h"

#include "core/Preferences.h"

#include "store/SessionPartDeletion.h"

#include "core/AppLogger.h"
#include "core/BackgroundFuture.h"
#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"
#include "store/FetchDescriptor.h"
#include "store/GatewayCacheStore.h"
#include "store/GatewaySessionCache.h"
#include "store/ModelContext.h"
#include "store/StoreReads.h"
#include "workspaces/ui/SessionTexts.h"

#include <QMetaObject>
#include <QPointer>
#include <QPromise>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <utility>

namespace {
const std::vector<std::string> kShownFields = {"id", "agentId", "status", "createdAt", "title"};

// Creation times are compared as the texts the gateway sent, greatest first;
// equal ones in store order, as the first screenful's fetch gives them.
constexpr const char* kCachedRows = R"(
    SELECT "id", "agentId", "status", "createdAt", "title" FROM "GatewaySessionCache"
    ORDER BY "createdAt" DESC, "pk" ASC)";

// The text of a stored value, taken over (as storevalue::toText reads it).
std::string takeText(StoreValue& value) {
    if (auto* text = std::get_if<std::string>(&value)) {
        return std::move(*text);
    }
    return storevalue::toText(value);
}

GatewaySessionRow rowOf(std::vector<StoreValue>& v) {
    return {takeText(v[0]), takeText(v[1]), takeText(v[2]), takeText(v[3]), storevalue::toOptionalText(v[4])};
}

std::string textOf(const SQLite::Column& column) {
    return column.isNull() ? std::string() : column.getString();
}
} // namespace

SessionsListModel::SessionsListModel(RuntimeController& controller, ModelContext& context,
                                     GatewayCacheStore& cache, EventBus& bus, QObject* parent)
    : QObject(parent), m_controller(controller), m_context(context), m_cache(cache), m_bus(bus) {
    connect(&m_context, &ModelContext::didSave, this, [this](const QStringList& names) {
        if (names.contains(QStringLiteral("GatewaySessionCache"))) {
            reload();
        }
    });
    // A deletion another page started leaves its row out at once; one that
    // ended (a failed one lists it again) is read afresh.
    SessionDeletionsUnderway& deletions = m_controller.sessionDeletions();
    connect(&deletions, &SessionDeletionsUnderway::cachedChanged, this, [this] {
        publish(m_sessions);
        reload();
    });
    // The first screenful at once, the whole list off the window's thread:
    // the page paints without waiting for thousands of rows.
    readFirstRows();
    startRead();
}

SessionsListModel::~SessionsListModel() {
    *m_alive = false;
}

SessionsBodyState SessionsListModel::bodyState() const {
    if (!m_sessions.empty()) {
        return SessionsBodyState::list;
    }
    if (m_isLoading) {
        return SessionsBodyState::emptyLoading;
    }
    return m_loadFailure ? SessionsBodyState::failed : SessionsBodyState::empty;
}

void SessionsListModel::readFirstRows() {
    std::vector<GatewaySessionRow> rows;
    try {
        // Only the fields a row shows, without a record per session.
        auto cached = m_context.fetchValues(
            FetchDescriptor<GatewaySessionCache>(Predicate(), {SortDescriptor{"createdAt", false}}, kFirstRows),
            kShownFields);
        rows.reserve(cached.size());
        for (auto& v : cached) {
            rows.push_back(rowOf(v));
        }
    } catch (const std::exception& e) {
        AppLogger::shared().error(std::string("Failed to read the cached sessions: ") + e.what(), "Sessions");
        return;
    }
    publish(std::move(rows));
}

void SessionsListModel::reload() {
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    // A fetch saves once per session: the list is read once after the burst.
    if (m_reloadPending) {
        return;
    }
    m_reloadPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reloadPending = false;
            if (m_reading) {
                m_readAgain = true;
            } else {
                startRead();
            }
        },
        Qt::QueuedConnection);
}

// Thousands of cached rows read on the window's thread held it for tens of
// milliseconds a turn while a deletion saved the cache again and again.
void SessionsListModel::startRead() {
    m_reading = true;
    m_readAgain = false;
    auto read = readStoreInBackground<std::vector<GatewaySessionRow>>(
        m_context.container(), GatewaySessionCache::entityDescription().configuration, [](SQLite::Database& db) {
            std::vector<GatewaySessionRow> rows;
            SQLite::Statement q(db, kCachedRows);
            while (q.executeStep()) {
                GatewaySessionRow row{textOf(q.getColumn(0)), textOf(q.getColumn(1)), textOf(q.getColumn(2)),
                                      textOf(q.getColumn(3)), std::nullopt};
                if (!q.getColumn(4).isNull()) {
                    row.title = q.getColumn(4).getString();
                }
                rows.push_back(std::move(row));
            }
            return rows;
        });
    whenStoreRead(std::move(read), this, [this](StoreRead<std::vector<GatewaySessionRow>> result) {
        m_reading = false;
        if (!result.value) {
            AppLogger::shared().error("Failed to read the cached sessions: " + result.error, "Sessions");
        } else if (!m_readAgain) {
            // A save came meanwhile: the newer read answers instead.
            publish(std::move(*result.value));
        }
        if (m_readAgain) {
            startRead();
        }
    });
}

void SessionsListModel::publish(std::vector<GatewaySessionRow> rows) {
    // A session being deleted, from this page or another, is no longer
    // listed, whatever the cache holds of it meanwhile.
    const SessionDeletionsUnderway& deletions = m_controller.sessionDeletions();
    if (deletions.anyCached()) {
        std::erase_if(rows, [&](const GatewaySessionRow& row) { return deletions.isCachedUnderway(row.id); });
    }
    if (rows == m_sessions) {
        return;
    }
    m_sessions = std::move(rows);
    emit changed();
}

void SessionsListModel::fail(const std::string& prefix, const std::exception_ptr& error) {
    m_error = AppError::make(kErrorSource, prefix + describeError(error), ErrorSeverity::error, false);
}

void SessionsListModel::startFetch() {
    startDetached(fetchRemoteSessions());
}

QCoro::Task<void> SessionsListModel::fetchRemoteSessions() {
    auto alive = m_alive;
    m_isLoading = true;
    emit changed();
    std::vector<GatewaySessionDTO> documents;
    std::exception_ptr failure;
    // A listing the gateway made before it deleted a session still names it:
    // what a deletion touched while the listing was out is not written back.
    const std::unique_ptr<SessionDeletionsUnderway::CachedWatch> deleted =
        m_controller.sessionDeletions().watchCached();
    try {
        // The listing is this list's own: a page left before the answer
        // ends it, so it holds none of the gateway's connections against
        // what the next page asks.
        auto listing = [this] {
            const GatewayRequestOwner owned(this);
            return m_controller.listSessions();
        }();
        documents = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    // A page that went away takes its fetch with it.
    if (!*alive) {
        co_return;
    }
    if (failure) {
        fail("Failed to fetch remote sessions: ", failure);
        if (!m_fetched) {
            m_loadFailure = m_error->message;
        }
    } else {
        m_fetched = true;
        m_loadFailure.reset();
        std::erase_if(documents,
                      [&](const GatewaySessionDTO& document) { return deleted->saw(document.id); });
        // One transaction for the whole listing: one save per document held
        // the window for a quarter of a second with 2,000 sessions.
        m_cache.cacheSessions(documents);
    }
    m_isLoading = false;
    emit changed();
}

void SessionsListModel::setFollowingEvents(bool follow) {
    if (!follow) {
        m_subscription.cancel();
        return;
    }
    if (m_subscription.isActive()) {
        return;
    }
    m_subscription = m_bus.subscribe([this](const AppRuntimeEvent& event) {
        const auto* changed = event.as<AppRuntimeEvent::ResourceChanged>();
        if (!changed || changed->resourceType != "session") {
            return;
        }
        QMetaObject::invokeMethod(
            this, [this] { startFetch(); }, Qt::QueuedConnection);
    });
}

void SessionsListModel::requestDelete(const std::string& id) {
    for (const GatewaySessionRow& row : m_sessions) {
        if (row.id == id) {
            m_deleteConfirmation = row;
            emit changed();
            return;
        }
    }
}

void SessionsListModel::cancelDelete() {
    if (m_deleteConfirmation) {
        m_deleteConfirmation.reset();
        emit changed();
    }
}

void SessionsListModel::confirmDelete() {
    if (!m_deleteConfirmation) {
        return;
    }
    const std::string id = m_deleteConfirmation->id;
    m_deleteConfirmation.reset();
    deleteSession(id);
    emit changed();
}

// By value: `id` may be a row's own, and a read replaces the rows.
void SessionsListModel::deleteSession(std::string id) {
    // The row goes at once (from every list): a long session's cached events
    // take a while to go.
    ++m_deleting;
    m_controller.sessionDeletions().beginCached(id);
    // Whether the gateway deleted it: the deletion ends with its answer, and
    // a local failure says what the gateway did.
    auto gatewayDeleted = std::make_shared<QPromise<bool>>();
    gatewayDeleted->start();
    startDetached(deleteCached(id, gatewayDeleted->future()));
    startDetached(deleteRemotely(id, std::move(gatewayDeleted)));
}

QCoro::Task<void> SessionsListModel::deleteCached(std::string id, QFuture<bool> gatewayDeleted) {
    auto alive = m_alive;
    const QPointer<SessionDeletionsUnderway> deletions(&m_controller.sessionDeletions());
    const CachedPartsOutcome outcome = co_await deleteCachedSessionsInParts(m_context, m_controller.preferences(), {id});
    // Underway until the gateway answered as well: a listing it made before
    // the session went there names it, and a fetch meanwhile must neither
    // list it nor write it back into the cache.
    bool deletedThere = false;
    try {
        deletedThere = co_await takeWhenDone(std::move(gatewayDeleted));
    } catch (const std::exception&) {
        // The request was dropped unanswered (quitting): nothing to add.
    }
    std::optional<std::string> failure;
    if (outcome.error) {
        failure = deletedThere ? SessionTexts::deletedByTheGatewayOnly(*outcome.error).toStdString()
                               : "Failed to delete the cached session: " + *outcome.error;
        AppLogger::shared().error(*failure, "Sessions");
    }
    if (*alive) {
        --m_deleting;
        if (failure) {
            m_error = AppError::make(kErrorSource, *failure, ErrorSeverity::error, false);
        }
        emit changed();
    }
    // Ends for every list, this page gone or not: each reads the cache again
    // (a failed deletion is listed again).
    if (deletions) {
        deletions->endCached(id);
    }
}

QCoro::Task<void> SessionsListModel::deleteRemotely(std::string id, std::shared_ptr<QPromise<bool>> deleted) {
    auto alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await m_controller.deleteSession(id);
    } catch (...) {
        failure = std::current_exception();
    }
    deleted->addResult(!failure);
    deleted->finish();
    if (!failure || !*alive) {
        co_return;
    }
    fail("Failed to delete session remotely: ", failure);
    emit changed();
}

void SessionsListModel::dismissError() {
    if (m_error) {
        m_error.reset();
        emit changed();
    }
}
