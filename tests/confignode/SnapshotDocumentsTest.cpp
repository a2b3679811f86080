#include "confignode/SnapshotDocuments.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(Json::parse(encodeSnapshot(decoded)), Json::parse(kFullDocument));
    ASSERT_EQ(decoded.sessions.size(), 2u);
    EXPECT_EQ(decoded.sessions[0].totalTokens, 120);
    EXPECT_FALSE(decoded.sessions[1].updatedAt);
    EXPECT_FALSE(decoded.streamEvents[1].sessionID);
    EXPECT_EQ(decodeSnapshot(encodeSnapshot(decoded)), decoded);
}

TEST(SnapshotDocuments, EmptySnapshotHasFourEmptyArrays) {
    DatabaseSnapshotDTO empty;
    empty.deletedSessionIDs.emplace();
    EXPECT_EQ(encodeSnapshot(empty), R"({"deletedSessionIDs":[],"sessions":[],"streamEvents":[],"workspaces":[]})");
}

TEST(SnapshotDocuments, WritesUpperCaseUuidsAndWholeSeconds) {
    DatabaseSnapshotDTO doc;
    SyncAgentSessionDTO s;
    s.id = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    s.createdAt = QDateTime::fromString(QStringLiteral("2025-03-01T10:00:00.700Z"), Qt::ISODateWithMs);
    doc.sessions.push_back(s);
    const Json j = Json::parse(encodeSnapshot(doc));
    EXPECT_EQ(j["sessions"][0]["id"], "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(j["sessions"][0]["createdAt"], "2025-03-01T10:00:00Z");
    EXPECT_FALSE(j["sessions"][0].contains("updatedAt"));
    EXPECT_FALSE(j.contains("deletedSessionIDs"));
}

TEST(SnapshotDocuments, AcceptsLowerCaseUuidsAndNullsAsAbsent) {
    const auto doc = decodeSnapshot(R"({"sessions":[{"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","createdAt":"2025-03-01T09:30:00Z",
        "isOpen":true,"title":null,"updatedAt":null}],"streamEvents":[],"workspaces":[]})");
    EXPECT_EQ(doc.sessions[0].id, QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301")));
    EXPECT_FALSE(doc.sessions[0].title);
    EXPECT_FALSE(doc.deletedSessionIDs);
}

TEST(SnapshotDocuments, RejectsTheWholeDocument) {
    const std::string session = R"("id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","isOpen":true)";
    const std::vector<std::string> bad = {
        R"({"sessions":[],"streamEvents":[]})",                                                   // no workspaces
        R"({"sessions":[{)" + session + R"(,"createdAt":"2025-03-01T09:30:00.5Z"}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{)" + session + R"(,"createdAt":"2025-03-01T09:30:00+01:00"}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{)" + session + R"(,"createdAt":"2025-02-30T09:30:00Z"}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{)" + session + R"(,"createdAt":"2025-03-01T09:30:00Z","totalTokens":"3"}],"streamEvents":[],"workspaces":[]})",
        R"({"sessions":[{)" + session + R"(,"createdAt":"2025-03-01T09:30:00Z","totalTokens":12.5}],"streamEvents":[],"workspaces":[]})",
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
    const auto doc = decodeSnapshot(R"({"sessions":[],"streamEvents":[],"workspaces":[],"deletedSessionIDs":["A",1,null,"b"]})");
    ASSERT_TRUE(doc.deletedSessionIDs);
    EXPECT_EQ(*doc.deletedSessionIDs, (std::vector<std::string>{"A", "b"}));
}

} // namespace

// The document is written straight to text: exactly what the JSON library
// writes for the same document, awkward texts included.
TEST(SnapshotDocuments, WritesWhatTheJsonLibraryWrites) {
    DatabaseSnapshotDTO doc = decodeSnapshot(kFullDocument);
    const std::vector<std::string> texts = {"plain",
                                            "",
                                            "quote \" and \\ back",
                                            "tab\tnew\nline\x01\x1f\x7f",
                                            "caf\xc3\xa9 \xe2\x9c\xa8",
                                            "bad \xff\xc3 bytes",
                                            "</script>"};
    for (const std::string& t : texts) {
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
    EXPECT_EQ(encodeSnapshot(doc), Json(doc).dump(-1, ' ', false, Json::error_handler_t::replace));
    DatabaseSnapshotDTO none;
    EXPECT_EQ(encodeSnapshot(none), Json(none).dump());
}
