/*
 * Keeps named secrets as keyring items that carry an account but no service, converting between
 * text and bytes on the way.
 */
#include "store/KeychainManager.h"

#include "store/KeyringItems.h"
#include "store/KeyringJob.h"
#include "store/SecureKeyStore.h"

KeychainManager& KeychainManager::shared() {
    // Never deleted, so the `this` that readAsync hands to the worker thread stays valid until the
    // process ends.
    static KeychainManager* instance = [] {
        auto* made = new KeychainManager;
        made->migrateToSynchronizable(QStringLiteral("geminiAPIKey"));
        return made;
    }();
    return *instance;
}

std::optional<QString> KeychainManager::read(const QString& account) const {
    try {
        const std::optional<QByteArray> data = keyring::lookup({std::nullopt, account});
        return data ? secrettext::decode(*data) : std::nullopt;
    } catch (const keyring::KeyringFailure&) {
        // A keyring failure looks the same to the caller as a missing item.
        return std::nullopt;
    }
}

void KeychainManager::save(const QString& account, const QString& value) const {
    const std::optional<QByteArray> data = secrettext::encode(value);
    if (!data) {
        throw KeychainError(-1);
    }
    try {
        keyring::store({std::nullopt, account}, QStringLiteral("Corvenal key (%1)").arg(account), *data);
        // The item stored above has no service attribute, so this passes over it and removes only
        // the account's items that have one.
        keyring::clearWithService({std::nullopt, account});
    } catch (const keyring::KeyringFailure& failure) {
        throw KeychainError(failure.code);
    }
}

void KeychainManager::migrateToSynchronizable(const QString&) const {}

QCoro::Task<std::optional<QString>> KeychainManager::readAsync(QString account) const {
    return keyringjob::run([this, account] { return read(account); });
}
