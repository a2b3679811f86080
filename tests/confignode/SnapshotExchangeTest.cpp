#include "ConfigServerTestSupport.h"
#include "SyncStoreFixture.h"
#include "support/PreferencesOutOfReach.h"
#include "support/PreferencesWriteHeld.h"
#include "support/StoreConnection.h"
#include "support/TestSupport.h"
#include "support/WriterLockProbe.h"

#include "confignode/MergePlan.h"
#include "confignode/SnapshotExchange.h"
#include "confignode/SnapshotStoreReader.h"
#include "confignode/SnapshotSync.h"
#include "confignode/StoreSnapshotRoutes.h"
#include "core/AppLogger.h"
#include "core/KeptFile.h"
#include "workspaces/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace synctest;

namespace {

std::string idText(int n) {
    return uuid(n).toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// Agents, linked and unlinked sessions and events (with dates off the whole
// second), a workspace and tombstones: everything a snapshot carries.
void fill(Node& node) {
    auto agent = node.addAgent(uuid(900));
    auto a =
        node.addSession(uuid(1), "2025-03-01T09:00:00.250Z", at("2025-03-01T10:00:00.700Z"), "one", agent);
    auto b = node.addSession(uuid(2), "2025-03-01T09:00:00Z", std::nullopt, "two");
    node.addSession(uuid(3), "2025-03-01T09:00:00Z", at("2025-03-01T10:00:00Z"), "three");
    node.addEvent(uuid(11), a, "a1");
    node.addEvent(uuid(12), a, "a2");
    node.addEvent(uuid(21), b, "b1");
    // An event whose own session field names a session it is not linked to.
    auto loose = node.addEvent(uuid(31), nullptr, "loose");
    loose->setSessionID(uuid(77));
    auto w = std::make_shared<Workspace>("w-1", "Work", "/srv/work", std::string("desc"), true, 4);
    node.context().insert(w);
    node.context().save();
    node.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs),
                             {QString::fromStdString(idText(50)), QStringLiteral("not-a-uuid")});
    // On disk: a snapshot shows a peer no tombstone before that.
    ASSERT_TRUE(node.prefs().flush());
}

DatabaseSnapshotDTO imageSnapshot(Node& node) {
    return snapshotOf(readStoreImage(node.syncedFile()), TombstoneList::read(node.prefs()).ids());
}

// Compared as text, so a failure shows the difference.
std::string text(const DatabaseSnapshotDTO& doc) {
    return Json::parse(encodeSnapshot(doc)).dump(1);
}

SyncAgentSessionDTO sessionDto(int n, const char* updated, std::string title,
                               std::optional<int> agent = std::nullopt) {
    SyncAgentSessionDTO d;
    d.id = uuid(n);
    d.createdAt = at("2025-03-01T09:00:00Z");
    d.updatedAt = at(updated);
    d.title = std::move(title);
    if (agent) {
        d.agentID = uuid(*agent);
    }
    return d;
}

SyncPersistentStreamEventDTO eventDto(int n, std::optional<int> session, std::string content) {
    SyncPersistentStreamEventDTO d;
    d.id = uuid(n);
    d.timestamp = at("2025-03-01T09:31:00Z");
    if (session) {
        d.sessionID = uuid(*session);
    }
    d.eventType = "message";
    d.content = std::move(content);
    return d;
}

} // namespace

TEST(SnapshotStoreReader, BuildsWhatTheMainContextBuilds) {
    Node node;
    fill(node);
    EXPECT_EQ(text(imageSnapshot(node)), text(buildSnapshot(node.context(), node.prefs())));
    EXPECT_EQ(encodeStoreImage(readStoreImage(node.syncedFile()), TombstoneList::read(node.prefs()).ids()),
              encodeSnapshot(buildSnapshot(node.context(), node.prefs())));
    Node empty;
    EXPECT_EQ(text(imageSnapshot(empty)), text(buildSnapshot(empty.context(), empty.prefs())));
}

// Merging only the changes a received snapshot makes ends in the same store
// as merging all of it, in both orders, for every rule of the merge.
TEST(SnapshotStoreReader, MergingTheChangesEqualsMergingTheWhole) {
    DatabaseSnapshotDTO doc;
    doc.sessions = {
        sessionDto(1, "2025-03-01T09:59:00Z", "older: kept"),
        sessionDto(2, "2025-03-02T09:00:00Z", "newer: overwrites", 900),
        sessionDto(3, "2025-03-01T10:00:00Z", "three"), // equal to the stored one
        sessionDto(4, "2025-03-01T09:00:00Z", "new"),
        sessionDto(4, "2025-03-01T09:00:00Z", "new, listed twice"),
        sessionDto(5, "2025-03-01T09:00:00Z", "tombstoned here"),
        sessionDto(50, "2025-03-09T09:00:00Z", "tombstoned long ago"),
    };
    doc.streamEvents = {
        eventDto(11, 1, "a1"),         // unchanged
        eventDto(12, 1, "a2 changed"), // always wins
        eventDto(21, 4, "b1 moved"),   // linked to a session new in this document
        eventDto(31, 77, "loose"),     // no such session anywhere
        eventDto(41, 4, "for new"),    eventDto(41, 4, "for new, twice"),
        eventDto(51, 5, "skipped"),    eventDto(61, 1, "new on old session"),
    };
    SyncWorkspaceDTO w;
    w.id = "w-1";
    w.name = "Renamed";
    w.rootPath = "/srv/work";
    w.createdAt = at("2025-03-01T09:00:00Z");
    w.deniedPatternsJSON = "[]";
    SyncWorkspaceDTO same = w;
    same.name = "Work";
    doc.workspaces = {w, same};
    doc.deletedSessionIDs = std::vector<std::string>{idText(5), idText(50), "not-a-uuid",
                                                     idText(3).substr(0, 8) + "x", idText(60)};

    for (MergeOrder order : {MergeOrder::client, MergeOrder::master}) {
        Node whole;
        Node part;
        fill(whole);
        fill(part);
        part.addSession(uuid(5), "2025-03-01T09:00:00Z");
        whole.addSession(uuid(5), "2025-03-01T09:00:00Z");
        part.context().save();
        whole.context().save();

        mergeSnapshot(doc, whole.context(), whole.prefs(), order);
        StoreImage before = readStoreImage(part.syncedFile());
        const DatabaseSnapshotDTO changes = changesToMerge(doc, before, TombstoneList::read(part.prefs()));
        EXPECT_LT(changes.sessions.size(), doc.sessions.size());
        EXPECT_LT(changes.streamEvents.size(), doc.streamEvents.size());
        mergeSnapshot(changes, part.context(), part.prefs(), order);

        // The image read before the merge, brought up to date from the rows
        // the merge wrote, is the image of the store after it: the deleted
        // session's events gone, the changed rows in place, the new ones last.
        ASSERT_TRUE(refreshStoreImage(before, part.syncedFile(), changes));
        EXPECT_EQ(before, readStoreImage(part.syncedFile()));

        EXPECT_EQ(text(imageSnapshot(part)), text(imageSnapshot(whole)));
        const StoreImage a = readStoreImage(part.syncedFile());
        const StoreImage b = readStoreImage(whole.syncedFile());
        EXPECT_EQ(a.sessions, b.sessions); // exact dates and agent links
        EXPECT_EQ(a.eventLinks, b.eventLinks);
        EXPECT_EQ(part.tombstones(), whole.tombstones());

        // Two stores in step: a snapshot of the one changes nothing in the other.
        const DatabaseSnapshotDTO none = changesToMerge(
            imageSnapshot(whole), readStoreImage(part.syncedFile()), TombstoneList::read(part.prefs()));
        DatabaseSnapshotDTO empty;
        empty.deletedSessionIDs.emplace();
        EXPECT_EQ(text(none), text(empty));
    }
}

// A write the changes do not name leaves the counts wrong: the image is
// then read whole instead.
TEST(SnapshotStoreReader, RefreshNoticesWritesBesideTheMerge) {
    Node node;
    fill(node);
    StoreImage image = readStoreImage(node.syncedFile());
    DatabaseSnapshotDTO changes;
    changes.sessions = {sessionDto(4, "2025-03-02T09:00:00Z", "merged")};
    mergeSnapshot(changes, node.context(), node.prefs(), MergeOrder::client);
    node.addSession(uuid(6), "2025-03-01T09:00:00Z");
    node.context().save();
    EXPECT_FALSE(refreshStoreImage(image, node.syncedFile(), changes));

    // Nothing changed and nothing named: the image stays as it was.
    StoreImage same = readStoreImage(node.syncedFile());
    ASSERT_TRUE(refreshStoreImage(same, node.syncedFile(), DatabaseSnapshotDTO{}));
    EXPECT_EQ(same, readStoreImage(node.syncedFile()));
}

TEST(SnapshotExchange, UnchangedStoreIsSentAgainWithoutRebuilding) {
    Node node;
    fill(node);
    SnapshotExchange exchange(node.context(), node.prefs());
    const auto first = testsupport::runTask(exchange.encodedSnapshot());
    ASSERT_TRUE(first.error.empty());
    EXPECT_FALSE(first.reused);
    EXPECT_EQ(text(decodeSnapshot(first.text.toStdString())),
              text(buildSnapshot(node.context(), node.prefs())));
    EXPECT_TRUE(testsupport::runTask(exchange.encodedSnapshot()).reused);

    // Each kind of change is rebuilt: a saved record, a tombstone.
    const std::vector<std::function<void()>> changes = {
        [&] {
            node.session(uuid(2))->setTitle("renamed");
            node.context().save();
        },
        [&] { deleteSessionRecordingTombstone(node.context(), node.prefs(), uuid(3)); },
        [&] {
            node.event(uuid(11))->setContent("edited");
            node.context().save();
        },
        // A new session with an event, saved in one go.
        [&] {
            auto fresh = node.addSession(uuid(6), "2025-03-02T09:00:00Z", std::nullopt, "six");
            node.addEvent(uuid(66), fresh, "first of six");
            node.context().save();
        },
        // A session deleted with its events; then a workspace renamed.
        [&] { deleteSessionRecordingTombstone(node.context(), node.prefs(), uuid(1)); },
        [&] {
            node.context().fetch<Workspace>().front()->setName("Renamed");
            node.context().save();
        },
        // Two saves before the next snapshot.
        [&] {
            node.session(uuid(2))->setTitle("twice, first");
            node.context().save();
            node.addEvent(uuid(67), node.session(uuid(6)), "second of six");
            node.context().save();
        },
    };
    for (const auto& change : changes) {
        change();
        const auto next = testsupport::runTask(exchange.encodedSnapshot());
        EXPECT_FALSE(next.reused);
        EXPECT_EQ(text(decodeSnapshot(next.text.toStdString())),
                  text(buildSnapshot(node.context(), node.prefs())));
        EXPECT_TRUE(testsupport::runTask(exchange.encodedSnapshot()).reused);
    }
    // Another preference changes nothing.
    node.prefs().setText(QLatin1String(PrefKey::configServerEndpoint), QStringLiteral("elsewhere:8080"));
    EXPECT_TRUE(testsupport::runTask(exchange.encodedSnapshot()).reused);
}

