/*
 * Checks that two nodes end up with the same sessions, events, workspaces and tombstones after a
 * DatabaseSyncManager cycle, which posts the Client's snapshot to the Master and then fetches and
 * merges the Master's. The fixture tests run real stores on both sides of a loopback ConfigServer,
 * while most of the cycle tests put stub routes in the Master's place to choose its answers and
 * count its calls. Both sides share one thread and event loop, so tests wait through runTask,
 * waitUntil or spin rather than block, and allow long time-outs. Results are judged by the stores,
 * the posted text and the captured log messages.
 */
#include "ConfigServerTestSupport.h"
#include "SyncStoreFixture.h"

#include "confignode/ConfigServer.h"
#include "confignode/DatabaseSyncManager.h"
#include "confignode/SnapshotExchange.h"
#include "confignode/SnapshotSync.h"
#include "confignode/StoreSnapshotRoutes.h"
#include "core/AppLogger.h"
#include "core/MemoryRelease.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;
using namespace synctest;

namespace {

// Upper case without braces is the form in which tombstones are stored and listed, so the result
// can be compared with them directly. Routes take either case.
QByteArray idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper().toLatin1(); }

// A snapshot as text with its lists sorted: two nodes list the same records
// in their own store order.
std::string inStoreOrderFree(DatabaseSnapshotDTO doc) {
    // Ids are unique within a list, so ordering by id alone gives both nodes the same sequence.
    const auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
    std::sort(doc.sessions.begin(), doc.sessions.end(), byId);
    std::sort(doc.streamEvents.begin(), doc.streamEvents.end(), byId);
    std::sort(doc.workspaces.begin(), doc.workspaces.end(), byId);
    // The list is dereferenced without a check, so the snapshot must carry one, as those from
    // buildSnapshot do here even when nothing was deleted.
    std::sort(doc.deletedSessionIDs->begin(), doc.deletedSessionIDs->end());
    // Parsing the encoded text and dumping it with an indent puts each value on its own line,
    // which keeps a failed comparison readable.
    return Json::parse(encodeSnapshot(doc)).dump(1);
}

// A Master (config server over its own store) and a Client (sync manager
// over another store), talking over loopback.
class MasterAndClient : public ::testing::Test {
protected:
    // The order matters: the routes are attached before the server starts, and the Client's
    // endpoint is written after it, because the port is read from the running server.
    void SetUp() override {
        ConfigServer::Options options;
        options.bindAddress = QHostAddress(QHostAddress::LocalHost);
        // Both nodes share this process: on a busy machine the Master's work
        // on a large snapshot can outlast the default time-outs of either side.
        options.requestTimeout = std::chrono::minutes(5);
        server = std::make_unique<ConfigServer>(master.prefs(), options);
        routes = std::make_unique<StoreSnapshotRoutes>(master.context(), master.prefs());
        server->router().setSnapshotRoutes(routes.get());
        master.prefs().setText(QLatin1String(PrefKey::macOSNodeType), QStringLiteral("master"));
        server->start(testsupport::freeLoopbackPort());
        ASSERT_TRUE(server->isRunning());
        client.prefs().setText(QLatin1String(PrefKey::macOSNodeType), QStringLiteral("client"));
        client.prefs().setText(QLatin1String(PrefKey::configServerEndpoint), QStringLiteral("127.0.0.1:%1").arg(server->port()));
        sync = std::make_unique<DatabaseSyncManager>(client.prefs(), client.context());
        sync->setRequestTimeout(std::chrono::minutes(5));
    }

    // Runs one whole cycle and expects the success message alone. The log is cleared first because
    // the capture lasts for the whole test, so messages of earlier cycles would be counted too. A
    // failed ASSERT here leaves this helper, not the test that called it.
    void syncOnce() {
        capture.sink().clear();
        testsupport::runTask(sync->syncNow());
        ASSERT_EQ(capture.sink().messages("DatabaseSyncManager"), std::vector<std::string>{"Successfully synced database from Master"});
        // The store's image and the sent text are held only while a cycle runs.
        EXPECT_FALSE(sync->exchange().holdsImage());
        EXPECT_FALSE(sync->exchange().holdsSentText());
    }

    // Members are destroyed in reverse order: the sync manager, routes and server go before the
    // stores and preferences they were given, and the log capture goes last.
    ScopedLogCapture capture;
    Node master;
    Node client;
    std::unique_ptr<ConfigServer> server;
    std::unique_ptr<StoreSnapshotRoutes> routes;
    std::unique_ptr<DatabaseSyncManager> sync;
};

