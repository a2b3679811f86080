// The Workflows page against the fake gateway: the empty state, the rows, the
// body of a create (id, stamps, description, untrimmed name), a failed create
// inside the sheet, a successful one appended without a fetch, and a list
// whose node metadata holds a number failing the fetch with the alert.

#include "workflows/WorkflowStudioView.h"
#include "workflows/WorkflowsView.h"

#include "core/Clock.h"
#include "widgets/AppSheet.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "WorkflowTestData.h"
#include "support/ListKeyboardCheck.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::waitUntil;

namespace {
// The list is read (GET) and a workflow created or saved (POST) on this one path, so the tests
// tell the requests apart by method.
const QByteArray kWorkflows = "/api/v2/workflows";

// Compares the whole raw path, so a request for a run or for a single workflow is not counted.
std::size_t countOf(const RuntimeFacadeRig& rig, const QByteArray& method) {
    std::size_t n = 0;
    for (const auto& r : rig.facadeRequests()) {
        n += (r.method == method && r.rawPath == kWorkflows) ? 1 : 0;
    }
    return n;
}

// The definition has no nodes and carries the fixed stamps of the shared test data; only the
// fields a row shows, and the id, differ between entries.
WorkflowDefinition named(const std::string& id, const std::string& name,
                         std::optional<std::string> description = std::nullopt) {
    WorkflowDefinition d = workflowtest::definition();
    d.id = id;
    d.name = name;
    d.description = std::move(description);
    return d;
}

// The view is declared last and so destroyed first, while the rig and the clock it was built with
// still exist.
struct Page {
    RuntimeFacadeRig rig;
    // 2023-11-14T22:13:20Z
    ManualClock clock;
    std::unique_ptr<WorkflowsView> view;

    explicit Page(const Json& list) {
        // Registered before the view is built, because the page loads its list by itself and the
        // tests only wait for that load.
        rig.gateway.on("GET", kWorkflows, FakeReply::json(list));
        view = std::make_unique<WorkflowsView>(*rig.controller, clock);
        view->resize(900, 600);
        view->show();
    }
    // Waits for both the request count and the end of loading, since either one alone can hold
    // before the rows are there. After a successful wait the comma expression runs the event loop
    // once more and yields true; a time-out skips it and returns false.
    bool fetched(std::size_t count) {
        // Asked, and the answer taken in (a loaded machine delivers it later).
        return waitUntil([&] { return countOf(rig, "GET") >= count && !view->model().isLoading(); }) &&
               (QCoreApplication::processEvents(), true);
    }
};
} // namespace

TEST(WorkflowsList, EmptyAnswerShowsTheEmptyStateWhoseButtonOpensTheSheet) {
    // An explicit empty array, because a default-constructed Json is null and would not be a list.
    Page page(Json::array());
    ASSERT_TRUE(page.fetched(1));
    ASSERT_TRUE(page.view->showsEmptyState());
    EXPECT_EQ(page.view->emptyState()->titleLabel()->text(), "No Workflows");
    EXPECT_EQ(page.view->emptyState()->descriptionLabel()->text(),
              "Create multi-agent workflows to orchestrate complex tasks.");
    ASSERT_NE(page.view->emptyState()->actionButton(), nullptr);
    EXPECT_EQ(page.view->emptyState()->actionButton()->text(), "Create Workflow");
    page.view->emptyState()->actionButton()->click();
    ASSERT_NE(page.view->createSheet(), nullptr);
    EXPECT_EQ(page.view->createSheet()->titleLabel()->text(), "New Workflow");
    // An empty name cannot be created; one character can.
    EXPECT_TRUE(page.view->createSheet()->isPrimaryDisabled());
    page.view->nameField()->setText(QStringLiteral("x"));
    EXPECT_FALSE(page.view->createSheet()->isPrimaryDisabled());
}

