#pragma once

// The schema of the two store files as a list of migration steps per
// configuration. Each file records the steps applied to it (table
// "StoreSchemaSteps") and keeps the highest in `PRAGMA user_version`; opening
// a file applies every step it has not seen, in ascending version, each in one
// transaction with its record. A file whose version is higher than this build
// knows is treated as unreadable (moved aside, see ModelContainer.h).
//
// Adding a record type from another area:
//  1. write the record class: a PersistentModel with a static
//     entityDescription() whose columns match the table, and whose saveRank
//     puts owners before the records pointing at them (this area uses 10-40
//     and 80-90);
//  2. write a function that adds its CREATE TABLE step, e.g.
//         void addProviderRecords(StoreSchema& schema) {
//             schema.add(StoreConfiguration::local, 2, "provider configurations",
//                        {R"(CREATE TABLE "ModelProviderConfig" ("pk" INTEGER PRIMARY KEY, ...) STRICT)"});
//         }
//  3. call it from standardStoreSchema() in StoreSchema.cpp.
// Versions are per configuration and must not repeat (add() throws). Taken or
// planned: Synced 1 (this area), 2 AvailableModel, 3 Workspace, 4 lasting row
// ids; Local 1 (this area), 2 ModelProviderConfig, 3 lasting row ids. A new
// table's "pk" is INTEGER PRIMARY KEY AUTOINCREMENT. A later change to a table is a new step with
// the next free version; never edit a step that has shipped.

#include "store/PersistentModel.h"

#include <functional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

struct SchemaStep {
    int version = 0;
    std::string description;
    // Runs inside the step's transaction.
    std::function<void(SQLite::Database&)> apply;
    // Foreign keys are off while the step runs: a table rebuilt under its
    // children must not take them along when the old one is dropped. Such a
    // step keeps every row as it was, so the keys hold as they held before.
    bool foreignKeysOff = false;
    // The application works on the file without this step: when the disk is
    // too full for it, the file is used as it was and the step runs at a
    // later start.
    bool deferrable = false;
    // An earlier build took this step by copying every table, which left the
    // file about twice its size: a file that had taken it before this build
    // opened it is compacted once (see ModelContainer).
    bool copiedByAnEarlierBuild = false;
};

class StoreSchema {
public:
    // Adds a step made of SQL statements. Throws std::logic_error when the
    // version is not positive or already taken in that configuration.
    void add(StoreConfiguration configuration, int version, std::string description,
             std::vector<std::string> statements);
    void add(StoreConfiguration configuration, SchemaStep step);

    // Steps of one configuration in ascending version.
    std::vector<SchemaStep> steps(StoreConfiguration configuration) const;
    int latestVersion(StoreConfiguration configuration) const;

private:
    std::vector<SchemaStep> m_synced;
    std::vector<SchemaStep> m_local;
};

// The schema the application opens its store with.
StoreSchema standardStoreSchema();

// The record types of this area (agents, sessions, stream events, synced
// settings, gateway caches).
void addCoreStoreRecords(StoreSchema& schema);

// The provider configurations (Local 2) and available models (Synced 2).
void addProviderRecords(StoreSchema& schema);

// Synced 3: the registered-workspace record of the workspaces area.
void addWorkspaceRecords(StoreSchema& schema);

// Synced 4 and Local 3: every table keeps its row ids for good (AUTOINCREMENT),
// so a deleted record's row id never names another record.
void addLastingRowIds(StoreSchema& schema);

// The step that declares every table of a file whose "pk" may be given again
// AUTOINCREMENT, in place: no row is copied.
SchemaStep lastingRowIdsStep(int version);
