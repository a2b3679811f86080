#include "settings/AgentDataDeletion.h"

#include "core/AppLogger.h"
#include "core/BackgroundFuture.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "confignode/SnapshotSync.h"
#include "store/AgentSession.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/PersistentStreamEvent.h"
#include "store/StoreValue.h"

#include <qcoro/qcorofuture.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {
void printLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}
} // namespace

QCoro::Task<AgentDataDeletionResult> deleteAllAgentsAndSessions(ModelContext& context,
                                                                Preferences& preferences) {
    AgentDataDeletionResult result;
    std::shared_ptr<const std::vector<StoreValue>> sessionIds;
    const std::size_t mark = context.pendingDeleteCount();
    try {
        // One statement per table: a session's events go with it, as its
        // agent's sessions go with the agent; events of no session stay.
        auto deleted = co_await context.saveDeletingAllOffThread({
            {&PersistentStreamEvent::entityDescription(),
             Predicate::where("session", Predicate::Op::notEqual, StoreValue{}),
             {}},
            {&AgentSession::entityDescription(), {}, "id"},
            {&PallexAgent::entityDescription(), {}, "id"},
        });
        result.agentsDeleted = static_cast<int>(deleted[2].size());
        result.sessionsDeleted = static_cast<int>(deleted[1].size());
        sessionIds = std::make_shared<const std::vector<StoreValue>>(std::move(deleted[1]));
    } catch (const std::exception& e) {
        context.undoDeletes(mark);
        result.error = QString::fromUtf8(e.what());
        const QString line = QStringLiteral("Failed to delete all data: ") + *result.error;
        printLine(line);
        AppLogger::shared().error(line.toStdString(), "Settings");
        co_return result;
    }

    // Ten thousand ids take the window's thread too long: the list is built
    // off it, and built again should another write change it meanwhile.
    const QString key = QLatin1String(PrefKey::deletedSessionIDs);
    QStringList stored = preferences.textList(key);
    for (;;) {
        QStringList merged = co_await backgroundFuture([stored, sessionIds] {
            TombstoneList tombstones = TombstoneList::fromTexts(stored);
            for (const StoreValue& id : *sessionIds) {
                tombstones.keep(storevalue::toUuid(id));
            }
            return tombstones.texts();
        });
        QStringList now = preferences.textList(key);
        if (now == stored) {
            preferences.setTextList(key, merged);
            break;
        }
        stored = std::move(now);
    }
    printLine(QStringLiteral("Successfully deleted all agents and sessions."));
    AppLogger::shared().info("Deleted " + std::to_string(result.agentsDeleted) + " agents and " +
                                 std::to_string(result.sessionsDeleted) + " sessions",
                             "Settings");
    co_return result;
}
