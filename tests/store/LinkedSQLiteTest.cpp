// The store runs on the SQLite built into the application from the pinned
// amalgamation: a release with the write-ahead-log reset race mended (3.51.3),
// never the system's library.

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

TEST(LinkedSQLite, IsThePinnedReleaseWithTheLogResetRaceMended) {
    EXPECT_GE(sqlite3_libversion_number(), 3051003);
    EXPECT_STREQ(sqlite3_sourceid(), CORVENAL_SQLITE_PINNED_SOURCE_ID);
    // The header every file compiled against is the library linked.
    EXPECT_EQ(sqlite3_libversion_number(), SQLITE_VERSION_NUMBER);
    EXPECT_STREQ(sqlite3_sourceid(), SQLITE_SOURCE_ID);
}

TEST(LinkedSQLite, IsBuiltAsTheStoreNeedsIt) {
    // Serialized, as the store's connections move between threads.
    EXPECT_EQ(sqlite3_threadsafe(), 1);
    for (const char* option : {"SECURE_DELETE", "ENABLE_COLUMN_METADATA", "OMIT_SHARED_CACHE"}) {
        EXPECT_EQ(sqlite3_compileoption_used(option), 1) << option;
    }
    // A busy connection waits in milliseconds, not whole seconds.
    EXPECT_LT(sqlite3_sleep(1), 1000);
}

TEST(LinkedSQLite, NoSystemLibraryIsMapped) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const std::string text = maps.readAll().toStdString();
    EXPECT_EQ(text.find("libsqlite3"), std::string::npos) << text;
}
