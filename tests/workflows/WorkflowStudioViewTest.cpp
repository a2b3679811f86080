// The studio shell, its run bar, inspector and palette offscreen over the
// fake gateway: the inspector follows the selection, the save button while
// saving, the alert clears the model's message, the back bar asks about
// unsaved changes, the run bar's state table, the inspector's per-keystroke
// writes and Delete Node, and the palette's items.

#include "workflows/WorkflowStudioView.h"

#include "widgets/DetailNavigationStack.h"
#include "widgets/IconTable.h"
#include "workflows/WorkflowInspectorView.h"
#include "workflows/WorkflowPaletteView.h"
#include "workflows/WorkflowRunBarState.h"
#include "workflows/WorkflowRunControlBar.h"
#include "workflows/WorkflowStudioViewModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "WorkflowTestData.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::waitUntil;
using workflowtest::definition;
using workflowtest::node;

namespace {
const QByteArray kSave = "/api/v2/workflows";

// A detail column with a root page and the studio pushed on it.
struct Column {
    // Declared before the stack so that it is destroyed after it: the studio on the stack is built
    // on the rig's controller, and the controller must outlive the studio.
    RuntimeFacadeRig rig;
    DetailNavigationStack stack;
    // Not owned here: the stack holds the studio once it is pushed and deletes it after a pop. The
    // pointer isn't reset then, so a test that may pop the studio has to check a QPointer or the
    // stack's depth before using it.
    WorkflowStudioView* studio = nullptr;

    // By default the workflow has two nodes, b depending on a. The fixture gives them the titles
    // "Step a" and "Step b" and the workflow the name "Release notes", which the tests below
    // compare against.
    explicit Column(WorkflowDefinition d = definition({node("a"), node("b", {"a"})})) {
        // The root doesn't count towards depth(): with only the studio pushed the depth is 1, and
        // after it is popped 0.
        stack.setRoot(new QWidget());
        studio = new WorkflowStudioView(*rig.controller, std::move(d));
        // Without a slide the inspector pane takes its final width within the call that changes
        // the selection, so tests can compare widths straight away. Tests of the animation set a
        // duration again.
        studio->setSlideDuration(0ms);
        stack.push(studio);
        stack.resize(1200, 800);
        stack.show();
        // Lets the pending show and layout events run, so the geometry read by the tests is the
        // one for 1200 x 800.
        QCoreApplication::processEvents();
    }
    WorkflowStudioViewModel& model() { return studio->model(); }
    QPushButton* back() { return stack.findChild<QPushButton*>(QStringLiteral("detailBackButton")); }
    // Makes the gateway answer a save with the given definition. A delay holds the save in flight
    // long enough for a test to look at the loading state. The answer is serialized here, so edits
    // made to the model afterwards aren't in it.
    void serveSave(const WorkflowDefinition& answer, std::chrono::milliseconds delay = 0ms) {
        rig.gateway.on("POST", kSave, FakeReply::json(wire::toJson(answer)).after(delay));
    }
};
} // namespace

TEST(WorkflowStudioView, InspectorIsPresentExactlyWhileANodeIsSelected) {
    Column c;
    EXPECT_EQ(c.studio->inspector(), nullptr);
    EXPECT_EQ(c.studio->inspectorPane()->width(), 0);
    // The canvas takes all the width beside the palette.
    EXPECT_EQ(c.studio->canvasArea()->width(), c.studio->width() - WorkflowStudioView::kPaletteWidth);

    c.model().setSelectedNodeId("b");
    ASSERT_NE(c.studio->inspector(), nullptr);
    EXPECT_TRUE(c.studio->inspector()->showsForm());
    EXPECT_EQ(c.studio->inspector()->titleField()->text(), "Step b");
    EXPECT_EQ(c.studio->inspector()->idLabel()->text(), "ID: b");
    EXPECT_EQ(c.studio->inspectorPane()->width(), WorkflowStudioView::kInspectorWidth);

    // An id that matches no node still counts as a selection: the pane stays open and swaps its
    // form for the empty label. Only clearing the selection closes it.
    c.model().setSelectedNodeId("nobody");
    ASSERT_NE(c.studio->inspector(), nullptr) << "an unknown id still shows the pane";
    EXPECT_FALSE(c.studio->inspector()->showsForm());
    EXPECT_EQ(c.studio->inspector()->emptyLabel()->text(), "No node selected");

    // The close button works through the model: it clears the selected id, and the pane goes as a
    // result of that.
    c.studio->inspector()->closeButton()->click();
    EXPECT_FALSE(c.model().selectedNodeId());
    EXPECT_EQ(c.studio->inspector(), nullptr);
    EXPECT_EQ(c.studio->inspectorPane()->width(), 0);
}

