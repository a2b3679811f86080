#pragma once

#include "core/WebEngineEnvironment.h"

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
// The engine's environment variables are main()'s to decide
// (applyWebEngineEnvironment()), before any thread starts.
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
