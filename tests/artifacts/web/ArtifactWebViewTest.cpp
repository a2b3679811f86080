/*
 * Exercises the artifact web views by loading pages into them and querying the resulting DOM and
 * computed styles with script run in the page. A typical test calls update() on a view, polls with
 * waitFor() until the page has rendered, then reads values back through evaluate(). The waits run
 * nested event loops, so loading goes on while a test blocks. The interceptor's blocked list and
 * the scheme handler's published pages belong to one shared profile, so tests compare them with an
 * earlier count or look for a specific URL. The active colour scheme and the application palette
 * are process-wide too.
 */
#include "artifacts/web/ArtifactRenderer.h"
#include "artifacts/web/ArtifactRequestInterceptor.h"
#include "artifacts/web/ArtifactWebEngine.h"
#include "artifacts/web/ArtifactWebPage.h"
#include "artifacts/web/ArtifactWebProfile.h"
#include "artifacts/web/ArtifactWebScheme.h"
#include "artifacts/web/MarkdownWebView.h"
#include "artifacts/web/SyntaxHighlightedCodeView.h"
#include "core/AppLogger.h"
#include "widgets/ThemeColors.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QQuickWindow>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <unistd.h>

#include "support/ScreenshotSupport.h"
#include "support/WebPageScript.h"

namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// Waits in a nested event loop instead of sleeping, so page loads, timers and socket notifications
// are still handled on this thread during the pause.
void spin(int ms) {
    QEventLoop pause;
    QTimer::singleShot(ms, &pause, &QEventLoop::quit);
    pause.exec();
}

using testsupport::evaluate;

// Polls `condition` (a script expression) until it is true.
bool waitFor(QWebEnginePage* page, const QString& condition, int timeoutMs = 20000) {
    // The deadline is looked at only between evaluations, so one slow evaluation can carry the
    // wait past timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // The double negation turns the result into a plain boolean. Callers can therefore pass an
        // expression that yields a DOM node or null, such as document.getElementById('p').
        if (evaluate(page, q("!!(") + condition + q(")"), 5000).toBool()) {
            return true;
        }
        spin(20);
    }
    return false;
}

// A loopback listener that stands for "the network": it counts whoever calls.
class Listener {
public:
    // Port 0 lets the system pick a free port, so parallel runs do not collide. url() reads the
    // chosen port back, which is why listening has to come first.
    Listener() { EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0)); }
    QString url(const char* path) const {
        return q("http://127.0.0.1:") + QString::number(m_server.serverPort()) + QString::fromLatin1(path);
    }
    bool called() {
        // The server learns of a connection through the event loop, so pending events are handled
        // before asking. Nothing takes connections off the queue, so one that arrived at any
        // earlier point still shows, even if it never sent a request.
        QCoreApplication::processEvents();
        return m_server.hasPendingConnections();
    }

private:
    QTcpServer m_server;
};

// Looks for the container before its children: until the page is parsed getElementById returns
// null, and reading children from that would throw instead of giving false.
const char kRenderedMarkdown[] =
    "document.getElementById('content') && document.getElementById('content').children.length > 0";

} // namespace

TEST(ArtifactWebView, CodePageHighlightsAndNumbersItsLines) {
    const struct {
        const char* language;
        const char* code;
        const char* token;
    } cases[] = {
        // In the bundle.
        {"javascript", "const answer = 42;\n// done\nfunction f(a) { return a < 1; }\n", "keyword"},
        // Fetched by the autoloader from the scheme.
        {"python", "def greet(name):\n    return f\"hi {name}\"\nprint(greet('x'))\n", "keyword"},
    };
    // The interceptor is shared with the other tests in this process and may already hold entries,
    // so the test checks that the list has not grown, not that it is empty.
    const qsizetype blockedBefore = ArtifactWebProfile::shared().interceptor()->blocked().size();
    for (const auto& c : cases) {
        SyntaxHighlightedCodeView view;
        view.resize(700, 400);
        view.update(q(c.code), q(c.language));
        QWebEnginePage* page = view.page();
        // Waits for a token and a number row together, because a grammar that has to be fetched
        // first can colour the code later than the plain text appears.
        EXPECT_TRUE(waitFor(page, q("document.querySelector('code .token.%1') && "
                                    "document.querySelector('.line-numbers-rows > span')")
                                      .arg(QString::fromLatin1(c.token))))
            << c.language;
        // Both samples have three lines and end in a newline. The count of 3 also shows that the
        // final newline does not earn a fourth, empty number.
        EXPECT_EQ(evaluate(page, q("document.querySelectorAll('.line-numbers-rows > span').length")).toInt(),
                  3)
            << c.language;
        // The plugin's style sheet is in force: the number column is positioned.
        EXPECT_EQ(evaluate(page, q("getComputedStyle(document.querySelector('.line-numbers-rows')).position"))
                      .toString(),
                  q("absolute"))
            << c.language;
    }
    // Everything came from the scheme.
    EXPECT_EQ(ArtifactWebProfile::shared().interceptor()->blocked().size(), blockedBefore);
}

