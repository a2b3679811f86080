#include "confignode/SnapshotExchange.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/AppLogger.h"
#include "core/BackgroundFuture.h"
#include "core/KeptFile.h"
#include "core/OnDemandLibrary.h"
#include "confignode/MergePlan.h"
#include "confignode/SnapshotStoreReader.h"
#include "store/AgentSession.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/PartRunner.h"
#include "store/PersistentStreamEvent.h"
#include "workspaces/Workspace.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <openssl/evp.h>

#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr std::size_t kMergedKept = 8;
// The window hears of the rows the merge wrote at most this often.
constexpr std::chrono::milliseconds kMergeHeardEvery(250);

struct Built {
    QByteArray text; // empty when it is sent from the sent file only
    std::string error;
    std::shared_ptr<const StoreImage> image;
    bool inFile = false; // written to the sent file
    qint64 size = 0;
    SnapshotExchange::Digest digest{};
};

struct Planned {
    std::shared_ptr<DatabaseSnapshotDTO> changes;
    std::string error;
    std::shared_ptr<const StoreImage> image;
    // Sessions the received document holds although they are tombstoned here.
    IdSet heldByPeer;
};

template <class T> void releaseOffThread(std::shared_ptr<T>&& held) {
    if (held && held.use_count() == 1) {
        QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
    }
    held.reset();
}

// A large document's records take a while to free: not on this thread.
void releaseOffThread(Planned&& planned) {
    QThreadPool::globalInstance()->start([changes = std::move(planned.changes), image = std::move(planned.image),
                                          held = std::move(planned.heldByPeer)]() mutable {
        changes.reset();
        image.reset();
        held = IdSet();
    });
}

struct Digested {
    SnapshotExchange::Digest digest{};
};

// How often a merge parses the stored tombstone list on the pool before it
// parses it here: a list that keeps changing while it is parsed would
// otherwise hold the merge back for good.
constexpr int kListParsesOffThread = 3;

// The stored tombstone list as a merge's part found it, parsed, and what the
// part skips and deletes by with it (the merge's own list and every id
// stored): kept from part to part and parsed again, on the pool, only when
// the stored list changed. After "Delete Everything" the list holds tens of
// thousands of ids, which take the window's thread tens of ms to parse.
struct ListedTombstones {
    QStringList texts; // the stored list it was parsed from
    TombstoneList stored;
    std::shared_ptr<const TombstoneList> during;
};

std::shared_ptr<ListedTombstones> listedTombstones(QStringList texts,
                                                   const std::shared_ptr<const TombstoneList>& merged) {
    auto listed = std::make_shared<ListedTombstones>();
    listed->stored = TombstoneList::fromTexts(texts);
    TombstoneList during = *merged;
    for (const std::string& id : listed->stored.ids()) {
        during.keep(id);
    }
    listed->during = std::make_shared<const TombstoneList>(std::move(during));
    listed->texts = std::move(texts);
    return listed;
}

// A merge's tombstones (tombstonesOfMerge) from the list as stored, worked
// out on the pool.
struct TombstonesPlanned {
    std::shared_ptr<const TombstoneList> during; // what the merge skips and deletes by
    TombstoneList after;                         // what it leaves stored
    QStringList afterTexts;                      // with `write`
    bool added = false;
    bool write = false; // the list is written: it differs from what is stored
    // The stored list once written (or as it is): the first part's.
    std::shared_ptr<ListedTombstones> listed;
};

std::shared_ptr<TombstonesPlanned> planTombstones(const DatabaseSnapshotDTO& changes,
                                                  const StoredTombstones& stored, const IdSet& heldByPeer) {
    auto plan = std::make_shared<TombstonesPlanned>();
    TombstoneList parsed = TombstoneList::fromTexts(stored.texts);
    MergeTombstones tombstones = tombstonesOfMerge(changes, parsed, heldByPeer);
    plan->added = tombstones.added;
    plan->write = tombstones.rewrite && !(stored.present && sameTombstones(stored.texts, tombstones.after));
    plan->during = std::make_shared<const TombstoneList>(std::move(tombstones.during));
    plan->listed = std::make_shared<ListedTombstones>();
    if (plan->write) {
        plan->afterTexts = tombstones.after.texts();
        plan->listed->texts = plan->afterTexts;
        plan->listed->stored = tombstones.after;
    } else {
        plan->listed->texts = stored.texts;
        plan->listed->stored = std::move(parsed);
    }
    // Both lists are `during` or part of it (the merge's list, then trimmed).
    plan->listed->during = plan->during;
    plan->after = std::move(tombstones.after);
    return plan;
}

// OpenSSL's digest (several times faster than Qt's own on large snapshots),
// opened on the first hash: a launch never loads it otherwise.
struct Sha256Api {
    decltype(&::EVP_MD_CTX_new) contextNew = nullptr;
    decltype(&::EVP_MD_CTX_free) contextFree = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::EVP_DigestInit_ex) init = nullptr;
    decltype(&::EVP_DigestUpdate) update = nullptr;
    decltype(&::EVP_DigestFinal_ex) final = nullptr;
};

