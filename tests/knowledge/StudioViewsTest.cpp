// The two pages offscreen: row taps and the inspector, the delete flows, the
// import sheet with its chooser per node role, and the registration of both
// pages in the section table.

#include "core/PreferenceKeys.h"
#include "app/SectionPages.h"
#include "knowledge/InspectorPanel.h"
#include "knowledge/KnowledgeHubView.h"
#include "knowledge/KnowledgeImportSheet.h"
#include "knowledge/MemoryHubView.h"
#include "knowledge/StudioCardDelegates.h"
#include "widgets/ThemeManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QButtonGroup>
#include <QMenu>
#include <QTimer>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "KnowledgeTestData.h"
#include "support/ConfirmationAnswers.h"
#include "support/ListKeyboardCheck.h"
#include "support/RuntimeFacadeRig.h"

using namespace std::chrono_literals;
using knowledgetest::document;
using knowledgetest::record;
using testsupport::FakeReply;
using testsupport::waitUntil;

namespace {
struct KnowledgeViewTest : ::testing::Test {
    RuntimeFacadeRig rig;
    std::unique_ptr<KnowledgeHubView> view;

    void SetUp() override {
        rig.gateway.on("GET", "/api/v2/knowledge",
                       FakeReply::json(Json::array({document("d1"), document("d2", "failed")})));
        view = std::make_unique<KnowledgeHubView>(*rig.controller, rig.prefs);
        view->resize(1000, 700);
        view->show();
        ASSERT_TRUE(
            waitUntil([&] { return view->listModel().rowCount() == 2 && !view->model().isLoading(); }));
    }

    void clickRow(QListView* list, int row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center() - QPoint(rect.width() / 4, 0));
    }
};
} // namespace

TEST_F(KnowledgeViewTest, RowTapTogglesAndSwitchesTheInspector) {
    EXPECT_EQ(view->currentBody()->objectName(), QString()); // the list page
    EXPECT_EQ(view->inspector(), nullptr);
    clickRow(view->listView(), 0);
    ASSERT_NE(view->inspector(), nullptr);
    EXPECT_EQ(view->inspector()->documentId(), "d1");
    EXPECT_EQ(view->inspector()->width(), InspectorPanel::kWidth);
    clickRow(view->listView(), 1);
    ASSERT_NE(view->inspector(), nullptr);
    EXPECT_EQ(view->inspector()->documentId(), "d2");
    clickRow(view->listView(), 1);
    EXPECT_EQ(view->inspector(), nullptr);
}

TEST_F(KnowledgeViewTest, InspectorRowsAndItsCloseButton) {
    view->tapRow(0);
    ASSERT_NE(view->inspector(), nullptr);
    const QStringList texts = view->inspector()->shownTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Created At")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Updated At")));
    const auto at = [&](const char* t) { return texts.indexOf(QString::fromLatin1(t)); };
    EXPECT_LT(at("Metadata"), at("Author"));
    EXPECT_LT(at("Author"), at("chunks"));
    EXPECT_LT(at("chunks"), at("source"));
    view->inspector()->closeButton()->click();
    EXPECT_EQ(view->inspector(), nullptr);
    EXPECT_EQ(view->model().selectedDocument(), std::nullopt);
}

TEST_F(KnowledgeViewTest, DeletingTheShownDocumentClosesTheInspector) {
    rig.gateway.on("DELETE", "/api/v2/knowledge/d1", FakeReply::json(Json{{"status", "deleted"}}));
    view->tapRow(0);
    int asked = 0;
    view->setConfirmer([&](QWidget*, const QString& title, const QString&) {
        ++asked;
        EXPECT_EQ(title, QStringLiteral("Delete Document"));
        return asked > 1; // "Cancel" first, then "Delete"
    });
    rig.gateway.clearRequests();
    view->askDelete("d1"); // answered "Cancel": nothing is sent
    EXPECT_EQ(view->model().docToDelete(), std::nullopt);
    testsupport::spin(100ms);
    EXPECT_TRUE(rig.facadeRequests().empty());
    rig.gateway.on("GET", "/api/v2/knowledge", FakeReply::json(Json::array({document("d2")})));
    view->askDelete("d1");
    ASSERT_TRUE(waitUntil([&] { return view->listModel().rowCount() == 1 && !view->model().docToDelete(); }));
    EXPECT_EQ(view->inspector(), nullptr);
}

