#pragma once

// The artifact detail lives in a plugin (it links Qt WebEngine and with it
// Qt Quick and Chromium): the application loads it when the first artifact
// opens, so a session that never opens one never maps the web engine.

#include "core/AppPlugins.h"
#include "artifacts/ArtifactDetailSlot.h"

#include <QtPlugin>

class ArtifactDetailPlugin {
public:
    virtual ~ArtifactDetailPlugin() = default;
    // The remote detail of `request.artifact` over the running application's
    // runtime facade.
    virtual QWidget* createDetail(const ArtifactDetailRequest& request) = 0;
};

#define ArtifactDetailPlugin_iid "com.brisvel.Corvenal.ArtifactDetailPlugin/1"
Q_DECLARE_INTERFACE(ArtifactDetailPlugin, ArtifactDetailPlugin_iid)

// The module's name for AppPlugins::load.
inline constexpr const char* kArtifactDetailPluginName = "corvenal_artifacts_detail_plugin";

// Readies the detail before the first artifact opens: the plugin, and with it
// the web engine's libraries, is loaded off the window's thread. Called once
// the Artifacts section, or a console with artifacts, is shown; later calls do
// nothing.
inline void prepareArtifactDetailAhead() {
    AppPlugins::loadAhead(QString::fromLatin1(kArtifactDetailPluginName));
}

// Whether the plugin is loaded, ahead or by a first open.
inline bool isArtifactDetailPrepared() {
    return AppPlugins::isLoaded(QString::fromLatin1(kArtifactDetailPluginName));
}

// The detail the running application shows for `request`: the plugin's, loaded
// on the first call, or the frame alone when there is no artifact or the
// plugin cannot be loaded.
inline QWidget* createPluginArtifactDetail(const ArtifactDetailRequest& request) {
    if (request.artifact) {
        if (auto* plugin = AppPlugins::load<ArtifactDetailPlugin>(QString::fromLatin1(kArtifactDetailPluginName))) {
            return plugin->createDetail(request);
        }
    }
    return new ArtifactDetailFrame(request);
}
