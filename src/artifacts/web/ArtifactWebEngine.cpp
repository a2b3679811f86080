#include "artifacts/web/ArtifactWebEngine.h"

#include "artifacts/web/ArtifactWebProfile.h"
#include "artifacts/web/ArtifactWebScheme.h"
#include "core/AppLogger.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWindow>

#include <unistd.h>

// Qt's own setter for the shared context that QGuiApplication makes when
// Qt::AA_ShareOpenGLContexts is set before it; exported by Qt GUI for the web
// engine's use.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {
constexpr const char* kDisableSandbox = "QTWEBENGINE_DISABLE_SANDBOX";
constexpr const char* kChromiumFlags = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr const char* kNoZygote = "--no-zygote";
} // namespace

QByteArray webEngineFlagsWithoutSandbox(const QByteArray& flags) {
    if (flags.split(' ').contains(QByteArray(kNoZygote))) {
        return flags;
    }
    return flags.isEmpty() ? QByteArray(kNoZygote) : flags + ' ' + kNoZygote;
}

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
    if (qgetenv(kDisableSandbox) == "1") {
        qputenv(kChromiumFlags, webEngineFlagsWithoutSandbox(qgetenv(kChromiumFlags)));
    }
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    if (QOpenGLContext::globalShareContext() == nullptr) {
        // Kept for the process's life, as the one made at start-up would be;
        // set even where no context can be created (no display), as Qt does.
        auto* context = new QOpenGLContext(QCoreApplication::instance());
        context->create();
        qt_gl_set_global_share_context(context);
    }
    registerArtifactWebScheme();
}

void startArtifactWebEngine() {
    if (ArtifactWebProfile::isMade()) {
        return;
    }
    prepareArtifactWebEngine();
    ArtifactWebProfile::shared();
}

bool isArtifactWebEngineStarted() {
    return ArtifactWebProfile::isMade();
}
