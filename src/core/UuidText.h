#pragma once

// UUIDs as text, written and read by hand: a snapshot brings a hundred
// thousand ids, and the tombstone list holds ten thousand, where going
// through QString costs three conversions per id.

#include <QUuid>

#include <optional>
#include <string>
#include <string_view>

namespace uuidtext {

// 8-4-4-4-12 hexadecimal digits, either case, nothing else.
std::optional<QUuid> parse(std::string_view text);
// Upper case, no braces.
std::string upper(const QUuid& id);

} // namespace uuidtext
