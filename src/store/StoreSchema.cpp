#include "store/StoreSchema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

void StoreSchema::add(StoreConfiguration configuration, int version, std::string description,
                      std::vector<std::string> statements) {
    add(configuration, SchemaStep{version, std::move(description), [statements](SQLite::Database& db) {
                                      for (const std::string& sql : statements) {
                                          db.exec(sql);
                                      }
                                  }});
}

void StoreSchema::add(StoreConfiguration configuration, SchemaStep step) {
    auto& list = configuration == StoreConfiguration::synced ? m_synced : m_local;
    if (step.version <= 0) {
        throw std::logic_error("schema step \"" + step.description + "\" needs a positive version");
    }
    for (const SchemaStep& s : list) {
        if (s.version == step.version) {
            throw std::logic_error(std::string("schema version ") + std::to_string(step.version) + " of " +
                                   configurationName(configuration) + " is taken by \"" + s.description +
                                   "\"; \"" + step.description + "\" needs another");
        }
    }
    list.push_back(std::move(step));
    std::sort(list.begin(), list.end(),
              [](const SchemaStep& a, const SchemaStep& b) { return a.version < b.version; });
}

std::vector<SchemaStep> StoreSchema::steps(StoreConfiguration configuration) const {
    return configuration == StoreConfiguration::synced ? m_synced : m_local;
}

int StoreSchema::latestVersion(StoreConfiguration configuration) const {
    const auto& list = configuration == StoreConfiguration::synced ? m_synced : m_local;
    return list.empty() ? 0 : list.back().version;
}

StoreSchema standardStoreSchema() {
    StoreSchema schema;
    // Version 1 of both files.
    addCoreStoreRecords(schema);
    // Record types of other areas register here (see StoreSchema.h).
    addProviderRecords(schema);
    addWorkspaceRecords(schema);
    // After every step that makes a table.
    addLastingRowIds(schema);
    return schema;
}

namespace {
const std::string kReusedRowId = "\"pk\" INTEGER PRIMARY KEY,";
const std::string kLastingRowId = "\"pk\" INTEGER PRIMARY KEY AUTOINCREMENT,";

std::string quotedName(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}
} // namespace

// AUTOINCREMENT changes nothing a table holds on disk, only how SQLite picks
// the next row id: above the highest it ever gave, as kept in
// "sqlite_sequence". So each table's declaration gains the word in place, as
// SQLite's documentation describes for changes that leave the stored content
// as it is, and its sequence starts at the highest row id kept. No row is
// copied: the step costs milliseconds and a few pages, whatever the size of
// the store. (An earlier build rebuilt every table instead, which doubled the
// files; ModelContainer compacts a store that took the step then, once.)
SchemaStep lastingRowIdsStep(int version) {
    SchemaStep step{
        version, "row ids are never given again",
        [](SQLite::Database& db) {
            struct Table {
                std::string name;
                std::string sql;
            };
            std::vector<Table> tables;
            {
                SQLite::Statement query(db, R"(SELECT "name", "sql" FROM "sqlite_master" WHERE "type" = 'table')");
                while (query.executeStep()) {
                    Table t{query.getColumn(0).getString(), query.getColumn(1).getString()};
                    if (t.sql.find(kReusedRowId) != std::string::npos) {
                        tables.push_back(std::move(t));
                    }
                }
            }
            if (tables.empty()) {
                return;
            }
            // SQLite makes "sqlite_sequence" with the first table that asks
            // for it, and only then.
            db.exec(R"(CREATE TABLE "StoreSchemaSequenceSeed" ("pk" INTEGER PRIMARY KEY AUTOINCREMENT))");
            db.exec(R"(DROP TABLE "StoreSchemaSequenceSeed")");
            const int schemaVersion = db.execAndGet("PRAGMA schema_version").getInt();
            db.exec("PRAGMA writable_schema = ON");
            try {
                for (Table& t : tables) {
                    t.sql.replace(t.sql.find(kReusedRowId), kReusedRowId.size(), kLastingRowId);
                    SQLite::Statement declare(
                        db, R"(UPDATE "sqlite_master" SET "sql" = ? WHERE "type" = 'table' AND "name" = ?)");
                    declare.bind(1, t.sql);
                    declare.bind(2, t.name);
                    declare.exec();
                    SQLite::Statement sequence(db, R"(INSERT INTO "sqlite_sequence" ("name", "seq") SELECT ?, max("pk") FROM )" +
                                                       quotedName(t.name) + R"( HAVING max("pk") IS NOT NULL)");
                    sequence.bind(1, t.name);
                    sequence.exec();
                }
                // Other connections read the declarations again.
                db.exec("PRAGMA schema_version = " + std::to_string(schemaVersion + 1));
            } catch (...) {
                db.exec("PRAGMA writable_schema = OFF");
                throw;
            }
            // This connection reads them again too.
            db.exec("PRAGMA writable_schema = RESET");
            for (const Table& t : tables) {
                int autoincrement = 0;
                const int rc = sqlite3_table_column_metadata(db.getHandle(), "main", t.name.c_str(), "pk", nullptr,
                                                             nullptr, nullptr, nullptr, &autoincrement);
                if (rc != SQLITE_OK || !autoincrement) {
                    throw std::runtime_error("the table " + t.name + " did not take its new declaration");
                }
            }
        },
        false, true};
    step.copiedByAnEarlierBuild = true;
    return step;
}

void addLastingRowIds(StoreSchema& schema) {
    schema.add(StoreConfiguration::synced, lastingRowIdsStep(4));
    schema.add(StoreConfiguration::local, lastingRowIdsStep(3));
}