TEST(WorkflowStudioView, InspectorSlidesInAndOutWhenAnimated) {
    Column c;
    c.studio->setSlideDuration(120ms);
    c.model().setSelectedNodeId("a");
    ASSERT_NE(c.studio->inspector(), nullptr);
    // No event has been processed since the selection, so the slide can't have finished and the
    // width must still be short of its end value.
    EXPECT_LT(c.studio->inspectorPane()->width(), WorkflowStudioView::kInspectorWidth);
    // The limit is far above the 120 ms slide, so a slow machine doesn't fail the test; the wait
    // ends as soon as the width is reached.
    ASSERT_TRUE(waitUntil(
        [&] { return c.studio->inspectorPane()->width() == WorkflowStudioView::kInspectorWidth; }, 30s));
    // On the way out the inspector must live until the slide ends, otherwise an empty pane would
    // be seen shrinking. The selection is already gone while the widget is still there.
    c.model().setSelectedNodeId(std::nullopt);
    EXPECT_NE(c.studio->inspector(), nullptr) << "still sliding out";
    ASSERT_TRUE(waitUntil([&] { return c.studio->inspector() == nullptr; }, 30s));
    EXPECT_EQ(c.studio->inspectorPane()->width(), 0);
}

// The save's answer replaces the name: the model is sent out as "Release notes", the gateway
// returns "Release notes v2", and the window title shows the latter.
TEST(WorkflowStudioView, SaveButtonShowsProgressWhileSavingAndTheTitleFollowsTheAnswer) {
    WorkflowDefinition d = definition({node("a")});
    Column c(d);
    EXPECT_EQ(c.studio->windowTitle(), "Release notes");
    EXPECT_EQ(c.studio->titleLabel()->text(), "Release notes");
    WorkflowDefinition renamed = d;
    renamed.name = "Release notes v2";
    c.serveSave(renamed, 300ms);
    c.studio->saveButton()->click();
    // Read directly after click() and before the 300 ms answer, so the loading state has to be set
    // within the click itself. The disabled button also prevents a second save meanwhile.
    EXPECT_FALSE(c.studio->saveButton()->isEnabled());
    EXPECT_FALSE(c.studio->saveProgress()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return !c.model().isLoading(); }));
    EXPECT_TRUE(c.studio->saveButton()->isEnabled());
    EXPECT_EQ(c.studio->saveButton()->text(), "Save");
    EXPECT_TRUE(c.studio->saveProgress()->isHidden());
    EXPECT_EQ(c.studio->windowTitle(), "Release notes v2");

    WorkflowDefinition unnamed = d;
    // An empty name is shown as an empty title, with no placeholder put in its place.
    unnamed.name = "";
    Column empty(unnamed);
    EXPECT_EQ(empty.studio->windowTitle(), "");
}

// The alert is driven by the model's error message. Closing it has to clear that message, so that
// a second failure with the very same text counts as new and opens an alert again.
TEST(WorkflowStudioView, ClosingTheAlertClearsTheMessageAndTheNextFailureShowsAgain) {
    Column c;
    c.rig.gateway.on("POST", kSave, FakeReply::detail(500, "disk full"));
    c.studio->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return c.studio->alert() != nullptr; }));
    EXPECT_EQ(c.studio->alert()->windowTitle(), "Error");
    // Only the prefix is compared, since the rest of the text comes from the failed request.
    EXPECT_TRUE(c.studio->alert()->text().startsWith("Failed to save workflow: "));
    c.studio->alert()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitUntil([&] { return !c.model().errorMessage(); }));
    // The gateway still has the 500 reply registered, so this save fails in the same way as the
    // first.
    c.studio->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return c.studio->alert() != nullptr; }));
    EXPECT_TRUE(c.model().errorMessage());
}

