// A Master's store file replaced by a rename while snapshot reads run, as a
// backup restore or a copy-and-rename sync tool does: the reads that open the
// file by path after it fail with a clear error, the window's save reports it,
// and nothing ends the process.

#include "../store/StoreDiskFaults.h"
#include "SyncStoreFixture.h"

#include "confignode/SnapshotStoreReader.h"
#include "store/StoreFileIdentity.h"
#include "store/StoreReads.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace synctest;

namespace {

TEST(StoreFileReplaced, ReadsAfterARenameFailClearlyAndTheWindowsSaveReportsIt) {
    const std::function<void(const QString&)> reads[] = {
        [](const QString& file) { (void)readStoreImage(file); },
        [](const QString& file) {
            storereads::inReadTransaction(file, [](SQLite::Database& db) {
                (void)db.execAndGet(R"(SELECT count(*) FROM "AgentSession")");
            });
        },
    };
    // The crash this guards against came in some runs only.
    for (int round = 0; round < 5; ++round) {
        Node master;
        for (int i = 1; i <= 40; ++i) {
            auto s = master.addSession(uuid(i), "2025-03-01T09:00:00Z", std::nullopt, "session");
            master.addEvent(uuid(1000 + i), s, std::string(256, 'x'));
        }
        master.context().save();
        const QString file = master.syncedFile();
        const std::string replaced = storefile::replacedText(file.toStdString());

        std::atomic<bool> renamed{false};
        std::array<std::atomic<int>, 2> started{};
        struct Seen {
            int failedAsReplaced = 0;
            std::vector<std::string> unexpected;
        };
        std::array<Seen, 2> seen;
        std::vector<std::thread> readers;
        for (std::size_t r = 0; r < 2; ++r) {
            readers.emplace_back([&, r] {
                int after = 0;
                while (after < 20) {
                    const bool wasRenamed = renamed.load();
                    ++started[r];
                    try {
                        reads[r](file);
                        if (wasRenamed) {
                            seen[r].unexpected.push_back("a read after the rename succeeded");
                        }
                    } catch (const std::exception& e) {
                        // One that began while the file was being renamed may fail so as well.
                        if (e.what() != replaced) {
                            seen[r].unexpected.push_back(e.what());
                        } else if (wasRenamed) {
                            ++seen[r].failedAsReplaced;
                        }
                    }
                    after += wasRenamed;
                }
            });
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return started[0] > 2 && started[1] > 2; }, 60s));
        // A consistent copy put in the store's place by a rename.
        const QString copy = file + QStringLiteral(".restored");
        master.container()
            .database(StoreConfiguration::synced)
            .exec("VACUUM INTO '" + copy.toStdString() + "'");
        ASSERT_EQ(std::rename(copy.toLocal8Bit().constData(), file.toLocal8Bit().constData()), 0);
        renamed = true;
        // The window reads on over its own connection meanwhile.
        for (int i = 0; i < 20; ++i) {
            EXPECT_TRUE(master.session(uuid(1 + i)));
        }
        for (std::thread& t : readers) {
            t.join();
        }
        for (std::size_t r = 0; r < 2; ++r) {
            EXPECT_EQ(seen[r].failedAsReplaced, 20) << "round " << round << ", read " << r;
            EXPECT_TRUE(seen[r].unexpected.empty())
                << "round " << round << ", read " << r << ": " << seen[r].unexpected.front();
        }

        // The window's save is refused, not written into the file moved away.
        const std::shared_ptr<AgentSession> held = master.session(uuid(1));
        ASSERT_TRUE(held);
        held->setTitle(std::string("after the rename"));
        try {
            master.context().save();
            ADD_FAILURE() << "round " << round << ": the save went into the replaced file";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find(replaced), std::string::npos) << e.what();
        }
        master.context().rollback();
    }
}

// A folder this user can no longer read: a peer's snapshot read says so, with
// the system's reason, in the words the window's save uses.
TEST(StoreFileReplaced, ASnapshotReadOfAFolderThatCannotBeReadSaysWhy) {
    Node master;
    master.addSession(uuid(1), "2025-03-01T09:00:00Z", std::nullopt, "session");
    master.context().save();
    const QString file = master.syncedFile();
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    ASSERT_EQ(::chmod(folder.constData(), 0), 0);
    std::string said;
    {
        diskfaults::ScopedFilesystemUser user;
        try {
            (void)readStoreImage(file);
        } catch (const StoreError& e) {
            said = e.what();
        }
    }
    ::chmod(folder.constData(), 0700);
    EXPECT_EQ(said, storefile::unreadableText(file.toStdString(), "Permission denied"));
}

} // namespace
