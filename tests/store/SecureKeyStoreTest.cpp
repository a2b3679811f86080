// Contract of the two credential stores against the real Secret Service of
// the test session's throw-away gnome-keyring.

#include "store/SecureKeyStore.h"
#include "KeyringTestSupport.h"
#include "store/KeychainManager.h"
#include "store/KeyringItems.h"
#include "store/ModelProviderConfig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Drives SecureKeyStore, which files each secret under one fixed service plus an account, and
// KeychainManager, which finds a key by its account whatever the service. Most tests act through a
// store and then check the keyring itself by counting items, because a load alone cannot reveal a
// leftover duplicate. Some plant foreign items with the same attributes as ours to show that
// ownership also decides a match. The last two tests go through the coroutine forms and
// ModelProviderConfig, whose stored reference decides whether the keyring is consulted.
const QString service = QString::fromLatin1(SecureKeyStore::service);

// Both stores share one keyring, so it is emptied before each test; that lets tests reuse accounts
// such as p1 and makes exact item counts meaningful. Clearing beforehand also covers items left by
// a test that stopped halfway. The keyring requirement comes first because the two calls after it
// delete items.
class CredentialStores : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TEST_KEYRING();
        keyringtest::clearOurItems();
        keyringtest::clearForeignItems();
    }
};

// The id goes in unescaped and unchecked: an empty one just leaves two underscores side by side,
// and spaces or slashes pass through. Stored keys are found by this text, so changing its form
// would orphan those already saved.
TEST(SecureKeyStoreAccount, IsProviderIdBetweenFixedTexts) {
    EXPECT_EQ(SecureKeyStore::providerAccount("p1"), "provider_p1_api_key");
    EXPECT_EQ(SecureKeyStore::providerAccount(""), "provider__api_key");
    EXPECT_EQ(SecureKeyStore::providerAccount("A B/c"), "provider_A B/c_api_key");
}

TEST(SecureKeyStoreErrorText, NamesStatusAndSystemMessage) {
    // An empty system message falls back to "Unknown error", so the text never ends at the colon.
    EXPECT_STREQ(SecureKeyStoreError::keychainError(-25300, "").what(),
                 "Keychain error (-25300): Unknown error");
    EXPECT_STREQ(SecureKeyStoreError::keychainError(2, "Cannot create an item in a locked collection").what(),
                 "Keychain error (2): Cannot create an item in a locked collection");
    EXPECT_STREQ(SecureKeyStoreError::encodingFailed().what(),
                 "Failed to encode the secret value as UTF-8 data.");
}

TEST_F(CredentialStores, SaveThenLoadGivesTheSecret) {
    const QString account = SecureKeyStore::providerAccount("p1");
    // The key emoji is a surrogate pair in a QString and four bytes in UTF-8, and the newline
    // would expose storage that stops at a line end.
    const QString secret = QString::fromUtf8("sk-ünï-🔑-\n-tail");
    SecureKeyStore::save(secret, account);
    EXPECT_EQ(SecureKeyStore::load(account), secret);
    EXPECT_TRUE(SecureKeyStore::exists(account));
    EXPECT_EQ(keyringtest::countItems(service, account), 1);
}

TEST_F(CredentialStores, SecondSaveReplacesAndLeavesOneItem) {
    const QString account = SecureKeyStore::providerAccount("p1");
    SecureKeyStore::save("first", account);
    SecureKeyStore::save("second", account);
    EXPECT_EQ(SecureKeyStore::load(account), "second");
    EXPECT_EQ(keyringtest::countItems(service, account), 1);
}

TEST_F(CredentialStores, FailedReplaceKeepsTheStoredKey) {
    const QString account = SecureKeyStore::providerAccount("p1");
    SecureKeyStore::save("kept", account);
    // A high surrogate must be followed by a low one; "x" is not, so this string has no UTF-8
    // form. The encoding has to fail before the old item is touched, or "kept" would be lost.
    const QString loneSurrogate = QString(QChar(0xD800)) + "x";
    try {
        SecureKeyStore::save(loneSurrogate, account);
        FAIL() << "a secret without a UTF-8 form was stored";
    } catch (const SecureKeyStoreError& e) {
        EXPECT_EQ(e.kind(), SecureKeyStoreError::Kind::encodingFailed);
    }
    EXPECT_THROW(SecureKeyStore::update(loneSurrogate, account), SecureKeyStoreError);
    EXPECT_EQ(SecureKeyStore::load(account), "kept");
}

