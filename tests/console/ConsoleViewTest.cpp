// The console's look and lifetime: the stream outlives a hidden window,
// colours follow the appearance, code scrolls sideways, bubbles use the whole
// row, the artifact card's size and Open button, the reconnect spinner and
// the composer's height.

#include "ConsoleTestSupport.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "console/ApprovalCardView.h"
#include "console/ChatBubbleContent.h"
#include "console/ChatBubbleDelegate.h"
#include "console/ConsoleComposer.h"
#include "console/ConsoleMessageListModel.h"
#include "console/ConsoleMessageListView.h"
#include "console/ConsoleStatusIndicator.h"
#include "console/GatewayConsoleView.h"
#include "console/GatewayConsoleViewModel.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

using namespace consoletest;
using namespace std::chrono_literals;
using T = GatewayEventType;

namespace {

// Counts the sockets in the request log, closed ones included, so a silent reconnect raises the
// number. LoopbackGateway clears the log after its own sync socket has closed, which is why tests
// count from zero.
int webSocketsOpened(const testsupport::FakeGateway& gateway) {
    int n = 0;
    for (const auto& r : gateway.requests()) {
        n += r.webSocket ? 1 : 0;
    }
    return n;
}

// Pixels within a small distance of `color`.
int pixelsNear(const QImage& image, const QColor& color, int tolerance = 12) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences, with alpha ignored.
            // Against (255,149,0), a pixel of (250,152,3) is 5 + 3 + 3 = 11 away and counts at the
            // default tolerance of 12.
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <=
                tolerance) {
                ++n;
            }
        }
    }
    return n;
}

// Switches the appearance the way the application does (scheme, then palette)
// and back at the end of the test.
class AppearanceSwitch {
public:
    AppearanceSwitch() : m_palette(QApplication::palette()) {}
    // Always returns to the light scheme, whichever one was active before, together with the saved
    // palette. Declare the switch ahead of any widget in a test, so that the widgets are destroyed
    // before the colours change back.
    ~AppearanceSwitch() { set(ColorScheme::light, m_palette); }
    void toDark() { set(ColorScheme::dark, ThemeManager::palette(ColorScheme::dark)); }

private:
    static void set(ColorScheme scheme, const QPalette& palette) {
        // The scheme has to change before the palette: setting the palette notifies widgets, and
        // one that restyles itself then must already find the new scheme. Processing events
        // afterwards lets queued updates finish before a test looks.
        ThemeColors::setActiveScheme(scheme);
        QApplication::setPalette(palette);
        QApplication::processEvents();
    }
    QPalette m_palette;
};

// Shows a message list over cached events, without a server. The members are declared in order of
// dependence, view on model, model on view model, view model on cache and api, so destruction in
// reverse order leaves no reference dangling.
struct ListFixture {
    InMemoryConsoleEventCache cache;
    RecordingApi api;
    std::unique_ptr<GatewayConsoleViewModel> vm;
    std::unique_ptr<ConsoleMessageListModel> model;
    std::unique_ptr<ConsoleMessageListView> view;

    explicit ListFixture(const std::vector<GatewayEvent>& events, QSize size = QSize(600, 500)) {
        // The cache is filled before the view model is built, since the rows come from what it
        // finds there; no event is applied later.
        for (const auto& e : events) {
            cache.cacheEvent(e);
        }
        vm = std::make_unique<GatewayConsoleViewModel>("s-1", cache, api);
        model = std::make_unique<ConsoleMessageListModel>(*vm);
        view = std::make_unique<ConsoleMessageListView>(*model);
        view->resize(size);
        view->show();
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QApplication::processEvents();
        // Forces a paint now, between two rounds of event handling, so that geometry and pictures
        // taken by a test come from a settled list.
        view->viewport()->repaint();
        QApplication::processEvents();
    }
    QStyleOptionViewItem option(const QModelIndex& index) const {
        QStyleOptionViewItem o;
        // Only the rectangle is filled in. It is in viewport coordinates, so rectangles the
        // delegate derives from it can be used directly for grabbing the viewport and for placing
        // wheel events.
        o.rect = view->visualRect(index);
        return o;
    }
};

