#include "store/SessionPartDeletion.h"

#include "store/AgentSession.h"
#include "store/GatewayEventCache.h"
#include "store/GatewaySessionCache.h"
#include "store/ModelContainer.h"
#include "store/PallexAgent.h"
#include "store/PersistentStreamEvent.h"
#include "store/DeletionBookkeeping.h"
#include "store/StoreValue.h"
#include "core/BackgroundFuture.h"
#include "core/Preferences.h"

#include <QElapsedTimer>
#include <QPointer>
#include <qcoro/qcorofuture.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <memory>
#include <utility>

const char* const kDeletionNotRecorded =
    "The record of the deletion could not be written to the preferences file; nothing was deleted";

namespace {

// The part's clock: whether its writes took their time already, or a save
// of the window waits for them to end (the part lands then, instead of going
// on until it gives way and is written again).
class PartDeadline {
public:
    explicit PartDeadline(const SessionPartBounds& bounds) : m_now(bounds.now), m_at(now() + bounds.time) {}
    bool passed() const { return PartRunner::saveWaiting() || now() >= m_at; }

private:
    std::chrono::steady_clock::time_point now() const { return m_now ? m_now() : std::chrono::steady_clock::now(); }

    std::function<std::chrono::steady_clock::time_point()> m_now;
    std::chrono::steady_clock::time_point m_at;
};

// Deletes the children of one parent a batch at a time (`batch` runs one
// statement that deletes up to its argument's rows and returns them) while
// the budget and the clock allow; whether any may be left.
template <class Batch>
bool deleteChildren(Batch batch, int& budget, int batchRows, const PartDeadline& deadline,
                    std::vector<std::int64_t>& deleted) {
    for (;;) {
        const int most = std::min(budget, batchRows);
        const std::vector<std::int64_t> rows = batch(most);
        deleted.insert(deleted.end(), rows.begin(), rows.end());
        budget -= static_cast<int>(rows.size());
        if (static_cast<int>(rows.size()) < most) {
            return false; // none is left
        }
        if (budget <= 0 || deadline.passed()) {
            return true;
        }
    }
}

// How often the window hears of the rows the parts deleted: its lists read
// again when they hear, and once a part was far too often (records it holds
// of them end deleted at once all the same).
constexpr std::chrono::milliseconds kHeardEvery(250);

// Runs parts of `write` over `count` items until every one is passed, one
// after the other on the pool. A part that gave way is written again with
// half the rows, and the next one takes twice as many again. `landed` hears
// each part's Done on this thread. The error of the part that failed, if one
// did.
template <class Done, class Write, class Landed>
QCoro::Task<std::optional<std::string>> runParts(ModelContext& context, PartRunner& runner, std::size_t count,
                                                 const SessionPartBounds& bounds, Write write, Landed landed,
                                                 int& parts, int& redone) {
    const QPointer<ModelContext> alive(&context);
    ModelContext::SavedRows unheard;
    runner.hearLater(&unheard);
    QElapsedTimer sinceHeard;
    sinceHeard.start();
    const auto announce = [&] {
        if (alive) {
            alive->announceWrittenElsewhere(std::exchange(unheard, {}));
        }
        sinceHeard.restart();
    };
    // Where the parts are, kept on the pool: the last part planned (and
    // whether it gave way) until it landed.
    struct Cursor {
        std::size_t first = 0;
        int rows = 0;
        std::shared_ptr<Done> last;
        int lastGaveWay = 0;
    };
    auto cursor = std::make_shared<Cursor>();
    cursor->rows = bounds.rows;
    const auto heard = [&](const Done& done, int redoneHere) {
        ++parts;
        redone += redoneHere;
        landed(done);
        if (std::chrono::milliseconds(sinceHeard.elapsed()) >= kHeardEvery) {
            announce();
        }
    };
    try {
        co_await runner.runChain(
            [cursor, count, sizes = bounds, write, heard](
                const PartRunner::Tries& tries) -> std::optional<PartRunner::ChainedPart> {
                Cursor& at = *cursor;
                if (tries.tried == 0 && at.last) {
                    at.rows = sizes.rowsAfter(at.rows, at.lastGaveWay);
                    at.first += at.last->passed;
                    at.last.reset();
                }
                if (at.first >= count) {
                    return std::nullopt;
                }
                at.lastGaveWay = tries.gaveWay;
                const int take = sizes.rowsToTake(at.rows, tries.gaveWay);
                auto done = std::make_shared<Done>();
                at.last = done;
                return PartRunner::ChainedPart{
                    [write, first = at.first, take, done](ModelContext& part, ModelContext::SavedRows& saved) {
                        *done = Done{};
                        write(part, first, take, *done, saved);
                    },
                    [heard, done](int redoneHere) { heard(*done, redoneHere); }};
            });
    } catch (const std::exception& e) {
        announce();
        co_return std::string(e.what());
    }
    announce();
    co_return std::nullopt;
}

const std::vector<const EntityDescription*>& sessionTypes() {
    static const std::vector<const EntityDescription*> types{&PersistentStreamEvent::entityDescription(),
                                                             &AgentSession::entityDescription()};
    return types;
}

} // namespace

