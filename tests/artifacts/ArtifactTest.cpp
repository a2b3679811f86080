/*
 * Checks how an Artifact is read from JSON, written back, compared and hashed. The reading tests
 * mostly take the smallest valid document, change one key and expect either a value or a
 * JsonDecodeError. The later tests tie the directions together: what is written must read back
 * equal, and equal records must have equal hashes, because records are kept in hash sets.
 */
#include "ArtifactTestData.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

using namespace artifacttest;

namespace {

// Holds the required keys and no optional one. Each call returns a new document, so a change made
// for one case cannot leak into the next.
Json minimal() {
    return Json{{"id", "a1"},
                {"session_id", "s1"},
                {"type", "image"},
                {"title", "plot.png"},
                {"created_at", "2025-12-13T09:30:05.123Z"}};
}

} // namespace

TEST(ArtifactType, ReadsOnlyExactRawValuesAndUnknownOtherwise) {
    struct Case {
        Json value;
        ArtifactType expected;
    };
    // Matching neither folds case nor trims spaces. A string that matches nothing still gives a
    // usable record of type unknown, so a kind this program does not know does not lose the
    // record.
    const Case cases[] = {
        {"image", ArtifactType::image},    {"IMAGE", ArtifactType::unknown},
        {"img", ArtifactType::unknown},    {"", ArtifactType::unknown},
        {" image", ArtifactType::unknown}, {"unknown", ArtifactType::unknown},
        {"json", ArtifactType::json},      {"application", ArtifactType::application},
    };
    for (const Case& c : cases) {
        Json doc = minimal();
        doc["type"] = c.value;
        EXPECT_EQ(Artifact::fromJson(doc).type(), c.expected) << c.value.dump();
    }
}

TEST(ArtifactType, NonStringOrMissingTypeFailsTheRecord) {
    // The fallback to unknown is for strings alone; a value of another JSON type, null included,
    // rejects the whole record.
    for (const Json& value : {Json(3), Json(nullptr), Json(true), Json::array()}) {
        Json doc = minimal();
        doc["type"] = value;
        EXPECT_THROW(Artifact::fromJson(doc), JsonDecodeError) << value.dump();
    }
    Json doc = minimal();
    doc.erase("type");
    EXPECT_THROW(Artifact::fromJson(doc), JsonDecodeError);
}

TEST(ArtifactType, RawValuesRoundTripInDeclarationOrder) {
    const char* expected[] = {"file",  "application", "code", "text",   "markdown",
                              "image", "diff",        "json", "unknown"};
    // The array index doubles as the enumerator's number, so inserting or moving a kind breaks
    // this test until the list follows.
    for (int i = 0; i <= int(ArtifactType::unknown); ++i) {
        const auto type = ArtifactType(i);
        // Compares the characters; EXPECT_EQ on two C strings would compare addresses.
        EXPECT_STREQ(rawValue(type), expected[i]);
        EXPECT_EQ(artifactTypeFromRawValue(expected[i]), type);
        EXPECT_EQ(artifactTypeToJson(type), Json(expected[i]));
    }
    // The lookup reports a failed match as nullopt, which lets a caller tell it from the real raw
    // value "unknown".
    EXPECT_EQ(artifactTypeFromRawValue("Code"), std::nullopt);
}

TEST(ArtifactJson, RequiredKeysMustBePresentStringsAndADate) {
    // Each key is tried missing, null and as a number. The number also rules out a created_at
    // given as a count of seconds.
    for (const char* key : {"id", "session_id", "type", "title", "created_at"}) {
        Json missing = minimal();
        missing.erase(key);
        EXPECT_THROW(Artifact::fromJson(missing), JsonDecodeError) << key;
        Json null = minimal();
        null[key] = nullptr;
        EXPECT_THROW(Artifact::fromJson(null), JsonDecodeError) << key;
        Json number = minimal();
        number[key] = 7;
        EXPECT_THROW(Artifact::fromJson(number), JsonDecodeError) << key;
    }
    // A day alone, or a time without a zone, does not fix an instant, so both are refused rather
    // than completed by a guess.
    for (const char* date : {"2025-12-13", "2025-12-13T09:30:05", "yesterday"}) {
        Json doc = minimal();
        doc["created_at"] = date;
        EXPECT_THROW(Artifact::fromJson(doc), JsonDecodeError) << date;
    }
}

