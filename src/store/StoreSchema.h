#pragma once

// The schema of the two store files as an ordered list of migration steps per
// configuration. A file's `PRAGMA user_version` is the version of the last
// step applied to it; opening a file applies every newer step, each in one
// transaction together with the new version number.
//
// Adding a record type from another area: write its record class (a
// PersistentModel with a static entityDescription()) and a function that adds
// its CREATE TABLE step, e.g.
//     void addProviderRecords(StoreSchema& schema) {
//         schema.add(StoreConfiguration::local, 2, "ModelProviderConfig", {"CREATE TABLE ..."});
//     }
// then call it from standardStoreSchema() in StoreSchema.cpp. Versions are
// counted per configuration and must not repeat; a later change to a table is
// a new step with the next free version (never edit a released step).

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
