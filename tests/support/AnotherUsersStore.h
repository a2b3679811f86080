#pragma once

// Another user's store, written by its owner while this user reads it, for
// the store's and the sync's tests (header-only; they link the store).
//
// The test process, as root, is the owner. The reader is a child process of
// the same test executable that gives up root for good, every thread of it,
// as a second user of the machine is: a thread that only reaches files as
// another user (setfsuid) would not do, as SQLite shares one mapping of the
// shared-memory index and one set of locks among the connections of a
// process, so a reader there reads through the owner's. Only root can be
// two users; elsewhere the tests that need it skip.
//
// The owner's commit k adds a session titled k with kEvents events of k's
// content, deletes the session of commit k - kKept, and writes k over the
// title and the events of a session kept from the start (values rewritten in
// place). A read of one moment finds every session's events of its title,
// and the sessions of the kKept commits up to the kept session's title.

#include "store/ModelContainer.h"
#include "store/StoreFileAccess.h"
#include "support/StoreConnection.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace anotheruser {

inline constexpr uid_t kReader = 65534; // nobody
inline constexpr int kEvents = 12;
inline constexpr int kKept = 20;
// Commits each way of reading sees go by (or refusals it says) before the
// reader says it caught up.
inline constexpr int kCommitsSeen = 100;
// What the reader is given: the folder, and which case it reads.
inline constexpr const char* kFolderVariable = "CORVENAL_ANOTHER_USERS_STORE";
inline constexpr const char* kCaseVariable = "CORVENAL_ANOTHER_USERS_CASE";

inline bool canBeTwoUsers() {
    return ::geteuid() == 0;
}

// A folder the reader can reach: the test run's own temporary folder is
// root's only.
inline QString reachableTemplate() {
    return QStringLiteral("/tmp/corvenal-owned-XXXXXX");
}

inline std::string sessionId(int k) {
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(k, 12, 10, QLatin1Char('0')).toStdString();
}
inline std::string titleOf(int k) {
    return std::to_string(k);
}
// Several pages' worth a commit, in place and added.
inline std::string contentOf(const std::string& title) {
    std::string content;
    while (content.size() < 400) {
        content += title + ";";
    }
    return content;
}

// The owner's writes, on its connection to the synced file: from the
// kept session, which the first of them on a store writes.
class OwnerWrites {
public:
    explicit OwnerWrites(SQLite::Database& db) : m_db(db) {
        SQLite::Statement kept(m_db, R"(SELECT "pk", "title" FROM "AgentSession" WHERE "id" = ?)");
        kept.bind(1, sessionId(0));
        if (kept.executeStep()) {
            m_keptPk = kept.getColumn(0).getInt64();
            m_last = std::stoi(kept.getColumn(1).getString());
            return;
        }
        SQLite::Transaction t(m_db);
        m_keptPk = insertSession(0);
        t.commit();
    }

    // One commit; its number.
    int commit() {
        const int k = ++m_last;
        SQLite::Transaction t(m_db);
        insertSession(k);
        if (k > kKept) {
            const std::string gone =
                "(SELECT \"pk\" FROM \"AgentSession\" WHERE \"id\" = '" + sessionId(k - kKept) + "')";
            m_db.exec("DELETE FROM \"PersistentStreamEvent\" WHERE \"session\" = " + gone);
            m_db.exec("DELETE FROM \"AgentSession\" WHERE \"id\" = '" + sessionId(k - kKept) + "'");
        }
        SQLite::Statement title(m_db, R"(UPDATE "AgentSession" SET "title" = ? WHERE "pk" = ?)");
        title.bind(1, titleOf(k));
        title.bind(2, m_keptPk);
        title.exec();
        SQLite::Statement events(m_db,
                                 R"(UPDATE "PersistentStreamEvent" SET "content" = ? WHERE "session" = ?)");
        events.bind(1, contentOf(titleOf(k)));
        events.bind(2, m_keptPk);
        events.exec();
        t.commit();
        return k;
    }
    int last() const { return m_last; }

private:
    std::int64_t insertSession(int k) {
        SQLite::Statement session(
            m_db, R"(INSERT INTO "AgentSession" ("id", "createdAt", "title") VALUES (?, 1740819600000, ?))");
        session.bind(1, sessionId(k));
        session.bind(2, titleOf(k));
        session.exec();
        const std::int64_t pk = m_db.getLastInsertRowid();
        SQLite::Statement event(m_db, R"(INSERT INTO "PersistentStreamEvent" ("id", "timestamp", "session",
            "sessionID", "eventType", "content") VALUES (?, 1740819600000, ?, ?, 'message', ?))");
        for (int e = 0; e < kEvents; ++e) {
            event.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
            event.bind(2, pk);
            event.bind(3, sessionId(k));
            event.bind(4, contentOf(titleOf(k)));
            event.exec();
            event.reset();
        }
        return pk;
    }

    SQLite::Database& m_db;
    std::int64_t m_keptPk = 0;
    int m_last = 0;
};

