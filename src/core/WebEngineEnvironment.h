#pragma once

// The web engine's environment variables, decided once at the very start of
// main(), before any thread exists: the engine reads them when it starts,
// long after, and a later setenv() could free the environment array another
// thread is reading.

#include <QByteArray>

#include <optional>

// Chromium cannot start its sandbox as root, and ends the whole process when
// it fails to: as root the web engine starts without it. True when the
// process must turn it off, given its effective user and the value of
// QTWEBENGINE_DISABLE_SANDBOX (empty when unset).
bool webSandboxMustBeDisabled(unsigned effectiveUid, const QByteArray& disableSandboxValue);

// The web engine's switches once the sandbox is off: its renderers then start
// without the zygote process, whose start the engine's own start waits for on
// the window's thread. With the sandbox on the zygote is required and the
// switches stay as they are. `flags` is the value of QTWEBENGINE_CHROMIUM_FLAGS.
QByteArray webEngineFlagsWithoutSandbox(const QByteArray& flags);

// What the two variables become; none: left as they are.
struct WebEngineVariables {
    std::optional<QByteArray> disableSandbox; // QTWEBENGINE_DISABLE_SANDBOX
    std::optional<QByteArray> chromiumFlags;  // QTWEBENGINE_CHROMIUM_FLAGS
};
WebEngineVariables webEngineVariables(unsigned effectiveUid, const QByteArray& disableSandboxValue,
                                      const QByteArray& chromiumFlags);

// Writes that decision for this process, given its effective user. Answers
// whether it turned the sandbox off (the caller says so in the log, once the
// logger may be used).
bool applyWebEngineEnvironment(unsigned effectiveUid);