TEST_F(MasterAndClient, SessionsEventsAndDeletesTravelBothWays) {
    auto m = master.addSession(uuid(1), "2025-03-01T09:00:00Z", at("2025-03-01T09:00:00Z"), "made on master");
    master.addEvent(uuid(11), m, "master event");
    master.context().save();
    auto c = client.addSession(uuid(2), "2025-03-01T09:00:00Z", at("2025-03-01T09:00:00Z"), "made on client");
    client.addEvent(uuid(21), c, "client event");
    client.context().save();
    // The record handles are dropped before the cycle; what is checked afterwards is looked up
    // again by id.
    m.reset();
    c.reset();

    // One cycle is enough for both directions: the POST brings session 2 to the Master, and the
    // GET that follows brings session 1 to the Client.
    syncOnce();
    for (Node* node : {&master, &client}) {
        ASSERT_TRUE(node->session(uuid(1)));
        ASSERT_TRUE(node->session(uuid(2)));
        EXPECT_EQ(*node->session(uuid(2))->title(), "made on client");
        EXPECT_EQ(node->event(uuid(11))->session()->id(), uuid(1));
        EXPECT_EQ(node->event(uuid(21))->session()->id(), uuid(2));
    }

    // A change on the client with a later time reaches the master.
    client.session(uuid(2))->setTitle("renamed");
    // The later time decides which title wins: 2 March here against 1 March in the Master's copy.
    // Without it the rename would have no claim over the other copy.
    client.session(uuid(2))->setUpdatedAt(at("2025-03-02T09:00:00Z"));
    client.context().save();
    syncOnce();
    EXPECT_EQ(*master.session(uuid(2))->title(), "renamed");

    // Deleted on the master through its route, and on the client locally.
    EXPECT_EQ(cstest::exchange(server->port(), "DELETE /api/v2/database/session/" + idText(uuid(1)) + " HTTP/1.1\r\n\r\n"),
              cstest::answer(200, "OK", R"({"status":"deleted"})"));
    ASSERT_TRUE(deleteSessionRecordingTombstone(client.context(), client.prefs(), uuid(2)));

    // At the first of these cycles each side still holds a session the other has deleted. The
    // second would show a deleted session coming back from such a copy.
    syncOnce();
    syncOnce();
    for (Node* node : {&master, &client}) {
        EXPECT_FALSE(node->session(uuid(1)));
        EXPECT_FALSE(node->session(uuid(2)));
        EXPECT_FALSE(node->event(uuid(11)));
        EXPECT_FALSE(node->event(uuid(21)));
        QStringList stones = node->tombstones();
        // Each node learnt the two deletions in its own order, so the lists are sorted before they
        // are compared.
        stones.sort();
        EXPECT_EQ(stones, (QStringList{QString::fromLatin1(idText(uuid(1))), QString::fromLatin1(idText(uuid(2)))}));
    }
}

// Cycles with nothing changed are skipped on both sides; a change on either
// side after them still travels.
TEST_F(MasterAndClient, ChangesTravelAfterUnchangedCycles) {
    auto m = master.addSession(uuid(1), "2025-03-01T09:00:00Z", at("2025-03-01T09:00:00Z"), "master");
    master.addEvent(uuid(11), m, "master event");
    master.context().save();
    auto c = client.addSession(uuid(2), "2025-03-01T09:00:00Z", at("2025-03-01T09:00:00Z"), "client");
    client.addEvent(uuid(21), c, "client event");
    client.context().save();
    m.reset();
    c.reset();
    // The first cycle carries the records across; the next two run with nothing edited in between,
    // which puts both sides in the state where work is skipped.
    syncOnce();
    syncOnce();
    syncOnce();

    // The steps run in this order and build on each other: event 22 is attached to session 2,
    // which came from the Client, and the session 3 added by the Master is the one the Client
    // deletes at the end. Moving a step changes what the later ones and the final checks find.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"client renames",
         [&] {
             client.session(uuid(2))->setTitle("renamed on client");
             client.session(uuid(2))->setUpdatedAt(at("2025-03-02T09:00:00Z"));
             client.context().save();
         }},
        {"master adds an event",
         [&] {
             master.addEvent(uuid(22), master.session(uuid(2)), "added on master");
             master.context().save();
         }},
        {"client edits an event",
         [&] {
             // No time is changed with this edit. It reaches the Master because the Client's copy
             // is posted before the Master's is fetched; the same edit made on the Master would be
             // overwritten.
             client.event(uuid(21))->setContent("edited on client");
             client.context().save();
         }},
        {"master adds a session",
         [&] {
             master.addSession(uuid(3), "2025-03-01T09:00:00Z", at("2025-03-03T09:00:00Z"),
                               "added on master");
             master.context().save();
         }},
        {"master deletes",
         [&] { ASSERT_TRUE(deleteSessionRecordingTombstone(master.context(), master.prefs(), uuid(1))); }},
        {"client deletes",
         [&] { ASSERT_TRUE(deleteSessionRecordingTombstone(client.context(), client.prefs(), uuid(3))); }},
    };
    for (const auto& [what, change] : changes) {
        // The change is made between unchanged cycles, so a side that went on skipping after its
        // store had changed would fail the comparison below. The step's name is printed with a
        // mismatch.
        change();
        syncOnce();
        syncOnce(); // an unchanged cycle in between each change
        for (Node* node : {&master, &client}) {
            const bool first = node == &master;
            Node& other = first ? client : master;
            EXPECT_EQ(inStoreOrderFree(buildSnapshot(node->context(), node->prefs())),
                      inStoreOrderFree(buildSnapshot(other.context(), other.prefs())))
                << what;
        }
    }
    EXPECT_EQ(*master.session(uuid(2))->title(), "renamed on client");
    EXPECT_EQ(client.event(uuid(22))->session()->id(), uuid(2));
    EXPECT_EQ(*master.event(uuid(21))->content(), "edited on client");
    EXPECT_FALSE(client.session(uuid(1)));
    EXPECT_FALSE(master.session(uuid(3)));
    // Sessions 1 and 3 were deleted, one from each side, which leaves session 2.
    EXPECT_EQ(master.count("AgentSession"), 1);
}

