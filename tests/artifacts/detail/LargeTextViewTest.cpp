// Large text in the artifact detail: the pieces the lazy text view draws,
// a large and a very deep JSON artifact shown, scrolled to their last line and
// copied exactly, background work that never calls back a closed view, and
// images decoded off the main thread.

#include "artifacts/detail/ArtifactDetailContent.h"
#include "artifacts/detail/ArtifactDetailView.h"
#include "artifacts/detail/ArtifactImageView.h"
#include "artifacts/detail/BackgroundWork.h"
#include "artifacts/detail/DiffRendererView.h"
#include "artifacts/detail/LargeTextView.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QToolButton>
#include <gtest/gtest.h>

#include "support/RuntimeFacadeRig.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {
Artifact artifactOf(ArtifactType type, std::string content) {
    return Artifact("a-1", "s-1", std::nullopt, std::nullopt, std::nullopt, type, "big.json", std::nullopt,
                    std::move(content), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
}

Artifact imageOf(std::optional<std::string> base64, std::optional<std::string> url = std::nullopt) {
    return Artifact("i-1", "s-1", std::nullopt, std::nullopt, std::nullopt, ArtifactType::image, "p.png",
                    std::nullopt, std::nullopt, std::move(base64), std::move(url), std::nullopt, std::nullopt,
                    std::nullopt, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
}

// About `bytes` of one-line JSON: an array of small objects.
std::string jsonOfAbout(std::size_t bytes) {
    std::string text = "[";
    for (int i = 0; text.size() < bytes; ++i) {
        if (i > 0) {
            text += ',';
        }
        text += R"({"id":)" + std::to_string(i) + R"(,"name":"artifact number )" + std::to_string(i) +
                R"(","tags":["code","json"],"nested":{"ok":true,"owner":null}})";
    }
    return text + "]";
}

std::string pngBase64(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

// The pieces joined back: each piece, then what lies between it and the next.
QString rejoined(const LargeTextView::Content& content) {
    QString out;
    for (std::size_t i = 0; i < content.pieces.size(); ++i) {
        const auto& piece = content.pieces[i];
        out += content.text.mid(piece.start, piece.length);
        const qsizetype next =
            i + 1 < content.pieces.size() ? content.pieces[i + 1].start : content.text.size();
        out += content.text.mid(piece.start + piece.length, next - piece.start - piece.length);
    }
    return out;
}

struct Shown {
    RuntimeFacadeRig rig;
    std::unique_ptr<ArtifactDetailView> view;
    LargeTextView* text = nullptr;

    explicit Shown(Artifact artifact) {
        view = std::make_unique<ArtifactDetailView>(*rig.controller, std::move(artifact),
                                                    FullscreenBinding{[] { return false; }, [](bool) {}},
                                                    ArtifactDetailCallbacks{}, false);
        view->resize(800, 600);
        view->show();
        text = view->findChild<LargeTextView*>(QStringLiteral("artifactText"));
    }
};
} // namespace

TEST(LargeTextView, PiecesCoverTheTextAndStaySmall) {
    const QString longLine(5000, QLatin1Char('['));
    QString spaced;
    for (int i = 0; i < 400; ++i) {
        spaced += QStringLiteral("word, ");
    }
    // A surrogate pair straddling the first cut.
    const QString emoji = QString(LargeTextView::kMaxPiece - 1, QLatin1Char('x')) +
                          QString::fromUtf8("\xF0\x9F\x98\x80") + QString(600, QLatin1Char('y'));
    struct Case {
        const char* name;
        QString text;
        qsizetype pieces; // -1: any
    } cases[] = {
        {"empty", QString(), 1},
        {"one line", QStringLiteral("abc"), 1},
        {"final line feed gives a last empty line", QStringLiteral("a\nb\n"), 3},
        {"carriage return stays in the text", QStringLiteral("a\r\nb"), 2},
        {"a long line is cut", longLine, -1},
        {"a long spaced line is cut after a space or comma", spaced, -1},
        {"a surrogate pair is never split", emoji, -1},
    };
    for (const Case& c : cases) {
        const LargeTextView::Content content = LargeTextView::prepare(c.text);
        EXPECT_EQ(content.text, c.text) << c.name;
        EXPECT_EQ(rejoined(content), c.text) << c.name;
        if (c.pieces >= 0) {
            EXPECT_EQ(qsizetype(content.pieces.size()), c.pieces) << c.name;
        } else {
            EXPECT_GT(content.pieces.size(), 1u) << c.name;
        }
        for (const auto& piece : content.pieces) {
            EXPECT_LE(piece.length, LargeTextView::kMaxPiece) << c.name;
            EXPECT_FALSE(piece.start < c.text.size() && c.text.at(piece.start).isLowSurrogate()) << c.name;
            // A drawn piece holds no line break.
            EXPECT_FALSE(c.text.mid(piece.start, piece.length).contains(QLatin1Char('\n'))) << c.name;
        }
    }
    const auto spacedPieces = LargeTextView::prepare(spaced).pieces;
    EXPECT_TRUE(spaced.mid(spacedPieces[0].start, spacedPieces[0].length).endsWith(QLatin1Char(' ')));
    EXPECT_EQ(LargeTextView::prepare(QStringLiteral("a\r\nb")).pieces[0].length, 1); // "\r" not drawn
}

