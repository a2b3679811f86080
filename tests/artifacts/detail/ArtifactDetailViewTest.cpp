// The detail and the remote detail offscreen over the fake gateway: the
// toolbar per condition, export, delete (also after the detail is gone),
// the copy confirmation, the content by kind, the remote view's pages and
// its load ending with it.

#include "artifacts/detail/ArtifactDetailView.h"
#include "widgets/FolderReveal.h"
#include "widgets/ThemeColors.h"
#include "artifacts/detail/ArtifactImageView.h"
#include "artifacts/detail/DiffRendererView.h"
#include "artifacts/detail/LargeTextView.h"
#include "artifacts/detail/RemoteArtifactDetailView.h"
#include "artifacts/web/MarkdownWebView.h"
#include "artifacts/web/SyntaxHighlightedCodeView.h"
#include "gateway/SessionDocuments.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "artifacts/ArtifactOverlay.h"
#include "support/PageReadsRelease.h"
#include "support/RuntimeFacadeRig.h"
#include "support/TestSupport.h"
#include "support/WebPageScript.h"

using testsupport::FakeReply;

namespace {
// The default id "a-1" is the one in the gateway routes below, so a test that passes another id
// needs routes of its own. The Base64 content is left unset; tests of pictures build their
// artifact directly or set it on the gateway's record.
Artifact makeArtifact(ArtifactType type, std::optional<std::string> content, std::string title = "notes.txt",
                      std::optional<std::string> url = std::nullopt, std::string id = "a-1") {
    // A fixed moment, 2023-11-14 22:13:20 UTC, keeps the artifact the same in each run.
    return Artifact(std::move(id), "s-1", std::nullopt, std::nullopt, std::nullopt, type, std::move(title),
                    std::nullopt, std::move(content), std::nullopt, std::move(url), std::nullopt,
                    std::nullopt, std::nullopt, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
}

// The page's side: its fullscreen flag and what the callbacks were called with.
struct Presenter {
    bool fullscreen = false;
    std::vector<std::string> calls;
    // Both lambdas hold a pointer to this object, so it must stay where it is and outlive the
    // view. The tests declare it before the view, which makes it the later of the two to be
    // destroyed.
    FullscreenBinding binding() {
        return {[this] { return fullscreen; }, [this](bool on) { fullscreen = on; }};
    }
    // Calls are appended to one list, so a test can check their order and number as well as
    // whether they came.
    ArtifactDetailCallbacks callbacks() {
        return {[this] { calls.push_back("close"); }, [this] { calls.push_back("delete"); }};
    }
};

// Reads the widget's own hidden flag instead of isVisible(), which would also depend on its
// ancestors. The tests show the view first, because in Qt a child that was not yet shown still
// counts as hidden.
bool shown(QWidget* w) {
    return !w->isHidden();
}

// A click on a disabled button does nothing, so the check reports that case here rather than in a
// later, puzzling failure. The assertion leaves only this helper; the calling test goes on.
void press(QAbstractButton* button) {
    ASSERT_TRUE(button->isEnabled());
    button->click();
}
} // namespace

TEST(ArtifactDetailView, ToolbarItemsFollowContentRoleAndFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.txt"));
    {
        QFile f(file);
        // The file has to exist on disk, though it may be empty: the fourth case differs from the
        // third only in a path where nothing exists, and expects no reveal button.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    RuntimeFacadeRig rig;
    // The url holds a local path, and master is the view's last argument. The copy flag also
    // stands for the button that saves the content, since both depend on there being text.
    struct Case {
        const char* name;
        std::optional<std::string> content;
        std::optional<std::string> url;
        bool master;
        bool copy;
        bool reveal;
    } cases[] = {
        {"text on a Client", std::string("hello"), file.toStdString(), false, true, false},
        {"no content", std::nullopt, std::nullopt, true, false, false},
        {"a Master with the file", std::string("hello"), file.toStdString(), true, true, true},
        {"a Master, the file gone", std::string("hello"), dir.filePath(QStringLiteral("gone")).toStdString(),
         true, true, false},
        {"a Master, a folder", std::nullopt, dir.path().toStdString(), true, false, false},
    };
    for (const auto& c : cases) {
        Presenter page;
        ArtifactDetailView view(*rig.controller,
                                makeArtifact(ArtifactType::text, c.content, "notes.txt", c.url),
                                page.binding(), page.callbacks(), c.master);
        view.show();
        // Copy and save follow the content alone. Reveal needs three things at once: the master
        // role, a path that exists, and a file there instead of a folder. The first case has the
        // file but not the role, the last has the role but a folder.
        EXPECT_EQ(shown(view.copyButton()), c.copy) << c.name;
        EXPECT_EQ(shown(view.saveContentButton()), c.copy) << c.name;
        EXPECT_EQ(shown(view.revealButton()), c.reveal) << c.name;
        EXPECT_TRUE(shown(view.fullscreenButton()) && shown(view.exportButton()) &&
                    shown(view.deleteButton()));
        // This button belongs to a finished export, and no export has been started here.
        EXPECT_FALSE(shown(view.saveExportedButton())) << c.name;
        EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("notes.txt"));
        EXPECT_EQ(view.doneButton()->accessibleName(), QStringLiteral("Close Artifact"));
        EXPECT_EQ(view.revealButton()->accessibleName(), QStringLiteral("Reveal in File Manager"));
        EXPECT_EQ(view.revealButton()->accessibleDescription(),
                  QStringLiteral("Shows this file in the file manager"));
        EXPECT_EQ(view.saveContentButton()->accessibleName(), QStringLiteral("Save Content As…"));
    }
}

TEST(ArtifactDetailView, RevealHandsTheFileToTheFileManagerOnly) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("run.sh"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList items;
    // The opener is shared by the whole process, and setting one returns the one before. It is put
    // back at the end, because this lambda refers to a local list that is gone once the test
    // returns.
    auto previous = FolderReveal::setItemOpener([&](const QString& path) { items << path; });
    RuntimeFacadeRig rig;
    Presenter page;
    ArtifactDetailView view(*rig.controller,
                            makeArtifact(ArtifactType::file, std::nullopt, "run.sh", file.toStdString()),
                            page.binding(), page.callbacks(), true);
    view.show();
    press(view.revealButton());
    // The path is compared in its canonical form, since a temporary folder may be reached through
    // a symbolic link. The exact list also proves that the file was handed over once.
    EXPECT_EQ(items, QStringList{QFileInfo(file).canonicalFilePath()});
    FolderReveal::setItemOpener(previous);
}

TEST(ArtifactDetailView, FullscreenButtonFlipsThePresentersFlag) {
    RuntimeFacadeRig rig;
    Presenter page;
    ArtifactDetailView view(*rig.controller, makeArtifact(ArtifactType::text, "x"), page.binding(),
                            page.callbacks(), false);
    // The button takes its name from the presenter's flag, which starts as false, so the name
    // offers the opposite state.
    EXPECT_EQ(view.fullscreenButton()->accessibleName(), QStringLiteral("Enter Fullscreen"));
    // The press writes through the binding. The flag changes in the presenter, and the button's
    // name and description then follow it.
    press(view.fullscreenButton());
    EXPECT_TRUE(page.fullscreen);
    EXPECT_EQ(view.fullscreenButton()->accessibleName(), QStringLiteral("Exit Fullscreen"));
    EXPECT_EQ(view.fullscreenButton()->accessibleDescription(),
              QStringLiteral("Restores the artifact to a modal view"));
    press(view.fullscreenButton());
    EXPECT_FALSE(page.fullscreen);
    press(view.doneButton());
    // One entry in the list shows that the two fullscreen presses before it called neither
    // callback.
    EXPECT_EQ(page.calls, std::vector<std::string>{"close"});
}

TEST(ArtifactDetailView, ExportWritesIntoAPrivateFolderAndOffersToSaveIt) {
    RuntimeFacadeRig rig;
    // The length is given because the bytes contain a zero in the middle, where a plain C string
    // would end. The 20 bytes are the literal's 19 characters and its closing zero.
    const QByteArray bytes("PK\x03\x04 binary \x00 bytes", 20);
    // The delay keeps the export running while the checks right after the press look at the busy
    // state. An immediate answer could end it too early.
    rig.gateway.on(
        "GET", "/api/v2/artifacts/a-1/export",
        FakeReply::raw(bytes, 200, "application/octet-stream").after(std::chrono::milliseconds(150)));
    Presenter page;
    // The title tries to climb out of its folder and names a hidden file. The checks below expect
    // only "bashrc" to be left of "../../.bashrc", both on disk and as the suggested name.
    ArtifactDetailView view(*rig.controller, makeArtifact(ArtifactType::text, "x", "../../.bashrc"),
                            page.binding(), page.callbacks(), false);
    view.show();
    // The press only downloads; where to save it is the next press's.
    QTemporaryDir target;
    QStringList suggested;
    // Replaces the file dialog, which would wait for a user, and notes each name it is offered. An
    // empty list later proves that the export itself asked for no place.
    view.setSavePathChooser([&](QWidget*, const QString&, const QString& name) {
        suggested << name;
        return target.filePath(QStringLiteral("saved.bin"));
    });
    press(view.exportButton());
    EXPECT_TRUE(view.model().isExporting());
    EXPECT_FALSE(view.exportButton()->isEnabled()); // at most one export at a time
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.model().isExporting(); }));
    ASSERT_TRUE(view.model().exportedFilePath());
    const QString written = *view.model().exportedFilePath();
    EXPECT_EQ(QFileInfo(written).fileName(), QStringLiteral("bashrc"));
    QFile f(written);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    // The folder around the file must be closed to group and others, as the file's own permissions
    // say nothing about who can list that folder.
    EXPECT_EQ(QFileInfo(QFileInfo(written).path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    // The two buttons change places: once the file is downloaded, the export button gives way to
    // the one that saves it.
    EXPECT_FALSE(shown(view.exportButton()));
    EXPECT_TRUE(shown(view.saveExportedButton()));
    EXPECT_EQ(view.saveExportedButton()->accessibleName(), QStringLiteral("Save Exported File As…"));
    EXPECT_EQ(view.saveExportedButton()->accessibleDescription(),
              QStringLiteral("Saves the downloaded file"));

    QCoreApplication::sendPostedEvents(); // a chooser queued by the export would show now
    EXPECT_TRUE(suggested.isEmpty());

    // Saving copies the exported bytes where the user chose.
    press(view.saveExportedButton());
    EXPECT_EQ(suggested, QStringList{QStringLiteral("bashrc")});
    QFile saved(target.filePath(QStringLiteral("saved.bin")));
    // The wait allows for a copy that is not finished when the press returns.
    ASSERT_TRUE(testsupport::waitUntil([&] { return saved.exists(); }));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
    // The export folder is not inside the test's temporary folder, which removes itself, so it has
    // to be removed by hand.
    QDir(QFileInfo(written).path()).removeRecursively();
}

TEST(ArtifactDetailView, SaveContentWritesTheTextWhereTheUserChose) {
    RuntimeFacadeRig rig;
    Presenter page;
    // The title contains folders, and only its last part, "notes.txt", may be suggested to the
    // user.
    ArtifactDetailView view(*rig.controller, makeArtifact(ArtifactType::text, "saved text", "a/b/notes.txt"),
                            page.binding(), page.callbacks(), false);
    view.show();
    QTemporaryDir target;
    QStringList asked;
    QString answer = target.filePath(QStringLiteral("copy.txt"));
    // The chooser refers to the answer variable, so giving that a new value steers the next press:
    // first a good path, then one in a missing folder, then an empty path for a cancelled dialog.
    view.setSavePathChooser([&](QWidget*, const QString& caption, const QString& name) {
        asked << caption << name;
        return answer;
    });
    press(view.saveContentButton());
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Save Content As…"), QStringLiteral("notes.txt")}));
    QFile saved(answer);
    ASSERT_TRUE(testsupport::waitUntil([&] { return saved.exists(); }));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("saved text"));
    // A folder that cannot be written: the reason, and nothing else changes.
    answer = target.filePath(QStringLiteral("missing/copy.txt"));
    press(view.saveContentButton());
    // The alert is looked up by its object name, and waited for because the failed write may be
    // reported after the press has returned.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return view.findChild<QMessageBox*>(QStringLiteral("Save Failed")) != nullptr; }));
    auto* alert = view.findChild<QMessageBox*>(QStringLiteral("Save Failed"));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("missing/copy.txt")));
    // Cancelled: nothing written, nothing shown.
    answer.clear();
    press(view.saveContentButton());
    // Saving, failing to save and cancelling all leave the page alone: neither its close nor its
    // delete callback runs.
    EXPECT_TRUE(page.calls.empty());
}

