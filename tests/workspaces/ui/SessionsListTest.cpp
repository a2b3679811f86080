// The Sessions section: the cache it fills from the gateway, its order, the
// delete and its failures, the events it follows and the page's states.

#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ErrorAlert.h"
#include "widgets/TabNavigation.h"
#include "store/GatewaySessionCache.h"
#include "store/PartRunner.h"
#include "workspaces/ui/SessionDelegates.h"
#include "workspaces/ui/SessionsListModel.h"
#include "workspaces/ui/SessionsView.h"

#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "SessionsUiFixture.h"
#include "support/StoreConnection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include "support/ListKeyboardCheck.h"
#include "support/LoadFailureCheck.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {
// Builds one session document as the gateway's listing holds it. One text serves as both creation
// and update time, and a null agent or title leaves its key out of the document instead of sending
// a null.
Json session(const std::string& id, const std::string& createdAt, const std::string& status = "running",
             const Json& agentId = "agent-1", const Json& title = nullptr) {
    Json j{{"id", id}, {"status", status}, {"created_at", createdAt}, {"updated_at", createdAt}};
    if (!agentId.is_null()) {
        j["agent_id"] = agentId;
    }
    if (!title.is_null()) {
        j["title"] = title;
    }
    return j;
}

bool lists(const std::vector<GatewaySessionRow>& rows, const std::string& id) {
    return std::any_of(rows.begin(), rows.end(), [&](const GatewaySessionRow& row) { return row.id == id; });
}

// Keeps the rows' order, so comparing the result with a list of ids checks the order as well as
// which sessions are there.
std::vector<std::string> ids(const std::vector<GatewaySessionRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        out.push_back(r.id);
    }
    return out;
}

// The model is a member of the derived struct, so it is built after the rig, context and cache it
// refers to and goes before them. It is built while the cache is still empty; a test fills it
// through answer() and then fetch().
struct SessionsListFixture : SessionsUiFixture {
    SessionsListModel model{*rig.controller, context, cache, rig.bus};

    // Sets the listing that later fetches get. Calling it again between two fetches makes the
    // second one see a gateway that has changed.
    void answer(const Json& sessions) {
        rig.gateway.on("GET", "/api/v2/sessions", FakeReply::json(sessions));
    }
    // Runs one fetch to its end and waits until the model has read the cache again, so that
    // sessions() can be compared right afterwards. A failed ASSERT in here leaves this helper
    // only; the calling test carries on.
    void fetch() {
        testsupport::runTask(model.fetchRemoteSessions());
        // The list reads the cache again off the window's thread.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !model.isReading(); }));
    }
    // Counts the listing requests in the rig's record so far. It is a running total, so callers
    // compare it with an earlier count or know how many fetches went before. The whole raw path
    // must match, which keeps requests for a single session out.
    std::size_t sessionListRequests() const {
        std::size_t n = 0;
        for (const auto& r : rig.facadeRequests()) {
            n += (r.method == "GET" && r.rawPath == "/api/v2/sessions") ? 1 : 0;
        }
        return n;
    }
};

class NavigatorSpy : public TabNavigator {
public:
    void navigateTab(AppTab tab) override { tabs.push_back(tab); }
    std::vector<AppTab> tabs;
};
} // namespace

// A list that goes (its page was left) ends its load there and then: the
// next page's listing goes out at once instead of queuing behind it.
TEST(SessionsList, AListThatGoesEndsItsLoad) {
    SessionsUiFixture f;
    f.rig.gateway.on("GET", "/api/v2/sessions", FakeReply::hang());
    std::vector<std::unique_ptr<SessionsListModel>> left;
    // One unanswered fetch for each connection the client allows to a host, so a further request
    // would have to wait if these loads outlived their models.
    for (int i = 0; i < GatewayClient::kConnectionsPerHost; ++i) {
        left.push_back(std::make_unique<SessionsListModel>(*f.rig.controller, f.context, f.cache, f.rig.bus));
        left.back()->startFetch();
    }
    // The requests must have reached the gateway before the models go. Models destroyed earlier
    // might never have held a connection, and the test would then prove nothing.
    ASSERT_TRUE(f.rig.gateway.waitForRequests(GatewayClient::kConnectionsPerHost));
    left.clear();

    f.rig.gateway.on("GET", "/api/v2/sessions", FakeReply::json(Json::array({session("s-1", "2026-12-01")})));
    SessionsListModel next{*f.rig.controller, f.context, f.cache, f.rig.bus};
    next.startFetch();
    // Looked at straight after startFetch(), before the event loop turns, so a request that had
    // queued behind the abandoned ones would still be counted here.
    EXPECT_EQ(f.rig.client.requestsWaiting(GatewayClient::Session::shortLived), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !next.isLoading(); }));
    EXPECT_FALSE(next.error().has_value());
}