// A large and a very deep JSON artifact: the first lines at the top, the last
// line reachable with the scroll bar, and the whole text copied as shown, the
// display's cuts adding nothing.
TEST(LargeTextView, LargeAndDeepJsonShowTheirFirstAndLastLinesAndCopyExactly) {
    const std::string large = jsonOfAbout(2 * 1024 * 1024);
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* name;
        std::string json;
        QString shown;
    } cases[] = {
        {"2 MB", large, QString::fromStdString(prettyPrintedJSON(large))},
        // Too deep to re-indent: shown as written, one line of 200,000 characters.
        {"deep", deep, QString::fromStdString(deep)},
    };
    for (const Case& c : cases) {
        Shown shown(artifactOf(ArtifactType::json, c.json));
        ASSERT_TRUE(shown.text) << c.name;
        // Prepared off the main thread: nothing yet before the loop turns.
        EXPECT_TRUE(shown.text->text().isEmpty()) << c.name;
        ASSERT_TRUE(testsupport::waitUntil([&] { return !shown.text->text().isEmpty(); }, 120s)) << c.name;
        EXPECT_EQ(shown.text->text(), c.shown) << c.name;
        EXPECT_GT(shown.text->pieceCount(), 100) << c.name;

        const auto top = shown.text->visibleRange();
        EXPECT_EQ(top.first, 0) << c.name;
        EXPECT_LT(top.second, c.shown.size()) << c.name;
        if (c.json == large) {
            EXPECT_TRUE(c.shown.left(top.second).startsWith(QStringLiteral("[\n  {\n    \"id\": 0,")));
        }

        QScrollBar* bar = shown.text->verticalScrollBar();
        bar->setValue(bar->maximum());
        const auto bottom = shown.text->visibleRange();
        EXPECT_EQ(bottom.second, c.shown.size()) << c.name;
        EXPECT_GT(bottom.first, 0) << c.name;
        shown.text->viewport()->repaint();

        QApplication::clipboard()->clear();
        shown.text->setFocus();
        QTest::keySequence(shown.text, QKeySequence::SelectAll);
        QTest::keySequence(shown.text, QKeySequence::Copy);
        EXPECT_EQ(QApplication::clipboard()->text(), c.shown) << c.name;
    }
}

// A large diff is split into its lines off the main thread, then shown whole.
TEST(LargeTextView, ALargeDiffFillsInWithEveryLine) {
    std::string diff = "--- a/f\n+++ b/f\n";
    for (int i = 0; i < 10000; ++i) {
        diff += i % 2 ? "+ added line " + std::to_string(i) + "\n" : "  context line " + std::to_string(i) + "\n";
    }
    Shown shown(artifactOf(ArtifactType::diff, diff));
    auto* lines = shown.view->findChild<DiffRendererView*>();
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->lineCount(), 0); // not before the loop turns
    ASSERT_TRUE(testsupport::waitUntil([&] { return lines->lineCount() > 0; }, 60s));
    ASSERT_EQ(lines->lineCount(), 10003);
    EXPECT_EQ(lines->lineText(1), QStringLiteral("+++ b/f"));
    EXPECT_EQ(lines->textColor(1), lines->textColor(3)); // both added
    EXPECT_NE(lines->textColor(1), lines->textColor(4)); // context
    EXPECT_EQ(lines->lineText(10002), QString());
}

