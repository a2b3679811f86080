#pragma once

#include <QByteArray>

#include <functional>

class QObject;

// Readies the process for the artifact web views when their plugin loads,
// after the window has long been shown. Call it before the first web engine
// object (profile, page or view) exists.
//
// The views draw through Qt Quick's software renderer, so embedding one never
// turns the main window into an OpenGL surface (which would destroy and
// re-create it) and nothing of OpenGL is loaded at start-up. The engine still
// reads the format of a process-wide shared OpenGL context when it starts:
// one is made here, at that moment, unless the application made it at start.
// The artifact scheme is registered as well (registerArtifactWebScheme()).
void prepareArtifactWebEngine();

// What prepareArtifactWebEngine() does but the shared OpenGL context, which
// startArtifactWebEngine() makes: the plugin's own start-up.
void prepareArtifactWebEngineSettings();

// Starts the web engine (it starts with the artifact profile) in steps, each
// on a turn of its own, unless it runs already: the shared OpenGL context,
// made off the window's thread where that loads the OpenGL driver, then
// Chromium's own start, which holds its turn for as long as it takes. `then`
// runs on a later turn, on `receiver` and not once it is gone. Main thread.
void startArtifactWebEngine(QObject* receiver = nullptr, std::function<void()> then = {});
bool isArtifactWebEngineStarted();

// The web engine's switches once the sandbox is off: its renderers then start
// without the zygote process, whose start the engine's own start waits for on
// the window's thread. With the sandbox on the zygote is required and the
// switches stay as they are. `flags` is the value of QTWEBENGINE_CHROMIUM_FLAGS.
QByteArray webEngineFlagsWithoutSandbox(const QByteArray& flags);

// Chromium cannot start its sandbox as root, and ends the whole process when
// it fails to: as root the web engine starts without it. True when the
// process must turn it off, given its effective user and the value of
// QTWEBENGINE_DISABLE_SANDBOX (empty when unset).
bool webSandboxMustBeDisabled(unsigned effectiveUid, const QByteArray& disableSandboxValue);

// Applies that decision to this process's environment before the engine
// starts (prepareArtifactWebEngine() does, with the real effective user);
// says once in the log when it turns the sandbox off. Answers whether it did.
bool applyWebSandboxPolicy(unsigned effectiveUid);
