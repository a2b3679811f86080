#include "workspaces/ui/WorkspaceDetailModel.h"

#include "core/BackgroundFuture.h"

#include "confignode/SnapshotSync.h"
#include "core/AppError.h"
#include "core/AppLogger.h"
#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "gateway/GatewayTransportError.h"
#include "gateway/GatewayUrlError.h"
#include "gateway/GatewayUuid.h"
#include "runtime/RuntimeController.h"
#include "store/AgentSession.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/StoreReads.h"
#include "store/StoreValue.h"
#include "workspaces/ui/SessionDeletionNotices.h"
#include "workspaces/ui/SessionTexts.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace {

// The sessions of one workspace, newest first, each with its agent's name and,
// when it has no title, the content of its first user message.
constexpr const char* kSessionRows = R"(
    SELECT s."id", s."createdAt", s."isOpen", s."title", a."name",
        CASE WHEN s."title" IS NULL OR s."title" = '' THEN (
            SELECT e."content" FROM "PersistentStreamEvent" e
            WHERE e."session" = s."pk" AND e."eventType" = ? AND substr(e."content", 1, ?) = ?
            ORDER BY e."timestamp", e."pk" LIMIT 1) END
    FROM "AgentSession" s LEFT JOIN "PallexAgent" a ON a."pk" = s."agent"
    WHERE s."workspaceId" = ?
    ORDER BY s."createdAt" DESC, s."pk" ASC)";

std::optional<std::string> optionalText(const SQLite::Column& column) {
    return column.isNull() ? std::nullopt : std::optional<std::string>(column.getString());
}

} // namespace

WorkspaceDetailModel::WorkspaceDetailModel(WorkspaceDTO workspace, RuntimeController& controller,
                                           ModelContext& context, Preferences& preferences,
                                           const Clock& clock, QObject* parent)
    : QObject(parent), m_workspace(std::move(workspace)), m_controller(controller), m_context(context),
      m_preferences(preferences), m_clock(clock) {
    m_nextRead.setSingleShot(true);
    connect(&m_nextRead, &QTimer::timeout, this, [this] {
        if (m_reading || !m_readWanted) {
            return;
        }
        if (m_clock.monotonicSeconds() < m_restUntil) {
            startReadWhenRested();
        } else {
            startRead();
        }
    });
    connect(&m_context, &ModelContext::didSave, this, [this](const QStringList& names) {
        // A title comes from the events only while the session has none.
        if (names.contains(QStringLiteral("AgentSession")) || names.contains(QStringLiteral("PallexAgent")) ||
            (names.contains(QStringLiteral("PersistentStreamEvent")) && (m_anyUntitled || !m_loaded))) {
            reload();
        }
    });
    // A deletion another page started leaves its row out at once; one that
    // ended (a failed one lists it again) is read afresh, and a read that
    // began before it answers for nothing: it may still hold a row the
    // deletion took.
    connect(&m_controller.sessionDeletions(), &SessionDeletionsUnderway::storedChanged, this, [this] {
        if (m_loaded) {
            applyRead({m_sessions, m_anyUntitled});
        }
        m_readOutdated = m_reading;
        reload();
    });
    startRead();
}

WorkspaceDetailModel::~WorkspaceDetailModel() {
    *m_alive = false;
}

void WorkspaceDetailModel::reload() {
    m_readWanted = true;
    // The read running now starts the next once it ends.
    if (!m_reading) {
        startReadWhenRested();
    }
}

void WorkspaceDetailModel::startReadWhenRested() {
    // A burst of saves in one turn reads the store once, at the next turn at
    // the soonest, and a read that ended a moment ago is followed by a rest
    // (m_restUntil): the timer goes off at whichever comes later.
    const double left = m_restUntil - m_clock.monotonicSeconds();
    // (A timer takes at most about 24 days: a day will do.)
    const int waitMs = left <= 0 ? 0 : static_cast<int>(std::ceil(std::min(left, 86400.0) * 1000.0));
    if (!m_nextRead.isActive() || m_nextRead.remainingTime() > waitMs) {
        m_nextRead.start(waitMs);
    }
}

