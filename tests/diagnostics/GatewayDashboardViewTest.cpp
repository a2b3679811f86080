/*
 * Drives the gateway dashboard page against a fake gateway and a store in a temporary folder. The
 * refresh tests set up answers, build the view on the fixture's controller, start a refresh (by
 * showing the page, pressing its button, calling refresh() or running a polling pass), wait for
 * the refresh job to end and then read the cards by object name. Reading before the job has ended
 * gives placeholders, so the wait has to come first. The layout tests set up no answers and look
 * at geometry after pending events have run. One test needs no view and checks that the page's
 * icons can be drawn.
 */
#include "diagnostics/GatewayDashboardView.h"
#include "core/PreferenceKeys.h"
#include "app/MainAppView.h"
#include "app/SectionPages.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/IconTable.h"
#include "diagnostics/DashboardCards.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"

#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;

namespace {
// The numbers are picked so that formatting shows: 23.46 has to be rounded, the byte counts are
// whole binary units, the uptime is just over a day, and one service uses 0 bytes.
const char* kTelemetry =
    R"({"status":"ok","cpu_usage_percent":23.46,"process_cpu_usage_percent":4.1,"ram_total_bytes":100,)"
    R"("ram_used_bytes":50,"ram_usage_percent":63.2,"process_ram_used_bytes":536870912,)"
    R"("litellm_ram_used_bytes":1610612736,"ollama_ram_used_bytes":0,"uptime_seconds":90061.5,"process_id":7})";

// The name under which the refresh is tracked in rig.ops and rig.polling. The fixture's waits all
// look for this name, so it must match the job the controller starts.
const QString kDashboardJob = QStringLiteral("dashboard.refreshAll");

// The gateway of a healthy Client: two workspaces, three sessions, a knowledge
// summary; the workspace list answers after `slow`.
void serveHealthyGateway(testsupport::FakeGateway& gateway, std::chrono::milliseconds slow = 0ms) {
    // There is no "litellm" entry among the services, which is why the first test expects that
    // card to read "Offline".
    gateway.on(
        "GET", "/api/v2/system/health",
        FakeReply::json(Json::parse(R"({"status":"ok","services":{"ollama":"running","lancedb":"ok"}})")));
    gateway.on("GET", "/api/v2/telemetry", FakeReply::json(Json::parse(kTelemetry)));
    const Json workspace = Json{{"id", "w1"},
                                {"name", "Main"},
                                {"root_path", "/srv/app"},
                                {"description", nullptr},
                                {"is_active", true},
                                {"created_at", "2026-12-01T08:00:00Z"},
                                {"max_depth", 5}};
    // A copy that differs only in its id, enough for the list to count as two workspaces.
    Json second = workspace;
    second["id"] = "w2";
    // Only this answer is delayed. The refresh job cannot end before it arrives, which gives a
    // test time to look at the page in the middle of a refresh.
    gateway.on("GET", "/api/v2/workspaces", FakeReply::json(Json::array({workspace, second})).after(slow));
    gateway.on("GET", "/api/v2/knowledge/summary",
               FakeReply::json(Json{{"total", 9}, {"indexed", 9}, {"failed", 0}}));
    gateway.on("GET", "/api/v2/memory/summary",
               FakeReply::json(Json{{"total", 1}, {"agents", 1}, {"sessions", 1}}));
    Json sessions = Json::array();
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(Json{{"id", "s" + std::to_string(i)},
                                {"status", "active"},
                                {"created_at", "2026-12-01T08:00:00Z"},
                                {"updated_at", "2026-12-01T08:00:00Z"}});
    }
    gateway.on("GET", "/api/v2/sessions", FakeReply::json(sessions));
}

class DashboardViewTest : public ::testing::Test {
protected:
    // A test body's view is destroyed before TearDown runs, but a refresh it started may still be
    // going. Waiting here keeps the rig and the store alive until that refresh has finished with
    // them.
    void TearDown() override {
        testsupport::waitUntil([this] { return !rig.ops.isRunning(kDashboardJob); });
    }