TEST_F(CredentialStores, EmptySecretIsStoredAsAnEmptyItem) {
    const QString account = SecureKeyStore::providerAccount("empty");
    SecureKeyStore::save("", account);
    const std::optional<QString> loaded = SecureKeyStore::load(account);
    // An empty secret differs from a missing one: the optional holds a value. ASSERT stops here
    // because the next line dereferences it.
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->isEmpty());
    EXPECT_TRUE(SecureKeyStore::exists(account));
}

TEST_F(CredentialStores, MissingAccountLoadsNothingAndDeletesCleanly) {
    const QString account = SecureKeyStore::providerAccount("missing");
    EXPECT_EQ(SecureKeyStore::load(account), std::nullopt);
    EXPECT_FALSE(SecureKeyStore::exists(account));
    // True means that the account holds nothing afterwards, not that an item was removed.
    EXPECT_TRUE(SecureKeyStore::deleteKey(account));
}

TEST_F(CredentialStores, DeleteRemovesOnlyThatAccount) {
    SecureKeyStore::save("one", SecureKeyStore::providerAccount("p1"));
    SecureKeyStore::save("two", SecureKeyStore::providerAccount("p2"));
    EXPECT_TRUE(SecureKeyStore::deleteKey(SecureKeyStore::providerAccount("p1")));
    EXPECT_FALSE(SecureKeyStore::exists(SecureKeyStore::providerAccount("p1")));
    EXPECT_EQ(SecureKeyStore::load(SecureKeyStore::providerAccount("p2")), "two");
}

TEST_F(CredentialStores, UpdateOfMissingAccountCreatesIt) {
    const QString account = SecureKeyStore::providerAccount("new");
    SecureKeyStore::update("created", account);
    EXPECT_EQ(SecureKeyStore::load(account), "created");
    SecureKeyStore::update("changed", account);
    EXPECT_EQ(SecureKeyStore::load(account), "changed");
    EXPECT_EQ(keyringtest::countItems(service, account), 1);
}

TEST_F(CredentialStores, PurgeRemovesProviderKeysOnly) {
    SecureKeyStore::save("one", SecureKeyStore::providerAccount("p1"));
    SecureKeyStore::save("two", SecureKeyStore::providerAccount("p2"));
    SecureKeyStore::save("three", SecureKeyStore::providerAccount("p3"));
    KeychainManager::shared().save("anthropicAPIKey", "named-anthropic");
    // Same service and account as our own p1 item, so a purge matching on those two attributes
    // alone would take it too.
    keyringtest::storeForeignItem(service, SecureKeyStore::providerAccount("p1"), "not ours");

    SecureKeyStore::purgeAll();

    // No account given means that every account under the service is counted. The foreign item is
    // still there, as the last check shows, yet the count is 0 because it covers our items only.
    EXPECT_EQ(keyringtest::countItems(service, std::nullopt), 0);
    EXPECT_EQ(KeychainManager::shared().read("anthropicAPIKey"), "named-anthropic");
    EXPECT_EQ(keyringtest::lookupForeignItem(service, SecureKeyStore::providerAccount("p1")), "not ours");
}

TEST_F(CredentialStores, OtherApplicationsItemsAreInvisible) {
    const QString account = SecureKeyStore::providerAccount("p1");
    keyringtest::storeForeignItem(service, account, "not ours");
    // Named keys are looked up without a service, so this item would match geminiAPIKey if its
    // owner were ignored.
    keyringtest::storeForeignItem("elsewhere", "geminiAPIKey", "not ours either");
    EXPECT_EQ(SecureKeyStore::load(account), std::nullopt);
    EXPECT_FALSE(SecureKeyStore::exists(account));
    EXPECT_EQ(KeychainManager::shared().read("geminiAPIKey"), std::nullopt);
    EXPECT_TRUE(SecureKeyStore::deleteKey(account));
    EXPECT_EQ(keyringtest::lookupForeignItem(service, account), "not ours");
}

TEST_F(CredentialStores, NamedKeyIsFoundByAccountWhateverItsService) {
    KeychainManager::shared().save("openaiAPIKey", "named-openai");
    EXPECT_EQ(KeychainManager::shared().read("openaiAPIKey"), "named-openai");
    // This miss is the baseline: the later hit on the same account can only come from the item
    // stored in between.
    EXPECT_EQ(KeychainManager::shared().read("geminiAPIKey"), std::nullopt);

    // An item that an earlier version filed under a service is still found.
    keyring::store({QStringLiteral("legacy.service"), QStringLiteral("geminiAPIKey")}, "legacy",
                   "with-service");
    EXPECT_EQ(KeychainManager::shared().read("geminiAPIKey"), "with-service");
}

