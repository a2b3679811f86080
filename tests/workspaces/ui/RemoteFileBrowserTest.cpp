// The remote folder browser against the fake gateway: which path each
// trigger loads, what "Retry" and "Select Current Folder" use, the two modes,
// and a path that needs encoding arriving intact.

#include "workspaces/ui/RemoteFileBrowserView.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "WorkspaceUiTestData.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::waitUntil;
using workspacetest::entry;
using workspacetest::listing;

namespace {
struct BrowserTest : ::testing::Test {
    RuntimeFacadeRig rig;
    QStringList selected;
    int cancels = 0;

    std::unique_ptr<RemoteFileBrowserView> open(RemoteFileBrowserMode mode) {
        auto view = std::make_unique<RemoteFileBrowserView>(
            *rig.controller, mode, [this](const QString& p) { selected << p; }, [this] { ++cancels; });
        view->show();
        return view;
    }
    void answer(const Json& body, std::chrono::milliseconds delay = 0ms) {
        rig.gateway.on("GET", "/api/v2/workspaces/browse", FakeReply::json(body).after(delay));
    }
    // The path and include-files flag of each listing request, in order.
    std::vector<std::pair<QString, QString>> browses() const {
        std::vector<std::pair<QString, QString>> out;
        for (const auto& r : rig.facadeRequests()) {
            if (r.rawPath == "/api/v2/workspaces/browse") {
                out.emplace_back(r.queryValue(QStringLiteral("path")).value_or(QStringLiteral("<none>")),
                                 r.queryValue(QStringLiteral("include_files")).value_or(QString()));
            }
        }
        return out;
    }
    static bool settled(RemoteFileBrowserView& v) { return !v.model().isLoading(); }
};

const Json kHome = listing(
    "/home/u", Json::array({entry("src", "/home/u/src", true), entry("notes.md", "/home/u/notes.md", false)}),
    "/home");
} // namespace

TEST_F(BrowserTest, OpensOnTildeShowsLoadingThenTheGatewaysPath) {
    answer(kHome, 200ms);
    auto view = open(RemoteFileBrowserMode::folder);
    EXPECT_EQ(view->size(), QSize(600, 500));
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Browse Gateway"));
    EXPECT_EQ(view->model().currentPath(), QStringLiteral("~"));
    EXPECT_EQ(view->currentBody(), view->loadingView());
    // Before the first answer "Select Current Folder" passes "~".
    view->selectButton()->click();
    EXPECT_EQ(selected, QStringList{QStringLiteral("~")});
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    EXPECT_EQ(view->model().currentPath(), QStringLiteral("/home/u"));
    EXPECT_EQ(view->currentBody(), view->listing());
    EXPECT_EQ(view->rowTexts(), (QStringList{QStringLiteral(".. (Up one level)"), QStringLiteral("src"),
                                             QStringLiteral("notes.md")}));
    // "~" went out as typed, folders only.
    ASSERT_EQ(browses().size(), 1u);
    EXPECT_EQ(browses().front(), std::make_pair(QStringLiteral("~"), QStringLiteral("false")));
}

TEST_F(BrowserTest, EachTriggerLoadsItsPath) {
    answer(kHome);
    auto view = open(RemoteFileBrowserMode::folder);
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    struct Case {
        const char* name;
        std::function<void()> trigger;
        QString path;
    };
    const Case cases[] = {
        {"folder row", [&] { view->clickRow(1); }, QStringLiteral("/home/u/src")},
        {"up row", [&] { view->clickRow(0); }, QStringLiteral("/home")},
        {"home button", [&] { view->homeButton()->click(); }, QStringLiteral("~")},
        {"retry", [&] { view->model().retry(); }, QStringLiteral("/home/u")},
    };
    for (const Case& c : cases) {
        answer(kHome); // every answer lands on /home/u, so each row stays in place
        rig.gateway.clearRequests();
        c.trigger();
        ASSERT_TRUE(waitUntil([&] { return settled(*view) && !browses().empty(); })) << c.name;
        ASSERT_EQ(browses().size(), 1u) << c.name;
        EXPECT_EQ(browses().front().first, c.path) << c.name;
    }
    // A file row in folder mode does nothing.
    rig.gateway.clearRequests();
    view->clickRow(2);
    testsupport::spin(50ms);
    EXPECT_TRUE(browses().empty());
    EXPECT_TRUE(selected.isEmpty());
}

