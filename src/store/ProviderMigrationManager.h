#pragma once

// Turns the legacy named API keys into provider configurations whose keys
// live in the provider-key store, and adds the local model server's row.
// Runs once per installation ("hasMigratedToV2Providers").

#include <qcoro/qcorotask.h>

class ModelContext;
class Preferences;

class ProviderMigrationManager {
public:
    // Main thread. The keyring reads and writes run off it; the rows are
    // inserted and saved in one step at the end, so no half-migrated state is
    // ever visible in the context. The flag is set, and success printed, only
    // after the save succeeded; after a failed save the keys stored for the
    // unsaved rows are removed again and the next start repeats the migration.
    static QCoro::Task<void> migrateLegacyProviderSettings(ModelContext& context, Preferences& preferences);
};
