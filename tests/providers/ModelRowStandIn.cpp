#include "ModelRowStandIn.h"

namespace sv = storevalue;

ModelRowStandIn::ModelRowStandIn() : m_lastSeenAt(QDateTime::currentDateTimeUtc()) {}

const EntityDescription& ModelRowStandIn::entityDescription() {
    static const EntityDescription entity{
        "ModelRowStandIn",
        StoreConfiguration::synced,
        50,
        {"id", "providerId", "providerKindRaw", "modelId", "displayName", "family", "contextWindow",
         "maxOutputTokens", "supportsTools", "supportsVision", "supportsEmbeddings", "supportsReasoning",
         "supportsStructuredOutput", "supportsStreaming", "sizeBytes", "quantization", "capabilitiesJSON",
         "compatibleRuntimeRawValuesJSON", "incompatibilityReasonsJSON", "rawMetadataJSON", "lastSeenAt",
         "isAvailable"},
        [] { return std::make_shared<ModelRowStandIn>(Materialising{}); },
    };
    return entity;
}

void ModelRowStandIn::addSchema(StoreSchema& schema) {
    schema.add(StoreConfiguration::synced, 90, "model rows for tests",
               {R"(CREATE TABLE "ModelRowStandIn" ("pk" INTEGER PRIMARY KEY, "id" TEXT NOT NULL,
                   "providerId" TEXT NOT NULL, "providerKindRaw" TEXT NOT NULL, "modelId" TEXT NOT NULL,
                   "displayName" TEXT NOT NULL, "family" TEXT, "contextWindow" INTEGER, "maxOutputTokens" INTEGER,
                   "supportsTools" INTEGER NOT NULL, "supportsVision" INTEGER NOT NULL,
                   "supportsEmbeddings" INTEGER NOT NULL, "supportsReasoning" INTEGER NOT NULL,
                   "supportsStructuredOutput" INTEGER NOT NULL, "supportsStreaming" INTEGER NOT NULL,
                   "sizeBytes" INTEGER, "quantization" TEXT, "capabilitiesJSON" TEXT,
                   "compatibleRuntimeRawValuesJSON" TEXT NOT NULL, "incompatibilityReasonsJSON" TEXT,
                   "rawMetadataJSON" TEXT, "lastSeenAt" INTEGER NOT NULL, "isAvailable" INTEGER NOT NULL) STRICT)"});
}

std::vector<StoreValue> ModelRowStandIn::storedValues() const {
    return {sv::fromText(m_id), sv::fromText(m_providerId), sv::fromText(m_providerKindRaw),
            sv::fromText(m_modelId), sv::fromText(m_displayName), sv::fromText(m_family),
            sv::fromInt(m_contextWindow), sv::fromInt(m_maxOutputTokens), sv::fromBool(m_supportsTools),
            sv::fromBool(m_supportsVision), sv::fromBool(m_supportsEmbeddings), sv::fromBool(m_supportsReasoning),
            sv::fromBool(m_supportsStructuredOutput), sv::fromBool(m_supportsStreaming), sv::fromInt(m_sizeBytes),
            sv::fromText(m_quantization), sv::fromText(m_capabilitiesJSON),
            sv::fromText(m_compatibleRuntimeRawValuesJSON), sv::fromText(m_incompatibilityReasonsJSON),
            sv::fromText(m_rawMetadataJSON), sv::fromDate(m_lastSeenAt), sv::fromBool(m_isAvailable)};
}

void ModelRowStandIn::loadStoredValues(const std::vector<StoreValue>& v) {
    m_id = sv::toText(v[0]);
    m_providerId = sv::toText(v[1]);
    m_providerKindRaw = sv::toText(v[2]);
    m_modelId = sv::toText(v[3]);
    m_displayName = sv::toText(v[4]);
    m_family = sv::toOptionalText(v[5]);
    m_contextWindow = sv::toOptionalInt(v[6]);
    m_maxOutputTokens = sv::toOptionalInt(v[7]);
    m_supportsTools = sv::toBool(v[8]);
    m_supportsVision = sv::toBool(v[9]);
    m_supportsEmbeddings = sv::toBool(v[10]);
    m_supportsReasoning = sv::toBool(v[11]);
    m_supportsStructuredOutput = sv::toBool(v[12]);
    m_supportsStreaming = sv::toBool(v[13]);
    m_sizeBytes = sv::toOptionalInt(v[14]);
    m_quantization = sv::toOptionalText(v[15]);
    m_capabilitiesJSON = sv::toOptionalText(v[16]);
    m_compatibleRuntimeRawValuesJSON = sv::toText(v[17]);
    m_incompatibilityReasonsJSON = sv::toOptionalText(v[18]);
    m_rawMetadataJSON = sv::toOptionalText(v[19]);
    m_lastSeenAt = sv::toDate(v[20]);
    m_isAvailable = sv::toBool(v[21]);
}
