#pragma once

// The console page that a row of either session list pushes. The shell
// installs the real one (the session console, built from the session id with
// the shared event cache and gateway seams) when it registers its pages; until
// then a row opens nothing. Tests install a stand-in.

#include <functional>
#include <string>

class QWidget;

namespace SessionConsole {
using Factory = std::function<QWidget*(const std::string& sessionId)>;
void setFactory(Factory factory);
// A new console page for the session, or null when none is installed.
QWidget* create(const std::string& sessionId);
} // namespace SessionConsole
