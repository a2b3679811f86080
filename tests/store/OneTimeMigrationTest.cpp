// The one-time provider and session migrations on real store files, with the
// provider migration reading legacy keys from the test session's keyring.

#include "KeyringTestSupport.h"
#include "StoreFixture.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "store/AgentMigrationManager.h"
#include "store/AgentSession.h"
#include "store/KeychainManager.h"
#include "store/KeyringItems.h"
#include "store/ModelProviderConfig.h"
#include "store/PallexAgent.h"
#include "store/ProviderMigrationManager.h"
#include "store/SecureKeyStore.h"
#include "support/RefusedChange.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

// The whole of what a successful provider run prints. The tests compare it for equality, so one
// extra line of output, such as a warning, fails them.
const char* const successLine = "ProviderMigrationManager: Successfully migrated legacy provider settings.\n";

// Adds a preferences file of its own to the store fixture. GoogleTest builds a new fixture object
// for each test, so the migration flags start out absent every time.
class MigrationFixture : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        m_prefs = std::make_unique<Preferences>(m_prefsDir.filePath("prefs.ini"));
    }
    Preferences& prefs() { return *m_prefs; }

    // Runs the provider migration and gives what it printed.
    std::string migrateProviders() {
        // Capture brackets just the migration, so the returned text holds nothing printed by the
        // test's own setup. The task has to be run to its end before the captured text is read.
        testing::internal::CaptureStdout();
        testsupport::runTask(ProviderMigrationManager::migrateLegacyProviderSettings(context(), prefs()));
        return testing::internal::GetCapturedStdout();
    }
    std::string migrateSessions() {
        testing::internal::CaptureStdout();
        AgentMigrationManager::migrateLegacySessions(context(), prefs());
        return testing::internal::GetCapturedStdout();
    }
    std::vector<std::shared_ptr<ModelProviderConfig>> providers() {
        // Insertion order: a fetch without sort order lists rows as stored.
        return context().fetch<ModelProviderConfig>();
    }

    // Declared before m_prefs so that it is destroyed after it: the Preferences object goes away
    // while its directory still exists.
    QTemporaryDir m_prefsDir;
    std::unique_ptr<Preferences> m_prefs;
};

// Provider tests read and write real keyring items, so SetUp clears them once the keyring
// requirement has been dealt with. The tests count items exactly, and one left by an earlier test
// would break those counts.
class ProviderMigration : public MigrationFixture {
protected:
    void SetUp() override {
        REQUIRE_TEST_KEYRING();
        MigrationFixture::SetUp();
        keyringtest::clearOurItems();
    }
};