// An answer of several megabytes arrives in many parts: it is merged whole,
// skipped while it stays the same, and merged again once it changes.
TEST_F(MasterAndClient, LargeAnswerIsMergedWholeAndAgainWhenItChanges) {
    auto m = master.addSession(uuid(1), "2025-03-01T09:00:00Z", at("2025-03-01T09:00:00Z"), "large");
    const int events = 3000;
    // Each event has its own text, so a lost or swapped part shows: event 27 reads "27" followed
    // by 1200 times 'b', as 27 % 26 is 1. The contents alone come to 3000 x 1200 = 3.6 million
    // bytes, above the 3 MiB (3,145,728 bytes) asserted below.
    for (int i = 0; i < events; ++i) {
        master.addEvent(uuid(1000 + i), m, std::to_string(i) + std::string(1200, 'a' + char(i % 26)));
    }
    master.context().save();
    m.reset();
    // More than the answer's read buffer (2 MiB) holds: it comes in parts.
    ASSERT_GT(encodeSnapshot(buildSnapshot(master.context(), master.prefs())).size(), std::size_t(3) << 20);

    syncOnce();
    EXPECT_EQ(client.count("PersistentStreamEvent"), events);
    // The last event added, i = 2999 with id 3999, must be complete: "2999" and then 1200 times
    // 'j', since 2999 % 26 is 9.
    EXPECT_EQ(*client.event(uuid(1000 + events - 1))->content(),
              std::to_string(events - 1) + std::string(1200, 'a' + char((events - 1) % 26)));
    syncOnce();
    // (An event edited on the Master would be overwritten by the Client's
    // copy, posted first: the Master adds them and renames the session.)
    auto session = master.session(uuid(1));
    session->setTitle("renamed");
    session->setUpdatedAt(at("2025-03-02T09:00:00Z"));
    // Id 9000 lies outside the 1000 to 3999 used above, so this is a new event and not an edit of
    // an existing one.
    master.addEvent(uuid(9000), session, "added on master");
    master.context().save();
    session.reset();
    syncOnce();
    EXPECT_EQ(*client.session(uuid(1))->title(), "renamed");
    EXPECT_EQ(*client.event(uuid(9000))->content(), "added on master");
    // One more cycle lets a difference left by the last merge travel before the two stores are
    // compared as a whole.
    syncOnce();
    EXPECT_EQ(inStoreOrderFree(buildSnapshot(client.context(), client.prefs())),
              inStoreOrderFree(buildSnapshot(master.context(), master.prefs())));
}