void wheel(QWidget* target, QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers = {}) {
    // The pixel delta is left empty, so a receiver has just the angle to go by; 120 is one notch
    // of an ordinary wheel. sendEvent delivers before it returns, so callers can read the new
    // offset on the next line.
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(target, &e);
}

} // namespace

TEST(ConsoleView, TheStreamStaysOpenWhileHiddenOrMinimisedAndEndsOnClose) {
    LoopbackGateway loop;
    InMemoryConsoleEventCache cache;
    GatewayConsoleView view("s-1", cache, *loop.api);
    view.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.viewModel().isConnected(); }));
    EXPECT_FALSE(view.statusIndicator()->isSpinning());
    EXPECT_EQ(view.statusIndicator()->color(), ThemeColors::success.current());

    view.showMinimized();
    view.hide();
    QApplication::processEvents();
    EXPECT_TRUE(view.viewModel().isConnected());
    // Events keep arriving while nobody looks.
    loop.gateway.pushJson(wire::toJson(event(T::userMessage, 1, textPayload("while away"))));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.viewModel().lastSequence() == 1; }));

    view.showNormal();
    // A reconnect that should not happen cannot be waited for, so the loop runs for a while to
    // give one the chance to appear before the sockets are counted.
    testsupport::spin(200ms);
    EXPECT_TRUE(view.viewModel().isConnected());
    EXPECT_EQ(webSocketsOpened(loop.gateway), 1); // the same stream, not a new one

    // Closing is what ends the stream, unlike hiding or minimising. The state is read without
    // running the event loop, so the disconnect must take effect within close() itself, and it
    // must not be mistaken for a lost connection to be retried.
    view.close();
    EXPECT_FALSE(view.viewModel().isConnected());
    EXPECT_FALSE(view.viewModel().isReconnecting());
    // Opened again, it follows again.
    view.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.viewModel().isConnected(); }));
    EXPECT_EQ(webSocketsOpened(loop.gateway), 2);
}

// Sent, left at once, refused meanwhile: the console opened again shows the
// text in its composer and the refusal above it, as if the user had stayed.
TEST(ConsoleView, AMessageRefusedAfterTheConsoleWasLeftIsBackInTheComposer) {
    LoopbackGateway loop;
    InMemoryConsoleEventCache cache;
    const std::string busy = "Session is busy. Wait for the current turn to finish.";
    // The refusal is held back for half a second so that the view can be destroyed while the
    // request is still under way.
    loop.gateway.on("POST", "/api/v2/sessions/s-1/messages",
                    testsupport::FakeReply::detail(409, busy).after(500ms));
    auto view = std::make_unique<GatewayConsoleView>("s-1", cache, *loop.api);
    view->show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->viewModel().isConnected(); }));
    view->composer()->setInputPrompt(QStringLiteral("my long question"));
    view->composer()->sendMessage();
    // The field empties on sending, before any answer, so the text found there later must have
    // been put back.
    EXPECT_TRUE(view->composer()->inputPrompt().isEmpty());
    // Waits until the gateway has seen the POST. Leaving before that could drop the message unsent
    // and test something else.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto& requests = loop.gateway.requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const auto& r) { return r.method == "POST"; });
    }));
    // Destroys the view along with its view model. The cache outlives both, and the refused text
    // waits there under its session id until a console for the same session is opened.
    view.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return cache.unsentMessages().holds("s-1"); }));

    // This second console is never shown, so restoring the text must not depend on the window
    // appearing or on a connection.
    GatewayConsoleView again("s-1", cache, *loop.api);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return again.composer()->inputPrompt() == QStringLiteral("my long question"); }));
    EXPECT_EQ(again.errorLabel()->text(), QString::fromStdString(busy));
}

