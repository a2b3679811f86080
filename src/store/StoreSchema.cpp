#include "store/StoreSchema.h"

#include <SQLiteCpp/Database.h>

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
    return schema;
}
