#include "StoreFixture.h"

#include "core/AppLogger.h"
#include "core/Clock.h"
#include "core/EventBus.h"
#include "store/PallexAgent.h"
#include "support/StoreConnection.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

using ModelContainerTest = StoreFixture;

TEST_F(ModelContainerTest, OpensBothFilesWithWalForeignKeysAndSchemaVersion) {
    for (StoreConfiguration c : {StoreConfiguration::synced, StoreConfiguration::local}) {
        auto& db = container().database(c);
        EXPECT_EQ(container().filePath(c), QDir(folder()).filePath(ModelContainer::fileName(c)));
        EXPECT_TRUE(QFile::exists(container().filePath(c)));
        EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
        EXPECT_EQ(db.execAndGet("PRAGMA foreign_keys").getInt(), 1);
        EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), standardStoreSchema().latestVersion(c));
    }
    EXPECT_TRUE(container().recoveryNotices().empty());
    EXPECT_EQ(ModelContainer::fileName(StoreConfiguration::synced), "Synced.sqlite");
    EXPECT_EQ(ModelContainer::fileName(StoreConfiguration::local), "Local.sqlite");
}

TEST_F(ModelContainerTest, LargeCommitsReachTheDatabaseFileWhileOpen) {
    // The write-ahead log is folded back into the file while the store stays
    // open, and not only when it closes, however many large commits come.
    auto& db = container().database(StoreConfiguration::synced);
    const QString file = container().filePath(StoreConfiguration::synced);
    db.exec("CREATE TABLE \"Bulk\" (\"x\" BLOB)");
    const std::string chunk(64 * 1024, 'x');
    const qint64 perCommit = 80 * qint64(chunk.size());
    for (int commit = 1; commit <= 4; ++commit) {
        db.exec("BEGIN IMMEDIATE");
        SQLite::Statement insert(db, "INSERT INTO \"Bulk\" VALUES (?)");
        for (int i = 0; i < 80; ++i) {
            insert.bind(1, chunk.data(), static_cast<int>(chunk.size()));
            insert.exec();
            insert.reset();
        }
        db.exec("COMMIT");
        ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(file).size() >= commit * perCommit; },
                                           std::chrono::seconds(30)))
            << commit;
    }
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM \"Bulk\"").getInt(), 320);
}

namespace {

// The write-ahead log as its index file shows it: the frames it holds and how
// many of them are folded into the database file already.
struct WalIndex {
    std::uint32_t frames = 0;
    std::uint32_t folded = 0;
};

WalIndex walIndexOf(const QString& databaseFile) {
    QFile shm(databaseFile + QStringLiteral("-shm"));
    WalIndex out;
    if (!shm.open(QIODevice::ReadOnly)) {
        return out;
    }
    // The header's mxFrame at byte 16, the checkpoint's nBackfill at byte 96,
    // in the machine's byte order.
    const QByteArray head = shm.read(100);
    if (head.size() == 100) {
        std::memcpy(&out.frames, head.constData() + 16, sizeof out.frames);
        std::memcpy(&out.folded, head.constData() + 96, sizeof out.folded);
    }
    return out;
}

} // namespace

// A commit of the window's connection that takes the log past a thousand
// pages does not fold it back itself: right after it, the log's frames are
// not in the database file yet, and the container's checkpointer thread then
// folds them (inline, a fold of tens of MB held a save for most of a second).
TEST_F(ModelContainerTest, TheWindowsCommitsLeaveALongLogToTheCheckpointer) {
    auto& db = container().database(StoreConfiguration::synced);
    const QString file = container().filePath(StoreConfiguration::synced);
    db.exec("CREATE TABLE \"Bulk\" (\"x\" BLOB)");
    const std::string chunk(64 * 1024, 'x');
    // The checkpointer may fold a log before it is looked at on a busy
    // machine, never before the commit returns: a few commits, one seen is enough.
    bool leftToTheCheckpointer = false;
    WalIndex seen;
    for (int commit = 1; commit <= 5 && !leftToTheCheckpointer; ++commit) {
        db.exec("BEGIN IMMEDIATE");
        SQLite::Statement insert(db, "INSERT INTO \"Bulk\" VALUES (?)");
        for (int i = 0; i < 80; ++i) {
            insert.bind(1, chunk.data(), static_cast<int>(chunk.size()));
            insert.exec();
            insert.reset();
        }
        db.exec("COMMIT");
        seen = walIndexOf(file);
        leftToTheCheckpointer = seen.frames >= 1000 && seen.folded < seen.frames;
    }
    EXPECT_TRUE(leftToTheCheckpointer) << "the commit folded the log itself: " << seen.folded << " of "
                                       << seen.frames << " frames folded as it returned";
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const WalIndex now = walIndexOf(file);
            return now.folded == now.frames;
        },
        std::chrono::seconds(30)))
        << "the checkpointer never folded the log";
}

