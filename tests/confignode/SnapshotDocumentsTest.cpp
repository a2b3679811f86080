/*
 * Checks that snapshot documents survive the trip between JSON text and the DTO structs, and that
 * the two ways of reading them agree. One sample document feeds most of the larger cases: it is
 * decoded, encoded again, extended with awkward texts, or damaged at random. Expected answers come
 * from an independent source where one exists: the JSON library for encoded text, the strict
 * reader for decoding, and Qt for ids and dates. The streaming reader may decline a text, so a
 * test that needs it to succeed asserts that separately from the agreement check.
 */
#include "confignode/SnapshotDocuments.h"
#include "confignode/SnapshotStreamDecoder.h"

#include <QTimeZone>

#include <array>
#include <random>

#include <gtest/gtest.h>

namespace {

// The first session, the first event and the workspace carry optional members, while the second
// session and event leave most of them out, so both shapes pass through each test. Ids are upper
// case and dates are whole UTC seconds, the form the encoder writes. Another form here would
// decode but no longer compare equal after encoding.
const char* kFullDocument = R"({
  "sessions": [
    {"id": "3F2504E0-4F89-11D3-9A0C-0305E82C3301", "createdAt": "2025-03-01T09:30:00Z", "updatedAt": "2025-03-01T10:00:00Z",
     "agentID": "9B2C1D4E-0000-4000-8000-000000000001", "totalTokens": 120, "inputTokens": 100, "outputTokens": 20,
     "isOpen": false, "title": "Fix the build", "workspaceId": "ws-1", "workspaceName": "Repo", "workspacePath": "/home/u/repo",
     "memorySessionTag": "tag"},
    {"id": "3F2504E0-4F89-11D3-9A0C-0305E82C3302", "createdAt": "2025-03-01T09:30:00Z", "isOpen": true}
  ],
  "streamEvents": [
    {"id": "AAAAAAAA-4F89-11D3-9A0C-0305E82C3301", "timestamp": "2025-03-01T09:31:00Z",
     "sessionID": "3F2504E0-4F89-11D3-9A0C-0305E82C3301", "agentID": "9B2C1D4E-0000-4000-8000-000000000001",
     "eventType": "message", "content": "hello", "toolName": "bash", "toolPayload": "{\"cmd\":\"ls\"}", "subagentID": "sub"},
    {"id": "AAAAAAAA-4F89-11D3-9A0C-0305E82C3302", "timestamp": "2025-03-01T09:32:00Z", "eventType": "unknown"}
  ],
  "workspaces": [
    {"id": "ws-1", "name": "Repo", "rootPath": "/home/u/repo", "descriptionText": "d", "isActive": true,
     "createdAt": "2025-01-01T00:00:00Z", "lastAccessedAt": "2025-02-01T00:00:00Z", "maxDepth": 10,
     "deniedPatternsJSON": "[\".ssh\",\".env\"]", "metadataJSON": "{}"}
  ],
  "deletedSessionIDs": ["3F2504E0-4F89-11D3-9A0C-0305E82C3399"]
})";

TEST(SnapshotDocuments, RoundTripsEveryField) {
    const DatabaseSnapshotDTO decoded = decodeSnapshot(kFullDocument);
    // Both sides are parsed before comparing, so member order and white space do not count, but a
    // member lost, added or written as null does.
    EXPECT_EQ(Json::parse(encodeSnapshot(decoded)), Json::parse(kFullDocument));
    ASSERT_EQ(decoded.sessions.size(), 2u);
    EXPECT_EQ(decoded.sessions[0].totalTokens, 120);
    EXPECT_FALSE(decoded.sessions[1].updatedAt);
    EXPECT_FALSE(decoded.streamEvents[1].sessionID);
    // Encoding and decoding once more must give an equal struct, which also shows that the
    // encoder's own compact output is readable.
    EXPECT_EQ(decodeSnapshot(encodeSnapshot(decoded)), decoded);
}

TEST(SnapshotDocuments, EmptySnapshotHasFourEmptyArrays) {
    DatabaseSnapshotDTO empty;
    // An empty list and an absent one are different: with emplace() the member is written as [],
    // without it the member is left out of the text.
    empty.deletedSessionIDs.emplace();
    EXPECT_EQ(encodeSnapshot(empty),
              R"({"deletedSessionIDs":[],"sessions":[],"streamEvents":[],"workspaces":[]})");
}