TEST(ArtifactDetailView, ExportFailureShowsItsAlertAndAllowsAnotherTry) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/artifacts/a-1/export", FakeReply::detail(500, "export broke"));
    Presenter page;
    ArtifactDetailView view(*rig.controller, makeArtifact(ArtifactType::text, "x"), page.binding(),
                            page.callbacks(), false);
    view.show();
    press(view.exportButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.exportAlert() != nullptr; }));
    EXPECT_EQ(view.exportAlert()->windowTitle(), QStringLiteral("Export Failed"));
    // The gateway's own reason has to reach the user inside the alert, not only a general title.
    EXPECT_TRUE(view.exportAlert()->informativeText().contains(QStringLiteral("export broke")));
    // After a failure there is no file path and the export button is enabled again, which together
    // make a second try possible.
    EXPECT_FALSE(view.model().exportedFilePath());
    EXPECT_TRUE(view.exportButton()->isEnabled());
    // Pressing OK also clears the error in the model. The wait allows for that happening after the
    // click has returned.
    view.exportAlert()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.model().exportError(); }));
}

TEST(ArtifactDetailView, DeleteAsksThenDeletesTheRecordOnlyAndCallsBack) {
    RuntimeFacadeRig rig;
    rig.gateway.on("DELETE", "/api/v2/artifacts/a-1", FakeReply::json(Json{{"status", "deleted"}}));
    Presenter page;
    ArtifactDetailView view(*rig.controller, makeArtifact(ArtifactType::text, "x"), page.binding(),
                            page.callbacks(), false);
    view.show();
    press(view.deleteButton());
    ASSERT_TRUE(view.deleteConfirmation());
    EXPECT_EQ(view.deleteConfirmation()->windowTitle(), QStringLiteral("Delete this artifact?"));
    EXPECT_EQ(view.deleteConfirmation()->text(), QStringLiteral("Delete this artifact?"));
    EXPECT_EQ(
        view.deleteConfirmation()->informativeText(),
        QStringLiteral("This removes the artifact's metadata from the gateway. The underlying file on disk "
                       "is not deleted."));
    EXPECT_TRUE(rig.facadeRequests().empty()); // asking sends nothing
    // The button is found by its object name, so the lookup does not depend on the label that is
    // checked next.
    auto* confirm = view.deleteConfirmation()->findChild<QPushButton*>(QStringLiteral("confirmDelete"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), QStringLiteral("Delete"));
    confirm->click();
    // Both callbacks run only after the gateway has answered, so the test waits for two entries.
    // The order matters: the page removes the artifact first and closes the detail afterwards.
    ASSERT_TRUE(testsupport::waitUntil([&] { return page.calls.size() == 2; }));
    EXPECT_EQ(page.calls, (std::vector<std::string>{"delete", "close"}));
    const auto requests = rig.facadeRequests();
    // One confirmed question must lead to one request, and its path must name this artifact.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, QByteArray("DELETE"));
    EXPECT_EQ(requests[0].rawPath, QByteArray("/api/v2/artifacts/a-1"));
    EXPECT_FALSE(requests[0].hasQuery); // never "delete_file"
}

