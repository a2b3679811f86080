#pragma once

// The API keys of the model providers, one Secret Service item per provider
// under the service "com.brisvel.corvenal.secrets". No other store of keys
// exists: when the Secret Service fails, the operation fails; nothing falls
// back to a file.
//
// The plain operations block on D-Bus and may run on any thread but the main
// one; the main thread awaits the `...Async` forms, which run the same
// operation on the keyring's worker thread.

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

class SecureKeyStoreError : public std::exception {
public:
    enum class Kind { keychainError, encodingFailed };

    static SecureKeyStoreError keychainError(std::int32_t status, const std::string& systemMessage);
    static SecureKeyStoreError encodingFailed();

    Kind kind() const { return m_kind; }
    // The Secret Service's error code (keychainError only).
    std::int32_t status() const { return m_status; }
    const std::string& errorDescription() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    SecureKeyStoreError(Kind kind, std::int32_t status, std::string description);
    Kind m_kind;
    std::int32_t m_status;
    std::string m_description;
};

class SecureKeyStore {
public:
    static constexpr char service[] = "com.brisvel.corvenal.secrets";

    // "provider_" + id + "_api_key"; the id is taken as it is.
    static QString providerAccount(const QString& providerId);

    // Stores the secret as the account's only item. Replacing is one Secret
    // Service call, so a failed save keeps the key stored before.
    static void save(const QString& secret, const QString& account);
    // None when the account has no item or the Secret Service fails.
    static std::optional<QString> load(const QString& account);
    // Replaces the account's value, creating the item when there is none.
    static void update(const QString& secret, const QString& account);
    // True when the account has no item afterwards (also when it had none).
    static bool deleteKey(const QString& account);
    static bool exists(const QString& account);
    // Deletes every provider key; the named keys of KeychainManager and other
    // applications' items are not touched.
    static void purgeAll();

    static QCoro::Task<void> saveAsync(QString secret, QString account);
    static QCoro::Task<std::optional<QString>> loadAsync(QString account);
    static QCoro::Task<void> updateAsync(QString secret, QString account);
    static QCoro::Task<bool> deleteKeyAsync(QString account);
    static QCoro::Task<bool> existsAsync(QString account);
    static QCoro::Task<void> purgeAllAsync();
};

// Shared by both credential stores: the UTF-8 form of a secret, refusing text
// that holds a lone surrogate (it has no UTF-8 form and would be stored
// altered); and the text of stored bytes, none when they are not UTF-8.
namespace secrettext {
std::optional<QByteArray> encode(const QString& secret);
std::optional<QString> decode(const QByteArray& bytes);
} // namespace secrettext
