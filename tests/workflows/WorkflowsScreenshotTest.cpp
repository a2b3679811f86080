// The Workflows section in the main window, end to end against the fake
// gateway: create a workflow in the sheet, open it, add nodes from the
// palette, connect two through the model, edit one in the inspector, save,
// run until the scripted run's nodes reach "completed", and go back, which
// loads the list again. Screenshots of the list and of the studio mid-run go
// to CORVENAL_SCREENSHOT_DIR when it is set.

#include "core/PreferenceKeys.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "widgets/AppSheet.h"
#include "widgets/AppearanceController.h"
#include "widgets/DetailNavigationStack.h"
#include "workflows/WorkflowInspectorView.h"
#include "workflows/WorkflowPaletteView.h"
#include "workflows/WorkflowRunControlBar.h"
#include "workflows/WorkflowStudioView.h"
#include "workflows/WorkflowStudioViewModel.h"
#include "workflows/WorkflowsView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "WorkflowTestData.h"
#include "support/RuntimeFacadeRig.h"
#include "support/ScreenshotSupport.h"
#include "support/SectionWindow.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::waitUntil;

namespace {
const QByteArray kWorkflows = "/api/v2/workflows";

// Like the list test's helper, but the description must always be given, so each entry says openly
// whether it has one.
WorkflowDefinition stored(const std::string& id, const std::string& name,
                          std::optional<std::string> description) {
    WorkflowDefinition d = workflowtest::definition();
    d.id = id;
    d.name = name;
    d.description = std::move(description);
    return d;
}

// The run id is always "run-7", which the polled path below has to match. States are keyed by node
// id, and each state repeats that id in its own field.
WorkflowRun scripted(const std::string& workflowId, WorkflowRunStatus status,
                     const std::vector<std::pair<std::string, WorkflowNodeStatus>>& nodes) {
    WorkflowRun run = workflowtest::run(status, "run-7");
    run.workflowId = workflowId;
    for (const auto& [id, nodeStatus] : nodes) {
        WorkflowRunNodeState state;
        state.nodeId = id;
        state.status = nodeStatus;
        run.nodeStates[id] = state;
    }
    return run;
}
} // namespace