// Speaks to the Master through raw requests, without the sync manager, and compares whole answers
// where the text is fixed. The Client's store takes no part.
TEST_F(MasterAndClient, StoreRoutesAnswerExactly) {
    const quint16 port = server->port();
    EXPECT_EQ(cstest::exchange(port, "GET /api/v2/database/sync HTTP/1.1\r\n\r\n"),
              cstest::answer(200, "OK", R"({"deletedSessionIDs":[],"sessions":[],"streamEvents":[],"workspaces":[]})"));

    // The body is exactly the 9 bytes announced, {"sessi": and nothing more, so the request itself
    // is complete and the failure comes from parsing the JSON.
    const QByteArray badJson = "POST /api/v2/database/sync HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 9\r\n\r\n{\"sessi\":";
    const QByteArray answer = cstest::exchange(port, badJson);
    EXPECT_EQ(cstest::statusLineOf(answer), "HTTP/1.1 500 Internal Server Error");
    const Json body = Json::parse(cstest::bodyOf(answer).toStdString());
    EXPECT_EQ(body.size(), 1u);
    // rfind with position 0 matches at the start only, which makes this a "begins with" test; the
    // parser's own wording after the prefix is left open.
    EXPECT_EQ(std::string(body["error"]).rfind("Failed to merge database: ", 0), 0u);
    EXPECT_EQ(capture.sink().count("ConfigServer Sync POST Error: "), 1u);

    // This body is well-formed JSON but not a complete snapshot. It is refused as a whole: the
    // session it carries must not be in the store afterwards.
    const QByteArray missingKey = R"({"sessions":[{"id":"00000000-0000-4000-8000-000000000001","createdAt":"2025-03-01T09:00:00Z","isOpen":true}],"streamEvents":[]})";
    EXPECT_EQ(cstest::statusLineOf(cstest::exchange(port, "POST /api/v2/database/sync HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                                                              QByteArray::number(missingKey.size()) + "\r\n\r\n" + missingKey)),
              "HTTP/1.1 500 Internal Server Error");
    EXPECT_FALSE(master.session(uuid(1)));

    master.addSession(uuid(7), "2025-03-01T09:00:00Z");
    master.context().save();
    // The id is sent in lower case on purpose. The route must still find the session, and the
    // tombstone checked below is in upper case all the same.
    const QByteArray lower = idText(uuid(7)).toLower();
    EXPECT_EQ(cstest::exchange(port, "DELETE /api/v2/database/session/" + lower + " HTTP/1.1\r\n\r\n"),
              cstest::answer(200, "OK", R"({"status":"deleted"})"));
    // A repeated deletion is answered 404 and adds no second tombstone, as the list below shows.
    EXPECT_EQ(cstest::exchange(port, "DELETE /api/v2/database/session/" + lower + " HTTP/1.1\r\n\r\n"),
              cstest::answer(404, "Not Found", R"({"error":"Session not found"})"));
    EXPECT_EQ(cstest::exchange(port, "DELETE /api/v2/database/session/" + idText(uuid(8)) + " HTTP/1.1\r\n\r\n"),
              cstest::answer(404, "Not Found", R"({"error":"Session not found"})"));
    // Only the id the store held is tombstoned.
    EXPECT_EQ(master.tombstones(), (QStringList{QString::fromLatin1(idText(uuid(7)))}));
    EXPECT_EQ(cstest::exchange(port, "GET /api/v2/database/sync HTTP/1.1\r\n\r\n"),
              cstest::answer(200, "OK", R"({"deletedSessionIDs":[")" + idText(uuid(7)) +
                                            R"("],"sessions":[],"streamEvents":[],"workspaces":[]})"));
}

// A Master's config server on loopback whose snapshot routes are `routes`.
class MasterServing {
public:
    // The routes are held by address and must outlive this object. Without a second argument the
    // server keeps its own default time-out; tests with large bodies pass a longer one.
    explicit MasterServing(SnapshotRoutes& routes,
                           std::chrono::milliseconds requestTimeout = ConfigServer::Options{}.requestTimeout)
        : m_prefs(m_home.file(QStringLiteral("m.ini"))), m_server(m_prefs, options(requestTimeout)) {
        m_server.router().setSnapshotRoutes(&routes);
        m_server.start(testsupport::freeLoopbackPort());
    }
    QString endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.port()); }

private:
    // Static because it is called from the constructor's initializer list, before m_server exists.
    static ConfigServer::Options options(std::chrono::milliseconds requestTimeout) {
        ConfigServer::Options options;
        options.bindAddress = QHostAddress(QHostAddress::LocalHost);
        options.requestTimeout = requestTimeout;
        return options;
    }
    // The declaration order is the construction order and must stay: the preferences take their
    // file from m_home, and the server is built on the preferences.
    testsupport::TempHome m_home;
    Preferences m_prefs;
    ConfigServer m_server;
};

