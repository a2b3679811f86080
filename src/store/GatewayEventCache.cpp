/*
 * Turns gateway events into rows of the local cache and rows back into events. On the way in,
 * fieldsOf flattens an event into a set of fields, which fromEvent wraps in a record and
 * storedValuesOf turns straight into column values for a bulk write. On the way out,
 * loadStoredValues fills a record from column values and toGatewayEvent rebuilds the event. The
 * payload is kept twice, as one JSON text and as separate columns, and the columns serve when the
 * JSON is absent or does not decode. The column list, valuesOf and loadStoredValues share one
 * order, matched by position alone.
 */
#include "store/GatewayEventCache.h"

namespace sv = storevalue;

// Works on two columns, so GatewayCacheStore can classify a stored row without rebuilding its
// event. It must agree with the overload below: the store compares the two results to decide
// whether a row and a new event are the same entry. A missing status never matches.
bool isConsoleNote(const std::string& eventTypeRaw, const std::optional<std::string>& status) {
    return eventTypeRaw == rawText(GatewayEventType::status) &&
           status == std::optional<std::string>(kConsoleNoteStatus);
}

bool isConsoleNote(const GatewayEvent& event) {
    return event.eventType == GatewayEventType::status &&
           event.payload.status == std::optional<std::string>(kConsoleNoteStatus);
}

std::shared_ptr<GatewayEventCache> GatewayEventCache::fromEvent(const GatewayEvent& event) {
    return std::make_shared<GatewayEventCache>(fieldsOf(event));
}

std::vector<StoreValue> GatewayEventCache::storedValuesOf(const GatewayEvent& event) {
    return valuesOf(fieldsOf(event));
}

GatewayEventCacheFields GatewayEventCache::fieldsOf(const GatewayEvent& event) {
    const GatewayEventPayload& p = event.payload;
    GatewayEventCacheFields f;
    // Drawn anew on each call, so converting one event twice gives two ids. Duplicates are
    // therefore found by session, sequence and console note, not by this id.
    f.id = storevalue::randomUuid();
    f.sessionId = event.sessionId;
    f.sequence = event.sequence;
    f.eventTypeRaw = rawText(event.eventType);
    // Every kind other than antigravitySdk is stored as claude_agent_sdk. A new kind needs its own
    // text here, or its events come back under the wrong one.
    f.runtimeKindRaw =
        event.runtimeKind == RuntimeKind::antigravitySdk ? "antigravity_sdk" : "claude_agent_sdk";
    f.createdAt = event.createdAt;
    if (p.arguments) {
        try {
            f.argumentsJson = Json(*p.arguments).dump();
        } catch (const Json::exception&) {
            // Text that is not UTF-8 cannot be JSON; the arguments are left out.
        }
    }
    f.text = p.text;
    f.toolCallId = p.toolCallId;
    f.toolName = p.toolName;
    f.status = p.status;
    f.risk = p.risk;
    f.result = p.result;
    f.promptTokens = p.promptTokens;
    f.completionTokens = p.completionTokens;
    f.reason = p.reason;
    f.artifactId = p.artifactId;
    f.workspaceId = p.workspaceId;
    f.fileName = p.fileName;
    f.filePath = p.filePath;
    f.absolutePath = p.absolutePath;
    f.relativePath = p.relativePath;
    f.mimeType = p.mimeType;
    f.artifactType = p.artifactType;
    f.sizeBytes = p.sizeBytes;
    f.sourceToolCallId = p.sourceToolCallId;
    // When the payload cannot be written as JSON, payloadJson stays unset and the row is still
    // kept; toGatewayEvent then rebuilds from the columns filled above.
    try {
        f.payloadJson = wire::toJson(p).dump();
    } catch (const Json::exception&) {
    }
    return f;
}

// Gives nothing when the event type or runtime kind is unknown, and the store's readers skip such
// a row. With rows 7 and 8 cached and 8 of an unknown type, lastCachedSequence answers 7.
std::optional<GatewayEvent> GatewayEventCache::toGatewayEvent() const {
    const auto type = gatewayEventTypeFromText(m_f.eventTypeRaw);
    if (!type) {
        return std::nullopt;
    }
    const auto kind = runtimeKindFromText(m_f.runtimeKindRaw);
    if (!kind) {
        return std::nullopt;
    }
    GatewayEvent event;
    event.sessionId = m_f.sessionId;
    event.eventType = *type;
    event.runtimeKind = *kind;
    event.sequence = m_f.sequence;
    event.createdAt = m_f.createdAt;
    // The JSON wins whenever it decodes, and the payload columns are then not looked at. The
    // payload is assigned only after decoding succeeds, so the fallback starts from an untouched
    // one.
    if (m_f.payloadJson) {
        try {
            event.payload = wire::fromJson<GatewayEventPayload>(sjson::parse(*m_f.payloadJson));
            return event;
        } catch (const JsonDecodeError&) {
            // Fall back to the columns.
        }
    }
    GatewayEventPayload& p = event.payload;
    if (m_f.argumentsJson) {
        try {
            const Json j = sjson::parse(*m_f.argumentsJson);
            // Filled apart and handed over only when every value decoded: one bad value leaves the
            // arguments unset, not half filled, and the event is still returned.
            TextMap arguments;
            for (const auto& [key, value] : sjson::asObject(j, "$").items()) {
                arguments[key] = sjson::asString(value, "$." + key);
            }
            p.arguments = std::move(arguments);
        } catch (const JsonDecodeError&) {
        }
    }
    p.text = m_f.text;
    p.toolCallId = m_f.toolCallId;
    p.toolName = m_f.toolName;
    p.status = m_f.status;
    p.risk = m_f.risk;
    p.result = m_f.result;
    p.promptTokens = m_f.promptTokens;
    p.completionTokens = m_f.completionTokens;
    p.reason = m_f.reason;
    p.artifactId = m_f.artifactId;
    p.workspaceId = m_f.workspaceId;
    p.fileName = m_f.fileName;
    p.filePath = m_f.filePath;
    p.absolutePath = m_f.absolutePath;
    p.relativePath = m_f.relativePath;
    p.mimeType = m_f.mimeType;
    p.artifactType = m_f.artifactType;
    p.sizeBytes = m_f.sizeBytes;
    p.sourceToolCallId = m_f.sourceToolCallId;
    return event;
}

