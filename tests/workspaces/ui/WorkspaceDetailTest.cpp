// The workspace detail: its own sessions in order in both layouts, the delete
// that stands whatever the two notices do, the notices' addresses and how
// their answers show.

#include "confignode/SnapshotSync.h"
#include "core/Clock.h"
#include "core/PreferenceKeys.h"
#include "gateway/GatewayUuid.h"
#include "store/AgentSession.h"
#include "store/ModelContext.h"
#include "store/PersistentStreamEvent.h"
#include "store/StoreReads.h"
#include "widgets/AdaptiveCardGrid.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ErrorAlert.h"
#include "workspaces/ui/SessionDelegates.h"
#include "workspaces/ui/SessionDeletionNotices.h"
#include "workspaces/ui/SessionTexts.h"
#include "workspaces/ui/WorkspaceDetailView.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "SessionsUiFixture.h"
#include "support/PreferencesOutOfReach.h"
#include "support/PreferencesWriteHeld.h"
#include "support/ListKeyboardCheck.h"
#include "support/StoreConnection.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {
// Drives the detail page, or its model alone, over a real store and a fake gateway, and checks
// what is listed, deleted, sent and read. Tests write sessions and events through this fixture,
// each add saving at once, and the page follows those saves by reading on the store's reader and
// answering through the event loop. That is why the checks wait or turn the loop before they look.
// Deletions pass through the preferences file, the store and the gateway, and the tests hold or
// break one of these to see the order kept between them. Page, model and controller share the
// fixture's context and preferences, so the fixture is declared first in a test and destroyed
// last.
struct DetailFixture : SessionsUiFixture {
    // The start is given in minutes after 08:00 UTC on 1 December 2026, so 20 means 08:20. A
    // larger number is a newer session and stands higher in the list. The save comes at once, so a
    // page already open hears of it.
    std::shared_ptr<AgentSession> addSession(const std::optional<std::string>& workspaceId, qint64 minutes,
                                             const std::shared_ptr<PallexAgent>& agent = nullptr,
                                             bool isOpen = true,
                                             std::optional<std::string> title = std::nullopt) {
        auto s = AgentSession::create(
            QUuid::createUuid(), QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(minutes * 60),
            std::nullopt, agent, std::nullopt, std::nullopt, std::nullopt, isOpen, std::move(title),
            workspaceId, std::nullopt, std::nullopt, std::nullopt);
        context.insert(s);
        context.save();
        return s;
    }
    // Once its first read has answered.
    std::unique_ptr<WorkspaceDetailView> view() {
        // The page shows "ws-1", the default of workspace(), so sessions meant for it carry that
        // id. Callers get it loaded and can check rows without a wait of their own.
        auto v = std::make_unique<WorkspaceDetailView>(workspace(), *rig.controller, context, rig.prefs);
        // Opening a card then pushes a plain widget named after the session, and a test can tell
        // which console was opened without building a real one.
        v->setConsoleFactory(fakeConsole);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(testsupport::waitUntil([&] { return v->model().isLoaded(); }));
        return v;
    }
    // Times count in seconds from 08:00 UTC on 2 December 2026, apart from the order of the calls,
    // so a test can store events in another order than they happened.
    std::shared_ptr<PersistentStreamEvent> addEvent(const std::shared_ptr<AgentSession>& session,
                                                    qint64 seconds, const std::string& type,
                                                    std::optional<std::string> content) {
        auto event = PersistentStreamEvent::create(
            QUuid::createUuid(), QDateTime(QDate(2026, 12, 2), QTime(8, 0), Qt::UTC).addSecs(seconds),
            nullptr, std::nullopt, session->id(), type, std::move(content), std::nullopt, std::nullopt,
            std::nullopt);
        context.insert(event);
        // Linked before the save, so the event and its session's link reach the store in one save
        // and no read sees the event on its own.
        event->setSession(session);
        context.save();
        return event;
    }
};

// The ids in the order shown, so one comparison checks which sessions are listed and how they are
// sorted. The cast lets callers pass a const view; the rows are only read.
std::vector<QUuid> rowIds(const WorkspaceDetailView& view) {
    std::vector<QUuid> out;
    for (const WorkspaceSessionRow& row : const_cast<WorkspaceDetailView&>(view).listModel().rows()) {
        out.push_back(row.id);
    }
    return out;
}
} // namespace

TEST(WorkspaceDetail, ListsOnlyItsOwnSessionsNewestFirstInBothLayouts) {
    DetailFixture f;
    const auto agent = f.addAgent("Builder");
    // Added as 20, 10, 30 minutes, so neither the order of insertion nor its reverse can pass for
    // newest first.
    const auto middle = f.addSession("ws-1", 20, agent);
    const auto oldest = f.addSession("ws-1", 10, nullptr, false);
    const auto newest = f.addSession("ws-1", 30, agent, true, "Release notes");
    // The three that must stay out are newer than those that belong here, so one let in by a loose
    // match would head the list. "WS-1" checks that the id is compared with its case.
    f.addSession("ws-2", 40);
    f.addSession(std::nullopt, 50);
    f.addSession("WS-1", 60);

    auto view = f.view();
    view->resize(1000, 700);
    view->show();
    const std::vector<QUuid> expected{newest->id(), middle->id(), oldest->id()};
    EXPECT_EQ(rowIds(*view), expected);
    EXPECT_EQ(view->model().viewMode(), WorkspaceDetailModel::ViewMode::grid);
    EXPECT_TRUE(view->gridButton()->isChecked());
    // Cards 0 and 1 share a row only once there are two columns, and the layout may come after
    // show(), so the positions are read after this wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->sessionGrid()->columnCount() >= 2; }));
    QCoreApplication::processEvents();
    // Grid: the newest heads the first row, reading order left to right.
    const QRect a = view->sessionGrid()->cardRect(view->listModel().index(0));
    const QRect b = view->sessionGrid()->cardRect(view->listModel().index(1));
    EXPECT_EQ(a.top(), b.top());
    EXPECT_LT(a.left(), b.left());

    QTest::mouseClick(view->listButton(), Qt::LeftButton);
    EXPECT_EQ(view->model().viewMode(), WorkspaceDetailModel::ViewMode::list);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->sessionGrid()->columnCount() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(rowIds(*view), expected);
    // Starts below zero so that a first card at the very top, 0, still counts as lower than the
    // last one.
    int lastTop = -1;
    for (int i = 0; i < 3; ++i) {
        const QRect r = view->sessionGrid()->cardRect(view->listModel().index(i));
        EXPECT_GT(r.top(), lastTop);
        lastTop = r.top();
    }

    const auto& rows = view->listModel().rows();
    EXPECT_EQ(rows[0].title, QStringLiteral("Release notes"));
    EXPECT_EQ(rows[0].agentName, std::optional<QString>(QStringLiteral("Builder")));
    // Neither a title nor an event to take one from, so the placeholder shows.
    EXPECT_EQ(rows[2].title, QStringLiteral("New Session"));
    // A session without an agent has no name at all, rather than an empty text.
    EXPECT_FALSE(rows[2].agentName);
    EXPECT_FALSE(rows[2].isOpen);
    EXPECT_EQ(rows[0].idText, QString::fromStdString(gatewayUuidText(newest->id())));
}