TEST(LargeTextView, MouseSelectsTheTextUnderIt) {
    Shown shown(artifactOf(ArtifactType::text, "first line\nsecond line\nthird"));
    ASSERT_TRUE(shown.text);
    QWidget* area = shown.text->viewport();
    const int line = shown.text->fontMetrics().lineSpacing();
    // From the left of the first line to past the end of the second.
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(2, 16 + line / 2));
    QMouseEvent drag(QEvent::MouseMove, QPointF(area->width() - 20, 16 + line + line / 2),
                     area->mapToGlobal(QPointF(area->width() - 20, 16 + line + line / 2)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &drag);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(area->width() - 20, 16 + line + line / 2));
    EXPECT_EQ(shown.text->selectedText(), QStringLiteral("first line\nsecond line"));
    shown.text->setFocus();
    QTest::keySequence(shown.text, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first line\nsecond line"));

    // A double click takes the word, a third click the line.
    const QPoint second(shown.text->fontMetrics().horizontalAdvance(QStringLiteral("sec")) + 16,
                        16 + line + line / 2);
    QTest::mouseDClick(area, Qt::LeftButton, {}, second);
    EXPECT_EQ(shown.text->selectedText(), QStringLiteral("second"));
    QTest::mousePress(area, Qt::LeftButton, {}, second);
    QTest::mouseRelease(area, Qt::LeftButton, {}, second);
    EXPECT_EQ(shown.text->selectedText(), QStringLiteral("second line"));
}

namespace {
// A short line, a line long enough to be cut into pieces (words of six
// characters), a CRLF and a last line.
QString walkText() {
    QString text = QStringLiteral("first line\n");
    for (int i = 0; i < 300; ++i) {
        text += QStringLiteral("w%1 ").arg(i, 4, 10, QLatin1Char('0'));
    }
    return text + QStringLiteral("end\r\nlast");
}

void press(QWidget* widget, const QKeySequence& keys, int times = 1) {
    for (int i = 0; i < times; ++i) {
        QTest::keySequence(widget, keys);
    }
}
} // namespace

// The caret walks the text by character, word, line, page and document, each
// move keeping it on screen.
TEST(LargeTextView, KeysMoveTheCaretAndKeepItInView) {
    const QString text = walkText();
    Shown shown(artifactOf(ArtifactType::text, text.toStdString()));
    ASSERT_TRUE(shown.text);
    LargeTextView* view = shown.text;
    view->setFocus();
    const qsizetype longLine = 11;
    const qsizetype lastLine = text.lastIndexOf(QLatin1Char('\n')) + 1;
    const qsizetype lineEnd = lastLine - 2; // before "\r\n"
    struct Case {
        const char* name;
        qsizetype from;
        QKeySequence keys;
        qsizetype to;
    } cases[] = {
        {"right", 0, QKeySequence(Qt::Key_Right), 1},
        {"left", 1, QKeySequence(Qt::Key_Left), 0},
        {"right over CRLF", lineEnd, QKeySequence(Qt::Key_Right), lastLine},
        {"left over CRLF", lastLine, QKeySequence(Qt::Key_Left), lineEnd},
        {"down from the start", 0, QKeySequence(Qt::Key_Down), longLine},
        {"up from the start of the next line", longLine, QKeySequence(Qt::Key_Up), 0},
        {"up from the first line", 3, QKeySequence(Qt::Key_Up), 0},
        {"down from the last line", lastLine + 1, QKeySequence(Qt::Key_Down), text.size()},
        {"next word", longLine, QKeySequence(QKeySequence::MoveToNextWord), longLine + 6},
        {"previous word", longLine + 6, QKeySequence(QKeySequence::MoveToPreviousWord), longLine},
        {"home", longLine + 3, QKeySequence(Qt::Key_Home), longLine},
        {"end of the last line", lastLine, QKeySequence(Qt::Key_End), text.size()},
        {"home of the last line", text.size(), QKeySequence(Qt::Key_Home), lastLine},
        {"end of the document", 0, QKeySequence(QKeySequence::MoveToEndOfDocument), text.size()},
        {"start of the document", text.size(), QKeySequence(QKeySequence::MoveToStartOfDocument), 0},
    };
    for (const Case& c : cases) {
        view->setSelection(c.from, c.from);
        QTest::keySequence(view, c.keys);
        EXPECT_EQ(view->cursorPosition(), c.to) << c.name;
        EXPECT_EQ(view->anchor(), c.to) << c.name; // a move without Shift selects nothing
        const auto [first, end] = view->visibleRange();
        EXPECT_TRUE(first <= c.to && c.to <= end) << c.name;
    }

    // Down then up returns to the same column.
    view->setSelection(3, 3);
    press(view, QKeySequence(Qt::Key_Down), 3);
    press(view, QKeySequence(Qt::Key_Up), 3);
    EXPECT_EQ(view->cursorPosition(), 3);
    // End stops within the visual line; the long line wraps.
    view->setSelection(longLine, longLine);
    press(view, QKeySequence(Qt::Key_End));
    EXPECT_GT(view->cursorPosition(), longLine);
    EXPECT_LT(view->cursorPosition(), lineEnd);
}