// Opening over a large cache reads the newest screenful at once, then every
// row off the window's thread, in the order the query gives (equal creation
// texts in store order); a save while that read runs reads again.
TEST(SessionsList, OpeningReadsAScreenfulFirstThenEveryRowOffTheWindowsThread) {
    SessionsUiFixture f;
    const int count = 4500; // far more than a screenful
    // Three neighbouring indexes share one text, because i / 3 drops the remainder: 0, 1 and 2 all
    // give 00:00, and 3, 4 and 5 give 00:01. These ties are what puts the order of equal texts to
    // the test.
    const auto created = [](int i) {
        char text[32];
        std::snprintf(text, sizeof text, "2026-12-01T%02d:%02d:00Z", i / 3 / 60, i / 3 % 60);
        return std::string(text);
    };
    for (int i = 0; i < count; ++i) {
        f.context.insert(std::make_shared<GatewaySessionCache>("s" + std::to_string(i), "agent", "", "running",
                                                               created(i), created(i), std::nullopt));
    }
    f.context.save();
    // The reference order: the same rows asked from the context directly, without a filter and by
    // descending creation text. It runs the query anew at each call, so it can be compared again
    // after the late insert.
    const auto expected = [&] {
        std::vector<std::string> out;
        for (const auto& r : f.context.fetch(
                 FetchDescriptor<GatewaySessionCache>(Predicate(), {SortDescriptor{"createdAt", false}}))) {
            out.push_back(r->id());
        }
        return out;
    };
    std::vector<std::string> all = expected();
    // Checks the reference itself. Indexes 4497 to 4499 share the greatest text (4497 / 3 = 1499,
    // so 24:59), and within that tie the one stored first leads, so s4497 comes before s4498.
    ASSERT_EQ(all[0], "s4497");
    ASSERT_EQ(all[1], "s4498");

    SessionsListModel model{*f.rig.controller, f.context, f.cache, f.rig.bus};
    // The event loop has not turned since the model was built, so these 64 rows were read by the
    // constructor itself. They must already be the head of the full order, or rows would jump when
    // the rest arrives.
    EXPECT_EQ(ids(model.sessions()), std::vector<std::string>(all.begin(), all.begin() + 64));
    EXPECT_EQ(model.bodyState(), SessionsBodyState::list);
    // Lets the full read get under way, so that the save below comes after it was started and not
    // before.
    QCoreApplication::processEvents();
    // Its 2027 text is greater than all the others, so the row belongs at the very front, where a
    // list put together from an outdated read would lack it.
    f.context.insert(std::make_shared<GatewaySessionCache>("late", "agent", "", "running", "2027-01-01T00:00:00Z",
                                                           "", std::nullopt));
    f.context.save();
    all.insert(all.begin(), "late");
    // 4501 rows are expected. A read that missed the late row ends at 4500, so the wait is over
    // only once the list has been read again after the save.
    ASSERT_TRUE(testsupport::waitUntil([&] { return model.sessions().size() == all.size(); }));
    EXPECT_EQ(ids(model.sessions()), all);
    EXPECT_EQ(all, expected());
}