TEST(WorkspaceDetail, EmptyWorkspaceShowsNoSessionsAndStillOpensThePicker) {
    DetailFixture f;
    auto view = f.view();
    view->show();
    // With no rows the page's body is the empty state itself and not a grid without cards.
    EXPECT_EQ(view->currentBody(), view->emptyState());
    EXPECT_EQ(view->emptyState()->titleLabel()->text(), QStringLiteral("No Sessions"));
    EXPECT_EQ(view->emptyState()->descriptionLabel()->text(),
              QStringLiteral("Start a new session to begin interacting with agents in this workspace."));
    view->newSessionButton()->click();
    ASSERT_NE(view->pickerDialog(), nullptr);
    EXPECT_TRUE(view->model().showAgentPicker());
    // reject() is also what Escape calls on a dialog. The model's flag has to follow, or the model
    // would take the picker for still open.
    view->pickerDialog()->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->model().showAgentPicker());
}

TEST(WorkspaceDetail, ClickingACardOpensItsConsoleAndTheDeleteButtonAsksFirst) {
    DetailFixture f;
    const auto s = f.addSession("ws-1", 10);
    DetailNavigationStack stack;
    auto view = f.view();
    std::vector<QString> asked;
    // Stands in for the question box: it notes title and message, joined by a bar, and answers no,
    // so the test sees the question asked without a modal dialog holding it up.
    view->setConfirmer([&](QWidget*, const QString& title, const QString& message) {
        asked.push_back(title + QLatin1Char('|') + message);
        return false;
    });
    // The stack takes the page over, so the unique_ptr lets go of it; otherwise both would delete
    // it. The plain pointer is good for as long as the stack lives.
    WorkspaceDetailView* page = view.release();
    stack.setRoot(page);
    stack.resize(1000, 700);
    stack.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->sessionGrid()->columnCount() >= 1; }));
    QCoreApplication::processEvents();
    const QRect card = page->sessionGrid()->cardRect(page->listModel().index(0));
    // The delete button lies inside the card, so a click on it must ask and not also open the
    // console: one question, and the depth stays 0.
    ASSERT_TRUE(page->sessionGrid()->clickAt(WorkspaceSessionCards::deleteRect(card, true).center()));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(),
              QStringLiteral("Delete Session|Are you sure you want to delete this session? This "
                             "action cannot be undone."));
    EXPECT_EQ(stack.depth(), 0);
    // The no has to clear the pending confirmation and leave the row in place.
    EXPECT_FALSE(page->model().deleteConfirmation());
    EXPECT_EQ(page->listModel().rowCount(), 1);
    // A point near the card's top left corner, away from the delete button, so this click counts
    // as one on the card.
    ASSERT_TRUE(page->sessionGrid()->clickAt(card.topLeft() + QPoint(20, 20)));
    ASSERT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.currentPage()->objectName(),
              QStringLiteral("console:") + QString::fromStdString(gatewayUuidText(s->id())));
    // Cancel sent nothing.
    for (const auto& r : f.rig.facadeRequests()) {
        EXPECT_NE(r.method, "DELETE");
    }
}

TEST(WorkspaceDetail, DeleteStandsWithItsTombstoneWhenBothNoticesFail) {
    DetailFixture f;
    const auto keep = f.addSession("ws-1", 10);
    const auto gone = f.addSession("ws-1", 20);
    // Nobody listens on this port, so both notices are refused at once and need not run into a
    // timeout.
    const quint16 closed = testsupport::freeLoopbackPort();
    f.rig.prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://127.0.0.1:%1").arg(closed));
    f.rig.prefs.setText(PrefKey::configServerEndpoint, QStringLiteral("127.0.0.1:%1").arg(closed));
    auto view = f.view();
    view->setConfirmer([](QWidget*, const QString&, const QString&) { return true; });
    view->show();
    const QUuid goneId = gone->id();
    // Row 0 is the session to go: at 20 minutes it is newer than the one kept at 10.
    view->askDelete(0);
    // Once its tombstone is written, whatever the notices come to.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rowIds(*view) == std::vector<QUuid>{keep->id()}; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.context.fetchCount<AgentSession>() == 1; }));
    // The tombstone stays although neither server was told. It is the record of the deletion that
    // is left on this side.
    EXPECT_TRUE(TombstoneList::read(f.rig.prefs).contains(goneId));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->errorAlert()->box() != nullptr; }));
    EXPECT_TRUE(view->errorAlert()->box()->text().startsWith(
        QStringLiteral("Failed to notify daemon of session deletion: ")));
    // The prefix says what failed; the text behind it must carry the connection's own reason as
    // well.
    EXPECT_TRUE(view->errorAlert()->box()->text().contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << view->errorAlert()->box()->text().toStdString();
    // The alert is about the notice, not the deletion, so it must not bring the row back.
    EXPECT_EQ(rowIds(*view), std::vector<QUuid>{keep->id()});
}

