#pragma once

// The supervisor's diagnostic lines: printed on standard output and written
// to the debug log under the category "LocalGatewayManager".

#include <QString>

namespace daemonlog {
inline constexpr const char* kCategory = "LocalGatewayManager";
// Standard output and the log.
void line(const QString& text);
// Standard output only.
void print(const QString& text);
} // namespace daemonlog
