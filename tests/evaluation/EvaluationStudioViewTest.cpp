// The evaluation studio's page and editor offscreen: the list and the detail
// that follows the selection (a fresh editor per dataset), the New Dataset
// sheet, the test-case tab's texts and the import sheet's buttons; and a
// screenshot of the page in the main window (CORVENAL_SCREENSHOT_DIR).

#include "evaluation/EvaluationStudioView.h"
#include "core/PreferenceKeys.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "widgets/AppSheet.h"
#include "widgets/AppearanceController.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "evaluation/DatasetEditorView.h"
#include "evaluation/DatasetRunsTab.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTabBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/ConfirmationAnswers.h"
#include "support/ListKeyboardCheck.h"
#include "support/RuntimeFacadeRig.h"
#include "support/ScreenshotSupport.h"
#include "support/SectionWindow.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::waitUntil;

namespace {
// The description is a Json value, not a string, so a caller can send three different things:
// nullptr (the default) as null, "" as an empty string, or a text. Without tags the reply carries
// an empty array rather than null.
Json datasetJson(const std::string& id, const std::string& name, Json description = nullptr,
                 std::vector<std::string> tags = {}) {
    return Json{{"id", id},
                {"name", name},
                {"description", std::move(description)},
                {"tags", tags},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

// The dataset_id is "ds" for every case built here, so non-empty case lists belong under that
// dataset's route. The rubric is null throughout, and the expected output is null unless a caller
// gives one.
Json caseJson(const std::string& id, Json variables, Json expected = nullptr) {
    return Json{{"id", id},
                {"dataset_id", "ds"},
                {"variables", std::move(variables)},
                {"expected_output", std::move(expected)},
                {"rubric", nullptr},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

// The collection route: GET lists the datasets and POST creates one. Tests append "/<id>/cases"
// for a dataset's test cases, so for "ds" the path becomes "/api/v2/evals/datasets/ds/cases".
const QByteArray kDatasets = "/api/v2/evals/datasets";

// Registers the two GET answers an editor needs for its content load. The runs route has no
// dataset in its path, so one empty list serves whichever dataset is open. A route registered
// again gets the new answer, which the retry test relies on to turn a failure into content.
void serveContent(RuntimeFacadeRig& rig, const std::string& datasetId, const Json& cases) {
    rig.gateway.on("GET", kDatasets + "/" + QByteArray::fromStdString(datasetId) + "/cases",
                   FakeReply::json(cases));
    rig.gateway.on("GET", "/api/v2/evals/runs", FakeReply::json(Json::array()));
}
} // namespace

TEST(EvaluationStudioView, DetailFollowsTheSelectionWithAFreshEditorPerDataset) {
    RuntimeFacadeRig rig;
    // Row 0 has a description and two tags. Row 1 has an empty string, not null, as its
    // description, which makes it the row that shows an empty text counts as no description.
    rig.gateway.on("GET", kDatasets,
                   FakeReply::json(Json::array({datasetJson("ds", "Code", "Coding tasks", {"code", "py"}),
                                                datasetJson("other", "Summaries", "")})));
    serveContent(rig, "ds", Json::array({caseJson("c1", {{"b", "2"}, {"A", "1"}, {"a", "3"}}, "Done")}));
    serveContent(rig, "other", Json::array());
    // The page works on the rig's controller, so it is declared after the rig: locals are
    // destroyed in reverse order and the page goes first.
    EvaluationStudioView page(*rig.controller);
    page.resize(1100, 700);
    page.show();
    // The listing is answered through the event loop, so the rows are awaited. It is an ASSERT
    // because item(0) and item(1) are dereferenced below.
    ASSERT_TRUE(waitUntil([&] { return page.datasetList()->count() == 2; }));
    ASSERT_NE(page.emptyState(), nullptr);
    EXPECT_EQ(page.emptyState()->titleLabel()->text(), "Select a Dataset");
    // Only a present description gets a line; only tags get a strip.
    EXPECT_NE(page.datasetList()->itemWidget(page.datasetList()->item(0))->findChild<QWidget*>("rowTags"),
              nullptr);
    EXPECT_EQ(
        page.datasetList()->itemWidget(page.datasetList()->item(1))->findChild<QLabel*>("rowDescription"),
        nullptr);

    // A selection moves the current row; the rows stay the same widgets.
    // (A mark, as a new row could take the old one's address.)
    page.datasetList()->itemWidget(page.datasetList()->item(0))->setProperty("kept", true);
    // The editor is expected as soon as this call returns. Only its content, awaited further down
    // through the count label, arrives later.
    page.datasetList()->setCurrentRow(0);
    EXPECT_TRUE(page.datasetList()->itemWidget(page.datasetList()->item(0))->property("kept").toBool());
    EXPECT_EQ(page.datasetList()->currentRow(), 0);
    DatasetEditorView* first = page.editor();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->model().dataset().id, "ds");
    // The number in the label appears once the cases have loaded, so this wait also covers the row
    // count checked after it.
    ASSERT_TRUE(waitUntil([&] { return first->countLabel()->text() == "Test Cases (1)"; }));
    EXPECT_EQ(first->testCaseList()->model()->rowCount(), 1);
    // The picker offers the four tabs, in this order.
    ASSERT_EQ(first->tabPicker()->count(), 4);
    EXPECT_EQ(first->tabPicker()->tabText(0), "Test Cases");
    EXPECT_EQ(first->tabPicker()->tabText(1), "Evaluation Runs");
    EXPECT_EQ(first->tabPicker()->tabText(2), "Analytics");
    EXPECT_EQ(first->tabPicker()->tabText(3), "Schedules");

    // From here on the pointer in first is not used again. The page is asked for its editor anew,
    // since the one for the earlier selection need not outlive the change.
    page.datasetList()->setCurrentRow(1);
    DatasetEditorView* second = page.editor();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->model().dataset().id, "other");
    // The empty text is shown only after the gateway has answered with no cases, so its visibility
    // marks the end of the load and the count can then read (0).
    ASSERT_TRUE(waitUntil([&] { return second->emptyLabel()->isVisible(); }));
    EXPECT_EQ(second->countLabel()->text(), "Test Cases (0)");
    EXPECT_EQ(second->emptyLabel()->text(), "No test cases yet.");

    // A reload without the selected dataset falls back to the empty state.
    rig.gateway.on("GET", kDatasets, FakeReply::json(Json::array({datasetJson("ds", "Code")})));
    // Runs the reload to its end before returning, which is why the two checks below need no wait.
    testsupport::runTask(page.model().loadDatasets());
    EXPECT_NE(page.emptyState(), nullptr);
    // The model keeps the id it had although no listed dataset carries it any more. The empty
    // state therefore comes from the failed lookup of "other" in the list, not from a cleared
    // selection.
    EXPECT_EQ(page.model().selectedDatasetId(), std::optional<std::string>("other"));
}

TEST(EvaluationStudioView, NewDatasetSheetAcceptsABlankNameAndOpensTheNewDataset) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", kDatasets, FakeReply::json(Json::array()));
    // Listing and creating share one path and differ only in the method. The GET answer stays an
    // empty list for the whole test.
    rig.gateway.on("POST", kDatasets, FakeReply::json(datasetJson("new", " "), 201));
    // The new dataset's editor loads its content as soon as it opens, so its routes must be in
    // place before the sheet is confirmed.
    serveContent(rig, "new", Json::array());
    EvaluationStudioView page(*rig.controller);
    page.show();
    // The page's own first listing answers before the dataset is made: a
    // listing that answers later replaces the list as received, the new
    // dataset not in it.
    ASSERT_TRUE(waitUntil([&] { return !page.model().isLoading(); }));
    page.newDatasetButton()->click();
    ASSERT_NE(page.createSheet(), nullptr);
    EXPECT_TRUE(page.createSheet()->isPrimaryDisabled());
    // A single space is enough to enable the button: the name is tested for being empty, and is
    // not trimmed first.
    page.sheetNameField()->setText(QStringLiteral(" "));
    EXPECT_FALSE(page.createSheet()->isPrimaryDisabled());
    page.createSheet()->primaryButton()->click();
    // Checked without a wait: the flag drops with the click itself, before the POST has been
    // answered. The editor for the new dataset follows only with the answer, hence the wait below.
    EXPECT_FALSE(page.model().showCreateDataset());
    ASSERT_TRUE(waitUntil([&] { return page.editor() != nullptr; }));
    EXPECT_EQ(page.editor()->model().dataset().id, "new");
    // The listing route still answers with an empty array, so this one row can only come from the
    // dataset the POST returned.
    EXPECT_EQ(page.datasetList()->count(), 1);
}

TEST(EvaluationStudioView, ImportButtonsFollowTheTextAndTheSheetTitlesFollowTheMode) {
    RuntimeFacadeRig rig;
    serveContent(rig, "ds", Json::array({caseJson("c1", {{"x", "1"}})}));
    // The editor is built straight from a dataset, without the page around it, so this test needs
    // no answer for the dataset listing.
    DatasetEditorView editor(*rig.controller,
                             wire::fromJson<EvaluationDatasetDTO>(datasetJson("ds", "Code")));
    editor.show();
    // Besides settling the load, this guarantees that testCases()[0] exists when it is edited at
    // the end of the test.
    ASSERT_TRUE(waitUntil([&] { return editor.model().testCases().size() == 1; }));

    editor.importButton()->click();
    ASSERT_NE(editor.importSheet(), nullptr);
    EXPECT_TRUE(editor.importSheet()->isPrimaryDisabled());
    EXPECT_FALSE(editor.importCsvButton()->isEnabled());
    // As with the dataset name, one space counts as text. Both import actions, the sheet's primary
    // button and the CSV button, follow the same condition.
    editor.importEditor()->setPlainText(QStringLiteral(" "));
    EXPECT_FALSE(editor.importSheet()->isPrimaryDisabled());
    EXPECT_TRUE(editor.importCsvButton()->isEnabled());
    editor.importSheet()->secondaryButton()->click();
    // The sheet is gone only some time after the click. Opening it again before that could find
    // the old sheet instead of a new one.
    ASSERT_TRUE(waitUntil([&] { return editor.importSheet() == nullptr; }));
    editor.importButton()->click();
    ASSERT_NE(editor.importSheet(), nullptr);
    EXPECT_EQ(editor.importEditor()->toPlainText(), " ") << "the text outlives the sheet";
    editor.importSheet()->secondaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return editor.importSheet() == nullptr; }));

    editor.addButton()->click();
    ASSERT_NE(editor.testCaseSheet(), nullptr);
    EXPECT_EQ(editor.testCaseSheet()->titleLabel()->text(), "New Test Case");
    // A new case starts without variables and cannot be saved yet. The button becomes available
    // below, once the pair k and v has been added.
    EXPECT_TRUE(editor.testCaseSheet()->isPrimaryDisabled());
    editor.keyField()->setText(QStringLiteral("k"));
    editor.valueField()->setText(QStringLiteral("v"));
    editor.findChild<QPushButton*>(QStringLiteral("addVariable"))->click();
    EXPECT_FALSE(editor.testCaseSheet()->isPrimaryDisabled());
    // Adding a pair empties the key field, leaving it ready for the next pair.
    EXPECT_EQ(editor.keyField()->text(), "");
    editor.testCaseSheet()->secondaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return editor.testCaseSheet() == nullptr; }));
    // Editing starts through the model here, not through a row. The view answers a change of the
    // model by opening the same sheet with the other title.
    editor.model().beginEditing(editor.model().testCases()[0]);
    ASSERT_NE(editor.testCaseSheet(), nullptr);
    EXPECT_EQ(editor.testCaseSheet()->titleLabel()->text(), "Edit Test Case");
    editor.testCaseSheet()->secondaryButton()->click();
}