// The window's deletion writes its tombstone off the window's thread: while
// the write hangs (the settings file's lock left behind), the event loop runs
// on (a timer fires), the session stays stored, its row is gone from the page
// already, and its tombstone is not in the file. Once the write goes, the
// session goes. A page destroyed while it waits is not touched again (the
// sanitizer build checks) and the session still goes; a write that fails
// deletes nothing, lists the row again and says why, and that the gateway
// deleted it when it did.
TEST(WorkspaceDetail, ADeleteWaitsForItsTombstoneOffTheWindowsThread) {
    enum class Then { written, pageGoes, writeFails, writeFailsAfterTheGatewayDeleted };
    // Every case starts the same way and parts once the write is held. The fixture is built anew
    // each time, so no tombstone or lock carries over.
    for (const Then then : {Then::written, Then::pageGoes, Then::writeFails, Then::writeFailsAfterTheGatewayDeleted}) {
        SCOPED_TRACE(static_cast<int>(then));
        DetailFixture f;
        const auto keep = f.addSession("ws-1", 10);
        const auto gone = f.addSession("ws-1", 20);
        const QUuid goneId = gone->id();
        // The id as the tombstone list writes it, upper case and without braces, in bytes that can
        // be searched for in the raw file.
        const QByteArray goneText = goneId.toString(QUuid::WithoutBraces).toUpper().toLatin1();
        if (then == Then::writeFailsAfterTheGatewayDeleted) {
            // A 204 from this route means the gateway did delete the session. Only this case sets
            // it up, and the wording of the alert below depends on it.
            f.rig.gateway.on("DELETE", "/api/v2/sessions/" + goneId.toString(QUuid::WithoutBraces).toLatin1(),
                             FakeReply::empty(204));
        }
        // Writes out what the fixture has set so far, so the write caught by the hold below is the
        // tombstone's.
        ASSERT_TRUE(f.rig.prefs.flush());
        // Reads the file from disk and does not ask the preferences, which could name a tombstone
        // that is not written yet. A file that cannot be opened counts as empty.
        const auto inFile = [&] {
            QFile file(f.rig.prefs.filePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        auto view = f.view();
        view->setConfirmer([](QWidget*, const QString&, const QString&) { return true; });
        // The hold lets go by itself after 10 seconds. If the window's thread ever waited for the
        // write, the test would not hang, and releasedByLimit() would tell.
        auto held = std::make_unique<testsupport::PreferencesWriteHeld>(f.rig.prefs.filePath(), 10s);
        ASSERT_TRUE(held->ok());
        view->askDelete(0);
        bool timerFired = false;
        // Fires only when the event loop turns, so its firing shows that askDelete() came back and
        // left the loop running.
        QTimer::singleShot(0, view.get(), [&] { timerFired = true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return timerFired; }));
        EXPECT_FALSE(held->releasedByLimit()) << "the window's thread waited for the write";
        // Row and session part here: the row is hidden at once, while the stored session waits for
        // its tombstone.
        EXPECT_EQ(f.context.fetchCount<AgentSession>(), 2);
        EXPECT_FALSE(inFile().contains(goneText));
        EXPECT_EQ(rowIds(*view), std::vector<QUuid>{keep->id()});

        if (then == Then::pageGoes) {
            // From here view is null, which is why the success path below asks for it before
            // looking at rows.
            view.reset();
        }
        const bool fails = then == Then::writeFails || then == Then::writeFailsAfterTheGatewayDeleted;
        std::optional<testsupport::PreferencesOutOfReach> outOfReach;
        if (fails) {
            // The file is put out of reach before the hold is dropped. The other way round, the
            // waiting write could get through and nothing would fail.
            outOfReach.emplace(f.rig.prefs.filePath());
            ASSERT_TRUE(outOfReach->ok());
        }
        held.reset();
        if (fails) {
            // The failed write has to take the tombstone back out of the list as well; a session
            // still stored but marked as deleted would contradict itself.
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return !TombstoneList::read(f.rig.prefs).contains(goneId); }, 30s));
            EXPECT_EQ(f.context.fetchCount<AgentSession>(), 2);
            ASSERT_TRUE(testsupport::waitUntil([&] { return rowIds(*view).size() == 2u; }));
            ASSERT_TRUE(testsupport::waitUntil([&] { return view->errorAlert()->box() != nullptr; }));
            const QString text = view->errorAlert()->box()->text();
            // Both texts say that the local copy is still there, but only the second tells the
            // user that the gateway no longer has the session.
            EXPECT_TRUE(text.startsWith(then == Then::writeFails
                                            ? QStringLiteral("Failed to delete the session: ")
                                            : QStringLiteral("The gateway deleted the session, but its copy on this "
                                                             "computer could not be deleted: ")))
                << text.toStdString();
            if (then == Then::writeFails) {
                EXPECT_TRUE(text.endsWith(QString::fromLatin1(kTombstonesNotWritten))) << text.toStdString();
            } else {
                // The reason, without its "nothing was deleted": the gateway did.
                EXPECT_TRUE(text.endsWith(QStringLiteral("could not be written to the preferences file")))
                    << text.toStdString();
            }
            continue;
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return f.context.fetchCount<AgentSession>() == 1; }, 30s));
        // Looked at as soon as the session has left the store: the tombstone must already be in
        // the file. Were the order reversed, a stop between the two steps would lose the record of
        // the deletion.
        EXPECT_TRUE(inFile().contains(goneText));
        if (view) {
            ASSERT_TRUE(
                testsupport::waitUntil([&] { return rowIds(*view) == std::vector<QUuid>{keep->id()}; }));
        }
    }
}