// A Client holds the sent text only during a cycle: in between it waits in
// its file, and an unchanged store sends the very same bytes again without
// being read; a file that no longer holds them is never sent.
TEST(SnapshotExchange, SentTextWaitsInItsFileBetweenCycles) {
    Node node;
    fill(node);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("SyncSent.json"));
    {
        QFile left(file);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write("left by an earlier run");
    }
    SnapshotExchange exchange(node.context(), node.prefs());
    exchange.setSentFile(file);
    EXPECT_FALSE(QFile::exists(file));
    const auto cycle = [&] {
        auto out = testsupport::runTask(exchange.encodedSnapshot());
        EXPECT_TRUE(out.error.empty()) << out.error;
        exchange.releaseSent();
        EXPECT_FALSE(exchange.holdsSentText());
        return out;
    };
    const auto first = cycle();
    EXPECT_FALSE(first.reused);
    EXPECT_EQ(text(decodeSnapshot(first.text.toStdString())),
              text(buildSnapshot(node.context(), node.prefs())));
    const auto again = cycle();
    EXPECT_TRUE(again.reused);
    EXPECT_EQ(again.text, first.text);

    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0)
        << "the store's contents are for its owner only";
    // A change leaves no copy of the records as they were.
    node.session(uuid(2))->setTitle("renamed");
    node.context().save();
    EXPECT_FALSE(QFile::exists(file));
    const auto changed = cycle();
    EXPECT_FALSE(changed.reused);
    EXPECT_EQ(text(decodeSnapshot(changed.text.toStdString())),
              text(buildSnapshot(node.context(), node.prefs())));
    EXPECT_EQ(cycle().text, changed.text);

    // What the file holds is checked against the sent text's digest: a file
    // changed or gone since is built again, with the same bytes.
    const std::vector<std::pair<const char*, std::function<void()>>> spoilers = {
        {"changed",
         [&] {
             QFile out(file);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             out.write(R"({"sessions":[],"streamEvents":[],"workspaces":[]})");
         }},
        {"truncated", [&] { ASSERT_TRUE(QFile(file).resize(10)); }},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(file)); }},
    };
    for (const auto& [what, spoil] : spoilers) {
        spoil();
        const auto rebuilt = cycle();
        EXPECT_FALSE(rebuilt.reused) << what;
        EXPECT_EQ(rebuilt.text, changed.text) << what;
        EXPECT_TRUE(cycle().reused) << what;
    }

    // Without a file (a Master answering many Clients) the text stays.
    SnapshotExchange master(node.context(), node.prefs());
    ASSERT_TRUE(testsupport::runTask(master.encodedSnapshot()).error.empty());
    master.releaseSent();
    EXPECT_TRUE(master.holdsSentText());
}

// Whatever else is found at the sent file's path (a link, a device, a FIFO, a
// file of another size) is never followed, never waited on and never read
// past the size written: it is removed, said once in the log, and the
// snapshot is built again with the same bytes, into a file of its own.
TEST(SnapshotExchange, SentFileIsUsedOnlyAsARegularFileOfItsOwn) {
    Node node;
    fill(node);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("SyncSent.json"));
    const QString other = folder.filePath(QStringLiteral("other.txt"));
    const QByteArray otherBytes = "another file of this user";
    {
        QFile out(other);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(otherBytes);
    }
    const auto otherUntouched = [&] {
        QFile in(other);
        return in.open(QIODevice::ReadOnly) && in.readAll() == otherBytes;
    };
    const auto ownFile = [&] {
        const QFileInfo info(file);
        return info.isFile() && !info.isSymLink();
    };
    SnapshotExchange exchange(node.context(), node.prefs());
    exchange.setSentFile(file);
    const auto cycle = [&] {
        auto out = testsupport::runTask(exchange.encodedSnapshot());
        EXPECT_TRUE(out.error.empty()) << out.error;
        exchange.releaseSent();
        return out;
    };
    const QByteArray sent = cycle().text;
    ASSERT_FALSE(sent.isEmpty());
    ASSERT_TRUE(cycle().reused);

    const QByteArray path = QFile::encodeName(file);
    const std::vector<std::pair<const char*, std::function<void()>>> spoilers = {
        {"a link to another file", [&] { ASSERT_TRUE(QFile::remove(file) && QFile::link(other, file)); }},
        {"a link to a device",
         [&] { ASSERT_TRUE(QFile::remove(file) && QFile::link(QStringLiteral("/dev/zero"), file)); }},
        {"a FIFO", [&] { ASSERT_TRUE(QFile::remove(file) && ::mkfifo(path.constData(), 0600) == 0); }},
        {"a truncated file", [&] { ASSERT_TRUE(QFile(file).resize(sent.size() / 2)); }},
        {"a grown file",
         [&] {
             QFile out(file);
             ASSERT_TRUE(out.open(QIODevice::Append));
             out.write(QByteArray(4096, ' '));
         }},
    };
    for (const auto& [what, spoil] : spoilers) {
        spoil();
        ScopedLogCapture log;
        const auto rebuilt = cycle();
        EXPECT_FALSE(rebuilt.reused) << what;
        EXPECT_EQ(rebuilt.text, sent) << what;
        EXPECT_EQ(log.sink().messages("DatabaseSyncManager").size(), 1u) << what;
        EXPECT_TRUE(ownFile()) << what;
        EXPECT_TRUE(cycle().reused) << what;
        EXPECT_EQ(log.sink().messages("DatabaseSyncManager").size(), 1u) << what;
        EXPECT_TRUE(otherUntouched()) << what;
    }

    // A link put where the next text is written is replaced, not written through.
    node.session(uuid(2))->setTitle("renamed");
    node.context().save();
    ASSERT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(QFile::link(other, file));
    const auto changed = cycle();
    EXPECT_FALSE(changed.reused);
    EXPECT_EQ(text(decodeSnapshot(changed.text.toStdString())),
              text(buildSnapshot(node.context(), node.prefs())));
    EXPECT_TRUE(ownFile());
    EXPECT_TRUE(otherUntouched());
    EXPECT_EQ(cycle().text, changed.text);
}

// A Client sends its text from its file, read as it goes out and checked
// against its digest on the way, also in the exchange that built it (the text
// is not held in memory beside its file): a file changed or cut short after it
// was opened never gives the whole text, is said once in the log and removed,
// and the text is built again with the same bytes.
TEST(SnapshotExchange, KeptTextIsSentFromItsFileOnlyWhileItHoldsIt) {
    Node node;
    fill(node);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("SyncSent.json"));
    SnapshotExchange exchange(node.context(), node.prefs());
    exchange.setSentFile(file);
    // As the network reads a request's body: in parts, until it ends or fails.
    struct Read {
        QByteArray bytes;
        bool failed = false;
    };
    const auto readOut = [](QIODevice& body) {
        Read read;
        char part[16384];
        for (;;) {
            const qint64 n = body.read(part, sizeof part);
            if (n <= 0) {
                read.failed = n < 0;
                return read;
            }
            read.bytes.append(part, n);
        }
    };
    const auto toSend = [&] {
        auto out = testsupport::runTask(exchange.snapshotToSend());
        EXPECT_TRUE(out.error.empty()) << out.error;
        return out;
    };
    // Built, written, and sent from the file: a built text and a sent again
    // one go out the same way.
    const auto sendsTheFile = [&](SnapshotExchange::Sending& sending, bool built) {
        EXPECT_TRUE(sending.file);
        EXPECT_TRUE(sending.text.isEmpty());
        EXPECT_FALSE(exchange.holdsSentText());
        EXPECT_EQ(sending.builtBytes > 0, built);
        return sending.file ? readOut(*sending.file) : Read{{}, true};
    };
    QByteArray sent;
    {
        auto first = toSend();
        ASSERT_TRUE(first.file);
        const Read read = sendsTheFile(first, true);
        EXPECT_FALSE(read.failed);
        sent = read.bytes;
        EXPECT_EQ(first.builtBytes, std::size_t(sent.size()));
        EXPECT_FALSE(exchange.sentFileFailed(*first.file));
    }
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(text(decodeSnapshot(sent.toStdString())), text(buildSnapshot(node.context(), node.prefs())));
    {
        auto again = toSend();
        ASSERT_TRUE(again.file);
        EXPECT_TRUE(again.text.isEmpty());
        EXPECT_EQ(again.builtBytes, 0u) << "sent again without building";
        EXPECT_EQ(again.file->size(), sent.size());
        const Read read = readOut(*again.file);
        EXPECT_FALSE(read.failed);
        EXPECT_EQ(read.bytes, sent);
        // Sent again from its start (a request repeated on a new connection).
        ASSERT_TRUE(again.file->reset());
        EXPECT_EQ(readOut(*again.file).bytes, sent);
        EXPECT_FALSE(exchange.sentFileFailed(*again.file));
    }

    const auto changeAt = [&](qint64 at) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::ReadWrite));
        ASSERT_TRUE(out.seek(at));
        const char was = out.peek(1).at(0);
        ASSERT_EQ(out.write(was == ' ' ? "x" : " ", 1), 1);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> spoilers = {
        {"changed at its start", [&] { changeAt(0); }},
        {"changed in its middle", [&] { changeAt(sent.size() / 2); }},
        {"changed in its last byte", [&] { changeAt(sent.size() - 1); }},
        {"cut short", [&] { ASSERT_TRUE(QFile(file).resize(sent.size() / 2)); }},
        {"emptied", [&] { ASSERT_TRUE(QFile(file).resize(0)); }},
    };
    for (const auto& [what, spoil] : spoilers) {
        ScopedLogCapture log;
        auto sending = toSend();
        ASSERT_TRUE(sending.file) << what;
        spoil();
        const Read read = readOut(*sending.file);
        EXPECT_TRUE(read.failed) << what;
        EXPECT_LT(read.bytes.size(), sent.size()) << what;
        EXPECT_TRUE(exchange.sentFileFailed(*sending.file)) << what;
        EXPECT_EQ(log.sink().messages("DatabaseSyncManager").size(), 1u) << what;
        EXPECT_FALSE(QFileInfo::exists(file)) << what;
        auto rebuilt = toSend();
        EXPECT_EQ(sendsTheFile(rebuilt, true).bytes, sent) << what;
        auto next = toSend();
        EXPECT_EQ(sendsTheFile(next, false).bytes, sent) << what;
        EXPECT_EQ(log.sink().messages("DatabaseSyncManager").size(), 1u) << what;
    }

    // The file as opened is what is read: a file put at its path meanwhile
    // changes nothing.
    {
        auto sending = toSend();
        ASSERT_TRUE(sending.file);
        const QString other = folder.filePath(QStringLiteral("other.json"));
        {
            QFile out(other);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(sent.size(), ' '));
        }
        ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
        const Read read = readOut(*sending.file);
        EXPECT_FALSE(read.failed);
        EXPECT_EQ(read.bytes, sent);
    }
}