QCoro::Task<StoreRead<std::vector<StoredSessionRow>>>
readStoredSessionRows(ModelContext& context, std::optional<std::int64_t> agentRow,
                      std::function<bool(const QUuid&)> keep) {
    co_return co_await readStoreInBackground<std::vector<StoredSessionRow>>(
        context.container(), StoreConfiguration::synced, [agentRow, keep = std::move(keep)](SQLite::Database& db) {
            std::vector<StoredSessionRow> rows;
            SQLite::Statement q(db, agentRow ? R"(SELECT "pk", "id" FROM "AgentSession" WHERE "agent" = ? ORDER BY "pk")"
                                             : R"(SELECT "pk", "id" FROM "AgentSession" ORDER BY "pk")");
            if (agentRow) {
                q.bind(1, *agentRow);
            }
            while (q.executeStep()) {
                const QUuid id = storevalue::toUuid(q.getColumn(1).getString());
                if (!keep || keep(id)) {
                    rows.push_back({q.getColumn(0).getInt64(), id});
                }
            }
            return rows;
        });
}

void deleteSessionsPart(SQLite::Database& db, const std::vector<StoredSessionRow>& sessions, std::size_t first,
                        int rows, const SessionPartBounds& bounds,
                        const std::function<bool(const QUuid&)>& mayDelete, SessionPartDone& done,
                        ModelContext::SavedRows& saved) {
    done = SessionPartDone{};
    const PartDeadline deadline(bounds);
    int budget = rows;
    auto& deletedEvents = saved.deleted[PersistentStreamEvent::entityDescription().name];
    auto& deletedSessions = saved.deleted[AgentSession::entityDescription().name];
    SQLite::Statement sessionId(db, R"(SELECT "id" FROM "AgentSession" WHERE "pk" = ?)");
    SQLite::Statement deleteSession(db, R"(DELETE FROM "AgentSession" WHERE "pk" = ?)");
    SQLite::Statement deleteEvents = PersistentStreamEvent::deleteStoredOfSessionStatement(db);
    std::size_t i = first;
    for (; i < sessions.size() && budget > 0; ++i) {
        const StoredSessionRow& session = sessions[i];
        sessionId.bind(1, session.row);
        const bool stored = sessionId.executeStep();
        const QUuid id = stored ? storevalue::toUuid(sessionId.getColumn(0).getString()) : QUuid();
        sessionId.reset();
        if (!stored || id != session.id) {
            done.gone.push_back(session.id);
            continue;
        }
        if (mayDelete && !mayDelete(id)) {
            continue;
        }
        const bool mayHaveMore = deleteChildren(
            [&](int most) {
                return PersistentStreamEvent::deleteStoredOfSession(deleteEvents, session.row, most);
            },
            budget, bounds.batchRows, deadline, deletedEvents);
        if (mayHaveMore) {
            done.begun = id; // the next part goes on with it
            break;
        }
        deleteSession.bind(1, session.row);
        deleteSession.exec();
        deleteSession.reset();
        deletedSessions.push_back(session.row);
        done.deleted.push_back(id);
        --budget;
        if (deadline.passed()) {
            ++i;
            break;
        }
    }
    done.passed = i - first;
    done.rowsLeft = budget;
    done.ended = deadline.passed();
}