TEST(SnapshotDocuments, WritesUpperCaseUuidsAndWholeSeconds) {
    DatabaseSnapshotDTO doc;
    SyncAgentSessionDTO s;
    s.id = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    // The 700 ms are there to tell truncation from rounding: the expected text ends in 10:00:00Z,
    // where rounding would give 10:00:01Z.
    s.createdAt = QDateTime::fromString(QStringLiteral("2025-03-01T10:00:00.700Z"), Qt::ISODateWithMs);
    doc.sessions.push_back(s);
    const Json j = Json::parse(encodeSnapshot(doc));
    EXPECT_EQ(j["sessions"][0]["id"], "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(j["sessions"][0]["createdAt"], "2025-03-01T10:00:00Z");
    EXPECT_FALSE(j["sessions"][0].contains("updatedAt"));
    EXPECT_FALSE(j.contains("deletedSessionIDs"));
}

TEST(SnapshotDocuments, AcceptsLowerCaseUuidsAndNullsAsAbsent) {
    const auto doc = decodeSnapshot(
        R"({"sessions":[{"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","createdAt":"2025-03-01T09:30:00Z",
        "isOpen":true,"title":null,"updatedAt":null}],"streamEvents":[],"workspaces":[]})");
    EXPECT_EQ(doc.sessions[0].id, QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")));
    EXPECT_FALSE(doc.sessions[0].title);
    // An absent list must stay unset rather than become an empty list, or encoding the document
    // again would add a member it never had.
    EXPECT_FALSE(doc.deletedSessionIDs);
}

TEST(SnapshotDocuments, RejectsTheWholeDocument) {
    // The fragment has no createdAt, so each case built on it supplies its own and differs from a
    // valid session in one point only.
    const std::string session = R"("id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","isOpen":true)";
    // Each text has one defect that must fail the whole document instead of dropping a record: a
    // missing member, a fractional second, an offset other than Z, 30 February, a number given as
    // a string or with a fraction, an id that is no UUID or stands in braces, a list of the wrong
    // type, a root that is an array, and an object left unclosed.
    const std::vector<std::string> bad = {
        R"({"sessions":[],"streamEvents":[]})", // no workspaces
        R"({"sessions":[{)" + session +
            R"(,"createdAt":"2025-03-01T09:30:00.5Z"}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{)" + session +
            R"(,"createdAt":"2025-03-01T09:30:00+01:00"}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{)" + session +
            R"(,"createdAt":"2025-02-30T09:30:00Z"}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{)" + session +
            R"(,"createdAt":"2025-03-01T09:30:00Z","totalTokens":"3"}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{)" + session +
            R"(,"createdAt":"2025-03-01T09:30:00Z","totalTokens":12.5}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{"id":"not-a-uuid","isOpen":true,"createdAt":"2025-03-01T09:30:00Z"}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{"id":"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}","isOpen":true,"createdAt":"2025-03-01T09:30:00Z"}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[],"streamEvents":[{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","timestamp":"2025-03-01T09:30:00Z"}],"workspaces":[]})",
        R"({"sessions":[],"streamEvents":[],"workspaces":[{"id":"w","name":"n","rootPath":"/","isActive":true,"createdAt":"2025-03-01T09:30:00Z","deniedPatternsJSON":"[]"}]})",
        R"({"sessions":[],"streamEvents":[],"workspaces":[],"deletedSessionIDs":"x"})",
        R"([1,2])",
        R"({"sessions":[],"streamEvents":[],"workspaces":[])",
    };
    for (const std::string& text : bad) {
        EXPECT_THROW(decodeSnapshot(text), JsonDecodeError) << text;
    }
}

TEST(SnapshotDocuments, ReadsTombstonesElementByElement) {
    const auto doc = decodeSnapshot(
        R"({"sessions":[],"streamEvents":[],"workspaces":[],"deletedSessionIDs":["A",1,null,"b"]})");
    ASSERT_TRUE(doc.deletedSessionIDs);
    // Elements that are not strings are skipped, so "A",1,null,"b" leaves A and b in their order.
    // The strings are not checked or changed: neither is a UUID, and b stays lower case. This
    // leniency is for elements only; a list that is itself a string rejects the document.
    EXPECT_EQ(*doc.deletedSessionIDs, (std::vector<std::string>{"A", "b"}));
}

} // namespace