// The times of a and b differ only in their fraction, .900 against .100, so an order that stopped
// at whole seconds would tie them and might leave a first. The session c is from the day before
// and comes last.
TEST(SessionsList, FetchCachesEverySessionAndOrdersByCreationText) {
    SessionsListFixture f;
    // Texts that differ only at the end are ordered as texts, greatest first.
    f.answer(Json::array({session("a", "2026-12-01T10:00:00.100Z"), session("b", "2026-12-01T10:00:00.900Z"),
                          session("c", "2026-11-30T23:59:59Z")}));
    f.fetch();
    EXPECT_EQ(ids(f.model.sessions()), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_FALSE(f.model.isLoading());
    EXPECT_FALSE(f.model.error());
    // Asks the store and not the model, which shows that the rows were written to the cache and
    // are not merely held by the list.
    EXPECT_EQ(f.context.fetchCount<GatewaySessionCache>(), 3);
}

TEST(SessionsList, UpsertKeepsAgentAndCreationButTakesStatusAndTitle) {
    SessionsListFixture f;
    f.answer(Json::array({session("s1", "2026-12-01T10:00:00Z", "running", "agent-1", "First")}));
    f.fetch();
    // The same id with every other field changed. What the row shows afterwards tells field by
    // field whether the first or the latest document wins.
    f.answer(Json::array({session("s1", "2027-01-01T00:00:00Z", "completed", "agent-2", "Renamed")}));
    f.fetch();
    ASSERT_EQ(f.model.sessions().size(), 1u);
    const GatewaySessionRow& row = f.model.sessions().front();
    EXPECT_EQ(row.agentId, "agent-1");
    EXPECT_EQ(row.createdAt, "2026-12-01T10:00:00Z");
    EXPECT_EQ(row.status, "completed");
    EXPECT_EQ(row.title, std::optional<std::string>("Renamed"));
}

// A null agent makes session() leave agent_id out. The document must still give a row, with an
// empty text for its agent, and must not be dropped or fail the fetch.
TEST(SessionsList, DocumentWithoutAgentGivesAnEmptyAgent) {
    SessionsListFixture f;
    f.answer(Json::array({session("s1", "2026-12-01T10:00:00Z", "running", nullptr)}));
    f.fetch();
    ASSERT_EQ(f.model.sessions().size(), 1u);
    EXPECT_EQ(f.model.sessions().front().agentId, "");
}

TEST(SessionsList, FailedFetchAlertsAndKeepsRows) {
    SessionsListFixture f;
    f.answer(Json::array({session("s1", "2026-12-01T10:00:00Z")}));
    f.fetch();
    // The first fetch has filled the cache, so this failure has rows to lose. The detail text
    // given here comes back as the tail of the alert's message, after the model's own prefix.
    f.rig.gateway.on("GET", "/api/v2/sessions", FakeReply::detail(500, "database is locked"));
    f.fetch();
    // An ASSERT, because the lines below read through the optional and must not run when it is
    // empty.
    ASSERT_TRUE(f.model.error());
    EXPECT_EQ(f.model.error()->source, "Sessions");
    EXPECT_EQ(f.model.error()->message, "Failed to fetch remote sessions: database is locked");
    EXPECT_EQ(f.model.error()->severity, ErrorSeverity::error);
    EXPECT_TRUE(f.model.error()->recoverable);
    EXPECT_FALSE(f.model.error()->retryable);
    EXPECT_EQ(ids(f.model.sessions()), (std::vector<std::string>{"s1"}));
    EXPECT_FALSE(f.model.isLoading());
}

TEST(SessionsList, SessionTheGatewayStopsListingStays) {
    SessionsListFixture f;
    f.answer(Json::array({session("s1", "2026-12-01T10:00:00Z"), session("s2", "2026-12-02T10:00:00Z")}));
    f.fetch();
    // The second listing leaves s1 out. Absence from a listing does not count as a deletion: a
    // fetch adds and updates rows, and s1 stays below the newer s2.
    f.answer(Json::array({session("s2", "2026-12-02T10:00:00Z")}));
    f.fetch();
    EXPECT_EQ(ids(f.model.sessions()), (std::vector<std::string>{"s2", "s1"}));
}

TEST(SessionsList, FailedRemoteDeleteRemovesLocallyAlertsAndTheNextFetchBringsItBack) {
    SessionsListFixture f;
    f.answer(Json::array({session("s1", "2026-12-01T10:00:00Z"), session("s2", "2026-12-02T10:00:00Z")}));
    f.fetch();
    f.rig.gateway.on("DELETE", "/api/v2/sessions/s1", FakeReply::detail(500, "busy"));
    // Only puts the question; the session stays listed until confirmDelete() carries the deletion
    // out.
    f.model.requestDelete("s1");
    ASSERT_TRUE(f.model.deleteConfirmation());
    f.model.confirmDelete();
    // Gone from the list at once, before the gateway answered; from the
    // cache once its deletion ran.
    EXPECT_EQ(ids(f.model.sessions()), (std::vector<std::string>{"s2"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !f.model.isDeleting(); }));
    EXPECT_EQ(f.context.fetchCount<GatewaySessionCache>(), 1);
    EXPECT_FALSE(f.model.deleteConfirmation());
    // The alert gets a wait of its own, so the test does not rely on it being up by the time
    // isDeleting() turns false.
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.model.error().has_value(); }));
    EXPECT_EQ(f.model.error()->message, "Failed to delete session remotely: busy");
    // The refusal alone does not bring the row back. It returns with the next fetch, since the
    // listing set at the start still names s1 and the fetch caches it like a new session.
    EXPECT_EQ(ids(f.model.sessions()), (std::vector<std::string>{"s2"}));
    f.model.dismissError();
    f.fetch();
    EXPECT_EQ(ids(f.model.sessions()), (std::vector<std::string>{"s2", "s1"}));
}

