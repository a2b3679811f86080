// Files another user owns, which this user may read but not write: every
// connection of the store reads them in a way that sees what their owner
// writes meanwhile, or as files nobody writes only when nothing beside them
// says otherwise, or not at all (the store in memory, with the cause); and
// every write says so in the store's words.

#include "StoreDiskFaults.h"

#include "store/GatewaySessionCache.h"
#include "store/ModelContainer.h"
#include "store/PallexAgent.h"
#include "store/StoreReads.h"
#include "support/AnotherUsersStore.h"
#include "support/StoreConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

using diskfaults::ScopedFilesystemUser;

const char* kReaderFilter = "ReadOnlyStoreFilesChild.*";
const char* kAnotherUsers = "its files belong to another user";

QString fileOf(const QString& folder, StoreConfiguration configuration) {
    return QDir(folder).filePath(ModelContainer::fileName(configuration));
}

// Another user's files (or, run as a plain user, files nobody may write),
// readable or not; the folder open to this user to write or only to read.
void handOver(const QString& folder, bool folderWritable) {
    const bool anotherUser = ScopedFilesystemUser::asAnotherUser();
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), folderWritable ? 0777 : (anotherUser ? 0755 : 0555)),
              0);
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        ASSERT_EQ(::chmod(info.filePath().toLocal8Bit().constData(), anotherUser ? 0644 : 0444), 0);
    }
}
void unreadable(const QString& file) {
    ASSERT_EQ(::chmod(file.toLocal8Bit().constData(), 0), 0);
}

std::string reason() {
    return ScopedFilesystemUser::asAnotherUser() ? "its files belong to another user"
                                                 : "its files cannot be written";
}

std::string notWritten(StoreConfiguration configuration, const QString& folder,
                       const std::string& why = reason()) {
    return std::string("The ") + configurationName(configuration) + " store at " +
           fileOf(folder, configuration).toStdString() + " can be read but not written, as " + why;
}

// A store with one agent, closed (nothing beside its files).
void makeStore(const QString& folder) {
    ModelContainer made(folder);
    made.mainContext().insert(std::make_shared<PallexAgent>());
    made.mainContext().save();
}

// The reader, a child process of another user (see AnotherUsersStore.h).
TEST(ReadOnlyStoreFilesChild, ReadsTheOwnersFilesEveryWay) {
    const std::optional<anotheruser::ReaderRun> run = anotheruser::readerRun();
    if (!run) {
        GTEST_SKIP() << "runs only as the reader of ReadOnlyStoreFiles";
    }
    ASSERT_TRUE(anotheruser::becomeTheReader());
    ModelContainer container(run->folder);
    ASSERT_EQ(container.recoveryNotices().size(), 2u);
    for (const StoreRecoveryNotice& notice : container.recoveryNotices()) {
        EXPECT_FALSE(notice.inMemory) << notice.message.toStdString();
    }
    const QString file = container.filePath(StoreConfiguration::synced);
    ASSERT_EQ(file, fileOf(run->folder, StoreConfiguration::synced));
    // Writes say what the start said, in the store's words.
    container.mainContext().insert(std::make_shared<PallexAgent>());
    try {
        container.mainContext().save();
        ADD_FAILURE() << "the window's save wrote";
    } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Saving failed: " + notWritten(StoreConfiguration::synced, run->folder, kAnotherUsers));
    }
    container.mainContext().rollback();
    try {
        ModelContext own(file, ModelContext::OwnConnection{});
        own.beginWrite();
        ADD_FAILURE() << "a context of its own connection began a write";
    } catch (const StoreError& e) {
        EXPECT_EQ(std::string(e.what()), notWritten(StoreConfiguration::synced, run->folder, kAnotherUsers));
    }
    anotheruser::readWhileTheOwnerWrites(
        {
            {"the window's connection",
             [&] {
                 try {
                     // As a page of the window reads: through the main context.
                     return anotheruser::readInTransaction(container.mainContext().connection());
                 } catch (const std::exception& e) {
                     return anotheruser::Seen{-1, e.what()};
                 }
             }},
            {"a read of its own",
             [&] {
                 QFuture<StoreRead<anotheruser::Seen>> read = readStoreInBackground<anotheruser::Seen>(
                     container, StoreConfiguration::synced,
                     [](SQLite::Database& db) { return anotheruser::readRows(db); });
                 read.waitForFinished();
                 StoreRead<anotheruser::Seen> result = read.takeResult();
                 return result.value ? *result.value : anotheruser::Seen{-1, result.error};
             }},
            {"a context of its own connection",
             [&] {
                 try {
                     ModelContext own(file, ModelContext::OwnConnection{});
                     return anotheruser::readInTransaction(own.connection());
                 } catch (const std::exception& e) {
                     return anotheruser::Seen{-1, e.what()};
                 }
             }},
        },
        run->expect(file));
}