// Null where libcrypto cannot be opened; Qt's implementation hashes then.
const Sha256Api* openSsl() {
    static const std::optional<Sha256Api> api = []() -> std::optional<Sha256Api> {
        static OnDemandLibrary library("libcrypto.so.3");
        Sha256Api a;
        if (library.resolve(a.contextNew, "EVP_MD_CTX_new") && library.resolve(a.contextFree, "EVP_MD_CTX_free") &&
            library.resolve(a.sha256, "EVP_sha256") && library.resolve(a.init, "EVP_DigestInit_ex") &&
            library.resolve(a.update, "EVP_DigestUpdate") && library.resolve(a.final, "EVP_DigestFinal_ex")) {
            return a;
        }
        return std::nullopt;
    }();
    return api ? &*api : nullptr;
}

// A digest over bytes given in parts, as they come.
class Sha256 {
public:
    Sha256() {
        m_ssl = openSsl();
        m_context = m_ssl ? m_ssl->contextNew() : nullptr;
        if (m_context && m_ssl->init(m_context, m_ssl->sha256(), nullptr) != 1) {
            m_ssl->contextFree(std::exchange(m_context, nullptr));
        }
        if (!m_context) {
            m_qt.emplace(QCryptographicHash::Sha256);
        }
    }
    ~Sha256() {
        if (m_context) {
            m_ssl->contextFree(m_context);
        }
    }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, std::size_t size) {
        if (m_context) {
            m_ok = m_ssl->update(m_context, data, size) == 1 && m_ok;
        } else {
            m_qt->addData(QByteArrayView(data, static_cast<qsizetype>(size)));
        }
    }
    // None when the digest failed: nothing then matches.
    std::optional<SnapshotExchange::Digest> result() {
        SnapshotExchange::Digest digest{};
        if (m_context) {
            unsigned int length = 0;
            if (!m_ok || m_ssl->final(m_context, digest.data(), &length) != 1 || length != digest.size()) {
                return std::nullopt;
            }
            return digest;
        }
        const QByteArray result = m_qt->result();
        std::copy(result.begin(), result.end(), digest.begin());
        return digest;
    }

private:
    const Sha256Api* m_ssl = nullptr;
    EVP_MD_CTX* m_context = nullptr;
    bool m_ok = true;
    std::optional<QCryptographicHash> m_qt;
};

SnapshotExchange::Digest sha256(const QByteArrayList& parts) {
    Sha256 hash;
    for (const QByteArray& part : parts) {
        hash.add(part.constData(), static_cast<std::size_t>(part.size()));
    }
    if (std::optional<SnapshotExchange::Digest> digest = hash.result()) {
        return *digest;
    }
    QCryptographicHash again(QCryptographicHash::Sha256);
    for (const QByteArray& part : parts) {
        again.addData(part);
    }
    const QByteArray result = again.result();
    SnapshotExchange::Digest digest{};
    std::copy(result.begin(), result.end(), digest.begin());
    return digest;
}

// The sent text read from its file as it is sent, each part added to its
// digest on the way. The last part is given only once the digest of the whole
// matched: a file changed or cut short since it was written never goes out
// whole (a request missing its last bytes is never taken). Read where it is
// sent from; it moves only back to its start (a request sent again).
class KeptTextDevice : public QIODevice {
public:
    KeptTextDevice(int fd, qint64 size, const SnapshotExchange::Digest& digest, std::uint64_t generation)
        : m_fd(fd), m_size(size), m_digest(digest), m_generation(generation),
          m_hash(std::make_unique<Sha256>()) {}
    ~KeptTextDevice() override { ::close(m_fd); }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 pos) override {
        if (pos != 0) {
            return false;
        }
        m_offset = 0;
        m_hash = std::make_unique<Sha256>();
        return QIODevice::seek(0);
    }
    // What the file held instead of the text; empty while nothing was found.
    const QString& spoilt() const { return m_spoilt; }
    std::uint64_t generation() const { return m_generation; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (!m_spoilt.isEmpty()) {
            return -1;
        }
        const qint64 wanted = std::min(maxSize, m_size - m_offset);
        if (wanted <= 0) {
            return 0;
        }
        qint64 done = 0;
        while (done < wanted) {
            const ssize_t n = ::pread(m_fd, data + done, static_cast<std::size_t>(wanted - done),
                                      static_cast<off_t>(m_offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                m_spoilt = QStringLiteral("a file that does not read back");
                return -1;
            }
            done += n;
        }
        m_hash->add(data, static_cast<std::size_t>(wanted));
        if (m_offset + wanted == m_size) {
            const std::optional<SnapshotExchange::Digest> whole = m_hash->result();
            if (!whole || *whole != m_digest) {
                m_spoilt = QStringLiteral("other bytes");
                return -1;
            }
        }
        m_offset += wanted;
        return wanted;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int m_fd;
    qint64 m_size;
    SnapshotExchange::Digest m_digest;
    std::uint64_t m_generation;
    qint64 m_offset = 0;
    std::unique_ptr<Sha256> m_hash;
    QString m_spoilt;
};

void saySpoilt(const QString& what, bool removed) {
    AppLogger::shared().error("The kept copy of the sent snapshot was " + what.toStdString() +
                                  (removed ? "; it was removed and the snapshot is built again"
                                           : "; it could not be removed and the snapshot is built again"),
                              "DatabaseSyncManager");
}

// Runs on the thread pool: the encoded text into the sent file, with its
// digest, and into `built.text` unless `fileOnly` and it reached the file
// (then it is sent from there: one copy of a large text, not two). The
// encoded text goes before this returns.
void keepText(Built& built, std::string encoded, const QString& file, bool fileOnly) {
    built.size = static_cast<qsizetype>(encoded.size());
    const QByteArray bytes = QByteArray::fromRawData(encoded.data(), built.size);
    // The store's contents: readable by its owner only, as the store is.
    if (!file.isEmpty() && writeKeptFile(file, bytes)) {
        built.inFile = true;
        built.digest = sha256({bytes});
        if (fileOnly) {
            return;
        }
    }
    built.text = QByteArray(bytes.constData(), bytes.size());
}

struct Kept {
    QByteArray text;
    QString spoilt; // what was found instead of the text, when something was
    bool removed = false; // what was found
};

// Runs on the thread pool: the sent text as it was written, or empty when the
// file is gone or no longer holds it. What holds anything else is removed.
Kept readKept(const QString& file, const SnapshotExchange::Digest& digest, qint64 size) {
    Kept kept;
    std::optional<QByteArray> text = readKeptFile(file, size, &kept.spoilt);
    if (text && sha256({*text}) == digest) {
        kept.text = std::move(*text);
        return kept;
    }
    if (text) {
        kept.spoilt = QStringLiteral("other bytes");
    }
    if (!kept.spoilt.isEmpty()) {
        kept.removed = removeKeptFile(file);
    }
    return kept;
}

} // namespace