TEST(ConsoleView, ReconnectingTurnsASpinnerWhereTheDotWas) {
    LoopbackGateway loop;
    loop.setEndpoint(QString());
    InMemoryConsoleEventCache cache;
    GatewayConsoleView view("s-1", cache, *loop.api);
    // Building the view does not start the stream; show() does, so the plain disconnected state
    // can be checked first.
    EXPECT_FALSE(view.statusIndicator()->isSpinning());
    EXPECT_EQ(view.statusIndicator()->color(), ThemeColors::error.current()); // disconnected: red dot
    view.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.viewModel().isReconnecting(); }));
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Reconnecting…"));
    EXPECT_TRUE(view.statusIndicator()->isSpinning());
    // Picture and step are taken without running the event loop in between, so no timer can
    // advance the spinner and they belong to the same frame. Comparing pictures as well proves
    // that a new step is really drawn.
    const QImage before = view.statusIndicator()->grab().toImage();
    const int step = view.statusIndicator()->step();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.statusIndicator()->step() != step; }));
    EXPECT_NE(view.statusIndicator()->grab().toImage(), before); // it turns
    view.close();
    EXPECT_FALSE(view.statusIndicator()->isSpinning());
}

TEST(ConsoleView, ColoursFollowALightDarkSwitchWhileOpen) {
    // First in the test, so it is destroyed last and restores the colours after the view is gone.
    AppearanceSwitch appearance;
    InMemoryConsoleEventCache cache;
    GatewayEventPayload call;
    call.toolCallId = "c-1";
    call.toolName = "bash";
    call.risk = "shell";
    call.status = "running";
    cache.cacheEvent(event(T::toolCall, 1, call));
    // Same call id, different status: the cached call gives the list its risk badge, and the live
    // approval request brings up the card.
    GatewayEventPayload approval = call;
    approval.status = "approval_required";
    RecordingApi api;
    GatewayConsoleView view("s-1", cache, api);
    view.viewModel().applyLiveEvent(event(T::approvalRequired, 2, approval));
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();
    const QColor lightWarning = ThemeColors::warning.light();
    const QColor darkWarning = ThemeColors::warning.dark();
    auto listImage = [&] { return view.messageList()->viewport()->grab().toImage(); };
    // Without this the later check for no light pixels would prove nothing, as it would also pass
    // on a list that never drew the badge.
    ASSERT_GT(pixelsNear(listImage(), lightWarning), 0); // the risk badge

    appearance.toDark();
    const QImage dark = listImage();
    EXPECT_GT(pixelsNear(dark, darkWarning), 0);
    // The two warning colours, (255,149,0) and (245,158,11), are 10 + 9 + 11 = 30 apart, so a
    // pixel of the dark one is not taken for the light one.
    EXPECT_EQ(pixelsNear(dark, lightWarning, 6), 0);
    // The style sheets hold colours as fixed text, so they pass only if they were rebuilt after
    // the switch.
    EXPECT_TRUE(view.statusLabel()->styleSheet().contains(ThemeColors::textSecondary.dark().name()));
    EXPECT_TRUE(view.composer()->field()->styleSheet().contains(ThemeColors::surface.dark().name()));
    // The approval card is drawn in the dark warning colour as well.
    ASSERT_NE(view.approvalCard(), nullptr);
    bool darkHeader = false;
    // The search goes through nested children too, and one label in the dark warning colour is
    // enough.
    for (QLabel* label : view.approvalCard()->findChildren<QLabel*>()) {
        darkHeader = darkHeader || label->styleSheet().contains(darkWarning.name());
    }
    EXPECT_TRUE(darkHeader);
}