TEST_F(CredentialStores, NamedKeySaveLeavesOneItemForTheAccount) {
    keyring::store({QStringLiteral("legacy.service"), QStringLiteral("anthropicAPIKey")}, "legacy", "old");
    KeychainManager::shared().save("anthropicAPIKey", "new");
    KeychainManager::shared().save("anthropicAPIKey", "newer");
    // Counted across all services. Had save replaced only items with its own attributes, "old"
    // would remain beside "newer" and the count would be 2.
    EXPECT_EQ(keyringtest::countItems(std::nullopt, QStringLiteral("anthropicAPIKey")), 1);
    EXPECT_EQ(KeychainManager::shared().read("anthropicAPIKey"), "newer");
}

TEST_F(CredentialStores, AsyncFormsRunOffTheMainThreadAndCarryErrors) {
    const QString account = SecureKeyStore::providerAccount("async");
    testsupport::runTask(SecureKeyStore::saveAsync("async-secret", account));
    EXPECT_EQ(testsupport::runTask(SecureKeyStore::loadAsync(account)), "async-secret");
    EXPECT_TRUE(testsupport::runTask(SecureKeyStore::existsAsync(account)));
    // QCoro 0.8's waitFor never returns from a task that throws, so the throw
    // is caught inside a coroutine.
    const bool threw = testsupport::runTask([&]() -> QCoro::Task<bool> {
        try {
            co_await SecureKeyStore::saveAsync(QString(QChar(0xDC00)), account);
        } catch (const SecureKeyStoreError& e) {
            co_return e.kind() == SecureKeyStoreError::Kind::encodingFailed;
        }
        co_return false;
    }());
    EXPECT_TRUE(threw);
    EXPECT_EQ(testsupport::runTask(SecureKeyStore::loadAsync(account)), "async-secret");
    EXPECT_EQ(testsupport::runTask(KeychainManager::shared().readAsync("openaiAPIKey")), std::nullopt);
    EXPECT_TRUE(testsupport::runTask(SecureKeyStore::deleteKeyAsync(account)));
    testsupport::runTask(SecureKeyStore::purgeAllAsync());
    EXPECT_EQ(testsupport::runTask(SecureKeyStore::loadAsync(account)), std::nullopt);
}

TEST_F(CredentialStores, ProviderRecordKeyOperationsFollowTheReference) {
    auto row = std::make_shared<ModelProviderConfig>("OpenAI", ModelProviderKind::openai);
    const std::string account =
        SecureKeyStore::providerAccount(QString::fromStdString(row->id())).toStdString();

    // Without a reference nothing is read or deleted.
    SecureKeyStore::save("unrelated", QString::fromStdString(account));
    // The item sits under the very account this record would use, so an empty result shows that
    // the missing reference, not a missing item, stops the read.
    EXPECT_EQ(testsupport::runTask(row->apiKey()), std::nullopt);
    EXPECT_FALSE(testsupport::runTask(row->hasAPIKey()));
    testsupport::runTask(row->deleteAPIKey());
    EXPECT_EQ(row->apiKeyKeychainRef(), std::nullopt);
    EXPECT_EQ(SecureKeyStore::load(QString::fromStdString(account)), "unrelated");

    // A key that cannot be stored leaves the reference as it was.
    const bool threw = testsupport::runTask([&]() -> QCoro::Task<bool> {
        try {
            co_await row->setAPIKey(QString(QChar(0xD800)));
        } catch (const SecureKeyStoreError&) {
            co_return true;
        }
        co_return false;
    }());
    EXPECT_TRUE(threw);
    // The reference may be set only once the key is stored, otherwise the record would point at a
    // key that was never saved.
    EXPECT_EQ(row->apiKeyKeychainRef(), std::nullopt);

    testsupport::runTask(row->setAPIKey("sk-live"));
    EXPECT_EQ(row->apiKeyKeychainRef(), account);
    EXPECT_EQ(testsupport::runTask(row->apiKey()), "sk-live");
    EXPECT_TRUE(testsupport::runTask(row->hasAPIKey()));

    // Purging empties the keyring but does not touch records, so the reference survives with
    // nothing behind it. hasAPIKey must therefore look for the item as well as the reference.
    SecureKeyStore::purgeAll();
    EXPECT_EQ(testsupport::runTask(row->apiKey()), std::nullopt);
    EXPECT_FALSE(testsupport::runTask(row->hasAPIKey()));
    EXPECT_EQ(row->apiKeyKeychainRef(), account);

    // A record with a leftover reference accepts a new key, and deleting then clears both the item
    // and the reference.
    testsupport::runTask(row->setAPIKey("again"));
    testsupport::runTask(row->deleteAPIKey());
    EXPECT_EQ(row->apiKeyKeychainRef(), std::nullopt);
    EXPECT_FALSE(SecureKeyStore::exists(QString::fromStdString(account)));
}

} // namespace
