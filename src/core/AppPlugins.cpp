#include "core/AppPlugins.h"

#include "core/AppLogger.h"
#include "core/BackgroundFuture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QPluginLoader>
#include <QSet>
#include <QTimer>

namespace AppPlugins {

namespace {
// Every symbol resolved at load: a module built from another tree fails
// there instead of at its first call.
constexpr QLibrary::LoadHints kLoadHints = QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint;

QHash<QString, QObject*>& loadedInstances() {
    // A failed load is tried again on the next use (the file may have been
    // installed since); a loaded one stays, as its code stays mapped.
    static QHash<QString, QObject*> loaded;
    return loaded;
}

QString moduleFileName(const QString& name) {
    return QStringLiteral("lib%1.so").arg(name);
}
} // namespace

QStringList searchPaths() {
    QStringList paths;
    const QString fromEnvironment = qEnvironmentVariable("CORVENAL_PLUGIN_DIR");
    if (!fromEnvironment.isEmpty()) {
        paths << fromEnvironment;
    }
    const QString executableDir = QCoreApplication::applicationDirPath();
    paths << executableDir << QDir::cleanPath(executableDir + QStringLiteral("/../lib/corvenal"));
    return paths;
}

QObject* instance(const QString& name, QString* error) {
    QHash<QString, QObject*>& loaded = loadedInstances();
    if (QObject* object = loaded.value(name)) {
        return object;
    }
    const QString fileName = moduleFileName(name);
    QString lastError = QStringLiteral("The plugin %1 is not installed.").arg(fileName);
    for (const QString& dir : searchPaths()) {
        const QString path = QDir(dir).filePath(fileName);
        if (!QFileInfo::exists(path)) {
            continue;
        }
        QPluginLoader loader(path);
        loader.setLoadHints(kLoadHints);
        if (QObject* object = loader.instance()) {
            loaded.insert(name, object);
            return object;
        }
        lastError = loader.errorString();
    }
    AppLogger::shared().error(QStringLiteral("%1: %2").arg(name, lastError).toStdString(), "Plugins");
    if (error) {
        *error = lastError;
    }
    return nullptr;
}

namespace {
// The callbacks waiting for a load ahead that runs, by name.
QHash<QString, std::vector<std::function<void(QObject*)>>>& waitingForLoad() {
    static QHash<QString, std::vector<std::function<void(QObject*)>>> waiting;
    return waiting;
}

// Runs `then` on a turn of its own: the turn that made the instance, and the
// work of each other callback, may each take a while.
void runLater(std::function<void(QObject*)> then, QObject* object) {
    QTimer::singleShot(0, QCoreApplication::instance(), [then = std::move(then), object] { then(object); });
}
} // namespace

void loadAhead(const QString& name, std::function<void(QObject*)> then) {
    static QSet<QString> started;
    if (QObject* object = loadedInstances().value(name)) {
        if (then) {
            runLater(std::move(then), object);
        }
        return;
    }
    if (started.contains(name) && !waitingForLoad().contains(name)) {
        // An earlier load ahead failed; instance() tries again at the next use.
        if (then) {
            runLater(std::move(then), nullptr);
        }
        return;
    }
    std::vector<std::function<void(QObject*)>>& waiting = waitingForLoad()[name];
    if (then) {
        waiting.push_back(std::move(then));
    }
    if (started.contains(name)) {
        return;
    }
    started.insert(name);
    QStringList paths;
    for (const QString& dir : searchPaths()) {
        paths << QDir(dir).filePath(moduleFileName(name));
    }
    // The loader's own failure, if any, is told by instance() afterwards.
    auto* watcher = new QFutureWatcher<bool>(QCoreApplication::instance());
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, name] {
        watcher->deleteLater();
        QObject* object = instance(name);
        for (auto& waiting : waitingForLoad().take(name)) {
            runLater(std::move(waiting), object);
        }
    });
    watcher->setFuture(backgroundFuture([paths] {
        for (const QString& path : paths) {
            if (!QFileInfo::exists(path)) {
                continue;
            }
            // Mapped and relocated here; the library stays loaded after this
            // handle goes, and the main thread's loader finds it so.
            QLibrary library(path);
            library.setLoadHints(kLoadHints);
            return library.load();
        }
        return false;
    }));
}

bool isLoaded(const QString& name) {
    return loadedInstances().contains(name);
}

bool isLoadingAhead(const QString& name) {
    return !isLoaded(name) && waitingForLoad().contains(name);
}

} // namespace AppPlugins