// Each case is a full run from legacy settings to rows read back from the file. The expected rows
// are listed in insertion order: Anthropic, Gemini, then the local server, which gets its row even
// when nothing was stored.
TEST_F(ProviderMigration, LegacyKeysAndEndpointGiveRowsInOrder) {
    struct Case {
        const char* name;
        // Three states matter here: nullopt stores no item, an empty string stores an empty item,
        // and text stores a key. The first two both give no provider row.
        std::optional<QString> anthropic;
        std::optional<QString> gemini;
        std::optional<QString> endpoint;
        std::vector<std::pair<std::string, std::string>> rows; // name, kindRaw
        std::string localBaseURL;
    } cases[] = {
        {"nothing stored",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {{"Ollama (Local)", "ollama"}},
         "http://localhost:11434"},
        {"both keys",
         "sk-ant",
         "gem-key",
         "studio.local:11500",
         {{"Anthropic API", "anthropic"}, {"Google Gemini", "google_gemini"}, {"Ollama (Local)", "ollama"}},
         "http://studio.local:11500"},
        {"empty key and endpoint",
         "",
         "gem-key",
         "",
         {{"Google Gemini", "google_gemini"}, {"Ollama (Local)", "ollama"}},
         "http://localhost:11434"},
        {"endpoint with scheme",
         std::nullopt,
         std::nullopt,
         "http://h:1",
         {{"Ollama (Local)", "ollama"}},
         "http://http://h:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so each has to undo the one before: keyring items,
        // preferences and rows. Without prefs().clear() the flag set by the first case would turn
        // all later runs into no-ops.
        keyringtest::clearOurItems();
        prefs().clear();
        open();
        context().removeAll<ModelProviderConfig>();
        context().save();
        if (c.anthropic) {
            KeychainManager::shared().save("anthropicAPIKey", *c.anthropic);
        }
        if (c.gemini) {
            KeychainManager::shared().save("geminiAPIKey", *c.gemini);
        }
        if (c.endpoint) {
            prefs().setText(PrefKey::ollamaEndpoint, *c.endpoint);
        }

        EXPECT_EQ(migrateProviders(), successLine);
        EXPECT_TRUE(prefs().boolean(PrefKey::hasMigratedToV2Providers));

        open(); // what reached the file
        const auto rows = providers();
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& row = rows[i];
            EXPECT_EQ(row->name(), c.rows[i].first);
            EXPECT_EQ(row->kindRaw(), c.rows[i].second);
            EXPECT_TRUE(row->isEnabled());
            EXPECT_FALSE(row->isSystemManaged());
            // The local server needs no key, so its row has a URL and no keychain reference. The
            // cloud rows are the reverse: a reference and no URL.
            if (row->kindRaw() == "ollama") {
                EXPECT_EQ(row->baseURL(), c.localBaseURL);
                EXPECT_TRUE(row->isLocalOnly());
                EXPECT_EQ(row->apiKeyKeychainRef(), std::nullopt);
            } else {
                // The account name is derived from the row's own id, so the reference can be
                // checked without knowing the id beforehand. The key must then load from that
                // account with the same text as the legacy item.
                const QString account = SecureKeyStore::providerAccount(QString::fromStdString(row->id()));
                EXPECT_EQ(row->apiKeyKeychainRef(), account.toStdString());
                EXPECT_EQ(SecureKeyStore::load(account),
                          row->kindRaw() == "anthropic" ? c.anthropic : c.gemini);
                EXPECT_EQ(row->baseURL(), std::nullopt);
                EXPECT_FALSE(row->isLocalOnly());
            }
        }
        // The legacy items stay where they were.
        EXPECT_EQ(KeychainManager::shared().read("anthropicAPIKey"), c.anthropic);
        EXPECT_EQ(KeychainManager::shared().read("geminiAPIKey"), c.gemini);
    }
}

// A legacy key is stored on purpose, so a run that ignored the flag would have work to do and
// would show up as output, a row or a new keyring item.
TEST_F(ProviderMigration, FlagAlreadySetDoesNothing) {
    prefs().setBoolean(PrefKey::hasMigratedToV2Providers, true);
    KeychainManager::shared().save("anthropicAPIKey", "sk-ant");
    EXPECT_EQ(migrateProviders(), "");
    EXPECT_EQ(context().fetchCount<ModelProviderConfig>(), 0);
    EXPECT_EQ(keyringtest::countItems(QString::fromLatin1(SecureKeyStore::service), std::nullopt), 0);
}