// A save of the window that finds the writer lock taken by another
// connection looks for it again every millisecond, not at SQLite's own
// growing intervals (up to 100 ms apart), so it takes a lock let go at its
// next try.
TEST_F(ModelContainerTest, AWindowSaveTakesAWriterLockLetGoAtItsNextTry) {
    constexpr std::uint64_t kTriesHeld = 20;
    SQLite::Database other(container().filePath(StoreConfiguration::synced).toStdString(),
                           SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
    other.exec("BEGIN IMMEDIATE");
    const std::uint64_t before = ModelContainer::writerLockRetries();
    std::atomic<std::uint64_t> atRelease{0};
    // Lets the lock go once the save has tried that often (or after seconds,
    // should it never try: then the save still lands within its 5 s).
    std::thread releaser([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (ModelContainer::writerLockRetries() - before < kTriesHeld &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        other.exec("ROLLBACK");
        atRelease = ModelContainer::writerLockRetries();
    });
    auto agent = std::make_shared<PallexAgent>();
    context().insert(agent);
    EXPECT_NO_THROW(context().save());
    const std::uint64_t after = ModelContainer::writerLockRetries();
    releaser.join();
    EXPECT_GE(atRelease - before, kTriesHeld) << "the save did not look for the lock every millisecond";
    // Only a try that failed before the lock went may be counted after it.
    EXPECT_LE(after - atRelease, 1u) << "the lock let go was not taken at the next try";
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "PallexAgent"), 1);
}

TEST_F(ModelContainerTest, TheLogStaysBoundedOnceItsFoldingThreadFails) {
    // The thread that folds the write-ahead log cannot read the file (the
    // window's connection holds it exclusively): the window's commits fold
    // the log themselves, and it stays near the mark however much is written.
    auto& db = container().database(StoreConfiguration::synced);
    const QString wal = container().filePath(StoreConfiguration::synced) + QStringLiteral("-wal");
    db.exec("CREATE TABLE \"Bulk\" (\"x\" BLOB)");
    const qint64 page = db.execAndGet("PRAGMA page_size").getInt64();
    const auto commitPages = [&](int pages) {
        db.exec("INSERT INTO \"Bulk\" VALUES (zeroblob(" + std::to_string(pages * page) + "))");
    };
    ASSERT_FALSE(container().checkpointsFail());
    db.exec("PRAGMA locking_mode = EXCLUSIVE");
    commitPages(1100); // past the mark: the thread is asked, and fails
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return container().checkpointsFail(); }, std::chrono::seconds(30)));
    for (int i = 0; i < 10; ++i) {
        commitPages(400);
    }
    // 5,100 pages were written; the log never held much more than the mark
    // and one commit.
    const qint64 logSize = QFileInfo(wal).size();
    EXPECT_LT(logSize, 2000 * (page + 24)) << logSize / (page + 24) << " pages";
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM \"Bulk\"").getInt(), 11);
    // The file shared again (the lock goes with the next access), the thread
    // folds once more.
    db.exec("PRAGMA locking_mode = NORMAL");
    commitPages(1100);
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return !container().checkpointsFail(); }, std::chrono::seconds(30)));
}