TEST(ArtifactDetailView, CancelledDeleteSendsNothing) {
    RuntimeFacadeRig rig;
    Presenter page;
    ArtifactDetailView view(*rig.controller, makeArtifact(ArtifactType::text, "x"), page.binding(),
                            page.callbacks(), false);
    view.show();
    press(view.deleteButton());
    ASSERT_TRUE(view.deleteConfirmation());
    view.deleteConfirmation()->reject();
    // A request sent by mistake would need a moment to arrive. Checking at once would pass even
    // then, so the event loop runs for 100 ms first.
    testsupport::spin(std::chrono::milliseconds(100));
    EXPECT_TRUE(rig.facadeRequests().empty());
    EXPECT_TRUE(page.calls.empty());
}

TEST(ArtifactDetailView, DeleteFailureShowsItsAlertAndEnablesTheButtonAgain) {
    RuntimeFacadeRig rig;
    // The delayed answer leaves time to see the delete button disabled before the failure comes
    // back.
    rig.gateway.on("DELETE", "/api/v2/artifacts/a-1",
                   FakeReply::detail(500, "store locked").after(std::chrono::milliseconds(150)));
    Presenter page;
    ArtifactDetailView view(*rig.controller, makeArtifact(ArtifactType::text, "x"), page.binding(),
                            page.callbacks(), false);
    view.show();
    // The model is called directly, which skips the confirmation. That dialog has tests of its
    // own, and this one is about what follows a failed request.
    view.model().deleteArtifact();
    EXPECT_FALSE(view.deleteButton()->isEnabled());
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.deleteAlert() != nullptr; }));
    EXPECT_EQ(view.deleteAlert()->windowTitle(), QStringLiteral("Delete Failed"));
    EXPECT_TRUE(view.deleteAlert()->informativeText().contains(QStringLiteral("store locked")));
    EXPECT_TRUE(view.deleteButton()->isEnabled());
    // The artifact still exists after a failed delete, so the page must neither remove it nor
    // close the detail.
    EXPECT_TRUE(page.calls.empty());
}

