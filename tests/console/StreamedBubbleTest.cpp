// A streamed answer's bubble is extended delta by delta instead of being laid
// out again from its whole text. After every delta it must be the bubble the
// same text gets when laid out at once: the same blocks and formats, the same
// line breaks, the same size.

#include "ConsoleTestSupport.h"
#include "console/ChatBubbleDelegate.h"
#include "console/ConsoleMessageListModel.h"
#include "console/GatewayConsoleViewModel.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace consoletest;
using T = GatewayEventType;

namespace {

constexpr int kWidth = 600;

// A format's properties, less the number the document gives its objects
// (tables, frames) internally: the frame a block sits in is described apart.
QString formatText(const QTextFormat& format) {
    auto properties = format.properties();
    properties.remove(QTextFormat::ObjectIndex);
    QString out;
    QDebug(&out) << properties;
    return out;
}

QString frameText(const QTextDocument& document, const QTextBlock& block) {
    QString out;
    QDebug d(&out);
    for (QTextFrame* frame = document.frameAt(block.position()); frame; frame = frame->parentFrame()) {
        d << formatText(frame->frameFormat());
        if (const auto* table = qobject_cast<QTextTable*>(frame)) {
            const QTextTableCell cell = table->cellAt(block.position());
            d << "cell" << cell.row() << cell.column();
        }
    }
    return out;
}

// Everything of a laid-out document that shows: each block's text and
// formats, its fragments, and where each of its lines sits.
QString describe(const QTextDocument& document) {
    QString out;
    QDebug d(&out);
    d.nospace() << "size " << document.size() << " ideal " << document.idealWidth() << " width "
                << document.textWidth() << " blocks " << document.blockCount() << '\n';
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        d << "block " << block.blockNumber() << ' ' << block.text() << " | "
          << formatText(block.blockFormat()) << " | " << formatText(block.charFormat()) << '\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            d << "  fragment " << it.fragment().text() << " | " << formatText(it.fragment().charFormat())
              << '\n';
        }
        d << "  in " << frameText(document, block) << '\n';
        const QTextLayout* layout = block.layout();
        d << "  at " << layout->position() << " lines " << layout->lineCount() << '\n';
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            d << "  line " << line.textStart() << '+' << line.textLength() << ' ' << line.rect() << ' '
              << line.naturalTextWidth() << '\n';
        }
    }
    return out;
}

// One answer in a console of its own, laid out by its own delegate.
struct Console {
    InMemoryConsoleEventCache cache;
    RecordingApi api;
    GatewayConsoleViewModel vm{"s-1", cache, api};
    ConsoleMessageListModel model{vm};
    ChatBubbleDelegate delegate;
    std::int64_t sequence = 1;

    void stream(const std::string& delta) {
        vm.applyLiveEvent(event(T::textDelta, sequence++, textPayload(delta)));
        model.flushMerges();
    }
    QModelIndex last() const { return model.index(model.rowCount() - 1); }
    QSize size() const {
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, kWidth, 0);
        return delegate.exactSizeHint(option, last());
    }
    const QTextDocument& document() const { return *delegate.documentFor(last(), kWidth); }
};

// The bubble of `text` laid out at once.
std::pair<QSize, QString> atOnce(const std::string& text) {
    Console console;
    console.stream(text);
    return {console.size(), describe(console.document())};
}

struct StreamCase {
    const char* name;
    std::vector<std::string> deltas;
};

const StreamCase kStreams[] = {
    {"PlainTextThatWraps",
     {"The quick ", "brown fox ", "jumps over ", "the lazy dog ", "and keeps ", "on running ", "far past ",
      "the edge of ", "the bubble, ", "so its line ", "wraps again ", "and again ", "until the ", "end."}},
    {"SeveralParagraphs",
     {"First para", "graph ends here.\n", "\nSecond ", "paragraph, a little ", "longer than the first.\n\n",
      "Third", "\n", "\n", "Fourth and ", "last."}},
    {"ListsNarrowerThanTheBubble",
     {"Steps:\n", "- one\n", "- two", "\n- three is the longest item\n", "1. a\n", "2. b", "\n"}},
    {"EmptyDeltas", {"Some", "", " text", "", "\n", "", "more"}},
    {"CodeFenceOpenedAndClosedMidStream",
     {"Intro line.\n``", "`py\nx = 1\n", "y = `2`\n", "z = 3\n`", "``\n", "\n", "After the ", "code.\n",
      "More ```", "js\nlet a;\n```", " tail"}},
    {"SeveralCodeBlocks",
     {"Para one.\n\n", "```py\n", "a = 1\n", "```", "\n\nBetween ", "them.\n```", "js\nb()\n```\n", "\n",
      "```\nc\n```", "```\nd\n``` ```e```", " last words", "\nand a line"}},
    {"CodeBlockAfterBlankLinesOnly", {"```\na\n```\n", "\n  \n", "```\nb\n", "```", "\n", "x"}},
    {"BacktickInsideAnOpenCodeBlock",
     {"Intro\n```sh\n", "echo `date`\n", "a`b\n", "next\n", "```\n", "done"}},
    {"FenceOnTheSameLineAsProse", {"Some prose and ", "```inline code", "``` then more", "\nnew line"}},
    {"CodeFenceNeverClosed", {"See:\n```sh\n", "echo one\n", "echo two\n", "echo three"}},
    {"TextStartsWithACodeBlock", {"```\nonly code", "\n```", "\n", "Then prose", " after it."}},
    {"StrongMarkerSplitAcrossDeltas",
     {"This is *", "*bold*", "* and *emph", "asis* and __", "strong__ ~", "~gone~~\nnext **x", "**"}},
    {"InlineCodeSpanningLines",
     {"a `multi\n", "line` code\n", "plain line\n", "tick ` open\n", "still open\n", "closed ` now\n",
      "tail"}},
    {"LinksAndEscapes",
     {"see [site](https://exa", "mple.com) now <b>not", " bold</b> & ", "&amp; [x](javascript:y)\n",
      "mail [me](mailto:a@b.c)"}},
    {"MultiByteCharacterSplitAcrossDeltas",
     {"Smile \xF0\x9F", "\x98\x80 and caf\xC3", "\xA9 and \xE2\x82", "\xAC", " done\nline \xF0\x9F\x98\x80"}},
    {"CarriageReturnsAndSeparators",
     {"line one\r\n", "line two\r", "\nthree\xE2\x80\xA8", "four\xE2\x80\xA9", "five\t\ttabs\v\f", "end"}},
    {"PrivateUseMarksInProse", {"a \xEE\x80\x80", "0\xEE\x80\x81 b\n", "c"}},
};

} // namespace