// In a long file every line keeps its number beside it, the last one too.
TEST(ArtifactWebView, LineNumbersStayBesideTheirLinesToTheEnd) {
    QString code;
    for (int i = 1; i <= 400; ++i) {
        code += QStringLiteral("def f%1(x):  # line %1\n").arg(i);
    }
    SyntaxHighlightedCodeView view;
    view.resize(700, 400);
    view.update(code, q("python"));
    QWebEnginePage* page = view.page();
    // Waits for all 400 rows as well as a token, since measuring before highlighting has finished
    // could catch the layout halfway.
    ASSERT_TRUE(waitFor(page, q("document.querySelectorAll('.line-numbers-rows > span').length >= 400 && "
                                "document.querySelector('code .token')")));
    // Where the last line's text and the last number stand.
    const QString measured = evaluate(page, q(R"js((function () {
  const code = document.querySelector('code');
  const rows = document.querySelectorAll('.line-numbers-rows > span');
  const text = code.textContent.replace(/\n$/, '');
  const target = text.lastIndexOf('\n') + 1;
  const walker = document.createTreeWalker(code, NodeFilter.SHOW_TEXT);
  let pos = 0, node = null;
  while ((node = walker.nextNode())) {
    if (pos + node.length > target) break;
    pos += node.length;
  }
  const range = document.createRange();
  range.setStart(node, target - pos);
  range.setEnd(node, target - pos + 1);
  const line = range.getBoundingClientRect();
  const row = rows[rows.length - 1].getBoundingClientRect();
  return [text.split('\n').length, rows.length, Math.round(line.top), Math.round(row.top)].join(' ');
})())js"))
                                 .toString();
    const QStringList parts = measured.split(QLatin1Char(' '));
    // A script that failed gives an empty string, which splits into a single part. Stopping here
    // keeps the indexing below within range and prints what came back.
    ASSERT_EQ(parts.size(), 4) << measured.toStdString();
    EXPECT_EQ(parts[0].toInt(), 400) << measured.toStdString();
    EXPECT_EQ(parts[1].toInt(), 400) << measured.toStdString();
    // The two tops are rounded separately and belong to different boxes, a glyph range and a
    // number row, so a difference of up to 2 px is accepted.
    EXPECT_LE(std::abs(parts[2].toInt() - parts[3].toInt()), 2) << measured.toStdString();
}

TEST(ArtifactWebView, MarkdownPagesRenderHeadingAndTable) {
    const QString markdown =
        q("# Release notes\n\nSome *text* with `code`.\n\n| name | value |\n|------|-------|\n"
          "| a | 1 |\n| b | 2 |\n\n```python\ndef f():\n    return 1\n```\n");
    // Both views get the same text and load side by side; the loop below then holds them to the
    // same expectations through their common base class.
    MarkdownWebView markdownView;
    markdownView.update(markdown);
    ArtifactRenderer renderer;
    renderer.update(markdown);
    for (QWebEngineView* view :
         {static_cast<QWebEngineView*>(&markdownView), static_cast<QWebEngineView*>(&renderer)}) {
        QWebEnginePage* page = view->page();
        ASSERT_TRUE(waitFor(page, q(kRenderedMarkdown)));
        EXPECT_EQ(evaluate(page, q("document.querySelector('h1').textContent")).toString(),
                  q("Release notes"));
        // Counts body rows only: the header row sits in thead, which leaves the rows for a and b.
        EXPECT_EQ(evaluate(page, q("document.querySelectorAll('table tbody tr').length")).toInt(), 2);
        EXPECT_EQ(evaluate(page, q("document.querySelector('table th').textContent")).toString(), q("name"));
    }
    // The engine page highlights fenced code with highlight.js.
    EXPECT_TRUE(waitFor(renderer.page(), q("document.querySelector('pre code .hljs-keyword')")));
}

