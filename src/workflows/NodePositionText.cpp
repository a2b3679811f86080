#include "workflows/NodePositionText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace nodeposition {

namespace {
// strtod follows LC_NUMERIC, which QCoreApplication sets from the
// environment; the position texts are always read in the C locale.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
} // namespace

std::string text(double value) {
    char buffer[400];
    const double magnitude = std::fabs(value);
    const bool plain = value == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16);
    const auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                              : std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, result.ptr);
    // ".0" only on a plain whole number: never after "1e+16", "inf" or "nan".
    if (plain && out.find('.') == std::string::npos) {
        out += ".0";
    }
    return out;
}

std::optional<double> parse(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const unsigned char first = static_cast<unsigned char>(text.front());
    if (first == ' ' || (first >= '\t' && first <= '\r')) {
        return std::nullopt;
    }
    const std::string copy(text); // strtod needs the terminating NUL
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale());
    if (end == copy.c_str() || end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace nodeposition
