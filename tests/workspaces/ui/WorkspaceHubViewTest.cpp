// The hub page offscreen against the fake gateway: the content shown, the
// banner, the cards' buttons per role, "Validating…", the remove
// confirmation, the add sheet, the detail pushed on the navigation stack,
// the page's registration, and the grid and the add sheet as pictures.

#include "workspaces/ui/WorkspaceHubView.h"
#include "core/PreferenceKeys.h"
#include "app/MainAppView.h"
#include "app/MainWindow.h"
#include "app/SectionPages.h"
#include "app/SplashScreenView.h"
#include "widgets/AdaptiveCardGrid.h"
#include "widgets/AppearanceController.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ErrorAlert.h"
#include "widgets/FolderReveal.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "WorkspaceUiTestData.h"
#include "support/ConfirmationAnswers.h"
#include "support/ListKeyboardCheck.h"
#include "support/RuntimeFacadeRig.h"
#include "support/ScreenshotSupport.h"

using namespace std::chrono_literals;
using testsupport::FakeReply;
using testsupport::waitUntil;
using workspacetest::workspace;

namespace {
struct HubViewTest : ::testing::Test {
    RuntimeFacadeRig rig;
    std::unique_ptr<WorkspaceHubView> view;

    void SetUp() override {
        rig.gateway.on(
            "GET", "/api/v2/workspaces",
            FakeReply::json(Json{{"workspaces", Json::array({workspace("w1", "Alpha", "/srv/alpha"),
                                                             workspace("w2", "Beta", "/srv/beta")})}}));
        view = std::make_unique<WorkspaceHubView>(*rig.controller, rig.prefs, rig.bus);
        view->resize(1000, 700);
        view->show();
        ASSERT_TRUE(
            waitUntil([&] { return view->listModel().rowCount() == 2 && !view->model().isLoading(); }));
    }
    QRect card(int row) const {
        AdaptiveCardGrid* grid = view->grid();
        grid->doItemsLayout();
        return grid->visualRect(view->listModel().index(row, 0));
    }
    QStringList cardButtons(int row) const {
        auto* delegate = static_cast<WorkspaceCardDelegate*>(view->grid()->cardDelegate());
        QStringList names;
        for (const auto& b : delegate->buttons(card(row), view->listModel().index(row, 0))) {
            names << b.name;
        }
        return names;
    }
    QRect cardButton(int row, const QString& name) const {
        auto* delegate = static_cast<WorkspaceCardDelegate*>(view->grid()->cardDelegate());
        for (const auto& b : delegate->buttons(card(row), view->listModel().index(row, 0))) {
            if (b.name == name) {
                return b.rect;
            }
        }
        return {};
    }
};
} // namespace

TEST_F(HubViewTest, ShowsCardsInGridModeFirst) {
    EXPECT_EQ(view->currentContent(), view->listPage());
    EXPECT_TRUE(view->grid()->isVisible());
    EXPECT_FALSE(view->banner()->isVisible());
    EXPECT_TRUE(view->viewModeButton(WorkspaceViewMode::grid)->isChecked());
    EXPECT_EQ(view->viewModeButton(WorkspaceViewMode::list)->accessibleName(), QStringLiteral("List View"));
    EXPECT_EQ(view->addButton()->accessibleName(), QStringLiteral("Add Workspace"));
    view->viewModeButton(WorkspaceViewMode::list)->click();
    EXPECT_EQ(view->model().viewMode(), WorkspaceViewMode::list);
    EXPECT_TRUE(view->rows()->isVisible());
    EXPECT_FALSE(view->grid()->isVisible());
}

TEST_F(HubViewTest, FailedReloadShowsTheBannerOverTheCards) {
    rig.gateway.on("GET", "/api/v2/workspaces", FakeReply::detail(500, "gateway down"));
    QTest::keyClick(view.get(), Qt::Key_F5);
    ASSERT_TRUE(waitUntil([&] { return !view->model().isLoading() && view->model().lastError(); }));
    EXPECT_EQ(view->currentContent(), view->listPage());
    EXPECT_TRUE(view->banner()->isVisible());
    EXPECT_EQ(view->banner()->text(), *view->model().lastError());
    EXPECT_EQ(view->listModel().rowCount(), 2);
}