// A web view added to a window that is already up keeps that window: it draws
// in software, so the window is never re-created as an OpenGL surface (it
// would jump and its frame flicker).
TEST(ArtifactWebView, EmbeddingAViewKeepsTheWindowItJoins) {
    QWidget host;
    host.resize(600, 400);
    auto* layout = new QVBoxLayout(&host);
    // The native window exists only once the host is shown. Showing it before the view is created
    // is what makes this a window that is already up.
    host.show();
    QCoreApplication::processEvents();
    // QPointer turns null if the QWindow is destroyed. That exposes a re-creation even if the new
    // window happened to get the same address.
    const QPointer<QWindow> before = host.windowHandle();
    ASSERT_TRUE(before);
    const QSurface::SurfaceType surface = before->surfaceType();

    auto* view = new MarkdownWebView;
    // The layout reparents the view to the host, which deletes it at the end of the test.
    layout->addWidget(view);
    view->update(q("# Joined"));
    ASSERT_TRUE(waitFor(view->page(), q(kRenderedMarkdown)));

    // The backend name shows how the view draws, while the three checks after it show the effect:
    // the old window is alive, is still the host's window and has the same surface type.
    EXPECT_EQ(QQuickWindow::sceneGraphBackend(), q("software"));
    EXPECT_TRUE(before);
    EXPECT_EQ(host.windowHandle(), before.data());
    EXPECT_EQ(host.windowHandle()->surfaceType(), surface);
}

TEST(ArtifactWebView, HostileMarkdownRunsNoScript) {
    // Each piece takes a different route to running: closing a surrounding script element, an
    // event handler attribute, a script inside SVG, template literal syntax with backticks, a
    // backslash and quotes, and a javascript: link. All of them would set window.pwned, so one
    // check at the end covers them all.
    const QString markdown = q("# Harmless\n\n</script><script>window.pwned=1</script>\n\n"
                               "<img src=x onerror=\"window.pwned=2\">\n\n"
                               "<svg><script>window.pwned=3</script></svg>\n\n"
                               "`${window.pwned=4}` and ${window.pwned=5} \\` \" \r\n"
                               "[link](javascript:window.pwned=6)\n");
    MarkdownWebView markdownView;
    markdownView.update(markdown);
    ArtifactRenderer renderer;
    renderer.update(markdown);
    for (QWebEngineView* view :
         {static_cast<QWebEngineView*>(&markdownView), static_cast<QWebEngineView*>(&renderer)}) {
        QWebEnginePage* page = view->page();
        ASSERT_TRUE(waitFor(page, q(kRenderedMarkdown)));
        EXPECT_EQ(evaluate(page, q("document.querySelector('h1').textContent")).toString(), q("Harmless"));
        // Let the broken image fail and any handler run.
        spin(300);
        // The link does nothing until it is clicked. The guard allows for a page in which no
        // anchor was left.
        evaluate(page, q("document.querySelector('a') && document.querySelector('a').click()"));
        spin(200);
        EXPECT_EQ(evaluate(page, q("typeof window.pwned")).toString(), q("undefined"));
        // Complements the check on window.pwned by looking at the markup itself: no element may
        // keep an onerror attribute, and an inline script may be present only if it carries a
        // nonce.
        EXPECT_EQ(
            evaluate(page, q("document.querySelectorAll('[onerror], script:not([src]):not([nonce])').length"))
                .toInt(),
            0);
        // The text reached marked unchanged.
        EXPECT_TRUE(
            evaluate(page, q("document.body.textContent")).toString().contains(q("${window.pwned=5}")));
    }
}