TEST(ArtifactJson, OptionalKeysAbsentNullOrWrongType) {
    struct Case {
        const char* key;
        std::optional<Json> value; // nullopt: key left out
        bool fails;
        std::optional<std::string> workspaceName;
        std::optional<std::int64_t> size;
    };
    // Null counts as absent, but a wrong type fails the record even though the key is optional.
    // Sizes are not converted: "1024" is not parsed and 10.5 is not cut to 10, while 0 stays a
    // real size. Rows that fail leave the last two columns empty because they are not read.
    const Case cases[] = {
        {"workspace_name", std::nullopt, false, std::nullopt, std::nullopt},
        {"workspace_name", Json(nullptr), false, std::nullopt, std::nullopt},
        {"workspace_name", Json("Home"), false, "Home", std::nullopt},
        {"workspace_name", Json(3), true, {}, {}},
        {"size_bytes", Json(1024), false, std::nullopt, 1024},
        {"size_bytes", Json(0), false, std::nullopt, 0},
        {"size_bytes", Json("1024"), true, {}, {}},
        {"size_bytes", Json(10.5), true, {}, {}},
        {"size_bytes", Json(nullptr), false, std::nullopt, std::nullopt},
        {"url", Json(5), true, {}, {}},
    };
    for (const Case& c : cases) {
        Json doc = minimal();
        if (c.value) {
            doc[c.key] = *c.value;
        }
        const std::string what = std::string(c.key) + " " + (c.value ? c.value->dump() : "absent");
        if (c.fails) {
            EXPECT_THROW(Artifact::fromJson(doc), JsonDecodeError) << what;
            continue;
        }
        const Artifact a = Artifact::fromJson(doc);
        EXPECT_EQ(a.workspaceName(), c.workspaceName) << what;
        EXPECT_EQ(a.sizeBytes(), c.size) << what;
    }
}

TEST(ArtifactJson, UnknownKeysAreIgnoredAndFieldsReadAsGiven) {
    Json doc = minimal();
    doc["extra"] = Json::object();
    doc["relative_path"] = "out/plot.png";
    // 10:30:05.123 at one hour ahead of UTC is 09:30:05.123 in UTC, the instant expected below.
    doc["created_at"] = "2025-12-13T10:30:05.123+01:00";
    const Artifact a = Artifact::fromJson(doc);
    EXPECT_EQ(a.id(), "a1");
    EXPECT_EQ(a.sessionId(), "s1");
    EXPECT_EQ(a.title(), "plot.png");
    EXPECT_EQ(a.relativePath(), "out/plot.png");
    EXPECT_EQ(a.createdAt(), QDateTime::fromString("2025-12-13T09:30:05.123Z", Qt::ISODateWithMs));
}

TEST(ArtifactJson, WritingWithEveryOptionalAbsentGivesTheFiveKeys) {
    // An absent optional must be left out of the output, not written as null.
    const Json out = bare("a1").toJson();
    std::set<std::string> keys;
    for (const auto& [key, value] : out.items()) {
        keys.insert(key);
    }
    EXPECT_EQ(keys, (std::set<std::string>{"id", "session_id", "type", "title", "created_at"}));
    EXPECT_EQ(out["type"], "code");
    // Dates are written in UTC with milliseconds, so no precision is lost when they are read back.
    EXPECT_EQ(out["created_at"], "2025-12-13T10:10:05.123Z");
}

TEST(ArtifactJson, WritingThenReadingGivesAnEqualRecord) {
    for (const Artifact& a : {bare("a1", ArtifactType::unknown), full("a2"), full("a3", "")}) {
        // Goes through text, not just a Json object, so number and string formatting are covered
        // as well. The record made with "" shows that an empty string comes back as present and
        // not as absent.
        const Artifact back = Artifact::fromJson(sjson::parse(a.toJson().dump()));
        EXPECT_EQ(back, a) << a.id();
        EXPECT_EQ(hashValue(back), hashValue(a)) << a.id();
    }
}

TEST(ArtifactEquality, EveryFieldCountsButIdentityIsTheId) {
    const Artifact a = full("a1", "one");
    const Artifact b = full("a1", "two");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
    // Absent and empty are different values for equality too.
    EXPECT_NE(full("a1", std::nullopt), full("a1", ""));
    // The same instant in another zone is the same date.
    const Artifact utc = bare("x");
    // Repeats the fields of utc, with the optionals absent, and shifts the clock by 3600 seconds
    // without changing the instant. A hash made from the local time or the offset would break the
    // check on equal hashes below.
    const Artifact shifted(utc.id(), utc.sessionId(), std::nullopt, std::nullopt, std::nullopt, utc.type(),
                           utc.title(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, utc.createdAt().toOffsetFromUtc(3600));
    EXPECT_EQ(utc, shifted);
    EXPECT_EQ(hashValue(utc), hashValue(shifted));
    // The third element equals a and is dropped, while b stays although it has the same id, so the
    // set holds 2. Code that wants one entry per id must use the id as its key.
    std::unordered_set<Artifact> set{a, b, full("a1", "one")};
    EXPECT_EQ(set.size(), 2u);
    // The hash of a type comes from its raw text, not its number, so reordering the kinds leaves
    // it alone. Values of std::hash may differ between program runs and should not be stored.
    EXPECT_EQ(hashValue(ArtifactType::json), std::hash<std::string_view>{}("json"));
}