// What one read found: the owner's commit it is of, and what is wrong with
// it (empty when it is whole).
struct Seen {
    int commit = -1;
    std::string fault;
};

// The rows of one moment: sessions (id, title) and events (the id of the
// session they belong to, content).
inline Seen check(const std::vector<std::pair<std::string, std::string>>& sessions,
                  const std::vector<std::pair<std::string, std::string>>& events) {
    Seen seen;
    std::map<std::string, std::string> titles;
    for (const auto& [id, title] : sessions) {
        titles[id] = title;
    }
    const auto kept = titles.find(sessionId(0));
    if (kept == titles.end()) {
        seen.fault = "the kept session is missing";
        return seen;
    }
    seen.commit = std::stoi(kept->second);
    std::set<std::string> expected{sessionId(0)};
    for (int k = std::max(1, seen.commit - kKept + 1); k <= seen.commit; ++k) {
        expected.insert(sessionId(k));
    }
    std::set<std::string> found;
    for (const auto& [id, title] : titles) {
        found.insert(id);
        if (id != sessionId(0) && title != titleOf(std::stoi(id.substr(24)))) {
            seen.fault = "session " + id + " is titled " + title;
        }
    }
    if (found != expected) {
        seen.fault = std::to_string(found.size()) + " sessions where commit " + std::to_string(seen.commit) +
                     " leaves " + std::to_string(expected.size());
    }
    std::map<std::string, int> counts;
    for (const auto& [session, content] : events) {
        ++counts[session];
        const auto title = titles.find(session);
        if (title == titles.end()) {
            seen.fault = "an event of session " + session + ", which is not there";
        } else if (content != contentOf(title->second)) {
            seen.fault = "session " + session + " titled " + title->second + " holds an event of " +
                         content.substr(0, content.find(';'));
        }
    }
    for (const std::string& id : expected) {
        if (counts[id] != kEvents) {
            seen.fault = "session " + id + " has " + std::to_string(counts[id]) + " events";
        }
    }
    return seen;
}

// The same read by SQL, inside whatever transaction `db` is in.
inline Seen readRows(SQLite::Database& db) {
    std::vector<std::pair<std::string, std::string>> sessions;
    std::vector<std::pair<std::string, std::string>> events;
    SQLite::Statement s(db, R"(SELECT "id", "title" FROM "AgentSession")");
    while (s.executeStep()) {
        sessions.emplace_back(s.getColumn(0).getString(), s.getColumn(1).getString());
    }
    SQLite::Statement e(db, R"(SELECT s."id", e."content" FROM "PersistentStreamEvent" e
        JOIN "AgentSession" s ON s."pk" = e."session")");
    while (e.executeStep()) {
        events.emplace_back(e.getColumn(0).getString(), e.getColumn(1).getString());
    }
    return check(sessions, events);
}

// A read in one transaction on `db`, begun as the store's readers begin
// theirs, its failure said as a fault.
inline Seen readInTransaction(SQLite::Database& db) {
    try {
        storefile::beginRead(db);
        Seen seen = readRows(db);
        db.exec("COMMIT");
        return seen;
    } catch (const std::exception& e) {
        try {
            db.exec("ROLLBACK");
        } catch (const std::exception&) {
        }
        return {-1, e.what()};
    }
}

// The reader's side: gives up root for good, every thread.
inline bool becomeTheReader() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(kReader) == 0 && ::setuid(kReader) == 0 &&
           ::getuid() == kReader;
}

// One way the reader reads the store.
struct Way {
    std::string name;
    std::function<Seen()> read;
};

// What the reader's reads must do once the owner writes: read each commit
// whole and see the commits go by, or read no more and say why (a fault
// that begins with the refusal).
struct Expect {
    bool current = true;
    std::string refusal;
};

