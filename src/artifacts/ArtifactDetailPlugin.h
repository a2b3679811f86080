#pragma once

// The artifact detail lives in a plugin (it links Qt WebEngine and with it
// Qt Quick and Chromium): the application loads it when the first artifact
// opens, so a session that never opens one never maps the web engine.

#include "core/AppPlugins.h"
#include "artifacts/ArtifactDetailSlot.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QtPlugin>

class ArtifactDetailPlugin {
public:
    virtual ~ArtifactDetailPlugin() = default;
    // The remote detail of `request.artifact` over the running application's
    // runtime facade.
    virtual QWidget* createDetail(const ArtifactDetailRequest& request) = 0;
    // Starts the web engine, unless it runs already: it holds the calling
    // turn for a while, so it comes ahead on a turn of its own.
    virtual void startWebEngine() = 0;
    virtual bool isWebEngineStarted() const = 0;
};

#define ArtifactDetailPlugin_iid "com.brisvel.Corvenal.ArtifactDetailPlugin/2"
Q_DECLARE_INTERFACE(ArtifactDetailPlugin, ArtifactDetailPlugin_iid)

// The module's name for AppPlugins::load.
inline constexpr const char* kArtifactDetailPluginName = "corvenal_artifacts_detail_plugin";

// Readies the detail before the first artifact opens: the plugin, and with it
// the web engine's libraries, is loaded off the window's thread, its instance
// is made on one turn of the window's thread and the web engine started on a
// later one. Called once the Artifacts section, or a console with artifacts,
// is shown; later calls do nothing.
inline void prepareArtifactDetailAhead() {
    AppPlugins::loadAhead(QString::fromLatin1(kArtifactDetailPluginName), [](QObject* object) {
        if (auto* plugin = qobject_cast<ArtifactDetailPlugin*>(object)) {
            plugin->startWebEngine();
        }
    });
}

// Whether the plugin is loaded and the web engine started, ahead or by a
// first open.
inline bool isArtifactDetailPrepared() {
    const QString name = QString::fromLatin1(kArtifactDetailPluginName);
    if (!AppPlugins::isLoaded(name)) {
        return false;
    }
    auto* plugin = AppPlugins::load<ArtifactDetailPlugin>(name);
    return plugin && plugin->isWebEngineStarted();
}

// The detail the running application shows for `request`: the plugin's, loaded
// on the first call, or the frame alone when there is no artifact or the
// plugin cannot be loaded. While the plugin is being loaded ahead, the frame
// shows at once and the plugin's detail takes its place when the load is
// done, rather than this thread waiting for the load.
inline QWidget* createPluginArtifactDetail(const ArtifactDetailRequest& request) {
    const QString name = QString::fromLatin1(kArtifactDetailPluginName);
    if (request.artifact && AppPlugins::isLoadingAhead(name)) {
        auto* holder = new QWidget();
        holder->setObjectName(QStringLiteral("artifactDetailPending"));
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* frame = new ArtifactDetailFrame(request);
        layout->addWidget(frame);
        AppPlugins::loadAhead(name, [holder = QPointer<QWidget>(holder), frame, request](QObject* object) {
            auto* plugin = qobject_cast<ArtifactDetailPlugin*>(object);
            if (!holder || !plugin) {
                return;
            }
            QWidget* detail = plugin->createDetail(request);
            holder->layout()->replaceWidget(frame, detail);
            delete frame;
        });
        return holder;
    }
    if (request.artifact) {
        if (auto* plugin = AppPlugins::load<ArtifactDetailPlugin>(name)) {
            return plugin->createDetail(request);
        }
    }
    return new ArtifactDetailFrame(request);
}