TEST(WorkflowStudioView, BackWithUnsavedChangesAsks) {
    // One answer to the question with its outcome: whether the studio leaves the stack and whether
    // an alert is up afterwards. saveSucceeds matters only for the Save rows; the others must not
    // send a request at all.
    struct Case {
        const char* name;
        QMessageBox::StandardButton answer;
        bool saveSucceeds;
        bool pops;
        bool alert;
    };
    const Case cases[] = {
        {"save, succeeding", QMessageBox::Save, true, true, false},
        {"save, failing", QMessageBox::Save, false, false, true},
        {"discard", QMessageBox::Discard, true, true, false},
        {"cancel", QMessageBox::Cancel, true, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Column c;
        if (k.saveSucceeds) {
            // Taken before the node is added below, so the answer holds the two original nodes.
            // The delay leaves time to see that the studio stays until the answer is in.
            c.serveSave(c.model().definition(), 100ms);
        } else {
            c.rig.gateway.on("POST", kSave, FakeReply::detail(500, "disk full").after(100ms));
        }
        c.model().addNode(AgentRole::reviewer);
        ASSERT_TRUE(c.model().hasUnsavedChanges());
        c.back()->click();
        // The question is already readable when the click returns, so it must be opened without
        // blocking; a nested exec() would hang the test here.
        ASSERT_NE(c.studio->backQuestion(), nullptr);
        EXPECT_EQ(c.studio->backQuestion()->text(), "Save changes?");
        EXPECT_EQ(c.stack.depth(), 1);
        c.studio->backQuestion()->button(k.answer)->click();
        if (k.answer == QMessageBox::Save) {
            EXPECT_EQ(c.stack.depth(), 1) << "pops only after the save's answer";
            // A saved studio is popped, and so deleted.
            const QPointer<WorkflowStudioView> studio = c.studio;
            // The null check comes first because in the succeeding case the studio may be deleted
            // while waiting, and its model with it.
            ASSERT_TRUE(waitUntil([&] { return !studio || !studio->model().isLoading(); }));
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(c.stack.depth(), k.pops ? 0 : 1);
        // The studio pointer is used only if the studio stayed on the stack; after a pop it may
        // dangle.
        if (!k.pops) {
            EXPECT_EQ(c.studio->alert() != nullptr, k.alert);
        }
        // Kept in a local so that begin() and end() belong to the same container.
        const auto requests = c.rig.facadeRequests();
        const auto posts =
            std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "POST"; });
        // Discard and Cancel send nothing, and Save sends exactly one request, even when it fails.
        EXPECT_EQ(posts, k.answer == QMessageBox::Save ? 1 : 0);
    }
}

