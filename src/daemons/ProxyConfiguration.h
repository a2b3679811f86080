#pragma once

// The model-routing proxy's configuration file: six routes to the local model
// server and the two cloud families, and the proxy's master key. Every value
// is written as a YAML double-quoted scalar, escaped, so no stored text can
// change the file's structure.

#include <QString>

#include <optional>

namespace proxyconfig {

// "http://localhost:11434" when nothing is stored; a stored text beginning
// with "http" as it is; anything else behind "http://".
QString modelServerAddress(const std::optional<QString>& ollamaEndpoint);
// `text` as a YAML double-quoted scalar, quotes included.
QString yamlQuoted(const QString& text);
QString configurationText(const QString& modelServerAddress, const QString& masterKey);

} // namespace proxyconfig
