// The prompt studio's page and editor offscreen against the fake gateway:
// reached from the window, the list and its alert, F5, the new-prompt sheet,
// the row's "Delete", and the editor's save and tabs.

#include "prompts/PromptStudioView.h"
#include "core/PreferenceKeys.h"
#include "app/MainAppView.h"
#include "app/SectionPages.h"
#include "widgets/AppSheet.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "widgets/AppearanceController.h"
#include "prompts/PromptEditorView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/ListKeyboardCheck.h"
#include "support/RuntimeFacadeRig.h"
#include "support/ScreenshotSupport.h"
#include "support/SectionWindow.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::waitUntil;

namespace {
// A complete prompt as the gateway sends it, with a single version. The description is derived
// from the name: "Alpha" gives "Reviews Alpha".
Json promptJson(const std::string& id, const std::string& name, std::vector<std::string> tags = {},
                bool favorite = false) {
    return Json{{"id", id},
                {"name", name},
                {"description", "Reviews " + name},
                {"tags", tags},
                {"is_favorite", favorite},
                {"created_at", "2026-12-01T10:00:00Z"},
                {"updated_at", "2026-12-01T10:00:00Z"},
                {"version_count", 1},
                {"latest_version", 1}};
}

// The version number is also the day of the creation date, so version 3 is dated 2026-12-03. This
// works for 1 to 9 only: 10 would give the malformed day "010".
Json versionJson(const std::string& promptId, std::int64_t version, const std::string& content) {
    return Json{{"id", promptId + "-v" + std::to_string(version)},
                {"prompt_id", promptId},
                {"version", version},
                {"content", content},
                {"author", nullptr},
                {"created_at", "2026-12-0" + std::to_string(version) + "T10:00:00Z"}};
}

const QByteArray kPrompts = "/api/v2/prompts";

// Each test gets its own fixture object and so a fresh rig. A test first sets the gateway's
// answers with the serve helpers, then calls shownPage, which triggers the first load, and follows
// the traffic with count. Answers can be replaced in the middle of a test to decide what the next
// request gets.
class PromptStudioViewTest : public ::testing::Test {
protected:
    RuntimeFacadeRig rig;

