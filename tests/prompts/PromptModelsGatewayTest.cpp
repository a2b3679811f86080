// The prompt studio's and the editor's gateway work against the fake gateway:
// loads, create, delete, versions, save, validation, preview and diff; the
// dropping of answers for a prompt no longer shown; the loads that end with
// a page left before the gateway answers.

#include "core/DetachedTask.h"
#include "prompts/PromptEditorModel.h"
#include "prompts/PromptStudioModel.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "support/PageReadsRelease.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {
// The description is null by default, so each test that decodes this entry also covers a prompt
// without one. The fixed is_favorite of false matters to the tests that filter by favorites.
Json promptJson(const std::string& id, bool favorite = false, std::vector<std::string> tags = {}) {
    return Json{{"id", id},
                {"name", "Prompt " + id},
                {"description", nullptr},
                {"tags", tags},
                {"is_favorite", favorite},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"},
                {"version_count", 1},
                {"latest_version", 1}};
}

// The version doubles as the day of the month behind a fixed "0", so it must stay within 1 to 9:
// version 2 gives the id "p1-v2" and the day 2026-12-02, while 10 would give the malformed day
// "010".
Json versionJson(const std::string& promptId, std::int64_t version, const std::string& content) {
    return Json{{"id", promptId + "-v" + std::to_string(version)},
                {"prompt_id", promptId},
                {"version", version},
                {"content", content},
                {"author", nullptr},
                {"created_at", "2026-12-0" + std::to_string(version) + "T10:00:00Z"}};
}

// Decodes the same JSON the fake gateway serves, so a prompt handed straight to a model has the
// same fields as one that was loaded.
PromptDTO promptDto(const std::string& id) {
    return wire::fromJson<PromptDTO>(promptJson(id));
}

const QByteArray kPrompts = "/api/v2/prompts";

class PromptStudioModelTest : public ::testing::Test {
protected:
    // Declared before the model, which is built from the rig's controller. Members are destroyed
    // in reverse order, so the controller also outlives the model.
    RuntimeFacadeRig rig;
    PromptStudioModel model{*rig.controller};

    // Replaces the answer for the next loads, so a test can change what the gateway holds between
    // two calls of loadPrompts().
    void serve(const Json& list) { rig.gateway.on("GET", kPrompts, FakeReply::json(list)); }
};
} // namespace

// The list arrives as "b", "a" and must stay that way, which a sort by id would break. The second
// answer lacks the selected "a", so the reload has to drop the selection.
TEST_F(PromptStudioModelTest, LoadKeepsOrderAndClearsASelectionThatIsGone) {
    serve(Json::array({promptJson("b"), promptJson("a")}));
    runTask(model.loadPrompts());
    ASSERT_EQ(model.prompts().size(), 2u);
    EXPECT_EQ(model.prompts()[0].id, "b");
    model.selectPrompt("a");
    serve(Json::array({promptJson("b")}));
    runTask(model.loadPrompts());
    EXPECT_FALSE(model.selectedPromptId());
    EXPECT_FALSE(model.isLoading());
}

TEST_F(PromptStudioModelTest, FailedLoadKeepsTheListAndRaisesTheError) {
    serve(Json::array({promptJson("a")}));
    runTask(model.loadPrompts());
    model.selectPrompt("a");
    rig.gateway.on("GET", kPrompts, FakeReply::detail(500, "database locked"));
    runTask(model.loadPrompts());
    ASSERT_EQ(model.prompts().size(), 1u);
    EXPECT_EQ(model.selectedPromptId(), std::optional<std::string>("a"));
    ASSERT_TRUE(model.error());
    EXPECT_EQ(model.error()->source, "Prompts");
    // rfind() with position 0 can match only at the start, so a result of 0 means the message
    // begins with this prefix. The gateway's own detail is looked for separately, anywhere in the
    // text.
    EXPECT_EQ(model.error()->message.rfind("Failed to fetch prompts: ", 0), 0u) << model.error()->message;
    EXPECT_NE(model.error()->message.find("database locked"), std::string::npos);
    EXPECT_FALSE(model.error()->retryable);
    EXPECT_TRUE(model.error()->recoverable);
    EXPECT_FALSE(model.isLoading());
}