// Back while a save is under way: when that save sends every edit, nothing
// is left to ask and the studio goes once the save has landed; an edit made
// after the save started is still unsaved and asks.
TEST(WorkflowStudioView, BackDuringASaveAsksOnlyAboutEditsTheSaveDoesNotSend) {
    // The two cases differ only in whether a planner node is added after the save has started;
    // that alone decides if the back button asks.
    struct Case {
        const char* name;
        bool editAfterTheSaveStarted;
        bool asks;
    };
    const Case cases[] = {
        {"every edit is in the save", false, false},
        {"an edit after the save started", true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Column c;
        c.serveSave(c.model().definition(), 300ms);
        // This edit comes before the click on save and so is part of what is sent. The planner
        // node added below comes too late for it and must stay marked as unsaved when the answer
        // arrives.
        c.model().addNode(AgentRole::reviewer);
        c.studio->saveButton()->click();
        ASSERT_TRUE(c.model().isLoading());
        if (k.editAfterTheSaveStarted) {
            c.model().addNode(AgentRole::planner);
        }
        // Without a question the studio is popped and deleted once the save lands, so it is
        // watched through a QPointer.
        const QPointer<WorkflowStudioView> studio = c.studio;
        c.back()->click();
        EXPECT_EQ(studio->backQuestion() != nullptr, k.asks);
        EXPECT_EQ(c.stack.depth(), 1) << "nothing goes before the save's answer";
        // Counts afresh on each call, as it is used both to wait for the request to arrive and, at
        // the end, to show that no second one followed.
        const auto posts = [&] {
            std::size_t n = 0;
            for (const auto& r : c.rig.gateway.requests()) {
                n += r.method == "POST" ? 1 : 0;
            }
            return n;
        };
        ASSERT_TRUE(waitUntil([&] { return posts() == 1; })) << "the save goes out";
        ASSERT_TRUE(c.rig.gateway.waitForReplies());
        if (k.asks) {
            // The save landing must neither clear the unsaved mark nor close the open question,
            // because the planner node was not in that save. Cancel then leaves the studio where
            // it is.
            ASSERT_TRUE(waitUntil([&] { return !studio->model().isLoading(); }));
            EXPECT_TRUE(studio->model().hasUnsavedChanges());
            EXPECT_NE(studio->backQuestion(), nullptr) << "still a question: the later edit is unsaved";
            studio->backQuestion()->button(QMessageBox::Cancel)->click();
            EXPECT_EQ(c.stack.depth(), 1);
        } else {
            // Back was already pressed during the save, so the pop follows from the answer without
            // another click.
            EXPECT_TRUE(waitUntil([&] { return c.stack.depth() == 0; })) << "goes once saved";
        }
        EXPECT_EQ(posts(), 1u) << "the one save, nothing more";
    }
}

TEST(WorkflowStudioView, BackWithoutChangesPopsAtOnce) {
    Column c;
    // Selection, pan and zoom are not changes of the workflow.
    c.model().setSelectedNodeId("a");
    c.model().setPanOffset(QSizeF(40, -20));
    c.model().setZoomScale(1.5);
    c.back()->click();
    EXPECT_EQ(c.studio->backQuestion(), nullptr);
    EXPECT_EQ(c.stack.depth(), 0);
}

// The question belongs to the studio only while it is the current page. Here a plain page lies on
// top, so back takes the depth from 2 to 1 and leaves the studio's unsaved changes alone.
TEST(WorkflowStudioView, OtherPagesOnTheStackStillPopAtOnce) {
    Column c;
    c.model().addNode(AgentRole::planner); // the studio below has changes
    c.stack.push(new QWidget());
    c.back()->click();
    EXPECT_EQ(c.stack.depth(), 1);
    EXPECT_EQ(c.stack.currentPage(), c.studio);
    EXPECT_EQ(c.studio->backQuestion(), nullptr);
}

TEST(WorkflowRunBar, StateTable) {
    using S = WorkflowRunStatus;
    using T = WorkflowTint;
    // One row of input (running flag and optional run status) and expected output. The button
    // depends on the flag alone and the status text on the run alone, so mixed rows are valid:
    // running with a completed run gives a disabled "Running..." beside a green "Completed".
    struct Case {
        bool running;
        std::optional<S> status;
        const char* button;
        T buttonTint;
        bool enabled;
        std::optional<std::string> text;
        T tint;
    };
    const Case cases[] = {
        {false, std::nullopt, "Run Workflow", T::green, true, std::nullopt, T::gray},
        {true, std::nullopt, "Running...", T::red, false, std::nullopt, T::gray},
        {true, S::completed, "Running...", T::red, false, "Completed", T::green},
        {true, S::created, "Running...", T::red, false, "Created", T::yellow},
        {true, S::running, "Running...", T::red, false, "Running", T::yellow},
        {false, S::completed, "Run Workflow", T::green, true, "Completed", T::green},
        {false, S::failed, "Run Workflow", T::green, true, "Failed", T::red},
        {false, S::stopped, "Run Workflow", T::green, true, "Stopped", T::gray},
        {true, S::waitingForApproval, "Running...", T::red, false, "Waiting_for_approval", T::purple},
    };
    for (const Case& k : cases) {
        std::optional<WorkflowRun> run;
        if (k.status) {
            run = workflowtest::run(*k.status);
        }
        // A plain function of its two arguments, so the whole table is checked without a widget or
        // a gateway. Only the first letter of a status is raised and underscores stay:
        // "Waiting_for_approval".
        const WorkflowRunBarState s = workflowRunBarState(k.running, run);
        SCOPED_TRACE(k.button + std::string(" ") + k.text.value_or("-"));
        EXPECT_EQ(s.buttonText, k.button);
        EXPECT_EQ(s.buttonSymbol, k.running ? "stop.circle.fill" : "play.circle.fill");
        EXPECT_EQ(s.buttonTint, k.buttonTint);
        EXPECT_EQ(s.headlineFont, !k.running);
        EXPECT_EQ(s.buttonEnabled, k.enabled);
        EXPECT_EQ(s.statusText, k.text);
        // Without a status text the tint has no meaning, so the gray in those rows is a filler and
        // isn't compared.
        if (k.text) {
            EXPECT_EQ(s.statusTint, k.tint);
        }
    }
}

TEST(WorkflowRunBar, FollowsTheModelAndItsRunningFormDoesNothing) {
    Column c;
    WorkflowRunControlBar* bar = c.studio->runBar();
    EXPECT_EQ(bar->runButton()->text(), "Run Workflow");
    EXPECT_TRUE(bar->divider()->isHidden());
    // Floats centred, 20 px above the canvas area's foot.
    const QRect area = c.studio->canvasArea()->rect();
    EXPECT_EQ(bar->geometry().bottom(), area.bottom() - WorkflowStudioView::kRunBarMargin);
    // One pixel of play, because QRect::center() rounds to whole pixels and the bar and the area
    // may differ in parity.
    EXPECT_LE(std::abs(bar->geometry().center().x() - area.center().x()), 1);

    c.model().setIsRunning(true);
    // A stopped run together with the running flag shows that the bar takes both from the model
    // separately. Both are set directly, so no request is made.
    c.model().setRunState(workflowtest::run(WorkflowRunStatus::stopped));
    EXPECT_EQ(bar->runButton()->text(), "Running...");
    EXPECT_FALSE(bar->runButton()->isEnabled());
    EXPECT_FALSE(bar->divider()->isHidden());
    EXPECT_EQ(bar->statusLabel()->text(), "Stopped");
    const std::size_t before = c.rig.facadeRequests().size();
    // Clicked both through a mouse event and through click(), since these take different ways into
    // the button; a disabled button must ignore both.
    QTest::mouseClick(bar->runButton(), Qt::LeftButton);
    bar->runButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(c.rig.facadeRequests().size(), before) << "the running form sends nothing";
    // The status text and divider have changed the bar's content by now, and its distance from the
    // foot must still hold.
    EXPECT_EQ(bar->geometry().bottom(), area.bottom() - WorkflowStudioView::kRunBarMargin);
}

// Two nodes share the id "a" on purpose: edits through the inspector must reach the first one, at
// index 0, and leave the one at index 2 as it was.
TEST(WorkflowInspector, EditsWriteIntoTheModelAtOnce) {
    Column c(definition({node("a"), node("b", {"a"}), node("a")}));
    c.model().setSelectedNodeId("a");
    WorkflowInspectorView* inspector = c.studio->inspector();
    ASSERT_NE(inspector, nullptr);
    // A function rather than a stored reference, so each check reads the nodes the model holds at
    // that moment.
    const auto& nodes = [&]() -> const std::vector<WorkflowNode>& { return c.model().definition().nodes; };

    inspector->titleField()->selectAll();
    QTest::keyClick(inspector->titleField(), Qt::Key_Delete);
    EXPECT_EQ(nodes()[0].title, "") << "a cleared field stores an empty text";
    std::vector<std::string> seen;
    // Connected after the field was cleared, so that edit isn't recorded. The slot reads the title
    // from the model, which shows that the signal is sent after the write: typing "Plan" yields P,
    // Pl, Pla, Plan.
    QObject::connect(&c.model(), &WorkflowStudioViewModel::nodeChanged,
                     [&] { seen.push_back(nodes()[0].title); });
    QTest::keyClicks(inspector->titleField(), QStringLiteral("Plan"));
    EXPECT_EQ(seen, (std::vector<std::string>{"P", "Pl", "Pla", "Plan"})) << "one write per keystroke";
    EXPECT_EQ(nodes()[2].title, "Step a") << "only the first of two nodes with the id";

    inspector->rolePicker()->setCurrentIndex(inspector->rolePicker()->findText(QStringLiteral("Reviewer")));
    EXPECT_EQ(nodes()[0].role, AgentRole::reviewer);
    EXPECT_EQ(inspector->rolePicker()->itemText(0), "Planner");
    EXPECT_EQ(inspector->rolePicker()->itemText(1), "Executor");
    inspector->providerField()->setText(QStringLiteral("ollama2"));
    inspector->modelField()->setText(QStringLiteral("qwen"));
    inspector->promptEditor()->setPlainText(QStringLiteral("Be brief."));
    EXPECT_EQ(nodes()[0].providerId, "ollama2");
    EXPECT_EQ(nodes()[0].modelId, "qwen");
    EXPECT_EQ(nodes()[0].promptTemplate, "Be brief.");
    inspector->requiresApprovalToggle()->click();
    EXPECT_TRUE(nodes()[0].requiresApproval);
    // Toggled twice to show that switching off is written as well as switching on.
    inspector->continueOnFailureToggle()->click();
    EXPECT_TRUE(nodes()[0].continueOnFailure);
    inspector->continueOnFailureToggle()->click();
    EXPECT_FALSE(nodes()[0].continueOnFailure);
    EXPECT_TRUE(c.model().hasUnsavedChanges());
    EXPECT_TRUE(c.rig.facadeRequests().empty()) << "nothing reaches the gateway before a save";

    // Another selection swaps the form to that node.
    c.model().setSelectedNodeId("b");
    // The same inspector object is still in use: a change from one node to another refills the
    // form and doesn't rebuild the pane. The approval box is unchecked because the tick set on
    // node a must not carry over to b.
    EXPECT_EQ(inspector->titleField()->text(), "Step b");
    EXPECT_FALSE(inspector->requiresApprovalToggle()->isChecked());
}

// Each mention of the deleted id goes from the other nodes' dependencies, while other ids stay,
// even one that names no node: b goes from {a, x, a} to {x}, and c from {a} to an empty list.
TEST(WorkflowInspector, DeleteNodeRemovesItAndItsDependenciesAndClosesThePane) {
    Column c(definition({node("a"), node("b", {"a", "x", "a"}), node("c", {"a"})}));
    c.model().setSelectedNodeId("a");
    ASSERT_NE(c.studio->inspector(), nullptr);
    EXPECT_EQ(c.studio->inspector()->deleteButton()->text(), "Delete Node");
    c.studio->inspector()->deleteButton()->click();
    QCoreApplication::processEvents();
    const auto& nodes = c.model().definition().nodes;
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].id, "b");
    EXPECT_EQ(nodes[0].dependencies, (std::vector<std::string>{"x"}));
    EXPECT_TRUE(nodes[1].dependencies.empty());
    EXPECT_FALSE(c.model().selectedNodeId());
    EXPECT_EQ(c.studio->inspector(), nullptr);
    EXPECT_EQ(c.studio->backQuestion(), nullptr) << "asks nothing";
}