TEST(WorkflowsScreenshot, CreateOpenEditSaveRunAndBack) {
    const testsupport::ScreenshotDir shots;
    const auto shoot = [&](QWidget& window, const char* file) {
        // Lets pending layout and paint events finish first, so the picture shows the state the
        // test has just checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(shots.save(window, QString::fromLatin1(file)));
    };

    RuntimeFacadeRig rig;
    std::vector<WorkflowDefinition> list = {
        stored("W1", "Release notes", "Draft, review and publish the weekly notes"),
        stored("W2", "Support triage", std::nullopt)};
    // The answer is fixed when it is registered, so changing the list alone has no effect: this
    // must be called again after each change.
    const auto serveList = [&] {
        Json body = Json::array();
        for (const auto& d : list) {
            body.push_back(wire::toJson(d));
        }
        rig.gateway.on("GET", kWorkflows, FakeReply::json(body));
    };
    serveList();
    Preferences& prefs = rig.prefs;
    // Done before the window is built, so that it opens on its sections and not on the first-run
    // steps.
    testsupport::skipFirstRun(prefs);
    SectionPages pages;
    ManualClock clock;
    pages.registerPage(AppTab::workflows, [&] { return new WorkflowsView(*rig.controller, clock); });
    AppearanceController appearance(prefs, false);
    {
        MainWindow window(prefs, appearance, pages, 0ms);
        ASSERT_TRUE(testsupport::openSection(window, AppTab::workflows));
        WorkflowsView* page = nullptr;
        // The page is looked up anew on each try, since it may not exist yet when the section
        // opens; the row count then shows that its list has loaded.
        ASSERT_TRUE(waitUntil([&] {
            page = window.findChild<WorkflowsView*>();
            return page && page->rows().size() == 2;
        }));

        // Create: the gateway's copy joins the list.
        WorkflowDefinition created = stored("W3", "Nightly report", "Gather, summarise, review");
        rig.gateway.on("POST", kWorkflows, FakeReply::json(wire::toJson(created)));
        page->addButton()->click();
        ASSERT_NE(page->createSheet(), nullptr);
        QTest::keyClicks(page->nameField(), QStringLiteral("Nightly report"));
        QTest::keyClicks(page->descriptionField(), QStringLiteral("Gather, summarise, review"));
        page->createSheet()->primaryButton()->click();
        ASSERT_TRUE(waitUntil([&] { return page->rows().size() == 3; }));
        // Added only after the third row has appeared, so that row must stem from the answer to
        // the POST. From here on a fresh load returns all three.
        list.push_back(created);
        serveList();
        shoot(window, "workflows-list.png");

        // Open it.
        QTest::mouseClick(page->rows()[2], Qt::LeftButton);
        auto* studio = window.findChild<WorkflowStudioView*>();
        ASSERT_NE(studio, nullptr);
        // With no slide time, neither the checks nor the pictures can catch a panel halfway
        // through its movement.
        studio->setSlideDuration(0ms);
        EXPECT_EQ(studio->windowTitle(), "Nightly report");
        WorkflowStudioViewModel& model = studio->model();

        // Nodes from the palette, one connection, an edit in the inspector.
        const auto& items = studio->palette()->items();
        QTest::mouseClick(items[0], Qt::LeftButton);
        model.setPanOffset(QSizeF(-220, 0));
        QTest::mouseClick(items[1], Qt::LeftButton);
        ASSERT_EQ(model.definition().nodes.size(), 2u);
        // The ids are made by the model and cannot be known beforehand, so they are read back here
        // for the connection and for the scripted run.
        const std::string planner = model.definition().nodes[0].id;
        const std::string executor = model.definition().nodes[1].id;
        // A connection takes two steps: set the start node, then complete on the target. The
        // target stores the dependency, so the executor lists the planner and not the other way
        // round.
        model.setConnectionDraftStartId(planner);
        model.completeConnection(executor);
        EXPECT_EQ(model.definition().nodes[1].dependencies, (std::vector<std::string>{planner}));
        ASSERT_NE(studio->inspector(), nullptr);
        // Selecting the old title makes the typed text replace it. No node is clicked first: the
        // inspector already shows the one added last, as the change to nodes[1] proves.
        studio->inspector()->titleField()->selectAll();
        QTest::keyClicks(studio->inspector()->titleField(), QStringLiteral("Write summary"));
        EXPECT_EQ(model.definition().nodes[1].title, "Write summary");

        // Save: the gateway answers with what it was sent.
        WorkflowDefinition saved = model.definition();
        // A stamp the model does not have yet, so finding it there after the save proves that the
        // gateway's answer was taken over.
        saved.updatedAt = "2026-12-13T17:00:00Z";
        // Saving posts to the same path as creating, so this replaces the "W3" answer registered
        // for the create.
        rig.gateway.on("POST", kWorkflows, FakeReply::json(wire::toJson(saved)));
        studio->saveButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
        EXPECT_FALSE(model.hasUnsavedChanges());
        EXPECT_EQ(model.definition().updatedAt, "2026-12-13T17:00:00Z");

        // Run: started, then fetched running, running, completed.
        using N = WorkflowNodeStatus;
        using R = WorkflowRunStatus;
        const std::vector<WorkflowRun> fetches = {
            scripted("W3", R::running, {{planner, N::running}, {executor, N::pending}}),
            scripted("W3", R::running, {{planner, N::completed}, {executor, N::running}}),
            scripted("W3", R::completed, {{planner, N::completed}, {executor, N::completed}})};
        std::size_t arrivals = 0;
        // Connected before Run is pressed, because the first signal has to register the poll's
        // answer. The start's "created" state registers fetches[0] and raises arrivals to 1; each
        // later state registers the next one. After the last, min(3, 2) keeps the index at 2, so
        // further polls get "completed" again.
        QObject::connect(&model, &WorkflowStudioViewModel::runStateChanged, [&] {
            rig.gateway.on("GET", "/api/v2/workflows/runs/run-7",
                           FakeReply::json(wire::toJson(fetches[std::min(arrivals, fetches.size() - 1)])));
            ++arrivals;
        });
        rig.gateway.on("POST", "/api/v2/workflows/W3/runs",
                       FakeReply::json(wire::toJson(scripted("W3", R::created, {}))));
        studio->runBar()->runButton()->click();
        // Checks for a value before reading the status, since there is no run state until the
        // start has been answered.
        ASSERT_TRUE(waitUntil([&] { return model.runState() && model.runState()->status == R::running; }));
        EXPECT_EQ(studio->runBar()->runButton()->text(), "Running...");
        EXPECT_EQ(studio->runBar()->statusLabel()->text(), "Running");
        shoot(window, "workflows-studio-running.png");
        // Given 30 seconds because the remaining polls have to follow one another in real time.
        ASSERT_TRUE(waitUntil([&] { return !model.isRunning(); }, 30s));
        ASSERT_TRUE(model.runState());
        EXPECT_EQ(model.runState()->status, R::completed);
        for (const auto& [id, state] : model.runState()->nodeStates) {
            EXPECT_EQ(state.status, N::completed) << id;
        }
        EXPECT_EQ(studio->runBar()->statusLabel()->text(), "Completed");
        EXPECT_EQ(studio->runBar()->runButton()->text(), "Run Workflow");
        // Switches the theme through the preference in the open window, and back to light after
        // the picture so the remaining steps run as before.
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Dark"));
        shoot(window, "workflows-studio-dark.png");
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));

        // Back: nothing unsaved, so it pops at once and the list loads again.
        const auto listFetches = [&] {
            std::size_t n = 0;
            for (const auto& r : rig.facadeRequests()) {
                n += (r.method == "GET" && r.rawPath == kWorkflows) ? 1 : 0;
            }
            return n;
        };
        // Counted before the click, so the reload shows as exactly one more however many loads
        // came earlier.
        const std::size_t before = listFetches();
        auto* back = window.findChild<QPushButton*>(QStringLiteral("detailBackButton"));
        ASSERT_NE(back, nullptr);
        back->click();
        ASSERT_TRUE(waitUntil([&] { return listFetches() == before + 1; }));
        EXPECT_EQ(window.findChild<DetailNavigationStack*>(QStringLiteral("detail"))->depth(), 0);
        // The list page stayed under the studio, so the pointer found at the start is still good.
        ASSERT_TRUE(waitUntil([&] { return page->rows().size() == 3; }));
    }
    // Runs after the block has destroyed the window, and puts back the application-wide look that
    // the theme changes touched.
    testsupport::resetAppearance();
}