void WorkspaceDetailModel::startRead() {
    m_nextRead.stop();
    m_reading = true;
    m_readWanted = false;
    m_readOutdated = false;
    m_readAskedAt = m_clock.monotonicSeconds();
    ++m_readCount;
    const std::string workspaceId = m_workspace.id;
    auto read = readStoreInBackground<SessionRows>(
        m_context.container(), AgentSession::entityDescription().configuration,
        [workspaceId](SQLite::Database& db) {
            SessionRows out;
            SQLite::Statement q(db, kSessionRows);
            const std::string prefix = AgentSession::kUserMessagePrefix;
            q.bind(1, AgentSession::kUserMessageType);
            q.bind(2, static_cast<int>(prefix.size()));
            q.bind(3, prefix);
            q.bind(4, workspaceId);
            while (q.executeStep()) {
                WorkspaceSessionRow row;
                row.id = storevalue::toUuid(q.getColumn(0).getString());
                row.idText = QString::fromStdString(gatewayUuidText(row.id));
                row.createdAt = storevalue::toDate(static_cast<std::int64_t>(q.getColumn(1).getInt64()));
                row.isOpen = q.getColumn(2).getInt64() != 0;
                const std::optional<std::string> title = optionalText(q.getColumn(3));
                if (title && !title->empty()) {
                    row.title = QString::fromStdString(*title);
                } else {
                    out.anyUntitled = true;
                    row.title = QString::fromStdString(
                        AgentSession::titleFromUserMessage(optionalText(q.getColumn(5))));
                }
                if (const auto name = optionalText(q.getColumn(4))) {
                    row.agentName = QString::fromStdString(*name);
                }
                out.rows.push_back(std::move(row));
            }
            return out;
        });
    whenStoreRead(std::move(read), this, [this](StoreRead<SessionRows> result) {
        m_reading = false;
        // While a reader stays on the store's log, a long deletion writing
        // beside it cannot start the log over, which then grows by every
        // part; reads of a large workspace back to back, one for each save
        // of the window, kept one there nearly all the time. So the next read
        // waits until the store was left alone as long as this one took.
        const double now = m_clock.monotonicSeconds();
        m_restUntil = now + std::max(0.0, now - m_readAskedAt);
        if (!result.value) {
            AppLogger::shared().error("Failed to read the workspace's sessions: " + result.error,
                                      "Workspaces");
        } else if (!m_readOutdated || !m_loaded) {
            // What saves changed meanwhile comes with the next read; this one
            // is shown all the same, or a page saved into all the time would
            // show nothing new.
            applyRead(std::move(*result.value));
        }
        if (m_readWanted) {
            startReadWhenRested();
        }
    });
}

void WorkspaceDetailModel::applyRead(SessionRows read) {
    // A session being deleted, from this page or another, is no longer
    // listed, whatever the store holds of it meanwhile.
    const SessionDeletionsUnderway& deletions = m_controller.sessionDeletions();
    if (deletions.anyStored()) {
        std::erase_if(read.rows, [&](const WorkspaceSessionRow& row) { return deletions.isStoredUnderway(row.id); });
    }
    m_anyUntitled = read.anyUntitled;
    const bool first = !m_loaded;
    m_loaded = true;
    if (read.rows == m_sessions && !first) {
        return;
    }
    m_sessions = std::move(read.rows);
    emit changed();
}

void WorkspaceDetailModel::setViewMode(ViewMode mode) {
    if (mode != m_viewMode) {
        m_viewMode = mode;
        emit changed();
    }
}

void WorkspaceDetailModel::openAgentPicker() {
    m_showAgentPicker = true;
    emit changed();
}

void WorkspaceDetailModel::closeAgentPicker() {
    if (m_showAgentPicker) {
        m_showAgentPicker = false;
        emit changed();
    }
}

void WorkspaceDetailModel::requestDelete(const QUuid& id) {
    m_deleteConfirmation = id;
    emit changed();
}

void WorkspaceDetailModel::cancelDelete() {
    if (m_deleteConfirmation) {
        m_deleteConfirmation.reset();
        emit changed();
    }
}

