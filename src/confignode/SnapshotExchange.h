#pragma once

// One node's side of the snapshot exchange, kept cheap when nothing changed.
// Every exchange still carries the whole store, but:
// - this node's encoded snapshot is kept and sent again as long as no save
//   touched the synced records and the tombstones stayed the same;
// - a received snapshot whose bytes were already merged into the store as it
//   is now is not merged again (merging it again would change nothing);
// - everything else (reading the store, building, encoding, decoding, the
//   digest, finding what a received snapshot changes) runs on the thread
//   pool, and so does writing the records that change: one merge at a time,
//   in bounded parts (the received tombstones and the workspaces, then the
//   sessions, then the events), each one short transaction over a
//   connection of its own that reads its rows inside it. After each part
//   the main context reads afresh the records it holds of the rows written
//   (a record with an unsaved change keeps it). The main thread writes the
//   tombstone list (preferences are its own), planned on the pool from the
//   list as stored, and has it on disk before any part deletes by it; the
//   stored list is parsed (on the pool) again only when it changed, not for
//   every part. A save of the main context waits at most a part's
//   grace: the part then gives way and only it is written again, smaller.
//   A merge that stops half way (a failure, a kill) leaves every part that
//   landed, each whole; the next exchange merges the rest.
//
// The store is read through a connection of its own, so it sees saved data
// only: an unsaved change goes out with the first exchange after its save.
//
// A Client sends its text again every cycle while nothing changed, but does
// not hold it: the text waits in a file beside the store and only its digest
// stays in memory; it is sent from that file, checked as it is read, also
// in the cycle that built it (see snapshotToSend), so a large text is never
// held while the Master's answer is merged.
// A store that runs in memory cannot be read that way; it is built and
// merged on the main thread as a whole.

#include "confignode/SnapshotStoreReader.h"
#include "confignode/SnapshotSync.h"
#include "store/ModelContext.h"
#include "store/PartRunner.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFuture>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ModelContext;
class Preferences;
struct StoreImage;

class SnapshotExchange : public QObject {
    Q_OBJECT
public:
    SnapshotExchange(ModelContext& context, Preferences& preferences, QObject* parent = nullptr);
    ~SnapshotExchange() override;

    struct Outgoing {
        QByteArray text; // the encoded document; empty on failure
        std::string error;
        bool reused = false; // the one sent before, not rebuilt
    };
    QCoro::Task<Outgoing> encodedSnapshot();

    // What a Client sends: the text in its file (the one sent before while
    // the store is unchanged, or one just built and written there), opened as
    // a regular file of its own and read as it is sent, not into memory
    // first; the text itself only where it has no file.
    struct Sending {
        QByteArray text;
        std::unique_ptr<QIODevice> file;
        std::string error;
        std::size_t builtBytes = 0; // of a text built for this send
    };
    QCoro::Task<Sending> snapshotToSend();
    // After a send from `file`: true when the file turned out not to hold the
    // text (its last bytes were then never given). It is said in the log and
    // removed, and the next snapshot is built anew.
    bool sentFileFailed(const QIODevice& file);

    struct Incoming {
        bool ok = false;
        bool unchanged = false; // already merged into this very store state
        std::string error;      // a decoding or store error
        MergeSummary summary;   // of the records that changed here
        bool writtenElsewhere = false; // by a connection of its own, off the main thread
    };
    // The merge steps in `order` (see mergeSnapshot). A store in memory
    // merges all or nothing; a store in a file in parts, each all or nothing
    // (a failure keeps the parts that landed). The text is shared, not
    // copied: it is only read, on the thread pool.
    QCoro::Task<Incoming> mergeEncoded(std::shared_ptr<const std::string> text, MergeOrder order);
    // The same for a text in parts, as it arrived: joined only when merged.
    QCoro::Task<Incoming> mergeEncoded(QByteArrayList parts, MergeOrder order);

    // Goes up with every save of synced records and every change of the
    // tombstone list.
    std::uint64_t generation() const { return m_generation; }
    // Parts of merges written again on the pool since this exchange was
    // made, because a save of this node came first (or deleted sessions).
    int mergeRetries() const { return m_mergeRetries; }
    // Parts of merges that landed since this exchange was made.
    int mergeParts() const { return m_mergeParts; }

    // How a merge is written in parts (PartRunner, as "Delete Everything"
    // is). A part lets a waiting save of this node in once the save has
    // waited `grace` (short parts land first, and the save waits no longer);
    // a part that gave way is written again at half the size. A part written
    // again `redos` times that still landed nothing (each try gave way, or
    // found the tombstone list changed) fails the merge; the next exchange
    // goes on from what landed.
    using MergeTuning = PartRunner::Bounds;
    void setMergeTuning(MergeTuning tuning) { m_tuning = tuning; }

