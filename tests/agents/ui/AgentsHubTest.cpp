// The Agents page against the fake gateway and a real store: the sync, the
// resource events it follows, duplicate, delete with its confirmation and
// tombstones, the empty state and the row's menu and keys.

#include "agents/ui/AgentsHubView.h"
#include "agents/ui/AgentWizardIdentityStep.h"
#include "agents/ui/AgentWizardWidgets.h"
#include "confignode/SnapshotSync.h"
#include "gateway/GatewayUuid.h"
#include "store/AgentSession.h"
#include "widgets/AppPageContainer.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ErrorAlert.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "AgentWizardTestSupport.h"
#include "support/PreferencesOutOfReach.h"
#include "support/PreferencesWriteHeld.h"
#include "support/ConfirmationAnswers.h"
#include "support/ListKeyboardCheck.h"
#include "support/LoadFailureCheck.h"

using agentwizardtest::WizardRig;
using testsupport::FakeReply;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace {
// Fixed ids let a stored agent and a gateway document name the same agent, which is how a test
// tells an update of a row from an insert.
const QUuid kA = QUuid::fromString(QStringLiteral("6f1c2a3b-0000-4000-8000-00000000000a"));
const QUuid kB = QUuid::fromString(QStringLiteral("6f1c2a3b-0000-4000-8000-00000000000b"));
const QUuid kC = QUuid::fromString(QStringLiteral("6f1c2a3b-0000-4000-8000-00000000000c"));

// Gives the lower-case form without braces that the test documents use as agent id. The
// preferences file is searched for the upper-case form instead, see tombstoneInFile.
std::string text(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toStdString();
}

// Wraps the documents in the object the agent list endpoint answers with. An empty vector gives an
// answer that succeeds and lists no agents.
Json agentsReply(const std::vector<Json>& docs) {
    return Json{{"agents", docs}};
}

// The page is not built with the rig but by show(), so a test can first store agents and choose
// the gateway's answers. As a member of the derived struct it is destroyed before the base's
// store, controller, preferences and bus, from which it was built.
struct HubRig : WizardRig {
    std::unique_ptr<AgentsHubView> page;
    int confirmations = 0;
    bool confirm = true;
    QString lastQuestion;

    // The default answer is an empty list, so the page's first sync succeeds and leaves locally
    // stored rows as they are. A test that needs another first answer replaces it before show().
    HubRig() { gateway.on("GET", "/api/v2/agents", FakeReply::json(agentsReply({}))); }
    // Saves at once, and a page already shown takes the new row from that save, so tests read
    // names() right after this call without waiting. The returned agent is the live object: tests
    // rename it or attach sessions to it.
    std::shared_ptr<PallexAgent> addLocal(const QUuid& id, const std::string& name) {
        auto agent = std::make_shared<PallexAgent>();
        agent->setId(id);
        agent->setName(name);
        context().insert(agent);
        context().save();
        return agent;
    }
    // Builds the page, which starts its first sync. Whatever that sync should meet, rows or
    // gateway answers, has to be in place before this call.
    AgentsHubView& show() {
        page = std::make_unique<AgentsHubView>(*controller, context(), prefs, bus);
        // Answers the delete question at once with `confirm` instead of opening a modal box that
        // would block the test. Title and message are kept in one string, joined by a bar, so one
        // comparison covers both.
        page->setConfirmer([this](QWidget*, const QString& title, const QString& message) {
            ++confirmations;
            lastQuestion = title + "|" + message;
            return confirm;
        });
        page->resize(900, 700);
        page->show();
        return *page;
    }
    // Reads the page's list model, not the store, in row order. The two differ while a deletion is
    // under way: the agent can still be stored when its row is already out.
    QStringList names() const {
        QStringList out;
        for (int i = 0; i < page->listModel().rowCount(); ++i) {
            out << page->listModel().index(i).data(AgentListModel::NameRole).toString();
        }
        return out;
    }
    // The sessions the file holds, read over a context of its own.
    int storedSessions() { return ModelContext(*container).fetchCount<AgentSession>(); }
    // Whether the preferences file holds the tombstone of `id`.
    bool tombstoneInFile(const QUuid& id) const {
        // Reads the file itself, because the preferences object shows a new tombstone before it
        // has reached the disk. The id is looked for in upper case, and a file that cannot be
        // opened counts as holding no tombstone.
        QFile file(prefs.filePath());
        return file.open(QIODevice::ReadOnly) &&
               file.readAll().contains(id.toString(QUuid::WithoutBraces).toUpper().toLatin1());
    }
    // Counts requests as they arrive, whether or not they were answered, so a held answer is
    // counted too. Tests wait for 1 to know that the first sync has gone out.
    int agentListFetches() const {
        int n = 0;
        for (const auto& r : facadeRequests()) {
            n += r.method == "GET" && r.path() == "/api/v2/agents" ? 1 : 0;
        }
        return n;
    }
};
} // namespace

TEST(AgentsHubView, EmptyStateAndRowTexts) {
    HubRig rig;
    AgentsHubView& page = rig.show();
    EXPECT_EQ(page.container()->title(), QStringLiteral("Agents"));
    EXPECT_EQ(page.createButton()->text(), QStringLiteral("Create Agent"));
    // Checked straight after show(), with no wait for the sync: with nothing stored the page
    // starts on the empty state.
    EXPECT_EQ(page.currentBody(), page.emptyState());
    EXPECT_EQ(page.emptyState()->titleLabel()->text(), QStringLiteral("No Agents Configured"));
    EXPECT_EQ(page.emptyState()->descriptionLabel()->text(),
              QStringLiteral(
                  "Agents are the core of Orvesta. They connect runtimes, models, skills, and MCP servers "
                  "together."));
    ASSERT_NE(page.emptyState()->actionButton(), nullptr);
    EXPECT_EQ(page.emptyState()->actionButton()->text(), QStringLiteral("Create Agent"));

    // The model text drops what stands before the first slash: "openrouter/meta/llama-3" gives
    // "meta/llama-3", "a/b" gives "b", and "qwen" without a slash stays whole. An engine that is
    // not known reads "Antigravity SDK", while "openclaw" shares the Claude label. A missing emoji
    // gives the default avatar, but an empty one stays empty.
    const struct {
        std::string engine;
        std::string model;
        std::optional<std::string> emoji;
        QString engineLabel, modelText, avatar;
    } cases[] = {
        {"openclaw", "openrouter/meta/llama-3", std::nullopt, "Claude SDK", "meta/llama-3",
         "\xF0\x9F\xA4\x96"},
        {"claude_agent_sdk", "claude", std::string(""), "Claude SDK", "claude", ""},
        {"weird", "a/b", std::string("*"), "Antigravity SDK", "b", "*"},
        {"antigravity", "qwen", std::nullopt, "Antigravity SDK", "qwen", "\xF0\x9F\xA4\x96"},
    };
    for (const auto& c : cases) {
        PallexAgent agent;
        agent.setName("N");
        agent.setEngineRawValue(c.engine);
        agent.setModelRawValue(c.model);
        agent.setIdentityEmoji(c.emoji);
        EXPECT_EQ(AgentsHubModel::engineLabel(c.engine), c.engineLabel);
        EXPECT_EQ(AgentsHubModel::modelText(agent), c.modelText);
        EXPECT_EQ(AgentsHubModel::avatarText(agent), c.avatar);
        // The first case reads "N, meta/llama-3, Engine: Claude SDK": the same label and model
        // text as the row, joined for a screen reader.
        EXPECT_EQ(AgentsHubModel::accessibleLabel(agent),
                  QStringLiteral("N, ") + c.modelText + QStringLiteral(", Engine: ") + c.engineLabel);
    }
}

