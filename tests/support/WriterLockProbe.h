#pragma once

// Whether another connection holds a store's writer lock: a merge or a
// deletion seen in its write transaction, from a connection of its own that
// never waits for the lock.

#include <QString>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <cstdint>
#include <optional>

namespace testsupport {

class WriterLockProbe {
public:
    explicit WriterLockProbe(const QString& file) : m_db(file.toStdString(), SQLite::OPEN_READWRITE) {
        m_db.setBusyTimeout(0);
    }

    bool heldByAnother() {
        try {
            m_db.exec("BEGIN IMMEDIATE");
            m_db.exec("ROLLBACK");
            return false;
        } catch (const SQLite::Exception&) {
            return true;
        }
    }

    // Changes whenever another connection committed since the last call;
    // nothing when it cannot be read right now.
    std::optional<std::int64_t> dataVersion() {
        try {
            return m_db.execAndGet("PRAGMA data_version").getInt64();
        } catch (const SQLite::Exception&) {
            return std::nullopt;
        }
    }

private:
    SQLite::Database m_db;
};

} // namespace testsupport
