#include "store/StoreSchema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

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
} // namespace

SchemaStep lastingRowIdsStep(int version) {
    return SchemaStep{
        version, "row ids are never given again", [](SQLite::Database& db) {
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
            for (const Table& t : tables) {
                const std::string quoted = "\"" + t.name + "\"";
                const std::string rebuilt = "\"" + t.name + "_rebuilt\"";
                std::string sql = t.sql;
                sql.replace(sql.find(kReusedRowId), kReusedRowId.size(), "\"pk\" INTEGER PRIMARY KEY AUTOINCREMENT,");
                const std::size_t named = sql.find(quoted);
                if (named == std::string::npos) {
                    throw std::runtime_error("the table " + t.name + " is not named as expected");
                }
                sql.replace(named, quoted.size(), rebuilt);
                std::vector<std::string> indexes;
                {
                    SQLite::Statement query(
                        db, R"(SELECT "sql" FROM "sqlite_master" WHERE "type" = 'index' AND "tbl_name" = ? AND "sql" IS NOT NULL)");
                    query.bind(1, t.name);
                    while (query.executeStep()) {
                        indexes.push_back(query.getColumn(0).getString());
                    }
                }
                db.exec(sql);
                // Same columns in the same order: the new table is the old
                // one's text with AUTOINCREMENT added. Its sequence starts at
                // the highest row id kept.
                db.exec("INSERT INTO " + rebuilt + " SELECT * FROM " + quoted);
                db.exec("DROP TABLE " + quoted);
                db.exec("ALTER TABLE " + rebuilt + " RENAME TO " + quoted);
                for (const std::string& index : indexes) {
                    db.exec(index);
                }
            }
        },
        true};
}

void addLastingRowIds(StoreSchema& schema) {
    schema.add(StoreConfiguration::synced, lastingRowIdsStep(4));
    schema.add(StoreConfiguration::local, lastingRowIdsStep(3));
}