TEST(WorkspaceDetail, GatewayAnswersStayQuietAndARefusedConnectionAlerts) {
    enum class Gateway { answers, refuses, unaddressed };
    struct Case {
        const char* name;
        Gateway gateway;
        int status;
        bool alerts;
    };
    // An answer of whatever status means the gateway was reached, so even a 500 stays quiet. Of
    // these cases, the connection that is refused is the one that alerts.
    const Case cases[] = {
        {"404", Gateway::answers, 404, false},
        {"500", Gateway::answers, 500, false},
        {"204", Gateway::answers, 204, false},
        {"refused", Gateway::refuses, 0, true},
        // No address to send to on a Client: nobody is told and nothing shows.
        {"no endpoint", Gateway::unaddressed, 0, false},
    };
    for (const Case& c : cases) {
        DetailFixture f;
        // No session with this id is stored. The notice is called directly and needs nothing but
        // the text of the id.
        const QString id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
        switch (c.gateway) {
        case Gateway::answers:
            f.rig.gateway.on("DELETE", "/api/v2/sessions/" + id.toLatin1(),
                             c.status == 204 ? FakeReply::empty(204) : FakeReply::detail(c.status, "nope"));
            break;
        case Gateway::refuses:
            f.rig.prefs.setText(PrefKey::antigravityEndpoint,
                                QStringLiteral("http://127.0.0.1:%1").arg(testsupport::freeLoopbackPort()));
            break;
        case Gateway::unaddressed:
            f.rig.prefs.remove(PrefKey::antigravityEndpoint);
            break;
        }
        WorkspaceDetailModel model(SessionsUiFixture::workspace(), *f.rig.controller, f.context, f.rig.prefs);
        // Runs the notice to its end, so the alert and the requests can be checked right after it
        // without a wait.
        testsupport::runTask(model.notifyGateway(id));
        EXPECT_EQ(model.showErrorAlert(), c.alerts) << c.name;
        std::size_t deletes = 0;
        for (const auto& r : f.rig.facadeRequests()) {
            deletes += r.method == "DELETE" ? 1 : 0;
        }
        // Exactly one, so a 500 is not tried again. In the refused case the request goes to
        // another port, and the fake gateway sees none.
        EXPECT_EQ(deletes, c.gateway == Gateway::answers ? 1u : 0u) << c.name;
        if (c.alerts) {
            EXPECT_TRUE(model.errorMessage().startsWith(
                QStringLiteral("Failed to notify daemon of session deletion: ")));
        }
    }
}

TEST(WorkspaceDetail, BothNoticesReachTheirRoutes) {
    DetailFixture f;
    const auto s = f.addSession("ws-1", 10);
    // The fake gateway stands in for the config server too.
    f.rig.prefs.setText(PrefKey::configServerEndpoint,
                        QStringLiteral("127.0.0.1:%1").arg(f.rig.gateway.port()));
    // This reply is for the gateway's own path; the config server's notice goes to a different one
    // and is checked by its path alone.
    f.rig.gateway.on("DELETE",
                     "/api/v2/sessions/" + QString::fromStdString(gatewayUuidText(s->id())).toLatin1(),
                     FakeReply::empty(204));
    auto view = f.view();
    view->setConfirmer([](QWidget*, const QString&, const QString&) { return true; });
    view->askDelete(0);
    const QString id = QString::fromStdString(gatewayUuidText(s->id()));
    // Counts the requests that arrived, not the session's removal, since the notices may still be
    // on their way when the row has gone.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        int seen = 0;
        for (const auto& r : f.rig.gateway.requests()) {
            seen += r.method == "DELETE" ? 1 : 0;
        }
        return seen == 2;
    }));
    // A set, because the two notices may arrive in either order.
    std::set<QString> paths;
    for (const auto& r : f.rig.gateway.requests()) {
        if (r.method == "DELETE") {
            paths.insert(QString::fromLatin1(r.rawPath));
        }
    }
    EXPECT_EQ(paths, (std::set<QString>{QStringLiteral("/api/v2/sessions/") + id,
                                        QStringLiteral("/api/v2/database/session/") + id}));
    // Leaves time for an answer to come back and raise an alert, which the next line rules out.
    testsupport::spin(50ms);
    EXPECT_FALSE(view->model().showErrorAlert());
}

