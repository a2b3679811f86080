#include "settings/AgentDataDeletion.h"

#include "core/AppLogger.h"
#include "core/BackgroundFuture.h"
#include "core/IdHash.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "confignode/SnapshotSync.h"
#include "store/AgentSession.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/PersistentStreamEvent.h"
#include "store/StoreReads.h"
#include "store/StoreValue.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <qcoro/qcorofuture.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace {
void printLine(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Rewrites the tombstone list with `change`, which runs off the window's
// thread (ten thousand ids take it too long) and runs again should another
// write change the list meanwhile.
template <class Change> QCoro::Task<void> changeTombstones(Preferences& preferences, Change change) {
    const QString key = QLatin1String(PrefKey::deletedSessionIDs);
    QStringList stored = preferences.textList(key);
    for (;;) {
        QStringList changed = co_await backgroundFuture([stored, change] { return change(stored); });
        QStringList now = preferences.textList(key);
        if (now == stored) {
            preferences.setTextList(key, changed);
            co_return;
        }
        stored = std::move(now);
    }
}

// Adds the tombstones of `ids`; the texts it added, for taking them back.
QCoro::Task<QStringList> keepTombstones(Preferences& preferences,
                                        std::shared_ptr<const std::vector<QUuid>> ids) {
    auto added = std::make_shared<QStringList>();
    co_await changeTombstones(preferences, [ids, added](const QStringList& stored) {
        TombstoneList tombstones = TombstoneList::fromTexts(stored);
        added->clear();
        for (const QUuid& id : *ids) {
            if (tombstones.keep(id)) {
                added->push_back(QString::fromStdString(storevalue::uuidText(id)));
            }
        }
        return tombstones.texts();
    });
    co_return *added;
}

QCoro::Task<void> takeBackTombstones(Preferences& preferences, QStringList added) {
    if (added.isEmpty()) {
        co_return;
    }
    const auto gone = std::make_shared<const std::unordered_set<std::string, IdHasher>>([&] {
        std::unordered_set<std::string, IdHasher> keys;
        for (const QString& id : added) {
            keys.insert(id.toUpper().toStdString());
        }
        return keys;
    }());
    co_await changeTombstones(preferences, [gone](QStringList stored) {
        stored.removeIf([&](const QString& id) { return gone->count(id.toUpper().toStdString()) > 0; });
        return stored;
    });
}
} // namespace

QCoro::Task<AgentDataDeletionResult> deleteAllAgentsAndSessions(ModelContext& context,
                                                                Preferences& preferences) {
    AgentDataDeletionResult result;
    const auto fail = [&](const std::string& what) {
        result.error = QString::fromStdString(what);
        const QString line = QStringLiteral("Failed to delete all data: ") + *result.error;
        printLine(line);
        AppLogger::shared().error(line.toStdString(), "Settings");
    };

    // The stored sessions' tombstones reach the file before the sessions go:
    // a crash right after the deletion must not let a peer bring them back.
    StoreRead<std::vector<QUuid>> stored = co_await readStoreInBackground<std::vector<QUuid>>(
        context.container(), AgentSession::entityDescription().configuration, [](SQLite::Database& db) {
            std::vector<QUuid> ids;
            SQLite::Statement q(db, R"(SELECT "id" FROM "AgentSession" ORDER BY "pk")");
            while (q.executeStep()) {
                ids.push_back(storevalue::toUuid(q.getColumn(0).getString()));
            }
            return ids;
        });
    if (!stored.value) {
        fail(stored.error);
        co_return result;
    }
    const QStringList added = co_await keepTombstones(
        preferences, std::make_shared<const std::vector<QUuid>>(std::move(*stored.value)));
    co_await preferences.flushInBackground();

    std::shared_ptr<std::vector<QUuid>> sessionIds;
    std::optional<std::string> failure;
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
        sessionIds = std::make_shared<std::vector<QUuid>>();
        sessionIds->reserve(deleted[1].size());
        for (const StoreValue& id : deleted[1]) {
            sessionIds->push_back(storevalue::toUuid(id));
        }
    } catch (const std::exception& e) {
        context.undoDeletes(mark);
        failure = e.what();
    }
    if (failure) {
        fail(*failure);
        co_await takeBackTombstones(preferences, added);
        co_return result;
    }

    // Sessions that were not stored yet when the list was written (unsaved
    // ones, or saved meanwhile) join it now.
    if (!(co_await keepTombstones(preferences, std::move(sessionIds))).isEmpty()) {
        co_await preferences.flushInBackground();
    }
    printLine(QStringLiteral("Successfully deleted all agents and sessions."));
    AppLogger::shared().info("Deleted " + std::to_string(result.agentsDeleted) + " agents and " +
                                 std::to_string(result.sessionsDeleted) + " sessions",
                             "Settings");
    co_return result;
}