// Many lines: page and line moves scroll so the caret stays on screen.
TEST(LargeTextView, PagingScrollsWithTheCaret) {
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        lines += "line " + std::to_string(i) + "\n";
    }
    Shown shown(artifactOf(ArtifactType::text, lines));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !shown.text->text().isEmpty(); }, 60s));
    LargeTextView* view = shown.text;
    view->setFocus();
    auto onScreen = [view] {
        const auto [first, end] = view->visibleRange();
        return first <= view->cursorPosition() && view->cursorPosition() <= end;
    };
    qsizetype before = view->cursorPosition();
    for (int i = 0; i < 5; ++i) {
        press(view, QKeySequence(Qt::Key_PageDown));
        EXPECT_GT(view->cursorPosition(), before) << i;
        EXPECT_TRUE(onScreen()) << i;
        before = view->cursorPosition();
    }
    EXPECT_GT(view->verticalScrollBar()->value(), 0);
    press(view, QKeySequence(Qt::Key_PageUp));
    EXPECT_LT(view->cursorPosition(), before);
    EXPECT_TRUE(onScreen());
    press(view, QKeySequence(QKeySequence::MoveToEndOfDocument));
    EXPECT_TRUE(onScreen());
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    press(view, QKeySequence(Qt::Key_Up), 200);
    EXPECT_TRUE(onScreen());
    press(view, QKeySequence(QKeySequence::MoveToStartOfDocument));
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