// Return in the pair fields never drops what was typed: a whole pair is
// added, a half pair moves the focus to the missing half; only with both
// fields empty does Return save, as anywhere else in the sheet.
TEST(EvaluationStudioView, ReturnInThePairFieldsKeepsWhatWasTyped) {
    // One round of the loop: key and value are what gets typed, and inValueField says which field
    // receives Return. The flag added tells whether the pair must end up among the variables. With
    // focusOnValue false the focus is expected in the key field.
    struct Case {
        const char* name;
        const char* key;
        const char* value;
        bool inValueField;
        bool added;
        bool focusOnValue;
    };
    // A whole pair leads back to the key field, whichever field Return was pressed in, so that
    // another pair can follow. For "k2" with an empty value nothing is added, both texts stay and
    // the focus goes to the value field. For "v2" without a key it goes to the key field.
    const Case cases[] = {
        {"a whole pair, Return in Value", "k2", "v2", true, true, false},
        {"a whole pair, Return in Key", "k2", "v2", false, true, false},
        {"a key only", "k2", "", false, false, true},
        {"a value only", "", "v2", true, false, false},
    };
    RuntimeFacadeRig rig;
    serveContent(rig, "ds", Json::array());
    // One editor serves all rounds. Rounds three and four expect no "k2" although the first two
    // added it, so each newly opened sheet has to start without the variables of the cancelled
    // one.
    DatasetEditorView editor(*rig.controller,
                             wire::fromJson<EvaluationDatasetDTO>(datasetJson("ds", "Code")));
    editor.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.addButton()->click();
        ASSERT_NE(editor.testCaseSheet(), nullptr);
        // One pair already added: the sheet could be saved.
        editor.keyField()->setText(QStringLiteral("k1"));
        editor.valueField()->setText(QStringLiteral("v1"));
        editor.findChild<QPushButton*>(QStringLiteral("addVariable"))->click();
        // Without this the round would prove little: with the primary button disabled, Return
        // could not save anyway, and the checks for an open sheet would pass for the wrong reason.
        ASSERT_FALSE(editor.testCaseSheet()->isPrimaryDisabled());
        rig.gateway.clearRequests();

        // The add button emptied both fields, so they now hold just this round's texts. An empty
        // string in the table leaves its field empty.
        editor.keyField()->setText(QString::fromLatin1(c.key));
        editor.valueField()->setText(QString::fromLatin1(c.value));
        QTest::keyClick(c.inValueField ? editor.valueField() : editor.keyField(), Qt::Key_Return);
        // Something that must not happen cannot be awaited, so a wrongly started save gets 50 ms
        // to send its request or close the sheet.
        testsupport::spin(50ms);
        ASSERT_NE(editor.testCaseSheet(), nullptr) << "the sheet stays open";
        // GETs are tolerated because this test does not wait for the editor's first content load,
        // whose requests may still arrive after the list was cleared. Any other method would mean
        // that something was written.
        for (const auto& r : rig.facadeRequests()) {
            EXPECT_EQ(r.method, "GET") << "nothing is saved";
        }
        // The comparison turns the count into a bool to match the flag. In the round with only a
        // value the typed key is empty, so "k2" must be missing there too.
        EXPECT_EQ(editor.model().newVariables().count("k2") == 1, c.added);
        if (c.added) {
            EXPECT_EQ(editor.keyField()->text(), QString());
            EXPECT_EQ(editor.valueField()->text(), QString());
        } else {
            EXPECT_EQ(editor.keyField()->text(), QString::fromLatin1(c.key));
            EXPECT_EQ(editor.valueField()->text(), QString::fromLatin1(c.value));
        }
        // The window's own focus widget is asked, not the application's. It is known even while
        // the window is not the active one, which cannot be relied on offscreen.
        QWidget* focus = editor.testCaseSheet()->window()->focusWidget();
        EXPECT_EQ(focus, c.focusOnValue ? editor.valueField() : editor.keyField());
        editor.testCaseSheet()->secondaryButton()->click();
        ASSERT_TRUE(waitUntil([&] { return editor.testCaseSheet() == nullptr; }));
    }
}