    // Searches the whole widget tree below root for a child of this type with this object name,
    // and gives null if there is none.
    template <class Card> static Card* card(QWidget& root, const QString& name) {
        return root.findChild<Card*>(name);
    }
    static QString value(QWidget& root, const char* title) {
        auto* c = card<OverviewCard>(root, QStringLiteral("overviewCard:") + QString::fromLatin1(title));
        return c ? c->content().value : QStringLiteral("<none>");
    }
    static QString status(QWidget& root, const char* title) {
        auto* c = card<ServiceStatusCard>(root, QStringLiteral("serviceCard:") + QString::fromLatin1(title));
        return c ? c->content().status : QStringLiteral("<none>");
    }
    // Also true at once when no refresh is running, so the caller must have started one before.
    // The result is false if the job outlasts waitUntil, hence the ASSERT_TRUE around the calls.
    bool refreshDone() {
        return testsupport::waitUntil([this] { return !rig.ops.isRunning(kDashboardJob); });
    }
    // Counts the recorded requests whose path equals this one exactly; each comparison adds 0 or
    // 1.
    int requestsTo(const char* path) const {
        int n = 0;
        for (const auto& r : rig.gateway.requests()) {
            n += r.path() == QLatin1String(path);
        }
        return n;
    }

    // Deadlines no stall of a busy machine reaches: these cases read what a
    // refresh shows once its answers are in, never a deadline's "Timed Out".
    RuntimeFacadeRig rig{RuntimeTimings{30s, 30s, 5ms, 2s, 30s}};
    // Must be declared before store, which is built from its path. Members are destroyed in
    // reverse order, so the store is gone before its folder is deleted.
    QTemporaryDir storeDir;
    ModelContainer store{storeDir.path()};
};
} // namespace

TEST_F(DashboardViewTest, CountsShowPlaceholdersWhileRefreshingThenTheCounts) {
    // The 300 ms keep the refresh open while the placeholder checks below run.
    serveHealthyGateway(rig.gateway, 300ms);
    GatewayDashboardView view(*rig.controller, &store.mainContext());
    view.resize(1000, 800);
    EXPECT_EQ(value(view, "Agents"), QStringLiteral("0")); // before any refresh
    view.show();                                           // showing starts the refresh
    // No events are processed between show() and this line, so the job has to be started within
    // show() itself.
    ASSERT_TRUE(rig.ops.isRunning(kDashboardJob));
    for (const char* title : {"Agents", "Sessions", "Workspaces", "Knowledge"}) {
        EXPECT_EQ(value(view, title), QStringLiteral("--")) << title;
    }
    EXPECT_TRUE(view.refreshButton()->isSpinning());
    // This pointer is used again after the refresh, so the page must update its cards in place and
    // not replace them.
    auto* agents = card<OverviewCard>(view, QStringLiteral("overviewCard:Agents"));
    EXPECT_EQ(agents->accessibleName(), QStringLiteral("Agents"));
    EXPECT_EQ(agents->accessibleDescription(), QStringLiteral("--"));

    ASSERT_TRUE(refreshDone());
    // The store is empty, so the agent count goes from "--" back to "0". The 3, 2 and 9 come from
    // the session list, the workspace list and the total of the knowledge summary.
    EXPECT_EQ(value(view, "Agents"), QStringLiteral("0"));
    EXPECT_EQ(value(view, "Sessions"), QStringLiteral("3"));
    EXPECT_EQ(value(view, "Workspaces"), QStringLiteral("2"));
    EXPECT_EQ(value(view, "Knowledge"), QStringLiteral("9"));
    EXPECT_EQ(agents->accessibleDescription(), QStringLiteral("0"));
    EXPECT_FALSE(view.refreshButton()->isSpinning());
    // The icon has to come to rest upright, not at the angle where the spinning happened to stop.
    EXPECT_EQ(view.refreshButton()->angle(), 0);

    EXPECT_EQ(status(view, "Gateway"), QStringLiteral("Online"));
    EXPECT_EQ(status(view, "Workspace"), QStringLiteral("Active"));
    // The service texts are mapped: "running" reads "Running", "ok" reads "Online", and a service
    // that the health answer does not list reads "Offline".
    EXPECT_EQ(status(view, "Ollama"), QStringLiteral("Running"));
    EXPECT_EQ(status(view, "LiteLLM"), QStringLiteral("Offline"));
    EXPECT_EQ(status(view, "LanceDB"), QStringLiteral("Online"));
    auto* gatewayCard = card<ServiceStatusCard>(view, QStringLiteral("serviceCard:Gateway"));
    EXPECT_EQ(gatewayCard->accessibleName(), QStringLiteral("Gateway service is Online"));
    // The description puts the status into a word of health: "Online" is "Healthy", "Offline" is
    // "Warning".
    EXPECT_EQ(gatewayCard->accessibleDescription(), QStringLiteral("Healthy"));
    auto* liteCard = card<ServiceStatusCard>(view, QStringLiteral("serviceCard:LiteLLM"));
    EXPECT_EQ(liteCard->accessibleDescription(), QStringLiteral("Warning"));
}

