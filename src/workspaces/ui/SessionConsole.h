#pragma once

// The console page that a row of either session list pushes: the session
// console, built from the session id with the shared event cache and gateway
// seams. Views take it as their default; tests give them a stand-in.

#include <string>

class QWidget;

namespace SessionConsole {
QWidget* create(const std::string& sessionId);
} // namespace SessionConsole