TEST(MessageList, TheRiskBadgeUsesTheWarningColourOfTheAppearanceShown) {
    AppearanceSwitch appearance;
    GatewayEventPayload call;
    call.toolName = "bash";
    call.risk = "shell";
    // One unchanged event is rendered twice, so the colour must be looked up on each call and not
    // stored with the event.
    const GatewayEvent e = event(T::toolCall, 1, call);
    EXPECT_TRUE(bubbleContent(e, false).html.contains(QStringLiteral("rgba(255,149,0,255)")));
    appearance.toDark();
    const QString dark = bubbleContent(e, false).html;
    EXPECT_TRUE(dark.contains(QStringLiteral("rgba(245,158,11,255)")));
    // Matched without the alpha part, so a translucent use of the light colour would be caught as
    // well.
    EXPECT_FALSE(dark.contains(QStringLiteral("255,149,0")));
}

TEST(MessageList, BubblesMayUseTheWholeRow) {
    // Two words of 400 letters have no early place to break, which pushes the bubble to the
    // greatest width it is allowed.
    const std::string longText(400, 'w');
    ListFixture f({event(T::userMessage, 1, textPayload(longText + " " + longText))}, QSize(800, 400));
    const QImage image = f.view->viewport()->grab().toImage();
    const QColor accent = ThemeColors::accent.current();
    // Starting values that cross: if no pixel has the accent colour, right stays at -1 and the
    // ASSERT below fails instead of measuring nothing.
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == accent) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, left);
    // The row less its two 16-pixel margins, not four fifths of it.
    EXPECT_GE(right - left + 1, f.view->viewport()->width() - 2 * ChatBubbleDelegate::kOuterMargin - 4);
}

TEST(MessageList, ALongCodeLineScrollsSidewaysInsteadOfBeingClipped) {
    const QString longLine =
        QStringLiteral("echo ") + QString(300, QLatin1Char('x')) + QStringLiteral(" END");
    // Two fenced blocks, numbered 0 and 1 in order of appearance: the first holds a line of 309
    // characters, the second fits.
    ListFixture f(
        {event(T::assistantMessage, 1,
               textPayload(("Run:\n```sh\n" + longLine + "\nls\n```\nand\n```\nshort\n```").toStdString()))});
    const QModelIndex row = f.model->index(0);
    ChatBubbleDelegate* d = f.view->bubbleDelegate();
    const QRect area = d->codeBlockRect(f.option(row), row, 0);
    ASSERT_FALSE(area.isEmpty());
    // Inside the row: the bubble did not grow past the list.
    EXPECT_LE(area.right(), f.view->viewport()->width());
    EXPECT_GT(d->codeBlockOverflow(row, 0), 1000);
    EXPECT_EQ(d->codeBlockOverflow(row, 1), 0); // a short block has nothing to scroll
    // Finding a block from a point must agree with the rectangle reported for it, since the wheel
    // events below are aimed at that centre.
    EXPECT_EQ(d->codeBlockAt(f.option(row), row, area.center()), 0);

    const QImage before = f.view->viewport()->grab(area).toImage();
    const int listValue = f.view->verticalScrollBar()->value();
    struct Case {
        const char* what;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"a tilted wheel", QPoint(-120, 0), {}},
        {"Shift with the wheel", QPoint(0, -120), Qt::ShiftModifier},
    };
    int offset = 0;
    // The offset carries over from one case to the next, so the second gesture must move the code
    // further and cannot pass on the first one's scrolling.
    for (const Case& c : cases) {
        wheel(f.view->viewport(), area.center(), c.angle, c.modifiers);
        EXPECT_GT(d->codeBlockOffset(row, 0), offset) << c.what;
        offset = d->codeBlockOffset(row, 0);
    }
    EXPECT_EQ(f.view->verticalScrollBar()->value(), listValue); // the list stayed
    QApplication::processEvents();
    EXPECT_NE(f.view->viewport()->grab(area).toImage(), before);

    // Back, and never before the start.
    for (int i = 0; i < 50; ++i) {
        // Far more notches than the two that went forward, so the offset must stop at zero and not
        // go negative.
        wheel(f.view->viewport(), area.center(), QPoint(120, 0));
    }
    EXPECT_EQ(d->codeBlockOffset(row, 0), 0);
    // Never past the end of the longest line.
    for (int i = 0; i < 500; ++i) {
        wheel(f.view->viewport(), area.center(), QPoint(-120, 0));
    }
    // The end is exact: the largest offset equals the overflow, which brings the last column to
    // the edge without blank space after it.
    EXPECT_EQ(d->codeBlockOffset(row, 0), d->codeBlockOverflow(row, 0));
    // Copying still copies the whole code.
    EXPECT_TRUE(bubbleContent(f.model->eventAt(0), false).codeBlocks.at(0).contains(QStringLiteral("END")));
}

