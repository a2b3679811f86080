#include "settings/EndpointText.h"

#include <charconv>
#include <cstdint>

namespace {

// An optional sign, at least one decimal digit and nothing else, within the
// range of a signed 64-bit integer.
bool isDecimalInteger(const QString& text) {
    const QByteArray ascii = text.toLatin1();
    if (ascii.size() != text.size()) {
        return false; // a character outside Latin-1 is never a digit
    }
    const char* first = ascii.constData();
    const char* last = first + ascii.size();
    if (first != last && *first == '+') {
        ++first; // from_chars takes a "-" but not a "+"
        if (first != last && *first == '-') {
            return false;
        }
    }
    if (first == last) {
        return false;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    return error == std::errc{} && end == last;
}

} // namespace

namespace EndpointText {

std::optional<QString> portText(const QString& endpoint) {
    const QString trimmed = endpoint.trimmed();
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return std::nullopt;
    }
    QString after = trimmed.mid(colon + 1);
    if (after.isEmpty() || !isDecimalInteger(after)) {
        return std::nullopt;
    }
    return after;
}

} // namespace EndpointText

QString endpointWithPort(const QString& endpoint, const QString& port) {
    const QString trimmed = endpoint.trimmed();
    if (trimmed.isEmpty() || EndpointText::portText(trimmed)) {
        return trimmed;
    }
    return trimmed + QLatin1Char(':') + port;
}

QString portTextOfEndpoint(const QString& endpoint) {
    return EndpointText::portText(endpoint).value_or(QStringLiteral("8001"));
}
