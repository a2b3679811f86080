// The remote detail as the overlay's card shows it (800 x 600 in a plain
// frame), for a JSON, a Markdown and a diff artifact and a failed load, in
// both appearances. Written to $CORVENAL_SCREENSHOT_DIR when it is set.

#include "widgets/AppearanceController.h"
#include "widgets/ThemeColors.h"
#include "artifacts/detail/ArtifactDetailView.h"
#include "artifacts/detail/RemoteArtifactDetailView.h"
#include "artifacts/web/MarkdownWebView.h"
#include "gateway/SessionDocuments.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"
#include "support/ScreenshotSupport.h"
#include "support/TestSupport.h"

namespace {
// Waits in a nested event loop, so timers, painting and the web engine's messages go on during the
// pause. A plain sleep would stop the very work the pictures wait for.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Asks the page a yes or no question and waits up to 5 seconds for its answer. A page that has not
// answered by then counts as false, so callers can simply ask again.
bool scriptTrue(QWebEnginePage* page, const QString& condition) {
    // The answer is held by shared ownership because the callback can still run after the deadline
    // has passed and this function has returned. A reference to a local would then dangle.
    auto answer = std::make_shared<std::optional<bool>>();
    // The double negation turns any result into a plain boolean inside the page: an element found
    // by querySelector becomes true, and null becomes false.
    page->runJavaScript(QStringLiteral("!!(") + condition + QStringLiteral(")"),
                        [answer](const QVariant& value) { *answer = value.toBool(); });
    QDeadlineTimer deadline(5000);
    while (!*answer && !deadline.hasExpired()) {
        pause(10);
    }
    return answer->value_or(false);
}

GatewayArtifact document(const std::string& id, const std::string& name, const std::string& content) {
    GatewayArtifact g;
    g.id = id;
    g.sessionId = "s-1";
    g.fileName = name;
    g.absolutePath = "/home/dev/project/" + name;
    g.createdAt = "2026-12-13T09:30:05Z";
    g.content = content;
    return g;
}
} // namespace