TEST(HubViewEmpty, EmptyAndLoadingStates) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/workspaces", FakeReply::json(Json::array()).after(200ms));
    WorkspaceHubView view(*rig.controller, rig.prefs, rig.bus);
    view.show();
    EXPECT_EQ(view.currentContent(), view.loadingView());
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoading(); }));
    EXPECT_EQ(view.currentContent(), view.emptyView());
    // A failed load with nothing listed: only the empty state, no error text.
    // A failed load with nothing listed shows the failure with "Retry", never the empty state.
    rig.gateway.on("GET", "/api/v2/workspaces", FakeReply::detail(500, "down"));
    view.model().startLoad();
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoading(); }));
    EXPECT_EQ(view.currentContent(), view.failedView());
    EXPECT_EQ(view.failedView()->descriptionLabel()->text(), *view.model().lastError());
    ASSERT_NE(view.failedView()->actionButton(), nullptr);
    rig.gateway.on("GET", "/api/v2/workspaces",
                   FakeReply::json(Json::array({workspace("w1", "Alpha", "/srv/a")})));
    view.failedView()->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.listModel().rowCount() == 1 && !view.model().isLoading(); }));
    EXPECT_EQ(view.currentContent(), view.listPage());
}

TEST(HubViewKeys, F5ReloadsWhileFocusIsOutsideThePage) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/workspaces", FakeReply::json(Json::array()));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* sidebar = new QLineEdit(&window);
    layout->addWidget(sidebar);
    auto* view = new WorkspaceHubView(*rig.controller, rig.prefs, rig.bus, &window);
    layout->addWidget(view);
    window.show();
    window.activateWindow();
    sidebar->setFocus();
    ASSERT_TRUE(
        waitUntil([&] { return !view->model().isLoading() && QApplication::activeWindow() == &window; }));
    rig.gateway.clearRequests();
    QTest::keyClick(sidebar, Qt::Key_F5);
    EXPECT_TRUE(rig.gateway.waitForRequests(1, std::chrono::seconds(30)));
}

TEST_F(HubViewTest, RoleChangeAddsAndRemovesReveal) {
    EXPECT_EQ(cardButtons(0), (QStringList{QStringLiteral("validate"), QStringLiteral("remove")}));
    EXPECT_EQ(view->rowMenuItems(),
              (QStringList{QStringLiteral("Validate"), QString(), QStringLiteral("Remove")}));
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    EXPECT_EQ(cardButtons(0),
              (QStringList{QStringLiteral("validate"), QStringLiteral("reveal"), QStringLiteral("remove")}));
    EXPECT_EQ(view->rowMenuItems(),
              (QStringList{QStringLiteral("Validate"), QStringLiteral("Reveal in File Manager"), QString(),
                           QStringLiteral("Remove")}));

    // "Reveal" hands the folder to the opener (the spy), on a Master only.
    QStringList opened;
    const auto previous = FolderReveal::setOpener([&](const QString& dir) { opened << dir; });
    QTemporaryDir folder;
    WorkspaceDTO w = view->listModel().workspace(0);
    w.rootPath = folder.path().toStdString();
    view->revealInFileManager(w);
    EXPECT_EQ(opened.size(), 1);
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("client"));
    view->revealInFileManager(w);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(cardButtons(0), (QStringList{QStringLiteral("validate"), QStringLiteral("remove")}));
    FolderReveal::setOpener(previous);
}