inline bool refused(const Seen& seen, const Expect& expect) {
    return !expect.current && seen.fault.rfind(expect.refusal, 0) == 0;
}

inline std::string takeLine() {
    std::string line;
    std::getline(std::cin, line);
    return line;
}

// The reader's side: reads by every way once, whole, and says "opened";
// once told "writing", reads by every way in turn, as `expect` says, until
// each has seen kCommitsSeen commits go by (or refused that many times);
// says "caught up", takes the owner's last commit from its input and reads by
// every way once more: that commit, or refused.
inline void readWhileTheOwnerWrites(const std::vector<Way>& ways, const Expect& expect) {
    std::map<std::string, int> latest;
    for (const Way& way : ways) {
        const Seen seen = way.read();
        ASSERT_EQ(seen.fault, "") << way.name << " at the start";
        latest[way.name] = seen.commit;
    }
    std::printf("opened\n");
    std::fflush(stdout);
    ASSERT_EQ(takeLine(), "writing");
    std::map<std::string, std::set<int>> commits;
    std::map<std::string, int> refusals;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    const auto caughtUp = [&] {
        for (const Way& way : ways) {
            const std::size_t count =
                expect.current ? commits[way.name].size() : static_cast<std::size_t>(refusals[way.name]);
            if (count < static_cast<std::size_t>(kCommitsSeen)) {
                return false;
            }
        }
        return true;
    };
    int reads = 0;
    while (!caughtUp()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the reads did not see the owner's commits go by";
        for (const Way& way : ways) {
            const Seen seen = way.read();
            ++reads;
            if (!expect.current) {
                ASSERT_TRUE(refused(seen, expect))
                    << way.name << ", read " << reads << ": "
                    << (seen.fault.empty() ? "read commit " + std::to_string(seen.commit) : seen.fault);
                ++refusals[way.name];
                continue;
            }
            ASSERT_EQ(seen.fault, "") << way.name << ", read " << reads << " (commit " << seen.commit << ")";
            ASSERT_GE(seen.commit, latest[way.name]) << way.name << " read an older commit than before";
            latest[way.name] = seen.commit;
            commits[way.name].insert(seen.commit);
        }
    }
    std::printf("caught up after %d reads\n", reads);
    std::fflush(stdout);
    const std::string line = takeLine();
    ASSERT_FALSE(line.empty()) << "no last commit came";
    const int last = std::stoi(line);
    for (const Way& way : ways) {
        const Seen seen = way.read();
        if (expect.current) {
            EXPECT_EQ(seen.fault, "") << way.name << " after the last commit";
            EXPECT_EQ(seen.commit, last) << way.name << " after the last commit";
        } else {
            EXPECT_TRUE(refused(seen, expect)) << way.name << " after the last commit: " << seen.fault;
        }
    }
}

// The owner's side, as described above: runs the reader (the test `filter`
// of this executable, given `environment`); once it has opened, `start`s
// writing, commits through `commit` and folds the log through `fold` every
// 50 to 500 ms until the reader caught up, then tells it the last commit.
// Whether it passed; its output in `output`.
inline bool ownerWritesWhileTheReaderReads(const QString& filter, const QProcessEnvironment& environment,
                                           const std::function<void()>& start,
                                           const std::function<int()>& commit,
                                           const std::function<void()>& fold, std::string& output) {
    QProcess reader;
    reader.setProcessEnvironment(environment);
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    if (!reader.waitForStarted(30000)) {
        output = "the reader did not start";
        return false;
    }
    QByteArray said;
    const auto saidOrEnded = [&](const char* what) {
        return testsupport::waitUntil(
            [&] {
                reader.waitForReadyRead(2);
                said += reader.readAll();
                return said.contains(what) || reader.state() == QProcess::NotRunning;
            },
            std::chrono::minutes(2));
    };
    int last = 0;
    if (saidOrEnded("opened\n") && reader.state() == QProcess::Running) {
        start();
        last = commit();
        reader.write("writing\n");
        const auto foldAfter = [] {
            return std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(QRandomGenerator::global()->bounded(50, 500));
        };
        auto nextFold = foldAfter();
        const bool caughtUp = testsupport::waitUntil(
            [&] {
                last = commit();
                if (std::chrono::steady_clock::now() >= nextFold) {
                    fold();
                    nextFold = foldAfter();
                }
                // The reader's pace, not a wait for it: commits a few ms apart.
                reader.waitForReadyRead(2);
                said += reader.readAll();
                return said.contains("caught up") || reader.state() == QProcess::NotRunning;
            },
            std::chrono::minutes(4));
        if (caughtUp && reader.state() == QProcess::Running) {
            reader.write(QByteArray::number(last) + "\n");
        }
    }
    reader.closeWriteChannel();
    const bool ended = reader.state() == QProcess::NotRunning || reader.waitForFinished(120000);
    said += reader.readAll();
    output = said.toStdString();
    if (!ended) {
        reader.kill();
        reader.waitForFinished(30000);
        output += "\n(the reader did not end)";
        return false;
    }
    return reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0 &&
           said.contains("[  PASSED  ] 1 test");
}