// A cached session whose local deletion fails is listed again and the
// page says why; the remote deletion went on all the same, and when the
// gateway deleted the session the text says so, as the workspace's list does.
TEST(SessionsList, AFailedCacheDeletionListsTheSessionAgainAndSaysWhy) {
    // The local deletion fails in both cases; only the gateway's answer differs. The field
    // saysFirst holds the beginning of the message, because the rest is the store's own reason and
    // its full wording is not fixed here.
    struct Case {
        const char* name;
        FakeReply gatewayAnswer;
        QString saysFirst;
    };
    const Case cases[] = {
        {"the gateway deleted it", FakeReply::empty(204),
         QStringLiteral(
             "The gateway deleted the session, but its copy on this computer could not be deleted: ")},
        {"the gateway refused", FakeReply::detail(500, "busy"),
         QStringLiteral("Failed to delete the cached session: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case: the trigger below stays in the store's file and would
        // otherwise still be there when the next case begins.
        SessionsListFixture f;
        f.answer(Json::array({session("s1", "2026-12-01T10:00:00Z"), session("s2", "2026-12-02T10:00:00Z")}));
        f.fetch();
        f.rig.gateway.on("DELETE", "/api/v2/sessions/s1", c.gatewayAnswer);
        {
            // A connection of its own, in a block of its own, so that it is closed again before
            // the deletion starts. The trigger is part of the database file and therefore binds
            // the application's connections too.
            SQLite::Database db(f.container.filePath(StoreConfiguration::local).toStdString(),
                                SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
            // From here on, deleting a row of this table aborts its statement with the given text,
            // while reading and inserting still work. That fails just the cache's half of the
            // deletion and puts a recognisable reason into the error.
            db.exec(R"(CREATE TRIGGER "refuses" BEFORE DELETE ON "GatewaySessionCache"
                BEGIN SELECT RAISE(ABORT, 'refused by the test'); END)");
        }
        // The row goes at once; a part refused at once may bring it back before
        // confirmDelete() returns, so the list is looked at as it changes.
        QObject guard;
        bool wentAtOnce = false;
        // The flag stays set once the list was seen holding s2 alone, whatever comes after. The
        // guard is the connection's context and is destroyed before the fixture, so the handler
        // cannot run while the model is torn down.
        QObject::connect(&f.model, &SessionsListModel::changed, &guard, [&] {
            wentAtOnce = wentAtOnce || ids(f.model.sessions()) == std::vector<std::string>{"s2"};
        });
        f.model.requestDelete("s1");
        f.model.confirmDelete();
        EXPECT_TRUE(wentAtOnce);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !f.model.isDeleting(); }));
        ASSERT_TRUE(f.model.error().has_value());
        const QString said = QString::fromStdString(f.model.error()->message);
        EXPECT_TRUE(said.startsWith(c.saysFirst)) << said.toStdString();
        // The store's reason has to reach the user, and the message must not say that nothing was
        // deleted, since the gateway's half ran independently of the local failure.
        EXPECT_TRUE(said.contains(QStringLiteral("refused by the test"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("nothing was deleted"))) << said.toStdString();
        // The row comes back when the list has been read again, which may be later than the end of
        // the deletion, hence a second wait.
        ASSERT_TRUE(testsupport::waitUntil([&] { return f.model.sessions().size() == 2u; }));
        EXPECT_EQ(f.context.fetchCount<GatewaySessionCache>(), 2);
    }
}

// A deletion from the list while a list is fetched: the gateway's listing,
// made before the session went there, still names it. Whichever answer
// comes first, and whoever fetched (the section opened again, the page on a
// session event of another session, a fetch already out when the delete
// began), no list shows the session meanwhile, the listing does not write it
// back into the cache, and once the deletion ended it stays gone: after the
// next fetch and in a list opened afresh, as after a restart. When the
// gateway refuses, the page says so and the next fetch lists it again.
TEST(SessionsList, AFetchDuringADeletionNeverBringsTheSessionBack) {
    // Who sends the listing request that overlaps the deletion: a second model, the page itself
    // because of an event, or the page itself before the deletion began.
    enum class Fetcher { sectionOpenedAgain, sessionEvent, alreadyOut };
    struct Case {
        const char* name;
        Fetcher fetcher;
        bool listingFirst;
        bool gatewayDeletes;
    };
    std::vector<Case> cases;
    // Three fetchers, two orders of the answers and two outcomes at the gateway give 3 x 2 x 2 =
    // 12 cases.
    for (const auto& [fetcher, name] : {std::pair{Fetcher::sectionOpenedAgain, "the section opened again"},
                                        std::pair{Fetcher::sessionEvent, "a session event"},
                                        std::pair{Fetcher::alreadyOut, "a fetch already out"}}) {
        for (const bool listingFirst : {true, false}) {
            for (const bool gatewayDeletes : {true, false}) {
                cases.push_back({name, fetcher, listingFirst, gatewayDeletes});
            }
        }
    }
    const QByteArray deletePath = "/api/v2/sessions/s1";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.listingFirst ? ", the listing first" : ", the deletion first") +
                     (c.gatewayDeletes ? ", deleted there" : ", refused there"));
        SessionsListFixture f;
        // The answers are held by the test, never by a time-out.
        f.rig.client.setTimeouts(GatewayTimeouts{60s, 120s, 120s, 240s});
        const Json both =
            Json::array({session("s1", "2026-12-01T10:00:00Z"), session("s2", "2026-12-02T10:00:00Z")});
        f.answer(both);
        f.fetch();
        ASSERT_EQ(ids(f.model.sessions()), (std::vector<std::string>{"s2", "s1"}));
        // Set only after the first fill, which needed an answer at once. From here on the listing
        // and the deletion both hang until the test releases them, and so their order is exact and
        // not a matter of timing.
        f.rig.gateway.on("GET", "/api/v2/sessions", FakeReply::json(both).untilReleased());
        f.rig.gateway.on(
            "DELETE", deletePath,
            (c.gatewayDeletes ? FakeReply::empty(204) : FakeReply::detail(500, "busy")).untilReleased());
        // The first fill was request number one, so a count of two means that the overlapping
        // fetch has reached the gateway.
        const auto listingOut = [&] { return f.sessionListRequests() == 2; };

        // Every list is looked at whenever it changes.
        std::unique_ptr<SessionsListModel> other;
        // Names each list that showed s1 at one of its changes. A row that came back for a moment
        // is caught even if it is gone again by the final checks.
        std::vector<std::string> shown;
        // Held by pointer so that the watching can be ended in the middle of the case: after a
        // refusal the next fetch lists s1 again, and rightly so.
        auto guard = std::make_unique<QObject>();
        const auto follow = [&](SessionsListModel& model, const char* which) {
            QObject::connect(&model, &SessionsListModel::changed, guard.get(), [&model, &shown, which] {
                if (lists(model.sessions(), "s1")) {
                    shown.emplace_back(which);
                }
            });
        };
        // This fetch has to be at the gateway before the deletion starts, or the case would be no
        // different from the others.
        if (c.fetcher == Fetcher::alreadyOut) {
            f.model.startFetch();
            ASSERT_TRUE(testsupport::waitUntil(listingOut));
        }
        f.model.requestDelete("s1");
        f.model.confirmDelete();
        EXPECT_FALSE(lists(f.model.sessions(), "s1"));
        // Followed only from here on, because s1 was rightly listed until the confirmation; the
        // line above has checked the state the watching starts from.
        follow(f.model, "the page");
        ASSERT_TRUE(testsupport::waitUntil([&] { return f.rig.countOf("DELETE", deletePath) == 1; }));
        // The cache's half is done before either answer comes.
        ASSERT_TRUE(testsupport::waitUntil([&] { return f.context.fetchCount<GatewaySessionCache>() == 1; }));
        // Points at the model whose load the answers below wait for: the page, unless the section
        // was opened again.
        SessionsListModel* fetching = &f.model;
        if (c.fetcher == Fetcher::sectionOpenedAgain) {
            other = std::make_unique<SessionsListModel>(*f.rig.controller, f.context, f.cache, f.rig.bus);
            EXPECT_FALSE(lists(other->sessions(), "s1"));
            follow(*other, "the section opened again");
            other->startFetch();
            fetching = other.get();
        } else if (c.fetcher == Fetcher::sessionEvent) {
            f.model.setFollowingEvents(true);
            // The event names s2, so the fetch it causes has nothing to do with the session being
            // deleted.
            f.rig.bus.publish(AppRuntimeEvent::resourceChanged("session", "updated", "s2"));
        }
        ASSERT_TRUE(testsupport::waitUntil(listingOut));
        ASSERT_TRUE(testsupport::waitUntil([&] { return fetching->isLoading(); }));

        // Releasing must find exactly one held answer; otherwise the && skips the wait and the
        // caller's ASSERT stops the case. The wait makes sure the answer was fully handled before
        // the other one is let go.
        const auto answerListing = [&] {
            return f.rig.gateway.release("GET", "/api/v2/sessions") == 1 &&
                   testsupport::waitUntil([&] { return !fetching->isLoading(); });
        };
        const auto answerDeletion = [&] {
            return f.rig.gateway.release("DELETE", deletePath) == 1 &&
                   testsupport::waitUntil([&] { return !f.model.isDeleting(); });
        };
        // With the listing first, the cache is checked between the two answers: the deletion is
        // still open at the gateway, and the stale document for s1 must already have been passed
        // over.
        if (c.listingFirst) {
            ASSERT_TRUE(answerListing());
            EXPECT_EQ(f.context.fetchCount<GatewaySessionCache>(), 1) << "the listing wrote it back";
            ASSERT_TRUE(answerDeletion());
        } else {
            ASSERT_TRUE(answerDeletion());
            ASSERT_TRUE(answerListing());
        }
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return !f.model.isReading() && (!other || !other->isReading()); }));
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty vector.
        EXPECT_TRUE(shown.empty()) << shown.front() << " listed the session again";
        EXPECT_FALSE(lists(f.model.sessions(), "s1"));
        EXPECT_TRUE(!other || !lists(other->sessions(), "s1"));
        EXPECT_EQ(f.context.fetchCount<GatewaySessionCache>(), 1) << "the listing wrote it back";
        // A stand-by text for the empty optional lets one comparison cover both outcomes and
        // prints an unexpected message in full.
        EXPECT_EQ(f.model.error() ? f.model.error()->message : "no alert",
                  c.gatewayDeletes ? "no alert" : "Failed to delete session remotely: busy");

        // The next fetch: a gateway that deleted it no longer lists it.
        guard.reset();
        // Replaces the held answer with an immediate one. A gateway that refused still has both
        // sessions, and s1 must then come back: the deletion may hide it only while it lasts.
        f.answer(c.gatewayDeletes ? Json::array({session("s2", "2026-12-02T10:00:00Z")}) : both);
        f.fetch();
        const std::vector<std::string> left =
            c.gatewayDeletes ? std::vector<std::string>{"s2"} : std::vector<std::string>{"s2", "s1"};
        EXPECT_EQ(ids(f.model.sessions()), left);
        other.reset();
        // This model fetches nothing and knows only what the cache holds, which is what a
        // restarted application would begin with.
        SessionsListModel afresh{*f.rig.controller, f.context, f.cache, f.rig.bus};
        ASSERT_TRUE(testsupport::waitUntil([&] { return !afresh.isReading(); }));
        EXPECT_EQ(ids(afresh.sessions()), left);
    }
}

