#pragma once

// A model row with the store fields and accessors of the synced model
// record, in a test table of its own, so the model-list mirror runs on real
// SQLite here. The schema step adds it beside the application's tables.

#include "store/PersistentModel.h"
#include "store/StoreSchema.h"

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>

class ModelRowStandIn : public PersistentModel {
public:
    ModelRowStandIn();
    explicit ModelRowStandIn(Materialising) {}

    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }
    std::vector<StoreValue> storedValues() const override;
    void loadStoredValues(const std::vector<StoreValue>& values) override;
    static void addSchema(StoreSchema& schema);

#define ROW_FIELD(Type, name, Name)                                                                                    \
    const Type& name() const { return m_##name; }                                                                     \
    void set##Name(Type v) {                                                                                           \
        m_##name = std::move(v);                                                                                       \
        didChange();                                                                                                   \
    }
    ROW_FIELD(std::string, id, Id)
    ROW_FIELD(std::string, providerId, ProviderId)
    ROW_FIELD(std::string, providerKindRaw, ProviderKindRaw)
    ROW_FIELD(std::string, modelId, ModelId)
    ROW_FIELD(std::string, displayName, DisplayName)
    ROW_FIELD(std::optional<std::string>, family, Family)
    ROW_FIELD(std::optional<std::int64_t>, contextWindow, ContextWindow)
    ROW_FIELD(std::optional<std::int64_t>, maxOutputTokens, MaxOutputTokens)
    ROW_FIELD(bool, supportsTools, SupportsTools)
    ROW_FIELD(bool, supportsVision, SupportsVision)
    ROW_FIELD(bool, supportsEmbeddings, SupportsEmbeddings)
    ROW_FIELD(bool, supportsReasoning, SupportsReasoning)
    ROW_FIELD(bool, supportsStructuredOutput, SupportsStructuredOutput)
    ROW_FIELD(bool, supportsStreaming, SupportsStreaming)
    ROW_FIELD(std::optional<std::int64_t>, sizeBytes, SizeBytes)
    ROW_FIELD(std::optional<std::string>, quantization, Quantization)
    ROW_FIELD(std::optional<std::string>, capabilitiesJSON, CapabilitiesJSON)
    ROW_FIELD(std::string, compatibleRuntimeRawValuesJSON, CompatibleRuntimeRawValuesJSON)
    ROW_FIELD(std::optional<std::string>, incompatibilityReasonsJSON, IncompatibilityReasonsJSON)
    ROW_FIELD(std::optional<std::string>, rawMetadataJSON, RawMetadataJSON)
    ROW_FIELD(QDateTime, lastSeenAt, LastSeenAt)
    ROW_FIELD(bool, isAvailable, IsAvailable)
#undef ROW_FIELD

private:
    std::string m_id;
    std::string m_providerId;
    std::string m_providerKindRaw = "ollama";
    std::string m_modelId;
    std::string m_displayName;
    std::optional<std::string> m_family;
    std::optional<std::int64_t> m_contextWindow;
    std::optional<std::int64_t> m_maxOutputTokens;
    bool m_supportsTools = false;
    bool m_supportsVision = false;
    bool m_supportsEmbeddings = false;
    bool m_supportsReasoning = false;
    bool m_supportsStructuredOutput = false;
    bool m_supportsStreaming = true;
    std::optional<std::int64_t> m_sizeBytes;
    std::optional<std::string> m_quantization;
    std::optional<std::string> m_capabilitiesJSON;
    std::string m_compatibleRuntimeRawValuesJSON = R"(["antigravity_sdk"])";
    std::optional<std::string> m_incompatibilityReasonsJSON;
    std::optional<std::string> m_rawMetadataJSON;
    QDateTime m_lastSeenAt;
    bool m_isAvailable = true;
};