QCoro::Task<SessionPartsOutcome> deleteStoredSessionsInParts(ModelContext& context,
                                                            std::vector<StoredSessionRow> sessions,
                                                            PartBounds partBounds, SessionPartBounds bounds) {
    SessionPartsOutcome out;
    if (sessions.empty()) {
        co_return out;
    }
    const QPointer<ModelContext> alive(&context);
    const auto list = std::make_shared<const std::vector<StoredSessionRow>>(std::move(sessions));
    PartRunner runner(context, sessionTypes(), {&AgentSession::entityDescription(), &PallexAgent::entityDescription()},
                      partBounds);
    std::optional<QUuid> begun;
    const auto write = [list, bounds](ModelContext& part, std::size_t first, int take, SessionPartDone& done,
                                      ModelContext::SavedRows& saved) {
        deleteSessionsPart(part.connection(StoreConfiguration::synced), *list, first, take, bounds, {}, done, saved);
    };
    const auto landed = [&](const SessionPartDone& done) {
        out.deleted.insert(out.deleted.end(), done.deleted.begin(), done.deleted.end());
        out.deleted.insert(out.deleted.end(), done.gone.begin(), done.gone.end());
        begun = done.begun;
    };
    out.error = co_await runParts<SessionPartDone>(context, runner, list->size(), bounds, write, landed, out.parts,
                                                   out.redone);
    out.storeClosed = !alive;
    if (out.error && begun) {
        out.begun.push_back(*begun);
    }
    co_return out;
}

namespace {

// What one part of a cached deletion did.
struct CachedPartDone {
    std::size_t passed = 0;
};

void deleteCachedPart(SQLite::Database& db, const std::vector<std::string>& ids, std::size_t first, int rows,
                      const SessionPartBounds& bounds, CachedPartDone& done, ModelContext::SavedRows& saved) {
    const PartDeadline deadline(bounds);
    int budget = rows;
    auto& deletedEvents = saved.deleted[GatewayEventCache::entityDescription().name];
    auto& deletedSessions = saved.deleted[GatewaySessionCache::entityDescription().name];
    SQLite::Statement events(db, R"(DELETE FROM "GatewayEventCache" WHERE "pk" IN
        (SELECT "pk" FROM "GatewayEventCache" WHERE "sessionId" = ? LIMIT ?) RETURNING "pk")");
    SQLite::Statement session(db, R"(DELETE FROM "GatewaySessionCache" WHERE "id" = ? RETURNING "pk")");
    std::size_t i = first;
    for (; i < ids.size() && budget > 0; ++i) {
        const auto batch = [&](int most) {
            std::vector<std::int64_t> deleted;
            events.bind(1, ids[i]);
            events.bind(2, most);
            while (events.executeStep()) {
                deleted.push_back(events.getColumn(0).getInt64());
            }
            events.reset();
            return deleted;
        };
        if (deleteChildren(batch, budget, bounds.batchRows, deadline, deletedEvents)) {
            break; // the next part goes on with it
        }
        session.bind(1, ids[i]);
        while (session.executeStep()) {
            deletedSessions.push_back(session.getColumn(0).getInt64());
            --budget;
        }
        session.reset();
        if (deadline.passed()) {
            ++i;
            break;
        }
    }
    done.passed = i - first;
}

} // namespace