TEST(ArtifactWebView, NothingLeavesTheMachine) {
    // Its four paths, /a.png, /b.png, /go and /open, are each tried by a different means below,
    // and one check at the end covers them all.
    Listener network;
    ArtifactRequestInterceptor* interceptor = ArtifactWebProfile::shared().interceptor();

    // The page's policy stops a remote image before it is requested.
    MarkdownWebView view;
    view.update(q("# Pictures\n\n![remote](") + network.url("/a.png") + q(")\n"));
    ASSERT_TRUE(waitFor(view.page(), q(kRenderedMarkdown)));
    spin(300);
    // naturalWidth is 0 for an image without decoded data. The element itself must still exist, so
    // the picture was rendered as markup and merely not loaded.
    EXPECT_EQ(evaluate(view.page(), q("document.querySelector('img').naturalWidth")).toInt(), 0);
    // Absence from the blocked list tells the two barriers apart: had the request reached the
    // interceptor, it would be recorded there as the second image is.
    EXPECT_FALSE(interceptor->blocked().contains(QUrl(network.url("/a.png"))));

    // A page without a policy: the interceptor refuses and records the image.
    ArtifactWebView* bare = &view;
    ArtifactSchemeHandler* handler = ArtifactWebProfile::shared().schemeHandler();
    // Published by hand instead of through update(), so the HTML is exactly this text with no
    // policy in it. The test then has to retract the URL itself.
    const QUrl pageUrl = handler->publish(q("<!DOCTYPE html><html><body><p id=p>x</p><img src=\"") +
                                          network.url("/b.png") + q("\"></body></html>"));
    bare->artifactPage()->loadOnce(pageUrl);
    ASSERT_TRUE(waitFor(bare->page(), q("document.getElementById('p')")));
    QDeadlineTimer deadline(5000);
    // The paragraph can be in the DOM before the image request has been handled, so the list is
    // polled for up to 5 s instead of being read once.
    while (!interceptor->blocked().contains(QUrl(network.url("/b.png"))) && !deadline.hasExpired()) {
        spin(20);
    }
    EXPECT_TRUE(interceptor->blocked().contains(QUrl(network.url("/b.png"))));

    // Navigation after the first load is refused: the page stays where it is.
    evaluate(bare->page(), q("window.location.href = '") + network.url("/go") + q("'"));
    evaluate(bare->page(), q("window.open('") + network.url("/open") + q("')"));
    // Navigation starts asynchronously. The pause gives both attempts time to take effect before
    // the URL and the DOM are checked.
    spin(500);
    EXPECT_EQ(bare->page()->url(), pageUrl);
    EXPECT_TRUE(waitFor(bare->page(), q("document.getElementById('p')")));
    handler->retract(pageUrl);

    // Comes last so that it covers the images as well as both navigation attempts.
    EXPECT_FALSE(network.called());
}

TEST(ArtifactWebView, EveryUpdateReloadsAndRetractsThePreviousPage) {
    ArtifactSchemeHandler* handler = ArtifactWebProfile::shared().schemeHandler();
    // Other pages may be published already, so the counts below are relative to this one.
    const qsizetype before = handler->publishedCount();
    {
        SyntaxHighlightedCodeView view;
        int loads = 0;
        QObject::connect(&view, &QWebEngineView::loadFinished, [&loads](bool ok) { loads += ok ? 1 : 0; });
        for (int i = 0; i < 2; ++i) {
            // The text is the same both times, so a view that skipped unchanged content would fail
            // here.
            view.update(q("same"), q("plaintext"));
            QDeadlineTimer deadline(10000);
            // Holds the second update back until the first load has finished. For i = 0 it waits
            // for loads to reach 1, for i = 1 to reach 2; only successful loads count.
            while (loads <= i && !deadline.hasExpired()) {
                spin(20);
            }
        }
        EXPECT_EQ(loads, 2);
        // Two pages were published but only one remains, so the second update withdrew the first.
        // Leaving the scope destroys the view, and the count must then fall back to its starting
        // value.
        EXPECT_EQ(handler->publishedCount(), before + 1);
    }
    EXPECT_EQ(handler->publishedCount(), before);
}