TEST(SessionDeletionNotices, ConfigServerAddressFromTheEndpointPreferences) {
    struct Case {
        const char* name;
        // Here nullopt means the preference is not set at all, which is not the same as set to an
        // empty text.
        std::optional<QString> gateway;
        std::optional<QString> configServer;
        std::optional<QString> expected; // before "/api/v2/database/session/ID"
    };
    // The config server's own preference wins. When it is absent, the gateway's host is taken with
    // port 8080 in place of its own, so 8001 becomes 8080. Set but empty, it gives no address and
    // does not fall back to the gateway. A scheme or port left out becomes http or 8080, https is
    // kept, and a path such as /x/y is dropped.
    const Case cases[] = {
        {"both absent", std::nullopt, std::nullopt, std::nullopt},
        {"gateway's only", QStringLiteral("http://10.1.2.3:8001"), std::nullopt,
         QStringLiteral("http://10.1.2.3:8080")},
        {"gateway's only, no scheme", QStringLiteral("mini.tail.ts.net:8001"), std::nullopt,
         QStringLiteral("http://mini.tail.ts.net:8080")},
        {"empty", QStringLiteral("http://10.1.2.3:8001"), QString(), std::nullopt},
        {"host and port", std::nullopt, QStringLiteral("host:8001"), QStringLiteral("http://host:8001")},
        {"scheme and port", QStringLiteral("http://10.1.2.3:8001"), QStringLiteral("http://h:9000"),
         QStringLiteral("http://h:9000")},
        {"no port", std::nullopt, QStringLiteral("https://master.lan"),
         QStringLiteral("https://master.lan:8080")},
        {"path dropped", std::nullopt, QStringLiteral("http://h:9000/x/y"), QStringLiteral("http://h:9000")},
    };
    const QString id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    for (const Case& c : cases) {
        // A preferences file of its own for each case, so a key set by one case is really absent
        // in the next.
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
        if (c.gateway) {
            prefs.setText(PrefKey::antigravityEndpoint, *c.gateway);
        }
        if (c.configServer) {
            prefs.setText(PrefKey::configServerEndpoint, *c.configServer);
        }
        const std::optional<QUrl> url = SessionDeletionNotices::configServerNoticeUrl(prefs, id);
        if (!c.expected) {
            // The text after << is evaluated only when the check fails, and then url holds a
            // value, so reading it there is sound.
            EXPECT_FALSE(url) << c.name << ": " << url->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(url) << c.name;
        EXPECT_EQ(url->toString(), *c.expected + QStringLiteral("/api/v2/database/session/") + id) << c.name;
    }
}

TEST(WorkspaceDetail, AnEventsOnlySaveRetitlesTheSessionItBelongsTo) {
    DetailFixture f;
    const auto session = f.addSession("ws-1", 10);
    auto view = f.view();
    ASSERT_EQ(view->listModel().rows().size(), 1u);
    EXPECT_EQ(view->listModel().rows()[0].title, QStringLiteral("New Session"));

    // As a merge of a synced snapshot writes it: one save holding nothing but the event.
    QStringList savedEntities;
    // Keeps the names from the latest save only, so after the save below it tells exactly what
    // that one held.
    QObject::connect(&f.context, &ModelContext::didSave,
                     [&](const QStringList& names) { savedEntities = names; });
    auto event = PersistentStreamEvent::create(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), nullptr,
                                               std::nullopt, session->id(), "output", "You: ship the release",
                                               std::nullopt, std::nullopt, std::nullopt);
    f.context.insert(event);
    event->setSession(session);
    f.context.save();
    // Proves the premise: the save did not name the session's entity, so a page that listened for
    // sessions alone would keep the old title.
    ASSERT_EQ(savedEntities, QStringList{QStringLiteral("PersistentStreamEvent")});

    // The title is the message without its "You: " prefix, and nobody asked the page to reload.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return view->listModel().rows()[0].title == QStringLiteral("ship the release"); }));
}

TEST(WorkspaceDetail, UntitledSessionsTakeTheTitleTheirEventsGive) {
    // Each case: the events of one untitled session, as (seconds, type, content).
    struct Event {
        qint64 seconds;
        const char* type;
        std::optional<std::string> content;
    };
    struct Case {
        const char* what;
        std::optional<std::string> title;
        std::vector<Event> events;
    };
    const std::string longText(60, 'x');
    // In the fourth case the first four events are passed over, for their type, their speaker,
    // having no content, or a lower-case prefix. The fifth, "You:tight", is the one that gives the
    // title, even without a space after the colon.
    const Case cases[] = {
        {"no events", std::nullopt, {}},
        {"the earliest user message, not the first stored",
         std::nullopt,
         {{20, "output", "You: second"}, {10, "output", "You: first"}}},
        {"same time: store order", std::nullopt, {{10, "output", "You: one"}, {10, "output", "You: two"}}},
        {"other types and texts do not count",
         std::nullopt,
         {{1, "input", "You: typed"},
          {2, "output", "Agent: hello"},
          {3, "output", std::nullopt},
          {4, "output", "you: lower"},
          {5, "output", "You:tight"}}},
        {"cut after 50 characters", std::nullopt, {{1, "output", "You: " + longText}}},
        {"nothing after the prefix", std::nullopt, {{1, "output", "You: "}}},
        {"an empty title counts as none", std::string(), {{1, "output", "You: named by events"}}},
        {"a title wins", std::string("Kept"), {{1, "output", "You: ignored"}}},
    };
    DetailFixture f;
    std::vector<std::shared_ptr<AgentSession>> sessions;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The index serves as the minute, so case 0 is the oldest session and the last case the
        // newest.
        auto s = f.addSession("ws-1", qint64(i), nullptr, true, cases[i].title);
        // Stored in the order listed. In the second case the message at 20 seconds is therefore
        // stored before the one at 10, and the earlier time must still win.
        for (const Event& e : cases[i].events) {
            f.addEvent(s, e.seconds, e.type, e.content);
        }
        sessions.push_back(s);
    }
    auto view = f.view();
    const auto& rows = view->model().sessions();
    ASSERT_EQ(rows.size(), std::size(cases));
    // Newest first: the last case heads the list.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Turns the index round: with eight cases, case 0 is in row 7 and case 7 in row 0.
        const WorkspaceSessionRow& row = rows[std::size(cases) - 1 - i];
        EXPECT_EQ(row.id, sessions[i]->id()) << cases[i].what;
        // The page's read and the session's displayTitle() have to agree on the title. A change to
        // the rule in one of them shows up here.
        EXPECT_EQ(row.title.toStdString(), sessions[i]->displayTitle()) << cases[i].what;
    }
    // Fixed texts for four of the cases, since the comparison above would also pass if both sides
    // were wrong in the same way.
    EXPECT_EQ(rows[std::size(cases) - 2].title, QStringLiteral("first"));
    EXPECT_EQ(rows[std::size(cases) - 3].title, QStringLiteral("one"));
    EXPECT_EQ(rows[std::size(cases) - 4].title, QStringLiteral("You:tight")); // only "You: " is taken off
    // Sixty characters come out as fifty and an ellipsis, 51 in all; the prefix is not counted.
    EXPECT_EQ(rows[std::size(cases) - 5].title, QString::fromStdString(std::string(50, 'x')) + QChar(0x2026));
}