// The position of a name here is its index in valuesOf and loadStoredValues: sequence is 2,
// payloadJson is 26. A column added or moved must change in all three places.
const EntityDescription& GatewayEventCache::entityDescription() {
    static const EntityDescription entity{
        "GatewayEventCache",
        StoreConfiguration::local,
        90,
        {"id",
         "sessionId",
         "sequence",
         "eventTypeRaw",
         "runtimeKindRaw",
         "createdAt",
         "text",
         "toolCallId",
         "toolName",
         "argumentsJson",
         "status",
         "risk",
         "result",
         "promptTokens",
         "completionTokens",
         "reason",
         "artifactId",
         "workspaceId",
         "fileName",
         "filePath",
         "absolutePath",
         "relativePath",
         "mimeType",
         "artifactType",
         "sizeBytes",
         "sourceToolCallId",
         "payloadJson"},
        [] { return std::make_shared<GatewayEventCache>(); },
    };
    return entity;
}

// valuesOf empties what it is given, so it gets a copy and the record keeps its texts.
std::vector<StoreValue> GatewayEventCache::storedValues() const {
    return valuesOf(GatewayEventCacheFields(m_f));
}

// Takes the texts over: a bulk write copies each one once, not twice.
std::vector<StoreValue> GatewayEventCache::valuesOf(GatewayEventCacheFields&& f) {
    // An absent text becomes an empty StoreValue, while a present but empty text stays a text.
    const auto text = [](std::optional<std::string>& v) -> StoreValue {
        if (v) {
            return std::move(*v);
        }
        return {};
    };
    std::vector<StoreValue> values;
    values.reserve(27);
    values.push_back(sv::fromUuid(f.id));
    values.push_back(std::move(f.sessionId));
    values.push_back(f.sequence);
    values.push_back(std::move(f.eventTypeRaw));
    values.push_back(std::move(f.runtimeKindRaw));
    values.push_back(std::move(f.createdAt));
    values.push_back(text(f.text));
    values.push_back(text(f.toolCallId));
    values.push_back(text(f.toolName));
    values.push_back(text(f.argumentsJson));
    values.push_back(text(f.status));
    values.push_back(text(f.risk));
    values.push_back(text(f.result));
    values.push_back(sv::fromInt(f.promptTokens));
    values.push_back(sv::fromInt(f.completionTokens));
    values.push_back(text(f.reason));
    values.push_back(text(f.artifactId));
    values.push_back(text(f.workspaceId));
    values.push_back(text(f.fileName));
    values.push_back(text(f.filePath));
    values.push_back(text(f.absolutePath));
    values.push_back(text(f.relativePath));
    values.push_back(text(f.mimeType));
    values.push_back(text(f.artifactType));
    values.push_back(sv::fromInt(f.sizeBytes));
    values.push_back(text(f.sourceToolCallId));
    values.push_back(text(f.payloadJson));
    return values;
}

// Needs at least 27 values in the column order. Every column is assigned, nulls included, so
// readSessionEvents can load row after row into one object without keeping a value of the row
// before.
void GatewayEventCache::loadStoredValues(const std::vector<StoreValue>& v) {
    m_f.id = sv::toUuid(v[0]);
    m_f.sessionId = sv::toText(v[1]);
    m_f.sequence = sv::toInt(v[2]);
    m_f.eventTypeRaw = sv::toText(v[3]);
    m_f.runtimeKindRaw = sv::toText(v[4]);
    m_f.createdAt = sv::toText(v[5]);
    m_f.text = sv::toOptionalText(v[6]);
    m_f.toolCallId = sv::toOptionalText(v[7]);
    m_f.toolName = sv::toOptionalText(v[8]);
    m_f.argumentsJson = sv::toOptionalText(v[9]);
    m_f.status = sv::toOptionalText(v[10]);
    m_f.risk = sv::toOptionalText(v[11]);
    m_f.result = sv::toOptionalText(v[12]);
    m_f.promptTokens = sv::toOptionalInt(v[13]);
    m_f.completionTokens = sv::toOptionalInt(v[14]);
    m_f.reason = sv::toOptionalText(v[15]);
    m_f.artifactId = sv::toOptionalText(v[16]);
    m_f.workspaceId = sv::toOptionalText(v[17]);
    m_f.fileName = sv::toOptionalText(v[18]);
    m_f.filePath = sv::toOptionalText(v[19]);
    m_f.absolutePath = sv::toOptionalText(v[20]);
    m_f.relativePath = sv::toOptionalText(v[21]);
    m_f.mimeType = sv::toOptionalText(v[22]);
    m_f.artifactType = sv::toOptionalText(v[23]);
    m_f.sizeBytes = sv::toOptionalInt(v[24]);
    m_f.sourceToolCallId = sv::toOptionalText(v[25]);
    m_f.payloadJson = sv::toOptionalText(v[26]);
}