TEST(AgentsHubView, ASyncInsertsAndUpdatesRowsInSortedPlace) {
    HubRig rig;
    // Bravo is known to the gateway only in the second answer and "Kept only here" in neither, so
    // the test covers an insert, an update and a row the sync has to leave alone.
    rig.addLocal(kB, "Bravo");
    rig.addLocal(kC, "Kept only here");
    rig.gateway.on("GET", "/api/v2/agents",
                   FakeReply::json(agentsReply({agentwizardtest::agentDocument(text(kA), "Charlie"),
                                                agentwizardtest::agentDocument("not-a-uuid", "Skipped")})));
    AgentsHubView& page = rig.show();
    EXPECT_EQ(rig.names(), (QStringList{"Bravo", "Kept only here"})); // stored rows at once
    // Two stored rows plus Charlie make three. The document with the id "not-a-uuid" adds no row
    // and does not stop the rest of the listing from being stored.
    ASSERT_TRUE(waitUntil([&] { return rig.names().size() == 3; }));
    EXPECT_EQ(rig.names(), (QStringList{"Bravo", "Charlie", "Kept only here"}));
    EXPECT_EQ(page.currentBody(), page.listView());

    // An "agent" resource change syncs again; the renamed row moves to its place.
    rig.gateway.on("GET", "/api/v2/agents",
                   FakeReply::json(agentsReply({agentwizardtest::agentDocument(text(kA), "Alpha"),
                                                agentwizardtest::agentDocument(text(kB), "Zulu")})));
    // The new answers are set before the event is published, since the event makes the page fetch
    // again. One answer renames Charlie to Alpha and Bravo to Zulu, under their old ids.
    rig.bus.publish(AppRuntimeEvent::resourceChanged("agent", "updated", text(kA)));
    ASSERT_TRUE(waitUntil([&] { return rig.names().front() == "Alpha"; }));
    EXPECT_EQ(rig.names(), (QStringList{"Alpha", "Kept only here", "Zulu"})); // nothing removed
    // Binary order: upper case before lower case.
    rig.addLocal(QUuid::createUuid(), "alpha");
    // In binary order "Z" (90) comes before "a" (97), so "alpha" goes last and not next to
    // "Alpha".
    EXPECT_EQ(rig.names(), (QStringList{"Alpha", "Kept only here", "Zulu", "alpha"}));
}

TEST(AgentsHubView, TheCurrentRowStaysOnItsAgentWhileRowsComeGoAndMove) {
    HubRig rig;
    rig.addLocal(kA, "Alpha");
    const auto bravo = rig.addLocal(kB, "Bravo");
    AgentsHubView& page = rig.show();
    ASSERT_TRUE(waitUntil([&] { return !rig.names().empty(); }));
    // Makes row 1, Bravo, current by its index. From here on the checks ask for the name at the
    // current index, so they fail if the view holds on to the row number instead of the agent.
    page.listView()->setCurrentIndex(page.listModel().index(1));
    const auto currentName = [&] {
        return page.listView()->currentIndex().data(AgentListModel::NameRole).toString();
    };
    ASSERT_EQ(currentName(), "Bravo");
    // Aardvark takes row 0 and pushes Bravo from row 1 to row 2, so the current index has to move
    // with it.
    rig.addLocal(QUuid::createUuid(), "Aardvark"); // above it
    EXPECT_EQ(rig.names(), (QStringList{"Aardvark", "Alpha", "Bravo"}));
    EXPECT_EQ(currentName(), "Bravo");
    rig.addLocal(QUuid::createUuid(), "Charlie"); // below it
    EXPECT_EQ(currentName(), "Bravo");
    // The rename reaches the list through the save below, not through setName. "Able" sorts
    // between "Aardvark" and "Alpha", so the current agent goes from row 2 to row 1.
    bravo->setName("Able"); // moves up
    rig.context().save();
    ASSERT_TRUE(waitUntil([&] { return rig.names().at(1) == "Able"; }));
    EXPECT_EQ(currentName(), "Able");
}

// A listing long enough to be stored in parts: the list takes each part as it
// lands and ends with every agent in its sorted place, the current row still
// on its agent.
TEST(AgentsHubView, ALongSyncEndsWithEveryRowInOrderAndTheCurrentRowOnItsAgent) {
    HubRig rig;
    rig.addLocal(kC, "Kept only here");
    // Two full saves and 20 agents more, so the listing cannot be stored in a single save whatever
    // the size of a part is.
    const int count = 2 * int(AgentRepository::kAgentsPerSave) + 20;
    std::vector<Json> docs;
    QStringList expected;
    // Counts down, so the gateway lists the agents in reverse name order and the sorted result
    // cannot come from the order of arrival. Each name is put at the front of `expected`, which
    // therefore ends up ascending.
    for (int i = count - 1; i >= 0; --i) {
        const QUuid id = QUuid::fromString(
            QStringLiteral("6f1c2a3b-0000-4000-8000-%1").arg(i + 100, 12, 10, QLatin1Char('0')));
        // The number is padded to four digits so that binary text order equals number order:
        // "0009" comes before "0010", whereas a bare "9" would sort after "10".
        const std::string name =
            QStringLiteral("Gateway agent %1").arg(i, 4, 10, QLatin1Char('0')).toStdString();
        docs.push_back(agentwizardtest::agentDocument(text(id), name));
        expected.push_front(QString::fromStdString(name));
    }
    // "K" sorts after "G", so the stored row starts as row 0 and ends last, pushed down by the
    // gateway agents that land above it.
    expected << "Kept only here";
    rig.gateway.on("GET", "/api/v2/agents", FakeReply::json(agentsReply(docs)));
    AgentsHubView& page = rig.show();
    ASSERT_EQ(rig.names(), QStringList{"Kept only here"});
    page.listView()->setCurrentIndex(page.listModel().index(0));
    // Waits for the full number of rows and not for the first change, because the list grows part
    // by part. The limit is longer than usual since many agents are stored.
    ASSERT_TRUE(waitUntil([&] { return rig.names().size() == expected.size(); }, std::chrono::seconds(30)));
    EXPECT_EQ(rig.names(), expected);
    EXPECT_EQ(page.listView()->currentIndex().data(AgentListModel::NameRole).toString(), "Kept only here");
    // Unsaved changes here would mean that the last part was inserted in the context but not
    // committed.
    EXPECT_FALSE(rig.context().hasChanges());
}