namespace {

QCoro::Task<CachedPartsOutcome> deleteCachedInParts(ModelContext& context, std::vector<std::string> ids,
                                                    PartBounds partBounds, SessionPartBounds bounds) {
    CachedPartsOutcome out;
    if (ids.empty()) {
        co_return out;
    }
    const QPointer<ModelContext> alive(&context);
    const auto list = std::make_shared<const std::vector<std::string>>(std::move(ids));
    PartRunner runner(context, {&GatewayEventCache::entityDescription(), &GatewaySessionCache::entityDescription()},
                      {}, partBounds);
    const auto write = [list, bounds](ModelContext& part, std::size_t first, int take, CachedPartDone& done,
                                      ModelContext::SavedRows& saved) {
        deleteCachedPart(part.connection(StoreConfiguration::local), *list, first, take, bounds, done, saved);
    };
    out.error = co_await runParts<CachedPartDone>(context, runner, list->size(), bounds, write, [](const CachedPartDone&) {},
                                                  out.parts, out.redone);
    out.storeClosed = !alive;
    co_return out;
}

QStringList texts(const std::vector<std::string>& ids) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(ids.size()));
    for (const std::string& id : ids) {
        out.push_back(QString::fromStdString(id));
    }
    return out;
}

} // namespace

QCoro::Task<CachedPartsOutcome> deleteCachedSessionsInParts(ModelContext& context, Preferences& preferences,
                                                           std::vector<std::string> ids, PartBounds partBounds,
                                                           SessionPartBounds bounds) {
    CachedPartsOutcome out;
    if (ids.empty()) {
        co_return out;
    }
    const QStringList listed = texts(ids);
    RunningDeletionGuard running(DeletionFile::local);
    running.enter(listed);
    // In the file before the first part: a process killed half way leaves
    // what the next start is to finish.
    DeletionBookkeeping book(preferences, DeletionFile::local);
    const QPointer<ModelContext> alive(&context);
    const bool flushed = co_await book.begin(listed) && co_await book.flush();
    if (!book.alive() || !alive) {
        // Closing: what was recorded is ended by the next start.
        out.error = "The store closed before the cached sessions could be deleted; nothing was deleted";
        out.storeClosed = !alive;
        co_return out;
    }
    if (!flushed) {
        co_await book.takeBack();
        out.error = kDeletionNotRecorded;
        co_return out;
    }
    out = co_await deleteCachedInParts(context, std::move(ids), partBounds, bounds);
    if (!book.alive() || out.storeClosed) {
        co_return out; // closing at quit: the next start ends it
    }
    if (!out.error) {
        co_await book.end(listed);
        co_return out;
    }
    // Reported as failed: never finished later, so the record goes first.
    co_await book.takeBack();
    if (!co_await book.flush() && book.alive()) {
        *out.error += "; taking the deletion back could not be written to the preferences file, so the next start "
                      "may delete the rest of the session";
    }
    co_return out;
}

QCoro::Task<CachedPartsOutcome> finishBegunCachedDeletions(ModelContext& context, Preferences& preferences) {
    // As for the synced file: a store in memory has none of the rows.
    if (context.container().runsInMemory(StoreConfiguration::local)) {
        co_return CachedPartsOutcome{};
    }
    const QString key = deletionrecord::key(DeletionFile::local);
    // Only what is in the file and still listed here: a deletion running now
    // (or one taken back meanwhile) is not this start's to finish.
    const QStringList inFile = preferences.textListInFile(key);
    if (inFile.isEmpty()) {
        co_return CachedPartsOutcome{};
    }
    const deletionrecord::Listed listedNow(preferences.textList(key), DeletionFile::local);
    std::vector<std::string> ids;
    QStringList begun;
    for (const QString& id : inFile) {
        if (listedNow.contains(id) && !RunningDeletions::shared().running(DeletionFile::local, id)) {
            ids.push_back(id.toStdString());
            begun.push_back(id);
        }
    }
    if (ids.empty()) {
        co_return CachedPartsOutcome{};
    }
    DeletionBookkeeping book(preferences, DeletionFile::local);
    CachedPartsOutcome out = co_await deleteCachedInParts(context, std::move(ids), {}, {});
    if (!out.error) {
        co_await book.end(begun);
    }
    co_return out;
}