TEST_F(ProviderMigration, FailedSaveLeavesNoFlagNoRowsNoOrphanKeysAndIsRepeated) {
    KeychainManager::shared().save("anthropicAPIKey", "sk-ant");
    // The trigger makes SQLite abort each insert into the provider table with the message
    // 'refused'. The migration's save therefore fails while the rest of the store keeps working,
    // and dropping the trigger later is enough to let a repeat succeed.
    container()
        .database(StoreConfiguration::local)
        .exec("CREATE TRIGGER refuse BEFORE INSERT ON ModelProviderConfig BEGIN SELECT RAISE(ABORT, "
              "'refused'); END");

    const std::string printed = migrateProviders();
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // line is the store's error text, in which the trigger's message is looked for next.
    EXPECT_EQ(printed.rfind("ProviderMigrationManager: Failed to save migrated providers - ", 0), 0u)
        << printed;
    EXPECT_NE(printed.find("refused"), std::string::npos);
    // Checks contains and not boolean, because a flag stored as false would also read as false.
    // After a failure the preference must not be there at all.
    EXPECT_FALSE(prefs().contains(PrefKey::hasMigratedToV2Providers));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(context().fetchCount<ModelProviderConfig>(), 0);
    // Keys live in the keyring, outside the database, so a failed save does not take them back by
    // itself. No item may remain for a row that was never stored.
    EXPECT_EQ(keyringtest::countItems(QString::fromLatin1(SecureKeyStore::service), std::nullopt), 0);

    container().database(StoreConfiguration::local).exec("DROP TRIGGER refuse");
    EXPECT_EQ(migrateProviders(), successLine);
    // Two rows but one key: the Anthropic row brings a keyring item and the local server's row has
    // none. A leftover from the failed first run would make these counts higher.
    EXPECT_EQ(rowsOnDisk(StoreConfiguration::local, "ModelProviderConfig"), 2);
    EXPECT_EQ(keyringtest::countItems(QString::fromLatin1(SecureKeyStore::service), std::nullopt), 1);
}

// Another screen's change that the store refuses for good is taken back
// alone: the migrated rows landed beside it, so they stay, with their keys,
// and the migration is done.
TEST_F(ProviderMigration, AnotherScreensRefusedChangeKeepsTheMigratedRowsAndKeys) {
    KeychainManager::shared().save("anthropicAPIKey", "sk-ant");
    // The refused change is pending in the same context the migration saves, so both go through
    // one save. The migration has to judge by its own rows and not by whether everything in the
    // context was accepted.
    const auto refused = testsupport::pendRefusedChange(context());

    EXPECT_EQ(migrateProviders(), successLine);
    EXPECT_TRUE(prefs().boolean(PrefKey::hasMigratedToV2Providers));
    EXPECT_TRUE(context().refusal(*refused));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(keyringtest::countItems(QString::fromLatin1(SecureKeyStore::service), std::nullopt), 1);
    open(); // what reached the file
    const auto rows = providers();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->name(), "Anthropic API");
    ASSERT_TRUE(rows[0]->apiKeyKeychainRef());
    EXPECT_EQ(SecureKeyStore::load(QString::fromStdString(*rows[0]->apiKeyKeychainRef())), QString("sk-ant"));
    EXPECT_EQ(rows[1]->name(), "Ollama (Local)");
}

// A start whose store runs in memory (its files could not be opened) leaves
// both migrations undone; the next start on the files does them: the local
// model server's row is made and the legacy session filled.
TEST_F(ProviderMigration, AStartInMemoryLeavesTheMigrationsToAStartOnTheFiles) {
    {
        // The inner scope drops the test's references to the agent and session before the
        // container is destroyed. The session is saved without a tag or workspace id, so it still
        // needs migrating when the files are opened again.
        auto agent = std::make_shared<PallexAgent>();
        agent->setWorkspacePath(std::string("/w/proj"));
        context().insert(agent);
        auto session = std::make_shared<AgentSession>();
        context().insert(session);
        session->setAgent(agent);
        context().save();
    }
    // A schema step that fails on the files (a table they already have) and
    // not on a store in memory: the start falls back to memory for both.
    m_container.reset();
    StoreSchema schema = standardStoreSchema();
    // Both stores have to fall back, because the two migrations depend on different ones: provider
    // rows are in the local store and sessions in the synced one.
    for (const StoreConfiguration configuration : {StoreConfiguration::synced, StoreConfiguration::local}) {
        const QString file = QDir(folder()).filePath(ModelContainer::fileName(configuration));
        // Opened without the create flag, so a wrong path fails here instead of making a new file.
        // The temporary connection closes at the end of the statement, before the container opens
        // the same file.
        SQLite::Database(file.toStdString(), SQLite::OPEN_READWRITE).exec("CREATE TABLE \"Clash\" (x)");
        schema.add(configuration, 900, "clash", {"CREATE TABLE \"Clash\" (x)"});
    }
    m_container = std::make_unique<ModelContainer>(folder(), schema);
    ASSERT_TRUE(container().runsInMemory(StoreConfiguration::synced));
    ASSERT_TRUE(container().runsInMemory(StoreConfiguration::local));
    // The output is of no interest here; what counts is that neither run sets its flag. A flag set
    // now would stop the next start from migrating the data in the files.
    migrateProviders();
    migrateSessions();
    EXPECT_FALSE(prefs().contains(PrefKey::hasMigratedToV2Providers));
    EXPECT_FALSE(prefs().contains(PrefKey::hasMigratedSessionsToV2_1));

    open(); // the disk has room again
    ASSERT_FALSE(container().runsInMemory(StoreConfiguration::local));
    EXPECT_EQ(migrateProviders(), successLine);
    EXPECT_EQ(migrateSessions(), "AgentMigrationManager: Successfully migrated 1 legacy sessions.\n");
    open();
    const auto rows = providers();
    // No legacy key was stored in this test, so the local server's row is the only one expected.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->name(), "Ollama (Local)");
    const auto sessions = context().fetch<AgentSession>();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]->workspaceName(), "proj");
}