TEST(AgentsHubView, OnlyExactlyAgentEventsReload) {
    HubRig rig;
    rig.show();
    // Lets the first sync go out before any event, so the counts below start from a known 1.
    ASSERT_TRUE(waitUntil([&] { return rig.agentListFetches() == 1; }));
    // Near misses: another case, the plural, and two other resource types. The match on "agent"
    // has to be exact.
    for (const char* type : {"Agent", "agents", "workspace", "skill"}) {
        rig.bus.publish(AppRuntimeEvent::resourceChanged(type, "updated", "x"));
    }
    // A fetch that must not happen cannot be waited for, so the event loop runs for a while to
    // give a wrong one time to arrive.
    testsupport::spin(std::chrono::milliseconds(150));
    EXPECT_EQ(rig.agentListFetches(), 1);
    // The id "x" names no agent and the action is "deleted", yet the page fetches again: the
    // resource type alone decides.
    rig.bus.publish(AppRuntimeEvent::resourceChanged("agent", "deleted", "x"));
    ASSERT_TRUE(waitUntil([&] { return rig.agentListFetches() == 2; }));
    // Hidden, the page follows nothing.
    rig.page->hide();
    // The same event that caused a fetch just above, so a count that stays at 2 is due to the page
    // being hidden.
    rig.bus.publish(AppRuntimeEvent::resourceChanged("agent", "deleted", "x"));
    testsupport::spin(std::chrono::milliseconds(150));
    EXPECT_EQ(rig.agentListFetches(), 2);
}

TEST(AgentsHubView, AFailedLoadShowsTheErrorAndKeepsTheRows) {
    HubRig rig;
    rig.addLocal(kA, "Stored");
    // The detail text of this answer is what the alert has to show, after the page's own prefix.
    rig.gateway.on("GET", "/api/v2/agents", FakeReply::detail(503, "Gateway is starting"));
    AgentsHubView& page = rig.show();
    ASSERT_TRUE(waitUntil([&] { return page.errorAlert()->box() != nullptr; }));
    EXPECT_EQ(page.errorAlert()->box()->windowTitle(), QStringLiteral("Error"));
    EXPECT_EQ(page.errorAlert()->box()->text(),
              QStringLiteral("Failed to load agents from the gateway: Gateway is starting"));
    EXPECT_EQ(page.model().error()->source, "Agents");
    // A failed sync is a warning, whereas a failed duplicate is reported with severity error.
    EXPECT_EQ(page.model().error()->severity, ErrorSeverity::warning);
    EXPECT_EQ(rig.names(), QStringList{"Stored"});
    // Closing the box also has to clear the model's error. The wait allows for that happening in a
    // later turn of the event loop.
    page.errorAlert()->box()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitUntil([&] { return !page.model().error().has_value(); }));
}

// The alert of a load that failed in the background has the keyboard: Return
// or Escape, sent where the focus is, closes it (it is window-modal: a
// keyboard user has no other way out).
TEST(AgentsHubView, TheAlertOfABackgroundFailureAnswersTheKeyboard) {
    // Each key gets a rig of its own, because the first one closes the alert and clears the error
    // it stood for.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        HubRig rig;
        rig.addLocal(kA, "Stored");
        rig.gateway.on("GET", "/api/v2/agents", FakeReply::detail(503, "Gateway is starting"));
        AgentsHubView& page = rig.show();
        ASSERT_TRUE(waitUntil([&] { return page.errorAlert()->box() != nullptr; }));
        QMessageBox* box = page.errorAlert()->box();
        // The key below goes to whichever widget has the focus, so the test first makes sure that
        // this is the OK button. On failure it prints the class of the widget that has the focus,
        // or "nothing" if there is none.
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == box->button(QMessageBox::Ok); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
        QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_TRUE(waitUntil([&] { return page.errorAlert()->box() == nullptr; }));
        EXPECT_FALSE(page.model().error().has_value());
    }
}

// With nothing stored, a sync that failed is no "No Agents Configured": the
// failure stands with "Retry", which syncs again; the alert is kept.
TEST(AgentsHubView, AFailedFirstSyncWithNothingStoredShowsTheFailureAndRetrySyncs) {
    HubRig rig;
    // The detail carries tags, and the expected text below carries the same ones, so the message
    // has to come through with them unchanged.
    rig.gateway.on("GET", "/api/v2/agents", FakeReply::detail(500, "agents <b>table</b> locked"));
    AgentsHubView& page = rig.show();
    ASSERT_TRUE(waitUntil([&] { return page.currentBody() == page.failedState(); }));
    // The helper gets the texts of the empty state as well, so that the page is checked for not
    // telling the user that no agents exist when the sync merely failed.
    testsupport::expectFailureInsteadOfEmpty(page, QStringLiteral("agentsFailed"), "agents <b>table</b> locked",
                                             {"No Agents Configured", "Agents are the core of Orvesta"});
    EXPECT_NE(page.errorAlert()->box(), nullptr);

    rig.gateway.on("GET", "/api/v2/agents",
                   FakeReply::json(agentsReply({agentwizardtest::agentDocument(text(kA), "Alpha")})));
    // Counted just before the click, so that the check for one more fetch does not depend on how
    // many went before it.
    const int fetches = rig.agentListFetches();
    page.failedState()->actionButton()->click();
    // Waits for body and row together: the body leaves the failure state and the row arrives as
    // parts of the same sync, and either one alone could be seen too early.
    ASSERT_TRUE(waitUntil([&] { return page.currentBody() == page.listView() && rig.names().size() == 1; }));
    EXPECT_EQ(rig.agentListFetches(), fetches + 1);
    EXPECT_FALSE(page.model().loadFailure().has_value());
}

// A list that was shown stays shown when syncing it again fails: the failure
// comes as the alert, never as the failure state.
TEST(AgentsHubView, AFailedSyncAfterTheListWasShownKeepsTheListAndAlerts) {
    HubRig rig;
    rig.gateway.on("GET", "/api/v2/agents",
                   FakeReply::json(agentsReply({agentwizardtest::agentDocument(text(kA), "Alpha")})));
    AgentsHubView& page = rig.show();
    ASSERT_TRUE(waitUntil([&] { return page.currentBody() == page.listView() && rig.names().size() == 1; }));
    // Starts from a page without an alert, so the one awaited below can only come from the second
    // sync.
    ASSERT_EQ(page.errorAlert()->box(), nullptr);

    // Nothing was stored by the test itself here; the row came from the first sync. That is enough
    // for the page to keep its list when the next answer is a failure.
    rig.gateway.on("GET", "/api/v2/agents", FakeReply::detail(500, "agents table locked"));
    const int fetches = rig.agentListFetches();
    rig.bus.publish(AppRuntimeEvent::resourceChanged("agent", "updated", text(kA)));
    ASSERT_TRUE(waitUntil([&] { return page.errorAlert()->box() != nullptr; }));
    EXPECT_EQ(rig.agentListFetches(), fetches + 1);
    EXPECT_EQ(page.currentBody(), page.listView());
    EXPECT_EQ(rig.names(), QStringList{"Alpha"});
    // A null pointer means that no failure state is shown on the page, in line with the body still
    // being the list.
    EXPECT_EQ(testsupport::shownFailureState(page, QStringLiteral("agentsFailed")), nullptr);
}