// A long write leaves the log far past its bound; the folding thread empties
// it. The window's own commits never cut it: that took them tens of
// milliseconds on a busy disk, and waits for every reader of the log.
TEST_F(ModelContainerTest, TheFoldingThreadNotTheWindowsCommitCutsALongWritesLogBack) {
    auto& db = container().database(StoreConfiguration::synced);
    EXPECT_EQ(db.execAndGet("PRAGMA journal_size_limit").getInt64(), -1);
    const QString wal = container().filePath(StoreConfiguration::synced) + QStringLiteral("-wal");
    db.exec("CREATE TABLE \"Bulk\" (\"x\" BLOB)");
    const qint64 page = db.execAndGet("PRAGMA page_size").getInt64();
    constexpr qint64 kBound = 8 * 1024 * 1024;
    const std::string longRow = "INSERT INTO \"Bulk\" VALUES (zeroblob(" + std::to_string(kBound * 3 / 2) + "))";
    // A long row written over a connection of its own, as a part writes.
    const auto writeAsAPart = [&](bool noted) {
        SQLite::Database part(container().filePath(StoreConfiguration::synced).toStdString(),
                              SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        part.exec(longRow);
        if (noted) {
            ModelContainer::noteLongWrite();
        }
    };
    {
        // Another connection reads meanwhile: a commit that cut the log back
        // (or folded it whole) would wait for it, looking for the lock again
        // every millisecond.
        SQLite::Database reader(container().filePath(StoreConfiguration::synced).toStdString(),
                                SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        reader.exec("BEGIN");
        EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM \"Bulk\"").getInt(), 0);
        const std::uint64_t retries = ModelContainer::writerLockRetries();
        db.exec(longRow);
        EXPECT_EQ(ModelContainer::writerLockRetries(), retries) << "the window's commit waited for a reader";
        EXPECT_GT(QFileInfo(wal).size(), kBound);
        reader.exec("COMMIT");
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(wal).size() <= kBound; }, std::chrono::seconds(30)))
        << QFileInfo(wal).size() / (page + 24) << " pages";
    EXPECT_FALSE(container().checkpointsFail());
    db.exec("INSERT INTO \"Bulk\" VALUES (zeroblob(10))");
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM \"Bulk\"").getInt(), 2);

    // A long write of a connection of its own (as a part's) folds its log
    // itself; the window's next commit has the thread cut it back too.
    writeAsAPart(false);
    ASSERT_GT(QFileInfo(wal).size(), kBound);
    // The window saves now and then meanwhile, as it does.
    QElapsedTimer sinceSave;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            if (!sinceSave.isValid() || sinceSave.elapsed() >= 100) {
                db.exec("INSERT INTO \"Bulk\" VALUES (zeroblob(10))");
                sinceSave.start();
            }
            return QFileInfo(wal).size() <= kBound;
        },
        std::chrono::seconds(30)))
        << QFileInfo(wal).size() / (page + 24) << " pages";
    EXPECT_GE(db.execAndGet("SELECT count(*) FROM \"Bulk\"").getInt(), 4);

    // A part's long write, noted as the part runner's commits note it, is
    // cut back with no commit of the window after it.
    const std::int64_t rows = db.execAndGet("SELECT count(*) FROM \"Bulk\"").getInt64();
    writeAsAPart(true);
    ASSERT_GT(QFileInfo(wal).size(), kBound);
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(wal).size() <= kBound; }, std::chrono::seconds(30)))
        << QFileInfo(wal).size() / (page + 24) << " pages";
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM \"Bulk\"").getInt64(), rows + 1);
}

// A part folds its long write's log itself and leaves the file long. The
// window's next save is a small commit that starts the log over: it finds the
// file long and has the folding thread cut it back. The save neither cuts it
// nor waits for the log's readers to do so: a cut waits for every one of them.
TEST_F(ModelContainerTest, AWindowsSmallSaveHasTheFoldingThreadCutALogAPartLeftLong) {
    const QString file = container().filePath(StoreConfiguration::synced);
    const QString wal = file + QStringLiteral("-wal");
    constexpr qint64 kBound = 8 * 1024 * 1024;
    {
        // Over a connection of its own, as a part writes: no commit of it
        // reaches the window's connection.
        SQLite::Database part(file.toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        part.exec("CREATE TABLE \"Bulk\" (\"x\" BLOB)");
        part.exec("INSERT INTO \"Bulk\" VALUES (zeroblob(" + std::to_string(kBound * 3 / 2) + "))");
        SQLite::Statement fold(part, "PRAGMA wal_checkpoint(PASSIVE)");
        ASSERT_TRUE(fold.executeStep());
        ASSERT_EQ(fold.getColumn(0).getInt(), 0);
        ASSERT_EQ(fold.getColumn(1).getInt(), fold.getColumn(2).getInt()) << "the part folded its whole log";
    }
    ASSERT_GT(QFileInfo(wal).size(), kBound);
    // Another connection reads across the save: nothing can cut the log while
    // it does, and a save that tried would wait for it, looking for the lock
    // again every millisecond.
    SQLite::Database reader(file.toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
    reader.exec("BEGIN");
    EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM \"Bulk\"").getInt(), 1);
    const std::uint64_t retries = ModelContainer::writerLockRetries();
    context().insert(std::make_shared<PallexAgent>());
    context().save();
    EXPECT_EQ(ModelContainer::writerLockRetries(), retries)
        << "the window's save waited for a reader of the log";
    ASSERT_LT(walIndexOf(file).frames, 1000u) << "the save started the log over: a small commit";
    EXPECT_GT(QFileInfo(wal).size(), kBound);
    reader.exec("COMMIT");
    // No save after it: the save asked the thread, which cuts once the reader is gone.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return QFileInfo(wal).size() <= kBound; }, std::chrono::seconds(30)))
        << QFileInfo(wal).size() << " bytes";
    EXPECT_FALSE(container().checkpointsFail());
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "PallexAgent"), 1);
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::synced, "Bulk"), 1);
}