TEST_F(KnowledgeViewTest, BannerShowsFailuresAboveTheRows) {
    rig.gateway.on("GET", "/api/v2/knowledge", FakeReply::detail(500, "down"));
    view->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->model().isLoading(); }));
    EXPECT_TRUE(view->errorBanner()->isVisible());
    EXPECT_EQ(view->errorBanner()->text(), QStringLiteral("Failed to load documents: down"));
    EXPECT_EQ(view->listModel().rowCount(), 2);
}

TEST_F(KnowledgeViewTest, ImportSheetFlow) {
    rig.gateway.on("POST", "/api/v2/knowledge/import", FakeReply::detail(400, "bad path"));
    view->importButton()->click();
    ASSERT_NE(view->importSheet(), nullptr);
    KnowledgeImportSheet* sheet = view->importSheet();
    EXPECT_FALSE(sheet->importButton()->isEnabled());
    QTest::keyClicks(sheet->field(), QStringLiteral("  "));
    EXPECT_TRUE(sheet->importButton()->isEnabled());
    sheet->field()->clear();
    QTest::keyClicks(sheet->field(), QStringLiteral("/srv/a.pdf"));
    sheet->importButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->model().isImporting(); }));
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("/srv/a.pdf"));
    EXPECT_TRUE(sheet->errorLabel()->isVisible());
    EXPECT_EQ(sheet->errorLabel()->text(), QStringLiteral("Import failed: bad path"));
    EXPECT_TRUE(sheet->importButton()->isEnabled());

    rig.gateway.on("POST", "/api/v2/knowledge/import", FakeReply::json(document("new")));
    rig.gateway.on("GET", "/api/v2/knowledge",
                   FakeReply::json(Json::array({document("d1"), document("d2"), document("new")})));
    rig.gateway.clearRequests();
    sheet->importButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->listModel().rowCount() == 3; }));
    EXPECT_FALSE(view->model().showImportSheet());
    EXPECT_TRUE(view->model().importFilePath().isEmpty());
    int lists = 0;
    for (const auto& r : rig.facadeRequests()) {
        lists += r.method == "GET" ? 1 : 0;
    }
    EXPECT_EQ(lists, 1);
    EXPECT_TRUE(waitUntil([&] { return view->importDialog() == nullptr; }));
}

// The error line is shown whole, however many lines it wraps to: its label
// gets its full height inside the sheet and the sheet inside its window.
TEST_F(KnowledgeViewTest, ImportErrorLineIsNeverCut) {
    rig.gateway.on("POST", "/api/v2/knowledge/import",
                   FakeReply::detail(400, "The file at /srv/docs/a.pdf could not be read: the document "
                                          "parser stopped at page 12 of 40 because the page holds an "
                                          "image it cannot decode. Convert the file and import it again."));
    view->importButton()->click();
    ASSERT_NE(view->importSheet(), nullptr);
    KnowledgeImportSheet* sheet = view->importSheet();
    QTest::keyClicks(sheet->field(), QStringLiteral("/srv/docs/a.pdf"));
    sheet->importButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->model().isImporting() && sheet->errorLabel()->isVisible(); }));
    QLabel* error = sheet->errorLabel();
    const auto whole = [&] {
        const QRect inSheet(error->mapTo(sheet, QPoint(0, 0)), error->size());
        const QRect inWindow(sheet->mapTo(sheet->window(), QPoint(0, 0)), sheet->size());
        return error->height() >= error->heightForWidth(error->width()) && sheet->rect().contains(inSheet) &&
               sheet->window()->rect().contains(inWindow);
    };
    EXPECT_TRUE(waitUntil(whole)) << error->height() << " < " << error->heightForWidth(error->width())
                                  << ", window " << sheet->window()->height();
}