// "Retry" on the failure state shows "Loading Agents..." while the gateway
// holds its answer, not the failure it is retrying.
TEST(AgentsHubView, RetryShowsLoadingWhileTheAnswerIsHeld) {
    HubRig rig;
    rig.gateway.on("GET", "/api/v2/agents", FakeReply::detail(500, "agents table locked"));
    AgentsHubView& page = rig.show();
    ASSERT_TRUE(waitUntil([&] { return page.currentBody() == page.failedState(); }));
    // The loading text is absent before the click, so finding it afterwards shows that the retry
    // put it there.
    ASSERT_EQ(testsupport::visibleTextsAmong(page, {"Loading Agents..."}), QStringList());

    // An answer that does not come keeps the page in its loading state for as long as the test
    // looks at it. A quick answer could end that state before it was checked.
    rig.gateway.on("GET", "/api/v2/agents", FakeReply::hang());
    const int fetches = rig.agentListFetches();
    page.failedState()->actionButton()->click();
    // Once the request has arrived, the retry is under way and cannot finish, so the two checks
    // below need no wait of their own.
    ASSERT_TRUE(waitUntil([&] { return rig.agentListFetches() == fetches + 1; }));
    EXPECT_EQ(testsupport::visibleTextsAmong(page, {"Loading Agents..."}), QStringList{"Loading Agents..."});
    EXPECT_EQ(testsupport::shownFailureState(page, QStringLiteral("agentsFailed")), nullptr);
}

TEST(AgentsHubView, DuplicateTable) {
    // Known engine and policy values are copied as they stand. Unknown ones are replaced, not
    // carried over: "weird-engine" becomes "antigravity" and "read_only" becomes "Read-Only".
    const struct {
        std::string engine;
        std::string policy;
        std::string expectedEngine;
        std::string expectedPolicy;
    } cases[] = {
        {"antigravity", "God Mode", "antigravity", "God Mode"},
        {"openclaw", "Human-in-the-Loop", "openclaw", "Human-in-the-Loop"},
        {"claude_agent_sdk", "Read-Only", "claude_agent_sdk", "Read-Only"},
        {"weird-engine", "read_only", "antigravity", "Read-Only"},
    };
    for (const auto& c : cases) {
        PallexAgent source;
        source.setName("Planner");
        source.setEngineRawValue(c.engine);
        source.setSecurityPolicyRawValue(c.policy);
        // The one optional field set here that the copy must not take over: it is expected to be
        // empty there, while skills, tools, emoji and memory path are equal to the source's.
        source.setOpenclawAgentID(std::string("oc-1"));
        source.setSkillsPaths(std::vector<std::string>{"/skills"});
        source.setMcpAllowedTools(std::vector<std::string>{"mcp__a"});
        source.setIdentityEmoji(std::string("*"));
        source.setEnableMemory(true);
        source.setMemoryPath(std::string("/mem"));
        source.setAllowTerminalCommands(true);
        const auto copy = AgentsHubModel::makeDuplicate(source);
        EXPECT_EQ(copy->name(), "Planner (Copy)");
        // The suffix is added again each time, without looking for an earlier one or counting up.
        EXPECT_EQ(AgentsHubModel::makeDuplicate(*copy)->name(), "Planner (Copy) (Copy)");
        EXPECT_EQ(copy->engineRawValue(), c.expectedEngine) << c.engine;
        EXPECT_EQ(copy->securityPolicyRawValue(), c.expectedPolicy) << c.policy;
        EXPECT_EQ(copy->openclawAgentID(), std::nullopt);
        EXPECT_NE(copy->id(), source.id());
        EXPECT_EQ(copy->skillsPaths(), source.skillsPaths());
        EXPECT_EQ(copy->mcpAllowedTools(), source.mcpAllowedTools());
        EXPECT_EQ(copy->identityEmoji(), source.identityEmoji());
        EXPECT_EQ(copy->memoryPath(), source.memoryPath());
        EXPECT_TRUE(copy->allowTerminalCommands());
        EXPECT_EQ(copy->modelContext(), nullptr); // not inserted
    }
}

TEST(AgentsHubView, DuplicateGoesThroughTheGatewayAndANonUuidAnswerStoresNothing) {
    HubRig rig;
    auto source = rig.addLocal(kA, "Planner");
    AgentsHubView& page = rig.show();
    // The first sync has to be out of the way, because the check below takes the last recorded
    // request to be the POST.
    ASSERT_TRUE(waitUntil([&] { return rig.agentListFetches() == 1; }));

    // The gateway says 201, but "planner-2" is no UUID. Such an answer must end as an error with
    // no row added, even though the request itself succeeded.
    rig.gateway.on("POST", "/api/v2/agents",
                   FakeReply::json(agentwizardtest::agentDocument("planner-2", "Planner (Copy)"), 201));
    // Runs the task to its end, so the store, the list and the error can be read directly
    // afterwards.
    testsupport::runTask(page.model().duplicateAgent(source));
    EXPECT_EQ(rig.facadeRequests().back().json().at("name"), "Planner (Copy)");
    EXPECT_EQ(rig.names(), QStringList{"Planner"});
    ASSERT_TRUE(page.model().error().has_value());
    // rfind with position 0 gives 0 when the message starts with this text; what follows the
    // prefix is left open.
    EXPECT_EQ(page.model().error()->message.rfind("Failed to duplicate agent: ", 0), 0u);
    EXPECT_EQ(page.model().error()->severity, ErrorSeverity::error);
    page.model().clearError();

    // The same request with a UUID in the answer stores the copy, which shows that the id was what
    // stopped the first attempt.
    rig.gateway.on("POST", "/api/v2/agents",
                   FakeReply::json(agentwizardtest::agentDocument(text(kB), "Planner (Copy)"), 201));
    testsupport::runTask(page.model().duplicateAgent(source));
    EXPECT_EQ(rig.names(), (QStringList{"Planner", "Planner (Copy)"}));
    EXPECT_FALSE(page.model().error().has_value());
}