TEST(WorkflowsList, RowsShowTheNameAndOnlyAPresentDescription) {
    Page page(Json::array({wire::toJson(named("a", "Release notes", "Draft, review, publish")),
                           wire::toJson(named("b", "Triage"))}));
    ASSERT_TRUE(waitUntil([&] { return page.view->rows().size() == 2; }));
    EXPECT_FALSE(page.view->showsEmptyState());
    // Collects the text of every label inside a row, so a description label left there with empty
    // text would appear as an extra entry and fail the comparison for "Triage".
    const auto texts = [](QWidget* row) {
        QStringList out;
        for (auto* label : row->findChildren<QLabel*>()) {
            out << label->text();
        }
        return out;
    };
    EXPECT_EQ(texts(page.view->rows()[0]), (QStringList{"Release notes", "Draft, review, publish"}));
    EXPECT_EQ(texts(page.view->rows()[1]), (QStringList{"Triage"}));
}

TEST(WorkflowsList, CreateSendsANewEmptyDefinition) {
    // The first case leaves the description empty and expects no "description" key at all. The
    // second has a name of three spaces, which still enables the button, and a description whose
    // outer spaces must arrive unchanged.
    struct Case {
        std::string name;
        std::string description;
        bool hasDescription;
    };
    const Case cases[] = {{"Release notes", "", false}, {"   ", " Spaced out ", true}};
    // Anchored at both ends and limited to a-f, so an id in braces or in capital letters fails.
    const QRegularExpression lowerUuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(Json::array());
        ASSERT_TRUE(page.fetched(1));
        // The answer carries the id "stored", unlike the one sent, but the checks below read only
        // the request.
        page.rig.gateway.on("POST", kWorkflows, FakeReply::json(wire::toJson(named("stored", c.name))));
        page.view->model().setShowCreateSheet(true);
        page.view->nameField()->setText(QString::fromStdString(c.name));
        page.view->descriptionField()->setText(QString::fromStdString(c.description));
        page.view->createSheet()->primaryButton()->click();
        // Waits for the request to be recorded, not for its answer, as only the sent body matters
        // here.
        ASSERT_TRUE(waitUntil([&] { return countOf(page.rig, "POST") == 1; }));
        Json body;
        // The page's own GET is recorded too, so the POST is picked out by method; the wait above
        // has made sure there is one.
        for (const auto& r : page.rig.facadeRequests()) {
            if (r.method == "POST") {
                body = r.json();
            }
        }
        EXPECT_TRUE(lowerUuid.match(QString::fromStdString(body.at("id").get<std::string>())).hasMatch())
            << body.dump();
        EXPECT_EQ(body.at("name"), c.name) << "the name goes untrimmed";
        EXPECT_EQ(body.contains("description"), c.hasDescription) << body.dump();
        if (c.hasDescription) {
            EXPECT_EQ(body.at("description"), c.description);
        }
        EXPECT_EQ(body.at("nodes"), Json::array());
        // Nothing moves the ManualClock, so the stamp is its starting time, written in UTC and to
        // the second. The next check then needs only to compare the two stamps.
        EXPECT_EQ(body.at("created_at"), "2023-11-14T22:13:20Z");
        EXPECT_EQ(body.at("updated_at"), body.at("created_at"));
    }
}