// Shift with a move extends the selection; Ctrl+C copies exactly the original
// text selected, across the cuts of a long line.
TEST(LargeTextView, ShiftMovesSelectAndCopyTheExactText) {
    const QString text = walkText();
    Shown shown(artifactOf(ArtifactType::text, text.toStdString()));
    LargeTextView* view = shown.text;
    view->setFocus();
    const LargeTextView::Content content = LargeTextView::prepare(text);
    ASSERT_GT(content.pieces.size(), 3u);
    const auto& cut = content.pieces[1];
    const qsizetype boundary = cut.start + cut.length;
    ASSERT_EQ(content.pieces[2].start, boundary); // a cut inside the long line, not a line break
    const qsizetype lastLine = text.lastIndexOf(QLatin1Char('\n')) + 1;

    struct Case {
        const char* name;
        qsizetype from;
        QKeySequence keys;
        int times;
        qsizetype anchor;
    } cases[] = {
        {"characters across a cut", boundary - 3, QKeySequence(QKeySequence::SelectNextChar), 6, boundary - 3},
        {"characters back across a cut", boundary + 3, QKeySequence(QKeySequence::SelectPreviousChar), 6,
         boundary + 3},
        {"lines across cuts", 11, QKeySequence(QKeySequence::SelectNextLine), 40, 11},
        {"words across a cut", boundary - 8, QKeySequence(QKeySequence::SelectNextWord), 4, boundary - 8},
        {"to the end of a visual line", 11, QKeySequence(QKeySequence::SelectEndOfLine), 1, 11},
        {"over a CRLF", lastLine - 4, QKeySequence(QKeySequence::SelectNextChar), 4, lastLine - 4},
        {"to the end", 5, QKeySequence(QKeySequence::SelectEndOfDocument), 1, 5},
        {"to the start", text.size() - 2, QKeySequence(QKeySequence::SelectStartOfDocument), 1,
         text.size() - 2},
        {"a page", 0, QKeySequence(QKeySequence::SelectNextPage), 1, 0},
    };
    for (const Case& c : cases) {
        view->setSelection(c.from, c.from);
        press(view, c.keys, c.times);
        EXPECT_EQ(view->anchor(), c.anchor) << c.name;
        EXPECT_NE(view->cursorPosition(), c.anchor) << c.name;
        const auto [from, to] = std::minmax({view->anchor(), view->cursorPosition()});
        const QString expected = text.mid(from, to - from);
        EXPECT_EQ(view->selectedText(), expected) << c.name;
        QApplication::clipboard()->clear();
        press(view, QKeySequence(QKeySequence::Copy));
        EXPECT_EQ(QApplication::clipboard()->text(), expected) << c.name;
    }
    // Six characters exactly, three on each side of the cut.
    view->setSelection(boundary - 3, boundary - 3);
    press(view, QKeySequence(QKeySequence::SelectNextChar), 6);
    press(view, QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(QApplication::clipboard()->text(), text.mid(boundary - 3, 6));
    EXPECT_EQ(QApplication::clipboard()->text().size(), 6);
    // A move without Shift drops the selection.
    press(view, QKeySequence(Qt::Key_Right));
    EXPECT_TRUE(view->selectedText().isEmpty());
}

// The caret is drawn only while the view has the focus.
TEST(LargeTextView, TheCaretShowsWithTheFocus) {
    Shown shown(artifactOf(ArtifactType::text, "some text"));
    LargeTextView* view = shown.text;
    shown.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown.view.get()));
    view->setFocus();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->hasFocus(); }));
    view->setSelection(4, 4);
    const QImage focused = view->viewport()->grab().toImage();
    view->clearFocus();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->hasFocus(); }));
    const QImage unfocused = view->viewport()->grab().toImage();
    EXPECT_NE(focused, unfocused);
    // Moving the caret moves what is drawn.
    view->setFocus();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->hasFocus(); }));
    view->setSelection(0, 0);
    EXPECT_NE(view->viewport()->grab().toImage(), focused);
}

TEST(LargeTextView, TheCaretBlinksWhileFocusedAndShowsAtOnceAfterAMove) {
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(200);
    Shown shown(artifactOf(ArtifactType::text, "some text"));
    LargeTextView* view = shown.text;
    shown.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown.view.get()));
    view->setFocus();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->hasFocus(); }));
    view->setSelection(4, 4);
    ASSERT_TRUE(view->caretShown());
    // It goes and comes back, and what is drawn follows.
    const QImage on = view->viewport()->grab().toImage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->caretShown(); }));
    EXPECT_NE(view->viewport()->grab().toImage(), on);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->caretShown(); }));
    EXPECT_EQ(view->viewport()->grab().toImage(), on);
    // A move while it is hidden shows it at once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->caretShown(); }));
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_TRUE(view->caretShown());
    EXPECT_EQ(view->cursorPosition(), 5);
    // Without the focus there is no caret to blink.
    view->clearFocus();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->hasFocus(); }));
    QTest::qWait(250);
    EXPECT_FALSE(view->caretShown());
    QApplication::setCursorFlashTime(flash);
}