TEST(SessionsList, DeleteTellsTheGatewayAndCancelTellsNobody) {
    SessionsListFixture f;
    f.answer(Json::array({session("s 1/x", "2026-12-01T10:00:00Z")}));
    f.fetch();
    // The id holds a space and a slash. Both must be escaped, to %20 and %2F, or the slash would
    // split the id into two path segments and the request would name something else.
    f.rig.gateway.on("DELETE", "/api/v2/sessions/s%201%2Fx", FakeReply::empty(204));
    f.model.requestDelete("s 1/x");
    f.model.cancelDelete();
    EXPECT_EQ(f.model.sessions().size(), 1u);
    f.model.requestDelete("s 1/x");
    f.model.confirmDelete();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (const auto& r : f.rig.facadeRequests()) {
            if (r.method == "DELETE") {
                return true;
            }
        }
        return false;
    }));
    // Leaves time for a second DELETE to arrive, be it a doubled one or one from the cancelled
    // request, so that the count below means exactly one.
    testsupport::spin(50ms);
    std::size_t deletes = 0;
    for (const auto& r : f.rig.facadeRequests()) {
        if (r.method == "DELETE") {
            ++deletes;
            EXPECT_EQ(r.rawPath, "/api/v2/sessions/s%201%2Fx");
        }
    }
    EXPECT_EQ(deletes, 1u);
    EXPECT_TRUE(f.model.sessions().empty());
    EXPECT_FALSE(f.model.error());
}

