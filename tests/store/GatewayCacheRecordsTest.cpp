#include "StoreFixture.h"

#include "store/GatewayEventCache.h"
#include "store/GatewaySessionCache.h"

namespace {
GatewayEvent sampleEvent() {
    GatewayEvent e;
    e.sessionId = "sess-1";
    e.eventType = GatewayEventType::toolCall;
    e.runtimeKind = RuntimeKind::antigravitySdk;
    e.sequence = 4'000'000'000;
    e.createdAt = "2026-05-01T10:00:00.123456Z";
    auto& p = e.payload;
    p.text = "t";
    p.toolCallId = "call-1";
    p.toolName = "bash";
    p.arguments = TextMap{{"path", "/a/b"}, {"quote", "say \"hi\""}, {"name", "Zoë ✓"}};
    p.status = "ok";
    p.risk = "low";
    p.result = "done";
    p.promptTokens = 5'000'000'000;
    p.completionTokens = -1;
    p.reason = "r";
    p.artifactId = "art";
    p.workspaceId = "ws";
    p.fileName = "f.txt";
    p.filePath = "dir/f.txt";
    p.absolutePath = "/dir/f.txt";
    p.relativePath = "f.txt";
    p.mimeType = "text/plain";
    p.artifactType = "file";
    p.sizeBytes = 3'000'000'000;
    p.sourceToolCallId = "call-0";
    return e;
}

// The event as the columns alone can rebuild it (no whole-payload copy).
std::shared_ptr<GatewayEventCache> columnsOnly(const GatewayEvent& e) {
    auto fields = GatewayEventCache::fromEvent(e)->fields();
    fields.payloadJson.reset();
    return std::make_shared<GatewayEventCache>(fields);
}
} // namespace

using GatewayCacheRecords = StoreFixture;

TEST_F(GatewayCacheRecords, SessionDocumentRoundTripKeepsIdsPresentAndDropsContext) {
    GatewaySessionDTO dto;
    dto.id = "s-1";
    dto.status = "running";
    dto.createdAt = "2026-01-01T00:00:00Z";
    dto.updatedAt = "2026-01-01T00:00:05Z";
    dto.context = SessionContext{};
    auto record = GatewaySessionCache::fromDTO(dto);
    EXPECT_EQ(record->agentId(), "");
    EXPECT_EQ(record->workspaceId(), "");
    EXPECT_EQ(record->title(), std::nullopt);
    context().insert(record);
    context().save();
    record.reset();
    open();
    auto back = context().fetch<GatewaySessionCache>().at(0)->toGatewaySessionDTO();
    GatewaySessionDTO expected = dto;
    expected.agentId = "";
    expected.workspaceId = "";
    expected.context.reset();
    EXPECT_EQ(back, expected);

    dto.agentId = "a";
    dto.title = "T";
    EXPECT_EQ(GatewaySessionCache::fromDTO(dto)->toGatewaySessionDTO().title, "T");
    EXPECT_EQ(GatewaySessionCache::fromDTO(dto)->toGatewaySessionDTO().agentId, "a");
}

TEST_F(GatewayCacheRecords, EventReplaysExactlyWhatWasCached) {
    GatewayEvent event = sampleEvent();
    // Payload fields without a column of their own come back from the whole-payload copy.
    event.payload.questions = std::vector<InteractiveQuestion>{{"Which?", {{"1", "one"}}, true}};
    event.payload.totalCostUsd = 0.25;
    event.payload.progressPercent = 40;
    event.payload.searchResults = std::vector<TextMap>{{{"url", "u"}}};
    event.payload.isError = false;
    auto first = GatewayEventCache::fromEvent(event);
    auto second = GatewayEventCache::fromEvent(event);
    EXPECT_NE(first->id(), second->id()) << "each record gets a fresh random id";
    EXPECT_EQ(first->id().version(), QUuid::Random);
    context().insert(first);
    context().insert(second);
    context().save();
    first.reset();
    second.reset();
    open();
    auto rows = context().fetch(
        FetchDescriptor<GatewayEventCache>(Predicate::equal("sessionId", std::string("sess-1"))
                                               .andEqual("sequence", std::int64_t{4'000'000'000})));
    ASSERT_EQ(rows.size(), 2u) << "the record itself does not make session and sequence unique";
    for (const auto& row : rows) {
        EXPECT_EQ(row->eventTypeRaw(), "tool_call");
        EXPECT_EQ(row->runtimeKindRaw(), "antigravity_sdk");
        EXPECT_EQ(row->toGatewayEvent(), event);
    }
}

TEST_F(GatewayCacheRecords, ColumnsAloneRebuildTheStoredFields) {
    GatewayEvent event = sampleEvent();
    auto rebuilt = columnsOnly(event)->toGatewayEvent();
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(*rebuilt, event) << "every listed field, 64-bit values and awkward argument texts included";

    const struct {
        const char* name;
        std::optional<TextMap> arguments;
    } argumentCases[] = {{"empty map stays present", TextMap{}}, {"absent stays absent", std::nullopt}};
    for (const auto& c : argumentCases) {
        GatewayEvent e = sampleEvent();
        e.payload.arguments = c.arguments;
        EXPECT_EQ(columnsOnly(e)->toGatewayEvent()->payload.arguments, c.arguments) << c.name;
    }

    GatewayEvent rich = sampleEvent();
    rich.payload.totalCostUsd = 1.5;
    rich.payload.cancelled = true;
    auto plain = columnsOnly(rich)->toGatewayEvent();
    EXPECT_EQ(plain->payload.totalCostUsd, std::nullopt);
    EXPECT_EQ(plain->payload.cancelled, std::nullopt);

    GatewayEvent claude = sampleEvent();
    claude.runtimeKind = RuntimeKind::claudeAgentSdk;
    EXPECT_EQ(GatewayEventCache::fromEvent(claude)->runtimeKindRaw(), "claude_agent_sdk");
}

TEST_F(GatewayCacheRecords, BadStoredTextsRebuildAsMuchAsIsSound) {
    const struct {
        const char* name;
        std::function<void(GatewayEventCacheFields&)> spoil;
        bool gives;
        bool argumentsKept;
    } cases[] = {
        {"arguments as an array", [](auto& f) { f.argumentsJson = "[\"a\"]"; }, true, false},
        {"argument with a number", [](auto& f) { f.argumentsJson = "{\"a\":1}"; }, true, false},
        {"malformed arguments", [](auto& f) { f.argumentsJson = "{\"a\":"; }, true, false},
        {"type in other case", [](auto& f) { f.eventTypeRaw = "Tool_Call"; }, false, false},
        {"unknown type", [](auto& f) { f.eventTypeRaw = "tool_called"; }, false, false},
        {"unknown runtime", [](auto& f) { f.runtimeKindRaw = "openclaw"; }, false, false},
        {"unreadable payload copy falls back to columns", [](auto& f) { f.payloadJson = "{\"text\":3}"; },
         true, true},
    };
    for (const auto& c : cases) {
        auto fields = GatewayEventCache::fromEvent(sampleEvent())->fields();
        if (std::string(c.name).find("payload") == std::string::npos) {
            fields.payloadJson.reset();
        }
        c.spoil(fields);
        const auto event = GatewayEventCache(fields).toGatewayEvent();
        ASSERT_EQ(event.has_value(), c.gives) << c.name;
        if (event) {
            EXPECT_EQ(event->payload.arguments.has_value(), c.argumentsKept) << c.name;
            EXPECT_EQ(event->payload.toolName, "bash") << c.name;
            EXPECT_EQ(event->sequence, 4'000'000'000) << c.name;
        }
    }
}