TEST_F(HubViewTest, ValidateReadsValidatingAndIgnoresClicksUntilTheReply) {
    rig.gateway.on("POST", "/api/v2/workspaces/w1/validate",
                   FakeReply::json(workspacetest::validation("w1", true, true, true, false)).after(300ms));
    rig.gateway.clearRequests();
    const QRect validate = cardButton(0, QStringLiteral("validate"));
    QTest::mouseClick(view->grid()->viewport(), Qt::LeftButton, {}, validate.center());
    EXPECT_TRUE(view->model().isValidating("w1"));
    // The disabled button swallows a second click: no request, no detail.
    QTest::mouseClick(view->grid()->viewport(), Qt::LeftButton, {},
                      cardButton(0, QStringLiteral("validate")).center());
    const int before = card(0).height();
    // Counted once the reply is in: a second request would have left with
    // the second click, before it.
    ASSERT_TRUE(waitUntil([&] { return !view->model().isValidating("w1"); }));
    int posts = 0;
    for (const auto& r : rig.facadeRequests()) {
        posts += r.method == "POST" ? 1 : 0;
    }
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(view->model().workspaceStatus(view->listModel().workspace(0)).text, QStringLiteral("Valid"));
    // The summary makes the card taller.
    EXPECT_GT(card(0).height(), before);
}

TEST_F(HubViewTest, RemoveAsksWithTheExactMessage) {
    QString asked;
    QString title;
    int answers = 0;
    view->setConfirmer([&](QWidget*, const QString& t, const QString& message) {
        title = t;
        asked = message;
        return ++answers > 1; // "Cancel" first, then "Remove"
    });
    rig.gateway.on("DELETE", "/api/v2/workspaces/w2", FakeReply::json(Json{{"status", "deleted"}}));
    rig.gateway.clearRequests();
    QTest::mouseClick(view->grid()->viewport(), Qt::LeftButton, {},
                      cardButton(1, QStringLiteral("remove")).center());
    EXPECT_EQ(title, QStringLiteral("Remove Workspace"));
    EXPECT_EQ(asked, QStringLiteral("Unregister \"Beta\"? The files on disk will not be deleted."));
    testsupport::spin(50ms);
    EXPECT_TRUE(rig.facadeRequests().empty());
    rig.gateway.on("GET", "/api/v2/workspaces",
                   FakeReply::json(Json::array({workspace("w1", "Alpha", "/srv/alpha")})));
    view->runAction(1, WorkspaceCardActions::remove);
    ASSERT_TRUE(waitUntil([&] { return view->listModel().rowCount() == 1; }));
}

// "Remove Workspace" once removed on Return: only its own confirm button
// removes, every key cancels.
TEST_F(HubViewTest, RemoveConfirmationGoesAheadOnlyOnItsConfirmButton) {
    rig.gateway.on("DELETE", "/api/v2/workspaces/w2", FakeReply::json(Json{{"status", "deleted"}}));
    for (const auto& answer : testsupport::confirmationAnswerCases()) {
        SCOPED_TRACE(answer.name);
        rig.gateway.clearRequests();
        testsupport::AnsweredConfirmation seen;
        testsupport::answerNextConfirmation(answer.answer, &seen);
        view->runAction(1, WorkspaceCardActions::remove);
        EXPECT_EQ(seen.title, QStringLiteral("Remove Workspace"));
        EXPECT_TRUE(seen.closedByTheAnswer);
        const auto deletions = [&] {
            int n = 0;
            for (const auto& r : rig.facadeRequests()) {
                n += r.method == "DELETE";
            }
            return n;
        };
        if (answer.confirms) {
            EXPECT_TRUE(waitUntil([&] { return deletions() > 0; }));
        } else {
            testsupport::spin(50ms);
        }
        EXPECT_EQ(deletions(), answer.confirms ? 1 : 0);
        ASSERT_TRUE(
            waitUntil([&] { return view->listModel().rowCount() == 2 && !view->model().isLoading(); }));
    }
}

