/*
 * Keeps text secrets in the keyring, converting them to UTF-8 on the way in and back on the way
 * out. Saving and updating throw SecureKeyStoreError on failure, while loading, deleting and
 * checking turn a keyring failure into an empty result or false. Calls for one account build its
 * attributes through item(), so a key is found again only under the exact account text it was
 * saved with. The Async forms hand the same blocking operations to keyringjob::run.
 */
#include "store/SecureKeyStore.h"

#include "store/KeyringItems.h"
#include "store/KeyringJob.h"

#include <QStringDecoder>

#include <utility>

SecureKeyStoreError::SecureKeyStoreError(Kind kind, std::int32_t status, std::string description)
    : m_kind(kind), m_status(status), m_description(std::move(description)) {}

SecureKeyStoreError SecureKeyStoreError::keychainError(std::int32_t status,
                                                       const std::string& systemMessage) {
    // Status 5 with an empty message gives "Keychain error (5): Unknown error".
    return SecureKeyStoreError(Kind::keychainError, status,
                               "Keychain error (" + std::to_string(status) + "): " +
                                   (systemMessage.empty() ? std::string("Unknown error") : systemMessage));
}

SecureKeyStoreError SecureKeyStoreError::encodingFailed() {
    return SecureKeyStoreError(Kind::encodingFailed, 0, "Failed to encode the secret value as UTF-8 data.");
}

namespace secrettext {

std::optional<QByteArray> encode(const QString& secret) {
    for (qsizetype i = 0; i < secret.size(); ++i) {
        const QChar c = secret.at(i);
        // A valid pair such as D83D DE00 is stepped over as one character. A D83D at the end of
        // the text, or a DE00 with no high half before it, falls to the next branch and refuses
        // the whole secret.
        if (c.isHighSurrogate() && i + 1 < secret.size() && secret.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return std::nullopt;
        }
    }
    return secret.toUtf8();
}

std::optional<QString> decode(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding is lazy: the conversion happens on assignment to a QString, so hasError() means
    // something only after this line. With auto here, the check would run before any byte was
    // decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace secrettext

namespace {

keyring::Attributes item(const QString& account) {
    return {QString::fromLatin1(SecureKeyStore::service), account};
}

// Only store() receives this text; lookups and deletions go by the attributes from item().
QString label(const QString& account) {
    return QStringLiteral("Corvenal provider key (%1)").arg(account);
}

} // namespace

QString SecureKeyStore::providerAccount(const QString& providerId) {
    return QStringLiteral("provider_") + providerId + QStringLiteral("_api_key");
}

void SecureKeyStore::save(const QString& secret, const QString& account) {
    // Encoding comes first, so a secret that cannot be encoded throws before the keyring is
    // touched and the stored key stays.
    const std::optional<QByteArray> data = secrettext::encode(secret);
    if (!data) {
        throw SecureKeyStoreError::encodingFailed();
    }
    try {
        keyring::store(item(account), label(account), *data);
    } catch (const keyring::KeyringFailure& failure) {
        throw SecureKeyStoreError::keychainError(failure.code, failure.what());
    }
}

std::optional<QString> SecureKeyStore::load(const QString& account) {
    try {
        const std::optional<QByteArray> data = keyring::lookup(item(account));
        // Bytes that are not UTF-8 also give none, so exists() can be true for an account whose
        // load() is empty.
        return data ? secrettext::decode(*data) : std::nullopt;
    } catch (const keyring::KeyringFailure&) {
        return std::nullopt;
    }
}

void SecureKeyStore::update(const QString& secret, const QString& account) {
    // Storing replaces the item that has these attributes, or creates it.
    save(secret, account);
}

bool SecureKeyStore::deleteKey(const QString& account) {
    try {
        keyring::clear(item(account));
        return true;
    } catch (const keyring::KeyringFailure&) {
        // False means the keyring failed, so the item may still be there.
        return false;
    }
}

bool SecureKeyStore::exists(const QString& account) {
    try {
        return keyring::exists(item(account));
    } catch (const keyring::KeyringFailure&) {
        return false;
    }
}

void SecureKeyStore::purgeAll() {
    try {
        // Without an account, the service alone selects the items to delete.
        keyring::clear({QString::fromLatin1(service), std::nullopt});
    } catch (const keyring::KeyringFailure&) {
        // Reported by nothing: a later save or load meets the same failure.
    }
}

QCoro::Task<void> SecureKeyStore::saveAsync(QString secret, QString account) {
    // The lambda copies its arguments because it runs on another thread, where references to these
    // parameters could dangle.
    return keyringjob::run([secret, account] { save(secret, account); });
}

QCoro::Task<std::optional<QString>> SecureKeyStore::loadAsync(QString account) {
    return keyringjob::run([account] { return load(account); });
}

QCoro::Task<void> SecureKeyStore::updateAsync(QString secret, QString account) {
    return keyringjob::run([secret, account] { update(secret, account); });
}

QCoro::Task<bool> SecureKeyStore::deleteKeyAsync(QString account) {
    return keyringjob::run([account] { return deleteKey(account); });
}

QCoro::Task<bool> SecureKeyStore::existsAsync(QString account) {
    return keyringjob::run([account] { return exists(account); });
}

QCoro::Task<void> SecureKeyStore::purgeAllAsync() {
    return keyringjob::run([] { purgeAll(); });
}
