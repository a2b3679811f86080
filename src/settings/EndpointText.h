#pragma once

// Endpoint texts as the settings page stores them: free text, with or without
// a scheme, with or without ":port", maybe with white space around it.

#include <QString>

#include <optional>

namespace EndpointText {

// The port text at the end of `endpoint`: the text after its last ":" when
// that is a signed decimal integer within 64 bits and the ":" is not the
// first character; none otherwise. The endpoint is trimmed first.
std::optional<QString> portText(const QString& endpoint);

} // namespace EndpointText

// The trimmed endpoint, with ":" and `port` appended when it has no port; an
// empty (or all-blank) endpoint stays empty.
QString endpointWithPort(const QString& endpoint, const QString& port);

// The endpoint's port text, "8001" (the gateway's port) when it has none.
QString portTextOfEndpoint(const QString& endpoint);