// A reload while the row menu is open puts another workspace on its row: the
// menu's choice still goes to the workspace it was opened for.
TEST_F(HubViewTest, RowMenuActsOnItsWorkspaceAfterAReloadMovedTheRows) {
    rig.gateway.on("POST", "/api/v2/workspaces/w1/validate",
                   FakeReply::json(workspacetest::validation("w1", true, true, true, false)));
    rig.gateway.on("POST", "/api/v2/workspaces/w2/validate",
                   FakeReply::json(workspacetest::validation("w2", true, true, true, false)));
    rig.gateway.on(
        "GET", "/api/v2/workspaces",
        FakeReply::json(Json{{"workspaces", Json::array({workspace("w2", "Beta", "/srv/beta"),
                                                         workspace("w1", "Alpha", "/srv/alpha")})}}));
    view->openRowMenu(0, view->mapToGlobal(QPoint(100, 100)));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    testsupport::runTask(view->model().loadWorkspaces());
    EXPECT_EQ(view->listModel().workspace(0).id, "w2");
    rig.gateway.clearRequests();
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Validate")) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        }
    }
    ASSERT_TRUE(waitUntil([&] { return !rig.facadeRequests().empty(); }));
    EXPECT_EQ(rig.facadeRequests().front().rawPath, QByteArray("/api/v2/workspaces/w1/validate"));
}

TEST_F(HubViewTest, FailuresShowTheErrorAlert) {
    rig.gateway.on("POST", "/api/v2/workspaces/w1/validate", FakeReply::detail(500, "disk offline"));
    view->runAction(0, WorkspaceCardActions::validate);
    ASSERT_TRUE(waitUntil([&] { return view->errorAlert()->box() != nullptr; }));
    EXPECT_EQ(view->errorAlert()->box()->windowTitle(), QStringLiteral("Error"));
    EXPECT_EQ(view->errorAlert()->box()->text(),
              QStringLiteral("Failed to validate workspace Alpha: disk offline"));
    view->errorAlert()->box()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitUntil([&] { return !view->model().showErrorAlert(); }));
}

TEST_F(HubViewTest, AddSheetRegistersClosesAndReloads) {
    view->addButton()->click();
    ASSERT_NE(view->addSheet(), nullptr);
    AddWorkspaceView* sheet = view->addSheet();
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Gamma"));
    QTest::keyClicks(sheet->rootPathField(), QStringLiteral("/srv/gamma"));
    rig.gateway.on("POST", "/api/v2/workspaces", FakeReply::json(workspace("w3", "Gamma", "/srv/gamma")));
    rig.gateway.on("GET", "/api/v2/workspaces",
                   FakeReply::json(Json::array({workspace("w1"), workspace("w2"), workspace("w3")})));
    sheet->registerButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->listModel().rowCount() == 3; }));
    EXPECT_EQ(view->addSheet(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return view->addDialog() == nullptr; }));

    // "Cancel" closes without reloading.
    view->addButton()->click();
    ASSERT_NE(view->addSheet(), nullptr);
    rig.gateway.clearRequests();
    view->addSheet()->cancelButton()->click();
    EXPECT_EQ(view->addSheet(), nullptr);
    testsupport::spin(80ms);
    EXPECT_TRUE(rig.facadeRequests().empty());
}

// "Add Workspace" opens with the focus in "Workspace Name": what one types
// goes there, and its spaces press nothing (the first button in the chain is
// Cancel).
TEST_F(HubViewTest, TheAddSheetOpensWithTheFocusInTheName) {
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));
    view->addButton()->click();
    ASSERT_NE(view->addSheet(), nullptr);
    AddWorkspaceView* sheet = view->addSheet();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == sheet->nameField(); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("nothing"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Release Notes"));
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Release Notes"));
    EXPECT_EQ(view->addSheet(), sheet);
    sheet->cancelButton()->click();
    EXPECT_EQ(view->addSheet(), nullptr);
}