// A text whose building a save overtakes is out of date once built: its path
// is removed at once (it may hold records as they were, and is never sent
// again), but the request that takes it still reads it whole from the file as
// opened; the next exchange builds anew.
TEST(SnapshotExchange, ATextASaveOvertookIsSentWholeWithNoCopyLeft) {
    Node node;
    fill(node);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("SyncSent.json"));
    SnapshotExchange exchange(node.context(), node.prefs());
    exchange.setSentFile(file);

    // Every thread of the pool waits until the save is made: the text cannot
    // be built before it.
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    QSemaphore busy;
    QSemaphore gate;
    for (int i = 0; i < threads; ++i) {
        pool.start([&busy, &gate] {
            busy.release();
            gate.acquire();
        });
    }
    busy.acquire(threads);
    std::optional<SnapshotExchange::Sending> sending;
    auto sendingTask = [](SnapshotExchange& exchange,
                          std::optional<SnapshotExchange::Sending>& out) -> QCoro::Task<void> {
        out = co_await exchange.snapshotToSend();
    }(exchange, sending);
    node.session(uuid(2))->setTitle("renamed while built");
    node.context().save();
    gate.release(threads);
    ASSERT_TRUE(testsupport::waitUntil([&] { return sending.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(sending->error.empty()) << sending->error;
    ASSERT_TRUE(sending->file);
    EXPECT_GT(sending->builtBytes, 0u);
    EXPECT_FALSE(somethingAt(file));
    QByteArray read;
    for (char part[16384];;) {
        const qint64 n = sending->file->read(part, sizeof part);
        ASSERT_GE(n, 0) << "the text as built reads back whole";
        if (n == 0) {
            break;
        }
        read.append(part, n);
    }
    // Read once the save was made, and sent as read.
    EXPECT_EQ(text(decodeSnapshot(read.toStdString())), text(buildSnapshot(node.context(), node.prefs())));
    EXPECT_FALSE(exchange.sentFileFailed(*sending->file));

    auto next = testsupport::runTask(exchange.snapshotToSend());
    ASSERT_TRUE(next.file);
    EXPECT_GT(next.builtBytes, 0u) << "built again, not the overtaken text";
    ASSERT_TRUE(next.file->isOpen());
    EXPECT_EQ(text(decodeSnapshot(next.file->readAll().toStdString())),
              text(buildSnapshot(node.context(), node.prefs())));
    EXPECT_TRUE(somethingAt(file));
}

// After a merge the next snapshot comes from the rows the merge wrote and the
// image read before it; it must be the merged store all the same, also when
// the window holds an unsaved change across the merge (the store, and so the
// snapshot, has it once it is saved).
TEST(SnapshotExchange, SnapshotAfterAMergeShowsTheMergedStore) {
    for (const bool unsavedChange : {false, true}) {
        Node node;
        fill(node);
        SnapshotExchange exchange(node.context(), node.prefs());
        DatabaseSnapshotDTO doc;
        doc.sessions = {sessionDto(2, "2025-03-02T09:00:00Z", "renamed there"),
                        sessionDto(8, "2025-03-01T09:00:00Z", "new there", 900)};
        doc.streamEvents = {eventDto(11, 1, "a1 edited there"), eventDto(81, 8, "on the new one")};
        doc.deletedSessionIDs = std::vector<std::string>{idText(1)};
        const auto incoming = std::make_shared<const std::string>(encodeSnapshot(doc));
        for (int round = 0; round < 2; ++round) {
            if (unsavedChange) {
                node.session(uuid(3))->setTitle("edited here, unsaved");
            }
            const auto merged = testsupport::runTask(exchange.mergeEncoded(incoming, MergeOrder::client));
            ASSERT_TRUE(merged.ok) << merged.error;
            const auto next = testsupport::runTask(exchange.encodedSnapshot());
            ASSERT_TRUE(next.error.empty()) << next.error;
            EXPECT_EQ(text(decodeSnapshot(next.text.toStdString())),
                      text(unsavedChange ? imageSnapshot(node) : buildSnapshot(node.context(), node.prefs())))
                << "round " << round << (unsavedChange ? ", with an unsaved change" : "");
        }
        if (unsavedChange) {
            EXPECT_TRUE(node.context().hasChanges());
            node.context().save();
            const auto next = testsupport::runTask(exchange.encodedSnapshot());
            ASSERT_TRUE(next.error.empty()) << next.error;
            EXPECT_EQ(text(decodeSnapshot(next.text.toStdString())),
                      text(buildSnapshot(node.context(), node.prefs())));
            EXPECT_EQ(*node.session(uuid(3))->title(), "edited here, unsaved");
        }
        EXPECT_FALSE(node.session(uuid(1)));
        EXPECT_EQ(*node.session(uuid(8))->title(), "new there");
    }
}

TEST(SnapshotExchange, SameDocumentIsSkippedOnlyWhileTheStoreIsUnchanged) {
    Node sender;
    fill(sender);
    sender.event(uuid(12))->setContent("from the sender");
    sender.context().save();
    const auto text =
        std::make_shared<const std::string>(encodeSnapshot(buildSnapshot(sender.context(), sender.prefs())));
    // The same bytes as they may arrive from the network, in parts.
    const QByteArray whole = QByteArray::fromStdString(*text);
    const QByteArrayList parts = {whole.left(100), whole.mid(100, 1000), whole.mid(1100)};

    Node node;
    fill(node);
    SnapshotExchange exchange(node.context(), node.prefs());
    auto merged = testsupport::runTask(exchange.mergeEncoded(text, MergeOrder::client));
    ASSERT_TRUE(merged.ok) << merged.error;
    EXPECT_FALSE(merged.unchanged);
    EXPECT_EQ(merged.summary.eventsWritten, 1);
    EXPECT_EQ(*node.event(uuid(12))->content(), "from the sender");
    merged = testsupport::runTask(exchange.mergeEncoded(parts, MergeOrder::client));
    EXPECT_TRUE(merged.unchanged);

    // A local change since: the same bytes are merged again, and the received
    // event wins as the merge rules say.
    node.event(uuid(12))->setContent("edited here");
    node.context().save();
    merged = testsupport::runTask(exchange.mergeEncoded(text, MergeOrder::client));
    ASSERT_TRUE(merged.ok);
    EXPECT_FALSE(merged.unchanged);
    EXPECT_EQ(*node.event(uuid(12))->content(), "from the sender");

    // So is a change of the tombstones alone.
    node.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs), {QString::fromStdString(idText(2))});
    merged = testsupport::runTask(exchange.mergeEncoded(parts, MergeOrder::client));
    EXPECT_FALSE(merged.unchanged);

    // A document that cannot be read merges nothing and says why.
    merged = testsupport::runTask(
        exchange.mergeEncoded(std::make_shared<const std::string>(R"({"sessions":[]})"), MergeOrder::client));
    EXPECT_FALSE(merged.ok);
    EXPECT_FALSE(merged.error.empty());
}

// A document that deletes session 1, renames session 2 and edits and adds
// events of it.
DatabaseSnapshotDTO changesFromAPeer() {
    DatabaseSnapshotDTO doc;
    doc.sessions = {sessionDto(2, "2025-03-02T09:00:00Z", "renamed there"),
                    sessionDto(8, "2025-03-01T09:00:00Z", "new there", 900)};
    doc.streamEvents = {eventDto(21, 2, "b1 edited there"), eventDto(82, 2, "b2 from there")};
    doc.deletedSessionIDs = std::vector<std::string>{idText(1)};
    return doc;
}

TEST(SnapshotExchange, MergeWrittenOffTheMainThreadIsSeenByTheMainContext) {
    Node node;
    fill(node);
    SnapshotExchange exchange(node.context(), node.prefs());
    // Held by the window meanwhile: a session it deletes, one it changes
    // (with its events list loaded) and an event it changes.
    const auto deleted = node.session(uuid(1));
    const auto renamed = node.session(uuid(2));
    ASSERT_EQ(renamed->events().size(), 1u);
    const auto edited = node.event(uuid(21));
    QStringList saved;
    QObject::connect(&node.context(), &ModelContext::didSave,
                     [&saved](const QStringList& names) { saved.append(names); });

    const auto merged = testsupport::runTask(exchange.mergeEncoded(
        std::make_shared<const std::string>(encodeSnapshot(changesFromAPeer())), MergeOrder::client));
    ASSERT_TRUE(merged.ok) << merged.error;
    EXPECT_TRUE(merged.writtenElsewhere);
    EXPECT_EQ(merged.summary.sessionsDeleted, 1);

    EXPECT_TRUE(deleted->isDeleted());
    EXPECT_FALSE(node.session(uuid(1)));
    EXPECT_EQ(node.count("PersistentStreamEvent"), 3) << "session 1's two events went with it, one came";
    EXPECT_EQ(renamed->title(), std::optional<std::string>("renamed there"));
    EXPECT_EQ(node.session(uuid(2)), renamed);
    EXPECT_EQ(edited->content(), std::optional<std::string>("b1 edited there"));
    ASSERT_EQ(renamed->events().size(), 2u);
    EXPECT_EQ(node.session(uuid(8))->agent()->id(), uuid(900));
    EXPECT_TRUE(saved.contains(QStringLiteral("AgentSession")));
    EXPECT_TRUE(saved.contains(QStringLiteral("PersistentStreamEvent")));
    EXPECT_TRUE(node.tombstones().contains(QString::fromStdString(idText(1))));
    EXPECT_FALSE(node.context().hasChanges());
    // The snapshot after it is the store as the main context sees it.
    const auto next = testsupport::runTask(exchange.encodedSnapshot());
    ASSERT_TRUE(next.error.empty()) << next.error;
    EXPECT_EQ(text(decodeSnapshot(next.text.toStdString())), text(buildSnapshot(node.context(), node.prefs())));
}