// The owner writes (a session a commit, values rewritten in place, the log
// folded every 50-500 ms) while another user's process reads its files in a
// folder only the owner may write, through the window's connection, a read of
// its own and a context of its own connection, in both of the owner's cases
// (AnotherUsersStore.h).
TEST(ReadOnlyStoreFiles, ReadsWhileTheOwnerWritesAreWholeAndCurrentOrSayWhyNot) {
    if (!anotheruser::canBeTwoUsers()) {
        GTEST_SKIP() << "only root can be the owner and another user";
    }
    anotheruser::expectEveryOwnerCasePasses(QString::fromLatin1(kReaderFilter));
}

// Another user's files in a folder this user may not write, with a log or
// an index beside them that SQLite cannot read from here: their owner may be
// writing them, so they are not read at all; the store runs in memory and
// the notice says why.
TEST(ReadOnlyStoreFiles, AWritersFileBesideThatCannotBeReadKeepsTheStoreInMemory) {
    struct Case {
        const char* beside;
        bool log;
        bool emptyLog;
        bool index;
        bool readable;
        const char* named;
    };
    const Case cases[] = {
        {"a log with commits, no index", true, false, false, true, "its write-ahead log"},
        {"an empty log, no index", true, true, false, true, "its write-ahead log"},
        {"a log and an index this user may not read", true, false, true, false,
         "its write-ahead log and shared-memory index"},
        {"an index this user may not read, no log", false, false, true, false, "its shared-memory index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beside);
        QTemporaryDir source(anotheruser::reachableTemplate());
        QTemporaryDir dir(anotheruser::reachableTemplate());
        {
            // Copied while the owner has them open: its log holds a commit.
            ModelContainer owner(source.path());
            owner.mainContext().insert(std::make_shared<PallexAgent>());
            auto cached = std::make_shared<GatewaySessionCache>();
            cached->setId("cached");
            owner.mainContext().insert(cached);
            owner.mainContext().save();
            for (const StoreConfiguration configuration :
                 {StoreConfiguration::synced, StoreConfiguration::local}) {
                const QString from = fileOf(source.path(), configuration);
                const QString to = fileOf(dir.path(), configuration);
                ASSERT_TRUE(QFile::copy(from, to));
                if (c.log && c.emptyLog) {
                    QFile log(to + "-wal");
                    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
                } else if (c.log) {
                    ASSERT_GT(QFileInfo(from + "-wal").size(), 0);
                    ASSERT_TRUE(QFile::copy(from + "-wal", to + "-wal"));
                }
                if (c.index) {
                    ASSERT_TRUE(QFile::copy(from + "-shm", to + "-shm"));
                }
            }
        }
        handOver(dir.path(), false);
        for (const StoreConfiguration configuration :
             {StoreConfiguration::synced, StoreConfiguration::local}) {
            if (!c.readable) {
                unreadable(fileOf(dir.path(), configuration) + "-shm");
            }
        }
        std::unique_ptr<ModelContainer> container;
        {
            ScopedFilesystemUser user;
            container = std::make_unique<ModelContainer>(dir.path());
        }
        ASSERT_EQ(container->recoveryNotices().size(), 2u);
        for (const StoreRecoveryNotice& notice : container->recoveryNotices()) {
            EXPECT_TRUE(notice.inMemory);
            EXPECT_TRUE(container->runsInMemory(notice.configuration));
            const QString name = QString::fromLatin1(configurationName(notice.configuration));
            EXPECT_EQ(notice.message,
                      QStringLiteral(
                          "The %1 store at %2 cannot be read safely: %3, and %4 beside it cannot be read "
                          "from here, so changes another program writes to it would not be seen. It is "
                          "not used; changes made in this session will not be kept. Restart the "
                          "application once the owner of the files has closed it.")
                          .arg(name, fileOf(dir.path(), notice.configuration),
                               QString::fromStdString(reason()), QString::fromLatin1(c.named)));
        }
        container.reset();
        ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    }
}

// Another user's files that SQLite opens for reading only: in a folder this
// user may write (read through their log and index), and in one it may only
// read with nothing beside them (read as files nobody writes). Every
// connection of the store reads them: the window's, a read of its own, a
// context of its own connection; every write says why it cannot, in the
// store's words. A log that comes beside files read as unchanging is said by
// the next connection, which does not read them.
TEST(ReadOnlyStoreFiles, EveryConnectionReadsThemAndEveryWriteSaysWhyNot) {
    for (const bool folderWritable : {true, false}) {
        SCOPED_TRACE(folderWritable ? "a folder this user may write" : "a folder this user may only read");
        QTemporaryDir dir(anotheruser::reachableTemplate());
        makeStore(dir.path());
        handOver(dir.path(), folderWritable);
        const QString synced = fileOf(dir.path(), StoreConfiguration::synced);
        const QString local = fileOf(dir.path(), StoreConfiguration::local);
        std::unique_ptr<ModelContainer> container;
        {
            ScopedFilesystemUser user;
            container = std::make_unique<ModelContainer>(dir.path());
            ASSERT_EQ(container->recoveryNotices().size(), 2u);
            EXPECT_FALSE(container->recoveryNotices().front().inMemory);
            EXPECT_EQ(container->mainContext().fetchCount<PallexAgent>(), 1);
            // What a read of its own runs, on this thread (the one that
            // reaches the files as the other user).
            std::int64_t agents = -1;
            try {
                storereads::inReadTransaction(synced, [&](SQLite::Database& db) {
                    agents = db.execAndGet(R"(SELECT count(*) FROM "PallexAgent")").getInt64();
                });
            } catch (const std::exception& e) {
                ADD_FAILURE() << "a read of its own: " << e.what();
            }
            EXPECT_EQ(agents, 1);
            for (const auto& [file, configuration] : {std::pair{synced, StoreConfiguration::synced},
                                                      std::pair{local, StoreConfiguration::local}}) {
                try {
                    ModelContext own(file, ModelContext::OwnConnection{}, nullptr,
                                     std::chrono::milliseconds(0), configuration);
                    EXPECT_GT(own.connection().execAndGet("SELECT count(*) FROM sqlite_master").getInt64(),
                              0);
                    try {
                        own.beginWrite();
                        ADD_FAILURE() << "a context of its own connection began a write";
                    } catch (const StoreError& e) {
                        EXPECT_EQ(std::string(e.what()), notWritten(configuration, dir.path()));
                    }
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "a context of its own connection: " << e.what();
                }
            }
            // The window's saves, to either file.
            const std::vector<std::pair<StoreConfiguration, std::function<void(ModelContext&)>>> saves = {
                {StoreConfiguration::synced,
                 [](ModelContext& context) { context.insert(std::make_shared<PallexAgent>()); }},
                {StoreConfiguration::local,
                 [](ModelContext& context) {
                     auto cached = std::make_shared<GatewaySessionCache>();
                     cached->setId("cached");
                     context.insert(cached);
                 }},
            };
            for (const auto& [configuration, change] : saves) {
                change(container->mainContext());
                try {
                    container->mainContext().save();
                    ADD_FAILURE() << "the window's save wrote";
                } catch (const StoreError& e) {
                    EXPECT_EQ(std::string(e.what()),
                              "Saving failed: " + notWritten(configuration, dir.path()));
                }
                container->mainContext().rollback();
            }
        }
        if (!folderWritable) {
            const std::string said = "The store file " + synced.toStdString() +
                                     " was read as a file nobody writes, but another process writes it now (";
            const std::string afterwards =
                ") and what it writes would not be seen; restart the application to read it as it is now";
            const auto agentsByTheWindow = [&] {
                try {
                    return std::to_string(container->mainContext().fetchCount<PallexAgent>());
                } catch (const StoreError& e) {
                    return std::string(e.what());
                }
            };
            const auto agentsReadApart = [&] {
                try {
                    std::string agents;
                    storereads::inReadTransaction(synced, [&](SQLite::Database& db) {
                        agents =
                            std::to_string(db.execAndGet(R"(SELECT count(*) FROM "PallexAgent")").getInt64());
                    });
                    return agents;
                } catch (const std::exception& e) {
                    return std::string(e.what());
                }
            };
            // The owner writes and closes them: nothing is beside them, but
            // what the window's connection read of them is old.
            ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0700), 0);
            ASSERT_EQ(::chmod(synced.toLocal8Bit().constData(), 0600), 0);
            {
                SQLite::Database owner(synced.toStdString(), SQLite::OPEN_READWRITE,
                                       testsupport::kStoreBusyMs);
                owner.exec(R"(INSERT INTO "PallexAgent" ("id", "name") VALUES ('another', 'another'))");
            }
            handOver(dir.path(), false);
            ASSERT_FALSE(QFile::exists(synced + "-wal") || QFile::exists(synced + "-shm"));
            {
                ScopedFilesystemUser user;
                EXPECT_EQ(agentsByTheWindow(), said + "it has changed since it was opened" + afterwards);
                EXPECT_EQ(agentsReadApart(), "2") << "a connection opened now reads the file as it is";
            }
            // The owner opens them again: its log is beside them.
            QFile log(synced + "-wal");
            ASSERT_TRUE(log.open(QIODevice::WriteOnly));
            log.close();
            ScopedFilesystemUser user;
            const std::string logBeside = said + "its write-ahead log is beside it" + afterwards;
            EXPECT_EQ(agentsByTheWindow(), logBeside);
            EXPECT_EQ(agentsReadApart(), logBeside);
            try {
                ModelContext own(synced, ModelContext::OwnConnection{});
                ADD_FAILURE() << "a context of its own connection opened";
            } catch (const StoreError& e) {
                EXPECT_EQ(std::string(e.what()), logBeside);
            }
        }
        container.reset();
        ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    }
}

} // namespace
