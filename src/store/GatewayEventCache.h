#pragma once

// This machine's copy of one event of a gateway session (configuration
// "Local", unique `id`): the listed payload fields as columns, and besides
// them the whole payload as JSON so a reopened console replays exactly what it
// saw. The event cache store keeps one row per session and sequence, and
// beside it at most one console note.

#include "gateway/GatewayEvent.h"
#include "store/PersistentModel.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>

struct GatewayEventCacheFields {
    QUuid id;
    std::string sessionId;
    std::int64_t sequence = 0;
    std::string eventTypeRaw;
    std::string runtimeKindRaw;
    std::string createdAt;
    std::optional<std::string> text;
    std::optional<std::string> toolCallId;
    std::optional<std::string> toolName;
    std::optional<std::string> argumentsJson;
    std::optional<std::string> status;
    std::optional<std::string> risk;
    std::optional<std::string> result;
    std::optional<std::int64_t> promptTokens;
    std::optional<std::int64_t> completionTokens;
    std::optional<std::string> reason;
    std::optional<std::string> artifactId;
    std::optional<std::string> workspaceId;
    std::optional<std::string> fileName;
    std::optional<std::string> filePath;
    std::optional<std::string> absolutePath;
    std::optional<std::string> relativePath;
    std::optional<std::string> mimeType;
    std::optional<std::string> artifactType;
    std::optional<std::int64_t> sizeBytes;
    std::optional<std::string> sourceToolCallId;
    // The whole payload object as JSON text.
    std::optional<std::string> payloadJson;
};

// The console's own note that a turn was stopped (a "status" event the
// gateway never sends in this form). It takes the sequence of the last event
// before it and is kept beside that event, so a reopened console shows it.
inline constexpr const char* kConsoleNoteStatus = "console_note";
bool isConsoleNote(const GatewayEvent& event);
// The same test on a row's stored type and status.
bool isConsoleNote(const std::string& eventTypeRaw, const std::optional<std::string>& status);

class GatewayEventCache : public PersistentModel {
public:
    GatewayEventCache() = default;
    explicit GatewayEventCache(GatewayEventCacheFields fields) : m_f(std::move(fields)) {}

    // A detached record of an event, with a fresh random id.
    static std::shared_ptr<GatewayEventCache> fromEvent(const GatewayEvent& event);
    // The stored values of such a record, without making one (rows written
    // in bulk).
    static std::vector<StoreValue> storedValuesOf(const GatewayEvent& event);
    // The event again, or none when the stored type or runtime kind is not a
    // known wire text. The stored whole payload is replayed when it reads
    // back; otherwise the payload is rebuilt from the columns (arguments that
    // are not a JSON object of texts are left out).
    std::optional<GatewayEvent> toGatewayEvent() const;

    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }
    std::vector<StoreValue> storedValues() const override;
    void loadStoredValues(const std::vector<StoreValue>& values) override;

    // Every field at once; an event row is written once and never changed.
    const GatewayEventCacheFields& fields() const { return m_f; }
    void setFields(GatewayEventCacheFields fields) {
        willChange();
        m_f = std::move(fields);
        didChange();
    }

    const QUuid& id() const { return m_f.id; }
    const std::string& sessionId() const { return m_f.sessionId; }
    std::int64_t sequence() const { return m_f.sequence; }
    const std::string& eventTypeRaw() const { return m_f.eventTypeRaw; }
    const std::string& runtimeKindRaw() const { return m_f.runtimeKindRaw; }
    const std::string& createdAt() const { return m_f.createdAt; }
    const std::optional<std::string>& argumentsJson() const { return m_f.argumentsJson; }
    const std::optional<std::string>& payloadJson() const { return m_f.payloadJson; }

private:
    static GatewayEventCacheFields fieldsOf(const GatewayEvent& event);
    static std::vector<StoreValue> valuesOf(GatewayEventCacheFields&& f);

    GatewayEventCacheFields m_f;
};