// Assistive technology reads the text by range, the caret, the selection and
// the lines and words around an offset, across the cuts of a long line.
TEST(LargeTextAccessible, ExposesTheTextTheCaretAndTheSelection) {
    const QString text = walkText();
    Shown shown(artifactOf(ArtifactType::text, text.toStdString()));
    LargeTextView* view = shown.text;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_TRUE(accessible->state().readOnly);
    EXPECT_TRUE(accessible->state().selectableText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("big.json"));
    QAccessibleTextInterface* reader = accessible->textInterface();
    ASSERT_TRUE(reader);

    const LargeTextView::Content content = LargeTextView::prepare(text);
    const qsizetype boundary = content.pieces[1].start + content.pieces[1].length;
    const int cut = int(boundary);
    EXPECT_EQ(reader->characterCount(), text.size());
    EXPECT_EQ(reader->text(0, reader->characterCount()), text);
    EXPECT_EQ(reader->text(cut - 5, cut + 5), text.mid(cut - 5, 10));

    struct Case {
        const char* name;
        int offset;
        QAccessible::TextBoundaryType boundary;
        QString expected;
    } cases[] = {
        {"line", 3, QAccessible::LineBoundary, QStringLiteral("first line\n")},
        {"long line from across a cut", cut + 2, QAccessible::LineBoundary,
         text.mid(11, text.indexOf(QLatin1Char('\n'), 11) - 10)},
        {"last line", int(text.size()) - 1, QAccessible::LineBoundary, QStringLiteral("last")},
        {"word", 2, QAccessible::WordBoundary, QStringLiteral("first")},
        {"word in the long line", 13, QAccessible::WordBoundary, QStringLiteral("w0000")},
        {"character", 1, QAccessible::CharBoundary, QStringLiteral("i")},
        {"everything", 5, QAccessible::NoBoundary, text},
    };
    for (const Case& c : cases) {
        int start = -1;
        int end = -1;
        EXPECT_EQ(reader->textAtOffset(c.offset, c.boundary, &start, &end), c.expected) << c.name;
        EXPECT_EQ(text.mid(start, end - start), c.expected) << c.name;
    }
    int start = -1;
    int end = -1;
    EXPECT_EQ(reader->textAfterOffset(3, QAccessible::LineBoundary, &start, &end).left(6), QStringLiteral("w0000 "));
    EXPECT_EQ(start, 11);
    EXPECT_EQ(reader->textBeforeOffset(13, QAccessible::LineBoundary, &start, &end), QStringLiteral("first line\n"));
    EXPECT_EQ(reader->textAfterOffset(2, QAccessible::WordBoundary, &start, &end), QStringLiteral(" "));

    // The selection and caret the keys made, as the reader sees them.
    EXPECT_EQ(reader->selectionCount(), 0);
    view->setFocus();
    view->setSelection(cut - 3, cut - 3);
    press(view, QKeySequence(QKeySequence::SelectNextChar), 6);
    EXPECT_EQ(reader->cursorPosition(), cut + 3);
    ASSERT_EQ(reader->selectionCount(), 1);
    reader->selection(0, &start, &end);
    EXPECT_EQ(start, cut - 3);
    EXPECT_EQ(end, cut + 3);
    EXPECT_EQ(reader->text(start, end), view->selectedText());

    // And set through it: what the reader selects is what Ctrl+C copies.
    reader->setSelection(0, 4, 14);
    EXPECT_EQ(view->selectedText(), text.mid(4, 10));
    press(view, QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(QApplication::clipboard()->text(), text.mid(4, 10));
    reader->setCursorPosition(int(text.size()));
    EXPECT_EQ(view->cursorPosition(), text.size());
    EXPECT_EQ(reader->selectionCount(), 0);
    EXPECT_EQ(view->visibleRange().second, text.size()); // scrolled to it

    // A character on screen has a place, and that place gives it back.
    reader->setCursorPosition(0);
    const QRect first = reader->characterRect(2);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(reader->offsetAtPoint(first.center()), 2);
}

// The name follows the artifact's file when it has one.
TEST(LargeTextAccessible, IsNamedByTheArtifactsFile) {
    Artifact artifact("a-2", "s-1", std::nullopt, std::nullopt, std::nullopt, ArtifactType::json, "Report",
                      std::nullopt, std::string("[1]"), std::nullopt, std::nullopt,
                      std::string("out/report.json"), std::nullopt, std::nullopt,
                      QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    Shown shown(std::move(artifact));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(shown.text);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("report.json"));
}

namespace {
void wheel(QWidget* area, QPoint pixels, QPoint angle) {
    const QPointF at(area->width() / 2, area->height() / 2);
    QWheelEvent event(at, area->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(area, &event);
}
} // namespace

// A wheel or touchpad scrolls the text by pixel, to the end and back to the
// top with its padding; the text under the first line's place moves with it.
TEST(LargeTextView, TheWheelScrollsByPixel) {
    std::string lines;
    for (int i = 0; i < 500; ++i) {
        lines += "line " + std::to_string(i) + "\n";
    }
    Shown shown(artifactOf(ArtifactType::text, lines));
    LargeTextView* view = shown.text;
    ASSERT_EQ(view->text().size(), qsizetype(lines.size()));
    const qsizetype second = view->text().indexOf(QStringLiteral("line 10\n"));
    const QRect before = view->characterRect(second);
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(view->characterRect(0).top(), 16); // the padding

    wheel(view->viewport(), QPoint(0, -7), QPoint(0, -12));
    EXPECT_EQ(view->characterRect(second).top(), before.top() - 7);
    wheel(view->viewport(), QPoint(0, 3), QPoint(0, 5));
    EXPECT_EQ(view->characterRect(second).top(), before.top() - 4);
    // A notched wheel: the usual lines per notch.
    wheel(view->viewport(), QPoint(), QPoint(0, -120));
    EXPECT_EQ(view->characterRect(second).top(),
              before.top() - 4 - QApplication::wheelScrollLines() * view->fontMetrics().lineSpacing());

    // Far down: the end, as the scroll bar's end shows it.
    wheel(view->viewport(), QPoint(0, -1000000), QPoint(0, -120));
    EXPECT_EQ(view->visibleRange().second, view->text().size());
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    const QRect end = view->characterRect(view->text().size());
    ASSERT_FALSE(end.isEmpty());
    EXPECT_LE(end.bottom(), view->viewport()->height() - 16);
    // And up again to the top.
    wheel(view->viewport(), QPoint(0, 1000000), QPoint(0, 120));
    EXPECT_EQ(view->characterRect(0).top(), 16);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);

    // The scroll bar's arrow: one line; a page click: the view less a line.
    const int line = view->fontMetrics().lineSpacing();
    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view->characterRect(second).top(), before.top() - line);
    const qsizetype topBefore = view->visibleRange().first;
    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_TRUE(view->characterRect(second).isEmpty()); // out of view
    // Most of a page of one-line pieces went by.
    const qsizetype passed = view->text().left(view->visibleRange().first).count(QLatin1Char('\n')) -
                             view->text().left(topBefore).count(QLatin1Char('\n'));
    EXPECT_GE(passed, view->viewport()->height() / line - 3);
    EXPECT_LE(passed, view->viewport()->height() / line + 1);
    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(view->characterRect(second).top(), before.top() - line);
    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(view->characterRect(0).top(), 16);

    // Through long lines, each piece several lines high: still a line at a time.
    const QString longLines = walkText() + QLatin1Char('\n') + walkText() + QLatin1Char('\n') + walkText();
    Shown wrapped(artifactOf(ArtifactType::text, longLines.toStdString()));
    LargeTextView* text = wrapped.text;
    const qsizetype inside = LargeTextView::prepare(longLines).pieces[2].start + 5;
    const QRect was = text->characterRect(inside);
    ASSERT_FALSE(was.isEmpty());
    ASSERT_GT(text->verticalScrollBar()->maximum(), 0);
    for (int step = 1; step <= 3; ++step) {
        text->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        wheel(text->viewport(), QPoint(0, -2), QPoint(0, -4));
        EXPECT_EQ(text->characterRect(inside).top(), was.top() - step * (line + 2)) << step;
    }
}