// The chosen tag stays in force after its last prompt is gone: the filter then matches nothing,
// and does not fall back to showing everything. Only resetting the tag to nullopt brings "b" back.
TEST_F(PromptStudioModelTest, TagFilterOfAVanishedTagListsNothingAndIsNoLongerOffered) {
    serve(Json::array({promptJson("a", false, {"old"}), promptJson("b", false, {"new"})}));
    runTask(model.loadPrompts());
    model.setSelectedTag("old");
    serve(Json::array({promptJson("b", false, {"new"})}));
    runTask(model.loadPrompts());
    EXPECT_TRUE(model.filteredPrompts().empty());
    EXPECT_EQ(model.allTags(), std::vector<std::string>{"new"});
    model.setSelectedTag(std::nullopt);
    EXPECT_EQ(model.filteredPrompts().size(), 1u);
}

TEST_F(PromptStudioModelTest, CreateSendsTheSheetAsTypedAndSelectsTheNewPrompt) {
    struct Case {
        const char* name;
        std::string content;
        bool filterHides;
        bool reloadFails;
    };
    // Each row changes one condition. The last two separate three things that are easy to mix up:
    // which id is selected, whether that prompt is in the loaded list, and whether the filters let
    // it show.
    const std::vector<Case> cases = {
        {"name only", "", false, false},
        {"content untrimmed", "  Review {{code}}\n\n", false, false},
        {"a filter hides it", "x", true, false},
        {"the reload fails", "x", false, true},
    };
    for (const Case& c : cases) {
        // A fresh rig and model for each case keep the request log, the filter and the selection
        // of one case out of the next.
        RuntimeFacadeRig r;
        PromptStudioModel m(*r.controller);
        r.gateway.on("POST", kPrompts, FakeReply::json(promptJson("new-1"), 201));
        r.gateway.on("GET", kPrompts,
                     c.reloadFails ? FakeReply::detail(500, "down")
                                   : FakeReply::json(Json::array({promptJson("new-1")})));
        // The served prompt is not a favorite, so turning this filter on hides it from
        // filteredPrompts() although it is loaded.
        m.setShowFavoritesOnly(c.filterHides);
        m.setShowCreatePrompt(true);
        m.setNewPromptName(" Code Reviewer ");
        m.setNewPromptContent(c.content);
        runTask(m.createPrompt());
        const auto posts = r.facadeRequests();
        const auto post =
            std::find_if(posts.begin(), posts.end(), [](const auto& q) { return q.method == "POST"; });
        ASSERT_NE(post, posts.end()) << c.name;
        const Json body = post->json();
        EXPECT_EQ(body.at("name"), " Code Reviewer ") << c.name;
        // An empty text leaves the key out of the body altogether; it is not sent as an empty
        // string. Other text, and the name, go out with their spaces and line breaks intact.
        if (c.content.empty()) {
            EXPECT_FALSE(body.contains("initial_content")) << c.name;
        } else {
            EXPECT_EQ(body.at("initial_content"), c.content) << c.name;
        }
        EXPECT_EQ(m.selectedPromptId(), std::optional<std::string>("new-1")) << c.name;
        EXPECT_FALSE(m.showCreatePrompt()) << c.name;
        EXPECT_TRUE(m.newPromptName().empty()) << c.name;
        // The id comes from the answer to the POST, so it is selected even if the reload fails.
        // Looking up the prompt itself needs the list: with the filter on it is found while the
        // filtered list is empty, and after a failed reload both come up empty.
        EXPECT_EQ(m.selectedPrompt().has_value(), !c.reloadFails) << c.name;
        EXPECT_EQ(m.filteredPrompts().empty(), c.filterHides || c.reloadFails) << c.name;
    }
}

TEST_F(PromptStudioModelTest, DoublePressOnCreateSendsOneRequest) {
    // The delay keeps the first request open while the second press is made. With an immediate
    // answer the first create could be over by then, and the test would prove nothing.
    rig.gateway.on("POST", kPrompts, FakeReply::json(promptJson("n"), 201).after(150ms));
    serve(Json::array({promptJson("n")}));
    model.setNewPromptName("N");
    auto first = model.createPrompt();
    EXPECT_FALSE(model.canCreate());
    // Runs to its end while the first create is still waiting for its answer, so it must return
    // without sending. Only then is the first one awaited.
    runTask(model.createPrompt());
    runTask(std::move(first));
    EXPECT_EQ(rig.countOf("POST", kPrompts), 1u);
    EXPECT_EQ(model.selectedPromptId(), std::optional<std::string>("n"));
}

