#pragma once

// One column value as the object store keeps it, and the conversions between
// record field types and their stored form. The in-memory ordering mirrors
// SQLite's (NULL, then numbers, then text by bytes), so a fetch that merges
// unsaved changes sorts exactly as the database would.

#include <QDateTime>
#include <QUuid>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using StoreValue = std::variant<std::monostate, std::int64_t, double, std::string>;

namespace storevalue {

bool isNull(const StoreValue& v);
// Three-way comparison with SQLite's BINARY collation rules.
std::strong_ordering compare(const StoreValue& a, const StoreValue& b);

// A random (version 4) UUID for a new record. Drawn from the seeded global
// generator: QUuid::createUuid() asks the kernel for every id, which made
// creating many records slow.
QUuid randomUuid();

// UUIDs are stored as lower-case text without braces.
StoreValue fromUuid(const QUuid& id);
StoreValue fromUuid(const std::optional<QUuid>& id);
QUuid toUuid(const StoreValue& v);
std::optional<QUuid> toOptionalUuid(const StoreValue& v);
std::string uuidText(const QUuid& id);

// Timestamps are stored as whole milliseconds since the Unix epoch (UTC).
StoreValue fromDate(const QDateTime& t);
StoreValue fromDate(const std::optional<QDateTime>& t);
QDateTime toDate(const StoreValue& v);
std::optional<QDateTime> toOptionalDate(const StoreValue& v);

StoreValue fromText(const std::string& s);
StoreValue fromText(const std::optional<std::string>& s);
std::string toText(const StoreValue& v);
std::optional<std::string> toOptionalText(const StoreValue& v);

StoreValue fromInt(std::int64_t i);
StoreValue fromInt(const std::optional<std::int64_t>& i);
std::int64_t toInt(const StoreValue& v);
std::optional<std::int64_t> toOptionalInt(const StoreValue& v);

StoreValue fromBool(bool b);
bool toBool(const StoreValue& v);

StoreValue fromDouble(const std::optional<double>& d);
std::optional<double> toOptionalDouble(const StoreValue& v);

// Lists of texts are stored as a JSON array of strings; an absent optional
// list is NULL. A stored value that is not such an array reads as empty.
StoreValue fromTextList(const std::vector<std::string>& list);
StoreValue fromTextList(const std::optional<std::vector<std::string>>& list);
std::vector<std::string> toTextList(const StoreValue& v);
std::optional<std::vector<std::string>> toOptionalTextList(const StoreValue& v);

} // namespace storevalue