TEST_F(DashboardViewTest, TelemetryBlockFollowsTheState) {
    serveHealthyGateway(rig.gateway);
    // Without a store context the page still has to show what comes from the gateway.
    GatewayDashboardView view(*rig.controller, nullptr);
    view.resize(1000, 800);
    // isHidden() tells whether the block itself was hidden. isVisible() would be false here in
    // either case, because the page is not shown yet.
    EXPECT_TRUE(view.telemetryBlock()->isHidden());
    view.show();
    ASSERT_TRUE(refreshDone());
    ASSERT_TRUE(rig.controller->state().telemetry.telemetry);
    EXPECT_FALSE(view.telemetryBlock()->isHidden());
    EXPECT_TRUE(view.telemetryBlock()->isVisible());
    // One decimal place is kept, so 23.46 becomes 23.5. The uptime of 90061.5 s is 86400 + 3600 +
    // 61.5, and only days and hours are shown.
    EXPECT_EQ(value(view, "CPU"), QStringLiteral("23.5%"));
    EXPECT_EQ(value(view, "Gateway CPU"), QStringLiteral("4.1%"));
    EXPECT_EQ(value(view, "Uptime"), QStringLiteral("1d 1h"));
    auto* memory = view.findChild<RAMBreakdownCard*>(QStringLiteral("ramBreakdownCard"));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->headerValue(), QStringLiteral("63.2% System"));
    EXPECT_EQ(memory->accessibleName(), QStringLiteral("RAM Breakdown: 63.2 percent system used"));
    ASSERT_EQ(memory->rows().size(), 2u); // Ollama at 0 bytes has no row
    // Units are powers of 1024: 536870912 / 1024^2 = 512 MB, and 1610612736 / 1024^3 = 1.5 GB.
    EXPECT_EQ(memory->rows()[0].amount, QStringLiteral("512 MB"));
    EXPECT_EQ(memory->rows()[1].label, QStringLiteral("LiteLLM"));
    EXPECT_EQ(memory->rows()[1].amount, QStringLiteral("1.5 GB"));

    // The block is checked right after this call with no event processing between, so the view
    // must follow a state change synchronously.
    rig.controller->updateState([](RuntimeState& s) { s.telemetry.telemetry.reset(); });
    EXPECT_TRUE(view.telemetryBlock()->isHidden());
    // The rest of the page stays.
    EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("section:STUDIO OVERVIEW"))->isHidden());
}