// Session migration does not touch the keyring, so these tests build on MigrationFixture directly
// and do without the keyring requirement.
class SessionMigration : public MigrationFixture {
protected:
    // Inserts the agent without saving. The test calls save() once its objects are set up, so that
    // the migration starts from stored rows and no pending changes.
    std::shared_ptr<PallexAgent> agent(std::optional<std::string> workspacePath) {
        auto a = std::make_shared<PallexAgent>();
        a->setWorkspacePath(workspacePath);
        context().insert(a);
        return a;
    }
    // The defaults describe a legacy session, with neither tag nor workspace id. A null owner
    // gives a session that belongs to no agent.
    std::shared_ptr<AgentSession> session(const std::shared_ptr<PallexAgent>& owner,
                                          std::optional<std::string> tag = std::nullopt,
                                          std::optional<std::string> workspaceId = std::nullopt) {
        auto s = std::make_shared<AgentSession>();
        context().insert(s);
        if (owner) {
            s->setAgent(owner);
        }
        s->setMemorySessionTag(tag);
        s->setWorkspaceId(workspaceId);
        return s;
    }
    // Ids appear in the tags in upper case without braces, 36 characters each.
    static std::string upper(const QUuid& id) {
        return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
    }
};

TEST_F(SessionMigration, FillsTagsAndWorkspaceIdentity) {
    const auto withPath = agent("/Users/me/projects/corvenal/");
    const auto withoutPath = agent(std::nullopt);
    const auto a = session(withPath);
    const auto b = session(nullptr);
    // An empty workspace id counts as missing and is replaced, while the tag that is already there
    // is kept.
    const auto c = session(withPath, "kept-tag", "");
    const auto d = session(withoutPath);
    const auto e = session(withPath, "done", "ws-1");
    context().save();

    // The count is of all five sessions, including e, whose tag and workspace id were already set
    // and stay as they were.
    EXPECT_EQ(migrateSessions(), "AgentMigrationManager: Successfully migrated 5 legacy sessions.\n");
    EXPECT_TRUE(prefs().boolean(PrefKey::hasMigratedSessionsToV2_1));
    EXPECT_FALSE(context().hasChanges());

    const std::string tagA = "migrated_agent_" + upper(withPath->id()) + "_session_" + upper(a->id());
    EXPECT_EQ(a->memorySessionTag(), tagA);
    // 15 for "migrated_agent_", 36 for the agent id, 9 for "_session_" and 36 for the session id
    // make 96.
    EXPECT_EQ(tagA.size(), 96u);
    EXPECT_EQ(a->workspaceId(), "legacy_workspace");
    // The name is the last part of the agent's path, found in spite of the trailing slash. The
    // path itself is copied unchanged, slash included.
    EXPECT_EQ(a->workspaceName(), "corvenal");
    EXPECT_EQ(a->workspacePath(), "/Users/me/projects/corvenal/");

    EXPECT_EQ(b->memorySessionTag(), "migrated_agent_unknown_agent_session_" + upper(b->id()));
    // "unknown_agent" stands in for the agent id: 15 + 13 + 9 + 36 = 73. Without an agent there is
    // no path either, so the workspace id stays unset.
    EXPECT_EQ(b->memorySessionTag()->size(), 73u);
    EXPECT_EQ(b->workspaceId(), std::nullopt);

    EXPECT_EQ(c->memorySessionTag(), "kept-tag");
    EXPECT_EQ(c->workspaceId(), "legacy_workspace");

    // An agent without a path gives the same result as no agent: no workspace identity is made up.
    EXPECT_EQ(d->workspaceId(), std::nullopt);
    EXPECT_EQ(d->workspaceName(), std::nullopt);

    EXPECT_EQ(e->memorySessionTag(), "done");
    EXPECT_EQ(e->workspaceId(), "ws-1");
    // A session that already has a workspace id is not given a name, even though its agent has a
    // path to take one from.
    EXPECT_EQ(e->workspaceName(), std::nullopt);
}

