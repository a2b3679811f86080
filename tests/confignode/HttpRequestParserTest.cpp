/*
 * Checks the HTTP request parser and the helpers around it that build responses, write error
 * bodies and split query strings. A table of raw requests drives one parameterised test, which
 * feeds each request to a parser as given and then one byte at a time, expecting the same outcome
 * both ways. Separate tests cover header lookup, buffer growth, UTF-8 checking across reads and
 * the exact bytes of a response. The last test replays stored inputs and seeded mutations of them
 * through the fuzz entry point.
 */
#include "confignode/HttpMessages.h"
#include "confignode/HttpRequestParser.h"

#include "HttpRequestParserFuzz.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

using State = HttpRequestParser::State;

const std::string kId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

// One row of the parser table. The expected fields that count depend on `state`: a row that ends
// in needMore has only its state compared, so its status, method and body are placeholders.
struct ParseCase {
    const char* name;
    // Each string is passed to the parser in its own feed() call, so a row can place a read
    // boundary where it wants one. An empty list means nothing is fed.
    std::vector<std::string> reads;
    // Calls finish() after the last read. The same unfinished head stays in needMore without it
    // and fails with 400 with it.
    bool endStream;
    State state;
    int status;              // when failed
    std::string method;      // when complete
    std::string body;        // when complete
};

