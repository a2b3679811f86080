#pragma once

#include "store/ModelContainer.h"
#include "support/StoreConnection.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <memory>

// A store in a temporary folder, reopened at will to see what reached disk.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    void open() {
        m_container.reset();
        m_container = std::make_unique<ModelContainer>(m_dir.path());
    }
    ModelContext& context() { return m_container->mainContext(); }
    ModelContainer& container() { return *m_container; }
    QString folder() const { return m_dir.path(); }

    // Row count straight from the file, through a connection of its own.
    std::int64_t rowsOnDisk(StoreConfiguration configuration, const std::string& table) {
        SQLite::Database db(m_container->filePath(configuration).toStdString(), SQLite::OPEN_READONLY,
                            testsupport::kStoreBusyMs);
        return db.execAndGet("SELECT count(*) FROM \"" + table + "\"").getInt64();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ModelContainer> m_container;
};