SnapshotExchange::SnapshotExchange(ModelContext& context, Preferences& preferences, QObject* parent)
    : QObject(parent), m_context(context), m_preferences(preferences),
      m_tombstones(preferences.textList(QLatin1String(PrefKey::deletedSessionIDs))) {
    // The record types a snapshot carries or links to.
    const QStringList carried = {QString::fromStdString(AgentSession::entityDescription().name),
                                 QString::fromStdString(PersistentStreamEvent::entityDescription().name),
                                 QString::fromStdString(Workspace::entityDescription().name),
                                 QString::fromStdString(PallexAgent::entityDescription().name)};
    connect(&context, &ModelContext::didSaveRows, this, [this, carried](const ModelContext::SavedRows& rows) {
        const auto carries = [&](const auto& byName) {
            return std::any_of(byName.begin(), byName.end(), [&](const auto& entry) {
                return carried.contains(QString::fromStdString(entry.first));
            });
        };
        if (carries(rows.written) || carries(rows.deleted)) {
            noteChange();
            noteSavedRows(rows);
        }
    });
    connect(&preferences, &Preferences::changed, this, [this](const QString& key) {
        if (key == QLatin1String(PrefKey::deletedSessionIDs)) {
            noteTombstones();
        }
    });
}

void SnapshotExchange::noteTombstones() {
    QStringList now = m_preferences.textList(QLatin1String(PrefKey::deletedSessionIDs));
    if (now != m_tombstones) {
        m_tombstones = std::move(now);
        m_listVersion->fetch_add(1);
        noteChange();
    }
}

SnapshotExchange::~SnapshotExchange() {
    removeSentFile();
}

void SnapshotExchange::noteChange() {
    ++m_generation;
    // The text sent describes the store as it was: it serves no exchange again.
    m_sent = QByteArray();
    m_haveSent = false;
    removeSentFile();
}

void SnapshotExchange::setSentFile(QString file) {
    removeSentFile();
    m_sentFile = std::move(file);
    if (m_sentFile.isEmpty()) {
        return;
    }
    // One left by an earlier run is never sent: its digest is not known. Nor
    // are the temporaries a crash left before their rename (the store's
    // contents too).
    removeKeptFile(m_sentFile);
    removeKeptTemporaries(m_sentFile);
    if (somethingAt(m_sentFile)) {
        AppLogger::shared().error("What is at " + m_sentFile.toStdString() +
                                      " could not be removed; the sent snapshot is kept in memory",
                                  "DatabaseSyncManager");
    }
}

bool SnapshotExchange::removeSentFile() {
    if (!m_sentInFile) {
        return false;
    }
    m_sentInFile = false;
    return removeKeptFile(m_sentFile);
}

std::shared_ptr<const StoreImage> SnapshotExchange::freshImage() const {
    return m_image && m_imageGeneration == m_generation && onlyWrittenHere() ? m_image : nullptr;
}

bool SnapshotExchange::onlyWrittenHere() const {
    return m_context.container().fileAccess(StoreConfiguration::synced) != StoreFileAccess::readOnly;
}

void SnapshotExchange::noteSavedRows(const ModelContext::SavedRows& rows) {
    if (!m_image) {
        return;
    }
    const auto add = [](std::vector<std::int64_t>& to, const auto& byName, const std::string& name) {
        if (const auto it = byName.find(name); it != byName.end()) {
            to.insert(to.end(), it->second.begin(), it->second.end());
        }
    };
    const std::string sessions = AgentSession::entityDescription().name;
    const std::string events = PersistentStreamEvent::entityDescription().name;
    add(m_savedRows.sessions, rows.written, sessions);
    add(m_savedRows.sessions, rows.deleted, sessions);
    add(m_savedRows.deletedSessions, rows.deleted, sessions);
    add(m_savedRows.events, rows.written, events);
    add(m_savedRows.events, rows.deleted, events);
    // Past a tenth of the store, reading it whole costs about the same.
    const std::size_t rowsInImage = m_image->sessions.size() + m_image->events.size();
    if (m_savedRows.sessions.size() + m_savedRows.events.size() > rowsInImage / 10 + 64) {
        releaseOffThread(std::move(m_image));
        m_savedRows = {};
    }
}

SnapshotExchange::StaleImage SnapshotExchange::staleImage() const {
    if (!m_image || m_imageGeneration == m_generation || !onlyWrittenHere()) {
        return {};
    }
    return {m_image, m_savedRows};
}