TEST(WorkflowsList, FailedCreateStaysInTheSheetAndCancelClearsIt) {
    Page page(Json::array());
    ASSERT_TRUE(page.fetched(1));
    // The delay holds the request open long enough to check the sheet while the create is still
    // running.
    page.rig.gateway.on("POST", kWorkflows, FakeReply::detail(500, "store offline").after(300ms));
    page.view->addButton()->click();
    page.view->nameField()->setText(QStringLiteral("Nightly"));
    page.view->descriptionField()->setText(QStringLiteral("Runs at two"));
    page.view->createSheet()->primaryButton()->click();
    // While the request runs the button shows progress and cannot be pressed.
    EXPECT_TRUE(page.view->model().isCreating());
    EXPECT_TRUE(page.view->createSheet()->isPrimaryDisabled());
    EXPECT_FALSE(page.view->createProgress()->isHidden());
    // This ends on success as well as on failure; the checks after it tell which one it was.
    ASSERT_TRUE(waitUntil([&] { return !page.view->model().isCreating(); }));
    ASSERT_NE(page.view->createSheet(), nullptr) << "the sheet stays open";
    // isHidden() reads the label's own flag, so the result does not depend on the window around it
    // being on screen.
    EXPECT_FALSE(page.view->sheetError()->isHidden());
    EXPECT_TRUE(page.view->sheetError()->text().startsWith("Failed to create workflow: "))
        << page.view->sheetError()->text().toStdString();
    EXPECT_TRUE(page.view->sheetError()->text().contains("store offline"));
    // Both texts survive the failure, so the same create can be tried again without typing it
    // anew.
    EXPECT_EQ(page.view->nameField()->text(), "Nightly");
    EXPECT_EQ(page.view->descriptionField()->text(), "Runs at two");
    EXPECT_FALSE(page.view->createSheet()->isPrimaryDisabled());
    EXPECT_EQ(page.view->createSheet()->primaryButton()->text(), "Create");
    EXPECT_TRUE(page.view->model().workflows().empty());

    page.view->createSheet()->secondaryButton()->click();
    // Waits because the sheet need not be gone by the time the click returns. Opening it again
    // below shows that Cancel dropped the texts and the error, not just the window.
    ASSERT_TRUE(waitUntil([&] { return page.view->createSheet() == nullptr; }));
    page.view->addButton()->click();
    ASSERT_NE(page.view->createSheet(), nullptr);
    EXPECT_EQ(page.view->nameField()->text(), "");
    EXPECT_EQ(page.view->descriptionField()->text(), "");
    EXPECT_TRUE(page.view->sheetError()->isHidden());
}

TEST(WorkflowsList, SuccessfulCreateAppendsTheGatewaysCopyWithoutAFetch) {
    Page page(Json::array({wire::toJson(named("a", "First"))}));
    ASSERT_TRUE(waitUntil([&] { return page.view->rows().size() == 1; }));
    // The gateway stamps its own copy; that copy is what the list shows.
    page.rig.gateway.on(
        "POST", kWorkflows,
        FakeReply::json(wire::toJson(named("SERVER-ID", "Second (stored)", "from the gateway"))));
    page.view->addButton()->click();
    page.view->nameField()->setText(QStringLiteral("Second"));
    page.view->createSheet()->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page.view->rows().size() == 2; }));
    // The one GET is the page's first load, so the second row can only have come from the answer
    // to the POST.
    EXPECT_EQ(countOf(page.rig, "GET"), 1u) << "no fetch after a create";
    // The id and name differ from what was typed, which proves that the entry is the gateway's
    // answer and not the local definition that was sent.
    EXPECT_EQ(page.view->model().workflows().back().id, "SERVER-ID");
    EXPECT_EQ(page.view->model().workflows().back().name, "Second (stored)");
    ASSERT_TRUE(waitUntil([&] { return page.view->createSheet() == nullptr; }));
    EXPECT_FALSE(page.view->model().showCreateSheet());
    // After a success, too, the next sheet starts empty, and so with its button disabled.
    page.view->addButton()->click();
    ASSERT_NE(page.view->createSheet(), nullptr);
    EXPECT_EQ(page.view->nameField()->text(), "");
    EXPECT_TRUE(page.view->createSheet()->isPrimaryDisabled());
}