TEST(SnapshotExchange, ADeleteDuringAMergeKeepsBothTombstones) {
    Node node;
    fill(node);
    SnapshotExchange exchange(node.context(), node.prefs());
    // Once the merge has written its tombstones, a session is deleted here
    // (as the DELETE route does) before the merge's records are written.
    bool deletedHere = false;
    QObject::connect(&node.prefs(), &Preferences::changed, [&](const QString& key) {
        if (key == QLatin1String(PrefKey::deletedSessionIDs) && !deletedHere) {
            deletedHere = true;
            EXPECT_TRUE(deleteSessionRecordingTombstone(node.context(), node.prefs(), uuid(3)));
        }
    });
    const auto merged = testsupport::runTask(exchange.mergeEncoded(
        std::make_shared<const std::string>(encodeSnapshot(changesFromAPeer())), MergeOrder::master));
    ASSERT_TRUE(merged.ok) << merged.error;
    ASSERT_TRUE(deletedHere);
    const QStringList tombstones = node.tombstones();
    EXPECT_TRUE(tombstones.contains(QString::fromStdString(idText(1))));
    EXPECT_TRUE(tombstones.contains(QString::fromStdString(idText(3))));
    EXPECT_TRUE(tombstones.contains(QString::fromStdString(idText(50))));
    EXPECT_FALSE(node.session(uuid(1)));
    EXPECT_FALSE(node.session(uuid(3)));
    EXPECT_EQ(node.session(uuid(2))->title(), std::optional<std::string>("renamed there"));
    EXPECT_TRUE(node.session(uuid(8)));
}

// A merge is written in parts: one whose commit fails writes nothing and
// ends the merge with the cause; the parts before it stay, each whole (the
// received deletion with its tombstone, the sessions), the window holds no
// change of the merge's, and the next exchange of the same document merges
// the rest.
TEST(SnapshotExchange, APartWhoseCommitFailsWritesNothingAndTheNextMergeDoesTheRest) {
    Node node;
    fill(node);
    {
        SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE,
                            testsupport::kStoreBusyMs);
        db.exec(R"(CREATE TRIGGER "refuse" BEFORE INSERT ON "PersistentStreamEvent" )"
                R"(BEGIN SELECT RAISE(ABORT, 'refused'); END)");
    }
    SnapshotExchange exchange(node.context(), node.prefs());
    const auto deleted = node.session(uuid(1));
    const auto renamed = node.session(uuid(2));
    const auto encoded = std::make_shared<const std::string>(encodeSnapshot(changesFromAPeer()));

    const auto merged = testsupport::runTask(exchange.mergeEncoded(encoded, MergeOrder::client));
    EXPECT_FALSE(merged.ok);
    EXPECT_NE(merged.error.find("refused"), std::string::npos) << merged.error;
    EXPECT_TRUE(node.tombstones().contains(QString::fromStdString(idText(1)))) << "session 1 went by it";
    EXPECT_TRUE(deleted->isDeleted());
    EXPECT_FALSE(node.session(uuid(1)));
    EXPECT_EQ(renamed->title(), std::optional<std::string>("renamed there"));
    EXPECT_TRUE(node.session(uuid(8)));
    EXPECT_EQ(node.count("PersistentStreamEvent"), 2) << "session 1's two events went with it; none came";
    EXPECT_EQ(node.event(uuid(21))->content(), std::optional<std::string>("b1"));
    EXPECT_FALSE(node.context().hasChanges());

    {
        SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE,
                            testsupport::kStoreBusyMs);
        db.exec(R"(DROP TRIGGER "refuse")");
    }
    const auto again = testsupport::runTask(exchange.mergeEncoded(encoded, MergeOrder::client));
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(node.count("AgentSession"), 3);
    EXPECT_EQ(node.count("PersistentStreamEvent"), 3);
    EXPECT_EQ(node.event(uuid(21))->content(), std::optional<std::string>("b1 edited there"));
    EXPECT_EQ(node.event(uuid(82))->session(), renamed);
    EXPECT_EQ(text(decodeSnapshot(testsupport::runTask(exchange.encodedSnapshot()).text.toStdString())),
              text(buildSnapshot(node.context(), node.prefs())));
}

TEST(SnapshotExchange, AContextOfItsOwnConnectionWritesNothingOverAnotherCommit) {
    Node node;
    fill(node);
    ModelContext own(node.syncedFile(), ModelContext::OwnConnection{});
    const auto theirs = own.fetch<AgentSession>(
        FetchDescriptor<AgentSession>(Predicate::equal("id", storevalue::fromUuid(uuid(2)))));
    ASSERT_EQ(theirs.size(), 1u);
    theirs.front()->setTitle("decided on what it read");
    // The main context commits after the other context read.
    node.session(uuid(2))->setTitle("saved here meanwhile");
    node.context().save();
    EXPECT_THROW(own.save(), StoreChangedMeanwhile);
    SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
    SQLite::Statement title(db, R"(SELECT "title" FROM "AgentSession" WHERE "id" = ?)");
    title.bind(1, storevalue::uuidText(uuid(2)));
    ASSERT_TRUE(title.executeStep());
    EXPECT_EQ(title.getColumn(0).getString(), "saved here meanwhile");
}

namespace {

// The descriptors of this process open on `file`.
int openCount(const QString& file) {
    int n = 0;
    const QString target = QFileInfo(file).canonicalFilePath();
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        n += fd.symLinkTarget() == target;
    }
    return n;
}

// A merge started now and run by the event loop; its answer once it ends.
// A case that stops early (a failed assertion) waits here for the end: the
// merge writes its answer into this object.
struct Running {
    std::optional<SnapshotExchange::Incoming> result;
    QCoro::Task<void> task;

    Running(SnapshotExchange& exchange, std::shared_ptr<const std::string> text, MergeOrder order)
        : task([](QCoro::Task<SnapshotExchange::Incoming> merge,
                  std::optional<SnapshotExchange::Incoming>& out) -> QCoro::Task<void> {
              out = co_await std::move(merge);
          }(exchange.mergeEncoded(std::move(text), order), result)) {}
    Running(SnapshotExchange& exchange, const DatabaseSnapshotDTO& doc)
        : Running(exchange, std::make_shared<const std::string>(encodeSnapshot(doc)), MergeOrder::client) {}
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() {
        testsupport::waitUntil([this] { return ended(); }, std::chrono::minutes(3));
    }
    bool ended() const { return result.has_value(); }
};

// Starts a merge of `doc` while another connection holds the store's write
// lock, so the merge's worker waits in its commit; `whileWaiting` runs once
// the worker has opened the store (after the tombstones reached the file),
// then the lock goes, with the other connection's change to session 3
// committed when `commit`.
void mergeWhileTheWorkerWaits(Node& node, SnapshotExchange& exchange, const DatabaseSnapshotDTO& doc,
                              std::unique_ptr<Running>& merge, const std::function<void()>& whileWaiting,
                              bool commit) {
    const QString wal = node.syncedFile() + QStringLiteral("-wal");
    SQLite::Database other(node.syncedFile().toStdString(), SQLite::OPEN_READWRITE,
                           testsupport::kStoreBusyMs);
    other.exec("BEGIN IMMEDIATE");
    SQLite::Statement rename(other, R"(UPDATE "AgentSession" SET "title" = 'saved elsewhere' WHERE "id" = ?)");
    rename.bind(1, storevalue::uuidText(uuid(3)));
    rename.exec();
    const int before = openCount(wal);
    merge = std::make_unique<Running>(exchange, doc);
    // The merge reads the store (over a connection it closes) before it
    // writes its tombstones; the worker opens the store once they are on disk.
    const QByteArray id = QByteArray::fromStdString(idText(1));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            QFile prefs(node.prefs().filePath());
            return merge->ended() || (prefs.open(QIODevice::ReadOnly) && prefs.readAll().contains(id));
        },
        30s));
    ASSERT_TRUE(testsupport::waitUntil([&] { return merge->ended() || openCount(wal) > before; }, 30s));
    ASSERT_FALSE(merge->ended()) << merge->result->error;
    whileWaiting();
    other.exec(commit ? "COMMIT" : "ROLLBACK");
}

std::optional<std::string> storedSessionText(Node& node, int n, const char* column) {
    SQLite::Database db(node.syncedFile().toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
    SQLite::Statement row(db, std::string("SELECT \"") + column + R"(" FROM "AgentSession" WHERE "id" = ?)");
    row.bind(1, storevalue::uuidText(uuid(n)));
    if (!row.executeStep() || row.getColumn(0).isNull()) {
        return std::nullopt;
    }
    return row.getColumn(0).getString();
}

} // namespace