TEST_F(KnowledgeViewTest, BrowsePerNodeRole) {
    int chooserCalls = 0;
    view->setFileChooser([&](QWidget*) -> std::optional<QString> {
        ++chooserCalls;
        return QStringLiteral("/home/u/notes.md");
    });
    view->model().openImportSheet();
    ASSERT_NE(view->importSheet(), nullptr);
    // Client: the gateway host's files, in the remote browser's file mode.
    rig.gateway.on(
        "GET", "/api/v2/workspaces/browse",
        FakeReply::json(
            Json{{"current_path", "/srv/docs"},
                 {"items",
                  Json::array(
                      {Json{{"name", "guides"}, {"path", "/srv/docs/guides"}, {"is_dir", true}},
                       Json{{"name", "a b+c.pdf"}, {"path", "/srv/docs/a b+c.pdf"}, {"is_dir", false}}})}}));
    EXPECT_TRUE(view->importSheet()->browseButton()->isEnabled());
    view->importSheet()->browseButton()->click();
    EXPECT_EQ(chooserCalls, 0);
    RemoteFileBrowserView* browser = view->remoteBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->model().mode(), RemoteFileBrowserMode::file);
    // Until the listing has been asked for and has arrived (the load may start after the click).
    // Other requests (the page's own polls) may come after it.
    const auto browseRequest = [&]() -> std::optional<testsupport::RecordedRequest> {
        for (const auto& r : rig.gateway.requests()) {
            if (r.rawPath == "/api/v2/workspaces/browse") {
                return r;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return browseRequest() && !browser->model().isLoading(); }));
    const auto browse = *browseRequest();
    EXPECT_EQ(browse.queryValue(QStringLiteral("path")), QStringLiteral("~"));
    EXPECT_EQ(browse.queryValue(QStringLiteral("include_files")), QStringLiteral("true"));
    browser->clickRow(1); // the file: chosen at once, the browser closes
    EXPECT_EQ(view->remoteBrowser(), nullptr);
    EXPECT_EQ(view->importSheet()->field()->text(), QStringLiteral("/srv/docs/a b+c.pdf"));
    // Its "Cancel" closes it and changes nothing.
    view->importSheet()->browseButton()->click();
    ASSERT_NE(view->remoteBrowser(), nullptr);
    view->remoteBrowser()->cancelButton()->click();
    EXPECT_EQ(view->remoteBrowser(), nullptr);
    EXPECT_EQ(view->importSheet()->field()->text(), QStringLiteral("/srv/docs/a b+c.pdf"));
    // Master: the local chooser, read at the press.
    rig.prefs.setText(PrefKey::macOSNodeType, QStringLiteral("master"));
    view->importSheet()->refresh();
    EXPECT_TRUE(view->importSheet()->browseButton()->isEnabled());
    view->importSheet()->browseButton()->click();
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(view->remoteBrowser(), nullptr);
    EXPECT_EQ(view->importSheet()->field()->text(), QStringLiteral("/home/u/notes.md"));
    view->importSheet()->cancelButton()->click();
    EXPECT_TRUE(view->model().importFilePath().isEmpty());
    EXPECT_FALSE(view->model().showImportSheet());
}

TEST(KnowledgeViewIntro, IntroductionOpensTheImportSheet) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/knowledge", FakeReply::json(Json::array()));
    KnowledgeHubView view(*rig.controller, rig.prefs);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoading(); }));
    EXPECT_EQ(view.currentBody(), view.introduction());
    auto* button = view.introduction()->findChild<QPushButton*>(QStringLiteral("introImport"));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_TRUE(view.model().showImportSheet());
    EXPECT_NE(view.importSheet(), nullptr);
}

TEST(MemoryView, RowTapDeleteAndTheInspectorThatStays) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/memory", FakeReply::json(Json::array({record("m1"), record("m2")})));
    rig.gateway.on("DELETE", "/api/v2/memory/m1", FakeReply::empty());
    MemoryHubView view(*rig.controller, rig.prefs);
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.listModel().rowCount() == 2 && !view.model().isLoading(); }));
    view.tapRow(0);
    ASSERT_NE(view.inspector(), nullptr);
    EXPECT_EQ(view.inspector()->recordId(), "m1");
    const QStringList texts = view.inspector()->shownTexts();
    EXPECT_LT(texts.indexOf("A"), texts.indexOf("a"));
    EXPECT_LT(texts.indexOf("a"), texts.indexOf("b"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Content")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Updated At")));

    bool answer = false;
    view.setConfirmer([&](QWidget*, const QString& title, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Delete Record"));
        return answer;
    });
    rig.gateway.clearRequests();
    view.askDelete("m1");
    EXPECT_EQ(view.model().recordToDelete(), std::nullopt);
    testsupport::spin(100ms);
    EXPECT_TRUE(rig.facadeRequests().empty());
    answer = true;
    rig.gateway.on("GET", "/api/v2/memory", FakeReply::json(Json::array({record("m2")})));
    view.askDelete("m1");
    ASSERT_TRUE(waitUntil([&] { return view.listModel().rowCount() == 1; }));
    ASSERT_NE(view.inspector(), nullptr);
    EXPECT_EQ(view.inspector()->recordId(), "m1");
    view.tapRow(0);
    EXPECT_EQ(view.inspector()->recordId(), "m2");
}