    // Counts requests by exact method and path, so the list's path doesn't match
    // "/api/v2/prompts/a/versions". The record is read anew on each call, which lets waitUntil
    // poll it.
    size_t count(const QByteArray& method, const QByteArray& path) const {
        size_t n = 0;
        for (const auto& r : rig.facadeRequests()) {
            n += (r.method == method && r.rawPath == path) ? 1 : 0;
        }
        return n;
    }
    void serveList(const Json& list) { rig.gateway.on("GET", kPrompts, FakeReply::json(list)); }
    // With a delay the answer arrives late, so a test can act while the request is still under
    // way.
    void serveVersions(const std::string& id, const Json& list, std::chrono::milliseconds delay = 0ms) {
        rig.gateway.on("GET", QByteArray("/api/v2/prompts/") + id.c_str() + "/versions",
                       FakeReply::json(list).after(delay));
    }
    // The page, shown, with its first load done.
    std::unique_ptr<PromptStudioView> shownPage() {
        // The list's answer has to be served before this call, since showing the page starts the
        // load.
        auto page = std::make_unique<PromptStudioView>(*rig.controller);
        page->resize(1200, 800);
        page->show();
        // Not loading is also true before the load has begun, so the request must have been seen
        // too. EXPECT is used because ASSERT would need a void function; after a failure the page
        // is still returned.
        EXPECT_TRUE(waitUntil([&] { return count("GET", kPrompts) >= 1 && !page->model().isLoading(); }));
        return page;
    }
    static void clickRow(PromptStudioView& page, int row) {
        QListWidget* list = page.promptList();
        // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to
        // the list widget around it. The row must already exist, and nothing is waited for after
        // the click.
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
};
} // namespace

TEST_F(PromptStudioViewTest, TheSectionShowsThePage) {
    // The shared registry is only asked whether the section is there. The page under test comes
    // from a separate registry, whose factory ties it to this test's rig.
    EXPECT_TRUE(SectionPages::shared().isAvailable(AppTab::prompts));
    serveList(Json::array());
    rig.prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
    SectionPages pages;
    pages.registerPage(AppTab::prompts, [&] { return new PromptStudioView(*rig.controller); });
    MainAppView main(rig.prefs, pages);
    main.resize(1200, 800);
    main.show();
    main.navigateTab(AppTab::prompts);
    // The cast gives null if the section shows some other widget, for example a placeholder, so
    // the assertion checks the kind of page as well as its presence.
    auto* page = qobject_cast<PromptStudioView*>(main.detail()->root());
    ASSERT_NE(page, nullptr);
    // Exactly one request is expected: opening the section must not load the list twice.
    ASSERT_TRUE(waitUntil([&] { return count("GET", kPrompts) == 1 && !page->model().isLoading(); }));
    EXPECT_TRUE(page->noPromptsView()->isVisible());
    EXPECT_TRUE(page->noSelectionView()->isVisible());

    // F5 reloads wherever the focus is in the window: here still on the
    // sidebar that opened the section.
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    main.sidebar()->setFocus();
    // The key goes to the sidebar, which is outside the page, so the reload works only if the
    // shortcut covers the whole window. The count rises from 1 to 2.
    QTest::keyClick(main.sidebar(), Qt::Key_F5);
    ASSERT_TRUE(waitUntil([&] { return count("GET", kPrompts) == 2 && !page->model().isLoading(); }));
}

TEST_F(PromptStudioViewTest, FailedLoadKeepsTheRowsAndRaisesTheAlertAndF5Reloads) {
    serveList(Json::array({promptJson("a", "Alpha", {"code"}, true), promptJson("b", "Beta")}));
    auto page = shownPage();
    ASSERT_EQ(page->promptList()->count(), 2);
    // Only the next load fails; the two rows from the first one are already shown and must survive
    // it.
    rig.gateway.on("GET", kPrompts, FakeReply::detail(500, "database locked"));
    page->activateWindow();
    page->promptList()->setFocus();
    QTest::keyClick(page->promptList(), Qt::Key_F5);
    ASSERT_TRUE(waitUntil([&] { return page->alert() != nullptr; }));
    EXPECT_EQ(count("GET", kPrompts), 2u);
    EXPECT_EQ(page->alert()->windowTitle(), QStringLiteral("Error"));
    EXPECT_TRUE(page->alert()->text().startsWith(QStringLiteral("Failed to fetch prompts: ")));
    // An emptied list would leave the user with nothing to work on after one failed refresh.
    EXPECT_EQ(page->promptList()->count(), 2);
    // Closing the alert has to clear the model's error too, or the same failure would still be
    // pending.
    page->alert()->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(page->model().error());

    // The context menu's "Refresh" runs the same load.
    serveList(Json::array({promptJson("b", "Beta")}));
    // Row -1 stands for the empty area of the list, where "Refresh" is the only action. A real row
    // also offers "Delete".
    QMenu* menu = page->contextMenuFor(-1);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Refresh"));
    menu->actions()[0]->trigger();
    // The served list has one row where the page had two, so the change of count proves that new
    // data was loaded.
    ASSERT_TRUE(waitUntil([&] { return page->promptList()->count() == 1; }));
    // The menu belongs to the caller, so the test deletes it.
    delete menu;
}

TEST_F(PromptStudioViewTest, SheetCreatesOnceAndOpensTheNewPrompt) {
    serveList(Json::array());
    auto page = shownPage();
    page->newPromptButton()->click();
    ASSERT_NE(page->createSheet(), nullptr);
    EXPECT_TRUE(page->createSheet()->isPrimaryDisabled());
    page->sheetNameField()->setText(QStringLiteral("Reviewer"));
    // The spaces and the line break at the ends are there to show that the text isn't trimmed on
    // its way to the new prompt.
    page->sheetContentField()->setPlainText(QStringLiteral(" Review {{code}} \n"));
    EXPECT_FALSE(page->createSheet()->isPrimaryDisabled());
    // Return in the name field only ends the edit.
    QTest::keyClick(page->sheetNameField(), Qt::Key_Return);
    // A wrongly sent request would need a moment to reach the gateway, so the count of 0 means
    // something only after this pause.
    testsupport::spin(50ms);
    EXPECT_EQ(count("POST", kPrompts), 0u);
    ASSERT_NE(page->createSheet(), nullptr);

    // The 200 ms delay keeps the create request open while the second press below is made.
    rig.gateway.on("POST", kPrompts, FakeReply::json(promptJson("new", "Reviewer"), 201).after(200ms));
    // These answers are set before Create is clicked, because the list and the versions are
    // fetched once the create has succeeded.
    serveList(Json::array({promptJson("new", "Reviewer")}));
    serveVersions("new", Json::array({versionJson("new", 1, " Review {{code}} \n")}));
    QPushButton* create = page->createSheet()->primaryButton();
    create->click();
    EXPECT_FALSE(create->isEnabled()); // a second press cannot send a second create
    // QAbstractButton::click does nothing on a disabled button, so this second press must not
    // raise the count of POST requests above 1.
    create->click();
    // The editor appears only after the delayed answer, and by then the sheet must be gone.
    ASSERT_TRUE(waitUntil([&] { return page->editor() != nullptr; }));
    EXPECT_EQ(count("POST", kPrompts), 1u);
    EXPECT_EQ(page->createSheet(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->editor()->model().versions().empty(); }));
    EXPECT_EQ(page->editor()->editor()->toPlainText(), QStringLiteral(" Review {{code}} \n"));
    EXPECT_EQ(page->editor()->nameLabel()->text(), QStringLiteral("Reviewer"));
}