TEST_F(HubViewTest, CardOpensTheDetailOnTheNavigationStack) {
    DetailNavigationStack stack;
    auto* hub = view.release();
    stack.setRoot(hub);
    stack.resize(1000, 700);
    stack.show();
    // No factory yet: nothing is pushed.
    hub->openDetail(0);
    EXPECT_EQ(stack.depth(), 0);
    std::vector<std::string> built;
    hub->setDetailFactory([&](const WorkspaceDTO& w) {
        built.push_back(w.id);
        auto* page = new QLabel(QString::fromStdString(w.name));
        page->setObjectName(QStringLiteral("detail-") + QString::fromStdString(w.id));
        return page;
    });
    hub->grid()->doItemsLayout();
    const QRect second = hub->grid()->visualRect(hub->listModel().index(1, 0));
    QTest::mouseClick(hub->grid()->viewport(), Qt::LeftButton, {}, second.center() - QPoint(0, 20));
    ASSERT_EQ(stack.depth(), 1);
    EXPECT_EQ(built, std::vector<std::string>{"w2"});
    EXPECT_EQ(stack.currentPage()->objectName(), QStringLiteral("detail-w2"));
    // Coming back reloads the list.
    rig.gateway.clearRequests();
    stack.pop();
    ASSERT_TRUE(waitUntil([&] { return !rig.facadeRequests().empty() && !hub->model().isLoading(); }));
}

TEST_F(HubViewTest, WorkspaceEventsReloadWhileShown) {
    rig.gateway.clearRequests();
    rig.bus.publish(AppRuntimeEvent::resourceChanged("session", "created", "s"));
    rig.bus.publish(AppRuntimeEvent::resourceChanged("workspace", "created", "w9"));
    ASSERT_TRUE(waitUntil([&] { return !rig.facadeRequests().empty() && !view->model().isLoading(); }));
    EXPECT_EQ(rig.facadeRequests().size(), 1u);
}

TEST(HubViewScroll, AReloadOfTheSameListKeepsTheScrollPosition) {
    RuntimeFacadeRig rig;
    Json many = Json::array();
    for (int i = 0; i < 60; ++i) {
        many.push_back(workspace("w" + std::to_string(i), "Workspace " + std::to_string(i)));
    }
    rig.gateway.on("GET", "/api/v2/workspaces", FakeReply::json(many));
    WorkspaceHubView view(*rig.controller, rig.prefs, rig.bus);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.listModel().rowCount() == 60 && !view.model().isLoading(); }));
    view.grid()->doItemsLayout();
    QScrollBar* bar = view.grid()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 400);
    bar->setValue(400);
    view.model().startLoad();
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 400);
    // Another list starts at the top.
    many.erase(many.begin());
    rig.gateway.on("GET", "/api/v2/workspaces", FakeReply::json(many));
    view.model().startLoad();
    ASSERT_TRUE(waitUntil([&] { return view.listModel().rowCount() == 59; }));
    EXPECT_EQ(view.listModel().workspace(0).id, "w1");
}

TEST(WorkspacePages, WorkspacesSectionHasItsPage) {
    EXPECT_TRUE(SectionPages::shared().isAvailable(AppTab::workspaces));
}

