#include "artifacts/web/ArtifactWebEngine.h"

#include "artifacts/web/ArtifactWebProfile.h"
#include "artifacts/web/ArtifactWebScheme.h"
#include "core/BackgroundFuture.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPointer>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

#include <functional>
#include <vector>

// Qt's own setter for the shared context that QGuiApplication makes when
// Qt::AA_ShareOpenGLContexts is set before it; exported by Qt GUI for the web
// engine's use.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {
// Kept for the process's life, as the one made at start-up would be; set even
// where no context can be created (no display), as Qt does.
void setSharedContext(QOpenGLContext* context) {
    context->setParent(QCoreApplication::instance());
    qt_gl_set_global_share_context(context);
}

void prepare(bool makeContext) {
    static bool prepared = false;
    if (!prepared) {
        prepared = true;
        QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
        registerArtifactWebScheme();
    }
    if (makeContext && QOpenGLContext::globalShareContext() == nullptr) {
        auto* context = new QOpenGLContext();
        context->create();
        setSharedContext(context);
    }
}

struct WaitingForStart {
    QPointer<QObject> receiver;
    std::function<void()> then;
};

std::vector<WaitingForStart>& waitingForStart() {
    static std::vector<WaitingForStart> waiting;
    return waiting;
}

// The engine's own start, on a turn of its own; then each waiting callback on
// one of its own.
void startEngineNow() {
    if (!ArtifactWebProfile::isMade()) {
        prepare(true);
        ArtifactWebProfile::shared();
    }
    std::vector<WaitingForStart> waiting;
    waiting.swap(waitingForStart());
    for (WaitingForStart& entry : waiting) {
        if (entry.receiver) {
            QTimer::singleShot(0, entry.receiver.data(), std::move(entry.then));
        }
    }
}

// On X11 making the context loads the OpenGL driver (Mesa's software
// rasteriser and LLVM), a matter of a few hundred milliseconds: it is made on
// a worker, as Qt Quick's threaded render loop makes its own there, and handed
// to this thread.
bool makesContextOnAWorker() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}
} // namespace

void prepareArtifactWebEngine() {
    prepare(true);
}

void prepareArtifactWebEngineSettings() {
    prepare(false);
}

void startArtifactWebEngine(QObject* receiver, std::function<void()> then) {
    if (ArtifactWebProfile::isMade()) {
        if (receiver && then) {
            QTimer::singleShot(0, receiver, std::move(then));
        }
        return;
    }
    if (receiver && then) {
        waitingForStart().push_back({receiver, std::move(then)});
    }
    static bool starting = false;
    if (starting) {
        return;
    }
    starting = true;
    prepare(false);
    if (QOpenGLContext::globalShareContext() != nullptr || !makesContextOnAWorker()) {
        QTimer::singleShot(0, QCoreApplication::instance(), &startEngineNow);
        return;
    }
    QThread* mainThread = QCoreApplication::instance()->thread();
    auto* watcher = new QFutureWatcher<QOpenGLContext*>(QCoreApplication::instance());
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher] {
        watcher->deleteLater();
        QOpenGLContext* context = watcher->future().result();
        if (QOpenGLContext::globalShareContext() == nullptr) {
            setSharedContext(context);
        } else {
            delete context;
        }
        QTimer::singleShot(0, QCoreApplication::instance(), &startEngineNow);
    });
    watcher->setFuture(backgroundFuture([mainThread] {
        auto* context = new QOpenGLContext();
        context->create();
        context->moveToThread(mainThread);
        return context;
    }));
}

bool isArtifactWebEngineStarted() {
    return ArtifactWebProfile::isMade();
}
