#include "artifacts/web/ArtifactWebEngine.h"

#include "artifacts/web/ArtifactWebScheme.h"
#include "core/AppLogger.h"

#include <QQuickWindow>

#include <unistd.h>

namespace {
constexpr const char* kDisableSandbox = "QTWEBENGINE_DISABLE_SANDBOX";
} // namespace

bool webSandboxMustBeDisabled(unsigned effectiveUid, const QByteArray& disableSandboxValue) {
    return effectiveUid == 0 && disableSandboxValue != "1";
}

bool applyWebSandboxPolicy(unsigned effectiveUid) {
    if (!webSandboxMustBeDisabled(effectiveUid, qgetenv(kDisableSandbox))) {
        return false;
    }
    // Read by the engine when it starts, which is after this.
    qputenv(kDisableSandbox, "1");
    static bool told = false;
    if (!told) {
        told = true;
        AppLogger::shared().info("Running as root: the web engine starts without Chromium's sandbox",
                                 "ArtifactWebEngine");
    }
    return true;
}

void prepareArtifactWebEngine() {
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    applyWebSandboxPolicy(static_cast<unsigned>(geteuid()));
    // With this scene graph the engine composites in software and never
    // reads a shared OpenGL context, so none is made: making one loaded the
    // system's OpenGL driver (and its compiler) into the process for nothing.
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    registerArtifactWebScheme();
}