// "New Prompt" opens with the focus in "Prompt Name": what one types next is
// the name, and Create comes alive with it.
TEST_F(PromptStudioViewTest, TheNewPromptSheetOpensWithTheFocusInTheName) {
    serveList(Json::array());
    auto page = shownPage();
    page->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return page->isActiveWindow(); }));
    page->newPromptButton()->click();
    ASSERT_NE(page->createSheet(), nullptr);
    // Focus may move only once the sheet's window is active, so it is polled. On failure the
    // message names the class of the widget that had it.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == page->sheetNameField(); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    // The keys go to whichever widget has the focus, not to the name field by name, so the next
    // check fails if they would land elsewhere.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Reviewer"));
    EXPECT_EQ(page->sheetNameField()->text(), QStringLiteral("Reviewer"));
    // The test has typed a name and nothing else, and that is enough to enable Create.
    EXPECT_FALSE(page->createSheet()->isPrimaryDisabled());
    const testsupport::ScreenshotDir shots;
    if (shots.requested()) {
        AppearanceController appearance(rig.prefs, false);
        EXPECT_TRUE(shots.saveInThemes(
            rig.prefs, *page->createSheet()->window(),
            {{"Light", "prompts-new-sheet-light.png"}, {"Dark", "prompts-new-sheet-dark.png"}}));
        // The pictures end on Dark, so the preference is set back to Light before the sheet is
        // used again.
        rig.prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
        testsupport::resetAppearance();
    }
    page->createSheet()->secondaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->createSheet() == nullptr; }));
}

