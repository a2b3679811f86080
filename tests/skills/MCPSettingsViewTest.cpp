// The settings section of MCP servers and its editor offscreen against the
// fake gateway: the body's states, the rows by node role, the row buttons,
// the editor's fields and the save that keeps the editor on a refusal.

#include "skills/MCPSettingsView.h"

#include "core/PreferenceKeys.h"
#include "widgets/ThemeColors.h"
#include "skills/MCPServerEditView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "MCPHubTestData.h"
#include "support/ListKeyboardCheck.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using namespace mcptest;
using testsupport::FakeReply;
using testsupport::runTask;
using testsupport::waitUntil;

namespace {
// Runs a real settings page against the rig's fake gateway. A test registers replies, opens the
// page, clicks its buttons, then reads the widgets or the requests the rig recorded. A reply has
// to be registered before the call that asks for it, and open() has to run before inRow(),
// buttons() or openEditor(), which all dereference page. rig is declared ahead of page, so the
// page is destroyed before the controller it was built on.
class MCPSettingsViewTest : public ::testing::Test {
protected:
    RuntimeFacadeRig rig;
    std::unique_ptr<MCPSettingsView> page;

    // Only registers the answer and sends nothing. A later call replaces the earlier answer, but
    // the page shows it only after its next load.
    void serve(const Json& list) { rig.gateway.on("GET", kServers, FakeReply::json(list)); }
    // The raw path must be equal as a whole, so counting GETs of kServers leaves out deeper paths
    // such as kServers + "/s-1".
    size_t count(const QByteArray& method, const QByteArray& path) const {
        size_t n = 0;
        for (const auto& r : rig.facadeRequests()) {
            n += (r.method == method && r.rawPath == path) ? 1 : 0;
        }
        return n;
    }
    // Returns nothing because ASSERT_TRUE may only be used in a void function.
    void open(const Json& list) {
        serve(list);
        page = std::make_unique<MCPSettingsView>(*rig.controller);
        page->resize(900, 600);
        // Qt reports isVisible() as true only when all ancestors are shown, so the visibility
        // checks in the tests depend on this call.
        page->show();
        ASSERT_TRUE(waitUntil([&] {
            return !page->section().isLoading() &&
                   page->serverList()->count() == static_cast<int>(list.size());
        }));
    }
    // Looks the child up afresh on each call, so it can be polled while rows are redrawn. It gives
    // null when the row has no such child, which is how the tests prove that a badge is absent.
    template <class T> T* inRow(int i, const char* name) const {
        return page->row(i)->findChild<T*>(QString::fromLatin1(name));
    }
    // The names come in the order of findChildren(), and the tests compare whole lists, so the
    // order of the buttons counts as well as their presence.
    QStringList buttons(int i) const {
        QStringList names;
        for (QToolButton* b : page->row(i)->findChildren<QToolButton*>()) {
            names << b->accessibleName();
        }
        return names;
    }
    // A negative index presses the add button, any other the edit button of that row. The result
    // is null if the editor does not become visible in time, so callers assert on it before use.
    MCPServerEditView* openEditor(int rowIndex = -1) {
        if (rowIndex < 0) {
            page->addButton()->click();
        } else {
            inRow<QToolButton>(rowIndex, "editServer")->click();
        }
        return waitUntil([&] { return page->editor() && page->editor()->isVisible(); }) ? page->editor()
                                                                                        : nullptr;
    }
};
} // namespace

TEST_F(MCPSettingsViewTest, ALoadShowsOnlyTheIndicatorAlsoOverListedServers) {
    open(sampleServers());
    EXPECT_EQ(page->body()->currentWidget(), page->serverList());
    // The delay keeps the second load running long enough for the state in between to be read.
    rig.gateway.on("GET", kServers, FakeReply::json(sampleServers()).after(200ms));
    // The task is kept instead of run to its end. The checks that follow do not wait, so the
    // indicator must already be up when loadServers() returns.
    auto running = page->section().loadServers();
    EXPECT_EQ(page->body()->currentWidget(), page->loadingView());
    EXPECT_TRUE(page->addButton()->isVisible());
    runTask(std::move(running));
    EXPECT_EQ(page->body()->currentWidget(), page->serverList());
}