// Answers the POST with a configurable status and counts GETs.
class StubMasterRoutes : public SnapshotRoutes {
public:
    // The body is read when the request arrives, so a test may replace getBody between cycles
    // while the server keeps running.
    QCoro::Task<QByteArray> dumpDatabaseSnapshot() override {
        ++gets;
        co_return cstest::answer(200, "OK", getBody);
    }
    QCoro::Task<QByteArray> mergeDatabaseSnapshot(std::string body) override {
        // Keeps the text as received, so tests can compare it with an earlier cycle's or parse it.
        // It stays until the next POST, unless the test clears it.
        posted = body;
        ++posts;
        // The reason text is arbitrary: the Client goes by the status number, and a 200 with this
        // text counts as success.
        co_return cstest::answer(postStatus, "Whatever", "{}");
    }
    // Present because the interface requires it; no test here sends a deletion to the stub.
    QCoro::Task<QByteArray> deleteSyncedSession(QUuid) override { co_return QByteArray(); }
    int postStatus = 200;
    int gets = 0;
    int posts = 0;
    QByteArray getBody = "{}";
    std::string posted;
};

// Runs one cycle per case and expects exactly one message, matched by its beginning. The count of
// GETs tells how far the cycle came: 0 means it stopped at or before the POST, 1 means the
// Master's answer was fetched.
TEST(DatabaseSyncCycle, FailuresAreLoggedAndMergeNothing) {
    Node client;
    client.prefs().setText(QLatin1String(PrefKey::macOSNodeType), QStringLiteral("client"));
    StubMasterRoutes stub;
    const MasterServing server(stub);
    const QString live = server.endpoint();
    const QString dead = QStringLiteral("127.0.0.1:%1").arg(testsupport::freeLoopbackPort());

    struct Case {
        std::optional<QString> endpoint;
        int postStatus;
        QByteArray getBody;
        std::string message; // prefix
        int gets;
    };
    // An endpoint of blanks counts as none, but a leading blank before an address is not trimmed
    // and makes the URL invalid. For the POST, 201 and 204 are failures too: nothing but 200 leads
    // on to the GET. A 200 with an incomplete snapshot is fetched and then fails before the merge.
    const std::vector<Case> cases = {
        {std::nullopt, 200, "{}", "No configServerEndpoint configured — skipping client sync", 0},
        {QStringLiteral("   "), 200, "{}", "No configServerEndpoint configured — skipping client sync", 0},
        {QStringLiteral(" 127.0.0.1:1"), 200, "{}", "Invalid sync URL", 0},
        {dead, 200, "{}", "Sync error: ", 0},
        {live, 201, "{}", "Sync POST failed with non-200 response", 0},
        {live, 204, "{}", "Sync POST failed with non-200 response", 0},
        {live, 200, R"({"sessions":[]})", "Sync error: ", 1},
        {live, 200, R"({"sessions":[],"streamEvents":[],"workspaces":[],"deletedSessionIDs":["X"]})", "Successfully synced database from Master", 1},
    };
    for (const Case& c : cases) {
        if (c.endpoint) {
            client.prefs().setText(QLatin1String(PrefKey::configServerEndpoint), *c.endpoint);
        } else {
            client.prefs().remove(QLatin1String(PrefKey::configServerEndpoint));
        }
        stub.postStatus = c.postStatus;
        stub.getBody = c.getBody;
        stub.gets = 0;
        // A new manager for each case, so nothing one cycle kept in memory affects the next.
        DatabaseSyncManager sync(client.prefs(), client.context());
        sync.setRequestTimeout(std::chrono::minutes(5)); // the Master answers on this thread
        ScopedLogCapture capture;
        testsupport::runTask(sync.syncNow());
        const auto messages = capture.sink().messages("DatabaseSyncManager");
        ASSERT_EQ(messages.size(), 1u) << c.message;
        EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
        EXPECT_EQ(stub.gets, c.gets) << c.message;
        EXPECT_FALSE(sync.isSyncing());
    }
    // Only the last, readable snapshot was merged.
    EXPECT_EQ(client.tombstones(), QStringList{"X"});
    {
        // ... and the next cycle posts the tombstone it learnt.
        DatabaseSyncManager sync(client.prefs(), client.context());
        sync.setRequestTimeout(std::chrono::minutes(5)); // the Master answers on this thread
        testsupport::runTask(sync.syncNow());
        EXPECT_EQ(Json::parse(stub.posted)["deletedSessionIDs"], Json::array({"X"}));
    }

    // A Master node never syncs and says nothing.
    client.prefs().setText(QLatin1String(PrefKey::macOSNodeType), QStringLiteral("master"));
    DatabaseSyncManager sync(client.prefs(), client.context());
    ScopedLogCapture capture;
    stub.gets = 0;
    // The endpoint still names the live stub from the last case, so a cycle would reach it. At 20
    // ms the timer has time for several ticks within the 100 ms, and none may log or fetch.
    sync.startSync(20ms);
    testsupport::spin(100ms);
    sync.stopSync();
    EXPECT_TRUE(capture.sink().messages("DatabaseSyncManager").empty());
    EXPECT_EQ(stub.gets, 0);
}