TEST_F(PromptStudioModelTest, FailedCreateKeepsTheSheetAsTyped) {
    rig.gateway.on("POST", kPrompts, FakeReply::detail(422, "name taken"));
    model.setShowCreatePrompt(true);
    model.setNewPromptName("N");
    model.setNewPromptContent("C");
    runTask(model.createPrompt());
    EXPECT_TRUE(model.showCreatePrompt());
    EXPECT_EQ(model.newPromptName(), "N");
    EXPECT_EQ(model.newPromptContent(), "C");
    ASSERT_TRUE(model.error());
    EXPECT_EQ(model.error()->message.rfind("Failed to create prompt: ", 0), 0u);
    // True again only if the failed create has released its busy state and kept the name, so the
    // user can press again without retyping.
    EXPECT_TRUE(model.canCreate());
}

TEST_F(PromptStudioModelTest, DeletingTheSelectedPromptClearsTheSelection) {
    // This answer is never changed, so the reloads after the deletes still contain "a". The
    // selection must therefore be cleared by the delete itself, not by a reload that finds the
    // prompt missing.
    serve(Json::array({promptJson("a"), promptJson("b")}));
    runTask(model.loadPrompts());
    rig.gateway.on("DELETE", "/api/v2/prompts/a", FakeReply::empty());
    rig.gateway.on("DELETE", "/api/v2/prompts/b", FakeReply::empty());
    model.selectPrompt("a");
    runTask(model.deletePrompt("b")); // another prompt: the selection stays
    EXPECT_EQ(model.selectedPromptId(), std::optional<std::string>("a"));
    runTask(model.deletePrompt("a"));
    EXPECT_FALSE(model.selectedPromptId());
    // One read from the explicit load and one after each of the two successful deletes.
    EXPECT_EQ(rig.countOf("GET", kPrompts), 3u);
}

// The reverse of a successful delete: the row and the selection may go only once the gateway has
// confirmed, so an error leaves both in place.
TEST_F(PromptStudioModelTest, FailedDeleteKeepsRowAndSelection) {
    serve(Json::array({promptJson("a")}));
    runTask(model.loadPrompts());
    model.selectPrompt("a");
    rig.gateway.on("DELETE", "/api/v2/prompts/a", FakeReply::detail(500, "no"));
    runTask(model.deletePrompt("a"));
    EXPECT_EQ(model.selectedPromptId(), std::optional<std::string>("a"));
    EXPECT_EQ(model.prompts().size(), 1u);
    ASSERT_TRUE(model.error());
    EXPECT_EQ(model.error()->message.rfind("Failed to delete prompt: ", 0), 0u);
}

namespace {
class PromptEditorModelTest : public ::testing::Test {
protected:
    RuntimeFacadeRig rig;
    // Counts the runs of the callback given to the model. It is declared before the model because
    // the callback writes to it through the fixture.
    int updates = 0;
    PromptEditorModel model{*rig.controller, promptDto("p1"), [this] { ++updates; }};

    // The delay holds back the answer, not the registration, so a test can switch prompts while a
    // read is open.
    void serveVersions(const std::string& id, const Json& list, std::chrono::milliseconds delay = 0ms) {
        rig.gateway.on("GET", QByteArray("/api/v2/prompts/") + id.c_str() + "/versions",
                       FakeReply::json(list).after(delay));
    }
};
} // namespace

// Loading overwrites whatever was typed with the content of the first element, here version 2. An
// empty list counts as a successful load too: it clears the text, and with nothing in the editor
// saving is disabled.
TEST_F(PromptEditorModelTest, VersionsFillTheEditorFromTheFirstElement) {
    serveVersions("p1", Json::array({versionJson("p1", 2, "second"), versionJson("p1", 1, "first")}));
    model.setCurrentContent("typed");
    runTask(model.loadVersions());
    EXPECT_EQ(model.versions().size(), 2u);
    EXPECT_EQ(model.currentContent(), "second");
    serveVersions("p1", Json::array());
    runTask(model.loadVersions());
    EXPECT_EQ(model.currentContent(), "");
    EXPECT_FALSE(model.canSave());
}