TEST_F(MCPSettingsViewTest, EmptyListTextAndAFailedFetchAlert) {
    open(Json::array());
    // The stack holds the widget around the label, not the label itself, hence the comparison with
    // the parent.
    EXPECT_EQ(page->body()->currentWidget(), page->emptyLabel()->parentWidget());
    EXPECT_EQ(page->emptyLabel()->text(), "No MCP servers configured.");

    // Three servers are loaded first, so that the count after the failed fetch shows a list that
    // was kept and not one that was empty anyway.
    serve(sampleServers());
    runTask(page->section().loadServers());
    rig.gateway.on("GET", kServers, FakeReply::detail(500, "registry offline"));
    runTask(page->section().loadServers());
    ASSERT_TRUE(waitUntil([&] { return page->alert() != nullptr; }));
    EXPECT_EQ(page->alert()->windowTitle(), "Error");
    EXPECT_TRUE(page->alert()->text().startsWith("Failed to fetch servers: "))
        << page->alert()->text().toStdString();
    EXPECT_EQ(page->serverList()->count(), 3); // the list stays under the alert
    page->alert()->button(QMessageBox::Ok) ? page->alert()->button(QMessageBox::Ok)->click()
                                           : page->alert()->buttons().first()->click();
    // Closing the box must also clear the section's own flag, not just remove the window.
    EXPECT_TRUE(waitUntil([&] { return !page->section().showErrorAlert(); }));
}

TEST_F(MCPSettingsViewTest, RowsByTransportAndNodeRole) {
    // The first two differ only in approval. The last two are unapproved like the first, so their
    // missing badge comes from the transport and not from an approval.
    open(Json::array({serverJson("a", "github", "stdio", false), serverJson("b", "fs", "stdio", true),
                      serverJson("c", "shout", "STDIO", false), serverJson("d", "docs", "sse", false)}));
    EXPECT_EQ(inRow<QLabel>(0, "transportBadge")->text(), "STDIO");
    EXPECT_EQ(inRow<QLabel>(3, "transportBadge")->text(), "SSE");
    EXPECT_EQ(inRow<QLabel>(0, "detailLine")->text(), "npx -y @modelcontextprotocol/server-github");
    EXPECT_EQ(inRow<QLabel>(3, "detailLine")->text(), "https://mcp.example.com/docs/sse");
    // "STDIO" is not a command-line server: its URL (none) and no badge.
    EXPECT_EQ(inRow<QLabel>(2, "detailLine")->text(), "https://mcp.example.com/shout/sse");
    EXPECT_EQ(inRow<QLabel>(2, "pendingBadge"), nullptr);
    // An assertion that ends the test, because the next line dereferences the badge.
    ASSERT_NE(inRow<QLabel>(0, "pendingBadge"), nullptr);
    EXPECT_EQ(inRow<QLabel>(0, "pendingBadge")->text(), "Pending Approval");
    EXPECT_EQ(inRow<QLabel>(1, "pendingBadge"), nullptr);
    EXPECT_EQ(inRow<QLabel>(3, "pendingBadge"), nullptr);

    const QStringList common{"Test server", "Edit server", "Delete server"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons(i), common) << "client row " << i; // no approve on a Client
    }
    // The role is read at each draw.
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    // The load draws the rows again, and that draw picks up the role set just before.
    runTask(page->section().loadServers());
    EXPECT_EQ(buttons(0), QStringList{"Approve server"} + common);
    EXPECT_EQ(buttons(1), QStringList{"Revoke approval"} + common);
    // Even as master, these two get neither approve nor revoke, as neither has the exact transport
    // "stdio".
    EXPECT_EQ(buttons(2), common);
    EXPECT_EQ(buttons(3), common);
    EXPECT_NE(inRow<QLabel>(0, "pendingBadge"), nullptr);

    rig.gateway.on("POST", kServers + "/a/approve",
                   FakeReply::json(serverJson("a", "github", "stdio", true)));
    // Served before the click, with one server in place of four. A count of 1 can then only come
    // from a list fetched again after the approval.
    serve(Json::array({serverJson("a", "github", "stdio", true)}));
    inRow<QToolButton>(0, "approveServer")->click();
    ASSERT_TRUE(waitUntil([&] { return page->serverList()->count() == 1 && !page->section().isLoading(); }));
    EXPECT_EQ(buttons(0), QStringList{"Revoke approval"} + common);
}