// The owner's two cases. Writing since before the reader opened the files
// (its log and index beside them, readable by all): every read is of one
// commit whole, none goes back, each way sees the commits go by and the last
// one. Starting after the reader opened them with nothing beside them (read
// as unchanging): every read after the owner's first commit says that another
// process writes them, and none reads them.
enum class OwnerCase { writingBefore, startingAfter };

// The files readable by all, the folder written by its owner only.
inline void handOver(const QString& folder) {
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0755), 0);
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        ASSERT_EQ(::chmod(info.filePath().toLocal8Bit().constData(), 0644), 0);
    }
}

// Runs the reader (`filter`) through `ownerCase`: whether it passed; its
// output in `output`.
inline bool runOwnerCase(const QString& filter, OwnerCase ownerCase, std::string& output) {
    QTemporaryDir dir(reachableTemplate());
    const QString synced = QDir(dir.path()).filePath(ModelContainer::fileName(StoreConfiguration::synced));
    std::unique_ptr<ModelContainer> container;
    // Another process than the application in the second case: the
    // application's start makes the files private.
    std::unique_ptr<SQLite::Database> connection;
    std::unique_ptr<OwnerWrites> writes;
    std::function<void()> start;
    std::function<void()> fold;
    if (ownerCase == OwnerCase::writingBefore) {
        container = std::make_unique<ModelContainer>(dir.path());
        writes = std::make_unique<OwnerWrites>(container->database(StoreConfiguration::synced));
        start = [] {};
        fold = [&] { container->foldLogs(); };
    } else {
        {
            ModelContainer made(dir.path());
            OwnerWrites seeded(made.database(StoreConfiguration::synced));
        }
        start = [&] {
            connection = std::make_unique<SQLite::Database>(synced.toStdString(), SQLite::OPEN_READWRITE,
                                                            testsupport::kStoreBusyMs);
            writes = std::make_unique<OwnerWrites>(*connection);
        };
        fold = [&] { connection->execAndGet("PRAGMA wal_checkpoint(TRUNCATE)"); };
    }
    handOver(dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kFolderVariable), dir.path());
    environment.insert(QString::fromLatin1(kCaseVariable), QString::number(static_cast<int>(ownerCase)));
    return ownerWritesWhileTheReaderReads(
        filter, environment, start, [&] { return writes->commit(); }, fold, output);
}

// Runs the reader (`filter`) through both of the owner's cases, each failure
// with the case and the reader's output.
inline void expectEveryOwnerCasePasses(const QString& filter) {
    for (const auto ownerCase : {OwnerCase::writingBefore, OwnerCase::startingAfter}) {
        SCOPED_TRACE(ownerCase == OwnerCase::writingBefore ? "writing since before" : "starting after");
        std::string output;
        EXPECT_TRUE(runOwnerCase(filter, ownerCase, output)) << output;
    }
}

// For the reader: the folder and the case it was given; none when it runs
// as a test of its own.
struct ReaderRun {
    QString folder;
    OwnerCase ownerCase = OwnerCase::writingBefore;
    // What its reads of `file` must do once the owner writes.
    Expect expect(const QString& file) const {
        if (ownerCase == OwnerCase::writingBefore) {
            return {};
        }
        return {false, "The store file " + file.toStdString() +
                           " was read as a file nobody writes, but another process writes it now ("};
    }
};
inline std::optional<ReaderRun> readerRun() {
    const QByteArray folder = qgetenv(kFolderVariable);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return ReaderRun{QString::fromUtf8(folder),
                     static_cast<OwnerCase>(qEnvironmentVariableIntValue(kCaseVariable))};
}

} // namespace anotheruser