TEST_F(DashboardViewTest, QuickActionsSelectTheirSectionsInTheMainView) {
    serveHealthyGateway(rig.gateway);
    rig.prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
    SectionPages pages;
    int built = 0;
    // The factory counts how often the page is built. It captures by reference, so built has to
    // outlive the main view; main is declared later and is destroyed first.
    pages.registerPage(AppTab::dashboard, [&] {
        ++built;
        return new GatewayDashboardView(*rig.controller, &store.mainContext());
    });
    MainAppView main(rig.prefs, pages);
    main.resize(1200, 800);
    main.show();
    // The main view opens on the dashboard.
    ASSERT_EQ(main.model().selectedTab(), AppTab::dashboard);
    ASSERT_NE(qobject_cast<GatewayDashboardView*>(main.detail()->root()), nullptr);

    // The title finds the card and is its accessible name. The sidebar title belongs to the
    // section that opens and can differ: "Start Session" opens "Workspaces".
    struct Case {
        const char* title;
        AppTab tab;
        const char* sidebarTitle;
    };
    const Case cases[] = {
        {"New Agent", AppTab::agents, "Agents"},
        {"Start Session", AppTab::workspaces, "Workspaces"},
        {"Import Knowledge", AppTab::knowledge, "Knowledge"},
        {"Model Studio", AppTab::providers, "Model Studio"},
        {"Prompt Studio", AppTab::prompts, "Prompt Studio"},
        {"Workflow Studio", AppTab::workflows, "Workflows"},
        {"Diagnostics", AppTab::diagnostics, "Diagnostics"},
    };
    for (const Case& c : cases) {
        main.navigateTab(AppTab::dashboard);
        // Must be looked up again in each round, because returning to the dashboard builds a new
        // page and an older pointer no longer refers to the one on show.
        auto* dashboard = qobject_cast<GatewayDashboardView*>(main.detail()->root());
        ASSERT_NE(dashboard, nullptr) << c.title;
        auto* action = dashboard->findChild<QuickActionCard*>(QStringLiteral("quickAction:") +
                                                              QString::fromLatin1(c.title));
        ASSERT_NE(action, nullptr) << c.title;
        EXPECT_EQ(action->accessibleName(), QString::fromLatin1(c.title));
        action->click();
        EXPECT_EQ(main.model().selectedTab(), c.tab) << c.title;
        EXPECT_EQ(AppTabs::title(*main.model().selectedTab()), QString::fromLatin1(c.sidebarTitle));
    }
    // Built once on opening and once on each return (the first case uses the open page).
    EXPECT_EQ(built, int(std::size(cases)));
}

TEST_F(DashboardViewTest, OnlyThePagesRefreshChecksTheStoreAndCountsAgents) {
    serveHealthyGateway(rig.gateway);
    for (const char* name : {"Ada", "Bo"}) {
        auto agent = std::make_shared<PallexAgent>();
        agent->setId(QUuid::createUuid());
        agent->setName(name);
        store.mainContext().insert(agent);
    }
    store.mainContext().save();

    // The view is deliberately not shown. show() would start the page's own refresh, which looks
    // at the store and would spoil the checks after the polling pass.
    GatewayDashboardView view(*rig.controller, &store.mainContext());
    // The 30 s job, as the polling coordinator runs it: no store context.
    rig.polling.runPass();
    // refreshDone() is also true when nothing was started, so this first makes sure that the pass
    // did run the job.
    ASSERT_TRUE(rig.polling.lastRunTime(kDashboardJob));
    ASSERT_TRUE(refreshDone());
    // Both cards keep their initial texts although the store already holds two agents. The
    // "Online" gateway shows that the rest of the refresh took place.
    EXPECT_EQ(status(view, "Local DB"), QStringLiteral("Checking..."));
    EXPECT_EQ(value(view, "Agents"), QStringLiteral("0"));
    EXPECT_EQ(status(view, "Gateway"), QStringLiteral("Online"));

    // The button's refresh uses the store context given to the view, so now the database is
    // checked and both agents are counted.
    view.refreshButton()->click();
    ASSERT_TRUE(refreshDone());
    EXPECT_EQ(status(view, "Local DB"), QStringLiteral("Online"));
    EXPECT_EQ(value(view, "Agents"), QStringLiteral("2"));
}

TEST_F(DashboardViewTest, APressDuringARefreshJoinsIt) {
    serveHealthyGateway(rig.gateway, 300ms);
    GatewayDashboardView view(*rig.controller, &store.mainContext());
    view.resize(1000, 800);
    view.show();
    ASSERT_TRUE(view.refreshButton()->isSpinning());
    // Both presses fall within the 300 ms in which the refresh started by show() is waiting for
    // the workspace list.
    view.refreshButton()->click();
    view.refreshButton()->click();
    EXPECT_TRUE(view.refreshButton()->isSpinning());
    ASSERT_TRUE(refreshDone());
    EXPECT_FALSE(view.refreshButton()->isSpinning());
    // One request per path for three triggers: the presses neither sent requests of their own nor
    // queued another run.
    EXPECT_EQ(requestsTo("/api/v2/system/health"), 1);
    EXPECT_EQ(requestsTo("/api/v2/workspaces"), 1);

    // Once it is over, a press starts a run of its own.
    view.refreshButton()->click();
    ASSERT_TRUE(refreshDone());
    EXPECT_EQ(requestsTo("/api/v2/system/health"), 2);
}