TEST(SessionsList, OnlySessionResourceEventsFetchWhileFollowing) {
    SessionsListFixture f;
    f.answer(Json::array());
    struct Case {
        const char* type;
        bool fetches;
    };
    // The type is compared exactly: another case or the plural does not count as a session event.
    const Case cases[] = {{"session", true}, {"Session", false}, {"sessions", false}, {"workspace", false}};
    f.model.setFollowingEvents(true);
    for (const Case& c : cases) {
        const std::size_t before = f.sessionListRequests();
        f.rig.bus.publish(AppRuntimeEvent::resourceChanged(c.type, "deleted", "x"));
        if (c.fetches) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return f.sessionListRequests() > before; })) << c.type;
        }
        // Gives an unwanted request time to show up. For the matching type it also catches a
        // second fetch for the same event, as the total may grow by one and no more.
        testsupport::spin(150ms);
        EXPECT_EQ(f.sessionListRequests(), before + (c.fetches ? 1 : 0)) << c.type;
    }
    f.model.setFollowingEvents(false);
    const std::size_t before = f.sessionListRequests();
    // The same type that caused a fetch above, so a request now could only mean that the model
    // still follows events.
    f.rig.bus.publish(AppRuntimeEvent::resourceChanged("session", "created", "x"));
    testsupport::spin(150ms);
    EXPECT_EQ(f.sessionListRequests(), before);
}

// "No sessions found" would read as "you have none": a failed first fetch with
// nothing cached shows the failure with "Retry" behind the alert instead.
TEST(SessionsView, EmptyCacheShowsLoadingThenTheFailureBehindTheAlertAndRetryFetches) {
    SessionsUiFixture f;
    // The delay leaves room to look at the loading state before the failure arrives. The detail
    // contains markup characters, which the page and the alert are expected to carry unchanged.
    f.rig.gateway.on("GET", "/api/v2/sessions", FakeReply::detail(503, "not <b>ready</b>").after(300ms));
    SessionsView view(*f.rig.controller, f.context, f.cache, f.rig.bus);
    view.resize(900, 600);
    view.show();
    EXPECT_EQ(view.model().bodyState(), SessionsBodyState::emptyLoading);
    EXPECT_TRUE(view.loadingCard()->isVisible());
    // The loading card has no page of its own: while it shows, the body is the one that also holds
    // the empty state.
    EXPECT_EQ(view.currentBody(), view.emptyState()->parentWidget());
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.errorAlert()->box() != nullptr; }));
    EXPECT_FALSE(view.loadingCard()->isVisible());
    EXPECT_EQ(view.model().bodyState(), SessionsBodyState::failed);
    EXPECT_EQ(view.currentBody(), view.failedState());
    testsupport::expectFailureInsteadOfEmpty(view, QStringLiteral("sessionsFailed"), "not <b>ready</b>",
                                             {"No sessions found"});
    EXPECT_EQ(view.errorAlert()->box()->text(),
              QStringLiteral("Failed to fetch remote sessions: not <b>ready</b>"));
    EXPECT_EQ(view.errorAlert()->box()->windowTitle(), QStringLiteral("Error"));
    view.errorAlert()->box()->accept();
    QCoreApplication::processEvents();
    // Accepting the box clears the model's error, yet the body stays on the failure. The two are
    // kept apart, so closing the alert does not turn a failed load into an empty list.
    EXPECT_FALSE(view.model().error());
    EXPECT_EQ(view.currentBody(), view.failedState()); // closing the alert leaves the failure

    f.rig.gateway.on("GET", "/api/v2/sessions",
                     FakeReply::json(Json::array({session("s-1", "2026-12-01T10:00:00Z")})));
    // Counted after the first fetch ended, so the comparison at the end shows that one click on
    // the button sends one request.
    const std::size_t before = f.rig.countOf("GET", "/api/v2/sessions");
    view.failedState()->actionButton()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.model().bodyState() == SessionsBodyState::list; }));
    EXPECT_EQ(view.currentBody(), view.listView());
    EXPECT_EQ(f.rig.countOf("GET", "/api/v2/sessions"), before + 1);
}

TEST(SessionsView, OpenWorkspacesSwitchesTheSection) {
    SessionsUiFixture f;
    f.rig.gateway.on("GET", "/api/v2/sessions", FakeReply::json(Json::array()));
    QWidget host;
    NavigatorSpy spy;
    // The view is not handed the navigator. It is installed on the host, and being the host's
    // child is the view's only link to it here.
    TabNavigation::install(&host, &spy);
    auto* view = new SessionsView(*f.rig.controller, f.context, f.cache, f.rig.bus, &host);
    ASSERT_NE(view->emptyState()->actionButton(), nullptr);
    EXPECT_EQ(view->emptyState()->actionButton()->text(), QStringLiteral("Open Workspaces"));
    view->emptyState()->actionButton()->click();
    EXPECT_EQ(spy.tabs, (std::vector<AppTab>{AppTab::workspaces}));
}

