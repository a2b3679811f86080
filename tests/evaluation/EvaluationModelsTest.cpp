// The evaluation studio's page and editor models against the fake gateway:
// loads, create, the test-case sheet's rules and bodies, deletion sequences
// (also after the editor is gone), import and export.

#include "evaluation/DatasetEditorModel.h"
#include "evaluation/EvaluationStudioModel.h"
#include "evaluation/TestCaseListModel.h"

#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <memory>

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {
// The tests drive the page and editor models without widgets: they register replies on the fake
// gateway, call a model method, and check both the model's state and the recorded requests.
// runTask takes a returned task to its end; where the state in between matters, a test keeps the
// task, looks at the model while a delayed reply is pending, and finishes the task afterwards. The
// JSON helpers build complete rows, so a test names just the fields it is about. Registering a
// route again replaces its reply, which is how a test turns a working server into a failing one.
Json datasetJson(const std::string& id, const std::string& name = "Set") {
    return Json{{"id", id},
                {"name", name},
                {"description", nullptr},
                {"tags", Json::array()},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

// The row belongs to dataset "ds", like the editor under test. Without a third argument the
// expected output is null, which the decoder turns into no value.
Json caseJson(const std::string& id, Json variables, Json expected = nullptr) {
    return Json{{"id", id},
                {"dataset_id", "ds"},
                {"variables", std::move(variables)},
                {"expected_output", std::move(expected)},
                {"rubric", nullptr},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

Json runJson(const std::string& id) {
    return Json{{"id", id},
                {"dataset_id", "ds"},
                {"prompt_id", nullptr},
                {"model_ids", Json::array({"m"})},
                {"judge_model_id", nullptr},
                {"judge_provider_id", nullptr},
                {"scoring_mode", "manual_only"},
                {"status", "completed"},
                {"triggered_by", nullptr},
                {"started_at", nullptr},
                {"completed_at", nullptr},
                {"error", nullptr},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"}};
}

// Goes through the wire decoder, so the editor starts from the same kind of object that a loaded
// list would give it.
EvaluationDatasetDTO dataset(const std::string& id) {
    return wire::fromJson<EvaluationDatasetDTO>(datasetJson(id));
}

const QByteArray kDatasets = "/api/v2/evals/datasets";
const QByteArray kCases = "/api/v2/evals/datasets/ds/cases";
// Unlike the cases, the runs have one path for all datasets; the dataset is named in the query.
const QByteArray kRuns = "/api/v2/evals/runs";

// Copies the requests of one method in the order they were recorded. The result is a snapshot, so
// a test calls it again after further requests.
std::vector<testsupport::RecordedRequest> requestsOf(const RuntimeFacadeRig& rig, const QByteArray& method) {
    std::vector<testsupport::RecordedRequest> out;
    for (const auto& r : rig.facadeRequests()) {
        if (r.method == method) {
            out.push_back(r);
        }
    }
    return out;
}

std::vector<std::string> caseIds(const DatasetEditorModel& m) {
    std::vector<std::string> out;
    for (const auto& c : m.testCases()) {
        out.push_back(c.id);
    }
    return out;
}
} // namespace

// --- The studio page -------------------------------------------------------------

TEST(EvaluationStudioModel, LoadKeepsOrderAndSelectionAndShowsTheFirstOfTwoEqualIds) {
    RuntimeFacadeRig rig;
    EvaluationStudioModel model(*rig.controller);
    rig.gateway.on("GET", kDatasets,
                   FakeReply::json(Json::array(
                       {datasetJson("b", "first b"), datasetJson("a"), datasetJson("b", "second b")})));
    runTask(model.loadDatasets());
    ASSERT_EQ(model.datasets().size(), 3u);
    EXPECT_EQ(model.datasets()[0].id, "b");
    // The selection is an id, not a position. With two rows named "b" the lookup stops at the
    // first.
    model.selectDataset("b");
    ASSERT_TRUE(model.selectedDataset());
    EXPECT_EQ(model.selectedDataset()->name, "first b");

    // A reload without the selected id: empty detail, the id kept.
    rig.gateway.on("GET", kDatasets, FakeReply::json(Json::array({datasetJson("a")})));
    runTask(model.loadDatasets());
    EXPECT_FALSE(model.selectedDataset());
    // Keeping the id means that the selection comes back by itself if a later load brings the
    // dataset again.
    EXPECT_EQ(model.selectedDatasetId(), std::optional<std::string>("b"));
}

TEST(EvaluationStudioModel, FailedLoadKeepsTheListAndShowsTheAlert) {
    RuntimeFacadeRig rig;
    EvaluationStudioModel model(*rig.controller);
    rig.gateway.on("GET", kDatasets, FakeReply::json(Json::array({datasetJson("a")})));
    runTask(model.loadDatasets());
    rig.gateway.on("GET", kDatasets, FakeReply::detail(500, "database locked"));
    runTask(model.loadDatasets());
    EXPECT_EQ(model.datasets().size(), 1u);
    EXPECT_TRUE(model.showErrorAlert());
    // rfind with position 0 can match at the very start alone, so a result of 0 means that the
    // message begins with this text. The other message checks use the same form.
    EXPECT_EQ(model.errorMessage().rfind("Failed to fetch datasets: ", 0), 0u) << model.errorMessage();
    EXPECT_NE(model.errorMessage().find("database locked"), std::string::npos);
    model.dismissError();
    EXPECT_FALSE(model.showErrorAlert());
}

TEST(EvaluationStudioModel, CreateSendsTheNameAloneClosesTheSheetFirstAndInsertsAtTheFront) {
    // A single blank counts as a name and is sent untrimmed; just the empty text is refused, as
    // the next test shows.
    for (const std::string& name : {std::string(" "), std::string("Code Generation Benchmark")}) {
        RuntimeFacadeRig rig;
        EvaluationStudioModel model(*rig.controller);
        rig.gateway.on("GET", kDatasets, FakeReply::json(Json::array({datasetJson("a"), datasetJson("b")})));
        runTask(model.loadDatasets());
        rig.gateway.on("POST", kDatasets, FakeReply::json(datasetJson("new", name), 201).after(200ms));
        model.setShowCreateDataset(true);
        model.setNewDatasetName(name);
        EXPECT_TRUE(model.canCreate());
        // The call runs up to its first wait before it returns. The reply is 200 ms away, so the
        // check below sees the state before any answer.
        auto task = model.createDataset();
        EXPECT_FALSE(model.showCreateDataset()) << "closed before the answer";
        runTask(std::move(task));
        const auto posts = requestsOf(rig, "POST");
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].json(), (Json{{"name", name}}));
        ASSERT_EQ(model.datasets().size(), 3u);
        // The new row stands before "a" and "b", and its id comes from the reply, since the
        // request carried the name alone.
        EXPECT_EQ(model.datasets()[0].id, "new");
        EXPECT_EQ(model.selectedDatasetId(), std::optional<std::string>("new"));
        EXPECT_EQ(model.newDatasetName(), "");
        // The one GET is the load at the start of the loop pass; the new row is inserted locally.
        EXPECT_EQ(requestsOf(rig, "GET").size(), 1u) << "the list is not fetched again";
    }
}

TEST(EvaluationStudioModel, FailedCreateKeepsTheTypedNameAndTheList) {
    RuntimeFacadeRig rig;
    EvaluationStudioModel model(*rig.controller);
    model.setNewDatasetName("");
    EXPECT_FALSE(model.canCreate());
    rig.gateway.on("POST", kDatasets, FakeReply::detail(422, "name taken"));
    model.setShowCreateDataset(true);
    model.setNewDatasetName("Mine");
    runTask(model.createDataset());
    EXPECT_FALSE(model.showCreateDataset());
    // The sheet had closed before the error came, so the typed text must survive in the model for
    // another try.
    EXPECT_EQ(model.newDatasetName(), "Mine");
    EXPECT_TRUE(model.datasets().empty());
    EXPECT_FALSE(model.selectedDatasetId());
    EXPECT_EQ(model.errorMessage().rfind("Failed to create dataset: ", 0), 0u) << model.errorMessage();
    EXPECT_NE(model.errorMessage().find("name taken"), std::string::npos);
}

// --- The editor: loads ------------------------------------------------------------

class DatasetEditorModelTest : public ::testing::Test {
protected:
    // Declared before the model and therefore destroyed after it, since the model works through
    // the rig's controller.
    RuntimeFacadeRig rig;
    // Held by pointer so that a test can destroy the editor's model in the middle of a deletion.
    std::unique_ptr<DatasetEditorModel> model =
        std::make_unique<DatasetEditorModel>(*rig.controller, dataset("ds"));

    void serveCases(const Json& cases) { rig.gateway.on("GET", kCases, FakeReply::json(cases)); }
    void serveRuns(const Json& runs) { rig.gateway.on("GET", kRuns, FakeReply::json(runs)); }
    // Gives the editor a known list of cases and no runs. It sends requests of its own, so tests
    // that count GETs clear the record afterwards.
    void loadWith(const Json& cases) {
        serveCases(cases);
        serveRuns(Json::array());
        runTask(model->loadDatasetContent());
    }
};

TEST_F(DatasetEditorModelTest, LoadFailuresKeepWhatTheyMust) {
    serveCases(Json::array({caseJson("c1", {{"x", "1"}})}));
    serveRuns(Json::array({runJson("r1")}));
    runTask(model->loadDatasetContent());
    ASSERT_EQ(caseIds(*model), std::vector<std::string>{"c1"});
    ASSERT_EQ(model->runs().size(), 1u);
    EXPECT_EQ(rig.lastFacadeRequest().method, "GET");
    bool runsAskedForThisDataset = false;
    for (const auto& r : rig.facadeRequests()) {
        // The query is compared whole, so a request for another dataset or with further parameters
        // would not count.
        runsAskedForThisDataset |= r.rawPath == kRuns && r.rawQuery == "dataset_id=ds";
    }
    EXPECT_TRUE(runsAskedForThisDataset);

    // The cases fail: nothing changes.
    rig.gateway.on("GET", kCases, FakeReply::detail(500, "cases down"));
    // The runs would now answer with an empty list. If they were applied although the cases
    // failed, the count below would drop from 1 to 0.
    serveRuns(Json::array());
    runTask(model->loadDatasetContent());
    EXPECT_EQ(caseIds(*model), std::vector<std::string>{"c1"});
    EXPECT_EQ(model->runs().size(), 1u);
    EXPECT_EQ(model->errorMessage().rfind("Failed to fetch dataset content: ", 0), 0u);
    EXPECT_NE(model->errorMessage().find("cases down"), std::string::npos);

    // The runs fail: the new cases are kept, the runs are not.
    serveCases(Json::array({caseJson("c2", {{"x", "1"}})}));
    rig.gateway.on("GET", kRuns, FakeReply::detail(500, "runs down"));
    runTask(model->loadDatasetContent());
    // The cases are stored before the runs are asked about, so a failure of the runs leaves new
    // cases beside the old run.
    EXPECT_EQ(caseIds(*model), std::vector<std::string>{"c2"});
    EXPECT_EQ(model->runs().size(), 1u);
    EXPECT_NE(model->errorMessage().find("runs down"), std::string::npos);
    EXPECT_TRUE(model->showErrorAlert());
}

// --- The editor: the sheet's rules --------------------------------------------------

TEST_F(DatasetEditorModelTest, AddVariableRules) {
    model->beginNewTestCase();
    EXPECT_FALSE(model->canSave());
    struct Step {
        const char* key;
        const char* value;
        bool added;
    };
    // Of seven steps two are refused, for an empty key and an empty value. Five are added, but the
    // second "b" overwrites the first, so four variables remain, with "b" at "4". Keys differ by
    // case, and a blank is a valid key and value.
    const std::vector<Step> steps = {
        {"", "v", false}, {"k", "", false}, {"b", "1", true}, {"A", "2", true},
        {"a", "3", true}, {"b", "4", true}, {" ", " ", true},
    };
    for (const Step& s : steps) {
        model->setNewVariableKey(s.key);
        model->setNewVariableValue(s.value);
        model->addVariable();
        // The fields empty only when the pair was taken; after a refusal they keep what was typed.
        EXPECT_EQ(model->newVariableKey(), s.added ? "" : s.key) << s.key << "=" << s.value;
        EXPECT_EQ(model->newVariableValue(), s.added ? "" : s.value) << s.key << "=" << s.value;
    }
    const auto shown = DatasetEditorModel::sortedVariables(model->newVariables());
    // The order is that of the character codes: blank (32), "A" (65), "a" (97), "b" (98), whatever
    // the order of adding or the locale.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {" ", " "}, {"A", "2"}, {"a", "3"}, {"b", "4"}};
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(model->canSave());
    for (const auto& [key, value] : expected) {
        model->removeVariable(key);
    }
    EXPECT_FALSE(model->canSave()) << "disabled again without variables";
}

TEST_F(DatasetEditorModelTest, SaveBodiesCreateAppendsAndUpdateReplacesInPlace) {
    loadWith(Json::array({caseJson("c1", {{"x", "1"}}, "old"), caseJson("c2", {{"y", "2"}})}));
    // A new case with blanks for its expected output and no rubric.
    rig.gateway.on("POST", kCases, FakeReply::json(caseJson("c3", {{"q", "v"}}, " "), 201));
    model->beginNewTestCase();
    model->setNewVariableKey("q");
    model->setNewVariableValue("v");
    model->addVariable();
    model->setNewExpectedOutput(" ");
    runTask(model->saveTestCase());
    ASSERT_EQ(requestsOf(rig, "POST").size(), 1u);
    // A blank expected output is content and is sent; the untouched rubric is empty and its key is
    // left out altogether.
    EXPECT_EQ(requestsOf(rig, "POST")[0].json(),
              (Json{{"variables", {{"q", "v"}}}, {"expected_output", " "}}));
    // The saved case is appended under the id from the reply, without fetching the list again.
    EXPECT_EQ(caseIds(*model), (std::vector<std::string>{"c1", "c2", "c3"}));
    EXPECT_FALSE(model->showCreateTestCase());
    EXPECT_FALSE(model->editingTestCase());

    // Editing c1: the expected output cleared is left out, not sent as null.
    rig.gateway.on("PUT", kCases + "/c1", FakeReply::json(caseJson("c1", {{"x", "9"}})));
    // Opening a case for editing fills the sheet's fields from it, so variables that are not
    // touched are sent back unchanged.
    model->beginEditing(model->testCases()[0]);
    EXPECT_EQ(model->newExpectedOutput(), "old");
    model->setNewExpectedOutput("");
    model->setNewRubric("Exact match");
    runTask(model->saveTestCase());
    ASSERT_EQ(requestsOf(rig, "PUT").size(), 1u);
    EXPECT_EQ(requestsOf(rig, "PUT")[0].json(),
              (Json{{"variables", {{"x", "1"}}}, {"rubric", "Exact match"}}));
    EXPECT_EQ(caseIds(*model), (std::vector<std::string>{"c1", "c2", "c3"}));
    // The request carried "1" for x and the reply says "9": the row is taken from the server's
    // answer, not from what was typed. It also keeps its place at the front.
    EXPECT_EQ(model->testCases()[0].variables.at("x"), "9");
    EXPECT_FALSE(model->testCases()[0].expectedOutput);
}

// A key and a value typed but not yet added go with the case, as "Add" would
// have added them (a typed key replaces the value it had); the fields empty.
TEST_F(DatasetEditorModelTest, ATypedPairGoesWithTheCase) {
    loadWith(Json::array({caseJson("c1", {{"x", "1"}, {"y", "1"}})}));
    rig.gateway.on("POST", kCases, FakeReply::json(caseJson("c2", {{"k", "v"}}), 201));
    rig.gateway.on("PUT", kCases + "/c1", FakeReply::json(caseJson("c1", {{"x", "2"}})));
    model->beginNewTestCase();
    model->setNewVariableKey("k");
    model->setNewVariableValue("v");
    model->addVariable();
    model->setNewVariableKey("typed");
    model->setNewVariableValue("pair");
    // "typed" was never added by hand; saving has to take it in along with "k", which was.
    runTask(model->saveTestCase());
    ASSERT_EQ(requestsOf(rig, "POST").size(), 1u);
    EXPECT_EQ(requestsOf(rig, "POST")[0].json(), (Json{{"variables", {{"k", "v"}, {"typed", "pair"}}}}));
    EXPECT_EQ(model->newVariableKey(), "");
    EXPECT_EQ(model->newVariableValue(), "");

    model->beginEditing(model->testCases()[0]);
    model->setNewVariableKey("x");
    model->setNewVariableValue("2");
    // Here nothing is added by hand at all. The typed x=2 overrides the case's x=1, while y=1 goes
    // along unchanged.
    runTask(model->saveTestCase());
    ASSERT_EQ(requestsOf(rig, "PUT").size(), 1u);
    EXPECT_EQ(requestsOf(rig, "PUT")[0].json(), (Json{{"variables", {{"x", "2"}, {"y", "1"}}}}));
}

TEST_F(DatasetEditorModelTest, FailedSaveKeepsTheSheetAndADoublePressSendsOnce) {
    loadWith(Json::array());
    rig.gateway.on("POST", kCases, FakeReply::detail(500, "disk full").after(200ms));
    model->beginNewTestCase();
    model->setNewVariableKey("k");
    model->setNewVariableValue("v");
    model->addVariable();
    // Started but not finished: the 200 ms delay keeps this request running while the second press
    // is tried.
    auto first = model->saveTestCase();
    EXPECT_FALSE(model->canSave()) << "Save is disabled while its request runs";
    // The second press must come to its end without sending anything, which the count of one POST
    // confirms.
    runTask(model->saveTestCase());
    runTask(std::move(first));
    EXPECT_EQ(requestsOf(rig, "POST").size(), 1u);
    EXPECT_TRUE(model->showCreateTestCase());
    EXPECT_EQ(model->newVariables().size(), 1u);
    // After the failure the sheet is still open with its variable, and Save works again, so the
    // user can simply retry.
    EXPECT_TRUE(model->canSave());
    EXPECT_EQ(model->errorMessage().rfind("Failed to save test case: ", 0), 0u) << model->errorMessage();
    EXPECT_NE(model->errorMessage().find("disk full"), std::string::npos);
}

// --- The editor: deletion -----------------------------------------------------------

TEST_F(DatasetEditorModelTest, TwoRowsDeletedSendTwoDeletesInOrderAndAFailureStopsNothing) {
    loadWith(Json::array(
        {caseJson("c1", {{"x", "1"}}), caseJson("c/2", {{"x", "2"}}), caseJson("c3", {{"x", "3"}})}));
    rig.gateway.on("DELETE", kCases + "/c1", FakeReply::detail(500, "locked"));
    rig.gateway.on("DELETE", kCases + "/c%2F2", FakeReply::empty());
    // The positions are given backwards, but the requests follow the order of the list: "c1"
    // first, then "c/2". The slash in the id is sent as %2F so that it stays within one path
    // segment.
    auto task = model->deleteTestCases({1, 0});
    EXPECT_EQ(caseIds(*model), std::vector<std::string>{"c3"}) << "rows leave at once";
    runTask(std::move(task));
    const auto deletes = requestsOf(rig, "DELETE");
    // The first deletion fails and the second is still sent.
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0].rawPath, kCases + "/c1");
    EXPECT_EQ(deletes[1].rawPath, kCases + "/c%2F2");
    EXPECT_EQ(model->errorMessage().rfind("Failed to delete test case: ", 0), 0u) << model->errorMessage();
    EXPECT_NE(model->errorMessage().find("locked"), std::string::npos);
    // A failed deletion does not put the row back; the list shows it again only if a later load
    // returns it.
    EXPECT_EQ(caseIds(*model), std::vector<std::string>{"c3"}) << "the failed one stays out";
}

TEST_F(DatasetEditorModelTest, ADeletionRunsToItsEndAfterTheEditorIsGone) {
    loadWith(Json::array({caseJson("c1", {{"x", "1"}}), caseJson("c2", {{"x", "2"}})}));
    // The delay holds the first deletion open long enough for the model to be destroyed while it
    // waits, and the failure gives the task an error to deal with when there is no model left to
    // show it.
    rig.gateway.on("DELETE", kCases + "/c1", FakeReply::detail(500, "slow failure").after(200ms));
    rig.gateway.on("DELETE", kCases + "/c2", FakeReply::empty());
    auto task = model->deleteTestCases({0, 1});
    ASSERT_TRUE(rig.gateway.waitForRequests(rig.gateway.requests().size() + 1));
    model.reset(); // another dataset selected: the editor is replaced
    runTask(std::move(task));
    const auto deletes = requestsOf(rig, "DELETE");
    ASSERT_EQ(deletes.size(), 2u);
    // The second request was not sent yet when the model went away, so the task must own whatever
    // it needs to go on: the ids, the dataset and its way to the gateway.
    EXPECT_EQ(deletes[1].rawPath, kCases + "/c2");
}

TEST_F(DatasetEditorModelTest, AClientWithoutEndpointFailsBeforeSending) {
    loadWith(Json::array({caseJson("c1", {{"x", "1"}})}));
    // Cleared after the load, because the load itself needs a working endpoint.
    rig.prefs.setText(PrefKey::antigravityEndpoint, QString());
    const size_t before = rig.gateway.requests().size();
    model->deleteTestCase(model->testCases()[0]);
    // The test has no task to run to its end here, so the alert is the sign that the deletion has
    // finished.
    ASSERT_TRUE(waitUntil([&] { return model->showErrorAlert(); }));
    EXPECT_EQ(rig.gateway.requests().size(), before);
    EXPECT_EQ(model->errorMessage(),
              "Failed to delete test case: Client node requires a valid MagicDNS endpoint.");
    // The row leaves the list at once, even though no request was ever made for it.
    EXPECT_TRUE(model->testCases().empty());
}

// --- Import and export --------------------------------------------------------------

TEST_F(DatasetEditorModelTest, ImportSendsTheTextAsIsReloadsThenClosesAndClears) {
    for (const std::string& format : {"json", "csv"}) {
        loadWith(Json::array());
        // Drops the requests of loadWith and of the previous format, so that the counts below
        // cover this import alone.
        rig.gateway.clearRequests();
        // Cutting the last five characters, "cases", from the path leaves ".../datasets/ds/", to
        // which "import" is added.
        rig.gateway.on("POST", kCases.chopped(5) + "import",
                       FakeReply::json(Json{{"imported", 1}}).after(150ms));
        serveCases(Json::array({caseJson("i1", {{"x", "1"}})}));
        model->setShowImportOptions(true);
        model->setImportData("");
        EXPECT_FALSE(model->canImport());
        // The leading blank and the final line break are there to be found again in the request:
        // the text must not be trimmed.
        model->setImportData(" x,y\n");
        EXPECT_TRUE(model->canImport());
        auto first = model->performImport(format);
        EXPECT_FALSE(model->canImport()) << "both buttons are disabled while it runs";
        // While the first import waits for its reply, a second one must end without a request; a
        // single POST is expected below.
        runTask(model->performImport(format));
        EXPECT_TRUE(model->showImportOptions()) << "open until the reload ends";
        runTask(std::move(first));
        const auto posts = requestsOf(rig, "POST");
        ASSERT_EQ(posts.size(), 1u) << format;
        EXPECT_EQ(posts[0].json(), (Json{{"format", format}, {"data", " x,y\n"}}));
        EXPECT_EQ(caseIds(*model), std::vector<std::string>{"i1"});
        // One GET for the cases and one for the runs, both sent after the import was answered.
        EXPECT_EQ(requestsOf(rig, "GET").size(), 2u) << "both lists reloaded";
        EXPECT_FALSE(model->showImportOptions());
        EXPECT_EQ(model->importData(), "");
    }
}

TEST_F(DatasetEditorModelTest, FailedImportKeepsSheetAndText) {
    loadWith(Json::array());
    rig.gateway.on("POST", "/api/v2/evals/datasets/ds/import", FakeReply::detail(400, "bad csv"));
    model->setShowImportOptions(true);
    model->setImportData("a;b");
    runTask(model->performImport("csv"));
    EXPECT_TRUE(model->showImportOptions());
    EXPECT_EQ(model->importData(), "a;b");
    // Sheet and text are still there and the import is allowed again, so the user can correct the
    // text and retry.
    EXPECT_TRUE(model->canImport());
    EXPECT_EQ(model->errorMessage().rfind("Import failed: ", 0), 0u) << model->errorMessage();
    EXPECT_NE(model->errorMessage().find("bad csv"), std::string::npos);
}

TEST_F(DatasetEditorModelTest, ExportReplacesTheClipboardAndAFailureLeavesIt) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    const QByteArray route = "/api/v2/evals/datasets/ds/export";
    struct Case {
        FakeReply reply;
        QString expected;
        bool fails;
    };
    // An empty export is still a success and empties the clipboard. A reply with status 200 but no
    // "markdown" counts as a failure, like a server error, and leaves the clipboard alone.
    const std::vector<Case> cases = {
        {FakeReply::json(Json{{"markdown", "# Set\n| x |"}}), QStringLiteral("# Set\n| x |"), false},
        {FakeReply::json(Json{{"markdown", ""}}), QString(), false},
        {FakeReply::detail(500, "export down"), QStringLiteral("held before"), true},
        {FakeReply::json(Json{{"text", "wrong shape"}}), QStringLiteral("held before"), true},
    };
    for (const Case& c : cases) {
        // The clipboard outlives each case, so the known text is put back first; otherwise a
        // failed case would show the previous export.
        clipboard->setText(QStringLiteral("held before"));
        rig.gateway.on("GET", route, c.reply);
        // The model is shared by the cases. Without this, the alert of the third case would still
        // be up and the fourth would pass without failing on its own.
        model->dismissError();
        runTask(model->performExport());
        EXPECT_EQ(clipboard->text(), c.expected);
        EXPECT_EQ(model->showErrorAlert(), c.fails);
        if (c.fails) {
            EXPECT_EQ(model->errorMessage().rfind("Export failed: ", 0), 0u) << model->errorMessage();
        }
    }
}