TEST(ArtifactWebView, PagesFollowTheApplicationsAppearance) {
    // Set before the views are created, so their first pages load in the dark scheme and the later
    // change has a known starting point.
    ThemeColors::setActiveScheme(ColorScheme::dark);
    SyntaxHighlightedCodeView code;
    code.update(q("def f():\n    return 1\n"), q("python"));
    MarkdownWebView markdown;
    markdown.update(q("# Title\n"));
    // These are expression fragments to which an expected colour is appended. Computed colours are
    // serialised as "rgb(r, g, b)", so the spacing in the expected strings has to match exactly.
    const QString bodyColour = q("getComputedStyle(document.body).color");
    const QString preBackground = q("getComputedStyle(document.querySelector('pre')).backgroundColor");
    ASSERT_TRUE(waitFor(code.page(), q("document.querySelector('.line-numbers-rows')")));
    ASSERT_TRUE(waitFor(markdown.page(), q(kRenderedMarkdown)));
    EXPECT_TRUE(waitFor(code.page(), preBackground + q(" === 'rgb(21, 22, 35)'")));
    EXPECT_TRUE(waitFor(
        code.page(),
        q("getComputedStyle(document.querySelector('.token.keyword')).color === 'rgb(204, 153, 205)'")));
    EXPECT_TRUE(waitFor(markdown.page(), bodyColour + q(" === 'rgb(232, 233, 240)'")));

    // A new application palette comes with every change of appearance.
    ThemeColors::setActiveScheme(ColorScheme::light);
    const QPalette palette = QApplication::palette();
    // The scheme is switched before the palette is set, so whatever reacts to the palette change
    // already finds the light colours. The pages are not reloaded here, and the colours are polled
    // because the change reaches them asynchronously.
    QApplication::setPalette(QPalette(Qt::white));
    EXPECT_TRUE(waitFor(code.page(), preBackground + q(" === 'rgb(229, 229, 234)'")));
    // The light box takes Prism's light token colours, not Tomorrow's.
    const QString keywordColour = q("getComputedStyle(document.querySelector('.token.keyword')).color");
    EXPECT_TRUE(waitFor(code.page(), keywordColour + q(" === 'rgb(0, 119, 170)'")));
    EXPECT_TRUE(waitFor(markdown.page(), bodyColour + q(" === 'rgb(28, 28, 30)'")));
    // And a page loaded later starts in the current appearance.
    markdown.update(q("# Again\n"));
    // Waits for the new heading by its text, because the old page also has rendered content and
    // would satisfy the general condition before the reload is through.
    ASSERT_TRUE(waitFor(markdown.page(), q("document.querySelector('h1') && "
                                           "document.querySelector('h1').textContent === 'Again'")));
    EXPECT_TRUE(waitFor(markdown.page(), bodyColour + q(" === 'rgb(28, 28, 30)'")));
    QApplication::setPalette(palette);
}

TEST(ArtifactWebView, SchemeServesOnlyThePinnedFiles) {
    // The refused cases are a path that belongs to the other host, a path that climbs out with
    // "..", and an unknown host.
    const struct {
        const char* url;
        bool served;
    } cases[] = {
        {"corvenal-artifact://libs-assets/ajax/libs/prism/1.29.0/prism.min.js", true},
        {"corvenal-artifact://libs-assets/ajax/libs/prism/1.29.0/components/prism-rust.min.js", true},
        {"corvenal-artifact://libs-assets/ajax/libs/highlight.js/11.9.0/highlight.min.js", true},
        {"corvenal-artifact://npm-assets/npm/dompurify/dist/purify.min.js", true},
        {"corvenal-artifact://npm-assets/ajax/libs/prism/1.29.0/prism.min.js", false},
        {"corvenal-artifact://libs-assets/../artifact-web/npm-assets/npm/marked/marked.min.js", false},
        {"corvenal-artifact://other/npm/marked/marked.min.js", false},
    };
    for (const auto& c : cases) {
        const QString path = ArtifactSchemeHandler::assetResourcePath(QUrl(QString::fromLatin1(c.url)));
        // A URL counts as refused either when it maps to no path or when the path names no
        // existing file; the test does not tell these apart.
        EXPECT_EQ(!path.isEmpty() && QFile::exists(path), c.served) << c.url;
    }
    // Scripts go out with a script type.
    QFile prism(ArtifactSchemeHandler::assetResourcePath(
        QUrl(q("corvenal-artifact://libs-assets/ajax/libs/prism/1.29.0/components/prism-core.min.js"))));
    ASSERT_TRUE(prism.open(QIODevice::ReadOnly));
    // The type is worked out from the file name alone; the file was opened only to make sure the
    // path is real.
    EXPECT_EQ(ArtifactSchemeHandler::contentTypeFor(prism.fileName()), QByteArray("text/javascript"));
}