TEST_F(DashboardViewTest, MeshCardFollowsTheStoredMeshFlag) {
    serveHealthyGateway(rig.gateway);
    GatewayDashboardView view(*rig.controller, nullptr);
    const QString key = QString::fromLatin1(PrefKey::tailscaleEnabled);
    struct Case {
        // Empty means that the key is removed, which must read the same as a stored false.
        std::optional<bool> stored;
        const char* status;
        const char* accessibility;
    };
    // The "Online" case comes first, so the "Offline" that follows on the same view has to come
    // from the changed preference and not from the card's earlier text.
    for (const Case& c : {Case{true, "Online", "Healthy"}, Case{false, "Offline", "Warning"},
                          Case{std::nullopt, "Offline", "Warning"}}) {
        if (c.stored) {
            rig.prefs.setBoolean(key, *c.stored);
        } else {
            rig.prefs.remove(key);
        }
        view.refresh();
        ASSERT_TRUE(refreshDone());
        EXPECT_EQ(status(view, "Tailscale"), QString::fromLatin1(c.status)) << c.status;
        auto* mesh = card<ServiceStatusCard>(view, QStringLiteral("serviceCard:Tailscale"));
        EXPECT_EQ(mesh->accessibleDescription(), QString::fromLatin1(c.accessibility));
    }
}

TEST_F(DashboardViewTest, GridColumnsFollowTheWidth) {
    GatewayDashboardView view(*rig.controller, nullptr);
    view.resize(1000, 800);
    view.show();
    auto* optional = view.findChild<QWidget*>(QStringLiteral("section:OPTIONAL SERVICES"));
    ASSERT_NE(optional, nullptr);
    auto* ollama = card<ServiceStatusCard>(view, QStringLiteral("serviceCard:Ollama"));
    auto* lance = card<ServiceStatusCard>(view, QStringLiteral("serviceCard:LanceDB"));
    // Wide: all four in one row.
    QCoreApplication::processEvents();
    // Equal y means the same row. Positions are valid only after the pending layout events have
    // run, hence processEvents() before each group of checks.
    EXPECT_EQ(ollama->y(), lance->y());
    EXPECT_GE(ollama->width(), 150);
    // Below two columns of 150 plus the gap: one card per row.
    view.resize(320, 800);
    QCoreApplication::processEvents();
    // Two cards of 150 take 300 of the 320, and the 20 left are too few for what else needs width.
    // The same x with a larger y shows that the cards are stacked.
    EXPECT_LT(ollama->y(), lance->y());
    EXPECT_EQ(ollama->x(), lance->x());
}

TEST_F(DashboardViewTest, QuickActionStripTurnsSidewaysWithTheWheelWhenCut) {
    GatewayDashboardView view(*rig.controller, nullptr);
    view.resize(560, 800);
    view.show();
    QCoreApplication::processEvents();
    auto* strip = view.findChild<QScrollArea*>(QStringLiteral("quickActions"));
    ASSERT_NE(strip, nullptr);
    QScrollBar* bar = strip->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0); // seven cards do not fit in 560
    const QPointF at(20, 20);
    // Two wheel notches down (120 units each) with no horizontal part, so a movement of the
    // horizontal bar can only come from turning the vertical scroll sideways. A scroll area gets
    // its wheel events through the viewport, so the event goes there.
    QWheelEvent down(at, strip->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(strip->viewport(), &down);
    EXPECT_GT(bar->value(), 0);

    // Tabbing to the last card brings it into view.
    bar->setValue(0);
    auto* last = view.findChild<QuickActionCard*>(QStringLiteral("quickAction:Diagnostics"));
    ASSERT_NE(last, nullptr);
    // The offscreen window is never active, so the focus event comes by hand.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(last, &focusIn);
    // The last card ends at the right edge of the strip, so bringing it fully into view means
    // scrolling to the maximum.
    EXPECT_EQ(bar->value(), bar->maximum());
}

