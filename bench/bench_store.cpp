// 100,000 stream events inserted through the main context in one save and
// fetched back in timestamp order, beside a plain SQLite prepared-statement
// insert and ordered select of the same rows in the same schema.

#include "core/MemoryRelease.h"
#include "store/AgentSession.h"
#include "store/ModelContainer.h"
#include "store/PersistentStreamEvent.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Compares the cost of the model context with bare SQLite statements on one workload, the events
// of a single session. Both insert cases write the rows that rows() holds, into a new folder on
// each pass; both read cases seed one folder through insertThroughContext() and reopen it for
// every pass. Containers are opened and closed while the clock is stopped, so the timings centre
// on the writes and reads themselves. main() has to call rows() before the benchmarks run, or the
// first case to need them would be charged for making them.
constexpr int kEvents = 100'000;
const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// uuid and id are one identifier in two forms: the context's setter takes the QUuid, while the
// plain insert binds the text, converted here ahead of its timing. sessionID serves the plain
// insert only, since insertThroughContext() uses the id of the session it creates.
struct Row {
    QUuid uuid;
    std::string id;
    std::int64_t timestamp;
    std::string sessionID;
    std::string content;
};

std::vector<Row> makeRows() {
    std::vector<Row> rows;
    rows.reserve(kEvents);
    const std::string session = storevalue::uuidText(QUuid::createUuid());
    // 7919 shares no factor with 100,000, so the offsets are a permutation of 0 to 99,999 ms and
    // no two rows tie. For example, i = 12 gives 95,028 and i = 13 gives 102,947 % 100,000 =
    // 2,947, a step back in time.
    for (int i = 0; i < kEvents; ++i) {
        // Timestamps out of insertion order, so the fetch really sorts.
        const std::int64_t ms = kStart.toMSecsSinceEpoch() + (static_cast<std::int64_t>(i) * 7919) % kEvents;
        const QUuid id = QUuid::createUuid();
        rows.push_back({id, storevalue::uuidText(id), ms, session,
                        "chunk " + std::to_string(i) + " of the assistant's streamed answer"});
    }
    return rows;
}

// Built on the first call and kept until the process ends, so the reference stays valid and both
// insert cases write identical ids, times and contents.
const std::vector<Row>& rows() {
    static const std::vector<Row> r = makeRows();
    return r;
}

// Only the session is passed to insert(). The events join the save through setSession(), and the
// row count checked in the read cases depends on that link.
void insertThroughContext(ModelContainer& container) {
    auto& context = container.mainContext();
    auto session = std::make_shared<AgentSession>();
    context.insert(session);
    for (const Row& r : rows()) {
        auto e = std::make_shared<PersistentStreamEvent>();
        e->setId(r.uuid);
        e->setTimestamp(QDateTime::fromMSecsSinceEpoch(r.timestamp, Qt::UTC));
        e->setSessionID(session->id());
        e->setEventType("output");
        e->setContent(r.content);
        e->setSession(session);
    }
    context.save();
}

