// "Delete Everything" killed the moment its deletion is saved: the
// tombstones are on disk all the same, so no peer brings a session back.

#include "SyncStoreFixture.h"

#include "confignode/SnapshotSync.h"
#include "settings/AgentDataDeletion.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace synctest;

namespace {

const char* kChildDirVariable = "CORVENAL_DELETE_EVERYTHING_CHILD_DIR";
constexpr int kSessions = 3;

TEST(DeleteEverythingCrashChild, DiesRightAfterTheDeletion) {
    const QByteArray dir = qgetenv(kChildDirVariable);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of DeleteEverythingCrash";
    }
    Node node(QString::fromUtf8(dir));
    const auto agent = node.addAgent(uuid(900));
    for (int i = 1; i <= kSessions; ++i) {
        node.addEvent(uuid(10 + i), node.addSession(uuid(i), "2025-03-01T09:00:00Z", std::nullopt, "doomed",
                                                    i == 1 ? agent : nullptr));
    }
    node.context().save();
    // The deletion is saved once its last part, the one that deletes the
    // agents, landed: a slow machine may end an earlier part after a session.
    QObject::connect(&node.context(), &ModelContext::didSave, [](const QStringList& names) {
        if (names.contains(QStringLiteral("PallexAgent"))) {
            std::raise(SIGKILL);
        }
    });
    testsupport::runTask(deleteAllAgentsAndSessions(node.context(), node.prefs()));
    std::printf("survived\n");
}

TEST(DeleteEverythingCrash, KillRightAfterTheDeletionKeepsEveryTombstone) {
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDirVariable), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DeleteEverythingCrashChild.*")});
    ASSERT_TRUE(child.waitForStarted(30000));
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    Node node(dir.path());
    ASSERT_EQ(node.count("AgentSession"), 0) << "the child died before its deletion was saved";
    QStringList expected;
    for (int i = 1; i <= kSessions; ++i) {
        expected.push_back(uuid(i).toString(QUuid::WithoutBraces).toUpper());
    }
    EXPECT_EQ(node.tombstones(), expected);

    // A peer that still holds the sessions pushes them: they stay deleted.
    DatabaseSnapshotDTO push;
    for (int i = 1; i <= kSessions; ++i) {
        SyncAgentSessionDTO s;
        s.id = uuid(i);
        s.createdAt = at("2025-03-01T09:00:00Z");
        s.updatedAt = at("2025-03-02T09:00:00Z");
        s.title = "from a peer";
        push.sessions.push_back(s);
    }
    const MergeSummary summary = mergeSnapshot(push, node.context(), node.prefs(), MergeOrder::client);
    EXPECT_EQ(summary.sessionsSkipped, kSessions);
    EXPECT_EQ(node.count("AgentSession"), 0);
}

} // namespace