// A long name in the editor's header is cut with an ellipsis within the
// header, beside its buttons; the prompt list keeps its width whichever
// prompt is shown.
TEST_F(PromptStudioViewTest, ALongNameInTheEditorHeaderIsCutAndTheListKeepsItsWidth) {
    const std::string longName =
        "Review the pull request for correctness, security, performance, naming, tests, documentation and "
        "every other thing a careful reviewer would ever want to look at before approving it";
    serveList(Json::array({promptJson("short", "Alpha"), promptJson("long", longName)}));
    serveVersions("short", Json::array({versionJson("short", 1, "a")}));
    serveVersions("long", Json::array({versionJson("long", 1, "b")}));
    auto page = shownPage();
    auto* sidebar = page->findChild<QWidget*>(QStringLiteral("promptSidebar"));
    ASSERT_NE(sidebar, nullptr);
    // The short name is opened first, so the widths recorded below are the measure for the long
    // one.
    clickRow(*page, 0);
    ASSERT_NE(page->editor(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->editor()->model().versions().empty(); }));
    QCoreApplication::processEvents();
    const int sidebarWidth = sidebar->width();
    // The minimum width is recorded as well as the actual one: a label that demanded room for its
    // full text would raise it and could force the window wider.
    const int pageMinimum = page->minimumSizeHint().width();

    clickRow(*page, 1);
    PromptEditorView* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !editor->model().versions().empty(); }));
    // Layout changes are applied when events run, so the geometry below would otherwise be that of
    // the earlier state.
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar->width(), sidebarWidth);
    EXPECT_EQ(page->minimumSizeHint().width(), pageMinimum);
    QLabel* name = editor->nameLabel();
    // The label keeps the full name as its text, and the cut happens only in what it draws. The
    // tool tip gives the reader the whole name.
    EXPECT_EQ(name->text(), QString::fromStdString(longName));
    EXPECT_EQ(name->toolTip(), QString::fromStdString(longName));
    auto* header = editor->findChild<QWidget*>(QStringLiteral("promptHeader"));
    auto* exportButton = editor->findChild<QWidget*>(QStringLiteral("exportPrompt"));
    ASSERT_NE(header, nullptr);
    ASSERT_NE(exportButton, nullptr);
    // Positions inside different parents can't be compared directly, so the label and the button
    // are both mapped to the header's coordinates.
    const QRect nameRect(name->mapTo(header, QPoint(0, 0)), name->size());
    // QRect::right is the last column inside the rectangle (left + width - 1), so being less than
    // the button's x means no shared column.
    EXPECT_LT(nameRect.right(), exportButton->mapTo(header, QPoint(0, 0)).x());
    EXPECT_TRUE(header->rect().contains(nameRect));
    // The drawn text can't be read back from the label, so the cut is worked out again from its
    // font and the width of its contents.
    const QString shown =
        name->fontMetrics().elidedText(name->text(), Qt::ElideRight, name->contentsRect().width());
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The label must accept being narrower than its text; a larger minimum would push the buttons
    // aside.
    EXPECT_LE(name->minimumSizeHint().width(), name->width());
    const testsupport::ScreenshotDir shots;
    if (shots.requested()) {
        AppearanceController appearance(rig.prefs, false);
        EXPECT_TRUE(shots.saveInThemes(rig.prefs, *page,
                                       {{"Light", "prompts-editor-long-name-light.png"},
                                        {"Dark", "prompts-editor-long-name-dark.png"}}));
        // The page goes before the appearance is reset. The editor, name and header pointers are
        // dangling from here on.
        page.reset();
        testsupport::resetAppearance();
    }
}

TEST_F(PromptStudioViewTest, RowDeleteClearsTheSelection) {
    serveList(Json::array({promptJson("a", "Alpha"), promptJson("b", "Beta")}));
    serveVersions("a", Json::array({versionJson("a", 1, "text a")}));
    auto page = shownPage();
    clickRow(*page, 0);
    ASSERT_NE(page->editor(), nullptr);
    rig.gateway.on("DELETE", "/api/v2/prompts/a", FakeReply::empty());
    // Row 0 is the prompt that is open in the editor, so deleting it must also end the selection.
    QMenu* menu = page->contextMenuFor(0);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Delete"));
    // The list without "a" is served before the delete is triggered, so the reload that follows
    // can't bring the old row back.
    serveList(Json::array({promptJson("b", "Beta")}));
    menu->actions()[1]->trigger();
    delete menu;
    // The row count falls to 1 only after the delete has been answered and the list updated, so
    // the checks below see the final state.
    ASSERT_TRUE(waitUntil([&] { return page->promptList()->count() == 1; }));
    EXPECT_EQ(count("DELETE", "/api/v2/prompts/a"), 1u);
    EXPECT_EQ(page->editor(), nullptr);
    EXPECT_TRUE(page->noSelectionView()->isVisible());
}

