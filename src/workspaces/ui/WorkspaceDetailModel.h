#pragma once

// The workspace detail's state and actions, without widgets: the local
// sessions of one workspace (newest first, read again after a save that
// touches sessions or their agents, or events while a session here takes its
// title from them), the grid-or-list mode, the agent picker's flag, the
// delete confirmation, and the deletion with its two notices. The local
// deletion stands whatever the notices do.
//
// The sessions are read off the main thread, titles included (one query:
// no event is loaded as a record), one read at a time: saves that come
// while a read runs make one more read after it, however many they are, and
// that read waits until the store was left alone as long as the last read
// took, so a large workspace saved into all the time is not read back to
// back.

#include "core/Clock.h"
#include "workspaces/WorkspaceModels.h"

#include <QDateTime>
#include <QFuture>
#include <QPromise>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ModelContext;
class Preferences;
class RuntimeController;

// One session as the detail shows it.
struct WorkspaceSessionRow {
    QUuid id;
    QString idText; // the session id as the gateway knows it
    QDateTime createdAt;
    bool isOpen = true;
    QString title;
    std::optional<QString> agentName;
    bool operator==(const WorkspaceSessionRow&) const = default;
};

class WorkspaceDetailModel : public QObject {
    Q_OBJECT
public:
    enum class ViewMode { grid, list };

    // `clock` times the reads and the rests between them.
    WorkspaceDetailModel(WorkspaceDTO workspace, RuntimeController& controller, ModelContext& context,
                         Preferences& preferences, const Clock& clock = Clock::system(),
                         QObject* parent = nullptr);
    ~WorkspaceDetailModel() override;

    const WorkspaceDTO& workspace() const { return m_workspace; }
    ModelContext& context() const { return m_context; }
    RuntimeController& controller() const { return m_controller; }
    Preferences& preferences() const { return m_preferences; }

    const std::vector<WorkspaceSessionRow>& sessions() const { return m_sessions; }
    // False until the first read has answered.
    bool isLoaded() const { return m_loaded; }
    // Reads the workspace's sessions again, off the main thread: at the next
    // turn, or once the rest after the last read is over.
    void reload();
    // Reads of the store started so far.
    int readCount() const { return m_readCount; }

    ViewMode viewMode() const { return m_viewMode; }
    void setViewMode(ViewMode mode);

    bool showAgentPicker() const { return m_showAgentPicker; }
    void openAgentPicker();
    // The picker reported a session (or was dismissed): it closes.
    void closeAgentPicker();

    const std::optional<QUuid>& deleteConfirmation() const { return m_deleteConfirmation; }
    void requestDelete(const QUuid& id);
    void cancelDelete();
    // Deletes the session awaiting confirmation, if any, and sends both notices.
    void confirmDelete();

    const QString& errorMessage() const { return m_errorMessage; }
    bool showErrorAlert() const { return m_showErrorAlert; }
    // Counts the failures shown, so a view tells a new alert from the open one.
    int errorCount() const { return m_errorCount; }
    void dismissError();

    // The gateway notice alone, for a caller that awaits it; `deleted`, when
    // given, hears whether the gateway deleted the session.
    QCoro::Task<void> notifyGateway(QString sessionId, std::shared_ptr<QPromise<bool>> deleted = nullptr);

signals:
    void changed();

private:
    struct SessionRows {
        std::vector<WorkspaceSessionRow> rows;
        bool anyUntitled = false; // some title comes from the events
    };
    void startRead();
    void startReadWhenRested();
    void applyRead(SessionRows read);
    void deleteSession(const QUuid& id);
    // The local deletion: the row goes at once, the session's tombstone and
    // then its events and row off the window's thread; a failure lists it
    // again and says why.
    QCoro::Task<void> deleteStoredSession(QUuid id, QFuture<bool> gatewayDeleted);

    WorkspaceDTO m_workspace;
    RuntimeController& m_controller;
    ModelContext& m_context;
    Preferences& m_preferences;
    const Clock& m_clock;
    std::vector<WorkspaceSessionRow> m_sessions;
    bool m_loaded = false;
    bool m_anyUntitled = false;
    QTimer m_nextRead; // starts the wanted read, once rested
    bool m_reading = false;
    bool m_readWanted = false;   // something changed since the last read began
    bool m_readOutdated = false; // a deletion began or ended while reading
    double m_readAskedAt = 0;    // m_clock's seconds
    double m_restUntil = 0;      // no read starts before, in m_clock's seconds
    int m_readCount = 0;
    ViewMode m_viewMode = ViewMode::grid;
    bool m_showAgentPicker = false;
    std::optional<QUuid> m_deleteConfirmation;
    QString m_errorMessage;
    bool m_showErrorAlert = false;
    int m_errorCount = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
