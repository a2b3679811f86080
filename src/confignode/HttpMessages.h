#pragma once

// The answer builder and the query-string reader of the config server.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <string>

namespace confignode {

// One whole answer: status line, Content-Type (with "; charset=utf-8"),
// Content-Length, "Connection: close", a blank line, then the body. No
// cross-origin header: browsers are not this server's clients.
// `extraHeaders` ("Name: value" lines without CRLF) go before "Connection: close".
QByteArray buildHTTPResponse(int status, const QString& reason, const QString& contentType,
                             const QByteArray& body, const QList<QByteArray>& extraHeaders = {});

// The JSON answer most routes give.
QByteArray jsonResponse(int status, const QString& reason, const QByteArray& body);

// 503 with Retry-After: the server is at a limit now, not refusing the request.
QByteArray serviceUnavailable(int retryAfterSeconds, const std::string& message);

// {"error": text} written compactly, the text escaped as a JSON string.
QByteArray errorBody(const std::string& text);

// "a=1&b=%20x": pieces split at "&", each at its first "="; pieces without a
// key or a value are dropped; values are percent-decoded (an undecodable
// value stays as written, "+" stays "+"), keys are not; a later key wins.
QMap<QString, QString> parseQuery(const QString& query);

} // namespace confignode