// The grid, the list and the add sheet as pictures, in the main window.
TEST(WorkspacePictures, GridListAndAddSheet) {
    const QString wanted = qEnvironmentVariable("CORVENAL_SCREENSHOT_DIR");
    QTemporaryDir temp;
    const QString outDir = wanted.isEmpty() ? temp.path() : wanted;
    QDir().mkpath(outDir);

    RuntimeFacadeRig rig;
    Json list = Json::array();
    const char* names[] = {"Orvesta App", "Data Pipelines", "Docs Site", "Archive", "Research Notes"};
    const char* paths[] = {"/srv/projects/orvesta-app", "/srv/data/pipelines", "/home/ada/sites/docs",
                           "/mnt/archive/2024", "/home/ada/notes"};
    for (int i = 0; i < 5; ++i) {
        Json w = workspace("w" + std::to_string(i), names[i], paths[i]);
        w["max_depth"] = 5 + i * 5;
        w["is_active"] = i != 3;
        if (i == 2) {
            w["last_accessed_at"] = "2026-03-02T10:00:00Z"; // no fraction: shown as received
        } else {
            w["last_accessed_at"] = QDateTime::currentDateTimeUtc()
                                        .addSecs(-3600 * (i + 1))
                                        .toString(Qt::ISODateWithMs)
                                        .toStdString();
        }
        list.push_back(w);
    }
    rig.gateway.on("GET", "/api/v2/workspaces", FakeReply::json(Json{{"workspaces", list}}));
    Json invalid = workspacetest::validation("w1", false, true, true, false);
    invalid["fileCount"] = 1284;
    invalid["warnings"] = Json::array({"Directory is not writable", "Large directory: indexing may be slow"});
    rig.gateway.on("POST", "/api/v2/workspaces/w1/validate", FakeReply::json(invalid));
    Json valid = workspacetest::validation("w0", true, true);
    valid["fileCount"] = 342;
    rig.gateway.on("POST", "/api/v2/workspaces/w0/validate", FakeReply::json(valid));
    rig.gateway.setFallback(FakeReply::json(Json::array()));
    Preferences& prefs = rig.prefs;
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedSetup), true);
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
    prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));

    SectionPages pages;
    pages.registerPage(AppTab::workspaces,
                       [&] { return new WorkspaceHubView(*rig.controller, prefs, rig.bus); });
    AppearanceController appearance(prefs, false);
    MainWindow window(prefs, appearance, pages, 0ms);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.splash()->content() == SplashContent::mainView; }));
    auto* main = window.findChild<MainAppView*>();
    ASSERT_NE(main, nullptr);
    main->model().setSelectedTab(AppTab::workspaces);
    WorkspaceHubView* hub = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        hub = window.findChild<WorkspaceHubView*>();
        return hub && hub->listModel().rowCount() == 5 && !hub->model().isLoading();
    }));
    hub->runAction(0, WorkspaceCardActions::validate);
    hub->runAction(1, WorkspaceCardActions::validate);
    ASSERT_TRUE(waitUntil(
        [&] { return hub->model().validationResult("w1") && hub->model().validationResult("w0"); }));
    const std::pair<const char*, const char*> shots[] = {{"Light", "light"}, {"Dark", "dark"}};
    for (const auto& [theme, suffix] : shots) {
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QString::fromLatin1(theme));
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.grab().toImage().save(
            QDir(outDir).filePath(QStringLiteral("workspaces-grid-%1.png").arg(QLatin1String(suffix)))));
    }
    prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
    hub->model().setViewMode(WorkspaceViewMode::list);
    QCoreApplication::processEvents();
    EXPECT_TRUE(
        window.grab().toImage().save(QDir(outDir).filePath(QStringLiteral("workspaces-list-light.png"))));

    hub->openAddSheet();
    ASSERT_NE(hub->addSheet(), nullptr);
    QTest::keyClicks(hub->addSheet()->nameField(), QStringLiteral("Orvesta App"));
    QTest::keyClicks(hub->addSheet()->descriptionField(), QStringLiteral("Main application repository"));
    QTest::keyClicks(hub->addSheet()->rootPathField(), QStringLiteral("/srv/missing/folder"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(hub->addDialog()->grab().toImage().save(
        QDir(outDir).filePath(QStringLiteral("workspaces-add-sheet.png"))));
    hub->closeAddSheet();
}

// In the window, every Tab stop from the workspaces on, the sidebar that
// Tab comes round to included, shows where the focus is, in both layouts.
TEST(WorkspaceTabStops, EveryStopAfterTheCardsShowsItsFocus) {
    RuntimeFacadeRig rig;
    rig.gateway.on(
        "GET", "/api/v2/workspaces",
        FakeReply::json(Json{{"workspaces", Json::array({workspace("w1", "Alpha", "/srv/alpha"),
                                                         workspace("w2", "Beta", "/srv/beta")})}}));
    rig.gateway.setFallback(FakeReply::json(Json::array()));
    Preferences& prefs = rig.prefs;
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedSetup), true);
    prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
    SectionPages pages;
    pages.registerPage(AppTab::workspaces,
                       [&] { return new WorkspaceHubView(*rig.controller, prefs, rig.bus); });
    AppearanceController appearance(prefs, false);
    MainWindow window(prefs, appearance, pages, 0ms);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.splash()->content() == SplashContent::mainView; }));
    auto* main = window.findChild<MainAppView*>();
    ASSERT_NE(main, nullptr);
    main->model().setSelectedTab(AppTab::workspaces);
    WorkspaceHubView* hub = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        hub = window.findChild<WorkspaceHubView*>();
        return hub && hub->listModel().rowCount() == 2 && !hub->model().isLoading();
    }));
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    for (const auto mode : {WorkspaceViewMode::grid, WorkspaceViewMode::list}) {
        SCOPED_TRACE(mode == WorkspaceViewMode::grid ? "grid" : "list");
        hub->model().setViewMode(mode);
        AdaptiveCardGrid* cards = mode == WorkspaceViewMode::grid ? hub->grid() : hub->rows();
        ASSERT_TRUE(waitUntil([&] { return cards->isVisible(); }));
        cards->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return cards->hasFocus(); }));
        std::vector<QWidget*> stops;
        for (int presses = 0; presses < 40; ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            if (!focused || focused == cards) {
                break;
            }
            stops.push_back(focused);
            if (focused == main->sidebar()) {
                break;
            }
        }
        for (QWidget* stop : stops) {
            const QObject* parent = stop->parent();
            SCOPED_TRACE(std::string(stop->metaObject()->className()) + " '" +
                         stop->objectName().toStdString() + "' in " +
                         (parent ? parent->metaObject()->className() : "nothing") + " '" +
                         (parent ? parent->objectName().toStdString() : std::string()) + "'");
            EXPECT_TRUE(testsupport::showsItsFocus(stop));
        }
    }
    // The window as pictures (CORVENAL_SCREENSHOT_DIR), Tab come round to the sidebar.
    const testsupport::ScreenshotDir shots;
    if (shots.requested()) {
        main->sidebar()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return main->sidebar()->hasFocus(); }));
        EXPECT_TRUE(shots.saveInThemes(prefs, window,
                                       {{"Light", "workspaces-sidebar-focus-light.png"},
                                        {"Dark", "workspaces-sidebar-focus-dark.png"}}));
        prefs.setText(QString::fromLatin1(PrefKey::appTheme), QStringLiteral("Light"));
    }
}

