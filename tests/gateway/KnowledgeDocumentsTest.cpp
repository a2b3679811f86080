// Conformance of knowledge documents, memory records and their summaries,
// with the two lenient "metadata_json" rules.

#include "WireCases.h"

#include "gateway/KnowledgeDocuments.h"

using wiretest::Case;
using wiretest::Expect;
using wiretest::reencode;
using wiretest::reencodeList;

namespace {

const Case kKnowledgeCases[] = {
    {"DocumentRoundTrips", reencode<KnowledgeDocument>,
     R"({"id":"kd-1","base_id":"kb-1","source_type":"file","source_uri":"/ws/docs/arch.md",
         "metadata_json":"{\"pages\":3}","status":"indexed","created_at":"c","updated_at":"u"})"},
    {"MissingBaseIdWrittenEmpty", reencode<KnowledgeDocument>,
     R"({"id":"kd-1","source_type":"url","source_uri":"https://example.test/a","status":"pending"})",
     Expect::writes,
     R"({"id":"kd-1","base_id":"","source_type":"url","source_uri":"https://example.test/a","status":"pending"})"},
    {"NullBaseIdWrittenEmpty", reencode<KnowledgeDocument>,
     R"({"id":"kd-1","base_id":null,"source_type":"f","source_uri":"u","status":"s"})", Expect::writes,
     R"({"id":"kd-1","base_id":"","source_type":"f","source_uri":"u","status":"s"})"},
    {"MetadataObjectFails", reencode<KnowledgeDocument>,
     R"({"id":"kd-1","source_type":"f","source_uri":"u","status":"s","metadata_json":{"pages":"3"}})",
     Expect::fails, nullptr, "$.metadata_json"},
    {"MissingSourceUriFails", reencode<KnowledgeDocument>, R"({"id":"kd-1","source_type":"f","status":"s"})",
     Expect::fails, nullptr, "$.source_uri"},
    {"NumericBaseIdFails", reencode<KnowledgeDocument>,
     R"({"id":"kd-1","base_id":4,"source_type":"f","source_uri":"u","status":"s"})", Expect::fails, nullptr,
     "$.base_id"},
    {"MemoryRecordRoundTrips", reencode<MemoryRecord>,
     R"({"id":"mem-1","scope":"agent","scope_id":"agent-1","content":"Prefers tabs",
         "metadata_json":"{\"source\":\"chat\"}","created_at":"c","updated_at":"u"})"},
    {"MemoryWithoutCreatedAtRoundTrips", reencode<MemoryRecord>,
     R"({"id":"mem-1","scope":"session","scope_id":"s-1","content":"x"})"},
    {"MemoryWithoutScopeIdFails", reencode<MemoryRecord>, R"({"id":"mem-1","scope":"agent","content":"x"})",
     Expect::fails, nullptr, "$.scope_id"},
    {"MemoryListWithBadRecordFails", reencodeList<MemoryRecord>,
     R"([{"id":"a","scope":"agent","scope_id":"x","content":"c"},{"id":"b","scope":"agent","scope_id":"x",
         "content":7}])",
     Expect::fails, nullptr, "$[1].content"},
    {"KnowledgeSummaryRoundTrips", reencode<KnowledgeSummary>, R"({"total":12,"indexed":10,"failed":2})"},
    {"KnowledgeSummaryMissingCountFails", reencode<KnowledgeSummary>, R"({"total":12,"indexed":10})",
     Expect::fails, nullptr, "$.failed"},
    {"MemorySummaryRoundTrips", reencode<MemorySummary>, R"({"total":40,"agents":3,"sessions":9})"},
    {"MemorySummaryFractionalCountFails", reencode<MemorySummary>,
     R"({"total":40,"agents":3.5,"sessions":9})", Expect::fails, nullptr, "$.agents"},
};
WIRE_CONFORMANCE_SUITE(KnowledgeConformance, kKnowledgeCases);

struct MetadataRow {
    const char* metadataJson; // the JSON value under "metadata_json", or nullptr to leave the key out
    const char* expected;     // the metadata read, as JSON, or nullptr for absent
};

} // namespace