// Unlike a successful load, a failed one must not touch the editor: the typed text and the one
// version loaded earlier both survive, and the alert carries the error.
TEST_F(PromptEditorModelTest, FailedVersionLoadKeepsTextAndRaisesTheAlert) {
    serveVersions("p1", Json::array({versionJson("p1", 1, "first")}));
    runTask(model.loadVersions());
    rig.gateway.on("GET", "/api/v2/prompts/p1/versions", FakeReply::detail(500, "boom"));
    model.setCurrentContent("typed");
    runTask(model.loadVersions());
    EXPECT_EQ(model.currentContent(), "typed");
    EXPECT_EQ(model.versions().size(), 1u);
    EXPECT_TRUE(model.showErrorAlert());
    EXPECT_EQ(model.errorMessage().rfind("Error loading versions: ", 0), 0u);
}

TEST_F(PromptEditorModelTest, SaveSendsTheTextUntrimmedReloadsAndCallsTheCallback) {
    rig.gateway.on("POST", "/api/v2/prompts/p1/versions", FakeReply::json(versionJson("p1", 2, "  \n"), 201));
    serveVersions("p1", Json::array({versionJson("p1", 2, "  \n"), versionJson("p1", 1, "first")}));
    // Only whitespace, so any trimming on the way would show up as a different body.
    model.setCurrentContent("  \n");
    runTask(model.saveVersion());
    // No load has run before the save, so the first request in the log is the POST. The read that
    // follows it is seen in the two versions the model ends up with.
    const auto post = rig.facadeRequests().front();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.json(), Json({{"content", "  \n"}}));
    EXPECT_EQ(model.versions().size(), 2u);
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(model.isSaving());
}

TEST_F(PromptEditorModelTest, ASecondSaveWhileOneRunsSendsNothing) {
    rig.gateway.on("POST", "/api/v2/prompts/p1/versions",
                   FakeReply::json(versionJson("p1", 2, "draft"), 201).after(std::chrono::milliseconds(150)));
    serveVersions("p1", Json::array({versionJson("p1", 2, "draft")}));
    model.setCurrentContent("draft");
    auto first = model.saveVersion();
    // Makes sure the first save is under way before the second is tried; the delayed answer then
    // keeps it open.
    ASSERT_TRUE(waitUntil([&] { return model.isSaving(); }));
    EXPECT_FALSE(model.canSave());
    runTask(model.saveVersion()); // pressed again while the first one runs
    runTask(std::move(first));
    const auto requests = rig.facadeRequests();
    // The log also holds the reload after the save, so only the POSTs are counted.
    const auto posts = std::count_if(requests.begin(), requests.end(),
                                     [](const auto& r) { return r.method == "POST"; });
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(model.isSaving());
}

TEST_F(PromptEditorModelTest, FailedSaveKeepsTheTextAndAllowsARetry) {
    rig.gateway.on("POST", "/api/v2/prompts/p1/versions", FakeReply::detail(500, "disk full"));
    model.setCurrentContent("draft");
    runTask(model.saveVersion());
    EXPECT_EQ(model.currentContent(), "draft");
    EXPECT_TRUE(model.showErrorAlert());
    EXPECT_EQ(model.errorMessage().rfind("Failed to save version: ", 0), 0u);
    EXPECT_NE(model.errorMessage().find("disk full"), std::string::npos);
    // The callback reports a stored version, so it must not run for a save that failed.
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(model.canSave());
}