// --- The list's rows -------------------------------------------------------------

TEST(TestCaseListModel, RowsListVariablesByCodePointAndShowOnlyANonEmptyExpectedOutput) {
    struct Case {
        Json expected;
        QVariant shown;
    };
    // Null and the empty text both give an invalid QVariant, meaning that there is nothing to
    // show. A blank is a real expected output and is shown.
    const std::vector<Case> cases = {
        {nullptr, QVariant()},
        {"", QVariant()},
        {" ", QVariant(QStringLiteral(" "))},
        {"42", QVariant(QStringLiteral("42"))},
    };
    for (const Case& c : cases) {
        TestCaseListModel model;
        model.setTestCases({wire::fromJson<EvaluationTestCaseDTO>(
            caseJson("c1", {{"b", "3"}, {"A", "1"}, {"a", "2"}}, c.expected))});
        ASSERT_EQ(model.rowCount(), 1);
        const QModelIndex index = model.index(0);
        // The role gives one flat list in which keys and values alternate, sorted by key: "A" (65)
        // before "a" (97) before "b" (98). A reader must take the entries in pairs.
        EXPECT_EQ(index.data(TestCaseListModel::VariablesRole).toStringList(),
                  (QStringList{"A", "1", "a", "2", "b", "3"}));
        EXPECT_EQ(index.data(TestCaseListModel::ExpectedOutputRole), c.shown) << c.expected.dump();
    }
}