TEST_F(PromptStudioViewTest, EditorSavesTheTypedTextAndTheTabsShowTheirAnswers) {
    serveList(Json::array({promptJson("a", "Alpha")}));
    // The newest version is first, and the editor opens with its text, "second".
    serveVersions("a", Json::array({versionJson("a", 2, "second"), versionJson("a", 1, "first")}));
    auto page = shownPage();
    clickRow(*page, 0);
    PromptEditorView* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(waitUntil([&] { return editor->editor()->toPlainText() == QStringLiteral("second"); }));
    ASSERT_EQ(editor->versionList()->count(), 2);

    // Save: the typed text as is, then the versions reload and the list with them.
    editor->editor()->setPlainText(QStringLiteral("third  "));
    rig.gateway.on("POST", "/api/v2/prompts/a/versions",
                   FakeReply::json(versionJson("a", 3, "third  "), 201));
    serveVersions("a", Json::array({versionJson("a", 3, "third  "), versionJson("a", 2, "second"),
                                    versionJson("a", 1, "first")}));
    // The number of list loads so far is the baseline, so the check after saving asks for exactly
    // one more, whatever came before.
    const size_t listLoads = count("GET", kPrompts);
    editor->saveButton()->click();
    // Both conditions are needed: the third row shows that the versions were reloaded, and the
    // flag shows that the save is finished.
    ASSERT_TRUE(
        waitUntil([&] { return editor->versionList()->count() == 3 && !editor->model().isSaving(); }));
    ASSERT_TRUE(waitUntil([&] { return count("GET", kPrompts) == listLoads + 1; }));
    // At this point the save is the only POST. The preview and validation below send POST requests
    // too, with other bodies, so this loop has to stay ahead of them.
    for (const auto& r : rig.facadeRequests()) {
        if (r.method == "POST") {
            EXPECT_EQ(r.json(), Json({{"content", "third  "}}));
        }
    }

    // Diff: the hint until a version is tapped, then the button with its number.
    editor->modeButton(QStringLiteral("Diff"))->click();
    EXPECT_TRUE(editor->compareHint()->isVisible());
    QListWidget* versions = editor->versionList();
    // After the save the rows are versions 3, 2 and 1, so row 2 is version 1.
    QTest::mouseClick(versions->viewport(), Qt::LeftButton, {},
                      versions->visualItemRect(versions->item(2)).center());
    // The tapped version's text is loaded into the editor even while the "Diff" tab is the one
    // shown.
    EXPECT_EQ(editor->editor()->toPlainText(), QStringLiteral("first"));
    EXPECT_EQ(editor->compareButton()->text(), QStringLiteral("Compare with v1"));
    // The chosen version comes first in the path and the newest one second, here 1 and 3.
    rig.gateway.on("GET", "/api/v2/prompts/a/versions/1/diff/3",
                   FakeReply::json(Json::array({Json{{"type", "removed"}, {"text", "first"}},
                                                Json{{"type", "added"}, {"text", "third  "}}})));
    editor->compareButton()->click();
    ASSERT_TRUE(waitUntil([&] { return editor->diffList()->count() == 2; }));

    // Preview: its failure in place of the preview, no alert.
    editor->modeButton(QStringLiteral("Preview"))->click();
    rig.gateway.on("POST", "/api/v2/prompts/preview", FakeReply::detail(404, "no version"));
    editor->loadPreviewButton()->click();
    // The label is empty until the answer arrives, so any text in it marks the end of the request,
    // failed or not.
    ASSERT_TRUE(waitUntil([&] { return !editor->previewLabel()->text().isEmpty(); }));
    EXPECT_TRUE(editor->previewLabel()->text().startsWith(QStringLiteral("Error: ")));
    EXPECT_FALSE(editor->loadPreviewButton()->isVisible());
    EXPECT_EQ(editor->alert(), nullptr);

    // Validation: the summary line.
    editor->modeButton(QStringLiteral("Validation"))->click();
    // The answer is ok but carries a warning, and the warning decides the summary: "Warnings
    // found" rather than "Looks good!".
    rig.gateway.on("POST", "/api/v2/prompts/validate",
                   FakeReply::json(Json{{"ok", true},
                                        {"variables", Json::array()},
                                        {"includes", Json::array()},
                                        {"warnings", Json::array({"unused variable"})},
                                        {"errors", Json::array()}}));
    editor->validateButton()->click();
    // The summary label is searched for by name in each round, since it may not exist until the
    // answer is shown.
    ASSERT_TRUE(waitUntil([&] { return editor->findChild<QLabel*>(QStringLiteral("validationSummary")); }));
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("validationSummary"))->text(),
              QStringLiteral("Warnings found"));
}