// The document is written straight to text: exactly what the JSON library
// writes for the same document, awkward texts included.
TEST(SnapshotDocuments, WritesWhatTheJsonLibraryWrites) {
    DatabaseSnapshotDTO doc = decodeSnapshot(kFullDocument);
    // Covers what a hand-written JSON writer must treat specially: quotes and backslashes, control
    // characters with and without a short escape, the unescaped 0x7f, multi-byte UTF-8, and bytes
    // that are not valid UTF-8. The slash in the last text must come out as the library writes it.
    const std::vector<std::string> texts = {"plain",
                                            "",
                                            "quote \" and \\ back",
                                            "tab\tnew\nline\x01\x1f\x7f",
                                            "caf\xc3\xa9 \xe2\x9c\xa8",
                                            "bad \xff\xc3 bytes",
                                            "</script>"};
    for (const std::string& t : texts) {
        // Each round starts from a copy of the first record, which is never changed, so one text
        // does not carry over to the next. Being a copy, it also stays valid when push_back moves
        // the vector's storage.
        SyncAgentSessionDTO s = doc.sessions.front();
        s.title = t;
        s.memorySessionTag = t;
        doc.sessions.push_back(s);
        SyncPersistentStreamEventDTO e = doc.streamEvents.front();
        e.content = t;
        e.eventType = t;
        doc.streamEvents.push_back(e);
        SyncWorkspaceDTO w = doc.workspaces.front();
        w.name = t;
        w.metadataJSON = t;
        doc.workspaces.push_back(w);
        doc.deletedSessionIDs->push_back(t);
    }
    doc.sessions.push_back(SyncAgentSessionDTO{}); // every optional field absent
    // The arguments ask for compact output with non-ASCII characters left as they are, and for
    // invalid UTF-8 to be replaced. With the library's default handler dump() would throw on the
    // text holding 0xff.
    EXPECT_EQ(encodeSnapshot(doc), Json(doc).dump(-1, ' ', false, Json::error_handler_t::replace));
    DatabaseSnapshotDTO none;
    EXPECT_EQ(encodeSnapshot(none), Json(none).dump());
}

namespace {

// What the strict reader alone makes of a text: the document, or its error.
struct StrictResult {
    // Set when the text was accepted; when it is empty, error holds the message of the refusal.
    std::optional<DatabaseSnapshotDTO> doc;
    std::string error;
};

// Calls the parser and the conversion directly, not decodeSnapshot(), so the reference answer does
// not depend on the function under test. Only JsonDecodeError becomes a result; any other
// exception passes through and fails the test.
StrictResult strictly(const std::string& text) {
    try {
        return {databaseSnapshotFrom(sjson::parse(text)), {}};
    } catch (const JsonDecodeError& e) {
        return {std::nullopt, e.what()};
    }
}

// The streaming reader may decline any text, but what it reads must be what
// the strict reader reads, and decodeSnapshot() must answer as the strict
// reader does: the same document or the same error.
void expectAgreement(const std::string& text) {
    const StrictResult strict = strictly(text);
    const std::optional<DatabaseSnapshotDTO> streamed = decodeSnapshotStreaming(text);
    // No value means the reader declined, which is allowed here. Callers that expect the streaming
    // way to be taken must check that themselves.
    if (streamed) {
        ASSERT_TRUE(strict.doc) << "read what the strict reader refuses (" << strict.error << "): " << text;
        ASSERT_EQ(*streamed, *strict.doc) << text;
    }
    try {
        const DatabaseSnapshotDTO decoded = decodeSnapshot(text);
        // Reaching this line means decodeSnapshot() accepted the text, so a strict refusal is a
        // failure. The assertion also guards the dereference below it, since ASSERT returns from
        // this helper.
        ASSERT_TRUE(strict.doc) << text;
        ASSERT_EQ(decoded, *strict.doc) << text;
    } catch (const JsonDecodeError& e) {
        ASSERT_FALSE(strict.doc) << text;
        // The messages must match too, so a text the streaming reader gives up on still reports
        // the strict reader's reason.
        ASSERT_EQ(std::string(e.what()), strict.error) << text;
    }
}

} // namespace

TEST(SnapshotStreamDecoder, ReadsWhatNodesWriteAsTheStrictReaderDoes) {
    const DatabaseSnapshotDTO full = decodeSnapshot(kFullDocument);
    const std::string written = encodeSnapshot(full);
    for (const std::string& text : {std::string(kFullDocument), written}) {
        const auto streamed = decodeSnapshotStreaming(text);
        ASSERT_TRUE(streamed) << "a node's own document takes the streaming way";
        EXPECT_EQ(*streamed, *strictly(text).doc);
    }
    // Nulls for optional members and lists, lower-case ids, escapes, members
    // in another order, integers at the edge of their range.
    const std::string forms[] = {
        R"({"streamEvents":[],"workspaces":[],"sessions":[{"isOpen":false,"createdAt":"2024-02-29T23:59:59Z",)"
        R"("id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","title":"a\"b\\c\u00e9\ud83d\ude00","agentID":null,)"
        R"("totalTokens":9223372036854775807,"inputTokens":-9223372036854775808,"outputTokens":0}],"deletedSessionIDs":null})",
        R"({"sessions":[],"streamEvents":[],"workspaces":[],"deletedSessionIDs":["A",1,-1,2.5,true,null,"b"]})",
    };
    for (const std::string& text : forms) {
        // expectAgreement() would also pass if the text were declined, so this line is what proves
        // the streaming reader handles these forms.
        EXPECT_TRUE(decodeSnapshotStreaming(text)) << text;
        expectAgreement(text);
    }
}

