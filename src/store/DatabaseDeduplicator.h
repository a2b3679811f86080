#pragma once

// Removes copies of synced agent, session and stream-event rows that share an
// `id` (replication can bring them). Per id it keeps the newest session (by
// `updatedAt`), the agent with the greatest name and the latest event (by
// `timestamp`); ties keep the row the store returns first. Before a copy is
// deleted its sessions or events move to the survivor, so no history is lost
// to the cascade. Saves once when something was removed.
//
// The shell calls deduplicateAll() on the main context each time the main
// window's content is shown. It never throws; failures are logged.

class ModelContext;

class DatabaseDeduplicator {
public:
    static void deduplicateAll(ModelContext& context);
};
