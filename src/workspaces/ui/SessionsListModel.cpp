#include "workspaces/ui/SessionsListModel.h"

#include "core/Preferences.h"

#include "store/SessionPartDeletion.h"

#include "core/AppLogger.h"
#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"
#include "store/FetchDescriptor.h"
#include "store/GatewayCacheStore.h"
#include "store/GatewaySessionCache.h"
#include "store/ModelContext.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace {
const std::vector<std::string> kShownFields = {"id", "agentId", "status", "createdAt", "title"};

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
} // namespace

SessionsListModel::SessionsListModel(RuntimeController& controller, ModelContext& context,
                                     GatewayCacheStore& cache, EventBus& bus, QObject* parent)
    : QObject(parent), m_controller(controller), m_context(context), m_cache(cache), m_bus(bus) {
    connect(&m_context, &ModelContext::didSave, this, [this](const QStringList& names) {
        if (names.contains(QStringLiteral("GatewaySessionCache"))) {
            scheduleReload();
        }
    });
    // The first screenful at once, the rest on the next turn of the event
    // loop: the page paints without waiting for thousands of rows.
    reload(kFirstRows);
    scheduleReload();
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

void SessionsListModel::scheduleReload() {
    // A reading under way may already miss what was saved: it is dropped.
    ++m_reading;
    m_readRows.clear();
    // A fetch saves once per session: the list is read once after the burst.
    if (m_reloadPending) {
        return;
    }
    m_reloadPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reloadPending = false;
            readNextPart(m_reading);
        },
        Qt::QueuedConnection);
}

// In store order a part at a time, so no turn of the event loop reads
// thousands of rows; sorted once every part is in.
void SessionsListModel::readNextPart(std::uint64_t reading) {
    if (reading != m_reading) {
        return;
    }
    try {
        auto part = m_context.fetchValues(FetchDescriptor<GatewaySessionCache>(Predicate(), {}, kRowsPerTurn),
                                          kShownFields, static_cast<std::int64_t>(m_readRows.size()));
        m_readRows.reserve(m_readRows.size() + part.size());
        for (auto& v : part) {
            m_readRows.push_back(rowOf(v));
        }
        if (static_cast<std::int64_t>(part.size()) == kRowsPerTurn) {
            QMetaObject::invokeMethod(
                this, [this, reading] { readNextPart(reading); }, Qt::QueuedConnection);
            return;
        }
    } catch (const std::exception& e) {
        m_readRows.clear();
        AppLogger::shared().error(std::string("Failed to read the cached sessions: ") + e.what(), "Sessions");
        return;
    }
    std::vector<GatewaySessionRow> rows = std::exchange(m_readRows, {});
    // Creation times are compared as the texts the gateway sent, greatest
    // first; equal ones stay in store order, as the query would give them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const GatewaySessionRow& a, const GatewaySessionRow& b) { return a.createdAt > b.createdAt; });
    publish(std::move(rows));
}

void SessionsListModel::reload() {
    reload(std::nullopt);
}

void SessionsListModel::reload(std::optional<std::int64_t> limit) {
    std::vector<GatewaySessionRow> rows;
    try {
        // Only the fields a row shows, without a record per session: with
        // thousands cached, making records held the window for most of the
        // opening. Creation times are compared as the texts the gateway sent.
        auto cached = m_context.fetchValues(
            FetchDescriptor<GatewaySessionCache>(Predicate(), {SortDescriptor{"createdAt", false}}, limit),
            kShownFields);
        rows.reserve(cached.size());
        for (auto& v : cached) {
            rows.push_back(rowOf(v));
        }
    } catch (const std::exception& e) {
        AppLogger::shared().error(std::string("Failed to read the cached sessions: ") + e.what(), "Sessions");
        return;
    }
    if (!limit) {
        // Read whole now: a reading under way has nothing to add.
        ++m_reading;
        m_readRows.clear();
    }
    publish(std::move(rows));
}

void SessionsListModel::publish(std::vector<GatewaySessionRow> rows) {
    // A session being deleted is no longer listed, whatever the cache holds of it meanwhile.
    if (!m_deleting.empty()) {
        std::erase_if(rows, [&](const GatewaySessionRow& row) { return m_deleting.count(row.id) > 0; });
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

// By value: `id` may be a row's own, and reload() replaces the rows.
void SessionsListModel::deleteSession(std::string id) {
    // The row goes at once: a long session's cached events take a while to go.
    m_deleting.insert(id);
    if (std::erase_if(m_sessions, [&](const GatewaySessionRow& row) { return row.id == id; }) > 0) {
        emit changed();
    }
    startDetached(deleteCached(id));
    startDetached(deleteRemotely(id));
}

QCoro::Task<void> SessionsListModel::deleteCached(std::string id) {
    auto alive = m_alive;
    const CachedPartsOutcome outcome = co_await deleteCachedSessionsInParts(m_context, Preferences::shared(), {id});
    if (outcome.error) {
        AppLogger::shared().error("Failed to delete the cached session: " + *outcome.error, "Sessions");
    }
    if (!*alive) {
        co_return;
    }
    m_deleting.erase(id);
    if (outcome.error) {
        // Listed again by the read below, and the user is told why.
        m_error = AppError::make(kErrorSource, "Failed to delete the cached session: " + *outcome.error,
                                 ErrorSeverity::error, false);
        emit changed();
    }
    reload();
}

QCoro::Task<void> SessionsListModel::deleteRemotely(std::string id) {
    auto alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await m_controller.deleteSession(id);
    } catch (...) {
        failure = std::current_exception();
    }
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