TEST_F(PromptEditorModelTest, ValidationSendsTheEditorsTextEmptyIncluded) {
    rig.gateway.on("POST", "/api/v2/prompts/validate",
                   FakeReply::json(Json{{"ok", false},
                                        {"variables", Json::array()},
                                        {"includes", Json::array()},
                                        {"warnings", Json::array()},
                                        {"errors", Json::array({"empty"})}}));
    for (const std::string text : {"", "Hello {{name}} "}) {
        // Empties the log so that front() is the request of this round and not the one from the
        // round before.
        rig.gateway.clearRequests();
        model.setCurrentContent(text);
        runTask(model.validate());
        // The empty text is sent like any other, so judging it is left to the gateway and not cut
        // short in the model.
        EXPECT_EQ(rig.facadeRequests().front().json(), Json({{"content", text}}));
    }
    ASSERT_TRUE(model.validationResult());
    EXPECT_EQ(model.validationResult()->errors, std::vector<std::string>{"empty"});
    rig.gateway.on("POST", "/api/v2/prompts/validate", FakeReply::detail(500, "x"));
    runTask(model.validate());
    EXPECT_TRUE(model.validationResult()); // the previous answer stays
    EXPECT_EQ(model.errorMessage().rfind("Validation failed: ", 0), 0u);
}

TEST_F(PromptEditorModelTest, PreviewSendsNoVersionAndShowsAFailureInPlace) {
    rig.gateway.on("POST", "/api/v2/prompts/preview", FakeReply::json(Json{{"expanded", "Hello there"}}));
    runTask(model.loadPreview());
    // The body names only the prompt and an empty set of variables. Comparing the whole object
    // means that an added version key would fail the test.
    EXPECT_EQ(rig.facadeRequests().front().json(),
              Json({{"prompt_id", "p1"}, {"variables", Json::object()}}));
    EXPECT_EQ(model.previewText(), "Hello there");
    rig.gateway.on("POST", "/api/v2/prompts/preview", FakeReply::detail(404, "no version"));
    runTask(model.loadPreview());
    // A failed preview replaces the preview text with the error and leaves the alert down, unlike
    // loading, saving, validating and comparing, which report through errorMessage().
    EXPECT_EQ(model.previewText().rfind("Error: ", 0), 0u);
    EXPECT_NE(model.previewText().find("no version"), std::string::npos);
    EXPECT_FALSE(model.showErrorAlert());
}

// A comparison needs a selected version and a loaded list. The first two calls lack one or both
// and must send nothing. With version 1 selected and 3 at the head of the list, the path is
// versions/1/diff/3, so the older one comes first.
TEST_F(PromptEditorModelTest, CompareAsksOlderThenLatestAndNeedsBoth) {
    runTask(model.compareWithLatest()); // nothing tapped, no versions
    serveVersions("p1", Json::array({versionJson("p1", 3, "c"), versionJson("p1", 1, "a")}));
    runTask(model.loadVersions());
    runTask(model.compareWithLatest()); // still nothing tapped
    EXPECT_EQ(rig.countOf("GET", "/api/v2/prompts/p1/versions/1/diff/3"), 0u);

    rig.gateway.on("GET", "/api/v2/prompts/p1/versions/1/diff/3",
                   FakeReply::json(Json::array(
                       {Json{{"type", "removed"}, {"text", "a"}}, Json{{"type", "added"}, {"text", "c"}}})));
    // Index 1 is version 1, because the list keeps the order in which it was served. Selecting it
    // also puts its text in the editor.
    model.selectVersion(model.versions()[1]);
    EXPECT_EQ(model.currentContent(), "a");
    runTask(model.compareWithLatest());
    EXPECT_EQ(rig.countOf("GET", "/api/v2/prompts/p1/versions/1/diff/3"), 1u);
    ASSERT_EQ(model.diffLines().size(), 2u);
    EXPECT_EQ(model.diffLines()[1].type, "added");

    rig.gateway.on("GET", "/api/v2/prompts/p1/versions/1/diff/3", FakeReply::detail(500, "x"));
    runTask(model.compareWithLatest());
    // A failed comparison keeps the two lines of the previous one and only sets the message.
    EXPECT_EQ(model.diffLines().size(), 2u);
    EXPECT_EQ(model.errorMessage().rfind("Diff failed: ", 0), 0u);
}