std::shared_ptr<const StoreImage> SnapshotExchange::imageAsNow(const StaleImage& stale, const QString& file) {
    if (!stale.image) {
        return nullptr;
    }
    try {
        auto next = std::make_shared<StoreImage>(*stale.image);
        if (refreshStoreImage(*next, file, stale.rows)) {
            return next;
        }
    } catch (const std::exception&) {
        // Read whole instead.
    }
    return nullptr;
}

void SnapshotExchange::keepImage(std::shared_ptr<const StoreImage> image, std::uint64_t generation) {
    if (image && generation == m_generation) {
        std::shared_ptr<const StoreImage> previous = std::exchange(m_image, std::move(image));
        m_imageGeneration = generation;
        m_savedRows = {};
        // A whole store's reading takes a while to free: not on this thread.
        releaseOffThread(std::move(previous));
    }
}

void SnapshotExchange::releaseImage() {
    m_keepsImage = false;
    m_savedRows = {};
    // A whole store's reading takes a while to free: not on this thread.
    releaseOffThread(std::exchange(m_image, nullptr));
}

bool SnapshotExchange::readsFromFile() const {
    return m_context.container().filePath(StoreConfiguration::synced) != QLatin1String(":memory:");
}

void SnapshotExchange::releaseSent() {
    if (m_sentInFile) {
        m_sent = QByteArray();
    }
}

bool SnapshotExchange::sendsKeptText() const {
    return m_haveSent && m_sentGeneration == m_generation && onlyWrittenHere() &&
           m_sentTombstones == m_preferences.textListInFile(QLatin1String(PrefKey::deletedSessionIDs));
}

QCoro::Task<SnapshotExchange::Sending> SnapshotExchange::snapshotToSend() {
    const bool kept = sendsKeptText();
    if (kept && !m_sent.isEmpty()) {
        co_return Sending{m_sent, nullptr, {}};
    }
    if (kept && m_sentInFile) {
        QString spoilt;
        const int fd = openKeptFile(m_sentFile, m_sentSize, &spoilt);
        if (fd >= 0) {
            auto file = std::make_unique<KeptTextDevice>(fd, m_sentSize, m_sentDigest, m_sentGeneration);
            if (file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                co_return Sending{{}, std::move(file), {}};
            }
        }
        // Gone, or something else at its path: built again.
        m_haveSent = false;
        m_sentInFile = false;
        if (!spoilt.isEmpty()) {
            saySpoilt(spoilt, removeKeptFile(m_sentFile));
        }
    }
    co_return co_await build(true);
}

bool SnapshotExchange::sentFileFailed(const QIODevice& file) {
    const auto* kept = dynamic_cast<const KeptTextDevice*>(&file);
    if (!kept || kept->spoilt().isEmpty()) {
        return false;
    }
    // Unless a newer text has replaced it already.
    bool removed = true;
    if (m_haveSent && m_sentInFile && m_sentGeneration == kept->generation() && m_sent.isEmpty()) {
        m_haveSent = false;
        removed = removeSentFile();
    }
    saySpoilt(kept->spoilt(), removed);
    return true;
}

QCoro::Task<SnapshotExchange::Outgoing> SnapshotExchange::encodedSnapshot() {
    QPointer<SnapshotExchange> self(this);
    if (sendsKeptText()) {
        if (!m_sent.isEmpty()) {
            co_return Outgoing{m_sent, {}, true};
        }
        const std::uint64_t sentGeneration = m_sentGeneration;
        Kept kept = co_await takeWhenDone(backgroundFuture(
            [file = m_sentFile, digest = m_sentDigest, size = m_sentSize]() { return readKept(file, digest, size); }));
        if (!self) {
            co_return Outgoing{{}, "the exchange ended", false};
        }
        if (!kept.spoilt.isEmpty()) {
            saySpoilt(kept.spoilt, kept.removed);
        }
        if (!kept.text.isEmpty() && m_haveSent && m_sentGeneration == sentGeneration &&
            sentGeneration == m_generation) {
            co_return Outgoing{std::move(kept.text), {}, true};
        }
        // Gone or changed on disk, or the store changed meanwhile: built again.
    }
    Sending built = co_await build(false);
    co_return Outgoing{std::move(built.text), std::move(built.error), false};
}