// A strip too wide for the page shows that it scrolls (its scroll bar, below
// the whole cards); a strip that fits shows none.
TEST_F(DashboardViewTest, ACutQuickActionStripShowsItsScrollBarBelowWholeCards) {
    GatewayDashboardView view(*rig.controller, nullptr);
    auto* strip = view.findChild<QScrollArea*>(QStringLiteral("quickActions"));
    ASSERT_NE(strip, nullptr);
    auto* card = view.findChild<QuickActionCard*>(QStringLiteral("quickAction:Diagnostics"));
    ASSERT_NE(card, nullptr);
    struct Case {
        int width;
        bool cut;
    };
    view.show();
    // The narrow width comes twice, to show that the bar also returns after it has been hidden.
    for (const Case c : {Case{560, true}, Case{2400, false}, Case{560, true}}) {
        SCOPED_TRACE(c.width);
        view.resize(c.width, 800);
        QCoreApplication::processEvents();
        EXPECT_EQ(strip->horizontalScrollBar()->isVisible(), c.cut);
        // The viewport does not include the scroll bar. If it is at least as high as a card, the
        // bar lies below the cards and does not cover them.
        EXPECT_GE(strip->viewport()->height(), card->height());
        // The card keeps its preferred height, so room for the bar is not gained by squeezing the
        // cards.
        EXPECT_EQ(card->height(), card->sizeHint().height());
    }
}

TEST(DashboardSymbols, EverySymbolThePageNamesIsInTheIconTable) {
    QStringList symbols{DashboardContent::refreshIcon, DashboardContent::memoryIcon};
    // A default state is enough, because the cards and their icons exist before any data has
    // arrived.
    const RuntimeState state;
    for (const auto& a : DashboardContent::quickActions()) {
        symbols << a.icon;
    }
    // The lists are looped over in pairs because a braced list needs elements of one type;
    // services and overview cards are different types.
    for (const auto& list :
         {DashboardContent::coreServices(state), DashboardContent::optionalServices(state)}) {
        for (const auto& c : list) {
            symbols << c.icon;
        }
    }
    for (const auto& list : {DashboardContent::studioOverview(state), DashboardContent::telemetryCards({})}) {
        for (const auto& c : list) {
            symbols << c.icon;
        }
    }
    const QColor ink(0, 122, 255);
    for (const QString& symbol : symbols) {
        // Stops at the first unknown name, since painting it would prove nothing.
        ASSERT_TRUE(IconTable::contains(symbol)) << symbol.toStdString();
        QImage image(48, 48, QImage::Format_ARGB32);
        // A new QImage has undefined pixels; without this fill the count below would include
        // leftovers.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        IconTable::paint(&painter, QRectF(0, 0, 48, 48), symbol, ink);
        painter.end();
        int inked = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                // Counts nearly opaque pixels only, so faint antialiased edges do not make an
                // almost empty drawing pass.
                inked += qAlpha(image.pixel(x, y)) > 200;
            }
        }
        // 60 of the 48 x 48 = 2304 pixels is under 3 percent: thin line symbols pass, a blank
        // drawing does not.
        EXPECT_GT(inked, 60) << symbol.toStdString();
    }
}

// A Client whose gateway does not answer: the failure shows in the service
// statuses, and "Agents" still counts the agent records this computer holds,
// which need no gateway.
TEST_F(DashboardViewTest, AClientCutOffFromItsGatewayStillCountsTheAgentsItHolds) {
    rig.prefs.setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("client"));
    // Both lists answer with an HTTP error, so the page has no workspace or session data to show.
    for (const char* path : {"/api/v2/workspaces", "/api/v2/sessions"}) {
        rig.gateway.on("GET", path, FakeReply::detail(503, "unreachable"));
    }
    for (const char* name : {"Ada", "Bo", "Cy"}) {
        auto agent = std::make_shared<PallexAgent>();
        agent->setId(QUuid::createUuid());
        agent->setName(name);
        store.mainContext().insert(agent);
    }
    store.mainContext().save();

    GatewayDashboardView view(*rig.controller, &store.mainContext());
    // The view is not shown, so this press starts the only refresh, and it is one that reads the
    // store.
    view.refreshButton()->click();
    ASSERT_TRUE(refreshDone());
    EXPECT_EQ(status(view, "Gateway"), QStringLiteral("Offline"));
    EXPECT_EQ(status(view, "Workspace"), QStringLiteral("Offline"));
    // All three agents are counted although the gateway requests failed, so a failure there must
    // not end the refresh before the store is read.
    EXPECT_EQ(value(view, "Agents"), QStringLiteral("3"));
}