TEST(SessionsView, TrashAsksFirstAndTheRestOfTheCardOpensTheConsole) {
    SessionsUiFixture f;
    f.rig.gateway.on("GET", "/api/v2/sessions",
                     FakeReply::json(Json::array(
                         {session("s-1", "2026-12-01T10:00:00Z"), session("s-2", "2026-12-02T10:00:00Z")})));
    DetailNavigationStack stack;
    auto* view = new SessionsView(*f.rig.controller, f.context, f.cache, f.rig.bus);
    view->setConsoleFactory(fakeConsole);
    std::vector<QString> asked;
    // Records the question and answers no. The row must therefore still be there after the click
    // on the trash.
    view->setConfirmer([&](QWidget*, const QString& title, const QString& message) {
        asked.push_back(title + QLatin1Char('|') + message);
        return false;
    });
    stack.setRoot(view);
    stack.resize(900, 600);
    stack.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->listModel().rowCount() == 2; }));
    QListView* list = view->listView();
    const QRect first = list->visualRect(view->listModel().index(0));
    // The click point comes from the same card geometry the delegate offers, so the test follows
    // the layout and needs no fixed coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, GatewaySessionCards::trashRect(first).center());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), QStringLiteral("Delete Session?|This removes the session and its history. This "
                                            "cannot be undone."));
    EXPECT_EQ(stack.depth(), 0);
    EXPECT_EQ(view->listModel().rowCount(), 2);
    // A quarter of the card's width from its left edge: in a card 800 wide, x is 400 - 200 = 200.
    // The newest session comes first, so the console that opens is the one of s-2.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center() - QPoint(first.width() / 4, 0));
    ASSERT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.currentPage()->objectName(), QStringLiteral("console:s-2"));
}

// Tab reaches the list and shows its current row; the arrows walk it, the
// menu key or Shift+F10 offers the card's delete (Return takes it) and
// Return on the list opens the console.
TEST(SessionsView, TheListFromTheKeyboard) {
    SessionsUiFixture f;
    f.rig.gateway.on("GET", "/api/v2/sessions",
                     FakeReply::json(Json::array(
                         {session("s-1", "2026-12-01T10:00:00Z"), session("s-2", "2026-12-02T10:00:00Z")})));
    DetailNavigationStack stack;
    auto* view = new SessionsView(*f.rig.controller, f.context, f.cache, f.rig.bus);
    view->setConsoleFactory(fakeConsole);
    std::vector<QString> asked;
    view->setConfirmer([&](QWidget*, const QString& title, const QString&) {
        asked.push_back(title);
        return false;
    });
    stack.setRoot(view);
    stack.resize(900, 600);
    stack.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->listModel().rowCount() == 2; }));
    QListView* list = view->listView();
    ASSERT_TRUE(testsupport::tabReaches(list));
    testsupport::walkRowsAndMenus(list, {QStringLiteral("Delete")});

    QTest::keyClick(list, Qt::Key_Menu);
    ASSERT_NE(testsupport::shownPopupMenu(), nullptr);
    QTest::keyClick(testsupport::shownPopupMenu(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked.size() == 1; }));
    EXPECT_EQ(asked.front(), QStringLiteral("Delete Session?"));
    EXPECT_EQ(view->listModel().rowCount(), 2);

    // The menu and the question came in between, so the list gets the focus back before the next
    // key.
    list->setFocus();
    // The rows are s-2 and then s-1. The console of s-1 opens because the walk above left the
    // second row current, so Return follows the current row and not the first.
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.currentPage()->objectName(), QStringLiteral("console:s-1"));
}

namespace {
// Cached events of one session, read from a connection of its own.
std::int64_t cachedEventsOf(SessionsUiFixture& f, const std::string& sessionId) {
    SQLite::Database db(f.container.filePath(StoreConfiguration::local).toStdString(), SQLite::OPEN_READONLY,
                        testsupport::kStoreBusyMs);
    SQLite::Statement q(db, R"(SELECT count(*) FROM "GatewayEventCache" WHERE "sessionId" = ?)");
    q.bind(1, sessionId);
    // A count gives exactly one row, even for a session without events, so there is a result to
    // read and it is then 0.
    q.executeStep();
    return q.getColumn(0).getInt64();
}

} // namespace