TEST_F(PromptStudioViewTest, ASlowVersionListOfAnotherPromptNeverReachesTheShownOne) {
    serveList(Json::array({promptJson("a", "Alpha"), promptJson("b", "Beta")}));
    // A's versions take 400 ms and B's come at once, so the answers arrive in the opposite order
    // to the clicks.
    serveVersions("a", Json::array({versionJson("a", 1, "text of A")}), 400ms);
    serveVersions("b", Json::array({versionJson("b", 1, "text of B")}));
    rig.gateway.on("POST", "/api/v2/prompts/b/versions", FakeReply::json(versionJson("b", 2, "x"), 201));
    auto page = shownPage();
    clickRow(*page, 0);
    // Waits until A's request has reached the gateway. Switching sooner might mean that it was
    // never sent, and the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return count("GET", "/api/v2/prompts/a/versions") == 1; }));
    clickRow(*page, 1);
    PromptEditorView* editor = page->editor();
    ASSERT_EQ(editor->model().prompt().id, "b");
    ASSERT_TRUE(waitUntil([&] { return editor->editor()->toPlainText() == QStringLiteral("text of B"); }));
    // A's answer comes and goes.
    ASSERT_TRUE(rig.gateway.waitForReplies());
    // The pause is longer than A's delay of 400 ms and also leaves time for the page to handle the
    // late answer.
    testsupport::spin(600ms);
    // The same editor object must still be there: a late answer may neither replace the editor nor
    // change its text.
    EXPECT_EQ(page->editor(), editor);
    EXPECT_EQ(editor->editor()->toPlainText(), QStringLiteral("text of B"));
    // Saving shows where the editor's content would really go: B's text to B's path, and nothing
    // to A.
    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return count("POST", "/api/v2/prompts/b/versions") == 1; }));
    EXPECT_EQ(count("POST", "/api/v2/prompts/a/versions"), 0u);
    for (const auto& r : rig.facadeRequests()) {
        if (r.method == "POST") {
            EXPECT_EQ(r.json(), Json({{"content", "text of B"}}));
        }
    }
}