TEST_F(ModelContainerTest, MigrationStepsRunOnceEachEvenWhenAddedOutOfOrder) {
    m_container.reset();
    QTemporaryDir dir;
    StoreSchema schema;
    addCoreStoreRecords(schema);
    schema.add(StoreConfiguration::local, 3, "third",
               {"CREATE TABLE \"T\" (x INTEGER)", "INSERT INTO \"T\" VALUES (3)"});
    { ModelContainer first(dir.path(), schema); }
    // Another area's step numbered below one already applied still runs, once.
    schema.add(StoreConfiguration::local, 2, "second", {"INSERT INTO \"T\" VALUES (2)"});
    schema.add(StoreConfiguration::local, 4, "fourth", {"INSERT INTO \"T\" VALUES (4)"});
    { ModelContainer second(dir.path(), schema); }
    ModelContainer third(dir.path(), schema);
    auto& db = third.database(StoreConfiguration::local);
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 4);
    EXPECT_EQ(db.execAndGet("SELECT group_concat(x) FROM \"T\"").getString(), "3,2,4");
    EXPECT_TRUE(third.recoveryNotices().empty());
}

TEST_F(ModelContainerTest, AFailingSchemaStepLeavesTheFileInPlace) {
    m_container.reset();
    QTemporaryDir dir;
    { ModelContainer first(dir.path()); }
    StoreSchema schema = standardStoreSchema();
    schema.add(StoreConfiguration::synced, 50, "broken", {"CREATE TABLE \"PallexAgent\" (x)"});
    ScopedLogCapture capture;
    ModelContainer second(dir.path(), schema);
    ASSERT_EQ(second.recoveryNotices().size(), 1u);
    const auto& notice = second.recoveryNotices()[0];
    EXPECT_TRUE(notice.inMemory);
    EXPECT_TRUE(notice.movedTo.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList({"*.corrupt-*"}).size(), 0);
    EXPECT_EQ(second.filePath(StoreConfiguration::synced), ":memory:");
    EXPECT_THROW(second.mainContext().fetch<PallexAgent>(), StoreError) << "errors, not a crash";
    // The old file is untouched and opens with the schema it knows.
    ModelContainer third(dir.path());
    EXPECT_TRUE(third.recoveryNotices().empty());
}

TEST_F(ModelContainerTest, SchemaRejectsTakenOrInvalidVersions) {
    StoreSchema schema;
    addCoreStoreRecords(schema);
    EXPECT_THROW(schema.add(StoreConfiguration::synced, 1, "clash", {"SELECT 1"}), std::logic_error);
    EXPECT_THROW(schema.add(StoreConfiguration::local, 0, "zero", {"SELECT 1"}), std::logic_error);
    EXPECT_NO_THROW(schema.add(StoreConfiguration::local, 2, "next", {"SELECT 1"}));
}

struct UnreadableCase {
    const char* name;
    std::function<void(const QString& path)> spoil;
};