TEST(AgentsHubView, DeleteAsksFirstKeepsTheRowUntilTheGatewayAnswersAndTombstonesTheSessions) {
    HubRig rig;
    auto agent = rig.addLocal(kA, "Planner");
    rig.addLocal(kB, "Reviewer");
    // The ids are kept outside the sessions, because the sessions are gone by the time their
    // tombstones are looked up.
    const QUuid s1 = QUuid::createUuid();
    const QUuid s2 = QUuid::createUuid();
    for (const QUuid& id : {s1, s2}) {
        // The link to `agent` is what makes these sessions go with it. Reviewer has none, so no
        // tombstone may be added on its account.
        auto session = AgentSession::create(id, QDateTime::currentDateTimeUtc(), std::nullopt, agent,
                                            std::nullopt, std::nullopt, std::nullopt, true, std::string("t"),
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        rig.context().insert(session);
    }
    rig.context().save();
    AgentsHubView& page = rig.show();
    ASSERT_TRUE(waitUntil([&] { return rig.agentListFetches() == 1; }));
    const QByteArray path = QByteArray("/api/v2/agents/") + QByteArray::fromStdString(gatewayUuidText(kA));

    // "Cancel" sends nothing.
    rig.confirm = false;
    // The confirmer answers inside this call, so the count and the question can be checked right
    // after it.
    page.askDelete(0);
    EXPECT_EQ(rig.confirmations, 1);
    EXPECT_EQ(rig.lastQuestion,
              QStringLiteral("Delete Agent?|Are you sure you want to delete Planner? Its sessions "
                             "on this machine are deleted with it."));
    testsupport::spin(std::chrono::milliseconds(100));
    for (const auto& r : rig.facadeRequests()) {
        EXPECT_NE(r.method, "DELETE");
    }

    // The row stays while the gateway decides; a refusal keeps it and says why.
    rig.confirm = true;
    rig.gateway.on("DELETE", path, FakeReply::detail(500, "Database is locked"));
    page.askDelete(0);
    // Read before the event loop runs again, so this shows that confirming alone does not take the
    // row out.
    EXPECT_EQ(rig.names(), (QStringList{"Planner", "Reviewer"}));
    ASSERT_TRUE(waitUntil([&] { return page.model().error().has_value(); }));
    EXPECT_EQ(page.model().error()->message, "Failed to delete agent: Database is locked");
    EXPECT_EQ(rig.names(), (QStringList{"Planner", "Reviewer"}));
    // A refusal must leave no tombstones: the sessions still exist here, and a tombstone marks a
    // session as deleted.
    EXPECT_TRUE(TombstoneList::read(rig.prefs).ids().empty());
    page.model().clearError();

    // A 200 removes it from the store only after the answer, with its
    // sessions, which get tombstones; the row goes with the answer.
    rig.gateway.on("DELETE", path, FakeReply::empty(200).after(std::chrono::milliseconds(300)));
    page.askDelete(0);
    EXPECT_EQ(rig.names(), (QStringList{"Planner", "Reviewer"}));
    ASSERT_TRUE(waitUntil(
        [&] { return !rig.facadeRequests().empty() && rig.facadeRequests().back().method == "DELETE"; }));
    // A fresh context reads what has been committed, not the main context's own objects, so this
    // waits for the deletion to be saved in the store.
    ASSERT_TRUE(waitUntil([&] { return ModelContext(*rig.container).fetchCount<PallexAgent>() == 1; }));
    EXPECT_EQ(rig.names(), (QStringList{"Reviewer"}));
    EXPECT_EQ(ModelContext(*rig.container).fetchCount<AgentSession>(), 0);
    const TombstoneList tombstones = TombstoneList::read(rig.prefs);
    EXPECT_TRUE(tombstones.contains(s1));
    EXPECT_TRUE(tombstones.contains(s2));
    // Two sessions, two tombstones: none is missing and none was added by the refused attempt
    // before.
    EXPECT_EQ(tombstones.size(), 2u);
}

// An agent's removal tombstones its sessions: their tombstones are on disk
// before the commit that deletes them, written while the window's thread
// goes on (a timer fires meanwhile), also that of a session that joins the
// agent meanwhile. A write that fails deletes nothing and says so.
TEST(AgentsHubView, AnAgentsRemovalTombstonesItsSessionsOnDiskFirst) {
    // Both passes are the same up to the moment the write is let go: one then makes the file
    // unreachable, the other adds a session.
    for (const bool writeFails : {false, true}) {
        SCOPED_TRACE(writeFails ? "the write fails" : "the write goes");
        HubRig rig;
        auto agent = rig.addLocal(kA, "Planner");
        std::vector<QUuid> sessions;
        const auto addSession = [&] {
            auto session = AgentSession::create(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), std::nullopt,
                                                agent, std::nullopt, std::nullopt, std::nullopt, true,
                                                std::string("t"), std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt);
            rig.context().insert(session);
            rig.context().save();
            sessions.push_back(session->id());
        };
        for (int i = 0; i < 5; ++i) {
            addSession();
        }
        // Empties the queue of earlier preference writes, so the write held below is the one that
        // carries the tombstones.
        ASSERT_TRUE(rig.prefs.flush());
        AgentsHubView& page = rig.show();
        ASSERT_TRUE(waitUntil([&] { return rig.agentListFetches() == 1; }));
        rig.gateway.on("DELETE", QByteArray("/api/v2/agents/") + QByteArray::fromStdString(gatewayUuidText(kA)),
                       FakeReply::empty(200));

        // Keeps the write to the file waiting until reset, or for 10 seconds at most. The limit
        // prevents a deadlock if the window's thread should wait for the write, and
        // releasedByLimit() then tells that it happened.
        auto held = std::make_unique<testsupport::PreferencesWriteHeld>(rig.prefs.filePath(), 10s);
        ASSERT_TRUE(held->ok());
        page.askDelete(0);
        // The gateway said yes: the tombstones are on their way to the file.
        ASSERT_TRUE(waitUntil([&] { return TombstoneList::read(rig.prefs).contains(sessions.front()); }, 30s));
        // A timer of 0 ms fires only when the event loop turns. If it fires while the write is
        // still held, the window's thread is not blocked by that write.
        bool timerFired = false;
        QTimer::singleShot(0, &page, [&] { timerFired = true; });
        ASSERT_TRUE(waitUntil([&] { return timerFired; }));
        EXPECT_FALSE(held->releasedByLimit()) << "the window's thread waited for the write";
        EXPECT_EQ(rig.storedSessions(), 5) << "sessions went before their tombstones were on disk";
        // The preferences object already lists the tombstone, as the wait above showed, but the
        // file does not. This is the stretch in which the sessions have to stay stored.
        EXPECT_FALSE(rig.tombstoneInFile(sessions.front()));
        EXPECT_TRUE(rig.names().isEmpty()) << "the row stays while the agent goes";

        std::optional<testsupport::PreferencesOutOfReach> outOfReach;
        if (writeFails) {
            // Has to be set up before the hold is released; otherwise the write could succeed
            // first and the failure would not be tested.
            outOfReach.emplace(rig.prefs.filePath());
            ASSERT_TRUE(outOfReach->ok());
        } else {
            // A sixth session, saved after the first tombstones were made. It must get one of its
            // own before the commit, or it would be deleted with the agent and leave no trace.
            addSession(); // started meanwhile
        }
        // Lets the waiting write go on: into a file it cannot reach in one pass, to the disk in
        // the other.
        held.reset();
        if (writeFails) {
            ASSERT_TRUE(waitUntil([&] { return page.model().error().has_value(); }, 30s));
            // The gateway's part is done: the text says so (a later Delete finishes it).
            EXPECT_EQ(page.model().error()->message,
                      "The gateway deleted the agent, but its copy on this computer could not be removed yet: " +
                          AgentLeftHereError::localReason(kTombstonesNotWritten) + ". Delete it again to finish.");
            // The row was out and has to come back, since the agent and its five sessions are
            // still stored.
            EXPECT_EQ(rig.names(), QStringList{"Planner"});
            EXPECT_EQ(rig.storedSessions(), 5);
            // The tombstones are taken back from the preferences object as well. Left there, they
            // would mark five sessions as deleted that still exist.
            EXPECT_EQ(TombstoneList::read(rig.prefs).size(), 0u);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return rig.storedSessions() == 0; }, 30s));
        EXPECT_TRUE(rig.names().isEmpty());
        // Five from the start and the one added during the write. The loop below then looks for
        // each of them in the file, not in memory.
        EXPECT_EQ(sessions.size(), 6u);
        for (const QUuid& id : sessions) {
            EXPECT_TRUE(rig.tombstoneInFile(id)) << id.toString().toStdString();
        }
    }
}