TEST(WorkflowsList, NodeMetadataHoldingANumberFailsTheFetchWithTheAlert) {
    Page page(Json::array({wire::toJson(named("a", "Kept"))}));
    ASSERT_TRUE(waitUntil([&] { return page.view->rows().size() == 1; }));
    Json bad = wire::toJson(named("b", "Broken", std::nullopt));
    Json node = wire::toJson(workflowtest::node("n1"));
    // Metadata is a map of texts. Here position_y is the text "300.0" but position_x is the number
    // 300, and that single value is enough to make the document undecodable.
    node["metadata_json"] = Json{{"position_x", 300}, {"position_y", "300.0"}};
    bad["nodes"] = Json::array({node});
    // Replaces the answer given to the first load. The sound definition "Fine" stands before the
    // broken one, so a list filled entry by entry would show it; the checks below expect only
    // "Kept".
    page.rig.gateway.on("GET", kWorkflows,
                        FakeReply::json(Json::array({wire::toJson(named("c", "Fine")), bad})));
    // The task is held rather than awaited, and the waits below run the event loop that finishes
    // it.
    auto task = page.view->model().fetchWorkflows();
    ASSERT_TRUE(waitUntil([&] { return page.view->alert() != nullptr; }));
    EXPECT_EQ(page.view->alert()->windowTitle(), "Error");
    EXPECT_TRUE(page.view->alert()->text().startsWith("Failed to fetch workflows: "))
        << page.view->alert()->text().toStdString();
    // The whole list fails: the old one stays.
    ASSERT_EQ(page.view->model().workflows().size(), 1u);
    EXPECT_EQ(page.view->model().workflows()[0].name, "Kept");
    EXPECT_EQ(page.view->rows().size(), 1u);
    // Pressing OK must also reset the model's flag, not merely close the box.
    page.view->alert()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitUntil([&] { return !page.view->model().showFetchErrorAlert(); }));
}

// Cancel during a create closes the sheet but cannot start a second create
// while the first is in flight, and the first one's late success lists the
// workflow without emptying or closing the sheet opened since.
TEST(WorkflowsList, CancelDuringACreateKeepsTheReopenedSheet) {
    Page page(Json::array());
    ASSERT_TRUE(page.fetched(1));
    // The delay leaves time to cancel, reopen the sheet and type a new name before the first
    // answer arrives.
    page.rig.gateway.on("POST", kWorkflows,
                        FakeReply::json(wire::toJson(named("first", "First"))).after(300ms));
    page.view->addButton()->click();
    page.view->nameField()->setText(QStringLiteral("First"));
    page.view->createSheet()->primaryButton()->click();
    ASSERT_TRUE(page.view->model().isCreating());
    page.view->createSheet()->secondaryButton()->click(); // Cancel
    // The old sheet must be gone before the button is pressed again, or the pointer checked next
    // could still be the old one.
    ASSERT_TRUE(waitUntil([&] { return page.view->createSheet() == nullptr; }));

    page.view->addButton()->click();
    ASSERT_NE(page.view->createSheet(), nullptr);
    page.view->nameField()->setText(QStringLiteral("Second"));
    EXPECT_FALSE(page.view->model().canCreate()) << "the first create is still in flight";
    // Calls the model directly, past the disabled button. The task is already finished on return,
    // because the model refuses the call without sending anything.
    auto second = page.view->model().createWorkflow(); // a press that got through
    EXPECT_TRUE(second.isReady());

    // This entry comes from the first create, whose answer is accepted although its sheet was
    // cancelled.
    ASSERT_TRUE(waitUntil([&] { return page.view->model().workflows().size() == 1; }));
    EXPECT_EQ(countOf(page.rig, "POST"), 1u);
    EXPECT_EQ(page.view->model().workflows().front().name, "First");
    ASSERT_NE(page.view->createSheet(), nullptr) << "the reopened sheet stays";
    // The late success must not clear the text typed since, as it would for the sheet it belongs
    // to.
    EXPECT_EQ(page.view->nameField()->text(), "Second");
    EXPECT_FALSE(page.view->model().isCreating());
    // With the first create over and "Second" in the name field, both conditions for a new create
    // hold.
    EXPECT_TRUE(page.view->model().canCreate());
}