namespace {
// Opens the page on one row, asks to delete it with the page's own question
// answered by `answer`, and counts the deletions sent.
template <class View>
void expectDeleteOnlyWhenConfirmed(const testsupport::ConfirmationAnswerCase& answer, const QByteArray& list,
                                   const Json& rows, const std::string& id, const QString& title) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", list, FakeReply::json(rows));
    rig.gateway.on("DELETE", list + "/" + QByteArray::fromStdString(id), FakeReply::json(Json::object()));
    View view(*rig.controller, rig.prefs);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.listModel().rowCount() == 1 && !view.model().isLoading(); }));
    rig.gateway.clearRequests();
    const auto deletions = [&] {
        int n = 0;
        for (const auto& r : rig.facadeRequests()) {
            n += r.method == "DELETE";
        }
        return n;
    };
    testsupport::AnsweredConfirmation seen;
    testsupport::answerNextConfirmation(answer.answer, &seen);
    view.askDelete(id);
    EXPECT_EQ(seen.title, title);
    EXPECT_TRUE(seen.closedByTheAnswer);
    if (answer.confirms) {
        EXPECT_TRUE(waitUntil([&] { return deletions() == 1; }));
    } else {
        testsupport::spin(50ms);
        EXPECT_EQ(deletions(), 0);
    }
}
} // namespace

// Each page's own question, not a stand-in: only its confirm button deletes;
// Return and Escape cancel (the knowledge question once deleted on Return).
TEST(StudioDeleteConfirmation, OnlyTheConfirmButtonDeletes) {
    for (const auto& answer : testsupport::confirmationAnswerCases()) {
        SCOPED_TRACE(answer.name);
        expectDeleteOnlyWhenConfirmed<KnowledgeHubView>(answer, "/api/v2/knowledge",
                                                        Json::array({document("d1")}), "d1",
                                                        QStringLiteral("Delete Document"));
        expectDeleteOnlyWhenConfirmed<MemoryHubView>(answer, "/api/v2/memory", Json::array({record("m1")}),
                                                     "m1", QStringLiteral("Delete Record"));
    }
}

TEST(MemoryView, ScopeSegmentStartsALoadWithThatScope) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/memory", FakeReply::json(Json::array()));
    MemoryHubView view(*rig.controller, rig.prefs);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoading(); }));
    rig.gateway.clearRequests();
    auto* agent = view.findChild<QPushButton*>(QStringLiteral("scope:agent"));
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->text(), QStringLiteral("Agent"));
    agent->click();
    ASSERT_TRUE(waitUntil([&] { return rig.facadeRequests().size() == 1 && !view.model().isLoading(); }));
    EXPECT_EQ(rig.facadeRequests()[0].queryValue(QStringLiteral("scope")), QStringLiteral("agent"));
}

TEST(StudioPages, KnowledgeAndMemoryAreRegistered) {
    EXPECT_TRUE(SectionPages::shared().isAvailable(AppTab::knowledge));
    EXPECT_TRUE(SectionPages::shared().isAvailable(AppTab::memory));
}

namespace {
// The arrows walk the rows, Return opens the current one, the menu key and
// Shift+F10 open its menu and no key beside them does.
template <class View>
void walkWithTheKeyboard(View& view, const std::function<std::string()>& shownId, const std::string& secondId,
                         const QStringList& menu) {
    QListView* list = view.listView();
    // The painted "More Actions" button is named for assistive tools.
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(), "More Actions");
    ASSERT_TRUE(testsupport::tabReaches(list));
    testsupport::walkRowsAndMenus(list, menu);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_NE(view.inspector(), nullptr);
    EXPECT_EQ(shownId(), secondId);
}
} // namespace