QCoro::Task<SnapshotExchange::Sending> SnapshotExchange::build(bool sendFromFile) {
    QPointer<SnapshotExchange> self(this);
    const std::uint64_t generation = m_generation;
    const QString sentFile = m_sentFile;
    const bool fileOnly = sendFromFile && !sentFile.isEmpty();
    // Only tombstones on disk: one still on its way may be taken back when
    // its write fails, and a peer that saw it would delete the session anyway.
    const QStringList tombstonesInFile = m_preferences.textListInFile(QLatin1String(PrefKey::deletedSessionIDs));
    QFuture<Built> building;
    if (readsFromFile()) {
        const QString file = m_context.container().filePath(StoreConfiguration::synced);
        // The list is parsed there too: it may hold tens of thousands of ids.
        building = backgroundFuture([file, sentFile, fileOnly, tombstonesInFile, image = freshImage(),
                                     stale = staleImage()]() {
            Built built;
            try {
                const std::vector<std::string> tombstones = TombstoneList::fromTexts(tombstonesInFile).ids();
                std::shared_ptr<const StoreImage> read = image ? image : imageAsNow(stale, file);
                if (!read) {
                    read = std::make_shared<StoreImage>(readStoreImage(file));
                }
                std::string encoded = encodeStoreImage(*read, tombstones);
                built.image = std::move(read);
                keepText(built, std::move(encoded), sentFile, fileOnly);
            } catch (const std::exception& e) {
                built.error = e.what();
            }
            return built;
        });
    } else {
        auto snapshot = std::make_shared<DatabaseSnapshotDTO>();
        try {
            *snapshot = buildSnapshot(m_context, m_preferences);
        } catch (const std::exception& e) {
            co_return Sending{{}, nullptr, e.what()};
        }
        building = backgroundFuture([snapshot, sentFile, fileOnly]() {
            Built built;
            try {
                keepText(built, encodeSnapshot(*snapshot), sentFile, fileOnly);
            } catch (const std::exception& e) {
                built.error = e.what();
            }
            return built;
        });
    }
    Built built = co_await takeWhenDone(std::move(building));
    if (!self) {
        releaseOffThread(std::move(built.image));
        co_return Sending{{}, nullptr, "the exchange ended"};
    }
    if (!built.error.empty()) {
        co_return Sending{{}, nullptr, built.error};
    }
    // Sent from the file: opened before anything below may remove its path
    // (an open file reads on when its path has gone).
    const bool fromFile = built.inFile && built.text.isEmpty();
    QString spoilt;
    const int fd = fromFile ? openKeptFile(sentFile, built.size, &spoilt) : -1;
    if (built.inFile && generation != m_generation) {
        // Already out of date: no copy of it stays behind.
        removeKeptFile(sentFile);
    }
    // Kept only when nothing was saved while it was read.
    if (generation == m_generation) {
        m_sent = built.text;
        m_sentTombstones = tombstonesInFile;
        m_sentGeneration = generation;
        m_haveSent = true;
        m_sentInFile = built.inFile;
        m_sentDigest = built.digest;
        m_sentSize = built.size;
        keepImage(built.image, generation);
    }
    releaseOffThread(std::move(built.image));
    const auto bytes = static_cast<std::size_t>(built.size);
    if (!fromFile) {
        co_return Sending{std::move(built.text), nullptr, {}, bytes};
    }
    if (fd >= 0) {
        auto file = std::make_unique<KeptTextDevice>(fd, built.size, built.digest, generation);
        if (file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            co_return Sending{{}, std::move(file), {}, bytes};
        }
    }
    // Something else came to its path at once: this once the text is built
    // again and sent from memory.
    if (m_haveSent && m_sentGeneration == generation && m_sentInFile && m_sent.isEmpty()) {
        m_haveSent = false;
        const bool removed = removeSentFile();
        if (!spoilt.isEmpty()) {
            saySpoilt(spoilt, removed);
        }
    }
    co_return co_await build(false);
}

QCoro::Task<SnapshotExchange::Incoming>
SnapshotExchange::mergeEncoded(std::shared_ptr<const std::string> text, MergeOrder order) {
    // Read in place: the text outlives every task that holds `text`.
    QByteArrayList parts{QByteArray::fromRawData(text->data(), static_cast<qsizetype>(text->size()))};
    co_return co_await mergeParts(std::move(parts), std::move(text), order);
}

QCoro::Task<SnapshotExchange::Incoming> SnapshotExchange::mergeEncoded(QByteArrayList parts,
                                                                       MergeOrder order) {
    co_return co_await mergeParts(std::move(parts), nullptr, order);
}