// An unchanged store sends its kept text from the file beside the store; a
// file changed on disk since is never taken for it: the Master gets the
// store's own text, whole, in the same cycle.
TEST(DatabaseSyncCycle, KeptTextChangedOnDiskIsNeverSentForIt) {
    Node client;
    client.prefs().setText(QLatin1String(PrefKey::macOSNodeType), QStringLiteral("client"));
    auto s = client.addSession(uuid(1), "2025-03-01T09:00:00Z", at("2025-03-01T09:00:00Z"), "kept here");
    client.addEvent(uuid(11), s, "an event");
    client.context().save();
    s.reset();
    StubMasterRoutes stub;
    // An empty answer leaves the Client's store as it is, so the text to send stays the same from
    // cycle to cycle. The answer has no list of deleted ids, which is accepted.
    stub.getBody = R"({"sessions":[],"streamEvents":[],"workspaces":[]})";
    const MasterServing server(stub);
    client.prefs().setText(QLatin1String(PrefKey::configServerEndpoint), server.endpoint());
    DatabaseSyncManager sync(client.prefs(), client.context());
    sync.setRequestTimeout(std::chrono::minutes(5)); // the Master answers on this thread
    const QString kept = QFileInfo(client.syncedFile()).dir().filePath(QStringLiteral("SyncSent.json"));
    const auto cycle = [&] {
        ScopedLogCapture capture;
        // One POST per cycle is expected even when the kept file proves unusable: the replacement
        // goes out in that same request, not in a second one.
        stub.posts = 0;
        testsupport::runTask(sync.syncNow());
        EXPECT_EQ(stub.posts, 1);
        return capture.sink().messages("DatabaseSyncManager");
    };
    const std::vector<std::string> synced = {"Successfully synced database from Master"};
    ASSERT_EQ(cycle(), synced);
    const std::string text = stub.posted;
    // Confirms that this file is the kept copy of what was posted, before the loop starts to alter
    // it.
    ASSERT_EQ(QFileInfo(kept).size(), qint64(text.size()));
    ASSERT_EQ(cycle(), synced);
    EXPECT_EQ(stub.posted, text);

    // The first, middle and last byte are tried in turn, so a check that covers just part of the
    // file would fail.
    for (const qint64 at : {qint64(0), qint64(text.size() / 2), qint64(text.size() - 1)}) {
        {
            QFile file(kept);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(at));
            // Overwrites one byte with a different one: a space, or "x" where a space already
            // stands. The file keeps its length, so its size cannot give the change away. The
            // surrounding block closes the file, which writes the byte out before the cycle reads
            // it.
            ASSERT_EQ(file.write(text[std::size_t(at)] == ' ' ? "x" : " ", 1), 1);
        }
        // Cleared so that the comparison below cannot pass on the text of an earlier cycle.
        stub.posted.clear();
        const auto said = cycle();
        ASSERT_EQ(said.size(), 2u) << at;
        EXPECT_EQ(said[0].rfind("The kept copy of the sent snapshot was other bytes", 0), 0u) << said[0];
        EXPECT_EQ(said[1], synced[0]);
        EXPECT_EQ(stub.posted, text) << at;
        // The next cycle logs success alone, so the altered copy no longer stands in the way and
        // the following offset starts from a good file.
        ASSERT_EQ(cycle(), synced);
        EXPECT_EQ(stub.posted, text);
    }
}

// The text of a store holding one session with `events` events of `eventBytes` each.
std::string snapshotOf(int firstId, int events, std::size_t eventBytes) {
    // Uses a store of its own that ends with the call. The session takes firstId and the events
    // the ids after it: snapshotOf(100, 4, n) uses 100 to 104. Callers keep their first ids far
    // enough apart that the texts share no records.
    Node origin;
    auto s = origin.addSession(uuid(firstId), "2025-03-01T09:00:00Z", at("2025-03-01T09:00:00Z"), "origin");
    for (int i = 1; i <= events; ++i) {
        origin.addEvent(uuid(firstId + i), s, std::string(eventBytes, char('a' + i % 26)));
    }
    origin.context().save();
    return encodeSnapshot(buildSnapshot(origin.context(), origin.prefs()));
}

