#pragma once

// Whether another connection holds a store's writer lock: a merge or a
// deletion seen in its write transaction, from a connection of its own that
// never waits for the lock.

#include <QString>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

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

private:
    SQLite::Database m_db;
};

} // namespace testsupport