// The row stays while the gateway decides (a refusal then changes nothing
// on the page); once the gateway let the agent go, the row is out while its
// sessions go, and every read meanwhile (a refetch, another save of agents)
// keeps it out.
TEST(AgentsHubView, TheRowStaysUntilTheGatewayAnswersAndReadsDuringTheDeletionKeepItOut) {
    HubRig rig;
    auto agent = rig.addLocal(kA, "Planner");
    rig.addLocal(kB, "Reviewer");
    for (int i = 0; i < 3; ++i) {
        rig.context().insert(AgentSession::create(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), std::nullopt,
                                                  agent, std::nullopt, std::nullopt, std::nullopt, true,
                                                  std::string("t"), std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt));
    }
    rig.context().save();
    // Earlier writes must be on disk before the hold begins, so that what it holds up is the write
    // of the tombstones.
    ASSERT_TRUE(rig.prefs.flush());
    AgentsHubView& page = rig.show();
    ASSERT_TRUE(waitUntil([&] { return rig.agentListFetches() == 1; }));
    const auto deleteRequests = [&] {
        int n = 0;
        for (const auto& r : rig.facadeRequests()) {
            n += r.method == "DELETE";
        }
        return n;
    };
    const QByteArray path = QByteArray("/api/v2/agents/") + QByteArray::fromStdString(gatewayUuidText(kA));
    // Answered a while after it arrived: the page is looked at in between,
    // without the event loop turning.
    rig.gateway.on("DELETE", path, FakeReply::empty(200).after(2s));
    auto held = std::make_unique<testsupport::PreferencesWriteHeld>(rig.prefs.filePath(), 15s);
    ASSERT_TRUE(held->ok());
    page.askDelete(0);
    // Waits for the request to arrive, not for its answer. The checks up to the next wait then
    // fall in the two seconds before the gateway decides.
    ASSERT_TRUE(waitUntil([&] { return deleteRequests() == 1; }));
    EXPECT_EQ(rig.names(), (QStringList{"Planner", "Reviewer"})) << "the row went before the gateway answered";
    // Before the answer a refetch has to list the agent as usual, since nothing has been decided
    // about it yet.
    page.model().refetch();
    EXPECT_EQ(rig.names(), (QStringList{"Planner", "Reviewer"}));

    // The gateway said yes: the sessions' tombstones wait for the file.
    ASSERT_TRUE(waitUntil([&] { return rig.names() == QStringList{"Reviewer"}; }, 30s));
    EXPECT_EQ(rig.storedSessions(), 3);
    page.model().refetch();
    EXPECT_EQ(rig.names(), QStringList{"Reviewer"}) << "a refetch listed the agent again";
    // Reading the store again would find Planner there, so its absence from the list shows that
    // the page leaves out an agent whose deletion is running.
    rig.addLocal(kC, "Architect"); // a save of agents: the page reads them again
    EXPECT_EQ(rig.names(), (QStringList{"Architect", "Reviewer"})) << "a save listed the agent again";
    EXPECT_EQ(rig.storedSessions(), 3);

    // With the write released the tombstones reach the file, and then the three sessions may be
    // deleted.
    held.reset();
    ASSERT_TRUE(waitUntil([&] { return rig.storedSessions() == 0; }, 30s));
    EXPECT_EQ(rig.names(), (QStringList{"Architect", "Reviewer"}));
    EXPECT_FALSE(page.model().error().has_value()) << page.model().error()->message;
    // The refetches and the save in between must not have sent the deletion a second time.
    EXPECT_EQ(deleteRequests(), 1);
}

// A second Delete of the same agent while the gateway decides (its row is
// still listed) sends nothing: one DELETE reaches the gateway, counted once
// that one has been answered and the deletion has ended. A deletion the
// gateway refused can be asked again.
TEST(AgentsHubView, ASecondDeleteWhileTheGatewayDecidesSendsNothing) {
    for (const bool gatewayDeletes : {true, false}) {
        SCOPED_TRACE(gatewayDeletes ? "the gateway deletes it" : "the gateway refuses");
        HubRig rig;
        // The answer is held by the test, never by a time-out.
        rig.client.setTimeouts(GatewayTimeouts{60s, 120s, 120s, 240s});
        rig.addLocal(kA, "Planner");
        rig.addLocal(kB, "Reviewer");
        AgentsHubView& page = rig.show();
        ASSERT_TRUE(waitUntil([&] { return rig.agentListFetches() == 1; }));
        const QByteArray path =
            QByteArray("/api/v2/agents/") + QByteArray::fromStdString(gatewayUuidText(kA));
        // The answer waits until the test releases it, so the gateway stays undecided for as long
        // as the second Delete needs.
        rig.gateway.on("DELETE", path,
                       (gatewayDeletes ? FakeReply::empty(200) : FakeReply::detail(500, "Database is locked"))
                           .untilReleased());
        page.askDelete(0);
        ASSERT_TRUE(waitUntil([&] { return rig.countOf("DELETE", path) == 1; }));
        ASSERT_EQ(rig.names(), (QStringList{"Planner", "Reviewer"}));
        // Row 0 is still Planner. The question is asked again, hence two confirmations, but no
        // second request may follow from it.
        page.askDelete(0);
        EXPECT_EQ(rig.confirmations, 2);
        // A sync asked for after it: had the second Delete gone out, it went
        // out before this.
        page.model().startLoad();
        // The sync serves as a marker: once its request has arrived, a second DELETE sent before
        // it would have been recorded as well.
        ASSERT_TRUE(waitUntil([&] { return rig.agentListFetches() == 2; }));

        // The return value is the number of answers let go: 2 here would mean that a second DELETE
        // had been waiting too.
        EXPECT_EQ(rig.gateway.release("DELETE", path), 1);
        if (gatewayDeletes) {
            ASSERT_TRUE(
                waitUntil([&] { return ModelContext(*rig.container).fetchCount<PallexAgent>() == 1; }));
            ASSERT_TRUE(waitUntil([&] { return rig.names() == QStringList{"Reviewer"}; }));
            EXPECT_FALSE(page.model().error().has_value()) << page.model().error()->message;
        } else {
            ASSERT_TRUE(waitUntil([&] { return page.model().error().has_value(); }));
            EXPECT_EQ(page.model().error()->message, "Failed to delete agent: Database is locked");
            EXPECT_EQ(rig.names(), (QStringList{"Planner", "Reviewer"}));
        }
        EXPECT_EQ(rig.countOf("DELETE", path), 1u);
        EXPECT_EQ(rig.gateway.pendingReplies(), 0);
        // After a refusal the agent must not stay marked as being deleted, or this next Delete
        // would be dropped like the second one above. The count goes from 1 to 2 and the agent
        // leaves the store.
        if (!gatewayDeletes) {
            page.model().clearError();
            rig.gateway.on("DELETE", path, FakeReply::empty(200));
            page.askDelete(0);
            ASSERT_TRUE(
                waitUntil([&] { return ModelContext(*rig.container).fetchCount<PallexAgent>() == 1; }));
            EXPECT_EQ(rig.countOf("DELETE", path), 2u);
        }
    }
}