// Renders the code and Markdown pages in both appearances, and the engine
// page, on the window background into $CORVENAL_SCREENSHOT_DIR
// (scripts/screenshots.sh); Chromium draws in software offscreen.
TEST(ArtifactWebPictures, CodeAndMarkdownPages) {
    const testsupport::ScreenshotDir shots;
    if (!shots.requested()) {
        GTEST_SKIP() << "CORVENAL_SCREENSHOT_DIR is not set";
    }
    const QString code = q("import json\nfrom pathlib import Path\n\n\ndef load(path: Path) -> dict:\n"
                           "    \"\"\"Reads a settings file; a missing one is empty.\"\"\"\n"
                           "    if not path.exists():\n        return {}\n"
                           "    with path.open() as f:\n        return json.load(f)  # <- strict\n\n\n"
                           "if __name__ == \"__main__\":\n    print(load(Path(\"settings.json\")))\n");
    const QString markdown =
        q("# Release notes\n\nThe gateway now streams **tool activity** and keeps `after_sequence` across "
          "reconnects. See [the changelog](https://example.com/changes).\n\n## Changes\n\n"
          "| Area | Change |\n|------|--------|\n| Console | Replays cached events |\n| Sync | Pushes every "
          "10 s |\n\n"
          "> Upgrade the gateway before the clients.\n\n```python\ndef f(x):\n    return x * 2\n```\n\n"
          "- one\n- two\n");
    // Takes over the view: the layout reparents it to the host, which deletes it when the lambda
    // returns, so callers create views with new and must not use them afterwards. A failed ASSERT
    // leaves only the lambda, so the remaining pictures are still taken.
    auto shoot = [&shots](ArtifactWebView* view, const QString& ready, const QString& name) {
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        // Reads the colour of the scheme active at this moment, so the scheme has to be set before
        // the call.
        palette.setColor(QPalette::Window, ThemeColors::background.current());
        host.setPalette(palette);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        host.resize(760, 520);
        host.show();
        ASSERT_TRUE(waitFor(view->page(), ready));
        // The condition above only proves that the DOM is ready. The extra time lets the page be
        // painted before the host is captured.
        spin(800);
        EXPECT_TRUE(shots.save(host, name));
    };
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        ThemeColors::setActiveScheme(scheme);
        const QString suffix = scheme == ColorScheme::dark ? q("-dark.png") : q("-light.png");
        auto* codeView = new SyntaxHighlightedCodeView;
        codeView->update(code, q("python"));
        shoot(codeView,
              q("document.querySelector('.line-numbers-rows > span') && document.querySelector('.token')"),
              q("artifact-code-page") + suffix);
        auto* markdownView = new MarkdownWebView;
        markdownView->update(markdown);
        shoot(markdownView, q(kRenderedMarkdown), q("artifact-markdown-page") + suffix);
    }
    // The engine page is dark only.
    ThemeColors::setActiveScheme(ColorScheme::dark);
    auto* renderer = new ArtifactRenderer;
    renderer->update(markdown);
    shoot(renderer, q("document.querySelector('.hljs-keyword')"), q("artifact-engine-page.png"));
}

// The start-up decides by itself: a code page shown by a process started
// as root without the variable (as from a menu) renders instead of ending it.
TEST(ArtifactWebSandbox, AProcessStartedAsRootWithoutTheVariableShowsAPage) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root meets Chromium's refusal";
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test process may itself run with this variable set, and a child inherits the
    // environment, so it is removed explicitly.
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same binary again, so the start-up code executes from scratch in a new process.
    // The filter picks one page test and leaves this one out, which keeps the child from starting
    // another child. If that test is renamed, the filter has to follow.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ArtifactWebView.CodePageHighlightsAndNumbersItsLines")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    // A crash and a failed test look different: a crash shows in the exit status, a failing
    // expectation in a non-zero exit code. The merged output is printed with either.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}
