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
#include <functional>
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
// write change the list meanwhile. `writing` hears the list it writes first.
template <class Change>
QCoro::Task<void> changeTombstones(Preferences& preferences, Change change,
                                   std::function<void(const QStringList&)> writing = {}) {
    const QString key = QLatin1String(PrefKey::deletedSessionIDs);
    QStringList stored = preferences.textList(key);
    for (;;) {
        QStringList changed = co_await backgroundFuture([stored, change] { return change(stored); });
        QStringList now = preferences.textList(key);
        if (now == stored) {
            if (writing) {
                writing(changed);
            }
            preferences.setTextList(key, changed);
            co_return;
        }
        stored = std::move(now);
    }
}

// Adds the tombstones of `ids`; the texts it added, for taking them back.
QCoro::Task<QStringList> keepTombstones(Preferences& preferences,
                                        std::shared_ptr<const std::vector<QUuid>> ids,
                                        std::function<void(const QStringList&)> writing = {}) {
    auto added = std::make_shared<QStringList>();
    co_await changeTombstones(
        preferences,
        [ids, added](const QStringList& stored) {
        TombstoneList tombstones = TombstoneList::fromTexts(stored);
        added->clear();
        for (const QUuid& id : *ids) {
            if (tombstones.keep(id)) {
                added->push_back(QString::fromStdString(storevalue::uuidText(id)));
            }
        }
        return tombstones.texts();
        },
        std::move(writing));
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

// Whether, while this deletion ran, anything else changed the tombstone list
// or deleted sessions: a merge may then have deleted a session by a
// tombstone this deletion added, and taking it back would let a peer bring
// that session back.
class OthersWatch {
public:
    OthersWatch(ModelContext& context, Preferences& preferences) {
        const std::string sessions = AgentSession::entityDescription().name;
        m_connections.push_back(QObject::connect(
            &context, &ModelContext::didSaveRows, [this, sessions](const ModelContext::SavedRows& rows) {
                m_changed = m_changed || rows.deleted.count(sessions) > 0;
            }));
        m_connections.push_back(
            QObject::connect(&preferences, &Preferences::changed, [this, &preferences](const QString& key) {
                if (key == QLatin1String(PrefKey::deletedSessionIDs)) {
                    m_changed = m_changed || preferences.textList(key) != m_own;
                }
            }));
    }
    ~OthersWatch() {
        for (const QMetaObject::Connection& c : m_connections) {
            QObject::disconnect(c);
        }
    }
    OthersWatch(const OthersWatch&) = delete;
    OthersWatch& operator=(const OthersWatch&) = delete;

    // The list this deletion is about to write: its own change.
    std::function<void(const QStringList&)> ownWrite() {
        return [this](const QStringList& list) { m_own = list; };
    }
    bool changed() const { return m_changed; }

private:
    std::vector<QMetaObject::Connection> m_connections;
    QStringList m_own;
    bool m_changed = false;
};

// The stored sessions' ids, read off the window's thread.
QCoro::Task<StoreRead<std::vector<QUuid>>> storedSessionIds(ModelContext& context) {
    co_return co_await readStoreInBackground<std::vector<QUuid>>(
        context.container(), AgentSession::entityDescription().configuration, [](SQLite::Database& db) {
            std::vector<QUuid> ids;
            SQLite::Statement q(db, R"(SELECT "id" FROM "AgentSession" ORDER BY "pk")");
            while (q.executeStep()) {
                ids.push_back(storevalue::toUuid(q.getColumn(0).getString()));
            }
            return ids;
        });
}

// Sessions saved between a reading of the ids and the deletion make it read
// and list them again; a few rounds, should merges keep adding sessions.
constexpr int kDeletionRounds = 5;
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
    // The deletion takes only sessions whose tombstones are on disk: one
    // saved since the ids were read makes it list them again.
    OthersWatch others(context, preferences);
    QStringList added;
    const auto listed = std::make_shared<std::unordered_set<QUuid, IdHasher>>();
    std::shared_ptr<std::vector<QUuid>> sessionIds;
    std::optional<std::string> failure;
    for (int round = 1;; ++round) {
        StoreRead<std::vector<QUuid>> stored = co_await storedSessionIds(context);
        if (!stored.value) {
            failure = stored.error;
            break;
        }
        added += co_await keepTombstones(
            preferences, std::make_shared<const std::vector<QUuid>>(*stored.value), others.ownWrite());
        const bool flushed = co_await preferences.flushInBackground();
        if (!flushed) {
            failure = kTombstonesNotWritten;
            break;
        }
        listed->insert(stored.value->begin(), stored.value->end());

        const std::size_t mark = context.pendingDeleteCount();
        try {
            const std::shared_ptr<const std::unordered_set<QUuid, IdHasher>> onDisk = listed;
            // One statement per table: a session's events go with it, as its
            // agent's sessions go with the agent; events of no session stay.
            auto deleted = co_await context.saveDeletingAllOffThread({
                {&PersistentStreamEvent::entityDescription(),
                 Predicate::where("session", Predicate::Op::notEqual, StoreValue{}),
                 {},
                 {}},
                {&AgentSession::entityDescription(),
                 {},
                 "id",
                 [onDisk](const StoreValue& id) { return onDisk->count(storevalue::toUuid(id)) > 0; }},
                {&PallexAgent::entityDescription(), {}, "id", {}},
            });
            result.agentsDeleted = static_cast<int>(deleted[2].size());
            result.sessionsDeleted = static_cast<int>(deleted[1].size());
            sessionIds = std::make_shared<std::vector<QUuid>>();
            sessionIds->reserve(deleted[1].size());
            for (const StoreValue& id : deleted[1]) {
                sessionIds->push_back(storevalue::toUuid(id));
            }
        } catch (const StoreChangedMeanwhile& e) {
            context.undoDeletes(mark);
            if (round < kDeletionRounds) {
                continue;
            }
            failure = e.what();
        } catch (const std::exception& e) {
            context.undoDeletes(mark);
            failure = e.what();
        }
        break;
    }
    if (failure) {
        fail(*failure);
        // Unless a merge may have relied on them meanwhile, as its own
        // take-back does.
        if (!others.changed()) {
            co_await takeBackTombstones(preferences, added);
        }
        co_return result;
    }

    // Sessions that were never stored (unsaved ones) join the list now. No
    // peer holds them: a list that cannot be written now is said in the log
    // and goes with the next write.
    if (!(co_await keepTombstones(preferences, std::move(sessionIds))).isEmpty() &&
        !co_await preferences.flushInBackground()) {
        AppLogger::shared().error(kTombstonesNotWritten, "Settings");
    }
    printLine(QStringLiteral("Successfully deleted all agents and sessions."));
    AppLogger::shared().info("Deleted " + std::to_string(result.agentsDeleted) + " agents and " +
                                 std::to_string(result.sessionsDeleted) + " sessions",
                             "Settings");
    co_return result;
}