TEST(MessageList, ProseCannotPoseAsACodeBlock) {
    // The escapes are the UTF-8 bytes of U+E000 and U+E001, private-use characters placed around a
    // 0 to imitate the place kept for the first block. The literal is split before the 0 because a
    // hex escape would otherwise swallow that digit.
    GatewayEventPayload p =
        textPayload(std::string("fake \xEE\x80\x80") + "0\xEE\x80\x81 block\n```\nreal\n```");
    const BubbleContent c = bubbleContent(event(T::assistantMessage, 1, p), false);
    EXPECT_EQ(c.html.count(QChar(0xE000)), 1); // only the real block's place
    EXPECT_EQ(c.codeBlocks, QStringList({QStringLiteral("real")}));
}

TEST(MessageList, ArtifactCardShowsItsSizeAndAnOpenButton) {
    GatewayEventPayload p;
    p.artifactId = "a-1";
    p.fileName = "report.pdf";
    p.relativePath = "out/report.pdf";
    p.filePath = "/work/out/report.pdf";
    // Sizes count in thousands and KB has no decimals: 1536 / 1000 = 1.536, shown as "2 KB".
    p.sizeBytes = 1536;
    const GatewayEvent created = event(T::artifactCreated, 1, p);
    BubbleContent c = bubbleContent(created, false);
    EXPECT_TRUE(c.html.contains(QStringLiteral("report.pdf")));
    EXPECT_TRUE(c.html.contains(QStringLiteral("2 KB")));
    EXPECT_TRUE(c.html.contains(QStringLiteral("href=\"%1\"").arg(artifactOpenHref())));
    EXPECT_TRUE(c.html.contains(QStringLiteral("Open")));
    EXPECT_EQ(c.artifactId, QStringLiteral("a-1"));
    EXPECT_EQ(c.artifactPath, QStringLiteral("/work/out/report.pdf")); // no absolute path: the file path

    // Once set, the absolute path wins over the file path, which is still present in the payload.
    p.absolutePath = "/abs/report.pdf";
    EXPECT_EQ(bubbleContent(event(T::artifactUpdated, 2, p), false).artifactPath,
              QStringLiteral("/abs/report.pdf"));
    // While the file is fetched the button gives way.
    const BubbleContent opening = bubbleContent(created, false, {}, true);
    EXPECT_FALSE(opening.html.contains(artifactOpenHref()));
    EXPECT_TRUE(opening.html.contains(QStringLiteral("Opening\u2026")));

    // With no field set, the card falls back to fixed words, leaves out the size instead of
    // showing zero bytes, and offers no button.
    GatewayEventPayload bare;
    const BubbleContent none = bubbleContent(event(T::artifactCreated, 3, bare), false);
    EXPECT_TRUE(none.html.contains(QStringLiteral("Unknown File")));
    EXPECT_TRUE(none.html.contains(QStringLiteral("No path available")));
    EXPECT_FALSE(none.html.contains(artifactOpenHref()));
    EXPECT_FALSE(none.html.contains(QStringLiteral(" KB")));
    EXPECT_FALSE(none.html.contains(QStringLiteral("bytes")));
    EXPECT_TRUE(none.artifactId.isEmpty());
}