// The tombstones of a merge reach the preferences file before anything is
// deleted by them. When the file cannot be written, the merge deletes and
// writes nothing and fails with the reason, by every path a merge takes; the
// list is as it was, in memory and on disk, and a later merge finds all of it.
TEST(TombstoneFlush, AMergeWhoseTombstonesCannotBeWrittenDeletesNothing) {
    struct Case {
        const char* path;
        // Whether the merge failed, and its error.
        std::function<std::pair<bool, std::string>(Node&, SnapshotExchange&)> merge;
        // The store runs in memory (it could not be opened): the exchange
        // merges through the main context.
        bool inMemory = false;
    };
    const auto viaExchange = [](Node&, SnapshotExchange& exchange) {
        const auto merged = testsupport::runTask(exchange.mergeEncoded(
            std::make_shared<const std::string>(encodeSnapshot(changesFromAPeer())), MergeOrder::client));
        return std::pair{!merged.ok, merged.error};
    };
    const Case cases[] = {
        {"on the main thread",
         [](Node& node, SnapshotExchange&) {
             try {
                 mergeSnapshot(changesFromAPeer(), node.context(), node.prefs(), MergeOrder::client);
             } catch (const StoreError& e) {
                 return std::pair{true, std::string(e.what())};
             }
             return std::pair{false, std::string()};
         }},
        {"written off the main thread", viaExchange},
        {"written off the main thread while the main context holds an unsaved change",
         [viaExchange](Node& node, SnapshotExchange& exchange) {
             node.session(uuid(3))->setTitle("edited here, unsaved");
             return viaExchange(node, exchange);
         }},
        {"through the main context, which holds an unsaved change",
         [viaExchange](Node& node, SnapshotExchange& exchange) {
             node.session(uuid(3))->setTitle("edited here, unsaved");
             return viaExchange(node, exchange);
         },
         true},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        std::unique_ptr<Node> made;
        if (c.inMemory) {
            // A file where the store's folder would be: the store cannot be
            // opened and runs in memory.
            QFile blocker(folder.filePath(QStringLiteral("store")));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            made = std::make_unique<Node>(folder.path());
            ASSERT_EQ(made->syncedFile(), QStringLiteral(":memory:"));
        } else {
            made = std::make_unique<Node>();
        }
        Node& node = *made;
        // Rows of the file, or of the store in memory (which only its own
        // connection sees).
        const auto rows = [&](const char* table) {
            if (!c.inMemory) {
                return node.count(table);
            }
            return std::string(table) == "AgentSession" ? node.context().fetchCount<AgentSession>()
                                                        : node.context().fetchCount<PersistentStreamEvent>();
        };
        fill(node);
        SnapshotExchange exchange(node.context(), node.prefs());
        ASSERT_TRUE(node.prefs().flush());
        const QStringList tombstones = node.tombstones();
        const auto held = node.session(uuid(1));
        {
            testsupport::PreferencesOutOfReach outOfReach(node.prefs().filePath());
            ASSERT_TRUE(outOfReach.ok());
            const QByteArray onDisk = outOfReach.onDisk();
            const auto [failed, error] = c.merge(node, exchange);
            EXPECT_TRUE(failed) << c.path;
            EXPECT_EQ(error, kTombstonesNotWritten) << c.path;
            EXPECT_EQ(rows("AgentSession"), 3) << c.path;
            EXPECT_EQ(rows("PersistentStreamEvent"), 4) << c.path;
            EXPECT_FALSE(held->isDeleted()) << c.path;
            EXPECT_FALSE(node.session(uuid(8))) << c.path;
            EXPECT_EQ(node.session(uuid(2))->title(), std::optional<std::string>("two")) << c.path;
            EXPECT_EQ(node.tombstones(), tombstones) << c.path;
            EXPECT_EQ(outOfReach.onDisk(), onDisk) << c.path;
        }
        // Once the file can be written, what reaches it is the list as it was.
        ASSERT_TRUE(node.prefs().flush()) << c.path;
        const QSettings reread(node.prefs().filePath(), QSettings::IniFormat);
        EXPECT_EQ(reread.value(QLatin1String(PrefKey::deletedSessionIDs)).toStringList(), tombstones) << c.path;
        const auto again = testsupport::runTask(exchange.mergeEncoded(
            std::make_shared<const std::string>(encodeSnapshot(changesFromAPeer())), MergeOrder::client));
        EXPECT_TRUE(again.ok) << c.path << ": " << again.error;
        EXPECT_FALSE(node.session(uuid(1))) << c.path;
        EXPECT_TRUE(node.session(uuid(8))) << c.path;
    }
}

// The Master's routes answer such a failure with an error, say it in the log
// and delete nothing: a pushed document that deletes a session, and a DELETE.
TEST(TombstoneFlush, RoutesAnswerAnErrorAndLogWhenTheTombstonesCannotBeWritten) {
    struct Case {
        const char* route;
        std::function<QCoro::Task<QByteArray>(StoreSnapshotRoutes&)> call;
    };
    const Case cases[] = {
        {"POST",
         [](StoreSnapshotRoutes& routes) { return routes.mergeDatabaseSnapshot(encodeSnapshot(changesFromAPeer())); }},
        {"DELETE", [](StoreSnapshotRoutes& routes) { return routes.deleteSyncedSession(uuid(1)); }},
    };
    for (const Case& c : cases) {
        Node node;
        fill(node);
        StoreSnapshotRoutes routes(node.context(), node.prefs(), 1ms);
        ASSERT_TRUE(node.prefs().flush());
        const QStringList tombstones = node.tombstones();
        testsupport::PreferencesOutOfReach outOfReach(node.prefs().filePath());
        ASSERT_TRUE(outOfReach.ok());
        ScopedLogCapture log;
        const QByteArray answer = testsupport::runTask(c.call(routes));
        EXPECT_EQ(cstest::statusLineOf(answer), "HTTP/1.1 500 Internal Server Error") << c.route;
        EXPECT_TRUE(cstest::bodyOf(answer).contains("tombstones")) << c.route << ": " << answer.toStdString();
        EXPECT_EQ(log.sink().count(kTombstonesNotWritten), 1u) << c.route;
        EXPECT_TRUE(node.session(uuid(1))) << c.route;
        EXPECT_EQ(node.count("AgentSession"), 3) << c.route;
        EXPECT_EQ(node.tombstones(), tombstones) << c.route;
    }
}

// A part of the merge takes the writer lock before it reads: one that
// waits for another connection's commit reads the store after it and writes
// over nothing it did not see, without being written again; the other
// connection's change stays beside the merge's.
TEST(TombstoneFlush, AWorkerMergeWaitingForAnotherCommitReadsAfterIt) {
    Node node;
    fill(node);
    SnapshotExchange exchange(node.context(), node.prefs());
    std::unique_ptr<Running> merge;
    mergeWhileTheWorkerWaits(
        node, exchange, changesFromAPeer(), merge, [] {}, true);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return merge->ended(); }, 60s));
    ASSERT_TRUE(merge->result->ok) << merge->result->error;
    EXPECT_TRUE(merge->result->writtenElsewhere);
    EXPECT_EQ(exchange.mergeRetries(), 0);
    EXPECT_FALSE(node.session(uuid(1)));
    EXPECT_EQ(node.session(uuid(2))->title(), std::optional<std::string>("renamed there"));
    EXPECT_TRUE(node.session(uuid(8)));
    EXPECT_EQ(node.session(uuid(3))->title(), std::optional<std::string>("saved elsewhere"));
    EXPECT_TRUE(node.tombstones().contains(QString::fromStdString(idText(1))));
}

// The exchange deleted while its worker writes: the merge ends with that
// said, touching nothing of the exchange (the sanitizer build checks).
TEST(TombstoneFlush, AnExchangeGoneWhileItsWorkerWritesIsNotTouchedAgain) {
    Node node;
    fill(node);
    auto* exchange = new SnapshotExchange(node.context(), node.prefs());
    std::unique_ptr<Running> merge;
    mergeWhileTheWorkerWaits(node, *exchange, changesFromAPeer(), merge, [&] { delete exchange; }, false);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return merge->ended(); }, 60s));
    EXPECT_FALSE(merge->result->ok);
    EXPECT_EQ(merge->result->error, "the exchange ended");
}

// A record the window changed while a worker merged keeps the change it has
// not saved yet; the records it holds unchanged show what the merge wrote.
TEST(TombstoneFlush, AWorkerMergeDoesNotReadAHeldRecordOverItsUnsavedChange) {
    Node node;
    fill(node);
    SnapshotExchange exchange(node.context(), node.prefs());
    const auto edited = node.session(uuid(2));
    const auto untouched = node.event(uuid(21));
    bool changed = false;
    QObject guard;
    // Once the merge has taken the path off the main thread (its tombstones
    // are written first), the window changes the session the merge renames.
    QObject::connect(&node.prefs(), &Preferences::changed, &guard, [&](const QString& key) {
        if (key == QLatin1String(PrefKey::deletedSessionIDs) && !changed) {
            changed = true;
            edited->setTitle("edited here, unsaved");
        }
    });
    const auto merged = testsupport::runTask(exchange.mergeEncoded(
        std::make_shared<const std::string>(encodeSnapshot(changesFromAPeer())), MergeOrder::client));
    ASSERT_TRUE(merged.ok) << merged.error;
    ASSERT_TRUE(changed);
    EXPECT_TRUE(merged.writtenElsewhere);
    EXPECT_EQ(edited->title(), std::optional<std::string>("edited here, unsaved"));
    EXPECT_TRUE(node.context().hasChanges());
    EXPECT_EQ(untouched->content(), std::optional<std::string>("b1 edited there"));
}

// Temporaries of the sent file that a crash left between their write and
// their rename hold the store's contents: they go when the file is taken up,
// except those this process may be writing; nothing else is touched.
TEST(SnapshotExchange, TemporariesOfTheSentFileLeftByACrashAreRemoved) {
    Node node;
    fill(node);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("SyncSent.json"));
    const QString other = folder.filePath(QStringLiteral("other.txt"));
    const auto put = [](const QString& path) {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write("the store's contents") > 0;
    };
    ASSERT_TRUE(put(other));
    const QString own = file + QStringLiteral(".tmp-%1-7").arg(::getpid());
    const struct {
        QString path;
        bool stays;
    } entries[] = {
        {file + QStringLiteral(".tmp-999999-0"), false},
        {file + QStringLiteral(".tmp-1-12"), false},
        {own, true},
        {folder.filePath(QStringLiteral("Other.json.tmp-1-0")), true},
        {other, true},
    };
    for (const auto& e : entries) {
        ASSERT_TRUE(e.path == other || put(e.path));
    }
    const QString link = file + QStringLiteral(".tmp-2-0");
    ASSERT_TRUE(QFile::link(other, link));

    SnapshotExchange exchange(node.context(), node.prefs());
    exchange.setSentFile(file);
    for (const auto& e : entries) {
        EXPECT_EQ(QFileInfo::exists(e.path), e.stays) << e.path.toStdString();
    }
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "a link is removed, not followed";
    EXPECT_TRUE(QFileInfo::exists(other));
}

// A folder found at the sent file's path is removed when empty; one that
// holds something stays, and the log says so. Either way the text is sent
// again, held in memory while the path is taken.
TEST(SnapshotExchange, AFolderAtTheSentFileIsRemovedOrSaidToStay) {
    for (const bool holdsSomething : {false, true}) {
        Node node;
        fill(node);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("SyncSent.json"));
        const auto putFolder = [&] {
            ASSERT_TRUE(QDir().mkdir(file));
            if (holdsSomething) {
                QFile inside(file + QStringLiteral("/note.txt"));
                ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
            }
        };
        const std::string said = holdsSomething ? "could not be removed" : "was removed";
        SnapshotExchange exchange(node.context(), node.prefs());
        const auto cycle = [&] {
            auto out = testsupport::runTask(exchange.encodedSnapshot());
            EXPECT_TRUE(out.error.empty()) << out.error;
            exchange.releaseSent();
            return out;
        };

        // Left there by an earlier run.
        putFolder();
        {
            ScopedLogCapture log;
            exchange.setSentFile(file);
            EXPECT_EQ(QFileInfo(file).isDir(), holdsSomething);
            EXPECT_EQ(log.sink().count("could not be removed"), holdsSomething ? 1u : 0u);
        }
        const QByteArray sent = cycle().text;
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(exchange.holdsSentText(), holdsSomething) << "kept in memory while the path is taken";
        EXPECT_EQ(cycle().text, sent);
        if (holdsSomething) {
            continue;
        }
        // Put there between two cycles.
        ASSERT_TRUE(QFile::remove(file));
        putFolder();
        ScopedLogCapture log;
        const auto rebuilt = cycle();
        EXPECT_FALSE(rebuilt.reused);
        EXPECT_EQ(rebuilt.text, sent);
        const auto messages = log.sink().messages("DatabaseSyncManager");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages.front().find("not a regular file; it was removed"), std::string::npos) << messages.front();
        EXPECT_TRUE(QFileInfo(file).isFile());
    }
}

