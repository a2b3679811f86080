/*
 * Holds one offered model as plain members behind accessors generated by a macro. The store moves
 * a whole row through storedValues() and loadStoredValues(), while single edits go through setters
 * that bracket the write with willChange() and didChange(). The typed views keep no decoded copy,
 * so what they return follows the raw text members as soon as one of those is written.
 */
#pragma once

// One model that one provider offers, as the gateway last reported it
// (configuration "Synced"). List- and map-valued facts are kept as compact
// JSON text; the typed views decode them on every read and give empty values
// for text of the wrong shape.

#include "store/PersistentModel.h"
#include "store/ProviderKinds.h"

#include <QDateTime>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class AvailableModel : public PersistentModel {
public:
    // For loaded rows: the stored values replace everything at once.
    AvailableModel() = default;
    // Takes typed values for facts the members hold as text, such as the provider kind and the
    // runtime list. The six flags are positional: tools, vision, embeddings, reasoning, structured
    // output, streaming. Swapping two still compiles. Size, quantization, raw metadata, last-seen
    // time and availability have no parameter, so a caller who knows them uses the setters
    // afterwards.
    AvailableModel(const std::string& providerId, ModelProviderKind providerKind, const std::string& modelId,
                   const std::string& displayName, const std::optional<std::string>& family,
                   std::optional<std::int64_t> contextWindow, std::optional<std::int64_t> maxOutputTokens,
                   bool supportsTools, bool supportsVision, bool supportsEmbeddings, bool supportsReasoning,
                   bool supportsStructuredOutput, bool supportsStreaming,
                   const std::optional<std::vector<std::string>>& capabilities,
                   const std::vector<AgentRuntimeKind>& compatibleRuntimes,
                   const std::optional<std::map<AgentRuntimeKind, std::string>>& incompatibilityReasons);

    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }
    // Values carry no names, only positions, so loadStoredValues() has to read them in the order
    // given here.
    std::vector<StoreValue> storedValues() const override;
    void loadStoredValues(const std::vector<StoreValue>& values) override;

    // "tools", "vision", "embedding", "reasoning" for the flags set, in this order.
    static std::vector<std::string> capabilityTags(bool supportsTools, bool supportsVision,
                                                   bool supportsEmbeddings, bool supportsReasoning);

    ModelProviderKind providerKind() const;
    std::vector<AgentRuntimeKind> compatibleRuntimes() const;
    // Keyed by text, although the constructor takes AgentRuntimeKind keys; a caller holding a
    // runtime asks incompatibilityReason() instead.
    std::map<std::string, std::string> incompatibilityReasons() const;
    bool isCompatible(AgentRuntimeKind runtime) const;
    std::optional<std::string> incompatibilityReason(AgentRuntimeKind runtime) const;
    // The return type cannot say that no list was stored; capabilitiesJSON() can.
    std::vector<std::string> capabilities() const;
    std::vector<std::string> capabilityBadges() const;

// The member must be spelled m_ plus the getter's name: contextWindow reads m_contextWindow. A
// setter does not compare first, so writing an equal value still makes both change calls. Type
// must not contain a bare comma, because the preprocessor would split std::map<A, B> into two
// arguments.
#define CORVENAL_FIELD(Type, name, Setter)                                                                   \
    const Type& name() const {                                                                               \
        return m_##name;                                                                                     \
    }                                                                                                        \
    void Setter(const Type& v) {                                                                             \
        willChange();                                                                                        \
        m_##name = v;                                                                                        \
        didChange();                                                                                         \
    }
    // Getters return references into the row, so one kept across a later write shows the new
    // value.
    CORVENAL_FIELD(std::string, id, setId)
    CORVENAL_FIELD(std::string, providerId, setProviderId)
    CORVENAL_FIELD(std::string, providerKindRaw, setProviderKindRaw)
    CORVENAL_FIELD(std::string, modelId, setModelId)
    CORVENAL_FIELD(std::string, displayName, setDisplayName)
    CORVENAL_FIELD(std::optional<std::string>, family, setFamily)
    CORVENAL_FIELD(std::optional<std::int64_t>, contextWindow, setContextWindow)
    CORVENAL_FIELD(std::optional<std::int64_t>, maxOutputTokens, setMaxOutputTokens)
    CORVENAL_FIELD(bool, supportsTools, setSupportsTools)
    CORVENAL_FIELD(bool, supportsVision, setSupportsVision)
    CORVENAL_FIELD(bool, supportsEmbeddings, setSupportsEmbeddings)
    CORVENAL_FIELD(bool, supportsReasoning, setSupportsReasoning)
    CORVENAL_FIELD(bool, supportsStructuredOutput, setSupportsStructuredOutput)
    CORVENAL_FIELD(bool, supportsStreaming, setSupportsStreaming)
    CORVENAL_FIELD(std::optional<std::int64_t>, sizeBytes, setSizeBytes)
    CORVENAL_FIELD(std::optional<std::string>, quantization, setQuantization)
    CORVENAL_FIELD(std::optional<std::string>, capabilitiesJSON, setCapabilitiesJSON)
    CORVENAL_FIELD(std::string, compatibleRuntimeRawValuesJSON, setCompatibleRuntimeRawValuesJSON)
    CORVENAL_FIELD(std::optional<std::string>, incompatibilityReasonsJSON, setIncompatibilityReasonsJSON)
    CORVENAL_FIELD(std::optional<std::string>, rawMetadataJSON, setRawMetadataJSON)
    CORVENAL_FIELD(QDateTime, lastSeenAt, setLastSeenAt)
    CORVENAL_FIELD(bool, isAvailable, setIsAvailable)
#undef CORVENAL_FIELD

private:
    std::string m_id;
    std::string m_providerId;
    std::string m_providerKindRaw = "ollama";
    std::string m_modelId;
    std::string m_displayName;
    std::optional<std::string> m_family;
    // Empty means the limit is not known, which differs from a stored 0.
    std::optional<std::int64_t> m_contextWindow;
    std::optional<std::int64_t> m_maxOutputTokens;
    bool m_supportsTools = false;
    bool m_supportsVision = false;
    bool m_supportsEmbeddings = false;
    bool m_supportsReasoning = false;
    bool m_supportsStructuredOutput = false;
    // The one support flag that starts out true.
    bool m_supportsStreaming = true;
    std::optional<std::int64_t> m_sizeBytes;
    std::optional<std::string> m_quantization;
    std::optional<std::string> m_capabilitiesJSON;
    // Must be JSON text, not a bare name: this default is an array with one runtime in it.
    std::string m_compatibleRuntimeRawValuesJSON = "[\"antigravity_sdk\"]";
    std::optional<std::string> m_incompatibilityReasonsJSON;
    std::optional<std::string> m_rawMetadataJSON;
    // A default-constructed QDateTime is null, so an unset time can be told from a real one with
    // isValid().
    QDateTime m_lastSeenAt;
    bool m_isAvailable = true;
};
