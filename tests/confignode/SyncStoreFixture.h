#pragma once

// A node's store and preferences in a temporary folder, with helpers to
// put sessions, events and agents into it.

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "store/AgentSession.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/PallexAgent.h"
#include "store/PersistentStreamEvent.h"
#include "support/StoreConnection.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <SQLiteCpp/Database.h>

#include <memory>

namespace synctest {

inline QDateTime at(const char* iso) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    return t.toUTC();
}

inline QUuid uuid(int n) { return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

class Node {
public:
    Node() { reopen(); }
    // A node over the store and preferences another process left in `folder`.
    explicit Node(const QString& folder) : m_folder(folder), m_prefs(folder + QStringLiteral("/prefs.ini")) {
        reopen();
    }

    void reopen() {
        m_container.reset();
        m_container = std::make_unique<ModelContainer>(m_folder + QStringLiteral("/store"));
    }
    ModelContext& context() { return m_container->mainContext(); }
    ModelContainer& container() { return *m_container; }
    Preferences& prefs() { return m_prefs; }
    QString syncedFile() const { return m_container->filePath(StoreConfiguration::synced); }

    std::shared_ptr<AgentSession> addSession(const QUuid& id, const char* created, std::optional<QDateTime> updated = std::nullopt,
                                             std::optional<std::string> title = std::nullopt,
                                             const std::shared_ptr<PallexAgent>& agent = nullptr) {
        auto s = AgentSession::create(id, at(created), updated, agent, std::nullopt, std::nullopt, std::nullopt, true, title,
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        context().insert(s);
        return s;
    }
    std::shared_ptr<PersistentStreamEvent> addEvent(const QUuid& id, const std::shared_ptr<AgentSession>& session,
                                                    std::optional<std::string> content = std::nullopt) {
        auto e = PersistentStreamEvent::create(id, at("2025-03-01T09:31:00Z"), session, std::nullopt,
                                               session ? std::optional<QUuid>(session->id()) : std::nullopt, "message", content,
                                               std::nullopt, std::nullopt, std::nullopt);
        context().insert(e);
        return e;
    }
    std::shared_ptr<PallexAgent> addAgent(const QUuid& id) {
        auto a = std::make_shared<PallexAgent>();
        a->setId(id);
        context().insert(a);
        return a;
    }

    std::shared_ptr<AgentSession> session(const QUuid& id) {
        auto found = context().fetch<AgentSession>(FetchDescriptor<AgentSession>(Predicate::equal("id", storevalue::fromUuid(id))));
        return found.empty() ? nullptr : found.front();
    }
    std::shared_ptr<PersistentStreamEvent> event(const QUuid& id) {
        auto found = context().fetch<PersistentStreamEvent>(
            FetchDescriptor<PersistentStreamEvent>(Predicate::equal("id", storevalue::fromUuid(id))));
        return found.empty() ? nullptr : found.front();
    }
    std::int64_t count(const char* table) {
        SQLite::Database db(syncedFile().toStdString(), SQLite::OPEN_READONLY, testsupport::kStoreBusyMs);
        return db.execAndGet(std::string("SELECT count(*) FROM \"") + table + "\"").getInt64();
    }
    QStringList tombstones() { return m_prefs.textList(QLatin1String(PrefKey::deletedSessionIDs)); }
    // Past `landed` deleted events every deletion of events fails: parts
    // land until then, and the one that reaches it fails whole.
    void refuseEventDeletesPast(int landed) {
        SQLite::Database db(syncedFile().toStdString(), SQLite::OPEN_READWRITE, testsupport::kStoreBusyMs);
        db.exec(R"(CREATE TABLE "deletedCount" ("n" INTEGER))");
        db.exec(R"(INSERT INTO "deletedCount" VALUES (0))");
        db.exec(R"(CREATE TRIGGER "counts" AFTER DELETE ON "PersistentStreamEvent"
            BEGIN UPDATE "deletedCount" SET "n" = "n" + 1; END)");
        db.exec(R"(CREATE TRIGGER "refuses" BEFORE DELETE ON "PersistentStreamEvent"
            WHEN (SELECT "n" FROM "deletedCount") >= )" + std::to_string(landed) +
                R"( BEGIN SELECT RAISE(ABORT, 'refused by the test'); END)");
    }

private:
    QTemporaryDir m_dir;
    QString m_folder = m_dir.path();
    Preferences m_prefs{m_folder + QStringLiteral("/prefs.ini")};
    std::unique_ptr<ModelContainer> m_container;
};

} // namespace synctest