// A deletion that fails leaves the list's highlight on the agent the alert
// speaks of, whether the gateway refused (the row never left) or the local
// part failed (the row left and came back).
TEST(AgentsHubView, AFailedDeletionKeepsTheHighlightOnItsAgent) {
    for (const bool gatewayRefuses : {true, false}) {
        SCOPED_TRACE(gatewayRefuses ? "the gateway refuses" : "the local part fails");
        HubRig rig;
        // Architect sorts before Planner and Reviewer after it. With a neighbour on both sides, a
        // highlight that slipped either way when the row left would be noticed.
        rig.addLocal(kC, "Architect");
        auto planner = rig.addLocal(kA, "Planner");
        rig.addLocal(kB, "Reviewer");
        // A session, whose tombstone the local part writes first.
        rig.context().insert(AgentSession::create(QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                                  std::nullopt, planner, std::nullopt, std::nullopt, std::nullopt,
                                                  true, std::string("t"), std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt));
        rig.context().save();
        // Gets the setup's own writes done while the file can still be reached, so the failure
        // below belongs to the tombstones.
        ASSERT_TRUE(rig.prefs.flush());
        AgentsHubView& page = rig.show();
        ASSERT_TRUE(waitUntil([&] { return rig.agentListFetches() == 1; }));
        ASSERT_EQ(rig.names(), (QStringList{"Architect", "Planner", "Reviewer"}));
        // Highlights Planner at row 1, the row that is deleted below.
        page.listView()->setCurrentIndex(page.listModel().index(1));
        rig.gateway.on("DELETE", QByteArray("/api/v2/agents/") + QByteArray::fromStdString(gatewayUuidText(kA)),
                       gatewayRefuses ? FakeReply::detail(403, "Not allowed") : FakeReply::empty(200));
        std::optional<testsupport::PreferencesOutOfReach> outOfReach;
        if (!gatewayRefuses) {
            // The gateway agrees in this pass, so the error has to come from the tombstone write.
            // That takes the row out of the list and back in, which is where the highlight could
            // be lost.
            outOfReach.emplace(rig.prefs.filePath());
            ASSERT_TRUE(outOfReach->ok());
        }
        page.askDelete(1);
        ASSERT_TRUE(waitUntil([&] { return page.model().error().has_value(); }, 30s));
        // Makes the file reachable again once the error is in, before the checks and the end of
        // the rig.
        outOfReach.reset();
        EXPECT_EQ(rig.names(), (QStringList{"Architect", "Planner", "Reviewer"}));
        EXPECT_EQ(page.listView()->currentIndex().data(AgentListModel::NameRole).toString(), QStringLiteral("Planner"))
            << page.model().error()->message;
    }
}

// An agent the gateway no longer has can still be deleted: its DELETE's 404
// removes it here with its sessions, tombstones on disk first; whether it was
// deleted elsewhere, or by an earlier Delete whose local part failed. That
// earlier Delete says what it did: the gateway deleted the agent, the copy
// here stays for now (never "nothing was deleted").
TEST(AgentsHubView, AnAgentTheGatewayNoLongerHasIsRemovedHere) {
    struct Case {
        const char* name;
        bool earlierDeleteFailedHere;
    };
    for (const Case& c : {Case{"deleted elsewhere", false}, Case{"deleted there, not here", true}}) {
        SCOPED_TRACE(c.name);
        HubRig rig;
        auto agent = rig.addLocal(kA, "Planner");
        rig.addLocal(kB, "Reviewer");
        std::vector<QUuid> sessions;
        for (int i = 0; i < 3; ++i) {
            auto session =
                AgentSession::create(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), std::nullopt,
                                     agent, std::nullopt, std::nullopt, std::nullopt, true, std::string("t"),
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt);
            rig.context().insert(session);
            sessions.push_back(session->id());
        }
        rig.context().save();
        ASSERT_TRUE(rig.prefs.flush());
        AgentsHubView& page = rig.show();
        ASSERT_TRUE(waitUntil([&] { return rig.agentListFetches() == 1; }));
        const QByteArray path =
            QByteArray("/api/v2/agents/") + QByteArray::fromStdString(gatewayUuidText(kA));

        // Runs in the second case only and leaves the state of interest: the gateway has deleted
        // the agent, while the agent and its sessions are still stored here.
        if (c.earlierDeleteFailedHere) {
            rig.gateway.on("DELETE", path, FakeReply::empty(200));
            {
                // Lives in a block of its own, so the file can be reached again before the second
                // Delete, which has to write its tombstones.
                testsupport::PreferencesOutOfReach outOfReach(rig.prefs.filePath());
                ASSERT_TRUE(outOfReach.ok());
                page.askDelete(0);
                ASSERT_TRUE(waitUntil([&] { return page.model().error().has_value(); }, 30s));
            }
            const std::string message = page.model().error()->message;
            EXPECT_EQ(message, "The gateway deleted the agent, but its copy on this computer could not be "
                               "removed yet: " +
                                   AgentLeftHereError::localReason(kTombstonesNotWritten) +
                                   ". Delete it again to finish.");
            EXPECT_EQ(message.find("nothing was deleted"), std::string::npos) << message;
            EXPECT_EQ(rig.names(), (QStringList{"Planner", "Reviewer"}));
            EXPECT_EQ(rig.storedSessions(), 3);
            // Without this the old error would still stand at the end, where the test expects the
            // second Delete to have left none.
            page.model().clearError();
        }

        // The gateway's own 404, and its list no longer holds the agent.
        rig.gateway.on("DELETE", path, FakeReply::detail(404, "Agent not found"));
        // In the second case this is the Delete that the earlier message asked for, and the 404
        // counts as agreement instead of failure.
        page.askDelete(0);
        ASSERT_TRUE(waitUntil([&] { return rig.names() == QStringList{"Reviewer"}; }));
        ASSERT_TRUE(waitUntil([&] { return rig.storedSessions() == 0; }, 30s));
        EXPECT_EQ(rig.names(), QStringList{"Reviewer"});
        EXPECT_FALSE(page.model().error().has_value()) << page.model().error()->message;
        for (const QUuid& id : sessions) {
            EXPECT_TRUE(rig.tombstoneInFile(id)) << id.toString().toStdString();
        }
        // Three in both cases: the tombstones of the failed attempt were neither kept nor written
        // twice.
        EXPECT_EQ(TombstoneList::read(rig.prefs).size(), 3u);
        int deletions = 0;
        for (const auto& r : rig.facadeRequests()) {
            deletions += r.method == "DELETE";
        }
        // The second case sends one DELETE answered with 200 and one answered with 404. The first
        // case sends just the latter.
        EXPECT_EQ(deletions, c.earlierDeleteFailedHere ? 2 : 1);
    }
}

// Rows that move while a row's menu is open: every item of the menu, Delete
// included, acts on the agent it was opened for.
// The page's own "Delete Agent?" (no stand-in): only its confirm button
// deletes (the table's last answer); every key before it cancels.
TEST(AgentsHubView, DeleteGoesAheadOnlyOnItsConfirmButton) {
    HubRig rig;
    rig.addLocal(kA, "Planner");
    // Built directly and not through show(), because show() sets a confirmer, and this test is
    // about the question the page asks by itself.
    AgentsHubView page(*rig.controller, rig.context(), rig.prefs, rig.bus);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return rig.agentListFetches() == 1; }));
    rig.gateway.on(
        "DELETE", QByteArray("/api/v2/agents/") + QByteArray::fromStdString(gatewayUuidText(kA)),
        FakeReply::empty(200));
    const auto deletions = [&] {
        int n = 0;
        for (const auto& r : rig.facadeRequests()) {
            n += r.method == "DELETE";
        }
        return n;
    };
    // The same row serves for the whole table, which works because the confirming answer comes
    // last: each one before it has to leave the agent in place.
    for (const auto& answer : testsupport::confirmationAnswerCases()) {
        SCOPED_TRACE(answer.name);
        testsupport::AnsweredConfirmation seen;
        // Has to be arranged before askDelete, which does not return until the question is closed.
        // The answer is given while that call is still running.
        testsupport::answerNextConfirmation(answer.answer, &seen);
        page.askDelete(0);
        EXPECT_EQ(seen.title, QStringLiteral("Delete Agent?"));
        EXPECT_TRUE(seen.closedByTheAnswer);
        if (answer.confirms) {
            EXPECT_TRUE(waitUntil([&] { return deletions() == 1; }));
        } else {
            // Gives a wrongly sent request time to arrive before the count is taken as 0.
            testsupport::spin(std::chrono::milliseconds(50));
            EXPECT_EQ(deletions(), 0);
        }
    }
}