TEST_F(MCPSettingsViewTest, TestResultsShowTheLatestAndAFailureKeepsIt) {
    open(sampleServers());
    // Row 2 is the server s-3. The three answers registered on this path replace one another in
    // turn.
    const QByteArray path = kServers + "/s-3/test";
    rig.gateway.on("POST", path, FakeReply::json(Json{{"ok", true}, {"status", "connected"}}));
    inRow<QToolButton>(2, "testServer")->click();
    // The row has no status label before its first result, so its appearance is the signal. The
    // second test waits for the text instead, since the label exists by then.
    ASSERT_TRUE(waitUntil([&] { return inRow<QLabel>(2, "testStatus") != nullptr; }));
    EXPECT_EQ(inRow<QLabel>(2, "testStatus")->text(), "connected");
    EXPECT_EQ(inRow<QLabel>(2, "testSymbol")->accessibleName(), "checkmark.circle.fill");
    EXPECT_TRUE(inRow<QLabel>(2, "testStatus")->styleSheet().contains(ThemeColors::success.current().name()));
    // ok = false comes in an ordinary reply, so it is a result to draw in the error colour. The
    // 502 further down is a failed request and raises the alert.
    rig.gateway.on("POST", path, FakeReply::json(Json{{"ok", false}, {"status", "refused"}}));
    inRow<QToolButton>(2, "testServer")->click();
    ASSERT_TRUE(waitUntil([&] { return inRow<QLabel>(2, "testStatus")->text() == "refused"; }));
    EXPECT_EQ(inRow<QLabel>(2, "testSymbol")->accessibleName(), "xmark.circle.fill");
    EXPECT_TRUE(inRow<QLabel>(2, "testStatus")->styleSheet().contains(ThemeColors::error.current().name()));
    rig.gateway.on("POST", path, FakeReply::detail(502, "upstream gone"));
    inRow<QToolButton>(2, "testServer")->click();
    ASSERT_TRUE(waitUntil([&] { return page->alert() != nullptr; }));
    EXPECT_TRUE(page->alert()->text().startsWith("Test failed: "));
    // The failed request brought no result, so the row still shows the one before it.
    EXPECT_EQ(inRow<QLabel>(2, "testStatus")->text(), "refused");
}

TEST_F(MCPSettingsViewTest, TheEditorShowsTheTransportsFields) {
    open(sampleServers());
    MCPServerEditView* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->size(), QSize(400, 350));
    EXPECT_EQ(editor->titleLabel()->text(), "Add MCP Server");
    EXPECT_EQ(editor->transportPicker()->currentText(), "STDIO");
    EXPECT_TRUE(editor->commandField()->isVisible());
    EXPECT_TRUE(editor->argsField()->isVisible());
    EXPECT_FALSE(editor->urlField()->isVisible());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // A name alone is enough to enable saving, as nothing has been typed into the command field.
    QTest::keyClicks(editor->nameField(), "x");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    // The text is split at blanks and empty pieces are dropped, so "  -y   q  " gives the two
    // arguments "-y" and "q".
    QTest::keyClicks(editor->argsField(), "  -y   q  ");
    EXPECT_EQ(editor->model().config().args, (std::vector<std::string>{"-y", "q"}));
    editor->transportPicker()->setCurrentIndex(1);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex(), so
    // the test emits it by hand.
    emit editor->transportPicker()->activated(1);
    EXPECT_EQ(editor->model().config().transport, "sse");
    EXPECT_FALSE(editor->commandField()->isVisible());
    EXPECT_TRUE(editor->urlField()->isVisible());
    EXPECT_EQ(editor->titleLabel()->text(), "Add MCP Server");
    editor->cancelButton()->click();
    EXPECT_TRUE(waitUntil([&] { return page->editor() == nullptr; }));
    EXPECT_EQ(count("POST", kServers), 0u);

    // A transport none of the three: only name and picker.
    MCPServerConfig odd;
    odd.id = "o";
    odd.name = "odd";
    odd.transport = "grpc";
    // Called on the section directly, since no listed server has such a transport.
    page->section().beginEdit(odd);
    ASSERT_TRUE(waitUntil([&] { return page->editor() && page->editor()->isVisible(); }));
    EXPECT_EQ(page->editor()->titleLabel()->text(), "Edit MCP Server");
    // An index of -1 means that no entry is selected, so the picker does not pass the unknown
    // transport off as one of its own.
    EXPECT_EQ(page->editor()->transportPicker()->currentIndex(), -1);
    EXPECT_FALSE(page->editor()->commandField()->isVisible());
    EXPECT_FALSE(page->editor()->argsField()->isVisible());
    EXPECT_FALSE(page->editor()->urlField()->isVisible());
}