TEST_F(BrowserTest, ALoadWithTheSameEntriesKeepsTheRows) {
    answer(kHome);
    auto view = open(RemoteFileBrowserMode::folder);
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    // A mark on a row shows whether the row survived (a new one could take
    // the old one's address).
    const int markRole = Qt::UserRole + 99;
    view->listing()->item(1)->setData(markRole, true);
    rig.gateway.clearRequests();
    view->model().retry();
    ASSERT_TRUE(waitUntil([&] { return settled(*view) && !browses().empty(); }));
    EXPECT_EQ(view->currentBody(), view->listing());
    EXPECT_TRUE(view->listing()->item(1)->data(markRole).toBool());
    // Another folder's entries replace them.
    answer(listing("/home/u/src", Json::array({entry("main.cpp", "/home/u/src/main.cpp", false)}), "/home/u"));
    view->clickRow(1);
    ASSERT_TRUE(waitUntil([&] { return settled(*view) && view->model().currentPath() == "/home/u/src"; }));
    EXPECT_EQ(view->rowTexts(), (QStringList{QStringLiteral(".. (Up one level)"), QStringLiteral("main.cpp")}));
}

TEST_F(BrowserTest, FailureKeepsTheLastFolderForRetryAndSelect) {
    answer(kHome);
    auto view = open(RemoteFileBrowserMode::folder);
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    rig.gateway.on("GET", "/api/v2/workspaces/browse", FakeReply::detail(403, "Permission denied"));
    view->clickRow(1); // into /home/u/src, which fails
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    EXPECT_EQ(view->currentBody(), view->errorView());
    EXPECT_EQ(view->errorLabel()->text(), QStringLiteral("Permission denied"));
    EXPECT_EQ(view->model().currentPath(), QStringLiteral("/home/u"));
    view->selectButton()->click();
    EXPECT_EQ(selected, QStringList{QStringLiteral("/home/u")});
    answer(kHome);
    rig.gateway.clearRequests();
    view->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return settled(*view) && !browses().empty(); }));
    EXPECT_EQ(browses().front().first, QStringLiteral("/home/u"));
    EXPECT_EQ(view->currentBody(), view->listing());
}

TEST_F(BrowserTest, FileModeSelectsAFileAtOnceAndHasNoFooter) {
    answer(kHome);
    auto view = open(RemoteFileBrowserMode::file);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Choose a File"));
    EXPECT_EQ(view->selectButton(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    EXPECT_EQ(browses().front().second, QStringLiteral("true"));
    view->clickRow(2);
    EXPECT_EQ(selected, QStringList{QStringLiteral("/home/u/notes.md")});
    // A folder is browsed into, never chosen.
    answer(listing("/home/u/src", Json::array()));
    view->clickRow(1);
    ASSERT_TRUE(waitUntil([&] { return settled(*view) && view->model().currentPath() == "/home/u/src"; }));
    EXPECT_EQ(selected.size(), 1);
    EXPECT_EQ(view->rowTexts(), QStringList{QStringLiteral("No files here.")});
}

TEST_F(BrowserTest, EmptyFolderTextSitsBelowTheUpRow) {
    answer(listing("/srv", Json::array(), "/"));
    auto view = open(RemoteFileBrowserMode::folder);
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    EXPECT_EQ(
        view->rowTexts(),
        (QStringList{QStringLiteral(".. (Up one level)"),
                     QStringLiteral("No subfolders here \u2014 use \"Select Current Folder\" below to choose "
                                    "this directory.")}));
    view->clickRow(1); // the text is no row to act on
    EXPECT_TRUE(selected.isEmpty());
}

TEST_F(BrowserTest, CancelAndEscapeOnlyTellTheOwner) {
    answer(kHome);
    auto view = open(RemoteFileBrowserMode::folder);
    view->cancelButton()->click();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(view->isVisible());
}

TEST_F(BrowserTest, PathWithReservedCharactersArrivesIntact) {
    const QString path = QStringLiteral("/data/a+b c&d#e");
    answer(listing("/data", Json::array({entry("a+b c&d#e", path.toStdString(), true)})));
    auto view = open(RemoteFileBrowserMode::folder);
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    rig.gateway.clearRequests();
    view->clickRow(0);
    ASSERT_TRUE(waitUntil([&] { return settled(*view) && !browses().empty(); }));
    EXPECT_EQ(browses().front().first, path);
    const QByteArray raw = rig.lastFacadeRequest().rawQuery;
    EXPECT_TRUE(raw.contains("%2B")) << raw.toStdString();
    EXPECT_TRUE(raw.contains("%23")) << raw.toStdString();
}