// A trim after a cycle in which nothing changed would cost more than the
// cycle; a small merge frees too little to be worth one. Only large merges
// (and the Client's cycles that build a large text) ask for one, on either
// side of the exchange.
TEST(DatabaseSyncCycle, OnlyLargeMergesAskForAMemoryTrim) {
    // One MiB above the threshold, divided over four events. The division drops 3 bytes at most,
    // so the event contents alone still exceed kLargeWork.
    const std::size_t large = memoryrelease::kLargeWork + (std::size_t(1) << 20);
    const std::string largeText = snapshotOf(100, 4, large / 4);
    const std::string smallText = snapshotOf(200, 1, 1000);
    const std::string largeForMaster = snapshotOf(300, 4, large / 4);
    ASSERT_GT(largeText.size(), memoryrelease::kLargeWork);
    ASSERT_LT(smallText.size(), memoryrelease::kLargeWork);

    Node client;
    client.prefs().setText(QLatin1String(PrefKey::macOSNodeType), QStringLiteral("client"));
    StubMasterRoutes stub;
    const MasterServing server(stub, std::chrono::minutes(5));
    client.prefs().setText(QLatin1String(PrefKey::configServerEndpoint), server.endpoint());
    DatabaseSyncManager sync(client.prefs(), client.context());
    sync.setRequestTimeout(std::chrono::minutes(5));
    // Returns a step to be run later. The answer is captured by value because the parameter no
    // longer exists when the step runs; the other captures refer to locals that outlive the table.
    const auto clientCycle = [&](const std::string& answer) {
        return [&, answer] {
            stub.getBody = QByteArray::fromStdString(answer);
            ScopedLogCapture capture;
            testsupport::runTask(sync.syncNow());
            ASSERT_EQ(capture.sink().messages("DatabaseSyncManager"),
                      std::vector<std::string>{"Successfully synced database from Master"});
        };
    };

    Node master;
    master.prefs().setText(QLatin1String(PrefKey::macOSNodeType), QStringLiteral("master"));
    // The Master's routes are called directly here, so its merges are counted without a server or
    // a Client's cycle in between.
    StoreSnapshotRoutes routes(master.context(), master.prefs());
    const auto masterMerge = [&](const std::string& body) {
        return [&, body] {
            ASSERT_EQ(cstest::statusLineOf(testsupport::runTask(routes.mergeDatabaseSnapshot(body))),
                      "HTTP/1.1 200 OK");
        };
    };

    // The order is part of the test, since each step meets the store the previous ones left. The
    // first two Client steps get the same answer: the first merges it, the second has a changed
    // store to send. The small answer asks for no trim because its cycle posts before it merges,
    // when the store is still unchanged.
    const struct {
        const char* what;
        std::function<void()> step;
        int trimsAsked;
    } steps[] = {
        {"a Client merging a large answer", clientCycle(largeText), 1},
        // Its store changed: it builds and sends a large text.
        {"a Client sending what it merged", clientCycle(largeText), 1},
        {"a Client's unchanged cycle", clientCycle(largeText), 0},
        {"a Client's unchanged cycle again", clientCycle(largeText), 0},
        {"a Client merging a small answer", clientCycle(smallText), 0},
        {"a Master merging a small document", masterMerge(smallText), 0},
        {"a Master merging a large document", masterMerge(largeForMaster), 1},
        {"a Master merging the same large document again", masterMerge(largeForMaster), 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // The counter runs on for the whole process, so each step is judged by the difference.
        const int before = memoryrelease::trimsRequested();
        s.step();
        EXPECT_EQ(memoryrelease::trimsRequested() - before, s.trimsAsked);
    }
}

TEST(DatabaseSyncCycle, NothingIsBuiltWhileNoMasterAnswers) {
    Node client;
    client.prefs().setText(QLatin1String(PrefKey::macOSNodeType), QStringLiteral("client"));
    auto s = client.addSession(uuid(1), "2025-03-01T09:00:00Z", at("2025-03-01T09:00:00Z"), "kept here");
    client.addEvent(uuid(11), s, "event");
    client.context().save();
    // The port was free a moment ago and nothing is started on it, so the connection fails.
    client.prefs().setText(QLatin1String(PrefKey::configServerEndpoint),
                           QStringLiteral("127.0.0.1:%1").arg(testsupport::freeLoopbackPort()));
    DatabaseSyncManager sync(client.prefs(), client.context());
    ScopedLogCapture capture;
    testsupport::runTask(sync.syncNow());
    const auto messages = capture.sink().messages("DatabaseSyncManager");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Sync error: ", 0), 0u) << messages[0];
    EXPECT_FALSE(sync.exchange().holdsImage());
    // The store does hold a session and an event, so an image could have been built. Generation 0
    // and no held image show that the cycle gave up before that work.
    EXPECT_EQ(sync.exchange().generation(), 0u);
}

TEST(DatabaseSyncCycle, TimerRunsCyclesThatNeverOverlap) {
    Node client;
    client.prefs().setText(QLatin1String(PrefKey::configServerEndpoint), QStringLiteral("127.0.0.1:1"));
    DatabaseSyncManager sync(client.prefs(), client.context());
    int finished = 0;
    // The signal is counted for cycles that fail as well; this test looks at timing and not at
    // what was synced.
    QObject::connect(&sync, &DatabaseSyncManager::cycleFinished, [&] { ++finished; });
    sync.startSync(30ms);
    EXPECT_TRUE(sync.isTimerRunning());
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished >= 3; }, 30s));
    sync.stopSync();
    EXPECT_FALSE(sync.isTimerRunning());
    // Stopping the timer does not end a cycle already under way. Its finish must be counted before
    // the number is taken, or the check below could see one more.
    testsupport::waitUntil([&] { return !sync.isSyncing(); });
    const int after = finished;
    // 100 ms would leave room for three ticks of 30 ms if the timer were still running.
    testsupport::spin(100ms);
    EXPECT_EQ(finished, after);
}