TEST(AgentsHubView, RowMenuDeleteActsOnItsAgentAfterTheRowsMoved) {
    HubRig rig;
    rig.addLocal(kB, "Planner");
    AgentsHubView& page = rig.show();
    // Opened while Planner is row 0. The menu has to remember the agent and not the row, because
    // the next save moves Planner to row 1. The caller owns the menu.
    std::unique_ptr<QMenu> menu(page.buildRowMenu(0));
    rig.addLocal(kC, "Architect"); // sorts first: row 0 is now another agent
    page.model().refetch();
    ASSERT_EQ(rig.names(), (QStringList{"Architect", "Planner"}));
    rig.confirm = false;
    // Index 4 is Delete: the separator counts as an action too and sits at index 3.
    menu->actions().at(4)->trigger();
    EXPECT_EQ(rig.confirmations, 1);
    // Had the menu kept the row number, the question would name Architect, which is row 0 by now.
    EXPECT_TRUE(rig.lastQuestion.contains(QStringLiteral("delete Planner?")))
        << rig.lastQuestion.toStdString();
}

TEST(AgentsHubView, RowMenuKeysAndClicks) {
    HubRig rig;
    rig.addLocal(kA, "Planner");
    AgentsHubView& page = rig.show();
    QMenu* menu = page.buildRowMenu(0);
    QStringList entries;
    // Writes separators as a bar, so that the position of the line above Delete is checked along
    // with the texts.
    for (QAction* action : menu->actions()) {
        entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
    }
    EXPECT_EQ(entries,
              (QStringList{"Edit", QString::fromUtf8("Edit in Form\u2026"), "Duplicate", "|", "Delete"}));
    rig.confirm = false; // asked, not deleted: the row stays for the keys below
    menu->actions().at(4)->trigger();
    EXPECT_EQ(rig.confirmations, 1);
    delete menu;

    page.listView()->setFocus();
    page.listView()->setCurrentIndex(page.listModel().index(0));
    // The second confirmation comes from the key, after the first from the menu. Both lead to the
    // same question and leave the row, since `confirm` is false.
    QTest::keyClick(page.listView(), Qt::Key_Delete);
    EXPECT_EQ(rig.confirmations, 2);
    QTest::keyClick(page.listView(), Qt::Key_Return);
    // Return opens the wizard within the key press, so the pointer is checked without a wait.
    // Closing it is different: after reject() the page lets go of it later.
    ASSERT_NE(page.wizard(), nullptr);
    EXPECT_EQ(page.wizard()->viewModel().editingAgent()->name(), "Planner");
    EXPECT_EQ(page.wizard()->viewModel().agentName(), "Planner");
    page.wizard()->reject();
    ASSERT_TRUE(waitUntil([&] { return page.wizard() == nullptr; }));

    QTest::mouseClick(page.createButton(), Qt::LeftButton);
    ASSERT_NE(page.wizard(), nullptr);
    // No agent being edited is what tells a new agent from an edit of the highlighted row.
    EXPECT_EQ(page.wizard()->viewModel().editingAgent(), nullptr);
    delete page.wizard();
}

// Tab reaches the list; the arrows, Return and the row menu keys work on it,
// and the keys beside the menu keys open nothing.
TEST(AgentsHubView, TheListFromTheKeyboard) {
    HubRig rig;
    rig.addLocal(kA, "Architect");
    rig.addLocal(kB, "Planner");
    AgentsHubView& page = rig.show();
    ASSERT_EQ(rig.names(), (QStringList{"Architect", "Planner"}));
    ASSERT_TRUE(testsupport::tabReaches(page.listView()));
    // The separator is left out of the expected items here, unlike in the test above that reads
    // the menu's actions.
    testsupport::walkRowsAndMenus(
        page.listView(), {"Edit", QString::fromUtf8("Edit in Form\u2026"), "Duplicate", "Delete"});
    // Return has to edit Planner, so this relies on the walk ending with the last row current.
    QTest::keyClick(page.listView(), Qt::Key_Return);
    ASSERT_NE(page.wizard(), nullptr);
    EXPECT_EQ(page.wizard()->viewModel().editingAgent()->name(), "Planner");
    page.wizard()->reject();
    ASSERT_TRUE(waitUntil([&] { return page.wizard() == nullptr; }));
}

// The wizard opens with the focus in "Agent Name", for a new agent and an
// edited one: what one types goes there, and its spaces press nothing (the
// first button in the chain is Cancel).
TEST(AgentsHubView, TheWizardOpensWithTheFocusInTheName) {
    // `after` is the whole text expected in the field: for the edited agent the old name "Planner"
    // with the typed words directly behind it.
    struct Case {
        const char* name;
        bool create;
        QString after;
    };
    for (const Case& c : {Case{"Create Agent", true, QStringLiteral("Code Reviewer")},
                          Case{"Edit", false, QStringLiteral("PlannerCode Reviewer")}}) {
        SCOPED_TRACE(c.name);
        HubRig rig;
        rig.addLocal(kA, "Planner");
        AgentsHubView& page = rig.show();
        // Keyboard focus belongs to the active window, so the focus checks below would mean little
        // before the page is active.
        page.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return page.isActiveWindow(); }));
        if (c.create) {
            QTest::mouseClick(page.createButton(), Qt::LeftButton);
        } else {
            page.editRow(0);
        }
        ASSERT_NE(page.wizard(), nullptr);
        // The cast also shows that the wizard opens on the identity step, for a new agent and for
        // an edited one.
        auto* identity = qobject_cast<AgentWizardIdentityStep*>(page.wizard()->currentStepView());
        ASSERT_NE(identity, nullptr);
        QLineEdit* name = identity->nameField()->edit();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == name; }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : std::string("nothing"));
        // Puts the cursor at the end and drops any selection. Typing over a selected name would
        // replace it and give "Code Reviewer" instead of "PlannerCode Reviewer".
        name->end(false);
        // Sent to the focused widget and not straight to the field, so the text lands there only
        // if the focus really is in it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Code Reviewer"));
        EXPECT_EQ(name->text(), c.after);
        // The typed name also has to reach the view model, not just the field.
        EXPECT_EQ(page.wizard()->viewModel().agentName(), c.after.toStdString());
        // The typed text contains a space, which would press a focused button. A wizard still
        // visible shows that Cancel was not pressed.
        EXPECT_TRUE(page.wizard()->isVisible());
        delete page.wizard();
    }
}
