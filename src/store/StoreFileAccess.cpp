#include "store/StoreFileAccess.h"

#include "store/LogWriteBatching.h"
#include "store/ModelContext.h"
#include "store/StoreFileIdentity.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace storefile {

namespace {

// Percent-encoded: a path may hold "?" or "#", which end a URI's path.
std::string uriOf(const std::string& path, const char* query) {
    return "file:" + QUrl::toPercentEncoding(QString::fromStdString(path), "/").toStdString() + "?" + query;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::unique_ptr<SQLite::Database> openReadOnly(const std::string& path, int flags) {
    return std::make_unique<SQLite::Database>(uriOf(path, "mode=ro"),
                                              SQLite::OPEN_READONLY | SQLite::OPEN_URI | flags);
}

std::unique_ptr<SQLite::Database> openUnchanging(const std::string& path, int flags) {
    return std::make_unique<SQLite::Database>(uriOf(path, "mode=ro&immutable=1"),
                                              SQLite::OPEN_READONLY | SQLite::OPEN_URI | flags);
}

std::string besideEvidence(const std::string& beside) {
    return beside + (beside.find(" and ") != std::string::npos ? " are" : " is") + " beside it";
}

// SQLite meets a writer mid-update of the index it maps read-only.
bool metWriterMidUpdate(const SQLite::Exception& e) {
    return e.getExtendedErrorCode() == SQLITE_READONLY_RECOVERY ||
           e.getExtendedErrorCode() == SQLITE_READONLY_CANTINIT;
}

// The writer's update takes microseconds while it runs, but a loaded
// machine can leave the writer waiting for a CPU in the middle of it for a
// tenth of a second and more: the first tries go at once, the later ones a
// millisecond apart, for two seconds in all.
constexpr std::chrono::seconds kReadTriesFor{2};
class ReadTries {
public:
    // Whether to try again after a try that met a writer mid-update.
    bool again() {
        ++m_tries;
        if (std::chrono::steady_clock::now() - m_start >= kReadTriesFor) {
            return false;
        }
        if (m_tries < 10) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    int m_tries = 0;
};

} // namespace

bool firstStep(SQLite::Statement& statement) {
    for (ReadTries tries;;) {
        try {
            return statement.executeStep();
        } catch (const SQLite::Exception& e) {
            if (!metWriterMidUpdate(e)) {
                throw;
            }
            statement.tryReset();
            if (!tries.again()) {
                throw;
            }
        }
    }
}

void beginRead(SQLite::Database& db) {
    for (ReadTries tries;;) {
        db.exec("BEGIN");
        try {
            // Reads the file's header: the read begins.
            db.execAndGet("PRAGMA schema_version");
            return;
        } catch (const SQLite::Exception& e) {
            db.tryExec("ROLLBACK");
            if (!metWriterMidUpdate(e) || !tries.again()) {
                throw;
            }
        }
    }
}

NotReadableSafely::NotReadableSafely(std::string besideIt, const std::string& cause)
    : std::runtime_error(besideIt + " cannot be read: " + cause), beside(std::move(besideIt)) {}

std::string writerFilesBeside(const std::string& path) {
    const bool log = exists(path + "-wal");
    const bool index = exists(path + "-shm");
    if (log && index) {
        return "its write-ahead log and shared-memory index";
    }
    if (log) {
        return "its write-ahead log";
    }
    if (index) {
        return "its shared-memory index";
    }
    return {};
}

std::string writtenMeanwhileText(const std::string& path, const std::string& evidence) {
    return "The store file " + path +
           " was read as a file nobody writes, but another process writes it now (" + evidence +
           ") and what it writes would not be seen; restart the application to read it as it is now";
}

UnchangedSince::UnchangedSince(std::string path) : m_path(std::move(path)), m_stamp(stampOf(m_path)) {}

UnchangedSince::Stamp UnchangedSince::stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return {static_cast<long long>(info.st_ino), static_cast<long long>(info.st_size),
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

void UnchangedSince::expectUnchanged() const {
    if (const std::string beside = writerFilesBeside(m_path); !beside.empty()) {
        throw StoreError(writtenMeanwhileText(m_path, besideEvidence(beside)));
    }
    if (stampOf(m_path) != m_stamp) {
        throw StoreError(writtenMeanwhileText(m_path, "it has changed since it was opened"));
    }
}

std::unique_ptr<SQLite::Database> openForReadingOnly(const std::string& path, StoreFileAccess& access) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    ::close(fd);
    std::string cause;
    try {
        auto db = openReadOnly(path, 0);
        db->exec("PRAGMA foreign_keys = ON");
        // The log and its index are opened at the first read.
        db->execAndGet("SELECT count(*) FROM sqlite_master");
        access = StoreFileAccess::readOnly;
        return db;
    } catch (const SQLite::Exception& e) {
        cause = e.what();
    }
    // Read as it stands only when no writer's log or index lies beside it:
    // SQLite then takes no locks and caches what it read for good.
    const std::string beside = writerFilesBeside(path);
    if (!beside.empty()) {
        throw NotReadableSafely(beside, cause);
    }
    auto db = openUnchanging(path, 0);
    db->exec("PRAGMA foreign_keys = ON");
    db->execAndGet("SELECT count(*) FROM sqlite_master");
    access = StoreFileAccess::unchanging;
    return db;
}

std::unique_ptr<SQLite::Database> openConnection(const std::string& path, Use use, int flags) {
    std::unique_ptr<SQLite::Database> db;
    switch (openedAs(path).value_or(StoreFileAccess::readWrite)) {
    case StoreFileAccess::readWrite:
        if (use == Use::write) {
            // The store's writers write their logs in blocks.
            storeio::installBatchedLogWrites();
            db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | flags, 0,
                                                    storeio::batchedLogVfsName());
        } else {
            db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READONLY | flags);
        }
        break;
    case StoreFileAccess::readOnly:
        db = openReadOnly(path, flags);
        break;
    case StoreFileAccess::unchanging:
        if (const std::string beside = writerFilesBeside(path); !beside.empty()) {
            throw StoreError(writtenMeanwhileText(path, besideEvidence(beside)));
        }
        db = openUnchanging(path, flags);
        break;
    }
    expectSameStore(*db, path);
    return db;
}

} // namespace storefile