// Tab reaches the prompts and the focus selects the current one; the arrows
// walk them, the menu key or Shift+F10 opens the row's menu and Return
// keeps the current prompt open.
TEST_F(PromptStudioViewTest, ThePromptsFromTheKeyboard) {
    serveList(Json::array({promptJson("a", "Alpha"), promptJson("b", "Beta")}));
    serveVersions("a", Json::array({versionJson("a", 1, "Review")}));
    serveVersions("b", Json::array({versionJson("b", 1, "Check")}));
    auto page = shownPage();
    ASSERT_EQ(page->promptList()->count(), 2);
    QListWidget* list = page->promptList();
    ASSERT_TRUE(testsupport::tabReaches(list));
    // No arrow or Return has been pressed yet, so it is the arrival of the focus that selected the
    // first row.
    EXPECT_EQ(page->model().selectedPromptId(), std::optional<std::string>("a"));
    // Both entries must be found in a row's menu. The walk leaves the second row current, which
    // the checks for "b" below depend on.
    testsupport::walkRowsAndMenus(list, {"Refresh", "Delete"}, testsupport::CurrentRowLook::rowWidgets);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(page->model().selectedPromptId(), std::optional<std::string>("b"));
    EXPECT_TRUE(list->item(1)->isSelected());
}

// A very long prompt name is cut with an ellipsis at the row's width: the row
// stays inside the list, and the favourite star stays in view at its right,
// clear of the name; a short name is shown whole beside its star.
TEST_F(PromptStudioViewTest, ALongNameIsElidedAndTheFavouriteStarStaysInView) {
    const std::string longName =
        "Review the pull request for correctness, security, performance, naming, tests, documentation and "
        "every other thing a careful reviewer would ever want to look at before approving it";
    // Both prompts are favourites, so each row has a star. The long name is row 0 and the short
    // one row 1, which the loop's branches rely on.
    serveList(Json::array({promptJson("long", longName, {}, true), promptJson("short", "Alpha", {}, true)}));
    auto page = shownPage();
    QListWidget* list = page->promptList();
    ASSERT_EQ(list->count(), 2);
    QCoreApplication::processEvents();
    const QRect viewport = list->viewport()->rect();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QWidget* row = list->itemWidget(list->item(i));
        ASSERT_NE(row, nullptr);
        auto* name = row->findChild<QLabel*>(QStringLiteral("rowName"));
        auto* star = row->findChild<QLabel*>(QStringLiteral("rowStar"));
        ASSERT_NE(name, nullptr);
        ASSERT_NE(star, nullptr);
        ASSERT_TRUE(star->isVisible());
        // Name and star are both mapped to the viewport, so they can be compared with each other
        // and with the visible area.
        const QRect starRect(star->mapTo(list->viewport(), QPoint(0, 0)), star->size());
        const QRect nameRect(name->mapTo(list->viewport(), QPoint(0, 0)), name->size());
        EXPECT_TRUE(viewport.contains(starRect)) << "the star is in view";
        EXPECT_FALSE(nameRect.intersects(starRect)) << "the name stays clear of the star";
        EXPECT_LE(nameRect.right(), viewport.right());
        // A row wider than the list would give the horizontal scroll bar a range, so a maximum of
        // 0 shows that the row fits.
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "nothing to scroll to";
        // What the name shows fits its room: the whole name when it fits, else cut.
        const QString shown =
            name->fontMetrics().elidedText(name->text(), Qt::ElideRight, name->contentsRect().width());
        // The long name must come out changed and end in U+2026, the ellipsis. The short one must
        // come out whole, so the star's place isn't won by cutting every name.
        if (i == 0) {
            EXPECT_NE(shown, name->text());
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        } else {
            EXPECT_EQ(shown, QStringLiteral("Alpha"));
        }
    }
    // The sidebar as pictures (CORVENAL_SCREENSHOT_DIR), the list in focus.
    const testsupport::ScreenshotDir shots;
    AppearanceController appearance(rig.prefs, false);
    // The focus is put on the list first, so the pictures show the current row in its focused
    // look.
    ASSERT_TRUE(testsupport::tabReaches(list));
    auto* sidebar = page->findChild<QWidget*>(QStringLiteral("promptSidebar"));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_TRUE(shots.saveInThemes(
        rig.prefs, *sidebar,
        {{"Light", "prompts-long-name-light.png"}, {"Dark", "prompts-long-name-dark.png"}}));
    // The page is destroyed before the appearance is reset, which leaves list and sidebar
    // dangling.
    page.reset();
    testsupport::resetAppearance();
}

