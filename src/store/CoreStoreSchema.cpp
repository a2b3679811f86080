// Version 1 of both files: the record types of the object store area.
// Column names are the records' field names; "pk" is the row identity that
// relationships point at. Texts are STRICT so a wrong type never lands.

#include "store/StoreSchema.h"

// Registers the tables for two configurations, each as an ordered list of SQL statements. An index
// must follow the table it covers, and the synced tables also run from parent to child:
// PallexAgent, AgentSession, PersistentStreamEvent. Flags are INTEGER columns holding 0 or 1
// because SQLite has no boolean column type, and list fields such as attachedTools start as the
// JSON text '[]'. Column defaults apply only when an insert leaves the column out. Those of
// CloudSettings repeat the member defaults of its class, for example 'dark' for appTheme, so
// change both together.
void addCoreStoreRecords(StoreSchema& schema) {
    // In the three record tables "id" has a plain index, not a UNIQUE one, so two rows may share
    // an id under different pk values; DatabaseDeduplicator merges them later. Relationships store
    // the pk. If copies of one agent have pk 4 and 9, a session with agent = 9 hangs on the second
    // copy, and deleting row 9 cascades to that session and then to its events. SQLite does this
    // only where foreign keys are enforced. A null agent or session is allowed, and no cascade
    // reaches such a row. The indexes on both columns spare the cascade a full scan.
    schema.add(StoreConfiguration::synced, 1, "agents, sessions, stream events, synced settings",
               {
                   R"(CREATE TABLE "PallexAgent" (
                        "pk" INTEGER PRIMARY KEY,
                        "id" TEXT NOT NULL,
                        "name" TEXT NOT NULL DEFAULT '',
                        "systemIdentity" TEXT NOT NULL DEFAULT '',
                        "engineRawValue" TEXT NOT NULL DEFAULT 'antigravity',
                        "modelRawValue" TEXT NOT NULL DEFAULT 'gemini-3.5-flash',
                        "attachedTools" TEXT NOT NULL DEFAULT '[]',
                        "workspacePath" TEXT,
                        "securityPolicyRawValue" TEXT NOT NULL DEFAULT 'Read-Only',
                        "allowTerminalCommands" INTEGER NOT NULL DEFAULT 0,
                        "allowFilesystemAccess" INTEGER NOT NULL DEFAULT 0,
                        "allowMCP" INTEGER NOT NULL DEFAULT 1,
                        "allowSkills" INTEGER NOT NULL DEFAULT 1,
                        "allowStandardTools" INTEGER NOT NULL DEFAULT 1,
                        "mcpAllowedTools" TEXT,
                        "mcpServerIds" TEXT NOT NULL DEFAULT '[]',
                        "skillIDs" TEXT NOT NULL DEFAULT '[]',
                        "knowledgeSources" TEXT NOT NULL DEFAULT '[]',
                        "skillsPaths" TEXT,
                        "identityEmoji" TEXT,
                        "openclawAgentID" TEXT,
                        "enableMemory" INTEGER NOT NULL DEFAULT 0,
                        "memoryPath" TEXT
                    ) STRICT)",
                   R"(CREATE INDEX "PallexAgent_id" ON "PallexAgent" ("id"))",
                   R"(CREATE TABLE "AgentSession" (
                        "pk" INTEGER PRIMARY KEY,
                        "id" TEXT NOT NULL,
                        "createdAt" INTEGER NOT NULL,
                        "updatedAt" INTEGER,
                        "agent" INTEGER REFERENCES "PallexAgent" ("pk") ON DELETE CASCADE,
                        "totalTokens" INTEGER,
                        "inputTokens" INTEGER,
                        "outputTokens" INTEGER,
                        "estimatedCostUsd" REAL,
                        "isOpen" INTEGER NOT NULL DEFAULT 1,
                        "title" TEXT,
                        "workspaceId" TEXT,
                        "workspaceName" TEXT,
                        "workspacePath" TEXT,
                        "memorySessionTag" TEXT
                    ) STRICT)",
                   R"(CREATE INDEX "AgentSession_id" ON "AgentSession" ("id"))",
                   R"(CREATE INDEX "AgentSession_agent" ON "AgentSession" ("agent"))",
                   R"(CREATE TABLE "PersistentStreamEvent" (
                        "pk" INTEGER PRIMARY KEY,
                        "id" TEXT NOT NULL,
                        "timestamp" INTEGER NOT NULL,
                        "session" INTEGER REFERENCES "AgentSession" ("pk") ON DELETE CASCADE,
                        "agentID" TEXT,
                        "sessionID" TEXT,
                        "eventType" TEXT NOT NULL DEFAULT 'unknown',
                        "content" TEXT,
                        "toolName" TEXT,
                        "toolPayload" TEXT,
                        "subagentID" TEXT
                    ) STRICT)",
                   R"(CREATE INDEX "PersistentStreamEvent_id" ON "PersistentStreamEvent" ("id"))",
                   R"(CREATE INDEX "PersistentStreamEvent_session" ON "PersistentStreamEvent" ("session"))",
                   // The API-key fields of the settings record are not stored:
                   // secrets live in the keyring only.
                   R"(CREATE TABLE "CloudSettings" (
                        "pk" INTEGER PRIMARY KEY,
                        "id" TEXT NOT NULL DEFAULT 'global',
                        "antigravityEndpoint" TEXT NOT NULL DEFAULT '',
                        "openclawEndpoint" TEXT NOT NULL DEFAULT '',
                        "ollamaEndpoint" TEXT NOT NULL DEFAULT '',
                        "litellmEndpoint" TEXT NOT NULL DEFAULT '',
                        "configServerEndpoint" TEXT NOT NULL DEFAULT '',
                        "gatewayMode" TEXT NOT NULL DEFAULT 'Hybrid (Both)',
                        "appTheme" TEXT NOT NULL DEFAULT 'dark'
                    ) STRICT)",
               });

    // Here "id" is UNIQUE, so a plain insert of an id already cached fails instead of making a
    // copy, and SQLite's own index for that constraint serves look-ups by id. sessionId is plain
    // text with no foreign key: deleting a cached session leaves its events, which need their own
    // delete. The index on sessionId, then sequence, returns one session's events in order without
    // sorting, and also serves a search by sessionId alone, but not one by sequence alone. It is
    // not unique, so two events may share a sequence number. Times are text here, unlike the
    // INTEGER times of the synced tables.
    schema.add(
        StoreConfiguration::local, 1, "gateway session and event caches",
        {
            R"(CREATE TABLE "GatewaySessionCache" (
                        "pk" INTEGER PRIMARY KEY,
                        "id" TEXT NOT NULL UNIQUE,
                        "agentId" TEXT NOT NULL,
                        "workspaceId" TEXT NOT NULL,
                        "status" TEXT NOT NULL,
                        "createdAt" TEXT NOT NULL,
                        "updatedAt" TEXT NOT NULL,
                        "title" TEXT
                    ) STRICT)",
            R"(CREATE TABLE "GatewayEventCache" (
                        "pk" INTEGER PRIMARY KEY,
                        "id" TEXT NOT NULL UNIQUE,
                        "sessionId" TEXT NOT NULL,
                        "sequence" INTEGER NOT NULL,
                        "eventTypeRaw" TEXT NOT NULL,
                        "runtimeKindRaw" TEXT NOT NULL,
                        "createdAt" TEXT NOT NULL,
                        "text" TEXT,
                        "toolCallId" TEXT,
                        "toolName" TEXT,
                        "argumentsJson" TEXT,
                        "status" TEXT,
                        "risk" TEXT,
                        "result" TEXT,
                        "promptTokens" INTEGER,
                        "completionTokens" INTEGER,
                        "reason" TEXT,
                        "artifactId" TEXT,
                        "workspaceId" TEXT,
                        "fileName" TEXT,
                        "filePath" TEXT,
                        "absolutePath" TEXT,
                        "relativePath" TEXT,
                        "mimeType" TEXT,
                        "artifactType" TEXT,
                        "sizeBytes" INTEGER,
                        "sourceToolCallId" TEXT,
                        "payloadJson" TEXT
                    ) STRICT)",
            R"(CREATE INDEX "GatewayEventCache_session" ON "GatewayEventCache" ("sessionId", "sequence"))",
        });
}