TEST_F(KnowledgeViewTest, RowsWalkOpenAndOfferTheirMenuFromTheKeyboard) {
    walkWithTheKeyboard(*view, [&] { return view->inspector()->documentId(); }, "d2",
                        {QStringLiteral("Reindex"), QStringLiteral("Delete")});
}

// The menu opened from the keyboard shows its first item highlighted, and
// Return acts on that item without an arrow first.
TEST_F(KnowledgeViewTest, ReturnInTheKeyboardsRowMenuActsOnItsHighlightedItem) {
    rig.gateway.on("POST", "/api/v2/knowledge/d2/reindex", FakeReply::json(Json{{"status", "ok"}}));
    QListView* list = view->listView();
    ASSERT_TRUE(testsupport::tabReaches(list));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Menu);
    QMenu* menu = testsupport::shownPopupMenu();
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : rig.facadeRequests()) {
            if (r.method == "POST" && r.path().endsWith("/reindex")) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(testsupport::shownPopupMenu(), nullptr);
    for (const auto& r : rig.facadeRequests()) {
        if (r.method == "POST") {
            EXPECT_EQ(r.path(), "/api/v2/knowledge/d2/reindex");
        }
    }
}

TEST(MemoryView, RowsWalkOpenAndOfferTheirMenuFromTheKeyboard) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/memory", FakeReply::json(Json::array({record("m1"), record("m2")})));
    MemoryHubView view(*rig.controller, rig.prefs);
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.listModel().rowCount() == 2 && !view.model().isLoading(); }));
    walkWithTheKeyboard(view, [&] { return view.inspector()->recordId(); }, "m2", {QStringLiteral("Delete")});
}

TEST(MemoryView, CardsBreakAtTheContentsLineBreaksAndSizeForThem) {
    RuntimeFacadeRig rig;
    Json oneLine = record("m1");
    oneLine["content"] = "one short line";
    Json threeLines = record("m2");
    threeLines["content"] = "first\nsecond\r\nthird";
    rig.gateway.on("GET", "/api/v2/memory", FakeReply::json(Json::array({oneLine, threeLines})));
    MemoryHubView view(*rig.controller, rig.prefs);
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.listModel().rowCount() == 2 && !view.model().isLoading(); }));
    QAbstractItemDelegate* delegate = view.listView()->itemDelegate();
    QStyleOptionViewItem option;
    const int one = delegate->sizeHint(option, view.listModel().index(0)).height();
    const int three = delegate->sizeHint(option, view.listModel().index(1)).height();
    const int line = QFontMetrics(ThemeManager::font(TextStyle::body)).lineSpacing();
    EXPECT_EQ(three - one, 2 * line);
    EXPECT_EQ(StudioCards::withLineSeparators(QStringLiteral("a\nb\r\nc")),
              QStringLiteral("a\u2028b\u2028c"));
}

