// A Master over another user's store files, which it may read but not write:
// the sync's reader and a peer's GET read them as the store's other
// connections do (see tests/store/ReadOnlyStoreFilesTest.cpp), and a Master
// whose store could not be read, and so runs in memory, answers a peer's GET
// with an error instead of the empty snapshot of its store in memory.

#include "../store/StoreDiskFaults.h"
#include "ConfigServerTestSupport.h"

#include "confignode/SnapshotDocuments.h"
#include "confignode/SnapshotStoreReader.h"
#include "confignode/StoreSnapshotRoutes.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "store/ModelContainer.h"
#include "store/PallexAgent.h"
#include "support/AnotherUsersStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using diskfaults::ScopedFilesystemUser;

const char* kReaderFilter = "ReadOnlyStoreSnapshotChild.*";

QString fileOf(const QString& folder, StoreConfiguration configuration) {
    return QDir(folder).filePath(ModelContainer::fileName(configuration));
}

std::string text(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toStdString();
}

anotheruser::Seen seenIn(const StoreImage& image) {
    std::vector<std::pair<std::string, std::string>> sessions;
    std::vector<std::pair<std::string, std::string>> events;
    for (const SyncAgentSessionDTO& s : image.sessions) {
        sessions.emplace_back(text(s.id), s.title.value_or(""));
    }
    for (std::size_t i = 0; i < image.events.size(); ++i) {
        events.emplace_back(image.eventLinks[i] ? text(*image.eventLinks[i]) : "",
                            image.events[i].content.value_or(""));
    }
    return anotheruser::check(sessions, events);
}

anotheruser::Seen seenIn(const DatabaseSnapshotDTO& snapshot) {
    std::vector<std::pair<std::string, std::string>> sessions;
    std::vector<std::pair<std::string, std::string>> events;
    for (const SyncAgentSessionDTO& s : snapshot.sessions) {
        sessions.emplace_back(text(s.id), s.title.value_or(""));
    }
    for (const SyncPersistentStreamEventDTO& e : snapshot.streamEvents) {
        events.emplace_back(e.sessionID ? text(*e.sessionID) : "", e.content.value_or(""));
    }
    return anotheruser::check(sessions, events);
}

// The reader, a child process of another user (see AnotherUsersStore.h): a
// Master over the owner's files.
TEST(ReadOnlyStoreSnapshotChild, ReadsTheOwnersFilesForPeers) {
    const std::optional<anotheruser::ReaderRun> run = anotheruser::readerRun();
    if (!run) {
        GTEST_SKIP() << "runs only as the reader of ReadOnlyStoreSnapshot";
    }
    ASSERT_TRUE(anotheruser::becomeTheReader());
    // Its preferences are this user's own.
    QTemporaryDir own(anotheruser::reachableTemplate());
    Preferences prefs(own.filePath(QStringLiteral("prefs.ini")));
    ModelContainer container(run->folder);
    ASSERT_FALSE(container.runsInMemory(StoreConfiguration::synced));
    const QString file = container.filePath(StoreConfiguration::synced);
    StoreSnapshotRoutes routes(container.mainContext(), prefs);
    std::vector<anotheruser::Way> ways = {
        {"the sync's reader",
         [&] {
             try {
                 return seenIn(readStoreImage(file));
             } catch (const std::exception& e) {
                 return anotheruser::Seen{-1, e.what()};
             }
         }},
    };
    // A GET that fails says only "Failed to dump database" to the peer.
    if (run->ownerCase == anotheruser::OwnerCase::writingBefore) {
        ways.push_back({"a peer's GET", [&] {
                            const QByteArray answer = testsupport::runTask(routes.dumpDatabaseSnapshot());
                            if (cstest::statusLineOf(answer) != "HTTP/1.1 200 OK") {
                                return anotheruser::Seen{-1, answer.toStdString()};
                            }
                            try {
                                return seenIn(decodeSnapshot(cstest::bodyOf(answer).toStdString()));
                            } catch (const std::exception& e) {
                                return anotheruser::Seen{-1, e.what()};
                            }
                        }});
    }
    anotheruser::readWhileTheOwnerWrites(ways, run->expect(file));
    if (run->ownerCase == anotheruser::OwnerCase::writingBefore) {
        // A peer's DELETE says why it cannot, in the store's words, and
        // leaves no tombstone behind.
        const QByteArray answer = testsupport::runTask(
            routes.deleteSyncedSession(QUuid::fromString(QString::fromStdString(anotheruser::sessionId(0)))));
        EXPECT_EQ(cstest::statusLineOf(answer), "HTTP/1.1 500 Internal Server Error");
        EXPECT_NE(
            cstest::bodyOf(answer).indexOf("The Synced store at " + file.toUtf8() +
                                           " can be read but not written, as its files belong to another "
                                           "user"),
            -1)
            << answer.toStdString();
        EXPECT_TRUE(prefs.textListInFile(QLatin1String(PrefKey::deletedSessionIDs)).isEmpty());
    }
}

