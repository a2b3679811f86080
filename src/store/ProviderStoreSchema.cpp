// The provider records: the available models (Synced, version 2) and the
// provider configurations (Local, version 2). No uniqueness on `id` in either:
// the model synchronisation removes surplus rows itself.

#include "store/StoreSchema.h"

// Each add call hands over one record's SQL as a list, and an index has to stand after the table
// it names. The two tables go to different stores, so "providerId" is plain text without a foreign
// key: SQLite neither checks that the provider exists nor removes its models with it.
void addProviderRecords(StoreSchema& schema) {
    // STRICT makes SQLite refuse a value that does not fit its column's type, so flags are stored
    // as the integers 0 and 1. "lastSeenAt" is the one required column without a default, so each
    // insert must supply it. Sizes and limits may be NULL, which keeps an unknown value apart from
    // 0. The index speeds up lookups by "id" but accepts duplicates, including several rows left
    // at ''.
    schema.add(StoreConfiguration::synced, 2, "available models",
               {
                   R"(CREATE TABLE "AvailableModel" (
                        "pk" INTEGER PRIMARY KEY,
                        "id" TEXT NOT NULL DEFAULT '',
                        "providerId" TEXT NOT NULL DEFAULT '',
                        "providerKindRaw" TEXT NOT NULL DEFAULT 'ollama',
                        "modelId" TEXT NOT NULL DEFAULT '',
                        "displayName" TEXT NOT NULL DEFAULT '',
                        "family" TEXT,
                        "contextWindow" INTEGER,
                        "maxOutputTokens" INTEGER,
                        "supportsTools" INTEGER NOT NULL DEFAULT 0,
                        "supportsVision" INTEGER NOT NULL DEFAULT 0,
                        "supportsEmbeddings" INTEGER NOT NULL DEFAULT 0,
                        "supportsReasoning" INTEGER NOT NULL DEFAULT 0,
                        "supportsStructuredOutput" INTEGER NOT NULL DEFAULT 0,
                        "supportsStreaming" INTEGER NOT NULL DEFAULT 1,
                        "sizeBytes" INTEGER,
                        "quantization" TEXT,
                        "capabilitiesJSON" TEXT,
                        "compatibleRuntimeRawValuesJSON" TEXT NOT NULL DEFAULT '["antigravity_sdk"]',
                        "incompatibilityReasonsJSON" TEXT,
                        "rawMetadataJSON" TEXT,
                        "lastSeenAt" INTEGER NOT NULL,
                        "isAvailable" INTEGER NOT NULL DEFAULT 1
                    ) STRICT)",
                   R"(CREATE INDEX "AvailableModel_id" ON "AvailableModel" ("id"))",
               });
    // Here "id" has no default, unlike in the models table, so an insert that leaves it out fails.
    // A row given nothing else is enabled, of kind 'ollama', not local-only and not system
    // managed.
    schema.add(StoreConfiguration::local, 2, "provider configurations",
               {
                   R"(CREATE TABLE "ModelProviderConfig" (
                        "pk" INTEGER PRIMARY KEY,
                        "id" TEXT NOT NULL,
                        "name" TEXT NOT NULL DEFAULT '',
                        "kindRaw" TEXT NOT NULL DEFAULT 'ollama',
                        "baseURL" TEXT,
                        "apiKeyKeychainRef" TEXT,
                        "customHeadersJSON" TEXT,
                        "isEnabled" INTEGER NOT NULL DEFAULT 1,
                        "isLocalOnly" INTEGER NOT NULL DEFAULT 0,
                        "hostMachineId" TEXT,
                        "lastModelRefreshAt" INTEGER,
                        "lastHealthCheckAt" INTEGER,
                        "lastError" TEXT,
                        "isSystemManaged" INTEGER NOT NULL DEFAULT 0
                    ) STRICT)",
               });
}