TEST_F(MCPSettingsViewTest, ARefusedSaveKeepsTheEditorAndItsFields) {
    open(sampleServers());
    MCPServerEditView* editor = openEditor(0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleLabel()->text(), "Edit MCP Server");
    EXPECT_EQ(editor->argsField()->text(), "-y @modelcontextprotocol/server-github");
    // Typed at the end of the loaded name, which turns "github" into "github-2".
    QTest::keyClicks(editor->nameField(), "-2");
    // The delay leaves time to see the save button disabled before the refusal arrives.
    rig.gateway.on("PUT", kServers + "/s-1", FakeReply::detail(422, "name already used").after(150ms));
    editor->saveButton()->click();
    EXPECT_FALSE(editor->saveButton()->isEnabled()); // while the request runs
    ASSERT_TRUE(waitUntil([&] { return page->alert() != nullptr; }));
    EXPECT_TRUE(page->alert()->text().startsWith("Failed to save server: "));
    // The pointers are compared, so it must be the same editor object and not a new one filled
    // again.
    EXPECT_EQ(page->editor(), editor);
    EXPECT_EQ(editor->nameField()->text(), "github-2");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_EQ(count("PUT", kServers + "/s-1"), 1u);
    // The one GET is from opening the page, so a refused save does not reload the list.
    EXPECT_EQ(count("GET", kServers), 1u);
    // The body keeps the fields the editor does not show.
    Json body;
    // Just one PUT has been sent so far, so the loop ends with its body.
    for (const auto& r : rig.facadeRequests()) {
        if (r.method == "PUT") {
            body = r.json();
        }
    }
    EXPECT_EQ(body.at("env_refs").at("GITHUB_TOKEN"), "ghp_live_secret");
    EXPECT_EQ(body.at("allowed_tools"), Json::array({"search_issues"}));
    EXPECT_EQ(body.at("is_approved"), false);

    page->alert()->buttons().first()->click();
    // The same editor is saved again without retyping, this time against an answer that accepts
    // it.
    rig.gateway.on("PUT", kServers + "/s-1", FakeReply::json(serverJson("s-1", "github-2", "stdio", false)));
    editor->saveButton()->click();
    EXPECT_TRUE(waitUntil([&] { return page->editor() == nullptr && !page->section().isLoading(); }));
    // The second GET is the reload that follows a successful save.
    EXPECT_EQ(count("GET", kServers), 2u);
}

// Each button of a server's row, flat as an icon, shows the focus frame when
// the keyboard reaches it.
TEST_F(MCPSettingsViewTest, TheRowsButtonsShowAFocusFrame) {
    // Set before open(), because the role decides which buttons are drawn. As master the row has
    // four, with approval ahead of the three common ones.
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    open(Json::array({serverJson("a", "github", "stdio", false)}));
    const QList<QToolButton*> rowButtons = page->row(0)->findChildren<QToolButton*>();
    ASSERT_EQ(rowButtons.size(), 4);
    for (QToolButton* button : rowButtons) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        EXPECT_TRUE(testsupport::showsAFocusFrame(button));
    }
}