TEST(SnapshotStreamDecoder, LeavesEveryOtherFormToTheStrictReader) {
    // The first group shows that declining is not refusing: the strict reader takes unknown
    // members, repeated members, and 3.0 as an integer, although it refuses 12.5. In the second
    // group, 9223372036854775808 is one more than a signed 64-bit integer can hold.
    const std::string declined[] = {
        // Accepted by the strict reader, declined here.
        R"({"sessions":[],"streamEvents":[],"workspaces":[],"extra":{"a":[1]}})",
        R"({"sessions":[{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","createdAt":"2025-03-01T09:30:00Z","isOpen":true,"x":1}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","createdAt":"2025-03-01T09:30:00Z","isOpen":true,"totalTokens":3.0}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","createdAt":"2025-03-01T09:30:00Z","isOpen":true,"title":"a","title":"b"}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[],"sessions":[],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[],"streamEvents":[],"workspaces":[],"deletedSessionIDs":["a",[1],{"b":2}]})",
        // Refused by both.
        R"({"sessions":[{"createdAt":"2025-03-01T09:30:00Z","isOpen":true}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","createdAt":"2025-03-01T09:30:00Z","isOpen":null}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","createdAt":"2025-02-30T09:30:00Z","isOpen":true}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{"id":"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}","createdAt":"2025-03-01T09:30:00Z","isOpen":true}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","createdAt":"2025-03-01T09:30:00Z","isOpen":true,"totalTokens":9223372036854775808}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[1],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":null,"streamEvents":[],"workspaces":[]})",
        R"({"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[],"streamEvents":[],"workspaces":[],"deletedSessionIDs":"x"})",
        R"({"sessions":[],"streamEvents":[],"workspaces":[]} trailing)",
        R"([{"sessions":[],"streamEvents":[],"workspaces":[]}])",
        "{\"sessions\":[],\"streamEvents\":[],\"workspaces\":[{\"id\":\"\xff\"}]}",
        "",
    };
    for (const std::string& text : declined) {
        // The reader must decline here even where the strict reader accepts. The agreement check
        // that follows then shows decodeSnapshot() still gives the strict answer.
        EXPECT_FALSE(decodeSnapshotStreaming(text)) << text;
        expectAgreement(text);
    }
}