// Return in the criteria fields saves the case with a key and value typed
// but not yet added; half a pair is not saved: the focus goes to the
// missing half and the sheet stays open.
TEST(EvaluationStudioView, ReturnInTheCriteriaFieldsSavesATypedPairWithTheCase) {
    // Here inRubric picks the criteria field that receives Return. The flag focusOnValue is read
    // only in rounds that do not save, because a saved round has no sheet left to look at.
    struct Case {
        const char* name;
        const char* key;
        const char* value;
        bool inRubric;
        bool saved;
        bool focusOnValue;
    };
    const Case cases[] = {
        {"a whole pair, Return in Expected Output", "k2", "v2", false, true, false},
        {"a whole pair, Return in Rubric", "k2", "v2", true, true, false},
        {"a key only, Return in Expected Output", "k2", "", false, false, true},
        {"a value only, Return in Rubric", "", "v2", true, false, false},
    };
    RuntimeFacadeRig rig;
    serveContent(rig, "ds", Json::array());
    // Both saving rounds get this same answer. The test looks at the body that was sent, not at
    // the case that came back.
    rig.gateway.on("POST", kDatasets + "/ds/cases",
                   FakeReply::json(caseJson("c9", {{"k1", "v1"}, {"k2", "v2"}}), 201));
    DatasetEditorView editor(*rig.controller,
                             wire::fromJson<EvaluationDatasetDTO>(datasetJson("ds", "Code")));
    editor.show();
    // The first content load has to be over before the requests are cleared. A late GET from it
    // would break the check below that a cancelled round sends nothing at all.
    ASSERT_TRUE(waitUntil([&] { return editor.model().runsLoaded(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.gateway.clearRequests();
        editor.addButton()->click();
        ASSERT_NE(editor.testCaseSheet(), nullptr);
        editor.keyField()->setText(QStringLiteral("k1"));
        editor.valueField()->setText(QStringLiteral("v1"));
        // After this click k1 belongs to the new case, while the texts set next are only typed.
        // Return then has to deal with that second, not yet added pair.
        editor.findChild<QPushButton*>(QStringLiteral("addVariable"))->click();
        editor.keyField()->setText(QString::fromLatin1(c.key));
        editor.valueField()->setText(QString::fromLatin1(c.value));
        QLineEdit* field = c.inRubric ? editor.rubricField() : editor.expectedField();
        field->setText(QStringLiteral("criteria"));
        QTest::keyClick(field, Qt::Key_Return);
        if (!c.saved) {
            // Nothing started: the sheet waits for the pair's other half.
            EXPECT_FALSE(editor.model().isSaving());
            ASSERT_NE(editor.testCaseSheet(), nullptr);
            QWidget* focus = editor.testCaseSheet()->window()->focusWidget();
            EXPECT_EQ(focus, c.focusOnValue ? editor.valueField() : editor.keyField());
            EXPECT_EQ(editor.keyField()->text(), QString::fromLatin1(c.key));
            EXPECT_EQ(editor.valueField()->text(), QString::fromLatin1(c.value));
            editor.testCaseSheet()->secondaryButton()->click();
            ASSERT_TRUE(waitUntil([&] { return editor.testCaseSheet() == nullptr; }));
            // Checked after the sheet has closed, so it covers the cancelling as well as the
            // Return: neither may send a request, whatever its method.
            EXPECT_TRUE(rig.facadeRequests().empty());
            continue;
        }
        // The sheet closes after a successful save, so by then the POST is among the recorded
        // requests and can be read without another wait.
        ASSERT_TRUE(waitUntil([&] { return editor.testCaseSheet() == nullptr; }));
        std::vector<Json> posted;
        for (const auto& r : rig.facadeRequests()) {
            if (r.method == "POST") {
                posted.push_back(r.json());
            }
        }
        // Exactly one POST: the typed pair travels in the same request as the case. It is an
        // ASSERT because posted[0] is read next.
        ASSERT_EQ(posted.size(), 1u);
        // k1 was added with the button and k2 was only typed. Both must be in the body, with
        // nothing else beside them.
        EXPECT_EQ(posted[0].at("variables"), (Json{{"k1", "v1"}, {"k2", "v2"}}));
    }
}

// Until the gateway has answered, neither tab shows an empty list: first the
// load, and after a failed load its failure with "Retry" (besides the alert).
TEST(EvaluationStudioView, AFailedContentLoadShowsItsFailureWithRetryNotEmptyLists) {
    // One of the two answers is a failure and the other an empty list. The flag casesFailed
    // selects what the test-case tab must show, while the runs tab is held to the same checks in
    // both rounds.
    struct Case {
        const char* name;
        FakeReply cases;
        FakeReply runs;
        bool casesFailed;
    };
    const Case cases[] = {
        {"the cases fail", FakeReply::detail(500, "content down"), FakeReply::json(Json::array()), true},
        {"the runs fail", FakeReply::json(Json::array()), FakeReply::detail(500, "content down"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeFacadeRig rig;
        rig.gateway.on("GET", kDatasets + "/ds/cases", c.cases);
        rig.gateway.on("GET", "/api/v2/evals/runs", c.runs);
        DatasetEditorView editor(*rig.controller,
                                 wire::fromJson<EvaluationDatasetDTO>(datasetJson("ds", "Code")));
        editor.resize(900, 700);
        editor.show();
        // No wait stands between show() and these checks, so they see the editor before any
        // answer. The label has no number yet, since "(0)" would claim an empty dataset.
        EXPECT_TRUE(editor.testCasesLoading()->isVisible());
        EXPECT_FALSE(editor.emptyLabel()->isVisible());
        EXPECT_EQ(editor.countLabel()->text(), "Test Cases");
        DatasetRunsTab* runs = editor.runsTab();
        ASSERT_TRUE(waitUntil([&] { return editor.model().contentLoadFailure().has_value(); }));
        ASSERT_NE(editor.alert(), nullptr);
        if (c.casesFailed) {
            EXPECT_TRUE(editor.testCasesFailed()->isVisible());
            EXPECT_TRUE(editor.testCasesFailed()->descriptionLabel()->text().contains("content down"));
            EXPECT_FALSE(editor.emptyLabel()->isVisible());
            EXPECT_EQ(editor.countLabel()->text(), "Test Cases");
        } else {
            // The cases did arrive here, as an empty list, so their tab shows the empty text and a
            // zero although the runs failed.
            EXPECT_TRUE(editor.emptyLabel()->isVisible());
            EXPECT_EQ(editor.countLabel()->text(), "Test Cases (0)");
        }
        editor.tabPicker()->setCurrentIndex(1);
        ASSERT_TRUE(runs->isVisible());
        // Expected in both rounds, even when the runs route itself answered properly: a failure of
        // either request leaves the runs tab on its failure page, without a number in its label.
        EXPECT_TRUE(runs->failedPage()->isVisible());
        EXPECT_TRUE(runs->failedPage()->descriptionLabel()->text().contains("content down"));
        EXPECT_FALSE(runs->emptyLabel()->isVisible());
        EXPECT_EQ(runs->countLabel()->text(), "Runs");

        // "Retry" loads both lists again.
        serveContent(rig, "ds", Json::array({caseJson("c1", {{"x", "1"}})}));
        // The click happens on the runs tab, yet the test-case tab is checked as well further
        // down. One retry has to bring both lists up to date.
        runs->failedPage()->actionButton()->click();
        ASSERT_TRUE(waitUntil([&] { return runs->emptyLabel()->isVisible(); }));
        EXPECT_EQ(runs->countLabel()->text(), "Runs (0)");
        editor.tabPicker()->setCurrentIndex(0);
        EXPECT_TRUE(editor.testCaseList()->isVisible());
        EXPECT_EQ(editor.countLabel()->text(), "Test Cases (1)");
    }
}

// The dataset list shows its load, and a failed load with "Retry", while it has no rows.
TEST(EvaluationStudioView, TheDatasetListShowsItsLoadAndAFailedLoadWithRetry) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", kDatasets, FakeReply::detail(500, "datasets down"));
    EvaluationStudioView page(*rig.controller);
    page.resize(1100, 700);
    page.show();
    // Read right after show(), before the gateway's answer can be handled. The list stays hidden
    // as long as it has no rows, so an empty list is never mistaken for the result.
    EXPECT_TRUE(page.datasetsLoading()->isVisible());
    EXPECT_FALSE(page.datasetList()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return page.datasetsFailed()->isVisible(); }));
    EXPECT_TRUE(page.datasetsFailed()->descriptionLabel()->text().contains("datasets down"));
    ASSERT_NE(page.alert(), nullptr);

    // The good answer must be registered before the click, because the retry sends its request
    // from there.
    rig.gateway.on("GET", kDatasets, FakeReply::json(Json::array({datasetJson("ds", "Code")})));
    serveContent(rig, "ds", Json::array());
    page.datasetsFailed()->actionButton()->click();
    // The loading state replaces the failure within the click itself, not only when the answer
    // comes.
    EXPECT_TRUE(page.datasetsLoading()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return page.datasetList()->count() == 1; }));
    EXPECT_TRUE(page.datasetList()->isVisible());
}