// Knowledge rule: absent or null gives none; a text is parsed, and only an
// object becomes metadata; any other JSON type fails the document.
TEST(KnowledgeDocument, MetadataRule) {
    const MetadataRow rows[] = {
        {nullptr, nullptr},
        {"null", nullptr},
        {R"("{\"tags\":[\"a\",[1,2]],\"deep\":{\"x\":null}}")", R"({"tags":["a",[1,2]],"deep":{"x":null}})"},
        {R"("{}")", "{}"},
        {R"("not json")", nullptr},
        {R"("{\"a\":1,}")", nullptr},
        {R"("[1,2]")", nullptr},
        {R"("\"text\"")", nullptr},
        {R"("42")", nullptr},
        {R"("")", nullptr},
    };
    for (const MetadataRow& row : rows) {
        Json json = {{"id", "kd"}, {"source_type", "file"}, {"source_uri", "/a"}, {"status", "indexed"}};
        if (row.metadataJson) {
            json["metadata_json"] = Json::parse(row.metadataJson);
        }
        const auto doc = wire::fromJson<KnowledgeDocument>(json);
        if (row.expected) {
            ASSERT_TRUE(doc.metadataJson.has_value()) << (row.metadataJson ? row.metadataJson : "(missing)");
            EXPECT_EQ(*doc.metadataJson, Json::parse(row.expected));
        } else {
            EXPECT_FALSE(doc.metadataJson.has_value()) << (row.metadataJson ? row.metadataJson : "(missing)");
        }
    }
    for (const char* failing : {R"({"a":"b"})", "[]", "3", "true"}) {
        Json json = {{"id", "kd"},
                     {"source_type", "file"},
                     {"source_uri", "/a"},
                     {"status", "idle"},
                     {"metadata_json", Json::parse(failing)}};
        EXPECT_THROW(wire::fromJson<KnowledgeDocument>(json), JsonDecodeError) << failing;
    }
}

// Memory rule: an object of texts is taken as it is, a text is parsed as for
// knowledge, and anything else gives none without failing the record.
TEST(MemoryRecord, MetadataRule) {
    const MetadataRow rows[] = {
        {nullptr, nullptr},
        {"null", nullptr},
        {R"({"source":"chat","lang":"en"})", R"({"source":"chat","lang":"en"})"},
        {"{}", "{}"},
        {R"({"source":"chat","turn":4})", nullptr},
        {R"({"nested":{"a":"b"}})", nullptr},
        {"12", nullptr},
        {"true", nullptr},
        {R"(["a"])", nullptr},
        {R"("{\"turn\":4,\"tags\":[\"x\"]}")", R"({"turn":4,"tags":["x"]})"},
        {R"("[1]")", nullptr},
        {R"("{broken")", nullptr},
    };
    for (const MetadataRow& row : rows) {
        Json json = {{"id", "m"}, {"scope", "agent"}, {"scope_id", "a"}, {"content", "c"}};
        if (row.metadataJson) {
            json["metadata_json"] = Json::parse(row.metadataJson);
        }
        const auto record = wire::fromJson<MemoryRecord>(json);
        if (row.expected) {
            ASSERT_TRUE(record.metadataJson.has_value())
                << (row.metadataJson ? row.metadataJson : "(missing)");
            EXPECT_EQ(*record.metadataJson, Json::parse(row.expected));
        } else {
            EXPECT_FALSE(record.metadataJson.has_value())
                << (row.metadataJson ? row.metadataJson : "(missing)");
        }
    }
}

TEST(MemoryRecord, ObjectMetadataIsWrittenBackAsCompactText) {
    const auto record = wire::decodeText<MemoryRecord>(
        R"({"id":"m","scope":"agent","scope_id":"a","content":"c","metadata_json":{"source":"chat","lang":"en"}})");
    const Json written = wire::toJson(record);
    ASSERT_TRUE(written["metadata_json"].is_string());
    const std::string text = written["metadata_json"];
    EXPECT_EQ(text.find(' '), std::string::npos) << text;
    EXPECT_EQ(Json::parse(text), Json::parse(R"({"source":"chat","lang":"en"})"));
    // Written as a text, it reads back to the same record under either rule.
    EXPECT_EQ(wire::fromJson<MemoryRecord>(written), record);
}

TEST(KnowledgeDocument, MetadataThatCannotBeSerialisedIsLeftOut) {
    KnowledgeDocument doc;
    doc.id = "kd";
    doc.metadataJson = Json{{"name", std::string("bad \xff utf-8")}};
    const Json written = wire::toJson(doc);
    EXPECT_FALSE(written.contains("metadata_json"));
    EXPECT_EQ(written["id"], "kd");
}