QCoro::Task<SnapshotExchange::Incoming> SnapshotExchange::mergeParts(QByteArrayList parts,
                                                                     std::shared_ptr<const std::string> owner,
                                                                     MergeOrder order) {
    QFuture<Digested> digesting = backgroundFuture([parts, owner]() {
        (void)owner; // keeps the parts' bytes
        return Digested{sha256(parts)};
    });
    QPointer<SnapshotExchange> self(this);
    const Digest digest = (co_await takeWhenDone(digesting)).digest;
    if (!self) {
        co_return Incoming{false, false, "the exchange ended", {}};
    }
    const auto seen =
        std::find_if(m_merged.begin(), m_merged.end(), [&](const auto& m) { return m.first == digest; });
    if (seen != m_merged.end() && seen->second == m_generation) {
        co_return Incoming{true, true, {}, {}};
    }

    // One merge at a time: each writes on what it read.
    auto turn = std::make_shared<QPromise<void>>();
    turn->start();
    QFuture<void> previous = std::exchange(m_mergeTail, turn->future());
    const struct TurnEnds {
        std::shared_ptr<QPromise<void>> turn;
        ~TurnEnds() { turn->finish(); }
    } turnEnds{turn};
    if (!previous.isFinished()) {
        co_await whenDone(previous);
        if (!self) {
            co_return Incoming{false, false, "the exchange ended", {}};
        }
    }

    const std::uint64_t generation = m_generation;
    const bool fromFile = readsFromFile();
    const QString file = m_context.container().filePath(StoreConfiguration::synced);
    // Parsed on the pool: the list may hold tens of thousands of ids.
    const QStringList tombstoneTexts = m_preferences.textList(QLatin1String(PrefKey::deletedSessionIDs));
    // The received bytes go with the work that decodes them and are let go
    // as soon as they are decoded: they are not held with the document, the
    // store's image and the changes, nor here for the rest of the merge.
    QFuture<Planned> planning = backgroundFuture(
        [parts = std::move(parts), owner = std::move(owner), fromFile, file, tombstoneTexts, image = freshImage(),
         stale = staleImage()]() mutable {
            try {
                std::string joined;
                std::string_view text;
                if (parts.size() == 1) {
                    text = std::string_view(parts.front().constData(),
                                            static_cast<std::size_t>(parts.front().size()));
                } else {
                    for (const QByteArray& part : parts) {
                        joined.append(part.constData(), static_cast<std::size_t>(part.size()));
                    }
                    parts.clear();
                    text = joined;
                }
                auto received = std::make_shared<DatabaseSnapshotDTO>(decodeSnapshot(text));
                text = {};
                parts.clear();
                owner.reset();
                std::string().swap(joined);
                if (!fromFile) {
                    return Planned{received, {}, nullptr, {}};
                }
                const TombstoneList tombstones = TombstoneList::fromTexts(tombstoneTexts);
                std::shared_ptr<const StoreImage> read = image ? image : imageAsNow(stale, file);
                if (!read) {
                    read = std::make_shared<StoreImage>(readStoreImage(file));
                }
                return Planned{
                    std::make_shared<DatabaseSnapshotDTO>(changesToMerge(*received, *read, tombstones)),
                    {},
                    read,
                    tombstonedSessionsOf(*received, tombstones)};
            } catch (const std::exception& e) {
                return Planned{nullptr, e.what(), nullptr, {}};
            }
        });
    Planned planned = co_await takeWhenDone(std::move(planning));
    if (!self) {
        co_return Incoming{false, false, "the exchange ended", {}};
    }
    if (!planned.changes) {
        co_return Incoming{false, false, planned.error, {}};
    }
    // A save while the store was being read: what was found unchanged then
    // may differ now, so this merge does not vouch for the document.
    bool vouch = generation == m_generation;
    // Unsaved changes of the main context would be saved with the merge, and
    // the store would then hold more than the changes say.
    bool onlyTheChanges = !m_context.hasChanges();
    Incoming result;
    // The records are written off this thread over a connection of their own;
    // unsaved changes of the main context stay its own (the records it holds
    // take in only the columns it did not change).
    bool mergedElsewhere = false;
    if (fromFile) {
        OffThread off = co_await mergeOffThread(planned.changes, planned.heldByPeer, order);
        if (!self) {
            releaseOffThread(std::move(planned));
            co_return Incoming{false, false, "the exchange ended", {}};
        }
        if (!off.ok) {
            releaseOffThread(std::move(planned));
            co_return Incoming{false, false, off.error, {}};
        }
        vouch = vouch && off.vouch;
        result.summary = off.summary;
        mergedElsewhere = true;
    } else {
        onlyTheChanges = !m_context.hasChanges();
        try {
            result.summary =
                mergeSnapshot(*planned.changes, m_context, m_preferences, order, planned.heldByPeer);
        } catch (const std::exception& e) {
            releaseOffThread(std::move(planned));
            co_return Incoming{false, false, e.what(), {}};
        }
    }
    result.ok = true;
    result.writtenElsewhere = mergedElsewhere;
    if (vouch) {
        // Still the store as it was read when the merge wrote nothing.
        keepImage(planned.image, generation);
        std::erase_if(m_merged, [&](const auto& m) { return m.first == digest; });
        if (m_merged.size() >= kMergedKept) {
            m_merged.erase(m_merged.begin());
        }
        m_merged.emplace_back(digest, m_generation);
    }
    if (m_keepsImage && vouch && onlyTheChanges && fromFile && planned.image && m_generation != generation) {
        // The merge wrote the changes into the store as it was read: the next
        // snapshot needs only those rows read again, not the whole store.
        const std::uint64_t merged = m_generation;
        QFuture<std::shared_ptr<const StoreImage>> refreshing =
            backgroundFuture([image = std::move(planned.image), changes = planned.changes,
                                         file]() mutable -> std::shared_ptr<const StoreImage> {
                try {
                    // Every image is made mutable and shared as const: the
                    // only holder may take it over instead of copying it.
                    std::shared_ptr<StoreImage> next =
                        image.use_count() == 1 ? std::const_pointer_cast<StoreImage>(std::move(image))
                                               : std::make_shared<StoreImage>(*image);
                    image.reset();
                    if (refreshStoreImage(*next, file, *changes)) {
                        return next;
                    }
                } catch (const std::exception&) {
                    // The next snapshot reads the whole store.
                }
                return nullptr;
            });
        std::shared_ptr<const StoreImage> refreshed = co_await takeWhenDone(std::move(refreshing));
        if (self) {
            keepImage(refreshed, merged);
        }
        releaseOffThread(std::move(refreshed));
    }
    releaseOffThread(std::move(planned));
    co_return result;
}

namespace {

// What a part of a merge did; written on the pool, read once the part is done.
struct MergePartDone {
    MergeSummary summary;
    // It deleted only event rows of its tombstoned sessions (it reached its
    // bound of them): their sessions wait for the next part.
    bool eventsOnly = false;
};

void add(MergeSummary& to, const MergeSummary& part) {
    to.sessionsWritten += part.sessionsWritten;
    to.sessionsKept += part.sessionsKept;
    to.sessionsSkipped += part.sessionsSkipped;
    to.eventsWritten += part.eventsWritten;
    to.eventsSkipped += part.eventsSkipped;
    to.sessionsDeleted += part.sessionsDeleted;
    to.workspacesWritten += part.workspacesWritten;
}

} // namespace