TEST(WorkspaceDetail, SavesWhileAReadRunsMakeOneMoreReadNotOneEach) {
    DetailFixture f;
    const auto session = f.addSession("ws-1", 10);
    // The store's reader is kept busy, so every save below comes while the
    // first read waits to run.
    QSemaphore gate;
    // Takes up the reader's one thread until the gate opens. Up to the release the test uses
    // EXPECT and no ASSERT: an early return would destroy the semaphore while the reader still
    // waits on it.
    storeReadPool().start([&gate] { gate.acquire(); });
    WorkspaceDetailModel model(SessionsUiFixture::workspace(), *f.rig.controller, f.context, f.rig.prefs);
    constexpr int kSaves = 20;
    for (int i = 0; i < kSaves; ++i) {
        // The times run backwards, so the message saved last (i = 19, at 81 seconds) is the
        // earliest and gives the title. "message 19" at the end therefore shows that the second
        // read saw every save.
        f.addEvent(session, 100 - i, "output", "You: message " + std::to_string(i));
        QCoreApplication::processEvents(); // each save in a turn of its own, as a sync's merges come
    }
    const auto added = f.addSession("ws-1", 20);
    QCoreApplication::processEvents();
    // By now 21 saves have come, twenty events and one session. The count goes up when a read is
    // asked for, not when it answers, as the page is not loaded yet.
    EXPECT_EQ(model.readCount(), 1);
    EXPECT_FALSE(model.isLoaded());
    gate.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return model.readCount() == 2; }));
    // Waiting for a count of 2 would not notice a third read. So the reader is emptied and the
    // loop turned, which gives one the chance to show before the count is checked again.
    storeReadPool().waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.readCount(), 2);
    ASSERT_EQ(model.sessions().size(), 2u);
    EXPECT_EQ(model.sessions()[0].id, added->id());
    EXPECT_EQ(model.sessions()[1].title, QStringLiteral("message 19"));
}

// A read that took long is followed by a rest as long: saves that come
// meanwhile read nothing until it is over (back to back, a large workspace's
// reads kept the store's log from being started over), then one read shows
// them all; a quick read is followed by none.
TEST(WorkspaceDetail, AfterALongReadSavesWaitAsLongBeforeTheNextOneReadsThemAll) {
    DetailFixture f;
    const auto session = f.addSession("ws-1", 10, nullptr, true, std::string("before"));
    // A session's own title is changed, so each of these saves concerns the page's rows and would
    // call for a read if the page were not resting.
    const auto retitle = [&](const std::string& title) {
        session->setTitle(title);
        f.context.save();
        QCoreApplication::processEvents();
    };
    // Every read asked so far has ended and been heard once this returns:
    // the store's reader takes them in order, on one thread.
    const auto readsHeard = [] {
        // waitForDone() covers the reading, and the turns of the loop after it deliver the answers
        // to the model.
        storeReadPool().waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    // Stands still unless advanced, so the length of a read and of a rest is set exactly and does
    // not depend on the speed of the machine.
    ManualClock clock;
    // The first read waits on the store's reader while an hour passes on the
    // page's clock: it takes an hour, from asking to its answer.
    QSemaphore gate;
    storeReadPool().start([&gate] { gate.acquire(); });
    WorkspaceDetailModel model(SessionsUiFixture::workspace(), *f.rig.controller, f.context, f.rig.prefs,
                               clock);
    // The hour passes between the asking and the answer, which makes this a read of 3600 seconds.
    clock.advance(3600);
    // Comes while the read runs. It calls for another one, which must still wait until the rest is
    // over.
    retitle("while reading");
    gate.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return model.isLoaded(); }, 30s));
    ASSERT_EQ(model.sessions().size(), 1u);

    for (int i = 0; i < 5; ++i) {
        retitle("resting " + std::to_string(i));
    }
    // One second short of the 3600 the rest lasts, so a save now must still start nothing.
    clock.advance(3599);
    retitle("resting last");
    readsHeard();
    EXPECT_EQ(model.readCount(), 1);

    // The rest is now exactly as long as the read was, so the limit itself already counts as over.
    clock.advance(1);
    retitle("rested");
    const auto shows = [&](const char* title) { return model.sessions()[0].title == QLatin1String(title); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return shows("rested"); }, 30s));
    readsHeard();
    // One read for all eight saves since the first was asked for: one during it, six during the
    // rest and the one just made.
    EXPECT_EQ(model.readCount(), 2);

    // That read took no time on the page's clock: the next save reads at once.
    retitle("at once");
    ASSERT_TRUE(testsupport::waitUntil([&] { return shows("at once"); }, 30s));
    readsHeard();
    // No rest follows a read that took no time, so this save had its own read without the clock
    // moving.
    EXPECT_EQ(model.readCount(), 3);
}

