#pragma once

// The application's own plugins: modules built beside the executable that
// carry the heavy libraries only some sessions need (the web engine for the
// artifact pages, the speech stack), loaded on first use so that a start
// maps and initialises none of them. A plugin resolves the application's own
// symbols against the executable that loads it (see corvenal_plugin_host in
// cmake/Corvenal.cmake), so it shares the one runtime facade and store.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace AppPlugins {

// The instance of the plugin `name` (the module lib<name>.so), loaded once
// and kept for the life of the process; null, with `error` set, when it
// cannot be loaded. Main thread only.
QObject* instance(const QString& name, QString* error = nullptr);

template <class Interface>
Interface* load(const QString& name, QString* error = nullptr) {
    QObject* object = instance(name, error);
    auto* plugin = qobject_cast<Interface*>(object);
    if (object && !plugin && error) {
        *error = QStringLiteral("The plugin %1 does not offer the expected interface.").arg(name);
    }
    return plugin;
}

// Readies the plugin `name` before its first use: its module and the
// libraries it links are mapped on the thread pool (for the web engine that
// is hundreds of megabytes and most of a second), then its instance is made
// on the main thread, where instance() takes it from then on. Once per name.
// `then`, when given, runs on a turn of its own after the one that made the
// instance, with the instance (null when the load failed); given while the
// load runs it waits for it, given after it runs on the next turn. Main
// thread only.
void loadAhead(const QString& name, std::function<void(QObject*)> then = {});

// Whether the instance of `name` has been made.
bool isLoaded(const QString& name);

// Whether a load ahead of `name` runs and has not made its instance yet.
bool isLoadingAhead(const QString& name);

// Searched in this order: $CORVENAL_PLUGIN_DIR, the executable's folder (the
// build tree), and lib/corvenal beside the executable's bin/ (installed).
QStringList searchPaths();

} // namespace AppPlugins