TEST_F(PromptEditorModelTest, CompareWithNoVersionsDoesNothing) {
    serveVersions("p1", Json::array({versionJson("p1", 1, "a")}));
    runTask(model.loadVersions());
    // Selected while the list still holds it. The reload below then empties the list, so there is
    // no latest version left to compare with.
    model.selectVersion(model.versions()[0]);
    rig.gateway.on("GET", "/api/v2/prompts/p1/versions", FakeReply::detail(500, "x"));
    serveVersions("p1", Json::array());
    runTask(model.loadVersions());
    // Drops the reads made by the loads, so the empty log at the end speaks for the comparison
    // alone.
    rig.gateway.clearRequests();
    runTask(model.compareWithLatest());
    EXPECT_TRUE(rig.facadeRequests().empty());
}

// The read for p1 takes 300 ms and the one for p2 answers at once, so the answers arrive in the
// opposite order to the requests. The later arrival must not overwrite what p2 already shows.
TEST_F(PromptEditorModelTest, ALateAnswerForAnotherPromptIsDropped) {
    serveVersions("p1", Json::array({versionJson("p1", 1, "text of A")}), 300ms);
    serveVersions("p2", Json::array({versionJson("p2", 1, "text of B")}));
    rig.gateway.on("POST", "/api/v2/prompts/p2/versions", FakeReply::json(versionJson("p2", 2, "x"), 201));
    auto slow = model.loadVersions();
    // The request for p1 must have reached the gateway before the prompt is switched; otherwise
    // there would be no outstanding answer to drop.
    ASSERT_TRUE(rig.gateway.waitForRequests(1));
    model.setPrompt(promptDto("p2"));
    runTask(model.loadVersions());
    EXPECT_EQ(model.currentContent(), "text of B");
    // Lets the old load run to its end, so the repeated check below sees the state after the late
    // answer.
    runTask(std::move(slow));
    EXPECT_EQ(model.currentContent(), "text of B");
    EXPECT_EQ(model.versions().front().promptId, "p2");
    // Shows the harm a late answer could do: the text of one prompt saved under another. Both the
    // path and the body have to belong to p2. The reads in the log are skipped by the loop.
    runTask(model.saveVersion());
    for (const auto& r : rig.facadeRequests()) {
        if (r.method == "POST") {
            EXPECT_EQ(r.rawPath, "/api/v2/prompts/p2/versions");
            EXPECT_EQ(r.json(), Json({{"content", "text of B"}}));
        }
    }
}

namespace {
using testsupport::PageReadsCase;

// Each entry pairs the reads a page makes with a way to start them and a test for their end. The
// open functions return without waiting, so the page can be left while its read is still open.
const PageReadsCase kPromptPages[] = {
    {.name = "Studio",
     .reads = {{kPrompts, Json::array({promptJson("p1")})}},
     .open =
         [](RuntimeFacadeRig& rig) {
             auto* model = new PromptStudioModel(*rig.controller);
             model->pageShown();
             return model;
         },
     .loaded =
         [](QObject& page) {
             auto& model = static_cast<PromptStudioModel&>(page);
             // The count is checked along with the loading flag, because a load that failed or has
             // not begun also leaves isLoading() false. The cast holds because the page is the
             // object that open returned.
             return !model.isLoading() && model.prompts().size() == 1;
         }},
    {.name = "Editor",
     .reads = {{"/api/v2/prompts/p1/versions", Json::array({versionJson("p1", 1, "Hello")})}},
     .open =
         [](RuntimeFacadeRig& rig) {
             auto* model = new PromptEditorModel(*rig.controller, promptDto("p1"), [] {});
             // The load is started here by hand and detached, as nobody awaits its task; the
             // studio entry gets its load from pageShown() instead.
             startDetached(model->loadVersions());
             return model;
         },
     .loaded =
         [](QObject& page) {
             auto& model = static_cast<PromptEditorModel&>(page);
             return !model.isLoadingVersions() && model.versions().size() == 1;
         }},
};

class PromptPageReads : public ::testing::TestWithParam<PageReadsCase> {};
} // namespace

// Runs once per page with its own rig, so the connections held by one page's reads cannot affect
// the other.
TEST_P(PromptPageReads, EndWithTheirPageAndFreeTheConnections) {
    RuntimeFacadeRig rig;
    testsupport::expectLeftPagesReleaseTheirReads(rig, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pages, PromptPageReads, ::testing::ValuesIn(kPromptPages),
                         [](const ::testing::TestParamInfo<PageReadsCase>& info) { return info.param.name; });