// Saved into at every turn of the loop, the page still shows newer rows as
// its reads answer, and once a session deleted from it meanwhile is gone and
// the saves stop, it lists exactly what the store holds: the deleted session
// never again, the last title.
TEST(WorkspaceDetail, APageSavedIntoAllTheTimeStaysCurrentThroughADeletion) {
    DetailFixture f;
    const auto saved = f.addSession("ws-1", 10, nullptr, true, std::string("save 0"));
    const auto gone = f.addSession("ws-1", 20, nullptr, true, std::string("Gone"));
    const auto kept = f.addSession("ws-1", 30, nullptr, true, std::string("Kept"));
    auto view = f.view();
    view->setConfirmer([](QWidget*, const QString&, const QString&) { return true; });
    // Looks the session up by id, as its row changes when the one above it goes. The text is empty
    // when the session is not listed.
    const auto titleShown = [&]() -> QString {
        for (const WorkspaceSessionRow& row : view->listModel().rows()) {
            if (row.id == saved->id()) {
                return row.title;
            }
        }
        return {};
    };
    int n = 0;
    // One save and one turn of the loop, so the page never gets a turn without a new save before
    // it. The number tells which save a title came from.
    const auto saveAndTurn = [&] {
        saved->setTitle("save " + std::to_string(++n));
        f.context.save();
        QCoreApplication::processEvents();
    };
    // One limit for both loops below. A page that never caught up would then fail the test and not
    // keep it running for good.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const auto inTime = [&] { return std::chrono::steady_clock::now() < deadline; };

    // Ends with the first title newer than "save 0". A page that threw away each answer because a
    // save had come meanwhile would never get there.
    while (titleShown() == QStringLiteral("save 0") && inTime()) {
        saveAndTurn();
    }
    ASSERT_NE(titleShown().toStdString(), "save 0") << "no read answered while the saves came";

    // For a session that is not listed, find() gives the end, so the result equals the number of
    // rows.
    const auto goneIndex = [&] {
        const std::vector<QUuid> ids = rowIds(*view);
        return int(std::find(ids.begin(), ids.end(), gone->id()) - ids.begin());
    };
    view->askDelete(goneIndex());
    // Both are needed: the session has left the store, and the controller no longer counts the
    // deletion among those running.
    const auto goneFromStore = [&] {
        return f.context.fetchCount<AgentSession>() == 2 && !f.rig.controller->sessionDeletions().anyStored();
    };
    while (!goneFromStore() && inTime()) {
        saveAndTurn();
        // Checked after every turn and not just at the end, since a read begun before the deletion
        // could bring the row back for a moment.
        ASSERT_EQ(goneIndex(), int(rowIds(*view).size())) << "the deleted session was listed again";
    }
    ASSERT_TRUE(goneFromStore());
    const QString last = QString::fromStdString("save " + std::to_string(n));
    const std::vector<QUuid> expected{kept->id(), saved->id()};
    // Rows and title are asked for together, so an older answer that has just one of them right
    // does not end the wait.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return rowIds(*view) == expected && titleShown() == last; }, 30s))
        << titleShown().toStdString() << " shown, " << last.toStdString() << " saved";
    EXPECT_FALSE(view->model().showErrorAlert()) << view->model().errorMessage().toStdString();
}

TEST(WorkspaceDetail, SavesThatCannotChangeItsRowsReadNothing) {
    enum class Save { eventOfTitledSessionHere, eventOfOtherWorkspace, eventOfUntitledSessionHere, session };
    struct Case {
        const char* what;
        Save save;
        int reads; // after the first
    };
    const Case cases[] = {
        {"an event of a titled session here", Save::eventOfTitledSessionHere, 0},
        {"an event of another workspace's session", Save::eventOfOtherWorkspace, 0},
        {"an event of an untitled session here", Save::eventOfUntitledSessionHere, 1},
        {"a session", Save::session, 1},
    };
    for (const Case& c : cases) {
        DetailFixture f;
        const bool untitledHere = c.save == Save::eventOfUntitledSessionHere;
        // An event can change a row only through the title, so whether the session has one decides
        // if the page must read.
        const auto here = f.addSession("ws-1", 10, nullptr, true,
                                       untitledHere ? std::nullopt : std::optional<std::string>("Named"));
        const auto elsewhere = f.addSession("ws-2", 20);
        auto view = f.view();
        // Counted from here, so the read that filled the page is left out.
        const int before = view->model().readCount();
        // The loop is not turned between the five saves, so where a read is due, one is enough for
        // them all.
        for (int i = 0; i < 5; ++i) {
            switch (c.save) {
            case Save::eventOfTitledSessionHere:
            case Save::eventOfUntitledSessionHere:
                f.addEvent(here, i, "output", "You: hi");
                break;
            case Save::eventOfOtherWorkspace:
                f.addEvent(elsewhere, i, "output", "You: hi");
                break;
            case Save::session:
                here->setIsOpen(i % 2 == 0);
                f.context.save();
                break;
            }
        }
        // Where no read is expected, the wait below is over at once. Turning the loop and emptying
        // the reader first lets an unwanted read be asked for and counted.
        QCoreApplication::processEvents();
        storeReadPool().waitForDone();
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->model().readCount() == before + c.reads; }))
            << c.what;
        QCoreApplication::processEvents();
        EXPECT_EQ(view->model().readCount(), before + c.reads) << c.what;
        if (untitledHere) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return view->model().sessions()[0].title == "hi"; }));
        }
    }
}

// A save that changes a card's title redraws it in place: the card the
// keyboard is on stays current (a reset of the list would lose it, and lay
// out every card again).
TEST(WorkspaceDetail, ARetitledSessionKeepsTheCurrentCard) {
    DetailFixture f;
    const auto oldest = f.addSession("ws-1", 10, nullptr, true, std::string("Oldest"));
    f.addSession("ws-1", 20, nullptr, true, std::string("Middle"));
    const auto newest = f.addSession("ws-1", 30, nullptr, true, std::string("Newest"));
    auto view = f.view();
    view->resize(1000, 700);
    view->show();
    QListView* grid = view->sessionGrid();
    ASSERT_EQ(view->listModel().rowCount(), 3);
    grid->setCurrentIndex(view->listModel().index(2));
    ASSERT_EQ(grid->currentIndex().row(), 2);

    // The first rename is of another card, row 0, the second of the current card itself, row 2.
    // Neither may move the current index.
    for (const auto& [session, at] : {std::pair{newest, 0}, std::pair{oldest, 2}}) {
        // A plain copy, because a structured binding cannot be captured by a lambda before C++20.
        const int row = at;
        session->setTitle("Renamed " + std::to_string(row));
        f.context.save();
        const QString title = QString::fromStdString("Renamed " + std::to_string(row));
        // The list is sorted by time and not by title, so a renamed session keeps its row and can
        // be awaited there.
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->listModel().row(row).title == title; }, 30s));
        EXPECT_EQ(grid->currentIndex().row(), 2) << row;
    }
}