TEST(ArtifactDetailPictures, JsonMarkdownDiffAndError) {
    const testsupport::ScreenshotDir out;
    RuntimeFacadeRig rig;
    // One picture of a loaded artifact: the stem of its file name, the kind it is listed under,
    // and the record the gateway answers with.
    struct Shot {
        const char* name;
        ArtifactType kind;
        GatewayArtifact doc;
    };
    const Shot shots[] = {
        {"artifact-detail-json", ArtifactType::json,
         document(
             "j", "settings.json",
             R"({"name":"gateway","port":8080,"features":{"streaming":true,"artifacts":["code","diff"]},)"
             R"("limits":[1,2,3],"owner":null})")},
        {"artifact-detail-markdown", ArtifactType::markdown,
         document("m", "NOTES.md",
                  "# Release notes\n\nThe gateway now streams **tool activity**.\n\n## Changes\n\n"
                  "| Area | Change |\n|------|--------|\n| Console | Replays cached events |\n"
                  "| Sync | Pushes every 10 s |\n\n> Upgrade the gateway first.\n\n- one\n- two\n")},
        {"artifact-detail-diff", ArtifactType::diff,
         document("d", "fix-login.diff",
                  "diff --git a/src/login.py b/src/login.py\n--- a/src/login.py\n+++ b/src/login.py\n"
                  "@@ -10,7 +10,8 @@ def login(user, password):\n     session = Session()\n"
                  "-    if user.password == password:\n+    if user.check_password(password):\n"
                  "+        audit.record(user)\n         session.start(user)\n     return session\n"
                  "@@ -40,3 +41,3 @@ def logout(session):\n-    session.close()\n+    session.end()\n")},
    };
    AppearanceController appearance(rig.prefs, false);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // The scheme must be in place before a host is built, because frame reads the background
        // colour once and stores it in the host's palette.
        appearance.applyScheme(scheme);
        const QString suffix =
            scheme == ColorScheme::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        // Puts a view into a plain 800 x 600 window. Adding it to the layout makes the view a
        // child of the host, so the returned pointer owns both and closes them at the end of each
        // round.
        auto frame = [](QWidget* content) {
            auto* host = new QWidget();
            host->setAutoFillBackground(true);
            QPalette palette = host->palette();
            palette.setColor(QPalette::Window, ThemeColors::background.current());
            host->setPalette(palette);
            auto* layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(content);
            host->resize(800, 600);
            host->show();
            return std::unique_ptr<QWidget>(host);
        };
        for (const Shot& shot : shots) {
            // The route must exist before the view is built, since the view loads its record from
            // it. For the id "j" the path is /api/v2/artifacts/j.
            rig.gateway.on("GET", QByteArray("/api/v2/artifacts/") + QByteArray::fromStdString(shot.doc.id),
                           testsupport::FakeReply::json(wire::toJson(shot.doc)));
            // The listed artifact carries no content of its own, so the text in the picture can
            // come only from the gateway's answer.
            const Artifact listed(shot.doc.id, "s-1", std::nullopt, std::nullopt, std::nullopt, shot.kind,
                                  *shot.doc.fileName, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc());
            auto* view = new RemoteArtifactDetailView(
                *rig.controller, listed, {[] { return false; }, [](bool) {}}, {[] {}, [] {}}, true);
            auto host = frame(view);
            ASSERT_TRUE(testsupport::waitUntil([&] { return view->detail() != nullptr; }));
            // A web view comes once the detail's loading state is on screen.
            if (shot.kind == ArtifactType::markdown || shot.kind == ArtifactType::code) {
                // The first web view has to start the web engine, hence a limit of a whole minute
                // here.
                ASSERT_TRUE(testsupport::waitUntil(
                    [&] { return view->detail()->findChild<ArtifactWebView*>() != nullptr; },
                    std::chrono::seconds(60)));
            }
            if (auto* markdown = view->detail()->findChild<MarkdownWebView*>()) {
                QDeadlineTimer deadline(20000);
                // The sample has one Markdown table, so a table element under #content shows that
                // the text has been rendered and the picture will not be of an empty page.
                while (!scriptTrue(markdown->page(),
                                   QStringLiteral("document.querySelector('#content table')")) &&
                       !deadline.hasExpired()) {
                    pause(50);
                }
                // An element in the document is not yet painted on the widget. This pause leaves
                // the engine time to draw it.
                pause(600);
            } else {
                pause(100);
            }
            // The name is stem plus scheme, for example "artifact-detail-json" and "-light.png",
            // so the two rounds do not overwrite each other.
            EXPECT_TRUE(out.save(*host, QLatin1String(shot.name) + suffix));
        }
        rig.gateway.on("GET", "/api/v2/artifacts/gone",
                       testsupport::FakeReply::detail(404, "Artifact not found"));
        const Artifact gone("gone", "s-1", std::nullopt, std::nullopt, std::nullopt, ArtifactType::text,
                            "gone.txt", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc());
        auto* failed = new RemoteArtifactDetailView(
            *rig.controller, gone, {[] { return false; }, [](bool) {}}, {[] {}, [] {}}, false);
        auto host = frame(failed);
        // The wait is for the end of loading, not for a detail as above: a failed load makes no
        // detail.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !failed->isLoading(); }));
        pause(50);
        EXPECT_TRUE(out.save(*host, QStringLiteral("artifact-detail-error") + suffix));
    }
    // The delete confirmation and the export alert, as their own windows.
    appearance.applyScheme(ColorScheme::light);
    // The failing answer is what brings up the export alert pictured below.
    rig.gateway.on("GET", "/api/v2/artifacts/j/export",
                   testsupport::FakeReply::detail(500, "Export is not available"));
    const Artifact listed("j", "s-1", std::nullopt, std::nullopt, std::nullopt, ArtifactType::text,
                          "notes.txt", std::nullopt, std::string("text"), std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc());
    {
        // This detail is given its artifact with the text already in it, so nothing has to load
        // before the buttons are pressed.
        ArtifactDetailView detail(*rig.controller, listed, {[] { return false; }, [](bool) {}},
                                  {[] {}, [] {}}, false);
        detail.resize(800, 600);
        detail.show();
        detail.deleteButton()->click();
        ASSERT_TRUE(detail.deleteConfirmation());
        pause(100);
        EXPECT_TRUE(out.save(*detail.deleteConfirmation(), "artifact-detail-delete-confirm.png"));
        // Rejecting closes the confirmation without a delete request, for which no route was set,
        // and clears the screen for the export alert.
        detail.deleteConfirmation()->reject();
        detail.exportButton()->click();
        ASSERT_TRUE(testsupport::waitUntil([&] { return detail.exportAlert() != nullptr; }));
        pause(100);
        EXPECT_TRUE(out.save(*detail.exportAlert(), "artifact-detail-export-failed.png"));
    }
    // The palette and the style sheet belong to the whole application, so they are put back to
    // their defaults for tests that run later in the same process.
    QApplication::setPalette(QPalette());
    qApp->setStyleSheet(QString());
}