class ModelContainerRecovery : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(ModelContainerRecovery, MovesUnreadableStoreAsideAndStartsFresh) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("Synced.sqlite");
    {
        ModelContainer first(dir.path());
        auto agent = std::make_shared<PallexAgent>();
        first.mainContext().insert(agent);
        first.mainContext().save();
    }
    GetParam().spoil(path);
    QFile spoiled(path);
    ASSERT_TRUE(spoiled.open(QIODevice::ReadOnly));
    const QByteArray before = spoiled.readAll();
    spoiled.close();

    ScopedLogCapture capture;
    std::vector<AppError> published;
    auto subscription = EventBus::shared().subscribe([&](const AppRuntimeEvent& e) {
        if (const auto* error = e.as<AppRuntimeEvent::ErrorEmitted>()) {
            published.push_back(error->error);
        }
    });
    ManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    ModelContainer container(dir.path(), standardStoreSchema(), clock);

    const QString aside = path + ".corrupt-20260304-050607";
    ASSERT_EQ(container.recoveryNotices().size(), 1u);
    const auto& notice = container.recoveryNotices().front();
    EXPECT_EQ(notice.configuration, StoreConfiguration::synced);
    EXPECT_EQ(notice.movedTo, aside);
    EXPECT_FALSE(notice.inMemory);
    EXPECT_TRUE(notice.message.contains(aside));
    QFile moved(aside);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), before) << "the unreadable file is kept byte for byte";
    EXPECT_GE(capture.sink().count("moved aside"), 1u);
    ASSERT_EQ(published.size(), 1u) << "the shell hears of it on the event bus";
    EXPECT_EQ(published[0].message, notice.message.toStdString());

    // The fresh store works and sits where the old one was.
    EXPECT_EQ(container.filePath(StoreConfiguration::synced), path);
    EXPECT_EQ(container.mainContext().fetchCount<PallexAgent>(), 0);
    container.mainContext().insert(std::make_shared<PallexAgent>());
    container.mainContext().save();
    EXPECT_EQ(container.mainContext().fetchCount<PallexAgent>(), 1);
    EXPECT_TRUE(container.filePath(StoreConfiguration::local).endsWith("Local.sqlite"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelContainerRecovery,
                         ::testing::Values(UnreadableCase{"NotADatabase",
                                                          [](const QString& path) {
                                                              QFile::remove(path + "-wal");
                                                              QFile::remove(path + "-shm");
                                                              QFile f(path);
                                                              f.open(QIODevice::WriteOnly |
                                                                     QIODevice::Truncate);
                                                              f.write(QByteArray(8192, 'x'));
                                                          }},
                                           UnreadableCase{"NewerSchema",
                                                          [](const QString& path) {
                                                              SQLite::Database db(path.toStdString(),
                                                                                  SQLite::OPEN_READWRITE,
                                                                                  testsupport::kStoreBusyMs);
                                                              db.exec("PRAGMA user_version = 99");
                                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SharedModelContainer, IsOneContainerAcrossThreads) {
    testsupport::TempHome home;
    auto first = std::async(std::launch::async, [] { return &sharedModelContainer(); });
    auto second = std::async(std::launch::async, [] { return &sharedModelContainer(); });
    ModelContainer* a = first.get();
    ModelContainer* b = second.get();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, &sharedModelContainer());
    EXPECT_EQ(a->folder(), defaultStoreFolder());
    EXPECT_EQ(a->mainContext().thread(), QCoreApplication::instance()->thread());
}

// The start-up opens the shared container on a thread of its own while the
// window's thread builds the application: the context must still answer on
// the thread it is opened for once the opening thread has ended.
TEST(ModelContainerThreads, TheMainContextBelongsToTheThreadItIsOpenedFor) {
    QTemporaryDir dir;
    QThread owner;
    owner.start();
    std::unique_ptr<ModelContainer> container;
    std::thread([&] {
        container =
            std::make_unique<ModelContainer>(dir.path(), standardStoreSchema(), Clock::system(), &owner);
    }).join();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->mainContext().thread(), &owner);
    std::promise<QThread*> ranOn;
    QMetaObject::invokeMethod(
        &container->mainContext(), [&ranOn] { ranOn.set_value(QThread::currentThread()); },
        Qt::QueuedConnection);
    auto answer = ranOn.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(answer.get(), &owner);
    owner.quit();
    owner.wait();
}

TEST(ModelContainerFiles, StoreFolderAndEveryFileAreTheUsersOnly) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("store"));
    const auto privateFile = QFile::ReadOwner | QFile::WriteOwner;
    auto openFiles = [&] {
        QStringList out;
        for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
            if ((QFile::permissions(info.filePath()) & 0x7077) != privateFile) {
                out << info.fileName();
            }
        }
        return out;
    };
    auto addAgent = [](ModelContainer& c) {
        c.mainContext().insert(std::make_shared<PallexAgent>());
        c.mainContext().save();
    };
    {
        ModelContainer container(folder);
        addAgent(container);
        // The journal and the shared memory exist while the store is open.
        EXPECT_TRUE(QFile::exists(container.filePath(StoreConfiguration::synced) + QStringLiteral("-wal")));
        EXPECT_TRUE(QFile::exists(container.filePath(StoreConfiguration::synced) + QStringLiteral("-shm")));
        EXPECT_TRUE(openFiles().isEmpty()) << openFiles().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(QFile::permissions(folder) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Files an older install left readable by everyone are narrowed on opening.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        ASSERT_TRUE(
            QFile::setPermissions(info.filePath(), privateFile | QFile::ReadGroup | QFile::ReadOther));
    }
    ModelContainer container(folder);
    addAgent(container);
    EXPECT_TRUE(openFiles().isEmpty()) << openFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(container.mainContext().fetch<PallexAgent>().size(), 2u);
}