TEST(MessageList, FileSizesReadAsAFileManagerShowsThem) {
    // The unit is chosen after rounding: 999'499 stays at 999 KB, while 999'500 would round to
    // 1000 KB and so reads 1 MB. MB keeps one decimal unless it is zero, as in 1.6 against 25, and
    // 2'000'000'000 stays in MB with a thousands separator.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},        {1, "1 byte"},         {999, "999 bytes"},          {1000, "1 KB"},
        {1536, "2 KB"},        {999'499, "999 KB"},   {999'500, "1 MB"},           {1'000'000, "1 MB"},
        {1'550'000, "1.6 MB"}, {25'000'000, "25 MB"}, {2'000'000'000, "2,000 MB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(fileSizeText(bytes), QString::fromUtf8(text)) << bytes;
    }
}

TEST(Composer, TheEmptyFieldShowsOneLineAndNoScrollBar) {
    InMemoryConsoleEventCache cache;
    RecordingApi api;
    GatewayConsoleViewModel vm("s-1", cache, api);
    ConsoleComposer composer(vm);
    composer.resize(700, 200);
    composer.show();
    QApplication::processEvents();
    QPlainTextEdit* field = composer.field();
    const int line = QFontMetrics(field->font()).lineSpacing();
    // A lower bound on the visible height: with a 17-pixel line and a margin of 4, three lines
    // need 3 * 17 + 2 * 4 = 59 pixels. To show that a field is not too tall, check that a larger
    // count does not fit.
    auto fitsLines = [&](int lines) {
        return field->viewport()->height() >=
               lines * line + 2 * static_cast<int>(field->document()->documentMargin());
    };
    EXPECT_FALSE(field->verticalScrollBar()->isVisible());
    EXPECT_TRUE(fitsLines(1));
    // One line, not a box with room to spare.
    EXPECT_LE(field->viewport()->height(),
              line + 2 * static_cast<int>(field->document()->documentMargin()) + 4);
    const int oneLine = field->height();

    composer.setInputPrompt(QStringLiteral("a\nb\nc"));
    // Resizing may be finished by queued layout work, so events are processed before each
    // measurement.
    QApplication::processEvents();
    EXPECT_FALSE(field->verticalScrollBar()->isVisible());
    EXPECT_TRUE(fitsLines(3));
    EXPECT_GT(field->height(), oneLine);

    QString many;
    for (int i = 0; i < 20; ++i) {
        many += QStringLiteral("line %1\n").arg(i);
    }
    composer.setInputPrompt(many);
    QApplication::processEvents();
    const int tall = field->height();
    EXPECT_TRUE(fitsLines(8));
    // Ten, not nine, leaves room for a little extra height above eight lines without letting the
    // field keep growing.
    EXPECT_FALSE(fitsLines(10));
    EXPECT_TRUE(field->verticalScrollBar()->isVisible()); // beyond eight lines it scrolls
    // Doubling the text must leave the height as it was, which shows a fixed cap and not just
    // slower growth.
    composer.setInputPrompt(many + many);
    QApplication::processEvents();
    EXPECT_EQ(field->height(), tall);

    composer.setInputPrompt(QString());
    QApplication::processEvents();
    // Compared with the height measured at the start, so clearing the text undoes the growth
    // completely.
    EXPECT_EQ(field->height(), oneLine);
    EXPECT_FALSE(field->verticalScrollBar()->isVisible());
}

TEST(ConsoleView, TheEmptyStateSparklesHaveAColourEmojiFont) {
    // The empty state's "\u2728" needs a font that holds it, or it draws as a box.
    const QFont emoji(QStringLiteral("Noto Color Emoji"));
    // Checked separately because Qt quietly substitutes another font for a missing family, and the
    // glyph test below would then be answered for the substitute.
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")));
    EXPECT_TRUE(QFontMetrics(emoji).inFontUcs4(0x2728));
}