// The page binds its callbacks to the artifact they were made for: a delete
// that ends after the detail has gone removes that artifact and leaves the
// artifact selected since then on screen.
TEST(ArtifactDetailView, LateDeleteStillCallsBackForItsOwnArtifactOnly) {
    RuntimeFacadeRig rig;
    rig.gateway.on("DELETE", "/api/v2/artifacts/a-1",
                   FakeReply::json(Json{{"status", "deleted"}}).after(std::chrono::milliseconds(200)));
    // These two variables play the page: the artifacts it lists and the one it shows. They are
    // declared before the view because the callbacks refer to them even after it has gone.
    std::vector<std::string> listed{"a-1", "a-2"};
    std::optional<std::string> selected = "a-1";
    // Makes the callbacks for one artifact. The id is copied into each of them, so they keep
    // meaning that artifact when the selection moves on. Close clears the selection only if it is
    // still that id, and delete takes that id off the list.
    auto bound = [&](std::string id) {
        return ArtifactDetailCallbacks{[&selected, id] {
                                           if (selected == id) {
                                               selected.reset();
                                           }
                                       },
                                       [&listed, id] { std::erase(listed, id); }};
    };
    bool fullscreen = false;
    FullscreenBinding binding{[&] { return fullscreen; }, [&](bool on) { fullscreen = on; }};
    auto view = std::make_unique<ArtifactDetailView>(*rig.controller, makeArtifact(ArtifactType::text, "x"),
                                                     binding, bound("a-1"), false);
    view->model().deleteArtifact();
    // The request must have reached the gateway before the view is destroyed, otherwise the test
    // would not cover a delete that is already under way.
    ASSERT_TRUE(rig.gateway.waitForRequests(1));
    view.reset(); // the user closed it and selected another one
    selected = "a-2";
    // The list can shrink only through the delete callback, so this shows that it ran although its
    // view had been destroyed.
    ASSERT_TRUE(testsupport::waitUntil([&] { return listed.size() == 1; }));
    EXPECT_EQ(listed, std::vector<std::string>{"a-2"});
    // The close callback compares "a-1" with the selected "a-2", finds them different and leaves
    // the selection as it is.
    EXPECT_EQ(selected, std::optional<std::string>("a-2"));
}

TEST(ArtifactDetailView, CopyPutsTheTextOnTheClipboardAndConfirmsFor1_5Seconds) {
    RuntimeFacadeRig rig;
    Presenter page;
    ArtifactDetailView view(*rig.controller, makeArtifact(ArtifactType::text, "copied text"), page.binding(),
                            page.callbacks(), false);
    // Takes the place of a timer: the delays and the work are collected, and the test runs them by
    // hand. It can check the 1.5 seconds without waiting for them.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
    view.model().setScheduler([&](std::chrono::milliseconds delay, std::function<void()> work) {
        scheduled.emplace_back(delay, std::move(work));
    });
    // Known text goes in first, so the check below cannot pass on something an earlier test left
    // on the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    press(view.copyButton());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copied text"));
    EXPECT_TRUE(view.model().showCopied());
    // A second copy a second later schedules its own reset; the first still
    // ends the confirmation 1.5 s after the first copy.
    press(view.copyButton());
    ASSERT_EQ(scheduled.size(), 2u);
    EXPECT_EQ(scheduled[0].first, std::chrono::milliseconds(1500));
    EXPECT_EQ(scheduled[1].first, std::chrono::milliseconds(1500));
    // Running the first job ends the confirmation even though a second copy was made. The second
    // job then finds nothing left to end and must not turn it on again.
    scheduled[0].second();
    EXPECT_FALSE(view.model().showCopied());
    scheduled[1].second();
    EXPECT_FALSE(view.model().showCopied());
}