// The work's result comes back only while its receiver lives; the worker is
// held until the receiver is gone, so the order is certain.
TEST(BackgroundWork, AReceiverGoneFirstIsNeverCalledBack) {
    for (const bool closeFirst : {true, false}) {
        auto receiver = std::make_unique<QObject>();
        auto gate = std::make_shared<QSemaphore>();
        int calls = 0;
        runInBackground(
            receiver.get(),
            [gate] {
                gate->acquire();
                return 42;
            },
            [&calls](int value) { calls += value == 42 ? 1 : 100; });
        if (closeFirst) {
            receiver.reset();
        }
        gate->release();
        QThreadPool::globalInstance()->waitForDone();
        testsupport::spin(50ms);
        EXPECT_EQ(calls, closeFirst ? 0 : 1) << closeFirst;
    }
}

// Closing the detail while its text is prepared or its picture decoded: the
// work ends unseen (under the sanitizer a late call would show as a use
// after free).
TEST(LargeTextView, ADetailClosedWhileItsContentIsPreparedIsLeftAlone) {
    RuntimeFacadeRig rig;
    const Artifact artifacts[] = {
        artifactOf(ArtifactType::json, jsonOfAbout(512 * 1024)),
        imageOf(pngBase64(QSize(1200, 900))),
    };
    for (const Artifact& artifact : artifacts) {
        auto view = std::make_unique<ArtifactDetailView>(*rig.controller, artifact,
                                                         FullscreenBinding{[] { return false; }, [](bool) {}},
                                                         ArtifactDetailCallbacks{}, false);
        view.reset();
        QThreadPool::globalInstance()->waitForDone();
        testsupport::spin(50ms);
    }
}