// The inspector's close button closes the inspector it sits in: the button
// must live through its own click, so every handler of that click still runs.
TEST(InspectorClose, TheCloseButtonOutlivesItsOwnClick) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/knowledge", FakeReply::json(Json::array({document("d1")})));
    rig.gateway.on("GET", "/api/v2/memory", FakeReply::json(Json::array({record("m1")})));
    KnowledgeHubView knowledge(*rig.controller, rig.prefs);
    MemoryHubView memory(*rig.controller, rig.prefs);
    struct Case {
        const char* name;
        QWidget* page;
        std::function<bool()> loaded;
        std::function<void()> open;
        std::function<InspectorPanel*()> inspector;
    };
    const Case cases[] = {
        {"knowledge", &knowledge, [&] { return knowledge.listModel().rowCount() == 1; },
         [&] { knowledge.tapRow(0); }, [&]() -> InspectorPanel* { return knowledge.inspector(); }},
        {"memory", &memory, [&] { return memory.listModel().rowCount() == 1; }, [&] { memory.tapRow(0); },
         [&]() -> InspectorPanel* { return memory.inspector(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.page->resize(1000, 700);
        c.page->show();
        ASSERT_TRUE(waitUntil(c.loaded));
        c.open();
        ASSERT_NE(c.inspector(), nullptr);
        QPointer<QAbstractButton> close = c.inspector()->closeButton();
        bool laterHandlerRan = false;
        QObject::connect(close, &QAbstractButton::clicked, [&] { laterHandlerRan = true; });
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_TRUE(laterHandlerRan);
        EXPECT_EQ(c.inspector(), nullptr);
        // Gone once the click is over.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(close.isNull());
        c.page->hide();
    }
}

namespace {
// A reload that reorders the rows and inserts new ones: the current row
// stays on the record it was on, and the list stays where it was scrolled.
template <class View>
void keepTheCurrentRecordAcrossAReload(RuntimeFacadeRig& rig, const QByteArray& route,
                                       const std::function<Json(const std::string&)>& make,
                                       const std::string& prefix) {
    Json first = Json::array();
    Json reordered = Json::array();
    for (int i = 0; i < 40; ++i) {
        first.push_back(make(prefix + std::to_string(i)));
    }
    for (int i = 39; i >= 0; --i) {
        reordered.push_back(make(prefix + std::to_string(i)));
        if (i % 10 == 0) {
            reordered.push_back(make(prefix + "new" + std::to_string(i)));
        }
    }
    reordered.insert(reordered.begin(), make(prefix + "top"));
    rig.gateway.on("GET", route, FakeReply::json(first));
    View view(*rig.controller, rig.prefs);
    view.resize(1000, 500);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.listModel().rowCount() == 40 && !view.model().isLoading(); }));
    QListView* list = view.listView();
    QCoreApplication::processEvents();
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0);
    list->setCurrentIndex(list->model()->index(25, 0));
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    const int scrolled = list->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    rig.gateway.on("GET", route, FakeReply::json(reordered));
    view.model().startLoad();
    ASSERT_TRUE(waitUntil(
        [&] { return view.listModel().rowCount() == int(reordered.size()) && !view.model().isLoading(); }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(list->currentIndex().isValid());
    EXPECT_EQ(view.listModel().row(list->currentIndex().row()).id, prefix + "25");
    EXPECT_NE(list->currentIndex().row(), 25);
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
}
} // namespace

TEST(StudioLists, KnowledgeKeepsTheCurrentDocumentAcrossAReload) {
    RuntimeFacadeRig rig;
    keepTheCurrentRecordAcrossAReload<KnowledgeHubView>(
        rig, "/api/v2/knowledge", [](const std::string& id) { return document(id); }, "d");
}

TEST(StudioLists, MemoryKeepsTheCurrentRecordAcrossAReload) {
    RuntimeFacadeRig rig;
    keepTheCurrentRecordAcrossAReload<MemoryHubView>(
        rig, "/api/v2/memory", [](const std::string& id) { return record(id); }, "m");
}

// Escape closes the inspector wherever the focus is on the page (the rows or
// the panel), also right after it replaced another one; Return on its close
// button closes it too.
TEST_F(KnowledgeViewTest, EscapeAndReturnCloseTheInspector) {
    struct Case {
        const char* name;
        bool focusInPanel;
        Qt::Key key;
    };
    const Case cases[] = {{"Escape on the rows", false, Qt::Key_Escape},
                          {"Escape in the panel", true, Qt::Key_Escape},
                          {"Return on the close button", true, Qt::Key_Return}};
    QListView* list = view->listView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clickRow(list, 0);
        clickRow(list, 1); // the first panel is on its way out
        ASSERT_NE(view->inspector(), nullptr);
        ASSERT_EQ(view->inspector()->documentId(), "d2");
        ASSERT_TRUE(waitUntil([&] { return view->inspector()->isVisible(); }));
        QWidget* target = c.focusInPanel ? static_cast<QWidget*>(view->inspector()->closeButton()) : list;
        view->activateWindow();
        target->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return target->hasFocus(); }));
        QTest::keyClick(target, c.key);
        EXPECT_EQ(view->inspector(), nullptr);
        EXPECT_FALSE(view->model().selectedDocument().has_value());
    }
}

// The scope segments show which of them has the keyboard focus, the chosen
// one included.
TEST(MemoryView, ScopeSegmentsShowTheKeyboardFocus) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/memory", FakeReply::json(Json::array()));
    MemoryHubView view(*rig.controller, rig.prefs);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoading(); }));
    const QList<QAbstractButton*> segments = view.scopeButtons()->buttons();
    ASSERT_GE(segments.size(), 2);
    for (QAbstractButton* segment : segments) {
        SCOPED_TRACE(segment->text().toStdString());
        EXPECT_TRUE(testsupport::showsItsFocus(segment));
    }
}
