// A deletion of sessions while the window holds a change of another screen
// that the store refuses for good: the deletion (stored sessions go by rows,
// in parts, with no save of the window's context) is neither reported
// failed nor taken back, and the window's next save takes that change back
// alone.

#include "SyncStoreFixture.h"

#include "confignode/SnapshotSync.h"
#include "support/RefusedChange.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace synctest;

TEST(SessionsDeletion, AnotherScreensRefusedChangeDoesNotFailIt) {
    Node node;
    node.addSession(uuid(1), "2025-03-01T09:00:00Z");
    auto second = node.addSession(uuid(2), "2025-03-01T09:00:00Z");
    node.addEvent(uuid(11), second, std::string("said"));
    node.addSession(uuid(3), "2025-03-01T09:00:00Z");
    node.context().save();
    second.reset();
    const auto refused = testsupport::pendRefusedChange(node.context());

    const SessionsDeletion out = testsupport::runTask(
        deleteSessionsRecordingTombstonesInBackground(node.context(), node.prefs(), {uuid(1), uuid(2)}));
    EXPECT_EQ(out.error, "");
    std::vector<QUuid> deleted = out.deleted;
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<QUuid>{uuid(1), uuid(2)}));
    EXPECT_THROW(node.context().save(), StoreRefused);
    EXPECT_EQ(refused->modelContext(), nullptr) << "the refused change went back";
    EXPECT_FALSE(node.context().hasChanges());
    EXPECT_EQ(node.count("AgentSession"), 1);
    EXPECT_EQ(node.count("PersistentStreamEvent"), 0);
    QStringList listed;
    for (const QString& id : node.prefs().textListInFile(QLatin1String(PrefKey::deletedSessionIDs))) {
        listed << id.toLower();
    }
    for (const int n : {1, 2}) {
        EXPECT_TRUE(listed.contains(uuid(n).toString(QUuid::WithoutBraces))) << "tombstone of session " << n;
    }

    node.reopen();
    EXPECT_FALSE(node.session(uuid(1)));
    EXPECT_FALSE(node.session(uuid(2)));
    EXPECT_TRUE(node.session(uuid(3)));
}

// The same where the deletion saves the window's context itself: a session
// the window holds unsaved goes with a save of its own, and an agent's
// removal ends with the agent's save. That save meets the refused change,
// tells it from its own records, and is written again without it.
TEST(SessionsDeletion, ItsOwnSaveBesideAnotherScreensRefusedChangeLandsWithoutIt) {
    enum class Path { sessionDelete, agentRemoval };
    for (const Path path : {Path::sessionDelete, Path::agentRemoval}) {
        SCOPED_TRACE(static_cast<int>(path));
        Node node;
        auto agent = node.addAgent(uuid(50));
        auto saved = node.addSession(uuid(1), "2025-03-01T09:00:00Z", std::nullopt, std::nullopt, agent);
        node.addEvent(uuid(11), saved, std::string("said"));
        node.addSession(uuid(3), "2025-03-01T09:00:00Z");
        node.context().save();
        saved.reset();
        // Held by the window, never saved.
        auto unsaved = node.addSession(uuid(2), "2025-03-01T10:00:00Z", std::nullopt, std::nullopt, agent);
        const auto refused = testsupport::pendRefusedChange(node.context());

        const SessionsDeletion out = testsupport::runTask(
            path == Path::sessionDelete
                ? deleteSessionsRecordingTombstonesInBackground(node.context(), node.prefs(), {uuid(1), uuid(2)})
                : deleteAgentRecordingTombstones(node.context(), node.prefs(), agent));
        EXPECT_EQ(out.error, "");
        std::vector<QUuid> deleted = out.deleted;
        std::sort(deleted.begin(), deleted.end());
        EXPECT_EQ(deleted, (std::vector<QUuid>{uuid(1), uuid(2)}));
        EXPECT_TRUE(unsaved->isDeleted());
        // The refused change went back with the deletion's save, or goes
        // with the window's next one; nothing else is left pending.
        if (refused->modelContext()) {
            EXPECT_THROW(node.context().save(), StoreRefused);
        }
        EXPECT_EQ(refused->modelContext(), nullptr);
        EXPECT_FALSE(node.context().hasChanges());

        node.reopen();
        EXPECT_FALSE(node.session(uuid(1)));
        EXPECT_FALSE(node.session(uuid(2)));
        EXPECT_TRUE(node.session(uuid(3)));
        EXPECT_EQ(node.count("PallexAgent"), path == Path::agentRemoval ? 0 : 1);
    }
}