// The sent file is never opened through a link, even one to a file holding
// exactly the text sent: by either way it is read, that is refused, said in
// the log, and the text built again.
TEST(SnapshotExchange, TheSentFileIsNeverOpenedThroughALinkToTheSameText) {
    struct Case {
        const char* way;
        std::function<QByteArray(SnapshotExchange&)> send; // empty when not the kept text
    };
    const Case cases[] = {
        {"read back whole",
         [](SnapshotExchange& exchange) {
             const auto out = testsupport::runTask(exchange.encodedSnapshot());
             return out.reused ? out.text : QByteArray();
         }},
        {"sent from the file",
         [](SnapshotExchange& exchange) {
             auto out = testsupport::runTask(exchange.snapshotToSend());
             return out.file && out.builtBytes == 0 && out.file->open(QIODevice::ReadOnly) ? out.file->readAll()
                                                                                          : QByteArray();
         }},
    };
    for (const Case& c : cases) {
        Node node;
        fill(node);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("SyncSent.json"));
        const QString moved = folder.filePath(QStringLiteral("moved.json"));
        SnapshotExchange exchange(node.context(), node.prefs());
        exchange.setSentFile(file);
        const QByteArray sent = testsupport::runTask(exchange.encodedSnapshot()).text;
        exchange.releaseSent();
        ASSERT_FALSE(sent.isEmpty());
        ASSERT_EQ(c.send(exchange), sent) << c.way << ": from the file itself";
        exchange.releaseSent();

        ASSERT_TRUE(QFile::rename(file, moved) && QFile::link(moved, file));
        ScopedLogCapture log;
        EXPECT_TRUE(c.send(exchange).isEmpty()) << c.way;
        const auto messages = log.sink().messages("DatabaseSyncManager");
        ASSERT_EQ(messages.size(), 1u) << c.way;
        EXPECT_NE(messages.front().find("a link"), std::string::npos) << messages.front();
        EXPECT_FALSE(QFileInfo(file).isSymLink()) << c.way;
    }
}

// The window holds session 2 with a change it has not saved while a merge
// renames it there: the merge is written off the window's thread, the held
// record takes in what it did not change, and its save keeps both.
TEST(SnapshotExchange, AChangeHeldAcrossAMergeKeepsBothChanges) {
    struct Case {
        const char* name;
        bool renamedHere; // the window changed the very field the merge changes
    };
    const Case cases[] = {{"another field changed here", false}, {"the same field changed here", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node node;
        fill(node);
        SnapshotExchange exchange(node.context(), node.prefs());
        const auto held = node.session(uuid(2));
        held->setWorkspaceName(std::string("named here"));
        if (c.renamedHere) {
            held->setTitle(std::string("renamed here"));
        }
        const std::optional<std::string> title(c.renamedHere ? "renamed here" : "renamed there");

        const auto merged = testsupport::runTask(exchange.mergeEncoded(
            std::make_shared<const std::string>(encodeSnapshot(changesFromAPeer())), MergeOrder::client));
        ASSERT_TRUE(merged.ok) << merged.error;
        EXPECT_TRUE(merged.writtenElsewhere)
            << "a held change keeps the merge off the window's thread no more";
        EXPECT_EQ(storedSessionText(node, 2, "title"), std::optional<std::string>("renamed there"));
        EXPECT_TRUE(held->hasChanges());
        EXPECT_EQ(held->title(), title);
        EXPECT_EQ(held->workspaceName(), std::optional<std::string>("named here"));
        EXPECT_EQ(held->updatedAt(), at("2025-03-02T09:00:00Z"))
            << "the merge's value of a field not changed here";

        node.context().save();
        EXPECT_EQ(storedSessionText(node, 2, "title"), title);
        EXPECT_EQ(storedSessionText(node, 2, "workspaceName"), std::optional<std::string>("named here"));
        EXPECT_EQ(storedSessionText(node, 2, "updatedAt"),
                  std::to_string(at("2025-03-02T09:00:00Z").toMSecsSinceEpoch()));
    }
}

// A save of the window while a large merge holds the store's writer lock
// neither fails nor waits for the merge: the merge writes in short parts
// (one that keeps a save waiting past its grace gives way), and both land. A
// session deleted here meanwhile, which the peer still sends in a newer
// version, stays deleted.
TEST(SnapshotExchange, AWindowSaveWhileAMergeWritesLandsAndSoDoesTheMerge) {
    struct Case {
        const char* name;
        bool deletes; // else it renames
    };
    const Case cases[] = {{"a rename", false}, {"a deletion", true}};
    constexpr int kSessions = 1000;
    constexpr int kEventsPerSession = 10;
    DatabaseSnapshotDTO doc;
    doc.sessions.push_back(sessionDto(3, "2025-03-05T09:00:00Z", "three, newer there"));
    for (int i = 0; i < kSessions; ++i) {
        doc.sessions.push_back(
            sessionDto(1000 + i, "2025-03-02T09:00:00Z", "from there " + std::to_string(i)));
        for (int e = 0; e < kEventsPerSession; ++e) {
            doc.streamEvents.push_back(eventDto(100000 + i * kEventsPerSession + e, 1000 + i, "event"));
        }
    }
    const auto text = std::make_shared<const std::string>(encodeSnapshot(doc));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node node;
        fill(node);
        SnapshotExchange exchange(node.context(), node.prefs());
        // Session 2 the peer does not send; session 3 it sends newer.
        const auto held = node.session(uuid(2));

        // Whether a connection of this process other than the window's
        // holds the writer lock: the merge, in a part's write transaction.
        testsupport::WriterLockProbe probe(node.syncedFile());
        Running merging(exchange, text, MergeOrder::master);
        const std::optional<SnapshotExchange::Incoming>& merged = merging.result;
        ASSERT_TRUE(testsupport::waitUntil([&] { return merged.has_value() || probe.heldByAnother(); },
                                           std::chrono::minutes(2)));
        ASSERT_FALSE(merged.has_value()) << "the merge ended before it was seen writing";

        bool saved = false;
        std::int64_t sessionsAfterDeletion = 0;
        std::optional<std::string> titleAfterSave;
        if (c.deletes) {
            saved = deleteSessionRecordingTombstone(node.context(), node.prefs(), uuid(3));
            sessionsAfterDeletion = node.count("AgentSession");
        } else {
            held->setTitle(std::string("saved here during the merge"));
            try {
                node.context().save();
                saved = true;
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            titleAfterSave = storedSessionText(node, 2, "title");
        }

        ASSERT_TRUE(testsupport::waitUntil([&] { return merged.has_value(); }, std::chrono::minutes(2)));
        ASSERT_TRUE(merged->ok) << merged->error;
        EXPECT_TRUE(saved);
        if (c.deletes) {
            EXPECT_LE(sessionsAfterDeletion, 2 + kSessions);
            EXPECT_FALSE(node.session(uuid(3)));
        } else {
            EXPECT_EQ(titleAfterSave, std::optional<std::string>("saved here during the merge"));
        }
        EXPECT_TRUE(merged->writtenElsewhere);
        EXPECT_GT(exchange.mergeParts(), 2) << "the merge was written in parts";
        EXPECT_GE(merged->summary.sessionsWritten, kSessions) << "the deleted session may have gone first";
        EXPECT_EQ(merged->summary.eventsWritten, kSessions * kEventsPerSession);
        EXPECT_EQ(node.count("PersistentStreamEvent"), 4 + kSessions * kEventsPerSession);
        EXPECT_EQ(storedSessionText(node, 1000 + kSessions - 1, "title"),
                  "from there " + std::to_string(kSessions - 1));
        if (c.deletes) {
            EXPECT_EQ(node.count("AgentSession"), 2 + kSessions);
            EXPECT_TRUE(node.tombstones().contains(QString::fromStdString(idText(3))));
        } else {
            EXPECT_EQ(node.count("AgentSession"), 3 + kSessions);
            EXPECT_EQ(storedSessionText(node, 2, "title"),
                      std::optional<std::string>("saved here during the merge"));
            EXPECT_EQ(storedSessionText(node, 3, "title"), std::optional<std::string>("three, newer there"));
        }
    }
}

namespace {

// A peer's document of `sessions` new sessions with `eventsEach` events each
// (ids from `first`), and session 2 (held by every filled node) newer there,
// with two events.
DatabaseSnapshotDTO manyFromAPeer(int sessions, int eventsEach, int first = 1000) {
    DatabaseSnapshotDTO doc = changesFromAPeer();
    for (int i = 0; i < sessions; ++i) {
        doc.sessions.push_back(
            sessionDto(first + i, "2025-03-02T09:00:00Z", "from there " + std::to_string(i)));
        for (int e = 0; e < eventsEach; ++e) {
            doc.streamEvents.push_back(eventDto(first * 100 + i * eventsEach + e, first + i, "event"));
        }
    }
    return doc;
}

} // namespace

// The window saving a synced record at a steady rate does not keep a merge
// from landing: each save costs the merge at most the part it waited for
// (no more parts are written again than saves were made), and the merge
// fails only after parts that landed nothing in a row, not in all. Every
// save lands as well, and the last one is what the store holds. With parts
// that give way at once, parts did give way and were written again, more
// often in all than the stalls the merge allows in a row.
TEST(SnapshotExchange, AMergeLandsWhileTheWindowKeepsSaving) {
    struct Case {
        const char* name;
        std::chrono::milliseconds period;
        std::optional<SnapshotExchange::MergeTuning> tuning;
        // When set, the window saves only while a part holds the writer
        // lock, and at most twice in a row before a part lands.
        bool whileAPartWrites = false;
    };
    // In the last case a part gives way to each save (at most two in a row,
    // below the three the merge allows) and lands after them: more parts are
    // written again in all than the stalls allowed in a row.
    const Case cases[] = {{"a save every 10 ms", 10ms, std::nullopt},
                          {"a save every 50 ms", 50ms, std::nullopt},
                          {"two saves in a row while a part writes, parts giving way at once", 1ms,
                           SnapshotExchange::MergeTuning{0ms, 3}, true}};
    const auto text = std::make_shared<const std::string>(encodeSnapshot(manyFromAPeer(2000, 10)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node node;
        fill(node);
        SnapshotExchange exchange(node.context(), node.prefs());
        if (c.tuning) {
            exchange.setMergeTuning(*c.tuning);
        }
        const auto held = node.session(uuid(3));
        int saves = 0;
        std::vector<std::string> failures;
        QTimer saver;
        saver.setInterval(c.period);
        std::optional<testsupport::WriterLockProbe> probe;
        if (c.whileAPartWrites) {
            probe.emplace(node.syncedFile());
        }
        int stallsInARow = 0;
        int partsLanded = 0;
        QObject::connect(&saver, &QTimer::timeout, [&] {
            if (probe) {
                if (exchange.mergeParts() > partsLanded) {
                    partsLanded = exchange.mergeParts();
                    stallsInARow = 0;
                }
                if (exchange.mergeRetries() > c.tuning->redos || stallsInARow >= 2 || !probe->heldByAnother()) {
                    return;
                }
            }
            held->setTitle("save " + std::to_string(saves + 1));
            try {
                node.context().save();
                ++saves;
            } catch (const std::exception& e) {
                failures.push_back(e.what());
            }
            ++stallsInARow;
        });
        saver.start();
        Running merge(exchange, text, MergeOrder::client);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return merge.result.has_value(); }, std::chrono::minutes(3)));
        saver.stop();
        ASSERT_TRUE(merge.result->ok) << merge.result->error << " (" << exchange.mergeRetries()
                                      << " parts written again)";
        EXPECT_TRUE(failures.empty()) << failures.front();
        EXPECT_GT(saves, 0);
        EXPECT_LE(exchange.mergeRetries(), saves) << "a save cost the merge more than the part it waited for";
        if (c.tuning) {
            EXPECT_GT(exchange.mergeRetries(), c.tuning->redos)
                << "parts gave way and were written again too rarely to show the stalls counted in a row";
        }
        EXPECT_EQ(storedSessionText(node, 3, "title"), "save " + std::to_string(saves));
        EXPECT_EQ(node.count("AgentSession"), 3 + 2000);
        EXPECT_EQ(node.count("PersistentStreamEvent"), 3 + 2000 * 10);
        EXPECT_EQ(merge.result->summary.eventsWritten, 2 + 2000 * 10);
        EXPECT_FALSE(node.session(uuid(1)));
    }
}

