#pragma once

// Orders of text keys for screens that list a free JSON object's entries.
// Plain code-point order puts "A" before "a" and "10" before "9"; the NFC
// order first brings each key to its canonical composed form, so a key typed
// with a combining accent sorts beside its precomposed twin.

#include <string>
#include <vector>

namespace KeyOrdering {

// Ascending by Unicode code point of the UTF-8 text (byte order of valid
// UTF-8 is code-point order).
std::vector<std::string> byCodePoint(std::vector<std::string> keys);
// Ascending by code point after canonical composition (NFC); the keys
// themselves are returned as given.
std::vector<std::string> byCodePointAfterNfc(std::vector<std::string> keys);

} // namespace KeyOrdering
