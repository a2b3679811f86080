#pragma once

// The older store of named keys ("geminiAPIKey", "anthropicAPIKey",
// "openaiAPIKey"): items known by their account alone. The application only
// reads them now (the daemon supervisor, the provider migration); saving is
// kept for completeness and for tests that lay out a legacy keyring.
// Lookups by account stay inside this application's schema.
//
// Plain operations block on D-Bus (any thread but the main one); the main
// thread awaits the `...Async` forms.

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <optional>

class KeychainManager {
public:
    class KeychainError : public std::exception {
    public:
        enum class Kind { unhandledError };
        explicit KeychainError(std::int32_t status) : m_status(status) {}
        Kind kind() const { return Kind::unhandledError; }
        std::int32_t status() const { return m_status; }
        const char* what() const noexcept override { return "KeychainManager.KeychainError.unhandledError"; }

    private:
        std::int32_t m_status;
    };

    static KeychainManager& shared();

    // The value of the account's item, whatever service it was stored under.
    std::optional<QString> read(const QString& account) const;
    // Makes the value the account's only item: every other item of the
    // account goes, but only once the new value is stored.
    void save(const QString& account, const QString& value) const;
    // The Secret Service keeps no separate synchronised copies, so every item
    // is already where `read` finds it and there is nothing to move.
    void migrateToSynchronizable(const QString& account) const;

    QCoro::Task<std::optional<QString>> readAsync(QString account) const;

private:
    KeychainManager() = default;
};