TEST_F(SessionMigration, NothingToChangeSavesNothingPrintsNothingAndSetsTheFlag) {
    // Tag and workspace id are both present, which is enough to need no change; the missing
    // workspace name does not count.
    session(agent("/p"), "t", "w");
    context().save();
    EXPECT_EQ(migrateSessions(), "");
    EXPECT_TRUE(prefs().boolean(PrefKey::hasMigratedSessionsToV2_1));

    // With the flag set a needy session is left alone.
    const auto needy = session(nullptr);
    context().save();
    EXPECT_EQ(migrateSessions(), "");
    EXPECT_EQ(needy->memorySessionTag(), std::nullopt);
}

TEST_F(SessionMigration, FailedSaveKeepsTheFlagUnsetAndARepeatGivesTheSameValues) {
    const auto s = session(agent("/w/proj"));
    context().save();
    // The sessions are already stored, so the migration updates rows, and the trigger has to
    // refuse updates where the provider test refuses inserts.
    container()
        .database(StoreConfiguration::synced)
        .exec(
            "CREATE TRIGGER refuse BEFORE UPDATE ON AgentSession BEGIN SELECT RAISE(ABORT, 'refused'); END");

    const std::string printed = migrateSessions();
    EXPECT_EQ(printed.rfind("AgentMigrationManager: Failed to fetch sessions for migration - ", 0), 0u)
        << printed;
    EXPECT_FALSE(prefs().contains(PrefKey::hasMigratedSessionsToV2_1));
    // A change the store refuses for good does not stay pending.
    EXPECT_EQ(s->memorySessionTag(), std::nullopt);
    EXPECT_FALSE(context().hasChanges());
    // Worked out from the two ids, since the refused tag was taken back from the object. It is
    // built before open() replaces the container that s came from. The ids are stored with the
    // rows, so a repeat after a new launch must arrive at the same tag.
    const std::string firstTag = "migrated_agent_" +
                                 s->agent()->id().toString(QUuid::WithoutBraces).toUpper().toStdString() +
                                 "_session_" + s->id().toString(QUuid::WithoutBraces).toUpper().toStdString();

    container().database(StoreConfiguration::synced).exec("DROP TRIGGER refuse");
    open(); // a new launch: the pending changes are gone
    EXPECT_EQ(migrateSessions(), "AgentMigrationManager: Successfully migrated 1 legacy sessions.\n");
    const auto again = context().fetch<AgentSession>();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->memorySessionTag(), firstTag);
    EXPECT_EQ(again[0]->workspaceName(), "proj");
}

} // namespace