// A Master that holds every POST for a while, counting how many it holds at once.
class SlowMasterRoutes : public StubMasterRoutes {
public:
    // Counts a POST as held from its arrival until its answer. The wait is a suspended coroutine,
    // so the shared event loop goes on and a second cycle could start and raise mostHeld to 2.
    QCoro::Task<QByteArray> mergeDatabaseSnapshot(std::string) override {
        ++posts;
        ++held;
        mostHeld = std::max(mostHeld, held);
        co_await QCoro::sleepFor(delay);
        --held;
        co_return cstest::answer(200, "OK", R"({"status":"merged"})");
    }
    std::chrono::milliseconds delay{400};
    // Hides the base class's counter of the same name; merges here raise this one, and the test
    // reads it through this type.
    int posts = 0;
    int held = 0;
    int mostHeld = 0;
};

TEST(DatabaseSyncCycle, SlowCycleIsNotJoinedBySecondOne) {
    Node client;
    SlowMasterRoutes slow;
    slow.getBody = R"({"sessions":[],"streamEvents":[],"workspaces":[]})";
    const MasterServing server(slow);
    client.prefs().setText(QLatin1String(PrefKey::configServerEndpoint), server.endpoint());
    DatabaseSyncManager sync(client.prefs(), client.context());
    sync.setRequestTimeout(std::chrono::minutes(5)); // the Master answers on this thread
    int ticks = 0;
    int finished = 0;
    QObject::connect(&sync, &DatabaseSyncManager::cycleFinished, [&] { ++finished; });
    // A separate timer at the same interval shows that the event loop kept turning while the
    // Master held a POST; the manager's own ticks are not visible from outside.
    QTimer tickCounter;
    QObject::connect(&tickCounter, &QTimer::timeout, [&] { ++ticks; });

    // Ticks every 20 ms while each cycle waits 400 ms on the Master.
    sync.startSync(20ms);
    tickCounter.start(20ms);
    ASSERT_TRUE(testsupport::waitUntil([&] { return slow.held == 1; }, 30s));
    EXPECT_TRUE(sync.isSyncing());
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished >= 2; }, 30s));
    sync.stopSync();
    // Lets a cycle begun before the stop come to its end, so that posts and finished cycles can be
    // compared as equal below.
    testsupport::waitUntil([&] { return !sync.isSyncing(); });
    EXPECT_EQ(slow.mostHeld, 1);
    // A hold of 400 ms leaves room for about 20 ticks of 20 ms, so more than two per POST is a
    // wide margin even on a busy machine.
    EXPECT_GT(ticks, 2 * slow.posts) << "the timer fired during the cycles";
    EXPECT_EQ(slow.posts, finished);
}

TEST(DatabaseSyncCycle, SyncAddressFromTheStoredEndpoint) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"mac.ts.net:8080", "http://mac.ts.net:8080/api/v2/database/sync"},
        {"https://mac.ts.net:8080", "https://mac.ts.net:8080/api/v2/database/sync"},
        {"http://mac.ts.net:8080/", "http://mac.ts.net:8080//api/v2/database/sync"},
    };
    for (const auto& [endpoint, expected] : cases) {
        const auto url = DatabaseSyncManager::syncAddress(endpoint);
        // Must stop the test here, as the next line dereferences the result.
        ASSERT_TRUE(url) << endpoint.toStdString();
        EXPECT_EQ(url->toString(), expected);
    }
    // Blanks inside the host make no valid address, which is reported as an empty result.
    EXPECT_FALSE(DatabaseSyncManager::syncAddress(QStringLiteral("mac ts net")));
}

} // namespace