// A session the window deletes after a part of a merge that writes it was
// given out, but before the part begins (it waits for a pool thread here;
// elsewhere for the writer lock), stays deleted: the part finds the
// tombstone list changed since it was given it, writes nothing and is
// written again with the list as it is now.
TEST(SnapshotExchange, ASessionDeletedHereBeforeAPartGivenOutBeginsStaysDeleted) {
    // 600 new sessions, then session 3 newer there: the first part (500
    // sessions) lands before the part that writes session 3 is given out.
    constexpr int kNew = 600;
    DatabaseSnapshotDTO doc;
    for (int i = 0; i < kNew; ++i) {
        doc.sessions.push_back(sessionDto(1000 + i, "2025-03-02T09:00:00Z", "from there " + std::to_string(i)));
    }
    doc.sessions.push_back(sessionDto(3, "2025-03-05T09:00:00Z", "three, newer there"));
    const auto text = std::make_shared<const std::string>(encodeSnapshot(doc));
    std::unique_ptr<Node> held;
    std::unique_ptr<SnapshotExchange> running;
    std::unique_ptr<Running> started;
    // Every pool thread taken while the first part holds the writer lock:
    // the part after it is given out but waits in the pool's queue.
    struct PoolHeld {
        QSemaphore gate;
        int threads = 0;
        ~PoolHeld() { gate.release(threads); }
    } pool;
    // A first part too short to be seen holding the lock (a busy machine)
    // makes the merge start over in a fresh store.
    for (int attempt = 0; attempt < 5 && pool.threads == 0; ++attempt) {
        started.reset();
        running.reset();
        held = std::make_unique<Node>();
        fill(*held);
        running = std::make_unique<SnapshotExchange>(held->context(), held->prefs());
        testsupport::WriterLockProbe probe(held->syncedFile());
        started = std::make_unique<Running>(*running, text, MergeOrder::client);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                if (pool.threads == 0 && !started->result && running->mergeParts() == 0 &&
                    probe.heldByAnother()) {
                    pool.threads = QThreadPool::globalInstance()->maxThreadCount();
                    for (int i = 0; i < pool.threads; ++i) {
                        QThreadPool::globalInstance()->start([&gate = pool.gate] { gate.acquire(); });
                    }
                }
                return started->result.has_value() || running->mergeParts() >= 1;
            },
            std::chrono::minutes(2)));
        if (pool.threads == 0) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return started->result.has_value(); }, std::chrono::minutes(2)));
        }
    }
    ASSERT_GT(pool.threads, 0) << "the merge's first part was never seen writing";
    Node& node = *held;
    SnapshotExchange& exchange = *running;
    Running& merge = *started;
    ASSERT_FALSE(merge.result.has_value()) << merge.result->error;
    ASSERT_EQ(exchange.mergeParts(), 1);

    EXPECT_TRUE(deleteSessionRecordingTombstone(node.context(), node.prefs(), uuid(3)));
    pool.gate.release(std::exchange(pool.threads, 0));
    ASSERT_TRUE(testsupport::waitUntil([&] { return merge.result.has_value(); }, std::chrono::minutes(2)));
    ASSERT_TRUE(merge.result->ok) << merge.result->error;
    EXPECT_FALSE(node.session(uuid(3))) << "the part given out before the deletion wrote the session back";
    EXPECT_TRUE(node.tombstones().contains(QString::fromStdString(idText(3))));
    EXPECT_GE(exchange.mergeRetries(), 1);
    EXPECT_EQ(node.count("AgentSession"), 2 + kNew) << "sessions 1, 2 and the peer's";
    EXPECT_EQ(storedSessionText(node, 1000 + kNew - 1, "title"), "from there " + std::to_string(kNew - 1));
}

// A received tombstone that something took out of the list after the merge
// listed it (a deletion here that failed and took back its own, say) is
// listed and on disk again before the part that deletes its session: the
// session never goes without it.
TEST(SnapshotExchange, AReceivedTombstoneTakenOutMeanwhileIsOnDiskAgainBeforeItsSessionGoes) {
    Node node;
    fill(node);
    SnapshotExchange exchange(node.context(), node.prefs());
    const QString one = QString::fromStdString(idText(1));
    const QString key = QLatin1String(PrefKey::deletedSessionIDs);
    bool takenOut = false;
    QObject guard;
    QObject::connect(&node.prefs(), &Preferences::changed, &guard, [&](const QString& changed) {
        if (changed != key || takenOut || !node.tombstones().contains(one)) {
            return;
        }
        takenOut = true;
        QStringList without = node.tombstones();
        without.removeAll(one);
        node.prefs().setTextList(key, without);
    });
    const auto merged = testsupport::runTask(exchange.mergeEncoded(
        std::make_shared<const std::string>(encodeSnapshot(changesFromAPeer())), MergeOrder::client));
    ASSERT_TRUE(merged.ok) << merged.error;
    ASSERT_TRUE(takenOut);
    EXPECT_FALSE(node.session(uuid(1)));
    EXPECT_TRUE(node.tombstones().contains(one)) << "session 1 went without its tombstone";
    const QSettings onDisk(node.prefs().filePath(), QSettings::IniFormat);
    EXPECT_TRUE(onDisk.value(key).toStringList().contains(one)) << "its tombstone is not on disk";
}

// A session deleted here at any moment of a merge stays deleted, with its
// tombstone, although the peer sends it newer: when the merge lists its
// tombstones, while it waits for them to reach the disk, and between two of
// its parts (once its sessions part landed, its events are not written).
TEST(SnapshotExchange, ASessionDeletedHereDuringAMergeStaysDeleted) {
    enum class Moment { listing, flushing, betweenParts };
    struct Case {
        const char* name;
        Moment moment;
    };
    const Case cases[] = {{"as the merge lists its tombstones", Moment::listing},
                          {"while the merge waits for its tombstones to reach the disk", Moment::flushing},
                          {"between two parts", Moment::betweenParts}};
    const auto text = std::make_shared<const std::string>(encodeSnapshot(manyFromAPeer(1200, 10)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node node;
        fill(node);
        SnapshotExchange exchange(node.context(), node.prefs());
        bool deleted = false;
        const auto deleteHere = [&] {
            if (!deleted) {
                deleted = true;
                EXPECT_TRUE(deleteSessionRecordingTombstone(node.context(), node.prefs(), uuid(2)));
            }
        };
        QObject guard;
        QObject::connect(&node.prefs(), &Preferences::changed, &guard, [&](const QString& key) {
            if (key != QLatin1String(PrefKey::deletedSessionIDs) || deleted) {
                return;
            }
            if (c.moment == Moment::listing) {
                deleteHere();
            } else if (c.moment == Moment::flushing) {
                QTimer::singleShot(0, &guard, deleteHere);
            }
        });
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // The deletion part, then the first part of the sessions.
            if (c.moment == Moment::betweenParts && exchange.mergeParts() >= 2) {
                deleteHere();
            }
        });
        watch.start();
        Running merge(exchange, text, MergeOrder::client);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return merge.result.has_value(); }, std::chrono::minutes(3)));
        ASSERT_TRUE(merge.result->ok) << merge.result->error;
        ASSERT_TRUE(deleted);
        EXPECT_FALSE(node.session(uuid(2)));
        EXPECT_FALSE(node.event(uuid(21)));
        EXPECT_FALSE(node.event(uuid(82))) << "an event of the deleted session was written after it went";
        EXPECT_TRUE(node.tombstones().contains(QString::fromStdString(idText(2))));
        EXPECT_TRUE(node.tombstones().contains(QString::fromStdString(idText(1))));
        EXPECT_EQ(node.count("AgentSession"), 2 + 1200) << "sessions 3, 8 and the peer's";
        EXPECT_EQ(node.count("PersistentStreamEvent"), 1 + 1200 * 10) << "the loose event and the peer's";
    }
}