TEST(ArtifactDetailView, ContentByKind) {
    RuntimeFacadeRig rig;
    Presenter page;
    // Builds a detail straight from an artifact in memory. No route is set on the gateway, since
    // the content is already there.
    auto detail = [&](ArtifactType type, std::optional<std::string> content) {
        return std::make_unique<ArtifactDetailView>(*rig.controller, makeArtifact(type, std::move(content)),
                                                    page.binding(), page.callbacks(), false);
    };
    {
        auto view = detail(ArtifactType::json, std::string("[1,2]"));
        auto* text = view->findChild<LargeTextView*>(QStringLiteral("artifactText"));
        ASSERT_TRUE(text);
        // The JSON is laid out again with two spaces for each level, so the five characters of
        // "[1,2]" become four lines.
        EXPECT_EQ(text->text(), QStringLiteral("[\n  1,\n  2\n]"));
    }
    {
        // A large text is re-indented in the background and filled in after.
        std::string large = "[" + std::string(300 * 1024, ' ') + "1]";
        // The input is 307,203 bytes: one bracket, 300 x 1024 spaces and "1]". The spaces vanish
        // in the new layout, and three short lines remain.
        auto view = detail(ArtifactType::json, large);
        auto* text = view->findChild<LargeTextView*>(QStringLiteral("artifactText"));
        // The text view exists at once but stays empty until the background work is done, so the
        // wait is for its text and not for the view.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !text->text().isEmpty(); }));
        EXPECT_EQ(text->text(), QStringLiteral("[\n  1\n]"));
    }
    {
        auto view = detail(ArtifactType::file, std::string("[1,2]")); // text: unchanged
        // The same characters as in the first JSON case stay as they are here: the artifact's kind
        // decides the layout, not what the text looks like.
        EXPECT_EQ(view->findChild<LargeTextView*>()->text(), QStringLiteral("[1,2]"));
    }
    {
        auto view = detail(ArtifactType::diff, std::string("+++ b\n--- a\n@@ -1 +1 @@\n same\n"));
        auto* diff = view->findChild<DiffRendererView*>();
        ASSERT_TRUE(diff);
        // Four lines and a closing newline give five rows, because the empty piece after the last
        // newline has a row too.
        ASSERT_EQ(diff->lineCount(), 5);
        const QColor clear(Qt::transparent);
        // Each row lists its text colour and its background. The file headers "+++" and "---" are
        // coloured like added and removed lines, "@@" has the accent colour, and the context line
        // and the empty last row have a clear background.
        const std::tuple<int, QColor, QColor> rows[] = {
            {0, ThemeColors::success.current(), ThemeColors::success.withOpacity(0.06).current()},
            {1, ThemeColors::error.current(), ThemeColors::error.withOpacity(0.06).current()},
            {2, ThemeColors::accent.current(), ThemeColors::accent.withOpacity(0.04).current()},
            {3, ThemeColors::textSecondary.current(), clear},
            {4, ThemeColors::textSecondary.current(), clear},
        };
        for (const auto& [row, text, background] : rows) {
            EXPECT_EQ(diff->textColor(row), text) << row;
            EXPECT_EQ(diff->rowColor(row), background) << row;
        }
        EXPECT_EQ(diff->lineText(4), QString());
    }
    {
        auto view = detail(ArtifactType::diff, std::nullopt);
        // Without content there is no diff view at all, not an empty one.
        EXPECT_FALSE(view->findChild<DiffRendererView*>());
    }
    {
        auto view = detail(ArtifactType::markdown, std::nullopt);
        // Markdown without content gets no web view either, unlike code in the next block, which
        // shows an empty one.
        EXPECT_FALSE(view->findChild<MarkdownWebView*>());
        EXPECT_TRUE(view->copyButton()->isHidden());
    }
    {
        // An empty code block; the web view comes after the loading state.
        auto view = detail(ArtifactType::code, std::nullopt);
        view->show();
        EXPECT_TRUE(testsupport::waitUntil([&] { return view->findChild<SyntaxHighlightedCodeView*>(); },
                                           std::chrono::seconds(60)));
    }
    {
        // Valid Base64 of bytes that are no image: the placeholder.
        Artifact image("i-1", "s-1", std::nullopt, std::nullopt, std::nullopt, ArtifactType::image, "p.png",
                       std::nullopt, std::nullopt, std::string("aGVsbG8="), std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc());
        ArtifactDetailView view(*rig.controller, image, page.binding(), page.callbacks(), true);
        auto* picture = view.findChild<ArtifactImageView*>();
        ASSERT_TRUE(picture);
        // Waits for the state to leave loading, whatever comes next, so that a wrong result shows
        // up in the comparison below and not as a timeout.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return picture->state() != ArtifactImageView::State::loading; }));
        EXPECT_EQ(picture->state(), ArtifactImageView::State::placeholder);
    }
}

// Notes whether the loading state had been painted when the web view came.
class WebViewArrival : public QObject {
public:
    // Watches the widget by an event filter, so the loading state needs no code for the test. The
    // watcher has to be made before the view is shown, or it could miss the first paint.
    explicit WebViewArrival(QWidget* loading) { loading->installEventFilter(this); }
    bool loadingPainted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            loadingPainted = true;
        }
        // Returning false lets each event go on to the widget, so the loading state is still drawn
        // as usual.
        return false;
    }
};

TEST(ArtifactDetailView, WebContentShowsItsLoadingStateUntilItsPageHasLoaded) {
    RuntimeFacadeRig rig;
    Presenter page;
    const std::pair<ArtifactType, const char*> cases[] = {
        {ArtifactType::markdown, "# Release notes\n\nThe gateway keeps its sequence.\n"},
        {ArtifactType::code, "def release_notes():\n    return 1\n"},
    };
    for (const auto& [type, text] : cases) {
        SCOPED_TRACE(text);
        ArtifactDetailView view(*rig.controller, makeArtifact(type, std::string(text)), page.binding(),
                                page.callbacks(), false);
        // At once: the loading state fills the content area, and no web view
        // (which would start the engine) exists yet.
        auto* area = qobject_cast<QStackedLayout*>(view.contentWidget()->layout());
        ASSERT_TRUE(area);
        QWidget* loading = view.contentWidget()->findChild<QWidget*>(QStringLiteral("artifactWebLoading"));
        ASSERT_TRUE(loading);
        EXPECT_EQ(area->currentWidget(), loading);
        // This is checked before the view is shown: creating the web view in the constructor would
        // hold up the detail while the engine starts.
        EXPECT_FALSE(view.findChild<ArtifactWebView*>());
        WebViewArrival arrival(loading);
        view.resize(800, 600);
        view.show();
        // The view comes after that state has been painted, and takes the
        // area once its page has loaded, showing the text.
        ASSERT_TRUE(testsupport::waitUntil([&] { return view.findChild<ArtifactWebView*>(); },
                                           std::chrono::seconds(60)));
        // The flag is read as soon as the web view is found. If the view were made before the
        // first paint, the user would see a blank area in place of the loading state.
        EXPECT_TRUE(arrival.loadingPainted);
        auto* web = view.findChild<ArtifactWebView*>();
        // This is a second wait because the web view exists for a while before it is shown. It
        // becomes the current page only when its own page has loaded.
        ASSERT_TRUE(testsupport::waitUntil([&] { return area->currentWidget() == web; },
                                           std::chrono::seconds(60)));
        EXPECT_TRUE(web->isVisible());
        EXPECT_FALSE(loading->isVisible());
        // One question serves both samples: in lower case, "Release notes" and "release_notes"
        // both contain "release".
        EXPECT_TRUE(testsupport::evaluate(web->page(), QStringLiteral("document.body.innerText.toLowerCase().includes('release')"))
                        .toBool());
    }
}