// In both layouts Tab reaches the sessions and shows the current one; the
// arrows walk them, the menu key or Shift+F10 offers the card's delete
// (Return takes it) and Return on the list opens the console.
TEST(WorkspaceDetail, TheSessionsFromTheKeyboard) {
    for (const auto mode : {WorkspaceDetailModel::ViewMode::grid, WorkspaceDetailModel::ViewMode::list}) {
        SCOPED_TRACE(mode == WorkspaceDetailModel::ViewMode::grid ? "grid" : "list");
        DetailFixture f;
        const auto older = f.addSession("ws-1", 10);
        f.addSession("ws-1", 20);
        DetailNavigationStack stack;
        auto view = f.view();
        std::vector<QString> asked;
        // Answers no, so the menu's Delete gets as far as the question, and both rows are still
        // there for the Return key further down.
        view->setConfirmer([&](QWidget*, const QString& title, const QString&) {
            asked.push_back(title);
            return false;
        });
        WorkspaceDetailView* page = view.release();
        // Set before the page is shown, so the keys meet the layout under test from the start.
        page->model().setViewMode(mode);
        stack.setRoot(page);
        stack.resize(1000, 700);
        stack.show();
        ASSERT_TRUE(testsupport::waitUntil([&] { return page->listModel().rowCount() == 2; }));
        QListView* grid = page->sessionGrid();
        ASSERT_TRUE(testsupport::tabReaches(grid));
        // The walk is expected to end on the last row. The check at the end relies on it: of two
        // rows, the last is the older session.
        testsupport::walkRowsAndMenus(grid, {QStringLiteral("Delete")});

        QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
        ASSERT_NE(testsupport::shownPopupMenu(), nullptr);
        // The key goes to the menu, not to the list, where Return would open the console.
        QTest::keyClick(testsupport::shownPopupMenu(), Qt::Key_Return);
        ASSERT_TRUE(testsupport::waitUntil([&] { return asked.size() == 1; }));
        EXPECT_EQ(asked.front(), QStringLiteral("Delete Session"));

        // The menu and the question had their turn in between, so the list is given the focus
        // again before the next key.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Return);
        ASSERT_EQ(stack.depth(), 1);
        // The console's name carries the session's id, so this also shows that Return took the
        // current row and not the first one.
        EXPECT_EQ(stack.currentPage()->objectName(),
                  QStringLiteral("console:") + QString::fromStdString(gatewayUuidText(older->id())));
    }
}

// While a session's deletion runs (here its tombstone's write is held) no
// page lists it: not the page that started it, read again, nor a page opened
// meanwhile. A deletion that succeeds leaves it out of both; one that fails
// lists it again on both, and the page that started it says why, in the
// store's own words.
TEST(WorkspaceDetail, NoPageListsASessionWhileItsDeletionRunsAndAFailedOneComesBackWithItsReason) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        DetailFixture f;
        const auto keep = f.addSession("ws-1", 10);
        const auto gone = f.addSession("ws-1", 20);
        const std::vector<QUuid> both{gone->id(), keep->id()};
        const std::vector<QUuid> kept{keep->id()};
        if (fails) {
            // A connection of its own, closed at the end of this block before the page reads. The
            // trigger it leaves in the store makes every deletion of a session fail with a text
            // the alert can be searched for.
            SQLite::Database db(f.container.filePath(StoreConfiguration::synced).toStdString(),
                                SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
            db.exec(R"(CREATE TRIGGER "refuses" BEFORE DELETE ON "AgentSession"
                BEGIN SELECT RAISE(ABORT, 'refused by the test'); END)");
        }
        auto first = f.view();
        first->setConfirmer([](QWidget*, const QString&, const QString&) { return true; });
        ASSERT_EQ(rowIds(*first), both);
        ASSERT_TRUE(f.rig.prefs.flush());
        auto held = std::make_unique<testsupport::PreferencesWriteHeld>(f.rig.prefs.filePath(), 10s);
        ASSERT_TRUE(held->ok());
        first->askDelete(0);
        // Checked without a turn of the loop: askDelete() itself takes the row out.
        EXPECT_EQ(rowIds(*first), kept);

        // The first page reads again, then a second opens; reads end in the
        // order they were asked for, so both have answered once the second
        // has, all while the deletion waits.
        const int readsBefore = first->model().readCount();
        // A new read finds the session still stored, so leaving it out has to come from knowing
        // that its deletion runs.
        first->model().reload();
        ASSERT_TRUE(testsupport::waitUntil([&] { return first->model().readCount() > readsBefore; }));
        auto second = f.view();
        // Had the hold run out, the deletion could be over by now, and the lists below would prove
        // nothing about one that still runs.
        EXPECT_FALSE(held->releasedByLimit());
        EXPECT_EQ(f.context.fetchCount<AgentSession>(), 2);
        EXPECT_EQ(rowIds(*first), kept);
        EXPECT_EQ(rowIds(*second), kept);

        held.reset();
        if (!fails) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return f.context.fetchCount<AgentSession>() == 1; }, 30s));
            // Once the deletion is no longer counted as running, nothing hides the session but its
            // absence from the store. The lists are checked after that moment.
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return !f.rig.controller->sessionDeletions().anyStored(); }, 30s));
            EXPECT_EQ(rowIds(*first), kept);
            EXPECT_EQ(rowIds(*second), kept);
            continue;
        }
        // Both pages have to list it again by themselves; the test asks neither to reload.
        ASSERT_TRUE(testsupport::waitUntil([&] { return rowIds(*first) == both && rowIds(*second) == both; }, 30s));
        ASSERT_TRUE(testsupport::waitUntil([&] { return first->errorAlert()->box() != nullptr; }));
        const QString prefix = QStringLiteral("Failed to delete the session: ");
        const QString text = first->errorAlert()->box()->text();
        EXPECT_TRUE(text.startsWith(prefix)) << text.toStdString();
        // The reason is looked for behind the prefix, so the page's own words cannot stand in for
        // the store's.
        EXPECT_TRUE(text.mid(prefix.size()).contains(QStringLiteral("refused by the test"))) << text.toStdString();
        // The second page did not ask for the deletion, so it gets the row back without an alert.
        EXPECT_EQ(second->errorAlert()->box(), nullptr);
        EXPECT_EQ(f.context.fetchCount<AgentSession>(), 2);
    }
}