TEST(ArtifactImageView, EmbeddedPicturesDecodeInTheBackgroundAndLargeOnesAreScaledDown) {
    struct Case {
        const char* name;
        std::optional<std::string> base64;
        ArtifactImageView::State state;
        QSize size;
    } cases[] = {
        {"small", pngBase64(QSize(6, 4)), ArtifactImageView::State::image, QSize(6, 4)},
        {"larger than a screen", pngBase64(QSize(5120, 1280)), ArtifactImageView::State::image,
         QSize(kMaxShownImageSide, kMaxShownImageSide / 4)},
        {"no picture", std::string("aGVsbG8="), ArtifactImageView::State::placeholder, QSize(0, 0)},
    };
    for (const Case& c : cases) {
        ArtifactImageView view(imageOf(c.base64), false);
        EXPECT_EQ(view.state(), ArtifactImageView::State::loading) << c.name;
        ASSERT_TRUE(testsupport::waitUntil([&] { return view.state() != ArtifactImageView::State::loading; }))
            << c.name;
        EXPECT_EQ(view.state(), c.state) << c.name;
        EXPECT_EQ(view.image().size(), c.size) << c.name;
    }
}

// What is painted is the picture scaled to the view, made off the main thread
// for each size the view takes.
TEST(ArtifactImageView, ThePaintedPictureIsScaledToTheView) {
    ArtifactImageView view(imageOf(pngBase64(QSize(1200, 900))), false);
    view.show();
    // The view's size, and the picture's inside 16-pixel margins, 4:3 kept.
    const std::pair<QSize, QSize> cases[] = {
        {QSize(432, 332), QSize(400, 300)},
        {QSize(832, 482), QSize(600, 450)},
        {QSize(232, 482), QSize(200, 150)},
    };
    for (const auto& [size, picture] : cases) {
        view.resize(size);
        const QSize pixels = picture * view.devicePixelRatio();
        ASSERT_TRUE(testsupport::waitUntil([&] { return view.shownImage().size() == pixels; }))
            << size.width() << "x" << size.height();
        EXPECT_EQ(view.image().size(), QSize(1200, 900));
    }
}

// The export's file is written off the main thread; a write that fails still
// reaches the user as "Export Failed".
TEST(ArtifactDetailView, AnExportThatCannotBeWrittenShowsExportFailed) {
    RuntimeFacadeRig rig;
    rig.gateway.on("GET", "/api/v2/artifacts/a-1/export",
                   testsupport::FakeReply::raw("bytes", 200, "application/octet-stream"));
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    {
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    ArtifactDetailView view(*rig.controller, artifactOf(ArtifactType::text, "x"),
                            FullscreenBinding{[] { return false; }, [](bool) {}}, ArtifactDetailCallbacks{},
                            false);
    view.show();
    view.exportButton()->click();
    const bool alerted = testsupport::waitUntil([&] { return view.exportAlert() != nullptr; });
    if (savedTmp.isNull()) {
        qunsetenv("TMPDIR");
    } else {
        qputenv("TMPDIR", savedTmp);
    }
    ASSERT_TRUE(alerted);
    EXPECT_EQ(view.exportAlert()->windowTitle(), QStringLiteral("Export Failed"));
    EXPECT_TRUE(view.exportAlert()->informativeText().contains(QStringLiteral("download folder")));
    EXPECT_FALSE(view.model().exportedFilePath());
    EXPECT_TRUE(view.exportButton()->isEnabled());
}