TEST(ArtifactImageView, AMastersLocalFileIsReadInTheBackground) {
    QTemporaryDir dir;
    // The unusual size of 6 x 4 is enough to recognise this picture later.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(image.save(path));
    // A named pipe that nobody writes to makes a plain read wait without end. It has a picture's
    // file name, so the name alone does not give it away.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.png"))).constData(), 0600), 0);
    // The artifact has a path and no embedded content, so the file on disk is the only source for
    // a picture.
    auto artifact = [](const QString& url) {
        return Artifact("i-1", "s-1", std::nullopt, std::nullopt, std::nullopt, ArtifactType::image, "p.png",
                        std::nullopt, std::nullopt, std::nullopt, url.toStdString(), std::nullopt,
                        std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc());
    };
    ArtifactImageView master(artifact(path), true);
    // Right after the constructor the state is still loading, which shows that the file is not
    // read on the calling thread.
    EXPECT_EQ(master.state(), ArtifactImageView::State::loading);
    ASSERT_TRUE(testsupport::waitUntil([&] { return master.state() != ArtifactImageView::State::loading; }));
    EXPECT_EQ(master.state(), ArtifactImageView::State::image);
    EXPECT_EQ(master.image().size(), QSize(6, 4));

    ArtifactImageView fifo(artifact(dir.filePath(QStringLiteral("pipe.png"))), true);
    // This wait would run out if reading the pipe blocked. It has to end, and end with the
    // placeholder.
    ASSERT_TRUE(testsupport::waitUntil([&] { return fifo.state() != ArtifactImageView::State::loading; }));
    EXPECT_EQ(fifo.state(), ArtifactImageView::State::placeholder);

    ArtifactImageView client(artifact(path), false);
    // No wait is needed here: without the master role the path is not read, although it names the
    // same good picture, and the placeholder is there from the start.
    EXPECT_EQ(client.state(), ArtifactImageView::State::placeholder);
}

// The copy scaled to the view is made off the window's thread; when it comes
// the view paints it at once, not at the next repaint something else causes.
TEST(ArtifactImageView, TheScaledPictureIsPaintedWhenItsJobFinishes) {
    QTemporaryDir dir;
    // At 600 pixels the picture is wider than both view sizes used below, 320 and 520, so each
    // size needs a scaled copy of its own.
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(image.save(path));
    ArtifactImageView view(Artifact("i-1", "s-1", std::nullopt, std::nullopt, std::nullopt, ArtifactType::image,
                                    "p.png", std::nullopt, std::nullopt, std::nullopt, path.toStdString(),
                                    std::nullopt, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc()),
                           true);
    // The size of the scaled copy each paint found.
    struct PaintWatch : QObject {
        const ArtifactImageView* view = nullptr;
        QSize painted;
        // The filter runs before the view handles the paint, so it notes the copy which that paint
        // is about to draw.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                painted = view->shownImage().size();
            }
            return false;
        }
    } watch;
    watch.view = &view;
    view.installEventFilter(&watch);
    view.resize(320, 240);
    view.show();
    // Two things must hold: a scaled copy exists, and the latest paint found that copy. If its
    // arrival caused no repaint, the noted size would stay behind and the wait would fail.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return !view.shownImage().isNull() && watch.painted == view.shownImage().size();
    }));
    const QSize first = view.shownImage().size();

    // A new size: the resize's own paint finds the old copy and starts the
    // scaling; only the job's end can paint the new copy.
    view.resize(520, 400);
    // The first condition rules out the old copy. The second then accepts only a paint that came
    // after the new copy was ready.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return view.shownImage().size() != first && watch.painted == view.shownImage().size();
    })) << "scaled to " << view.shownImage().width() << "x" << view.shownImage().height() << ", painted "
        << watch.painted.width() << "x" << watch.painted.height();
    EXPECT_GT(view.shownImage().width(), first.width());
}

namespace {
// The record the gateway returns. Its file name differs from the listed titles, its absolute path
// from its relative one, and its keys are not in alphabetical order, so the tests can see which
// value was used and whether the order is kept.
GatewayArtifact document(const std::string& id) {
    GatewayArtifact g;
    g.id = id;
    g.sessionId = "s-1";
    g.fileName = "data.json";
    g.absolutePath = "/work/out/data.json";
    g.filePath = "out/data.json";
    g.mimeType = "application/json";
    g.createdAt = "2026-12-13T09:30:05Z";
    g.content = "{\"b\":1,\"a\":2}";
    return g;
}
} // namespace

TEST(RemoteArtifactDetailView, LoadingThenTheBuiltRecordInTheDetail) {
    RuntimeFacadeRig rig;
    // The 200 ms delay leaves the loading page on screen long enough for the two checks that
    // follow the constructor.
    rig.gateway.on("GET", "/api/v2/artifacts/a-1",
                   FakeReply::json(wire::toJson(document("a-1"))).after(std::chrono::milliseconds(200)));
    Presenter page;
    // Listed as JSON by its MIME type: the detail keeps that kind.
    RemoteArtifactDetailView view(*rig.controller,
                                  makeArtifact(ArtifactType::json, std::nullopt, "Listed title"),
                                  page.binding(), page.callbacks(), false);
    view.resize(700, 500);
    view.show();
    EXPECT_TRUE(view.isLoading());
    EXPECT_TRUE(view.loadingPage()->isVisible());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.isLoading(); }));
    ASSERT_TRUE(view.artifact());
    // The title comes from the loaded record and replaces "Listed title".
    EXPECT_EQ(view.artifact()->title(), "data.json");
    // The artifact's url is the record's absolute path, not the relative "out/data.json" which it
    // also carries.
    EXPECT_EQ(view.artifact()->url(), std::optional<std::string>("/work/out/data.json"));
    EXPECT_EQ(view.artifact()->type(), ArtifactType::json);
    EXPECT_EQ(view.artifact()->createdAt(), QDateTime::fromString("2026-12-13T09:30:05Z", Qt::ISODate));
    ASSERT_TRUE(view.detail());
    EXPECT_TRUE(view.detail()->isVisible());
    // The keys keep the order of the source: "b" stays before "a" while the text is laid out
    // again.
    EXPECT_EQ(view.detail()->findChild<LargeTextView*>()->text(),
              QStringLiteral("{\n  \"b\": 1,\n  \"a\": 2\n}"));
    // The page's callbacks and flag pass through unchanged.
    press(view.detail()->fullscreenButton());
    EXPECT_TRUE(page.fullscreen);
    press(view.detail()->doneButton());
    EXPECT_EQ(page.calls, std::vector<std::string>{"close"});
}