void BM_ContextInsertOneSave(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto container = std::make_unique<ModelContainer>(dir.path());
        state.ResumeTiming();
        insertThroughContext(*container);
        state.PauseTiming();
        // Closed by hand while the clock is stopped; left to the end of the scope, the closing
        // would come after ResumeTiming() and be counted.
        container.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_ContextFetchInOrder(benchmark::State& state) {
    QTemporaryDir dir;
    {
        ModelContainer seed(dir.path());
        insertThroughContext(seed);
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A new container gives each pass a context that holds no records from the pass before.
        auto container = std::make_unique<ModelContainer>(dir.path());
        state.ResumeTiming();
        auto events =
            container->mainContext().fetch(FetchDescriptor<PersistentStreamEvent>({}, {{"timestamp", true}}));
        // The size is compared first, so front() and back() are not reached on an empty result.
        if (events.size() != kEvents || events.front()->timestamp() > events.back()->timestamp()) {
            state.SkipWithError("wrong result");
        }
        benchmark::DoNotOptimize(events.data());
        state.PauseTiming();
        events.clear();
        container.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// The same table, written and read with nothing but prepared statements.
void BM_PlainSqliteInsert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto container = std::make_unique<ModelContainer>(dir.path()); // for the schema and pragmas
        auto& db = container->database(StoreConfiguration::synced);
        state.ResumeTiming();
        {
            // The statement and the transaction end with this block, before the container that
            // supplied db is reset. Leaving the block without commit() would roll everything back.
            SQLite::Transaction t(db);
            db.exec("INSERT INTO AgentSession (id, createdAt) VALUES ('s', 0)");
            // Must be read before the first event goes in, because every insert changes the last
            // row id. The events store it as their link to the session row.
            const std::int64_t session = db.getLastInsertRowid();
            SQLite::Statement insert(db,
                                     "INSERT INTO PersistentStreamEvent (id, timestamp, session, sessionID, "
                                     "eventType, content) VALUES (?, ?, ?, ?, 'output', ?)");
            for (const Row& r : rows()) {
                insert.bind(1, r.id);
                insert.bind(2, r.timestamp);
                insert.bind(3, session);
                insert.bind(4, r.sessionID);
                insert.bind(5, r.content);
                insert.exec();
                // SQLite refuses new bindings on a statement that has been stepped and not reset.
                // The old bindings survive the reset, but the next row overwrites all five.
                insert.reset();
            }
            t.commit();
        }
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// Every column the fetch materialises, read into plain values.
struct PlainEvent {
    std::int64_t pk;
    std::string id;
    std::int64_t timestamp;
    std::optional<std::int64_t> session;
    std::optional<std::string> agentID;
    std::optional<std::string> sessionID;
    std::string eventType;
    std::optional<std::string> content;
    std::optional<std::string> toolName;
    std::optional<std::string> toolPayload;
    std::optional<std::string> subagentID;
};

// Keeps NULL apart from an empty string, which getString() alone would return for both.
std::optional<std::string> optionalText(const SQLite::Column& c) {
    return c.isNull() ? std::nullopt : std::optional<std::string>(c.getString());
}

void BM_PlainSqliteSelectInOrder(benchmark::State& state) {
    QTemporaryDir dir;
    {
        ModelContainer seed(dir.path());
        insertThroughContext(seed);
    }
    // One result buffer for every pass, as a reader of plain rows keeps it;
    // the rows are released outside the timing, as the fetched records are.
    std::vector<PlainEvent> out;
    // clear() keeps this capacity, so the timed push_back calls do not reallocate while the table
    // holds kEvents rows.
    out.reserve(kEvents);
    for (auto _ : state) {
        state.PauseTiming();
        out.clear();
        auto container = std::make_unique<ModelContainer>(dir.path());
        auto& db = container->database(StoreConfiguration::synced);
        state.ResumeTiming();
        {
            SQLite::Statement select(
                db, "SELECT pk, id, timestamp, session, agentID, sessionID, eventType, content, "
                    "toolName, toolPayload, subagentID FROM PersistentStreamEvent "
                    "ORDER BY timestamp, pk");
            while (select.executeStep()) {
                // A column reads from the statement's current row, so its value has to be copied
                // out before the next executeStep().
                const SQLite::Column session = select.getColumn(3);
                out.push_back(
                    {select.getColumn(0).getInt64(), select.getColumn(1).getString(),
                     select.getColumn(2).getInt64(),
                     session.isNull() ? std::nullopt : std::optional<std::int64_t>(session.getInt64()),
                     optionalText(select.getColumn(4)), optionalText(select.getColumn(5)),
                     select.getColumn(6).getString(), optionalText(select.getColumn(7)),
                     optionalText(select.getColumn(8)), optionalText(select.getColumn(9)),
                     optionalText(select.getColumn(10))});
            }
        }
        if (out.size() != kEvents || out.front().timestamp > out.back().timestamp) {
            state.SkipWithError("wrong result");
        }
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

} // namespace

// Google Benchmark picks the number of passes so that each case is measured for at least two
// seconds.
BENCHMARK(BM_ContextInsertOneSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainSqliteInsert)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ContextFetchInOrder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainSqliteSelectInOrder)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    // As the application does.
    memoryrelease::boundArenas();
    rows(); // made once, outside every timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