TEST(WorkflowsList, LoadingThenFailureWithRetryNeverTheEmptyState) {
    // Built by hand instead of with Page, which would register an immediate good answer; here the
    // first load has to be slow and then fail.
    RuntimeFacadeRig rig;
    ManualClock clock;
    rig.gateway.on("GET", kWorkflows, FakeReply::detail(500, "down").after(300ms));
    WorkflowsView view(*rig.controller, clock);
    view.resize(900, 600);
    view.show();
    // Checked before the event loop runs again, so the delayed answer cannot have arrived yet.
    EXPECT_EQ(view.currentBody(), view.loadingState());
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoading(); }));
    EXPECT_EQ(view.currentBody(), view.failedState());
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_TRUE(view.failedState()->descriptionLabel()->text().startsWith("Failed to fetch workflows: "));
    // The good answer has to be in place before the retry button is pressed, as the press sends
    // the next GET.
    rig.gateway.on("GET", kWorkflows, FakeReply::json(Json::array()));
    ASSERT_NE(view.failedState()->actionButton(), nullptr);
    view.failedState()->actionButton()->click();
    // Both conditions are needed: after the failure the model was already not loading, so that
    // alone would not show that the retry had worked.
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoading() && view.showsEmptyState(); }));
}

// Tab reaches the first row, which shows its focus ring; the arrows move the
// focus between the rows (and no further), no key opens a menu (a row has
// no actions) and Return opens the one in focus.
TEST(WorkflowsList, TheRowsFromTheKeyboard) {
    RuntimeFacadeRig rig;
    ManualClock clock;
    rig.gateway.on("GET", kWorkflows,
                   FakeReply::json(Json::array(
                       {wire::toJson(named("a", "Release notes")), wire::toJson(named("b", "Triage"))})));
    // Declared after the rig and the clock, so the stack is destroyed before them. Return on a row
    // opens a studio page on it, which is why the view is not shown alone here.
    DetailNavigationStack stack;
    auto* view = new WorkflowsView(*rig.controller, clock);
    stack.setRoot(view);
    stack.resize(900, 600);
    stack.show();
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 2; }));
    QWidget* first = view->rows()[0];
    QWidget* second = view->rows()[1];
    ASSERT_TRUE(testsupport::tabReaches(first));
    // The row is pictured with focus and then without it; equal images would mean that the focus
    // cannot be seen.
    const QImage focused = first->grab().toImage();
    first->clearFocus();
    EXPECT_NE(first->grab().toImage(), focused) << "the row in focus shows it";
    // Gives the focus back with the reason a Tab press would have, so the row is in the same state
    // as when it was first reached.
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Down);
    EXPECT_TRUE(second->hasFocus());
    // The second row is the last one, so another Down must leave the focus there and not wrap
    // round to the first.
    QTest::keyClick(second, Qt::Key_Down);
    EXPECT_TRUE(second->hasFocus());
    QTest::keyClick(second, Qt::Key_Up);
    EXPECT_TRUE(first->hasFocus());
    // A workflow row has no actions beside opening it: no key pops up a menu.
    auto keys = testsupport::rowMenuKeys();
    // Joins the keys that open a row's menu elsewhere with those that do not, since here both sets
    // must do nothing.
    keys.insert(keys.end(), testsupport::notRowMenuKeys().begin(), testsupport::notRowMenuKeys().end());
    for (const testsupport::KeyPress& press : keys) {
        SCOPED_TRACE(press.name().toStdString());
        QTest::keyClick(first, press.key, press.modifiers);
        EXPECT_EQ(testsupport::shownPopupMenu(), nullptr);
        // Clears any popup before the next key, so one failing press is not reported again for
        // those after it.
        testsupport::closePopups();
    }
    ASSERT_TRUE(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Down);
    QTest::keyClick(second, Qt::Key_Return);
    // The root page does not count towards the depth, so one opened studio makes it 1.
    ASSERT_EQ(stack.depth(), 1);
    EXPECT_NE(qobject_cast<WorkflowStudioView*>(stack.currentPage()), nullptr);
}
