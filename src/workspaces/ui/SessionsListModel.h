#pragma once

// The Sessions section's state and actions, without widgets: the cached
// gateway sessions (greatest creation text first; when the page opens, a
// screenful at once; the whole list, and again after every save that touches
// the cache, read off the window's thread), the fetch that fills the cache from the gateway,
// the delete (the cache and the gateway at once), the confirmation and the
// error. While following, a "session" resource event starts a fetch.

#include "core/AppError.h"
#include "core/EventBus.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GatewayCacheStore;
class ModelContext;
class RuntimeController;

// One cached gateway session as the list shows it.
struct GatewaySessionRow {
    std::string id;
    std::string agentId;
    std::string status;
    std::string createdAt;
    std::optional<std::string> title;
    bool operator==(const GatewaySessionRow&) const = default;
};

// `failed`: nothing cached and no fetch has ever answered, the last one failed.
enum class SessionsBodyState { emptyLoading, empty, list, failed };

class SessionsListModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kErrorSource = "Sessions";

    SessionsListModel(RuntimeController& controller, ModelContext& context, GatewayCacheStore& cache,
                      EventBus& bus, QObject* parent = nullptr);
    ~SessionsListModel() override;

    const std::vector<GatewaySessionRow>& sessions() const { return m_sessions; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<AppError>& error() const { return m_error; }
    // The last fetch's failure while none has ever answered.
    const std::optional<std::string>& loadFailure() const { return m_loadFailure; }
    SessionsBodyState bodyState() const;
    // Reads the cache again, soon and off the window's thread.
    void reload();
    // Whether a read of the cache is asked for or runs.
    bool isReading() const { return m_reloadPending || m_reading; }

    // Fills the cache from the gateway's session list; never throws.
    QCoro::Task<void> fetchRemoteSessions();
    void startFetch();

    // Follows the event bus while the page is shown.
    void setFollowingEvents(bool follow);
    bool isFollowingEvents() const { return m_subscription.isActive(); }

    const std::optional<GatewaySessionRow>& deleteConfirmation() const { return m_deleteConfirmation; }
    void requestDelete(const std::string& id);
    void cancelDelete();
    void confirmDelete();
    // The row goes at once; the cached session's events and then its row go
    // in parts off the window's thread (a failure lists it again and says
    // why), and the gateway is asked at once. No list shows it, and no fetch
    // writes it back, until both have ended.
    void deleteSession(std::string id);
    // Whether a deletion this list started still runs (either half).
    bool isDeleting() const { return m_deleting > 0; }

    void dismissError();

signals:
    void changed();

private:
    // A screenful of rows, read before the others when the page opens.
    static constexpr std::int64_t kFirstRows = 64;
    void readFirstRows();
    void startRead();
    void publish(std::vector<GatewaySessionRow> rows);
    void fail(const std::string& prefix, const std::exception_ptr& error);
    QCoro::Task<void> deleteCached(std::string id, QFuture<bool> gatewayDeleted);
    QCoro::Task<void> deleteRemotely(std::string id, std::shared_ptr<QPromise<bool>> deleted);

    RuntimeController& m_controller;
    ModelContext& m_context;
    GatewayCacheStore& m_cache;
    EventBus& m_bus;
    EventBus::Subscription m_subscription;
    std::vector<GatewaySessionRow> m_sessions;
    bool m_reloadPending = false; // a read starts at the next turn of the loop
    bool m_reading = false;
    bool m_readAgain = false; // a save came while reading
    bool m_isLoading = false;
    std::optional<AppError> m_error;
    bool m_fetched = false;
    std::optional<std::string> m_loadFailure;
    std::optional<GatewaySessionRow> m_deleteConfirmation;
    int m_deleting = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