std::vector<ParseCase> parseCases() {
    // The length limit is tested from just above: 268435457 gives 413, while 268435456 is accepted
    // in a later test. A length too long for 64 bits also gives 413, not the 400 of a malformed
    // one. The row with a NUL passes its size, 28, to std::string because construction from a bare
    // literal would stop at the NUL: 16 bytes of request line, 8 of header and 4 of line ends.
    return {
        {"SimpleGet", {"GET /health HTTP/1.1\r\nHost: m\r\n\r\n"}, false, State::complete, 0, "GET", ""},
        {"NoBlankLineWaits", {"GET /health HTTP/1.1\r\nHost: m\r\n"}, false, State::needMore, 0, "", ""},
        {"NoBlankLineThenEndFails", {"GET /health HTTP/1.1\r\nHost: m\r\n"}, true, State::failed, 400, "", ""},
        {"HugeContentLength", {"POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999999999\r\n\r\n"}, false, State::failed, 413, "", ""},
        {"ContentLengthOneOverLimit", {"POST /x HTTP/1.1\r\nContent-Length: 268435457\r\n\r\n"}, false, State::failed, 413, "", ""},
        {"TwoContentLengths", {"POST /x HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\n{}"}, false, State::failed, 400, "", ""},
        {"NegativeContentLength", {"POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n"}, false, State::failed, 400, "", ""},
        {"SignedContentLength", {"POST /x HTTP/1.1\r\nContent-Length: +2\r\n\r\n{}"}, false, State::failed, 400, "", ""},
        {"EmptyContentLength", {"POST /x HTTP/1.1\r\nContent-Length:\r\n\r\n"}, false, State::failed, 400, "", ""},
        {"Chunked", {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"}, false, State::failed, 411, "", ""},
        {"ChunkedWithLength", {"POST /x HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}"}, false, State::failed, 411, "", ""},
        {"UnknownMethodParses", {"GETX /health HTTP/1.1\r\n\r\n"}, false, State::complete, 0, "GETX", ""},
        {"InvalidUtf8Body", {"POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\n\xc3\x28"}, false, State::failed, 400, "", ""},
        {"OverlongUtf8Body", {"POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\n\xc0\xaf"}, false, State::failed, 400, "", ""},
        {"PipelinedBytesAfterBody", {"POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}GET /health HTTP/1.1\r\n\r\n"}, false, State::complete, 0, "POST", "{}"},
        {"PipelinedBytesAfterGet", {"GET /a HTTP/1.1\r\n\r\nDELETE /b HTTP/1.1\r\n\r\n"}, false, State::complete, 0, "GET", ""},
        {"GetIgnoresAnnouncedBody", {"GET /a HTTP/1.1\r\nContent-Length: 10\r\n\r\n"}, false, State::complete, 0, "GET", ""},
        {"TruncatedDelete", {"DELETE /api/v2/database/session/" + kId + " HTTP/1.1\r\nHo"}, true, State::failed, 400, "", ""},
        {"TruncatedBody", {"POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n123456789"}, true, State::failed, 400, "", ""},
        {"BodyCompleteAtItsLength", {"POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n123456789", "0"}, false, State::complete, 0, "POST", "1234567890"},
        {"LengthCountsBytes", {"POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\n\xe2\x82\xac"}, false, State::complete, 0, "POST", "\xe2\x82\xac"},
        {"PostWithoutLengthHasNoBody", {"POST /x HTTP/1.1\r\n\r\n{}"}, false, State::complete, 0, "POST", ""},
        {"HeadOverLimit", {"GET / HTTP/1.1\r\nX-Long: " + std::string(17 * 1024, 'a') + "\r\n\r\n"}, false, State::failed, 431, "", ""},
        {"HeadOverLimitWithoutEnd", {"GET / HTTP/1.1\r\nX-Long: " + std::string(17 * 1024, 'a')}, false, State::failed, 431, "", ""},
        {"MalformedLineRefusedEarly", {"GET /health\r\nHost: m\r\n"}, false, State::failed, 400, "", ""},
        {"DoubleSpaceInRequestLine", {"GET  /health HTTP/1.1\r\n\r\n"}, false, State::failed, 400, "", ""},
        {"WrongVersion", {"GET / HTTP/2.0\r\n\r\n"}, false, State::failed, 400, "", ""},
        {"SpaceBeforeColon", {"GET / HTTP/1.1\r\nHost : m\r\n\r\n"}, false, State::failed, 400, "", ""},
        {"FoldedHeader", {"GET / HTTP/1.1\r\nX-A: 1\r\n  more\r\n\r\n"}, false, State::failed, 400, "", ""},
        {"NulInHeader", {std::string("GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 28)}, false, State::failed, 400, "", ""},
        {"BareLineFeedsNeverComplete", {"GET / HTTP/1.1\nHost: m\n\n"}, true, State::failed, 400, "", ""},
        {"NothingSentIsEmptyRequest", {}, true, State::complete, 0, "", ""},
        {"HeaderNameAnyCase", {"POST /x HTTP/1.1\r\ncOnTeNt-LeNgTh: 2\r\n\r\n{}"}, false, State::complete, 0, "POST", "{}"},
    };
}

class ConfigServerParser : public ::testing::TestWithParam<ParseCase> {};

// A failed ASSERT returns from this helper only, not from the test that called it. Here that keeps
// error() and request() from being read when the parser ended in another state than the row
// expects.
void expectOutcome(const ParseCase& c, HttpRequestParser& parser) {
    ASSERT_EQ(parser.state(), c.state) << c.name;
    if (c.state == State::failed) {
        EXPECT_EQ(parser.error().status, c.status) << c.name;
    }
    if (c.state == State::complete) {
        EXPECT_EQ(parser.request().method, c.method) << c.name;
        EXPECT_EQ(parser.request().body, c.body) << c.name;
    }
}

TEST_P(ConfigServerParser, AnswersHostileAndMalformedRequests) {
    const ParseCase& c = GetParam();
    HttpRequestParser whole;
    // Reads go on even after the parser has completed or failed, so a final state has to survive
    // further feed() calls.
    for (const std::string& r : c.reads) {
        whole.feed(r);
    }
    if (c.endStream) {
        whole.finish();
    }
    expectOutcome(c, whole);

    // The same bytes one at a time give the same outcome.
    HttpRequestParser bytewise;
    for (const std::string& r : c.reads) {
        // The view points at the loop variable and is good for one call only, so the parser must
        // copy what it needs later. Bytewise feeding also means rows refused early still receive
        // their remaining bytes, and must keep the first error's status.
        for (char ch : r) {
            bytewise.feed(std::string_view(&ch, 1));
        }
    }
    if (c.endStream) {
        bytewise.finish();
    }
    expectOutcome(c, bytewise);
}

// The row's name becomes part of the test's name, so it must be unique in the table and use only
// characters that GoogleTest accepts there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, ConfigServerParser, ::testing::ValuesIn(parseCases()),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ConfigServerParserDetails, KeepsRequestLineAndHeaders) {
    HttpRequestParser parser;
    // The odd spacing and the older version are deliberate: the query must stay in the target,
    // HTTP/1.0 must be accepted, and the blanks around the Host value must be trimmed.
    parser.feed("DELETE /api/v2/database/session/" + kId + "?x=1 HTTP/1.0\r\nHost:  m  \r\nX-Empty:\r\n\r\n");
    ASSERT_EQ(parser.state(), State::complete);
    const HttpRequest& r = parser.request();
    EXPECT_EQ(r.target, "/api/v2/database/session/" + kId + "?x=1");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.header("host"), "m");
    // A header sent with no value is present and equals the empty string, whereas an absent one
    // tests false below. Callers can tell the two apart.
    EXPECT_EQ(r.header("X-EMPTY"), "");
    EXPECT_FALSE(r.header("Origin"));
}

TEST(ConfigServerParserDetails, AnnouncedLengthReservesNothing) {
    HttpRequestParser parser;
    // This is the largest length the parser accepts, with only two body bytes sent. The small
    // capacity shows that the buffer grows with the bytes received and not with the length a peer
    // merely announces.
    parser.feed("POST /x HTTP/1.1\r\nContent-Length: 268435456\r\n\r\nab");
    EXPECT_EQ(parser.state(), State::needMore);
    EXPECT_LT(parser.request().body.capacity(), 1024u);
}

TEST(ConfigServerParserDetails, BodyIsCheckedAsItArrives) {
    // A bad byte early in a large body is refused at once, not after the rest.
    HttpRequestParser early;
    // The seventh body byte, 0xff, can't occur in UTF-8, so the parser must fail with 999993
    // announced bytes still to come.
    early.feed("POST /x HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n{\"a\":\"\xff");
    ASSERT_EQ(early.state(), State::failed);
    EXPECT_EQ(early.error().status, 400);
    EXPECT_EQ(early.error().message, "Request body is not valid UTF-8");

    // A sequence split across reads at every point is whole again.
    const std::string body =
        std::string(20, 'a') + "\xf0\x9f\x98\x80\xe2\x82\xac\xc3\xa9" + std::string(20, 'b');
    // The body is 49 bytes: 20 letters, sequences of 4, 3 and 2 bytes, then 20 letters. Cuts run
    // from 0 to 49, so both ends give one empty read, and a cut at 22 splits the four-byte
    // sequence in half.
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        HttpRequestParser parser;
        parser.feed("POST /x HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
        parser.feed(body.substr(0, cut));
        parser.feed(body.substr(cut));
        ASSERT_EQ(parser.state(), State::complete) << cut;
        EXPECT_EQ(parser.request().body, body);
    }
}

TEST(ConfigServerParserDetails, ValidUtf8PrefixStopsBeforeACutSequence) {
    struct Case {
        std::string bytes;
        // Length of the part that is valid so far, leaving out a sequence cut off at the end. No
        // value means that further bytes could not repair the input, which differs from 0, where
        // nothing is complete yet.
        std::optional<std::size_t> prefix;
    };
    // Eight letters followed by two bytes of a three-byte sequence give 8, and the third byte
    // makes it 11. Several rows put the bad bytes after a run of ASCII, so that a check that takes
    // plain text several bytes at a time is tested past that run too.
    const std::vector<Case> cases = {
        {"", 0},
        {"plain ascii, longer than one word", 33},
        {"abcdefgh\xe2\x82", 8},
        {"abcdefgh\xe2\x82\xac", 11},
        {"\xf0\x9f\x98", 0},
        {"abc\xe2\x28", std::nullopt},         // a continuation byte that is not one
        {"abcdefghijk\xc0\xaf", std::nullopt}, // overlong
        {"\xed\xa0\x80", std::nullopt},        // surrogate
        {"\xf4\x90\x80\x80", std::nullopt},    // past U+10FFFF
        {"abcdefg\x80", std::nullopt},         // a lone continuation byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HttpRequestParser::validUtf8Prefix(c.bytes), c.prefix) << c.bytes;
        // An empty optional equals no size, so bad input expects false. A cut sequence does too,
        // as with prefix 8 of 10 bytes; only a prefix that covers the whole input counts as valid.
        EXPECT_EQ(HttpRequestParser::isValidUtf8(c.bytes), c.prefix == c.bytes.size()) << c.bytes;
    }
}

TEST(ConfigServerHttp, BuildsTheAnswerByteForByte) {
    const QByteArray answer = confignode::buildHTTPResponse(200, QStringLiteral("OK"), QStringLiteral("application/json"),
                                                            QByteArrayLiteral("{\"a\":\"\xe2\x82\xac\"}"));
    // Content-Length counts bytes: the body has 9 characters, but the euro sign takes three bytes,
    // which makes 11. The charset is added by the builder, as the caller passes only the media
    // type.
    EXPECT_EQ(answer.toStdString(), "HTTP/1.1 200 OK\r\n"
                                    "Content-Type: application/json; charset=utf-8\r\n"
                                    "Content-Length: 11\r\n"
                                    "Connection: close\r\n"
                                    "\r\n"
                                    "{\"a\":\"\xe2\x82\xac\"}");
}

TEST(ConfigServerHttp, ErrorBodyEscapesQuotesAndBackslashes) {
    // The expected text is a raw string, so its backslashes are literal: the newline in the input
    // must come out as a backslash and the letter n.
    EXPECT_EQ(confignode::errorBody("a \"b\" \\c\n").toStdString(), R"({"error":"a \"b\" \\c\n"})");
}

TEST(ConfigServerHttp, ParsesQueries) {
    struct Case {
        QString query;
        QMap<QString, QString> expected;
    };
    // The last of several equal keys wins, and only the first equals sign splits a pair. Values
    // are percent-decoded but keys are not, and a plus stays a plus. A value with a broken escape,
    // or one that decodes to invalid UTF-8, is kept as written. Pairs with an empty key or value
    // are dropped.
    const std::vector<Case> cases = {
        {"a=1&a=2", {{"a", "2"}}},
        {"path=%2Fhome%2Fme%20x", {{"path", "/home/me x"}}},
        {"q=a+b", {{"q", "a+b"}}},
        {"q=%zz", {{"q", "%zz"}}},
        {"q=%ff", {{"q", "%ff"}}},
        {"q=%4", {{"q", "%4"}}},
        {"%41=1", {{"%41", "1"}}},
        {"=1&a=&b&&", {}},
        {"k=v=w", {{"k", "v=w"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(confignode::parseQuery(c.query), c.expected) << c.query.toStdString();
    }
}

// The fuzz entry point over the corpus kept in the repository, then over a
// bounded number of inputs mutated from it with a fixed seed.
TEST(ConfigServerParserFuzz, ReplaysCorpusAndMutations) {
    QDir dir(QStringLiteral(CORVENAL_FUZZ_CORPUS));
    const QStringList files = dir.entryList(QDir::Files);
    // A missing folder lists as empty, so this stops the test before the modulo by the corpus size
    // below could divide by zero.
    ASSERT_GE(files.size(), 10);
    std::vector<std::string> corpus;
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        corpus.push_back(f.readAll().toStdString());
        // No result is compared here, so a problem shows only if the entry point itself reports it
        // or crashes.
        fuzzing::fuzzHttpRequestParser(reinterpret_cast<const std::uint8_t*>(corpus.back().data()), corpus.back().size());
    }
    std::mt19937 rng(20261213);
    // Pieces of request framing that single-bit changes would rarely produce, so that mutations
    // also reach cases such as a repeated length header.
    const char* tokens[] = {"\r\n", "\r\n\r\n", "Content-Length: ", "Transfer-Encoding: chunked\r\n", " ", ":", "-",
                            "\xc3", "\xff", "GET", "POST", "99999999999999999999", "\0"};
    for (int i = 0; i < 20000; ++i) {
        // Takes a copy, so edits don't build up in the corpus from one iteration to the next.
        std::string input = corpus[rng() % corpus.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        // One to four edits are made, but a cut or an erase can empty the input early, and the
        // position below needs a size above zero.
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const std::size_t at = rng() % input.size();
            switch (rng() % 5) {
            case 0: input[at] = static_cast<char>(input[at] ^ (1 << (rng() % 8))); break;
            // Removes one to eight bytes; erase() stops at the end of the string when fewer
            // remain.
            case 1: input.erase(at, 1 + rng() % 8); break;
            case 2: input.insert(at, tokens[rng() % std::size(tokens)]); break;
            case 3: input.insert(at, std::string(rng() % 700, static_cast<char>('a' + rng() % 26))); break;
            // The position is always below the size, so this only ever shortens the input, like a
            // connection that ends early. Position 0 empties it.
            case 4: input.resize(at); break;
            }
        }
        fuzzing::fuzzHttpRequestParser(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
}

} // namespace