// In both layouts Tab reaches the workspaces and shows the current one; the
// arrows walk them, the menu key or Shift+F10 offers the card's actions
// (Return takes the first: Validate) and Return on the list opens the detail.
TEST_F(HubViewTest, TheWorkspacesFromTheKeyboard) {
    std::vector<std::string> opened;
    view->setDetailFactory([&](const WorkspaceDTO& w) {
        opened.push_back(w.id);
        return nullptr;
    });
    rig.gateway.on("POST", "/api/v2/workspaces/w2/validate",
                   FakeReply::json(workspacetest::validation("w2", true, true, true, false)));
    for (const auto mode : {WorkspaceViewMode::grid, WorkspaceViewMode::list}) {
        SCOPED_TRACE(mode == WorkspaceViewMode::grid ? "grid" : "list");
        view->model().setViewMode(mode);
        AdaptiveCardGrid* list = mode == WorkspaceViewMode::grid ? view->grid() : view->rows();
        ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
        list->setCurrentIndex({});
        ASSERT_TRUE(testsupport::tabReaches(list));
        testsupport::walkRowsAndMenus(list, {"Validate", "Remove"});

        rig.gateway.clearRequests();
        QTest::keyClick(list, Qt::Key_Menu);
        ASSERT_NE(testsupport::shownPopupMenu(), nullptr);
        QTest::keyClick(testsupport::shownPopupMenu(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !rig.facadeRequests().empty(); }));
        EXPECT_EQ(rig.facadeRequests().front().rawPath, QByteArray("/api/v2/workspaces/w2/validate"));

        opened.clear();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(opened, (std::vector<std::string>{"w2"}));
    }
}