// The page's own delete of a long cached session goes in parts off the
// window's thread: more than one transaction, with the window's saves of the
// cache landing between them (its event loop turns meanwhile). No list shows
// the session while it goes: not the page, read again after each of those
// saves, nor a list opened half way through.
TEST(SessionsView, ItsDeleteOfALongSessionGoesInPartsAndNoListShowsItMeanwhile) {
    SessionsUiFixture f;
    constexpr int kEvents = 10000; // far more than one part deletes
    // The test holds on to this object because the timer below changes its title over and over,
    // which gives each save something to write.
    auto keep = std::make_shared<GatewaySessionCache>("keep", "agent", "ws", "running", "2026-12-01T09:00:00Z",
                                                      "2026-12-01T09:00:00Z", std::nullopt);
    f.context.insert(keep);
    f.context.insert(std::make_shared<GatewaySessionCache>("gone", "agent", "ws", "running",
                                                           "2026-12-02T09:00:00Z", "2026-12-02T09:00:00Z",
                                                           std::nullopt));
    f.context.save();
    std::vector<GatewayEvent> events(kEvents);
    for (int i = 0; i < kEvents; ++i) {
        events[i].sessionId = "gone";
        events[i].sequence = i + 1;
        events[i].createdAt = "2026-12-02T09:00:00Z";
    }
    f.cache.cacheEvents(events);
    ASSERT_EQ(cachedEventsOf(f, "gone"), kEvents);
    // The listing is empty, and a fetch does not remove what a listing leaves out, so both cached
    // sessions stay and the wait for two rows can succeed.
    f.rig.gateway.on("GET", "/api/v2/sessions", FakeReply::json(Json::array()));
    f.rig.gateway.on("DELETE", "/api/v2/sessions/gone", FakeReply::empty(204));

    SessionsView view(*f.rig.controller, f.context, f.cache, f.rig.bus);
    view.setConfirmer([](QWidget*, const QString&, const QString&) { return true; });
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.listModel().rowCount() == 2 && !view.model().isReading(); }));
    // The deletion below goes by row number. The session gone is a day newer than keep and must be
    // the first row, or the wrong one would be deleted.
    ASSERT_EQ(view.listModel().row(0).id, "gone");

    // The window saves a change of the cache every 2 ms and looks at every
    // list each time; half way through it opens another list.
    const std::uint64_t partsBefore = PartRunner::partsLanded();
    std::unique_ptr<SessionsListModel> opened;
    int saves = 0;
    int savesBetweenParts = 0;
    std::vector<std::string> failures;
    std::vector<std::string> shown;
    const auto look = [&](const char* where, const std::vector<GatewaySessionRow>& rows) {
        if (lists(rows, "gone")) {
            shown.emplace_back(where);
        }
    };
    // Declared after the variables the handlers capture, so it is destroyed before them and ends
    // the connections while they still exist.
    QObject guard;
    QTimer window;
    window.setInterval(2);
    QObject::connect(&window, &QTimer::timeout, &guard, [&] {
        // Numbers the title by the save that is to store it. The counter rises only when the save
        // succeeded, so the stored title can be held against it at the end.
        keep->setTitle("save " + std::to_string(saves + 1));
        try {
            f.context.save();
            ++saves;
        } catch (const std::exception& e) {
            failures.emplace_back(e.what());
            return;
        }
        const std::int64_t left = cachedEventsOf(f, "gone");
        // Some events are gone but not all, so this save landed between two parts. At 10000 no
        // part has been committed yet, and at 0 no events are left.
        if (left > 0 && left < kEvents) {
            ++savesBetweenParts;
            if (!opened) {
                // Opened once, in the middle of the deletion. Its constructor reads the cache,
                // where the session may still have its row, so it is looked at immediately and
                // again at each change.
                opened = std::make_unique<SessionsListModel>(*f.rig.controller, f.context, f.cache, f.rig.bus);
                look("a list opened meanwhile", opened->sessions());
                QObject::connect(opened.get(), &SessionsListModel::changed, &guard,
                                 [&] { look("a list opened meanwhile", opened->sessions()); });
            }
        }
        look("the page", view.model().sessions());
    });
    window.start();
    view.askDelete(0);
    // Checked before the event loop turns again, so the row must have gone with the call itself
    // and not after the first part.
    EXPECT_FALSE(lists(view.model().sessions(), "gone")) << "the row did not go at once";
    QObject::connect(&view.model(), &SessionsListModel::changed, &guard,
                     [&] { look("the page", view.model().sessions()); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.model().isDeleting(); }, 60s));
    // No more saves from here on, so the counter is final when the stored title is compared with
    // it.
    window.stop();

    // The counter is not tied to this test's objects, so the difference counts the parts that
    // landed since the test noted it. Two or more mean that the deletion was split.
    EXPECT_GE(PartRunner::partsLanded() - partsBefore, 2u) << "one transaction for the whole session";
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_GT(savesBetweenParts, 0) << "no save of the window landed between two parts";
    ASSERT_TRUE(opened) << "no list was opened half way";
    EXPECT_TRUE(shown.empty()) << shown.front() << " listed the session while it was deleted";
    EXPECT_EQ(cachedEventsOf(f, "gone"), 0);
    EXPECT_EQ(f.context.fetchCount<GatewaySessionCache>(), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !opened->isReading() && !view.model().isReading(); }));
    EXPECT_EQ(ids(view.model().sessions()), std::vector<std::string>{"keep"});
    EXPECT_EQ(ids(opened->sessions()), std::vector<std::string>{"keep"});
    // Reads the title through a separate connection, so it sees what was really stored. After 40
    // saves it must be "save 40"; an older number would mean that the deletion had overwritten or
    // dropped a save made meanwhile.
    SQLite::Database db(f.container.filePath(StoreConfiguration::local).toStdString(), SQLite::OPEN_READONLY,
                        testsupport::kStoreBusyMs);
    SQLite::Statement title(db, R"(SELECT "title" FROM "GatewaySessionCache" WHERE "id" = 'keep')");
    ASSERT_TRUE(title.executeStep());
    EXPECT_EQ(title.getColumn(0).getString(), "save " + std::to_string(saves)) << "a save of the window was lost";
}