TEST(WorkflowPalette, ThreeItemsInOrderAddANodeAtTheViewCentreAndSelectIt) {
    Column c(definition());
    const auto& items = c.studio->palette()->items();
    ASSERT_EQ(items.size(), 3u);
    const std::pair<AgentRole, const char*> expected[] = {{AgentRole::planner, "Add Planner node"},
                                                          {AgentRole::executor, "Add Executor node"},
                                                          {AgentRole::reviewer, "Add Reviewer node"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i]->role(), expected[i].first);
        EXPECT_EQ(items[i]->toolTip(), expected[i].second);
        if (i > 0) {
            EXPECT_GT(items[i]->y(), items[i - 1]->y()) << "a column, top to bottom";
        }
    }
    EXPECT_EQ(c.studio->palette()->findChild<QLabel*>(QStringLiteral("paletteTitle"))->text(), "Nodes");

    c.model().setPanOffset(QSizeF(100, -50));
    c.model().setZoomScale(2);
    QTest::mouseClick(items[0], Qt::LeftButton);
    ASSERT_EQ(c.model().definition().nodes.size(), 1u);
    const WorkflowNode& added = c.model().definition().nodes[0];
    EXPECT_EQ(added.title, "New Planner");
    // The pan is taken off before dividing by the zoom: (600 - 100) / 2 = 250 and (600 + 50) / 2 =
    // 325. The numbers are stored as text with one decimal, and the map holds no other keys.
    EXPECT_EQ(added.metadataJson, (TextMap{{"position_x", "250.0"}, {"position_y", "325.0"}}));
    EXPECT_EQ(c.model().selectedNodeId(), added.id);
    ASSERT_NE(c.studio->inspector(), nullptr);
    EXPECT_EQ(c.studio->inspector()->titleField()->text(), "New Planner");

    // The second node is appended and takes over the selection. The reference to the first one
    // isn't used from here on, since adding to the vector may move its elements.
    QTest::mouseClick(items[0], Qt::LeftButton);
    ASSERT_EQ(c.model().definition().nodes.size(), 2u);
    EXPECT_EQ(c.model().selectedNodeId(), c.model().definition().nodes[1].id);
}

TEST(WorkflowScreens, EverySymbolTheyNameIsInTheIconTable) {
    // The list is kept by hand, so a symbol newly used by one of these screens has to be added
    // here to be covered. Each name is checked even after a failure, and the missing one is
    // printed.
    for (const char* symbol :
         {"flowchart", "plus", "play.circle.fill", "stop.circle.fill", "briefcase.fill", "hammer.fill",
          "magnifyingglass.circle.fill", "xmark", "trash", "square.and.arrow.down"}) {
        EXPECT_TRUE(IconTable::contains(QString::fromLatin1(symbol))) << symbol;
    }
}