    using Digest = std::array<unsigned char, 32>; // SHA-256

    // Drops the store's image kept for the next exchange (a Client between
    // its cycles); the next exchange that needs it reads the store again.
    // Also stops bringing the image up to date after a merge for nobody.
    void releaseImage();
    bool holdsImage() const { return m_image != nullptr; }

    // Where the sent text waits between exchanges once releaseSent() is
    // called; written with every text built, and removed once the store or
    // the tombstones change (a copy of records the user may have deleted is
    // not left behind). Empty (the default): the text stays in memory.
    void setSentFile(QString file);
    // Drops the sent text from memory when it waits in the sent file; the next
    // exchange of an unchanged store reads it back, checked by its digest, and
    // sends the same bytes (a text that does not read back is built again).
    void releaseSent();
    bool holdsSentText() const { return !m_sent.isEmpty(); }
    // Whether the text sent last still describes the store: the next send
    // builds nothing (unless its file turns out spoilt).
    bool sendsKeptText() const;

private:
    struct OffThread {
        bool ok = false;
        bool vouch = false;            // nothing else changed the store meanwhile
        std::string error;
        MergeSummary summary;
    };
    // The tombstones written (and flushed) here, then the records written
    // part by part by mergeRecordsPart in contexts of pool threads; the main
    // context is brought in line after each. A failure before any part
    // landed takes the tombstones back.
    QCoro::Task<OffThread> mergeOffThread(std::shared_ptr<const DatabaseSnapshotDTO> changes, IdSet heldByPeer,
                                          MergeOrder order);
    // This node's text anew; with `sendFromFile`, a text that reached the
    // sent file is not held in memory but sent from there.
    QCoro::Task<Sending> build(bool sendFromFile);
    QCoro::Task<Incoming> mergeParts(QByteArrayList parts, std::shared_ptr<const std::string> owner,
                                     MergeOrder order);
    bool readsFromFile() const;
    // Whether only this process writes the store's file, so that what was
    // read of it holds until a save here: not so for files opened for
    // reading only, which another process may be writing.
    bool onlyWrittenHere() const;
    // The store as last read, while no save has changed it since.
    std::shared_ptr<const StoreImage> freshImage() const;
    // The last reading when saves of this node have changed the store since,
    // with the rows they wrote: brought up to date, it spares a whole reading.
    struct StaleImage {
        std::shared_ptr<const StoreImage> image;
        StoreRowKeys rows;
    };
    StaleImage staleImage() const;
    // Runs on the thread pool; none when the rows do not add up.
    static std::shared_ptr<const StoreImage> imageAsNow(const StaleImage& stale, const QString& file);
    void noteSavedRows(const ModelContext::SavedRows& rows);
    void keepImage(std::shared_ptr<const StoreImage> image, std::uint64_t generation);
    void noteTombstones();
    void noteChange();
    // Whether it removed a file.
    bool removeSentFile();

    ModelContext& m_context;
    Preferences& m_preferences;
    std::uint64_t m_generation = 0;
    QStringList m_tombstones;
    bool m_keepsImage = true; // between exchanges

    // The last reading of the store serves the next build or comparison as
    // long as nothing was saved: one reading per change, not one per use.
    std::shared_ptr<const StoreImage> m_image;
    std::uint64_t m_imageGeneration = 0;
    StoreRowKeys m_savedRows; // written by this node's saves since m_image was read

    QByteArray m_sent; // empty while the text waits in m_sentFile only
    // The tombstones on disk when it was built: a tombstone that reached the
    // file since makes it out of date, though nothing changed in memory.
    QStringList m_sentTombstones;
    std::uint64_t m_sentGeneration = 0;
    bool m_haveSent = false;
    QString m_sentFile;
    bool m_sentInFile = false;
    Digest m_sentDigest{};
    qint64 m_sentSize = 0; // the file holds exactly this many bytes

    // Received documents merged lately, with the generation they left: a few,
    // for a Master that hears from several Clients.
    std::vector<std::pair<Digest, std::uint64_t>> m_merged;
    QFuture<void> m_mergeTail; // ends when the last merge begun has ended
    int m_mergeRetries = 0;
    int m_mergeParts = 0;
    MergeTuning m_tuning;
    // Goes up with every change of the tombstone list; read by the merge's
    // parts on the pool.
    std::shared_ptr<std::atomic<std::uint64_t>> m_listVersion =
        std::make_shared<std::atomic<std::uint64_t>>(0);
};
