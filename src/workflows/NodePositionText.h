#pragma once

// The text form of a node's canvas coordinate, kept as a string in the node's
// metadata: always C-locale, whatever the user's locale.

#include <optional>
#include <string>
#include <string_view>

namespace nodeposition {

// The shortest decimal that reads back to the same double, with ".0" after
// whole numbers ("300.0", "-40.0", "287.5"). Magnitudes below 1e-4 or from
// 1e16 up use the shortest general form ("1e-05", "1e+16").
std::string text(double value);

// The whole text as a C-locale floating-point number (sign, exponent, hex,
// inf and nan forms); a leading blank or any trailing character gives none.
std::optional<double> parse(std::string_view text);

} // namespace nodeposition