// Details opened and closed (or their page left) while the gateway is slow:
// each load ends with its detail and holds none of the host's connections.
TEST(RemoteArtifactDetailView, ALoadEndsWithItsDetailAndFreesItsConnection) {
    RuntimeFacadeRig rig;
    Presenter page;
    // Only describes the case: the path that is read with its answer, how to open a view, and how
    // to tell that it has loaded. The shared helper does the opening and leaving.
    const testsupport::PageReadsCase detail{
        .name = "RemoteDetail",
        .reads = {{"/api/v2/artifacts/a-1", wire::toJson(document("a-1"))}},
        .open =
            [&](RuntimeFacadeRig& r) {
                auto* view = new RemoteArtifactDetailView(*r.controller,
                                                          makeArtifact(ArtifactType::json, std::nullopt),
                                                          page.binding(), page.callbacks(), false);
                view->show();
                return view;
            },
        .loaded =
            [](QObject& p) {
                // The cast is valid because the open function above makes exactly this type.
                auto& view = static_cast<RemoteArtifactDetailView&>(p);
                // Both parts are needed, since loading also ends when it fails, and then there is
                // no artifact.
                return !view.isLoading() && view.artifact() != nullptr;
            },
    };
    testsupport::expectLeftPagesReleaseTheirReads(rig, detail);
}

// An embedded picture: the loaded record is handed to the detail as it is
// (its Base64 is not copied on the window's thread), and the picture comes
// once decoded and scaled off it.
TEST(RemoteArtifactDetailView, AnEmbeddedPictureIsSharedWithTheDetailAndShownOnceDecoded) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // The picture is encoded in memory and travels inside the JSON answer as Base64, so no file is
    // involved.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    GatewayArtifact g = document("a-1");
    g.fileName = "photo.png";
    g.mimeType = "image/png";
    // The text content is removed so that the record carries the picture alone.
    g.content.reset();
    g.contentBase64 = png.toBase64().toStdString();
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/artifacts/a-1", FakeReply::json(wire::toJson(g)));
    Presenter page;
    RemoteArtifactDetailView view(*rig.controller, makeArtifact(ArtifactType::image, std::nullopt),
                                  page.binding(), page.callbacks(), false);
    view.resize(700, 500);
    view.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.detail() != nullptr; }));
    // Compares addresses, not values: the detail must hold the very same record, which an equal
    // copy would not satisfy.
    EXPECT_EQ(&view.detail()->model().artifact(), view.artifact().get());
    EXPECT_EQ(view.artifact()->contentBase64(), g.contentBase64);
    auto* shown = view.detail()->findChild<ArtifactImageView*>();
    ASSERT_TRUE(shown);
    // The scaled copy is the last thing to arrive, after the decoding, so once it exists the state
    // and the full picture can be checked as well.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !shown->shownImage().isNull(); }));
    EXPECT_EQ(shown->state(), ArtifactImageView::State::image);
    // This is the decoded picture in its own size. The copy scaled to the view is a separate image
    // and may have another size.
    EXPECT_EQ(shown->image().size(), QSize(40, 30));
    // The point (20, 15) is the middle of the 40 x 30 picture. PNG loses nothing, so the colour
    // can be compared exactly.
    EXPECT_EQ(shown->image().pixel(20, 15), QColor(Qt::darkGreen).rgb());
}

TEST(RemoteArtifactDetailView, FailedLoadShowsTheErrorPage) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/artifacts/a-1", FakeReply::detail(404, "Artifact not found"));
    Presenter page;
    RemoteArtifactDetailView view(*rig.controller, makeArtifact(ArtifactType::text, std::nullopt),
                                  page.binding(), page.callbacks(), false);
    view.show();
    // The end of loading is the only sign to wait for, because a failed load never produces a
    // detail.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.isLoading(); }));
    EXPECT_FALSE(view.artifact());
    EXPECT_FALSE(view.detail());
    EXPECT_TRUE(view.errorPage()->isVisible());
    ASSERT_TRUE(view.error());
    EXPECT_TRUE(view.error()->contains(QStringLiteral("Artifact not found")));
    // The label shows the stored error word for word, so the gateway's reason checked above is
    // also what the user reads.
    EXPECT_EQ(view.errorLabel()->text(), *view.error());
    auto* heading = view.errorPage()->findChild<QLabel*>(QStringLiteral("artifactErrorHeading"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->text(), QStringLiteral("Failed to load artifact"));
    // No retry; the page closes it (also in full screen, where no dim layer is left).
    auto* close = view.errorPage()->findChild<QToolButton*>(QStringLiteral("artifactStateClose"));
    ASSERT_TRUE(close);
    press(close);
    // The close button on the error page uses the same callback as "Done" in a loaded detail.
    EXPECT_EQ(page.calls, std::vector<std::string>{"close"});
}

TEST(RemoteArtifactDetailView, AViewClosedDuringItsLoadTakesNothing) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/artifacts/a-1",
                   FakeReply::json(wire::toJson(document("a-1"))).after(std::chrono::milliseconds(150)));
    Presenter page;
    auto view = std::make_unique<RemoteArtifactDetailView>(*rig.controller,
                                                           makeArtifact(ArtifactType::json, std::nullopt),
                                                           page.binding(), page.callbacks(), false);
    view->show();
    // The view may go only after the gateway has received the request. Otherwise there would be no
    // late answer to test.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.countOf("GET", "/api/v2/artifacts/a-1") > 0; }));
    view.reset();
    // The late answer arrives and is taken by nobody.
    ASSERT_TRUE(rig.gateway.waitForReplies());
    // After the reply has been sent, the event loop runs for 300 ms more, so that anything still
    // aimed at the destroyed view would show up here.
    testsupport::spin(std::chrono::milliseconds(300));
    EXPECT_TRUE(page.calls.empty());
}

