// Synced version 3: the registered-workspace record (workspaces/Workspace.h).
// Its columns are that record's field names.

#include "store/StoreSchema.h"

void addWorkspaceRecords(StoreSchema& schema) {
    schema.add(StoreConfiguration::synced, 3, "workspaces",
               {
                   R"(CREATE TABLE "Workspace" (
                        "pk" INTEGER PRIMARY KEY,
                        "id" TEXT NOT NULL,
                        "name" TEXT NOT NULL DEFAULT '',
                        "rootPath" TEXT NOT NULL DEFAULT '',
                        "descriptionText" TEXT,
                        "isActive" INTEGER NOT NULL DEFAULT 1,
                        "createdAt" INTEGER NOT NULL,
                        "lastAccessedAt" INTEGER,
                        "maxDepth" INTEGER NOT NULL DEFAULT 10,
                        "deniedPatternsJSON" TEXT NOT NULL DEFAULT '[".ssh",".env",".git/config","*.pem","*.key"]',
                        "metadataJSON" TEXT
                    ) STRICT)",
                   R"(CREATE INDEX "Workspace_id" ON "Workspace" ("id"))",
               });
}
