#pragma once

// Fills what legacy agent sessions lack: the memory session tag and the
// workspace identity, name and path. Runs until it completes once per
// installation ("hasMigratedSessionsToV2_1"). Synchronous, main thread.

class ModelContext;
class Preferences;

class AgentMigrationManager {
public:
    static void migrateLegacySessions(ModelContext& context, Preferences& preferences);
};