// The versions from the keyboard: Tab reaches them, the current one shows the
// focus, the arrows walk them, no key opens a menu (they have none), and
// Return or Space loads the current version as a click does.
TEST_F(PromptStudioViewTest, TheVersionsFromTheKeyboard) {
    serveList(Json::array({promptJson("a", "Alpha")}));
    // Newest first, so rows 0, 1 and 2 are versions 3, 2 and 1.
    serveVersions("a", Json::array({versionJson("a", 3, "third"), versionJson("a", 2, "second"),
                                    versionJson("a", 1, "first")}));
    auto page = shownPage();
    clickRow(*page, 0);
    PromptEditorView* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(waitUntil([&] { return editor->versionList()->count() == 3; }));
    // On "Diff" the text editor (which keeps Tab for itself) is not shown.
    editor->modeButton(QStringLiteral("Diff"))->click();
    QListWidget* versions = editor->versionList();
    ASSERT_TRUE(testsupport::tabReaches(versions));
    // The empty list of entries means that no menu may open. The walk ends on row 1, where the
    // cases below start.
    testsupport::walkRowsAndMenus(versions, {});
    // Moving the current row must not choose a version, or passing over the list would replace the
    // text in the editor.
    EXPECT_FALSE(editor->model().selectedDiffVersion().has_value()) << "walking loads nothing";
    struct Case {
        std::vector<Qt::Key> keys;
        const char* text;
        std::int64_t version;
    };
    // The cases build on each other. From row 1, Return loads version 2; Down goes to row 2 and
    // Space loads version 1; two Ups lead to row 0, where Enter loads version 3. Changing their
    // order would change the expected texts.
    const Case cases[] = {
        {{Qt::Key_Return}, "second", 2},
        {{Qt::Key_Down, Qt::Key_Space}, "first", 1},
        {{Qt::Key_Up, Qt::Key_Up, Qt::Key_Enter}, "third", 3},
    };
    for (const Case& c : cases) {
        for (Qt::Key key : c.keys) {
            QTest::keyClick(versions, key);
        }
        // The text and the chosen diff version are both checked, because loading a version has to
        // set the two together.
        EXPECT_EQ(editor->editor()->toPlainText(), QString::fromLatin1(c.text));
        EXPECT_EQ(editor->model().selectedDiffVersion(), std::optional<std::int64_t>(c.version));
    }
}

// Choosing another prompt keeps the mode the user chose in the picker.
TEST_F(PromptStudioViewTest, AnotherPromptKeepsTheChosenMode) {
    serveList(Json::array({promptJson("a", "Alpha"), promptJson("b", "Beta")}));
    serveVersions("a", Json::array({versionJson("a", 1, "Review")}));
    serveVersions("b", Json::array({versionJson("b", 1, "Check")}));
    auto page = shownPage();
    // "Editor" comes last, after "Diff", so it is also reached by a real change of mode and can't
    // pass merely by being where the editor starts.
    for (const char* mode : {"Preview", "Validation", "Diff", "Editor"}) {
        SCOPED_TRACE(mode);
        // Each round starts again from the first prompt, sets the mode there and then switches, so
        // the mode is carried from "a" to "b" every time.
        clickRow(*page, 0);
        ASSERT_NE(page->editor(), nullptr);
        page->editor()->modeButton(QString::fromLatin1(mode))->click();
        clickRow(*page, 1);
        ASSERT_EQ(page->editor()->model().prompt().id, "b");
        // The model's tab and the checked button are compared separately, since one could be kept
        // while the other fell back.
        EXPECT_EQ(page->editor()->model().selectedTab(), QString::fromLatin1(mode));
        EXPECT_TRUE(page->editor()->modeButton(QString::fromLatin1(mode))->isChecked());
    }
}
