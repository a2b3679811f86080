/*
 * Puts the answers of the config server into bytes and takes a query string apart into a map. Both
 * ready-made answers go through buildHTTPResponse, so the framing of an answer is written in one
 * place. Nothing here holds state: each call works on its arguments alone.
 */
#include "confignode/HttpMessages.h"

#include "confignode/HttpRequestParser.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace confignode {

QByteArray buildHTTPResponse(int status, const QString& reason, const QString& contentType,
                             const QByteArray& body, const QList<QByteArray>& extraHeaders) {
    // The length is counted in bytes of the body as given, so the body must already be encoded:
    // "é" in UTF-8 counts as 2.
    QByteArray head = QStringLiteral("HTTP/1.1 %1 %2\r\n"
                                     "Content-Type: %3; charset=utf-8\r\n"
                                     "Content-Length: %4\r\n")
                          .arg(status)
                          .arg(reason, contentType)
                          .arg(body.size())
                          .toUtf8();
    for (const QByteArray& line : extraHeaders) {
        head += line + "\r\n";
    }
    // The second CRLF is the blank line that ends the head; a header added after it would be read
    // as body.
    head += "Connection: close\r\n\r\n";
    return head + body;
}

QByteArray jsonResponse(int status, const QString& reason, const QByteArray& body) {
    return buildHTTPResponse(status, reason, QStringLiteral("application/json"), body);
}

QByteArray serviceUnavailable(int retryAfterSeconds, const std::string& message) {
    return buildHTTPResponse(503, QStringLiteral("Service Unavailable"), QStringLiteral("application/json"),
                             errorBody(message), {"Retry-After: " + QByteArray::number(retryAfterSeconds)});
}

QByteArray errorBody(const std::string& text) {
    const nlohmann::json doc = {{"error", text}};
    // With the replace handler a text that is not valid UTF-8 gets replacement characters; the
    // default handler would throw.
    return QByteArray::fromStdString(doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Every "%" must start a two-digit escape and the result must be UTF-8.
std::optional<QString> percentDecoded(const QString& value) {
    const QByteArray in = value.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        // Both digits must be there: "%4" fails at once (0 + 2 >= 2), "%41" goes on.
        if (i + 2 >= in.size()) {
            return std::nullopt;
        }
        const int hi = hexValue(in[i + 1]);
        const int lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.append(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Checked on the whole result, since one character may span several escapes: "%C3%A9" is a
    // single "é".
    if (!HttpRequestParser::isValidUtf8(
            std::string_view(out.constData(), static_cast<std::size_t>(out.size())))) {
        return std::nullopt;
    }
    return QString::fromUtf8(out);
}

} // namespace

QMap<QString, QString> parseQuery(const QString& query) {
    QMap<QString, QString> result;
    const QStringList pieces = query.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        // No "=" gives -1 and an empty key gives 0, so one test drops both.
        if (eq <= 0 || eq == piece.size() - 1) {
            continue;
        }
        const QString key = piece.left(eq);
        const QString raw = piece.mid(eq + 1);
        result.insert(key, percentDecoded(raw).value_or(raw));
    }
    return result;
}

} // namespace confignode