TEST(StreamedBubble, MatchesTheBubbleLaidOutAtOnceAfterEveryDelta) {
    for (const StreamCase& c : kStreams) {
        Console streamed;
        std::string text;
        for (std::size_t i = 0; i < c.deltas.size(); ++i) {
            text += c.deltas[i];
            streamed.stream(c.deltas[i]);
            const QSize size = streamed.size();
            const auto [expectedSize, expected] = atOnce(text);
            ASSERT_EQ(describe(streamed.document()).toStdString(), expected.toStdString())
                << c.name << ", after delta " << i;
            ASSERT_EQ(size, expectedSize) << c.name << ", after delta " << i;
        }
        // The streamed bubble was extended, not only built again each time.
        EXPECT_GT(streamed.delegate.layoutsExtended(), 0) << c.name;
    }
}

// Copy and the accessible text follow the streamed text.
TEST(StreamedBubble, CopyTextFollowsTheStream) {
    Console streamed;
    streamed.stream("Hello ");
    streamed.size();
    streamed.stream("**world**");
    streamed.size();
    EXPECT_EQ(streamed.delegate.layoutsExtended(), 1);
    EXPECT_EQ(streamed.delegate.copyTextFor(streamed.last(), kWidth), QStringLiteral("Hello **world**"));
}

// A long answer's late deltas lay out only the paragraph they extend: the
// document is the same object, its earlier blocks stay (a mark set on the
// first one survives), nothing is built from the whole text again, and the
// text laid out again per delta is bounded by the last paragraph.
TEST(StreamedBubble, LateDeltasLayOutOnlyTheLastParagraph) {
    Console streamed;
    const std::string paragraph = std::string(150, 'w') + " words and `code` and **marks**\n\n";
    for (int i = 0; i < 50; ++i) {
        streamed.stream(paragraph);
        streamed.size();
    }
    const QTextDocument* document = &streamed.document();
    document->begin().setUserData(new QTextBlockUserData);
    const int built = streamed.delegate.layoutsBuilt();
    const int blocks = document->blockCount();
    qsizetype longest = 0;
    for (int i = 0; i < 400; ++i) {
        streamed.stream(i % 40 == 39 ? "end of a paragraph.\n\n" : "tok" + std::to_string(i) + " ");
        streamed.size();
        longest = std::max(longest, streamed.delegate.lastExtensionLength());
    }
    // A code block that opens and closes late is added after the prose before it.
    for (const char* delta : {"\nthen code:\n```cpp\n", "int x = 1;\n", "```", "\n\nand after it."}) {
        streamed.stream(delta);
        streamed.size();
        longest = std::max(longest, streamed.delegate.lastExtensionLength());
    }
    EXPECT_EQ(&streamed.document(), document);
    EXPECT_NE(streamed.document().begin().userData(), nullptr);
    EXPECT_EQ(streamed.delegate.layoutsBuilt(), built);
    EXPECT_GT(streamed.document().blockCount(), blocks);
    // 40 tokens of at most 7 characters, against an answer of over 10,000.
    EXPECT_LE(longest, 40 * 7 + 40);
    const std::string text = streamed.vm.events().back().payload.text.value_or(std::string());
    EXPECT_GT(text.size(), 10'000u);
    const auto [expectedSize, expected] = atOnce(text);
    EXPECT_EQ(describe(streamed.document()).toStdString(), expected.toStdString());
    EXPECT_EQ(streamed.size(), expectedSize);
}