void WorkspaceDetailModel::confirmDelete() {
    if (!m_deleteConfirmation) {
        return;
    }
    const QUuid id = *m_deleteConfirmation;
    deleteSession(id);
    m_deleteConfirmation.reset();
    emit changed();
}

void WorkspaceDetailModel::deleteSession(const QUuid& id) {
    const QString idText = QString::fromStdString(gatewayUuidText(id));
    // Whether the gateway deleted it: a local failure says so.
    auto gatewayDeleted = std::make_shared<QPromise<bool>>();
    gatewayDeleted->start();
    startDetached(deleteStoredSession(id, gatewayDeleted->future()));
    // The notices go at once, whatever the local deletion comes to and
    // whether the page is still there when it ends.
    startDetached(notifyGateway(idText, std::move(gatewayDeleted)));
    if (const std::optional<QUrl> url =
            SessionDeletionNotices::configServerNoticeUrl(m_preferences, idText)) {
        SessionDeletionNotices::sendConfigServerNotice(*url);
    }
}

QCoro::Task<void> WorkspaceDetailModel::deleteStoredSession(QUuid id, QFuture<bool> gatewayDeleted) {
    const QPointer<WorkspaceDetailModel> self(this);
    // The row goes at once (from every list): a long session's events take a
    // while to go.
    const QPointer<SessionDeletionsUnderway> deletions(&m_controller.sessionDeletions());
    deletions->beginStored(id);
    const SessionsDeletion deletion =
        co_await deleteSessionsRecordingTombstonesInBackground(m_context, m_preferences, {id});
    const bool gone = deletion.error.empty() ||
                      std::find(deletion.deleted.begin(), deletion.deleted.end(), id) != deletion.deleted.end();
    // The notice went with the deletion: when the gateway deleted the
    // session, the failure here is not the whole story.
    bool deletedThere = false;
    if (!gone) {
        try {
            deletedThere = co_await takeWhenDone(std::move(gatewayDeleted));
        } catch (const std::exception&) {
            // The notice was dropped unanswered (quitting): nothing to add.
        }
    }
    const QString failure = deletedThere ? SessionTexts::deletedByTheGatewayOnly(deletion.error)
                                         : QStringLiteral("Failed to delete the session: ") +
                                               QString::fromStdString(deletion.error);
    if (!gone) {
        AppLogger::shared().error(failure.toStdString(), "Workspaces");
    }
    if (self && !gone) {
        // Listed again by every list's read once the deletion ends below, and
        // the user is told why.
        m_errorMessage = failure;
        m_showErrorAlert = true;
        ++m_errorCount;
        emit changed();
    }
    // Ends for every list, this page gone or not: each reads the store again
    // (a failed deletion is listed again).
    if (deletions) {
        deletions->endStored(id);
    }
}

QCoro::Task<void> WorkspaceDetailModel::notifyGateway(QString sessionId, std::shared_ptr<QPromise<bool>> deleted) {
    auto alive = m_alive;
    std::optional<QString> failure;
    bool answered = false;
    try {
        co_await m_controller.deleteSessionReportingTransport(sessionId.toStdString());
        answered = true;
    } catch (const GatewayTransportError& e) {
        // Any HTTP answer, 404 and 500 included, ends the notice.
        if (e.code() != GatewayTransportError::Code::badServerResponse) {
            failure = QString::fromStdString(e.description());
        }
    } catch (const GatewayUrlError&) {
        // No usable gateway address: there is nobody to tell.
    } catch (const std::exception& e) {
        failure = QString::fromStdString(describeException(e));
    }
    if (deleted) {
        deleted->addResult(answered);
        deleted->finish();
    }
    if (!failure || !*alive) {
        co_return;
    }
    m_errorMessage = QStringLiteral("Failed to notify daemon of session deletion: ") + *failure;
    m_showErrorAlert = true;
    ++m_errorCount;
    emit changed();
}

void WorkspaceDetailModel::dismissError() {
    if (m_showErrorAlert) {
        m_showErrorAlert = false;
        emit changed();
    }
}
