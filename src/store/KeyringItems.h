#pragma once

// The Secret Service items of this application, through libsecret, under our
// own schema. Every search carries the schema's name, so nothing here ever
// matches, reads or deletes another application's items. Attributes are
// "service" and "account"; an item may leave "service" out (the named keys).
// Blocking calls: run them off the main thread (KeyringJob.h). Thread-safe.
// Secrets never reach a log or an error text from here.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace keyring {

// The schema's name, stored with every item.
inline constexpr char schemaName[] = "com.brisvel.Corvenal.Credential";

// A failure reported by the Secret Service (or libsecret): its error code and
// the service's own message, which never holds a secret.
class KeyringFailure : public std::runtime_error {
public:
    KeyringFailure(std::int32_t code, const std::string& message) : std::runtime_error(message), code(code) {}
    std::int32_t code;
};

struct Attributes {
    std::optional<QString> service;
    std::optional<QString> account;
};

// Creates the item, or replaces the value of the item with exactly these
// attributes in one Secret Service call: the old value stays until the new
// one is stored, and stays when storing fails. Throws KeyringFailure.
void store(const Attributes& attributes, const QString& label, const QByteArray& secret);

// The value of the first item that matches; none when nothing matches.
// Throws KeyringFailure.
std::optional<QByteArray> lookup(const Attributes& match);

// Whether an item matches, without reading its value. Throws KeyringFailure.
bool exists(const Attributes& match);

// Deletes every item that matches. Nothing matching is no failure.
// Throws KeyringFailure.
void clear(const Attributes& match);

// Deletes the items that match `match` and carry a service attribute.
// Throws KeyringFailure.
void clearWithService(const Attributes& match);

} // namespace keyring