TEST(DiffRendererView, RowsAreWideEnoughForTabsAndWideCharacters) {
    // In each of these lines the drawn width is not simply the number of characters times the
    // width of one: tabs jump to the next stop, and the Japanese characters and the emoji are
    // wider than Latin letters.
    for (const QString& line :
         {QStringLiteral("+\t\tindented\ttwice"), QStringLiteral("+名前を変更しました、ファイル"),
          QStringLiteral("+emoji \U0001F600\U0001F600\U0001F600 end")}) {
        DiffRendererView diff(line + QStringLiteral("\n"));
        diff.resize(200, 100);
        diff.show();
        // The text ends with a newline, so there is an empty second row. Index 0 is the line under
        // test.
        const QRect row = diff.visualRect(diff.model()->index(0, 0));
        const QFontMetrics metrics(diff.font());
        const QString drawn = line;
        // Measures the text with its tabs expanded, in a rectangle wide enough that the text is
        // not limited by it. A row narrower than this would cut off the end of the line.
        const int needed =
            metrics.boundingRect(QRect(0, 0, 100000, 100), Qt::AlignLeft | Qt::TextExpandTabs, drawn).width();
        EXPECT_GE(row.width(), needed) << line.toStdString();
    }
}

// "Done" answers the keyboard: Return, Enter or Space on it closes the detail.
TEST(ArtifactDetailView, DoneAnswersReturnEnterAndSpace) {
    RuntimeFacadeRig rig;
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        // Each key gets a new presenter and a new view, so the single "close" expected below can
        // come only from that key.
        Presenter page;
        ArtifactDetailView view(*rig.controller, makeArtifact(ArtifactType::text, "x"), page.binding(),
                                page.callbacks(), false);
        view.show();
        // A widget gets the keyboard focus only in the active window, so the window is activated
        // before the button is given the focus and the test waits for it.
        view.activateWindow();
        view.doneButton()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(testsupport::waitUntil([&] { return view.doneButton()->hasFocus(); }));
        QTest::keyClick(view.doneButton(), key);
        EXPECT_EQ(page.calls, std::vector<std::string>{"close"});
    }
}

// Escape closes the card wherever the focus is inside it: in the content of
// every kind (code and Markdown are web pages) as on "Done".
TEST(ArtifactDetailView, EscapeInsideTheContentClosesTheCard) {
    RuntimeFacadeRig rig;
    QWidget window;
    window.resize(1000, 800);
    window.show();
    // The window stays active for all five cases, because the focus checks below depend on it.
    window.activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isActiveWindow(); }));
    const struct {
        const char* name;
        ArtifactType type;
        const char* content;
    } cases[] = {
        {"code", ArtifactType::code, "def run_shell():\n    return 1\n"},
        {"Markdown", ArtifactType::markdown, "# Release notes\n\nThe gateway keeps its sequence.\n"},
        {"JSON", ArtifactType::json, "[1,2]"},
        {"text", ArtifactType::text, "plain words"},
        {"diff", ArtifactType::diff, "@@ -1 +1 @@\n-old\n+new\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Presenter page;
        ArtifactOverlay overlay(&window);
        // The spy listens from before the card is opened. What this test checks is the overlay's
        // signal, not the presenter's close callback.
        QSignalSpy escapes(&overlay, &ArtifactOverlay::escapePressed);
        auto* view = new ArtifactDetailView(*rig.controller, makeArtifact(c.type, std::string(c.content)),
                                            page.binding(), page.callbacks(), false);
        overlay.open(view);
        ASSERT_TRUE(overlay.isOpen());
        // The content's own view, once it is there (a web page once it has loaded).
        QWidget* inside = nullptr;
        // Finds the widget that shows this kind of content. While a web view has not been created
        // yet, the search falls through to the diff view, finds none, and the wait goes on.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                if (auto* web = view->findChild<ArtifactWebView*>()) {
                    auto* area = qobject_cast<QStackedLayout*>(view->contentWidget()->layout());
                    // A web view that exists but is not yet the current page counts as not there,
                    // since the loading state still covers the area.
                    inside = area && area->currentWidget() == web ? web : nullptr;
                } else if (auto* text = view->findChild<LargeTextView*>()) {
                    inside = text;
                } else {
                    inside = view->findChild<DiffRendererView*>();
                }
                return inside && inside->isVisible();
            },
            std::chrono::seconds(60)));
        inside->setFocus(Qt::MouseFocusReason);
        // In a web view the focus may go to a child widget of the engine, so any widget inside the
        // content is accepted.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            QWidget* focused = QApplication::focusWidget();
            return focused && (focused == inside || inside->isAncestorOf(focused));
        }));
        // The key goes to the widget that really has the focus, as it would from a keyboard.
        // Sending it to the outer widget could miss a child that keeps the key to itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(testsupport::waitUntil([&] { return escapes.count() == 1; }));
    }
}

namespace {
// Stands in for the desktop's folder opener. It needs the Q_OBJECT macro because the handler is
// called by its slot's name, and for the same reason the generated moc file is included at the
// end.
class FolderCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};
} // namespace

// With no file manager to show it, a reveal says where the file is, under a
// title that claims no save.
TEST(ArtifactDetailView, ARevealWithNoFileManagerSaysWhereTheFileIs) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The test session's bus has no file manager; the folder fallback is caught here.
    FolderCatcher folders;
    // The handler holds for the whole process and for all file addresses. It has to be removed
    // again before the catcher is destroyed, which the last line of this test does.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &folders, "open");
    RuntimeFacadeRig rig;
    Presenter page;
    ArtifactDetailView view(*rig.controller,
                            makeArtifact(ArtifactType::file, std::nullopt, "report.txt", file.toStdString()),
                            page.binding(), page.callbacks(), true);
    view.show();
    press(view.revealButton());
    QMessageBox* box = nullptr;
    // The box appears only after the attempt to reach a file manager has failed, so it is waited
    // for and not expected right after the press.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        box = view.findChild<QMessageBox*>(QStringLiteral("fileLocationBox"));
        return box != nullptr;
    }));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("File Location"));
    // The message gives the canonical path, the same form that a file manager is handed in the
    // reveal test above.
    EXPECT_TRUE(box->text().contains(QFileInfo(file).canonicalFilePath()));
    box->close();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

#include "ArtifactDetailViewTest.moc"