// Select all and Delete asks first, naming the count; only the confirm
// button deletes.
TEST(EvaluationStudioView, DeletingTheSelectedTestCasesAsksWithTheirCount) {
    // Each answer gets its own rig and editor, since a confirmed round leaves no test cases for
    // the next one.
    for (const auto& answer : testsupport::confirmationAnswerCases()) {
        SCOPED_TRACE(answer.name);
        RuntimeFacadeRig rig;
        serveContent(rig, "ds",
                     Json::array({caseJson("c1", {{"x", "1"}}), caseJson("c2", {{"x", "2"}}),
                                  caseJson("c3", {{"x", "3"}})}));
        for (const char* id : {"c1", "c2", "c3"}) {
            rig.gateway.on("DELETE", kDatasets + "/ds/cases/" + id, FakeReply::empty());
        }
        DatasetEditorView editor(*rig.controller,
                                 wire::fromJson<EvaluationDatasetDTO>(datasetJson("ds", "Code")));
        editor.show();
        // Select all reaches only rows that are loaded, so a shorter list would change the count
        // in the question.
        ASSERT_TRUE(waitUntil([&] { return editor.model().testCases().size() == 3; }));
        rig.gateway.clearRequests();
        editor.activateWindow();
        editor.testCaseList()->setFocus();
        QTest::keyClick(editor.testCaseList(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor.testCaseList(), Qt::Key_Delete);
        // The key click has returned while the question is still open, so the box does not block
        // in an event loop of its own. That lets the test read it and answer it from here.
        QMessageBox* box = editor.deleteConfirmation();
        ASSERT_NE(box, nullptr) << "Delete asks first";
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Delete Test Cases?"));
        EXPECT_EQ(box->text(),
                  QStringLiteral("Are you sure you want to delete 3 test cases? This cannot be undone."));
        EXPECT_EQ(editor.model().testCases().size(), 3u);
        EXPECT_TRUE(testsupport::giveConfirmationAnswer(box, answer.answer));
        // Counts afresh at each call, which lets waitUntil poll it. The comparison adds 1 for a
        // DELETE and 0 for any other request.
        const auto deletions = [&] {
            int count = 0;
            for (const auto& r : rig.gateway.requests()) {
                count += r.method == "DELETE";
            }
            return count;
        };
        // The DELETEs go one after another: all three are awaited (the rig's
        // controller must outlive them); a refusal is given time to send any.
        if (answer.confirms) {
            EXPECT_TRUE(waitUntil([&] { return deletions() == 3; }));
            // The third request being recorded does not mean its answer has been handled. The
            // extra time lets the model finish before its cases are counted and the editor is
            // destroyed.
            testsupport::spin(50ms);
        } else {
            testsupport::spin(50ms);
        }
        EXPECT_EQ(deletions(), answer.confirms ? 3 : 0);
        EXPECT_EQ(editor.model().testCases().size(), answer.confirms ? 0u : 3u);
    }
}

TEST(EvaluationStudioPictures, PageWithADatasetAndItsTestCases) {
    const testsupport::ScreenshotDir shots;

    RuntimeFacadeRig rig;
    // Three rows of different shape for the picture: a description with three tags, a description
    // with one tag, and a name alone.
    rig.gateway.on(
        "GET", kDatasets,
        FakeReply::json(Json::array(
            {datasetJson("ds", "Code Generation Benchmark", "Python and SQL tasks with reference answers",
                         {"code", "python", "sql"}),
             datasetJson("sum", "Meeting Summaries", "Transcripts to decisions and actions", {"writing"}),
             datasetJson("tri", "Support Triage", nullptr)})));
    serveContent(rig, "ds",
                 Json::array({caseJson("c1", {{"task", "Reverse a linked list"}, {"language", "Python"}},
                                       "def reverse(head): ..."),
                              caseJson("c2", {{"task", "Top 3 customers by revenue"},
                                              {"language", "SQL"},
                                              {"Dialect", "SQLite"}}),
                              caseJson("c3", {{"task", "Parse an ISO date"}, {"language", "Python"}},
                                       "datetime.fromisoformat(text)")}));
    Preferences& prefs = rig.prefs;
    testsupport::skipFirstRun(prefs);
    SectionPages pages;
    // The factory hands out a bare pointer. The page becomes part of the window, where findChild
    // finds it below, and is destroyed along with it.
    pages.registerPage(AppTab::evals, [&] { return new EvaluationStudioView(*rig.controller); });
    AppearanceController appearance(prefs, false);
    {
        // The enclosing block destroys the window, and the page in it, before the appearance is
        // reset and while the rig's controller still exists.
        MainWindow window(prefs, appearance, pages, 0ms);
        ASSERT_TRUE(testsupport::openSection(window, AppTab::evals));
        EvaluationStudioView* page = nullptr;
        // The lambda also fills in page for the code after the wait. The page may not exist at the
        // first polls, so the pointer is tested before its list is read.
        ASSERT_TRUE(waitUntil([&] {
            page = window.findChild<EvaluationStudioView*>();
            return page && page->datasetList()->count() == 3;
        }));
        page->datasetList()->setCurrentRow(0);
        ASSERT_NE(page->editor(), nullptr);
        // The picture is meant to show the loaded cases, so it is taken only after all three have
        // arrived.
        ASSERT_TRUE(waitUntil([&] { return page->editor()->model().testCases().size() == 3; }));
        EXPECT_TRUE(
            shots.saveInThemes(prefs, window, {{"Light", "evals-light.png"}, {"Dark", "evals-dark.png"}}));
    }
    testsupport::resetAppearance();
}

// The test cases from the keyboard: Tab reaches them, the current one shows
// the focus, the arrows walk them, the menu key and Shift+F10 open the row's
// menu with "Edit" active, and Return edits the current test case.
TEST(EvaluationStudioView, TheTestCasesFromTheKeyboard) {
    RuntimeFacadeRig rig;
    serveContent(rig, "ds", Json::array({caseJson("c1", {{"x", "1"}}), caseJson("c2", {{"x", "2"}})}));
    DatasetEditorView editor(*rig.controller,
                             wire::fromJson<EvaluationDatasetDTO>(datasetJson("ds", "Code")));
    editor.resize(900, 700);
    editor.show();
    ASSERT_TRUE(waitUntil([&] { return editor.model().testCases().size() == 2; }));
    QAbstractItemView* list = editor.testCaseList();
    ASSERT_TRUE(testsupport::tabReaches(list));
    // The texts are the row menu's entries, with "Edit" first as the one the walk expects to be
    // active.
    testsupport::walkRowsAndMenus(list, {"Edit", "Delete"});
    EXPECT_FALSE(editor.model().editingTestCase().has_value()) << "the walk edits nothing";
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(editor.model().editingTestCase().has_value());
    // The walk ends with the second of the two rows as the current one, so Return has to open c2
    // and not the first case.
    EXPECT_EQ(editor.model().editingTestCase()->id, "c2");
}