// The owner writes while another user's process, a Master over its files,
// reads them for the sync and answers peers' GETs, in both of the owner's
// cases (AnotherUsersStore.h): the snapshot is of one commit whole and
// current, or the reading says that another process writes the files.
TEST(ReadOnlyStoreSnapshot, ReadsWhileTheOwnerWritesAreWholeAndCurrentOrSayWhyNot) {
    if (!anotheruser::canBeTwoUsers()) {
        GTEST_SKIP() << "only root can be the owner and another user";
    }
    anotheruser::expectEveryOwnerCasePasses(QString::fromLatin1(kReaderFilter));
}

// Another user's files in a folder this user may only read, with nothing
// beside them: read as unchanging, by the sync's reader too.
TEST(ReadOnlyStoreSnapshot, TheSyncsReaderReadsFilesReadAsUnchanging) {
    QTemporaryDir dir(anotheruser::reachableTemplate());
    {
        ModelContainer made(dir.path());
        anotheruser::OwnerWrites written(made.database(StoreConfiguration::synced));
        written.commit();
    }
    const bool anotherUser = ScopedFilesystemUser::asAnotherUser();
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), anotherUser ? 0755 : 0555), 0);
    for (const QFileInfo& info : QDir(dir.path()).entryInfoList(QDir::Files)) {
        ASSERT_EQ(::chmod(info.filePath().toLocal8Bit().constData(), anotherUser ? 0644 : 0444), 0);
    }
    {
        ScopedFilesystemUser user;
        ModelContainer container(dir.path());
        ASSERT_FALSE(container.runsInMemory(StoreConfiguration::synced));
        try {
            const anotheruser::Seen seen =
                seenIn(readStoreImage(container.filePath(StoreConfiguration::synced)));
            EXPECT_EQ(seen.fault, "");
            EXPECT_EQ(seen.commit, 1);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    ::chmod(dir.path().toLocal8Bit().constData(), 0700);
}

// A Master whose store could not be read runs it in memory: its records are
// not there, and a peer's GET is answered with an error that says so, not
// with the snapshot of the empty store in memory. Its store's files another
// user's with a log beside them that cannot be read from here, or a file
// where its folder should be.
TEST(ReadOnlyStoreSnapshot, AMasterWhoseStoreRunsInMemoryAnswersAGetWithAnError) {
    struct Case {
        const char* cause;
        std::function<void(const QString& folder)> make;
    };
    const Case cases[] = {
        {"another user's files with a log beside them that cannot be read from here",
         [](const QString& folder) {
             QTemporaryDir source(anotheruser::reachableTemplate());
             ModelContainer owner(source.path());
             owner.mainContext().insert(std::make_shared<PallexAgent>());
             owner.mainContext().save();
             for (const StoreConfiguration configuration :
                  {StoreConfiguration::synced, StoreConfiguration::local}) {
                 const QString from = fileOf(source.path(), configuration);
                 ASSERT_TRUE(QFile::copy(from, fileOf(folder, configuration)));
                 ASSERT_TRUE(QFile::copy(from + "-wal", fileOf(folder, configuration) + "-wal"));
             }
             const bool anotherUser = ScopedFilesystemUser::asAnotherUser();
             ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), anotherUser ? 0755 : 0555), 0);
             for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
                 ASSERT_EQ(::chmod(info.filePath().toLocal8Bit().constData(), anotherUser ? 0644 : 0444), 0);
             }
         }},
        {"a file where its folder should be",
         [](const QString& folder) {
             ASSERT_TRUE(QDir(folder).removeRecursively());
             QFile blocker(folder);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        QTemporaryDir dir(anotheruser::reachableTemplate());
        ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
        const QString folder = dir.filePath(QStringLiteral("store"));
        ASSERT_TRUE(QDir().mkpath(folder));
        c.make(folder);
        std::unique_ptr<ModelContainer> container;
        {
            ScopedFilesystemUser user;
            container = std::make_unique<ModelContainer>(folder);
        }
        ASSERT_TRUE(container->runsInMemory(StoreConfiguration::synced));
        Preferences prefs(dir.filePath(QStringLiteral("prefs.ini")));
        StoreSnapshotRoutes routes(container->mainContext(), prefs);
        EXPECT_EQ(
            testsupport::runTask(routes.dumpDatabaseSnapshot()),
            cstest::answer(503, "Service Unavailable",
                           R"({"error":"This Master's store could not be read when it started and runs in )"
                           R"(memory: it has no snapshot to serve until it is restarted with its store )"
                           R"(readable"})"));
        container.reset();
        ::chmod(folder.toLocal8Bit().constData(), 0700);
    }
}

} // namespace