TEST(SnapshotStreamDecoder, AgreesWithTheStrictReaderOnDamagedDocuments) {
    // Each text a node's document with a few bytes changed, dropped or
    // repeated: whatever the result, both ways agree on it.
    const std::string base = encodeSnapshot(decodeSnapshot(kFullDocument));
    // Mostly characters with a meaning in JSON, numbers or literals, so that an edit often leaves
    // a text that is nearly valid. The two bytes of one UTF-8 character can be picked singly,
    // which gives invalid sequences. The x after \xa9 ends that escape; A or F directly behind it
    // would be read as more hex digits.
    const std::string alphabet = "{}[]:,\"\\ 0123456789-.eEtrufalsn\xc3\xa9xAF";
    // The seed is fixed and the values are reduced with %, not with a library distribution, so the
    // same edits are made on every run and platform.
    std::mt19937 random(20261213);
    for (int round = 0; round < 4000; ++round) {
        std::string text = base;
        const int edits = 1 + int(random() % 3);
        // An earlier edit may have shortened the text, and the modulo below needs a size other
        // than zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0:
                text[at] = alphabet[random() % alphabet.size()];
                break;
            case 1:
                text.erase(at, 1 + random() % 4);
                break;
            default:
                // substr() returns a copy, so inserting into the same string is well defined. Near
                // the end it takes only what is left, as erase() does above.
                text.insert(at, text.substr(at, 1 + random() % 40));
                break;
            }
        }
        expectAgreement(text);
        // A failed ASSERT in expectAgreement() returns only from that helper. Without this check
        // the loop would go on and could report thousands of further failures.
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(SnapshotDocuments, ParsesUuidsOfEitherCaseAndNothingElse) {
    const QUuid expected = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    for (const char* text : {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", "3F2504E0-4F89-11D3-9A0C-0305E82C3301",
                             "3f2504E0-4f89-11D3-9a0C-0305e82C3301"}) {
        EXPECT_EQ(snapshot::parseUuid(text), expected) << text;
        // A parsed id keeps no trace of the case it was written in, so all three spellings come
        // out in upper case.
        EXPECT_EQ(snapshot::uuidText(*snapshot::parseUuid(text)), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    }
    // Apart from the texts that are too short, too long or empty, each has exactly 36 bytes, so a
    // length check alone would let it through. The braced one replaces the first and last digit to
    // keep that length, and the one with an accented letter counts its two bytes as two digits.
    for (const char* text :
         {"3f2504e0-4f89-11d3-9a0c-0305e82c330", "3f2504e0-4f89-11d3-9a0c-0305e82c33011",
          "3f2504e0x4f89-11d3-9a0c-0305e82c3301", "3f2504e0-4f89-11d3-9a0c-0305e82c330g",
          "{f2504e0-4f89-11d3-9a0c-0305e82c330}", "3f2504e0-4f89-11d3-9a0c-0305e82c33\xc3\xa9",
          "3f2504e0-4f89-11d3-9a0c-0305e82c3 01", ""}) {
        EXPECT_FALSE(snapshot::parseUuid(text)) << text;
    }
}

// Ids and dates are written by hand for speed; Qt's own formatting is the
// reference they must match.
TEST(SnapshotDocuments, WritesIdsAndDatesAsQtFormatsThem) {
    std::mt19937_64 random(20261213);
    for (int i = 0; i < 2000; ++i) {
        // Two 64-bit values give the 16 bytes of an id. The length is passed explicitly because
        // the bytes may include zeros, and the string copies them before the temporary array goes
        // at the end of the statement.
        const QUuid id = QUuid::fromRfc4122(QByteArray::fromStdString(std::string{
            reinterpret_cast<const char*>(std::array<std::uint64_t, 2>{random(), random()}.data()), 16}));
        ASSERT_EQ(snapshot::uuidText(id), id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    }
    EXPECT_EQ(snapshot::uuidText(QUuid()), "00000000-0000-0000-0000-000000000000");

    // The pattern has no milliseconds, so Qt drops them, and the Z is appended as plain text after
    // the conversion to UTC.
    auto reference = [](const QDateTime& t) {
        return (t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z')).toStdString();
    };
    // From the year 1 to 9999, either side of the epoch, milliseconds dropped.
    const std::int64_t first = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const std::int64_t last =
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch();
    std::uniform_int_distribution<std::int64_t> anywhere(first, last);
    // About 27.8 hours to either side of the epoch. Dates drawn from the full range would hardly
    // ever fall here, where the sign of the millisecond count changes.
    std::uniform_int_distribution<std::int64_t> nearEpoch(-100'000'000, 100'000'000);
    for (int i = 0; i < 20000; ++i) {
        const QDateTime t =
            QDateTime::fromMSecsSinceEpoch(i % 2 ? anywhere(random) : nearEpoch(random), Qt::UTC);
        // The millisecond count is printed so that a failing date can be rebuilt by hand, since
        // the distributions may draw other values with another standard library.
        ASSERT_EQ(snapshot::formatDate(t), reference(t)) << t.toMSecsSinceEpoch();
    }
    // Fixed texts that do not rely on Qt's formatting. The case of -1 ms needs rounding down:
    // dividing toward zero would give 1970-01-01T00:00:00Z instead of the second before it. The
    // case with an offset of 3600 seconds moves 00:30 on 1 March back to 23:30 on 29 February,
    // crossing a month boundary in a leap year.
    const std::vector<std::pair<QDateTime, std::string>> cases = {
        {QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), "1970-01-01T00:00:00Z"},
        {QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC), "1969-12-31T23:59:59Z"},
        {QDateTime::fromMSecsSinceEpoch(999, Qt::UTC), "1970-01-01T00:00:00Z"},
        {QDateTime(QDate(2000, 2, 29), QTime(12, 34, 56, 789), Qt::UTC), "2000-02-29T12:34:56Z"},
        {QDateTime(QDate(2024, 3, 1), QTime(0, 30), Qt::OffsetFromUTC, 3600), "2024-02-29T23:30:00Z"},
        {QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC), "9999-12-31T23:59:59Z"},
        {QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC), "0001-01-01T00:00:00Z"},
    };
    for (const auto& [t, text] : cases) {
        EXPECT_EQ(snapshot::formatDate(t), text) << text;
    }
}