QCoro::Task<SnapshotExchange::OffThread>
SnapshotExchange::mergeOffThread(std::shared_ptr<const DatabaseSnapshotDTO> changes, IdSet heldByPeer,
                                 MergeOrder order) {
    QPointer<SnapshotExchange> self(this);
    // The frame holding `changes` is freed on this thread once the caller has
    // moved on, maybe after it let go of the document itself: this hold goes
    // when the merge ends, and should it be the last, on the pool.
    const struct LetsGoOfChanges {
        std::shared_ptr<const DatabaseSnapshotDTO>& held;
        ~LetsGoOfChanges() { releaseOffThread(std::move(held)); }
    } letsGoOfChanges{changes};
    OffThread out;
    const QString tombstonesKey = QLatin1String(PrefKey::deletedSessionIDs);
    auto held = std::make_shared<const IdSet>(std::move(heldByPeer));
    StoredTombstones stored;
    std::shared_ptr<const TombstonesPlanned> tombstones;
    std::shared_ptr<ListedTombstones> listed;
    // A list near its cap takes a while to free as well.
    const struct LetsGoOfTombstones {
        std::shared_ptr<const IdSet>& held;
        std::shared_ptr<const TombstonesPlanned>& tombstones;
        std::shared_ptr<ListedTombstones>& listed;
        ~LetsGoOfTombstones() {
            releaseOffThread(std::move(held));
            releaseOffThread(std::move(tombstones));
            releaseOffThread(std::move(listed));
        }
    } letsGoOfTombstones{held, tombstones, listed};
    // The tombstones are planned on the pool from the list as stored, and
    // written here (preferences belong to this thread) in the turn that finds
    // the list still the one planned from, so no other writer of the list
    // comes between; they are on disk before any part deletes by them.
    for (int parses = 0; !tombstones; ++parses) {
        stored = StoredTombstones::read(m_preferences);
        if (parses == kListParsesOffThread) {
            tombstones = planTombstones(*changes, stored, *held);
            break;
        }
        QFuture<std::shared_ptr<TombstonesPlanned>> planning =
            backgroundFuture([changes, stored, held] { return planTombstones(*changes, stored, *held); });
        std::shared_ptr<const TombstonesPlanned> planned = co_await takeWhenDone(std::move(planning));
        if (!self) {
            releaseOffThread(std::move(planned));
            out.error = "the exchange ended";
            co_return out;
        }
        const StoredTombstones now = StoredTombstones::read(m_preferences);
        if (now.present == stored.present && now.texts == stored.texts) {
            tombstones = std::move(planned);
        } else {
            releaseOffThread(std::move(planned));
        }
    }
    listed = tombstones->listed;
    const bool written = tombstones->write;
    if (written) {
        m_preferences.setTextList(tombstonesKey, tombstones->afterTexts);
    }
    // Changes of the store or the list other than this merge's own.
    const std::uint64_t expected = m_generation;
    std::uint64_t ownChanges = 0;
    bool anyLanded = false;
    const auto takeBack = [&] {
        // A part that landed may have deleted by them: they stay (a
        // peer's deletion, harmless to keep).
        if (!written || !self || anyLanded) {
            return;
        }
        const QStringList now = StoredTombstones::read(m_preferences).texts;
        if (m_generation - expected == ownChanges && sameTombstones(now, tombstones->after)) {
            stored.restore(m_preferences);
            return;
        }
        // Something else was saved or listed meanwhile (a delete here may
        // rely on a tombstone this merge added first): every listed id stays,
        // the received ones too, and the ids this merge dropped come back.
        TombstoneList again = TombstoneList::fromTexts(now);
        for (const QString& id : stored.texts) {
            if (!tombstones->after.contains(id.toStdString())) {
                again.keep(id.toStdString());
            }
        }
        again.write(m_preferences);
    };
    if (tombstones->added || (changes->deletedSessionIDs && !changes->deletedSessionIDs->empty())) {
        QFuture<bool> flushing = m_preferences.flushInBackground();
        const bool flushed = co_await takeWhenDone(std::move(flushing));
        if (!self) {
            out.error = "the exchange ended";
            co_return out;
        }
        if (!flushed) {
            // Only in memory: no part deletes anything by them.
            out.error = kTombstonesNotWritten;
            takeBack();
            co_return out;
        }
    }

    // The merge is written in parts, each a short transaction over a
    // connection of its own that reads its rows inside it and applies the
    // rules to them as they are then. A save of the window that waits for the
    // writer lock longer than a part's grace makes that part stop and write
    // nothing; only that part is written again, smaller, after the save. The
    // window takes in each part's rows as it lands, and hears of them in
    // batches.
    const std::vector<const EntityDescription*> types = {
        &AgentSession::entityDescription(), &PersistentStreamEvent::entityDescription(),
        &Workspace::entityDescription(), &PallexAgent::entityDescription()};
    const std::vector<const EntityDescription*> relinked = {&AgentSession::entityDescription(),
                                                            &PallexAgent::entityDescription()};
    MergePlan parts(*changes, order);
    PartRunner runner(m_context, types, relinked, m_tuning);
    ModelContext::SavedRows unheard;
    runner.hearLater(&unheard);
    const QPointer<ModelContext> contextAlive(&m_context);
    QElapsedTimer sinceHeard;
    sinceHeard.start();
    // Runs `change`, a change of the merge's own, counted as such.
    const auto own = [&](auto&& change) {
        const std::uint64_t before = m_generation;
        change();
        ownChanges += m_generation - before;
    };
    const auto announce = [&] {
        own([&] { m_context.announceWrittenElsewhere(std::exchange(unheard, {})); });
        sinceHeard.restart();
    };
    // The exchange went away (a role switch, a quit): the window still hears
    // of the rows that landed, should its context still be there.
    const auto ended = [&] {
        if (contextAlive) {
            contextAlive->announceWrittenElsewhere(std::exchange(unheard, {}));
        }
        out.error = "the exchange ended";
    };
    const auto exchangeEnded = "the exchange ended";
    // Plans each try of a part anew: the tombstones it deletes by on disk
    // first, and what it skips and deletes by as the list is now.
    std::shared_ptr<MergePartDone> lastDone;
    const auto plan = [&](const PartRunner::Tries& tries) -> QCoro::Task<PartRunner::Write> {
        if (!self) {
            throw StoreError(exchangeEnded);
        }
        if (tries.lastGaveWay) {
            parts.shrink();
        }
        const MergePart part = parts.next();
        // The list as stored now, read with its version in one turn, parsed
        // again (on the pool) only when it changed since the part before.
        // The version is read before any wait for the disk below: a change of
        // the list during that wait (a tombstone taken back) makes the part
        // plan again instead of deleting by a list it no longer holds.
        std::uint64_t version = 0;
        bool listedHere = false;
        for (int parses = 0;;) {
            version = m_listVersion->load();
            QStringList now = m_preferences.textList(tombstonesKey);
            if (now != listed->texts) {
                std::shared_ptr<ListedTombstones> fresh;
                if (parses++ < kListParsesOffThread) {
                    QFuture<std::shared_ptr<ListedTombstones>> parsing = backgroundFuture(
                        [now = std::move(now), merged = tombstones->during] { return listedTombstones(now, merged); });
                    fresh = co_await takeWhenDone(std::move(parsing));
                    if (!self) {
                        releaseOffThread(std::move(fresh));
                        throw StoreError(exchangeEnded);
                    }
                } else {
                    // It kept changing while it was parsed there.
                    fresh = listedTombstones(std::move(now), tombstones->during);
                }
                releaseOffThread(std::exchange(listed, std::move(fresh)));
                continue;
            }
            // Their tombstones on disk first, whatever took them out of the
            // list since the merge began. (Every received id is in `during`
            // already.)
            QStringList missing;
            if (parts.deletes()) {
                for (std::size_t i = part.deletions.first; i < part.deletions.second; ++i) {
                    const std::string& id = (*changes->deletedSessionIDs)[i];
                    if (const auto uuid = snapshot::parseUuid(id); uuid && listed->stored.keep(id)) {
                        missing.push_back(QString::fromStdString(snapshot::uuidText(*uuid)));
                    }
                }
            }
            if (!missing.isEmpty()) {
                listed->texts.append(missing);
                own([&] { m_preferences.setTextList(tombstonesKey, listed->texts); });
                listedHere = true;
                if (m_preferences.textList(tombstonesKey) != listed->texts) {
                    continue; // changed again by one who heard of the write: parsed first
                }
            }
            if (!listedHere) {
                break;
            }
            version = m_listVersion->load(); // with the merge's own write
            const bool flushed = co_await takeWhenDone(m_preferences.flushInBackground());
            if (!self) {
                throw StoreError(exchangeEnded);
            }
            if (!flushed) {
                throw StoreError(kTombstonesNotWritten);
            }
            break;
        }
        // What the part skips and deletes by: the merge's list and every
        // session deleted here since.
        const auto done = std::make_shared<MergePartDone>();
        lastDone = done;
        co_return [changes, part, during = listed->during, order, listVersion = m_listVersion, version,
                   done](ModelContext& context, ModelContext::SavedRows& rows) {
            // The window lists a session's tombstone before the commit that
            // deletes it; holding the writer lock, the part sees every such
            // deletion made before it, and any later one waits for its commit.
            if (listVersion->load() != version) {
                throw PartRunner::PlanAgain("the tombstones kept changing");
            }
            *done = MergePartDone{};
            if (deleteTombstonedEvents(*changes, part, context, rows)) {
                done->eventsOnly = true;
                return;
            }
            done->summary = mergeRecordsPart(*changes, part, context, *during, order);
        };
    };
    std::string error;
    while (!parts.done()) {
        int redone = 0;
        try {
            redone = co_await runner.run(plan);
        } catch (const StoreChangedMeanwhile&) {
            if (!self) {
                ended();
                co_return out;
            }
            m_mergeRetries += m_tuning.redos;
            error = "the store kept changing during the merge; " + runner.lastError();
            break;
        } catch (const std::exception& e) {
            if (!self) {
                ended();
                co_return out;
            }
            error = e.what();
            break;
        }
        if (!self) {
            // The part landed: the window's context took in its rows.
            ended();
            co_return out;
        }
        m_mergeRetries += redone;
        anyLanded = true;
        ++m_mergeParts;
        if (lastDone->eventsOnly) {
            parts.landedEventsOnly();
        } else {
            add(out.summary, lastDone->summary);
            parts.landed();
        }
        if (sinceHeard.elapsed() >= kMergeHeardEvery.count()) {
            announce();
        }
    }
    announce();
    if (!error.empty()) {
        out.error = std::move(error);
        takeBack();
        co_return out;
    }
    out.vouch = m_generation - expected == ownChanges;
    out.ok = true;
    co_return out;
}