// A merge whose parts always meet a waiting save: with no grace it lands no
// part, however many times it writes one again, and fails once it has
// stalled as often as it may, having written nothing (the next merge, with
// nothing waiting, lands); with a grace the save has not waited yet, its
// parts land first and none is written again.
TEST(SnapshotExchange, AMergeThatLandsNoPartFailsAfterItsStalls) {
    struct Case {
        const char* name;
        std::chrono::milliseconds grace;
        bool lands;
    };
    const Case cases[] = {{"no grace", 0ms, false}, {"a grace the save has not waited", std::chrono::hours(1), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node node;
        fill(node);
        SnapshotExchange exchange(node.context(), node.prefs());
        exchange.setMergeTuning({c.grace, 6});
        const auto text = std::make_shared<const std::string>(encodeSnapshot(changesFromAPeer()));
        const QStringList tombstones = node.tombstones();
        const auto claims = node.container().syncedWriteClaims();
        claims->fetch_add(1);
        Running stalled(exchange, text, MergeOrder::client);
        const bool ended =
            testsupport::waitUntil([&] { return stalled.result.has_value(); }, std::chrono::minutes(2));
        claims->fetch_sub(1);
        ASSERT_TRUE(ended);
        if (c.lands) {
            ASSERT_TRUE(stalled.result->ok) << stalled.result->error;
            EXPECT_EQ(exchange.mergeRetries(), 0) << "a part gave way to a save within its grace";
            EXPECT_GT(exchange.mergeParts(), 0);
            EXPECT_FALSE(node.session(uuid(1)));
            EXPECT_TRUE(node.session(uuid(8)));
            continue;
        }
        EXPECT_FALSE(stalled.result->ok);
        EXPECT_NE(stalled.result->error.find("the store kept changing during the merge"), std::string::npos)
            << stalled.result->error;
        EXPECT_EQ(exchange.mergeRetries(), 6);
        EXPECT_EQ(exchange.mergeParts(), 0);
        EXPECT_TRUE(node.session(uuid(1)));
        EXPECT_EQ(node.tombstones(), tombstones) << "no part deleted by them: they are taken back";

        const auto landed = testsupport::runTask(exchange.mergeEncoded(text, MergeOrder::client));
        ASSERT_TRUE(landed.ok) << landed.error;
        EXPECT_FALSE(node.session(uuid(1)));
        EXPECT_TRUE(node.session(uuid(8)));
    }
}

namespace {

// Session `n` with `events` stored events, written as rows in one save (no
// record of them is made or held).
void addLongSession(Node& node, int n, int events) {
    const auto session = node.addSession(uuid(n), "2025-03-01T09:00:00Z", std::nullopt, "long");
    node.context().save();
    const EntityDescription& entity = PersistentStreamEvent::entityDescription();
    const auto column = static_cast<std::size_t>(entity.columnIndex("session"));
    std::vector<std::vector<StoreValue>> rows;
    rows.reserve(static_cast<std::size_t>(events));
    for (int i = 0; i < events; ++i) {
        auto event = PersistentStreamEvent::create(uuid(n * 1000000 + i), at("2025-03-01T09:31:00Z"), nullptr,
                                                   std::nullopt, uuid(n), "message", std::string("long"),
                                                   std::nullopt, std::nullopt, std::nullopt);
        std::vector<StoreValue> values = event->storedValues();
        values[column] = static_cast<std::int64_t>(session->rowId());
        rows.push_back(std::move(values));
    }
    node.context().saveInserting(entity, rows);
}

} // namespace

// A received tombstone of a long session here lands while the window keeps
// saving: the session's events go in parts bounded in rows before its row
// (one part of the whole session gave way to each save and never landed).
// Every save lands, the last one's value is on disk, and the merge took at
// least as many parts as its row bound asks.
TEST(SnapshotExchange, AMergeTombstoningALongSessionLandsWhileTheWindowSaves) {
    constexpr int kEvents = 30000;
    Node node;
    fill(node);
    addLongSession(node, 500, kEvents);
    ASSERT_EQ(node.count("PersistentStreamEvent"), 4 + kEvents);
    SnapshotExchange exchange(node.context(), node.prefs());
    DatabaseSnapshotDTO doc = changesFromAPeer();
    doc.deletedSessionIDs->push_back(idText(500));
    const auto text = std::make_shared<const std::string>(encodeSnapshot(doc));

    const auto held = node.session(uuid(3));
    int saves = 0;
    std::vector<std::string> failures;
    QTimer saver;
    saver.setInterval(10ms);
    QObject::connect(&saver, &QTimer::timeout, [&] {
        held->setTitle("save " + std::to_string(saves + 1));
        try {
            node.context().save();
            ++saves;
        } catch (const std::exception& e) {
            failures.push_back(e.what());
        }
    });
    saver.start();
    Running merge(exchange, text, MergeOrder::client);
    ASSERT_TRUE(testsupport::waitUntil([&] { return merge.result.has_value(); }, std::chrono::minutes(3)));
    saver.stop();
    ASSERT_TRUE(merge.result->ok) << merge.result->error;
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_GT(saves, 0);
    EXPECT_EQ(storedSessionText(node, 3, "title"), "save " + std::to_string(saves));
    EXPECT_FALSE(node.session(uuid(500)));
    EXPECT_FALSE(node.session(uuid(1)));
    EXPECT_EQ(node.count("PersistentStreamEvent"), 3) << "the long session's events went with it";
    EXPECT_EQ(merge.result->summary.sessionsDeleted, 2);
    EXPECT_TRUE(node.tombstones().contains(QString::fromStdString(idText(500))));
    EXPECT_GE(exchange.mergeParts(), kEvents / static_cast<int>(MergePlan::kMaxEventRows))
        << "the events went in parts bounded in rows";
    // How long a save waited is the benchmark's to measure
    // (BM_MergeTombstoningALongSession), not a test's on a busy machine.
}

// A tombstone taken out of the list while a part waits for the list to reach
// the disk (a deletion here that failed takes back what it listed) makes the
// part plan again, listing it again, instead of deleting the session by a
// list that no longer names it.
TEST(SnapshotExchange, ATombstoneTakenBackWhileAPartFlushesIsListedAgainBeforeItsSessionGoes) {
    Node node;
    fill(node);
    SnapshotExchange exchange(node.context(), node.prefs());
    const QString key = QLatin1String(PrefKey::deletedSessionIDs);
    const QString one = QString::fromStdString(idText(1));
    std::unique_ptr<testsupport::PreferencesWriteHeld> hold;
    int listings = 0; // writes of the list that name session 1
    QObject guard;
    const auto takeBack = [&] {
        QStringList now = node.prefs().textList(key);
        now.removeAll(one);
        node.prefs().setTextList(key, now);
    };
    QObject::connect(&node.prefs(), &Preferences::changed, &guard, [&](const QString& changed) {
        if (changed != key || !node.prefs().textList(key).contains(one)) {
            return;
        }
        ++listings;
        if (listings == 1) {
            // The merge listed it: gone again before its parts begin.
            QTimer::singleShot(0, &guard, takeBack);
        } else if (listings == 2) {
            // The deletion part listed it again: gone again while that part
            // waits for the disk, which waits until then. Its write has not
            // begun yet, but the write of the first take-back may still be
            // going on another thread (slow under the sanitizers).
            hold = std::make_unique<testsupport::PreferencesWriteHeld>(
                node.prefs().filePath(), std::chrono::seconds(20), std::chrono::seconds(10));
            ASSERT_TRUE(hold->ok());
            QTimer::singleShot(0, &guard, [&] {
                takeBack();
                hold->release();
            });
        }
    });
    const auto merged = testsupport::runTask(exchange.mergeEncoded(
        std::make_shared<const std::string>(encodeSnapshot(changesFromAPeer())), MergeOrder::client));
    ASSERT_TRUE(merged.ok) << merged.error;
    ASSERT_GE(listings, 2);
    EXPECT_FALSE(hold->releasedByLimit());
    EXPECT_FALSE(node.session(uuid(1)));
    EXPECT_TRUE(node.tombstones().contains(one)) << "session 1 went without its tombstone";
}

// An exchange destroyed while its merge writes (a role switch, a quit): the
// window still hears of every row that landed, also those of the last
// moments before it went, so its lists do not stay stale.
TEST(SnapshotExchange, AnExchangeGoneMidMergeAnnouncesTheRowsThatLanded) {
    Node node;
    fill(node);
    auto exchange = std::make_unique<SnapshotExchange>(node.context(), node.prefs());
    std::int64_t heard = 0;
    QObject::connect(&node.context(), &ModelContext::didSaveRows, [&](const ModelContext::SavedRows& rows) {
        if (const auto it = rows.written.find("AgentSession"); it != rows.written.end()) {
            heard += static_cast<std::int64_t>(it->second.size());
        }
    });
    const auto text = std::make_shared<const std::string>(encodeSnapshot(manyFromAPeer(1200, 10)));
    Running merge(*exchange, text, MergeOrder::client);
    // The tombstones part, then a part of the sessions.
    ASSERT_TRUE(testsupport::waitUntil([&] { return merge.result.has_value() || exchange->mergeParts() >= 2; },
                                       std::chrono::minutes(2)));
    ASSERT_FALSE(merge.result.has_value()) << "the merge ended before the exchange went";
    exchange.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return merge.result.has_value(); }, std::chrono::minutes(2)));
    EXPECT_EQ(merge.result->error, "the exchange ended");
    const std::int64_t landed = node.count("AgentSession") - 2; // sessions 2 and 3 were there
    EXPECT_GT(landed, 0);
    EXPECT_GE(heard, landed) << "rows that landed were never announced";
}

// A stored tombstone list near its cap (as "Delete Everything" leaves it)
// takes the window's thread tens of ms to parse: a merge parses it on the
// pool, once to find what changed and once to plan its tombstones, and its
// parts keep what was parsed while the list stays as it is. (A list changed
// between two parts is parsed again: ASessionDeletedHereDuringAMergeStaysDeleted.)
TEST(SnapshotExchange, AMergeParsesALongTombstoneListOffTheWindowsThreadOnlyWhenItChanged) {
    Node node;
    fill(node);
    QStringList list = node.tombstones();
    for (int i = 0; i < static_cast<int>(TombstoneList::kCapacity); ++i) {
        list.push_back(QString::fromStdString(idText(2000000 + i)));
    }
    node.prefs().setTextList(QLatin1String(PrefKey::deletedSessionIDs), list);
    SnapshotExchange exchange(node.context(), node.prefs());
    const auto text = std::make_shared<const std::string>(encodeSnapshot(manyFromAPeer(2500, 1)));
    const std::uint64_t parsed = TombstoneList::idsParsed();
    const std::uint64_t parsedHere = TombstoneList::idsParsedOnThisThread();
    const auto merged = testsupport::runTask(exchange.mergeEncoded(text, MergeOrder::client));
    ASSERT_TRUE(merged.ok) << merged.error;
    ASSERT_GE(exchange.mergeParts(), 6);
    EXPECT_EQ(TombstoneList::idsParsedOnThisThread() - parsedHere, 0u) << "the window's thread parsed the list";
    EXPECT_LE(TombstoneList::idsParsed() - parsed, 2u * static_cast<std::uint64_t>(list.size()))
        << "parts parsed the unchanged list again";
    EXPECT_FALSE(node.session(uuid(1)));
    EXPECT_TRUE(node.tombstones().contains(QString::fromStdString(idText(1))));
    EXPECT_EQ(node.count("AgentSession"), 3 + 2500) << "sessions 2, 3, 8 and the peer's";
}
